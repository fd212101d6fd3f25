// Line rasterizers: widths, clipping, dashes, strips, blending, anti-aliasing
// and dots, pixel-exact on small fenced surfaces in both formats and both
// stride signs.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <vector>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using pgltest::PglParamTest;
using pgltest::solid_pixel;
using pgltest::Variant;

class Lines : public PglParamTest<Variant> {
 protected:
  Canvas& make(int w, int h, int64_t bg = pgltest::kDefaultBackground) {
    return canvas(GetParam(), w, h, bg);
  }
  PGLPFMT fmt() const { return GetParam().format; }
  uint32_t bg() const { return pgltest::default_background(GetParam().format); }
  void draw(int mode, std::vector<short> v) {
    pglDrawArrays(ctx, mode, 0, (int)v.size() / 2, v.data());
  }
  // Pixels of column x (or row y) that differ from the background.
  int changed_in_column(const Canvas& c, int x) const {
    int n = 0;
    for (int y = 0; y < c.height(); ++y) n += c.get(x, y) != bg();
    return n;
  }
  int changed_in_row(const Canvas& c, int y) const {
    int n = 0;
    for (int x = 0; x < c.width(); ++x) n += c.get(x, y) != bg();
    return n;
  }
};

TEST_P(Lines, WidthGivesPixelsAcross) {
  struct Row {
    int width, across;
  };
  static const Row rows[] = {{0, 0}, {1, 1}, {2, 2},  {3, 3},  {4, 5},
                             {5, 6}, {7, 8}, {9, 10}, {12, 13}};
  for (const auto& r : rows) {
    for (int vertical = 0; vertical < 2; ++vertical) {
      Canvas& c = make(64, 64);
      pglColor(ctx, 255, 0, 0, 255);
      pglLineWidth(ctx, r.width);
      if (vertical) {
        draw(PGL_LINES, {32, 10, 32, 50});
        EXPECT_EQ(changed_in_row(c, 30), r.across) << "width " << r.width;
      } else {
        draw(PGL_LINES, {10, 32, 50, 32});
        EXPECT_EQ(changed_in_column(c, 30), r.across) << "width " << r.width;
      }
      EXPECT_TRUE(c.canaries_intact());
    }
  }
}

TEST_P(Lines, VeryWideLineUsesTheWideRoutine) {
  Canvas& c = make(210, 210);
  pglLineWidth(ctx, 200);
  draw(PGL_LINES, {104, 104, 106, 104});
  EXPECT_EQ(changed_in_column(c, 105), 201);
  EXPECT_TRUE(c.canaries_intact());
}

TEST_P(Lines, ZeroLengthDrawsNothingAndUnitLengthTwoPixels) {
  Canvas& c = make(16, 16);
  draw(PGL_LINES, {5, 5, 5, 5});
  EXPECT_EQ(c.count_changed(bg()), 0);
  draw(PGL_LINES, {5, 5, 6, 5});
  EXPECT_EQ(c.count_changed(bg()), 2);
  EXPECT_NE(c.get(5, 5), bg());
  EXPECT_NE(c.get(6, 5), bg());
}

TEST_P(Lines, ClipInsetKeepsOnePixelFromTheBox) {
  struct Row {
    bool smooth;
    int first, last;
  };
  for (const Row& r : {Row{false, 1, 98}, Row{true, 2, 97}}) {
    Canvas& c = make(100, 100);
    if (r.smooth) pglEnable(ctx, PGL_LINE_SMOOTH);
    draw(PGL_LINES, {-10, 50, 200, 50});
    int first = -1, last = -1;
    for (int x = 0; x < 100; ++x) {
      if (c.get(x, 50) != bg()) {
        if (first < 0) first = x;
        last = x;
      }
    }
    EXPECT_EQ(first, r.first);
    EXPECT_EQ(last, r.last);
    pglDisable(ctx, PGL_LINE_SMOOTH);
  }
}

