// Polygon fills (plain, blended, anti-aliased, textured) on canary-guarded
// surfaces in both formats and both stride signs: worked shapes as golden
// span tables, blend and outline arithmetic, limits, and seeded properties.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using pgltest::PglParamTest;
using pgltest::PglTest;
using pgltest::Variant;

enum class Kind { plain, blend, smooth };

using Entry = void (*)(PGLCTX*, int, const short*);

Entry entry(PGLPFMT f, Kind k) {
  if (f == PF_R5G6B5)
    return k == Kind::plain   ? Raster_drawPolygonToRGB565
           : k == Kind::blend ? Raster_drawPolygonBlendToRGB565
                              : Raster_drawPolygonSmthToRGB565;
  return k == Kind::plain   ? Raster_drawPolygonToARGB8888
         : k == Kind::blend ? Raster_drawPolygonBlendToARGB8888
                            : Raster_drawPolygonSmthToARGB8888;
}

using Poly = std::vector<short>;

// Closed spans [x0, x1] of one row.
struct Span {
  int y, x0, x1;
};

std::vector<uint8_t> mask_of(int w, int h, const std::vector<Span>& spans) {
  std::vector<uint8_t> m((size_t)w * h, 0);
  for (const Span& s : spans)
    for (int x = s.x0; x <= s.x1; ++x)
      if (x >= 0 && x < w && s.y >= 0 && s.y < h) m[(size_t)s.y * w + x] = 1;
  return m;
}

std::string picture(int w, int h, const std::vector<uint8_t>& m) {
  std::string s;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += m[(size_t)y * w + x] ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Rows y0..y1, each the closed span f(y).
template <class Fn>
std::vector<Span> rows(int y0, int y1, Fn f) {
  std::vector<Span> out;
  for (int y = y0; y <= y1; ++y) {
    for (const auto& p : f(y)) out.push_back(Span{y, p.first, p.second});
  }
  return out;
}
using Pairs = std::vector<std::pair<int, int>>;

struct ShapeCase {
  const char* name;
  Poly v;
  std::vector<Span> expect;
};

std::vector<ShapeCase> shape_cases() {
  std::vector<ShapeCase> c;
  c.push_back({"Square121", {0, 0, 10, 0, 10, 10, 0, 10},
               rows(0, 10, [](int) { return Pairs{{0, 10}}; })});
  c.push_back({"Triangle66", {0, 0, 10, 10, 0, 10},
               rows(0, 10, [](int y) { return Pairs{{0, y}}; })});
  c.push_back({"Diamond", {8, 0, 16, 8, 8, 16, 0, 8}, rows(0, 16, [](int y) {
                 return y <= 8 ? Pairs{{8 - y, 8 + y}} : Pairs{{y - 8, 24 - y}};
               })});
  c.push_back({"UpwardNotch", {0, 0, 3, 0, 3, 6, 6, 6, 6, 0, 9, 0, 9, 9, 0, 9},
               rows(0, 9, [](int y) {
                 return y <= 6 ? Pairs{{0, 3}, {6, 9}} : Pairs{{0, 9}};
               })});
  c.push_back({"StepForward", {0, 0, 5, 0, 5, 4, 10, 4, 10, 8, 0, 8},
               rows(0, 8, [](int y) { return y <= 4 ? Pairs{{0, 5}} : Pairs{{0, 10}}; })});
  c.push_back({"StepBackward", {0, 8, 10, 8, 10, 4, 5, 4, 5, 0, 0, 0},
               rows(0, 8, [](int y) { return y <= 3 ? Pairs{{0, 5}} : Pairs{{0, 10}}; })});
  c.push_back({"Bow", {0, 0, 10, 10, 10, 0, 0, 10}, rows(0, 10, [](int y) {
                 const int m = std::min(y, 10 - y);
                 return Pairs{{0, m}, {10 - m, 10}};
               })});
  c.push_back({"ThreeCollinear", {5, 0, 5, 10, 5, 5},
               rows(0, 10, [](int) { return Pairs{{5, 5}}; })});
  c.push_back({"AllOnOneRow", {0, 5, 10, 5, 4, 5}, {}});
  c.push_back({"SquareAboveTop", {0, -5, 10, -5, 10, 5, 0, 5},
               rows(0, 5, [](int) { return Pairs{{0, 10}}; })});
  return c;
}

class PolygonShapes : public PglParamTest<Variant> {};

// Worked shapes, plain and blended (alpha 255), on a 24 x 24 surface.
TEST_P(PolygonShapes, GoldenSpans) {
  const Variant var = GetParam();
  for (const ShapeCase& sc : shape_cases()) {
    for (Kind k : {Kind::plain, Kind::blend}) {
      SCOPED_TRACE(std::string(sc.name) + (k == Kind::plain ? " plain" : " blend"));
      Canvas& c = canvas(var, 24, 24);
      const uint32_t bg = pgltest::default_background(var.format);
      pglColor(ctx, 255, 255, 255, 255);
      const Poly before = sc.v;
      entry(var.format, k)(ctx, (int)sc.v.size() / 2, sc.v.data());
      EXPECT_EQ(sc.v, before);
      const auto want = mask_of(24, 24, sc.expect);
      const auto got = c.changed_mask(bg);
      EXPECT_EQ(picture(24, 24, got), picture(24, 24, want));
      const uint32_t solid = pgltest::solid_pixel(var.format, 255, 255, 255);
      const uint32_t blended = var.format == PF_A8R8G8B8 ? 0xFFFEFEFEu : 0xF7DEu;
      if (k == Kind::plain && !sc.expect.empty()) {
        EXPECT_EQ(c.get(sc.expect[0].x0, sc.expect[0].y), solid);
      }
      if (k == Kind::blend && !sc.expect.empty() && std::string(sc.name) != "Bow") {
        EXPECT_EQ(c.get(sc.expect[0].x0, sc.expect[0].y), blended);
      }
      EXPECT_TRUE(c.canaries_intact());
      EXPECT_EQ(ctx->error, 0);
    }
  }
}

TEST_P(PolygonShapes, SquareCovers121Pixels) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 16, 16);
  const short sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
  entry(var.format, Kind::plain)(ctx, 4, sq);
  EXPECT_EQ(c.count_changed(pgltest::default_background(var.format)), 121);
  EXPECT_TRUE(c.canaries_intact());
}

