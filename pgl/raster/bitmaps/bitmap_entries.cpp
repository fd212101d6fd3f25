// Bitmap dispatchers of PixelTable: plain and blended drawing for RGB565 and
// ARGB8888 surfaces.
//
// A dispatcher adds the raster position to the caller's position (16-bit
// wrap, written back), refuses what cannot be drawn, picks the member slot of
// the code from refIndex and the member from the unclipped half of its table
// when the bitmap lies wholly inside the drawable box, else from the clipped
// half. Two table look-ups, no branch on the code.
//
// Refused, with the context's sticky error set and nothing drawn: a width or
// height of 0 or less (sizes of 32768 and more arrive negative), and a grey
// mask (codes 33-35) through a plain dispatcher, since grey masks are only
// drawn blended. Codes outside 0..39 and codes without a member draw nothing.
#include <stdint.h>

#include "pgl/raster/bitmaps/bitmap_members.h"
#include "pgl/raster/raster.h"

namespace pgl {
namespace {
namespace bmp {

enum { code_limit = 40, plain_half = 8, blend_half = 11 };

// Bitmap code -> member slot.
constexpr int8_t kPlainRefIndex[code_limit] = {
    0, 1, 6, 0, 2, 0, 0, 0, 3, 0,  // 0-9
    0, 0, 0, 0, 0, 0, 4, 0, 0, 0,  // 10-19
    0, 0, 0, 0, 7, 0, 0, 0, 0, 0,  // 20-29
    0, 0, 5, 0, 0, 0, 0, 0, 0, 0,  // 30-39: 33-35 have no plain member
};
constexpr int8_t kBlendRefIndex[code_limit] = {
    0, 1, 6, 0, 2, 0, 0, 0, 3, 0,    // 0-9
    0, 0, 0, 0, 0, 0, 4, 0, 0, 0,    // 10-19
    0, 0, 0, 0, 7, 0, 0, 0, 0, 0,    // 20-29
    0, 0, 5, 8, 9, 10, 0, 0, 0, 0,   // 30-39
};

// Member tables: the unclipped half, then the clipped twins in the same slots.
template <class F>
struct Members {
  static constexpr Member plain[2 * plain_half] = {
      nop,
      member<F, 1, false, false>,
      member<F, 4, false, false>,
      member<F, 8, false, false>,
      member<F, 16, false, false>,
      member<F, 32, false, false>,
      member<F, 2, false, false>,
      member<F, 24, false, false>,
      nop,
      member<F, 1, false, true>,
      member<F, 4, false, true>,
      member<F, 8, false, true>,
      member<F, 16, false, true>,
      member<F, 32, false, true>,
      member<F, 2, false, true>,
      member<F, 24, false, true>,
  };
  static constexpr Member blend[2 * blend_half] = {
      nop,
      member<F, 1, true, false>,
      member<F, 4, true, false>,
      member<F, 8, true, false>,
      member<F, 16, true, false>,
      member<F, 32, true, false>,
      member<F, 2, true, false>,
      member<F, 24, true, false>,
      member<F, 33, true, false>,
      member<F, 34, true, false>,
      member<F, 35, true, false>,
      nop,
      member<F, 1, true, true>,
      member<F, 4, true, true>,
      member<F, 8, true, true>,
      member<F, 16, true, true>,
      member<F, 32, true, true>,
      member<F, 2, true, true>,
      member<F, 24, true, true>,
      member<F, 33, true, true>,
      member<F, 34, true, true>,
      member<F, 35, true, true>,
  };
};

template <class F, bool Blend>
void dispatch(PGLCTX* ctx, int code, short position[2], const short size[2], const void* pixels,
              const unsigned int* palette) {
  if (!ctx || !position || !size) return;
  position[0] = static_cast<short>(static_cast<uint16_t>(static_cast<uint16_t>(position[0]) +
                                                         static_cast<uint16_t>(ctx->raster_x)));
  position[1] = static_cast<short>(static_cast<uint16_t>(static_cast<uint16_t>(position[1]) +
                                                         static_cast<uint16_t>(ctx->raster_y)));
  const PGLSURFACE* s = ctx->draw_surface;
  if (!s || !s->pixels || s->format != F::format) return;
  if (code < 0 || code >= code_limit || !pixels) return;
  const int x = position[0], y = position[1], w = size[0], h = size[1];
  if (w <= 0 || h <= 0 || (!Blend && code >= 33 && code <= 35)) {
    ctx->error = 1;
    return;
  }
  const PGLBOX box = pgl_draw_box(ctx);
  const bool inside = box.w > 0 && box.h > 0 && x >= box.x && y >= box.y &&
                      x + w <= box.x + box.w && y + h <= box.y + box.h;
  if (code == 1 && w == 1 && h == 1 && !palette) {
    // One pixel of a 1-bit mask in the context colour (a dot, a glyph's
    // speck): what its member does for that pixel, without the walk.
    if (inside && (*static_cast<const unsigned char*>(pixels) & 0x80u)) {
      using pixel_t = typename F::pixel_t;
      const pixel_t c = F::solid(ctx->color);
      put<F, Blend>(pixel_at<F>(s, x, y), c, colour_alpha<F>(ctx, c));
    }
    if (inside) return;
  }
  const int half = inside ? 0 : 1;
  const Member m = Blend ? Members<F>::blend[half * blend_half + kBlendRefIndex[code]]
                         : Members<F>::plain[half * plain_half + kPlainRefIndex[code]];
  m(ctx, position, size, pixels, palette);
}

}  // namespace bmp
}  // namespace
}  // namespace pgl