TEST_P(Lines, ClipDoesNotOverflowOnExtremeVertices) {
  // (y1 - y0) * (xmin - x0) exceeds 32 bits here.
  struct Row {
    short x0, y0, x1, y1;
    int rx, ry;
  };
  static const Row rows[] = {
      {-32768, -32768, 32767, 32767, 0, 0},
      {-32768, -32768, 32767, 32767, 2000, 0},
      {32767, -32768, -32768, 32767, -3000, 1000},
      {-32768, 5, 32767, 40, 32767, -32768},
  };
  for (const auto& r : rows) {
    for (int mode : {0, 1, 2}) {
      Canvas& c = make(64, 64);
      pglLineWidth(ctx, 3);
      pglRasterPos(ctx, r.rx, r.ry);
      ctx->flags = mode == 1 ? (1u << PGL_LINE_SMOOTH) : mode == 2 ? (1u << PGL_BLEND) : 0;
      draw(PGL_LINES, {r.x0, r.y0, r.x1, r.y1});
      EXPECT_TRUE(c.canaries_intact());
      EXPECT_EQ(c.changed_outside(PGLBOX{0, 0, 64, 64}, bg()), 0);
    }
  }
  // The diagonal through the whole surface: every pixel drawn lies on y = x.
  Canvas& c = make(64, 64);
  pglLineWidth(ctx, 1);
  pglRasterPos(ctx, 0, 0);
  ctx->flags = 0;
  draw(PGL_LINES, {-32768, -32768, 32767, 32767});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (c.get(x, y) != bg()) {
        EXPECT_EQ(x, y);
      }
  EXPECT_EQ(c.count_changed(bg()), 62);
}

TEST_P(Lines, ScissorOutsideTheSurfaceIsCutToIt) {
  Canvas& c = make(32, 32);
  pglScissor(ctx, -100, -100, 1000, 1000);
  pglLineWidth(ctx, 9);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  draw(PGL_LINE_STRIP, {-200, 16, 300, 16, 16, -500, 16, 600});
  EXPECT_TRUE(c.canaries_intact());
  EXPECT_GT(c.count_changed(bg()), 0);
}

TEST_P(Lines, W2TowardSmallerYCoversTheSameRowsAsDownward) {
  // At raster (5, 5), the first step of a width-2 line covers its start
  // row and the next, and not the row above.
  struct Row {
    std::vector<short> line;
    int row;
  } rows[] = {
      {{0, 10, 10, 0}, 15},  // toward smaller y
      {{0, 0, 10, 10}, 5},   // downward
  };
  for (const Row& r : rows) {
    Canvas& c = make(32, 32);
    pglRasterPos(ctx, 5, 5);
    pglLineWidth(ctx, 2);
    draw(PGL_LINES, r.line);
    EXPECT_NE(c.get(5, r.row), bg()) << r.row;
    EXPECT_NE(c.get(5, r.row + 1), bg()) << r.row;
    EXPECT_EQ(c.get(5, r.row - 1), bg()) << r.row;
  }
}

// Reference dash: mask before step i is 1 << (i % 17), or 0 on the 17th step.
bool dash_on(uint16_t pattern, int step) {
  const int k = step % 17;
  return k < 16 && (pattern & (1u << k));
}

TEST_P(Lines, DashCycleIsSeventeenSteps) {
  Canvas& c = make(64, 8);
  pglEnable(ctx, PGL_LINE_STIPPLE);
  pglLineStipple(ctx, 3, 0x00FF);
  draw(PGL_LINES, {2, 3, 60, 3});
  for (int x = 2; x <= 60; ++x) {
    EXPECT_EQ(c.get(x, 3) != bg(), dash_on(0x00FF, x - 2)) << x;
  }
  // 8 on, 9 off, 8 on: x 2..9 on, 10..18 off, 19..26 on.
  EXPECT_NE(c.get(9, 3), bg());
  EXPECT_EQ(c.get(10, 3), bg());
  EXPECT_EQ(c.get(18, 3), bg());
  EXPECT_NE(c.get(19, 3), bg());
  // 59 steps: the running mask after step 58 (58 % 17 = 7) is 0x80.
  EXPECT_EQ(ctx->stipple_phase, 0x80);
}

