// The clipper's listed examples, empty-operand rules, record handling, the
// text format and allocation failures.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <worldmap/clipper.h>
#include "geometry/gpc_test_control.h"
#include "tests/geometry/clipper/clip_reference.h"

namespace {

using clipref::Contour;
using clipref::Poly;

// Copies the contours into a Poly whose view and holes are still empty. Keep the result in a named
// variable and call shape() on that: the gpc_shape it returns points into the Poly's vectors and
// is valid only while they live unchanged.
Poly poly(std::initializer_list<Contour> cs) {
  Poly p;
  p.contours.assign(cs.begin(), cs.end());
  return p;
}

TEST(ClipperExamples, UnitSquareIsOneStripOfFour) {
  Poly p = poly({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
  gpc_shape s = p.shape();
  // The count starts at -1, a value no successful call leaves, so a call that never wrote its
  // result would show up here.
  gpc_strip_set t{-1, nullptr};
  ASSERT_EQ(0, gpc_polygon_to_tristrip(&s, &t));
  ASSERT_EQ(1, t.num_strips);
  ASSERT_EQ(4, t.strip[0].num_vertices);
  // Strip order zigzags between the two sides: left and right of the lower row, then left and
  // right of the upper one. The input's last two corners therefore appear swapped, and the
  // triangles are vertices 0-1-2 and 1-2-3.
  const gpc_point want[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(want[i].x, t.strip[0].vertex[i].x) << i;
    EXPECT_EQ(want[i].y, t.strip[0].vertex[i].y) << i;
  }
  // The input is untouched.
  EXPECT_EQ(1, s.num_contours);
  EXPECT_EQ(4, s.contour[0].num_vertices);
  // A strip's array can be taken over before the set is freed.
  gpc_point* kept = t.strip[0].vertex;
  // With the pointer cleared, freeing the set leaves this array alone. The test then owns it and
  // releases it with free().
  t.strip[0].vertex = nullptr;
  gpc_free_tristrip(&t);
  EXPECT_EQ(0, t.num_strips);
  EXPECT_EQ(nullptr, t.strip);
  free(kept);
}

// Strip sequences of faces, worked out by hand from the sweep's rules: a
// strip runs between a left and a right boundary and is closed with a row,
// and new strips start, wherever the span between them splits or joins (a
// step, a notch, a hole, a crossing); a span starting or ending in a point
// has a single tip vertex there.
TEST(ClipperExamples, StripSequencesOfFaces) {
  using Strips = std::vector<Contour>;
  // A face and the strips expected for it. Both the order of the strips and the order of vertices
  // within each are compared.
  struct Row {
    const char* name;
    std::vector<Contour> contours;
    Strips want;
  };
  // In every expected strip the even positions lie on the left boundary and the odd ones on the
  // right, with a tip filling whichever place falls to it. In the bow tie, the diagonals cross at
  // (1, 1), so a row is cut at y = 1 and the upright sides gain (0, 1) and (2, 1), which are not
  // input vertices. The first triangle is then tip (0, 0), right (1, 1), left (0, 1).
  const Row rows[] = {
      {"diamond: tips at both ends",
       {{{1, 0}, {2, 1}, {1, 2}, {0, 1}}},
       {{{1, 0}, {2, 1}, {0, 1}, {1, 2}}}},
      {"staircase: a strip per step",
       {{{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 3}}},
       {{{0, 0}, {3, 0}, {0, 1}, {3, 1}},
        {{0, 1}, {2, 1}, {0, 2}, {2, 2}},
        {{0, 2}, {1, 2}, {0, 3}, {1, 3}}}},
      {"step out",
       {{{0, 0}, {1, 0}, {1, 1}, {3, 1}, {3, 2}, {0, 2}}},
       {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1}, {3, 1}, {0, 2}, {3, 2}}}},
      {"U: the base, then each arm",
       {{{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
       {{{0, 0}, {3, 0}, {0, 1}, {3, 1}},
        {{0, 1}, {1, 1}, {0, 2}, {1, 2}},
        {{2, 1}, {3, 1}, {2, 2}, {3, 2}}}},
      {"frame: below, left, right of the hole, above",
       {clipref::rect(0, 0, 4, 4), clipref::rect(1, 1, 3, 3)},
       {{{0, 0}, {4, 0}, {0, 1}, {4, 1}},
        {{0, 1}, {1, 1}, {0, 3}, {1, 3}},
        {{3, 1}, {4, 1}, {3, 3}, {4, 3}},
        {{0, 3}, {4, 3}, {0, 4}, {4, 4}}}},
      {"bow tie: four triangles around the crossing",
       {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}},
       {{{0, 0}, {1, 1}, {0, 1}},
        {{2, 0}, {2, 1}, {1, 1}},
        {{0, 1}, {1, 1}, {0, 2}},
        {{1, 1}, {2, 1}, {2, 2}}}},
  };
  for (const Row& row : rows) {
    Poly p;
    p.contours = row.contours;
    gpc_shape s = p.shape();
    gpc_strip_set t{-1, nullptr};
    ASSERT_EQ(0, gpc_polygon_to_tristrip(&s, &t));
    // The vertices are copied out, so the comparison does not depend on the strip set's own
    // arrays.
    Strips got;
    for (int k = 0; k < t.num_strips; ++k) {
      got.emplace_back(t.strip[k].vertex, t.strip[k].vertex + t.strip[k].num_vertices);
    }
    // The whole result as text, attached to each check below, since one wrong vertex is hard to
    // place without its neighbours.
    std::string text;
    for (const Contour& c : got) {
      text += "\n ";
      for (const gpc_point& v : c) text += " (" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")";
    }
    // Sizes are asserted, not just expected, here and per strip, because the loops below index
    // both sides with the same k and i.
    ASSERT_EQ(row.want.size(), got.size()) << row.name << text;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(row.want[k].size(), got[k].size()) << row.name << " strip " << k << text;
      for (size_t i = 0; i < got[k].size(); ++i) {
        EXPECT_EQ(row.want[k][i].x, got[k][i].x) << row.name << " strip " << k << text;
        EXPECT_EQ(row.want[k][i].y, got[k][i].y) << row.name << " strip " << k << text;
      }
    }
    gpc_free_tristrip(&t);
  }
}

// Snapshot (bit patterns) of a polygon to prove that a call leaves it
// unchanged.
std::vector<uint32_t> snapshot(const gpc_shape& s) {
  // Layout: the contour count, then for each contour its vertex count and two words per vertex. A
  // single square gives 1 + 1 + 8 = 10 words. Hole flags are not recorded.
  std::vector<uint32_t> v{static_cast<uint32_t>(s.num_contours)};
  for (int c = 0; c < s.num_contours; ++c) {
    v.push_back(static_cast<uint32_t>(s.contour[c].num_vertices));
    for (int i = 0; i < s.contour[c].num_vertices; ++i) {
      // Raw bits are compared because a NaN coordinate, as in the non-finite row below, never
      // equals itself as a float, and because 0 and -0 would compare equal. The copy relies on a
      // gpc_point being two 32-bit floats.
      uint32_t xy[2];
      memcpy(xy, &s.contour[c].vertex[i], sizeof xy);
      v.push_back(xy[0]);
      v.push_back(xy[1]);
    }
  }
  return v;
}

// Operand rules, as {subject, clip, op, expected area}; every row runs
// through both outputs and must leave both inputs as they were.
TEST(ClipperExamples, OperandRules) {
  const Contour sq = clipref::rect(0, 0, 4, 4);       // area 16
  const Contour far_sq = clipref::rect(10, 10, 12, 12);  // area 4
  // Three vertices, so it is not short of points; it encloses nothing because each y is 1.
  const Contour flat = {{0, 1}, {5, 1}, {3, 1}};
  struct Row {
    const char* name;
    std::vector<Contour> subj, clip;
    gpc_clip_op op;
    double area;
  };
  // Expected areas follow from 16 for sq and 4 for far_sq: the disjoint union is 16 + 4 = 20, and
  // intersecting with an empty operand gives 0. In the last two rows the unusable contour drops
  // out and sq still counts in full.
  const Row rows[] = {
      {"all y equal", {flat}, {}, GPC_DIFF, 0},
      {"both empty union", {}, {}, GPC_UNION, 0},
      {"empty subject diff", {}, {sq}, GPC_DIFF, 0},
      {"empty subject int", {}, {sq}, GPC_INT, 0},
      {"empty clip int", {sq}, {}, GPC_INT, 0},
      {"empty clip diff", {sq}, {}, GPC_DIFF, 16},
      {"empty clip xor", {sq}, {}, GPC_XOR, 16},
      {"empty subject xor", {}, {sq}, GPC_XOR, 16},
      {"empty clip union", {sq}, {}, GPC_UNION, 16},
      {"empty subject union", {}, {sq}, GPC_UNION, 16},
      {"disjoint boxes int", {sq}, {far_sq}, GPC_INT, 0},
      {"disjoint boxes diff", {sq}, {far_sq}, GPC_DIFF, 16},
      {"disjoint boxes union", {sq}, {far_sq}, GPC_UNION, 20},
      {"zero-vertex contour", {Contour{}, sq}, {}, GPC_DIFF, 16},
      {"non-finite contour skipped", {Contour{{0, 0}, {NAN, 1}, {1, 1}}, sq}, {}, GPC_DIFF, 16},
  };
  for (const Row& row : rows) {
    Poly ps, pc;
    ps.contours = row.subj;
    pc.contours = row.clip;
    // Taken only after the contours are set, as the shapes point at their vertices.
    gpc_shape s = ps.shape(), c = pc.shape();
    const std::vector<uint32_t> s0 = snapshot(s), c0 = snapshot(c);
    gpc_strip_set t{-1, nullptr};
    ASSERT_EQ(0, gpc_tristrip_clip(row.op, &s, &c, &t)) << row.name;
    // strip_area adds absolute triangle areas, so strips that overlapped would push the sum above
    // the expected value instead of cancelling out.
    EXPECT_NEAR(row.area, clipref::strip_area(t), 1e-5) << row.name;
    // An empty result has to be truly empty: slivers of zero area would pass the area check but
    // fail here.
    if (row.area == 0) {
      EXPECT_EQ(0, t.num_strips) << row.name;
      EXPECT_EQ(nullptr, t.strip) << row.name;
    }
    gpc_free_tristrip(&t);
    gpc_shape r{-1, nullptr, nullptr};
    ASSERT_EQ(0, gpc_polygon_clip(row.op, &s, &c, &r)) << row.name;
    // The reference applies the even-odd rule to the contours and ignores their hole flags, so
    // this checks the outline, not the flags.
    EXPECT_NEAR(row.area, clipref::evenodd_area(r), 1e-5) << row.name;
    if (row.area == 0) {
      EXPECT_EQ(0, r.num_contours) << row.name;
      EXPECT_EQ(nullptr, r.contour) << row.name;
      EXPECT_EQ(nullptr, r.hole) << row.name;
    }
    gpc_free_polygon(&r);
    // One comparison after both calls covers the strip output and the polygon output together.
    EXPECT_EQ(s0, snapshot(s)) << row.name;
    EXPECT_EQ(c0, snapshot(c)) << row.name;
  }
}

TEST(ClipperExamples, NullOperandsAndBadOperation) {
  Poly p = poly({clipref::rect(0, 0, 2, 2)});
  gpc_shape s = p.shape();
  gpc_strip_set t{-1, nullptr};
  // A null clip counts as an empty operand, so the union is the 2 x 2 square, area 4.
  EXPECT_EQ(0, gpc_tristrip_clip(GPC_UNION, &s, nullptr, &t));
  EXPECT_NEAR(4, clipref::strip_area(t), 1e-6);
  gpc_free_tristrip(&t);
  // 7 is not among the operations. The call must report the error and still leave an empty set.
  EXPECT_EQ(-1, gpc_tristrip_clip(static_cast<gpc_clip_op>(7), &s, &s, &t));
  EXPECT_EQ(0, t.num_strips);
  EXPECT_EQ(-1, gpc_polygon_to_tristrip(&s, nullptr));
  // Deliberately not initialised: the zero count checked below can only be relied on if the
  // failing call writes it.
  gpc_shape r;
  EXPECT_EQ(-1, gpc_polygon_clip(static_cast<gpc_clip_op>(-1), &s, &s, &r));
  EXPECT_EQ(0, r.num_contours);
}

TEST(ClipperRecords, AddContourCopiesAndFreeTolerates) {
  // Starts as a valid empty polygon, not with the -1 used for pure outputs, because
  // gpc_add_contour appends to what is there.
  gpc_shape p{0, nullptr, nullptr};
  gpc_point v[3] = {{0, 0}, {2, 0}, {0, 2}};
  gpc_contour c{3, v};
  ASSERT_EQ(0, gpc_add_contour(&p, &c, 0));
  ASSERT_EQ(0, gpc_add_contour(&p, &c, 1));
  v[0].x = 99;  // deep copy: the polygon keeps its own vertices
  ASSERT_EQ(2, p.num_contours);
  EXPECT_EQ(0, p.hole[0]);
  EXPECT_EQ(1, p.hole[1]);
  EXPECT_EQ(0.0f, p.contour[0].vertex[0].x);
  // Adding the same contour twice must give two arrays; a shared one would be freed twice by
  // gpc_free_polygon.
  EXPECT_NE(p.contour[0].vertex, p.contour[1].vertex);
  // A contour without vertices is accepted and counted, with a null array, whereas a negative
  // count is refused and leaves the polygon at three contours.
  gpc_contour empty{0, nullptr};
  ASSERT_EQ(0, gpc_add_contour(&p, &empty, 0));
  EXPECT_EQ(nullptr, p.contour[2].vertex);
  gpc_contour bad{-2, v};
  EXPECT_EQ(-1, gpc_add_contour(&p, &bad, 0));
  EXPECT_EQ(3, p.num_contours);
  gpc_free_polygon(&p);
  EXPECT_EQ(0, p.num_contours);
  EXPECT_EQ(nullptr, p.contour);
  EXPECT_EQ(nullptr, p.hole);
  gpc_free_polygon(&p);  // again: nothing left to free
  gpc_strip_set t{0, nullptr};
  gpc_free_tristrip(&t);
  gpc_free_polygon(nullptr);
  gpc_free_tristrip(nullptr);
}

// The stream must be closed before buf and len are read, since open_memstream settles them only on
// a flush or close. The buffer then belongs to the caller, hence the free().
std::string write_to_string(gpc_shape* p, int flags) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(0, gpc_write_polygon(f, flags, p));
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Returns the reader's own result code. The stream is opened read-only, so the const_cast never
// leads to a write into text.
int read_from_string(const std::string& text, int flags, gpc_shape* p) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // Gives an immediate end of file for empty text, even where fmemopen refuses a size of zero.
  if (text.empty()) f = fopen("/dev/null", "r");
  const int rc = gpc_read_polygon(f, flags, p);
  fclose(f);
  return rc;
}

TEST(ClipperText, WriteFormatAndRoundTrip) {
  // 0.001 has no exact float, but 15 decimals are far finer than the spacing of floats near it, so
  // the exact comparisons below still hold after reading back.
  Poly p = poly({{{0.5f, -7.5f}, {123.25f, 0}, {-3, 1e-3f}}, {{1, 2}, {3, 4}, {5, 6}}});
  gpc_shape s = p.shape();
  // Set after shape(), which resets all flags to 0.
  s.hole[1] = 1;
  const std::string text = write_to_string(&s, 1);
  // Only the start of the text is pinned: 2 contours, then 3 vertices, hole flag 0 and the
  // coordinates. A number that is not negative has a blank in place of the minus sign, hence the
  // two spaces before 0.000000000000000.
  EXPECT_EQ(0u, text.find("2\n3\n0\n 0.500000000000000 -7.500000000000000\n"
                          " 123.250000000000000  0.000000000000000\n"))
      << text;
  // Writer and reader must get the same flags, since the hole line is present only with 1. With 0
  // the flag of the second contour is lost and reads back as 0.
  for (int flags = 0; flags < 2; ++flags) {
    const std::string t = write_to_string(&s, flags);
    gpc_shape r{-1, nullptr, nullptr};
    ASSERT_EQ(0, read_from_string(t, flags, &r)) << t;
    ASSERT_EQ(2, r.num_contours);
    EXPECT_EQ(flags ? 1 : 0, r.hole[1]);
    EXPECT_EQ(0, r.hole[0]);
    for (int c = 0; c < 2; ++c) {
      ASSERT_EQ(3, r.contour[c].num_vertices);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.contour[c].vertex[i].x, r.contour[c].vertex[i].x);
        EXPECT_EQ(s.contour[c].vertex[i].y, r.contour[c].vertex[i].y);
      }
    }
    gpc_free_polygon(&r);
  }
  // Zero sizes stay null.
  gpc_shape r{-1, nullptr, nullptr};
  ASSERT_EQ(0, read_from_string("1\n0\n", 0, &r));
  EXPECT_EQ(1, r.num_contours);
  EXPECT_EQ(nullptr, r.contour[0].vertex);
  gpc_free_polygon(&r);
  ASSERT_EQ(0, read_from_string("0\n", 0, &r));
  EXPECT_EQ(nullptr, r.contour);
  EXPECT_EQ(nullptr, r.hole);
}

