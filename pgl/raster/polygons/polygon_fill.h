// Even-odd scanline fill of one closed polygon, in three variants:
//   plain   solid spans in the context colour;
//   blend   spans blended by the colour's alpha byte;
//   smooth  solid spans less their leftmost pixel, horizontal edges filled as
//           spans, crossings truncated, and then an anti-aliased outline drawn
//           over the fill edge by edge.
// With PGL_TEXTURE enabled and a usable texture bound (PF_R5G5B5A1, at least
// 16 x 16 texels), every variant fills its spans from the texture's top-left
// 16 x 16 tile repeated over the surface, never blended; without a usable
// texture the spans are drawn as if texturing were off.
//
// Call order inside draw_polygon:
//   count check -> edge list + bounding box -> box rejection -> edge sort ->
//   rows top to bottom (edges enter the x-sorted active edge table on their
//   first row, the table is re-sorted, crossing pairs become spans, edges
//   leave after their last row) -> [smooth] outline.
//
// Conventions (stored images and callers rely on them):
//  - vertices are the caller's pairs plus the raster position, added in 16-bit
//    arithmetic that wraps; the caller's array is only read;
//  - spans are closed: both crossings of a pair are filled, so the square
//    (0,0)-(10,10) covers 121 pixels; rows run from max(min y, top) to
//    min(max y, bottom), both included;
//  - a vertex where the outline passes through a row gives one crossing, one
//    where it touches the row and turns back gives two equal crossings; a
//    horizontal edge gives none of its own (the plain fill of a step therefore
//    depends on the listing direction);
//  - the plain crossing is rounded to the nearest pixel (a half toward the
//    larger x), measured from the smaller-x end;
//  - blends are (s * a + d * (255 - a)) >> 8 per channel, stored alpha 0xFF.
//
// Degenerate input: fewer than 3 vertices, or a polygon whose bounding box
// misses the clip box, draws nothing. More vertices than the scratch block
// holds (2559 with the 20480-byte block) draws nothing and sets the context's
// sticky error, so a host can see that its polygon was dropped.
//
// Memory: the edge list (4 bytes per edge) fills the scratch block from its
// start. The active edge table (per edge its state and two keys, 44 bytes)
// lives in a per-thread block sized once for the scratch block's largest
// polygon (about 100 KiB), the texture tile (at most 1 KiB) on the caller's
// stack; after a thread's first polygon nothing is allocated.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "pgl/pgl_internal.h"
#include "pgl/raster/edge_walk.h"
#include "pgl/raster/polygons/edge_sort.h"
#include "pgl/raster/pixel_kernels.h"
#include "pgl/raster/raster.h"
#include "pgl/raster/raster_format.h"

namespace pgl {
namespace {
namespace poly {

enum class Variant { plain, blend, smooth };

// Texture tile edge, in texels.
enum { tile_shift = 4, tile_size = 1 << tile_shift, tile_mask = tile_size - 1 };

// The caller's vertices with the raster position added (16-bit wrap). Reads
// only; the caller's array is never written.
struct Vertices {
  const short* v;
  uint16_t rx, ry;

  int32_t x(int i) const {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(v[2 * i]) + rx));
  }
  int32_t y(int i) const {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(v[2 * i + 1]) + ry));
  }
};

// Edge record of the scratch block: top row of the edge, then its index.
struct EdgeRec {
  int16_t top;
  int16_t index;
};
static_assert(sizeof(EdgeRec) == 4, "edge records are 4 bytes");

// A usable texture for the tile: PF_R5G5B5A1 with at least one full tile.
inline bool texture_usable(const PGLSURFACE* t) {
  return t && t->pixels && t->format == PF_R5G5B5A1 && t->width >= tile_size &&
         t->height >= tile_size;
}

// Span writers of one polygon. Spans arrive as (x0, y, x1), either order of
// x0 and x1, and are clipped here to the clip box.
template <class F, Variant V>
struct Spans {
  using pixel_t = typename F::pixel_t;

