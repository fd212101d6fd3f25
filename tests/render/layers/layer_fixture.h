// The layer suites' fixture: a region store for the suite, and per test a
// GLES 1.x pbuffer in the paint's state on entry to the layers, cleared to
// a chosen colour, and a level-1 block of the test area to build on. The
// draw calls are recorded on their way to Mesa (link the program with
// -Wl,--wrap=glDrawArrays and layer_fixture.cpp).
//
// The view is flat and kW x kH pixels at the zoom of the block's first
// scale step, centred on model position (kCx, kCy) of the block: a model
// unit is a pixel, and model point (x, y) lands on screen pixel
// (100 + x - kCx, 100 + y - kCy), row 0 at the top.
#pragma once

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "render/gl_draw_param.h"
#include "tests/data/iter/iter_fixture.h"
#include "tests/support/egl_pbuffer.h"

namespace layer_test {

constexpr int kW = 200, kH = 200;
constexpr double kCx = 2000, kCy = 2000;  // view centre in model pixels

struct DrawCall {
  GLenum mode;
  GLsizei count;
};
// The draw calls since the test's set-up.
extern std::vector<DrawCall> g_draws;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

class LayerView : public ::testing::Test {
 protected:
  // clear: the colour the frame starts from, as 0xRRGGBB.
  explicit LayerView(uint32_t clear) : clear_(clear) {}

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // REQUIRES: the derived set-up then sets param_ and the camera.
  void SetUp() override;

  // The flat view of a world pixel at a zoom: centre, eye distance and the
  // view rectangle as ground and widened quads.
  static glDrawParam_t flat_view(float zoom, double world_x, double world_y);

  // Screen pixel (row 0 at the top) of the frame as RGB.
  Rgb px(int x, int y);
  Rgb at_model(double mx, double my) { return px((int)(100 + mx - kCx), (int)(100 + my - kCy)); }

  static iter_test::RegionDir* region_;
  EglPbuffer gl_;
  std::unique_ptr<iter_test::BlockBuilder> b_;
  glDrawParam_t param_;

 private:
  const uint32_t clear_;
};

// The state a layer leaves: the paired sets restored, the matrix stack
// balanced, no GL error.
void expect_clean_state(int depth_before);

}  // namespace layer_test
