// Thick-line joints: the kind decided per turn, the along scaling, the
// fallbacks (thin joints, exact reversals), short-segment repair, and the
// knife cuts.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "geometry/vaser_core.h"

using namespace VASEr;
using namespace VASEr::VASErin;

namespace {

const Color kRed = {1, 0, 0, 1};

struct JointRun {
  int result;
  st_polyline mid;
  std::vector<Point> v;
};

JointRun run_anchor(Point a, Point b, Point c, double w, int8_t joint, int8_t cap, bool cap_first = false,
                    bool cap_last = false) {
  st_anchor SA;
  SA.points[0] = a;
  SA.points[1] = b;
  SA.points[2] = c;
  for (int i = 0; i < 3; ++i) {
    SA.colors[i] = kRed;
    SA.widths[i] = w;
  }
  polyline_opt o{};
  o.joint = joint;
  o.cap = cap;
  JointRun r;
  r.result = anchor(SA, &o, cap_first, cap_last);
  r.mid = SA.lines[1];
  for (int i = 0; i < SA.triangles.count; ++i) r.v.push_back(SA.triangles.get(i));
  return r;
}

// Turn by deg degrees at (100, 100) coming from the left.
Point after_turn(double deg, double len) {
  const double a = deg * M_PI / 180;
  return Point(100 + len * cos(a), 100 + len * sin(a));
}

TEST(ThickJoint, KindsAndAlongScaling) {
  struct Row {
    const char* name;
    double turn_deg;  // 0 goes straight on, 180 turns back
    double w;
    int8_t joint, cap;
    int kind;
    double along_len;
  } rows[] = {
      {"90 bevel, butt: along full", 90, 10, PLJ_bevel, PLC_butt, PLJ_bevel, 1.0},
      {"45 bevel (c < 0): along x 0.01", 45, 10, PLJ_bevel, PLC_butt, PLJ_bevel, 0.01},
      {"10 miter stays miter", 10, 10, PLJ_miter, PLC_butt, PLJ_miter, 1.0},
      {"170 miter becomes bevel", 170, 10, PLJ_miter, PLC_butt, PLJ_bevel, 1.0},
      {"round joint: along x 0.01", 90, 10, PLJ_round, PLC_butt, PLJ_round, 0.01},
      {"round cap: along x 0.01", 90, 10, PLJ_miter, PLC_round, PLJ_miter, 0.01},
      {"nearly straight: miter forced", 0.5, 10, PLJ_round, PLC_butt, PLJ_miter, 0.01},
  };
  for (const Row& r : rows) {
    const JointRun j = run_anchor(Point(0, 100), Point(100, 100), after_turn(r.turn_deg, 100), r.w, r.joint, r.cap);
    EXPECT_EQ(j.result, 1) << r.name;
    EXPECT_EQ(j.mid.kind, r.kind) << r.name;
    EXPECT_NEAR(j.mid.along.length(), r.along_len, 1e-9) << r.name;
    EXPECT_EQ(j.v.size() % 3, 0u) << r.name;
  }
  // Nearly straight: the corner is the core offset itself.
  const JointRun s = run_anchor(Point(0, 100), Point(100, 100), after_turn(0.5, 100), 10, PLJ_bevel, PLC_butt);
  EXPECT_EQ(s.mid.corner.x, s.mid.core.x);
  EXPECT_EQ(s.mid.corner.y, s.mid.core.y);
}

TEST(ThickJoint, BevelAt90DegreesEmitsTheBevelTriangle) {
  // Core: 4 triangles; joint core (E2, E5, I); inner fades 2 quads, outer
  // fades 2 quads, bevel fade 1 quad: 5 + 5 * 2 triangles.
  const JointRun j = run_anchor(Point(0, 100), Point(100, 100), Point(100, 200), 10, PLJ_bevel, PLC_butt);
  EXPECT_EQ(j.v.size(), size_t(3 * (5 + 5 * 2)));
  // The outer corner of a 90 degree turn lies t away on both axes.
  EXPECT_NEAR(j.mid.corner.x, 4.5, 1e-9);
  EXPECT_NEAR(j.mid.corner.y, -4.5, 1e-9);
}

TEST(ThickJoint, FallbacksToSegments) {
  // Width 1 (F + W1 < 1.6): two plain segments, no cap at the joint.
  const JointRun thin = run_anchor(Point(0, 100), Point(100, 100), Point(100, 200), 1.0, PLJ_round, PLC_round);
  EXPECT_EQ(thin.result, 0);
  EXPECT_EQ(thin.v.size(), 2u * 18);
  // An exact reversal: one segment only.
  const JointRun back = run_anchor(Point(0, 100), Point(100, 100), Point(50, 100), 8, PLJ_bevel, PLC_butt);
  EXPECT_EQ(back.result, 0);
  EXPECT_EQ(back.v.size(), 18u);
}

TEST(ThickJoint, ReversalAddsNoCapWhereTheRunHasNone) {
  // Regression: the reversal forced a start cap at P0 even for an anchor
  // that starts at the midpoint of the previous segment.
  const JointRun back = run_anchor(Point(0, 100), Point(100, 100), Point(50, 100), 8, PLJ_bevel, PLC_round, false,
                                   false);
  ASSERT_EQ(back.result, 0);
  for (const Point& p : back.v) EXPECT_GE(p.x, -1e-6);
  // With the run's own start cap it is there.
  const JointRun capped = run_anchor(Point(0, 100), Point(100, 100), Point(50, 100), 8, PLJ_bevel, PLC_round, true,
                                     false);
  double minx = 1e9;
  for (const Point& p : capped.v) minx = std::min(minx, p.x);
  EXPECT_LT(minx, -3.5);
}

TEST(ThickJoint, ShortSecondSegmentReplacesTheInnerCorner) {
  // A sharp turn (170 degrees) onto a segment shorter than the core half
  // width: its far end line crosses the first segment's inner edges.
  const Point M(100, 100);
  const Point N = after_turn(170, 3);
  const JointRun j = run_anchor(Point(0, 100), M, N, 20, PLJ_bevel, PLC_butt);
  ASSERT_EQ(j.result, 1);
  EXPECT_TRUE(j.mid.core_degen);
  EXPECT_TRUE(j.mid.fade_degen);
  EXPECT_TRUE(j.mid.prev_full);
  // The replacement corner lies on the first segment's inner core edge.
  const double t = 2.5 + 0.5 * 14;
  EXPECT_NEAR(fabs(j.mid.degen_core_pt.y - 100), t, 1e-6);
  EXPECT_GE(j.mid.degen_core_pt.x, 0);
  EXPECT_LE(j.mid.degen_core_pt.x, 100);
  // Nothing lands at the screen origin or far away.
  for (const Point& p : j.v) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LT(hypot(p.x - M.x, p.y - M.y), 110);
  }
}