  const PGLSURFACE* surface;
  int32_t left, top, right, bottom;  // clip box, inclusive
  pixel_t color;                     // solid pixel of the context colour
  uint32_t alpha;                    // blend alpha (Blend family)
  bool textured;
  pixel_t tile[tile_size][tile_size];  // [texel row][texel column], converted

  void load_tile(PGLSURFACE* texture) {
    for (int r = 0; r < tile_size; ++r)
      for (int c = 0; c < tile_size; ++c)
        tile[r][c] = static_cast<pixel_t>(_pgl_sample_surface(texture, c, r, F::sample_kind));
  }

  // Clips (x0, y, x1); false when nothing of it lies in the box.
  bool clip(int32_t& x0, int32_t y, int32_t& x1) const {
    if ((x0 < left && x1 < left) || (x0 > right && x1 > right) || y < top || y > bottom)
      return false;
    if (x0 > x1) std::swap(x0, x1);
    if (x0 < left) x0 = left;
    if (x1 > right) x1 = right;
    return x0 <= x1;
  }

  void textured_span(int32_t x0, int32_t y, int32_t x1) {
    pixel_t* p = pixel_at<F>(surface, x0, y);
    // Texel row (H - y) mod 16 climbs upwards from the rows y = H (mod 16).
    const pixel_t* row = tile[(static_cast<int32_t>(surface->height) - y) & tile_mask];
    for (int32_t x = x0; x <= x1; ++x) *p++ = row[x & tile_mask];
  }

  // The colour repeated over 16 bytes, for short spans.
  unsigned char pattern[16];
  void load_pattern() {
    for (size_t k = 0; k < sizeof pattern / sizeof(pixel_t); ++k) memcpy(pattern + k * sizeof(pixel_t), &color, sizeof(pixel_t));
  }

  // Spans of up to 32 bytes (the spikes of a many-pointed outline) as two
  // overlapping stores from either end, longer ones by the fill kernel.
  void solid_run(pixel_t* p, int32_t n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(pixel_t);
    unsigned char* const b = reinterpret_cast<unsigned char*>(p);
    if (bytes > 32) {
      kern::fill<F>(p, n, color);
    } else if (bytes >= 16) {
      memcpy(b, pattern, 16);
      memcpy(b + bytes - 16, pattern, 16);
    } else if (bytes >= 8) {
      memcpy(b, pattern, 8);
      memcpy(b + bytes - 8, pattern, 8);
    } else if (bytes >= 4) {
      memcpy(b, pattern, 4);
      memcpy(b + bytes - 4, pattern, 4);
    } else {
      memcpy(b, pattern, 2);
    }
  }

  void solid_span(int32_t x0, int32_t y, int32_t x1) { solid_run(pixel_at<F>(surface, x0, y), x1 - x0 + 1); }

  void blend_span(int32_t x0, int32_t y, int32_t x1) {
    kern::blend_run<F>(pixel_at<F>(surface, x0, y), x1 - x0 + 1, color, alpha);
  }

  // Span choice: one span of a crossing pair or (smooth) a horizontal edge.
  void span(int32_t x0, int32_t y, int32_t x1) {
    if (!clip(x0, y, x1)) return;
    if (textured) {
      textured_span(x0, y, x1);
    } else if (V == Variant::blend) {
      blend_span(x0, y, x1);
    } else {
      if (V == Variant::smooth && x0 != x1) ++x0;  // the outline supplies the left pixel
      solid_span(x0, y, x1);
    }
  }

  // The row of the crossing pairs: its first pixel, found once.
  pixel_t* row = nullptr;
  int32_t row_y = 0;
  void set_row(int32_t y) {
    row_y = y;
    row = pixel_at<F>(surface, 0, y);
  }

