// RGB565 line canvas: wide lines, outlines, edges, rectangles, filters,
// grids and surface set-up, pixel-exact on fenced memory in both stride
// signs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/canvas/host_canvas/line_canvas_fixture.h"

namespace {

using canvastest::kBg;
using canvastest::kRed;
using canvastest::LineCanvasTest;
using world_map::Line_t;
using world_map::rect_base;
using world_map::wd_inner_draw_context;
using world_map::wd_pgl_surface;

class LineCanvas : public LineCanvasTest {};
INSTANTIATE_TEST_SUITE_P(Strides, LineCanvas, testing::Bool(), canvastest::StrideName());

// Offsets a line of each width covers across (lo .. hi).
struct WidthRow {
  int width, lo, hi;
};
const WidthRow kWidths[] = {{2, 0, 1}, {3, -1, 1}, {4, -1, 2}, {5, -2, 2}, {6, -2, 3}};

TEST_P(LineCanvas, WidthTableOfHorizontalAndVerticalLines) {
  for (const WidthRow& r : kWidths) {
    for (int vertical = 0; vertical < 2; ++vertical) {
      wd_pgl_surface& s = make(40, 40);
      s.set_draw_line_width((unsigned short)r.width);
      if (vertical)
        s.draw_line(20, 25, 20, 10);  // ends in either order
      else
        s.draw_line(25, 20, 10, 20);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          const int along = vertical ? y : x, across = vertical ? x : y;
          const bool in = along >= 10 + r.lo && along <= 25 + r.hi && across >= 20 + r.lo &&
                          across <= 20 + r.hi;
          ASSERT_EQ(mem().get(x, y), in ? kRed : kBg)
              << "width " << r.width << (vertical ? " vertical" : " horizontal") << " at " << x
              << "," << y << "\n"
              << mem().picture(kBg);
        }
      EXPECT_TRUE(mem().canaries_intact());
    }
  }
}

TEST_P(LineCanvas, WidthOneGoesToTheRendererInItsColour) {
  // The canvas colour is set before a surface exists, so the renderer keeps
  // its default white while the canvas's own colour is blue.
  pgltest::Canvas& m = canvas(PF_R5G6B5, 32, 32, bottom_up());
  wd_pgl_surface s;
  s.color(0, 0, 255, 255);
  const int stride = bottom_up() ? -m.abs_stride() : m.abs_stride();
  ASSERT_EQ(s.create_surface(PF_R5G6B5, 32, 32, m.block(), stride), 0);
  s.line_width(1);
  s.draw_line(4, 10, 20, 10);
  for (int x = 4; x <= 20; ++x) EXPECT_EQ(m.get(x, 10), 0xFFFFu) << x;
  EXPECT_EQ(m.count_changed(pgltest::default_background(PF_R5G6B5)), 17);
  s.set_draw_line_width(3);
  s.draw_line(4, 20, 20, 20);
  EXPECT_EQ(m.get(10, 20), 0x001Fu) << "wider lines use the canvas colour";
}

TEST_P(LineCanvas, WidthZeroDrawsNothing) {
  wd_pgl_surface& s = make(32, 32);
  s.set_draw_line_width(0);
  s.draw_line(3, 3, 28, 20);
  s.draw_line(3, 3, 28, 3);
  s.draw_outline(3, 3, 28, 20);
  EXPECT_EQ(mem().count_changed(kBg), 0);
}

// Distance-based expectations of a sloped wide line: the segment swept by
// the square [lo, hi]^2. Pixels well inside are solid, pixels more than
// 1.5 pixels outside (L-infinity) untouched; the rest may be edge blends.
void expect_swept_shape(const pgltest::Canvas& m, int x0, int y0, int x1, int y1, int lo, int hi,
                        const char* what) {
  const int samples = 4000;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) {
      bool deep = false, near = false;
      for (int i = 0; i <= samples && !deep; ++i) {
        const double t = (double)i / samples;
        const double u = x - (x0 + t * (x1 - x0)), v = y - (y0 + t * (y1 - y0));
        if (u >= lo + 1 && u <= hi - 1 && v >= lo + 1 && v <= hi - 1) deep = true;
        if (u > lo - 1.5 && u < hi + 1.5 && v > lo - 1.5 && v < hi + 1.5) near = true;
      }
      const uint32_t p = m.get(x, y);
      if (deep) {
        ASSERT_EQ(p, kRed) << what << " inside at " << x << "," << y << "\n" << m.picture(kBg);
      }
      if (!near) {
        ASSERT_EQ(p, kBg) << what << " outside at " << x << "," << y << "\n" << m.picture(kBg);
      }
    }
}