double area(const Point& a, const Point& b, const Point& c) { return fabs(Point::cross(b - a, c - a)) / 2; }
double part_area(const Point* p, int n) {
  if (n < 3) return 0;
  double s = area(p[0], p[1], p[2]);
  if (n == 4) s += area(p[1], p[2], p[3]);
  return s;
}

TEST(ThickKnife, TriangleCutsKeepTheArea) {
  const Point k0(0, 5), k1(10, 5);
  struct Row {
    const char* name;
    Point a, b, c;
    Point k2;
    int result, kept, cut;
  } rows[] = {
      {"none beyond", {0, 0}, {10, 0}, {5, 4}, {0, 9}, 0, 3, 0},
      {"one corner beyond", {0, 0}, {10, 0}, {5, 10}, {0, 9}, 1, 4, 3},
      {"two corners beyond", {0, 10}, {10, 10}, {5, 0}, {0, 9}, 2, 3, 4},
      {"all beyond", {0, 6}, {10, 6}, {5, 10}, {0, 9}, 3, 0, 3},
  };
  for (const Row& r : rows) {
    st_knife_cut ST;
    ST.kept[0] = r.a;
    ST.kept[1] = r.b;
    ST.kept[2] = r.c;
    for (int i = 0; i < 3; ++i) ST.kept_colors[i] = kRed;
    EXPECT_EQ(triangle_knife_cut(k0, k1, r.k2, nullptr, nullptr, ST), r.result) << r.name;
    EXPECT_EQ(ST.kept_count, r.kept) << r.name;
    EXPECT_EQ(ST.cut_count, r.cut) << r.name;
    EXPECT_NEAR(part_area(ST.kept, ST.kept_count) + part_area(ST.cut, ST.cut_count), area(r.a, r.b, r.c), 1e-9)
        << r.name;
    for (int i = 0; i < ST.kept_count; ++i) EXPECT_LE(ST.kept[i].y, 5 + 1e-9) << r.name;
  }
  // Knife colours colour the new corners by the position along the knife.
  st_knife_cut ST;
  ST.kept[0] = Point(0, 0);
  ST.kept[1] = Point(10, 0);
  ST.kept[2] = Point(5, 10);
  for (int i = 0; i < 3; ++i) ST.kept_colors[i] = kRed;
  const Color black = {0, 0, 0, 1}, white = {1, 1, 1, 1};
  ASSERT_EQ(triangle_knife_cut(k0, k1, Point(0, 9), &black, &white, ST), 1);
  EXPECT_NEAR(ST.kept_colors[2].g, ST.kept[2].x / 10, 1e-6);
}

