// Anti-aliased wide lines with pointed caps on the line canvas: spans,
// coverage alphas, the blend rule, caps, the two walkers and the scissor.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/canvas/host_canvas/line_canvas_fixture.h"

namespace {

using canvastest::kBg;
using canvastest::kRed;
using canvastest::LineCanvasTest;
using world_map::wd_pgl_surface;

class AaLines : public LineCanvasTest {};
INSTANTIATE_TEST_SUITE_P(Strides, AaLines, testing::Bool(), canvastest::StrideName());

// The 0x07E0F81F blend of red over the background at weight a5 / 32.
uint16_t blend(uint16_t src, uint16_t dst, unsigned alpha) {
  const uint32_t s = (src | (uint32_t)src << 16) & 0x07E0F81F;
  const uint32_t d = (dst | (uint32_t)dst << 16) & 0x07E0F81F;
  const int64_t diff = (int64_t)s - (int64_t)d;
  const uint32_t r = (uint32_t)((int64_t)d + ((diff * (int64_t)(alpha >> 3)) >> 5)) & 0x07E0F81F;
  return (uint16_t)(r | (r >> 16));
}

TEST(AaLineMath, BlendRule) {
  world_map::wd_inner_draw_context ctx{};
  struct Row {
    uint16_t src, dst;
    unsigned alpha;
    uint16_t want;
  } rows[] = {
      {0xF800, 0x0000, 255, 0xF000},  // 31/32 of 31 red levels -> 30
      {0xFFFF, 0x0000, 255, 0xF7BE},
      {0xF800, 0x4A69, 0, 0x4A69},    // alpha 0 leaves the pixel
      {0xF800, 0x4A69, 7, 0x4A69},    // below 8: weight 0
      {0x0000, 0xFFFF, 128, 0x7BEF},  // half of each channel, rounding down
      {0x07E0, 0xF81F, 200, 0x3626},
  };
  for (const Row& r : rows) {
    uint16_t px = r.dst;
    world_map::CUAlphaBlend(&ctx, (intptr_t)&px, (unsigned char)r.alpha, r.src);
    EXPECT_EQ(px, r.want) << std::hex << r.src << " over " << r.dst << " at " << std::dec << r.alpha;
    EXPECT_EQ(px, blend(r.src, r.dst, r.alpha));
  }
}

TEST(AaLineMath, CoverageAlphas) {
  struct Row {
    int e, n;
    unsigned a, b;
  } rows[] = {
      {0, 10, 0, 255},   // the first step: widening pixel 0, the other end 255
      {3, 10, 76, 178},  // A_E = (3 * 0xFF00 / 10) >> 8, A_rest = (7 * 65280 / 10) >> 8
      {-3, 10, 178, 76},
      {5, 10, 127, 127},
      {1, 3, 85, 170},
      {-32767, 65535, 127, 127},
  };
  for (const Row& r : rows) {
    unsigned char a = 1, b = 1;
    world_map::return_alpha(r.e, r.n, &a, &b);
    EXPECT_EQ(a, r.a) << r.e << "/" << r.n;
    EXPECT_EQ(b, r.b) << r.e << "/" << r.n;
  }
}

TEST_P(AaLines, SpanWidths) {
  // A vertical line at x = 10: one span per row.
  struct Row {
    int width, first, last;
  } rows[] = {{4, 8, 12}, {3, 8, 11}, {0, 10, 10}, {1, 9, 10}, {6, 7, 13}};
  for (const Row& r : rows) {
    wd_pgl_surface& s = make(24, 30);
    s.set_draw_line_width((unsigned short)r.width);
    s.draw_bresenham_line(10, 10, 10, 20);
    for (int x = 0; x < 24; ++x) {
      const uint32_t p = mem().get(x, 15);
      uint16_t want = kBg;
      if (x == r.first || x == r.last) want = blend(kRed, kBg, 255);
      if (x > r.first && x < r.last) want = kRed;
      // Width 0: one pixel blended twice.
      if (r.first == r.last && x == r.first) want = blend(kRed, blend(kRed, kBg, 255), 255);
      EXPECT_EQ(p, want) << "width " << r.width << " x " << x;
    }
  }
}

TEST_P(AaLines, HorizontalLineWithItsCaps) {
  // (5, 20) - (15, 20), width 4: columns 5 .. 15 over rows 18 .. 22 (18 and
  // 22 blended at 31/32), caps of columns 4 and 3 to the left and 16 and 17
  // to the right.
  wd_pgl_surface& s = make(24, 40);
  s.set_draw_line_width(4);
  s.draw_bresenham_line(5, 20, 15, 20);
  const uint16_t edge = blend(kRed, kBg, 255);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 24; ++x) {
      uint16_t want = kBg;
      if (x >= 5 && x <= 15) {
        if (y == 18 || y == 22) want = edge;
        if (y > 18 && y < 22) want = kRed;
      }
      if ((x == 4 || x == 16) && y >= 19 && y <= 21) want = kRed;
      if ((x == 3 || x == 17) && y == 20) want = kRed;
      ASSERT_EQ(mem().get(x, y), want) << x << "," << y << "\n" << mem().picture(kBg);
    }
}

