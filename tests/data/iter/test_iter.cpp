// Mesh iterators on small blocks built with the map database's layer
// packer: block geometry, model positions, road, subway and face
// triangulation, layer buffers and merge, untrusted engine slots,
// publication and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "data/cmap_iter.h"
#include "data/cmap_iter_impl.h"
#include "data/cpoi_iter.h"
#include "ground/map_utils.h"
#include "platform/bs/bs_test_control.h"
#include "themes/wd_theme.h"
#include "themes/wd_theme_test_control.h"
#include "tests/data/iter/iter_fixture.h"

using namespace iter_test;

namespace {

// Each test shares one region directory, made before the first test and deleted after the last.
// The theme and the free counter are global state, so both are reset before and after each test: a
// test may overwrite a theme width or count releases without the next one seeing it.
class IterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { region_ = new RegionDir(); }
  static void TearDownTestSuite() {
    delete region_;
    region_ = nullptr;
  }
  void SetUp() override {
    world_map::wd_theme_restore_builtin();
    FreeCounter::reset();
  }
  void TearDown() override {
    world_map::wd_theme_restore_builtin();
    FreeCounter::reset();
  }
  static RegionDir* region_;
};

RegionDir* IterTest::region_ = nullptr;

// A horizontal road from model x0 to x1 at height y (fractions chosen so that
// rounding and truncation both land on the integer part).
std::vector<MPt> hline(double x0, double x1, double y) { return {{x0 + 0.25, y + 0.25}, {x1 + 0.25, y + 0.25}}; }

// ---------------------------------------------------------------------------
// Block geometry.

TEST_F(IterTest, ZoomOriginAndTileRectanglesOfKnownMeshes) {
  MapUtils mu;
  for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    // The last argument, 7, is the zone code that getZoneCode must give back further down.
    BlockBuilder b(level, test_centre(), 7);
    std::unique_ptr<CMapIter> it(new CMapIter(DBITER_TYPE_MAP, b.id()));
    BDB_SCALE_en lo = -1, hi = -1;
    ASSERT_EQ(0, sdb_get_level_scale(level, &lo, &hi));
    EXPECT_EQ(lo, it->get_min_scale());
    EXPECT_EQ(hi, it->get_max_scale());
    EXPECT_FLOAT_EQ((float)g_scaletable[lo], it->get_zoom());
    GeoRect_t r;
    it->get_mesh_rect(&r);
    EXPECT_EQ(0, memcmp(&r, &b.rect, sizeof r));
    Location_t o;
    it->get_origin_tile(&o);
    // The origin is the north-west corner, so the smallest longitude goes with the largest
    // latitude: world y grows southwards.
    Location_t want = BlockBuilder::world_round((float)g_scaletable[lo], {b.rect.min_lon, b.rect.max_lat});
    EXPECT_EQ(want.x, o.x);
    EXPECT_EQ(want.y, o.y);
    // The loop runs past the level's own steps at both ends, down to -1 and up to 16, so steps
    // that do not belong to the level and steps outside the table are both asked for.
    for (int s = -1; s <= 16; ++s) {
      // Filled with non-zero numbers so that the zero check shows the rectangle was really
      // written. A call that returned early and left it alone would still hold 1, 2, 3, 4.
      Rect_t t = {1, 2, 3, 4};
      it->get_tile_rect(s, &t);
      if (s < lo || s > hi) {
        // The four values are or-ed together, so the result is zero only when each of them is
        // zero.
        EXPECT_EQ(0, t.x0 | t.y0 | t.x1 | t.y1) << "step " << s;
        continue;
      }
      // At the step's own zoom of the scale table.
      float zs = (float)g_scaletable[s];
      Location_t tl = BlockBuilder::world_round(zs, {b.rect.min_lon, b.rect.max_lat});
      Location_t br = BlockBuilder::world_round(zs, {b.rect.max_lon, b.rect.min_lat});
      EXPECT_EQ(tl.x, t.x0) << "step " << s;
      EXPECT_EQ(tl.y, t.y0) << "step " << s;
      EXPECT_EQ(br.x, t.x1) << "step " << s;
      EXPECT_EQ(br.y, t.y1) << "step " << s;
      EXPECT_FLOAT_EQ(zs, it->get_zoom(s));
    }
    // Null results must be tolerated by all three getters. There is no value to compare, so the
    // test passes by not crashing.
    it->get_tile_rect(lo, nullptr);
    it->get_origin_tile(nullptr);
    it->get_mesh_rect(nullptr);
    EXPECT_EQ(7u, it->getZoneCode());
    EXPECT_EQ(DBITER_TYPE_MAP, it->getDBIterType());
    DBIterID_un id = it->getDBIterID();
    EXPECT_EQ(0, memcmp(id.raw, b.id().raw, 10));
    EXPECT_FALSE(it->hasData());
    // Locking and unlocking must succeed on an iterator that has no data yet.
    EXPECT_EQ(0, it->lock());
    EXPECT_EQ(0, it->unlock());
  }
  EXPECT_EQ(13, CDBIter::_zoom_to_scale(6.5f, false));
  vec2_t deg = {116.35, 39.92}, px = {0, 0};
  CDBIter::_geolocation_to_tile(12.0, &deg, &px);
  // A tile is 256 pixels wide, so the fractional tile number times 256 is the world pixel the
  // conversion has to return.
  EXPECT_DOUBLE_EQ(mu.getTileNumberX(12.0f, 116.35) * 256, px.x);
  EXPECT_DOUBLE_EQ(mu.getTileNumberY(12.0f, 39.92) * 256, px.y);
}

// Regression: a level spanning steps 5 and 6 must not compute step 6's
// rectangle at zoom 15 - 1 = 14; the scale table says 13.5.
TEST_F(IterTest, TileRectangleAcrossTheZoomGapUsesTheScaleTable) {
  // A quarter of a degree each way, in the database's integer units. The function under test is
  // static and takes the rectangle directly, so no block or level is needed.
  GeoRect_t r = {(int32_t)(116 * kUnits), (int32_t)(39.5 * kUnits), (int32_t)(116.25 * kUnits),
                 (int32_t)(39.75 * kUnits)};
  Rect_t t6;
  CMapIter::tile_rect_at(r, 6, &t6);
  Location_t at135 = BlockBuilder::world_round(13.5f, {r.min_lon, r.max_lat});
  Location_t at14 = BlockBuilder::world_round(14.0f, {r.min_lon, r.max_lat});
  EXPECT_EQ(at135.x, t6.x0);
  EXPECT_EQ(at135.y, t6.y0);
  // The two zooms must give different pixels here. If they did not, the equality above would also
  // pass with the wrong zoom.
  EXPECT_NE(at14.x, t6.x0);
  Rect_t t5;
  CMapIter::tile_rect_at(r, 5, &t5);
  // The other side of the gap: step 5 is at zoom 15, checked on the right edge.
  EXPECT_EQ(BlockBuilder::world_round(15.0f, {r.max_lon, r.min_lat}).x, t5.x1);
}

// ---------------------------------------------------------------------------
// Model positions.

