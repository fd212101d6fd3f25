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
//   drop edges above the clip box -> rows top to bottom (crossings, order,
//   pair, spans) -> [smooth] outline.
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
// start, the crossing list (2 bytes per crossing, at most one per edge) starts
// at byte 4 * L, L = (s16)(scratch_size >> 3), and the crossing sort's second
// buffer follows it (4 * L + 4 * count < 8 * L bytes). The per-edge stepping
// state of the crossings (12 KiB) and the texture tile (at most 1 KiB) live on
// the caller's stack; nothing is allocated.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>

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

  void solid_span(int32_t x0, int32_t y, int32_t x1) {
    kern::fill<F>(pixel_at<F>(surface, x0, y), x1 - x0 + 1, color);
  }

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
};

// Crossing of an edge with a row strictly between its two ends. (xl, yl) is
// the end with the smaller x (the first vertex when both x are equal). The
// plain fill rounds to the nearest pixel, a half toward the larger x; the
// smooth fill truncates toward the smaller x. 64-bit where the product needs
// it (coordinates reach 16 bits, their product 33).
// The crossing lies q = N / D (truncating; N, D >= 0) right of xl, t = |y - yl|:
// plain N = 2 dx t + |dy|, D = 2 |dy|; smooth N = dx t, D = |dy|. From one
// row to the next t moves by one and N by the step 2 dx (plain) or dx, so a
// crossing follows from the previous row's without a division: Crossings
// keeps that state for a ring of recently seen edges, keyed by edge index;
// an edge without state for the previous row starts again by division.
template <Variant V>
struct Crossings {
  enum { slots = 512, slot_mask = slots - 1 };  // 12 KiB of state
  // q <= dx and the steps fit 16 bits, the remainders and D 17.
  struct State {
    int16_t edge, row;  // edge index, and the row q belongs to
    int16_t xl, ybot;   // the smaller-x end's x; the edge's last row
    uint16_t q, step_q;
    uint32_t rem, step_r;
    int32_t den;  // D, negative when t shrinks as y grows
  };
  static_assert(sizeof(State) == 24, "crossing state is 24 bytes");
  State s[slots];
  int fresh = 0;  // window positions from here on have not been seen yet

  // The crossing of the edge at window position pos on row y when it follows
  // from the previous row (an inner row of the edge); false otherwise.
  __attribute__((always_inline)) bool step(int pos, int32_t edge, int32_t y, int16_t& x) {
    if (pos >= fresh) {
      s[pos & slot_mask].edge = -1;  // state left by an earlier position or call
      fresh = pos + 1;
      return false;
    }
    State& st = s[pos & slot_mask];
    if (st.edge != edge || st.row != static_cast<int16_t>(y - 1) || y >= st.ybot) return false;
    // One row on: N moves by +-step, q by +-step_q and rem by +-step_r with
    // at most one carry (step_r < D). Branch-free: neighbouring edges'
    // directions alternate unpredictably.
    const int32_t den = st.den < 0 ? -st.den : st.den;
    const int32_t sgn = st.den < 0 ? -1 : 1;
    int32_t q = st.q + sgn * st.step_q;
    int32_t rem = static_cast<int32_t>(st.rem) + sgn * static_cast<int32_t>(st.step_r);
    const int32_t carry = (rem >= den) - (rem < 0);
    rem -= carry * den;
    q += carry;
    st.q = static_cast<uint16_t>(q);
    st.rem = static_cast<uint32_t>(rem);
    st.row = static_cast<int16_t>(y);
    x = static_cast<int16_t>(static_cast<uint16_t>(st.xl + q));
    return true;
  }

  // Crossing on row y of edge `edge` at window position pos, the row lying
  // strictly between the edge's two ends, by division; keeps the state for
  // the rows that follow.
  int32_t start(int pos, int32_t edge, int32_t xl, int32_t yl, int32_t xr, int32_t yr, int32_t y) {
    if (pos >= fresh) fresh = pos + 1;
    State& st = s[pos & slot_mask];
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
    st.edge = static_cast<int16_t>(edge);
    st.row = static_cast<int16_t>(y);
    st.xl = static_cast<int16_t>(xl);
    st.ybot = static_cast<int16_t>(std::max(yl, yr));
    st.q = static_cast<uint16_t>(q);
    st.rem = static_cast<uint32_t>(rem);
    st.step_q = static_cast<uint16_t>(stp / den);
    st.step_r = stp % den;
    st.den = yr > yl ? static_cast<int32_t>(den) : -static_cast<int32_t>(den);
    return static_cast<int16_t>(static_cast<uint16_t>(xl + static_cast<int32_t>(q)));
  }

  // The edge at window position from moves to position to.
  void move(int from, int to) {
    if ((from & slot_mask) != (to & slot_mask)) s[to & slot_mask] = s[from & slot_mask];
  }
};

