// Map geometry layers and drawing base, drawn on a GLES 1.x pbuffer in the
// flat view of the layer fixture.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <list>
#include <memory>
#include <vector>

#include "data/data_provider.h"
#include "platform/bs/bs_test_control.h"
#include "render/gldraw.h"
#include "render/gldraw_dormant.h"
#include "render/gldraw_gbk.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_textures.h"
#include "render/gldraw_triangles.h"
#include "render/gldraw_test_control.h"
#include "themes/wd_theme.h"
#include "tests/render/layers/layer_fixture.h"

using iter_test::BlockBuilder;
using iter_test::MPt;
using world_map::wd_theme;

using namespace layer_test;

namespace {

// Draws the ground, road, traffic, face, line and subway layers into an offscreen frame and checks
// them by exact pixel colours, by the recorded draw calls and by the `drawn` marks in the line
// geometry. In the view tests, records go into the block builder b_, lend() turns them into an
// iterator and a list, and a layer function takes that list with the view parameters. Records must
// therefore be added before lend(), and road_line() works after it. Theme choice, traffic states,
// stored cameras and the road name are global, so a test that changes them has to put them back.
// The plain tests at the start and end check helper functions without this view.
int draws_of(GLenum mode) {
  int n = 0;
  for (const DrawCall& d : g_draws) n += d.mode == mode ? 1 : 0;
  return n;
}

// Pixels still holding this colour count as untouched, so a layer that painted exactly {16, 32,
// 48} would go unnoticed.
const uint32_t kClear = 0x102030;  // clear colour, RGB

// Alpha is dropped, because the frame is compared by its red, green and blue alone.
Rgb rgb(const agg::rgba8& c) { return {c.r, c.g, c.b}; }
// Takes 0xRRGGBB apart by shift and mask: 0x102030 gives {16, 32, 48}.
Rgb rgb(uint32_t v) { return {(int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255}; }

class Layers : public LayerView {
 protected:
  Layers() : LayerView(kClear) {}

  void SetUp() override {
    LayerView::SetUp();
    // A fatal assertion in the base set-up returns from that function alone, so it has to be asked
    // for here. Going on could use a b_ that was never built.
    if (HasFatalFailure()) return;
    // The block's own zoom makes one model unit one screen pixel, and adding the block's origin
    // turns the model centre into a world position. The camera call after it reads these
    // parameters, so it comes second.
    param_ = view_param(b_->zoom, b_->origin.x + kCx, b_->origin.y + kCy);
    wd_gldraw_config_3d_camera(&param_);
  }

  void TearDown() override {
    release();
    // The night tests leave the night theme behind. The switch only requests the day theme and
    // lock_theme() makes the lookups follow it, so both calls are needed, in this order.
    wd_theme::switch_day_or_night(1);
    wd_theme::lock_theme();
  }

  // The flat view with its bounding box.
  static glDrawParam_t view_param(float zoom, double world_x, double world_y) {
    glDrawParam_t p = flat_view(zoom, world_x, world_y);
    // The box is relative to the view centre: with a 200 x 200 view it runs from -100 to 100 both
    // ways.
    const double hx = kW / 2, hy = kH / 2;
    p.bbox_min_x = -hx;
    p.bbox_min_y = -hy;
    p.bbox_max_x = hx;
    p.bbox_max_y = hy;
    return p;
  }

  // Builds the iterator of the block and lends it in a one-element list.
  std::list<CMapIterObj_t>* lend() {
    // iter_ owns the iterator, while the list below holds a bare pointer to it. A list from an
    // earlier call is therefore unusable after the next lend() or release(), and road_line()
    // pointers must be fetched again.
    iter_.reset(b_->make_iter());
    list_.clear();
    list_.emplace_back();
    CMapPair_t pair;
    pair.iter = iter_.get();
    pair.db_iter = *iter_->get_db_iter();
    // The block is entered under its own key with a copy of its database iterator, as the layers
    // look it up from the list.
    list_.back().blocks[b_->blk] = pair;
    return &list_;
  }
  void release() {
    // The list goes first, because its blocks point at the iterator that the next line destroys.
    list_.clear();
    iter_.reset();
    iter_test::FreeCounter::reset();
  }

  // Pixels of a colour in the whole frame.
  int count(const Rgb& want) {
    // Four bytes a pixel, 160000 in all. GL delivers the bottom row first, which does not matter
    // here since positions are not used.
    std::vector<unsigned char> buf(kW * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (int i = 0; i < kW * kH; ++i) n += Rgb{buf[4 * i], buf[4 * i + 1], buf[4 * i + 2]} == want ? 1 : 0;
    return n;
  }
  int count_not_clear() { return kW * kH - count(rgb(kClear)); }

  const wdLineTriangleInfo_t* road_line(int handle, int entry) {
    // Needs lend() first, as iter_ is empty until then. The entry is the scale step, so 2 for the
    // fixture's view; the traffic test reads its geometry at 16 + step. The result is null if the
    // road has no triangles.
    const wdLineTriangleInfo_t* const* t = iter_->road_triangles(b_->road_index(handle));
    return t ? t[entry] : nullptr;
  }

  // Declared before list_, so it is destroyed after the list that points into it.
  std::unique_ptr<CMapIter> iter_;
  std::list<CMapIterObj_t> list_;
};

// ---------------------------------------------------------------------------
// Ground.

// The traffic-camera filter keeps the cameras strictly inside the box,
// whatever its corner order, and at most 100 of them.
TEST(UserEEyeFilter, KeepsCamerasStrictlyInsideTheBoxUpToOneHundred) {
  // The camera store is global, so the test empties it before and after use.
  wd_test_user_eeye_clear();
  // The corners span x 100 to 300 and y 20 to 40. A camera at x = 100 lies on the edge and is
  // dropped, while (101, 39) is one unit inside both edges and is kept.
  const int32_t box[4] = {300, 40, 100, 20};  // x1 < x0, y1 < y0
  struct {
    tagEEye_t cam;
    bool kept;
  } rows[] = {
      {{7, 200, 30}, true},   {{8, 100, 30}, false}, {{9, 300, 30}, false}, {{10, 200, 20}, false},
      {{11, 200, 40}, false}, {{12, 101, 39}, true}, {{13, 50, 30}, false}, {{14, 200, 41}, false},
  };
  int kept = 0;
  for (const auto& r : rows) {
    // The return value is 0 for kept and dropped cameras alike, so the store itself has to be
    // asked which happened.
    EXPECT_EQ(UserSettingEEyeFilter(&r.cam, (void*)box), 0);
    if (!r.kept) continue;
    int32_t x = 0, y = 0;
    uint32_t v = 0;
    // Reads entry `kept` and returns the number stored. As the rows are added one at a time, the
    // newest entry is the last one and the count is its index plus one.
    ASSERT_EQ(wd_test_user_eeye(kept, &x, &y, &v), kept + 1) << r.cam.value;
    EXPECT_EQ(x, r.cam.x);
    EXPECT_EQ(y, r.cam.y);
    EXPECT_EQ(v, r.cam.value);
    ++kept;
  }
  EXPECT_EQ(wd_test_user_eeye(-1, nullptr, nullptr, nullptr), 2);
  // The same camera 120 times on top of the two already stored would make 122. The count stops at
  // 100, which also shows that repeats are stored separately.
  const tagEEye_t inside = {1, 150, 25};
  for (int i = 0; i < 120; ++i) UserSettingEEyeFilter(&inside, (void*)box);
  EXPECT_EQ(wd_test_user_eeye(-1, nullptr, nullptr, nullptr), 100);
  EXPECT_EQ(UserSettingEEyeFilter(nullptr, (void*)box), 0);
  wd_test_user_eeye_clear();
  EXPECT_EQ(wd_test_user_eeye(-1, nullptr, nullptr, nullptr), 0);
}

TEST_F(Layers, GroundFillsTheViewWhenZoomedInAndTheMapRangeWhenZoomedOut) {
  glm::tvec3<float> c(1.0f, 0.0f, 0.0f);
  ASSERT_EQ(wd_gldraw_ground(&param_, c), 0);
  EXPECT_EQ(count(Rgb{255, 0, 0}), kW * kH);

  // Zoom 9 (below step 10): the region's range, 115..118 E, 39..41 N. With
  // the view centred on its west edge, only the eastern half is ground.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  MapUtils mu;
  const float z = 9.0f;
  // Tile numbers times 256 are world pixels. With longitude 115 at the centre, the range's west
  // edge falls on screen column 100, so column 60 must stay clear and column 140 must be ground.
  glDrawParam_t p = view_param(z, mu.getTileNumberX(z, 115.0) * 256, mu.getTileNumberY(z, 40.0) * 256);
  wd_gldraw_config_3d_camera(&p);
  wd_gldraw_ground(&p, c);
  EXPECT_EQ(px(60, 100), rgb(kClear));
  EXPECT_EQ(px(140, 100), (Rgb{255, 0, 0}));
  EXPECT_EQ(px(140, 20), (Rgb{255, 0, 0}));
}

// Far out, the ground is the region's range (115..118 E, 39..41 N), edge to
// edge, whether it is small on screen or reaches beyond the view. Once
// pixel margins cut 300 pixels off its north and 10 off its south and east
// edges, which showed the clear colour over the range's own land, and on a
// range smaller than them turned the rectangle inside out: a column of
// ground from the range down to the bottom edge.
// Zoomed out, the ground is the map range with margins around it (300 px
// north, 10 px south and east): never inside the range's own land, never
// turned inside out on a range smaller than the margins.
TEST_F(Layers, GroundIsTheMapRangeWithItsMarginsWhenZoomedOut) {
  struct View {
    const char* name;
    float zoom;
    double lon, lat;  // view centre
  } views[] = {
      {"range smaller than the margins", 6.0f, 116.5, 40.0},
      {"north margin edge in view", 9.0f, 116.5, 41.6},
      {"south-east corner in view", 9.5f, 117.95, 39.05},
  };
  const glm::tvec3<float> c(1.0f, 0.0f, 0.0f);
  const Rgb ground{255, 0, 0};
  MapUtils mu;
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float z = v.zoom;
    glDrawParam_t p = view_param(z, mu.getTileNumberX(z, v.lon) * 256, mu.getTileNumberY(z, v.lat) * 256);
    wd_gldraw_config_3d_camera(&p);
    ASSERT_EQ(wd_gldraw_ground(&p, c), 0);
    // The ground's edges on screen: the range's and its margins.
    const double x0 = 100 + mu.getTileNumberX(z, 115.0) * 256 - p.tile_center_x;
    // Screen x is the world pixel minus the view centre plus 100. The west edge has no margin and
    // the east edge has 10 pixels.
    const double x1 = 100 + mu.getTileNumberX(z, 118.0) * 256 - p.tile_center_x + 10;
    // World y grows to the south, so the north margin is subtracted and the south margin below is
    // added.
    const double y0 = 100 + mu.getTileNumberY(z, 41.0) * 256 - p.tile_center_y - 300;
    const double y1 = 100 + mu.getTileNumberY(z, 39.0) * 256 - p.tile_center_y + 10;
    int inside = 0, outside = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Rasterization decides a pixel by its centre, hence the half pixel.
        const double cx = x + 0.5, cy = y + 0.5;
        // A pixel within one unit of an edge is neither `in` nor `out`, which leaves room for
        // rounding in the projection.
        const bool in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
        const bool out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
        if (!in && !out) continue;  // on an edge
        const bool is_ground = px(x, y) == ground;
        inside += in;
        outside += out;
        // Exactly one of `in` and `out` holds here, so this counts both missing ground and ground
        // painted where none belongs.
        wrong += in != is_ground;
      }
    // Both regions must really be on screen; otherwise a zero in `wrong` would prove nothing about
    // one of them.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
    EXPECT_EQ(wrong, 0);
  }
}

// ---------------------------------------------------------------------------
// Roads.

TEST_F(Layers, RoadDrawsItsEdgeUnderItsFillInsideTheViewOnly) {
  // The road runs 100 pixels past both sides of the view, so its ends are not on screen and every
  // column shows a plain cross-section.
  b_->add_road(0, {{1800, 2000}, {2200, 2000}});
  auto* list = lend();
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  ASSERT_EQ(wd_gldraw_road(&param_, list), 0);
  expect_clean_state(depth);

  // The theme is looked up by road class, step and stroke: stroke 0 is the edge and stroke 1 is
  // the fill on top of it.
  const Rgb edge = rgb(wd_theme::get_road_theme(0, 2, 0).color);
  const Rgb fill = rgb(wd_theme::get_road_theme(0, 2, 1).color);
  const int fill_w = wd_theme::get_road_theme(0, 2, 1).width;
  ASSERT_GT(fill_w, 2);
  EXPECT_EQ(at_model(2000, 2000), fill);
  // Down a column: edge, fill for about the fill width, edge.
  int fills = 0, edges = 0;
  for (int y = 0; y < kH; ++y) {
    Rgb c = px(100, y);
    fills += c == fill ? 1 : 0;
    edges += c == edge ? 1 : 0;
  }
  EXPECT_NEAR(fills, fill_w, 1);
  EXPECT_GE(edges, 1);
  // Nothing away from the road.
  EXPECT_EQ(at_model(2000, 1950), rgb(kClear));
  EXPECT_EQ(at_model(2000, 2050), rgb(kClear));
  // Fewer than 400 pixels may have some other colour, which is two per column: one blended pixel
  // on either side of the road.
  EXPECT_EQ(count(fill) + count(edge) + count(rgb(kClear)) > kW * kH - 2 * kW, true);
}

// The class 6 road is added second yet ends up underneath, so the stacking follows the class and
// not the order of the records. The pixel at (2000, 1960) lies on the class 6 road alone.
TEST_F(Layers, RoadClassZeroIsDrawnLastOnTop) {
  b_->add_road(0, {{1800, 2000}, {2200, 2000}});
  b_->add_road(6, {{2000, 1800}, {2000, 2200}});
  wd_gldraw_road(&param_, lend());
  const Rgb fill0 = rgb(wd_theme::get_road_theme(0, 2, 1).color);
  const Rgb fill6 = rgb(wd_theme::get_road_theme(6, 2, 1).color);
  ASSERT_FALSE(fill0 == fill6);
  EXPECT_EQ(at_model(2000, 2000), fill0);
  EXPECT_EQ(at_model(2000, 1960), fill6);
}

TEST_F(Layers, RoadVisibilityIsDecidedBySegmentsAgainstTheViewRectangle) {
  // View rectangle in model pixels: 1900..2100 both ways.
  int beyond = b_->add_road(0, {{2150, 1900}, {2300, 2100}});      // wholly right of the view
  int across = b_->add_road(1, {{1700, 1700}, {2300, 2300}});      // no point inside, crosses it
  int above = b_->add_road(2, {{1850, 1850}, {1950, 1850}, {2050, 1850}});  // above the top edge
  auto* list = lend();
  ASSERT_NE(road_line(beyond, 2), nullptr);
  ASSERT_NE(road_line(across, 2), nullptr);
  ASSERT_NE(road_line(above, 2), nullptr);
  wd_gldraw_road(&param_, list);
  // The road layer records in `drawn` whether it drew a line. This tells the three roads apart,
  // which the list of draw calls could not do.
  EXPECT_EQ(road_line(beyond, 2)->drawn, 0u);
  EXPECT_EQ(road_line(across, 2)->drawn, 1u);
  EXPECT_EQ(road_line(above, 2)->drawn, 0u);
  EXPECT_EQ(at_model(2000, 2000), rgb(wd_theme::get_road_theme(1, 2, 1).color));
}

TEST_F(Layers, RoadsOutsideTheViewMakeNoDrawCalls) {
  b_->add_road(0, {{2150, 1900}, {2300, 2100}});
  b_->add_road(3, {{1850, 1850}, {2050, 1850}});
  b_->add_road(5, {{1950, 1800}});  // a single point: never drawn
  wd_gldraw_road(&param_, lend());
  // Stronger than an unchanged frame: roads out of view must be dropped before GL is called, not
  // merely clipped by it.
  EXPECT_TRUE(g_draws.empty());
  EXPECT_EQ(count_not_clear(), 0);
}

TEST_F(Layers, BlocksOutsideTheViewAreNotVisited) {
  int h = b_->add_road(0, {{1800, 2000}, {2200, 2000}});
  auto* list = lend();
  // Centre the view far east of the block's mesh.
  glDrawParam_t far = param_;
  // Moves the view 1048576 pixels east. The longitude is recomputed from the new tile position so
  // that both descriptions of the centre agree.
  far.tile_center_x += 1 << 20;
  far.center_lon = MapUtils().getLongitudeFromTile(far.zoom, far.tile_center_x / 256.0);
  // A mark of 1 is planted by hand, because a visit that rejected the road and wrote 0 would then
  // be visible.
  const_cast<wdLineTriangleInfo_t*>(road_line(h, 2))->drawn = 1;
  wd_gldraw_road(&far, list);
  EXPECT_EQ(road_line(h, 2)->drawn, 1u);  // untouched: the block was skipped
  EXPECT_EQ(count_not_clear(), 0);
}

// Placement at every level and at zooms other than the block's own: a road
// through the view centre and a face square that lands on screen pixels
// 130..170 both ways, whatever the zoom. (Step 0, zoom 20, has neither
// road widths nor a fill policy: nothing is drawn there.)
TEST_F(Layers, GeometryLandsOnItsPixelsAtEveryLevelAndZoom) {
  struct Case {
    int level;
    float zoom;
  } cases[] = {{0, 19}, {0, 19.5f}, {1, 18}, {1, 17}, {1, 17.5f}, {2, 16}, {2, 15.25f}, {3, 13.5f}, {3, 12.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " zoom " << c.zoom);
    release();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    b_.reset(new BlockBuilder(c.level, iter_test::test_centre()));
    // Geometry is divided by this factor and the view multiplies it back. One zoom below the block
    // it is 0.5, so the square's corners lie 60 and 140 model units from the centre and land 30
    // and 70 pixels from it.
    const double f = MapUtils().getPowZoom((double)c.zoom - b_->zoom);  // screen pixels per model pixel
    b_->add_road(0, {{kCx - 150 / f, kCy}, {kCx + 150 / f, kCy}}, 0, 2);
    const double a = 30 / f, e = 70 / f;
    b_->add_bg(2, 0, 7, {{kCx + a, kCy + a}, {kCx + e, kCy + a}, {kCx + e, kCy + e}, {kCx + a, kCy + e}});
    // World pixels grow with the zoom too, so the same place has its coordinates scaled by f.
    glDrawParam_t p = view_param(c.zoom, (b_->origin.x + kCx) * f, (b_->origin.y + kCy) * f);
    wd_gldraw_config_3d_camera(&p);
    auto* list = lend();
    wd_gldraw_face_line(&p, list);
    wd_gldraw_road(&p, list);
    const int step = MapUtils().zoomToScale(c.zoom);
    const Rgb fill = rgb(wd_theme::get_road_theme(0, step, 1).color);
    const Rgb edge = rgb(wd_theme::get_road_theme(0, step, 0).color);
    Rgb mid = px(100, 100);
    // Only the road's presence at the centre matters here, so the colour of either stroke will do.
    EXPECT_TRUE(mid == fill || mid == edge) << mid;
    // Between steps the step's geometry is scaled with the view.
    const double grow = MapUtils().getPowZoom(c.zoom - MapUtils().scaleToZoom(step));
    // Half the scaled edge width, rounded down, plus two pixels of slack. A width of 8 scaled by
    // 1.41 gives 5 + 2 = 7, so the pixels 7 above and below the centre must be clear.
    const int half = (int)(wd_theme::get_road_theme(0, step, 0).width * grow / 2) + 2;
    ASSERT_LT(half, 29);  // clear of the face square
    EXPECT_EQ(px(100, 100 - half), rgb(kClear));
    EXPECT_EQ(px(100, 100 + half), rgb(kClear));
    EXPECT_EQ(px(10, 100), mid);
    EXPECT_EQ(px(60, 100 - half), rgb(kClear));
    const Rgb face = rgb(wd_theme::get_face_theme(2));
    // The corners are probed two pixels inside the square's 130..170 and three pixels outside it,
    // so an error of a few pixels in placement or scale fails.
    EXPECT_EQ(px(132, 132), face);
    EXPECT_EQ(px(168, 168), face);
    EXPECT_EQ(px(127, 150), rgb(kClear));
    EXPECT_EQ(px(150, 173), rgb(kClear));
  }
}

// ---------------------------------------------------------------------------
// Traffic.

TEST_F(Layers, TrafficColoursRoadsByStateFromEitherDirection) {
  int free_road = b_->add_road(0, {{1800, 1950}, {2200, 1950}}, SDB_RD_FLAG_TMC);
  int jam_road = b_->add_road(0, {{1800, 2050}, {2200, 2050}}, SDB_RD_FLAG_TMC);
  int unknown = b_->add_road(0, {{1800, 1920}, {2200, 1920}}, SDB_RD_FLAG_TMC);
  // Inner ids are 100 + handle; the jammed road answers only with bit 20.
  sdb_tmc_set_state(100 + free_road, 1);
  // The traffic layer must also ask for the road's id with bit 20 set, the other direction. The
  // state is stored under that id alone, so a single lookup would leave this road without a
  // colour.
  sdb_tmc_set_state((100 + jam_road) | (1u << 20), 3);
  sdb_tmc_set_state(100 + unknown, 0);
  auto* list = lend();
  ASSERT_NE(road_line(free_road, 16 + 2), nullptr);

  // The roads are drawn first so that the traffic colours have something to cover, and so that the
  // road without a state can be seen keeping its ordinary fill.
  wd_gldraw_road(&param_, list);
  const Rgb fill = rgb(wd_theme::get_road_theme(0, 2, 1).color);
  EXPECT_EQ(at_model(2000, 1950), fill);
  EXPECT_EQ(at_model(2000, 2050), fill);

  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  ASSERT_EQ(wd_gldraw_tmc_triangle(&param_, list), 0);
  expect_clean_state(depth);
  EXPECT_EQ(at_model(2000, 1950), (Rgb{140, 215, 115}));
  EXPECT_EQ(at_model(2000, 2050), (Rgb{230, 138, 107}));
  EXPECT_EQ(at_model(2000, 1920), fill);  // no state known
  // Traffic states are global and TearDown does not reset them, so they are set back to 0 for
  // later tests.
  sdb_tmc_set_state(100 + free_road, 0);
  sdb_tmc_set_state((100 + jam_road) | (1u << 20), 0);
}

TEST_F(Layers, TrafficStateZeroIsReportedAndNotDrawn) {
  int h = b_->add_road(0, {{1800, 2000}, {2200, 2000}}, SDB_RD_FLAG_TMC);
  // The value is not 0, so the road does have a state, but its two low bits give no colour: 4 & 3
  // is 0. The layer must raise one assertion and draw nothing.
  sdb_tmc_set_state(100 + h, 4);  // state & 3 == 0
  auto* list = lend();
  bs_assert_reset();
  wd_gldraw_tmc_triangle(&param_, list);
  EXPECT_EQ(bs_assert_failures(), 1u);
  EXPECT_EQ(count_not_clear(), 0);
  sdb_tmc_set_state(100 + h, 0);
  std::list<CMapIterObj_t> empty;
  EXPECT_EQ(wd_gldraw_tmc_triangle(&param_, &empty), 0);
}

// ---------------------------------------------------------------------------
// Faces and background lines.

TEST_F(Layers, FacesByKindWithKindZeroOnTopAndKindFourNever) {
  // Kind 4 covers the whole view, so if it were drawn the probe at (1910, 2090) would show it.
  b_->add_bg(4, 0, 7, {{1850, 1850}, {2150, 1850}, {2150, 2150}, {1850, 2150}});  // never drawn
  b_->add_bg(3, 0, 7, {{1950, 1950}, {2050, 1950}, {2050, 2050}, {1950, 2050}});
  b_->add_bg(0, 0, 7, {{1990, 1990}, {2080, 1990}, {2080, 2080}, {1990, 2080}});
  // The last number has one bit per step of the block: 7 sets three steps, while 2 sets just the
  // second. The view is at the block's first step, step 2, so this face is hidden.
  b_->add_bg(2, 0, 2, {{1900, 1900}, {1940, 1900}, {1940, 1940}, {1900, 1940}});  // step 3 only
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  ASSERT_EQ(wd_gldraw_face_line(&param_, lend()), 0);
  expect_clean_state(depth);
  // The probes cover kind 3 alone, then the overlap where kind 0 must win, then kind 0 alone.
  EXPECT_EQ(at_model(1960, 1960), rgb(wd_theme::get_face_theme(3)));
  EXPECT_EQ(at_model(2000, 2000), rgb(wd_theme::get_face_theme(0)));
  EXPECT_EQ(at_model(2070, 2070), rgb(wd_theme::get_face_theme(0)));
  EXPECT_EQ(at_model(1910, 2090), rgb(kClear));  // kind 4
  EXPECT_EQ(at_model(1920, 1920), rgb(kClear));  // not shown at this step
}

TEST_F(Layers, NightThemeColoursFaces) {
  b_->add_bg(2, 0, 7, {{1950, 1950}, {2050, 1950}, {2050, 2050}, {1950, 2050}});
  auto* list = lend();
  wd_gldraw_face_line(&param_, list);
  // Must be read before the switch, because the lookup returns the colours of the theme in force.
  const Rgb day = rgb(wd_theme::get_face_theme(2));
  EXPECT_EQ(at_model(2000, 2000), day);
  wd_theme::switch_day_or_night(0);
  wd_theme::lock_theme();
  const Rgb night = rgb(wd_theme::get_face_theme(2));
  ASSERT_FALSE(day == night);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The same list is drawn again without rebuilding it, so colours must be looked up while drawing
  // and not kept with the geometry.
  wd_gldraw_face_line(&param_, list);
  EXPECT_EQ(at_model(2000, 2000), night);
}

TEST_F(Layers, NightThemeColoursRoads) {
  b_->add_road(0, {{1800, 2000}, {2200, 2000}});
  auto* list = lend();
  const Rgb day = rgb(wd_theme::get_road_theme(0, 2, 1).color);
  wd_theme::switch_day_or_night(0);
  wd_theme::lock_theme();
  const Rgb night = rgb(wd_theme::get_road_theme(0, 2, 1).color);
  ASSERT_FALSE(day == night);
  wd_gldraw_road(&param_, list);
  EXPECT_EQ(at_model(2000, 2000), night);
}

TEST_F(Layers, BackgroundLinesAreOnePixelAndSkipHiddenKinds) {
  b_->add_bg(8, 0, 7, {{1800, 2000}, {2000, 2000}, {2000, 2000}, {2200, 2000}});
  b_->add_bg(14, 0, 7, {{1800, 1950}, {2200, 1950}});  // kinds 14, 15 only above step 10
  b_->add_bg(16, 0, 7, {{1800, 2050}, {2200, 2050}});  // never
  wd_gldraw_face_line(&param_, lend());
  const world_map::wd_theme_style_t th = wd_theme::get_line_theme(8, 0, 0);
  ASSERT_GT(th.width, 0);
  const Rgb c = rgb(th.color);
  int n = 0;
  // Column 100 crosses the line at a right angle, so the number of matching pixels is the line's
  // thickness.
  for (int y = 0; y < kH; ++y) n += px(100, y) == c ? 1 : 0;
  EXPECT_EQ(n, 1);
  EXPECT_GE(count(c), 190);
  // Nothing but kind 8's colour may be on screen, which proves that kinds 14 and 16 drew nothing.
  EXPECT_EQ(count_not_clear(), count(c));
}

TEST_F(Layers, BackgroundLinesDropRepeatedPointsAndHiddenThemes) {
  b_->add_bg(8, 0, 7, {{1800, 2000}, {2000, 2000}, {2000, 2000}, {2000, 2000}, {2200, 2000}});
  b_->add_bg(15, 0, 7, {{1800, 1950}, {2200, 1950}});
  b_->add_bg(16, 0, 7, {{1800, 2050}, {2200, 2050}});
  auto* list = lend();
  wd_gldraw_face_line(&param_, list);
  ASSERT_EQ(draws_of(GL_LINE_STRIP), 1);
  // Of the five points, the three equal ones collapse into one, leaving 1800, 2000 and 2200.
  EXPECT_EQ(g_draws.back().count, 3);

  // A theme width of 0 hides the kind.
  world_map::wd_line_theme_t& t = world_map::bg_line_themes_day[8 - 8][0];
  const uint8_t width = t.width[0];
  t.width[0] = 0;
  g_draws.clear();
  wd_gldraw_face_line(&param_, list);
  t.width[0] = width;
  EXPECT_EQ(draws_of(GL_LINE_STRIP), 0);
}

TEST_F(Layers, LineKindsFourteenAndFifteenOnlyAboveStepTen) {
  release();
  b_.reset(new BlockBuilder(4, iter_test::test_centre()));  // steps 9..11
  b_->add_bg(15, 0, 7, {{kCx - 1000, kCy}, {kCx + 1000, kCy}});
  // Kind 9 is the control: it is drawn at both zooms, so the count is 1 without kind 15 and 2 with
  // it.
  b_->add_bg(9, 0, 7, {{kCx - 1000, kCy + 10}, {kCx + 1000, kCy + 10}});
  auto* list = lend();
  const world_map::wd_theme_style_t th = wd_theme::get_line_theme(15, 0, 0);
  ASSERT_GT(th.width, 0);
  struct Case {
    float zoom;  // step 10, then step 11
    int lines;
  } cases[] = {{9.5f, 1}, {8.5f, 2}};
  for (const Case& c : cases) {
    g_draws.clear();
    const double f = MapUtils().getPowZoom((double)c.zoom - b_->zoom);
    glDrawParam_t p = view_param(c.zoom, (b_->origin.x + kCx) * f, (b_->origin.y + kCy) * f);
    // No camera is set for these views, as only the recorded calls are counted and no pixel is
    // read.
    wd_gldraw_face_line(&p, list);
    EXPECT_EQ(draws_of(GL_LINE_STRIP), c.lines) << "zoom " << c.zoom;
  }
}

TEST_F(Layers, FacesBeyondOneEdgeAreRejectedAndFacesAroundTheViewKept) {
  // The four corners are right of x = 2100, so the face is rejected although it spans the view's
  // full height.
  b_->add_bg(2, 0, 7, {{2150, 1800}, {2300, 1800}, {2300, 2200}, {2150, 2200}});  // right of the view
  wd_gldraw_face_line(&param_, lend());
  EXPECT_TRUE(g_draws.empty());
  release();
  b_.reset(new BlockBuilder(1, iter_test::test_centre()));
  // No point inside the view, but on all sides of it.
  b_->add_bg(2, 0, 7, {{1800, 1800}, {2200, 1800}, {2200, 2200}, {1800, 2200}});
  wd_gldraw_face_line(&param_, lend());
  EXPECT_FALSE(g_draws.empty());
  // A test that looked only for corners inside the view would drop this face; instead it must fill
  // all 40000 pixels.
  EXPECT_EQ(count(rgb(wd_theme::get_face_theme(2))), kW * kH);
}

// ---------------------------------------------------------------------------
// Subway.

TEST_F(Layers, SubwayDrawsBothStrokesOnlyWhenVisible) {
  int in = b_->add_bg(SDB_BG_SUBWAY, 1, 7, {{1800, 2000}, {2200, 2000}});
  int out = b_->add_bg(SDB_BG_SUBWAY, 1, 7, {{2300, 1800}, {2300, 2200}});
  auto* list = lend();
  const wdLineTriangleInfo_t* const* li = iter_->subway_triangles(b_->bg_index(in));
  const wdLineTriangleInfo_t* const* lo = iter_->subway_triangles(b_->bg_index(out));
  // The marks of entry 2 are read after drawing, so both lines must have geometry for this step,
  // including the one that is out of view.
  ASSERT_TRUE(li && li[2] && lo && lo[2]);
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  ASSERT_EQ(wd_gldraw_subway(&param_, list), 0);
  expect_clean_state(depth);
  EXPECT_EQ(li[2]->drawn, 1u);
  EXPECT_EQ(lo[2]->drawn, 0u);
  const world_map::wd_theme_style_t s0 = wd_theme::get_line_theme(SDB_BG_SUBWAY, 1, 0);
  const world_map::wd_theme_style_t s1 = wd_theme::get_line_theme(SDB_BG_SUBWAY, 1, 1);
  // The outer stroke, and the inner (dashed) one over it.
  EXPECT_GT(count(rgb(s0.color)), 100);
  // The inner stroke is checked only if the theme gives it a width and the geometry holds pieces
  // for it.
  if (s1.width > 0 && li[2]->stroke[1].count > 0) {
    EXPECT_GT(count(rgb(s1.color)), 50);
  }
  EXPECT_EQ(at_model(2000, 1960), rgb(kClear));
  EXPECT_EQ(count(rgb(s0.color)) + count(rgb(s1.color)) + count(rgb(kClear)) > kW * kH - 2 * kW, true);
}

TEST_F(Layers, LineTriangleSkipsPrimitivesOutsideAndGatesTheSecondStroke) {
  int h = b_->add_road(0, {{1800, 2000}, {2200, 2000}});
  // The list itself is not needed, but the call builds the iterator that road_line() reads.
  auto* list = lend();
  (void)list;
  const wdLineTriangleInfo_t* info = road_line(h, 2);
  ASSERT_NE(info, nullptr);
  Rect_t away = {-100000, -100000, -99000, -99000};
  // No part of the road meets this rectangle, so stroke 0 draws nothing and leaves `drawn` at 0.
  wd_gldraw_line_triangle(&param_, 0, info, &away);
  EXPECT_EQ(info->drawn, 0u);
  // Stroke 1 relies on the mark left by stroke 0 and not on a test of its own. Stroke 0 must
  // therefore run first, or the second stroke is lost.
  wd_gldraw_line_triangle(&param_, 1, info, nullptr);  // gated: nothing
  EXPECT_EQ(count_not_clear(), 0);
  // A null rectangle turns the visibility test off, so the line is drawn and marked.
  wd_gldraw_line_triangle(&param_, 0, info, nullptr);
  EXPECT_EQ(info->drawn, 1u);
  EXPECT_GT(count_not_clear(), 0);
  EXPECT_EQ(wd_gldraw_line_triangle(&param_, 0, nullptr, nullptr), 0);
  EXPECT_EQ(wd_gldraw_road_triangle(&param_, 0, nullptr), 0);
}

// ---------------------------------------------------------------------------
// Drawing base.

TEST(LayersBase, VisibilityTests) {
  Rect_t r = {0, 0, 10, 10};
  struct Case {
    int16_t ax, ay, bx, by;
    int want;
  } cases[] = {
      {-1, 5, -5, 5, 1},   // both left
      {0, 5, -5, 5, 0},    // one on the edge
      {11, 0, 20, 10, 1},  // both right
      {5, -1, 6, -9, 1},   // both above
      {5, 11, 6, 19, 1},   // both below
      {-5, -5, 15, 15, 0}, // crosses with no point inside
      {-5, 5, 5, -5, 0},   // left and above: not one side
  };
  for (const Case& c : cases) {
    SdbMdlPos_t a = {c.ax, c.ay}, b = {c.bx, c.by};
    // The result is 1 only when both ends lie strictly beyond the same side. A line from left of
    // the box to above it gives 0 even where it misses the box, so 0 means "may be visible".
    EXPECT_EQ(_wd_line_is_on_one_side(&a, &b, &r), c.want) << c.ax << "," << c.ay << " " << c.bx << "," << c.by;
  }
  float tri_out[] = {-3, 0, -1, 5, -2, 9};
  float tri_in[] = {-3, 0, 0, 5, -2, 9};
  PolylineTriangle_t p = {GL_TRIANGLES, 3, tri_out};
  // The sense is the reverse of the line test: 1 means display. With x values of -3, -1 and -2 the
  // triangle is wholly left of the box, while a vertex at x = 0, on the edge, is enough to keep
  // it.
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 0);
  p.data = tri_in;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 1);
  p.mode = GL_TRIANGLE_STRIP;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 1);
  // Two vertices make no triangle in a strip or a fan, so there is nothing to display.
  p.count = 2;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 0);
  p.mode = GL_TRIANGLE_FAN;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 0);
  p.count = 3;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 1);
  p.mode = GL_LINE_STRIP;
  EXPECT_EQ(_wd_check_triangle_display(&p, &r), 0);
  // A strip whose last triangle reaches in.
  float strip[] = {-9, 0, -8, 1, -7, 0, 1, 1};
  // Four vertices make two triangles. The first is wholly left of the box and the second reaches
  // it through (1, 1); with a count of 3 the second is gone.
  PolylineTriangle_t s = {GL_TRIANGLE_STRIP, 4, strip};
  EXPECT_EQ(_wd_check_triangle_display(&s, &r), 1);
  s.count = 3;
  EXPECT_EQ(_wd_check_triangle_display(&s, &r), 0);
}