TEST_P(Lines, SolidPatternLeavesThePhase) {
  Canvas& c = make(32, 8);
  pglEnable(ctx, PGL_LINE_STIPPLE);
  pglLineStipple(ctx, 1, 0xFFFF);
  ctx->stipple_phase = 0x1234;
  draw(PGL_LINES, {2, 3, 30, 3});
  EXPECT_EQ(ctx->stipple_phase, 0x1234);
  EXPECT_EQ(changed_in_row(c, 3), 29);
}

// A dashed call restarts the phase even when its width leaves no room in the
// box (the phase is what a dashed segment routine called next starts from).
TEST_P(Lines, DashedCallRestartsThePhaseWhateverItDraws) {
  Canvas& c = make(16, 16);
  pglEnable(ctx, PGL_LINE_STIPPLE);
  pglLineStipple(ctx, 1, 0x00FF);
  for (int smooth = 0; smooth < 2; ++smooth) {
    if (smooth) pglEnable(ctx, PGL_LINE_SMOOTH);
    for (int width : {15, 40}) {
      pglLineWidth(ctx, width);
      ctx->stipple_phase = 0x1234;
      draw(PGL_LINES, {2, 8, 13, 8});
      EXPECT_EQ(ctx->stipple_phase, 0) << width;
    }
  }
  EXPECT_EQ(c.count_changed(bg()), 0);
}

TEST_P(Lines, DashRunsOnAcrossStripJointsAndRestartsPerCall) {
  for (int variant = 0; variant < 3; ++variant) {
    Canvas& c = make(64, 8);
    ctx->flags = (1u << PGL_LINE_STIPPLE) | (variant == 1 ? 1u << PGL_LINE_SMOOTH : 0) |
                 (variant == 2 ? 1u << PGL_BLEND : 0);
    pglColor(ctx, 255, 255, 255, 255);
    pglLineStipple(ctx, 1, 0x0F0F);
    for (int call = 0; call < 2; ++call) {  // the second call draws the same pixels again
      draw(PGL_LINE_STRIP, {4, 4, 20, 4, 40, 4});
      // Steps: x 4..20 are steps 0..16, x 20..40 are steps 17..37.
      for (int x = 5; x <= 39; ++x) {
        const bool on = x < 20   ? dash_on(0x0F0F, x - 4)
                        : x > 20 ? dash_on(0x0F0F, 17 + x - 20)
                                 : dash_on(0x0F0F, 16) || dash_on(0x0F0F, 17);
        EXPECT_EQ(c.get(x, 4) != bg(), on) << "variant " << variant << " x " << x;
      }
    }
  }
}

TEST_P(Lines, StripSkipsRepeatedVertices) {
  Canvas& c = make(32, 32);
  pglRasterPos(ctx, 5, 5);
  draw(PGL_LINE_STRIP, {0, 0, 0, 0, 10, 0, 10, 10});
  EXPECT_EQ(c.count_changed(bg()), 21);
  for (int x = 5; x <= 15; ++x) EXPECT_NE(c.get(x, 5), bg());
  for (int y = 5; y <= 15; ++y) EXPECT_NE(c.get(15, y), bg());
}

TEST_P(Lines, FirstAndCountSelectTheSegments) {
  Canvas& c = make(32, 32);
  const short v[] = {1, 1, 30, 1, 5, 10, 20, 10, 5, 20, 20, 20, 2, 30, 29, 30};
  pglDrawArrays(ctx, PGL_LINES, 2, 4, v);
  EXPECT_EQ(changed_in_row(c, 1), 0);
  EXPECT_EQ(changed_in_row(c, 10), 16);
  EXPECT_EQ(changed_in_row(c, 20), 16);
  EXPECT_EQ(changed_in_row(c, 30), 0);
  // Negative first or count are refused and draw nothing.
  Canvas& d = make(32, 32);
  pglDrawArrays(ctx, PGL_LINES, -1, 4, v + 2);
  pglDrawArrays(ctx, PGL_LINES, 0, -4, v);
  EXPECT_EQ(d.count_changed(bg()), 0);
  EXPECT_EQ(ctx->error, 0);
}

