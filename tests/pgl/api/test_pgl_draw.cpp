// Drawing dispatch: table wiring and variant choice, draw pixels refusals,
// the surface copy, the clear and the texture sampler.
#include <gtest/gtest.h>
#include <string.h>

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

// Checks the layer between the public draw calls and the raster routines. The dispatch tests pin
// the function tables and the index arithmetic first, then draw through them and compare pixels,
// error flag and raster position. The blit and clear tests run on both drawable formats and both
// stride signs, while the sampler tests read small 1555 textures directly. Making a canvas also
// binds it to the shared context, so the canvas made last is the target of the next draw, and a
// source has to be made before its destination. Tests set the error flag back to 0 themselves
// before a call whose result they check.
class Dispatch : public PglTest {};

// Compares the tables entry by entry with lists written out here, so a swapped or shifted entry
// fails at its index. A slot is mode * 3 + variant, with variant 0 plain, 1 smooth and 2 blended:
// polylines are mode 2, so their blended routine sits at 2 * 3 + 2 = 8.
TEST_F(Dispatch, TablesHoldTheNamedEntries) {
  // Points have one routine per format, repeated in slots 0 to 2, so the variant chosen for points
  // doesn't change what is drawn.
  const PGLRasterFunc rgb565[27] = {
      Raster_drawPointsToRGB565,
      Raster_drawPointsToRGB565,
      Raster_drawPointsToRGB565,
      Raster_drawLinesToRGB565,
      Raster_drawLinesSmthToRGB565,
      Raster_drawLinesBlendToRGB565,
      Raster_drawPolyLineToRGB565,
      Raster_drawPolyLineSmthToRGB565,
      Raster_drawPolyLineBlendToRGB565,
      Raster_drawTrianglesToRGB565,
      Raster_drawTrianglesSmthToRGB565,
      Raster_drawTrianglesBlendToRGB565,
      Raster_drawTriangleStripToRGB565,
      Raster_drawTriangleStripSmthToRGB565,
      Raster_drawTriangleStripBlendToRGB565,
      Raster_drawTriangleFanToRGB565,
      Raster_drawTriangleFanSmthToRGB565,
      Raster_drawTriangleFanBlendToRGB565,
      Raster_drawQuadsToRGB565,
      Raster_drawQuadsSmthToRGB565,
      Raster_drawQuadsBlendToRGB565,
      Raster_drawQuadStripToRGB565,
      Raster_drawQuadStripSmthToRGB565,
      Raster_drawQuadStripBlendToRGB565,
      Raster_drawPolygonToRGB565,
      Raster_drawPolygonSmthToRGB565,
      Raster_drawPolygonBlendToRGB565,
  };
  const PGLRasterFunc argb[27] = {
      Raster_drawPointsToARGB8888,
      Raster_drawPointsToARGB8888,
      Raster_drawPointsToARGB8888,
      Raster_drawLinesToARGB8888,
      Raster_drawLinesSmthToARGB8888,
      Raster_drawLinesBlendToARGB8888,
      Raster_drawPolyLineToARGB8888,
      Raster_drawPolyLineSmthToARGB8888,
      Raster_drawPolyLineBlendToARGB8888,
      Raster_drawTrianglesToARGB8888,
      Raster_drawTrianglesSmthToARGB8888,
      Raster_drawTrianglesBlendToARGB8888,
      Raster_drawTriangleStripToARGB8888,
      Raster_drawTriangleStripSmthToARGB8888,
      Raster_drawTriangleStripBlendToARGB8888,
      Raster_drawTriangleFanToARGB8888,
      Raster_drawTriangleFanSmthToARGB8888,
      Raster_drawTriangleFanBlendToARGB8888,
      Raster_drawQuadsToARGB8888,
      Raster_drawQuadsSmthToARGB8888,
      Raster_drawQuadsBlendToARGB8888,
      Raster_drawQuadStripToARGB8888,
      Raster_drawQuadStripSmthToARGB8888,
      Raster_drawQuadStripBlendToARGB8888,
      Raster_drawPolygonToARGB8888,
      Raster_drawPolygonSmthToARGB8888,
      Raster_drawPolygonBlendToARGB8888,
  };
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(RasterTable[0][i], rgb565[i]) << i;
    EXPECT_EQ(RasterTable[2][i], argb[i]) << i;
    // Rows 1 and 3 are null throughout, so a caller has to check the entry before calling through
    // it.
    EXPECT_EQ(RasterTable[1][i], nullptr) << i;
    EXPECT_EQ(RasterTable[3][i], nullptr) << i;
  }
  // The bitmap table has the same rows by draw format, but its column is 0 for plain and 1 for
  // blended, the two values get_pixel_offset is expected to return in VariantChoice.
  EXPECT_EQ(PixelTable[0][0], Raster_drawBitmapToRGB565);
  EXPECT_EQ(PixelTable[0][1], Raster_drawBitmapBlendToRGB565);
  EXPECT_EQ(PixelTable[2][0], Raster_drawBitmapToARGB8888);
  EXPECT_EQ(PixelTable[2][1], Raster_drawBitmapBlendToARGB8888);
  // Column 2 stays null even in the drawable rows: bitmaps have no third variant.
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(PixelTable[r][2], nullptr);
    if (r == 1 || r == 3) {
      EXPECT_EQ(PixelTable[r][0], nullptr);
      EXPECT_EQ(PixelTable[r][1], nullptr);
    }
  }
  const int param[10] = {16, 24, 32, -1, 1, 4, 8, 35, 34, 33};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(PixelParam[k], param[k]) << k;
}

