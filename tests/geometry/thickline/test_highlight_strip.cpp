// Highlight strips: exact records for the two-point and the corner cases,
// caps and reversals, the alpha pattern, failures, and coverage of an
// L-shaped strip on the sample grid.
#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <vector>

#include "geometry/highlight_strip.h"
#include "geometry/thickline_test_control.h"
#include "tests/geometry/thickline/coverage_grid.h"

using PlGen::polyline_record;
using PlGen::polylinegenerate;

namespace {

const glm::fvec4 kBlue(0, 0, 1, 1);

struct Records {
  std::vector<polyline_record> v;
  ~Records() { polylinegenerate::free_polyline(&v); }
};

std::vector<glm::fvec2> xy_of(const polyline_record& r) {
  std::vector<glm::fvec2> out;
  for (int i = 0; i < r.count; ++i) out.push_back(glm::fvec2(r.data[2 * i], r.data[2 * i + 1]));
  return out;
}
float alpha_of(const polyline_record& r, int i) { return r.data[2 * r.count + 4 * i + 3]; }

void expect_points(const polyline_record& r, const std::vector<glm::fvec2>& want, const char* what) {
  ASSERT_GE(r.count, int(want.size())) << what;
  const std::vector<glm::fvec2> got = xy_of(r);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << what << " vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << what << " vertex " << i;
  }
}

TEST(HighlightStrip, TwoHorizontalPoints) {
  // Width 2: t 0.38, r 1.08. Either point order gives the same records.
  for (int order = 0; order < 2; ++order) {
    polylinegenerate gen;
    Records recs;
    glm::fvec2 pts[2] = {glm::fvec2(0, 0), glm::fvec2(10, 0)};
    if (order) std::swap(pts[0], pts[1]);
    ASSERT_EQ(gen.polyline(pts, kBlue, 2, 2, &recs.v), 0);
    ASSERT_EQ(recs.v.size(), 2u);
    EXPECT_EQ(recs.v[0].mode, 5);
    EXPECT_EQ(recs.v[0].count, 6);
    expect_points(recs.v[0], {{-0.38f, 0}, {0, -0.38f}, {0, 0.38f}, {10, -0.38f}, {10, 0.38f}, {10.38f, 0}}, "core");
    EXPECT_EQ(recs.v[1].mode, 5);
    EXPECT_EQ(recs.v[1].count, 14);
    expect_points(recs.v[1], {{-0.38f, 0}, {-1.46f, 0}, {0, -0.38f}, {0, -1.46f}, {10, -0.38f}, {10, -1.46f},
                              {10.38f, 0}, {11.46f, 0}, {10, 0.38f}, {10, 1.46f}, {0, 0.38f}, {0, 1.46f},
                              {-0.38f, 0}, {-1.46f, 0}},
                  "fade ring");
    for (int i = 0; i < 14; ++i) EXPECT_EQ(alpha_of(recs.v[1], i), i % 2 ? 0.0f : 1.0f) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(alpha_of(recs.v[0], i), 1.0f) << i;
  }
}

TEST(HighlightStrip, TwoPointClassification) {
  struct Row {
    const char* name;
    glm::fvec2 a, b;
    glm::fvec2 first_core;
  } rows[] = {
      // dy truncates to 0: horizontal, y offsets around 0 and 0.4.
      {"slight slope is horizontal", {0, 0}, {10, 0.4f}, {-0.38f, 0}},
      {"exact vertical", {5, 10}, {5, 0}, {5, -0.38f}},
      {"steep is vertical", {0, 0}, {3, 10}, {0, -0.38f}},
  };
  for (const Row& r : rows) {
    polylinegenerate gen;
    Records recs;
    const glm::fvec2 pts[2] = {r.a, r.b};
    ASSERT_EQ(gen.polyline(pts, kBlue, 2, 2, &recs.v), 0) << r.name;
    ASSERT_EQ(recs.v.size(), 2u) << r.name;
    expect_points(recs.v[0], {r.first_core}, r.name);
  }
  polylinegenerate gen;
  Records recs;
  const glm::fvec2 pts[2] = {glm::fvec2(0, 0), glm::fvec2(10, 0.4f)};
  gen.polyline(pts, kBlue, 2, 2, &recs.v);
  const std::vector<glm::fvec2> core = xy_of(recs.v[0]);
  EXPECT_NEAR(core[3].y, 0.4f - 0.38f, 1e-6);
  EXPECT_NEAR(core[5].y, 0.4f, 1e-6);
}

