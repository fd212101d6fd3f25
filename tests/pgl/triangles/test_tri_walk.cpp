// The triangle walk and the anti-aliased edge walk through recording sinks:
// which spans a call produces, which outline edges it hands to the edge
// routine and in what order, and which pixels (with which weights) the edge
// routine touches. Pixel values are checked in test_tri_pixels.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pgl/raster/triangles/tri_edge.h"
#include "pgl/raster/triangles/tri_walk.h"

namespace {

using pgl::tri::Clip;
using pgl::tri::Prim;

struct Span {
  int32_t y, x0, x1;
  bool operator==(const Span& o) const { return y == o.y && x0 == o.x0 && x1 == o.x1; }
};
struct Edge {
  int32_t xa, ya, xb, yb, xo, yo;
  bool operator==(const Edge& o) const {
    return xa == o.xa && ya == o.ya && xb == o.xb && yb == o.yb && xo == o.xo && yo == o.yo;
  }
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "row " << s.y << " x " << s.x0 << ".." << s.x1 - 1;
}
std::ostream& operator<<(std::ostream& os, const Edge& e) {
  return os << "((" << e.xa << "," << e.ya << "),(" << e.xb << "," << e.yb << ")|(" << e.xo << ","
            << e.yo << "))";
}

// Records everything the walk hands out.
struct Recorder {
  std::vector<Span> spans;
  std::vector<Edge> edges;
  void span(int32_t y, int32_t x0, int32_t x1) { spans.push_back({y, x0, x1}); }
  void edge(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t xo, int32_t yo) {
    edges.push_back({xa, ya, xb, yb, xo, yo});
  }
};

// Scissor box (x, y, w, h) as inclusive clip bounds.
Clip box(int32_t x, int32_t y, int32_t w, int32_t h) { return Clip{x, y, x + w - 1, y + h - 1}; }

Recorder run(Prim p, bool smooth, const Clip& c, std::vector<int16_t> v, int32_t rx = 0,
             int32_t ry = 0) {
  Recorder r;
  pgl::tri::draw(p, smooth, c, rx, ry, int(v.size() / 2), v.data(), r);
  return r;
}

// Spans given as {row, first x, last x} (inclusive, as the tables read).
std::vector<Span> rows(std::initializer_list<std::array<int32_t, 3>> l) {
  std::vector<Span> out;
  for (auto& a : l) out.push_back({a[0], a[1], a[2] + 1});
  return out;
}

// ---------------------------------------------------------------------------
// Plain walk: the worked examples.

struct WalkCase {
  const char* name;
  Clip clip;
  std::vector<int16_t> v;  // one triangle
  int32_t rx, ry;
  std::vector<Span> want;
};

TEST(TriangleWalk, WorkedExamplesInEveryVertexOrder) {
  const std::vector<WalkCase> cases = {
      {"general", box(0, 0, 16, 12), {2, 2, 12, 4, 5, 10}, 0, 0,
       rows({{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}})},
      {"flat top", box(0, 0, 10, 10), {2, 2, 6, 2, 2, 6}, 0, 0,
       rows({{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}})},
      {"flat top by raster position", box(0, 0, 10, 10), {0, 0, 4, 0, 0, 4}, 2, 2,
       rows({{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}})},
      {"flat bottom", box(0, 0, 12, 10), {5, 2, 2, 7, 9, 7}, 0, 0,
       rows({{3, 4, 5}, {4, 4, 6}, {5, 3, 6}, {6, 3, 7}})},
      {"covering, inner box", box(2, 2, 8, 6), {-100, -100, 200, -100, -100, 200}, 0, 0,
       rows({{3, 2, 8}, {4, 2, 8}, {5, 2, 8}, {6, 2, 8}})},
      {"covering, whole box", box(0, 0, 12, 10), {-100, -100, 200, -100, -100, 200}, 0, 0,
       rows({{1, 0, 10}, {2, 0, 10}, {3, 0, 10}, {4, 0, 10}, {5, 0, 10}, {6, 0, 10},
             {7, 0, 10}, {8, 0, 10}})},
  };
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& c : cases) {
    for (auto& p : perms) {
      std::vector<int16_t> v;
      for (int i : p) v.insert(v.end(), {c.v[2 * i], c.v[2 * i + 1]});
      Recorder r = run(Prim::triangles, false, c.clip, v, c.rx, c.ry);
      EXPECT_EQ(r.spans, c.want) << c.name << " order " << p[0] << p[1] << p[2];
      EXPECT_TRUE(r.edges.empty());
    }
  }
}

