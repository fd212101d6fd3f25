// Route layer: runs, traffic colours, arrows and bands.
//
// The GL cases draw a flat 200 x 200 view at scale step 2 (zoom 18, the
// first step of its level, so one route world pixel is one view pixel):
// view point (x, y) lands on screen pixel (100 + x, 100 + y), row 0 at the
// top.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "data/assistinfo.h"
#include "data/cachecourse.h"
#include "geometry/polyline_maker.h"
#include "ground/map_utils.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_route.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "tests/support/egl_pbuffer.h"

namespace {
int g_draws = 0;
}  // namespace

extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++g_draws;
  __real_glDrawArrays(mode, first, count);
}

namespace {

using RouteRun = route_detail::Run;

TEST(RouteArrows, SpacingByScaleStep) {
  // Step 0 has no row of its own and spaces as steps 1 to 12.
  const int want[16] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 30, 30, 30};
  for (int step = 0; step < 16; ++step) EXPECT_EQ(route_detail::arrow_spacing(step), want[step]) << step;
}

TEST(RouteColours, TrafficGroupByStateAndSwitch) {
  struct Row {
    int state;
    bool traffic;
    int group;
  } rows[] = {{0, true, 0}, {1, true, 0}, {2, true, 1}, {3, true, 2},
              {0, false, 0}, {2, false, 0}, {3, false, 0}};
  for (const Row& r : rows) EXPECT_EQ(route_detail::traffic_group(r.state, r.traffic), r.group) << r.state;
}

// Arrow bases along a horizontal segment from the arrows' first vertices.
std::vector<float> arrow_xs(const std::vector<float>& v) {
  std::vector<float> xs;
  for (size_t i = 0; i + 8 < v.size(); i += 9) xs.push_back((v[i] + v[i + 3]) / 2);
  return xs;
}

TEST(RouteArrows, PhaseCarriesAcrossSegmentsAndStaysBounded) {
  std::vector<float> out;
  float phase = route_detail::add_arrows(6, {0, 0}, {200, 0}, 50, nullptr, &out);
  EXPECT_EQ(arrow_xs(out), (std::vector<float>{6, 56, 106, 156}));
  EXPECT_FLOAT_EQ(phase, 6 - 200 + 200);  // next arrow 6 px past... the spacing's end
  out.clear();
  // The next segment goes on at the same spacing: arrows at 206 and 256.
  phase = route_detail::add_arrows(phase, {200, 0}, {300, 0}, 50, nullptr, &out);
  EXPECT_EQ(arrow_xs(out), (std::vector<float>{206, 256}));
  // A long route keeps the phase within one spacing.
  for (int i = 0; i < 1000; ++i) phase = route_detail::add_arrows(phase, {0, 0}, {37, 0}, 50, nullptr, &out);
  EXPECT_GE(phase, 0);
  EXPECT_LE(phase, 50);
  // An arrow: base + 4n, base - 4n, tip + 8u, with n = (-u.y, u.x).
  out.clear();
  route_detail::add_arrows(10, {0, 0}, {0, 20}, 50, nullptr, &out);
  ASSERT_EQ(out.size(), 9u);
  const float want[9] = {-4, 10, 0, 4, 10, 0, 0, 18, 0};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
}

TEST(RouteArrows, ASegmentReachingFarOutOfTheViewMakesArrowsOnlyInIt) {
  // View box -100..100 (and an arrow's reach); a segment from far west to
  // far east. Arrows keep the spacing of the whole sequence.
  const glm::dvec2 quad[5] = {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}, {-100, -100}};
  const route_detail::ArrowClip clip = route_detail::arrow_clip(quad);
  std::vector<float> out;
  const float phase = route_detail::add_arrows(6, {-3e8f, 0}, {3e8f, 0}, 50, &clip, &out);
  const std::vector<float> xs = arrow_xs(out);
  // 6 + k * 50 from -3e8: -94, -44, 6, 56 and 106 (inside the reach).
  EXPECT_EQ(xs, (std::vector<float>{-94, -44, 6, 56, 106}));
  EXPECT_FLOAT_EQ(phase, 6);  // the sequence goes on 6 px past the end
  // The same segment without the box runs on beyond the view, and a
  // segment wholly beside the box makes none but keeps the phase going.
  out.clear();
  route_detail::add_arrows(6, {-1000, 0}, {1000, 0}, 50, nullptr, &out);
  EXPECT_EQ(out.size(), 40u * 9);
  out.clear();
  EXPECT_FLOAT_EQ(route_detail::add_arrows(6, {-1000, 150}, {1000, 150}, 50, &clip, &out), 6 + 40 * 50 - 2000);
  EXPECT_TRUE(out.empty());
}

