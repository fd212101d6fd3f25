// Triangles, strips, fans, quads, quad strips and points on real surfaces
// through pglDrawArrays: the worked examples as golden tables in both formats
// and both stride signs (canary-fenced caller memory), the blend and edge
// arithmetic, and seeded properties (a quad is its fan; plain and blended
// cover the same pixels; the two formats cover the same pixels; nothing
// outside the family's part of the box changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"
#include "pgl/raster/triangles/tri_pixels.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using Setup = pgltest::Variant;

enum Kind { kPlain, kSmooth, kBlend };
const char* kind_name(int k) { return k == kPlain ? "plain" : k == kSmooth ? "smooth" : "blend"; }

void set_kind(PGLCTX* ctx, int kind) {
  pglDisable(ctx, PGL_BLEND);
  pglDisable(ctx, PGL_POLYGON_SMOOTH);
  pglDisable(ctx, PGL_NO_POLYGON_SMOOTH);
  if (kind == kSmooth) pglEnable(ctx, PGL_POLYGON_SMOOTH);
  if (kind == kBlend) pglEnable(ctx, PGL_BLEND);
}

void draw(PGLCTX* ctx, int mode, const std::vector<short>& v, int count = -1) {
  pglDrawArrays(ctx, mode, 0, count < 0 ? int(v.size() / 2) : count, v.data());
}

// {row, first x, last x}, inclusive.
using Rows = std::vector<std::array<int, 3>>;

// Every pixel of the canvas is `fill` inside the rows and `bg` elsewhere.
void expect_rows(const Canvas& c, const Rows& rows, uint32_t fill, uint32_t bg,
                 const char* what) {
  std::vector<uint8_t> in(size_t(c.width()) * c.height(), 0);
  for (auto& r : rows) {
    for (int x = r[1]; x <= r[2]; ++x) in[size_t(r[0]) * c.width() + x] = 1;
  }
  int bad = 0;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const uint32_t want = in[size_t(y) * c.width() + x] ? fill : bg;
      if (c.get(x, y) != want && bad++ < 8) {
        ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") is 0x" << std::hex
                      << c.get(x, y) << ", want 0x" << want;
      }
    }
  }
  EXPECT_EQ(bad, 0) << what << "\n" << c.picture(bg);
  EXPECT_TRUE(c.canaries_intact()) << what;
}

class TrianglePixels : public pgltest::PglParamTest<Setup> {
 protected:
  uint32_t red() const { return pgltest::solid_pixel(GetParam().format, 255, 0, 0); }
};

