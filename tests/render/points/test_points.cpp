// Point and icon layers.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "platform/bs/bs_test_control.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_points.h"

namespace {

TEST(PointIcons, TablesByKindFlagAndType) {
  struct Way {
    int kind;
    bool flag;
    uint32_t number;  // 0: no icon
  } way[] = {{0, false, 0x6E}, {1, false, 0xF1}, {5, false, 0xF5}, {0, true, 0x6E}, {1, true, 0x6F},
             {4, true, 0x72},  {5, true, 0x74},  {-1, false, 0},   {6, false, 0},   {127, true, 0}};
  for (const Way& w : way) {
    const BdbResId_t want = w.number ? (0x03000000u | w.number) : 0;
    EXPECT_EQ(points_detail::way_point_icon(w.kind, w.flag), want) << w.kind << " " << w.flag;
  }
  const uint32_t common[6] = {0xD0, 0xD1, 0xB0, 0xB1, 0xB2, 0xB3};
  for (uint32_t t = 0; t < 6; ++t) EXPECT_EQ(points_detail::common_point_icon(t), 0x03000000u | common[t]);
  bs_assert_set_quiet(1);
  EXPECT_EQ(points_detail::common_point_icon(6), 0x03000000u);
  const uint32_t search[12] = {0x6E, 0x75, 0x96, 0xF0, 0, 0xD0, 0xD1, 0xB0, 0xB1, 0xB2, 0xB3, 0x90};
  for (uint32_t t = 0; t < 12; ++t) {
    const BdbResId_t want = t == 4 ? 0x02000123u : (0x03000000u | search[t]);
    EXPECT_EQ(points_detail::search_point_icon(t, 0x123), want) << t;
  }
  EXPECT_EQ(points_detail::search_point_icon(12, 0x77), 0x02000077u);
  EXPECT_EQ(points_detail::pile_icon(0x00), 0x020050E2u);
  EXPECT_EQ(points_detail::pile_icon(0x20), 0x020050E1u);
}

TEST(DistanceLabel, FormatTable) {
  struct Row {
    uint32_t d;
    const char* text;
  } rows[] = {{1, "1m"},        {99, "99m"},       {100, "100m"},     {994, "990m"},     {995, "1km"},
              {999, "1km"},     {1000, "1km"},     {1049, "1km"},     {1050, "1.1km"},   {1950, "2km"},
              {12345, "12.3km"}, {99949, "99.9km"}, {99950, "100km"}, {99999, "100km"}, {100000, "100km"},
              {123456, "123km"}, {4294967295u, "4294967km"}};
  for (const Row& r : rows) {
    char buf[32];
    ASSERT_GT(points_detail::format_distance(r.d, buf, sizeof buf), 0) << r.d;
    EXPECT_STREQ(buf, r.text) << r.d;
  }
  char tiny[3];
  EXPECT_EQ(points_detail::format_distance(1050, tiny, sizeof tiny), -1);
}

TEST(PickUp, PoiWithinFivePixelsFirstOfEqualStays) {
  uint32_t d2 = 0;
  EXPECT_FALSE(points_detail::poi_pick(5, 0, 0, 0, &d2));  // exactly 5 px: not picked
  EXPECT_FALSE(points_detail::poi_pick(3, 4, 0, 0, &d2));
  EXPECT_TRUE(points_detail::poi_pick(4.9, 0, 0, 0, &d2));
  EXPECT_EQ(d2, 24u);
  // A nearer one replaces it; one as near does not.
  EXPECT_TRUE(points_detail::poi_pick(1, 1, 1, 24, &d2));
  EXPECT_EQ(d2, 2u);
  EXPECT_FALSE(points_detail::poi_pick(1, -1, 1, 2, &d2));
}

TEST(PickUp, PileWindowAroundTheCentre) {
  struct Row {
    double x, y;
    bool in;
  } rows[] = {{0, 0, true},    {-15, 0, true},  {15, 29.9, true}, {15.1, 0, false}, {0, -5, false},
              {0, -4.9, true}, {0, 30, false},  {-16, 10, false}};
  for (const Row& r : rows) EXPECT_EQ(points_detail::pile_pick_window(r.x, r.y), r.in) << r.x << "," << r.y;
}

TEST(SearchPoint, BoxTurnsWithTheMapAndHitsAtTheCentre) {
  glDrawParam_t p;
  const icon_detail::IconBox icon = {-10, -20, 10, 0};  // hot spot at the bottom middle
  // Flat, unrotated: the box hangs above the point.
  points_detail::SearchBox b = points_detail::search_box(&p, 0, 5, icon);
  EXPECT_DOUBLE_EQ(b.x0, -10);
  EXPECT_DOUBLE_EQ(b.y0, -15);
  EXPECT_DOUBLE_EQ(b.y1, 5);
  EXPECT_TRUE(b.hit);
  EXPECT_FALSE(points_detail::search_box(&p, 0, -1, icon).hit);
  // Rotated 90 degrees: (0, 50) turns to (50, 0).
  p.rotation = 90;
  b = points_detail::search_box(&p, 0, 50, icon);
  EXPECT_NEAR(b.x0, 40, 1e-9);
  EXPECT_NEAR(b.y1, 0, 1e-9);
  // Tilted: the y is foreshortened and the depth grows with it.
  p.rotation = 0;
  p.tilt = 60;
  b = points_detail::search_box(&p, 0, 100, icon);
  EXPECT_NEAR(b.y1, 50, 1e-9);
  EXPECT_NEAR(b.depth, 86.6025, 1e-3);
}

TEST(IconBillboard, CornersStandUpWhenTiltedAndTurnWithTheMap) {
  // A 20 x 20 icon with its hot spot at (5, 10), at view position (100, 50).
  const icon_detail::IconBox box = {-5, -10, 15, 10};
  struct Row {
    int tilt, rotation;
    float z;
    float want[12];  // strip corners: top-left, top-right, bottom-left, bottom-right
  } rows[] = {
      {0, 0, 0, {95, 40, 0, 115, 40, 0, 95, 60, 0, 115, 60, 0}},
      // Upright: the icon's y becomes height above the ground.
      {90, 0, 0, {95, 50, 10, 115, 50, 10, 95, 50, -10, 115, 50, -10}},
      // Turned a quarter with the map: (x, y) -> (-y, x).
      {0, 90, 0, {110, 45, 0, 110, 65, 0, 90, 45, 0, 90, 65, 0}},
      // Raised by z before it stands up: the height goes into y.
      {90, 0, 1, {95, 51, 10, 115, 51, 10, 95, 51, -10, 115, 51, -10}},
  };
  for (const Row& r : rows) {
    glDrawParam_t p;
    p.tilt = r.tilt;
    p.rotation = r.rotation;
    float out[12];
    icon_detail::billboard(&p, box, r.z, 100, 50, out);
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR(out[i], r.want[i], 1e-4) << "tilt " << r.tilt << " rot " << r.rotation << " [" << i << "]";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Drawn on a pbuffer: a flat 200 x 200 view, one view pixel per screen pixel
// around the centre (100, 100), over the built-in synthetic region's icons.

#include <math.h>

#include "data/assistinfo.h"
#include "geometry/polyline_maker.h"
#include "ground/map_utils.h"
#include "platform/poimark/poimark.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "tests/support/egl_pbuffer.h"

namespace {

constexpr int kW = 200, kH = 200;
constexpr float kZoom = 16;  // step 4
constexpr double kLon = 116.39, kLat = 39.91;
constexpr double kUnits = 3600.0 * 2560.0;

class PointsGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bs_assert_set_quiet(1);
    wd_assistinfo_init();
    ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  }
  static void TearDownTestSuite() {
    utils_poi_icon_graph_uninit();
    wd_assistinfo_uninit();
  }

  void SetUp() override {
    ASSERT_TRUE(gl_.init(kW, kH)) << gl_.error();
    wd_gldraw_texture_resource_init();
    gl_layer_entry_state(kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    MapUtils mu;
    p_.zoom = kZoom;
    p_.center_lon = p_.car_lon = kLon;
    p_.center_lat = p_.car_lat = kLat;
    p_.tile_center_x = mu.getTileNumberX(kZoom, kLon) * 256.0;
    p_.tile_center_y = mu.getTileNumberY(kZoom, kLat) * 256.0;
    p_.obj2model = agg::trans_affine_translation(-p_.tile_center_x, -p_.tile_center_y);
    p_.eye_distance = 700;
    p_.far_plane = 1350;
    p_.viewport = glm::dvec4(0, 0, kW, kH);
    // The camera's corner order: top-left, bottom-left, bottom-right, top-right.
    const glm::dvec2 q[5] = {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}, {-100, -100}};
    for (int i = 0; i < 5; ++i) p_.ground_quad[i] = p_.wide_quad[i] = q[i];
    p_.bbox_min_x = p_.bbox_min_y = -100;
    p_.bbox_max_x = p_.bbox_max_y = 100;
    set_camera();
  }

  void set_camera() {
    wd_gldraw_config_3d_camera(&p_);
    // The same frustum as above, for the pile pick's projection.
    const glm::dmat4 proj = gl_layer_entry_projection(kW, kH);
    glm::dmat4 view(1.0);
    view[3][2] = -700;
    p_.mvp = proj * view;
  }

  GeoLocation_t geo(double x, double y) const {
    MapUtils mu;
    return {(int32_t)lrint(mu.getLongitudeFromTile(kZoom, (p_.tile_center_x + x) / 256.0) * kUnits),
            (int32_t)lrint(mu.getLatitudeFromTile(kZoom, (p_.tile_center_y + y) / 256.0) * kUnits)};
  }

  // Lit (non-black) pixels in the frame, and whether (x, y) is lit.
  int lit() const {
    std::vector<unsigned char> buf(kW * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (int i = 0; i < kW * kH; ++i) n += (buf[i * 4] | buf[i * 4 + 1] | buf[i * 4 + 2]) ? 1 : 0;
    return n;
  }
  bool lit_at(int x, int y) const {
    unsigned char c[4];
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
    return (c[0] | c[1] | c[2]) != 0;
  }

  // After a layer: the matrix stack as it was, no GL error, the icon state off.
  void expect_clean(const char* what, GLint depth) const {
    GLint d = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d);
    EXPECT_EQ(d, depth) << what;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << what;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << what;
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << what;
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST)) << what;
  }