// Triangle (2,1), (12,5), (4,11) in the clip box (3, 2, 6, 6): rows 2..7 of the
// unclipped spans, each clamped to x 3..8.
TEST_P(PolygonShapes, TriangleInClipBox) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 16, 16);
  pglScissor(ctx, 3, 2, 6, 6);
  const short tri[] = {2, 1, 12, 5, 4, 11};
  for (Kind k : {Kind::plain, Kind::blend}) {
    c.fill(pgltest::default_background(var.format));
    entry(var.format, k)(ctx, 3, tri);
    // Unclipped spans of rows 2..7: left 2,2,3,3,3,3; right 5,7,10,12,11,9.
    const int l[] = {2, 2, 3, 3, 3, 3}, r[] = {5, 7, 10, 12, 11, 9};
    std::vector<Span> want;
    for (int y = 2; y <= 7; ++y) want.push_back({y, std::max(l[y - 2], 3), std::min(r[y - 2], 8)});
    EXPECT_EQ(picture(16, 16, c.changed_mask(pgltest::default_background(var.format))),
              picture(16, 16, mask_of(16, 16, want)));
  }
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(PolygonShapes, RasterPositionMovesThePolygon) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 24, 24);
  pglRasterPos(ctx, 5, 7);
  const Poly tri = {0, 0, 10, 10, 0, 10};
  const Poly before = tri;
  entry(var.format, Kind::plain)(ctx, 3, tri.data());
  EXPECT_EQ(tri, before);
  const auto want = mask_of(24, 24, rows(7, 17, [](int y) { return Pairs{{5, 5 + y - 7}}; }));
  EXPECT_EQ(picture(24, 24, c.changed_mask(pgltest::default_background(var.format))),
            picture(24, 24, want));
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonShapes, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

class PolygonBlend : public PglTest {};

TEST_F(PolygonBlend, ShiftBlendArithmetic) {
  Canvas& c = canvas(PF_A8R8G8B8, 8, 8);
  const short sq[] = {1, 1, 3, 1, 3, 3, 1, 3};
  // Alpha 255 white over anything: channels 254, alpha 255.
  c.fill(0x00102030u);
  pglColor(ctx, 255, 255, 255, 255);
  Raster_drawPolygonBlendToARGB8888(ctx, 4, sq);
  EXPECT_EQ(c.get(2, 2), 0xFFFEFEFEu);
  // Alpha 0 over alpha 128 (64, 32, 16): alpha 255, channels one lower.
  c.fill(0x80402010u);
  pglColor(ctx, 200, 100, 50, 0);
  Raster_drawPolygonBlendToARGB8888(ctx, 4, sq);
  EXPECT_EQ(c.get(2, 2), 0xFF3F1F0Fu);
  EXPECT_EQ(c.get(0, 0), 0x80402010u);
}

TEST_F(PolygonBlend, Rgb565UsesTheContextAlpha) {
  Canvas& c = canvas(PF_R5G6B5, 8, 8);
  const short sq[] = {1, 1, 3, 1, 3, 3, 1, 3};
  c.fill(0x001F);
  pglColor(ctx, 255, 0, 0, 128);  // 0xF800 at alpha 128
  Raster_drawPolygonBlendToRGB565(ctx, 4, sq);
  EXPECT_EQ(c.get(2, 2), 0x780Fu);
}

// Long spans (the wide loops) give exactly the per-channel rule on every
// pixel, over varied pixels and alphas.
TEST_F(PolygonBlend, LongSpansMatchThePerChannelRule) {
  std::mt19937 rng(99);
  for (PGLPFMT f : {PF_R5G6B5, PF_A8R8G8B8}) {
    for (uint32_t a : {0u, 1u, 77u, 128u, 254u, 255u}) {
      Canvas& c = canvas(f, 45, 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 45; ++x) c.set(x, y, f == PF_R5G6B5 ? rng() & 0xFFFF : rng());
      const auto before = c.image();
      pglColor(ctx, 201, 99, 13, (unsigned char)a);
      const short bar[] = {0, 0, 44, 0, 44, 2, 0, 2};
      entry(f, Kind::blend)(ctx, 4, bar);
      const uint32_t s = ctx->color;
      for (int i = 0; i < 45 * 3; ++i) {
        const uint32_t d = before[(size_t)i];
        uint32_t want;
        auto ch = [&](uint32_t sc, uint32_t dc) { return (sc * a + dc * (255 - a)) >> 8; };
        if (f == PF_A8R8G8B8) {
          want = 0xFF000000u | ch((s >> 16) & 255, (d >> 16) & 255) << 16 |
                 ch((s >> 8) & 255, (d >> 8) & 255) << 8 | ch(s & 255, d & 255);
        } else {
          const uint32_t r = ch((s >> 8) & 0xF8, (d >> 8) & 0xF8);
          const uint32_t g = ch((s >> 3) & 0xFC, (d >> 3) & 0xFC);
          const uint32_t b = ch((s << 3) & 0xF8, (d << 3) & 0xF8);
          want = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
        }
        ASSERT_EQ(c.image()[(size_t)i], want) << pgltest::format_name(f) << " a=" << a << " i=" << i;
      }
      EXPECT_TRUE(c.canaries_intact());
    }
  }
}