// Independent blend reference: (s * a + d * (255 - a)) >> 8 per channel.
uint32_t ref_blend(PGLPFMT f, uint32_t s, uint32_t d, uint32_t a) {
  auto ch = [&](uint32_t cs, uint32_t cd) { return (cs * a + cd * (255 - a)) >> 8; };
  if (f == PF_A8R8G8B8) {
    return 0xFF000000u | ch((s >> 16) & 255, (d >> 16) & 255) << 16 |
           ch((s >> 8) & 255, (d >> 8) & 255) << 8 | ch(s & 255, d & 255);
  }
  const uint32_t r = ch((s >> 8) & 0xF8, (d >> 8) & 0xF8), g = ch((s >> 3) & 0xFC, (d >> 3) & 0xFC),
                 b = ch((s & 0x1F) * 8, (d & 0x1F) * 8);
  return (r & 0xF8) << 8 | (g & 0xFC) << 3 | (b >> 3);
}

TEST_P(Lines, BlendedRedOverWhite) {
  const uint32_t white = fmt() == PF_A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu;
  Canvas& c = make(32, 8, white);
  pglEnable(ctx, PGL_BLEND);
  pglColor(ctx, 255, 0, 0, 128);
  draw(PGL_LINES, {2, 2, 20, 2});
  const uint32_t once = fmt() == PF_A8R8G8B8 ? 0xFFFE7E7Eu : 0xF3EFu;
  EXPECT_EQ(c.get(3, 2), once);
  EXPECT_EQ(ref_blend(fmt(), solid_pixel(fmt(), 255, 0, 0, 128), white, 128), once);
  // Its own start point is drawn (the previous point is the first pixel).
  EXPECT_EQ(c.get(2, 2), once);
  // Blending twice.
  draw(PGL_LINES, {2, 2, 20, 2});
  EXPECT_EQ(c.get(3, 2), fmt() == PF_A8R8G8B8 ? 0xFFFD3E3Eu : 0xF1E7u);
}

TEST_P(Lines, BlendedStripStartPixelRule) {
  const uint32_t white = fmt() == PF_A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t c1 = ref_blend(fmt(), solid_pixel(fmt(), 0, 0, 255, 100), white, 100);
  const uint32_t c2 = ref_blend(fmt(), solid_pixel(fmt(), 0, 0, 255, 100), c1, 100);
  {
    Canvas& c = make(32, 8, white);
    pglEnable(ctx, PGL_BLEND);
    pglColor(ctx, 0, 0, 255, 100);
    pglRasterPos(ctx, 5, 3);
    draw(PGL_LINE_STRIP, {0, 0, 10, 0, 20, 0});
    for (int x = 5; x <= 25; ++x) EXPECT_EQ(c.get(x, 3), x == 15 ? c2 : c1) << x;
  }
  {
    Canvas& c = make(32, 8, white);
    pglEnable(ctx, PGL_BLEND);
    pglColor(ctx, 0, 0, 255, 100);
    pglRasterPos(ctx, 5, 3);
    draw(PGL_LINE_STRIP, {20, 0, 10, 0, 0, 0});
    for (int x = 5; x <= 24; ++x) EXPECT_EQ(c.get(x, 3), c1) << x;
    EXPECT_EQ(c.get(25, 3), white);
  }
  {
    // Independent right-to-left segments of one call: the previous point is
    // the last drawn end, so each loses its own start.
    Canvas& c = make(32, 8, white);
    pglEnable(ctx, PGL_BLEND);
    pglColor(ctx, 0, 0, 255, 100);
    pglRasterPos(ctx, 0, 0);
    draw(PGL_LINES, {10, 2, 2, 2, 20, 5, 12, 5});
    EXPECT_EQ(c.get(10, 2), white);
    EXPECT_EQ(c.get(2, 2), c1);
    EXPECT_EQ(c.get(20, 5), white);
    EXPECT_EQ(c.get(12, 5), c1);
  }
}