  EglPbuffer gl_;
  glDrawParam_t p_;
};

TEST_F(PointsGl, EveryLayerLeavesMatrixStackAndStateAsFound) {
  // Each host point once inside and once outside the view, and the branches
  // of the search point: none, outside, behind the far plane, drawn.
  const wd_way_point way[2] = {{geo(10, 10), 1, 0}, {geo(500, 0), 9, 1}};
  wd_way_point_set(way, 2);
  wd_avoid_point_set(way, 2);
  const wd_guide_point_info guide[2] = {{1, geo(-20, 0)}, {0, geo(20, 0)}};
  wd_guide_point_set(guide, 2);
  const wd_common_use_point_info_t common[2] = {{2, geo(0, 30)}, {7, geo(0, -30)}};
  wd_common_use_point_set(common, 2);
  wd_Eeye_info_t eeye;
  memset(&eeye, 0, sizeof eeye);
  eeye.pos = geo(30, 30);
  wd_Eeye_set(&eeye);
  POI_MARK_REC_t mark;
  memset(&mark, 0, sizeof mark);
  mark.pos = geo(-30, -30);
  poi_mark_add(&mark);
  PolylineMaker maker;
  g_polyline_maker = &maker;

  struct Case {
    const char* name;
    std::function<void()> draw;
  };
  wd_search_point_t sp;
  bool hit = false;
  std::vector<SdbChangingPileSpl_t> piles;
  wd_pickup_charge_info_t charge = {0, 0, 0};
  const Case cases[] = {
      {"way", [&] { wd_gldraw_way_point(&p_); }},
      {"avoid", [&] { wd_gldraw_avoid_area(&p_); }},
      {"guide", [&] { wd_gldraw_guide_point(&p_); }},
      {"common", [&] { wd_gldraw_common_point(&p_); }},
      {"eeye", [&] { wd_gldraw_eeye(&p_); }},
      {"mark", [&] { wd_gldraw_mark(&p_); }},
      {"tour", [&] { wd_gldraw_tour_point(&p_); }},
      {"car", [&] { wd_gldraw_car(&p_); }},
      {"moving", [&] { wd_gldraw_moving_point(&p_); }},
      {"distance", [&] { wd_gldraw_distance_text(&p_); }},
      {"charge", [&] { wd_gldraw_charge(&p_, &piles, &charge); }},
      {"search none",
       [&] {
         memset(&sp, 0, sizeof sp);
         EXPECT_EQ(wd_gldraw_search_point(&p_, &sp, hit), -1);
       }},
      {"search outside",
       [&] {
         sp.pos = geo(500, 500);
         EXPECT_EQ(wd_gldraw_search_point(&p_, &sp, hit), 0);
       }},
      {"search drawn",
       [&] {
         sp.pos = geo(0, 5);
         EXPECT_EQ(wd_gldraw_search_point(&p_, &sp, hit), 0);
         EXPECT_TRUE(hit);
       }},
  };
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  for (const Case& c : cases) {
    c.draw();
    expect_clean(c.name, depth);
  }
  // Far away from the car, the moving point and the distance label show.
  p_.car_lon = kLon + 0.01;
  for (const Case& c : cases) {
    c.draw();
    expect_clean(c.name, depth);
  }
  EXPECT_GT(lit(), 0);
  g_polyline_maker = nullptr;
  poi_mark_clear();
  wd_way_point_set(nullptr, 0);
  wd_avoid_point_set(nullptr, 0);
  wd_guide_point_set(nullptr, 0);
  wd_common_use_point_set(nullptr, 0);
  wd_Eeye_set(nullptr);
}