  // A crossing pair x0 <= x1 on the current row, which lies in the box.
  __attribute__((always_inline)) void pair(int32_t x0, int32_t x1) {
    if (x1 < left || x0 > right) return;
    if (x0 < left) x0 = left;
    if (x1 > right) x1 = right;
    if (textured) {
      textured_span(x0, row_y, x1);
    } else if (V == Variant::blend) {
      kern::blend_run<F>(row + x0, x1 - x0 + 1, color, alpha);
    } else {
      if (V == Variant::smooth && x0 != x1) ++x0;  // the outline supplies the left pixel
      solid_run(row + x0, x1 - x0 + 1);
    }
  }
};

// Active edge table of the scan: the edges the current row meets, in x
// order of their crossings. An edge enters on its first row and leaves
// after its last; from row to row the table is re-sorted by insertion,
// which is one pass when (as in any simple outline) edges keep their order.
//
// Crossing of an edge with a row strictly between its two ends. (xl, yl) is
// the end with the smaller x (the first vertex when both x are equal). The
// plain fill rounds to the nearest pixel, a half toward the larger x; the
// smooth fill truncates toward the smaller x.
// The crossing lies q = N / D (truncating; N, D >= 0) right of xl, t = |y - yl|:
// plain N = 2 dx t + |dy|, D = 2 |dy|; smooth N = dx t, D = |dy|. From one
// row to the next t moves by one and N by the step 2 dx (plain) or dx, so
// after the first inner row the crossing follows from the previous one
// without a division.
// What the rows between an edge's ends read (24 bytes, so that many fit
// the cache), and the rest.
struct ActiveEdge {
  int32_t x;            // crossing of the row before, xl + q
  int32_t rem;          // remainder of N / D
  int32_t dq, dr, den;  // per row x and rem move by dq and dr (signed); D, 0 until started
  int16_t ylast;        // the edge's last row
  int16_t pad;
};
static_assert(sizeof(ActiveEdge) == 24, "hot edge state is 24 bytes");
struct EdgeEnds {
  int16_t ax, ay, bx, by;  // vertex i and vertex i + 1
  int16_t edge;            // i
};

// Work memory of the active edge table: the edge states (by their place in
// the sorted edge list), the table's keys and the keys of the edges that
// enter on a row. Kept per thread and sized once for the largest polygon
// the scratch block admits, so a fill allocates nothing after the first.
struct ActiveWork {
  ActiveEdge* edges = nullptr;
  EdgeEnds* ends = nullptr;
  uint32_t* keys = nullptr;
  uint32_t* fresh = nullptr;
  int capacity = 0;

  ~ActiveWork() { release(); }
  void release() {
    delete[] edges;
    delete[] ends;
    delete[] keys;
    delete[] fresh;
    edges = nullptr;
    ends = nullptr;
    keys = fresh = nullptr;
    capacity = 0;
  }
  bool reserve(int n) {
    if (n <= capacity) return true;
    release();
    edges = new (std::nothrow) ActiveEdge[n];
    ends = new (std::nothrow) EdgeEnds[n];
    keys = new (std::nothrow) uint32_t[n];
    fresh = new (std::nothrow) uint32_t[n];
    if (!edges || !ends || !keys || !fresh) {
      release();
      return false;
    }
    capacity = n;
    return true;
  }
};

inline ActiveWork& active_work() {
  static thread_local ActiveWork w;
  return w;
}

// Key of a table entry: the crossing's x biased to sort as unsigned, a bit
// for "no crossing on this row", one for "the edge's last row" and the
// edge's state index (< 16384).
enum : uint32_t { key_none = 0x8000u, key_last = 0x4000u, key_slot = 0x3FFFu };
inline uint32_t make_key(int16_t x, bool has, bool last, uint32_t slot) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x) ^ 0x8000u) << 16) | (has ? 0u : key_none) |
         (last ? key_last : 0u) | slot;
}
inline int16_t key_x(uint32_t k) { return static_cast<int16_t>(static_cast<uint16_t>((k >> 16) ^ 0x8000u)); }

