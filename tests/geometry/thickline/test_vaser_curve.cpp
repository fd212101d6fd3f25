// Curve chains, gradients and colour helpers.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include <agg_curves.h>

#include "geometry/vaser.h"
#include "geometry/vaser_curve.h"

using namespace VASEr;
using namespace VASEr::VASErin;

namespace {

void collect(void* obj, double x, double y) { static_cast<std::vector<Vec2>*>(obj)->push_back(Vec2{x, y}); }

TEST(ThickCurve, SubdivisionMatchesAgg) {
  struct Row {
    const char* name;
    double c[8];
  } rows[] = {
      {"s curve", {0, 0, 100, 0, 0, 100, 100, 100}},
      {"loop", {0, 0, 200, 100, -100, 100, 100, 0}},
      {"cusp", {0, 0, 100, 100, 0, 100, 100, 0}},
      {"collinear", {0, 0, 10, 0, 20, 0, 30, 0}},
      {"ends coincide", {5, 5, 60, -40, -50, -40, 5, 5}},
      {"large", {0, 0, 4000, 0, 4000, 3000, 8000, 3000}},
  };
  for (const Row& r : rows) {
    std::vector<Vec2> mine;
    curve4_div(r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7], 0.5, 0.2617993877991494, 5.0,
               collect, &mine);
    // The cusp limit of 5 rad never fires (turning angles are at most pi):
    // the same as AGG's curve with the cusp test off.
    agg::curve4_div agg_curve;
    agg_curve.approximation_scale(0.5);
    agg_curve.angle_tolerance(0.2617993877991494);
    agg_curve.cusp_limit(0);
    agg_curve.init(r.c[0], r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7]);
    std::vector<Vec2> theirs;
    double x, y;
    while (!agg::is_stop(agg_curve.vertex(&x, &y))) theirs.push_back(Vec2{x, y});
    ASSERT_EQ(mine.size(), theirs.size()) << r.name;
    for (size_t i = 0; i < mine.size(); ++i) {
      EXPECT_DOUBLE_EQ(mine[i].x, theirs[i].x) << r.name << " " << i;
      EXPECT_DOUBLE_EQ(mine[i].y, theirs[i].y) << r.name << " " << i;
    }
  }
}

TEST(ThickCurve, ChainSharesJointPointsAndCarriesColourAndWidth) {
  const Vec2 P[7] = {{0, 0}, {30, -20}, {60, 20}, {90, 0}, {120, -20}, {150, 20}, {180, 0}};
  const Color red = {1, 0, 0, 1};
  gradient_node stops[2];
  stops[0].position = 0;
  stops[0].stop_kind = GS_rgba;
  stops[0].stop_color = red;
  stops[1].position = 0;
  stops[1].stop_kind = GS_weight;
  stops[1].stop_width = 3;
  const gradient grad = {stops, 2, 0};
  polyline_buffer one, two;
  polybezier_evaluate(P, &grad, 4, nullptr, one);
  polybezier_evaluate(P, &grad, 7, nullptr, two);
  ASSERT_GT(one.path_count, 4);
  for (int i = 0; i < one.path_count; ++i) {
    EXPECT_EQ(one.path_colors[size_t(i)].r, 1);
    EXPECT_EQ(one.path_widths[size_t(i)], 3.0);
  }
  // The joint (90, 0) is in the path once.
  int joints = 0;
  for (const Vec2& p : two.path_points) joints += p.x == 90 && p.y == 0;
  EXPECT_EQ(joints, 1);
  EXPECT_EQ(size_t(two.path_count), two.path_lengths.size());
  for (size_t i = 1; i < two.path_lengths.size(); ++i) EXPECT_GT(two.path_lengths[i], two.path_lengths[i - 1]);
  // Fewer than 4 points: no curve.
  polyline_buffer none;
  polybezier_evaluate(P, &grad, 3, nullptr, none);
  EXPECT_EQ(none.path_count, 0);
  // A seed buffer is copied, not changed.
  const int one_count = one.path_count;
  polybezier_inopt in{};
  in.seed_buffer = &one;
  polyline_buffer seeded;
  polybezier_evaluate(P + 3, nullptr, 4, &in, seeded);
  EXPECT_EQ(seeded.path_count, two.path_count);
  EXPECT_EQ(one.path_count, one_count);

  // Drawn through the public entry: one polyline with a width per point.
  std::vector<polyline_record> recs;
  polyline_opt lo{};
  lo.joint = PLJ_bevel;
  lo.store_triangles = true;
  lo.store_target = &recs;
  const polybezier_opt bo = {&lo};
  polybezier(P, red, 3, 4, &bo);
  EXPECT_FALSE(recs.empty());
  for (polyline_record& r : recs) free(r.data);
  // Non-finite control points draw nothing (they would never flatten).
  recs.clear();
  const Vec2 bad[4] = {{0, 0}, {NAN, 1}, {2, 2}, {3, 3}};
  polybezier(bad, red, 3, 4, &bo);
  EXPECT_TRUE(recs.empty());
}