TEST_P(LineCanvas, SlopedLinesAreTheSweptSquareWithBlendedEdges) {
  struct Row {
    int x0, y0, x1, y1, width;
  };
  const Row rows[] = {
      {5, 6, 40, 20, 6},   // shallow, going down
      {5, 40, 40, 24, 6},  // shallow, going up
      {10, 4, 20, 42, 5},  // steep, going down
      {30, 4, 20, 42, 5},  // steep, drawn from the right end
      {8, 10, 14, 13, 8},  // short against its width: the middle band
      {8, 30, 14, 27, 8},  // the same going up
      {6, 6, 40, 40, 4},   // diagonal
  };
  for (const Row& r : rows) {
    wd_pgl_surface& s = make(48, 48);
    s.set_draw_line_width((unsigned short)r.width);
    s.draw_line(r.x0, r.y0, r.x1, r.y1);
    const int hi = r.width / 2, lo = r.width % 2 == 0 ? 1 - hi : -hi;
    char what[64];
    snprintf(what, sizeof what, "(%d,%d)-(%d,%d) w%d", r.x0, r.y0, r.x1, r.y1, r.width);
    expect_swept_shape(mem(), r.x0, r.y0, r.x1, r.y1, lo, hi, what);
    // The long edges carry blends: values that are neither colour.
    int blends = 0;
    for (uint32_t p : mem().image()) blends += p != kRed && p != kBg;
    EXPECT_GT(blends, 0) << what;
    EXPECT_TRUE(mem().canaries_intact()) << what;
  }
}

TEST_P(LineCanvas, BottomUpRowsReadBackLikeTopDown) {
  // The same drawing in image coordinates whichever way the rows lie.
  wd_pgl_surface& s = make(40, 30);
  s.set_draw_line_width(5);
  s.draw_line(3, 4, 36, 25);
  s.draw_bresenham_line(3, 25, 36, 4);
  s.fill_rect(10, 2, 15, 8);
  const std::vector<uint32_t> img = mem().image();
  EXPECT_EQ(mem().get(3, 4), kRed) << "row 4 from the top";
  // Row order in memory follows the stride sign.
  const uint16_t* top_row_in_memory = reinterpret_cast<const uint16_t*>(mem().raw_row(0));
  const int image_row = bottom_up() ? 29 : 0;
  for (int x = 0; x < 40; ++x) EXPECT_EQ(top_row_in_memory[x], img[image_row * 40 + x]);
}

// Whatever the coordinates, widths and scissor boxes, nothing outside the
// pixels changes: lines and outlines reaching past every edge, the scissor
// left at its initial {0, 0, w, h} (one past the surface) or set beyond it.
TEST_P(LineCanvas, NoWriteOutsideThePixels) {
  std::mt19937 rng(7);
  auto coord = [&](int lim) { return (int)(rng() % (2 * lim + 40)) - lim - 20; };
  for (int round = 0; round < 6; ++round) {
    const int w = 9 + (int)(rng() % 30), h = 9 + (int)(rng() % 30);
    wd_pgl_surface& s = make(w, h);
    if (round % 3 == 1) s.scissor(-100, -50, w + 300, h + 400);
    if (round % 3 == 2) s.scissor(-32768, -32768, 65535, 65535);
    for (int i = 0; i < 300; ++i) {
      s.set_draw_line_width((unsigned short)(rng() % 24));
      const int x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
      switch (i % 6) {
        case 0: s.draw_line(x0, y0, x1, y1); break;
        case 1: s.draw_outline(x0, y0, x1, y1); break;
        case 2: s.draw_rect(x0, y0, x1, y1); break;
        case 3: s.fill_rect(x0, y0, x1, y1); break;
        case 4: s.draw_bresenham_line(x0, y0, x1, y1); break;
        case 5: s.draw_line(x0, y0, x0, y1); s.draw_line(x0, y0, x1, y0); break;
      }
      ASSERT_TRUE(mem().canaries_intact()) << "round " << round << " op " << i;
    }
    // Lines along the last row and column: the clamp once reached one past.
    s.set_draw_line_width(6);
    s.draw_line(-5, h - 1, w + 5, h - 1);
    s.draw_line(w - 1, -5, w - 1, h + 5);
    s.draw_line(0, h + 2, w + 2, h - 3);
    s.draw_outline(-3, h, w + 3, h - 2);
    ASSERT_TRUE(mem().canaries_intact()) << "round " << round;
  }
}