// Every entry of both drawable rows tolerates what a direct caller may pass:
// no draw surface, negative or tiny counts, and vertices far outside.
TEST_F(Dispatch, EveryEntryToleratesDegenerateCalls) {
  // Eight x, y pairs, exactly what the largest count below (8) reads. A larger count needs more
  // pairs here. The first four are the corners of the short range, the rest lie on or near the 16
  // x 16 canvas.
  const short far[] = {-32768, -32768, 32767, 32767, -32768, 32767, 32767, -32768,
                       0,      0,      5,     5,     9,      2,     1,     14};
  // The two drawable rows double as format values. Row 0 is tested on a top-down canvas and row 2
  // on a bottom-up one.
  for (int row : {0, 2}) {
    const PGLPFMT f = (PGLPFMT)row;
    for (int slot = 0; slot < 27; ++slot) {
      PGLCTX* bare = nullptr;
      ASSERT_EQ(pglCreateCtx(&bare), 0);
      RasterTable[row][slot](bare, 3, far);  // no surface
      pglDeleteCtx(bare);
      Canvas& c = canvas(f, 16, 16, row == 2);
      // The offset pushes the extreme vertices beyond the short range: 32767 + 3 = 32770 and
      // -32768 - 2 = -32770, so the sums need a wider type.
      pglRasterPos(ctx, 3, -2);
      for (int count : {-7, -1, 0, 1, 2, 8}) RasterTable[row][slot](ctx, count, far);
      EXPECT_TRUE(c.canaries_intact()) << "row " << row << " slot " << slot;
      // The empty box lasts only for this slot, because the next canvas() call binds a new surface
      // and with it a scissor covering all of it.
      pglScissor(ctx, 5, 5, 0, 0);  // empty box
      RasterTable[row][slot](ctx, 8, far);
      EXPECT_TRUE(c.canaries_intact()) << "row " << row << " slot " << slot;
      pglRasterPos(ctx, 0, 0);
    }
  }
}