INSTANTIATE_TEST_SUITE_P(Surfaces, TrianglePixels, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// ---------------------------------------------------------------------------
// Plain fill.

struct Golden {
  const char* name;
  int w, h;
  std::array<int, 4> scissor;  // w < 0: whole surface
  int mode;
  std::vector<short> v;
  int rx, ry;
  Rows rows;
};

const std::vector<Golden>& plain_goldens() {
  static const std::vector<Golden> g = {
      {"general triangle", 16, 12, {0, 0, -1, -1}, PGL_TRIANGLES, {2, 2, 12, 4, 5, 10}, 0, 0,
       {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}}},
      {"general triangle, other order", 16, 12, {0, 0, -1, -1}, PGL_TRIANGLES,
       {5, 10, 2, 2, 12, 4}, 0, 0,
       {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}}},
      {"flat top", 10, 10, {0, 0, -1, -1}, PGL_TRIANGLES, {2, 2, 6, 2, 2, 6}, 0, 0,
       {{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}}},
      {"flat top by raster position", 10, 10, {0, 0, -1, -1}, PGL_TRIANGLES,
       {0, 0, 4, 0, 0, 4}, 2, 2, {{2, 2, 5}, {3, 2, 4}, {4, 2, 3}, {5, 2, 2}}},
      {"flat bottom", 12, 10, {0, 0, -1, -1}, PGL_TRIANGLES, {5, 2, 2, 7, 9, 7}, 0, 0,
       {{3, 4, 5}, {4, 4, 6}, {5, 3, 6}, {6, 3, 7}}},
      {"covering, scissor (2, 2, 8, 6)", 12, 10, {2, 2, 8, 6}, PGL_TRIANGLES,
       {-100, -100, 200, -100, -100, 200}, 0, 0,
       {{3, 2, 8}, {4, 2, 8}, {5, 2, 8}, {6, 2, 8}}},
      {"covering, whole surface", 12, 10, {0, 0, -1, -1}, PGL_TRIANGLES,
       {-100, -100, 200, -100, -100, 200}, 0, 0,
       {{1, 0, 10}, {2, 0, 10}, {3, 0, 10}, {4, 0, 10}, {5, 0, 10}, {6, 0, 10}, {7, 0, 10},
        {8, 0, 10}}},
      {"covering, scissor beyond the surface", 12, 10, {-7, -5, 400, 300}, PGL_TRIANGLES,
       {-100, -100, 200, -100, -100, 200}, 0, 0,
       {{1, 0, 10}, {2, 0, 10}, {3, 0, 10}, {4, 0, 10}, {5, 0, 10}, {6, 0, 10}, {7, 0, 10},
        {8, 0, 10}}},
      {"degenerate triples then a triangle", 16, 12, {0, 0, -1, -1}, PGL_TRIANGLES,
       {3, 3, 9, 3, 14, 3, 3, 3, 3, 9, 3, 11, 1, 1, 5, 5, 9, 9, 2, 2, 12, 4, 5, 10}, 0, 0,
       {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}}},
      {"triangles, count 5 draws one", 16, 12, {0, 0, -1, -1}, PGL_TRIANGLES,
       {2, 2, 12, 4, 5, 10, 0, 0, 15, 11}, 0, 0,
       {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}}},
      {"quad", 24, 20, {0, 0, -1, -1}, PGL_QUADS, {3, 3, 18, 5, 20, 15, 5, 16}, 0, 0,
       {{4, 3, 9}, {5, 3, 17}, {6, 3, 17}, {7, 4, 17}, {8, 4, 18}, {9, 4, 18}, {10, 4, 18},
        {11, 4, 18}, {12, 4, 18}, {13, 5, 19}, {14, 5, 19}, {15, 5, 19}}},
      {"quads, count 7 draws one", 24, 20, {0, 0, -1, -1}, PGL_QUADS,
       {3, 3, 18, 5, 20, 15, 5, 16, 0, 0, 23, 0, 23, 19}, 0, 0,
       {{4, 3, 9}, {5, 3, 17}, {6, 3, 17}, {7, 4, 17}, {8, 4, 18}, {9, 4, 18}, {10, 4, 18},
        {11, 4, 18}, {12, 4, 18}, {13, 5, 19}, {14, 5, 19}, {15, 5, 19}}},
      {"quad fan", 24, 20, {0, 0, -1, -1}, PGL_TRIANGLE_FAN, {3, 3, 18, 5, 20, 15, 5, 16}, 0,
       0,
       {{4, 3, 9}, {5, 3, 17}, {6, 3, 17}, {7, 4, 17}, {8, 4, 18}, {9, 4, 18}, {10, 4, 18},
        {11, 4, 18}, {12, 4, 18}, {13, 5, 19}, {14, 5, 19}, {15, 5, 19}}},
      {"quad strip of one quad", 24, 20, {0, 0, -1, -1}, PGL_QUAD_STRIP,
       {3, 3, 5, 16, 18, 5, 20, 15}, 0, 0,
       {{4, 3, 9}, {5, 3, 17}, {6, 3, 17}, {7, 4, 17}, {8, 4, 18}, {9, 4, 18}, {10, 4, 18},
        {11, 4, 18}, {12, 4, 18}, {13, 5, 19}, {14, 5, 19}, {15, 5, 19}}},
  };
  return g;
}

TEST_P(TrianglePixels, PlainGoldens) {
  for (const auto& g : plain_goldens()) {
    Canvas& c = canvas(GetParam(), g.w, g.h);
    const uint32_t bg = pgltest::default_background(GetParam().format);
    if (g.scissor[2] >= 0) pglScissor(ctx, g.scissor[0], g.scissor[1], g.scissor[2], g.scissor[3]);
    pglRasterPos(ctx, g.rx, g.ry);
    pglColor(ctx, 255, 0, 0, 255);
    const std::vector<short> before = g.v;
    draw(ctx, g.mode, g.v);
    expect_rows(c, g.rows, red(), bg, g.name);
    EXPECT_EQ(g.v, before) << g.name;
    pglRasterPos(ctx, 0, 0);
  }
}

TEST_P(TrianglePixels, DrawArraysStartsAtTheFirstVertex) {
  Canvas& c = canvas(GetParam(), 16, 12);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  pglColor(ctx, 255, 0, 0, 255);
  // Two vertices before the triangle and one after it, never read.
  const std::vector<short> v = {0, 0, 15, 11, 2, 2, 12, 4, 5, 10, 15, 0};
  pglDrawArrays(ctx, PGL_TRIANGLES, 2, 3, v.data());
  pglDrawArrays(ctx, PGL_POINTS, 5, 1, v.data());
  expect_rows(c, {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}},
              red(), bg, "first vertex");
}

TEST_P(TrianglePixels, PlainStoresTheColourWordUnblended) {
  Canvas& c = canvas(GetParam(), 16, 12);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  pglColor(ctx, 0x11, 0x22, 0x33, 0x80);
  draw(ctx, PGL_TRIANGLES, {2, 2, 12, 4, 5, 10});
  // ARGB8888 keeps the alpha byte 0x80; RGB565 stores the low 16 bits.
  const uint32_t want = GetParam().format == PF_A8R8G8B8 ? 0x80112233u : 0x1106u;
  expect_rows(c, {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}, {9, 5, 5}},
              want, bg, "colour word");
}