TEST_F(IterTest, UpdateShapeRoundsRoadsAndTruncatesBackground) {
  BlockBuilder b(0, test_centre());
  const std::vector<MPt> pts = {{10.25, 20.25}, {300.75, 20.25}, {300.75, 400.75}, {-50.75, 1000.3}, {5000.6, -80.4}};
  int road = b.add_road(7, pts);
  int line = b.add_bg(8, 0, 7, pts);
  // Called with true, false the helper returns an iterator whose points are converted but which
  // has no triangles yet.
  std::unique_ptr<CMapIter> it(b.make_iter(true, false));
  ASSERT_TRUE(it->hasData());
  const SdbRoadData_t* rd = it->get_db_iter()->road;
  const SdbBgData_t* bg = it->get_db_iter()->bg;
  const SdbRDRec_t& rr = rd->recs[b.road_index(road)];
  const SdbBgRec_t& br = bg->recs[b.bg_index(line)];
  // Counts the coordinates where rounding and truncating disagree. That needs a fraction of a half
  // or more above the lower whole number: both 300.75, 400.75, 5000.6 and -80.4 (0.6 above -81),
  // so five are expected and at least four are demanded.
  int differ = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const GeoLocation_t& g = rd->shape[rr.shape_first + i];
    // The expected value starts from the stored coordinate and not from the point in the list,
    // because storing the point as integer units has already moved it slightly.
    double wx = BlockBuilder::world_x(b.zoom, g.lon), wy = BlockBuilder::world_y(b.zoom, g.lat);
    const SdbMdlPos_t& m = rd->mdl[rr.shape_first + i];
    EXPECT_EQ((int64_t)(wx + 0.5) - b.origin.x, m.x);
    EXPECT_EQ((int64_t)(wy + 0.5) - b.origin.y, m.y);
    const SdbMdlPos_t& n = bg->mdl[br.first + i];
    // The cast comes before the origin is subtracted, so it works on a positive world pixel and
    // rounds down. For -50.75 that gives -51; casting the difference instead would give -50.
    EXPECT_EQ((int64_t)wx - b.origin.x, n.x);
    EXPECT_EQ((int64_t)wy - b.origin.y, n.y);
    differ += (m.x != n.x) + (m.y != n.y);
    // Roads keep two attributes per point with the flag in the second, backgrounds only one per
    // point, hence the different index.
    EXPECT_TRUE(rd->attr[2 * (rr.shape_first + i) + 1] & SDB_ATTR_CONVERTED);
    EXPECT_TRUE(bg->attr[br.first + i] & SDB_ATTR_CONVERTED);
    EXPECT_TRUE(it->point_converted(true, rr.shape_first + (uint32_t)i));
    EXPECT_TRUE(it->point_converted(false, (uint32_t)br.first + (uint32_t)i));
  }
  // The .75 fractions round up for roads only.
  EXPECT_GE(differ, 4);
  EXPECT_EQ(10, rd->mdl[rr.shape_first].x);
  EXPECT_EQ(301, rd->mdl[rr.shape_first + 1].x);
  EXPECT_EQ(300, bg->mdl[br.first + 1].x);
}

// Compares the fast latitude series and the fast longitude conversion with the exact ones along a
// random walk. Most steps are small, as between neighbouring points of a shape, and a few are far
// jumps that the series cannot cover from its old centre.
TEST_F(IterTest, LatitudeSeriesMatchesTheExactFormula) {
  uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential generator with a fixed seed, so that a failure can be repeated.
    // Unsigned arithmetic wraps, which the generator relies on.
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (float z : {20.0f, 18.0f, 16.0f, 13.5f, 10.5f, 7.5f, 5.5f}) {
    SCOPED_TRACE("zoom " + std::to_string(z));
    wd_iter_detail::WorldPx w(z);
    wd_iter_detail::LatSeries ys(w);
    double worst = 0, worst_x = 0;
    int32_t lat = (int32_t)(39.9 * kUnits);
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      uint32_t r = next();
      if (r % 500 == 0)
        lat = (int32_t)(((double)(next() % 1700000) / 10000.0 - 85.0) * kUnits);  // a far jump, +-85 degrees
      else
        lat += (int32_t)(r % 20001) - 10000;  // a few metres
      worst = std::max(worst, fabs(ys.y(lat) - w.y(lat)));
      // The modulus is 3600001 and not 3600000 so that both ends, -180 and +180 degrees, can
      // occur.
      int32_t lon = (int32_t)(((double)(next() % 3600001) / 10000.0 - 180.0) * kUnits);
      worst_x = std::max(worst_x, fabs(w.x_fast(lon) - w.x(lon)));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_LT(worst_x, 1e-6);
    // At 180 degrees, the right edge of the world, the fast form must equal the exact one to the
    // last bit and not just within the tolerance.
    EXPECT_EQ(w.x(180 * (int32_t)kUnits), w.x_fast(180 * (int32_t)kUnits));
    // Moving the series to a new centre is the costly case. About one point in 500 is a far jump,
    // some 40 of the 20000, and small steps add more as they drift away. The limit of 2000 fails
    // if the series recentres at nearly every point.
    EXPECT_LT(ys.recentres(), n / 10);
  }
}

TEST_F(IterTest, ModelPositionsAgreeWithTheTileMathematics) {
  // Many points at random fractions: every position is what MapUtils gives.
  BlockBuilder b(0, test_centre());
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The lowest 8 bits of such a generator repeat after short periods, so they are dropped. The
    // 24 bits left, divided by 2^24, give a number from 0 up to but not including 1.
    return (double)(seed >> 8) / (double)(1u << 24);
  };
  std::vector<MPt> pts;
  // A braced list is evaluated from left to right, so x takes the first number of each pair and y
  // the second with any compiler.
  for (int i = 0; i < 3000; ++i) pts.push_back({next() * 11000, next() * 14000});
  b.add_road(7, pts);
  b.add_bg(8, 0, 7, pts);
  std::unique_ptr<CMapIter> it(b.make_iter(true, false));
  const SdbRoadData_t* rd = it->get_db_iter()->road;
  const SdbBgData_t* bg = it->get_db_iter()->bg;
  // Mismatches are counted instead of expected one by one: 3000 points with four comparisons each
  // could otherwise print 12000 messages.
  int bad = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    // The block holds one road and one background line, so point i of the list is also entry i of
    // both shape arrays.
    const GeoLocation_t& g = rd->shape[i];
    double wx = BlockBuilder::world_x(b.zoom, g.lon), wy = BlockBuilder::world_y(b.zoom, g.lat);
    bad += rd->mdl[i].x != (int64_t)(wx + 0.5) - b.origin.x;
    bad += rd->mdl[i].y != (int64_t)(wy + 0.5) - b.origin.y;
    bad += bg->mdl[i].x != (int64_t)wx - b.origin.x;
    bad += bg->mdl[i].y != (int64_t)wy - b.origin.y;
  }
  EXPECT_EQ(0, bad);
}