TEST_P(LineCanvas, ExtremeCoordinatesStayOnTheSurface) {
  wd_pgl_surface& s = make(24, 20);
  const int big[] = {-32768, -30000, -1, 0, 11, 23, 24, 30000, 32767};
  for (int width : {2, 7, 300, 65535}) {
    s.set_draw_line_width((unsigned short)width);
    for (int a : big)
      for (int b : big) {
        s.draw_line(a, b, b, a);
        s.draw_line(a, a, b, b);
        s.draw_outline(a, b, b, a);
        s.draw_bresenham_line(a, b, b, a);
        s.draw_bresenham_line(a, 5, b, 9);
      }
  }
  EXPECT_TRUE(mem().canaries_intact());
}

TEST_P(LineCanvas, DrawingWithoutASurfaceDoesNothing) {
  wd_pgl_surface s;
  s.color(255, 0, 0, 255);
  s.set_draw_line_width(8);
  s.draw_line(-5, -5, 40, 30);
  s.draw_outline(-5, -5, 40, 30);
  s.draw_rect(-5, -5, 40, 30);
  s.fill_rect(-5, -5, 40, 30);
  s.draw_bresenham_line(-5, -5, 40, 30);
  s.clear(1, 2, 3, 4);
  s.draw_surface(0, 0, nullptr, 0, 0, 4, 4);
  s.draw_surface(0, 0, &s, 0, 0, 4, 4);
  EXPECT_EQ(s.get_pgl_surface(), nullptr);
}

TEST_P(LineCanvas, CreateSurfaceChecksItsArguments) {
  pgltest::Canvas& m = canvas(PF_R5G6B5, 16, 8, bottom_up());
  const int st = bottom_up() ? -m.abs_stride() : m.abs_stride();
  struct Row {
    const char* what;
    PGLPFMT format;
    int w, h, stride;
    bool buffer;
    int want;
  } rows[] = {
      {"ARGB8888 over a 2-byte pitch", PF_A8R8G8B8, 16, 8, st, true, -1},
      {"pitch shorter than a row", PF_R5G6B5, 16, 8, bottom_up() ? -30 : 30, true, -1},
      {"odd pitch", PF_R5G6B5, 15, 8, bottom_up() ? -31 : 31, true, -1},
      {"stride 0", PF_R5G6B5, 16, 8, 0, false, -1},
      {"width 0", PF_R5G6B5, 0, 8, st, true, -1},
      {"height 0", PF_R5G6B5, 16, 0, st, true, -1},
      {"caller rows", PF_R5G6B5, 16, 8, st, true, 0},
      {"own rows", PF_R5G6B5, 16, 8, st, false, 0},
  };
  for (const Row& r : rows) {
    wd_pgl_surface s;
    EXPECT_EQ(s.create_surface(r.format, r.w, r.h, r.buffer ? m.block() : nullptr, r.stride), r.want)
        << r.what;
    char* px = nullptr;
    int w = -1, h = -1, stride = -1;
    PGLPFMT f = PF_R8G8B8;
    s.surface_info(&px, &w, &h, &stride, &f);
    if (r.want == 0) {
      EXPECT_EQ(w, r.w);
      EXPECT_EQ(stride, r.stride);
      EXPECT_EQ(f, PF_R5G6B5);
      EXPECT_EQ(px != nullptr, true);
      EXPECT_EQ(px == reinterpret_cast<char*>(m.block()), r.buffer) << r.what;
      EXPECT_NE(s.get_pgl_surface(), nullptr);
      EXPECT_EQ(s.clip_rect().x2, r.w);
      EXPECT_EQ(s.clip_rect().y2, r.h);
    } else {
      EXPECT_EQ(w, 0) << r.what;
      EXPECT_EQ(f, PF_NONE) << r.what;
      EXPECT_EQ(s.get_pgl_surface(), nullptr) << r.what;
    }
  }
  EXPECT_TRUE(m.canaries_intact());
}