TEST(ThickKnife, HolderCutCutsEachTriangleOnce) {
  // Regression: the holder cut re-read its growing count and cut its own
  // appended triangles, whose corners lie on the knife (and a parallel
  // re-cut put a vertex at the screen origin).
  vertex_array_holder h(4);
  for (int i = 0; i < 20; ++i) {
    const double x = 100 + 7 * i;
    h.push(Point(x, 90), kRed);
    h.push(Point(x + 6, 90), kRed);
    h.push(Point(x + 3, 120), kRed);
  }
  const Point k0(100, 100), k1(300, 100.0000001), k2(100, 200);
  vah_knife_cut(h, k0, k1, k2);
  EXPECT_EQ(h.count, 20 * 3 + 20 * 3);  // each triangle: a quad kept as two
  for (int i = 0; i < h.count; ++i) {
    const Point p = h.get(i);
    EXPECT_LE(p.y, 100 + 1e-4) << i;
    EXPECT_GT(p.x, 99) << i;
  }
  // Everything on k2's side collapses.
  vertex_array_holder all(4);
  all.push(Point(0, 150), kRed);
  all.push(Point(10, 150), kRed);
  all.push(Point(5, 160), kRed);
  vah_knife_cut(all, k0, k1, k2);
  ASSERT_EQ(all.count, 3);
  EXPECT_EQ(all.get(1).x, all.get(0).x);
  EXPECT_EQ(all.get(2).y, all.get(0).y);
}

TEST(ThickKnife, TenKnivesStayBounded) {
  vertex_array_holder in(4), out(4);
  in.push(Point(0, 0), kRed);
  in.push(Point(100, 0), kRed);
  in.push(Point(50, 100), kRed);
  Point k0[12], k1[12], k2[12];
  for (int k = 0; k < 12; ++k) {
    // Fans of knives through the triangle, each cutting off the far side.
    const double a = 0.3 + 0.2 * k;
    k0[k] = Point(50, 40);
    k1[k] = Point(50 + 100 * cos(a), 40 + 100 * sin(a));
    k2[k] = Point(50 + 10 * cos(a + M_PI / 2), 40 + 10 * sin(a + M_PI / 2));
  }
  vah_N_knife_cut(in, out, k0, k1, k2, nullptr, nullptr, 12);
  EXPECT_EQ(out.count % 3, 0);
  EXPECT_LE(out.count, 3 * 2 * 10 * 10);
  double sum = 0;
  for (int i = 0; i + 2 < out.count; i += 3) {
    sum += area(out.get(i), out.get(i + 1), out.get(i + 2));
    for (int j = 0; j < 3; ++j) {
      const Point p = out.get(i + j);
      EXPECT_GE(p.y, -1e-6);
      EXPECT_LE(p.y, 100 + 1e-6);
    }
  }
  EXPECT_LE(sum, 5000 + 1e-6);
  EXPECT_GT(sum, 0);
}

}  // namespace