// A piece of n points along y = 0, x = 0, 10, 20, ...; links by point.
struct PieceFixture {
  std::vector<GeoLocation_t> geo;
  std::vector<SdbCusLink_t> links;  // links[0] is the record before the piece
  std::vector<Point2D_t> view;
  SdbCusDispPiece_t piece;

  PieceFixture(const std::vector<uint32_t>& inids, const std::vector<uint8_t>& flags = {}) {
    const int n = (int)inids.size();
    geo.assign(n, GeoLocation_t{0, 0});
    links.assign(n + 1, SdbCusLink_t{});
    for (int i = 0; i < n; ++i) {
      SdbCusLink_t& l = links[i + 1];
      l.b[1] = (uint8_t)((inids[i] & 0x1F) << 3);
      l.b[2] = (uint8_t)(inids[i] >> 5);
      l.b[3] = (uint8_t)((inids[i] >> 13) & 0x7F);
      if (i < (int)flags.size()) l.b[0] = flags[i];
      geo[i] = GeoLocation_t{i, 0};
      view.push_back(Point2D_t{(float)(i * 10), 0});
    }
    memset(&piece, 0, sizeof piece);
    piece.count = (uint16_t)n;
    piece.points = geo.data();
    piece.links = links.data() + 1;
  }
};

// Traffic inner ids no map content uses.
constexpr uint32_t kLinkA = 0xFFF01, kLinkB = 0xFFF02;

const glm::dvec2 kQuad[5] = {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}, {-100, -100}};

// What a walk of a fixture's piece gives: its points, runs, arrows and
// highway markers, over the box kQuad with arrows every 50 pixels.
struct Walk {
  std::vector<Point2D_t> pts;
  std::vector<RouteRun> runs;
  std::vector<float> arrows;
  std::vector<HighInOut_t> markers;
};

Walk walk(const PieceFixture& f, const Point2D_t* start = nullptr) {
  Walk w;
  route_detail::walk_piece(f.piece, f.view, start, kQuad, 50, &w.pts, &w.runs, &w.arrows, &w.markers);
  return w;
}

TEST(RouteWalk, RunsSplitWhereTheLinkChangesAndTakeTheNewLinksState) {
  // Links 0 (no traffic id), A, A, B: three runs.
  PieceFixture f({0, kLinkA, kLinkA, kLinkB, kLinkB});
  ASSERT_EQ(sdb_tmc_set_state(kLinkA, 2), 0);
  ASSERT_EQ(sdb_tmc_set_state(kLinkB, 3), 0);
  const Walk w = walk(f);
  // Segment 0-1 lies on link 0 (state 0), 1-2 and 2-3 on link 5, 3-4 on 7.
  ASSERT_EQ(w.runs.size(), 3u);
  EXPECT_EQ(w.runs[0].state, 0);
  EXPECT_EQ(w.runs[0].count, 2);
  EXPECT_EQ(w.runs[1].state, 2);
  EXPECT_EQ(w.runs[1].count, 3);
  EXPECT_EQ(w.runs[2].state, 3);
  EXPECT_EQ(w.runs[2].count, 2);
  EXPECT_EQ(w.pts[w.runs[2].first].x, 30);
  sdb_tmc_set_state(kLinkA, 0);
  sdb_tmc_set_state(kLinkB, 0);
}

TEST(RouteWalk, OutsideTheQuadAndZeroLengthLinkChangesCloseRuns) {
  PieceFixture f({1, 1, 1, 1, 1, 1, 2, 2});
  // 0 -> 1 -> 2 crosses the view; 2 -> 3 runs outside it (x = 150); 3 -> 4
  // comes back; 5 -> 6 has no length and changes the link.
  const Point2D_t v[8] = {{0, 0}, {10, 0}, {150, -150}, {150, 150}, {40, 0}, {50, 0}, {50, 0}, {60, 0}};
  f.view.assign(v, v + 8);
  const Walk w = walk(f);
  ASSERT_EQ(w.runs.size(), 3u);
  EXPECT_EQ(w.runs[0].count, 3);
  EXPECT_EQ(w.runs[1].count, 3);
  EXPECT_EQ(w.pts[w.runs[1].first].x, 150);
  EXPECT_EQ(w.runs[2].count, 2);
  EXPECT_EQ(w.pts[w.runs[2].first].x, 50);
}