TEST_P(Lines, AlphaByteOfArgbPixels) {
  if (fmt() != PF_A8R8G8B8) GTEST_SKIP();
  Canvas& c = make(32, 16);
  pglColor(ctx, 255, 0, 0, 0x40);
  draw(PGL_LINES, {2, 2, 20, 2});
  EXPECT_EQ(c.get(5, 2), 0x40FF0000u);
  pglEnable(ctx, PGL_BLEND);
  draw(PGL_LINES, {2, 4, 20, 4});
  EXPECT_EQ(c.get(5, 4) >> 24, 0xFFu);
  pglDisable(ctx, PGL_BLEND);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  draw(PGL_LINES, {2, 6, 20, 7});
  EXPECT_EQ(c.get(10, 6) >> 24, 0xFFu);  // a mixed pixel
}

// Anti-aliased 1-pixel segment (10, 10)-(14, 11), white over black: major 4,
// inv 16384; colour weights by step.
TEST_P(Lines, SmoothSegmentCoverage) {
  Canvas& c = make(24, 24, fmt() == PF_A8R8G8B8 ? 0xFF000000u : 0x0000u);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 255, 255, 255, 255);
  draw(PGL_LINES, {10, 10, 14, 11});
  struct Px {
    int x, y, weight;  // colour weight out of 4, -1: untouched
  };
  static const Px px[] = {
      {10, 10, 4}, {10, 11, 0}, {11, 10, 3}, {11, 11, 1}, {12, 10, 2}, {12, 11, 2},
      {13, 11, 3}, {13, 10, 1}, {14, 11, 4}, {14, 12, 0}, {10, 9, -1}, {13, 12, -1},
  };
  for (const auto& p : px) {
    uint32_t expect;
    if (p.weight < 0) {
      expect = fmt() == PF_A8R8G8B8 ? 0xFF000000u : 0;
    } else if (fmt() == PF_A8R8G8B8) {
      const uint32_t v = (16384u * (uint32_t)p.weight * 255u) >> 16;
      expect = 0xFF000000u | v << 16 | v << 8 | v;
    } else {
      const uint32_t r = (16384u * p.weight * 248u) >> 16, g = (16384u * p.weight * 252u) >> 16;
      expect = (r & 0xF8) << 8 | (g & 0xFC) << 3 | (r >> 3);
      if (!expect) expect = 0x0841;
    }
    EXPECT_EQ(c.get(p.x, p.y), expect) << p.x << "," << p.y;
  }
}

// A 45-degree anti-aliased line has e = 0 at every step: with major 8 (a
// power of two, so full weight is the colour itself) its pixels are those of
// the plain line in the full colour, and the neighbour on the + side (the
// row below) is mixed with weight 0, which keeps its colour (ARGB8888: with
// alpha 0xFF).
TEST_P(Lines, SmoothDiagonalDrawsLikeAPlainLine) {
  Canvas& c = make(20, 20);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 255, 255, 255, 255);
  draw(PGL_LINES, {4, 4, 12, 12});
  const uint32_t white = solid_pixel(fmt(), 255, 255, 255);
  const uint32_t kept = fmt() == PF_A8R8G8B8 ? (bg() | 0xFF000000u) : bg();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool line = x == y && x >= 4 && x <= 12;
      const bool below = y == x + 1 && x >= 4 && x <= 12;
      EXPECT_EQ(c.get(x, y), line ? white : below ? kept : bg()) << x << "," << y;
    }
  }
}

TEST_P(Lines, SmoothNeighbourOfMajorThreeDarkens) {
  if (fmt() != PF_A8R8G8B8) GTEST_SKIP();
  Canvas& c = make(16, 16, 0xFFFFFFFFu);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 255, 255, 255, 255);
  draw(PGL_LINES, {5, 5, 8, 5});
  EXPECT_EQ(c.get(6, 6), 0xFFFEFEFEu);  // weight 0: (21845 * 3 * 255) >> 16
  EXPECT_EQ(c.get(6, 5), 0xFFFEFEFEu);
  EXPECT_EQ(c.get(6, 4), 0xFFFFFFFFu);
}

TEST_P(Lines, SmoothBlackOverBlackKeepsFringeNearBlack) {
  if (fmt() != PF_R5G6B5) GTEST_SKIP();
  Canvas& c = make(16, 16, 0);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 0, 0, 0, 255);
  pglLineWidth(ctx, 2);
  draw(PGL_LINES, {4, 6, 12, 6});
  EXPECT_EQ(c.get(8, 6), 0x0841u);  // P, mixed
  EXPECT_EQ(c.get(8, 7), 0u);       // solid
  EXPECT_EQ(c.get(8, 8), 0x0841u);  // fringe
  EXPECT_EQ(c.get(8, 5), 0u);
}

