// Thick-line interface: runs (exact and approximate), caps by code, the
// three deliveries (drawn, stored, appended), the wireframe, and the gate
// for outside input.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <limits>
#include <vector>

#include "geometry/vaser.h"
#include "geometry/vaser_core.h"

using namespace VASEr;
using VASErin::vertex_array_holder;

namespace {

struct Draw {
  int mode = 0;
  int count = 0;
  std::vector<float> xy, rgba;
};
std::vector<Draw> g_draws;

void record(const vertex_array_holder& h) {
  Draw d;
  d.mode = h.mode;
  d.count = h.count;
  d.xy.assign(h.xy, h.xy + 2 * h.count);
  d.rgba.assign(h.rgba, h.rgba + 4 * h.count);
  g_draws.push_back(d);
}

class ThickDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    g_draws.clear();
    backend::set_draw(record);
  }
  void TearDown() override { backend::set_draw(nullptr); }
};

const Color kRed = {1, 0, 0, 1};

polyline_opt opts(int8_t joint, int8_t cap) {
  polyline_opt o{};
  o.joint = joint;
  o.cap = cap;
  return o;
}

double min_x(const Draw& d) {
  double m = 1e30;
  for (int i = 0; i < d.count; ++i) m = std::min(m, double(d.xy[2 * i]));
  return m;
}
double max_x(const Draw& d) {
  double m = -1e30;
  for (int i = 0; i < d.count; ++i) m = std::max(m, double(d.xy[2 * i]));
  return m;
}

TEST_F(ThickDispatch, MovingLineShape) {
  // Two points, width 1.5, {bevel, round}: one exact segment, one draw.
  const Vec2 P[2] = {{10, 10}, {50, 10}};
  const polyline_opt o = opts(PLJ_bevel, PLC_round);
  polyline(P, kRed, 1.5, 2, &o);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].mode, 4);
  EXPECT_EQ(g_draws[0].count, 18 + 2 * 3 * 34);
}

TEST_F(ThickDispatch, SegmentIsOneExactRunWithBothCaps) {
  const polyline_opt o = opts(PLJ_bevel, PLC_round);
  segment(Vec2{0, 0}, Vec2{40, 30}, kRed, 8.0, &o);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].mode, 4);
  // The round caps reach out to t + r = 4.58 beyond both ends along the
  // line (less the sagitta of one arc step of 0.92 rad).
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < g_draws[0].count; ++i) {
    const double s = (g_draws[0].xy[2 * i] * 0.8 + g_draws[0].xy[2 * i + 1] * 0.6);
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  EXPECT_LT(lo, -4.58 * cos(0.46));
  EXPECT_GE(lo, -4.58 - 1e-4);
  EXPECT_GT(hi, 50 + 4.58 * cos(0.46));
  EXPECT_LE(hi, 50 + 4.58 + 1e-4);
}

TEST_F(ThickDispatch, CapCodesTensDigit) {
  struct Row {
    int8_t cap;
    bool first, last;
  } rows[] = {{PLC_round, true, true}, {PLC_round + 10, true, false}, {PLC_round + 20, false, true},
              {PLC_round + 30, false, false}};
  const Vec2 P[2] = {{10, 10}, {50, 10}};
  for (const Row& r : rows) {
    g_draws.clear();
    const polyline_opt o = opts(PLJ_bevel, r.cap);
    polyline(P, kRed, 8.0, 2, &o);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(min_x(g_draws[0]) < 9, r.first) << int(r.cap);
    EXPECT_EQ(max_x(g_draws[0]) > 51, r.last) << int(r.cap);
  }
  // The caller's options are not changed.
  const polyline_opt o = opts(PLJ_bevel, 21);
  polyline(P, kRed, 8.0, 2, &o);
  EXPECT_EQ(o.cap, 21);
}