// Orders a row's crossings ascending. Short lists by insertion; long ones
// (rows of a many-pointed outline) by a two-pass radix sort on the biased
// 16-bit key, with tmp (n values, after the list in the scratch block) as the
// second buffer. Crossings are bare values, so any correct order is the same.
inline void sort_crossings(int16_t* xs, int n, int16_t* tmp) {
  if (n <= 32) {
    for (int i = 1; i < n; ++i) {
      const int16_t v = xs[i];
      int j = i;
      for (; j > 0 && xs[j - 1] > v; --j) xs[j] = xs[j - 1];
      xs[j] = v;
    }
    return;
  }
  uint32_t lo[256] = {}, hi[256] = {};
  for (int i = 0; i < n; ++i) {
    const uint32_t k = static_cast<uint16_t>(xs[i]) ^ 0x8000u;
    ++lo[k & 0xFF];
    ++hi[k >> 8];
  }
  uint32_t sl = 0, sh = 0;
  for (int b = 0; b < 256; ++b) {
    const uint32_t cl = lo[b], ch = hi[b];
    lo[b] = sl;
    hi[b] = sh;
    sl += cl;
    sh += ch;
  }
  for (int i = 0; i < n; ++i) tmp[lo[(static_cast<uint16_t>(xs[i]) ^ 0x8000u) & 0xFF]++] = xs[i];
  for (int i = 0; i < n; ++i) xs[hi[(static_cast<uint16_t>(tmp[i]) ^ 0x8000u) >> 8]++] = tmp[i];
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
  int16_t* const xs = reinterpret_cast<int16_t*>(scratch + 4 * static_cast<ptrdiff_t>(limit));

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

  // Drop the edges wholly above the box. Those starting above it come first
  // in sorted order; the ones that reach the box stay in the window.
  auto wholly_above = [&](const EdgeRec& e) {
    const int j = e.index + 1 == count ? 0 : e.index + 1;
    return v.y(e.index) < top && v.y(j) < top;
  };
  int ws = 0;
  while (ws < count && wholly_above(edges[ws])) ++ws;
  if (ws < count && edges[ws].top < top) {
    for (int k = ws + 1; k < count && edges[k].top < top; ++k) {
      if (wholly_above(edges[k])) {
        edges[k] = edges[ws];
        ++ws;
      }
    }
  }

  Spans<F, V> spans;
  spans.surface = s;
  spans.left = left;
  spans.top = top;
  spans.right = right;
  spans.bottom = bottom;
  spans.color = F::solid(ctx->color);
  spans.alpha = F::alpha(ctx->color);
  spans.textured = (ctx->flags & (1u << PGL_TEXTURE)) != 0 && texture_usable(ctx->texture);
  if (spans.textured) spans.load_tile(ctx->texture);

  Crossings<V> cross;
  for (int32_t y = std::max(miny, top); y <= bottom && ws < count; ++y) {
    int n = 0;
    int16_t first[2] = {0, 0};
    auto push = [&](int16_t x) {
      if (n < 2) first[n] = x;
      xs[n++] = x;
    };
    for (int pos = ws; pos < count && edges[pos].top <= y; ++pos) {
      const int i = edges[pos].index;
      int16_t x;
      if (cross.step(pos, i, y, x)) {  // an inner row: never the edge's last
        push(x);
        continue;
      }
      const int j = i + 1 == count ? 0 : i + 1;
      const int32_t ax = v.x(i), ay = v.y(i), bx = v.x(j), by = v.y(j);
      if (ay == y && by == y) {
        if (V == Variant::smooth) spans.span(ax, y, bx);
      } else if (ay == y) {
        // The vertex a lies on the row: a crossing only when the outline
        // touches the row there and turns back (the nearest earlier vertex
        // off the row and b on the same side).
        int k = i;
        for (int step = 0; step < count; ++step) {
          k = k == 0 ? count - 1 : k - 1;
          const int32_t ky = v.y(k);
          if (ky != y) {
            if ((ky < y) == (by < y)) push(static_cast<int16_t>(ax));
            break;
          }
        }
      } else if (by == y) {
        push(static_cast<int16_t>(bx));
      } else {
        // (xl, yl): the end with the smaller x, a when both x are equal.
        const bool b_left = bx < ax;
        const int32_t xl = b_left ? bx : ax, yl = b_left ? by : ay;
        const int32_t xr = b_left ? ax : bx, yr = b_left ? ay : by;
        push(static_cast<int16_t>(cross.start(pos, i, xl, yl, xr, yr, y)));
      }
      if (y >= ay && y >= by) {  // last row of this edge
        edges[pos] = edges[ws];
        cross.move(ws, pos);
        ++ws;
      }
    }
    if (n == 2) {
      // The common convex row, kept in registers (reading back the list
      // just written costs more than the whole row).
      spans.span(std::min(first[0], first[1]), y, std::max(first[0], first[1]));
    } else if (n > 2) {
      sort_crossings(xs, n, xs + n);
      for (int m = 0; m + 1 < n; m += 2) spans.span(xs[m], y, xs[m + 1]);
    }
  }

  if (V == Variant::smooth) outline<F>(ctx, box, v, count, spans.color);
}

}  // namespace poly
}  // namespace
}  // namespace pgl