TEST(RouteWalk, HighwayMarkersAlternateAlongTheRoute) {
  PieceFixture f({1, 1, 1, 1, 1, 1}, {0, 0x04, 0, 0x08, 0x04, 0x08});
  const Walk w = walk(f);
  ASSERT_EQ(w.markers.size(), 4u);
  const int want_entry[4] = {1, 0, 1, 0};
  const int want_point[4] = {1, 3, 4, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.markers[i].entry, want_entry[i]) << i;
    EXPECT_EQ(w.markers[i].pos.lon, want_point[i]) << i;
  }
}

TEST(RouteWalk, AStartPositionBeginsTheWalkOnThePrecedingLink) {
  PieceFixture f({kLinkA, kLinkA, kLinkA});
  PieceFixture before({kLinkB});
  f.links[0] = before.links[1];
  ASSERT_EQ(sdb_tmc_set_state(kLinkB, 3), 0);
  const Point2D_t start = {-15, 0};
  const Walk w = walk(f, &start);
  // start -> point 0 on link B (jammed), then link A (no state).
  ASSERT_EQ(w.runs.size(), 2u);
  EXPECT_EQ(w.runs[0].state, 3);
  EXPECT_EQ(w.pts[w.runs[0].first].x, -15);
  EXPECT_EQ(w.runs[1].state, 0);
  sdb_tmc_set_state(kLinkB, 0);
}

// ---------------------------------------------------------------------------
// Drawn on a pbuffer.

constexpr int kW = 200, kH = 200;
constexpr float kZoom = 18;  // step 2, the first of level 1
constexpr double kLon = 116.40, kLat = 39.90;
constexpr double kUnits = 3600.0 * 2560.0;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

class RouteGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bs_assert_set_quiet(1);
    wd_assistinfo_init();
    wd_cache_cus_init();
  }
  static void TearDownTestSuite() {
    wd_cache_cus_uninit();
    wd_assistinfo_uninit();
  }

  void SetUp() override {
    ASSERT_TRUE(gl_.init(kW, kH)) << gl_.error();
    gl_layer_entry_state(kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    MapUtils mu;
    cx_ = mu.getTileNumberX(kZoom, kLon) * 256.0;
    cy_ = mu.getTileNumberY(kZoom, kLat) * 256.0;
    param_.zoom = kZoom;
    param_.center_lon = kLon;
    param_.center_lat = kLat;
    param_.tile_center_x = cx_;
    param_.tile_center_y = cy_;
    param_.obj2model = agg::trans_affine_translation(-cx_, -cy_);
    param_.bbox_min_x = param_.bbox_min_y = -100;
    param_.bbox_max_x = param_.bbox_max_y = 100;
    param_.eye_distance = 700;
    const glm::dvec2 q[5] = {{-100, -100}, {-100, 100}, {100, 100}, {100, -100}, {-100, -100}};
    for (int i = 0; i < 5; ++i) param_.ground_quad[i] = param_.wide_quad[i] = q[i];
    const int32_t d = (int32_t)(0.01 * kUnits);
    param_.view_rect = {(int32_t)(kLon * kUnits) - d, (int32_t)(kLat * kUnits) - d, (int32_t)(kLon * kUnits) + d,
                        (int32_t)(kLat * kUnits) + d};
    wd_gldraw_config_3d_camera(&param_);
    g_polyline_maker = &maker_;
  }
  void TearDown() override {
    g_polyline_maker = nullptr;
    wd_set_course(nullptr, 0);
    sdb_cus_clear_course(kCourse);
  }

  // Map position of view point (x, y).
  GeoLocation_t geo(double x, double y) const {
    MapUtils mu;
    const double lon = mu.getLongitudeFromTile(kZoom, (cx_ + x) / 256.0);
    const double lat = mu.getLatitudeFromTile(kZoom, (cy_ + y) / 256.0);
    return GeoLocation_t{(int32_t)lrint(lon * kUnits), (int32_t)lrint(lat * kUnits)};
  }

  // Stores a horizontal course through the view along y = row, x from -150
  // to 150 in 20-pixel steps, and selects it with the pattern.
  void set_course(uint32_t pattern, double row = 0) {
    std::vector<GeoLocation_t> pts;
    for (int x = -150; x <= 150; x += 20) pts.push_back(geo(x, row));
    ASSERT_EQ(sdb_cus_set_course(kCourse, pts.data(), (int32_t)pts.size()), 0);
    const wd_cus_info c = {kCourse, pattern};
    wd_set_course(&c, 1);
  }

  Rgb px(int x, int y) const {
    unsigned char c[4];
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
    return {c[0], c[1], c[2]};
  }

  // Pixels of one colour in a column.
  int run_in_column(int x, const Rgb& want) const {
    int n = 0;
    for (int y = 0; y < kH; ++y) n += px(x, y) == want ? 1 : 0;
    return n;
  }

  static constexpr uint32_t kCourse = 7;
  EglPbuffer gl_;
  glDrawParam_t param_;
  PolylineMaker maker_;
  double cx_ = 0, cy_ = 0;
};