// Where two spans of one row meet (row 5 of the bow), the pixel is blended twice.
TEST_F(PolygonBlend, MeetingSpansBlendTwice) {
  Canvas& c = canvas(PF_A8R8G8B8, 12, 12);
  c.fill(0xFF000000u);
  pglColor(ctx, 255, 255, 255, 128);
  const short bow[] = {0, 0, 10, 10, 10, 0, 0, 10};
  Raster_drawPolygonBlendToARGB8888(ctx, 4, bow);
  EXPECT_EQ(c.get(4, 5), 0xFF7F7F7Fu);
  EXPECT_EQ(c.get(5, 5), 0xFFBEBEBEu);
  EXPECT_EQ(c.get(6, 5), 0xFF7F7F7Fu);
}

// A PF_R5G5B5A1 texture whose texel (c, r) encodes its own position.
struct Texture {
  std::vector<uint16_t> texels;
  PGLSURFACE* surface = nullptr;
  Texture(int w, int h) : texels((size_t)w * h) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) texels[(size_t)r * w + c] = texel(c, r);
    EXPECT_EQ(pglCreateSurface(&surface, PF_R5G5B5A1, w, h, texels.data(), 0), 0);
  }
  ~Texture() { pglDeleteSurface(surface); }
  static uint16_t texel(int c, int r) { return (uint16_t)(0x8000 | (r & 31) << 10 | (c & 31) << 5 | 7); }
};

uint32_t texel_as(PGLPFMT f, uint16_t v) {
  if (f == PF_R5G6B5) return ((v & 0x7FE0u) << 1) | (v & 0x1Fu);
  return 0xFF000000u | ((v >> 10) & 31u) << 19 | ((v >> 5) & 31u) << 11 | (v & 31u) << 3;
}

class PolygonTexture : public PglParamTest<Variant> {};

// On a surface of height 480 the tile's row (H - y) mod 16 climbs from the
// rows y = H (mod 16); every variant textures and none blends.
TEST_P(PolygonTexture, TileRepeatsFromTheSurfaceBottom) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 20, 480);
  Texture tex(16, 16);
  pglBindTexture(ctx, tex.surface);
  pglEnable(ctx, PGL_TEXTURE);
  pglColor(ctx, 255, 0, 0, 100);
  const short all[] = {0, 0, 19, 0, 19, 479, 0, 479};
  for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) {
    c.fill(0);
    entry(var.format, k)(ctx, 4, all);
    EXPECT_EQ(c.get(0, 464), texel_as(var.format, Texture::texel(0, 0)));
    EXPECT_EQ(c.get(16, 448), texel_as(var.format, Texture::texel(0, 0)));
    EXPECT_EQ(c.get(17, 479), texel_as(var.format, Texture::texel(1, 1)));
    EXPECT_EQ(c.get(3, 0), texel_as(var.format, Texture::texel(3, 0)));
    // Textured spans keep their leftmost pixel in the smooth fill too; the
    // outline lies on the box's border and is clipped away.
    EXPECT_EQ(c.get(0, 0), texel_as(var.format, Texture::texel(0, 0)));
  }
  EXPECT_TRUE(c.canaries_intact());
}

// Texturing without a texture, with one smaller than the tile or in another
// format draws as if texturing were off.
TEST_P(PolygonTexture, UnusableTextureDrawsUntextured) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 16, 16);
  const short sq[] = {1, 1, 8, 1, 8, 8, 1, 8};
  pglColor(ctx, 0, 255, 0, 255);
  const uint32_t green = pgltest::solid_pixel(var.format, 0, 255, 0);
  Texture small(8, 8);
  PGLSURFACE* wrong = nullptr;
  std::vector<uint16_t> px(16 * 16, 0x1234);
  ASSERT_EQ(pglCreateSurface(&wrong, PF_R5G6B5, 16, 16, px.data(), 0), 0);
  pglEnable(ctx, PGL_TEXTURE);
  for (PGLSURFACE* t : {(PGLSURFACE*)nullptr, small.surface, wrong}) {
    pglBindTexture(ctx, t);
    c.fill(pgltest::default_background(var.format));
    entry(var.format, Kind::plain)(ctx, 4, sq);
    EXPECT_EQ(c.get(4, 4), green);
    EXPECT_EQ(c.count_changed(pgltest::default_background(var.format)), 64);
  }
  pglBindTexture(ctx, nullptr);
  pglDeleteSurface(wrong);
  EXPECT_TRUE(c.canaries_intact());
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonTexture, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// Anti-aliased fill: ARGB8888 cleared to 0xFF000000, colour white.
class PolygonSmooth : public PglParamTest<bool> {
 protected:
  // The box reaches past the surface ("large enough"): outline pixels may lie
  // on the surface's first row and column.
  Canvas& black(int w, int h) {
    Canvas& c = canvas(PF_A8R8G8B8, w, h, GetParam());
    c.fill(0xFF000000u);
    pglColor(ctx, 255, 255, 255, 255);
    pglScissor(ctx, -5, -5, 100, 100);
    return c;
  }
};

std::vector<uint32_t> expect_square_smooth(int w, int h, int ox, int oy) {
  std::vector<uint32_t> img((size_t)w * h, 0xFF000000u);
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= 10; ++x) img[(size_t)(y + oy) * w + x + ox] = 0xFFFFFFFFu;
  for (int k = 0; k <= 10; ++k) {
    img[(size_t)(k + oy) * w + 11 + ox] = 0xFF010101u;
    img[(size_t)(11 + oy) * w + k + ox] = 0xFF010101u;
  }
  return img;
}