TEST_F(IterTest, UpdateShapeConvertsOnlyNewPoints) {
  BlockBuilder b(1, test_centre());
  b.add_road(3, hline(0, 100, 0));
  b.add_road(5, {{0, 0}, {10, 10}, {20, 0}});
  b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  b.add_bg(8, 0, 7, hline(0, 50, 50));
  std::unique_ptr<CMapIter> it(new CMapIter(DBITER_TYPE_MAP, b.id()));
  // Without this call the iterator would refuse the layer buffers set below.
  it->setNetwork();
  it->set_layer_buf(make_buf(b.layer0()), 0);
  ASSERT_EQ(1, it->mergeLayer());
  // What the database's attribute bits say is not trusted: marked points
  // are converted all the same.
  SdbRoadData_t* rd = it->get_db_iter()->road;
  for (uint32_t i = 0; i < rd->point_count; ++i) rd->attr[2 * i + 1] |= SDB_ATTR_CONVERTED;
  // Two points of the first road and three of the second. The second call finds nothing new,
  // although the database had marked the points as converted from the start.
  EXPECT_EQ(5, it->updateShape());
  EXPECT_EQ(0, it->updateShape());
  it->set_layer_buf(make_buf(b.layer1()), 1);
  ASSERT_EQ(1, it->mergeLayer());
  // Only the points that layer 1 brought are counted, four of the face and two of the line. The
  // five road points are not converted again.
  EXPECT_EQ(6, it->updateShape());
  EXPECT_EQ(0, it->updateShape());
  // Triangulation has to work across both conversions: the road's points came with the first one
  // and the face's with the second.
  it->make_triangle();
  EXPECT_NE(nullptr, it->road_triangles(b.road_index(0)));
  EXPECT_NE(nullptr, it->face_triangles(b.bg_index(0)));
}

TEST_F(IterTest, DrawnPointsOutsideTheConvertedRangeAreConvertedToo) {
  BlockBuilder b(1, test_centre());
  b.add_road(2, {{0.25, 0.25}, {40.25, 0.25}, {80.25, 0.25}, {120.25, 0.25}});
  std::unique_ptr<CMapIter> it(b.make_iter(false, false));
  SdbRDRec_t& rec = it->get_db_iter()->road->recs[0];
  rec.name_count = 1;  // the converted range covers the first point only
  // The count covers all four points, so the drawn range is converted as well as the one that
  // name_count gives.
  EXPECT_EQ(4, it->updateShape());
  it->make_triangle();
  const wdLineTriangleInfo_t* const* arr = it->road_triangles(0);
  ASSERT_NE(nullptr, arr);
  ASSERT_NE(nullptr, arr[2]);
  Extent e = stroke_extent(arr[2]->stroke[0]);
  // The points span 120 pixels and the caps can add up to about one band width. A line that used
  // only converted points of the short range would collapse towards its first point and fail both
  // checks.
  EXPECT_NEAR(120, e.x1 - e.x0, 24.1);
  EXPECT_GE(e.x1 - e.x0, 120);
}

TEST_F(IterTest, PositionsOutside16BitsAreClampedAndTheirRecordsRefused) {
  BlockBuilder b(0, test_centre());
  // The extra step is needed because step 0, the first of this level, draws no roads. With 0 here
  // the good road would have no triangles either, and the test could not tell a refusal from an
  // empty result.
  int bad = b.add_road(3, hline(0, 100, 0), 0, 1);
  int good = b.add_road(3, hline(0, 100, 40), 0, 1);
  int face = b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  std::unique_ptr<CMapIter> it(b.make_iter(false, false));
  // Move one point of each far outside the block, as a broken store could.
  SdbMapIter_t* db = it->get_db_iter();
  // Half a degree is far more than 32767 pixels at this level's zoom. The face below is moved by
  // lowering its latitude, since y grows southwards.
  db->road->shape[db->road->recs[b.road_index(bad)].shape_first + 1].lon += (int32_t)(0.5 * kUnits);
  db->bg->shape[db->bg->recs[b.bg_index(face)].first + 2].lat -= (int32_t)(0.5 * kUnits);
  it->updateShape();
  it->make_triangle();
  // One point of the road and one of the face. Each was moved in one direction only.
  EXPECT_EQ(2u, it->clamped_points());
  EXPECT_EQ(INT16_MAX, db->road->mdl[db->road->recs[b.road_index(bad)].shape_first + 1].x);
  // A refused record is marked as done with an empty slot. It is not retried, and a painter finds
  // null rather than a shape bent to the clamped position. The neighbouring road in the same block
  // must not suffer.
  EXPECT_TRUE(it->road_triangulated(b.road_index(bad)));
  EXPECT_EQ(nullptr, it->road_triangles(b.road_index(bad)));
  EXPECT_NE(nullptr, it->road_triangles(b.road_index(good)));
  EXPECT_TRUE(it->bg_triangulated(b.bg_index(face)));
  EXPECT_EQ(nullptr, it->face_triangles(b.bg_index(face)));
}

// ---------------------------------------------------------------------------
// Road triangulation rules.

struct StepExpect {
  int edge;     // stroke 0 band width, 0 none
  int fill;     // stroke 1 band width, 0 none
  bool dashed;  // stroke 1 is dashed (several primitives, each a strip)
  int traffic;  // traffic line width, 0 none
};

// One case of the rule table: a road of the given level, class and flags, and the geometry
// expected for the steps of that level.
struct RoadRule {
  const char* name;
  int level;
  int cls;
  uint8_t flags;
  // The two low bits say how many steps after the first also get geometry: 1 gives two steps and 3
  // gives up to four, cut at the level's last step. A value of 4 sets neither bit and so counts as
  // 0.
  uint8_t extra;
  // Indexed by the step minus the level's first step. An empty entry stands for a step without
  // geometry or beyond the level.
  StepExpect step[3];  // the level's steps, first to last
};