TEST_P(LineCanvas, ASecondCreateSurfaceReplacesTheFirst) {
  pgltest::Canvas& m = canvas(PF_R5G6B5, 16, 8, bottom_up());
  const int st = bottom_up() ? -m.abs_stride() : m.abs_stride();
  wd_pgl_surface s;
  ASSERT_EQ(s.create_surface(PF_R5G6B5, 20, 10, nullptr, 40), 0);  // own rows
  ASSERT_EQ(s.create_surface(PF_R5G6B5, 16, 8, m.block(), st), 0);
  EXPECT_EQ(s.surface_width(), 16);
  s.color(255, 0, 0, 255);
  s.fill_rect(0, 0, 16, 8);
  EXPECT_EQ(m.get(5, 5), kRed);
  EXPECT_EQ(s.create_surface(PF_R5G6B5, 16, 8, m.block(), 3), -1);
  EXPECT_EQ(s.surface_width(), 16) << "a refused call keeps the surface";
  // The own buffer of the first call is freed (LeakSanitizer would report it).
}

TEST_P(LineCanvas, WithoutARendererSurfaceTheCanvasStillDrawsByItself) {
  pgltest::Canvas& m = canvas(PF_R5G6B5, 16, 8, bottom_up());
  const int st = bottom_up() ? -m.abs_stride() : m.abs_stride();
  wd_pgl_surface s;
  bs_test_fail_allocations(1000);  // the pool refuses the surface
  EXPECT_EQ(s.create_surface(PF_R5G6B5, 16, 8, m.block(), st), 1);
  bs_test_fail_allocations(0);
  EXPECT_EQ(s.get_pgl_surface(), nullptr);
  s.color(255, 0, 0, 255);
  s.set_draw_line_width(3);
  s.draw_line(2, 4, 12, 4);
  s.line_width(1);
  s.draw_line(2, 1, 12, 1);  // forwarded to a context without a surface: nothing
  EXPECT_EQ(m.get(6, 4), kRed);
  EXPECT_EQ(m.get(6, 1), pgltest::default_background(PF_R5G6B5));
}

TEST_P(LineCanvas, SlopedSpansSkipTheScissorTopRowButStraightLinesReachIt) {
  wd_pgl_surface& s = make(40, 40);
  s.scissor(0, 10, 40, 30);
  s.set_draw_line_width(6);
  s.draw_line(5, 8, 30, 20);  // sloped, crossing row 10
  int on_top_row = 0;
  for (int x = 0; x < 40; ++x) on_top_row += mem().get(x, 10) == kRed;
  // Only edge pixels (which are not clipped to the scissor) may be solid on
  // the top row; the span pixels there are skipped.
  wd_pgl_surface& t = make(40, 40);
  t.scissor(0, 10, 40, 30);
  t.set_draw_line_width(6);
  t.draw_line(5, 8, 30, 8);  // horizontal, rows 6 .. 11
  for (int x = 5; x <= 33; ++x) EXPECT_EQ(mem().get(x, 10), kRed) << x;
  for (int x = 0; x < 40; ++x) EXPECT_EQ(mem().get(x, 9), kBg) << x;
  EXPECT_LT(on_top_row, 6);
}

TEST_P(LineCanvas, EdgesNeverTouchTheOutermostRowsAndColumns) {
  std::mt19937 rng(11);
  wd_pgl_surface& s = make(30, 26);
  wd_inner_draw_context* ctx = s.inner_draw_context();
  for (int i = 0; i < 2000; ++i) {
    const int x0 = (int)(rng() % 50) - 10, y0 = (int)(rng() % 46) - 10;
    const int x1 = (int)(rng() % 50) - 10, y1 = (int)(rng() % 46) - 10;
    const int x2 = (int)(rng() % 50) - 10, y2 = (int)(rng() % 46) - 10;
    if (i % 2)
      world_map::tri_bline(ctx, x0, y0, x1, y1, x2, y2, (uint16_t)rng());
    else
      world_map::tri_bline2(ctx, x0, y0, x1, y1, x2, y2, (uint16_t)rng());
  }
  for (int x = 0; x < 30; ++x) {
    EXPECT_EQ(mem().get(x, 0), kBg) << x;
    EXPECT_EQ(mem().get(x, 25), kBg) << x;
  }
  for (int y = 0; y < 26; ++y) {
    EXPECT_EQ(mem().get(0, y), kBg) << y;
    EXPECT_EQ(mem().get(29, y), kBg) << y;
  }
  EXPECT_GT(mem().count_changed(kBg), 200);
  EXPECT_TRUE(mem().canaries_intact());
}