TEST_F(PointsGl, IconsOnlyInsideTheGroundQuadWithTheirHotSpotOnThePosition) {
  const wd_way_point out[1] = {{geo(150, 0), 0, 0}};
  wd_avoid_point_set(out, 1);
  wd_gldraw_avoid_area(&p_);
  EXPECT_EQ(lit(), 0);
  const wd_way_point in[1] = {{geo(20, 40), 0, 0}};
  wd_avoid_point_set(in, 1);
  wd_gldraw_avoid_area(&p_);
  BdbResIcon_t h;
  const BdbResId_t id = 0x03000073;
  ASSERT_EQ(utils_icon_res_header(&id, &h), 0);
  // The icon covers its box around (120, 140) and nothing beyond it.
  EXPECT_TRUE(lit_at(120 - h.hot_x + h.width / 2, 140 - h.hot_y + h.height / 2));
  EXPECT_FALSE(lit_at(120 - h.hot_x - 2, 140));
  EXPECT_FALSE(lit_at(120 - h.hot_x + h.width + 2, 140));
  EXPECT_LE(lit(), h.width * h.height);
  wd_avoid_point_set(nullptr, 0);
}

TEST_F(PointsGl, NearestPileOnScreenInsideTheWindowIsPicked) {
  MapUtils mu;
  const float z1 = (float)g_scaletable[1];
  const double s = mu.getPowZoom(z1 - kZoom);  // view pixels to step-1 pixels
  const double cx = mu.getTileNumberX(z1, kLon) * 256.0, cy = mu.getTileNumberY(z1, kLat) * 256.0;
  auto pile = [&](uint32_t id, double x, double y) {
    return SdbChangingPileSpl_t{id, 0, (int32_t)lrint(cx + x * s), (int32_t)lrint(cy + y * s)};
  };
  // Nearest overall is outside the window (y = -8); of the others, the one
  // nearer the centre wins.
  std::vector<SdbChangingPileSpl_t> piles = {pile(1, 0, -8), pile(2, 10, 20), pile(3, 4, 6), pile(0x20000004, 40, 0)};
  wd_pickup_charge_info_t info = {0, 0, 0};
  wd_gldraw_charge(&p_, &piles, &info);
  EXPECT_EQ(info.picked, 1);
  EXPECT_EQ(info.pile_id, 3);
  EXPECT_NEAR(info.distance_sq, 4 * 4 + 6 * 6, 3);
  // Nothing in the window leaves the record alone.
  std::vector<SdbChangingPileSpl_t> far = {pile(9, 60, 60)};
  info = {7, 8, 9};
  wd_gldraw_charge(&p_, &far, &info);
  EXPECT_EQ(info.picked, 7);
  EXPECT_EQ(info.pile_id, 8);
}