TEST_P(TrianglePixels, CountsBelowAWholePrimitiveDrawNothing) {
  Canvas& c = canvas(GetParam(), 24, 20);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  const std::vector<short> v = {3, 3, 18, 5, 20, 15, 5, 16};
  for (int kind : {kPlain, kSmooth, kBlend}) {
    set_kind(ctx, kind);
    for (int mode : {PGL_TRIANGLES, PGL_TRIANGLE_STRIP, PGL_TRIANGLE_FAN, PGL_QUAD_STRIP}) {
      for (int n : {0, 1, 2}) draw(ctx, mode, v, n);
    }
    for (int n : {0, 1, 2, 3}) draw(ctx, PGL_QUADS, v, n);
    // Negative counts, straight into the entries (pglDrawArrays refuses them).
    const PGLRasterFunc* row = RasterTable[GetParam().format];
    for (int slot = 9; slot < 24; ++slot) row[slot](ctx, -5, v.data());
    row[0](ctx, -1, v.data());
  }
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_TRUE(c.canaries_intact());
}

// ---------------------------------------------------------------------------
// Blended fill.

struct BlendRow {
  PGLPFMT format;
  uint8_t r, g, b, a;
  uint32_t bg, want;
  int times;  // the same triangle given this many times in one call
};

TEST_P(TrianglePixels, BlendArithmetic) {
  const std::vector<BlendRow> table = {
      {PF_A8R8G8B8, 255, 255, 255, 255, 0x00000000u, 0xFFFEFEFEu, 1},
      {PF_A8R8G8B8, 255, 255, 255, 255, 0x80123456u, 0xFFFEFEFEu, 1},
      {PF_R5G6B5, 255, 255, 255, 255, 0x0000u, 0xF7DEu, 1},
      {PF_A8R8G8B8, 1, 2, 3, 0, 0x00808080u, 0xFF7F7F7Fu, 1},
      {PF_A8R8G8B8, 1, 2, 3, 0, 0x00000000u, 0xFF000000u, 1},
      {PF_R5G6B5, 1, 2, 3, 0, 0xFFFFu, 0xF7DEu, 1},
      {PF_R5G6B5, 255, 255, 255, 0, 0x0000u, 0x0000u, 1},
      {PF_A8R8G8B8, 255, 0, 0, 0x80, 0xFFFFFFFFu, 0xFFFE7E7Eu, 1},
      {PF_A8R8G8B8, 255, 0, 0, 0x80, 0xFF000000u, 0xFF7F0000u, 1},
      {PF_R5G6B5, 255, 0, 0, 128, 0xFFFFu, 0xF3EFu, 1},
      {PF_R5G6B5, 255, 0, 0, 128, 0x0000u, 0x7800u, 1},
      {PF_A8R8G8B8, 255, 0, 0, 0x80, 0xFFFFFFFFu, 0xFFFD3E3Eu, 2},
  };
  const Rows rows = {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9},
                     {7, 4, 8}, {8, 4, 6},  {9, 5, 5}};
  for (const auto& t : table) {
    if (t.format != GetParam().format) continue;
    Canvas& c = canvas(GetParam(), 16, 12);
    c.fill(t.bg);
    pglColor(ctx, t.r, t.g, t.b, t.a);
    pglEnable(ctx, PGL_BLEND);
    pglEnable(ctx, PGL_POLYGON_SMOOTH);  // blending wins over smoothing
    std::vector<short> v;
    for (int i = 0; i < t.times; ++i) v.insert(v.end(), {2, 2, 12, 4, 5, 10});
    draw(ctx, PGL_TRIANGLES, v);
    expect_rows(c, rows, t.want, t.bg, "blend");
  }
}

