// Triangle walk shared by every triangle-based entry (plain, blended,
// anti-aliased; triangles, strips, fans, and the quads built on them).
//
// Internal header: everything lives in an anonymous namespace (inside pgl) so that no
// symbol of it leaves the library's translation units.
//
// The walk turns one vertex triple into rows of half-open spans and, for the
// anti-aliased variant, into calls of an edge routine. What is done with a
// span or an edge call is the Sink's business:
//
//   struct Sink {
//     // Pixels [x0, x1) of row y; x0 < x1 and the range lies inside the
//     // clip box (already clipped on the clipped path).
//     void span(int32_t y, int32_t x0, int32_t x1);
//     // Smoothed edge a-b, o the triangle's third vertex (inner side).
//     void edge(int32_t xa, int32_t ya, int32_t xb, int32_t yb,
//               int32_t xo, int32_t yo);
//   };
//
// Conventions kept from the renderer's design (callers and stored images rely
// on them):
//  - rows yT .. yB - 1 are filled, spans cover [left, right): two triangles
//    sharing an edge never fill the same pixel and leave no gap;
//  - clip rows are strictly inside the box (its top and bottom rows are never
//    filled), columns run from the box's left column up to, not including,
//    its right column;
//  - triangles with three equal x or three equal y are skipped, except in
//    anti-aliased strips, which draw them as one-pixel slivers.
//
// All products of coordinate differences are formed in 64 bits: working
// vertices are 16-bit coordinates plus a 16-bit raster position, so their
// differences reach 2^17 and the products 2^34.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace pgl {
namespace {
namespace tri {

// Clip bounds, inclusive, already intersected with the surface:
// columns x0 .. x1, rows y0 .. y1 (the scissor box's outermost pixels).
struct Clip {
  int32_t x0, y0, x1, y1;
};

// A working vertex: surface coordinates (raster position added, not wrapped)
// and, for the anti-aliased variant, the outline flag of the edge opposite it.
struct Vtx {
  int32_t x, y;
  uint8_t flag;
};

enum class Prim { triangles, strip, fan };

// Integer edge stepper from (xa, ya) to (xb, yb), yb > ya. On row ya + k its x
// is xa + k * dx / dy rounded to nearest, an exact half toward xa.
struct Stepper {
  int32_t x, q, r, s, err, dy;
  int32_t row;  // row whose x the stepper holds
  int32_t xa, err0, ya;

