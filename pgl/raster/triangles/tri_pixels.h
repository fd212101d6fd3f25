// Pixel work of the triangle family, one template per kernel over the format
// traits of raster_format.h:
//  - SolidSink: spans in the colour, a plain overwrite (alpha byte included
//    on ARGB8888);
//  - BlendSink: spans blended by the colour's alpha, (s*a + d*(255-a)) >> 8
//    per channel, ARGB8888 results opaque;
//  - SmoothSink: solid spans plus the anti-aliased outline edges (EdgePlot).
//
// Internal header (anonymous namespace inside pgl).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pgl/pgl_internal.h"
#include "pgl/raster/pixel_kernels.h"
#include "pgl/raster/raster_format.h"
#include "pgl/raster/triangles/tri_edge.h"
#include "pgl/raster/triangles/tri_walk.h"

namespace pgl {
namespace {
namespace tri {

// Stores c into [p, end) (the shared run fill of pixel_kernels.h).
template <class T>
inline void fill_pixels(T* p, T* end, T c) {
  kern::fill_values<T>(p, static_cast<int32_t>(end - p), c);
}

// Blends colour c by alpha a into [p, end): for every pixel exactly
// F::blend(c, *p, a), stored opaque (the shared run blend of pixel_kernels.h).
template <class F>
inline void blend_pixels(typename F::pixel_t* p, typename F::pixel_t* end,
                         typename F::pixel_t c, uint32_t a) {
  kern::blend_run<F>(p, static_cast<int32_t>(end - p), c, a);
}

// Rows of the draw surface by the row rule: row y at row0 + y * stride.
template <class F>
struct Target {
  using pixel_t = typename F::pixel_t;
  unsigned char* row0;
  int32_t stride;

  explicit Target(const PGLSURFACE* s) : row0(pgl_row_address(s, 0)), stride(s->stride) {}
  pixel_t* row(int32_t y) const {
    return reinterpret_cast<pixel_t*>(row0 + static_cast<ptrdiff_t>(y) * stride);
  }
};

template <class F>
struct SolidSink {
  using pixel_t = typename F::pixel_t;
  Target<F> t;
  pixel_t c;

  SolidSink(const PGLSURFACE* s, uint32_t color) : t(s), c(F::solid(color)) {}
  void span(int32_t y, int32_t x0, int32_t x1) {
    pixel_t* p = t.row(y);
    fill_pixels(p + x0, p + x1, c);
  }
  void edge(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
};

template <class F>
struct BlendSink {
  using pixel_t = typename F::pixel_t;
  Target<F> t;
  pixel_t c;
  uint32_t a;

  BlendSink(const PGLSURFACE* s, uint32_t color)
      : t(s), c(F::solid(color)), a(F::alpha(color)) {}
  void span(int32_t y, int32_t x0, int32_t x1) {
    pixel_t* p = t.row(y);
    blend_pixels<F>(p + x0, p + x1, c, a);
  }
  void edge(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
};

// Pixels of one anti-aliased edge: solid pixels get the colour unchanged,
// weighted ones the coverage mix of raster_format.h (w of L).
template <class F>
struct EdgePlot {
  using pixel_t = typename F::pixel_t;
  const Target<F>& t;
  pixel_t c;
  CoverageMix<F> mixer;

  EdgePlot(const Target<F>& target, pixel_t color) : t(target), c(color), mixer(color, 1) {}
  void begin(int32_t l) { mixer.set_length(static_cast<uint32_t>(l)); }
  void solid(int32_t x, int32_t y) { t.row(y)[x] = c; }
  void weighted(int32_t x, int32_t y, int32_t w) {
    mixer.mix(t.row(y) + x, static_cast<uint32_t>(w));
  }
};

template <class F>
struct SmoothSink : SolidSink<F> {
  Clip clip;

  SmoothSink(const PGLSURFACE* s, uint32_t color, const Clip& c)
      : SolidSink<F>(s, color), clip(c) {}
  void edge(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t xo, int32_t yo) {
    EdgePlot<F> plot(this->t, this->c);
    bline(clip, xa, ya, xb, yb, xo, yo, plot);
  }
};

// The drawable clip bounds of a context for an entry of format F; false when
// nothing can be drawn (no surface, an empty box, or a surface whose pixel
// width is not the entry's, as when an entry is called directly).
template <class F>
inline bool clip_of(const PGLCTX* ctx, Clip* c) {
  if (!ctx || !ctx->draw_surface) return false;
  if (ctx->draw_surface->bytes_per_pixel != static_cast<uint32_t>(F::bytes_per_pixel)) {
    return false;
  }
  const PGLBOX b = pgl_draw_box(ctx);
  if (b.w <= 0 || b.h <= 0) return false;
  *c = Clip{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
  return true;
}

enum class Variant { plain, smooth, blend };

// One triangle-family draw call of format F and variant V.
template <class F, Variant V>
inline void draw_call(PGLCTX* ctx, int count, const short* v, Prim prim) {
  if (count < 3 || v == nullptr) return;
  Clip c;
  if (!clip_of<F>(ctx, &c)) return;
  const PGLSURFACE* s = ctx->draw_surface;
  const int32_t rx = ctx->raster_x, ry = ctx->raster_y;
  if (V == Variant::plain) {
    SolidSink<F> sink(s, ctx->color);
    draw(prim, false, c, rx, ry, count, v, sink);
  } else if (V == Variant::blend) {
    BlendSink<F> sink(s, ctx->color);
    draw(prim, false, c, rx, ry, count, v, sink);
  } else {
    SmoothSink<F> sink(s, ctx->color, c);
    draw(prim, true, c, rx, ry, count, v, sink);
  }
}

}  // namespace tri
}  // namespace
}  // namespace pgl