TEST(HighlightStrip, CornerOfThreePoints) {
  polylinegenerate gen;
  Records recs;
  const glm::fvec2 pts[3] = {glm::fvec2(0, 0), glm::fvec2(10, 0), glm::fvec2(10, 10)};
  ASSERT_EQ(gen.polyline(pts, kBlue, 2, 3, &recs.v), 0);
  ASSERT_EQ(recs.v.size(), 4u);
  const int modes[4] = {5, 5, 5, 4}, counts[4] = {8, 8, 8, 30};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(recs.v[size_t(i)].mode, modes[i]) << i;
    EXPECT_EQ(recs.v[size_t(i)].count, counts[i]) << i;
  }
  expect_points(recs.v[0], {{0, 0.38f}, {0, -0.38f}, {10, 0.38f}, {10, -0.38f}, {9.62f, 0}, {10.38f, 0},
                            {9.62f, 10}, {10.38f, 10}},
                "core");
  expect_points(recs.v[1], {{0, 0.38f}, {0, 1.46f}}, "band A");
  expect_points(recs.v[2], {{0, -0.38f}, {0, -1.46f}}, "band B");
  // Cap alphas in vertex order.
  const float a[15] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0};
  for (int i = 0; i < 30; ++i) EXPECT_EQ(alpha_of(recs.v[3], i), a[i % 15]) << i;
  // Start cap tip behind p0, end cap tip past p2.
  expect_points(recs.v[3], {{-0.38f, 0}}, "start cap");
  EXPECT_NEAR(recs.v[3].data[2 * 15 + 1], 10.38f, 1e-5);
}

TEST(HighlightStrip, ReversalAddsACapAndFlips) {
  polylinegenerate gen;
  Records recs;
  const glm::fvec2 pts[3] = {glm::fvec2(0, 0), glm::fvec2(10, 0), glm::fvec2(5, 0)};
  ASSERT_EQ(gen.polyline(pts, kBlue, 2, 3, &recs.v), 0);
  ASSERT_EQ(recs.v.size(), 4u);
  EXPECT_EQ(recs.v[3].count, 45);
  // After the reversal the core pair is flipped: band A stays on +y.
  expect_points(recs.v[0], {{0, 0.38f}, {0, -0.38f}, {10, 0.38f}, {10, -0.38f}, {5, 0.38f}, {5, -0.38f}}, "core");
  // The reversal cap's tip lies beyond the turning point.
  EXPECT_NEAR(recs.v[3].data[2 * 15], 10.38f, 1e-5);
}

TEST(HighlightStrip, WidthTableEnds) {
  struct Row {
    double w;
    float t, r;
  } rows[] = {{0.5, 0.05f, 0.768f}, {7, 3.0f, 1.08f}, {0, 0.05f, 0.768f}};
  for (const Row& row : rows) {
    polylinegenerate gen;
    Records recs;
    const glm::fvec2 pts[2] = {glm::fvec2(0, 0.25f), glm::fvec2(10, 0.25f)};
    ASSERT_EQ(gen.polyline(pts, kBlue, row.w, 2, &recs.v), 0);
    expect_points(recs.v[0], {{-row.t, 0.25f}}, "core");
    expect_points(recs.v[1], {{-row.t, 0.25f}, {-row.t - row.r, 0.25f}}, "ring");
  }
}