TEST_P(PolygonSmooth, SquareOutlineCompletesTheFill) {
  Canvas& c = black(20, 20);
  const short sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
  Raster_drawPolygonSmthToARGB8888(ctx, 4, sq);
  EXPECT_EQ(c.image(), expect_square_smooth(20, 20, 0, 0));
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(PolygonSmooth, SquareWithRasterPosition) {
  Canvas& c = black(20, 20);
  pglRasterPos(ctx, 5, 5);
  const Poly sq = {0, 0, 10, 0, 10, 10, 0, 10};
  const Poly before = sq;
  Raster_drawPolygonSmthToARGB8888(ctx, 4, sq.data());
  EXPECT_EQ(c.image(), expect_square_smooth(20, 20, 5, 5));
  EXPECT_EQ(sq, before);
}

// The square (-5,-5)..(5,5) reaches past the box's top-left corner: the fill
// leaves column 0 empty and the outline keeps one pixel inside the box.
TEST_P(PolygonSmooth, ClippedSquare) {
  Canvas& c = black(16, 16);
  pglScissor(ctx, 0, 0, 100, 100);
  const short sq[] = {-5, -5, 5, -5, 5, 5, -5, 5};
  Raster_drawPolygonSmthToARGB8888(ctx, 4, sq);
  std::vector<uint32_t> want(16 * 16, 0xFF000000u);
  for (int y = 0; y <= 5; ++y)
    for (int x = 1; x <= 5; ++x) want[(size_t)y * 16 + x] = 0xFFFFFFFFu;
  for (int k = 1; k <= 5; ++k) {
    want[(size_t)k * 16 + 6] = 0xFF010101u;
    want[(size_t)6 * 16 + k] = 0xFF010101u;
  }
  EXPECT_EQ(c.image(), want);
}

// All vertices on one row: the horizontal edges are filled and the outline
// draws the row.
TEST_P(PolygonSmooth, FlatPolygonDrawsItsRow) {
  Canvas& c = black(16, 16);
  const short flat[] = {0, 5, 10, 5, 4, 5};
  Raster_drawPolygonSmthToARGB8888(ctx, 3, flat);
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(c.get(x, 5), 0xFFFFFFFFu) << x;
  EXPECT_EQ(c.get(11, 5), 0xFF000000u);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(c.get(x, 4), 0xFF000000u) << x;
}

// A repeated vertex: the zero-length edge draws nothing and every other edge
// its own outline, whether the pair is inside or closes the list.
TEST_P(PolygonSmooth, RepeatedVertexKeepsEveryOtherEdge) {
  for (const Poly& p : {Poly{0, 0, 10, 0, 10, 0, 10, 10, 0, 10}, Poly{0, 0, 10, 0, 10, 10, 0, 10, 0, 10},
                        Poly{0, 0, 10, 0, 10, 10, 0, 10, 0, 0}}) {
    Canvas& c = black(20, 20);
    Raster_drawPolygonSmthToARGB8888(ctx, (int)p.size() / 2, p.data());
    EXPECT_EQ(c.image(), expect_square_smooth(20, 20, 0, 0));
  }
}

// A polygon wholly outside the clip box: neither fill nor outline.
TEST_P(PolygonSmooth, OutsideTheBoxDrawsNothing) {
  Canvas& c = black(16, 16);
  pglScissor(ctx, 0, 0, 8, 8);
  const short sq[] = {9, 9, 14, 9, 14, 14, 9, 14};
  Raster_drawPolygonSmthToARGB8888(ctx, 4, sq);
  EXPECT_EQ(c.count_changed(0xFF000000u), 0);
}

INSTANTIATE_TEST_SUITE_P(BothStrides, PolygonSmooth, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "BottomUp" : "TopDown");
                         });

// The smooth fill alone, row by row: a one-row scissor box leaves the outline
// rectangle (the box shrunk by one pixel) empty, so only the spans show.
// Crossings are truncated toward the smaller x, solid spans lose their
// leftmost pixel unless they are one pixel long, horizontal edges are filled.
struct SmoothRowCase {
  const char* name;
  Poly v;
  std::vector<Span> smooth, plain;  // the fill's spans, smooth and plain
};

std::vector<SmoothRowCase> smooth_row_cases() {
  std::vector<SmoothRowCase> c;
  // The edge (0,0)-(3,2) crosses row 1 at x = 1 (the plain fill rounds to 2).
  c.push_back({"TruncatedCrossing", {0, 0, 3, 2, 0, 2}, {{0, 0, 0}, {1, 1, 1}, {2, 1, 3}},
               {{0, 0, 0}, {1, 0, 2}, {2, 0, 3}}});
  // The crossing pair (3, 9) fills x 4..9.
  c.push_back({"CrossingPair", {3, 0, 9, 0, 9, 4, 3, 4}, rows(0, 4, [](int) { return Pairs{{4, 9}}; }),
               rows(0, 4, [](int) { return Pairs{{3, 9}}; })});
  // A vertex that touches a row and turns back keeps its one pixel.
  c.push_back({"TouchingVertex", {8, 0, 12, 4, 4, 4}, rows(0, 4, [](int y) {
                 return y == 0 ? Pairs{{8, 8}} : Pairs{{9 - y, 8 + y}};
               }),
               rows(0, 4, [](int y) { return Pairs{{8 - y, 8 + y}}; })});
  // The step's horizontal edge 5..10 on row 4 is filled as the span 6..10.
  c.push_back({"Step", {0, 0, 5, 0, 5, 4, 10, 4, 10, 8, 0, 8},
               rows(0, 8, [](int y) { return y <= 3 ? Pairs{{1, 5}} : Pairs{{1, 10}}; }),
               rows(0, 8, [](int y) { return y <= 4 ? Pairs{{0, 5}} : Pairs{{0, 10}}; })});
  // All vertices on one row: the horizontal edges are its spans.
  c.push_back({"Flat", {0, 5, 10, 5, 4, 5}, {{5, 1, 10}}, {}});
  return c;
}