TEST_F(ThickDispatch, StraightPolylineIsOneApproximateRun) {
  const Vec2 P[5] = {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}};
  const polyline_opt o = opts(PLJ_bevel, PLC_round);
  polyline(P, kRed, 10, 5, &o);
  ASSERT_EQ(g_draws.size(), 5u);
  const int modes[5] = {5, 5, 5, 4, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_draws[i].mode, modes[i]) << i;
  // Core, outer and inner fade: one pair at P1, P2, P3 and at the midpoint
  // of the last segment.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_draws[i].count, 8) << i;
  EXPECT_FLOAT_EQ(g_draws[0].xy[2 * 6], 175);
  // First anchor P0 -> P1 with the start cap, last from 175 to P4 with the end cap.
  EXPECT_NEAR(min_x(g_draws[3]), -4.5 - 1.08, 0.05);
  EXPECT_NEAR(max_x(g_draws[3]), 50, 1e-4);
  EXPECT_NEAR(min_x(g_draws[4]), 175, 1e-4);
  EXPECT_NEAR(max_x(g_draws[4]), 200 + 4.5 + 1.08, 0.05);
}

TEST_F(ThickDispatch, SharpTurnSplitsIntoThreeRuns) {
  // Approximate 0..2 (to the midpoint of P1P2), exact 2..3 (the joint at P2
  // between the midpoints of P1P2 and P2P3), approximate 3..4 (to P4).
  const Vec2 P[5] = {{0, 0}, {100, 0}, {200, 0}, {200, 100}, {200, 200}};
  const polyline_opt o = opts(PLJ_bevel, PLC_round);
  polyline(P, kRed, 10, 5, &o);
  const int modes[] = {5, 5, 5, 4, 4, 5, 5, 5, 4, 4};
  ASSERT_EQ(g_draws.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_draws[i].mode, modes[i]) << i;
  // The first approximate run ends at x = 150; its strips hold P1 and M.
  EXPECT_EQ(g_draws[0].count, 4);
  EXPECT_FLOAT_EQ(g_draws[0].xy[4], 150);
  // The joint run spans the two midpoints.
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < g_draws[4].count; ++i) {
    lo = std::min(lo, double(g_draws[4].xy[2 * i + 1]));
    hi = std::max(hi, double(g_draws[4].xy[2 * i]));
  }
  EXPECT_GE(lo, -4.5 - 1.08 - 1.01);
  EXPECT_LE(hi, 200 + 4.5 + 1.08 + 1.01);
  EXPECT_NEAR(min_x(g_draws[4]), 150, 1e-3);
}

TEST_F(ThickDispatch, ThinSingleWidthSkipsTheAnalysis) {
  const Vec2 P[5] = {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}};
  polyline(P, kRed, 1.5, 5, nullptr);
  ASSERT_EQ(g_draws.size(), 1u);  // one exact run
  EXPECT_EQ(g_draws[0].mode, 4);
}

TEST_F(ThickDispatch, StoreAndTessellateOnly) {
  const Vec2 P[5] = {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}};
  std::vector<polyline_record> recs;
  polyline_opt o = opts(PLJ_bevel, PLC_round);
  o.store_triangles = true;
  o.store_target = &recs;
  polyline(P, kRed, 10, 5, &o);
  EXPECT_TRUE(g_draws.empty());
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0].mode, 5);
  EXPECT_EQ(recs[0].count, 8);
  EXPECT_EQ(recs[0].data[0], 50);                    // first x
  EXPECT_EQ(recs[0].data[2 * 8 + 3], 1.0f);          // first alpha
  EXPECT_EQ(recs[1].data[2 * 8 + 4 + 3], 0.0f);      // outer fade vertex
  for (polyline_record& r : recs) free(r.data);
  recs.clear();

  // Appended to a triangle holder: strips become triangles.
  vertex_array_holder target(4);
  polyline_tess_opt tess{};
  tess.tessellate_only = true;
  tess.target_holder = &target;
  o.tess_options = &tess;
  polyline(P, kRed, 10, 5, &o);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_TRUE(recs.empty());
  EXPECT_EQ(target.mode, 4);
  EXPECT_EQ(target.count % 3, 0);
  EXPECT_GE(target.count, 3 * 3 * 6);
}