template <Variant V>
struct Active {
  // Crossing on row y strictly inside the edge, by division; keeps the
  // state for the rows that follow.
  static int16_t start(ActiveEdge& h, const EdgeEnds& e, int32_t y) {
    const bool b_left = e.bx < e.ax;
    const int32_t xl = b_left ? e.bx : e.ax, yl = b_left ? e.by : e.ay;
    const int32_t xr = b_left ? e.ax : e.bx, yr = b_left ? e.ay : e.by;
    const uint32_t ady = static_cast<uint32_t>(yr > yl ? yr - yl : yl - yr);
    const uint32_t den = V == Variant::smooth ? ady : ady << 1;
    const uint32_t dx = static_cast<uint32_t>(xr - xl);
    const uint32_t t = static_cast<uint32_t>(y > yl ? y - yl : yl - y);
    const uint64_t num = V == Variant::smooth ? static_cast<uint64_t>(dx) * t
                                              : (static_cast<uint64_t>(dx) * t << 1) + ady;
    const uint32_t stp = V == Variant::smooth ? dx : dx << 1;
    // 64-bit only where the product needs it (coordinates reach 16 bits).
    uint64_t q, rem;
    if ((num >> 32) == 0) {
      q = static_cast<uint32_t>(num) / den;
      rem = static_cast<uint32_t>(num) % den;
    } else {
      q = num / den;
      rem = num % den;
    }
    // t grows with y when the smaller-x end is the upper one.
    const int32_t sgn = yr > yl ? 1 : -1;
    h.x = xl + static_cast<int32_t>(q);
    h.rem = static_cast<int32_t>(rem);
    h.dq = sgn * static_cast<int32_t>(stp / den);
    h.dr = sgn * static_cast<int32_t>(stp % den);
    h.den = static_cast<int32_t>(den);  // > 0: the edge is not horizontal
    return static_cast<int16_t>(static_cast<uint16_t>(h.x));
  }

  // One row on: N moves by +-step, x by dq and rem by dr with at most one
  // carry (|dr| < D). Branch-free: neighbouring edges' directions alternate
  // unpredictably.
  __attribute__((always_inline)) static int16_t step(ActiveEdge& h) {
    int32_t rem = h.rem + h.dr;
    const int32_t carry = (rem >= h.den) - (rem < 0);
    h.rem = rem - carry * h.den;
    h.x += h.dq + carry;
    return static_cast<int16_t>(static_cast<uint16_t>(h.x));
  }

  // The vertex a lies on row y: a crossing only when the outline touches
  // the row there and turns back (the nearest earlier vertex off the row
  // and b on the same side).
  static bool touches(const EdgeEnds& e, int32_t y, const Vertices& v, int count) {
    int k = e.edge;
    for (int n = 0; n < count; ++n) {
      k = k == 0 ? count - 1 : k - 1;
      const int32_t ky = v.y(k);
      if (ky != y) return (ky < y) == (e.by < y);
    }
    return false;
  }

  // The edge's crossing on its first row y; false when it gives none.
  static bool first(ActiveEdge& h, const EdgeEnds& e, int32_t y, const Vertices& v, int count,
                    int16_t& x) {
    if (y == e.ay) {
      x = e.ax;
      return touches(e, y, v, count);
    }
    if (y == e.by) {
      x = e.bx;
      return true;
    }
    x = start(h, e, y);
    return true;
  }

  // The key of an edge of the table on a later row y.
  __attribute__((always_inline)) static uint32_t next(ActiveEdge* hot, const EdgeEnds* ends,
                                                      uint32_t slot, int32_t y, const Vertices& v,
                                                      int count) {
    ActiveEdge& h = hot[slot];
    if (y < h.ylast) return make_key(h.den ? step(h) : start(h, ends[slot], y), true, false, slot);
    // The last row: the lower vertex.
    const EdgeEnds& e = ends[slot];
    if (y == e.ay) return make_key(e.ax, touches(e, y, v, count), true, slot);
    return make_key(e.bx, true, true, slot);
  }
};