const Rgb kEdge = {90, 158, 107};
const Rgb kBlack = {0, 0, 0};

TEST_F(RouteGl, BandsAre16PixelsWideWithAnEdgeOfTwoOnEachSide) {
  set_course(0);
  GLint depth0 = 0, depth1 = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
  ASSERT_EQ(wd_gldraw_course(&param_, nullptr, nullptr, 0), 0);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth1);
  EXPECT_EQ(depth0, depth1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  const Rgb fill = {49, 202, 90};
  // A column between two arrows: 12 px of fill inside 16 px of band.
  const int x = 100 + 30;
  EXPECT_EQ(run_in_column(x, fill) + run_in_column(x, kEdge), 16);
  EXPECT_EQ(run_in_column(x, fill), 12);
  EXPECT_EQ(px(x, 100), fill);
  EXPECT_EQ(px(x, 100 - 10), kBlack);
  EXPECT_EQ(px(x, 100 + 10), kBlack);
}

TEST_F(RouteGl, PatternsAndTrafficStatesPickTheirColourGroups) {
  struct Row {
    uint32_t pattern;
    uint16_t state;  // of every link of the course
    int traffic;
    Rgb fill;
  } rows[] = {
      {0, 0, 0, {49, 202, 90}},   {1, 0, 0, {181, 227, 181}}, {4, 0, 1, {181, 227, 181}},
      {0, 2, 1, {255, 172, 0}},   {2, 2, 1, {230, 227, 197}}, {0, 3, 1, {239, 89, 58}},
      {3, 3, 1, {247, 215, 206}}, {0, 3, 0, {49, 202, 90}},   {9, 0, 0, {49, 202, 90}},  // pattern out of range
  };
  for (const Row& r : rows) {
    glClear(GL_COLOR_BUFFER_BIT);
    set_course(r.pattern);
    // The course's links (inner ids course * 64 + point / 4).
    for (uint32_t id = kCourse * 64; id < kCourse * 64 + 8; ++id) sdb_tmc_set_state(id, r.state);
    wd_gldraw_course(&param_, nullptr, nullptr, r.traffic);
    EXPECT_EQ(px(130, 100), r.fill) << "pattern " << r.pattern << " state " << r.state << " traffic " << r.traffic;
    EXPECT_EQ(run_in_column(130, kEdge), 4);
    for (uint32_t id = kCourse * 64; id < kCourse * 64 + 8; ++id) sdb_tmc_set_state(id, 0);
  }
}

TEST_F(RouteGl, WhiteArrowsAlongTheRouteInOneDraw) {
  set_course(0);
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  // Count white runs along the centre row: one per arrow, 50 px apart
  // within a run; each run (a new traffic link every 80 px) starts its
  // arrows 6 px in, so every other gap is 30 px.
  std::vector<int> starts;
  bool in = false;
  for (int x = 0; x < kW; ++x) {
    const bool white = px(x, 100) == Rgb{255, 255, 255};
    if (white && !in) starts.push_back(x);
    in = white;
  }
  ASSERT_GE(starts.size(), 4u);
  int fifty = 0;
  for (size_t i = 1; i < starts.size(); ++i) {
    const int gap = starts[i] - starts[i - 1];
    EXPECT_TRUE(abs(gap - 50) <= 1 || abs(gap - 30) <= 1) << i << ": " << gap;
    fifty += abs(gap - 50) <= 1 ? 1 : 0;
  }
  EXPECT_GE(fifty, 2);
}