TEST_F(IterTest, RoadTriangulationRules) {
  // In the rows with solid roads the fill is two pixels narrower than the edge, which leaves one
  // pixel of edge showing on each side. The traffic width follows the edge width: 14 and 12 give
  // 6, 10 gives 4, and 7 or less gives 2, including the edge width 0 of class 9.
  const RoadRule rules[] = {
      {"extra steps 0: first step only", 1, 0, 0, 0, {{24, 22, false, 0}, {0, 0, false, 0}, {}}},
      {"extra steps 1", 1, 0, 0, 1, {{24, 22, false, 0}, {22, 20, false, 0}, {}}},
      {"extra bit 2 (one way) is not a step", 1, 0, 0, 4, {{24, 22, false, 0}, {0, 0, false, 0}, {}}},
      {"step 0 has no roads", 0, 0, 0, 1, {{0, 0, false, 0}, {34, 32, false, 0}, {}}},
      {"traffic 14, 12 -> 6; 10 -> 4", 3, 0, SDB_RD_FLAG_TMC, 3,
       {{14, 12, false, 6}, {12, 10, false, 6}, {10, 8, false, 4}}},
      {"traffic 7 -> 4 -> 2; 6, 4 -> 2", 4, 0, SDB_RD_FLAG_TMC, 2,
       {{7, 5, false, 2}, {6, 4, false, 2}, {4, 2, false, 2}}},
      {"traffic of class 12 at width 6 -> 2", 2, 12, SDB_RD_FLAG_TMC, 1, {{6, 4, false, 2}, {6, 4, false, 2}, {}}},
      {"class 9: dashed fill of 2 only", 1, 9, 0, 1, {{0, 2, true, 0}, {0, 2, true, 0}, {}}},
      {"class 9 with traffic: edge width 0 -> 2", 1, 9, SDB_RD_FLAG_TMC, 0, {{0, 2, true, 2}, {0, 0, false, 0}, {}}},
      {"extra steps cap at the level", 6, 5, 0, 3, {{4, 2, false, 0}, {4, 2, false, 0}, {}}},
  };
  for (const RoadRule& rule : rules) {
    SCOPED_TRACE(rule.name);
    BlockBuilder b(rule.level, test_centre());
    // Away from the block's top edge: a level-6 block's top is the
    // latitude limit.
    b.add_road(rule.cls, hline(0, 400, 3000), rule.flags, rule.extra);
    std::unique_ptr<CMapIter> it(b.make_iter());
    EXPECT_TRUE(it->road_triangulated(0));
    const wdLineTriangleInfo_t* const* arr = it->road_triangles(0);
    bool any = false;
    for (int s = b.min_step; s <= b.max_step; ++s) {
      const StepExpect& e = rule.step[s - b.min_step];
      any = any || e.edge || e.fill || e.traffic;
    }
    if (!any) {
      EXPECT_EQ(nullptr, arr);
      continue;
    }
    ASSERT_NE(nullptr, arr);
    // The getter and the record's own slot must lead to the same array, as either may be used to
    // reach the geometry.
    EXPECT_EQ(arr, wd_record_tri(&it->get_db_iter()->road->recs[0].tri));
    for (int s = 0; s < 16; ++s) {
      SCOPED_TRACE("step " + std::to_string(s));
      StepExpect e = {};
      // For steps outside the level the expectation stays all zero, so both the line and the
      // traffic entry have to be null there.
      if (s >= b.min_step && s <= b.max_step) e = rule.step[s - b.min_step];
      const wdLineTriangleInfo_t* line = arr[s];
      // Line and traffic geometry share one array: the traffic entry of step s lies
      // WD_TRAFFIC_TRI_FIRST places further on.
      const wdLineTriangleInfo_t* traffic = arr[WD_TRAFFIC_TRI_FIRST + s];
      if (!e.edge && !e.fill) {
        EXPECT_EQ(nullptr, line);
      } else {
        ASSERT_NE(nullptr, line);
        float zs = (float)g_scaletable[s];
        EXPECT_FLOAT_EQ(zs, line->zoom);
        EXPECT_EQ(0u, line->drawn);
        // Each step has an origin of its own, the block's corner at that step's zoom. Vertices of
        // one step must not be drawn with the origin of another.
        Location_t o = BlockBuilder::world_round(zs, {b.rect.min_lon, b.rect.max_lat});
        EXPECT_EQ(o.x, line->origin_x);
        EXPECT_EQ(o.y, line->origin_y);
        const int want[2] = {e.edge, e.fill};
        for (int k = 0; k < 2; ++k) {
          const wdTriangles_t& st = line->stroke[k];
          if (!want[k]) {
            EXPECT_EQ(0, st.count) << "stroke " << k;
            continue;
          }
          ASSERT_GT(st.count, 0) << "stroke " << k;
          Extent x = stroke_extent(st);
          // The road is horizontal, so the height of its outline is exactly the band width.
          EXPECT_FLOAT_EQ((float)want[k], (float)(x.y1 - x.y0)) << "stroke " << k;
          bool dashed = k == 1 && e.dashed;
          // Model positions scaled to the step: 400 px at the first step (a
          // dashed stroke may start and end with a gap).
          double len = 400.0 * pow(2.0, zs - b.zoom);
          // The length halves with each whole zoom below the block's own: 400 becomes 200 one zoom
          // lower. The allowance is the band width, for the caps, plus one pixel for rounding or
          // nine for a gap at the ends.
          EXPECT_NEAR(len, x.x1 - x.x0, want[k] + (dashed ? 9.0 : 1.0)) << "stroke " << k;
          if (dashed) {
            EXPECT_GT(st.count, 10);
            // Mode 5 is a triangle strip and mode 4 separate triangles, the numbers OpenGL uses.
            // Each dash is a strip by itself and has no cap triangles.
            for (int p = 0; p < st.count; ++p) EXPECT_EQ(5, st.array[p].mode);
          } else {
            ASSERT_EQ(2, st.count);  // the strip, then the cap triangles
            EXPECT_EQ(5, st.array[0].mode);
            EXPECT_EQ(4, st.array[1].mode);
          }
        }
      }
      if (!e.traffic) {
        EXPECT_EQ(nullptr, traffic);
      } else {
        ASSERT_NE(nullptr, traffic);
        // Traffic is a single band, so the second stroke stays empty.
        EXPECT_EQ(0, traffic->stroke[1].count);
        Extent x = stroke_extent(traffic->stroke[0]);
        EXPECT_FLOAT_EQ((float)e.traffic, (float)(x.y1 - x.y0));
      }
    }
  }
}

// Widths are read while triangles are built, so the theme has to change before the iterator is
// made. The fixture puts the built-in theme back afterwards.
TEST_F(IterTest, OnlyWidthsAboveZeroAreDrawn) {
  // Edge 1 and fill -1 at step 2 of class 0.
  world_map::theme_width[2][0] = 1;
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0));
  std::unique_ptr<CMapIter> it(b.make_iter());
  const wdLineTriangleInfo_t* const* arr = it->road_triangles(0);
  ASSERT_NE(nullptr, arr);
  ASSERT_NE(nullptr, arr[2]);
  // A negative width gives an empty stroke and does not stop the other stroke of the same step
  // from being built.
  EXPECT_EQ(0, arr[2]->stroke[1].count);
  ASSERT_GT(arr[2]->stroke[0].count, 0);
  Extent x = stroke_extent(arr[2]->stroke[0]);
  EXPECT_FLOAT_EQ(1.0f, (float)(x.y1 - x.y0));
}

TEST_F(IterTest, FillPolicyDecidesTheSteps) {
  // Subway lines exist up to step 7: a level of steps 6..8 builds 6 and 7.
  BlockBuilder b(3, test_centre());
  // Kind 21 is a subway line. The next two arguments decide the steps: 0 with 7 builds every step
  // that subway lines have here, 1 with 1 only the first, and sub-kinds 3 and 4 none.
  int all = b.add_bg(21, 0, 7, hline(0, 300, 0));
  int first = b.add_bg(21, 1, 1, hline(0, 300, 30));
  int skip3 = b.add_bg(21, 3, 7, hline(0, 300, 60));
  int skip4 = b.add_bg(21, 4, 7, hline(0, 300, 90));
  int bad = b.add_bg(21, 17, 7, hline(0, 300, 120));  // sub-kind outside the table
  std::unique_ptr<CMapIter> it(b.make_iter());
  const wdLineTriangleInfo_t* const* a = it->subway_triangles(b.bg_index(all));
  ASSERT_NE(nullptr, a);
  for (int s = 0; s < 16; ++s) {
    if (s == 6 || s == 7) {
      ASSERT_NE(nullptr, a[s]) << s;
      // Theme widths + 1: 4 solid and 2 dashed.
      Extent e0 = stroke_extent(a[s]->stroke[0]);
      Extent e1 = stroke_extent(a[s]->stroke[1]);
      EXPECT_FLOAT_EQ(4.0f, (float)(e0.y1 - e0.y0));
      EXPECT_FLOAT_EQ(2.0f, (float)(e1.y1 - e1.y0));
      // The solid stroke is one strip and one set of cap triangles, while the dashed one has a
      // strip for each dash.
      EXPECT_EQ(2, a[s]->stroke[0].count);
      EXPECT_GT(a[s]->stroke[1].count, 2);
      EXPECT_FLOAT_EQ((float)g_scaletable[s], a[s]->zoom);
    } else {
      EXPECT_EQ(nullptr, a[s]) << s;
    }
  }
  const wdLineTriangleInfo_t* const* f = it->subway_triangles(b.bg_index(first));
  ASSERT_NE(nullptr, f);
  EXPECT_NE(nullptr, f[6]);
  EXPECT_EQ(nullptr, f[7]);
  // Lines that are not drawn still count as done, with an empty slot. The sub-kind outside the
  // table must end the same way and not be used as an index.
  for (int h : {skip3, skip4, bad}) {
    EXPECT_TRUE(it->bg_triangulated(b.bg_index(h)));
    EXPECT_EQ(nullptr, it->subway_triangles(b.bg_index(h)));
  }
  // The slot of a subway record holds an array of line entries. The face getter must look at the
  // kind and return null, since reading that array as a face would misinterpret its memory.
  EXPECT_EQ(nullptr, it->face_triangles(b.bg_index(all)));
}