TEST_P(Lines, DotMasks) {
  static const int masks[4][25] = {
      {128, 128, 128, 128},
      {80, 200, 80, 200, 256, 200, 80, 200, 80},
      {70, 180, 180, 70, 200, 256, 256, 200, 200, 256, 256, 200, 70, 180, 180, 70},
      {0,   0,   200, 0,   0,   0,   200, 256, 200, 0,   200, 256, 256,
       256, 200, 0,   200, 256, 200, 0,   0,   0,   200, 0,   0},
  };
  const uint32_t black = fmt() == PF_A8R8G8B8 ? 0x00000000u : 0;
  for (int n = 2; n <= 6; ++n) {
    Canvas& c = make(16, 16, black);
    pglColor(ctx, 255, 255, 255, 255);
    if (fmt() == PF_A8R8G8B8) {
      raster_drawLinePointSmthToARGB8888(8, 8, n, ctx->color, ctx);
    } else {
      raster_drawLinePointSmthToRGB565(8, 8, n, ctx->color & 0xFFFF, ctx);
    }
    const int h = n >> 1;
    int expected_changed = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        uint32_t expect;
        if (n == 6) {
          const bool in = (h - j) * (h - j) + (h - i) * (h - i) <= 9;
          expect = in ? solid_pixel(fmt(), 255, 255, 255) : black;
        } else {
          const uint32_t m = masks[n - 2][i * n + j];
          if (!m) {
            expect = black;
          } else if (fmt() == PF_A8R8G8B8) {
            const uint32_t v = (m * 255) >> 8;
            expect = 0xFF000000u | v << 16 | v << 8 | v;
          } else {
            const uint32_t r = (m * 248) >> 8, g = (m * 252) >> 8;
            expect = (r & 0xF8) << 8 | (g & 0xFC) << 3 | (r >> 3);
          }
        }
        EXPECT_EQ(c.get(8 - h + j, 8 - h + i), expect) << "n " << n << " " << j << "," << i;
        expected_changed += expect != black;
      }
    }
    EXPECT_EQ(c.count_changed(black), expected_changed);
    if (n == 5) {
      EXPECT_EQ(expected_changed, 13);
    }
  }
}

TEST_P(Lines, SmoothW3StartDotAndStripEndDot) {
  struct Row {
    int mode;
    bool dashed;
    bool start_dot, end_dot;
  };
  static const Row rows[] = {
      {PGL_LINES, false, true, false},
      {PGL_LINE_STRIP, false, true, true},
      {PGL_LINE_STRIP, true, false, false},
      {PGL_LINES, true, false, false},
  };
  for (const auto& r : rows) {
    Canvas& c = make(32, 16);
    pglEnable(ctx, PGL_LINE_SMOOTH);
    if (r.dashed) {
      pglEnable(ctx, PGL_LINE_STIPPLE);
      pglLineStipple(ctx, 1, 0x7FFF);
    }
    pglLineWidth(ctx, 3);
    draw(r.mode, {10, 8, 20, 8});
    // Column 9 lies left of the walk: only the start dot reaches it.
    EXPECT_EQ(c.get(9, 7) != bg(), r.start_dot) << r.mode << r.dashed;
    EXPECT_EQ(c.get(21, 7) != bg(), r.end_dot) << r.mode << r.dashed;
  }
}

TEST_P(Lines, BottomUpRowAddress) {
  Canvas& c = make(16, 100);
  draw(PGL_LINES, {3, 1, 12, 1, 3, 98, 12, 98});
  const int bpp = pgltest::bytes_per_pixel(fmt());
  const unsigned char* at1 =
      c.surface()->pixels + (c.bottom_up() ? 98 : 1) * c.abs_stride() + 5 * bpp;
  const unsigned char* at98 =
      c.surface()->pixels + (c.bottom_up() ? 1 : 98) * c.abs_stride() + 5 * bpp;
  EXPECT_EQ(at1, c.row(1) + 5 * bpp);
  EXPECT_EQ(at98, c.row(98) + 5 * bpp);
  EXPECT_NE(c.get(5, 1), bg());
  EXPECT_NE(c.get(5, 98), bg());
}