TEST(TriangleWalk, CountsAndDegenerateTriples) {
  const Clip c = box(0, 0, 32, 32);
  const std::vector<int16_t> t = {2, 2, 12, 4, 5, 10};
  const size_t one = run(Prim::triangles, false, c, t).spans.size();
  ASSERT_GT(one, 0u);
  struct Row {
    Prim p;
    int count;
    size_t triangles;
  };
  // Vertices: the triangle repeated; count picks how many are passed.
  std::vector<int16_t> v;
  for (int i = 0; i < 3; ++i) v.insert(v.end(), t.begin(), t.end());
  for (auto row : {Row{Prim::triangles, 0, 0}, Row{Prim::triangles, 2, 0},
                   Row{Prim::triangles, 3, 1}, Row{Prim::triangles, 4, 1},
                   Row{Prim::triangles, 5, 1}, Row{Prim::triangles, 6, 2},
                   Row{Prim::strip, 2, 0}, Row{Prim::fan, 1, 0}, Row{Prim::strip, -4, 0},
                   Row{Prim::fan, -1, 0}}) {
    Recorder r;
    pgl::tri::draw(row.p, false, c, 0, 0, row.count, v.data(), r);
    EXPECT_EQ(r.spans.size(), one * row.triangles) << "count " << row.count;
  }
  // Degenerate triples draw nothing and do not stop the triangle after them.
  const std::vector<std::vector<int16_t>> degenerate = {
      {3, 3, 9, 3, 20, 3},   // one row
      {3, 3, 3, 9, 3, 20},   // one column
      {3, 3, 3, 3, 9, 9},    // two equal vertices
      {1, 1, 5, 5, 9, 9},    // collinear
      {4, 4, 4, 4, 4, 4},    // one point
  };
  for (const auto& d : degenerate) {
    std::vector<int16_t> v2 = d;
    v2.insert(v2.end(), t.begin(), t.end());
    for (bool smooth : {false, true}) {
      Recorder r = run(Prim::triangles, smooth, c, v2);
      Recorder ref = run(Prim::triangles, smooth, c, t);
      EXPECT_EQ(r.spans, ref.spans);
      EXPECT_EQ(r.edges, ref.edges);
    }
  }
}

TEST(TriangleWalk, QuadSplitAlongItsDiagonal) {
  // A quad drawn as a 4-vertex fan.
  Recorder r = run(Prim::fan, false, box(0, 0, 24, 20), {3, 3, 18, 5, 20, 15, 5, 16});
  std::vector<int> lo(20, 1000), hi(20, -1);
  std::vector<std::vector<int>> cover(20, std::vector<int>(24, 0));
  for (auto& s : r.spans) {
    for (int x = s.x0; x < s.x1; ++x) ++cover[s.y][x];
  }
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x) {
      ASSERT_LE(cover[y][x], 1) << x << "," << y;
      if (cover[y][x]) lo[y] = std::min(lo[y], x), hi[y] = std::max(hi[y], x);
    }
  }
  auto expect_row = [&](int y, int a, int b) {
    EXPECT_EQ(lo[y], a) << "row " << y;
    EXPECT_EQ(hi[y], b) << "row " << y;
    for (int x = a; x <= b; ++x) EXPECT_EQ(cover[y][x], 1) << "gap at " << x << "," << y;
  };
  EXPECT_EQ(hi[3], -1);
  expect_row(4, 3, 9);
  for (int y : {5, 6}) expect_row(y, 3, 17);
  expect_row(7, 4, 17);
  for (int y = 8; y <= 12; ++y) expect_row(y, 4, 18);
  for (int y = 13; y <= 15; ++y) expect_row(y, 5, 19);
  EXPECT_EQ(hi[16], -1);
}