// Pins how flags and mode give a slot, without drawing. Blending wins over smoothing, line
// smoothing counts for the line modes 1 and 2 but not for triangles, and the no-smooth flag
// cancels polygon smoothing.
TEST_F(Dispatch, VariantChoice) {
  struct Row {
    uint32_t flags;
    int mode, slot;
  };
  const uint32_t B = 1u << PGL_BLEND, LS = 1u << PGL_LINE_SMOOTH, PS = 1u << PGL_POLYGON_SMOOTH,
                 NPS = 1u << PGL_NO_POLYGON_SMOOTH;
  // Columns are flags, mode, slot. For example, B | PS with mode 8 gives 8 * 3 + 2 = 26, and PS |
  // NPS with mode 3 falls back to the plain slot 3 * 3 + 0 = 9. Mode 0 with PS gives slot 1,
  // although PS has no effect on the line mode 1.
  static const Row rows[] = {
      {0, 1, 3},        {LS, 1, 4}, {B | LS, 1, 5},  {LS, 2, 7}, {LS, 3, 9}, {PS, 3, 10},
      {PS | NPS, 3, 9}, {PS, 1, 3}, {B | PS, 8, 26}, {PS, 0, 1}, {B, 0, 2},  {NPS, 5, 15},
  };
  for (const auto& r : rows) {
    // The whole flag word is replaced, so nothing carries over from the row before.
    ctx->flags = r.flags;
    EXPECT_EQ(get_raster_offset(ctx, r.mode), r.slot) << r.flags << " " << r.mode;
  }
  ctx->flags = B;
  EXPECT_EQ(get_pixel_offset(ctx), 1);
  ctx->flags = LS | PS;
  EXPECT_EQ(get_pixel_offset(ctx), 0);
}

TEST_F(Dispatch, BadModesAndFormatsDrawNothingWithoutError) {
  Canvas& c = canvas(PF_R5G6B5, 16, 16);
  const short v[] = {2, 2, 12, 12};
  // Mode 9 is the first value past the last mode, 8, whose slots end at 26.
  pglDrawArrays(ctx, 9, 0, 2, v);
  pglDrawArrays(ctx, -1, 0, 2, v);
  pglDrawArrays(ctx, PGL_LINES, 0, 2, nullptr);
  pglDrawArrays(nullptr, PGL_LINES, 0, 2, v);
  EXPECT_EQ(c.count_changed(pgltest::default_background(PF_R5G6B5)), 0);
  EXPECT_EQ(ctx->error, 0);

  // A surface can be created in this 3-byte format although nothing draws into it. Drawing arrays
  // to it is ignored silently, while drawing pixels to it sets the error.
  PGLSURFACE* rgb = nullptr;
  ASSERT_EQ(pglCreateSurface(&rgb, PF_R8G8B8, 16, 16, nullptr, 0), 0);
  memset(rgb->pixels, 0x11, 16 * 16 * 3);
  pglBindDrawSurface(ctx, rgb);
  pglDrawArrays(ctx, PGL_LINES, 0, 2, v);
  EXPECT_EQ(ctx->error, 0);
  const unsigned char mask[2] = {0xFF, 0xFF};
  pglDrawPixels(ctx, 8, 2, PF_MASK1, mask);
  EXPECT_EQ(ctx->error, 1);
  pglClear(ctx, 1, 2, 3, 4);  // reported, leaves the 3-byte pixels alone
  for (int i = 0; i < 16 * 16 * 3; ++i) ASSERT_EQ(rgb->pixels[i], 0x11);
  pglDeleteSurface(rgb);
}