// ---------------------------------------------------------------------------
// Faces.

TEST_F(IterTest, FaceStripsCoverThePolygonArea) {
  // The shapes go from convex to concave, then to rings with repeated points, a repeated closing
  // point and a cut, each of which can break a triangulator in its own way.
  struct Face {
    const char* name;
    int kind;
    std::vector<MPt> pts;
  } faces[] = {
      {"square", 0, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
      {"triangle", 1, {{10, 10}, {210, 40}, {60, 180}}},
      {"concave L", 2, {{0, 0}, {300, 0}, {300, 100}, {100, 100}, {100, 300}, {0, 300}}},
      {"comb", 3, {{0, 0}, {50, 0}, {50, 200}, {100, 200}, {100, 0}, {150, 0}, {150, 200}, {200, 200}, {200, 0},
                   {250, 0}, {250, 260}, {0, 260}}},
      {"repeated points", 4, {{0, 0}, {0, 0}, {120, 0}, {120, 0}, {120, 90}, {0, 90}, {0, 90}}},
      {"closed ring", 5, {{5, 5}, {405, 5}, {405, 205}, {5, 205}, {5, 5}}},
      {"star", 0, {{100, 0}, {130, 70}, {200, 80}, {145, 125}, {160, 200}, {100, 160}, {40, 200}, {55, 125},
                   {0, 80}, {70, 70}}},
      // A lake with an island, the island joined to the shore by a cut
      // there and back: the island stays empty.
      {"bridged hole", 1, {{0, 0}, {300, 0}, {300, 150}, {200, 150}, {200, 100}, {100, 100}, {100, 200}, {200, 200},
                           {200, 150}, {300, 150}, {300, 300}, {0, 300}}},
  };
  BlockBuilder b(2, test_centre());
  std::vector<int> h;
  for (const Face& f : faces) {
    std::vector<MPt> q;
    // Moved away from the block's corner by whole pixels, plus a quarter so that truncation lands
    // on the intended number: 100 is stored near 1100.25 and becomes 1100.
    for (const MPt& p : f.pts) q.push_back({p.x + 1000.25, p.y + 2000.25});
    h.push_back(b.add_bg(f.kind, 0, 7, q));
  }
  std::unique_ptr<CMapIter> it(b.make_iter());
  Location_t o;
  it->get_origin_tile(&o);
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(faces[i].name);
    // What add_bg returned is a handle from the builder, not a position in the packed layer.
    // bg_index translates it.
    uint32_t idx = b.bg_index(h[i]);
    EXPECT_TRUE(it->bg_triangulated(idx));
    const wdFaceTriangleMng_t* face = it->face_triangles(idx);
    ASSERT_NE(nullptr, face);
    EXPECT_EQ(face, wd_record_tri(&it->get_db_iter()->bg->recs[idx].tri));
    // A face is built once, at the zoom and origin of the block, whereas a road has an entry for
    // each step.
    EXPECT_FLOAT_EQ(it->get_zoom(), face->zoom);
    EXPECT_EQ(o.x, face->origin_x);
    EXPECT_EQ(o.y, face->origin_y);
    ASSERT_GT(face->count, 0);
    double area = 0;
    for (int s = 0; s < face->count; ++s) {
      EXPECT_EQ(5, face->strips[s].mode);
      EXPECT_GE(face->strips[s].count, 3);
      area += primitive_area(face->strips[s]);
    }
    std::vector<MPt> q;
    for (const MPt& p : faces[i].pts) q.push_back({p.x + 1000, p.y + 2000});
    // Overlapping strips would add area and gaps would lose it. The L shape has 300 x 100 + 100 x
    // 200 = 50000 square pixels, so 50 are allowed. The bridged hole has 90000 - 10000 = 80000, so
    // filling its island would fail.
    EXPECT_NEAR(polygon_area(q), area, 1e-3 * polygon_area(q));
  }
}

// A ring that turns one way but winds twice is not convex: the clipper
// fills it even-odd, so the pentagram's centre stays empty.
TEST_F(IterTest, PentagramFillsItsTipsOnly) {
  const double R = 2000, cx = 3000, cy = 3000, pi = 3.141592653589793;
  std::vector<MPt> star, tips10, inner;
  for (int k = 0; k < 5; ++k) {
    // Each corner lies 144 degrees after the last, so the ring joins every second corner of a
    // pentagon. Five such turns make 720 degrees, two full windings in the same direction.
    double a = -pi / 2 + k * 4 * pi / 5;
    star.push_back({cx + R * cos(a) + 0.25, cy + R * sin(a) + 0.25});
  }
  // The radius at which the star's edges cross each other: 2000 x 0.3090 / 0.8090, about 764
  // pixels.
  double r = R * cos(2 * pi / 5) / cos(pi / 5);
  // The outline of the star as ten corners without crossings, tips at even k and crossings at odd
  // k. The five crossings alone form the pentagon in the middle.
  for (int k = 0; k < 10; ++k) {
    double a = -pi / 2 + k * pi / 5, rr = k % 2 ? r : R;
    tips10.push_back({cx + rr * cos(a), cy + rr * sin(a)});
    if (k % 2) inner.push_back(tips10.back());
  }
  BlockBuilder b(1, test_centre());
  b.add_bg(1, 0, 7, star);
  std::unique_ptr<CMapIter> it(b.make_iter());
  const wdFaceTriangleMng_t* face = it->face_triangles(0);
  ASSERT_NE(nullptr, face);
  double area = 0;
  for (int s = 0; s < face->count; ++s) area += primitive_area(face->strips[s]);
  // About 4.49 million square pixels for the outline less 1.39 million for the middle, which
  // leaves 3.10 million. Filling the centre would miss this by far more than the half percent
  // allowed.
  double want = polygon_area(tips10) - polygon_area(inner);
  EXPECT_NEAR(want, area, 0.005 * want);
}