TEST_F(ThickDispatch, WireframeOutlinesEveryTriangle) {
  const Vec2 P[2] = {{0, 0}, {40, 0}};
  polyline_tess_opt tess{};
  tess.show_wireframe = true;
  polyline_opt o = opts(PLJ_bevel, PLC_butt);
  o.tess_options = &tess;
  polyline(P, kRed, 8, 2, &o);
  ASSERT_GE(g_draws.size(), 2u);
  const int triangles = g_draws[0].count / 3;
  EXPECT_EQ(int(g_draws.size()), 1 + triangles);
  const Draw& w = g_draws[1];
  EXPECT_FLOAT_EQ(w.rgba[0], 1);
  EXPECT_FLOAT_EQ(w.rgba[1], 0);
}

TEST_F(ThickDispatch, OutsideInputDrawsNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    Vec2 a, b;
    double w;
    float alpha;
    bool feather;
    double feather_scale;
  } rows[] = {
      {"nan point", {NAN, 0}, {10, 0}, 8, 1, false, 0},
      {"inf point", {0, 0}, {inf, 0}, 8, 1, false, 0},
      {"huge point", {0, 0}, {2e8, 0}, 8, 1, false, 0},
      {"nan width", {0, 0}, {10, 0}, NAN, 1, false, 0},
      {"huge width", {0, 0}, {10, 0}, 1e7, 1, false, 0},
      {"nan colour", {0, 0}, {10, 0}, 8, NAN, false, 0},
      {"nan feather", {0, 0}, {10, 0}, 8, 1, true, NAN},
      {"huge feather", {0, 0}, {10, 0}, 8, 1, true, 1e9},
  };
  for (const Row& r : rows) {
    g_draws.clear();
    const Vec2 P[2] = {r.a, r.b};
    polyline_opt o = opts(PLJ_round, PLC_round);
    o.feather_on = r.feather;
    o.feather_scale = r.feather_scale;
    polyline(P, Color{1, 0, 0, r.alpha}, r.w, 2, &o);
    EXPECT_TRUE(g_draws.empty()) << r.name;
  }
  polyline(nullptr, kRed, 8, 2, nullptr);
  const Vec2 one[1] = {{1, 1}};
  polyline(one, kRed, 8, 1, nullptr);
  polyline(one, kRed, 8, -5, nullptr);
  EXPECT_TRUE(g_draws.empty());
  // A width just inside the limit still draws, with finite vertices.
  const Vec2 P[2] = {{0, 0}, {1e4, 0}};
  polyline(P, kRed, kMaxWidth, 2, nullptr);
  ASSERT_EQ(g_draws.size(), 1u);
  for (float v : g_draws[0].xy) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(ThickDispatch, PerPointColoursAndWidths) {
  const Vec2 P[3] = {{0, 0}, {60, 0}, {60, 60}};
  const Color C[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const double W[3] = {4, 8, 12};
  const polyline_opt o = opts(PLJ_round, PLC_butt);
  polyline(P, C, W, 3, &o);
  ASSERT_EQ(g_draws.size(), 1u);
  // Colours run from red at P0 to blue at P2; the band widens.
  bool has_red = false, has_blue = false;
  for (int i = 0; i < g_draws[0].count; ++i) {
    const float* c = &g_draws[0].rgba[4 * i];
    has_red = has_red || (c[0] == 1 && c[2] == 0);
    has_blue = has_blue || (c[2] == 1 && c[0] == 0);
  }
  EXPECT_TRUE(has_red);
  EXPECT_TRUE(has_blue);
  double max_y = 0;
  for (int i = 0; i < g_draws[0].count; ++i) max_y = std::max(max_y, double(fabs(g_draws[0].xy[2 * i + 1])));
  EXPECT_LE(max_y, 60 + 1e-3);
}

}  // namespace