TEST_F(PointsGl, IconsStandFacingTheCameraInATiltedView) {
  const wd_way_point at_centre[1] = {{geo(0, 0), 0, 0}};
  wd_avoid_point_set(at_centre, 1);
  auto rows_lit = [&] {
    int n = 0;
    for (int y = 0; y < kH; ++y) n += lit_at(100, y) ? 1 : 0;
    return n;
  };
  wd_gldraw_avoid_area(&p_);
  const int flat = rows_lit();
  ASSERT_GT(flat, 20);
  // At 60 degrees a flat quad would show half its height; the billboard
  // shows all of it, upright above the position.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  p_.tilt = 60;
  set_camera();
  wd_gldraw_avoid_area(&p_);
  EXPECT_NEAR(rows_lit(), flat, 2);
  EXPECT_FALSE(lit_at(100, 100 + 3));  // nothing below the hot spot (the pin's tip)
  wd_avoid_point_set(nullptr, 0);
}

TEST_F(PointsGl, SearchPointIconWithARedOutlineAndTheFarPlaneCut) {
  // The layer's own screen projection: view pixels around the centre.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(-kW / 2, kW / 2, kH / 2, -kH / 2, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  PolylineMaker maker;
  g_polyline_maker = &maker;
  wd_search_point_t sp;
  memset(&sp, 0, sizeof sp);
  sp.pos = geo(0, 40);
  bool hit = true;
  ASSERT_EQ(wd_gldraw_search_point(&p_, &sp, hit), 0);
  EXPECT_FALSE(hit);  // the icon hangs above (0, 40): it does not cover the centre
  std::vector<unsigned char> buf(kW * kH * 4);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
  int red = 0;
  for (int i = 0; i < kW * kH; ++i) red += buf[i * 4] == 255 && buf[i * 4 + 1] == 0 && buf[i * 4 + 2] == 0;
  // The outline is drawn untextured: pure red around the icon's box.
  BdbResIcon_t h;
  const BdbResId_t id = 0x0300006E;
  ASSERT_EQ(utils_icon_res_header(&id, &h), 0);
  EXPECT_GE(red, 2 * (h.width + h.height));
  EXPECT_TRUE(lit_at(100, 140 - h.hot_y + h.height / 2));
  // Strongly tilted, a point far up the view lies beyond the far distance:
  // nothing is drawn.
  glClear(GL_COLOR_BUFFER_BIT);
  p_.tilt = 80;
  const glm::dvec2 q[5] = {{-2000, -2000}, {-2000, 2000}, {2000, 2000}, {2000, -2000}, {-2000, -2000}};
  for (int i = 0; i < 5; ++i) p_.ground_quad[i] = q[i];
  p_.bbox_min_x = p_.bbox_min_y = -2000;
  p_.bbox_max_x = p_.bbox_max_y = 2000;
  sp.pos = geo(0, -700);  // depth -700 sin 80 < 700 - 1350
  ASSERT_EQ(wd_gldraw_search_point(&p_, &sp, hit), 0);
  EXPECT_FALSE(hit);
  EXPECT_EQ(lit(), 0);
  g_polyline_maker = nullptr;
}