// ---------------------------------------------------------------------------
// Anti-aliased variant: spans one pixel shorter on outline edges and the
// order of the edge calls.

struct SmoothCase {
  const char* name;
  Prim prim;
  Clip clip;
  std::vector<int16_t> v;
  std::vector<Edge> edges;
};

TEST(SmoothTriangleWalk, EdgeCallOrder) {
  const Clip c = box(0, 0, 16, 14);
  const std::vector<SmoothCase> cases = {
      {"triangle", Prim::triangles, c, {2, 2, 12, 4, 5, 10},
       {{5, 10, 12, 4, 2, 2}, {12, 4, 2, 2, 5, 10}, {2, 2, 5, 10, 12, 4}}},
      {"fan of four: rims and outer spokes, not the diagonal", Prim::fan, c,
       {2, 2, 12, 3, 13, 11, 3, 12},
       {{13, 11, 12, 3, 2, 2}, {12, 3, 2, 2, 13, 11}, {3, 12, 13, 11, 2, 2},
        {2, 2, 3, 12, 13, 11}}},
      {"strip of five: sides, start and end edge", Prim::strip, c,
       {2, 2, 3, 12, 12, 3, 13, 11, 14, 1},
       {{12, 3, 2, 2, 3, 12}, {2, 2, 3, 12, 12, 3}, {3, 12, 13, 11, 12, 3},
        {12, 3, 14, 1, 13, 11}, {14, 1, 13, 11, 12, 3}}},
      {"strip sliver of three equal x", Prim::strip, c, {5, 2, 5, 12, 5, 7},
       {{6, 12, 5, 7, 5, 2}, {5, 7, 5, 2, 6, 12}, {5, 2, 6, 12, 5, 7}}},
      {"strip sliver of three equal y", Prim::strip, c, {2, 6, 12, 6, 7, 6},
       {{12, 7, 7, 6, 2, 6}, {7, 6, 2, 6, 12, 7}, {2, 6, 12, 7, 7, 6}}},
      {"strip of one point", Prim::strip, c, {4, 4, 4, 4, 4, 4}, {}},
      {"fan with a skipped first triangle", Prim::fan, c, {2, 2, 6, 2, 12, 2, 12, 12},
       {{12, 12, 12, 2, 2, 2}, {2, 2, 12, 12, 12, 2}}},
      {"no span stored, edges still drawn", Prim::triangles, c, {2, 0, 10, 0, 6, 1},
       {{6, 1, 10, 0, 2, 0}, {10, 0, 2, 0, 6, 1}, {2, 0, 6, 1, 10, 0}}},
      {"rejected: no edge", Prim::triangles, c, {2, -9, 10, -9, 6, 0}, {}},
      {"two vertices only", Prim::triangles, c, {2, 2, 12, 4}, {}},
  };
  for (const auto& k : cases) {
    Recorder r = run(k.prim, true, k.clip, k.v);
    EXPECT_EQ(r.edges, k.edges) << k.name;
  }
}

TEST(SmoothTriangleWalk, SpansAndCallsIgnoreVertexOrder) {
  const Clip c = box(0, 0, 16, 14);
  const std::vector<int16_t> t = {2, 2, 12, 4, 5, 10};
  const auto want =
      rows({{3, 3, 6}, {4, 4, 11}, {5, 4, 10}, {6, 4, 9}, {7, 5, 8}, {8, 5, 6}});
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const Recorder ref = run(Prim::triangles, true, c, t);
  EXPECT_EQ(ref.spans, want);
  for (auto& p : perms) {
    std::vector<int16_t> v;
    for (int i : p) v.insert(v.end(), {t[2 * i], t[2 * i + 1]});
    Recorder r = run(Prim::triangles, true, c, v);
    EXPECT_EQ(r.spans, want);
    EXPECT_EQ(r.edges, ref.edges);
  }
}

