// Geometric properties of the clipper on seeded random polygons: strip and
// contour areas against an independent even-odd integrator, the boolean
// identities, strip sizes, and a pixel fixture for cracks and overlaps.
#include <gtest/gtest.h>

#include <string>

#include <worldmap/clipper.h>
#include "tests/geometry/clipper/clip_reference.h"

namespace {

using clipref::Poly;
using clipref::Rng;

// Indexed by the same 0 to 3 that the loops cast to gpc_clip_op and hand to the reference, so the
// order here must follow that enum.
const char* kOpName[4] = {"diff", "int", "xor", "union"};

// kFamilies closes the list and is the count for the loops and the name table. A new family goes
// before it and needs both a name and a case in make, whose default branch adds no contour.
enum Family { kStar, kHoled, kScribble, kGrid, kRects, kFamilies };
const char* kFamilyName[kFamilies] = {"star", "holed", "scribble", "grid", "rects"};

// A polygon of the family in roughly [0, 64]^2.
Poly make(Family f, Rng& r) {
  Poly p;
  // Drawn before the switch for every family, even those that ignore the centre. Adding, removing
  // or moving a draw shifts the rest of the sequence, so a seed would then stand for a different
  // polygon.
  const double cx = r.uniform(20, 44), cy = r.uniform(20, 44);
  switch (f) {
    case kStar:
      p.contours.push_back(clipref::star(r, 3 + r.below(40), cx, cy, 5, 25));
      break;
    case kHoled:
      // The contours combine by even-odd: the part of the second inside the first is empty, and
      // the part of the optional third inside both is filled again. The third is shifted by one
      // unit so that it is not concentric with the others.
      p.contours.push_back(clipref::star(r, 3 + r.below(30), cx, cy, 18, 28));
      p.contours.push_back(clipref::star(r, 3 + r.below(12), cx, cy, 3, 12));
      if (r.below(2)) {
        p.contours.push_back(clipref::star(r, 3 + r.below(8), cx + 1, cy - 1, 1, 6));
      }
      break;
    case kScribble:
      p.contours.push_back(clipref::scribble(r, 3 + r.below(25), 4, 4, 60, 60));
      if (r.below(2)) p.contours.push_back(clipref::scribble(r, 3 + r.below(10), 10, 10, 50, 50));
      break;
    case kGrid:
      p.contours.push_back(clipref::grid(r, 3 + r.below(12), 8, 0, 0));
      for (auto& v : p.contours[0]) v.x *= 8, v.y *= 8;
      break;
    case kRects:
      for (int k = 0, n = 1 + r.below(4); k < n; ++k) {
        const int x0 = r.below(48), y0 = r.below(48);
        p.contours.push_back(clipref::rect(x0, y0, x0 + 4 + r.below(16), y0 + 4 + r.below(16)));
      }
      break;
    default:
      break;
  }
  return p;
}

// Relative-plus-absolute tolerance for f32 geometry of size ~64.
void expect_area(double want, double got, const std::string& what) {
  // The allowance scales with the expected value, so the order of the first two arguments matters.
  // An area of 1000 may be off by 0.002 + 0.1 = 0.102, while an expected area of zero still gets
  // 0.002.
  EXPECT_NEAR(want, got, 2e-3 + 1e-4 * fabs(want)) << what;
}

// A strip of n vertices holds n - 2 triangles, so one with fewer than three would draw nothing.
// These are EXPECT checks: a failure is recorded and the caller still goes on to its area check.
void expect_strips_well_formed(const gpc_strip_set& t, const std::string& what) {
  if (t.num_strips == 0) {
    EXPECT_EQ(nullptr, t.strip) << what;
  }
  for (int s = 0; s < t.num_strips; ++s) {
    EXPECT_GE(t.strip[s].num_vertices, 3) << what << " strip " << s;
    EXPECT_NE(nullptr, t.strip[s].vertex) << what;
  }
}

TEST(ClipperTriangulation, StripAreaEqualsEvenOddArea) {
  for (int f = 0; f < kFamilies; ++f) {
    for (int seed = 0; seed < 60; ++seed) {
      // Families are 1000 apart and seeds stay below 60, so no two cases share a seed: star uses 0
      // to 59, holed 1000 to 1059.
      Rng r(1000 * f + seed);
      Poly p = make(static_cast<Family>(f), r);
      gpc_shape s = p.shape();
      gpc_strip_set t{-1, nullptr};
      ASSERT_EQ(0, gpc_polygon_to_tristrip(&s, &t));
      const std::string what = std::string(kFamilyName[f]) + " seed " + std::to_string(seed);
      expect_strips_well_formed(t, what);
      expect_area(clipref::evenodd_area(s), clipref::strip_area(t), what);
      gpc_free_tristrip(&t);
    }
  }
}

// Every operation, both outputs, against the reference and the identities.
TEST(ClipperBooleans, AreasMatchReferenceAndIdentities) {
  for (int fa = 0; fa < kFamilies; ++fa) {
    for (int fb = 0; fb < kFamilies; ++fb) {
      for (int seed = 0; seed < 8; ++seed) {
        // One generator feeds both polygons in turn, so the second depends on how many draws the
        // first took. The factors keep the seeds distinct: scribble with grid at seed 1 gives 77 +
        // 262 + 51 + 100000 = 100390.
        Rng r(77 + 131 * fa + 17 * fb + 100000 * seed);
        Poly pa = make(static_cast<Family>(fa), r);
        Poly pb = make(static_cast<Family>(fb), r);
        gpc_shape a = pa.shape(), b = pb.shape();
        const std::string base = std::string(kFamilyName[fa]) + "/" + kFamilyName[fb] +
                                 " seed " + std::to_string(seed);
        double strip_area[4], poly_area[4];
        for (int op = 0; op < 4; ++op) {
          const std::string what = base + " " + kOpName[op];
          gpc_strip_set t{-1, nullptr};
          ASSERT_EQ(0, gpc_tristrip_clip(static_cast<gpc_clip_op>(op), &a, &b, &t));
          expect_strips_well_formed(t, what);
          strip_area[op] = clipref::strip_area(t);
          expect_area(clipref::op_area(op, a, b), strip_area[op], what + " strips");
          gpc_free_tristrip(&t);

          gpc_shape res{-1, nullptr, nullptr};
          ASSERT_EQ(0, gpc_polygon_clip(static_cast<gpc_clip_op>(op), &a, &b, &res));
          poly_area[op] = clipref::evenodd_area(res);
          expect_area(strip_area[op], poly_area[op], what + " contours");
          // Hole flags agree with the nesting: outer areas minus hole areas.
          double signed_sum = 0;
          for (int c = 0; c < res.num_contours; ++c) {
            EXPECT_GE(res.contour[c].num_vertices, 3) << what;
            // A view of a single contour that borrows its vertices from res, so it must not be
            // freed on its own. With a 10 x 10 outer contour and a 4 x 4 hole the sum is 100 - 16
            // = 84, the even-odd area of the pair; a wrong flag on the hole would give 116.
            gpc_shape one{1, nullptr, &res.contour[c]};
            const double ac = clipref::evenodd_area(one);
            signed_sum += res.hole[c] ? -ac : ac;
          }
          expect_area(poly_area[op], signed_sum, what + " hole flags");
          gpc_free_polygon(&res);
        }
        const double area_a = clipref::evenodd_area(a), area_b = clipref::evenodd_area(b);
        // The same three identities are applied to strips and contours. For two operands of area
        // 100 overlapping by 25 they require a union of 175, a difference of 75 and an xor of 150.
        for (const double* ar : {strip_area, poly_area}) {
          expect_area(area_a + area_b - ar[GPC_INT], ar[GPC_UNION], base + " union identity");
          expect_area(area_a - ar[GPC_INT], ar[GPC_DIFF], base + " difference identity");
          expect_area(ar[GPC_UNION] - ar[GPC_INT], ar[GPC_XOR], base + " xor identity");
        }
      }
    }
  }
}

// Rasterises the strips with a top-left rule: every pixel centre clearly
// inside the result is covered exactly once, and none is covered twice.
TEST(ClipperTriangulation, PixelFixtureHasNoCracksOrOverlaps) {
  const int w = 64, h = 64;
  int checked = 0;
  for (int f = 0; f < kFamilies; ++f) {
    for (int seed = 0; seed < 6; ++seed) {
      for (int op = 0; op < 4; ++op) {
        Rng r(5000 + 100 * f + 7 * seed + op);
        Poly pa = make(static_cast<Family>(f), r);
        Poly pb = make(static_cast<Family>((f + seed) % kFamilies), r);
        gpc_shape a = pa.shape(), b = pb.shape();
        gpc_strip_set t{-1, nullptr};
        ASSERT_EQ(0, gpc_tristrip_clip(static_cast<gpc_clip_op>(op), &a, &b, &t));
        std::vector<int> grid(static_cast<size_t>(w) * h, 0);
        for (int s = 0; s < t.num_strips; ++s) {
          const gpc_point* v = t.strip[s].vertex;
          // Vertex i opens the triangle i, i + 1, i + 2, so a strip of five vertices yields three
          // triangles, with the winding alternating from one to the next.
          for (int i = 0; i + 2 < t.strip[s].num_vertices; ++i) {
            clipref::raster_triangle(v[i], v[i + 1], v[i + 2], w, h, grid);
          }
        }
        int bad = 0;
        std::string rows;
        for (int j = h - 1; j >= 0; --j) {
          for (int i = 0; i < w; ++i) {
            const double px = i + 0.5, py = j + 0.5;
            const int got = grid[static_cast<size_t>(j) * w + i];
            // Centres within 0.001 of an input edge may fall on either side through rounding, so
            // their coverage is not compared with the reference. Double coverage is still an error
            // there, since the top-left rule gives a centre on a shared edge to one triangle only.
            const bool clear = clipref::edge_distance(a, px, py) > 1e-3 &&
                               clipref::edge_distance(b, px, py) > 1e-3;
            const int want = clipref::op_inside(op, clipref::inside(a, px, py),
                                                clipref::inside(b, px, py));
            char ch = got == 0 ? '.' : got == 1 ? '#' : '2';
            if (got > 1 || (clear && got != want)) {
              ++bad;
              ch = got > 1 ? 'X' : (want ? 'o' : '+');
            }
            rows += ch;
            ++checked;
          }
          rows += '\n';
        }
        EXPECT_EQ(0, bad) << kFamilyName[f] << " seed " << seed << " " << kOpName[op]
                          << "\n(X overlap, o crack, + spill)\n" << rows;
        gpc_free_tristrip(&t);
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// Degenerate arrangements: shared edges, shared vertices, touching corners,
// collinear overlaps and identical operands.
TEST(ClipperBooleans, CoincidentEdgesAndVertices) {
  struct Case {
    const char* name;
    clipref::Contour a, b;
  };
  // Only the shapes are listed; the expected areas come from the reference. Identical squares must
  // give 100 for intersection and union and 0 for the other two. The bow tie crosses itself at (5,
  // 5) and by even-odd covers two triangles of 25 each, so its area is 50.
  const Case cases[] = {
      {"side by side", clipref::rect(0, 0, 10, 10), clipref::rect(10, 0, 20, 10)},
      {"stacked", clipref::rect(0, 0, 10, 10), clipref::rect(0, 10, 10, 20)},
      {"corner touch", clipref::rect(0, 0, 10, 10), clipref::rect(10, 10, 20, 20)},
      {"identical", clipref::rect(0, 0, 10, 10), clipref::rect(0, 0, 10, 10)},
      {"inner", clipref::rect(0, 0, 10, 10), clipref::rect(2, 2, 8, 8)},
      {"half overlap of a side", clipref::rect(0, 0, 10, 10), clipref::rect(10, 5, 20, 15)},
      {"shared diagonal", {{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 10}, {0, 10}}},
      {"bow tie vs square", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, clipref::rect(2, 2, 8, 8)},
      {"cross", clipref::rect(0, 4, 12, 8), clipref::rect(4, 0, 8, 12)},
      {"spike into edge", {{0, 0}, {10, 0}, {5, 10}}, {{5, 0}, {15, 5}, {5, 10}}},
  };
  for (const Case& c : cases) {
    Poly pa, pb;
    pa.contours.push_back(c.a);
    pb.contours.push_back(c.b);
    gpc_shape a = pa.shape(), b = pb.shape();
    for (int op = 0; op < 4; ++op) {
      const std::string what = std::string(c.name) + " " + kOpName[op];
      gpc_strip_set t{-1, nullptr};
      ASSERT_EQ(0, gpc_tristrip_clip(static_cast<gpc_clip_op>(op), &a, &b, &t));
      expect_strips_well_formed(t, what);
      const double want = clipref::op_area(op, a, b);
      expect_area(want, clipref::strip_area(t), what);
      gpc_free_tristrip(&t);
      gpc_shape res{-1, nullptr, nullptr};
      ASSERT_EQ(0, gpc_polygon_clip(static_cast<gpc_clip_op>(op), &a, &b, &res));
      expect_area(want, clipref::evenodd_area(res), what + " contours");
      gpc_free_polygon(&res);
    }
  }
}

// Union of rectangles sharing edges comes back as one contour.
TEST(ClipperBooleans, UnionMergesAcrossSharedEdges) {
  Poly pa, pb;
  pa.contours.push_back(clipref::rect(0, 0, 10, 10));
  pb.contours.push_back(clipref::rect(10, 0, 20, 10));
  gpc_shape a = pa.shape(), b = pb.shape();
  gpc_shape res{-1, nullptr, nullptr};
  ASSERT_EQ(0, gpc_polygon_clip(GPC_UNION, &a, &b, &res));
  ASSERT_EQ(1, res.num_contours);
  // The common edge at x = 10 vanishes, and its end points go too because they lie in the middle
  // of straight sides: eight input vertices become the four corners of a 20 x 10 rectangle.
  EXPECT_EQ(4, res.contour[0].num_vertices);
  EXPECT_EQ(0, res.hole[0]);
  gpc_free_polygon(&res);

  // A frame: outer square minus inner square gives an outer contour and a
  // hole, counter-clockwise and clockwise.
  Poly pc, pd;
  pc.contours.push_back(clipref::rect(0, 0, 10, 10));
  pd.contours.push_back(clipref::rect(3, 3, 7, 7));
  gpc_shape c = pc.shape(), d = pd.shape();
  ASSERT_EQ(0, gpc_polygon_clip(GPC_DIFF, &c, &d, &res));
  ASSERT_EQ(2, res.num_contours);
  int holes = 0;
  // Adds up the flags so that the test does not depend on which of the two contours comes first.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(4, res.contour[k].num_vertices);
    holes += res.hole[k];
  }
  EXPECT_EQ(1, holes);
  gpc_free_polygon(&res);
}

// Thousands of tiny polygons on a 5 x 5 grid: doubled-back spikes, shared
// and overlapping edges, edges crossing bundles of coincident edges. Both
// outputs must keep the exact area (a contour left open at a bundle loses
// its whole area).
TEST(ClipperBooleans, DegenerateGridPolygons) {
  int checked = 0;
  for (int seed = 0; seed < 3000; ++seed) {
    Rng r(seed * 7 + 3);
    Poly pa, pb;
    pa.contours.push_back(clipref::grid(r, 3 + r.below(5), 4));
    pb.contours.push_back(clipref::grid(r, 3 + r.below(4), 4));
    if (r.below(3) == 0) pb.contours.push_back(clipref::grid(r, 3 + r.below(4), 4));
    gpc_shape a = pa.shape(), b = pb.shape();
    for (int op = 0; op < 4; ++op) {
      const double want = clipref::op_area(op, a, b);
      gpc_strip_set t{-1, nullptr};
      ASSERT_EQ(0, gpc_tristrip_clip(static_cast<gpc_clip_op>(op), &a, &b, &t));
      gpc_shape res{-1, nullptr, nullptr};
      ASSERT_EQ(0, gpc_polygon_clip(static_cast<gpc_clip_op>(op), &a, &b, &res));
      const double got_strips = clipref::strip_area(t);
      const double got_contours = clipref::evenodd_area(res);
      // Both results are measured and freed before the asserts, because a failing ASSERT returns
      // from the test at once.
      gpc_free_tristrip(&t);
      gpc_free_polygon(&res);
      // Tighter than expect_area, which would allow up to 0.0036 for the largest possible area of
      // 4 x 4 = 16.
      ASSERT_NEAR(want, got_strips, 1e-4) << "seed " << seed << " " << kOpName[op];
      ASSERT_NEAR(want, got_contours, 1e-4) << "seed " << seed << " " << kOpName[op];
      ++checked;
    }
  }
  EXPECT_EQ(12000, checked);
}

// Large self-intersecting inputs still triangulate to the even-odd area.
TEST(ClipperTriangulation, ManyCrossings) {
  for (int seed = 0; seed < 5; ++seed) {
    Rng r(seed + 900);
    Poly p;
    p.contours.push_back(clipref::scribble(r, 120, 0, 0, 64, 64));
    gpc_shape s = p.shape();
    gpc_strip_set t{-1, nullptr};
    ASSERT_EQ(0, gpc_polygon_to_tristrip(&s, &t));
    expect_strips_well_formed(t, "scribble");
    // Stays at 0.02 whatever the area, which is tighter than expect_area for results above 180.
    EXPECT_NEAR(clipref::evenodd_area(s), clipref::strip_area(t), 2e-2) << seed;
    gpc_free_tristrip(&t);
  }
}

}  // namespace