// Sorts keys ascending by insertion: the table from row to row (nearly in
// order) and the few edges entering on one row.
inline void insertion_sort(uint32_t* k, int n) {
  for (int i = 1; i < n; ++i) {
    const uint32_t v = k[i];
    if (k[i - 1] <= v) continue;
    int j = i;
    do {
      k[j] = k[j - 1];
      --j;
    } while (j > 0 && k[j - 1] > v);
    k[j] = v;
  }
}

// Weighted blend of the anti-aliased outline: colour weight w of L, plus one
// step, ARGB8888 capped at 255 with alpha 0xFF; RGB565 near-black results
// (low 15 bits all 0) become 0x0421.
template <class F>
inline typename F::pixel_t outline_blend(typename F::pixel_t c, typename F::pixel_t p,
                                         int32_t w, int32_t L, int32_t inv) {
  auto ch = [&](uint32_t cs, uint32_t ps) {
    int32_t v = ((inv * (w * static_cast<int32_t>(cs) + (L - w) * static_cast<int32_t>(ps))) >>
                 16) + 1;
    return v;
  };
  int32_t r = ch(F::red(c), F::red(p));
  int32_t g = ch(F::green(c), F::green(p));
  int32_t b = ch(F::blue(c), F::blue(p));
  if (F::format == PF_A8R8G8B8) {
    r = std::min(r, 255);
    g = std::min(g, 255);
    b = std::min(b, 255);
    return F::pack(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b));
  }
  const uint32_t v = ((static_cast<uint32_t>(r) << 8) & 0xF800u) |
                     ((static_cast<uint32_t>(g) << 3) & 0x07E0u) |
                     ((static_cast<uint32_t>(b) >> 3) & 0x001Fu);
  return static_cast<typename F::pixel_t>((v & 0x7FFFu) == 0 ? 0x0421u : v);
}

// One anti-aliased line between two different points of the outline
// rectangle. Each step blends the pixel on the line with colour weight L - d
// and its neighbour across the line with weight d, d the line's distance from
// the pixel centre in units of 1 / L.
// Neighbours outside the drawable box are left out (only a scissor box that
// reaches past the surface lets them get there).
template <class F>
void outline_line(const PGLSURFACE* s, const PGLBOX& box, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, typename F::pixel_t color) {
  EdgeWalk w(x0, y0, x1, y1);
  const int32_t L = w.L;
  if (L <= 0) return;
  const int32_t inv = 0x10000 / L;
  for (int32_t k = 0; k <= L; ++k) {
    const int32_t diff = w.diff();
    const int32_t d = diff < 0 ? -diff : diff;
    int32_t nx, ny;
    w.neighbour(diff, nx, ny);
    typename F::pixel_t* p = pixel_at<F>(s, w.x, w.y);
    *p = outline_blend<F>(color, *p, L - d, L, inv);
    if (nx >= box.x && nx < box.x + box.w && ny >= box.y && ny < box.y + box.h) {
      typename F::pixel_t* n = pixel_at<F>(s, nx, ny);
      *n = outline_blend<F>(color, *n, d, L, inv);
    }
    w.step();
  }
}