TEST(SmoothTriangleWalk, SliversAndInteriorDiagonals) {
  const Clip c = box(0, 0, 16, 14);
  // The flat sliver fills row 6 from one right of the left edge.
  EXPECT_EQ(run(Prim::strip, true, c, {2, 6, 12, 6, 7, 6}).spans, rows({{6, 3, 6}}));
  // Plain strips and smooth fans skip the same triples.
  EXPECT_TRUE(run(Prim::strip, false, c, {2, 6, 12, 6, 7, 6}).spans.empty());
  EXPECT_TRUE(run(Prim::fan, true, c, {5, 2, 5, 12, 5, 7}).edges.empty());
  EXPECT_TRUE(run(Prim::triangles, true, c, {5, 2, 5, 12, 5, 7}).edges.empty());
  // The fan's flat top starts one pixel right of the plain fill on the
  // closing spoke, which is an outline edge.
  Recorder sm = run(Prim::fan, true, c, {2, 2, 6, 2, 12, 2, 12, 12});
  Recorder pl = run(Prim::fan, false, c, {2, 2, 6, 2, 12, 2, 12, 12});
  std::vector<Span> shifted;
  for (auto s : pl.spans) {
    if (s.x0 + 1 < s.x1) shifted.push_back({s.y, s.x0 + 1, s.x1});
  }
  EXPECT_EQ(sm.spans, shifted);
  // The same vertices as a strip: a one-row sliver down to (6, 3), then the
  // second triangle; four edge calls in all.
  Recorder st = run(Prim::strip, true, c, {2, 2, 6, 2, 12, 2, 12, 12});
  ASSERT_EQ(st.edges.size(), 4u);
  int sliver_calls = 0;
  for (auto& e : st.edges) {
    sliver_calls += (e.xa == 6 && e.ya == 3) || (e.xb == 6 && e.yb == 3) ||
                    (e.xo == 6 && e.yo == 3);
  }
  EXPECT_EQ(sliver_calls, 2);  // its start edge and its side
  // Diagonals of the 4-fan are not smoothed: a span bounded by v0-v2 on the
  // left starts where the plain fill's does.
  Recorder q = run(Prim::fan, true, c, {2, 2, 12, 3, 13, 11, 3, 12});
  Recorder qp = run(Prim::fan, false, c, {2, 2, 12, 3, 13, 11, 3, 12});
  int same_left = 0;
  for (size_t i = 0; i < q.spans.size() && i < qp.spans.size(); ++i) {
    same_left += q.spans[i].x0 == qp.spans[i].x0;
  }
  EXPECT_GT(same_left, 0);
}

TEST(SmoothTriangleWalk, ClosedFanSmoothsTheFirstSpokeTwice) {
  Recorder r = run(Prim::fan, true, box(0, 0, 32, 32),
                   {10, 10, 20, 10, 20, 20, 10, 20, 20, 10});
  int spoke = 0;
  for (auto& e : r.edges) {
    bool a = e.xa == 10 && e.ya == 10 && e.xb == 20 && e.yb == 10;
    bool b = e.xa == 20 && e.ya == 10 && e.xb == 10 && e.yb == 10;
    spoke += a || b;
  }
  EXPECT_EQ(spoke, 2);
}

// ---------------------------------------------------------------------------
// Fast and clipped paths agree; skipping rows above the box equals stepping.

