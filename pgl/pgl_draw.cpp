// Drawing side of the software renderer: the dispatch tables, draw arrays,
// draw pixels, the surface copy, the clear and the texture sampler.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"
#include "pgl/raster/raster_format.h"
#include "platform/bs/bs.h"

// One row per surface format; entry = mode * 3 + {plain, Smth, Blend}.
#define PGL_RASTER_ROW(F)                                                                          \
  {                                                                                                \
    Raster_drawPointsTo##F, Raster_drawPointsTo##F, Raster_drawPointsTo##F, Raster_drawLinesTo##F, \
        Raster_drawLinesSmthTo##F, Raster_drawLinesBlendTo##F, Raster_drawPolyLineTo##F,           \
        Raster_drawPolyLineSmthTo##F, Raster_drawPolyLineBlendTo##F, Raster_drawTrianglesTo##F,    \
        Raster_drawTrianglesSmthTo##F, Raster_drawTrianglesBlendTo##F,                             \
        Raster_drawTriangleStripTo##F, Raster_drawTriangleStripSmthTo##F,                          \
        Raster_drawTriangleStripBlendTo##F, Raster_drawTriangleFanTo##F,                           \
        Raster_drawTriangleFanSmthTo##F, Raster_drawTriangleFanBlendTo##F, Raster_drawQuadsTo##F,  \
        Raster_drawQuadsSmthTo##F, Raster_drawQuadsBlendTo##F, Raster_drawQuadStripTo##F,          \
        Raster_drawQuadStripSmthTo##F, Raster_drawQuadStripBlendTo##F, Raster_drawPolygonTo##F,    \
        Raster_drawPolygonSmthTo##F, Raster_drawPolygonBlendTo##F                                  \
  }