  void setup(int32_t xa_, int32_t ya_, int32_t xb, int32_t yb) {
    int32_t dx = xb - xa_;
    dy = yb - ya_;
    q = dx / dy;
    r = dx - q * dy;
    if (r < 0) r = -r;
    s = dx < 0 ? -1 : 1;
    err = dy >> 1;
    x = xa_;
    row = ya_;
    xa = xa_;
    err0 = err;
    ya = ya_;
  }
  void step() {
    x += q;
    err -= r;
    if (err < 0) {
      x += s;
      err += dy;
    }
    ++row;
  }
  // Brings the stepper to row y (>= row) as if stepped one row at a time.
  // The error stays in [0, dy) after every step, so after k steps the number
  // of carries is the one m that puts err0 - k*r + m*dy back into that range.
  void advance_to(int32_t y) {
    if (y <= row) return;
    int64_t k = int64_t(y) - ya;
    int64_t t = k * r - err0;
    int64_t m = t > 0 ? (t + dy - 1) / dy : 0;
    err = int32_t(err0 - k * r + m * dy);
    x = int32_t(xa + k * q + m * s);
    row = y;
  }
};

// Fills rows [ya, yb) between the two steppers; the left bound is moved right
// by f (the outline flag of the left edge in the anti-aliased variant).
template <bool kClipped, class Sink>
inline void fill_rows(const Clip& c, int32_t ya, int32_t yb, Stepper& l, Stepper& r,
                      int32_t f, Sink& sink) {
  if (!kClipped) {
    for (int32_t y = ya; y < yb; ++y) {
      int32_t xl = l.x + f;
      if (xl < r.x) sink.span(y, xl, r.x);
      l.step();
      r.step();
    }
    return;
  }
  // Rows outside the box only step the edges: jump over those above it and
  // stop at its bottom row.
  int32_t start = std::max(ya, c.y0 + 1);
  int32_t end = std::min(yb, c.y1);
  if (start >= end) return;
  l.advance_to(start);
  r.advance_to(start);
  for (int32_t y = start; y < end; ++y) {
    int32_t xl = l.x + f;
    int32_t xr = r.x;
    if (xl < c.x1 && c.x0 < xr) {
      int32_t x0 = std::max(xl, c.x0);
      int32_t x1 = std::min(xr, c.x1);
      if (x0 < x1) sink.span(y, x0, x1);
    }
    l.step();
    r.step();
  }
}

template <bool kClipped, class Sink>
inline void fill_shape(const Clip& c, Vtx& T, Vtx& M, Vtx& B, Sink& sink, bool& drawn) {
  Stepper l, r;
  if (T.y == M.y) {  // flat top
    if (M.x < T.x) {
      std::swap(T, M);
    } else if (T.x == M.x) {
      return;
    }
    l.setup(T.x, T.y, B.x, B.y);
    r.setup(M.x, M.y, B.x, B.y);
    fill_rows<kClipped>(c, T.y, B.y, l, r, M.flag, sink);
  } else if (M.y == B.y) {  // flat bottom
    if (M.x < B.x) {
      std::swap(M, B);
    } else if (B.x == M.x) {
      return;
    }
    l.setup(T.x, T.y, B.x, B.y);
    r.setup(T.x, T.y, M.x, M.y);
    fill_rows<kClipped>(c, T.y, B.y, l, r, M.flag, sink);
  } else {
    int64_t cross = int64_t(B.y - T.y) * (M.x - T.x) - int64_t(M.y - T.y) * (B.x - T.x);
    if (cross == 0) return;
    Stepper lng, sht;
    lng.setup(T.x, T.y, B.x, B.y);
    sht.setup(T.x, T.y, M.x, M.y);
    if (cross < 0) {  // short side on the left
      fill_rows<kClipped>(c, T.y, M.y, sht, lng, B.flag, sink);
      sht.setup(M.x, M.y, B.x, B.y);
      lng.advance_to(M.y);
      fill_rows<kClipped>(c, M.y, B.y, sht, lng, T.flag, sink);
    } else {  // long edge on the left
      fill_rows<kClipped>(c, T.y, M.y, lng, sht, M.flag, sink);
      sht.setup(M.x, M.y, B.x, B.y);
      lng.advance_to(M.y);
      fill_rows<kClipped>(c, M.y, B.y, lng, sht, M.flag, sink);
    }
  }
  drawn = true;
}

// One triangle, vertices in the order the mode forms them. sliver: the
// anti-aliased strip's treatment of three equal x or three equal y.
template <class Sink>
inline void walk(const Clip& c, Vtx v0, Vtx v1, Vtx v2, bool sliver, Sink& sink) {
  if (v0.x == v1.x && v0.x == v2.x) {
    if (!sliver) return;
    v1.x += 1;
  }
  // Order by y: v0 top, v2 middle, v1 bottom.
  if (v1.y < v2.y) {
    if (v1.y < v0.y) std::swap(v0, v1);
  } else if (v2.y < v1.y) {
    if (v2.y < v0.y) std::swap(v0, v2);
  } else if (v0.y == v1.y) {
    if (!sliver) return;
    v1.y += 1;  // a flat top one row high, the second vertex below
  } else if (v1.y < v0.y) {
    std::swap(v0, v2);
  }
  if (v1.y < v2.y) std::swap(v1, v2);

  Vtx T = v0, M = v2, B = v1;
  int32_t xmin = std::min({T.x, M.x, B.x});
  int32_t xmax = std::max({T.x, M.x, B.x});
  if (!(T.y < c.y1 && c.y0 < B.y && xmin < c.x1 && c.x0 < xmax)) return;
  bool fast = c.y0 < T.y && B.y < c.y1 && c.x0 < xmin && xmax < c.x1;

  bool drawn = false;
  if (fast) {
    fill_shape<false>(c, T, M, B, sink, drawn);
  } else {
    fill_shape<true>(c, T, M, B, sink, drawn);
  }
  if (!drawn) return;
  // Outline edges, after the spans, in an order fixed by the shape.
  if (T.flag) sink.edge(B.x, B.y, M.x, M.y, T.x, T.y);
  if (B.flag) sink.edge(M.x, M.y, T.x, T.y, B.x, B.y);
  if (M.flag) sink.edge(T.x, T.y, B.x, B.y, M.x, M.y);
}

// Every triangle of one draw call. smooth: set the outline flags of the
// anti-aliased variant (an edge shared by two consecutive triangles of a strip
// or a fan is interior and is not smoothed).
template <class Sink>
inline void draw(Prim prim, bool smooth, const Clip& c, int32_t rx, int32_t ry, int count,
                 const int16_t* v, Sink& sink) {
  if (count < 3 || v == nullptr) return;
  const int n = prim == Prim::triangles ? count / 3 : count - 2;
  const bool sliver = smooth && prim == Prim::strip;
  for (int k = 0; k < n; ++k) {
    int i0, i1, i2;
    uint8_t f0 = 0, f1 = 0, f2 = 0;
    const uint8_t first = k == 0, last = k == n - 1;
    switch (prim) {
      case Prim::triangles:
        i0 = 3 * k, i1 = 3 * k + 1, i2 = 3 * k + 2;
        f0 = f1 = f2 = 1;
        break;
      case Prim::strip:
        i0 = k, i1 = k + 1, i2 = k + 2;
        f0 = last, f1 = 1, f2 = first;
        break;
      default:
        i0 = 0, i1 = k + 1, i2 = k + 2;
        f0 = 1, f1 = last, f2 = first;
        break;
    }
    if (!smooth) f0 = f1 = f2 = 0;
    const int16_t* p0 = v + 2 * size_t(i0);
    const int16_t* p1 = v + 2 * size_t(i1);
    const int16_t* p2 = v + 2 * size_t(i2);
    Vtx a{p0[0] + rx, p0[1] + ry, f0};
    Vtx b{p1[0] + rx, p1[1] + ry, f1};
    Vtx d{p2[0] + rx, p2[1] + ry, f2};
    walk(c, a, b, d, sliver, sink);
  }
}

}  // namespace tri
}  // namespace
}  // namespace pgl
