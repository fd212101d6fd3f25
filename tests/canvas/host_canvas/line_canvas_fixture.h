// A line canvas over fenced RGB565 memory of the raster suites' fixture
// (canary bytes around the block and after every row), top-down or
// bottom-up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "canvas/wd_pgl_surface.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace canvastest {

using world_map::wd_pgl_surface;

constexpr uint16_t kBg = 0x4A69;   // background word
constexpr uint16_t kRed = 0xF800;  // colour(255, 0, 0, 255)

class LineCanvasTest : public pgltest::PglParamTest<bool> {
 protected:
  bool bottom_up() const { return GetParam(); }
  // A canvas of w x h pixels over fresh fenced memory, drawing in red.
  wd_pgl_surface& make(int w, int h, uint16_t bg = kBg) {
    mem_ = &canvas(PF_R5G6B5, w, h, bottom_up(), bg);
    surf_ = std::make_unique<wd_pgl_surface>();
    const int stride = bottom_up() ? -mem_->abs_stride() : mem_->abs_stride();
    EXPECT_EQ(surf_->create_surface(PF_R5G6B5, w, h, mem_->block(), stride), 0);
    surf_->color(255, 0, 0, 255);
    return *surf_;
  }
  pgltest::Canvas& mem() { return *mem_; }
  void TearDown() override {
    surf_.reset();
    PglParamTest<bool>::TearDown();
  }

 private:
  pgltest::Canvas* mem_ = nullptr;
  std::unique_ptr<wd_pgl_surface> surf_;
};

struct StrideName {
  std::string operator()(const testing::TestParamInfo<bool>& info) const {
    return info.param ? "BottomUp" : "TopDown";
  }
};

}  // namespace canvastest