TEST(TriangleWalk, StepperJumpEqualsStepping) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> d(-70000, 70000);
  for (int i = 0; i < 2000; ++i) {
    int32_t xa = d(rng), ya = d(rng), xb = d(rng), yb = d(rng);
    if (yb == ya) continue;
    if (yb < ya) std::swap(ya, yb), std::swap(xa, xb);
    pgl::tri::Stepper s, j;
    s.setup(xa, ya, xb, yb);
    j.setup(xa, ya, xb, yb);
    int32_t dy = yb - ya;
    std::uniform_int_distribution<int32_t> kd(0, dy);
    int32_t k = kd(rng);
    for (int32_t n = 0; n < k; ++n) s.step();
    j.advance_to(ya + k);
    ASSERT_EQ(s.x, j.x) << xa << "," << ya << " " << xb << "," << yb << " k " << k;
    ASSERT_EQ(s.err, j.err);
    if (k == dy) {
      EXPECT_EQ(s.x, xb);
    }
  }
}

TEST(TriangleWalk, FastPathEqualsClippedPath) {
  // A box whose left, right and bottom bounds pass through the triangle's
  // extreme vertices sends it down the clipped path without cutting it.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> d(2, 60);
  for (int i = 0; i < 3000; ++i) {
    std::vector<int16_t> v;
    for (int k = 0; k < 6; ++k) v.push_back(int16_t(d(rng)));
    const int32_t xmin = std::min({v[0], v[2], v[4]}), xmax = std::max({v[0], v[2], v[4]});
    const int32_t ymax = std::max({v[1], v[3], v[5]});
    for (bool smooth : {false, true}) {
      Recorder fast = run(Prim::triangles, smooth, box(0, 0, 64, 64), v);
      Recorder clipped = run(Prim::triangles, smooth, Clip{xmin, -500, xmax, ymax}, v);
      EXPECT_EQ(fast.spans, clipped.spans);
      EXPECT_EQ(fast.edges, clipped.edges);
    }
  }
}

TEST(TriangleWalk, ClippedSpansAreTheWholeSpansCutToTheBox) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> d(-300, 300);
  std::uniform_int_distribution<int> bd(-20, 40);
  for (int i = 0; i < 3000; ++i) {
    std::vector<int16_t> v;
    for (int k = 0; k < 6; ++k) v.push_back(int16_t(d(rng)));
    Clip c = box(bd(rng), bd(rng), bd(rng) + 21, bd(rng) + 21);
    for (bool smooth : {false, true}) {
      Recorder whole = run(Prim::triangles, smooth, box(-1000, -1000, 3000, 3000), v);
      Recorder cut = run(Prim::triangles, smooth, c, v);
      std::vector<Span> want;
      // The whole walk never rejects; the cut one may, and then has no spans.
      for (auto s : whole.spans) {
        if (s.y <= c.y0 || s.y >= c.y1) continue;
        int32_t x0 = std::max(s.x0, c.x0), x1 = std::min(s.x1, c.x1);
        if (x0 < x1) want.push_back({s.y, x0, x1});
      }
      EXPECT_EQ(cut.spans, want);
      for (auto& s : cut.spans) {
        EXPECT_GT(s.y, c.y0);
        EXPECT_LT(s.y, c.y1);
        EXPECT_GE(s.x0, c.x0);
        EXPECT_LE(s.x1, c.x1);
      }
    }
  }
}

