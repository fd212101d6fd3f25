// Bitmap dispatchers and members on canary-guarded surfaces in both formats
// and both stride signs: stored and blended values of every code, source row
// layouts, the unclipped/clipped choice, refusals, colour-table bounds and
// seeded properties.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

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

using Bytes = std::vector<uint8_t>;

PGLPixelFunc dispatcher(PGLPFMT f, bool blend) {
  if (f == PF_R5G6B5) return blend ? Raster_drawBitmapBlendToRGB565 : Raster_drawBitmapToRGB565;
  return blend ? Raster_drawBitmapBlendToARGB8888 : Raster_drawBitmapToARGB8888;
}

void draw(PGLCTX* ctx, bool blend, int code, int x, int y, int w, int h, const void* src,
          const unsigned* palette = nullptr) {
  short pos[2] = {(short)x, (short)y};
  const short size[2] = {(short)w, (short)h};
  dispatcher(ctx->draw_surface->format, blend)(ctx, code, pos, size, src, palette);
}

void set_color(PGLCTX* ctx, uint32_t argb) {
  pglColor(ctx, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

Bytes le16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
Bytes le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// One source pixel drawn at (1, 1) over a known surface pixel.
struct PixelCase {
  const char* name;
  PGLPFMT format;
  bool blend;
  int code;
  Bytes src;
  uint32_t color;  // 0xAARRGGBB given to pglColor
  uint32_t dst;
  uint32_t expect;
};

constexpr PGLPFMT A = PF_A8R8G8B8;
constexpr PGLPFMT R = PF_R5G6B5;

std::vector<PixelCase> pixel_cases() {
  const Bytes one = {0x80};
  return {
      // Direct colour, plain and blended alike for code 16.
      {"Code16_7FFF", A, false, 16, le16(0x7FFF), 0xFFFFFFFF, 0x11111111, 0xFFF8F8F8},
      {"Code16_7FFF", R, false, 16, le16(0x7FFF), 0xFFFFFFFF, 0x1111, 0xFFDF},
      {"Code16_8000", A, false, 16, le16(0x8000), 0xFFFFFFFF, 0x11111111, 0xFF000000},
      {"Code16_8000", R, false, 16, le16(0x8000), 0xFFFFFFFF, 0x1111, 0x0000},
      {"Code16_Zero", A, false, 16, le16(0), 0xFFFFFFFF, 0x11111111, 0x11111111},
      {"Code16_Blend", A, true, 16, le16(0x7FFF), 0x80FFFFFF, 0x11111111, 0xFFF8F8F8},
      {"Code16_Blend", R, true, 16, le16(0x7FFF), 0x80FFFFFF, 0x1111, 0xFFDF},
      {"Code24_Black", A, false, 24, {0, 0, 0}, 0xFFFFFFFF, 0x11111111, 0x11111111},
      {"Code24_001", A, false, 24, {0, 0, 1}, 0xFFFFFFFF, 0x11111111, 0xFF000001},
      {"Code24_001", R, false, 24, {0, 0, 1}, 0xFFFFFFFF, 0x1111, 0x0000},
      {"Code32_OpaqueBlack", A, false, 32, le32(0xFF000000), 0xFFFFFFFF, 0x11111111, 0x11111111},
      {"Code32_ZeroAlpha", A, false, 32, le32(0x00FFFFFF), 0xFFFFFFFF, 0x11111111, 0x11111111},
      {"Code32_Stored", A, false, 32, le32(0x01000001), 0xFFFFFFFF, 0x11111111, 0x01000001},
      {"Code32_Packed", R, false, 32, le32(0xFF123456), 0xFFFFFFFF, 0x1111, 0x11AA},
      // Blended 1-bit masks.
      {"Mask_80Red", A, true, 1, one, 0x80FF0000, 0xFF0000FF, 0xFF7F007E},
      {"Mask_WhiteKeepsAlpha", A, true, 1, one, 0xFFFFFFFF, 0x12345678, 0x12FEFEFE},
      {"Mask_White255", R, true, 1, one, 0xFFFFFFFF, 0x1234, 0xF7DE},
      {"Mask_White255OverBlack", R, true, 1, one, 0xFFFFFFFF, 0x0000, 0xF7DE},
      {"Mask_Red128", R, true, 1, one, 0x80FF0000, 0x001F, 0x780F},
      {"Mask_Alpha0", A, true, 1, one, 0x00123456, 0xFF808080, 0xFF7F7F7F},
      {"Mask_Alpha0", R, true, 1, one, 0x00FFFFFF, 0xFFFF, 0xF7DE},
      {"Mask_BlackDraws", A, true, 1, one, 0xFF000000, 0x12345678, 0x12000000},
      {"Mask_Plain", A, false, 1, one, 0x80FF0000, 0x12345678, 0x80FF0000},
      {"Mask_Plain", R, false, 1, one, 0x80FF0000, 0x1234, 0xF800},
      // Blended 32-bit words.
      {"Code32_80Red", A, true, 32, le32(0x80FF0000), 0xFFFFFFFF, 0xFF0000FF, 0xFF7F007E},
      {"Code32_80Red", R, true, 32, le32(0x80FF0000), 0xFFFFFFFF, 0x001F, 0x780F},
      {"Code32_Opaque", A, true, 32, le32(0xFF123456), 0x00000000, 0x11111111, 0xFF123456},
      {"Code32_Opaque", R, true, 32, le32(0xFF123456), 0x00000000, 0x1111, 0x11AA},
      {"Code32_BlendOpaqueBlack", A, true, 32, le32(0xFF000000), 0xFFFFFFFF, 0x11111111, 0x11111111},
      {"Code32_BlendZeroAlpha", R, true, 32, le32(0x00FFFFFF), 0xFFFFFFFF, 0x1111, 0x1111},
      // Blended 24-bit, unclipped: by the context alpha, storing at 255 and over 0.
      {"Code24_OverZero", A, true, 24, {255, 0, 0}, 0x80FFFFFF, 0x00000000, 0x80FF0000},
      {"Code24_OverBlack", A, true, 24, {255, 0, 0}, 0x80FFFFFF, 0xFF000000, 0xFF7F0000},
      {"Code24_Alpha255", A, true, 24, {255, 0, 0}, 0xFFFFFFFF, 0x12345678, 0xFFFF0000},
      {"Code24_OverZero", R, true, 24, {255, 0, 0}, 0x80FFFFFF, 0x0000, 0xF800},
      {"Code24_White", R, true, 24, {255, 255, 255}, 0x80FFFFFF, 0x0001, 0x7BEF},
      // Grey masks: the level is the alpha; the colour's alpha plays no part.
      {"Gray8_128", A, true, 33, {128}, 0xFFFFFFFF, 0x00000000, 0x007F7F7F},
      {"Gray8_254", A, true, 33, {254}, 0xFFFFFFFF, 0x80FFFFFF, 0x80FEFEFE},
      {"Gray8_255", A, true, 33, {255}, 0x00FFFFFF, 0x12345678, 0xFFFFFFFF},
      {"Gray8_ColourAlpha0", A, true, 33, {128}, 0x00FFFFFF, 0x00000000, 0x007F7F7F},
      {"Gray8_128", R, true, 33, {128}, 0xFFFFFFFF, 0x0000, 0x7BEF},
      {"Gray8_254", R, true, 33, {254}, 0xFFFFFFFF, 0xFFFF, 0xF7DE},
      {"Gray8_255", R, true, 33, {255}, 0x00FFFFFF, 0x1234, 0xFFFF},
      {"Gray8_Zero", A, true, 33, {0}, 0xFFFFFFFF, 0x12345678, 0x12345678},
      {"Gray8_NearBlack", A, true, 33, {255}, 0xFF000001, 0x12345678, 0xFF000001},
      // Black text through a grey mask shows (it is not a colour key here).
      {"Gray8_Black255", A, true, 33, {255}, 0xFF000000, 0x12345678, 0xFF000000},
      {"Gray8_Black128", A, true, 33, {128}, 0x00000000, 0xFFFFFFFF, 0xFF7E7E7E},
      {"Gray8_Black128", R, true, 33, {128}, 0xFF000000, 0xFFFF, 0x7BEF},
      {"Gray4_Level15", A, true, 34, {0xF0}, 0x00FFFFFF, 0x00000000, 0xFFFFFFFF},
      {"Gray4_Level1", A, true, 34, {0x10}, 0xFFFFFFFF, 0x00000000, 0x00101010},
      {"Gray2_Level2", A, true, 35, {0x80}, 0xFFFFFFFF, 0x00000000, 0x00A9A9A9},
  };
}

class BitmapPixels : public PglParamTest<bool> {};

TEST_P(BitmapPixels, StoredAndBlendedValues) {
  for (const PixelCase& pc : pixel_cases()) {
    SCOPED_TRACE(std::string(pc.name) + " " + pgltest::format_name(pc.format));
    Canvas& c = canvas(pc.format, 4, 4, GetParam());
    c.fill(0x0BADF00Du);
    c.set(1, 1, pc.dst);
    set_color(ctx, pc.color);
    draw(ctx, pc.blend, pc.code, 1, 1, 1, 1, pc.src.data());
    EXPECT_EQ(c.get(1, 1), pc.expect);
    const uint32_t fillv = pc.format == A ? 0x0BADF00Du : 0xF00Du;
    EXPECT_EQ(c.get(0, 0), fillv);
    EXPECT_EQ(c.get(2, 1), fillv);
    EXPECT_EQ(c.get(1, 2), fillv);
    EXPECT_TRUE(c.canaries_intact());
  }
}

// Wide bitmaps (the eight- and four-pixel loops) give exactly the per-pixel
// rules: blended masks, grey levels and ARGB words over varied pixels.
uint32_t mix_ref(PGLPFMT f, uint32_t s, uint32_t d, uint32_t a, bool keep_alpha) {
  auto ch = [&](uint32_t sc, uint32_t dc) { return (sc * a + dc * (255 - a)) >> 8; };
  if (f == A)
    return (keep_alpha ? d & 0xFF000000u : 0xFF000000u) |
           ch((s >> 16) & 255, (d >> 16) & 255) << 16 | ch((s >> 8) & 255, (d >> 8) & 255) << 8 |
           ch(s & 255, d & 255);
  const uint32_t r = ch((s >> 8) & 0xF8, (d >> 8) & 0xF8);
  const uint32_t g = ch((s >> 3) & 0xFC, (d >> 3) & 0xFC);
  const uint32_t b = ch((s << 3) & 0xF8, (d << 3) & 0xF8);
  return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
}

TEST_P(BitmapPixels, WideBitmapsMatchThePerPixelRules) {
  std::mt19937 rng(1234);
  const int W = 29, H = 3;
  for (PGLPFMT f : {R, A}) {
    Canvas& c = canvas(f, 40, 6, GetParam());
    for (int iter = 0; iter < 20; ++iter) {
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) c.set(x, y, f == R ? rng() & 0xFFFF : rng());
      const auto before = c.image();
      const uint32_t colour = rng();
      set_color(ctx, colour);
      const uint32_t cw = ctx->color;  // as packed for the surface
      const int code = iter % 3 == 0 ? 1 : iter % 3 == 1 ? 33 : 32;
      Bytes src;
      for (int i = 0; i < W * H * 4; ++i) {
        uint8_t b = (uint8_t)rng();
        if (code == 33 && i % 5 == 0) b = 0;
        if (code == 33 && i % 7 == 0) b = 255;
        src.push_back(b);
      }
      if (code == 32)
        for (int i = 0; i < W * H; ++i) {
          if (i % 4 == 0) src[4 * i + 3] = 0;
          if (i % 5 == 0) src[4 * i + 3] = 255;
          if (i % 6 == 0) src[4 * i] = src[4 * i + 1] = src[4 * i + 2] = 0;
        }
      const int x0 = 3;
      draw(ctx, true, code, x0, 1, W, H, src.data());
      const size_t rowb = code == 1 ? (W + 7) / 8 : code == 33 ? W : 4 * W;
      for (int r = 0; r < H; ++r)
        for (int k = 0; k < W; ++k) {
          const uint32_t d = before[(size_t)(r + 1) * 40 + x0 + k];
          uint32_t want = d;
          const uint8_t* row = &src[r * rowb];
          if (code == 1) {
            if (row[k / 8] & (0x80 >> (k % 8))) want = mix_ref(f, cw, d, cw >> 24, true);
          } else if (code == 33) {
            const uint32_t a = row[k];
            if (a == 255)
              want = f == A ? 0xFF000000u | (cw & 0xFFFFFF) : cw & 0xFFFF;
            else if (a)
              want = mix_ref(f, cw, d, a, true);
          } else {
            const uint32_t w = row[4 * k] | row[4 * k + 1] << 8 | row[4 * k + 2] << 16 |
                               (uint32_t)row[4 * k + 3] << 24;
            const uint32_t a = w >> 24;
            const uint32_t stored = f == A ? w : pgltest::solid_pixel(R, (w >> 16) & 255, (w >> 8) & 255, w & 255);
            if (a && (w & 0xFFFFFF)) want = a == 255 ? stored : mix_ref(f, stored, d, a, true);
          }
          ASSERT_EQ(c.get(x0 + k, r + 1), want)
              << pgltest::format_name(f) << " code " << code << " iter " << iter << " at " << k << "," << r;
        }
      EXPECT_TRUE(c.canaries_intact());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothStrides, BitmapPixels, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "BottomUp" : "TopDown");
                         });

// Layouts and multi-pixel rules, in every surface set-up.
class BitmapLayouts : public PglParamTest<Variant> {
 protected:
  Canvas& surface() {
    Canvas& c = canvas(GetParam(), 16, 8);
    bg = pgltest::default_background(GetParam().format);
    return c;
  }
  uint32_t px(uint32_t argb) const {
    return GetParam().format == A ? argb
                                  : pgltest::solid_pixel(R, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                                                         argb & 0xFF);
  }
  // Colour table of entries 0xAARRGGBB.
  void table(std::vector<unsigned> e) { pglColorTable(ctx, (int)e.size(), e.data()); }
  std::string row(const Canvas& c, int y, int w) const {
    std::string s;
    for (int x = 0; x < w; ++x) s += c.get(x, y) == bg ? '.' : '#';
    return s;
  }
  uint32_t bg = 0;
};

TEST_P(BitmapLayouts, MaskBitOrderAndRowLength) {
  Canvas& c = surface();
  set_color(ctx, 0xFF00FF00);
  // Width 10: two bytes a row; the next row starts on the third byte.
  const Bytes src = {0xA5, 0xC0, 0xFF, 0x00};
  for (bool blend : {false, true}) {
    c.fill(bg);
    draw(ctx, blend, 1, 0, 0, 10, 2, src.data());
    EXPECT_EQ(row(c, 0, 12), "#.#..#.###..");
    EXPECT_EQ(row(c, 1, 12), "########....");
  }
  draw(ctx, false, 1, 0, 0, 10, 2, src.data());
  EXPECT_EQ(c.get(0, 0), px(0xFF00FF00));
  // Width 9: the ninth pixel is bit 7 of the second byte, bits 6-0 unread.
  c.fill(bg);
  const Bytes nine = {0x00, 0x80, 0xFF, 0x7F};
  draw(ctx, false, 1, 0, 0, 9, 2, nine.data());
  EXPECT_EQ(row(c, 0, 10), "........#.");
  EXPECT_EQ(row(c, 1, 10), "########..");
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(BitmapLayouts, MaskWithPalette) {
  Canvas& c = surface();
  table({0x00000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
  const Bytes src = {0xA0};  // width 3: set, clear, set
  unsigned set_only[2] = {0, 3};
  draw(ctx, false, 1, 0, 0, 3, 1, src.data(), set_only);
  EXPECT_EQ(c.get(0, 0), px(0xFFFF0000));
  EXPECT_EQ(c.get(1, 0), bg);
  EXPECT_EQ(c.get(2, 0), px(0xFFFF0000));
  unsigned both[2] = {2, 3};
  draw(ctx, false, 1, 0, 1, 3, 1, src.data(), both);
  EXPECT_EQ(c.get(1, 1), px(0xFF00FF00));
  // A set-bit entry of 0 is stored as 0: the mask alone decides.
  unsigned zero[2] = {0, 0};
  draw(ctx, false, 1, 0, 2, 3, 1, src.data(), zero);
  EXPECT_EQ(c.get(0, 2), 0u);
  EXPECT_EQ(c.get(1, 2), bg);
  // Width 3 and byte 0x80: only the first pixel, unclipped and clipped.
  const Bytes first = {0x80};
  draw(ctx, false, 1, 0, 3, 3, 1, first.data(), set_only);
  draw(ctx, false, 1, 14, 3, 3, 1, first.data(), set_only);  // crosses the right edge
  EXPECT_EQ(row(c, 3, 16), "#.............#.");
  EXPECT_TRUE(c.canaries_intact());
}

// Indexes beyond the colour table, the code-1 palette's included (unsigned,
// so negative values are huge), draw nothing for their pixels.
TEST_P(BitmapLayouts, IndexesOutsideTheTableAreSkipped) {
  Canvas& c = surface();
  table({0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
  const Bytes idx8 = {0, 1, 2, 3, 4, 200, 255, 3};
  for (bool blend : {false, true}) {
    c.fill(bg);
    draw(ctx, blend, 8, 0, 0, 8, 1, idx8.data());
    EXPECT_EQ(row(c, 0, 9), "####...#.");
  }
  const Bytes idx4 = {0x01, 0x4F};
  c.fill(bg);
  draw(ctx, false, 4, 0, 0, 4, 1, idx4.data());
  EXPECT_EQ(row(c, 0, 5), "##...");
  const Bytes mask = {0xF0};
  for (unsigned bad : {4u, 0xFFFFFFFFu, 0x80000000u}) {
    unsigned p1[2] = {0, bad};
    unsigned p0[2] = {bad, 1};
    c.fill(bg);
    draw(ctx, false, 1, 0, 0, 8, 1, mask.data(), p1);
    EXPECT_EQ(row(c, 0, 9), ".........");
    draw(ctx, true, 1, 0, 1, 8, 1, mask.data(), p0);
    EXPECT_EQ(row(c, 1, 9), "####.....");
  }
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(BitmapLayouts, ColourTableIndexes) {
  Canvas& c = surface();
  table({0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF808080, 0x00000000});
  // Width 3 takes two bytes; the low nibble of the second is not read.
  const Bytes src = {0x12, 0x30, 0x45, 0x0F};
  draw(ctx, false, 4, 0, 0, 3, 2, src.data());
  EXPECT_EQ(c.get(0, 0), px(0xFF00FF00));
  EXPECT_EQ(c.get(1, 0), px(0xFFFF0000));
  EXPECT_EQ(c.get(2, 0), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(3, 0), bg);
  // Entry 5 is 0: transparent; index 0 draws its non-zero entry.
  EXPECT_EQ(c.get(0, 1), px(0xFF808080));
  EXPECT_EQ(c.get(1, 1), bg);
  EXPECT_EQ(c.get(2, 1), px(0xFF0000FF));
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(BitmapLayouts, NoTableOrNoSourceDrawsNothing) {
  Canvas& c = surface();
  const Bytes src(16, 0x11);
  unsigned pal[2] = {1, 1};
  for (bool blend : {false, true}) {
    draw(ctx, blend, 4, 0, 0, 4, 2, src.data());
    draw(ctx, blend, 8, 0, 0, 4, 2, src.data());
    draw(ctx, blend, 1, 0, 0, 4, 2, src.data(), pal);
    draw(ctx, blend, 2, 0, 0, 4, 2, src.data(), nullptr);
    for (int code : {1, 2, 4, 8, 16, 24, 32, 33, 34, 35}) draw(ctx, blend, code, 0, 0, 4, 2, nullptr, pal);
  }
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_EQ(ctx->error, 0);
}

// A table built while a surface of the other format was bound keeps its
// packing: it is read as entries of the bound surface's width, as many as its
// bytes hold (16-bit entries read in pairs on ARGB8888, 32-bit words read as
// two entries each on RGB565); indexes past that read nothing.
TEST_P(BitmapLayouts, TableOfTheOtherWidthIsReadInTheSurfacesWidth) {
  const Variant var = GetParam();
  const bool argb = var.format == A;
  canvas(argb ? R : A, 4, 4);
  const std::vector<unsigned> words = {0x0011F800u, 0x00FF8040u, 0x00FFFFFFu};
  pglColorTable(ctx, 3, words.data());
  ASSERT_NE(ctx->color_table, nullptr);
  const size_t bytes = (size_t)ctx->color_table_size * ctx->color_table_bytes;
  std::vector<unsigned char> raw(bytes);
  memcpy(raw.data(), ctx->color_table, bytes);
  Canvas& c = surface();
  const int entry_bytes = argb ? 4 : 2;
  const int held = (int)(bytes / entry_bytes);  // 1 on ARGB8888, 6 on RGB565
  const Bytes idx = {0, 1, 2, 3, 4, 5, 6, 7};
  for (bool blend : {false, true}) {
    c.fill(bg);
    set_color(ctx, 0xFF000000u);  // blends by the entries' own alpha on ARGB8888
    draw(ctx, blend, 8, 0, 0, 8, 1, idx.data());
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      uint32_t e = 0;
      if (i < held) memcpy(&e, raw.data() + (size_t)i * entry_bytes, (size_t)entry_bytes);
      uint32_t want = bg;
      if (i < held && e != 0) {
        if (!blend) {
          want = e;
        } else if (argb) {
          const uint32_t a = e >> 24;
          auto ch = [&](int s) { return ((((e >> s) & 255) * a + ((bg >> s) & 255) * (255 - a)) >> 8) << s; };
          want = (bg & 0xFF000000u) | ch(16) | ch(8) | ch(0);
        } else {  // by the context alpha, 255 here
          auto ch = [](uint32_t v) { return (v * 255) >> 8; };
          want = ((ch((e >> 8) & 0xF8) & 0xF8) << 8) | ((ch((e >> 3) & 0xFC) & 0xFC) << 3) |
                 (ch((e << 3) & 0xF8) >> 3);
        }
      }
      EXPECT_EQ(c.get(i, 0), want);
    }
  }
  EXPECT_TRUE(c.canaries_intact());
}

// Blended palette and colour-table entries: each blends by its own alpha on
// ARGB8888 (alpha 0 still lowers every non-zero channel by one); on RGB565 a
// 0 entry is transparent and the context alpha is used.
TEST_P(BitmapLayouts, BlendedTableEntries) {
  Canvas& c = surface();
  const bool argb = GetParam().format == A;
  table({0x11111111, 0x00FF0000, 0x00000000, 0x80FFFFFF});
  const uint32_t d = argb ? 0xFF808080u : 0x8410u;
  c.fill(d);
  set_color(ctx, 0x80000000);
  const Bytes mask = {0xA0};  // set, clear, set, clear (width 4)
  unsigned pal[2] = {2, 3};
  draw(ctx, true, 1, 0, 0, 4, 1, mask.data(), pal);
  if (argb) {
    EXPECT_EQ(c.get(0, 0), 0xFFBFBFBFu);  // white at 128 over 0x80
    EXPECT_EQ(c.get(1, 0), 0xFF7F7F7Fu);  // entry 0 at alpha 0
  } else {
    EXPECT_EQ(c.get(0, 0), 0xBDF7u);      // white at the context alpha 128
    EXPECT_EQ(c.get(1, 0), 0x39E7u);      // entry 0 (black) at alpha 128
  }
  const Bytes idx = {1, 2, 3};
  c.fill(d);
  draw(ctx, true, 8, 0, 1, 3, 1, idx.data());
  if (argb) {
    EXPECT_EQ(c.get(0, 1), 0xFF7F7F7Fu);  // 0x00FF0000: alpha 0
    EXPECT_EQ(c.get(1, 1), d);            // entry 0: transparent
  } else {
    EXPECT_EQ(c.get(0, 1), 0xB9E7u);      // red at the context alpha
    EXPECT_EQ(c.get(1, 1), d);
  }
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(BitmapLayouts, Code2UsesThePaletteWord) {
  Canvas& c = surface();
  const Bytes src = {0xC0};
  unsigned word = 0xFF00FF00;
  draw(ctx, false, 2, 0, 0, 3, 1, src.data(), &word);
  EXPECT_EQ(c.get(0, 0), GetParam().format == A ? 0xFF00FF00u : 0x07E0u);
  EXPECT_EQ(c.get(2, 0), bg);
  // Blended: ARGB8888 by the word's alpha, RGB565 by the context alpha.
  c.fill(0);
  word = 0x40FFFFFF;
  set_color(ctx, 0x80000000);
  draw(ctx, true, 2, 0, 1, 1, 1, src.data(), &word);
  EXPECT_EQ(c.get(0, 1), GetParam().format == A ? 0x003F3F3Fu : 0x7BEFu);
}

TEST_P(BitmapLayouts, GreyRowsAndLevels) {
  Canvas& c = surface();
  c.fill(0);
  set_color(ctx, 0xFFFFFFFF);
  // 2-bit 0xE4: levels 3, 2, 1, 0.
  const Bytes two = {0xE4};
  draw(ctx, true, 35, 0, 0, 4, 1, two.data());
  EXPECT_EQ(c.get(0, 0), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(1, 0), GetParam().format == A ? 0x00A9A9A9u : 0xA534u);
  EXPECT_EQ(c.get(2, 0), GetParam().format == A ? 0x00545454u : 0x528Au);
  EXPECT_EQ(c.get(3, 0), 0u);
  // 2-bit width 5: two bytes a row, only bits 7-6 of the second read.
  const Bytes five = {0x00, 0xFF, 0xC0, 0x00};
  draw(ctx, true, 35, 0, 1, 5, 2, five.data());
  EXPECT_EQ(c.get(4, 1), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(5, 1), 0u);
  EXPECT_EQ(c.get(0, 2), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(1, 2), 0u);
  // 4-bit width 3: two bytes a row, the second byte's low nibble unread.
  const Bytes three = {0x00, 0xFF, 0xF0, 0x00};
  draw(ctx, true, 34, 0, 3, 3, 2, three.data());
  EXPECT_EQ(c.get(2, 3), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(3, 3), 0u);
  EXPECT_EQ(c.get(0, 4), px(0xFFFFFFFF));
  EXPECT_EQ(c.get(1, 4), 0u);
  EXPECT_TRUE(c.canaries_intact());
}

// Grey masks are drawn blended only: through the plain dispatcher nothing is
// drawn and the sticky error says so.
TEST_P(BitmapLayouts, GreyWithoutBlendingIsRefused) {
  Canvas& c = surface();
  const Bytes src(8, 0xFF);
  for (int code : {33, 34, 35}) {
    ctx->error = 0;
    draw(ctx, false, code, 0, 0, 2, 2, src.data());
    EXPECT_EQ(ctx->error, 1);
  }
  EXPECT_EQ(c.count_changed(bg), 0);
  ctx->error = 0;
  pglDrawPixels(ctx, 2, 2, PF_GRAY8, src.data());
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_EQ(pglGetError(ctx), 1);
  pglEnable(ctx, PGL_BLEND);
  pglDrawPixels(ctx, 2, 2, PF_GRAY8, src.data());
  EXPECT_EQ(c.count_changed(bg), 4);
}

TEST_P(BitmapLayouts, CodesWithoutMembersDrawNothing) {
  Canvas& c = surface();
  const Bytes src(64, 0xFF);
  unsigned pal[2] = {1, 1};
  for (bool blend : {false, true})
    for (int code : {0, 3, 5, 36, 39, -1, 40, 45, 1000, INT_MIN, INT_MAX}) {
      draw(ctx, blend, code, 0, 0, 2, 2, src.data(), pal);
    }
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_EQ(ctx->error, 0);
}

// Sizes of 32768 and more arrive negative: refused, nothing drawn.
TEST_P(BitmapLayouts, SizesThatDoNotFitAreRefused) {
  Canvas& c = surface();
  const Bytes src(64, 0xFF);
  for (bool blend : {false, true})
    for (int code : {1, 8, 16, 24, 32, 33}) {
      for (int w : {40000, 65535, 32768, 0}) {
        ctx->error = 0;
        draw(ctx, blend, code, 2, 2, w, 1, src.data());
        EXPECT_EQ(ctx->error, 1);
        ctx->error = 0;
        draw(ctx, blend, code, 2, 2, 1, w, src.data());
        EXPECT_EQ(ctx->error, 1);
      }
    }
  EXPECT_EQ(c.count_changed(bg), 0);
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(BitmapLayouts, PositionTakesTheRasterPosition) {
  Canvas& big = canvas(GetParam(), 40, 40);
  const uint32_t bgb = pgltest::default_background(GetParam().format);
  pglRasterPos(ctx, 10, 20);
  short pos[2] = {5, 5};
  const short size[2] = {1, 1};
  const Bytes one = {0x80};
  dispatcher(GetParam().format, false)(ctx, 1, pos, size, one.data(), nullptr);
  EXPECT_EQ(pos[0], 15);
  EXPECT_EQ(pos[1], 25);
  EXPECT_NE(big.get(15, 25), bgb);
  EXPECT_EQ(big.count_changed(bgb), 1);
  // 32767 + 1 wraps to -32768: far left of the box, nothing drawn.
  pglRasterPos(ctx, 1, 0);
  short far[2] = {32767, 3};
  const short wide[2] = {8, 1};
  const Bytes ff = {0xFF};
  dispatcher(GetParam().format, false)(ctx, 1, far, wide, ff.data(), nullptr);
  EXPECT_EQ(far[0], -32768);
  EXPECT_EQ(big.count_changed(bgb), 1);
}

// The bitmap equal to the clip box takes the unclipped member (code 24
// blends); moved by one pixel it takes the clipped one, which stores and
// leaves the outer column out.
TEST_P(BitmapLayouts, UnclippedAndClippedChoice) {
  Canvas& c = surface();
  c.fill(GetParam().format == A ? 0xFF000000u : 0x0000u);
  pglScissor(ctx, 2, 2, 4, 4);
  set_color(ctx, 0x80FFFFFF);
  Bytes red;
  for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0});
  draw(ctx, true, 24, 2, 2, 4, 4, red.data());
  const uint32_t blended = GetParam().format == A ? 0xFF7F0000u : 0xF800u;  // 565 over 0 stores
  EXPECT_EQ(c.get(2, 2), blended);
  EXPECT_EQ(c.get(5, 5), blended);
  c.fill(GetParam().format == A ? 0xFF000000u : 0x0000u);
  draw(ctx, true, 24, 3, 2, 4, 4, red.data());
  EXPECT_EQ(c.get(3, 2), GetParam().format == A ? 0xFFFF0000u : 0xF800u);
  EXPECT_EQ(c.get(5, 5), GetParam().format == A ? 0xFFFF0000u : 0xF800u);
  EXPECT_EQ(c.get(6, 2), GetParam().format == A ? 0xFF000000u : 0x0000u);
  EXPECT_EQ(c.get(2, 2), GetParam().format == A ? 0xFF000000u : 0x0000u);
}

// The same bitmap moved by one pixel in each direction goes to the clipped
// member: its visible pixels are stored (not blended) and the row or column
// that left the box stays untouched.
TEST_P(BitmapLayouts, MovedByOnePixelEveryWayIsClipped) {
  const bool argb = GetParam().format == A;
  Canvas& c = surface();
  const uint32_t under = argb ? 0xFF000000u : 0x0841u;
  const uint32_t stored = argb ? 0xFFFF0000u : 0xF800u;
  const uint32_t blended = argb ? 0xFF7F0000u : 0x7800u;
  Bytes red;
  for (int i = 0; i < 16; ++i) red.insert(red.end(), {255, 0, 0});
  const struct {
    int dx, dy;
  } moves[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.dx << "," << m.dy);
    c.fill(under);
    pglScissor(ctx, 2, 2, 4, 4);
    set_color(ctx, 0x80FFFFFF);
    draw(ctx, true, 24, 2 + m.dx, 2 + m.dy, 4, 4, red.data());
    const bool moved = m.dx || m.dy;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool in_box = x >= 2 && x <= 5 && y >= 2 && y <= 5;
        const bool in_bitmap = x >= 2 + m.dx && x <= 5 + m.dx && y >= 2 + m.dy && y <= 5 + m.dy;
        const uint32_t want = in_box && in_bitmap ? (moved ? stored : blended) : under;
        ASSERT_EQ(c.get(x, y), want) << x << "," << y;
      }
  }
  EXPECT_TRUE(c.canaries_intact());
}

// A clipped 16-bit bitmap starting 3 rows above the box starts reading at its
// row 3.
TEST_P(BitmapLayouts, ClippedDirectColourStartsAtTheVisibleRow) {
  Canvas& c = surface();
  std::vector<uint8_t> src;
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 2; ++k) {
      const Bytes w = le16((uint16_t)(0x0400 * (r + 1) | (k + 1)));
      src.insert(src.end(), w.begin(), w.end());
    }
  pglScissor(ctx, 0, 2, 16, 6);
  draw(ctx, false, 16, 4, -1, 2, 6, src.data());
  const bool argb = GetParam().format == A;
  auto conv = [&](uint16_t p) -> uint32_t {
    return argb ? 0xFF000000u | ((p >> 10) & 31u) << 19 | ((p >> 5) & 31u) << 11 | (p & 31u) << 3
                : (((p >> 5) << 6) | (p & 0x1Fu)) & 0xFFFFu;
  };
  EXPECT_EQ(c.get(4, 2), conv((uint16_t)(0x0400 * 4 | 1)));
  EXPECT_EQ(c.get(5, 4), conv((uint16_t)(0x0400 * 6 | 2)));
  EXPECT_EQ(c.get(4, 1), bg);
}

// A dot (a 1 x 1 mask through pglDrawPixels) after a dot: whatever changed
// between the two (colour, blending, scissor, surface, fields written
// directly) shows in the second exactly as in a dot drawn alone under the
// new state; only the raster position changing keeps everything else.
TEST_P(BitmapLayouts, DotsFollowEveryStateChange) {
  const PGLPFMT f = GetParam().format;
  const uint32_t bg = pgltest::default_background(f);
  const unsigned char set = 0x80, clear = 0x7F;
  struct Case {
    const char* name;
    void (*change)(PGLCTX*, PGLSURFACE* other);
    unsigned char bits;
  };
  const Case cases[] = {
      {"nothing", [](PGLCTX*, PGLSURFACE*) {}, set},
      {"mask bit clear", [](PGLCTX*, PGLSURFACE*) {}, clear},
      {"colour", [](PGLCTX* c, PGLSURFACE*) { pglColor(c, 10, 200, 30, 255); }, set},
      {"colour field", [](PGLCTX* c, PGLSURFACE*) { c->color ^= 0x00FF00FFu; }, set},
      {"blend", [](PGLCTX* c, PGLSURFACE*) {
         pglColor(c, 10, 200, 30, 100);
         pglEnable(c, PGL_BLEND);
       }, set},
      {"scissor", [](PGLCTX* c, PGLSURFACE*) { pglScissor(c, 0, 0, 5, 5); }, set},
      {"scissor field", [](PGLCTX* c, PGLSURFACE*) { c->scissor_w = 3; }, set},
      {"other surface", [](PGLCTX* c, PGLSURFACE* o) { pglBindDrawSurface(c, o); }, set},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas& a = canvas(GetParam(), 12, 12);
    Canvas& other = canvas(GetParam(), 12, 12);
    pglBindDrawSurface(ctx, a.surface());
    pglDisable(ctx, PGL_BLEND);
    pglColor(ctx, 250, 20, 40, 255);
    pglRasterPos(ctx, 2, 2);
    pglDrawPixels(ctx, 1, 1, PF_MASK1, &set);
    ASSERT_NE(a.get(2, 2), bg);
    k.change(ctx, other.surface());
    pglRasterPos(ctx, 5, 6);
    pglDrawPixels(ctx, 1, 1, PF_MASK1, &k.bits);
    // The same state in a context that never drew a dot.
    PGLSURFACE* target = ctx->draw_surface;
    Canvas ref(f, 12, 12, GetParam().bottom_up, bg);
    PGLCTX* r = nullptr;
    ASSERT_EQ(pglCreateCtx(&r), 0);
    pglBindDrawSurface(r, ref.surface());
    r->color = ctx->color;
    r->flags = ctx->flags;
    r->scissor_x = ctx->scissor_x;
    r->scissor_y = ctx->scissor_y;
    r->scissor_w = ctx->scissor_w;
    r->scissor_h = ctx->scissor_h;
    pglRasterPos(r, 5, 6);
    pglDrawPixels(r, 1, 1, PF_MASK1, &k.bits);
    pglDeleteCtx(r);
    const Canvas& drawn = target == other.surface() ? other : a;
    EXPECT_EQ(drawn.get(5, 6), ref.get(5, 6));
    EXPECT_EQ(drawn.count_changed(bg), (&drawn == &a ? 1 : 0) + ref.count_changed(bg));
  }
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, BitmapLayouts, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// Seeded properties over random bitmaps of every code.
class BitmapProperties : public PglParamTest<Variant> {};

size_t source_bytes(int code, int w, int h) {
  size_t row = 0;
  switch (code) {
    case 1: case 2: row = (w + 7) / 8; break;
    case 4: case 34: row = (w + 1) / 2; break;
    case 8: case 33: row = w; break;
    case 16: row = 2 * w; break;
    case 24: row = 3 * w; break;
    case 32: row = 4 * w; break;
    case 35: row = (w + 3) / 4; break;
  }
  return row * h;
}

TEST_P(BitmapProperties, ClipAndCoverageInvariants) {
  const Variant var = GetParam();
  const Variant other{var.format == A ? R : A, !var.bottom_up};
  const int W = 24, H = 20;
  Canvas& c = canvas(var, W, H);
  Canvas& full = canvas(var, W, H);
  Canvas& o = canvas(other, W, H);
  const uint32_t bg = pgltest::default_background(var.format);
  const uint32_t obg = pgltest::default_background(other.format);
  std::mt19937 rng(0xb17b175u);
  const int codes[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 35};
  // Entries never 0 in either format (each channel at least 8).
  std::vector<unsigned> entries(256);
  for (unsigned& e : entries) e = rng() | 0x01080808u;
  // Pixels a draw changes: compared against two backgrounds, so that a value
  // that happens to equal one of them is still seen.
  auto covered = [&](Canvas& cv, uint32_t b1, uint32_t b2, auto&& paint) {
    cv.fill(b1);
    paint();
    auto m = cv.changed_mask(b1);
    cv.fill(b2);
    paint();
    const auto m2 = cv.changed_mask(b2);
    for (size_t i = 0; i < m.size(); ++i) m[i] |= m2[i];
    return m;
  };
  const uint32_t bg2 = var.format == A ? 0xEDCBA987u : 0xB596u;
  const uint32_t obg2 = other.format == A ? 0xEDCBA987u : 0xB596u;
  for (int iter = 0; iter < 400; ++iter) {
    SCOPED_TRACE(iter);
    const int code = codes[iter % 10];
    const int w = std::uniform_int_distribution<int>(1, 13)(rng);
    const int h = std::uniform_int_distribution<int>(1, 9)(rng);
    const int x = std::uniform_int_distribution<int>(-14, W)(rng);
    const int y = std::uniform_int_distribution<int>(-10, H)(rng);
    std::vector<uint8_t> src(source_bytes(code, w, h));
    for (uint8_t& b : src) b = (uint8_t)rng();
    unsigned word = rng() | 0x01000001u;
    unsigned pal[2] = {(unsigned)(rng() % 3), (unsigned)(rng() % 20)};
    const unsigned* palette = code == 2 ? &word : (code == 1 && (iter & 1)) ? pal : nullptr;
    const uint32_t colour = rng() | 0x00010101u;
    const bool grey = code >= 33;
    const int x0 = std::uniform_int_distribution<int>(0, W - 1)(rng);
    const int y0 = std::uniform_int_distribution<int>(0, H - 1)(rng);
    const PGLBOX box{x0, y0, std::uniform_int_distribution<int>(0, W - x0)(rng),
                     std::uniform_int_distribution<int>(0, H - y0)(rng)};
    auto bind = [&](Canvas& cv) {
      pglBindDrawSurface(ctx, cv.surface());
      pglColorTable(ctx, 256, entries.data());
      set_color(ctx, colour);
    };
    for (bool blend : {false, true}) {
      if (grey && !blend) continue;
      // Reference: the whole surface as the box.
      bind(full);
      full.fill(bg);
      draw(ctx, blend, code, x, y, w, h, src.data(), palette);
      const auto ref = full.image();
      // Clipped: equals the reference inside the box, untouched outside
      // (blended code 24 stores when clipped, so only its coverage is compared).
      bind(c);
      pglScissor(ctx, box.x, box.y, box.w, box.h);
      c.fill(bg);
      draw(ctx, blend, code, x, y, w, h, src.data(), palette);
      EXPECT_EQ(c.changed_outside(box, bg), 0);
      for (int yy = box.y; yy < box.y + box.h; ++yy)
        for (int xx = box.x; xx < box.x + box.w; ++xx) {
          const uint32_t want = ref[(size_t)yy * W + xx];
          if (blend && code == 24) continue;
          ASSERT_EQ(c.get(xx, yy), want) << xx << "," << yy;
        }
      EXPECT_TRUE(c.canaries_intact());
    }
    if (grey) continue;
    // Plain and blended cover the same pixels; so do the two formats.
    bind(full);
    const auto plain = covered(full, bg, bg2, [&] { draw(ctx, false, code, x, y, w, h, src.data(), palette); });
    const auto blended = covered(full, bg, bg2, [&] { draw(ctx, true, code, x, y, w, h, src.data(), palette); });
    EXPECT_EQ(blended, plain);
    bind(o);
    const auto theirs = covered(o, obg, obg2, [&] { draw(ctx, false, code, x, y, w, h, src.data(), palette); });
    EXPECT_EQ(theirs, plain);
    EXPECT_TRUE(o.canaries_intact());
  }
}

INSTANTIATE_TEST_SUITE_P(AllSurfaces, BitmapProperties,
                         testing::ValuesIn(pgltest::all_variants()), pgltest::VariantName());

}  // namespace
