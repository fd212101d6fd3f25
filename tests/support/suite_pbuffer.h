// A fixture base that gives a suite one W x H GLES 1.x pbuffer (gl_), made
// current on the suite's thread before its first case and destroyed after
// its last: class MySuite : public SuitePbuffer<::testing::Test, 960, 960>.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/egl_pbuffer.h"

template <class Base, int W, int H>
class SuitePbuffer : public Base {
 protected:
  static void SetUpTestSuite() {
    gl_ = new EglPbuffer;
    if (!gl_->init(W, H)) FAIL() << gl_->error();
  }
  static void TearDownTestSuite() {
    delete gl_;
    gl_ = nullptr;
  }

  static EglPbuffer* gl_;
};

template <class Base, int W, int H>
EglPbuffer* SuitePbuffer<Base, W, H>::gl_ = nullptr;