TEST(TriangleWalk, ExtremeCoordinatesStayInTheBox) {
  // Coordinates at the 16-bit limits plus a raster position at the limits:
  // differences reach 2^17, products 2^34.
  const Clip c = box(0, 0, 40, 30);
  const std::vector<std::vector<int16_t>> tris = {
      {-32768, -32768, 32767, -32768, 5, 32767},
      {-32768, 5, 32767, 6, 32767, 7},
      {32767, -32768, -32768, 32767, 32767, 32767},
      {10, -32768, 11, 32767, -32768, 0},
  };
  for (auto& t : tris) {
    for (int32_t rp : {0, 32767, -32768}) {
      for (bool smooth : {false, true}) {
        for (Prim p : {Prim::triangles, Prim::strip, Prim::fan}) {
          Recorder r = run(p, smooth, c, t, rp, -rp);
          for (auto& s : r.spans) {
            ASSERT_GT(s.y, c.y0);
            ASSERT_LT(s.y, c.y1);
            ASSERT_GE(s.x0, c.x0);
            ASSERT_LE(s.x1, c.x1);
          }
        }
      }
    }
  }
  // A triangle covering the box from the 16-bit corners fills all of it but
  // the top row, the bottom row and the right column.
  Recorder r = run(Prim::triangles, false, c, {-32768, -32768, 32767, -32768, -32768, 32767},
                   20000, 20000);
  ASSERT_EQ(r.spans.size(), 28u);
  for (auto& s : r.spans) EXPECT_EQ(s, (Span{s.y, 0, 39}));
}

// ---------------------------------------------------------------------------
// Edge walk: pixel positions and weights.

struct Plotted {
  int32_t x, y;
  int32_t w;  // -1: solid
  bool operator==(const Plotted& o) const { return x == o.x && y == o.y && w == o.w; }
  bool operator<(const Plotted& o) const { return std::tie(y, x, w) < std::tie(o.y, o.x, o.w); }
};
std::ostream& operator<<(std::ostream& os, const Plotted& p) {
  return os << "(" << p.x << "," << p.y << (p.w < 0 ? " solid" : " w") << (p.w < 0 ? "" : std::to_string(p.w)) << ")";
}

struct PlotRecorder {
  int32_t L = 0;
  std::vector<Plotted> out;
  void begin(int32_t l) { L = l; }
  void solid(int32_t x, int32_t y) { out.push_back({x, y, -1}); }
  void weighted(int32_t x, int32_t y, int32_t w) { out.push_back({x, y, w}); }
};

std::vector<Plotted> edge(const Clip& c, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                          int32_t xo, int32_t yo, int32_t* L = nullptr) {
  PlotRecorder p;
  pgl::tri::bline(c, xa, ya, xb, yb, xo, yo, p);
  if (L) *L = p.L;
  return p.out;
}

std::vector<Plotted> sorted(std::vector<Plotted> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(TriangleEdge, WorkedExamples) {
  const Clip big = box(-50, -50, 200, 200);
  int32_t L = 0;
  // x-major, inner side below.
  EXPECT_EQ(edge(big, 0, 0, 4, 2, 0, 4, &L),
            (std::vector<Plotted>{{0, 0, 4}, {0, 1, -1}, {1, 0, 2}, {1, 1, -1}, {2, 1, 4},
                                  {2, 2, -1}, {3, 1, 2}, {3, 2, -1}, {4, 2, 4}, {4, 3, -1}}));
  EXPECT_EQ(L, 4);
  // Inner side above: the line pixels are solid, the ones below blended.
  EXPECT_EQ(edge(big, 0, 0, 4, 2, 4, -2),
            (std::vector<Plotted>{{0, 0, -1}, {0, 1, 0}, {1, 0, -1}, {1, 1, 2}, {2, 1, -1},
                                  {2, 2, 0}, {3, 1, -1}, {3, 2, 2}, {4, 2, -1}, {4, 3, 0}}));
  // Horizontal edge, inner below: row 10 at full weight, row 11 solid.
  auto h = edge(big, 10, 10, 20, 10, 15, 20, &L);
  EXPECT_EQ(L, 10);
  ASSERT_EQ(h.size(), 22u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(h[2 * i], (Plotted{10 + i, 10, 10}));
    EXPECT_EQ(h[2 * i + 1], (Plotted{10 + i, 11, -1}));
  }
  auto h2 = edge(big, 10, 10, 20, 10, 15, 0);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(h2[2 * i], (Plotted{10 + i, 10, -1}));
    EXPECT_EQ(h2[2 * i + 1], (Plotted{10 + i, 11, 0}));
  }
  // Collinear opposite vertex, or a point: nothing.
  EXPECT_TRUE(edge(big, 0, 0, 10, 5, 20, 10).empty());
  EXPECT_TRUE(edge(big, 3, 3, 3, 3, 20, 10).empty());
  // 45 degrees walks as x-major: x advances every step.
  auto d = edge(big, 0, 0, 5, 5, 0, 5);
  ASSERT_EQ(d.size(), 12u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[2 * i].x, i);
  // Reversed endpoints draw the same pixels.
  EXPECT_EQ(sorted(edge(big, 4, 2, 0, 0, 0, 4)), sorted(edge(big, 0, 0, 4, 2, 0, 4)));
  EXPECT_EQ(sorted(edge(big, 3, 17, 9, 2, 0, 0)), sorted(edge(big, 9, 2, 3, 17, 0, 0)));
}

