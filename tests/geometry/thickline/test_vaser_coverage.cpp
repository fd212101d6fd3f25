// Thick lines judged by what they cover: each case is tessellated, its
// triangles rasterised into a 4x-sampled alpha grid, and the grid checked
// for spikes (coverage far from the line), cracks (holes inside the core,
// between segments, joints and runs), a continuous fringe (alpha falling
// monotonically across the band) and the band's width (the alpha integral
// across it within half a pixel of the requested width).
//
// WM_THICK_DUMP=dir writes each case's grid as a PGM for a look.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "geometry/vaser.h"
#include "geometry/vaser_core.h"
#include "tests/geometry/thickline/coverage_grid.h"

using namespace VASEr;
using thickline_test::CoverageGrid;
using thickline_test::seg_distance;

namespace {

// One thick-line case, with its points and width in pixels. check_cracks turns off only the crack
// scan; the spike, fringe and width checks still run. At width 1.5 that scan would test nothing,
// because t is 0.215 and the scan insets the core by 0.35.
struct Case {
  const char* name;
  std::vector<Vec2> pts;
  double w;
  int8_t joint, cap;
  bool check_cracks;
};

// Both end angles are included, so n must be at least 2 for the division by n - 1.
std::vector<Vec2> arc(double cx, double cy, double R, double a0, double a1, int n) {
  std::vector<Vec2> v;
  for (int i = 0; i < n; ++i) {
    const double a = a0 + (a1 - a0) * i / (n - 1);
    v.push_back(Vec2{cx + R * cos(a), cy + R * sin(a)});
  }
  return v;
}

// The list is rebuilt on each call, and the test body, the suite's range and the name generator
// all index into it. It must therefore come out in the same order each time, with names that stay
// distinct once punctuation is replaced.
std::vector<Case> cases() {
  std::vector<Case> c = {
      {"segment w8 round", {{10.3, 20.7}, {60.1, 35.2}}, 8, PLJ_bevel, PLC_round, true},
      {"segment w8 butt", {{10.3, 20.7}, {60.1, 35.2}}, 8, PLJ_bevel, PLC_butt, true},
      {"segment w8 square", {{10.3, 20.7}, {60.1, 35.2}}, 8, PLJ_bevel, PLC_square, true},
      {"L turn w10 bevel", {{10.3, 10.3}, {60.3, 10.3}, {60.3, 60.3}}, 10, PLJ_bevel, PLC_butt, true},
      {"L turn w10 miter", {{10.3, 10.3}, {60.3, 10.3}, {60.3, 60.3}}, 10, PLJ_miter, PLC_butt, true},
      {"L turn w10 round", {{10.3, 10.3}, {60.3, 10.3}, {60.3, 60.3}}, 10, PLJ_round, PLC_round, true},
      {"acute w8 bevel", {{10.2, 40.6}, {60.2, 40.6}, {25.6, 60.6}}, 8, PLJ_bevel, PLC_butt, true},
      {"acute w8 round", {{10.2, 40.6}, {60.2, 40.6}, {25.6, 60.6}}, 8, PLJ_round, PLC_round, true},
      {"zigzag w6 miter", {{10, 10}, {25, 40}, {40, 10}, {55, 40}, {70, 10}}, 6, PLJ_miter, PLC_butt, true},
      {"zigzag w6 round", {{10, 10}, {25, 40}, {40, 10}, {55, 40}, {70, 10}}, 6, PLJ_round, PLC_round, true},
      {"gentle arc w10", arc(60, 60, 45, -2.5, -0.4, 30), 10, PLJ_round, PLC_round, true},
      {"straight then turn w12", {{10, 20}, {30, 20.5}, {50, 21}, {70, 21.5}, {70, 60}, {72, 80}}, 12, PLJ_bevel,
       PLC_butt, true},
      {"short middle w20", {{10, 50}, {80, 50}, {78, 53}, {20, 90}}, 20, PLJ_bevel, PLC_butt, false},
      {"thin w1.5 round", {{10.5, 10.5}, {40.5, 30.2}, {70.5, 10.5}}, 1.5, PLJ_round, PLC_round, false},
      {"w3 round", {{10.5, 10.5}, {40.5, 30.2}, {70.5, 10.5}}, 3, PLJ_round, PLC_round, true},
  };
  // The arc ends near (35.4, 81.8). The added leg to (10, 20) turns by about 48 degrees there,
  // against about 9 degrees at each of the arc's own joints.
  std::vector<Vec2> kink = arc(50, 50, 35, 0.2, 2.0, 12);
  kink.push_back(Vec2{10, 20});
  c.push_back({"arc with a kink w12", kink, 12, PLJ_round, PLC_round, true});
  return c;
}

// The holder is in mode 4, plain triangles, which is the layout add_triangles reads. t is the half
// width of the opaque core and r the width of the fade outside it.
struct Tessellated {
  VASErin::vertex_array_holder tris{4};
  double t = 0, r = 0;
};

// Fills out's own holder through target_holder. t and r come from the width table, so the test's
// limits follow the same table row as the requested width.
void tessellate(const Case& c, Tessellated& out) {
  polyline_tess_opt tess{};
  tess.tessellate_only = true;
  tess.target_holder = &out.tris;
  polyline_opt o{};
  o.joint = c.joint;
  o.cap = c.cap;
  o.tess_options = &tess;
  polyline(c.pts.data(), Color{0, 0, 1, 1}, c.w, int(c.pts.size()), &o);
  VASErin::determine_t_r(c.w, out.t, out.r);
}

// Takes the nearest segment, so the distance is round about end points and corners. With fewer
// than two points it stays at 1e30.
double poly_distance(const std::vector<Vec2>& p, double x, double y) {
  double d = 1e30;
  for (size_t i = 0; i + 1 < p.size(); ++i) d = std::min(d, seg_distance(x, y, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y));
  return d;
}

// Does nothing when the variable is unset or the file can't be opened, so the directory must
// already exist.
void dump(const Case& c, const CoverageGrid& g) {
  const char* dir = getenv("WM_THICK_DUMP");
  if (!dir) return;
  std::string name = std::string(dir) + "/" + c.name + ".pgm";
  for (char& ch : name)
    if (ch == ' ') ch = '_';
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P5 %d %d 255\n", g.samples_x(), g.samples_y());
  // Coverage is drawn dark on white: alpha 1 writes 0, alpha 0.5 writes 128 and alpha 0 writes
  // 255.
  for (int j = 0; j < g.samples_y(); ++j)
    for (int i = 0; i < g.samples_x(); ++i) fputc(int(255 * (1 - g.at(i, j)) + 0.5), f);
  fclose(f);
}

class ThickCoverage : public ::testing::TestWithParam<int> {};

TEST_P(ThickCoverage, NoSpikesNoCracksContinuousFringe) {
  const Case c = cases()[size_t(GetParam())];
  Tessellated tz;
  tessellate(c, tz);
  ASSERT_GT(tz.tris.count, 0) << c.name;
  const double t = tz.t, r = tz.r, tr = t + r;
  // This has to come before rasterising: the grid drops a triangle whose area is not finite, so a
  // bad vertex could otherwise pass as missing coverage.
  for (int i = 0; i < tz.tris.count; ++i) {
    const VASErin::Point p = tz.tris.get(i);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
  }

  double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
  for (const Vec2& p : c.pts) {
    minx = std::min(minx, p.x);
    miny = std::min(miny, p.y);
    maxx = std::max(maxx, p.x);
    maxy = std::max(maxy, p.y);
  }
  // Room for a miter of the sharpest turn.
  const double margin = 6 * tr + 8;
  // The origin is floored to a whole pixel and the size truncated, which can cost the far side
  // nearly 2 px; the 8 px in the margin absorbs that.
  CoverageGrid g(floor(minx - margin), floor(miny - margin), int(maxx - minx + 2 * margin),
                 int(maxy - miny + 2 * margin), 4);
  g.add_triangles(tz.tris.xy, tz.tris.rgba, tz.tris.count);
  // Dumped ahead of the coverage checks so that a case failing them still leaves its picture.
  dump(c, g);

  // Spikes: coverage stays within the band, its fringe and the 1 px the
  // joints overlap by; a miter reaches out to its corner.
  const double cap_reach = c.cap == PLC_square ? tr * M_SQRT2 : tr;
  int spikes = 0;
  for (int j = 0; j < g.samples_y(); ++j) {
    for (int i = 0; i < g.samples_x(); ++i) {
      if (g.at(i, j) <= 0.004f) continue;
      const double x = g.sx(i), y = g.sy(j);
      const double d = poly_distance(c.pts, x, y);
      bool ok = d <= std::max(cap_reach, tr) + 1.1;
      // A miter tip lies (t + r) / sin(interior / 2) from its corner. For the width 10 L turn that
      // is 5.58 / sin(45 degrees) = 7.89 px, plus the 1.1 px slack. Repeated points would give a
      // zero length here.
      for (size_t k = 1; !ok && c.joint == PLJ_miter && k + 1 < c.pts.size(); ++k) {
        const double ux = c.pts[k].x - c.pts[k - 1].x, uy = c.pts[k].y - c.pts[k - 1].y;
        const double vx = c.pts[k + 1].x - c.pts[k].x, vy = c.pts[k + 1].y - c.pts[k].y;
        const double interior = M_PI - acos((ux * vx + uy * vy) / (hypot(ux, uy) * hypot(vx, vy)));
        ok = hypot(x - c.pts[k].x, y - c.pts[k].y) <= tr / sin(interior / 2) + 1.1;
      }
      // Every stray sample is counted, but only the first five are reported.
      if (!ok && spikes++ < 5) ADD_FAILURE() << c.name << ": coverage " << g.at(i, j) << " at (" << x << ", " << y
                                              << "), " << d << " px from the line";
    }
  }
  EXPECT_EQ(spikes, 0) << c.name;

  // Cracks: inside each segment's core, and round joints' and caps' discs.
  if (c.check_cracks) {
    // Keeps the tested area off the core's edge, where samples already mix with the fade.
    const double inset = 0.35;
    int cracks = 0;
    const size_t n = c.pts.size();
    for (int j = 0; j < g.samples_y(); ++j) {
      for (int i = 0; i < g.samples_x(); ++i) {
        const double x = g.sx(i), y = g.sy(j);
        bool inside = false;
        // s runs along the segment and q across it. At width 8, samples with |q| up to 3.15 must
        // be opaque; a butt end starts the test 1.35 px in, while inner ends are tested right up
        // to the joint.
        for (size_t k = 0; k + 1 < n && !inside; ++k) {
          const Vec2 a = c.pts[k], b = c.pts[k + 1];
          const double len = hypot(b.x - a.x, b.y - a.y);
          const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
          const double s = (x - a.x) * ux + (y - a.y) * uy;
          const double q = -(x - a.x) * uy + (y - a.y) * ux;
          // Butt ends keep a 1 px feather inside the end.
          const double s0 = k == 0 && c.cap == PLC_butt ? 1 + inset : 0;
          const double s1 = k + 2 == n && c.cap == PLC_butt ? len - 1 - inset : len;
          inside = s >= s0 && s <= s1 && fabs(q) <= t - inset;
        }
        // Round caps and joints must also fill a disc about their point, which covers the outer
        // side of a turn that no segment's rectangle reaches.
        for (size_t k = 0; k < n && !inside; ++k) {
          const bool end = k == 0 || k + 1 == n;
          if ((end && c.cap == PLC_round) || (!end && c.joint == PLJ_round))
            inside = hypot(x - c.pts[k].x, y - c.pts[k].y) <= t - inset;
        }
        if (inside && g.at(i, j) < 0.98f && cracks++ < 5)
          ADD_FAILURE() << c.name << ": crack, coverage " << g.at(i, j) << " at (" << x << ", " << y << ")";
      }
    }
    EXPECT_EQ(cracks, 0) << c.name;
  }

  // Fringe and width across the middle of each long segment.
  for (size_t k = 0; k + 1 < c.pts.size(); ++k) {
    const Vec2 a = c.pts[k], b = c.pts[k + 1];
    const double len = hypot(b.x - a.x, b.y - a.y);
    // Short pieces have no section clear of their ends. The gentle arc's chords, about 3.3 px
    // against a limit of 26.3, are all skipped.
    if (len < 4 * tr + 4) continue;
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    // Only sections that no other segment comes near.
    bool alone = true;
    // Walks the section in half-pixel steps; a neighbour's band reaching it would add to the
    // integral and break the falling fringe.
    for (size_t m = 0; m + 1 < c.pts.size() && alone; ++m) {
      if (m == k) continue;
      for (double u = -(tr + 3); u <= tr + 3 && alone; u += 0.5)
        alone = seg_distance(cx - uy * u, cy + ux * u, c.pts[m].x, c.pts[m].y, c.pts[m + 1].x, c.pts[m + 1].y) >
                tr + 1.5;
    }
    if (!alone) continue;
    const double step = 0.01;
    double integral = 0;
    // The core adds 2t and the two linear fades r / 2 each, so the sum should be near 2t + r: 7 +
    // 1.08 = 8.08 for width 8.
    for (double u = -(tr + 3); u <= tr + 3; u += step) integral += g.at_point(cx - uy * u, cy + ux * u) * step;
    EXPECT_NEAR(integral, c.w, 0.5) << c.name << " segment " << k;
    for (int side = -1; side <= 1; side += 2) {
      float prev = g.at_point(cx, cy);
      // Walks outwards one sample spacing at a time. The 0.08 allowance is for nearest-sample
      // lookup, which makes alpha uneven on slanted lines; a larger rise means a seam or a second
      // layer in the fringe.
      for (double u = 0.25; u <= tr + 3; u += 0.25) {
        const float a_u = g.at_point(cx - uy * u * side, cy + ux * u * side);
        EXPECT_LE(a_u, prev + 0.08f) << c.name << " segment " << k << " at " << u * side;
        if (u >= tr + 0.5) {
          EXPECT_LT(a_u, 0.01f) << c.name << " segment " << k << " at " << u * side;
        }
        prev = a_u;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThickCoverage, ::testing::Range(0, int(cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string n = cases()[size_t(info.param)].name;
                           // Test names may hold only letters, digits and underscores, so "thin
                           // w1.5 round" becomes "thin_w1_5_round".
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