namespace pgl {
namespace {
namespace bmp {

template <class F, bool Blend>
void mask_dot(PGLCTX* ctx, const PGLBOX& box, int x, int y, unsigned char bits) {
  const bool inside = box.w > 0 && box.h > 0 && x >= box.x && y >= box.y && x < box.x + box.w && y < box.y + box.h;
  if (!inside || !(bits & 0x80u)) return;
  using pixel_t = typename F::pixel_t;
  const pixel_t c = F::solid(ctx->color);
  put<F, Blend>(pixel_at<F>(ctx->draw_surface, x, y), c, colour_alpha<F>(ctx, c));
}

}  // namespace bmp
}  // namespace
}  // namespace pgl

void pgl_draw_mask_dot(PGLCTX* ctx, const PGLBOX& box, int x, int y, unsigned char bits, bool blend) {
  using namespace pgl;
  if (ctx->draw_surface->format == PF_R5G6B5) {
    blend ? bmp::mask_dot<FormatRGB565, true>(ctx, box, x, y, bits)
          : bmp::mask_dot<FormatRGB565, false>(ctx, box, x, y, bits);
  } else if (ctx->draw_surface->format == PF_A8R8G8B8) {
    blend ? bmp::mask_dot<FormatARGB8888, true>(ctx, box, x, y, bits)
          : bmp::mask_dot<FormatARGB8888, false>(ctx, box, x, y, bits);
  }
}

namespace pgl {
namespace {
namespace bmp {

template <class F, bool Blend>
void dot_put(unsigned char* pixel, uint32_t colour, uint32_t alpha) {
  using pixel_t = typename F::pixel_t;
  put<F, Blend>(reinterpret_cast<pixel_t*>(pixel), static_cast<pixel_t>(colour), alpha);
}

template <class F>
void prepare_dot(PGLCTX* ctx, bool blend) {
  using pixel_t = typename F::pixel_t;
  const pixel_t c = F::solid(ctx->color);
  ctx->dot.colour = c;
  ctx->dot.alpha = colour_alpha<F>(ctx, c);
  ctx->dot.put = blend ? dot_put<F, true> : dot_put<F, false>;
  ctx->dot.store_bytes = blend ? 0u : static_cast<uint32_t>(sizeof(pixel_t));
}

}  // namespace bmp
}  // namespace
}  // namespace pgl

void pgl_prepare_dot(PGLCTX* ctx, const PGLBOX& box, bool blend) {
  using namespace pgl;
  PGLDotState& d = ctx->dot;
  const PGLSURFACE* s = ctx->draw_surface;
  d.put = nullptr;
  if (!s || box.w <= 0 || box.h <= 0) return;
  d.surface = s;
  d.pixels = s->pixels;
  d.stride = s->stride;
  d.width = s->width;
  d.height = s->height;
  d.format = s->format;
  d.scissor_x = ctx->scissor_x;
  d.scissor_y = ctx->scissor_y;
  d.scissor_w = ctx->scissor_w;
  d.scissor_h = ctx->scissor_h;
  d.flags = ctx->flags;
  d.color = ctx->color;
  d.box_x0 = box.x;
  d.box_y0 = box.y;
  d.box_x1 = box.x + box.w;
  d.box_y1 = box.y + box.h;
  if (s->format == PF_R5G6B5)
    bmp::prepare_dot<FormatRGB565>(ctx, blend);
  else if (s->format == PF_A8R8G8B8)
    bmp::prepare_dot<FormatARGB8888>(ctx, blend);
}

using pgl::FormatARGB8888;
using pgl::FormatRGB565;
using pgl::bmp::dispatch;

extern "C" {

void Raster_drawBitmapToRGB565(PGLCTX* ctx, int code, short position[2], const short size[2],
                               const void* pixels, const unsigned int* palette) {
  dispatch<FormatRGB565, false>(ctx, code, position, size, pixels, palette);
}
void Raster_drawBitmapBlendToRGB565(PGLCTX* ctx, int code, short position[2],
                                    const short size[2], const void* pixels,
                                    const unsigned int* palette) {
  dispatch<FormatRGB565, true>(ctx, code, position, size, pixels, palette);
}
void Raster_drawBitmapToARGB8888(PGLCTX* ctx, int code, short position[2], const short size[2],
                                 const void* pixels, const unsigned int* palette) {
  dispatch<FormatARGB8888, false>(ctx, code, position, size, pixels, palette);
}
void Raster_drawBitmapBlendToARGB8888(PGLCTX* ctx, int code, short position[2],
                                      const short size[2], const void* pixels,
                                      const unsigned int* palette) {
  dispatch<FormatARGB8888, true>(ctx, code, position, size, pixels, palette);
}

}  // extern "C"
