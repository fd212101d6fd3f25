// Point entries of RasterTable (mode 0; one routine fills the plain, Smth and
// Blend slots): every vertex plus the raster position becomes a point in the
// colour, stored as a plain overwrite (never blended, never smoothed).
//
// A point of size n covers [X, X + n) x [Y, Y + n) and is drawn only when
// box x <= X, X + n <= box right, box y <= Y and Y + n <= box bottom (box
// right and bottom being the box's last column and row): with the size 1 that
// every context has, a point on the box's last column or last row is not
// drawn. Stored images rely on that, so it stays.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"
#include "pgl/raster/raster_format.h"

namespace pgl {
namespace {

template <class F>
void draw_points(PGLCTX* ctx, int count, const short* v) {
  using pixel_t = typename F::pixel_t;
  if (!ctx || !v || count <= 0 || !ctx->draw_surface) return;
  const PGLSURFACE* s = ctx->draw_surface;
  if (s->bytes_per_pixel != static_cast<uint32_t>(F::bytes_per_pixel)) return;
  const PGLBOX b = pgl_draw_box(ctx);
  if (b.w <= 0 || b.h <= 0) return;
  const int32_t L = b.x, R = b.x + b.w - 1, T = b.y, B = b.y + b.h - 1;
  const int32_t n = ctx->point_size;
  const int32_t rx = ctx->raster_x, ry = ctx->raster_y;
  const pixel_t c = F::solid(ctx->color);
  unsigned char* row0 = pgl_row_address(s, 0);
  const ptrdiff_t stride = s->stride;
  if (n == 1) {
    // L <= X < R and T <= Y < B as one unsigned compare each, from the
    // box's corner (no coordinate of shorts plus the raster offset
    // overflows 32 bits).
    const uint32_t w = uint32_t(R - L), h = uint32_t(B - T);
    if (R <= L || B <= T) return;
    unsigned char* corner = row0 + ptrdiff_t(T) * stride + ptrdiff_t(L) * ptrdiff_t(sizeof(pixel_t));
    const int32_t ox = rx - L, oy = ry - T;
    // Many points: the rows' offsets from a table in the context's scratch
    // block (a load instead of a multiplication per point).
    if (count >= int(h) && ctx->scratch && size_t(h) * sizeof(ptrdiff_t) <= size_t(ctx->scratch_size)) {
      ptrdiff_t* rows = static_cast<ptrdiff_t*>(ctx->scratch);
      for (uint32_t y = 0; y < h; ++y) rows[y] = ptrdiff_t(y) * stride;
#pragma GCC unroll 4
      for (int k = 0; k < count; ++k) {
        const uint32_t x = uint32_t(v[2 * k] + ox), y = uint32_t(v[2 * k + 1] + oy);
        if (x < w && y < h) reinterpret_cast<pixel_t*>(corner + rows[y])[x] = c;
      }
      return;
    }
    for (int k = 0; k < count; ++k) {
      const uint32_t x = uint32_t(v[2 * k] + ox), y = uint32_t(v[2 * k + 1] + oy);
      if (x < w && y < h) reinterpret_cast<pixel_t*>(corner + ptrdiff_t(y) * stride)[x] = c;
    }
    return;
  }
  for (int k = 0; k < count; ++k) {
    const short* p = v + 2 * size_t(k);
    const int32_t X = p[0] + rx, Y = p[1] + ry;
    if (!(L <= X && X + n <= R && T <= Y && Y + n <= B)) continue;
    if (n == 1) {
      reinterpret_cast<pixel_t*>(row0 + Y * stride)[X] = c;
      continue;
    }
    for (int32_t y = Y; y < Y + n; ++y) {
      pixel_t* q = reinterpret_cast<pixel_t*>(row0 + y * stride) + X;
      std::fill(q, q + n, c);
    }
  }
}

}  // namespace
}  // namespace pgl

extern "C" {

void Raster_drawPointsToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_points<pgl::FormatRGB565>(c, n, v);
}
void Raster_drawPointsToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_points<pgl::FormatARGB8888>(c, n, v);
}

}  // extern "C"