TEST_P(Lines, BlendWinsOverSmooth) {
  Canvas& both = make(32, 32);
  pglEnable(ctx, PGL_BLEND);
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 10, 200, 30, 150);
  pglLineWidth(ctx, 3);
  draw(PGL_LINES, {3, 4, 28, 17});
  Canvas& blend = make(32, 32);
  pglDisable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 10, 200, 30, 150);
  draw(PGL_LINES, {3, 4, 28, 17});
  EXPECT_EQ(both.image(), blend.image());
  EXPECT_GT(blend.count_changed(bg()), 0);
}

// Called directly, a segment routine draws nothing unless its cross-section
// fits inside the drawable box; the clip helpers keep their 2-pixel
// cross-section inside too.
TEST_P(Lines, ExportedSegmentRoutinesStayInside) {
  const bool argb = fmt() == PF_A8R8G8B8;
  Canvas& c = make(16, 16);
  const unsigned color = argb ? 0xFF00FF00u : 0x07E0u;
  auto plain_wx = argb ? raster_drawSolidLineWxToARGB8888 : raster_drawSolidLineWxToRGB565;
  auto smooth_w2 = argb ? raster_drawSolidSmthLineW2ToARGB8888 : raster_drawSolidSmthLineW2ToRGB565;
  auto blend_w3 =
      argb ? raster_drawDashedBlendLineW3ToARGB8888 : raster_drawDashedBlendLineW3ToRGB565;
  auto disc = argb ? raster_drawLinePointToARGB8888 : raster_drawLinePointToRGB565;
  plain_wx(0, 8, 15, 8, 5, color, -1, ctx);   // reaches rows 6..11 but x 0 and 15 are edges
  plain_wx(3, 0, 12, 0, 5, color, -1, ctx);   // row 0 cannot hold P - 2
  smooth_w2(1, 5, 14, 5, 2, color, -1, ctx);  // fringe at x 0 and 15
  blend_w3(-100, 3, 5, 3, 0, 0, 3, color, 0x5555, ctx);
  disc(1, 1, 6, color, ctx);
  disc(8, 8, 100, color, ctx);
  plain_wx(3, 3, 3, 3, -1, color, -1, ctx);  // negative width
  EXPECT_EQ(c.count_changed(bg()), 0);
  plain_wx(4, 8, 11, 8, 5, color, -1, ctx);  // fits
  EXPECT_EQ(c.count_changed(bg()), 8 * 6);
  disc(8, 3, 3, color, ctx);
  EXPECT_GT(c.count_changed(bg()), 8 * 6);
  EXPECT_TRUE(c.canaries_intact());

  for (int smooth = 0; smooth < 3; ++smooth) {
    Canvas& d = make(16, 16);
    pglLineWidth(ctx, 1);
    const short far = 30000;
    if (smooth == 0) {
      (argb ? raster_clipLineToARGB8888 : raster_clipLineToRGB565)(-far, 15, far, 0, ctx);
    } else if (smooth == 1) {
      (argb ? raster_clipSmthLineToARGB8888 : raster_clipSmthLineToRGB565)(-far, 15, far, 0, ctx);
    } else {
      (argb ? raster_clipBlendLineToARGB8888 : raster_clipBlendLineToRGB565)(0, -far, 15, far, 0, 0,
                                                                             ctx);
    }
    EXPECT_GT(d.count_changed(bg()), 0) << smooth;
    EXPECT_TRUE(d.canaries_intact()) << smooth;
  }
}