TEST_P(TrianglePixels, BlendedConvexQuadsTouchEveryPixelOnce) {
  // One blend of 0x80FF0000-ish red over white; a second blend would differ.
  const bool argb = GetParam().format == PF_A8R8G8B8;
  const uint32_t white = argb ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t once = argb ? 0xFFFE7E7Eu : 0xF3EFu;
  const Rows rows = {{4, 3, 9},   {5, 3, 17},  {6, 3, 17},  {7, 4, 17},
                     {8, 4, 18},  {9, 4, 18},  {10, 4, 18}, {11, 4, 18},
                     {12, 4, 18}, {13, 5, 19}, {14, 5, 19}, {15, 5, 19}};
  for (int mode : {PGL_QUADS, PGL_TRIANGLE_FAN}) {
    Canvas& c = canvas(GetParam(), 24, 20);
    c.fill(white);
    pglColor(ctx, 255, 0, 0, 128);
    pglEnable(ctx, PGL_BLEND);
    draw(ctx, mode, {3, 3, 18, 5, 20, 15, 5, 16});
    expect_rows(c, rows, once, white, "blended quad");
  }
  // A strip of two convex quads shares its inner pair without double blends.
  Canvas& c = canvas(GetParam(), 32, 20);
  c.fill(white);
  pglColor(ctx, 255, 0, 0, 128);
  pglEnable(ctx, PGL_BLEND);
  draw(ctx, PGL_QUAD_STRIP, {2, 2, 3, 15, 12, 3, 13, 16, 25, 2, 27, 17});
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t p = c.get(x, y);
      EXPECT_TRUE(p == white || p == once) << x << "," << y << " 0x" << std::hex << p;
    }
  }
  EXPECT_GT(c.count_changed(white), 200);
}

// ---------------------------------------------------------------------------
// Anti-aliased edges: values of the edge routine, on surface pixels.

template <class F>
void run_edge(const PGLSURFACE* s, uint32_t colour, int xa, int ya, int xb, int yb, int xo,
              int yo, const pgl::tri::Clip& clip) {
  pgl::tri::Target<F> t(s);
  pgl::tri::EdgePlot<F> plot(t, F::solid(colour));
  pgl::tri::bline(clip, xa, ya, xb, yb, xo, yo, plot);
}

void edge_on(const Canvas& c, uint32_t colour, int xa, int ya, int xb, int yb, int xo, int yo) {
  const pgl::tri::Clip clip{0, 0, c.width() - 1, c.height() - 1};
  if (c.format() == PF_A8R8G8B8) {
    run_edge<pgl::FormatARGB8888>(c.surface(), colour, xa, ya, xb, yb, xo, yo, clip);
  } else {
    run_edge<pgl::FormatRGB565>(c.surface(), colour, xa, ya, xb, yb, xo, yo, clip);
  }
}

struct Px {
  int x, y;
  uint32_t v;
};

TEST_P(TrianglePixels, EdgeWorkedExamples) {
  // White over black. W full weight, H half weight, Z weight 0 over black
  // (RGB565: 0x0000 is stored as 0x0841), K the background.
  const bool argb = GetParam().format == PF_A8R8G8B8;
  const uint32_t W = argb ? 0xFFFFFFFFu : 0xFFFFu, H = argb ? 0xFF7F7F7Fu : 0x7BEFu;
  const uint32_t Z = argb ? 0xFF000000u : 0x0841u, K = argb ? 0xFF000000u : 0x0000u;
  // The worked examples moved by (5, 5) off the box's border.
  struct Case {
    const char* name;
    std::array<int, 6> e;
    std::vector<Px> px;
  };
  const std::vector<Case> cases = {
      {"inner below", {5, 5, 9, 7, 5, 9},
       {{5, 5, W}, {7, 6, W}, {9, 7, W}, {5, 6, W}, {7, 7, W}, {9, 8, W}, {6, 5, H}, {8, 6, H},
        {6, 6, W}, {8, 7, W}}},
      {"inner above", {5, 5, 9, 7, 9, 3},
       {{5, 5, W}, {6, 5, W}, {7, 6, W}, {8, 6, W}, {9, 7, W}, {6, 6, H}, {8, 7, H}, {5, 6, Z},
        {7, 7, Z}, {9, 8, Z}}},
      {"reversed endpoints", {9, 7, 5, 5, 9, 3},
       {{5, 5, W}, {6, 5, W}, {7, 6, W}, {8, 6, W}, {9, 7, W}, {6, 6, H}, {8, 7, H}, {5, 6, Z},
        {7, 7, Z}, {9, 8, Z}}},
  };
  for (const auto& k : cases) {
    Canvas& c = canvas(GetParam(), 20, 20);
    c.fill(K);
    edge_on(c, W, k.e[0], k.e[1], k.e[2], k.e[3], k.e[4], k.e[5]);
    std::vector<uint8_t> named(400, 0);
    for (auto& p : k.px) {
      EXPECT_EQ(c.get(p.x, p.y), p.v) << k.name << " at " << p.x << "," << p.y;
      named[p.y * 20 + p.x] = 1;
    }
    for (int i = 0; i < 400; ++i) {
      if (!named[i]) {
        EXPECT_EQ(c.get(i % 20, i / 20), K) << k.name << " " << i;
      }
    }
    EXPECT_TRUE(c.canaries_intact());
  }
  // Horizontal edge, L = 10: full weight gives 254 (RGB565 30, 62, 30), not
  // the colour itself.
  Canvas& c = canvas(GetParam(), 32, 24);
  c.fill(K);
  edge_on(c, W, 10, 10, 20, 10, 15, 20);
  for (int x = 10; x <= 20; ++x) {
    EXPECT_EQ(c.get(x, 10), argb ? 0xFFFEFEFEu : 0xF7DEu);
    EXPECT_EQ(c.get(x, 11), W);
  }
  // Inner above: row 11 rewritten with weight 0, each channel one less.
  Canvas& d = canvas(GetParam(), 32, 24);
  const uint32_t grey = argb ? 0x00808080u : 0x8410u;
  d.fill(grey);
  edge_on(d, W, 10, 10, 20, 10, 15, 0);
  for (int x = 10; x <= 20; ++x) {
    EXPECT_EQ(d.get(x, 10), W);
    EXPECT_EQ(d.get(x, 11), argb ? 0xFF7F7F7Fu : 0x7BEFu);
  }
  EXPECT_EQ(d.get(9, 11), grey);
  EXPECT_EQ(d.get(21, 11), grey);
}