// Malformed files: each is refused and leaves the polygon empty, and no
// count in the file decides an allocation size.
TEST(ClipperText, MalformedFilesAreRefused) {
  struct Row {
    const char* name;
    const char* text;
    int flags;
  };
  // With flags 1 a hole flag follows each vertex count, so "1\n1\n" stops just before it. 1e39 is
  // a valid double but exceeds the largest float, about 3.4e38. The huge counts come with only a
  // point or two of data, so reading must stop at the end of the text.
  const Row rows[] = {
      {"empty file", "", 0},
      {"not a number", "abc", 0},
      {"negative contour count", "-1\n", 0},
      {"negative vertex count", "1\n-3\n", 0},
      {"ends before the vertices", "1\n3\n0 0\n1 1\n", 0},
      {"ends in a pair", "1\n1\n0.5\n", 0},
      {"missing hole flag", "1\n1\n", 1},
      {"huge contour count", "2147483647\n1\n0 0\n", 0},
      {"huge vertex count", "1\n2147483647\n0 0\n1 1\n", 0},
      {"second contour missing", "2\n1\n0 0\n", 0},
      {"not a number coordinate", "1\n1\nnan 0\n", 0},
      {"infinite coordinate", "1\n1\n0 inf\n", 0},
      {"beyond float range", "1\n1\n1e39 0\n", 0},
      {"word in vertices", "1\n2\n0 0\nx y\n", 0},
  };
  for (const Row& row : rows) {
    // The hole pointer starts as a bogus address, so the reader must overwrite the old fields;
    // freeing or following them would crash.
    gpc_shape r{-1, reinterpret_cast<int*>(1), nullptr};
    EXPECT_EQ(-1, read_from_string(row.text, row.flags, &r)) << row.name;
    EXPECT_EQ(0, r.num_contours) << row.name;
    EXPECT_EQ(nullptr, r.contour) << row.name;
    EXPECT_EQ(nullptr, r.hole) << row.name;
  }
  gpc_shape r{-1, nullptr, nullptr};
  EXPECT_EQ(-1, gpc_read_polygon(nullptr, 0, &r));
  EXPECT_EQ(-1, gpc_write_polygon(nullptr, 0, &r));
}