TEST_P(LineCanvas, EdgeBlendArithmetic) {
  wd_pgl_surface& s = make(30, 30, 0x001F);
  wd_inner_draw_context* ctx = s.inner_draw_context();
  // Edge (2, 10) -> (12, 13): n = 10, the reference below it. Step 0 sits on
  // the ideal edge (d = 0): the pixel below is solid, the pixel itself takes
  // full colour weight 10 of 10, which the 0x10000 / 10 factor rounds down:
  // red 0xF8 -> 0xF0.
  world_map::tri_bline(ctx, 2, 10, 12, 13, 2, 20, kRed);
  EXPECT_EQ(mem().get(2, 11), kRed);
  EXPECT_EQ(mem().get(2, 10), 0xF000u);
  // Step 1: d = 3 (the edge 0.3 pixel below x = 3, row 10): the pair is rows
  // 10 and 11; row 11 on the reference side is solid, row 10 takes colour
  // weight 7 of 10: red (6553 * 7 * 248) >> 8 = 0xAD95, 0xA800 after the
  // mask; blue (6553 * 3 * 248) >> 19 = 9.
  EXPECT_EQ(mem().get(3, 11), kRed);
  EXPECT_EQ(mem().get(3, 10), 0xA800u | 9u);
  EXPECT_EQ(mem().get(2, 9), 0x001Fu);
}

TEST_P(LineCanvas, BlackBlendsAreStoredAs0x0841) {
  wd_pgl_surface& s = make(30, 30, 0x0000);
  s.color(0, 0, 0, 255);
  s.set_draw_line_width(5);
  s.draw_line(3, 4, 26, 17);
  int marks = 0;
  for (uint32_t p : mem().image()) {
    EXPECT_TRUE(p == 0 || p == 0x0841) << std::hex << p;
    marks += p == 0x0841;
  }
  EXPECT_GT(marks, 10);
}

TEST_P(LineCanvas, AnEdgeWhoseReferenceLiesOnItsLineDrawsNothing) {
  wd_pgl_surface& s = make(30, 30);
  world_map::tri_bline(s.inner_draw_context(), 3, 3, 21, 12, 11, 7, kRed);  // (11, 7) is on it
  world_map::tri_bline2(s.inner_draw_context(), 3, 3, 21, 12, 21, 12, kRed);
  EXPECT_EQ(mem().count_changed(kBg), 0);
}

TEST_P(LineCanvas, OutlineDrawsTheRectangleOfAStraightLine) {
  wd_pgl_surface& s = make(40, 30);
  s.set_draw_line_width(4);  // offsets -1 .. 2
  s.draw_outline(10, 12, 30, 12);
  // Box [9, 32] x [11, 14]: its four sides, nothing inside.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool in_box = x >= 9 && x <= 32 && y >= 11 && y <= 14;
      const bool side = in_box && (x == 9 || x == 32 || y == 11 || y == 14);
      ASSERT_EQ(mem().get(x, y), side ? kRed : kBg) << x << "," << y << "\n" << mem().picture(kBg);
    }
}

TEST_P(LineCanvas, OutlineOfASlopedLineIsAClosedRing) {
  wd_pgl_surface& s = make(48, 40);
  s.set_draw_line_width(8);
  s.draw_outline(8, 8, 38, 28);
  // The middle of the shape is untouched, its rim is drawn.
  EXPECT_EQ(mem().get(23, 18), kBg);
  EXPECT_EQ(mem().get(5, 5), kRed) << "start square's top-left corner";
  EXPECT_EQ(mem().get(42, 32), kRed) << "end square's bottom-right corner";
  EXPECT_GT(mem().count_changed(kBg), 60);
}