TEST_F(IterTest, DegenerateAndUndrawnFaces) {
  BlockBuilder b(1, test_centre());
  // Four points but only two different positions, so no triangle is possible once repeats are
  // dropped.
  int two = b.add_bg(0, 0, 7, {{0.25, 0.25}, {50.25, 0.25}, {50.25, 0.25}, {0.25, 0.25}});
  int line = b.add_bg(1, 0, 7, {{0.25, 0.25}, {50.25, 50.25}, {100.25, 100.25}});
  // This record is passed over and stays unmarked, unlike the two above, which are tried, found
  // empty and marked as done.
  int kind6 = b.add_bg(6, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  std::unique_ptr<CMapIter> it(b.make_iter());
  EXPECT_TRUE(it->bg_triangulated(b.bg_index(two)));
  EXPECT_EQ(nullptr, it->face_triangles(b.bg_index(two)));
  EXPECT_EQ(nullptr, wd_record_tri(&it->get_db_iter()->bg->recs[b.bg_index(two)].tri));
  // Three collinear points: no area, no strip.
  EXPECT_TRUE(it->bg_triangulated(b.bg_index(line)));
  EXPECT_EQ(nullptr, it->face_triangles(b.bg_index(line)));
  // Only kinds 0..5 are faces.
  EXPECT_FALSE(it->bg_triangulated(b.bg_index(kind6)));
  EXPECT_EQ(nullptr, it->face_triangles(b.bg_index(kind6)));
  // The getters also have to check the index: 99 is past the records, and the block has no road 0
  // at all.
  EXPECT_EQ(nullptr, it->face_triangles(99));
  EXPECT_EQ(nullptr, it->road_triangles(0));
}

// ---------------------------------------------------------------------------
// Layer buffers and merge.

TEST_F(IterTest, HigherLayersWaitForLayerZero) {
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0));
  b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  SdbBufPtr_t l0 = make_buf(b.layer0()), l1 = make_buf(b.layer1());
  {
    CMapIter it(DBITER_TYPE_MAP, b.id());
    it.setNetwork();
    EXPECT_TRUE(it.isNetwork());
    // The buffer is accepted and kept although it cannot be used yet. Nothing is merged and
    // nothing is released until layer 0 has arrived.
    EXPECT_EQ(0, it.set_layer_buf(l1, 1));
    EXPECT_EQ(0, it.mergeLayer());
    EXPECT_FALSE(it.hasData());
    EXPECT_TRUE(it.layer_present(1));
    EXPECT_EQ(0, FreeCounter::count(l1.data));
    SdbBufPtr_t held;
    // This only looks at the held buffer. The iterator still owns it, so the test must not release
    // it.
    it.get_layer_buf(held, 1);
    EXPECT_EQ(l1.data, held.data);
    EXPECT_EQ(0, it.set_layer_buf(l0, 0));
    // The result is 1 although two layers are merged here. It tells that the block gained data,
    // not how many layers did.
    EXPECT_EQ(1, it.mergeLayer());
    EXPECT_TRUE(it.hasData());
    EXPECT_TRUE(it.layer_merged(0));
    EXPECT_TRUE(it.layer_merged(1));
    // A layer is present while its raw buffer is held, and merged once its content is in the
    // block. Merging ends the first state, starts the second and releases the buffer.
    EXPECT_FALSE(it.layer_present(0));
    EXPECT_FALSE(it.layer_present(1));
    EXPECT_EQ(1, FreeCounter::count(l0.data));
    EXPECT_EQ(1, FreeCounter::count(l1.data));
    it.get_layer_buf(held, 1);
    EXPECT_EQ(nullptr, held.data);
    EXPECT_EQ(0, it.mergeLayer());
    EXPECT_EQ(0u, it.take_failed_layers());
  }
  // Checked again after the iterator is gone: its destructor must not release buffers that merging
  // has already given back.
  EXPECT_EQ(1, FreeCounter::count(l0.data));
  EXPECT_EQ(1, FreeCounter::count(l1.data));
}

TEST_F(IterTest, BuffersAreReleasedExactlyOnceOnEveryPath) {
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0));
  // Every buffer of this test is noted here so that the loop at the end can check them all after
  // both iterators are destroyed.
  std::vector<void*> all;
  auto buf = [&](const std::string& s) {
    SdbBufPtr_t x = make_buf(s);
    all.push_back(x.data);
    return x;
  };
  {
    // Not a network iterator: released at once.
    CMapIter it(DBITER_TYPE_MAP, b.id());
    SdbBufPtr_t x = buf(b.layer0());
    // The iterator takes over the buffer even when it returns -1. A caller that released it after
    // a failure would free it twice.
    EXPECT_EQ(-1, it.set_layer_buf(x, 0));
    EXPECT_EQ(1, FreeCounter::count(x.data));
    EXPECT_FALSE(it.layer_present(0));
  }
  {
    CMapIter it(DBITER_TYPE_MAP, b.id());
    it.setNetwork();
    SdbBufPtr_t first = buf(b.layer0()), second = buf(b.layer0());
    EXPECT_EQ(0, it.set_layer_buf(first, 0));
    // The layer already holds one: the new buffer goes back at once.
    EXPECT_EQ(-1, it.set_layer_buf(second, 0));
    EXPECT_EQ(1, FreeCounter::count(second.data));
    EXPECT_EQ(0, FreeCounter::count(first.data));
    // An empty buffer releases the held one and clears the layer.
    SdbBufPtr_t empty = {nullptr, 0, &FreeCounter::release};
    EXPECT_EQ(0, it.set_layer_buf(empty, 0));
    EXPECT_EQ(1, FreeCounter::count(first.data));
    EXPECT_FALSE(it.layer_present(0));
    // Layers outside 0..2.
    SdbBufPtr_t out = buf("x"), neg = buf("y");
    EXPECT_EQ(-1, it.set_layer_buf(out, 3));
    EXPECT_EQ(-1, it.set_layer_buf(neg, -1));
    EXPECT_EQ(1, FreeCounter::count(out.data));
    EXPECT_EQ(1, FreeCounter::count(neg.data));
    SdbBufPtr_t dummy;
    // Reading outside the layer range is refused in the same way as writing.
    EXPECT_EQ(-1, it.get_layer_buf(dummy, 3));
    // Held at destruction.
    SdbBufPtr_t h1 = buf(b.layer1()), h2 = buf("layer 2");
    // Neither layer can be merged, because layer 0 is missing, so only the destructor is left to
    // release them.
    EXPECT_EQ(0, it.set_layer_buf(h1, 1));
    EXPECT_EQ(0, it.set_layer_buf(h2, 2));
  }
  for (void* p : all) EXPECT_EQ(1, FreeCounter::count(p)) << p;
}