// Every allocation of every entry point, failed in turn: the call reports
// -1 with the message on stderr and an empty result, never ends the process,
// and the next call works again.
TEST(ClipperFailures, EachAllocationFailureGivesAnEmptyResult) {
  Poly a = poly({clipref::rect(0, 0, 10, 10), clipref::rect(3, 3, 6, 6)});
  // Its edges cross those of a, for example (5, -2) to (14, 4) meets the bottom side at (8, 0), so
  // the clip calls also go through their handling of crossings.
  Poly b = poly({{{5, -2}, {14, 4}, {2, 12}, {8, 3}}});
  gpc_shape sa = a.shape(), sb = b.shape();
  using Call = int (*)(gpc_shape*, gpc_shape*, bool check_empty);
  // Each entry builds, checks and frees its own output, then returns the call's code. With check
  // true a failure is allowed but must leave the stated empty result; with check false the output
  // must be filled whatever the code says.
  const struct {
    const char* name;
    Call call;
  } calls[] = {
      {"tristrip",
       [](gpc_shape* x, gpc_shape* y, bool check) {
         gpc_strip_set t{-1, nullptr};
         const int rc = gpc_tristrip_clip(GPC_XOR, x, y, &t);
         if (check && rc != 0) {
           EXPECT_EQ(0, t.num_strips);
           EXPECT_EQ(nullptr, t.strip);
         } else {
           EXPECT_GT(t.num_strips, 0);
         }
         gpc_free_tristrip(&t);
         return rc;
       }},
      {"polygon",
       [](gpc_shape* x, gpc_shape* y, bool check) {
         gpc_shape r{-1, nullptr, nullptr};
         const int rc = gpc_polygon_clip(GPC_UNION, x, y, &r);
         if (check && rc != 0) {
           EXPECT_EQ(0, r.num_contours);
           EXPECT_EQ(nullptr, r.contour);
           EXPECT_EQ(nullptr, r.hole);
         } else {
           EXPECT_GT(r.num_contours, 0);
         }
         gpc_free_polygon(&r);
         return rc;
       }},
      {"add contour",
       [](gpc_shape* x, gpc_shape*, bool check) {
         gpc_shape p{0, nullptr, nullptr};
         int rc = gpc_add_contour(&p, &x->contour[0], 0);
         // Skipped once the first add has failed, so that failure's code is the one returned.
         if (rc == 0) rc = gpc_add_contour(&p, &x->contour[1], 1);
         if (check && rc != 0) {
           // A failed add keeps what was there before: no contour if the first failed, one if the
           // second did.
           EXPECT_LE(p.num_contours, 1);
         }
         gpc_free_polygon(&p);
         return rc;
       }},
      {"read",
       [](gpc_shape*, gpc_shape*, bool check) {
         gpc_shape r{-1, nullptr, nullptr};
         // Two contours with hole flags: a triangle marked 1, then the single point (5, 5) marked
         // 0.
         const int rc = read_from_string("2\n3\n1\n0 0\n1 0\n0 1\n1\n0\n5 5\n", 1, &r);
         if (check && rc != 0) {
           EXPECT_EQ(0, r.num_contours);
           EXPECT_EQ(nullptr, r.contour);
         }
         gpc_free_polygon(&r);
         return rc;
       }},
  };
  for (const auto& c : calls) {
    int failures = 0;
    // Fails allocation 0, then 1, and so on, until n passes the last one. For a call making 5
    // allocations, n = 0 to 4 each fail, and at n = 5 the count is 5 <= 5, so the call must have
    // succeeded and the loop ends.
    for (int n = 0;; ++n) {
      gpc_test_fail_allocation(n);
      testing::internal::CaptureStderr();
      const int rc = c.call(&sa, &sb, true);
      // Capture has to end on every turn, before the break below, because googletest allows only
      // one stderr capture at a time.
      const std::string err = testing::internal::GetCapturedStderr();
      // Disarms the hook and fetches the allocation count. This must come before the repeat call
      // below, which is expected to succeed.
      const int made = gpc_test_fail_allocation(-1);
      if (made <= n) {  // the armed allocation was never reached
        EXPECT_EQ(0, rc) << c.name;
        break;
      }
      ++failures;
      EXPECT_EQ(-1, rc) << c.name << " allocation " << n;
      EXPECT_EQ(0u, err.find("gpc malloc failure: ")) << c.name << " " << err;
      EXPECT_EQ(0, c.call(&sa, &sb, false)) << c.name << " after failure " << n;
      // Stops the loop if the count never drops to n, which would otherwise run forever.
      ASSERT_LT(n, 10000);
    }
    // Without this, a hook that failed nothing would let the whole test pass unnoticed.
    EXPECT_GT(failures, 0) << c.name;
  }
}

}  // namespace