TEST_P(TrianglePixels, SmoothRightTriangleGolden) {
  // (4, 4), (12, 4), (4, 12), white over black. Every edge has L = 8, a power
  // of two, and passes through pixel centres, so full weight is exactly the
  // colour: the image is white on the pixels below and black elsewhere.
  //  spans: rows 4..10 from x 5 (the left edge is an outline edge) up to
  //         the hypotenuse, x < 12 - (y - 4);
  //  hypotenuse (4,12)-(12,4), inner side up: the line pixels and the ones
  //         above them; top edge y = 4, inner below: rows 4 and 5, x 4..12;
  //  left edge x = 4, inner right: columns 4 and 5, rows 4..12.
  const bool argb = GetParam().format == PF_A8R8G8B8;
  const uint32_t W = argb ? 0xFFFFFFFFu : 0xFFFFu, K = argb ? 0xFF000000u : 0u;
  Canvas& c = canvas(GetParam(), 20, 18);
  c.fill(K);
  pglColor(ctx, 255, 255, 255, 255);
  pglEnable(ctx, PGL_POLYGON_SMOOTH);
  draw(ctx, PGL_TRIANGLES, {4, 4, 12, 4, 4, 12});
  std::vector<uint8_t> want(20 * 18, 0);
  auto put = [&](int x, int y) { want[y * 20 + x] = 1; };
  for (int y = 4; y <= 10; ++y) {
    for (int x = 5; x < 12 - (y - 4); ++x) put(x, y);
  }
  for (int k = 0; k <= 8; ++k) put(4 + k, 12 - k), put(4 + k, 11 - k);
  for (int x = 4; x <= 12; ++x) put(x, 4), put(x, 5);
  for (int y = 4; y <= 12; ++y) put(4, y), put(5, y);
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(c.get(x, y), want[y * 20 + x] ? W : K) << x << "," << y;
    }
  }
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(TrianglePixels, SmoothEdgeColours) {
  const bool argb = GetParam().format == PF_A8R8G8B8;
  // RGB565 black over black: solid pixels stay 0x0000, blended ones 0x0841.
  if (!argb) {
    Canvas& c = canvas(GetParam(), 20, 20);
    c.fill(0);
    edge_on(c, 0, 5, 5, 14, 9, 5, 15);
    int subst = 0, zero = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        subst += c.get(x, y) == 0x0841;
        zero += c.get(x, y) == 0;
      }
    }
    EXPECT_EQ(subst, 10);  // one blended pixel per step
    EXPECT_EQ(zero, 400 - 10);
  }
  // Through the Smth entry: solid pixels carry the colour's alpha, blended
  // ones alpha 0xFF.
  Canvas& c = canvas(GetParam(), 24, 20);
  c.fill(argb ? 0xFF000000u : 0u);
  pglColor(ctx, 255, 255, 255, 0x80);
  pglEnable(ctx, PGL_POLYGON_SMOOTH);
  draw(ctx, PGL_TRIANGLES, {3, 3, 19, 6, 7, 16});
  int solid = 0, blended = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 24; ++x) {
      const uint32_t p = c.get(x, y);
      if (argb) {
        if (p == 0x80FFFFFFu) {
          ++solid;
        } else if ((p >> 24) == 0xFF && p != 0xFF000000u) {
          ++blended;
        } else {
          EXPECT_EQ(p, 0xFF000000u) << x << "," << y;
        }
      } else {
        if (p == 0xFFFFu) {
          ++solid;
        } else if (p != 0) {
          ++blended;
        }
      }
    }
  }
  EXPECT_GT(solid, 50);
  EXPECT_GT(blended, 10);
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(TrianglePixels, SmoothSpansAreOnePixelShorterOnOutlineEdges) {
  // Opaque colour over black: every pixel the spans store is solid; the
  // pixels the plain fill stores but the smooth spans leave out lie on
  // the left outline edge, and the edge routine then writes them.
  Canvas& plain = canvas(GetParam(), 16, 14);
  pglColor(ctx, 255, 0, 0, 255);
  draw(ctx, PGL_TRIANGLES, {2, 2, 12, 4, 5, 10});
  Canvas& sm = canvas(GetParam(), 16, 14);
  pglColor(ctx, 255, 0, 0, 255);
  pglEnable(ctx, PGL_POLYGON_SMOOTH);
  draw(ctx, PGL_TRIANGLES, {2, 2, 12, 4, 5, 10});
  const uint32_t bg = pgltest::default_background(GetParam().format);
  // Rows of the smooth spans: x 3..6, 4..11, 4..10, 4..9, 5..8, 5..6.
  const Rows spans = {{3, 3, 6}, {4, 4, 11}, {5, 4, 10}, {6, 4, 9}, {7, 5, 8}, {8, 5, 6}};
  for (auto& r : spans) {
    for (int x = r[1]; x <= r[2]; ++x) {
      // Spans are solid unless an edge pixel was blended over them.
      EXPECT_NE(sm.get(x, r[0]), bg) << x << "," << r[0];
    }
  }
  // Every pixel the plain fill covers is covered by the smooth one too.
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (plain.get(x, y) != bg) {
        EXPECT_NE(sm.get(x, y), bg) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(sm.canaries_intact());
  // The smooth draw is exactly the shorter spans with the three outline
  // edges drawn over them. Built with the plain fill's spans instead, the
  // edges would mix over the fill at each row's left end, not over the
  // background: the two builds must differ, and the draw must match the
  // shorter one.
  auto build = [&](const Rows& rows) {
    Canvas& c = canvas(GetParam(), 16, 14);
    c.fill(bg);
    for (auto& r : rows)
      for (int x = r[1]; x <= r[2]; ++x) c.set(x, r[0], red());
    edge_on(c, red(), 5, 10, 12, 4, 2, 2);
    edge_on(c, red(), 12, 4, 2, 2, 5, 10);
    edge_on(c, red(), 2, 2, 5, 10, 12, 4);
    return c.image();
  };
  const Rows plain_spans = {{3, 2, 6}, {4, 3, 11}, {5, 3, 10}, {6, 3, 9}, {7, 4, 8}, {8, 4, 6}};
  const std::vector<uint32_t> with_short = build(spans), with_plain = build(plain_spans);
  EXPECT_NE(with_short, with_plain) << "the left ends must show which spans were drawn";
  EXPECT_EQ(sm.image(), with_short) << sm.picture(bg);
}

// ---------------------------------------------------------------------------
// Points.

TEST_P(TrianglePixels, PointGoldens) {
  Canvas& c = canvas(GetParam(), 100, 50);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  pglColor(ctx, 255, 0, 0, 255);
  pglScissor(ctx, 0, 0, 100, 50);
  draw(ctx, PGL_POINTS, {0, 0, 98, 0, 0, 48, 99, 0, 0, 49, 99, 49, 5, 5, -3, 5, 7, 5});
  expect_rows(c, {{0, 0, 0}, {0, 98, 98}, {48, 0, 0}, {5, 5, 5}, {5, 7, 7}}, red(), bg,
              "points");
  // Raster position (10, 20): vertex (5, 5) lands on (15, 25); the array is
  // not changed.
  c.fill(bg);
  pglRasterPos(ctx, 10, 20);
  std::vector<short> v = {5, 5};
  draw(ctx, PGL_POINTS, v);
  EXPECT_EQ(v, (std::vector<short>{5, 5}));
  expect_rows(c, {{25, 15, 15}}, red(), bg, "raster position");
  pglRasterPos(ctx, 0, 0);
  // A scissor box beyond the surface is cut to it: the surface's last column
  // and row stay empty.
  c.fill(bg);
  pglScissor(ctx, -10, -10, 500, 500);
  draw(ctx, PGL_POINTS, {0, 0, 98, 48, 99, 10, 10, 49, -1, 0, 100, 0});
  expect_rows(c, {{0, 0, 0}, {48, 98, 98}}, red(), bg, "points, wide scissor");
}

TEST_P(TrianglePixels, PointsAreNeverBlendedOrSmoothed) {
  const bool argb = GetParam().format == PF_A8R8G8B8;
  Canvas& c = canvas(GetParam(), 16, 16);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  pglColor(ctx, 255, 0, 0, argb ? 0x80 : 0);
  const uint32_t want = argb ? 0x80FF0000u : 0xF800u;
  for (int kind : {kPlain, kSmooth, kBlend}) {
    set_kind(ctx, kind);
    c.fill(bg);
    draw(ctx, PGL_POINTS, {3, 4, 3, 4, 9, 1});
    expect_rows(c, {{4, 3, 3}, {1, 9, 9}}, want, bg, kind_name(kind));
  }
}

// ---------------------------------------------------------------------------
// Seeded properties.

std::vector<short> random_vertices(std::mt19937& rng, int n, int lo, int hi) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<short> v;
  for (int i = 0; i < 2 * n; ++i) v.push_back(short(d(rng)));
  return v;
}