TEST_F(IterTest, RefusedLayerLeavesNoDataAndIsAskedAgain) {
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0));
  b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  BlockBuilder other(1, test_centre(), 2);  // same mesh, another block
  other.add_road(0, hline(0, 100, 0));
  std::string good0 = b.layer0();
  std::string truncated = good0.substr(0, good0.size() - 3);
  std::vector<void*> all;
  {
    CMapIter it(DBITER_TYPE_MAP, b.id());
    it.setNetwork();
    // Three ways to be refused: bytes that are no layer, a layer cut short by three bytes, and a
    // valid layer that belongs to another block.
    for (const std::string& bad : {std::string("garbage bytes, not a layer"), truncated, other.layer0()}) {
      SdbBufPtr_t x = make_buf(bad), l1 = make_buf(b.layer1());
      all.push_back(x.data);
      all.push_back(l1.data);
      it.set_layer_buf(x, 0);
      // Layer 1 from the first round is still waiting in the later ones. The new buffer then has
      // no owner, so the test releases it itself to keep its count at one.
      if (!it.layer_present(1)) it.set_layer_buf(l1, 1);
      else FreeCounter::release(l1.data, 0);
      EXPECT_EQ(0, it.mergeLayer());
      EXPECT_FALSE(it.hasData());
      EXPECT_FALSE(it.layer_merged(0));
      // The refused buffer is dropped, which leaves the place free. Otherwise the next attempt
      // would be turned away because the layer already holds one.
      EXPECT_FALSE(it.layer_present(0));
      EXPECT_EQ(1, FreeCounter::count(x.data));
      // Asking for the failed layers also clears them, so one failure leads to one new request and
      // not to repeated ones.
      EXPECT_EQ(1u, it.take_failed_layers());
      EXPECT_EQ(0u, it.take_failed_layers());
      // Layer 1 waits for layer 0.
      EXPECT_TRUE(it.layer_present(1));
    }
    SdbBufPtr_t g = make_buf(good0);
    all.push_back(g.data);
    it.set_layer_buf(g, 0);
    // Three refusals do no lasting harm: a good layer 0 merges and takes the waiting layer 1 with
    // it.
    EXPECT_EQ(1, it.mergeLayer());
    EXPECT_TRUE(it.hasData());
    EXPECT_TRUE(it.layer_merged(1));
    it.updateShape();
    it.make_triangle();
    EXPECT_NE(nullptr, it.road_triangles(0));
    EXPECT_NE(nullptr, it.face_triangles(0));
    // A layer sent twice is refused by the database; the block keeps its data.
    SdbBufPtr_t again = make_buf(good0);
    all.push_back(again.data);
    EXPECT_EQ(0, it.set_layer_buf(again, 0));  // layer 0 is no longer held
    EXPECT_EQ(0, it.mergeLayer());             // merged already: stays unread
    EXPECT_TRUE(it.hasData());
  }
  // This includes the layer sent a second time, which stayed unread and was released by the
  // destructor.
  for (void* p : all) EXPECT_EQ(1, FreeCounter::count(p)) << p;
}

TEST_F(IterTest, TrianglesAreBuiltOnceAndOnlyFromConvertedPoints) {
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0));
  b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  std::unique_ptr<CMapIter> it(new CMapIter(DBITER_TYPE_MAP, b.id()));
  it->setNetwork();
  EXPECT_EQ(0, it->make_triangle());  // no data: nothing
  it->set_layer_buf(make_buf(b.layer0()), 0);
  it->mergeLayer();
  // Before the model positions exist a record waits rather than being
  // marked done without geometry.
  it->make_triangle();
  EXPECT_FALSE(it->road_triangulated(0));
  EXPECT_EQ(nullptr, it->road_triangles(0));
  it->updateShape();
  it->make_triangle();
  const wdLineTriangleInfo_t* const* roads = it->road_triangles(0);
  ASSERT_NE(nullptr, roads);
  // A later layer adds faces; the roads' triangles stay as they were.
  it->set_layer_buf(make_buf(b.layer1()), 1);
  EXPECT_EQ(1, it->mergeLayer());
  it->make_triangle();
  // The face's points are in the block but not converted yet, so it has to wait, just as the road
  // did above.
  EXPECT_EQ(nullptr, it->face_triangles(0));
  it->updateShape();
  it->make_triangle();
  // The same pointer as before, so the roads were not rebuilt when the faces came. A painter that
  // had fetched it can go on using it.
  EXPECT_EQ(roads, it->road_triangles(0));
  EXPECT_NE(nullptr, it->face_triangles(0));
}

// ---------------------------------------------------------------------------
// Engine-owned slots and publication.

TEST_F(IterTest, DatabaseSlotsAndFlagsAreNotTrusted) {
  BlockBuilder b(1, test_centre());
  b.add_road(0, hline(0, 100, 0), 0, 1);
  // Class 9 has a dashed fill and no edge, so both kinds of road geometry are built over a spoiled
  // slot.
  b.add_road(9, hline(0, 100, 30), 0, 1);
  b.add_bg(0, 0, 7, {{0, 0}, {100, 0}, {100, 100}});
  b.add_bg(21, 0, 7, hline(0, 100, 60));
  std::unique_ptr<CMapIter> it(b.make_iter(false, false));
  SdbMapIter_t* db = it->get_db_iter();
  // Garbage where the engine keeps its pointers and flags.
  for (uint32_t i = 0; i < db->road->road_count; ++i) {
    // The iterator must neither follow nor free this address, and the flag set next must not make
    // it skip the record as already built.
    db->road->recs[i].tri = reinterpret_cast<void*>(0xdeadbeef);
    db->road->recs[i].flags |= SDB_RD_FLAG_TRIANGULATED;
  }
  for (uint32_t i = 0; i < db->bg->rec_count; ++i) {
    db->bg->recs[i].tri = reinterpret_cast<void*>(0xbadc0de);
    db->bg->recs[i].triangulated = 1;
  }
  it->updateShape();
  it->make_triangle();
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_NE(nullptr, it->road_triangles(i)) << i;
    // The slot has to hold the engine's own array by now, with the stored address replaced.
    EXPECT_EQ(it->road_triangles(i), wd_record_tri(&db->road->recs[i].tri));
  }
  EXPECT_NE(nullptr, it->face_triangles(0));
  EXPECT_NE(nullptr, it->subway_triangles(1));
  EXPECT_EQ(it->face_triangles(0), wd_record_tri(&db->bg->recs[0].tri));
  // Destruction frees only what the engine built (ASan checks the rest).
}

