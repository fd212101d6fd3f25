// The picked link, the special link, and the moving and guide lines, drawn
// on a GLES 1.x pbuffer, and the thick lines' GL side (backend, renderer).
//
// The view is the layer fixture's flat view.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <memory>
#include <vector>

#include "data/assistinfo.h"
#include "data/data_provider.h"
#include "geometry/vaser.h"
#include "platform/bs/bs_test_control.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_highlight.h"
#include "render/vaser_gl.h"
#include "tests/render/layers/layer_fixture.h"
#include "themes/wd_theme.h"

using iter_test::BlockBuilder;
using world_map::wd_theme;

// The map database's link shapes, steered by the tests.
static int g_shape_calls = 0;
static std::vector<GeoLocation_t> g_shape;
static LinkId_t g_shape_link = {0, 0, 0};
extern "C" int __wrap_SDB_GetShapeNodeList(const LinkId_t* link, SdbList_t* list) {
  ++g_shape_calls;
  if (!link || !list || memcmp(link, &g_shape_link, sizeof *link) != 0) return -1;
  for (const GeoLocation_t& g : g_shape) list->push_back(list->container, &g);
  return 0;
}

using namespace layer_test;

namespace {

constexpr double kUnits = 3600.0 * 2560.0;

class Highlight : public LayerView {
 protected:
  Highlight() : LayerView(0x000000) {}

  static void SetUpTestSuite() {
    LayerView::SetUpTestSuite();
    wd_assistinfo_init();
  }
  static void TearDownTestSuite() {
    wd_assistinfo_uninit();
    LayerView::TearDownTestSuite();
  }

  void SetUp() override {
    LayerView::SetUp();
    if (HasFatalFailure()) return;
    g_shape_calls = 0;
    param_ = flat_view(b_->zoom, b_->origin.x + kCx, b_->origin.y + kCy);
    param_.obj2model = agg::trans_affine_translation(-param_.tile_center_x, -param_.tile_center_y);
    param_.car_lon = param_.center_lon;
    param_.car_lat = param_.center_lat;
    wd_gldraw_config_3d_camera(&param_);
    wd_gldraw_set_pickup_link(nullptr, 0);
    wd_tour_point_set(nullptr, 0);
    wd_guide_line_pos_set(nullptr);
    wd_guide_line_option_set(0);
  }

  void TearDown() override {
    lists_.clear();
    iters_.clear();
    iter_test::FreeCounter::reset();
  }

  // Lends the block in a list of `elements` elements, the block in the last.
  std::list<CMapIterObj_t>* lend(int elements = 1) {
    iters_.emplace_back(b_->make_iter());
    lists_.emplace_back();
    std::list<CMapIterObj_t>& l = lists_.back();
    for (int i = 0; i < elements; ++i) l.emplace_back();
    CMapPair_t pair;
    pair.iter = iters_.back().get();
    pair.db_iter = *pair.iter->get_db_iter();
    l.back().blocks[b_->blk] = pair;
    return &l;
  }

  // The geographic position of a model point of the block.
  GeoLocation_t geo(double mx, double my) { return b_->geo({mx, my}); }
  double lon_of(double mx) { return geo(mx, kCy).lon / kUnits; }
  double lat_of(double my) { return geo(kCx, my).lat / kUnits; }