TEST(ThickCurve, GradientStops) {
  // A uniform path of 5 points over length 40.
  const double L[5] = {0, 10, 20, 30, 40};
  Color C[5] = {};
  double W[5] = {1, 1, 1, 1, 1};
  gradient_node s[4];
  s[0].position = 0;
  s[0].stop_kind = GS_rgba;
  s[0].stop_color = Color{1, 0, 0, 0.8f};
  s[1].position = 1;
  s[1].stop_kind = GS_rgba;
  s[1].stop_color = Color{0, 0, 1, 0.8f};
  s[2].position = 0.25;
  s[2].stop_kind = GS_weight;
  s[2].stop_width = 2;
  s[3].position = 0.75;
  s[3].stop_kind = GS_weight;
  s[3].stop_width = 6;
  const gradient g = {s, 4, 0};
  gradient_apply(&g, C, W, L, 5, 40);
  EXPECT_NEAR(C[2].r, 0.5, 1e-6);
  EXPECT_NEAR(C[2].g, 0.0, 1e-6);
  EXPECT_NEAR(C[2].b, 0.5, 1e-6);
  EXPECT_NEAR(C[2].a, 0.8, 1e-6);
  // Widths: before the first width stop its value, then interpolated,
  // beyond the last its value.
  EXPECT_DOUBLE_EQ(W[0], 2);
  EXPECT_DOUBLE_EQ(W[1], 2);
  EXPECT_DOUBLE_EQ(W[2], 4);
  EXPECT_DOUBLE_EQ(W[3], 6);
  EXPECT_DOUBLE_EQ(W[4], 6);

  // An alpha stop overrides the colour stop's alpha; unit 1 is in pixels.
  gradient_node t[3];
  t[0].position = 0;
  t[0].stop_kind = GS_rgb;
  t[0].stop_color = Color{0, 1, 0, 1};
  t[1].position = 40;
  t[1].stop_kind = GS_rgb;
  t[1].stop_color = Color{0, 1, 0, 1};
  t[2].position = 20;
  t[2].stop_kind = GS_alpha;
  t[2].stop_color = Color{0, 0, 0, 0.25f};
  const gradient g2 = {t, 3, 1};
  gradient_apply(&g2, C, W, L, 5, 40);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(C[i].g, 1) << i;
    EXPECT_FLOAT_EQ(C[i].a, 0.25f) << i;
  }
  // A zero-length path: every point at position 0, no NaN.
  const double Z[2] = {0, 0};
  gradient_apply(&g, C, W, Z, 2, 0);
  EXPECT_EQ(C[0].r, 1);
  EXPECT_FALSE(std::isnan(C[1].r));
}

TEST(ThickColour, HsvTable) {
  struct Row {
    float h, s, v;
    float r, g, b;
  } rows[] = {
      {0, 1, 1, 1, 0, 0},       {120, 1, 1, 0, 1, 0},      {240, 1, 1, 0, 0, 1},
      {359.9f, 1, 1, 1, 0, 0.0017f},  // just short of red, from the magenta side
      {360, 1, 1, 1, 0, 0},     // red again, not magenta
      {720, 1, 1, 1, 0, 0},     {-120, 1, 1, 0, 0, 1},
      {60, 0.5f, 0.8f, 0.8f, 0.8f, 0.4f},
      {200, 0, 0.3f, 0.3f, 0.3f, 0.3f},  // no saturation: grey
  };
  for (const Row& r : rows) {
    float R, G, B;
    HSVtoRGB(R, G, B, r.h, r.s, r.v);
    EXPECT_NEAR(R, r.r, 1e-3) << r.h;
    EXPECT_NEAR(G, r.g, 1e-3) << r.h;
    EXPECT_NEAR(B, r.b, 1e-3) << r.h;
    if (r.s > 0 && r.h >= 0 && r.h < 360) {
      float h, s, v;
      RGBtoHSV(R, G, B, h, s, v);
      EXPECT_NEAR(h, r.h, 0.05) << r.h;
      EXPECT_NEAR(s, r.s, 1e-4) << r.h;
      EXPECT_NEAR(v, r.v, 1e-5) << r.h;
    }
  }
  float h, s, v;
  RGBtoHSV(0, 0, 0, h, s, v);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0);
  RGBtoHSV(0.5f, 0.5f, 0.5f, h, s, v);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(s, 0);
  EXPECT_FLOAT_EQ(v, 0.5f);
  // A hue a hair below 0 never comes back as 360.
  RGBtoHSV(1, 0, 1e-8f, h, s, v);
  EXPECT_GE(h, 0);
  EXPECT_LT(h, 360);
}

TEST(ThickColour, TransferFunctionsAndHelpers) {
  struct Row {
    float in, exact_lin, approx_lin;
  } rows[] = {{0, 0, 0}, {0.04f, 0.04f / 12.92f, 0.000843f}, {0.5f, 0.214041f, 0.217638f}, {1, 1, 1}};
  for (const Row& r : rows) {
    Color c = {r.in, r.in, r.in, 0.3f};
    sRGBtolinear(&c, true);
    EXPECT_NEAR(c.r, r.exact_lin, 1e-5) << r.in;
    EXPECT_EQ(c.a, 0.3f);
    lineartosRGB(&c, true);
    EXPECT_NEAR(c.g, r.in, 1e-5) << r.in;
    Color d = {r.in, 0, 0, 1};
    sRGBtolinear(&d, false);
    EXPECT_NEAR(d.r, r.approx_lin, 1e-5) << r.in;
  }
  Color c = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(&Color_get(c, 0), &c.r);
  EXPECT_EQ(&Color_get(c, 1), &c.g);
  EXPECT_EQ(&Color_get(c, 2), &c.b);
  EXPECT_EQ(&Color_get(c, 7), &c.r);
  EXPECT_EQ(color_max(0.1f, 0.7f, 0.3f), 0.7f);
  EXPECT_EQ(color_min(0.1f, 0.7f, 0.3f), 0.1f);
  EXPECT_DOUBLE_EQ(grad_getstep(2, 6, 1, 4), 3);
}

}  // namespace
