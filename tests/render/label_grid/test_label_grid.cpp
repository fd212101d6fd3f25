// Label occupancy grid and the picking tests.
#include <gtest/gtest.h>

#include "render/gl_draw_param.h"
#include "render/utils_hittest.h"
#include "ground/wd_stance.h"

namespace {

using world_map::wd_stance_check;

// Both counts fit a canvas widened by 40 pixels on each side: 1040 / 32 is 32.5, rounded up to 33
// byte columns, and 1040 / 4 gives 260 rows.
TEST(LabelGrid, GeometryOfA960Canvas) {
  wd_stance_check g;
  g.init(960, 960);
  EXPECT_EQ(g.columns(), 33);
  EXPECT_EQ(g.rows(), 260);
}

// Expected cells follow from X = x + 40 and Y = y + 40. X / 32 picks the byte; within it an offset
// on a multiple of 4 still belongs to the lower bit, so bit 0 takes offsets 0 to 4 and bit 7 only
// 29 to 31. Rows are plain Y / 4: y 100 gives 140 / 4 = 35.
TEST(LabelGrid, CellsOfPixels) {
  wd_stance_check g;
  g.init(100, 100);
  struct Row {
    int x, y, col, bit, row;
  } rows[] = {
      {-40, -40, 0, 0, 0},   // X 0: offset 0 -> bit 0
      {-36, 0, 0, 0, 10},    // offset 4 -> bit 0
      {-35, 0, 0, 1, 10},    // offset 5 -> bit 1
      {-11, 0, 0, 7, 10},    // offset 29 -> bit 7
      {-8, 0, 1, 0, 10},     // X 32: next byte
      {140, 100, 5, 4, 35},  // X 180: offset 20
      {141, 100, 5, 5, 35},
      {-100, 0, 0, 0, 10},  // left of the grid
  };
  for (const Row& r : rows) {
    int col = -1, bit = -1, row = -1, mod8 = -1;
    EXPECT_EQ(g.pixel_xy_to_canvas_xy(r.x, r.y, &col, &bit, &row, &mod8), r.col) << r.x;
    EXPECT_EQ(col, r.col) << r.x;
    EXPECT_EQ(bit, r.bit) << r.x;
    EXPECT_EQ(row, r.row) << r.y;
    EXPECT_EQ(mod8, r.row % 8);
  }
}

TEST(LabelGrid, MarksAreSeenToTheCell) {
  wd_stance_check g;
  g.init(960, 960);
  EXPECT_EQ(g.stance_check(0, 0, 959, 959), 0) << "cleared";
  g.stance_do(100, 100, 140, 120);
  EXPECT_EQ(g.stance_check(140, 100, 180, 120), -1) << "x 140 shares the marked cell";
  EXPECT_EQ(g.stance_check(141, 100, 180, 120), 0) << "x 141 is the next cell";
  EXPECT_EQ(g.stance_check(0, 0, 959, 959), -1);
  // The last marked row, 160 / 4 = 40, covers y 120 to 123, so a check from 121 would still hit
  // it; 125 lands in row 41.
  EXPECT_EQ(g.stance_check(100, 121 + 4, 140, 200), 0) << "rows below";
  // The marks sit in bytes 4 and 5 while this rectangle runs from byte 1 to byte 10, so testing
  // its edge bytes alone would miss them.
  EXPECT_EQ(g.stance_check(20, 90, 300, 101), -1) << "a wide rectangle over the middle bytes";
  g.init(960, 960);
  EXPECT_EQ(g.stance_check(100, 100, 140, 120), 0) << "init clears the previous frame";
}

// A result of -2 tells a rectangle wholly off the canvas from an occupied one, which gives -1. The
// limits are exclusive: a left edge of 960 is already outside a width of 960.
TEST(LabelGrid, RectanglesOffTheCanvas) {
  wd_stance_check g;
  g.init(960, 540);
  struct Row {
    int l, t, r, b, want;
  } rows[] = {
      {-30, 10, 0, 20, -2},  // right <= 0 even inside the margin
      {960, 10, 990, 20, -2},
      {10, -30, 20, 0, -2},
      {10, 540, 20, 560, -2},
      {-30, 10, 5, 20, 0},   // reaches onto the canvas
      {900, 500, 1100, 700, 0},  // clamped to the last byte and row
  };
  for (const Row& r : rows) EXPECT_EQ(g.stance_check(r.l, r.t, r.r, r.b), r.want) << r.l << "," << r.t;
  // Marking must clamp as checking does, keeping the part of the rectangle that lies on the
  // canvas.
  g.stance_do(900, 500, 1100, 700);
  EXPECT_EQ(g.stance_check(950, 530, 959, 539), -1);
}

TEST(LabelGrid, BufferOnlyGrowsAndASmallerCanvasIsClearedWhole) {
  wd_stance_check g;
  g.init(960, 960);
  g.stance_do(0, 0, 959, 959);
  g.init(100, 100);
  EXPECT_EQ(g.stance_check(0, 0, 99, 99), 0);
  g.stance_do(10, 10, 20, 20);
  // The full canvas was marked two inits ago and a small patch one init ago; neither may survive
  // in the cells this larger grid covers again.
  g.init(960, 960);
  EXPECT_EQ(g.stance_check(0, 0, 959, 959), 0);
  g.destroy();
  EXPECT_EQ(g.columns(), 0);
}

// With no grid a check answers occupied, while marking still returns 0. The grid is created first
// and then given its canvas size by the clear call.
TEST(LabelGrid, GlobalGridWrappers) {
  EXPECT_EQ(wd_stance_check_rect(0, 0, 10, 10), -1) << "no grid yet";
  EXPECT_EQ(wd_stance_do(0, 0, 10, 10), 0);
  wd_stance_init();
  ASSERT_NE(g_stance_check, nullptr);
  wd_stance_clear(960, 960);
  EXPECT_EQ(wd_stance_check_rect(0, 0, 10, 10), 0);
  wd_stance_do(0, 0, 10, 10);
  EXPECT_EQ(wd_stance_check_rect(0, 0, 10, 10), -1);
  wd_stance_uninit();
  EXPECT_EQ(g_stance_check, nullptr);
}

// The point is projected onto the segment and held between its ends, so px 130 gives x 100. In the
// 60000 row the squared length is 120000 * 120000 = 14400000000, far beyond a 32-bit int.
TEST(HitTest, NearestPointOnASegment) {
  struct Row {
    int x1, y1, x2, y2, px, py, ex, ey;
  } rows[] = {
      {0, 0, 100, 0, 50, 30, 50, 0},
      {0, 0, 100, 0, -20, 5, 0, 0},
      {0, 0, 100, 0, 130, -7, 100, 0},
      {0, 0, 0, 100, 9, 40, 0, 40},
      {0, 0, 100, 0, 0, 50, 0, 0},  // on the perpendicular through an end
      // Far from the point (the products leave 32 bits).
      {-60000, 35000, 60000, 35000, 0, -30000, 0, 35000},
      {-900000, -900000, 900000, 900000, 1000, -1000, 0, 0},
  };
  for (const Row& r : rows) {
    // No expected coordinate is near -999, so an output left unwritten fails the check.
    int x = -999, y = -999;
    utils_find_nearest_pos(r.x1, r.y1, r.x2, r.y2, r.px, r.py, x, y);
    EXPECT_NEAR(x, r.ex, 1) << r.px << "," << r.py;
    EXPECT_NEAR(y, r.ey, 1) << r.px << "," << r.py;
  }
}

// Here 0 means inside and -1 outside, with borders counted as inside. The fifth corner repeats the
// first to close the outline.
TEST(HitTest, PointInQuad) {
  // A square in the winding the ground quads have (edge values >= 0 inside).
  const glm::dvec2 q[5] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  const glm::dvec2 box[2] = {{0, 0}, {10, 10}};
  EXPECT_EQ(utils_is_point_in_quad({5, 5}, q, box), 0);
  EXPECT_EQ(utils_is_point_in_quad({0, 5}, q, box), 0) << "on an edge";
  EXPECT_EQ(utils_is_point_in_quad({11, 5}, q, box), -1) << "outside the box";
  EXPECT_EQ(utils_appwidget_is_point_in_quad({5, 5}, q, box), -1) << "opposite winding";
  EXPECT_EQ(utils_is_point_in_rect({10, 10}, box), 0);
  EXPECT_EQ(utils_is_point_in_rect({10, 10.5}, box), -1);
}

// The result is 1 for a hit, unlike the point tests, where 0 is the hit. The second segment has
// both ends outside, so only its crossing of the edges can reveal it.
TEST(HitTest, SegmentAgainstQuad) {
  const glm::dvec2 q[5] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  EXPECT_EQ(utils_is_line_cross_quad({5, 5}, {50, 50}, q), 1) << "an end inside";
  EXPECT_EQ(utils_is_line_cross_quad({-5, 5}, {15, 5}, q), 1) << "through the quad";
  EXPECT_EQ(utils_is_line_cross_quad({20, 20}, {30, 40}, q), 0);
}

TEST(HitTest, LineInViewport) {
  glDrawParam_t p;
  p.eye_distance = 700;
  p.far_plane = 1350;
  p.far_radius = 1307;
  int a[3] = {0, 0, 0}, b[3] = {100, -100, 0};
  EXPECT_EQ(utils_is_obj_line_in_viewport(a, b, &p), 1);
  // Starting at the centre is not enough to be accepted: the other end, at 2000, lies beyond both
  // far_radius and far_plane.
  int c[3] = {0, 0, 0}, d[3] = {2000, 0, 0};
  EXPECT_EQ(utils_is_obj_line_in_viewport(c, d, &p), 0);
  EXPECT_EQ(utils_get_thread_tick(), 0);
}

}  // namespace