TEST(LayersBase, RectTransformKeepsWorldPixelsExactAtHighZoom) {
  glDrawParam_t p;
  const glm::dvec2 q[4] = {{-480, -300}, {480, -300}, {600, 300}, {-600, 300}};
  for (int i = 0; i < 4; ++i) p.ground_quad[i] = q[i];
  // A float of this size moves in steps of 16, so the origin has to be subtracted in double
  // precision before the result is narrowed.
  p.tile_center_x = 268435000.0;  // about the world's width at zoom 20
  p.tile_center_y = 100000123.0;
  Location_t origin = {268400000, 100000000};
  Rect_t r;
  _wd_rect_transform(r, &p, 1.0f, origin);
  // 268435000 - 268400000 is 35000, and the quad's widest corners lie 600 to either side, giving
  // 34400 and 35600.
  EXPECT_EQ(r.x0, 35000 - 600);
  EXPECT_EQ(r.x1, 35000 + 600);
  EXPECT_EQ(r.y0, 123 - 300);
  EXPECT_EQ(r.y1, 123 + 300);
  Location_t half_origin = {134200000, 50000000};
  _wd_rect_transform(r, &p, 0.5f, half_origin);
  EXPECT_EQ(r.x0, (268435000 - 600) / 2 - 134200000);
  // The sum 100000423 halves to 50000211.5, and the fraction is dropped: the expected edge is 211.
  EXPECT_EQ(r.y1, (100000123 + 300) / 2 - 50000000);
}

