// Anti-aliased triangle edge: walks one outline edge of a filled triangle
// with an integer Bresenham walk and writes, at every step, the two pixels
// that straddle the exact edge line across the minor axis. The pixel on the
// triangle's side gets the solid colour, the outer one a blend weighted by
// how close the line passes to it. The third vertex O only names the side.
//
// Internal header (anonymous namespace). The walk is format-free; the pixel
// work is done by a Plot policy:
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
#include <utility>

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
  if (xb < xa) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int32_t dx = xb - xa;
  const int32_t dy = yb >= ya ? yb - ya : ya - yb;
  const int32_t s = yb >= ya ? 1 : -1;
  const int64_t side = int64_t(yb - ya) * (xo - xa) - int64_t(dx) * (yo - ya);
  if (side == 0) return;
  const int64_t side_s = s > 0 ? side : -side;

  const int oa = edge_outcode(c, xa, ya);
  const int ob = edge_outcode(c, xb, yb);
  if (oa & ob) return;

  const bool ymajor = dx < dy;
  const int32_t L = ymajor ? dy : dx;
  // N (the neighbour on the diff >= 0 side) is inner when this holds.
  const bool pos_inner = ymajor ? side_s > 0 : side_s < 0;
  const int32_t h = L >> 1;
  plot.begin(L);

  int32_t x = xa, y = ya, e = h;
  int32_t steps = L + 1;  // pixels still to visit
  const bool clipped = (oa | ob) != 0;

  if (clipped) {
    // Jump to the first step whose major coordinate is strictly inside.
    // After k steps the error is h - k*minor + m*major, brought back into
    // [0, major) by m carries.
    int64_t k = 0;
    if (ymajor) {
      if (s > 0 && y <= c.y0) k = int64_t(c.y0) + 1 - y;
      if (s < 0 && y >= c.y1) k = int64_t(y) - (c.y1 - 1);
    } else if (x <= c.x0) {
      k = int64_t(c.x0) + 1 - x;
    }
    if (k >= steps) return;
    if (k > 0) {
      const int32_t minor = ymajor ? dx : dy;
      int64_t t = k * minor - h;
      int64_t m = t > 0 ? (t + L - 1) / L : 0;
      e = int32_t(h - k * minor + m * L);
      if (ymajor) {
        y = int32_t(y + s * k);
        x = int32_t(x + m);
      } else {
        x = int32_t(x + k);
        y = int32_t(y + s * m);
      }
      steps -= int32_t(k);
    }
  }

  bool any = false;
  for (; steps > 0; --steps) {
    const int32_t diff = h - e;
    const int32_t d = diff >= 0 ? diff : -diff;
    int32_t nx = x, ny = y;
    if (ymajor) {
      nx = diff >= 0 ? x + 1 : x - 1;
    } else {
      ny = diff >= 0 ? y + s : y - s;
    }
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
}

}  // namespace tri
}  // namespace
}  // namespace pgl