TEST_P(TrianglePixels, AQuadEqualsItsFan) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 150; ++i) {
    std::vector<short> q = random_vertices(rng, 4, -8, 40);
    for (int kind : {kPlain, kSmooth, kBlend}) {
      Canvas& a = canvas(GetParam(), 32, 32);
      set_kind(ctx, kind);
      pglColor(ctx, 200, 100, 50, 160);
      draw(ctx, PGL_QUADS, q);
      Canvas& b = canvas(GetParam(), 32, 32);
      set_kind(ctx, kind);
      pglColor(ctx, 200, 100, 50, 160);
      draw(ctx, PGL_TRIANGLE_FAN, q);
      ASSERT_EQ(a.image(), b.image()) << kind_name(kind) << " quad " << i;
      // Two quads in one call are two fans.
      std::vector<short> q2 = random_vertices(rng, 4, -8, 40);
      std::vector<short> both = q;
      both.insert(both.end(), q2.begin(), q2.end());
      draw(ctx, PGL_TRIANGLE_FAN, q2);
      Canvas& d = canvas(GetParam(), 32, 32);
      set_kind(ctx, kind);
      pglColor(ctx, 200, 100, 50, 160);
      draw(ctx, PGL_QUADS, both);
      ASSERT_EQ(b.image(), d.image()) << kind_name(kind) << " quads " << i;
    }
  }
}