// Separates calls that set the error from calls that are accepted or silently ignored. The raster
// position must survive both outcomes.
TEST_F(Dispatch, DrawPixelsRefusals) {
  const unsigned char px[64] = {};
  struct Row {
    const char* name;
    unsigned w, h;
    int kind;
    int error;
  };
  // The 40000-wide row fits the unsigned short parameter but not a signed 16-bit value (at most
  // 32767). Only 64 source bytes exist, so it has to be refused before any pixel is read.
  static const Row rows[] = {
      {"zero width", 0, 4, PF_MASK1, 1},
      {"zero height", 4, 0, PF_GRAY8, 1},
      {"kind above 9", 4, 4, 10, 1},
      {"texture kind", 4, 4, PF_R5G5B5A1, 1},
      {"width beyond 16 signed bits", 40000, 1, PF_GRAY8, 1},
      {"plain mask", 4, 4, PF_MASK1, 0},
      {"direct colour", 2, 2, PF_A8R8G8B8, 0},
  };
  for (const auto& r : rows) {
    canvas(PF_A8R8G8B8, 16, 16);
    ctx->error = 0;
    // Row 20 is below the 16-row canvas, so the accepted bitmaps are clipped away completely, and
    // that still counts as success.
    pglRasterPos(ctx, 10, 20);
    pglDrawPixels(ctx, (unsigned short)r.w, (unsigned short)r.h, (PGLPFMT)r.kind, px);
    EXPECT_EQ(ctx->error, r.error) << r.name;
    EXPECT_EQ(ctx->raster_x, 10);
    EXPECT_EQ(ctx->raster_y, 20);
  }
  ctx->error = 0;
  pglDrawPixels(ctx, 4, 4, PF_MASK1, nullptr);  // NULL pixels: nothing, no error
  EXPECT_EQ(ctx->error, 0);
  PGLCTX* bare = nullptr;
  ASSERT_EQ(pglCreateCtx(&bare), 0);
  pglDrawPixels(bare, 4, 4, PF_MASK1, px);  // no draw surface
  EXPECT_EQ(bare->error, 1);
  pglDeleteCtx(bare);
}