TEST(TriangleEdge, InnerSideTable) {
  const Clip big = box(-50, -50, 200, 200);
  // y-major edges, both walk directions, inner to the right and to the left:
  // the inner pixel of every pair is solid and lies on the inner side.
  struct Row {
    int32_t xa, ya, xb, yb, xo, yo;
    int inner_dx, inner_dy;
  };
  for (auto r : {Row{0, 0, 3, 10, 20, 0, 1, 0}, Row{0, 0, 3, 10, -20, 10, -1, 0},
                 Row{0, 10, 3, 0, 20, 10, 1, 0}, Row{0, 10, 3, 0, -20, 0, -1, 0},
                 Row{0, 0, 10, 3, 0, 20, 0, 1}, Row{0, 0, 10, 3, 10, -20, 0, -1},
                 Row{0, 3, 10, 0, 0, 20, 0, 1}, Row{0, 3, 10, 0, 10, -20, 0, -1}}) {
    auto p = edge(big, r.xa, r.ya, r.xb, r.yb, r.xo, r.yo);
    ASSERT_EQ(p.size() % 2, 0u);
    for (size_t i = 0; i < p.size(); i += 2) {
      const Plotted& a = p[i];
      const Plotted& b = p[i + 1];
      const Plotted& solid = a.w < 0 ? a : b;
      const Plotted& blend = a.w < 0 ? b : a;
      ASSERT_LT(solid.w, 0);
      ASSERT_GE(blend.w, 0);
      EXPECT_EQ(solid.x - blend.x, r.inner_dx);
      EXPECT_EQ(solid.y - blend.y, r.inner_dy);
    }
  }
}

// The edge walk straight from its description, one step at a time with a
// test per pixel: the reference for the jump into the box.
std::vector<Plotted> reference_edge(const Clip& c, int32_t xa, int32_t ya, int32_t xb,
                                    int32_t yb, int32_t xo, int32_t yo) {
  std::vector<Plotted> out;
  if (xb < xa) std::swap(xa, xb), std::swap(ya, yb);
  int64_t dx = xb - xa, dy = std::abs(int64_t(yb) - ya);
  int s = yb >= ya ? 1 : -1;
  int64_t S = (int64_t(yb) - ya) * (xo - xa) - dx * (int64_t(yo) - ya);
  if (S == 0) return out;
  int64_t Sp = s > 0 ? S : -S;
  auto oc = [&](int64_t x, int64_t y) {
    int k = x <= c.x0 ? 1 : x >= c.x1 ? 2 : 0;
    return k | (y <= c.y0 ? 4 : y >= c.y1 ? 8 : 0);
  };
  int a = oc(xa, ya), b = oc(xb, yb);
  if (a & b) return out;
  bool ym = dx < dy;
  int64_t L = ym ? dy : dx, h = L >> 1, e = h, x = xa, y = ya;
  bool any = false;
  auto in = [&](int64_t px, int64_t py) { return c.x0 < px && px < c.x1 && c.y0 < py && py < c.y1; };
  for (int64_t i = 0; i <= L; ++i) {
    int64_t diff = h - e, dd = std::abs(diff);
    int64_t nx = x, ny = y;
    if (ym) nx = diff >= 0 ? x + 1 : x - 1; else ny = diff >= 0 ? y + s : y - s;
    bool ninner = ym ? ((diff >= 0) == (Sp > 0)) : ((diff >= 0) == (Sp < 0));
    bool dp = true, dn = true;
    if (a | b) {
      if (!in(x, y)) {
        if (any) break;
        dp = false;
      } else {
        any = true;
        dn = ym ? (c.x0 < nx && nx < c.x1) : (c.y0 < ny && ny < c.y1);
      }
    }
    if (dp) {
      if (ninner) {
        out.push_back({int32_t(x), int32_t(y), int32_t(L - dd)});
        if (dn) out.push_back({int32_t(nx), int32_t(ny), -1});
      } else {
        out.push_back({int32_t(x), int32_t(y), -1});
        if (dn) out.push_back({int32_t(nx), int32_t(ny), int32_t(dd)});
      }
    }
    if (ym) {
      y += s, e -= dx;
      if (e < 0) x += 1, e += dy;
    } else {
      x += 1, e -= dy;
      if (e < 0) y += s, e += dx;
    }
  }
  return out;
}

