// The label pass suites' fixture: a region store with the built-in icons, the
// day theme and fonts latched, the POI icon atlas (and, where asked, the
// road-number font) built, a GLES 1.x pbuffer of kW x kH and the label grid;
// a block is lent to the passes as the provider lends a paint its meshes.
#pragma once

#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "platform/bs/bs_test_control.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "tests/render/labels/label_fixture.h"
#include "tests/support/egl_pbuffer.h"
#include "themes/wd_theme.h"

namespace label_test {

// The canvas, and the model point its view is centred on.
constexpr int kW = 400, kH = 300;
const MPt kC = {2000, 2000};

class LabelPassTest : public ::testing::Test {
 protected:
  // road_numbers: the road-number font is built before the canvas and
  // released after the POI icons.
  explicit LabelPassTest(bool road_numbers = false) : road_numbers_(road_numbers) {}

  static void SetUpTestSuite() { bs_assert_set_quiet(1); }
  void SetUp() override {
    region_.reset(new Region());
    world_map::wd_font_theme_init(nullptr);
    world_map::wd_theme::switch_day_or_night(1);
    world_map::wd_theme::lock_theme();
    world_map::wd_font_provider::lock_font_theme();
    ASSERT_EQ(utils_poi_icon_graph_init(), 0);
    if (road_numbers_) {
      ASSERT_EQ(utils_roadno_font_init(), 0);
    }
    ASSERT_TRUE(gl_.init(kW, kH)) << gl_.error();
    wd_gldraw_texture_resource_init();
    wd_stance_init();
  }
  void TearDown() override {
    list_.clear();
    iter_.reset();
    wd_stance_uninit();
    utils_poi_icon_graph_uninit();
    if (road_numbers_) utils_roadno_font_uninit();
    region_.reset();
  }

  // The block's iterator, lent as the only mesh of the next frames.
  std::list<CMapIterObj_t>* make(Block& b) {
    iter_.reset(b.make_iter());
    list_ = lend(iter_.get(), b);
    return &list_;
  }
  // One frame of both label passes on the canvas's view centred on c; the
  // view's draw parameters stay in param_.
  bgtext_pickup_info_t frame_at(const Block& b, MPt c, double rotation, double tilt, float zoom = 0) {
    glDrawParam_t p = view_param(b, c, kW, kH, rotation, tilt, zoom);
    param_ = p;
    return frame(&p, &list_);
  }

  std::unique_ptr<Region> region_;
  EglPbuffer gl_;
  std::unique_ptr<CMapIter> iter_;
  std::list<CMapIterObj_t> list_;
  glDrawParam_t param_;

 private:
  const bool road_numbers_;
};

}  // namespace label_test