TEST_P(LineCanvas, CornerColumnsOutsideTheSurfaceAreNotDrawn) {
  wd_pgl_surface& s = make(20, 20);
  wd_inner_draw_context* ctx = s.inner_draw_context();
  // Rows not drawn (top at the first row), columns at x = -3 and x = 25.
  world_map::tri_outline_lt(ctx, -3, 15, 10, 0, kRed);
  world_map::tri_outline_rt(ctx, 5, 0, 25, 15, kRed);
  world_map::tri_outline_rb(ctx, 5, 19, 25, 2, kRed);
  world_map::tri_outline_lb(ctx, -3, 2, 10, 19, kRed);
  EXPECT_TRUE(mem().canaries_intact());
  EXPECT_EQ(mem().count_changed(kBg), 0);
  // With the row drawn the column follows the clamped x.
  world_map::tri_outline_lt(ctx, -3, 15, 10, 4, kRed);
  EXPECT_EQ(mem().get(0, 4), kRed);
  EXPECT_EQ(mem().get(0, 10), kRed);
  EXPECT_EQ(mem().get(0, 15), kBg) << "the column stops above the bottom";
}

TEST_P(LineCanvas, FillRectNeverDrawsTheScissorsFirstRowOrColumn) {
  wd_pgl_surface& s = make(32, 32);
  s.scissor(4, 6, 10, 8);  // {4, 6, 14, 14}
  s.fill_rect(0, 0, 32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool in = x > 4 && x < 14 && y > 6 && y < 14;
      ASSERT_EQ(mem().get(x, y), in ? kRed : kBg) << x << "," << y;
    }
  s.scissor(0, 0, 32, 32);
  s.fill_rect(20, 20, 20, 30);  // empty
  s.fill_rect(20, 20, 23, 22);
  EXPECT_EQ(mem().get(22, 21), kRed);
  EXPECT_EQ(mem().get(23, 21), kBg);
  EXPECT_EQ(mem().get(22, 22), kBg);
}

TEST_P(LineCanvas, DrawRectBounds) {
  wd_pgl_surface& s = make(32, 32);
  s.scissor(2, 2, 20, 20);  // {2, 2, 22, 22}
  s.draw_rect(2, 5, 25, 22);
  // Row 5 over x strictly inside (3 .. 21; x = 2 is the column's); row 22
  // is not below 22.
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(mem().get(x, 5), (x >= 2 && x < 22) ? kRed : kBg) << x;
  for (int x = 0; x < 32; ++x) EXPECT_EQ(mem().get(x, 22), kBg) << x;
  // Column 2 (scissor x1 <= x) over rows 5 .. 21; column 25 is beyond.
  for (int y = 0; y < 32; ++y) EXPECT_EQ(mem().get(2, y), (y >= 5 && y <= 21) ? kRed : kBg) << y;
  for (int y = 0; y < 32; ++y) EXPECT_EQ(mem().get(25, y), kBg);
}

TEST_P(LineCanvas, HitTestIncludesBothBounds) {
  wd_pgl_surface& s = make(16, 16);
  s.scissor(2, 3, 10, 5);
  EXPECT_EQ(s.hit_test(12, 8), 1);
  EXPECT_EQ(s.hit_test(2, 3), 1);
  EXPECT_EQ(s.hit_test(13, 8), 0);
  EXPECT_EQ(s.hit_test(12, 9), 0);
  EXPECT_EQ(s.hit_test(1, 3), 0);
  const rect_base<int> r = s.clip_rect();
  EXPECT_EQ(r.x1, 2);
  EXPECT_EQ(r.y2, 8);
}