TEST(LayersBase, GbkSplitAndConversion) {
  uint32_t codes[8] = {};
  char s1[] = "a\xD6\xD0";
  EXPECT_EQ(get_gbk_string_code(s1, codes), 2);
  EXPECT_EQ(codes[0], 0x61u);
  // The lead byte D6 ends up in the low byte and the trail byte D0 in the high one.
  EXPECT_EQ(codes[1], 0xD0D6u);
  char empty[] = "";
  EXPECT_EQ(get_gbk_string_code(empty, codes), 0);
  // A lead byte before the terminator does not swallow it.
  char lone[] = "b\xD6";
  // The two marker values show whether the split runs on past the terminator and writes a third
  // code.
  uint32_t guard[4] = {0, 0, 0xDEADBEEF, 0xDEADBEEF};
  EXPECT_EQ(get_gbk_string_code(lone, guard), 2);
  EXPECT_EQ(guard[1], 0xD6u);
  EXPECT_EQ(guard[2], 0xDEADBEEFu);
  // The third argument limits the number of codes, so "abc" stops after two.
  EXPECT_EQ(get_gbk_string_code("abc", codes, 2), 2);

  char gbk[] = "\xD6\xD0";
  char out[8];
  ASSERT_EQ(_g2u(gbk, 2, out, sizeof out), 0);
  // One two-byte GBK character becomes three bytes of UTF-8, which is why the way back is given a
  // length of 3.
  EXPECT_STREQ(out, "\xE4\xB8\xAD");
  char back[8];
  ASSERT_EQ(_u2g(out, 3, back, sizeof back), 0);
  EXPECT_STREQ(back, "\xD6\xD0");
  char bad[] = "\xFF\xFF";
  // Filled with a visible value first, so that the check below proves a failed conversion zeroes
  // the whole buffer.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(_u2g(bad, 2, out, sizeof out), -1);
  for (char c : out) EXPECT_EQ(c, 0);
  // No room for the terminator.
  char small[3];
  EXPECT_EQ(_g2u(gbk, 2, small, sizeof small), -1);
  EXPECT_EQ(small[0], 0);

  char name[65];
  strcpy(g_gldraw_roadname, "Ring Road");
  wd_gldraw_get_road_name(name);
  EXPECT_STREQ(name, "Ring Road");
  // The road name is a global buffer that outlives the test, so it is emptied again.
  g_gldraw_roadname[0] = 0;
}