// Clips the segment to the rectangle l..r, t..b (inclusive) by Cohen-Sutherland
// with truncating divisions in 64 bits; false when nothing is left.
inline bool clip_segment(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int64_t l,
                         int64_t t, int64_t r, int64_t b) {
  auto outcode = [&](int64_t x, int64_t y) {
    int c = 0;
    if (x < l)
      c = 1;
    else if (x > r)
      c = 2;
    if (y < t)
      c |= 4;
    else if (y > b)
      c |= 8;
    return c;
  };
  // Each move puts an endpoint on a border line; a handful of moves suffice.
  for (int guard = 0; guard < 16; ++guard) {
    const int c0 = outcode(x0, y0), c1 = outcode(x1, y1);
    if (c0 & c1) return false;
    if ((c0 | c1) == 0) return true;
    const bool first = c0 != 0;
    const int c = first ? c0 : c1;
    int64_t& px = first ? x0 : x1;
    int64_t& py = first ? y0 : y1;
    if (x0 == x1) {
      py = py < t ? t : (py > b ? b : py);
    } else if (y0 == y1) {
      px = px < l ? l : (px > r ? r : px);
    } else if (c & 1) {
      const int64_t ny = y0 + ((y1 - y0) * (l - x0)) / (x1 - x0);
      px = l;
      py = ny;
    } else if (c & 2) {
      const int64_t ny = y0 + ((y1 - y0) * (r - x0)) / (x1 - x0);
      px = r;
      py = ny;
    } else if (c & 4) {
      const int64_t nx = x0 + ((x1 - x0) * (t - y0)) / (y1 - y0);
      py = t;
      px = nx;
    } else {
      const int64_t nx = x0 + ((x1 - x0) * (b - y0)) / (y1 - y0);
      py = b;
      px = nx;
    }
  }
  return false;
}

// The anti-aliased outline: every edge i -> i + 1 (the last back to vertex 0)
// on its own, in vertex order, clipped to the scissor box shrunk by one pixel
// so that a line pixel's neighbour never leaves the box, and to the drawable
// box. An edge whose two vertices are equal draws nothing; the next edge is
// drawn as usual (no vertex past the count is read).
template <class F>
void outline(const PGLCTX* ctx, const PGLBOX& box, const Vertices& v, int count,
             typename F::pixel_t color) {
  const int32_t l = std::max<int32_t>(ctx->scissor_x + 1, box.x);
  const int32_t t = std::max<int32_t>(ctx->scissor_y + 1, box.y);
  const int32_t r = std::min<int32_t>(ctx->scissor_x + ctx->scissor_w - 2, box.x + box.w - 1);
  const int32_t b = std::min<int32_t>(ctx->scissor_y + ctx->scissor_h - 2, box.y + box.h - 1);
  if (l > r || t > b) return;  // no point lies inside an empty rectangle
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    int64_t x0 = v.x(i), y0 = v.y(i), x1 = v.x(j), y1 = v.y(j);
    if (x0 == x1 && y0 == y1) continue;
    if (!clip_segment(x0, y0, x1, y1, l, t, r, b)) continue;
    if (x0 == x1 && y0 == y1) continue;
    outline_line<F>(ctx->draw_surface, box, static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                    static_cast<int32_t>(x1), static_cast<int32_t>(y1), color);
  }
}