extern "C" {

const PGLRasterFunc RasterTable[4][PGL_RASTER_SLOTS] = {
    PGL_RASTER_ROW(RGB565),
    {},
    PGL_RASTER_ROW(ARGB8888),
    {},
};

const PGLPixelFunc PixelTable[4][PGL_PIXEL_SLOTS] = {
    {Raster_drawBitmapToRGB565, Raster_drawBitmapBlendToRGB565, nullptr},
    {nullptr, nullptr, nullptr},
    {Raster_drawBitmapToARGB8888, Raster_drawBitmapBlendToARGB8888, nullptr},
    {nullptr, nullptr, nullptr},
};

const int PixelParam[10] = {16, 24, 32, -1, 1, 4, 8, 35, 34, 33};

uint32_t _convert_ARGB1555_2_RGB565(uint16_t v) { return pgl::FormatRGB565::from_1555(v); }

uint32_t _convert_ARGB1555_2_RGB888(uint16_t v) {
  (void)v;
  bs_assert(!"no RGB888 texel conversion");
  return 0xFFFFFFFFu;
}

uint32_t _convert_ARGB1555_2_ARGB8888(uint16_t v) { return pgl::FormatARGB8888::from_1555(v); }

uint32_t _convert_ARGB1555_2_ARGB1555(uint16_t v) { return v & 0xFFFFu; }

const PGLSampleFunc SampleTable[10] = {
    _convert_ARGB1555_2_RGB565,
    _convert_ARGB1555_2_RGB888,
    _convert_ARGB1555_2_ARGB8888,
    _convert_ARGB1555_2_ARGB1555,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int get_raster_offset(const PGLCTX* ctx, int mode) {
  const uint32_t f = ctx->flags;
  int variant = 0;
  if (f & (1u << PGL_BLEND)) {
    variant = 2;
  } else if (mode == PGL_LINES || mode == PGL_LINE_STRIP) {
    variant = (f & (1u << PGL_LINE_SMOOTH)) ? 1 : 0;
  } else {
    variant = ((f & (1u << PGL_POLYGON_SMOOTH)) && !(f & (1u << PGL_NO_POLYGON_SMOOTH))) ? 1 : 0;
  }
  return mode * 3 + variant;
}

int get_pixel_offset(const PGLCTX* ctx) { return (ctx->flags & (1u << PGL_BLEND)) ? 1 : 0; }

void pglDrawArrays(PGLCTX* ctx, int mode, int first, int count, const short* vertices) {
  if (!ctx || !vertices) return;
  const PGLSURFACE* s = ctx->draw_surface;
  bs_assert(s != nullptr);
  if (!s) return;
  if (first < 0 || count < 0) return;  // would read before the array
  if (mode < 0 || mode > PGL_POLYGON) return;
  if ((unsigned)s->format > PF_R5G5B5A1) {
    bs_assert((unsigned)s->format <= PF_R5G5B5A1);
    return;
  }
  const PGLRasterFunc fn = RasterTable[s->format][get_raster_offset(ctx, mode)];
  if (!fn) return;
  if (pgl_draw_box(ctx).w == 0) return;  // nothing of the surface is drawable
  fn(ctx, count, vertices + 2 * (ptrdiff_t)first);
}

namespace {

// The context's state is the one its last dot was validated against.
inline bool dot_current(const PGLCTX* ctx) {
  const PGLDotState& d = ctx->dot;
  const PGLSURFACE* s = ctx->draw_surface;
  return d.put && s == d.surface && s->pixels == d.pixels && s->stride == d.stride && s->width == d.width &&
         s->height == d.height && s->format == d.format && ctx->flags == d.flags && ctx->color == d.color &&
         ctx->scissor_x == d.scissor_x && ctx->scissor_y == d.scissor_y && ctx->scissor_w == d.scissor_w &&
         ctx->scissor_h == d.scissor_h;
}

// A dot of a validated state: the mask's top bit selects the pixel at the
// raster position, drawn when the drawable box holds it.
inline void draw_dot(const PGLCTX* ctx, unsigned char bits) {
  const PGLDotState& d = ctx->dot;
  const int x = (int16_t)(uint16_t)ctx->raster_x, y = (int16_t)(uint16_t)ctx->raster_y;
  if (!(bits & 0x80u) || x < d.box_x0 || y < d.box_y0 || x >= d.box_x1 || y >= d.box_y1) return;
  unsigned char* const p = pgl_pixel_address(ctx->draw_surface, x, y);
  if (d.store_bytes == 4) {
    const uint32_t v = d.colour;
    memcpy(p, &v, 4);
  } else if (d.store_bytes == 2) {
    const uint16_t v = (uint16_t)d.colour;
    memcpy(p, &v, 2);
  } else {
    d.put(p, d.colour, d.alpha);
  }
}

}  // namespace

void pglDrawPixels(PGLCTX* ctx, unsigned short width, unsigned short height, PGLPFMT kind,
                   const void* pixels) {
  if (!ctx || !pixels) return;
  if (width == 1 && height == 1 && kind == PF_MASK1 && dot_current(ctx)) {
    draw_dot(ctx, *static_cast<const unsigned char*>(pixels));
    return;
  }
  // Sizes travel on as signed 16-bit values.
  if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF) {
    ctx->error = 1;
    return;
  }
  if ((unsigned)kind > PF_GRAY8) {
    ctx->error = 1;
    return;
  }
  const PGLSURFACE* s = ctx->draw_surface;
  bs_assert(s != nullptr);
  if (!s || (unsigned)s->format > PF_R5G5B5A1) {
    bs_assert(!s || (unsigned)s->format <= PF_R5G5B5A1);
    ctx->error = 1;
    return;
  }
  const PGLPixelFunc fn = PixelTable[s->format][get_pixel_offset(ctx)];
  const int code = PixelParam[kind];
  if (!fn || code < 0) {
    ctx->error = 1;
    return;
  }
  const PGLBOX box = pgl_draw_box(ctx);
  if (box.w == 0) return;
  if (code == 1 && width == 1 && height == 1) {
    // A dot: the table's member for it, without the way through the table;
    // the state is kept for the dots that follow.
    if (s->format == PF_R5G6B5 || s->format == PF_A8R8G8B8) {
      pgl_prepare_dot(ctx, box, get_pixel_offset(ctx) == 1);
      if (ctx->dot.put) {
        draw_dot(ctx, *static_cast<const unsigned char*>(pixels));
        return;
      }
    }
    pgl_draw_mask_dot(ctx, box, (int16_t)(uint16_t)ctx->raster_x, (int16_t)(uint16_t)ctx->raster_y,
                      *static_cast<const unsigned char*>(pixels), get_pixel_offset(ctx) == 1);
    return;
  }
  short position[2] = {0, 0};
  const short size[2] = {(short)width, (short)height};
  fn(ctx, code, position, size, pixels, nullptr);
}

int pgl_blit_surface(PGLSURFACE* dst, const short position[2], PGLSURFACE* src,
                     const short rectangle[4]) {
  if (!dst || !src || !position || !rectangle) return 0;
  if (!dst->pixels || !src->pixels || dst->width == 0 || src->width == 0 || dst->height == 0 ||
      src->height == 0) {
    return 0;
  }
  int dx = position[0], dy = position[1];
  int sx = rectangle[0], sy = rectangle[1], w = rectangle[2], h = rectangle[3];
  // A negative start on either side moves the other side by as much.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  if (sx >= src->width || sy >= src->height || dx >= dst->width || dy >= dst->height) return 0;
  w = std::min(w, src->width - sx);
  h = std::min(h, src->height - sy);
  w = std::min(w, dst->width - dx);
  h = std::min(h, dst->height - dy);
  if (src->format != dst->format) return 0;
  if (w <= 0 || h <= 0) return 1;
  const size_t bytes = (size_t)w * src->bytes_per_pixel;
  // Overlap within one block: when the copy moves down the image, take the
  // rows from the bottom so that no source row is overwritten before it is
  // read (whatever the stride's sign); memmove handles overlap within a row.
  const bool backwards = src->pixels == dst->pixels && dy > sy;
  for (int i = 0; i < h; ++i) {
    const int r = backwards ? h - 1 - i : i;
    memmove(pgl_pixel_address(dst, dx, dy + r), pgl_pixel_address(src, sx, sy + r), bytes);
  }
  return 1;
}

void pglDrawSurface(PGLCTX* ctx, short dx, short dy, PGLSURFACE* source, short sx, short sy,
                    short w, short h) {
  if (!ctx) return;
  bs_assert(ctx->draw_surface != nullptr);
  if (!ctx->draw_surface || !source) {
    ctx->error = 1;
    return;
  }
  const short position[2] = {dx, dy};
  const short rectangle[4] = {sx, sy, w, h};
  if (!pgl_blit_surface(ctx->draw_surface, position, source, rectangle)) ctx->error = 1;
}

}  // extern "C"