TEST(LayersBase, TextureFormatsAndStateSets) {
  // GL calls need a current context. This test has no fixture, so it makes its own, and it must
  // exist before the first texture is created.
  EglPbuffer gl;
  ASSERT_TRUE(gl.init(16, 16)) << gl.error();
  GLuint t[6];
  glGenTextures(6, t);
  uint8_t pixels[4 * 4 * 4] = {};
  texture_graph_t g = {pixels, 4, 4};
  struct Case {
    int format;
    GLint wrap;
  } cases[] = {{0, GL_REPEAT}, {1, GL_REPEAT}, {2, GL_CLAMP_TO_EDGE}, {3, GL_REPEAT}, {4, GL_REPEAT}};
  for (const Case& c : cases) {
    GLuint name = t[c.format];
    glBindTexture(GL_TEXTURE_2D, name);
    // A non-default wrap first, to see whether the format sets it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wd_gldraw_bind_texture(name, c.format, &g), 0);
    GLint wrap = 0, minf = 0, env = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    // Format 3 does not touch the wrap mode, so the value planted above must still be there.
    EXPECT_EQ(wrap, c.format == 3 ? GL_CLAMP_TO_EDGE : c.wrap) << "format " << c.format;
    EXPECT_EQ(minf, GL_LINEAR);
    EXPECT_EQ(env, GL_REPLACE);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "format " << c.format;
  }
  // Above 4: the environment mode only.
  glBindTexture(GL_TEXTURE_2D, t[5]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // The filter was set to GL_NEAREST beforehand; finding it unchanged shows that format 7 leaves
  // the texture's parameters alone.
  wd_gldraw_bind_texture(t[5], 7, &g);
  GLint minf = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
  EXPECT_EQ(minf, GL_NEAREST);
  glDeleteTextures(6, t);

  wd_gldraw_texture_resource_init();
  for (int i = 0; i < WD_TEXTURE_SLOTS; ++i) {
    EXPECT_NE(g_texture_id[i], 0u);
    // Compares each slot with the ones before it, so two slots sharing a texture name would be
    // found.
    for (int j = 0; j < i; ++j) EXPECT_NE(g_texture_id[i], g_texture_id[j]);
  }
  EXPECT_EQ(wd_gldraw_textrue_resource_rebind(), 0);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  wd_gldraw_texture_resource_uninit();
  EXPECT_EQ(g_texture_id[0], 0u);

  enable_glstates();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  disable_glstates();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // The set is not a plain on and off: leaving it turns face culling on, and the vertex array
  // stays enabled for the next layer.
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  // The argument decides the depth test alone among the states checked here: with true it is on,
  // and with false, below, it stays off.
  wd_glconfig_enable_icon_text(true);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  wd_glconfig_disable_icon_text();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  wd_glconfig_enable_icon_text(false);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  wd_glconfig_disable_icon_text();
}

}  // namespace
