// Integer walk of one line for the anti-aliased outlines (the polygon
// outline, the triangle edges). The end points are exchanged so that x
// grows; the major axis is x when dx >= dy; the error term starts at L >> 1,
// L the major length; L + 1 steps visit both end points. At each step the
// walk stands on pixel P = (x, y), and diff = (L >> 1) - e tells on which
// side of P the exact line passes: its neighbour N across the line is one
// pixel in +x (walk along y) or one row in the walk's own y direction (walk
// along x) when diff >= 0, the other way otherwise; |diff| is the line's
// distance from P in units of 1 / L.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stdint.h>

#include <utility>

namespace pgl {
namespace {

struct EdgeWalk {
  int32_t x, y;    // P
  int32_t e;       // error term
  int32_t dx, dy;  // dx >= 0, dy >= 0
  int32_t s;       // y direction of the walk, +1 or -1
  int32_t L, h;    // major length, and L >> 1
  bool ymajor;

  EdgeWalk(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    dx = x1 - x0;
    dy = y1 >= y0 ? y1 - y0 : y0 - y1;
    s = y1 >= y0 ? 1 : -1;
    ymajor = dx < dy;
    L = ymajor ? dy : dx;
    h = L >> 1;
    e = h;
    x = x0;
    y = y0;
  }

  int32_t diff() const { return h - e; }

  // The neighbour N of P across the line for a diff.
  void neighbour(int32_t d, int32_t& nx, int32_t& ny) const {
    nx = x;
    ny = y;
    if (ymajor) {
      nx = d >= 0 ? x + 1 : x - 1;
    } else {
      ny = d >= 0 ? y + s : y - s;
    }
  }

  // One step along the major axis.
  void step() {
    if (ymajor) {
      y += s;
      e -= dx;
      if (e < 0) {
        x += 1;
        e += dy;
      }
    } else {
      x += 1;
      e -= dy;
      if (e < 0) {
        y += s;
        e += dx;
      }
    }
  }
};

}  // namespace
}  // namespace pgl