TEST(HighlightStrip, ResultsAndFailures) {
  polylinegenerate gen;
  Records recs;
  const glm::fvec2 pts[3] = {glm::fvec2(0, 0), glm::fvec2(10, 0), glm::fvec2(10, 10)};
  EXPECT_EQ(gen.polyline(nullptr, kBlue, 2, 3, &recs.v), -1);
  EXPECT_EQ(gen.polyline(pts, kBlue, 2, 3, nullptr), -1);
  EXPECT_EQ(gen.polyline(pts, kBlue, 2, 1, &recs.v), 0);
  EXPECT_TRUE(recs.v.empty());
  // A negative width has no core or fade width: refused, nothing added.
  EXPECT_EQ(gen.polyline(pts, kBlue, -1, 3, &recs.v), -1);
  EXPECT_EQ(gen.polyline(pts, kBlue, std::numeric_limits<double>::quiet_NaN(), 3, &recs.v), -1);
  const glm::fvec2 bad[2] = {glm::fvec2(0, 0), glm::fvec2(std::numeric_limits<float>::infinity(), 0)};
  EXPECT_EQ(gen.polyline(bad, kBlue, 2, 2, &recs.v), -1);
  EXPECT_TRUE(recs.v.empty());

  // Records are appended, never cleared.
  ASSERT_EQ(gen.polyline(pts, kBlue, 2, 2, &recs.v), 0);
  ASSERT_EQ(gen.polyline(pts, kBlue, 2, 3, &recs.v), 0);
  EXPECT_EQ(recs.v.size(), 6u);

  // Regression: a lost output block is a failure, whatever the input, and
  // no record of that call is added.
  size_t expect = recs.v.size();
  for (int count : {2, 3}) {
    for (int fail = 0; fail < 4; ++fail) {
      const glm::fvec2 slanted[3] = {glm::fvec2(0, 0), glm::fvec2(10, 3), glm::fvec2(12, 20)};
      thickline_test_fail_allocation(fail);
      const int res = gen.polyline(slanted, kBlue, 3, count, &recs.v);
      const bool hit = thickline_test_fail_allocation(-1) > fail;
      EXPECT_EQ(res, hit ? -1 : 0) << count << " " << fail;
      if (!hit) expect += count == 2 ? 2 : 4;
      EXPECT_EQ(recs.v.size(), expect) << count << " " << fail;
    }
  }
  // The generator stays usable.
  EXPECT_EQ(gen.polyline(pts, kBlue, 2, 3, &recs.v), 0);
  EXPECT_EQ(recs.v.size(), expect + 4);
  EXPECT_EQ(polylinegenerate::free_polyline(&recs.v), 0);
  EXPECT_TRUE(recs.v.empty());
}

TEST(HighlightStrip, CoverageOfAnLShape) {
  // Width 6 (t 2.5, r 1.08) through two corners: each leg's core opaque up
  // to the corner point (the corners themselves are cut diagonally), the
  // fringe falls to 0 at t + r.
  polylinegenerate gen;
  Records recs;
  const glm::fvec2 pts[4] = {glm::fvec2(10.5f, 10.5f), glm::fvec2(50.5f, 10.5f), glm::fvec2(50.5f, 50.5f),
                             glm::fvec2(20.5f, 50.5f)};
  ASSERT_EQ(gen.polyline(pts, kBlue, 6, 4, &recs.v), 0);
  thickline_test::CoverageGrid g(0, 0, 64, 64, 4);
  for (const polyline_record& r : recs.v) g.add_primitive(r.mode, r.data, r.data + 2 * r.count, r.count);
  const double t = 2.5, tr = 3.58;
  int cracks = 0, spikes = 0;
  for (int j = 0; j < g.samples_y(); ++j) {
    for (int i = 0; i < g.samples_x(); ++i) {
      const double x = g.sx(i), y = g.sy(j);
      double d = 1e9;
      for (int k = 0; k < 3; ++k)
        d = std::min(d, thickline_test::seg_distance(x, y, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y));
      const float a = g.at(i, j);
      bool in_leg = false;
      for (int k = 0; k < 3; ++k) {
        const double x0 = std::min(pts[k].x, pts[k + 1].x), x1 = std::max(pts[k].x, pts[k + 1].x);
        const double y0 = std::min(pts[k].y, pts[k + 1].y), y1 = std::max(pts[k].y, pts[k + 1].y);
        const double in = t - 0.35;
        in_leg = in_leg || (x0 == x1 ? fabs(x - x0) <= in && y >= y0 && y <= y1
                                     : fabs(y - y0) <= in && x >= x0 && x <= x1);
      }
      if (in_leg && a < 0.98f) ++cracks;
      // The axis-aligned band is a square band: corners reach t * sqrt(2).
      if (d > tr * M_SQRT2 + 0.3 && a > 0.004f) ++spikes;
    }
  }
  EXPECT_EQ(cracks, 0);
  EXPECT_EQ(spikes, 0);
  // Across the first leg: alpha 1 inside t, falling to 0 at t + r.
  EXPECT_GT(g.at_point(30, 10.5 + 2.2), 0.98f);
  EXPECT_NEAR(g.at_point(30, 10.5 + 2.5 + 0.54), 0.5f, 0.1f);
  EXPECT_LT(g.at_point(30, 10.5 + 3.7), 0.01f);
}

}  // namespace