TEST_P(TrianglePixels, QuadStripIsItsTriangleStrip) {
  std::mt19937 rng(99);
  for (int i = 0; i < 60; ++i) {
    const int n = 3 + i % 6;
    std::vector<short> v = random_vertices(rng, n, -5, 36);
    for (int kind : {kPlain, kSmooth, kBlend}) {
      Canvas& a = canvas(GetParam(), 32, 32);
      set_kind(ctx, kind);
      draw(ctx, PGL_QUAD_STRIP, v);
      Canvas& b = canvas(GetParam(), 32, 32);
      set_kind(ctx, kind);
      draw(ctx, PGL_TRIANGLE_STRIP, v);
      ASSERT_EQ(a.image(), b.image()) << kind_name(kind) << " " << i;
    }
  }
}

TEST_P(TrianglePixels, PlainAndBlendCoverTheSamePixels) {
  std::mt19937 rng(42);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  for (int i = 0; i < 200; ++i) {
    const int mode = PGL_TRIANGLES + i % 5;
    std::vector<short> v = random_vertices(rng, 3 + i % 7, -10, 50);
    Canvas& a = canvas(GetParam(), 40, 40);
    pglScissor(ctx, i % 7, i % 5, 30 + i % 11, 28 + i % 13);
    pglColor(ctx, 255, 255, 255, 255);
    draw(ctx, mode, v);
    Canvas& b = canvas(GetParam(), 40, 40);
    pglScissor(ctx, i % 7, i % 5, 30 + i % 11, 28 + i % 13);
    pglColor(ctx, 255, 255, 255, 255);
    pglEnable(ctx, PGL_BLEND);
    draw(ctx, mode, v);
    pglDisable(ctx, PGL_BLEND);
    ASSERT_EQ(a.changed_mask(bg), b.changed_mask(bg)) << "mode " << mode << " case " << i;
  }
}

class TrianglePixelsFormats : public pgltest::PglTest {};

TEST_F(TrianglePixelsFormats, BothFormatsAndStrideSignsCoverTheSamePixels) {
  std::mt19937 rng(77);
  for (int i = 0; i < 300; ++i) {
    const int mode = i % 8 == 7 ? PGL_POINTS : PGL_TRIANGLES + i % 5;
    std::vector<short> v = random_vertices(rng, 3 + i % 9, -6, 44);
    const int kind = i % 3;
    std::vector<std::vector<uint8_t>> masks;
    for (const auto& s : pgltest::all_variants()) {
      // Over zero, white changes every pixel written in either format: solid
      // white, blends of it, ARGB8888 blends with alpha 0xFF, RGB565 edge
      // blends never 0x0000.
      Canvas& c = canvas(s, 40, 36);
      c.fill(0);
      pglScissor(ctx, 1 + i % 4, i % 3, 35, 33 - i % 5);
      set_kind(ctx, kind);
      pglColor(ctx, 255, 255, 255, 255);
      draw(ctx, mode, v);
      masks.push_back(c.changed_mask(0));
      EXPECT_TRUE(c.canaries_intact());
    }
    for (size_t k = 1; k < masks.size(); ++k) {
      ASSERT_EQ(masks[0], masks[k]) << kind_name(kind) << " mode " << mode << " case " << i;
    }
  }
}