// A digest of everything a paint would read of one record's geometry: entry
// presence, counts, modes and vertex bytes. 0 when the slot is null.
uint64_t road_digest(const CMapIter& it, uint32_t r) {
  const wdLineTriangleInfo_t* const* a = it.road_triangles(r);
  if (!a) return 0;
  uint64_t h = 1469598103934665603ull;
  // Each byte is xor-ed in and the result multiplied, in the manner of FNV-1a, so the order of the
  // bytes counts as well as their values.
  auto mix = [&](const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (int e = 0; e < WD_ROAD_TRI_ENTRIES; ++e) {
    const bool present = a[e] != nullptr;
    // Presence is part of the digest, so an entry that turns up at another place changes the
    // result even with the same content.
    mix(&present, sizeof present);
    if (!present) continue;
    // Fields are taken one by one. Hashing the whole struct would bring in padding and the
    // addresses of its arrays, which say nothing about the geometry.
    mix(&a[e]->zoom, sizeof a[e]->zoom);
    mix(&a[e]->origin_x, sizeof a[e]->origin_x);
    mix(&a[e]->origin_y, sizeof a[e]->origin_y);
    for (int k = 0; k < 2; ++k) {
      mix(&a[e]->stroke[k].count, sizeof(int32_t));
      for (int p = 0; p < a[e]->stroke[k].count; ++p) {
        const PolylineTriangle_t& t = a[e]->stroke[k].array[p];
        mix(&t.mode, sizeof t.mode);
        mix(&t.count, sizeof t.count);
        // A vertex is two floats, x and y.
        mix(t.data, sizeof(float) * 2 * (size_t)t.count);
      }
    }
  }
  // The lowest bit is set so that a digest of real geometry is never 0, the value kept for an
  // empty slot.
  return h | 1;
}

uint64_t face_digest(const CMapIter& it, uint32_t r) {
  const wdFaceTriangleMng_t* f = it.face_triangles(r);
  if (!f) return 0;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  mix(&f->zoom, sizeof f->zoom);
  mix(&f->origin_x, sizeof f->origin_x);
  mix(&f->origin_y, sizeof f->origin_y);
  mix(&f->count, sizeof f->count);
  for (int s = 0; s < f->count; ++s) {
    mix(&f->strips[s].mode, sizeof f->strips[s].mode);
    mix(&f->strips[s].count, sizeof f->strips[s].count);
    mix(f->strips[s].data, sizeof(float) * 2 * (size_t)f->strips[s].count);
  }
  return h | 1;
}

// One thread reads the geometry over and over while another builds it. Each record must go from
// empty to finished in one step, so a reader may see null or the final content but nothing in
// between.
TEST_F(IterTest, PaintSeesNullOrFinishedGeometry) {
  BlockBuilder b(3, test_centre());
  enum { kRecords = 60 };
  for (int i = 0; i < kRecords; ++i) {
    // The records run through road classes 0 to 12 and face kinds 0 to 5, with traffic and every
    // step of the level, so the build has plenty to do while the reader runs.
    b.add_road(i % 13, {{0, i * 10.0}, {300, i * 10.0 + 50}, {600, i * 10.0}}, SDB_RD_FLAG_TMC, 3);
    b.add_bg(i % 6, 0, 7, {{700, i * 10.0}, {800, i * 10.0}, {750, i * 10.0 + 9}});
  }
  std::unique_ptr<CMapIter> it(b.make_iter(true, false));
  // What the reader saw of each record while the worker built, as digests:
  // 0 for a null slot, else the digest of the geometry read.
  std::vector<std::set<uint64_t>> roads(kRecords), faces(kRecords);
  std::atomic<bool> started{false}, stop{false};
  auto pass = [&] {
    for (uint32_t r = 0; r < kRecords; ++r) {
      roads[r].insert(road_digest(*it, r));
      faces[r].insert(face_digest(*it, r));
    }
  };
  std::thread reader([&] {
    pass();
    // Set after one complete pass, and the build waits for it. That pass is therefore certain to
    // see empty slots.
    started.store(true);
    while (!stop.load()) pass();
    pass();  // wholly after the build
  });
  while (!started.load()) std::this_thread::yield();
  it->make_triangle();
  stop.store(true);
  // The checks come after the join. A failed ASSERT leaves the function at once, and destroying a
  // thread that was not joined ends the program.
  reader.join();
  size_t null_seen = 0;
  for (uint32_t r = 0; r < kRecords; ++r) {
    const uint64_t road = road_digest(*it, r), face = face_digest(*it, r);
    ASSERT_NE(road, 0u) << r;
    ASSERT_NE(face, 0u) << r;
    // The last pass saw the finished geometry; any other sighting was null.
    EXPECT_EQ(roads[r].count(road), 1u) << "road " << r;
    EXPECT_EQ(faces[r].count(face), 1u) << "face " << r;
    for (uint64_t d : roads[r]) EXPECT_TRUE(d == 0 || d == road) << "road " << r << " seen half built";
    for (uint64_t d : faces[r]) EXPECT_TRUE(d == 0 || d == face) << "face " << r << " seen half built";
    // A set holds 0 at most once, so each record adds one at most. With the first pass before the
    // build, the 60 roads and 60 faces bring the sum to 120.
    null_seen += roads[r].count(0) + faces[r].count(0);
  }
  // The reader started before the build: the first pass saw empty slots.
  EXPECT_GT(null_seen, 0u);
}

// ---------------------------------------------------------------------------
// Destruction (run under LeakSanitizer as test_iter_leaks).

TEST_F(IterTest, DestructionFreesEverything) {
  BlockBuilder b(3, test_centre());
  for (int i = 0; i < 26; ++i) {
    b.add_road(i % 13, {{0, i * 20.25}, {200, i * 20.25 + 40}, {400, i * 20.25}}, SDB_RD_FLAG_TMC, 3);
    b.add_bg(i % 6, 0, 7, {{500, i * 20.0}, {600, i * 20.0}, {600, i * 20.0 + 15}, {500, i * 20.0 + 15}});
  }
  b.add_bg(21, 0, 7, hline(0, 500, 700));
  b.add_bg(21, 2, 3, hline(0, 500, 720));
  std::vector<void*> bufs;
  // Each round destroys the iterator in a later state: with raw buffers only, then with merged
  // layers but no geometry, then with all triangles built.
  for (int round = 0; round < 3; ++round) {
    CMapIter* it = new CMapIter(DBITER_TYPE_MAP, b.id());
    it->setNetwork();
    SdbBufPtr_t l0 = make_buf(b.layer0()), l1 = make_buf(b.layer1()), l2 = make_buf("never merged");
    bufs.push_back(l0.data);
    bufs.push_back(l1.data);
    bufs.push_back(l2.data);
    it->set_layer_buf(l0, 0);
    it->set_layer_buf(l1, 1);
    if (round > 0) it->mergeLayer();
    if (round > 1) {
      it->updateShape();
      it->make_triangle();
      EXPECT_NE(nullptr, it->road_triangles(0));
      // The loop added faces with handles 0 to 25, so 26 is the first of the two subway lines.
      EXPECT_NE(nullptr, it->subway_triangles(b.bg_index(26)));
    }
    // Set after the merge, so its content, which is no valid layer, is not read. It is still held
    // when the iterator is deleted.
    it->set_layer_buf(l2, 2);
    delete it;
  }
  for (void* p : bufs) EXPECT_EQ(1, FreeCounter::count(p));
}

TEST_F(IterTest, PoiIteratorHoldsItsRecord) {
  DBIterID_un id;
  // The id is a union, so it is cleared first. Bytes that the fields below do not cover would
  // otherwise be undefined.
  memset(&id, 0, sizeof id);
  id.poi.x = 3;
  id.poi.y = -4;
  id.poi.level = 0x0102;
  CPoiIter it(DBITER_TYPE_POI, id);
  EXPECT_EQ(DBITER_TYPE_POI, it.getDBIterType());
  // For this type of iterator the zone code is the level field of the id, returned unchanged.
  EXPECT_EQ(0x0102u, it.getZoneCode());
  EXPECT_FALSE(it.hasData());
  SdbPoiMeshIter_t zero;
  memset(&zero, 0, sizeof zero);
  // A new iterator must hold an all-zero record, padding included, since whole structs are
  // compared.
  EXPECT_EQ(0, memcmp(&zero, it.get_db_iter(), sizeof zero));
  // This call alone turns hasData to true, even though the record is still empty in this test.
  it.updateIter();
  EXPECT_TRUE(it.hasData());
}

}  // namespace