TEST_F(RouteGl, WithTheEraseFlagTheBandStartsAtTheCarsCursor) {
  set_course(0);
  const Rgb fill = {49, 202, 90};
  // The drawn match record's cursor of the first course: the car has
  // reached point 8 (view x = 10).
  param_.cursors[0].course_id = kCourse;
  const uint32_t reached = 8;
  memcpy(param_.cursors[0].data, &reached, sizeof reached);
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  EXPECT_EQ(px(100 - 40, 100), fill);  // the flag is off: the whole course
  glClear(GL_COLOR_BUFFER_BIT);
  param_.erase_route = true;
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  EXPECT_EQ(px(100 - 40, 100), kBlack);
  EXPECT_EQ(px(100 + 30, 100), fill);
  // Another course's cursor is not taken: the database's (nothing driven).
  param_.cursors[0].course_id = kCourse + 1;
  glClear(GL_COLOR_BUFFER_BIT);
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  EXPECT_EQ(px(100 - 40, 100), fill);
}

TEST_F(RouteGl, HighwayEntryAndExitShowTheirIcons) {
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  wd_gldraw_texture_resource_init();
  // Points every 20 px from x = -150; point 5 (x = -50) enters a highway,
  // point 10 (x = 50) leaves it.
  std::vector<GeoLocation_t> pts;
  std::vector<SdbCusLink_t> links;
  for (int i = 0, x = -150; x <= 150; ++i, x += 20) {
    pts.push_back(geo(x, 0));
    const uint8_t flags = i == 5 ? SDB_CUSLINK_HWY_ENTRY : i == 10 ? SDB_CUSLINK_HWY_EXIT : 0;
    links.push_back(sdb_cuslink_make(0xFFF00, 0, flags));
  }
  // A course of its own: the course cache keeps what it built for an id.
  const uint32_t course = kCourse + 1;
  ASSERT_EQ(sdb_cus_set_course_links(course, pts.data(), links.data(), (int32_t)pts.size()), 0);
  const wd_cus_info c = {course, 0};
  wd_set_course(&c, 1);
  GLint depth0 = 0, depth1 = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth1);
  EXPECT_EQ(depth0, depth1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // Both icons are green squares of 28 px around their hot spot (16, 16);
  // at (24, 17) of the icon the entry's arrow (pointing up) is white and
  // the exit's (pointing down) is not.
  const Rgb green = {30, 130, 60}, white = {255, 255, 255};
  auto near = [&](int x, int y, const Rgb& want) {
    const Rgb got = px(x, y);
    return abs(got.r - want.r) <= 3 && abs(got.g - want.g) <= 3 && abs(got.b - want.b) <= 3;
  };
  for (int cx : {50, 150}) EXPECT_TRUE(near(cx - 16 + 16, 100 - 16 + 4, green)) << cx;
  EXPECT_TRUE(near(50 - 16 + 24, 100 - 16 + 17, white));
  EXPECT_TRUE(near(150 - 16 + 24, 100 - 16 + 17, green));
  utils_poi_icon_graph_uninit();
  sdb_cus_clear_course(course);
}

TEST_F(RouteGl, EachBandLayerOfACourseAndAllArrowsInOneDrawEach) {
  // Four runs (a new link every 4 points) in three traffic colours.
  set_course(0);
  for (uint32_t id = kCourse * 64; id < kCourse * 64 + 8; ++id) sdb_tmc_set_state(id, 1 + id % 3);
  g_draws = 0;
  wd_gldraw_course(&param_, nullptr, nullptr, 1);
  EXPECT_EQ(g_draws, 3 + 1);
  // The colours still change from run to run: a slow and a jammed fill.
  bool slow = false, jammed = false;
  for (int x = 0; x < kW; ++x) {
    slow = slow || px(x, 100 + 3) == Rgb{255, 172, 0};
    jammed = jammed || px(x, 100 + 3) == Rgb{239, 89, 58};
  }
  EXPECT_TRUE(slow);
  EXPECT_TRUE(jammed);
  for (uint32_t id = kCourse * 64; id < kCourse * 64 + 8; ++id) sdb_tmc_set_state(id, 0);
}

TEST_F(RouteGl, NoCourseOrNoMakerDrawsNoBand) {
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  EXPECT_EQ(px(130, 100), kBlack);
  set_course(0);
  g_polyline_maker = nullptr;
  wd_gldraw_course(&param_, nullptr, nullptr, 0);
  EXPECT_EQ(px(130, 100), kBlack);  // between arrows
}

}  // namespace