// Rows and columns of the box a family may change.
PGLBOX reach(const PGLBOX& b, int mode, int kind) {
  if (b.w <= 0 || b.h <= 0) return b;
  if (mode == PGL_POINTS) return PGLBOX{b.x, b.y, b.w - 1, b.h - 1};
  if (kind == kSmooth) return b;  // edge neighbours may reach the border
  return PGLBOX{b.x, b.y + 1, b.w - 1, b.h - 2};
}

TEST_P(TrianglePixels, NothingOutsideTheBoxChanges) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> sd(-30, 50);
  std::uniform_int_distribution<int> wide(-33000, 33000);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  for (int i = 0; i < 400; ++i) {
    Canvas& c = canvas(GetParam(), 37, 29);
    const int sx = sd(rng), sy = sd(rng), sw = sd(rng) + 20, sh = sd(rng) + 20;
    pglScissor(ctx, sx, sy, sw, sh);
    const int mode = i % 6 == 5 ? PGL_POINTS : PGL_TRIANGLES + i % 5;
    const int kind = (i / 6) % 3;
    set_kind(ctx, kind);
    pglRasterPos(ctx, (i % 4 == 0) ? wide(rng) / 2 : sd(rng), (i % 4 == 0) ? wide(rng) / 2 : sd(rng));
    std::vector<short> v = (i % 3 == 0) ? random_vertices(rng, 3 + i % 10, -32768, 32767)
                                        : random_vertices(rng, 3 + i % 10, -40, 80);
    pglColor(ctx, 255, 255, 255, 200);
    draw(ctx, mode, v);
    const PGLBOX box = reach(pgl_draw_box(ctx), mode, kind);
    if (box.w <= 0 || box.h <= 0) {
      EXPECT_EQ(c.count_changed(bg), 0) << i;
    } else {
      EXPECT_EQ(c.changed_outside(box, bg), 0)
          << "case " << i << " mode " << mode << " " << kind_name(kind) << "\n"
          << c.picture(bg);
    }
    ASSERT_TRUE(c.canaries_intact()) << i;
    pglRasterPos(ctx, 0, 0);
  }
}

TEST_P(TrianglePixels, ADirectCallOnASurfaceOfTheOtherWidthDrawsNothing) {
  Canvas& c = canvas(GetParam(), 16, 16);
  const uint32_t bg = pgltest::default_background(GetParam().format);
  const int other = GetParam().format == PF_A8R8G8B8 ? PF_R5G6B5 : PF_A8R8G8B8;
  const std::vector<short> v = {1, 1, 14, 2, 7, 14, 3, 3};
  for (int slot : {0, 9, 10, 11, 12, 15, 18, 20, 21, 23}) RasterTable[other][slot](ctx, 4, v.data());
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_TRUE(c.canaries_intact());
}

}  // namespace

namespace {

// The span kernels that take two channels at a time equal the per-channel
// blend of the format traits for every alpha.
template <class F>
void check_blend_kernel() {
  using T = typename F::pixel_t;
  std::mt19937 rng(31);
  std::vector<T> d(257), out(257);
  for (uint32_t a = 0; a < 256; ++a) {
    for (int round = 0; round < 8; ++round) {
      const T c = T(rng());
      for (auto& v : d) v = T(rng());
      if (round == 0) d[0] = T(~T(0)), d[1] = 0;
      out = d;
      pgl::tri::blend_pixels<F>(out.data(), out.data() + out.size(), c, a);
      for (size_t i = 0; i < d.size(); ++i) {
        ASSERT_EQ(out[i], F::blend(c, d[i], a)) << "a " << a << " c " << c << " d " << d[i];
      }
    }
  }
}

TEST(TriangleSpanKernels, BlendEqualsTheFormatBlend) {
  check_blend_kernel<pgl::FormatRGB565>();
  check_blend_kernel<pgl::FormatARGB8888>();
}

template <class T>
void check_fill() {
  std::vector<T> buf(80);
  for (int start = 0; start < 9; ++start) {
    for (int len = 0; len < 60; ++len) {
      std::fill(buf.begin(), buf.end(), T(0x1111));
      pgl::tri::fill_pixels(buf.data() + start, buf.data() + start + len, T(0xABCD));
      for (int i = 0; i < int(buf.size()); ++i) {
        const bool in = i >= start && i < start + len;
        ASSERT_EQ(buf[i], in ? T(0xABCD) : T(0x1111)) << start << " " << len << " " << i;
      }
    }
  }
}

TEST(TriangleSpanKernels, FillCoversExactlyTheSpan) {
  check_fill<uint16_t>();
  check_fill<uint32_t>();
}

}  // namespace