class PolygonSmoothFill : public PglParamTest<Variant> {};

TEST_P(PolygonSmoothFill, RowsBeforeTheOutline) {
  const Variant var = GetParam();
  const uint32_t bg = var.format == PF_A8R8G8B8 ? 0xFF000000u : 0x0000u;
  for (const SmoothRowCase& sc : smooth_row_cases()) {
    for (Kind k : {Kind::smooth, Kind::plain}) {
      SCOPED_TRACE(std::string(sc.name) + (k == Kind::smooth ? " smooth" : " plain"));
      Canvas& c = canvas(var, 16, 12, (int64_t)bg);
      pglColor(ctx, 255, 255, 255, 255);
      for (int y = 0; y < 12; ++y) {
        pglScissor(ctx, 0, y, 16, 1);
        entry(var.format, k)(ctx, (int)sc.v.size() / 2, sc.v.data());
      }
      EXPECT_EQ(picture(16, 12, c.changed_mask(bg)),
                picture(16, 12, mask_of(16, 12, k == Kind::smooth ? sc.smooth : sc.plain)));
      EXPECT_TRUE(c.canaries_intact());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonSmoothFill, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// Outline lines whose length is a power of two (here 8) give a pixel on the
// line a weight of exactly 255; the added step is held at 255, so white lines
// are white over any surface, whatever its alpha byte.
TEST_P(PolygonSmooth, LengthEightOutlineIsWhiteOverAnything) {
  Canvas& c = black(16, 16);
  std::mt19937 rng(8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) c.set(x, y, rng());
  const short tri[] = {2, 1, 2, 9, 10, 9};  // three edges of length 8
  Raster_drawPolygonSmthToARGB8888(ctx, 3, tri);
  for (int k = 0; k <= 8; ++k) {
    EXPECT_EQ(c.get(2, 1 + k), 0xFFFFFFFFu) << k;      // left edge
    EXPECT_EQ(c.get(2 + k, 9), 0xFFFFFFFFu) << k;      // bottom edge
    EXPECT_EQ(c.get(2 + k, 1 + k), 0xFFFFFFFFu) << k;  // diagonal
  }
  EXPECT_TRUE(c.canaries_intact());
}

// Outline weights between 0 and L: the collinear outline (2,2), (6,4), (4,3)
// fills only its three vertices, then draws the edge of length 4 (half
// weights at x 3 and 5) and the two edges of length 2 back over it. Each
// blend adds one step, so the weight-0 neighbours creep up (1, 2, 3), and
// the half-covered pixels are blended twice. White over black, both formats.
class PolygonSmoothWeights : public PglParamTest<Variant> {};

TEST_P(PolygonSmoothWeights, CollinearOutline) {
  const Variant var = GetParam();
  const bool argb = var.format == PF_A8R8G8B8;
  Canvas& c = canvas(var, 10, 8, argb ? (int64_t)0xFF000000u : 0);
  pglColor(ctx, 255, 255, 255, 255);
  const short v[] = {2, 2, 6, 4, 4, 3};
  entry(var.format, Kind::smooth)(ctx, 3, v);
  auto grey = [](uint32_t g) { return 0xFF000000u | g << 16 | g << 8 | g; };
  struct Px {
    int x, y;
    uint32_t argb, rgb565;
  };
  const Px want[] = {
      {2, 2, grey(0xFF), 0xFFFF}, {3, 2, grey(0xC0), 0xBDF7}, {2, 3, grey(0x02), 0x0421},
      {3, 3, grey(0xC0), 0xBDF7}, {4, 3, grey(0xFF), 0xFFFF}, {5, 3, grey(0xC0), 0xBDF7},
      {4, 4, grey(0x03), 0x0421}, {5, 4, grey(0xC0), 0xBDF7}, {6, 4, grey(0xFF), 0xFFFF},
      {6, 5, grey(0x02), 0x0421},
  };
  std::vector<uint32_t> img((size_t)10 * 8, argb ? 0xFF000000u : 0u);
  for (const Px& p : want) img[(size_t)p.y * 10 + p.x] = argb ? p.argb : p.rgb565;
  EXPECT_EQ(c.image(), img);
  EXPECT_TRUE(c.canaries_intact());
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonSmoothWeights,
                         testing::ValuesIn(pgltest::all_variants()), pgltest::VariantName());

class PolygonSmooth565 : public PglTest {};

// Black over black: the fill stays 0x0000, every outline pixel (line pixels
// and their neighbours) becomes 0x0421.
TEST_F(PolygonSmooth565, BlackOutlineBecomes0421) {
  Canvas& c = canvas(PF_R5G6B5, 16, 16);
  c.fill(0);
  pglColor(ctx, 0, 0, 0, 255);
  pglScissor(ctx, -1, -1, 18, 18);
  const short sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
  Raster_drawPolygonSmthToRGB565(ctx, 4, sq);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool line = (y <= 11 && x <= 10 && (y <= 1 || y >= 10)) ||
                        (y <= 10 && (x <= 1 || x == 10 || x == 11));
      EXPECT_EQ(c.get(x, y), line ? 0x0421u : 0u) << x << "," << y;
    }
  EXPECT_TRUE(c.canaries_intact());
}

// White over black along row 5: the + 1 brings the line to 0xFFFF, the
// weight-0 neighbours on row 6 become 0x0421.
TEST_F(PolygonSmooth565, WhiteLineAndNeighbours) {
  Canvas& c = canvas(PF_R5G6B5, 16, 16);
  c.fill(0);
  pglColor(ctx, 255, 255, 255, 255);
  pglScissor(ctx, -1, -1, 18, 18);
  const short flat[] = {0, 5, 10, 5, 4, 5};
  Raster_drawPolygonSmthToRGB565(ctx, 3, flat);
  for (int x = 0; x <= 10; ++x) {
    EXPECT_EQ(c.get(x, 5), 0xFFFFu) << x;
    EXPECT_EQ(c.get(x, 6), 0x0421u) << x;
  }
}

class PolygonLimits : public PglParamTest<Variant> {};

// Star-like polygon of n vertices inside a 64 x 64 surface.
Poly star(int n) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n;
    const double r = (i & 1) ? 12 : 30;
    p.push_back((short)(32 + r * std::cos(a)));
    p.push_back((short)(32 + r * std::sin(a)));
  }
  return p;
}