TEST(TriangleEdge, JumpIntoTheBoxEqualsTheFullWalk) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> near(-60, 90);
  std::uniform_int_distribution<int32_t> far(-3000, 3000);
  std::uniform_int_distribution<int32_t> bd(-5, 30);
  for (int i = 0; i < 20000; ++i) {
    auto& dist = (i & 1) ? near : far;
    int32_t xa = dist(rng), ya = dist(rng), xb = dist(rng), yb = dist(rng);
    int32_t xo = near(rng), yo = near(rng);
    Clip c = box(bd(rng), bd(rng), bd(rng) + 3, bd(rng) + 3);
    auto got = edge(c, xa, ya, xb, yb, xo, yo);
    auto want = reference_edge(c, xa, ya, xb, yb, xo, yo);
    ASSERT_EQ(got, want) << "edge " << xa << "," << ya << " - " << xb << "," << yb << " | "
                         << xo << "," << yo << " box " << c.x0 << "," << c.y0 << ","
                         << c.x1 << "," << c.y1;
  }
}

TEST(TriangleEdge, ClipRules) {
  const Clip c = box(0, 0, 20, 20);  // open box: 1 .. 18
  // From the box's left column inward: that column is never drawn.
  for (auto& p : edge(c, 0, 5, 12, 8, 0, 20)) EXPECT_GE(p.x, 1);
  // Entering and leaving: only pixels strictly inside, in one run.
  auto p = edge(c, -10, 3, 40, 15, 0, 40);
  ASSERT_FALSE(p.empty());
  for (auto& q : p) {
    EXPECT_GT(q.x, 0);
    EXPECT_LT(q.x, 19);
    EXPECT_GT(q.y, 0);
    EXPECT_LT(q.y, 19);
  }
  // Both ends strictly inside, one pixel from the border: the neighbours
  // may reach the border row, never beyond.
  bool border = false;
  for (auto& q : edge(c, 2, 2, 15, 1, 8, 10)) {
    EXPECT_GE(q.y, 0);
    border |= q.y == 0;
  }
  EXPECT_TRUE(border);
  // Both ends beyond one side: nothing.
  EXPECT_TRUE(edge(c, -5, 2, 0, 15, 20, 0).empty());
  EXPECT_TRUE(edge(c, 3, 19, 15, 25, 0, 0).empty());
  // Far ends (2^17 apart) stay inside the box.
  for (auto& q : edge(c, -65536, -65535, 65535, 65534, -65536, 65535)) {
    EXPECT_GE(q.x, 0);
    EXPECT_LE(q.x, 19);
    EXPECT_GE(q.y, 0);
    EXPECT_LE(q.y, 19);
  }
}

}  // namespace