// Every pglDrawPixels call puts the bitmap's top-left pixel on the raster
// position and leaves the raster position as it was, so two calls land on the
// same pixels.
TEST_F(Dispatch, DrawPixelsLandsOnTheRasterPosition) {
  for (const auto& var : pgltest::all_variants()) {
    Canvas& c = canvas(var, 32, 32);
    const uint32_t bg = pgltest::default_background(var.format);
    const unsigned char mask[2] = {0xFF, 0x81};  // 8 x 2: a full row, then the two ends
    pglRasterPos(ctx, 10, 20);
    // The second call uses another colour, so a raster position advanced by the first call would
    // leave red pixels visible and fail the check.
    for (int call = 0; call < 2; ++call) {
      pglColor(ctx, call ? 0 : 255, call ? 255 : 0, 0, 255);
      pglDrawPixels(ctx, 8, 2, PF_MASK1, mask);
      EXPECT_EQ(ctx->raster_x, 10);
      EXPECT_EQ(ctx->raster_y, 20);
      EXPECT_EQ(ctx->error, 0);
      const uint32_t colour = pgltest::solid_pixel(var.format, call ? 0 : 255, call ? 255 : 0, 0);
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
          // Bits of 0xFF give x 10 to 17 on row 20, and 0x81 gives only x 10 and 17 on row 21.
          // Clear bits must leave the background alone.
          const bool on = (y == 20 && x >= 10 && x <= 17) || (y == 21 && (x == 10 || x == 17));
          ASSERT_EQ(c.get(x, y), on ? colour : bg)
              << pgltest::variant_name(var) << " call " << call << " at " << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(c.canaries_intact());
    pglRasterPos(ctx, 0, 0);
  }
}

// ---- blit -------------------------------------------------------------------

class Blit : public PglParamTest<Variant> {
 protected:
  // Source with a distinct word per pixel: (y << 8 | x) + 1.
  Canvas& source(int w, int h) {
    // This also binds the source as the draw surface, so the destination has to be created or
    // bound afterwards.
    Canvas& s = canvas(GetParam(), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.set(x, y, (uint32_t)(y << 8 | x) + 1);
    return s;
  }
  // Must stay the same formula as in source(). For the 16 x 16 sources the largest word is 0x0F10,
  // which fits a 16-bit pixel and never equals the background, so an uncopied pixel can't pass for
  // a copied one.
  static uint32_t word(int x, int y) { return (uint32_t)(y << 8 | x) + 1; }
};

// Clipping on one side has to move the other side by the same amount. Each row gives the request,
// the error and the rectangle that should really be copied; everything outside it must keep the
// background.
TEST_P(Blit, CopyCases) {
  struct Row {
    const char* name;
    short dx, dy, sx, sy, w, h;
    int error;
    // Expected copied rectangle: source (sx, sy) lands at (dx, dy), w x h.
    int ex_dx, ex_dy, ex_sx, ex_sy, ex_w, ex_h;
  };
  // With source x -3, destination x 4 and width 10, three columns are cut: the copy starts at
  // source 0, lands at 4 + 3 = 7 and is 7 wide. A rectangle clipped away entirely sets the error,
  // but one requested with zero width does not.
  static const Row rows[] = {
      {"inside", 2, 3, 1, 1, 5, 4, 0, 2, 3, 1, 1, 5, 4},
      {"negative source x", 4, 0, -3, 0, 10, 2, 0, 7, 0, 0, 0, 7, 2},
      {"negative source y", 0, 1, 0, -2, 3, 5, 0, 0, 3, 0, 0, 3, 3},
      {"negative destination", -2, -3, 0, 0, 6, 6, 0, 0, 0, 2, 3, 4, 3},
      {"right and bottom edges", 10, 12, 0, 0, 20, 20, 0, 10, 12, 0, 0, 6, 4},
      {"last source row", 0, 0, 0, 15, 4, 4, 0, 0, 0, 0, 15, 4, 1},
      {"last source column", 0, 0, 15, 0, 4, 4, 0, 0, 0, 15, 0, 1, 4},
      {"last destination row", 0, 15, 0, 0, 4, 4, 0, 0, 15, 0, 0, 4, 1},
      {"one before the last row", 0, 0, 0, 14, 4, 4, 0, 0, 0, 0, 14, 4, 2},
      {"source past the bottom", 0, 0, 0, 16, 4, 4, 1, 0, 0, 0, 0, 0, 0},
      {"destination past the right", 16, 0, 0, 0, 4, 4, 1, 0, 0, 0, 0, 0, 0},
      {"empty rectangle", 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    Canvas& src = source(16, 16);
    Canvas& dst = canvas(GetParam(), 16, 16);  // bound: the draw surface
    const uint32_t bg = pgltest::default_background(GetParam().format);
    ctx->error = 0;
    pglDrawSurface(ctx, r.dx, r.dy, src.surface(), r.sx, r.sy, r.w, r.h);
    EXPECT_EQ(ctx->error, r.error) << r.name;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool in =
            x >= r.ex_dx && x < r.ex_dx + r.ex_w && y >= r.ex_dy && y < r.ex_dy + r.ex_h;
        const uint32_t expect = in ? word(r.ex_sx + x - r.ex_dx, r.ex_sy + y - r.ex_dy) : bg;
        ASSERT_EQ(dst.get(x, y), expect) << r.name << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(dst.canaries_intact()) << r.name;
  }
}

// Three refusals: a source of the other format, no source, and a context without a draw surface.
// None of them may touch the bound destination.
TEST_P(Blit, RefusalsSetTheError) {
  Canvas& src = source(8, 8);
  Canvas& dst = canvas(GetParam(), 8, 8);
  PGLSURFACE* other = nullptr;
  const PGLPFMT o = GetParam().format == PF_R5G6B5 ? PF_A8R8G8B8 : PF_R5G6B5;
  ASSERT_EQ(pglCreateSurface(&other, o, 8, 8, nullptr, 0), 0);
  pglDrawSurface(ctx, 0, 0, other, 0, 0, 4, 4);
  EXPECT_EQ(ctx->error, 1);
  ctx->error = 0;
  pglDrawSurface(ctx, 0, 0, nullptr, 0, 0, 4, 4);
  EXPECT_EQ(ctx->error, 1);
  PGLCTX* bare = nullptr;
  ASSERT_EQ(pglCreateCtx(&bare), 0);
  pglDrawSurface(bare, 0, 0, src.surface(), 0, 0, 4, 4);
  EXPECT_EQ(bare->error, 1);
  pglDeleteCtx(bare);
  pglDeleteSurface(other);
  EXPECT_EQ(dst.count_changed(pgltest::default_background(GetParam().format)), 0);
}

// Source and destination share pixels, so the row order matters. Moving down by 3, a copy from the
// top would overwrite row 3 with row 0 before reading it; moving up by 2, a copy from the bottom
// has the same problem. Expected values come from word(), since the surface no longer holds its
// original pixels.
TEST_P(Blit, OverlappingCopyWithinOneSurface) {
  Canvas& s = source(16, 16);
  pglBindDrawSurface(ctx, s.surface());
  pglDrawSurface(ctx, 2, 3, s.surface(), 0, 0, 10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(s.get(x + 2, y + 3), word(x, y)) << x << "," << y;
  Canvas& t = source(16, 16);
  pglBindDrawSurface(ctx, t.surface());
  pglDrawSurface(ctx, 0, 0, t.surface(), 3, 2, 10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(t.get(x, y), word(x + 3, y + 2)) << x << "," << y;
}

// The destination has the opposite stride sign, so the copy must match rows by image position and
// not by memory order. The parameter set covers both directions.
TEST_P(Blit, TopDownToBottomUpKeepsTheImage) {
  Canvas& src = source(16, 16);
  Canvas& dst = canvas(GetParam().format, 16, 16, !GetParam().bottom_up);
  pglDrawSurface(ctx, 0, 0, src.surface(), 0, 0, 16, 16);
  EXPECT_EQ(dst.image(), src.image());
}

INSTANTIATE_TEST_SUITE_P(Formats, Blit, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// ---- clear ------------------------------------------------------------------

class Clear : public PglParamTest<Variant> {};

// The clear must cover the whole surface, step over the row padding, and leave the context's
// current colour as it was.
TEST_P(Clear, FillsEveryRowAndNothingElse) {
  for (int w : {1, 16, 37}) {
    Canvas& c = canvas(GetParam(), w, 23);
    pglColor(ctx, 9, 9, 9, 9);
    const uint32_t color = ctx->color;
    pglClear(ctx, 0x12, 0x34, 0x56, 0x78);
    // In RGB565 the low bits are dropped: 0x12 gives 0x1000, 0x34 gives 0x01A0 and 0x56 gives
    // 0x000A, together 0x11AA. ARGB8888 keeps the alpha 0x78.
    const uint32_t expect = GetParam().format == PF_A8R8G8B8 ? 0x78123456u : 0x11AAu;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(c.get(x, y), expect);
    EXPECT_TRUE(c.canaries_intact());
    EXPECT_EQ(ctx->color, color);
  }
  // An unpadded, pool-owned surface.
  PGLSURFACE* s = nullptr;
  ASSERT_EQ(
      pglCreateSurface(&s, GetParam().format, 9, 7, nullptr,
                       GetParam().bottom_up ? -9 * pgltest::bytes_per_pixel(GetParam().format) : 0),
      0);
  pglBindDrawSurface(ctx, s);
  pglScissor(ctx, 2, 2, 1, 1);  // ignored by the clear
  pglClear(ctx, 255, 255, 255, 255);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      // There is no Canvas around this surface, so the library's own address helper resolves the
      // row for either stride sign.
      const unsigned char* p = pgl_pixel_address(s, x, y);
      if (GetParam().format == PF_A8R8G8B8) {
        uint32_t v;
        memcpy(&v, p, 4);
        ASSERT_EQ(v, 0xFFFFFFFFu);
      } else {
        uint16_t v;
        memcpy(&v, p, 2);
        ASSERT_EQ(v, 0xFFFF);
      }
    }
  pglDeleteSurface(s);
}

INSTANTIATE_TEST_SUITE_P(Formats, Clear, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

// ---- sampler ----------------------------------------------------------------

class Sampler : public PglTest {};

// One texel is rewritten for each row and read back as each kind: 0 gives RGB565, 2 gives
// ARGB8888, 3 the raw word, and the other kinds listed give white.
TEST_F(Sampler, Converters) {
  struct Row {
    uint16_t texel;
    unsigned kind;
    uint32_t expected;
  };
  // Five-bit channels are shifted up without filling the low bits, so full green 0x03E0 becomes
  // 0x07C0 and 0xFFFF becomes 0xFFDF. For kind 2, 0x0443 holds red 1, green 2, blue 3, giving 08,
  // 10, 18 in hex. Alpha is 0xFF whether the texel's top bit is set or not.
  static const Row rows[] = {
      {0xFFFF, 0, 0xFFDF},      {0x7C00, 0, 0xF800},      {0x001F, 0, 0x001F},
      {0x03E0, 0, 0x07C0},      {0x7FFF, 2, 0xFFF8F8F8u}, {0x8000, 2, 0xFF000000u},
      {0x0443, 2, 0xFF081018u}, {0x1234, 3, 0x1234},      {0x1234, 1, 0xFFFFFFFFu},
      {0x1234, 5, 0xFFFFFFFFu}, {0x1234, 9, 0xFFFFFFFFu},
  };
  PGLSURFACE* t = nullptr;
  ASSERT_EQ(pglCreateSurface(&t, PF_R5G5B5A1, 2, 2, nullptr, 0), 0);
  for (const auto& r : rows) {
    memcpy(t->pixels, &r.texel, 2);
    EXPECT_EQ(_pgl_sample_surface(t, 0, 0, r.kind), r.expected) << r.texel << " kind " << r.kind;
  }
  pglDeleteSurface(t);
}

TEST_F(Sampler, RowRuleAndBounds) {
  for (int bottom_up = 0; bottom_up < 2; ++bottom_up) {
    // Each texel stores its memory row * 16 + x, so the raw value shows which row was read: 33 is
    // row 2, column 1. The largest is 35, so white can't be mistaken for a texel.
    std::vector<uint16_t> mem(4 * 3, 0);
    for (int m = 0; m < 3; ++m)
      for (int x = 0; x < 4; ++x) mem[m * 4 + x] = (uint16_t)(m * 16 + x);
    PGLSURFACE* t = nullptr;
    ASSERT_EQ(pglCreateSurface(&t, PF_R5G5B5A1, 4, 3, mem.data(), bottom_up ? -8 : 8), 0);
    // Image row 0 is memory row 0 top-down, memory row 2 bottom-up.
    EXPECT_EQ(_pgl_sample_surface(t, 1, 0, 3), bottom_up ? 33u : 1u);
    EXPECT_EQ(_pgl_sample_surface(t, 3, 2, 3), bottom_up ? 3u : 35u);
    // The counter runs on across both passes, so only the difference is checked.
    const unsigned before = bs_assert_failures();
    struct Out {
      int x, y;
    };
    // The first four probes are one step outside each edge, which catches an off-by-one bound.
    for (const Out& o : {Out{4, 0}, Out{0, 3}, Out{-1, 0}, Out{0, -1}, Out{1000, 1000}}) {
      EXPECT_EQ(_pgl_sample_surface(t, o.x, o.y, 3), 0xFFFFFFFFu) << o.x << "," << o.y;
    }
    // Each of the five probes must report exactly one assertion as well as return white. The
    // fixture keeps the reports quiet, so execution goes on.
    EXPECT_EQ(bs_assert_failures(), before + 5);
    EXPECT_EQ(_pgl_sample_surface(t, 0, 0, 10), 0xFFFFFFFFu);
    pglDeleteSurface(t);
  }
  // A null texture and one that isn't in the 1555 format also give white, even for kind 0, which
  // is valid for a 1555 texture.
  EXPECT_EQ(_pgl_sample_surface(nullptr, 0, 0, 0), 0xFFFFFFFFu);
  PGLSURFACE* wrong = nullptr;
  ASSERT_EQ(pglCreateSurface(&wrong, PF_R5G6B5, 2, 2, nullptr, 0), 0);
  EXPECT_EQ(_pgl_sample_surface(wrong, 0, 0, 0), 0xFFFFFFFFu);
  pglDeleteSurface(wrong);
}

}  // namespace