// Filter and clip against {10, 10, 50, 40}.
TEST(LineFilter, OutcodesCrossingsAndClips) {
  struct Row {
    const char* what;
    Line_t in;
    int filter;
    int clip;
    Line_t out;
  } rows[] = {
      {"inside", {12, 12, 40, 30}, 0, 0, {12, 12, 40, 30}},
      {"both left", {0, 12, 5, 30}, -1, -1, {0, 12, 5, 30}},
      {"beside a corner, line misses", {0, 35, 15, 50}, -1, -1, {0, 35, 15, 50}},
      {"through left and right", {0, 20, 60, 20}, 1 | 4 | 0x10 | 0x20, 1 | 2, {10, 20, 50, 20}},
      {"right to left", {60, 30, 0, 20}, 1 | 4, 1 | 2, {50, 29, 10, 22}},
      {"top to bottom", {30, 0, 30, 50}, 2 | 8 | 0x10 | 0x20, 1 | 2, {30, 10, 30, 40}},
      {"bottom to top", {20, 50, 40, 0}, 2 | 8 | 0x10, 1 | 2, {24, 40, 36, 10}},
      {"in then out right", {20, 20, 70, 30}, 4 | 0x10 | 0x20, 2, {20, 20, 50, 26}},
      {"diagonal through a corner", {0, 0, 20, 20}, 1 | 2 | 0x10 | 0x20, 1, {10, 10, 20, 20}},
  };
  wd_pgl_surface s;
  rect_base<int> r(10, 10, 50, 40);
  s.init_model_filter(r);
  for (const Row& row : rows) {
    Line_t a = row.in;
    EXPECT_EQ(s.model_line_filter(&a), row.filter) << row.what;
    Line_t b = row.in;
    EXPECT_EQ(s.model_line_clip(&b, -1), row.clip) << row.what;
    if (row.clip > 0) {
      EXPECT_EQ(b.x0, row.out.x0) << row.what;
      EXPECT_EQ(b.y0, row.out.y0) << row.what;
      EXPECT_EQ(b.x1, row.out.x1) << row.what;
      EXPECT_EQ(b.y1, row.out.y1) << row.what;
    }
    Line_t c = row.in;
    EXPECT_EQ(s.graph_line_filter(&c, r), row.filter) << row.what;
  }
}

TEST(LineFilter, ClipWithGivenFlagsAndDegenerateAxes) {
  wd_pgl_surface s;
  rect_base<int> r(10, 10, 50, 40);
  // A caller's flags on a line without x extent: no division by zero, the
  // y crossings still apply.
  Line_t v = {30, 0, 30, 60};
  EXPECT_EQ(s.graph_line_clip(&v, r, 1 | 4 | 2 | 8 | 0x10 | 0x20), 1 | 2);
  EXPECT_EQ(v.y0, 10);
  EXPECT_EQ(v.y1, 40);
  // Full 16-bit range: no overflow in the products.
  Line_t big = {-32768, -32768, 32767, 32767};
  EXPECT_EQ(s.graph_line_clip(&big, r, -1), 1 | 2);
  EXPECT_EQ(big.x0, 10);
  EXPECT_EQ(big.y0, 10);
  EXPECT_EQ(big.x1, 40);
  EXPECT_EQ(big.y1, 40);
  // Flags that leave an end outside.
  Line_t out = {0, 45, 20, 35};
  EXPECT_EQ(s.graph_line_filter(&out, r), 1 | 8 | 0x10);
  EXPECT_EQ(s.graph_line_clip(&out, r, 0x10), -1);
}

TEST(LineCanvasGrids, RectanglesAreWidenedByFive) {
  wd_pgl_surface s;
  s.stance_init(200, 200);
  s.stance_init_pre(200, 200);
  EXPECT_EQ(s.stance_check_rects(nullptr, 0), 0);
  s.stance_do(100, 100, 120, 120);
  agg::rect_base<int> near[2] = {{10, 10, 20, 20}, {125, 100, 140, 110}};
  EXPECT_EQ(s.stance_check_rects(near, 0), 0) << "count 0";
  EXPECT_EQ(s.stance_check_rects(near, 1), 0);
  EXPECT_EQ(s.stance_check_rects(near, 2), -1) << "within 5 pixels of the mark";
  EXPECT_EQ(s.stance_check_rects_pre(near, 2), 0);
  s.stance_copy_to_pre();
  EXPECT_EQ(s.stance_check_pre(100, 100, 101, 101), -1);
  EXPECT_EQ(s.stance_check_rects_pre(near, 2), -1);
}

TEST(LineCanvasGrids, CopyToPreTakesTheCurrentSize) {
  wd_pgl_surface s;
  s.stance_init(100, 60);
  s.stance_init_pre(960, 960);  // larger: the copy used to read past the current grid
  s.stance_do(10, 10, 20, 20);
  s.stance_copy_to_pre();
  EXPECT_EQ(s.stance_check_pre(10, 10, 12, 12), -1);
  EXPECT_EQ(s.stance_check_pre(500, 500, 510, 510), -2) << "now the size of the current grid";
  wd_pgl_surface t;  // neither grid sized
  t.stance_copy_to_pre();
  EXPECT_EQ(t.stance_check_pre(0, 0, 5, 5), -2);
}

}  // namespace