  int lit() {
    std::vector<unsigned char> buf(kW * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (int i = 0; i < kW * kH; ++i) n += (buf[4 * i] | buf[4 * i + 1] | buf[4 * i + 2]) != 0;
    return n;
  }
  int draws() const { return (int)g_draws.size(); }

  std::vector<std::unique_ptr<CMapIter>> iters_;
  std::list<std::list<CMapIterObj_t>> lists_;
};

// ---------------------------------------------------------------------------
// Picked link.

TEST_F(Highlight, PicksARoadNineteenPixelsAwayButNotTwenty) {
  const uint32_t mask = world_map::wd_get_map_fill_policy(2)->road_mask;
  ASSERT_TRUE(mask & 1u);
  struct Row {
    double dy;
    bool picked;
  } rows[] = {{19, true}, {-19, true}, {20, false}, {-20, false}, {0, true}};
  for (const Row& r : rows) {
    b_.reset(new BlockBuilder(1, iter_test::test_centre()));
    const int h = b_->add_road(0, {{1900, kCy + r.dy}, {2100, kCy + r.dy}});
    wd_gldraw_set_pickup_link(nullptr, 0);
    auto* list = lend();
    ASSERT_EQ(wd_gldraw_pickup_link(&param_, list, nullptr), 0);
    if (r.picked) {
      EXPECT_EQ(g_pickup_link_object, iters_.back().get()) << r.dy;
      EXPECT_EQ(g_pickup_link_rd_idx, (int)b_->road_index(h)) << r.dy;
      EXPECT_EQ(wd_gldraw_is_puckup_link(iters_.back().get(), (int)b_->road_index(h)), 0);
    } else {
      EXPECT_EQ(g_pickup_link_object, nullptr) << r.dy;
      EXPECT_EQ(wd_gldraw_is_puckup_link(iters_.back().get(), (int)b_->road_index(h)), -1);
    }
  }
}

TEST_F(Highlight, ABlockFinerThanTheViewIsNotSearched) {
  // Regression: block zoom below the view zoom made a negative shift.
  b_->add_road(0, {{1900, kCy}, {2100, kCy}});
  glDrawParam_t p = param_;
  p.zoom = b_->zoom + 1;
  p.tile_center_x *= 2;
  p.tile_center_y *= 2;
  p.obj2model = agg::trans_affine_translation(-p.tile_center_x, -p.tile_center_y);
  wd_gldraw_pickup_link(&p, lend(), nullptr);
  EXPECT_EQ(g_pickup_link_object, nullptr);
  EXPECT_EQ(draws(), 0);
}

TEST_F(Highlight, TiesKeepTheFirstRoadMetAndLaterElementsAreIgnored) {
  // Kinds are searched from 12 down: at equal distance the class-12 road
  // (met first) stays picked.
  const uint32_t mask = world_map::wd_get_map_fill_policy(2)->road_mask;
  int hi = 12;
  while (hi > 0 && !((mask >> hi) & 1u)) --hi;
  ASSERT_GT(hi, 0);
  b_->add_road(0, {{1900, kCy + 10}, {2100, kCy + 10}});
  const int far = b_->add_road(hi, {{1900, kCy - 10}, {2100, kCy - 10}});
  ASSERT_EQ(wd_gldraw_pickup_link(&param_, lend(), nullptr), 0);
  EXPECT_EQ(g_pickup_link_rd_idx, (int)b_->road_index(far));
  // A nearer road wins.
  b_.reset(new BlockBuilder(1, iter_test::test_centre()));
  const int near = b_->add_road(0, {{1900, kCy + 5}, {2100, kCy + 5}});
  b_->add_road(hi, {{1900, kCy - 10}, {2100, kCy - 10}});
  wd_gldraw_set_pickup_link(nullptr, 0);
  wd_gldraw_pickup_link(&param_, lend(), nullptr);
  EXPECT_EQ(g_pickup_link_rd_idx, (int)b_->road_index(near));

  // The 33rd element of the list takes no part.
  b_.reset(new BlockBuilder(1, iter_test::test_centre()));
  b_->add_road(0, {{1900, kCy}, {2100, kCy}});
  wd_gldraw_set_pickup_link(nullptr, 0);
  wd_gldraw_pickup_link(&param_, lend(33), nullptr);
  EXPECT_EQ(g_pickup_link_object, nullptr);
  wd_gldraw_pickup_link(&param_, lend(32), nullptr);
  EXPECT_NE(g_pickup_link_object, nullptr);
}

TEST_F(Highlight, TheHighlightIsABlueBandWithAFeatheredEdge) {
  b_->add_road(0, {{1900, kCy}, {2000, kCy}, {2000, kCy + 80}});
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  ASSERT_EQ(wd_gldraw_pickup_link(&param_, lend(), nullptr), 0);
  expect_clean_state(depth);
  // Three points: core, two fade bands and the caps.
  ASSERT_EQ(draws(), 4);
  EXPECT_EQ(g_draws[0].mode, (GLenum)GL_TRIANGLE_STRIP);
  EXPECT_EQ(g_draws[3].mode, (GLenum)GL_TRIANGLES);
  // Width (edge + 2): the core is solid blue, the edge fades out.
  const int w = wd_theme::get_road_theme(0, 2, 0).width + 2;
  ASSERT_GT(w, 4);
  EXPECT_EQ(at_model(1950, kCy), (Rgb{0, 0, 255}));
  EXPECT_EQ(at_model(2000, kCy + 40), (Rgb{0, 0, 255}));
  EXPECT_EQ(at_model(1950, kCy - w), (Rgb{0, 0, 0}));
  int blue = 0, faded = 0;
  for (int y = 0; y < kH; ++y) {
    const Rgb c = px(50, y);
    blue += c == Rgb{0, 0, 255};
    faded += c.b > 0 && c.b < 255;
  }
  EXPECT_NEAR(blue, w - 1, 1.5);
  EXPECT_GE(faded, 1);
}

TEST_F(Highlight, BreaksWhereTheRoadLeavesTheView) {
  // Out of the view (x below 1900) and back: two separate two-point runs,
  // each a core and a fade ring.
  b_->add_road(0, {{1990, kCy}, {1700, kCy}, {1700, kCy + 50}, {1995, kCy + 50}});
  wd_gldraw_pickup_link(&param_, lend(), nullptr);
  ASSERT_NE(g_pickup_link_object, nullptr);
  EXPECT_EQ(draws(), 4);
  for (const DrawCall& d : g_draws) EXPECT_EQ(d.mode, (GLenum)GL_TRIANGLE_STRIP);
  EXPECT_EQ(at_model(1950, kCy), (Rgb{0, 0, 255}));
  EXPECT_EQ(at_model(1950, kCy + 50), (Rgb{0, 0, 255}));
}

TEST_F(Highlight, NoTrianglesNoHighlight) {
  b_->add_road(0, {{1900, kCy}, {2100, kCy}});
  iters_.emplace_back(b_->make_iter(true, false));
  std::list<CMapIterObj_t> l(1);
  CMapPair_t pair = {iters_.back().get(), *iters_.back()->get_db_iter()};
  l.back().blocks[b_->blk] = pair;
  wd_gldraw_pickup_link(&param_, &l, nullptr);
  EXPECT_NE(g_pickup_link_object, nullptr);  // picked all the same
  EXPECT_EQ(draws(), 0);
  EXPECT_EQ(lit(), 0);
}

TEST_F(Highlight, SettingThePickEmptiesTheRoadName) {
  strcpy(g_gldraw_roadname, "road");
  wd_gldraw_set_pickup_link(nullptr, 3);
  EXPECT_EQ(g_gldraw_roadname[0], 0);
  EXPECT_EQ(g_pickup_link_rd_idx, 3);
}

// ---------------------------------------------------------------------------
// Special link.

TEST_F(Highlight, SpecialLinkReadsItsShapeOnceAndDrawsRedSegments) {
  g_shape_link = {0x12345, 7, 1};
  g_shape = {geo(1900, kCy), geo(2000, kCy), geo(2000, kCy + 60)};
  wd_tour_point tp;
  memset(&tp, 0, sizeof tp);
  tp.link = g_shape_link;
  tp.pos = geo(2000, kCy);
  // Nothing while the flag is off or no tour point is stored.
  param_.special_link = true;
  EXPECT_EQ(wd_gldraw_special_link(&param_), 0);
  EXPECT_EQ(g_shape_calls, 0);
  ASSERT_EQ(wd_tour_point_set(&tp, 1), 0);
  param_.special_link = false;
  EXPECT_EQ(wd_gldraw_special_link(&param_), 0);
  EXPECT_EQ(draws(), 0);

  param_.special_link = true;
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(wd_gldraw_special_link(&param_), 0);
  expect_clean_state(depth);
  EXPECT_EQ(g_shape_calls, 1);
  EXPECT_EQ(draws(), 2);  // one segment per pair of points
  EXPECT_EQ(at_model(1950, kCy), (Rgb{255, 0, 0}));
  EXPECT_EQ(at_model(2000, kCy + 30), (Rgb{255, 0, 0}));
  EXPECT_EQ(at_model(1950, kCy + 30), (Rgb{0, 0, 0}));
  // Width 8: solid across about 7 pixels.
  int red = 0;
  for (int y = 0; y < kH; ++y) red += px(50, y) == Rgb{255, 0, 0};
  EXPECT_NEAR(red, 7, 1);
  // The next frame takes the cached shape.
  wd_gldraw_special_link(&param_);
  EXPECT_EQ(g_shape_calls, 1);

  // Another link: read again; a link the database cannot read: -1.
  tp.link.road = 8;
  wd_tour_point_set(&tp, 1);
  EXPECT_EQ(wd_gldraw_special_link(&param_), -1);
  EXPECT_EQ(g_shape_calls, 2);
}

// ---------------------------------------------------------------------------
// Moving and guide lines.

TEST_F(Highlight, MovingLineRunsFromTheCarToTheCentreWhileNotFollowing) {
  param_.car_lon = lon_of(kCx - 60);
  param_.car_lat = lat_of(kCy - 40);
  param_.follow = true;
  wd_gldraw_moving_line(&param_);
  EXPECT_EQ(draws(), 0);
  // Without a car position (0, 0): nothing either.
  param_.follow = false;
  const double lon = param_.car_lon, lat = param_.car_lat;
  param_.car_lon = param_.car_lat = 0;
  wd_gldraw_moving_line(&param_);
  EXPECT_EQ(draws(), 0);
  param_.car_lon = lon;
  param_.car_lat = lat;
  param_.follow = false;
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(wd_gldraw_moving_line(&param_), 0);
  expect_clean_state(depth);
  ASSERT_EQ(draws(), 1);
  EXPECT_EQ(g_draws[0].mode, (GLenum)GL_TRIANGLES);
  // Thin and anti-aliased: reddish along the line, nothing beside it.
  const Rgb mid = at_model(kCx - 30, kCy - 20);
  EXPECT_GT(mid.r, 60);
  EXPECT_EQ(mid.g, 0);
  EXPECT_EQ(at_model(kCx - 30, kCy - 10), (Rgb{0, 0, 0}));
  EXPECT_LT(lit(), 72 * 3 + 40);
}

TEST_F(Highlight, GuideLineByDayAndByNight) {
  const GeoLocation_t guide = geo(kCx + 50, kCy);
  param_.follow = true;
  // Without the option, or without a position: nothing.
  wd_guide_line_pos_set(&guide);
  wd_gldraw_guide_line(&param_);
  EXPECT_EQ(draws(), 0);
  wd_guide_line_option_set(1);
  wd_guide_line_pos_set(nullptr);
  wd_gldraw_guide_line(&param_);
  EXPECT_EQ(draws(), 0);
  // While not following the car: nothing either.
  wd_guide_line_pos_set(&guide);
  param_.follow = false;
  wd_gldraw_guide_line(&param_);
  EXPECT_EQ(draws(), 0);

  param_.follow = true;
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(wd_gldraw_guide_line(&param_), 0);
  ASSERT_EQ(draws(), 1);
  const Rgb day = at_model(kCx + 25, kCy);
  EXPECT_LT(day.r, 100);
  EXPECT_EQ(day.r, day.b);
  // The night colour follows the requested flag, not the latched one.
  wd_theme::switch_day_or_night(0);
  glClear(GL_COLOR_BUFFER_BIT);
  wd_gldraw_guide_line(&param_);
  const Rgb night = at_model(kCx + 25, kCy);
  EXPECT_GT(night.r, 160);
  EXPECT_EQ(night.r, night.g);
}

// ---------------------------------------------------------------------------
// The thick lines' GL side.

TEST_F(Highlight, BackendDrawsOneArrayAndLeavesTheStateAlone) {
  wd_vaser_gl_install();
  glDisableClientState(GL_COLOR_ARRAY);
  glDisable(GL_BLEND);
  const VASEr::Vec2 P[2] = {{-50, 0}, {50, 0}};
  VASEr::polyline_opt o{};
  o.cap = VASEr::PLC_round;
  VASEr::polyline(P, VASEr::Color{0, 1, 0, 1}, 8, 2, &o);
  ASSERT_EQ(draws(), 1);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(Highlight, RendererStatesAndImage) {
  VASEr::renderer::init();
  VASEr::renderer::before();
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  VASEr::renderer::after();
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  glEnableClientState(GL_VERTEX_ARRAY);

  // A 2 x 2 viewport: GL's bottom row (red) becomes the image's last row.
  glViewport(0, 0, 2, 2);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 2, 1);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 1, 2, 1);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  VASEr::renderer_image im = VASEr::renderer::get_image();
  ASSERT_NE(im.pixels, nullptr);
  EXPECT_EQ(im.width, 2);
  EXPECT_EQ(im.height, 2);
  EXPECT_EQ(im.pixels[1], 255);       // row 0: green
  EXPECT_EQ(im.pixels[0], 0);
  EXPECT_EQ(im.pixels[2 * 4 * 1], 255);  // row 1: red
  free(im.pixels);
}

}  // namespace