// The line entries are exported as well. Called straight on a surface of the
// other drawable format, or of a format nothing draws into, they draw
// nothing (the dispatch table would never pick them for it): a wider pixel
// would run past the rows and the block.
TEST_P(Lines, EntriesCalledOnASurfaceOfAnotherFormatDrawNothing) {
  Canvas& c = make(16, 16);
  const int other = fmt() == PF_A8R8G8B8 ? PF_R5G6B5 : PF_A8R8G8B8;
  // Segments along the last drawable row and column.
  const short v[] = {1, 14, 14, 14, 14, 1, 14, 14};
  alignas(4) unsigned char rgb[16 * 16 * 3 + 64];
  memset(rgb, 0x5A, sizeof(rgb));
  PGLSURFACE* s888 = nullptr;
  ASSERT_EQ(pglCreateSurface(&s888, PF_R8G8B8, 16, 16, rgb, 0), 0);
  for (int kind = 0; kind < 3; ++kind) {
    for (int width : {1, 2, 3}) {
      for (int slot = 3; slot <= 8; ++slot) {
        pglBindDrawSurface(ctx, c.surface());
        ctx->flags = kind == 1 ? 1u << PGL_LINE_SMOOTH : kind == 2 ? 1u << PGL_BLEND : 0;
        pglLineWidth(ctx, width);
        RasterTable[other][slot](ctx, 4, v);
        pglBindDrawSurface(ctx, s888);
        RasterTable[0][slot](ctx, 4, v);
        RasterTable[2][slot](ctx, 4, v);
      }
    }
  }
  EXPECT_EQ(c.count_changed(bg()), 0);
  EXPECT_TRUE(c.canaries_intact());
  for (size_t i = 0; i < sizeof(rgb); ++i) ASSERT_EQ(rgb[i], 0x5A) << i;
  pglDeleteSurface(s888);
}

// The exported dots and clip helpers take int coordinates from their caller:
// any value, the ends of the int range included, is handled without
// overflow.
TEST_P(Lines, ExportedRoutinesTakeAnyIntCoordinates) {
  const bool argb = fmt() == PF_A8R8G8B8;
  const unsigned color = argb ? 0xFF00FF00u : 0x07E0u;
  Canvas& c = make(16, 16);
  auto disc = argb ? raster_drawLinePointToARGB8888 : raster_drawLinePointToRGB565;
  auto dot = argb ? raster_drawLinePointSmthToARGB8888 : raster_drawLinePointSmthToRGB565;
  for (int x : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}) {
    disc(x, 8, 4, color, ctx);
    disc(8, x, 7, color, ctx);
    dot(x, 8, 4, color, ctx);
    dot(8, x, 5, color, ctx);
  }
  EXPECT_EQ(c.count_changed(bg()), 0);

  // A segment across the whole int range through the middle of the box,
  // clipped to x 1..14 (the 2-pixel routine's inset): it crosses them at
  // y 7.5, truncated to 7, and is drawn on rows 7 and 8.
  auto clip = argb ? raster_clipLineToARGB8888 : raster_clipLineToRGB565;
  clip(INT_MIN, 0, INT_MAX, 15, ctx);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool on = (y == 7 || y == 8) && x >= 1 && x <= 14;
      EXPECT_EQ(c.get(x, y) != bg(), on) << x << "," << y;
    }
  }
  // The anti-aliased and blended helpers, the other way round and steep.
  for (int helper = 0; helper < 2; ++helper) {
    Canvas& d = make(16, 16);
    if (helper == 0) {
      (argb ? raster_clipSmthLineToARGB8888 : raster_clipSmthLineToRGB565)(INT_MAX, 15, INT_MIN,
                                                                           0, ctx);
    } else {
      (argb ? raster_clipBlendLineToARGB8888 : raster_clipBlendLineToRGB565)(0, INT_MIN, 15,
                                                                             INT_MAX, 0, 0, ctx);
    }
    EXPECT_GT(d.count_changed(bg()), 0) << helper;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (d.get(x, y) == bg()) continue;
        if (helper == 0) {
          EXPECT_TRUE(y >= 6 && y <= 9) << x << "," << y;
        } else {
          EXPECT_TRUE(x == 7 || x == 8) << x << "," << y;
        }
      }
    }
    EXPECT_TRUE(d.canaries_intact());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Lines, testing::ValuesIn(pgltest::all_variants()),
                         pgltest::VariantName());

}  // namespace
