// Line kernels shared by the line entry points and the exported segment
// routines, templated over the pixel format (raster_format.h).
//
// Walk (all segment routines): the end points are exchanged so that x grows;
// the major axis is x when |dx| >= |dy|; the error term starts at major >> 1;
// major + 1 steps visit both end points; each step draws a cross-section at
// P. "Across" is +1 pixel in x for a walk along y, and one row in the walk's
// own y direction for a walk along x. The 2-pixel routines of a walk along x
// start one row lower (y + 1) when the walk runs toward smaller y, so that
// their two rows are y and y + 1 as for a walk downward. (A walk along y has
// its second pixel at x + 1 either way and is not shifted, which keeps a
// segment and its reverse identical.)
//
// REQUIRES: the caller has clipped the segment so that every pixel of the
// cross-section (and of the dots) lies inside the surface; nothing here tests
// bounds. The entry points do it with a clip box inset by the half width.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include "pgl/pgl_internal.h"
#include "pgl/raster/raster_format.h"

namespace pgl {
namespace {

// Width classes of the segment routines.
enum WidthClass { kW1 = 1, kW2 = 2, kW3 = 3, kWx = 4 };

// Inset of the clip box for a width: half the width rounded up; one more for
// the anti-aliased variant, whose fringe reaches one pixel further.
inline int line_inset(int width, bool smooth) {
  return (width >> 1) + (width & 1) + (smooth ? 1 : 0);
}

// Advances the 16-bit dash mask before a step: 1, 2, 4, ..., 0x8000, 0, 1, ...
// (a 17-step cycle; the step with mask 0 never draws).
inline uint16_t next_dash_mask(uint16_t m) {
  return m ? static_cast<uint16_t>(m << 1) : static_cast<uint16_t>(1);
}

template <class F>
inline typename F::pixel_t* offset_pixel(typename F::pixel_t* p, ptrdiff_t bytes) {
  return reinterpret_cast<typename F::pixel_t*>(reinterpret_cast<unsigned char*>(p) + bytes);
}

// The set-up of one walk.
struct WalkSetup {
  int x, y;    // first pixel (after exchange and the W2 shift)
  int dx, dy;  // dx >= 0, dy >= 0
  int major;
  bool ymajor;
  bool up;         // runs toward smaller y
  bool exchanged;  // end points were exchanged
};

inline WalkSetup setup_walk(int x0, int y0, int x1, int y1, bool w2_shift) {
  WalkSetup w;
  w.exchanged = x1 < x0;
  if (w.exchanged) {
    int t = x0;
    x0 = x1;
    x1 = t;
    t = y0;
    y0 = y1;
    y1 = t;
  }
  w.dx = x1 - x0;
  w.dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  w.up = y1 < y0;
  w.ymajor = w.dx < w.dy;
  w.major = w.ymajor ? w.dy : w.dx;
  w.x = x0;
  w.y = y0 + ((w2_shift && w.up && !w.ymajor) ? 1 : 0);
  return w;
}

// Runs the walk; op(step, P, error) draws the cross-section of one step,
// error being the error term before the step's update.
template <class F, class Op>
inline void run_walk(const PGLSURFACE* s, const WalkSetup& w, Op&& op) {
  using pixel_t = typename F::pixel_t;
  pixel_t* p = pixel_at<F>(s, w.x, w.y);
  const ptrdiff_t row = w.up ? -static_cast<ptrdiff_t>(s->stride) : s->stride;
  int err = w.major >> 1;
  if (w.ymajor) {
    for (int i = 0;; ++i) {
      op(i, p, err);
      if (i == w.major) break;
      err -= w.dx;
      if (err < 0) {
        ++p;
        err += w.dy;
      }
      p = offset_pixel<F>(p, row);
    }
  } else {
    for (int i = 0;; ++i) {
      op(i, p, err);
      if (i == w.major) break;
      ++p;
      err -= w.dy;
      if (err < 0) {
        p = offset_pixel<F>(p, row);
        err += w.dx;
      }
    }
  }
}

inline ptrdiff_t across_bytes(const PGLSURFACE* s, const WalkSetup& w, int bpp) {
  if (w.ymajor) return bpp;
  return w.up ? -static_cast<ptrdiff_t>(s->stride) : s->stride;
}

// Cross-section extent P + lo .. P + hi of the plain and blended routines.
template <int Cls>
struct PlainSection {
  int lo, hi;
  explicit PlainSection(int width) {
    if (Cls == kW1) {
      lo = 0;
      hi = 0;
    } else if (Cls == kW2) {
      lo = 0;
      hi = 1;
    } else if (Cls == kW3) {
      lo = -1;
      hi = 1;
    } else {
      const int h = width >> 1;
      lo = -h;
      hi = h + (width & 1);
    }
  }
};

// ---- plain and blended segments ----------------------------------------------

// Walks a plain or blended segment: every step from first to last (the dash
// mask advancing on those steps only) that the pattern lets through calls
// op(q) for each pixel q of the cross-section.
template <class F, int Cls, bool Dashed, class Op>
inline void section_walk(const WalkSetup& w, int width, short pattern, PGLCTX* ctx, int first,
                         int last, Op&& op) {
  using pixel_t = typename F::pixel_t;
  const PGLSURFACE* s = ctx->draw_surface;
  const ptrdiff_t across = across_bytes(s, w, F::bytes_per_pixel);
  const PlainSection<Cls> sec(width);
  const uint16_t pat = static_cast<uint16_t>(pattern);
  uint16_t m = ctx->stipple_phase;
  run_walk<F>(s, w, [&](int i, pixel_t* p, int) {
    if (i < first || i > last) return;  // not drawn, the mask stays
    if (Dashed) {
      m = next_dash_mask(m);
      if (!(pat & m)) return;
    }
    if (Cls == kW1) {
      op(p);
    } else {
      pixel_t* q = offset_pixel<F>(p, across * sec.lo);
      for (int k = sec.lo; k <= sec.hi; ++k, q = offset_pixel<F>(q, across)) op(q);
    }
  });
  if (Dashed) ctx->stipple_phase = m;
}

template <class F, int Cls, bool Dashed>
void plain_segment(int x0, int y0, int x1, int y1, int width, unsigned color, short pattern,
                   PGLCTX* ctx) {
  using pixel_t = typename F::pixel_t;
  const WalkSetup w = setup_walk(x0, y0, x1, y1, Cls == kW2);
  const pixel_t c = static_cast<pixel_t>(color);
  section_walk<F, Cls, Dashed>(w, width, pattern, ctx, 0, w.major, [c](pixel_t* q) { *q = c; });
}

// Blended routines leave out the segment's own start (x0, y0): without an
// exchange the first step is taken without drawing, with one the last step
// is not drawn. When the previous point (px, py) is the walk's first pixel
// (the shifted one for W2), every step draws.
template <class F, int Cls, bool Dashed>
void blend_segment(int x0, int y0, int x1, int y1, int px, int py, int width, unsigned color,
                   short pattern, PGLCTX* ctx) {
  using pixel_t = typename F::pixel_t;
  const WalkSetup w = setup_walk(x0, y0, x1, y1, Cls == kW2);
  const pixel_t c = static_cast<pixel_t>(color);
  const uint32_t a = F::alpha(ctx->color);
  int first = 0, last = w.major;
  if (!(px == w.x && py == w.y)) {
    if (w.exchanged) {
      last = w.major - 1;
    } else {
      first = 1;
    }
  }
  section_walk<F, Cls, Dashed>(w, width, pattern, ctx, first, last,
                               [c, a](pixel_t* q) { *q = F::blend(c, *q, a); });
}

// ---- anti-aliased segments and dots -------------------------------------------

// Coverage masks of the small dots, value out of 256 (0 leaves the pixel).
constexpr uint16_t plot_2X2[4] = {128, 128, 128, 128};
constexpr uint16_t plot_3X3[9] = {80, 200, 80, 200, 256, 200, 80, 200, 80};
constexpr uint16_t plot_4X4[16] = {70,  180, 180, 70,  200, 256, 256, 200,
                                   200, 256, 256, 200, 70,  180, 180, 70};
constexpr uint16_t plot_5X5[25] = {0,   0,   200, 0,   0,   0,   200, 256, 200, 0,   200, 256, 256,
                                   256, 200, 0,   200, 256, 200, 0,   0,   0,   200, 0,   0};
constexpr const uint16_t* plots[6] = {nullptr, nullptr, plot_2X2, plot_3X3, plot_4X4, plot_5X5};

// Solid disc of diameter n with its box's top-left pixel at (x - n/2, y - n/2):
// pixel (j, i) of the box gets the colour when (h - j)^2 + (h - i)^2 <= n*n/4.
template <class F>
void disc_dot(const PGLSURFACE* s, int x, int y, int n, typename F::pixel_t c) {
  if (n <= 0) return;
  const int h = n >> 1;
  const int64_t limit = (static_cast<int64_t>(n) * n) >> 2;
  for (int i = 0; i < n; ++i) {
    const int64_t di = h - i;
    typename F::pixel_t* row = pixel_at<F>(s, x - h, y - h + i);
    for (int j = 0; j < n; ++j) {
      const int64_t dj = h - j;
      if (dj * dj + di * di <= limit) row[j] = c;
    }
  }
}

// Anti-aliased dot: the masks for diameters 2 to 5, the disc otherwise.
template <class F>
void smooth_dot(const PGLSURFACE* s, int x, int y, int n, typename F::pixel_t c) {
  if (n >= 2 && n < 6) {
    const uint16_t* mask = plots[n];
    const int h = n >> 1;
    const uint32_t cr = F::red(c), cg = F::green(c), cb = F::blue(c);
    for (int i = 0; i < n; ++i) {
      typename F::pixel_t* row = pixel_at<F>(s, x - h, y - h + i);
      for (int j = 0; j < n; ++j) {
        const uint32_t m = mask[i * n + j];
        if (!m) continue;
        const typename F::pixel_t d = row[j];
        const uint32_t im = 256 - m;
        row[j] = F::pack((m * cr + im * F::red(d)) >> 8, (m * cg + im * F::green(d)) >> 8,
                         (m * cb + im * F::blue(d)) >> 8);
      }
    }
    return;
  }
  disc_dot<F>(s, x, y, n, c);
}

// Anti-aliased cross-sections. With e = (major >> 1) - error, f = |e| and
// g = major - f, the two outer pixels get colour weights g and f (their sum
// is one pixel) and the ones between are solid. e >= 0: the line passes on
// the + side of P.
template <class F, int Cls, bool Dashed>
void smooth_segment(int x0, int y0, int x1, int y1, int width, unsigned color, short pattern,
                    PGLCTX* ctx) {
  using pixel_t = typename F::pixel_t;
  const PGLSURFACE* s = ctx->draw_surface;
  const pixel_t c = static_cast<pixel_t>(color);
  if (!Dashed && (Cls == kW3 || Cls == kWx)) smooth_dot<F>(s, x0, y0, width, c);
  const WalkSetup w = setup_walk(x0, y0, x1, y1, Cls == kW2);
  if (w.major == 0) return;
  const ptrdiff_t across = across_bytes(s, w, F::bytes_per_pixel);
  const CoverageMix<F> mixer(c, static_cast<uint32_t>(w.major));
  const int half = w.major >> 1;
  const int h = width >> 1;
  const uint16_t pat = static_cast<uint16_t>(pattern);
  uint16_t m = ctx->stipple_phase;
  auto at = [&](pixel_t* p, int k) { return offset_pixel<F>(p, across * k); };
  run_walk<F>(s, w, [&](int, pixel_t* p, int err) {
    if (Dashed) {
      m = next_dash_mask(m);
      if (!(pat & m)) return;
    }
    const int e = half - err;
    const uint32_t f = static_cast<uint32_t>(e < 0 ? -e : e);
    const uint32_t g = static_cast<uint32_t>(w.major) - f;
    if (Cls == kW1) {
      mixer.mix(p, g);
      mixer.mix(at(p, e >= 0 ? 1 : -1), f);
    } else if (Cls == kW2) {
      if (e >= 0) {
        mixer.mix(p, g);
        *at(p, 1) = c;
        mixer.mix(at(p, 2), f);
      } else {
        mixer.mix(at(p, -1), f);
        *p = c;
        mixer.mix(at(p, 1), g);
      }
    } else if (Cls == kW3) {
      if (e >= 0) {
        mixer.mix(at(p, -1), g);
        *p = c;
        *at(p, 1) = c;
        mixer.mix(at(p, 2), f);
      } else {
        mixer.mix(at(p, -2), f);
        *at(p, -1) = c;
        *p = c;
        mixer.mix(at(p, 1), g);
      }
    } else {
      if (e >= 0) {
        mixer.mix(at(p, h + 1 - width), g);
        pixel_t* q = at(p, h + 2 - width);
        for (int k = h + 2 - width; k <= h; ++k, q = offset_pixel<F>(q, across)) *q = c;
        mixer.mix(at(p, h + 1), f);
      } else {
        mixer.mix(at(p, h - width), f);
        pixel_t* q = at(p, h - width + 1);
        for (int k = h - width + 1; k <= h - 1; ++k, q = offset_pixel<F>(q, across)) *q = c;
        mixer.mix(at(p, h), g);
      }
    }
  });
  if (Dashed) ctx->stipple_phase = m;
}

// ---- segment routine types ----------------------------------------------------

using SegmentFn = void (*)(int x0, int y0, int x1, int y1, int width, unsigned color, short pattern,
                           PGLCTX* ctx);
using BlendSegmentFn = void (*)(int x0, int y0, int x1, int y1, int px, int py, int width,
                                unsigned color, short pattern, PGLCTX* ctx);

inline void nop_segment(int, int, int, int, int, unsigned, short, PGLCTX*) {}
inline void nop_blend_segment(int, int, int, int, int, int, int, unsigned, short, PGLCTX*) {}

// ---- clipping -----------------------------------------------------------------

// Clip box, bounds inclusive.
struct ClipBox {
  int xmin, ymin, xmax, ymax;
  bool empty() const { return xmin > xmax || ymin > ymax; }
};

// The drawable box of the context shrunk by an inset on every side.
inline ClipBox inset_box(const PGLCTX* ctx, int inset) {
  const PGLBOX b = pgl_draw_box(ctx);
  ClipBox c;
  c.xmin = b.x + inset;
  c.ymin = b.y + inset;
  c.xmax = b.x + b.w - 1 - inset;
  c.ymax = b.y + b.h - 1 - inset;
  if (b.w == 0 || b.h == 0) c.xmax = c.xmin - 1;
  return c;
}

inline int outcode(const ClipBox& b, int x, int y) {
  int c = 0;
  if (x < b.xmin) {
    c = 1;
  } else if (x > b.xmax) {
    c = 2;
  }
  if (y < b.ymin) {
    c |= 4;
  } else if (y > b.ymax) {
    c |= 8;
  }
  return c;
}

// Cohen-Sutherland in integers with 64-bit intermediates (the products of
// 16-bit vertices plus the raster position exceed 32 bits). Returns false
// when the segment lies outside the box.
//
// The end points are taken in a fixed order (smaller x, then smaller y,
// first) so that truncation lands on the same pixels whichever way round the
// caller gave the segment; they are handed back in the caller's order.
inline bool clip_ordered(const ClipBox& b, int& x0, int& y0, int& x1, int& y1);

// a * b / c truncated toward zero, for c != 0 and |b| <= |c| (the result lies
// between 0 and a). a and b are differences of two ints (up to 33 bits):
// their product fits 64 bits unless both are beyond 31 bits, which only the
// exported clip helpers can be given.
inline int64_t mul_div(int64_t a, int64_t b, int64_t c) {
  const int64_t lim = int64_t(1) << 31;
  if (a > -lim && a < lim && b > -lim && b < lim) return a * b / c;
#ifdef __SIZEOF_INT128__
  return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
#else
  return static_cast<int64_t>(static_cast<long double>(a) * b / c);
#endif
}

inline bool clip_segment(const ClipBox& b, int& x0, int& y0, int& x1, int& y1) {
  if (x1 < x0 || (x1 == x0 && y1 < y0)) return clip_ordered(b, x1, y1, x0, y0);
  return clip_ordered(b, x0, y0, x1, y1);
}

inline bool clip_ordered(const ClipBox& b, int& x0, int& y0, int& x1, int& y1) {
  if (b.empty()) return false;
  // Each pass moves one end point onto a border; a few passes settle any
  // segment, the bound only guards against truncation ping-pong.
  for (int pass = 0; pass < 16; ++pass) {
    const int c0 = outcode(b, x0, y0);
    const int c1 = outcode(b, x1, y1);
    if (!(c0 | c1)) return true;
    if (c0 & c1) return false;
    const bool first = c0 != 0;
    const int c = first ? c0 : c1;
    int& x = first ? x0 : x1;
    int& y = first ? y0 : y1;
    if (x0 == x1) {
      y = y < b.ymin ? b.ymin : (y > b.ymax ? b.ymax : y);
    } else if (y0 == y1) {
      x = x < b.xmin ? b.xmin : (x > b.xmax ? b.xmax : x);
    } else if (c & 3) {
      // nx lies between x0 and x1 (the segment crosses the border).
      const int nx = (c & 1) ? b.xmin : b.xmax;
      const int64_t ny = y0 + mul_div(int64_t(y1) - y0, int64_t(nx) - x0, int64_t(x1) - x0);
      x = nx;
      y = static_cast<int>(ny);
    } else {
      const int ny = (c & 4) ? b.ymin : b.ymax;
      const int64_t nx = x0 + mul_div(int64_t(x1) - x0, int64_t(ny) - y0, int64_t(y1) - y0);
      y = ny;
      x = static_cast<int>(nx);
    }
  }
  return false;
}

}  // namespace
}  // namespace pgl