TEST_P(PolygonLimits, VertexCountLimits) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 64, 64);
  const uint32_t bg = pgltest::default_background(var.format);
  pglRasterPos(ctx, 1, -1);
  for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) {
    for (int n : {2559, 2560, 2, 3, 0, -1, -7}) {
      SCOPED_TRACE(n);
      c.fill(bg);
      ctx->error = 0;
      const Poly p = star(std::max(n, 3));
      const Poly before = p;
      entry(var.format, k)(ctx, n, p.data());
      EXPECT_EQ(p, before);
      const int changed = c.count_changed(bg);
      if (n >= 3 && n <= 2559) {
        EXPECT_GT(changed, 0);
        EXPECT_EQ(ctx->error, 0);
      } else {
        EXPECT_EQ(changed, 0);
        // Too many vertices is reported; too few is a silent no-op.
        EXPECT_EQ(ctx->error, n >= 2560 ? 1 : 0);
      }
    }
  }
  EXPECT_TRUE(c.canaries_intact());
}

// With the raster position at (0, 0) and elsewhere the entries only read the
// caller's array: it lives in a read-only page here.
TEST_P(PolygonLimits, VertexArrayIsOnlyRead) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 32, 32);
  const long page = sysconf(_SC_PAGESIZE);
  void* mem = mmap(nullptr, (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  const short tri[] = {2, 2, 20, 4, 6, 25};
  memcpy(mem, tri, sizeof tri);
  ASSERT_EQ(mprotect(mem, (size_t)page, PROT_READ), 0);
  const short* ro = static_cast<const short*>(mem);
  for (int rp : {0, 3}) {
    pglRasterPos(ctx, rp, rp);
    for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) entry(var.format, k)(ctx, 3, ro);
  }
  EXPECT_EQ(memcmp(mem, tri, sizeof tri), 0);
  munmap(mem, (size_t)page);
  EXPECT_GT(c.count_changed(pgltest::default_background(var.format)), 0);
}

// Far-out vertices (crossing products beyond 32 bits) fill the visible part.
TEST_P(PolygonLimits, HugeEdgesStayExact) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 16, 16);
  const short big[] = {-32768, -32768, 32767, -32768, 32767, 32767, -32768, 32767};
  for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) {
    c.fill(pgltest::default_background(var.format));
    entry(var.format, k)(ctx, 4, big);
    const int changed = c.count_changed(pgltest::default_background(var.format));
    EXPECT_EQ(changed, k == Kind::smooth ? 16 * 16 - 16 : 16 * 16);
  }
  // The diagonal crosses row y at x = y exactly: 2 * 65535 * (y + 32768)
  // leaves 32 bits.
  const short tri[] = {-32768, -32768, 32767, 32767, -32768, 32767};
  c.fill(pgltest::default_background(var.format));
  entry(var.format, Kind::plain)(ctx, 3, tri);
  EXPECT_EQ(c.count_changed(pgltest::default_background(var.format)), 136);
  // Smooth: the spans lose their leftmost pixel (row 0 keeps its one pixel),
  // and the diagonal's outline, clipped to the box shrunk by one in 64 bits
  // ((y1 - y0) * (l - x0) = 65535 * 32769), runs from (1, 1) to (14, 14) over
  // the fill: white on white, its neighbours below it inside the fill.
  pglColor(ctx, 255, 255, 255, 255);
  c.fill(pgltest::default_background(var.format));
  entry(var.format, Kind::smooth)(ctx, 3, tri);
  const uint32_t white = pgltest::solid_pixel(var.format, 255, 255, 255);
  std::vector<Span> fill = {{0, 0, 0}};
  for (int y = 1; y < 16; ++y) fill.push_back({y, 1, y});
  EXPECT_EQ(picture(16, 16, c.changed_mask(pgltest::default_background(var.format))),
            picture(16, 16, mask_of(16, 16, fill)));
  for (int k = 1; k <= 14; ++k) EXPECT_EQ(c.get(k, k), white) << k;
  EXPECT_TRUE(c.canaries_intact());
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonLimits, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// Seeded properties over random polygons.
class PolygonProperties : public PglParamTest<Variant> {};

Poly random_polygon(std::mt19937& rng, int w, int h) {
  std::uniform_int_distribution<int> n(3, 12), xd(-6, w + 5), yd(-6, h + 5);
  Poly p;
  const int count = n(rng);
  for (int i = 0; i < count; ++i) {
    p.push_back((short)xd(rng));
    p.push_back((short)yd(rng));
  }
  return p;
}