// A car at (0, 0) is no position yet: the centre marker and the distance
// label, both drawn against the car, are left out; with a car they show.
TEST_F(PointsGl, NoCentreMarkerOrDistanceWithoutACarPosition) {
  ASSERT_EQ(utils_distance_font_init(), 0);
  wd_gldraw_texture_resource_init();
  p_.follow = false;
  p_.car_lon = p_.car_lat = 0;
  wd_gldraw_moving_point(&p_);
  wd_gldraw_distance_text(&p_);
  EXPECT_EQ(lit(), 0);
  for (auto draw : {wd_gldraw_moving_point, wd_gldraw_distance_text}) {
    glClear(GL_COLOR_BUFFER_BIT);
    p_.car_lon = kLon + 0.01;
    p_.car_lat = kLat;
    draw(&p_);
    EXPECT_GT(lit(), 0);
  }
  utils_distance_font_uninit();
}

TEST_F(PointsGl, CarAtTheCentreSitsOnTheCentrePixel) {
  wd_gldraw_car(&p_);
  EXPECT_TRUE(lit_at(100, 100));
  // Mirror-symmetric direction image: as much left of the centre as right.
  int left = 0, right = 0;
  for (int x = 0; x < 100; ++x) left += lit_at(x, 100) ? 1 : 0;
  for (int x = 100; x < 200; ++x) right += lit_at(x, 100) ? 1 : 0;
  EXPECT_NEAR(left, right, 2);
}

}  // namespace