template <class F, Variant V>
void draw_polygon(PGLCTX* ctx, int count, const short* vertices) {
  if (!ctx || !vertices) return;
  const PGLSURFACE* s = ctx->draw_surface;
  if (!s || !s->pixels || s->format != F::format) return;
  if (count < 3) return;
  const int32_t limit = static_cast<int16_t>(ctx->scratch_size >> 3);
  if (count >= limit || !ctx->scratch) {
    ctx->error = 1;  // more vertices than the scratch block holds
    return;
  }
  const PGLBOX box = pgl_draw_box(ctx);
  if (box.w <= 0 || box.h <= 0) return;
  const int32_t left = box.x, top = box.y, right = box.x + box.w - 1, bottom = box.y + box.h - 1;

  const Vertices v{vertices, static_cast<uint16_t>(ctx->raster_x),
                   static_cast<uint16_t>(ctx->raster_y)};
  unsigned char* const scratch = static_cast<unsigned char*>(ctx->scratch);
  EdgeRec* const edges = reinterpret_cast<EdgeRec*>(scratch);

  // Edge list and bounding box.
  int32_t minx = v.x(0), maxx = minx, miny = v.y(0), maxy = miny;
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    const int32_t xi = v.x(i), yi = v.y(i), yj = v.y(j);
    edges[i].top = static_cast<int16_t>(std::min(yi, yj));
    edges[i].index = static_cast<int16_t>(i);
    minx = std::min(minx, xi);
    maxx = std::max(maxx, xi);
    miny = std::min(miny, yi);
    maxy = std::max(maxy, yi);
  }
  if (maxx < left || minx > right || maxy < top || miny > bottom) return;

  edge_sort::quick_sort(scratch, count, 4, edge_sort::CompareY4{});

  ActiveWork& work = active_work();
  if (count > static_cast<int>(key_slot) + 1 || !work.reserve(std::max<int32_t>(limit, count))) {
    ctx->error = 1;  // no memory for the edge table
    return;
  }

  Spans<F, V> spans;
  spans.surface = s;
  spans.left = left;
  spans.top = top;
  spans.right = right;
  spans.bottom = bottom;
  spans.color = F::solid(ctx->color);
  spans.alpha = F::alpha(ctx->color);
  spans.load_pattern();
  spans.textured = (ctx->flags & (1u << PGL_TEXTURE)) != 0 && texture_usable(ctx->texture);
  if (spans.textured) spans.load_tile(ctx->texture);

  // Edges enter in sorted order of their top rows; the edges wholly above
  // the box never do. An edge that starts above the box enters on its
  // first row.
  ActiveEdge* const act = work.edges;
  EdgeEnds* const ends = work.ends;
  uint32_t* const keys = work.keys;
  uint32_t* const fresh = work.fresh;
  int na = 0;    // entries in the table
  int next = 0;  // next edge of the sorted list to enter
  for (int32_t y = std::max(miny, top); y <= bottom && (na > 0 || next < count); ++y) {
    // The table's edges on this row, then in order again.
    for (int e = 0; e < na; ++e) {
      const uint32_t slot = keys[e] & key_slot;
      keys[e] = Active<V>::next(act, ends, slot, y, v, count);
    }
    insertion_sort(keys, na);
    // Edges whose first row this is.
    int nf = 0;
    for (; next < count && edges[next].top <= y; ++next) {
      const int i = edges[next].index;
      const int j = i + 1 == count ? 0 : i + 1;
      const int32_t ay = v.y(i), by = v.y(j);
      if (ay < top && by < top) continue;  // wholly above the box
      const int32_t ax = v.x(i), bx = v.x(j);
      if (ay == by) {
        // A horizontal edge: no crossing; the smooth fill draws it.
        if (V == Variant::smooth) spans.span(ax, y, bx);
        continue;
      }
      ActiveEdge& h = act[next];
      EdgeEnds& e = ends[next];
      e.ax = static_cast<int16_t>(ax);
      e.ay = static_cast<int16_t>(ay);
      e.bx = static_cast<int16_t>(bx);
      e.by = static_cast<int16_t>(by);
      e.edge = static_cast<int16_t>(i);
      h.ylast = static_cast<int16_t>(std::max(ay, by));
      h.den = 0;
      int16_t x;
      const bool has = Active<V>::first(h, e, y, v, count, x);
      fresh[nf++] = make_key(x, has, y == h.ylast, static_cast<uint32_t>(next));
    }
    if (nf) {
      // Merged into the table from the back.
      insertion_sort(fresh, nf);
      int a = na - 1, f = nf - 1, o = na + nf - 1;
      while (f >= 0) keys[o--] = (a >= 0 && keys[a] > fresh[f]) ? keys[a--] : fresh[f--];
      na += nf;
    }
    // Spans of the crossing pairs, in order; edges whose last row this is
    // leave the table.
    int kept = 0, open = 0;
    int16_t x0 = 0;
    spans.set_row(y);
    for (int e = 0; e < na; ++e) {
      const uint32_t k = keys[e];
      if (!(k & key_none)) {
        const int16_t x = key_x(k);
        if (open) {
          spans.pair(x0, x);
        } else {
          x0 = x;
        }
        open ^= 1;
      }
      if (!(k & key_last)) keys[kept++] = k;
    }
    na = kept;
  }

  if (V == Variant::smooth) outline<F>(ctx, box, v, count, spans.color);
}

}  // namespace poly
}  // namespace
}  // namespace pgl