TEST_P(PolygonProperties, CoverageInvariants) {
  const Variant var = GetParam();
  const Variant other{var.format == PF_R5G6B5 ? PF_A8R8G8B8 : PF_R5G6B5, !var.bottom_up};
  const int W = 40, H = 32;
  Canvas& c = canvas(var, W, H);
  Canvas& o = canvas(other, W, H);
  const uint32_t bg = pgltest::default_background(var.format);
  const uint32_t obg = pgltest::default_background(other.format);
  std::mt19937 rng(0x5eed1234u);
  Texture tex(16, 16);
  pglBindTexture(ctx, tex.surface);
  for (int iter = 0; iter < 300; ++iter) {
    const Poly p = random_polygon(rng, W, H);
    const int n = (int)p.size() / 2;
    SCOPED_TRACE(iter);
    // Plain: reference image.
    pglBindDrawSurface(ctx, c.surface());
    pglColor(ctx, 255, 255, 255, 200);
    c.fill(bg);
    entry(var.format, Kind::plain)(ctx, n, p.data());
    const auto plain = c.changed_mask(bg);
    const auto plain_img = c.image();
    // Blended covers the same pixels.
    c.fill(bg);
    entry(var.format, Kind::blend)(ctx, n, p.data());
    EXPECT_EQ(c.changed_mask(bg), plain);
    // Every rotation of the vertex list gives the same image.
    for (int r = 1; r < n; ++r) {
      Poly q(p.begin() + 2 * r, p.end());
      q.insert(q.end(), p.begin(), p.begin() + 2 * r);
      c.fill(bg);
      entry(var.format, Kind::plain)(ctx, n, q.data());
      ASSERT_EQ(c.image(), plain_img) << "rotation " << r;
    }
    // The other format and stride sign cover the same positions.
    pglBindDrawSurface(ctx, o.surface());
    pglColor(ctx, 255, 255, 255, 200);
    o.fill(obg);
    entry(other.format, Kind::plain)(ctx, n, p.data());
    EXPECT_EQ(o.changed_mask(obg), plain);
    // Nothing outside a random scissor box changes, in any variant.
    std::uniform_int_distribution<int> bx(0, W - 1), by(0, H - 1);
    const int x0 = bx(rng), y0 = by(rng);
    const PGLBOX box{x0, y0, std::uniform_int_distribution<int>(0, W - x0)(rng),
                     std::uniform_int_distribution<int>(0, H - y0)(rng)};
    pglBindDrawSurface(ctx, c.surface());
    pglColor(ctx, 255, 255, 255, 200);
    pglScissor(ctx, box.x, box.y, box.w, box.h);
    for (bool textured : {false, true}) {
      if (textured) pglEnable(ctx, PGL_TEXTURE);
      for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) {
        c.fill(bg);
        entry(var.format, k)(ctx, n, p.data());
        EXPECT_EQ(c.changed_outside(box, bg), 0);
      }
      pglDisable(ctx, PGL_TEXTURE);
    }
    EXPECT_TRUE(c.canaries_intact());
    EXPECT_TRUE(o.canaries_intact());
  }
}

// Where row y crosses the outline, read straight from the even-odd rule
// with one division per crossing: a vertex on the row counts once where the
// outline passes through it and not where it turns back; a horizontal edge
// on the row gives no crossing and is handed to flat(ax, bx). round:
// crossings rounded to the nearest x, else truncated toward the smaller x.
template <class Flat>
std::vector<int> row_crossings(const Poly& p, int y, bool round, Flat flat) {
  const int n = (int)p.size() / 2;
  auto X = [&](int i) { return (int)p[2 * i]; };
  auto Y = [&](int i) { return (int)p[2 * i + 1]; };
  std::vector<int> xs;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const int ax = X(i), ay = Y(i), bx = X(j), by = Y(j);
    if (ay == y && by == y) {
      flat(ax, bx);
    } else if (ay == y) {
      for (int k = (i + n - 1) % n, s = 0; s < n; ++s, k = (k + n - 1) % n) {
        if (Y(k) != y) {
          if ((Y(k) < y) == (by < y)) xs.push_back(ax);
          break;
        }
      }
    } else if (by == y) {
      xs.push_back(bx);
    } else if ((ay < y) != (by < y)) {
      const bool bl = bx < ax;
      const long long xl = bl ? bx : ax, yl = bl ? by : ay, xr = bl ? ax : bx, yr = bl ? ay : by;
      xs.push_back(round ? (int)(xl + (2 * (xr - xl) * (y - yl) + (yr - yl)) / (2 * (yr - yl)))
                         : (int)(xl + ((xr - xl) * (y - yl)) / (yr - yl)));
    }
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

// The reference for long edges and many-pointed outlines: rounded
// crossings, spans between pairs of them.
std::vector<uint8_t> reference_fill(const Poly& p, int W, int H) {
  std::vector<uint8_t> m((size_t)W * H, 0);
  for (int y = 0; y < H; ++y) {
    const std::vector<int> xs = row_crossings(p, y, true, [](int, int) {});
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      for (int x = std::max(xs[k], 0); x <= std::min(xs[k + 1], W - 1); ++x) m[(size_t)y * W + x] = 1;
  }
  return m;
}

// A many-pointed star of n vertices around (cx, cy): odd vertices at radius
// r_odd, even ones at r_even.
Poly star(int n, int cx, int cy, double r_odd, double r_even) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n, r = (i & 1) ? r_odd : r_even;
    p.push_back((short)std::lround(cx + r * std::cos(a)));
    p.push_back((short)std::lround(cy + r * std::sin(a)));
  }
  return p;
}

