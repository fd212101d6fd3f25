// Anti-aliased triangle edge: walks one outline edge of a filled triangle
// with an integer Bresenham walk and writes, at every step, the two pixels
// that straddle the exact edge line across the minor axis. The pixel on the
// triangle's side gets the solid colour, the outer one a blend weighted by
// how close the line passes to it. The third vertex O only names the side.
//
// Internal header (anonymous namespace). The walk (edge_walk.h) is
// format-free; the pixel work is done by a Plot policy:
//
//   struct Plot {
//     void solid(int32_t x, int32_t y);                // colour, unchanged
//     void weighted(int32_t x, int32_t y, int32_t w);  // colour weight w of L
//     void begin(int32_t L);                           // once per edge
//   };
//
// Clip: the open box strictly inside the clip bounds. A walk whose two ends
// lie strictly inside is written without tests; its neighbour pixels then
// reach at most the bounds' outermost rows and columns (still inside the
// surface, since the bounds are). Otherwise every pixel is tested, and the
// walk starts where its major coordinate enters the box and ends when it
// leaves it.
#pragma once

#include <cstdint>

#include "pgl/raster/edge_walk.h"
#include "pgl/raster/triangles/tri_walk.h"

namespace pgl {
namespace {
namespace tri {

inline int edge_outcode(const Clip& c, int32_t x, int32_t y) {
  int code = 0;
  if (x <= c.x0) {
    code |= 1;
  } else if (x >= c.x1) {
    code |= 2;
  }
  if (y <= c.y0) {
    code |= 4;
  } else if (y >= c.y1) {
    code |= 8;
  }
  return code;
}

template <class Plot>
inline void bline(const Clip& c, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t xo,
                  int32_t yo, Plot& plot) {
  const int oa = edge_outcode(c, xa, ya);
  const int ob = edge_outcode(c, xb, yb);
  EdgeWalk w(xa, ya, xb, yb);
  // Side of O against the edge taken from its smaller-x end.
  const int64_t side =
      int64_t(w.s) * w.dy * (xo - w.x) - int64_t(w.dx) * (yo - w.y);
  if (side == 0) return;
  const int64_t side_s = w.s > 0 ? side : -side;
  if (oa & ob) return;

  const bool ymajor = w.ymajor;
  const int32_t L = w.L, h = w.h, s = w.s;
  // N (the neighbour on the diff >= 0 side) is inner when this holds.
  const bool pos_inner = ymajor ? side_s > 0 : side_s < 0;
  plot.begin(L);

  int32_t steps = L + 1;  // pixels still to visit
  const bool clipped = (oa | ob) != 0;

  if (clipped) {
    // Jump to the first step whose major coordinate is strictly inside.
    // After k steps the error is h - k*minor + m*major, brought back into
    // [0, major) by m carries.
    int64_t k = 0;
    if (ymajor) {
      if (s > 0 && w.y <= c.y0) k = int64_t(c.y0) + 1 - w.y;
      if (s < 0 && w.y >= c.y1) k = int64_t(w.y) - (c.y1 - 1);
    } else if (w.x <= c.x0) {
      k = int64_t(c.x0) + 1 - w.x;
    }
    if (k >= steps) return;
    if (k > 0) {
      const int32_t minor = ymajor ? w.dx : w.dy;
      int64_t t = k * minor - h;
      int64_t m = t > 0 ? (t + L - 1) / L : 0;
      w.e = int32_t(h - k * minor + m * L);
      if (ymajor) {
        w.y = int32_t(w.y + s * k);
        w.x = int32_t(w.x + m);
      } else {
        w.x = int32_t(w.x + k);
        w.y = int32_t(w.y + s * m);
      }
      steps -= int32_t(k);
    }
  }

  bool any = false;
  for (; steps > 0; --steps, w.step()) {
    const int32_t diff = w.diff();
    const int32_t d = diff >= 0 ? diff : -diff;
    const int32_t x = w.x, y = w.y;
    int32_t nx, ny;
    w.neighbour(diff, nx, ny);
    const bool n_inner = (diff >= 0) == pos_inner;

    bool draw_p = true, draw_n = true;
    if (clipped) {
      const bool inside = c.x0 < x && x < c.x1 && c.y0 < y && y < c.y1;
      if (!inside) {
        if (any) return;
        // Past the box's far side on the major axis nothing can follow.
        if (ymajor ? (s > 0 ? y >= c.y1 : y <= c.y0) : x >= c.x1) return;
        draw_p = false;
      } else {
        any = true;
        draw_n = ymajor ? (c.x0 < nx && nx < c.x1) : (c.y0 < ny && ny < c.y1);
      }
    }
    if (draw_p) {
      if (n_inner) {
        plot.weighted(x, y, L - d);
        if (draw_n) plot.solid(nx, ny);
      } else {
        plot.solid(x, y);
        if (draw_n) plot.weighted(nx, ny, d);
      }
    }
  }
}

}  // namespace tri
}  // namespace
}  // namespace pgl