TEST_P(AaLines, FirstStepCapsStartTwoPixelsInsideTheWidenedEnd) {
  // A shallow line going down: at the first step e = 0, so the widening
  // pixel (hi + 1 for the start walker) keeps the background and the cap's
  // rows start at lo + 1 and end at hi - 1 (hi + 1 - 2).
  wd_pgl_surface& s = make(40, 40);
  s.set_draw_line_width(6);
  s.draw_bresenham_line(10, 20, 30, 24);
  // Start column 10: span {17, 24} with alphas {255, 0}.
  EXPECT_EQ(mem().get(10, 24), kBg);
  EXPECT_EQ(mem().get(10, 17), blend(kRed, kBg, 255));
  // Cap column 9: rows 18 .. 22.
  for (int y = 0; y < 40; ++y) EXPECT_EQ(mem().get(9, y) == kRed, y >= 18 && y <= 22) << y;
  for (int y = 0; y < 40; ++y) EXPECT_EQ(mem().get(8, y) == kRed, y >= 19 && y <= 21) << y;
  for (int y = 0; y < 40; ++y) EXPECT_EQ(mem().get(7, y) == kRed, y == 20) << y;
  for (int y = 0; y < 40; ++y) EXPECT_EQ(mem().get(6, y), kBg) << y;
}

// Every column of a mostly horizontal line (every row of a mostly vertical
// one) is drawn by exactly one walker: its changed pixels are one run, and
// no column between the ends is missed, for odd and even lengths.
TEST_P(AaLines, EachStepIsDrawnOnce) {
  struct Row {
    int x0, y0, x1, y1;
  } rows[] = {{4, 10, 40, 20}, {4, 10, 41, 20}, {4, 30, 41, 12}, {40, 4, 30, 41},
              {30, 4, 20, 40}, {5, 5, 40, 40},  {5, 40, 40, 5}};
  for (const Row& r : rows) {
    wd_pgl_surface& s = make(48, 48);
    s.set_draw_line_width(5);
    s.draw_bresenham_line(r.x0, r.y0, r.x1, r.y1);
    const int dx = std::abs(r.x1 - r.x0), dy = std::abs(r.y1 - r.y0);
    const bool mostly_x = dy < dx;
    const int a = mostly_x ? std::min(r.x0, r.x1) : std::min(r.y0, r.y1);
    const int b = mostly_x ? std::max(r.x0, r.x1) : std::max(r.y0, r.y1);
    for (int k = a; k <= b; ++k) {
      int runs = 0, solid = 0;
      bool prev = false;
      for (int j = 0; j < 48; ++j) {
        const uint32_t p = mostly_x ? mem().get(k, j) : mem().get(j, k);
        const bool on = p != kBg;
        runs += on && !prev;
        solid += p == kRed;
        prev = on;
      }
      EXPECT_EQ(runs, 1) << r.x0 << "," << r.y0 << "-" << r.x1 << "," << r.y1 << " at " << k << "\n"
                         << mem().picture(kBg);
      EXPECT_GE(solid, 3) << "at " << k;
    }
  }
}

TEST_P(AaLines, NothingOnOrOutsideTheScissorBorder) {
  std::mt19937 rng(5);
  for (int round = 0; round < 4; ++round) {
    wd_pgl_surface& s = make(40, 36);
    const int sx = (int)(rng() % 10), sy = (int)(rng() % 10);
    const int sw = 10 + (int)(rng() % 30), sh = 10 + (int)(rng() % 30);
    s.scissor(sx, sy, sw, sh);
    for (int i = 0; i < 200; ++i) {
      s.set_draw_line_width((unsigned short)(rng() % 16));
      s.draw_bresenham_line((int)(rng() % 70) - 15, (int)(rng() % 66) - 15, (int)(rng() % 70) - 15,
                            (int)(rng() % 66) - 15);
    }
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool strictly = x > sx && x < sx + sw && y > sy && y < sy + sh;
        if (!strictly) {
          ASSERT_EQ(mem().get(x, y), kBg) << x << "," << y;
        }
      }
    EXPECT_GT(mem().count_changed(kBg), 0);
    EXPECT_TRUE(mem().canaries_intact());
  }
}

TEST_P(AaLines, EndsBeyondOneScissorEdgeDrawNothing) {
  wd_pgl_surface& s = make(40, 40);
  s.scissor(10, 10, 20, 20);  // {10, 10, 30, 30}
  s.set_draw_line_width(12);
  s.draw_bresenham_line(5, 12, 8, 28);   // both left of x1, width reaching in
  s.draw_bresenham_line(32, 5, 35, 35);  // both right of x2
  s.draw_bresenham_line(12, 8, 28, 4);   // both above
  s.draw_bresenham_line(12, 32, 28, 39); // both below
  EXPECT_EQ(mem().count_changed(kBg), 0);
  s.draw_bresenham_line(5, 12, 12, 28);
  EXPECT_GT(mem().count_changed(kBg), 0);
}

TEST_P(AaLines, ScissorBeyondTheSurfaceStaysOnIt) {
  wd_pgl_surface& s = make(20, 16);
  s.scissor(-50, -50, 200, 200);
  s.set_draw_line_width(9);
  s.draw_bresenham_line(-10, 8, 30, 8);
  s.draw_bresenham_line(10, -10, 10, 30);
  s.draw_bresenham_line(-5, -7, 27, 25);
  s.draw_bresenham_line(0, 15, 19, 15);
  EXPECT_TRUE(mem().canaries_intact());
  EXPECT_EQ(mem().get(10, 8), kRed);
  EXPECT_EQ(mem().get(0, 8), kRed) << "the first column is strictly inside this scissor";
}

}  // namespace
