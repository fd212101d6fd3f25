// Picking and culling tests.
#include "render/utils_hittest.h"

#include <stdint.h>
#include <stdlib.h>

#include "render/gl_draw_param.h"
#include "platform/sdb/sdb.h"

namespace {

// Twice the signed area of triangle a, b, p: zero on the line through a and b, and negated when a
// and b swap. For a (0, 0), b (0, 10), p (3, 5) it is 30.
double edge_value(const glm::dvec2& p, const glm::dvec2& a, const glm::dvec2& b) {
  return (b.y - a.y) * (p.x - a.x) - (b.x - a.x) * (p.y - a.y);
}

bool outside_box(const glm::dvec2& p, const glm::dvec2 box[2]) {
  return p.x < box[0].x || p.x > box[1].x || p.y < box[0].y || p.y > box[1].y;
}

// Zero matches neither sign, so a zero argument gives false.
bool same_sign(int64_t a, int64_t b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

extern "C" {

int utils_is_point_in_quad(const glm::dvec2& p, const glm::dvec2 q[5], const glm::dvec2 box[2]) {
  // The box must enclose the quad, since a point outside it is rejected before any edge is tried.
  if (outside_box(p, box)) return -1;
  for (int i = 0; i < 4; ++i)
    if (edge_value(p, q[i], q[i + 1]) < 0) return -1;
  return 0;
}

int utils_appwidget_is_point_in_quad(const glm::dvec2& p, const glm::dvec2 q[5], const glm::dvec2 box[2]) {
  if (outside_box(p, box)) return -1;
  for (int i = 0; i < 4; ++i)
    if (edge_value(p, q[i], q[i + 1]) > 0) return -1;
  return 0;
}

int utils_is_point_in_rect(const glm::dvec2& p, const glm::dvec2 box[2]) { return outside_box(p, box) ? -1 : 0; }

int utils_is_line_cross_quad(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2 q[5]) {
  // Casts drop the fraction but the ends are compared as doubles: a right-hand corner at 10.9
  // makes max_x 10, so an end at 10.5 is not inside.
  int min_x = static_cast<int>(q[0].x), max_x = min_x;
  int min_y = static_cast<int>(q[0].y), max_y = min_y;
  for (int i = 1; i < 4; ++i) {
    int x = static_cast<int>(q[i].x), y = static_cast<int>(q[i].y);
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
  }
  auto inside = [&](const glm::dvec2& p) { return min_x < p.x && p.x < max_x && min_y < p.y && p.y < max_y; };
  if (inside(a) || inside(b)) return 1;
  const int seg[4] = {static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y)};
  for (int i = 0; i < 4; ++i) {
    const int edge[4] = {static_cast<int>(q[i].x), static_cast<int>(q[i].y), static_cast<int>(q[i + 1].x),
                         static_cast<int>(q[i + 1].y)};
    if (sdb_is_line_cross(seg, edge)) return 1;
  }
  return 0;
}

void utils_find_nearest_pos(int x1, int y1, int x2, int y2, int px, int py, int& out_x, int& out_y) {
  // Positions relative to the point, in quarter pixels; in 64 bits, as a
  // segment far from the point would overflow the products in 32.
  int64_t ax = 4 * (static_cast<int64_t>(x1) - px), ay = 4 * (static_cast<int64_t>(y1) - py);
  int64_t bx = 4 * (static_cast<int64_t>(x2) - px), by = 4 * (static_cast<int64_t>(y2) - py);
  const int64_t dx = bx - ax, dy = by - ay;
  // Dot products with the direction; the perpendicular foot is where they reach zero. fb - fa is
  // the squared length, so opposite signs put the foot between the ends.
  int64_t fa = ax * dx + ay * dy;
  int64_t fb = bx * dx + by * dy;
  auto endpoint = [&] {
    if (abs64(fa) > abs64(fb)) {
      out_x = x2;
      out_y = y2;
    } else {
      out_x = x1;
      out_y = y1;
    }
  };
  if (fa == 0 || fb == 0) {
    endpoint();
    return;
  }
  // Exact, as both factors of each product are multiples of 4.
  fa >>= 4;
  fb >>= 4;
  if (same_sign(fa, fb)) {
    endpoint();
    return;
  }
  for (;;) {
    // Keeps a as the end with the smaller product; the midpoint then replaces b, and the foot
    // stays between them.
    if (abs64(fb) < abs64(fa)) {
      int64_t t = ax;
      ax = bx;
      bx = t;
      t = ay;
      ay = by;
      by = t;
      t = fa;
      fa = fb;
      fb = t;
    }
    const int64_t mx = (ax + bx) >> 1, my = (ay + by) >> 1;
    // Stops within one pixel per axis, so the result is approximate: (0, 0)-(10, 0) with point (4,
    // 3) gives (3, 0).
    if (abs64(mx - ax) <= 4 && abs64(my - ay) <= 4) break;
    const int64_t fm = (mx * dx + my * dy) >> 4;
    if (same_sign(fm, fa) && abs64(fm) >= abs64(fa)) break;
    bx = mx;
    by = my;
    fb = fm;
  }
  // A point of the segment: back in the range of its ends.
  out_x = static_cast<int>((ax >> 2) + px);
  out_y = static_cast<int>((ay >> 2) + py);
}

int utils_is_obj_line_in_viewport(int a[3], int b[3], const glDrawParam_t* param) {
  if (!param) return 0;
  int* pts[2] = {a, b};
  // Both points are transformed before either is tested, so a and b change even when the result is
  // 0.
  for (int* p : pts) {
    if (param->tilt != 0) {
      // Copies, because p[1] is overwritten before the second formula needs the old y.
      const int y = p[1], z = p[2];
      p[1] = (y * param->tilt_cos_fx - z * param->tilt_sin_fx) >> 11;
      p[2] = (z * param->tilt_cos_fx + y * param->tilt_sin_fx) >> 11;
    }
    p[2] -= param->eye_distance;
  }
  const int far_plane = param->far_plane != 0 ? param->far_plane : 1;
  for (int* p : pts) {
    // The allowed offset grows with depth: depth 100, far_radius 50 and far_plane 200 give 25.
    const int bound = abs(p[2]) * param->far_radius / far_plane;
    if (abs(p[0]) > bound || abs(p[1]) > bound) return 0;
  }
  return 1;
}

int utils_get_thread_tick(void) { return 0; }

}  // extern "C"