namespace {

// 32 bytes of a repeated pixel word; GCC/Clang vector extension (SSE or NEON).
typedef uint32_t Fill32 __attribute__((vector_size(32), aligned(32), may_alias));

#if defined(__x86_64__)
// 128 bytes a step in 32-byte stores, for CPUs with AVX2.
__attribute__((target("avx2"))) void fill_avx2(Fill32* q, size_t vectors, uint32_t word) {
  const Fill32 v = {word, word, word, word, word, word, word, word};
  for (; vectors >= 4; vectors -= 4, q += 4) {
    q[0] = v;
    q[1] = v;
    q[2] = v;
    q[3] = v;
  }
  while (vectors--) *q++ = v;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Fills n pixels of one word from p (aligned to the pixel size): single
// pixels up to the alignment of the wide stores, wide stores, then the
// tail. An aligned address is a whole number of pixels from p, so the
// pattern stays in phase.
template <class T>
void fill_span(T* p, size_t n, T value) {
  uint32_t word = value;
  if (sizeof(T) == 2) word |= word << 16;
#if defined(__x86_64__)
  // Long spans: 32-byte stores four at a time where the CPU has AVX2, else
  // the string store, which writes whole lines without reading them first;
  // either reaches memset's bandwidth for any pattern.
  if (n * sizeof(T) >= 2048 && has_avx2()) {
    while (reinterpret_cast<uintptr_t>(p) & 31) {
      *p++ = value;
      --n;
    }
    constexpr size_t per = 32 / sizeof(T);
    fill_avx2(reinterpret_cast<Fill32*>(p), n / per, word);
    p += n - n % per;
    n %= per;
    while (n--) *p++ = value;
    return;
  }
  if (n * sizeof(T) >= 2048) {
    while (reinterpret_cast<uintptr_t>(p) & 7) {
      *p++ = value;
      --n;
    }
    const uint64_t pattern = (uint64_t)word << 32 | word;
    size_t quads = n * sizeof(T) / 8;
    void* dst = p;
    __asm__ volatile("rep stosq" : "+D"(dst), "+c"(quads) : "a"(pattern) : "memory");
    p = static_cast<T*>(dst);
    n %= 8 / sizeof(T);
    while (n--) *p++ = value;
    return;
  }
#endif
  while (n && (reinterpret_cast<uintptr_t>(p) & 31)) {
    *p++ = value;
    --n;
  }
  const Fill32 v = {word, word, word, word, word, word, word, word};
  constexpr size_t per = 32 / sizeof(T);
  Fill32* q = reinterpret_cast<Fill32*>(p);
  for (; n >= per; n -= per) *q++ = v;
  p = reinterpret_cast<T*>(q);
  while (n--) *p++ = value;
}

template <class T>
void fill_rows(PGLSURFACE* s, T value) {
  const size_t row_bytes = (size_t)s->width * sizeof(T);
  const size_t abs_stride = (size_t)(s->stride < 0 ? -(int64_t)s->stride : s->stride);
  // A word whose bytes are all equal (black, white, grey) is a memset.
  const bool bytewise =
      sizeof(T) == 2 ? (value >> 8) == (value & 0xFF) : value == (T)((value & 0xFF) * 0x01010101u);
  if (abs_stride == row_bytes) {
    const size_t bytes = row_bytes * s->height;
    if (bytewise) {
      memset(s->pixels, value & 0xFF, bytes);
    } else {
      fill_span(reinterpret_cast<T*>(s->pixels), bytes / sizeof(T), value);
    }
    return;
  }
  // Padded rows: each row's pixels, the padding after them stays as it was.
  for (int y = 0; y < s->height; ++y) {
    unsigned char* row = s->pixels + abs_stride * (size_t)y;
    if (bytewise) {
      memset(row, value & 0xFF, row_bytes);
    } else {
      fill_span(reinterpret_cast<T*>(row), s->width, value);
    }
  }
}

}  // namespace

extern "C" void pglClear(PGLCTX* ctx, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a) {
  if (!ctx) return;
  PGLSURFACE* s = ctx->draw_surface;
  bs_assert(s != nullptr);
  if (!s || !s->pixels || s->width == 0 || s->height == 0) return;
  if (s->format == PF_R5G6B5) {
    fill_rows<uint16_t>(s, pgl::FormatRGB565::pack(r, g, b));
  } else if (s->format == PF_A8R8G8B8) {
    fill_rows<uint32_t>(s, pgl::FormatARGB8888::pack_argb(a, r, g, b));
  } else {
    // A 32-bit word per pixel would run past the rows of 2- and 3-byte formats.
    bs_assert(s->format == PF_R5G6B5 || s->format == PF_A8R8G8B8);
  }
}

extern "C" uint32_t _pgl_sample_surface(PGLSURFACE* texture, int x, int y, unsigned int kind) {
  bs_assert(texture != nullptr);
  if (!texture) return 0xFFFFFFFFu;
  bs_assert(x >= 0 && y >= 0);
  bs_assert(kind <= 9);
  bs_assert(texture->format == PF_R5G5B5A1);
  bs_assert(x < texture->width && y < texture->height);
  if (x < 0 || y < 0 || kind > 9 || texture->format != PF_R5G5B5A1 || !texture->pixels ||
      x >= texture->width || y >= texture->height) {
    return 0xFFFFFFFFu;
  }
  uint16_t texel;
  memcpy(&texel, pgl_pixel_address(texture, x, y), sizeof(texel));
  const PGLSampleFunc conv = SampleTable[kind];
  return conv ? conv(texel) : 0xFFFFFFFFu;
}
