// Thick-line primitives: width table, round step and round-cap table,
// intersection, arcs, the vertex holder and the two-point segment.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "geometry/thickline_test_control.h"
#include "geometry/vaser_core.h"

using namespace VASEr;
using namespace VASEr::VASErin;

namespace {

const Color kRed = {1, 0, 0, 1};

TEST(ThickWidthTable, RowsAndContinuity) {
  struct Row {
    double w, t, r;
  } rows[] = {
      {0, 0.05, 0.768},      {0.5, 0.05, 0.768}, {0.999, 0.05, 0.768}, {1, 0.05, 0.768},
      {1.5, 0.215, 0.924},   {1.999, 0.38, 1.08}, {2, 0.38, 1.08},     {2.5, 0.67, 1.08},
      {3, 0.96, 1.08},       {4, 1.44, 1.08},    {5, 1.9, 1.08},       {5.999, 2.5, 1.08},
      {6, 2.5, 1.08},        {7, 3.0, 1.08},     {8, 3.5, 1.08},       {10, 4.5, 1.08},
      {300, 149.5, 1.08},
  };
  for (const Row& row : rows) {
    double t = -1, r = -1;
    determine_t_r(row.w, t, r);
    EXPECT_NEAR(t, row.t, 1e-3) << "w=" << row.w;
    EXPECT_NEAR(r, row.r, 1e-3) << "w=" << row.w;
  }
  // Negative and NaN widths leave the caller's values.
  for (double w : {-1.0, double(NAN)}) {
    double t = 7, r = 9;
    determine_t_r(w, t, r);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(r, 9);
  }
}

TEST(ThickRoundStep, BranchesInSinglePrecision) {
  // s = 1.44f + 1.08f rounds to exactly 2.52f: the first branch.
  EXPECT_FLOAT_EQ(get_PLJ_round_dangle(1.44f, 1.08f), 0.6f / (1.44f + 1.08f));
  EXPECT_FLOAT_EQ(get_PLJ_round_dangle(1.9f, 1.08f), 2.8f / (1.9f + 1.08f));
  EXPECT_FLOAT_EQ(get_PLJ_round_dangle(3.5f, 1.08f), 4.2f / 4.58f);
  EXPECT_NEAR(get_PLJ_round_dangle(149.5f, 1.08f), 0.0278921f, 1e-6);
}

TEST(ThickRoundCapTable, RowsAsBuiltByTheRule) {
  const float keys[] = {16.5f, 15.5f, 14.5f, 11.5f, 10.5f, 9.5f, 8.5f, 7.5f, 6.5f,
                        5.5f,  4.5f,  3.5f,  3.0f,  2.5f,  1.9f, 1.44f, 0.38f};
  const int n[] = {27, 25, 24, 19, 18, 16, 15, 13, 12, 10, 9, 7, 10, 9, 7, 27, 16};
  const int inner[] = {0, 108, 208, 304, 380, 452, 516, 576, 628, 676, 716, 752, 780, 820, 856, 884, 992};
  for (int i = 0; i < kRoundCapRows; ++i) {
    const roundcap_row& row = g_roundCap_Mng[i];
    EXPECT_EQ(row.t, keys[i]) << i;
    EXPECT_EQ(row.n, n[i]) << i;
    EXPECT_EQ(row.inner, inner[i]) << i;
    EXPECT_EQ(row.outer, inner[i] + 2 * n[i]) << i;
  }
  EXPECT_EQ(g_roundCap_Mng[kRoundCapRows - 1].outer + 2 * g_roundCap_Mng[kRoundCapRows - 1].n, kRoundCapFloats);
  const roundcap_row& r0 = g_roundCap_Mng[0];
  EXPECT_FLOAT_EQ(r0.t_r, 17.58f);
  EXPECT_NEAR(r0.dangle, 0.238908f, 1e-6);
  EXPECT_FLOAT_EQ(g_roundcap_ver[0], 16.5f);
  EXPECT_FLOAT_EQ(g_roundcap_ver[1], 0.0f);
  EXPECT_NEAR(g_roundcap_ver[2], 16.031351f, 1e-5);
  EXPECT_NEAR(g_roundcap_ver[3], 3.904587f, 1e-5);
  // The outer ring of row 0 has radius 17.58.
  EXPECT_FLOAT_EQ(g_roundcap_ver[r0.outer], 17.58f);
}

TEST(ThickRoundCapTable, LookupFindsExactKeysOnly) {
  const Point P(100, 100);
  // 3.5 is row 11 (7 vertices per ring): an arc from 0 to 3.1415 with the
  // row's own step reads ring indices 0..3 of the inner ring.
  vertex_array_holder h(5);
  const float step = g_roundCap_Mng[11].dangle;
  inner_arc_optimization(h, P, kRed, kRed, step, 0.0f, 3.1415f, 3.5f, 0, false, &P);
  ASSERT_EQ(h.count % 2, 0);
  const int pushed = h.count / 2;
  EXPECT_EQ(pushed, int(3.1415f / step + 0.5f) + 1);
  for (int i = 0; i < h.count; i += 2) {
    const Point v = h.get(i);
    EXPECT_NEAR(hypot(v.x - P.x, v.y - P.y), 3.5, 1e-4);
  }
  // 3.4 is no key: the computed arc, which starts exactly at angle 0.
  vertex_array_holder g(5);
  inner_arc_optimization(g, P, kRed, kRed, step, 0.3f, 1.0f, 3.4f, 0, false, &P);
  ASSERT_GT(g.count, 0);
  EXPECT_NEAR(g.get(0).x, P.x + 3.4 * cos(0.3), 1e-4);
  EXPECT_NEAR(g.get(0).y, P.y - 3.4 * sin(0.3), 1e-4);
}

TEST(ThickIntersect, ResultCodes) {
  struct Row {
    const char* name;
    Point A, B, G, H;
    int result;
    Point out;
  } rows[] = {
      {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, {0, 0}},
      {"same line", {0, 0}, {10, 0}, {2, 0}, {8, 0}, 2, {5, 0}},
      {"both inside", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, {5, 5}},
      {"only ub", {0, 0}, {1, 1}, {0, 10}, {10, 0}, 3, {5, 5}},
      {"only ua", {0, 0}, {10, 10}, {0, 1}, {0.2, 0.8}, 4, {0.5, 0.5}},
      {"neither", {0, 0}, {1, 1}, {0, 10}, {1, 9}, 5, {5, 5}},
  };
  for (const Row& r : rows) {
    Point out(-99, -99);
    EXPECT_EQ(Point::intersect(r.A, r.B, r.G, r.H, out), r.result) << r.name;
    EXPECT_NEAR(out.x, r.out.x, 1e-9) << r.name;
    EXPECT_NEAR(out.y, r.out.y, 1e-9) << r.name;
  }
}

TEST(ThickArc, NormalisesToTheShortSweep) {
  // From 0.1 to 6.2: after normalisation it runs from 0.1 down to -0.0832.
  vertex_array_holder h(5);
  const Point P(0, 0);
  inner_arc(h, P, kRed, kRed, 0.05f, 0.1f, 6.2f, 10, 0, false, nullptr);
  ASSERT_GE(h.count, 4);
  const Point first = h.get(0), last = h.get(h.count - 2);
  EXPECT_NEAR(atan2(-first.y, first.x), 0.1, 1e-5);
  EXPECT_NEAR(atan2(-last.y, last.x), 6.2 - 2 * M_PI, 1e-5);
  EXPECT_EQ(h.count / 2, 5);  // 0.1, 0.05, 0, -0.05, -0.0832
  // The second vertex of each pair: radius r2 = 0 gives the centre.
  EXPECT_EQ(h.get(1).x, 0);
  EXPECT_EQ(h.get(1).y, 0);

  // With the skip-ends flag neither end angle is used.
  vertex_array_holder s(5);
  inner_arc(s, P, kRed, kRed, 0.05f, 0.1f, 6.2f, 10, 0, true, nullptr);
  EXPECT_EQ(s.count / 2, 3);
}

TEST(ThickArc, WideArcsStillReachTheirEnd) {
  // A width-300 round cap needs about 113 steps of 0.0279 rad for its half
  // circle; the pair limit widens the step instead of stopping short.
  const float dangle = get_PLJ_round_dangle(149.5f, 1.08f);
  vertex_array_holder h(5);
  const Point P(0, 0);
  inner_arc(h, P, kRed, kRed, dangle, 0.0f, 3.1f, 149.5f, 0, false, nullptr);
  EXPECT_LE(h.count / 2, kMaxArcPairs);
  const Point last = h.get(h.count - 2);
  EXPECT_NEAR(atan2(-last.y, last.x), 3.1, 1e-4);
  // Consecutive vertices stay evenly spaced.
  double prev = 0;
  for (int i = 2; i < h.count; i += 2) {
    const Point a = h.get(i - 2), b = h.get(i);
    const double d = hypot(b.x - a.x, b.y - a.y);
    if (i > 2 && i + 2 < h.count) {
      EXPECT_NEAR(d, prev, 1e-2);
    }
    prev = d;
  }
}

TEST(ThickHolder, GrowsAndJumps) {
  vertex_array_holder h(5);
  EXPECT_EQ(h.capacity, 5000);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(h.push(Point(i, -i), kRed), i);
  EXPECT_EQ(h.count, 6000);
  EXPECT_GT(h.capacity, 6000);
  EXPECT_EQ(h.get(5999).x, 5999);

  // jump: the last vertex repeated now, the next one stored twice.
  vertex_array_holder j(5);
  j.push(Point(1, 1), kRed);
  jump(j);
  j.push(Point(2, 2), kRed);
  ASSERT_EQ(j.count, 4);
  EXPECT_EQ(j.get(1).x, 1);
  EXPECT_EQ(j.get(2).x, 2);
  EXPECT_EQ(j.get(3).x, 2);
  // On a triangle holder jump does nothing; repeat on an empty one neither.
  vertex_array_holder t(4);
  t.repeat_last_push();
  EXPECT_EQ(t.count, 0);
  t.push(Point(1, 1), kRed);
  jump(t);
  EXPECT_EQ(t.count, 1);
  // The transparent flag clears alpha only.
  t.push(Point(3, 3), Color{0.2f, 0.4f, 0.6f, 0.8f}, true);
  const Color c = t.get_color(1);
  EXPECT_FLOAT_EQ(c.g, 0.4f);
  EXPECT_EQ(c.a, 0);
}

TEST(ThickHolder, StripAppendedToTrianglesGrowsForWhatItWrites) {
  // Regression: growth must count the 3 (n - 2) vertices a strip turns into,
  // not its n (a 4000-vertex strip writes 11994 into a 5000-vertex holder).
  vertex_array_holder strip(5);
  for (int i = 0; i < 4000; ++i) strip.push(Point(i, i % 2), kRed);
  vertex_array_holder tris(4);
  tris.push(strip);
  ASSERT_EQ(tris.count, 3 * 3998);
  EXPECT_GT(tris.capacity, tris.count);
  EXPECT_EQ(tris.get(3 * 3998 - 1).x, 3999);
  EXPECT_EQ(tris.get(3).x, 1);  // second triangle: 1, 2, 3

  // Pairings: a 2-vertex strip adds nothing; triangles into a strip nothing.
  vertex_array_holder two(5), target(4), s(5);
  two.push(Point(0, 0), kRed);
  two.push(Point(1, 1), kRed);
  target.push(two);
  EXPECT_EQ(target.count, 0);
  s.push(tris);
  EXPECT_EQ(s.count, 0);
  vertex_array_holder same(4);
  same.push(tris);
  EXPECT_EQ(same.count, tris.count);
}

TEST(ThickHolder, GrowthFailureDropsTheVertexOnly) {
  vertex_array_holder h(4);
  for (int i = 0; i < 4999; ++i) h.push(Point(i, 0), kRed);
  ASSERT_EQ(h.capacity, 5000);  // the next push has to grow
  const int before = h.count;
  thickline_test_fail_allocation(0);  // the next reallocation fails
  EXPECT_EQ(h.push(Point(1, 2), kRed), -1);
  EXPECT_EQ(h.count, before);
  EXPECT_EQ(h.capacity, 5000);
  thickline_test_fail_allocation(-1);
  EXPECT_EQ(h.push(Point(1, 2), kRed), before);
  EXPECT_EQ(h.get(4997).x, 4997);

  // A holder whose first arrays failed starts empty and grows on demand.
  thickline_test_fail_allocation(0);
  vertex_array_holder late(4);
  thickline_test_fail_allocation(-1);
  EXPECT_EQ(late.capacity, 0);
  EXPECT_EQ(late.push(Point(5, 5), kRed), 0);
  EXPECT_EQ(late.get(0).x, 5);
}

TEST(ThickOffsets, ThinAxisLinesSnapToPixelCentresInSegmentMode) {
  struct Row {
    const char* name;
    Point a, b;
    double w;
    bool seg;
    double ax, t, r;
  } rows[] = {
      {"vertical w1 on x=20", {20, 5}, {20, 40}, 1.0, true, 20.5, 0.5, 0},
      {"not in joint mode", {20, 5}, {20, 40}, 1.0, false, 20, 0.05, 0.768},
      {"wider lines stay", {20, 5}, {20, 40}, 1.5, true, 20, 0.215, 0.924},
      {"off the whole pixel", {20.25, 5}, {20.25, 40}, 1.0, true, 20.25, 0.05, 0.768},
  };
  for (const Row& row : rows) {
    Point a = row.a, b = row.b, T, R, C;
    double t = 0, r = 0;
    float len = 0;
    make_T_R_C(a, b, &T, &R, &C, row.w, nullptr, &r, &t, &len, row.seg);
    EXPECT_DOUBLE_EQ(a.x, row.ax) << row.name;
    EXPECT_DOUBLE_EQ(b.x, row.ax) << row.name;
    EXPECT_NEAR(t, row.t, 1e-9) << row.name;
    EXPECT_NEAR(r, row.r, 1e-9) << row.name;
    EXPECT_FLOAT_EQ(len, 35) << row.name;
    EXPECT_NEAR(T.length(), row.t, 1e-9) << row.name;
    EXPECT_NEAR(C.y, 1, 1e-12) << row.name;
  }
  // Horizontal: the y test. A zero-length segment: zero offsets, no division.
  Point a(3, 7), b(9, 7), T, R;
  double t, r;
  make_T_R_C(a, b, &T, &R, nullptr, 0.8, nullptr, &r, &t, nullptr, true);
  EXPECT_EQ(a.y, 7.5);
  Point z1(4, 4), z2(4, 4), C;
  make_T_R_C(z1, z2, &T, &R, &C, 8, nullptr, &r, &t, nullptr, false);
  EXPECT_TRUE(std::isfinite(T.x) && std::isfinite(T.y));
  EXPECT_EQ(T.length(), 0);
}

// A segment's anchor from a to b, red, of one width.
void set_red_segment(st_anchor* sa, Point a, Point b, double width) {
  sa->points[0] = a;
  sa->points[1] = b;
  sa->colors[0] = sa->colors[1] = kRed;
  sa->widths[0] = sa->widths[1] = width;
}

TEST(ThickSegment, RoundCappedSegmentVertexCounts) {
  // Width 1.5 from (10, 10) to (50, 10): t 0.215, r 0.924; 6 core and 12
  // fade vertices, then per round cap a fan and a fade ring of 7 arc pairs
  // each (step 0.6 / 1.139 over a little less than a half circle), a strip
  // of 4 * 7 + 8 vertices appended as 3 * 34 triangle vertices.
  st_anchor SA;
  set_red_segment(&SA, Point(10, 10), Point(50, 10), 1.5);
  polyline_opt opt{};
  opt.joint = PLJ_bevel;
  opt.cap = PLC_round;
  segment(SA, &opt, true, true, -1);
  const vertex_array_holder& h = SA.triangles;
  EXPECT_EQ(h.mode, 4);
  ASSERT_EQ(h.count, 18 + 2 * 3 * 34);
  // Core quad A, B, E, F with A = (10, 10 + t) (the left normal of +x).
  EXPECT_NEAR(h.get(0).x, 10, 1e-5);
  EXPECT_NEAR(h.get(0).y, 10.215, 1e-5);
  EXPECT_NEAR(h.get(1).y, 9.785, 1e-5);
  EXPECT_NEAR(h.get(5).x, 50, 1e-5);
  // Fade quad: Ar at t + r, transparent.
  EXPECT_NEAR(h.get(7).y, 10 + 0.215 + 0.924, 1e-5);
  EXPECT_EQ(h.get_color(7).a, 0);
  EXPECT_EQ(h.get_color(6).a, 1);
  // The caps stay within t + r of their end points.
  for (int i = 18; i < h.count; ++i) {
    const Point p = h.get(i);
    const double d = std::min(hypot(p.x - 10, p.y - 10), hypot(p.x - 50, p.y - 10));
    EXPECT_LE(d, 0.215 + 0.924 + 1e-4) << i;
  }
}

TEST(ThickSegment, ButtSquareAndRectEnds) {
  struct Row {
    int8_t cap;
    double core_start_x;  // where the opaque core begins
    double extent_x;      // how far the geometry reaches before the start
  } rows[] = {
      {PLC_butt, 11, 10},            // 1 px feather inside the end
      {PLC_square, 11 - 4.58, 10 - 4.58},  // out by t + r first
      {PLC_rect, 10, 9},             // core to the end, feather beyond
  };
  for (const Row& row : rows) {
    st_anchor SA;
    set_red_segment(&SA, Point(10, 10), Point(50, 10), 8);
    polyline_opt opt{};
    opt.cap = row.cap;
    segment(SA, &opt, true, true, -1);
    const vertex_array_holder& h = SA.triangles;
    ASSERT_EQ(h.count, 18 + 2 * 12) << int(row.cap);
    EXPECT_NEAR(h.get(0).x, row.core_start_x, 1e-5) << int(row.cap);
    double minx = 1e9;
    for (int i = 0; i < h.count; ++i) minx = std::min(minx, double(h.get(i).x));
    EXPECT_NEAR(minx, row.extent_x, 1e-5) << int(row.cap);
  }
}

TEST(ThickSegment, ThinWidthsScaleAlpha) {
  st_anchor SA;
  // Off the pixel grid (no snapping): t 0.05, r 0.768, alpha halved.
  set_red_segment(&SA, Point(0, 0.25), Point(30, 0.25), 0.5);
  segment(SA, nullptr, false, false, -1);
  ASSERT_EQ(SA.triangles.count, 18);
  EXPECT_FLOAT_EQ(SA.triangles.get_color(0).a, 0.5f);
  EXPECT_NEAR(SA.triangles.get(0).y, 0.3, 1e-6);
  EXPECT_NEAR(SA.triangles.get(7).y, 0.3 + 0.768, 1e-6);
  // On whole pixels the same line snaps to the pixel centre row, t 0.5.
  st_anchor S2;
  set_red_segment(&S2, Point(0, 3), Point(30, 3), 0.5);
  segment(S2, nullptr, false, false, -1);
  EXPECT_NEAR(S2.triangles.get(0).y, 4.0, 1e-6);
  EXPECT_NEAR(S2.triangles.get(1).y, 3.0, 1e-6);
}

}  // namespace