TEST_P(PolygonProperties, LongEdgesMatchTheReference) {
  const Variant var = GetParam();
  const int W = 48, H = 40;
  Canvas& c = canvas(var, W, H);
  const uint32_t bg = pgltest::default_background(var.format);
  std::mt19937 rng(0x10e9u);
  std::uniform_int_distribution<int> coord(-400, 440);
  for (int iter = 0; iter < 200; ++iter) {
    Poly p;
    const int n = iter < 150 ? std::uniform_int_distribution<int>(3, 9)(rng) : 600 + iter;
    if (iter < 150) {
      for (int i = 0; i < n; ++i) {
        p.push_back((short)coord(rng));
        p.push_back((short)coord(rng));
      }
    } else {  // many-pointed star around the surface
      p = star(n, 24, 20, 9 + iter % 7, 30 + iter % 50);
    }
    c.fill(bg);
    entry(var.format, Kind::plain)(ctx, n, p.data());
    ASSERT_EQ(c.changed_mask(bg), reference_fill(p, W, H)) << "iteration " << iter;
  }
  EXPECT_TRUE(c.canaries_intact());
}

// Rows crossed by every edge at once: zigzags of up to 2559 vertices whose
// edges all enter on the first rows and leave on the last, tilted so that
// they cross their neighbours' rows at shared and at rounded x values.
TEST_P(PolygonProperties, ThousandsOfActiveEdgesMatchTheReference) {
  const Variant var = GetParam();
  const int W = 1320, H = 24;
  Canvas& c = canvas(var, W, H);
  const uint32_t bg = pgltest::default_background(var.format);
  for (int n : {513, 1025, 2559}) {
    for (int tilt : {0, 1, 3}) {
      Poly p;
      for (int i = 0; i < n; ++i) {
        const bool low = i & 1;
        p.push_back((short)(i / 2 + (low ? tilt : 0)));
        p.push_back((short)(low ? H - 2 - (i % 5) : 1 + (i % 3)));
      }
      c.fill(bg);
      entry(var.format, Kind::plain)(ctx, n, p.data());
      ASSERT_EQ(c.changed_mask(bg), reference_fill(p, W, H)) << "n " << n << " tilt " << tilt;
    }
  }
  EXPECT_TRUE(c.canaries_intact());
}

// The smooth fill read the same way: crossings truncated toward the smaller
// x, horizontal edges filled as spans, every span clipped to the row and then
// shortened by its leftmost pixel unless it is one pixel long.
std::vector<uint8_t> reference_smooth_fill(const Poly& p, int W, int H) {
  std::vector<uint8_t> m((size_t)W * H, 0);
  auto span = [&](int y, int x0, int x1) {
    if ((x0 < 0 && x1 < 0) || (x0 >= W && x1 >= W)) return;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, W - 1);
    if (x0 != x1) ++x0;
    for (int x = x0; x <= x1; ++x) m[(size_t)y * W + x] = 1;
  };
  for (int y = 0; y < H; ++y) {
    const std::vector<int> xs = row_crossings(p, y, false, [&](int ax, int bx) { span(y, ax, bx); });
    for (size_t k = 0; k + 1 < xs.size(); k += 2) span(y, xs[k], xs[k + 1]);
  }
  return m;
}

// Drawn one row at a time through a one-row scissor box, which leaves no room
// for the outline, the smooth fill's spans match the reference.
TEST_P(PolygonProperties, SmoothFillMatchesTheReference) {
  const Variant var = GetParam();
  const int W = 40, H = 32;
  Canvas& c = canvas(var, W, H);
  const uint32_t bg = pgltest::default_background(var.format);
  std::mt19937 rng(0x5300f11u);
  std::uniform_int_distribution<int> coord(-300, 340);
  for (int iter = 0; iter < 120; ++iter) {
    Poly p;
    const int n = iter < 100 ? std::uniform_int_distribution<int>(3, 9)(rng) : 400 + 7 * iter;
    if (iter < 100) {
      for (int i = 0; i < n; ++i) {
        // Some vertices share a row with the previous one (horizontal edges).
        const bool flat = i > 0 && rng() % 4 == 0;
        p.push_back((short)(iter < 50 ? coord(rng) / 10 + 20 : coord(rng)));
        p.push_back(flat ? p[p.size() - 2] : (short)(iter < 50 ? coord(rng) / 10 + 16 : coord(rng)));
      }
    } else {  // many-pointed star
      p = star(n, 20, 16, 7 + iter % 5, 25 + iter % 40);
    }
    c.fill(bg);
    for (int y = 0; y < H; ++y) {
      pglScissor(ctx, 0, y, W, 1);
      entry(var.format, Kind::smooth)(ctx, n, p.data());
    }
    ASSERT_EQ(picture(W, H, c.changed_mask(bg)), picture(W, H, reference_smooth_fill(p, W, H)))
        << "iteration " << iter;
  }
  EXPECT_TRUE(c.canaries_intact());
}

// A scissor box reaching past the surface is cut to the surface.
TEST_P(PolygonProperties, ScissorBeyondTheSurface) {
  const Variant var = GetParam();
  Canvas& c = canvas(var, 12, 12);
  pglScissor(ctx, -20, -20, 100, 100);
  const short big[] = {-50, -50, 60, -40, 40, 70, -30, 50};
  pglEnable(ctx, PGL_TEXTURE);
  Texture tex(16, 16);
  for (bool textured : {false, true}) {
    pglBindTexture(ctx, textured ? tex.surface : nullptr);
    for (Kind k : {Kind::plain, Kind::blend, Kind::smooth}) entry(var.format, k)(ctx, 4, big);
  }
  pglBindTexture(ctx, nullptr);
  EXPECT_TRUE(c.canaries_intact());
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, PolygonProperties,
                         testing::ValuesIn(pgltest::all_variants()), pgltest::VariantName());

}  // namespace
