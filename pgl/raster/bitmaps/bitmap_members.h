// Bitmap members: one routine per source code, target format, blend state and
// clip state, reached only through the dispatchers' member tables
// (bitmap_entries.cpp).
//
// Source layouts (rows top to bottom, each starting on a byte boundary and
// using only the bytes its pixels need; multi-byte words little-endian):
//   1, 2   1 bit per pixel, bit 7 leftmost. Code 1: set bits in the context
//          colour, or with a palette {clear index, set index} in colour-table
//          entries (clear index 0: clear bits stay). Code 2: set bits in the
//          0xAARRGGBB word the palette points to.
//   4, 8   colour-table index, high nibble first; an entry of 0 is transparent.
//   16     1-5-5-5 word (bit 15 unread); the word 0 is transparent.
//   24     bytes R, G, B; all three 0 is transparent.
//   32     0xAARRGGBB; alpha 0 or colour 0 (opaque black too) is transparent.
//   33, 34, 35  8-, 4- and 2-bit grey levels: coverage with which the context
//          colour is blended (blended members only).
//
// Stored and blended values follow the renderer's conventions, which stored
// images rely on: the >> 8 blend (a = 255 leaves s - 1), blended ARGB8888
// pixels keep their own alpha byte, code 16 is never blended, code 24 blends by
// the context alpha only when the whole bitmap is inside the clip box (its
// clipped member stores), RGB565 members of codes 1, 2, 4 and 8 blend by the
// context alpha.
//
// Safety rules of this build:
//  - every colour-table index, the code-1 palette's two indexes included
//    (unsigned), is checked against the table's length; an index outside it
//    draws nothing for its pixels; a table built for the other pixel width is
//    read in this surface's width, bounded by its bytes;
//  - a clipped member visits only the part of the bitmap inside the drawable
//    box (the scissor box within the surface) and reads the source there.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "pgl/pgl_internal.h"
#include "pgl/raster/pixel_kernels.h"
#include "pgl/raster/raster_format.h"

namespace pgl {
namespace {
namespace bmp {

// Member signature: position of the bitmap's top-left pixel on the surface
// (raster position added), size, source bytes, palette or NULL.
using Member = void (*)(PGLCTX* ctx, const short* position, const short* size,
                        const void* pixels, const unsigned int* palette);

// Grey level to alpha.
const uint8_t GRAY_LEVEL4[16] = {0,   17,  34,  51,  68,  85,  102, 119,
                                 136, 153, 170, 187, 204, 221, 238, 255};
const uint8_t GRAY_LEVEL2[4] = {0, 85, 170, 255};

// Bytes one source row of a code takes for width w (w > 0).
inline size_t row_bytes(int code, int w) {
  const size_t n = static_cast<size_t>(w);
  switch (code) {
    case 1:
    case 2:
      return (n + 7) / 8;
    case 4:
    case 34:
      return (n + 1) / 2;
    case 8:
    case 33:
      return n;
    case 16:
      return 2 * n;
    case 24:
      return 3 * n;
    case 32:
      return 4 * n;
    case 35:
      return (n + 3) / 4;
    default:
      return 0;
  }
}

// The context's colour table read as entries of this format's width. A table
// keeps the packing of the surface bound when it was set, so after binding a
// surface of the other format it holds as many entries of this width as its
// bytes allow; no entry past them is read.
template <class F>
struct Table {
  const typename F::pixel_t* entries = nullptr;
  uint32_t size = 0;

  explicit Table(const PGLCTX* ctx) {
    const int n = pgl_color_table_entries(ctx, static_cast<int>(sizeof(typename F::pixel_t)));
    if (n > 0) {
      entries = static_cast<const typename F::pixel_t*>(ctx->color_table);
      size = static_cast<uint32_t>(n);
    }
  }
  bool valid() const { return entries != nullptr; }
  bool has(uint32_t i) const { return i < size; }
};

// Alpha by which a colour of the table, the palette word or the colour word is
// blended: its own alpha byte on ARGB8888, the context colour's on RGB565.
template <class F>
inline uint32_t colour_alpha(const PGLCTX* ctx, typename F::pixel_t c) {
  if (F::format == PF_A8R8G8B8) return static_cast<uint32_t>(c) >> 24;
  return ctx->color >> 24;
}

// The part of the bitmap a member draws, in bitmap columns and rows.
struct Visible {
  int c0, c1, r0, r1;
};

// Whole bitmap (unclipped members) or its intersection with the drawable box.
template <bool Clipped>
inline bool visible_part(const PGLCTX* ctx, int x, int y, int w, int h, Visible& v) {
  v = Visible{0, w - 1, 0, h - 1};
  if (!Clipped) return true;
  const PGLBOX box = pgl_draw_box(ctx);
  if (box.w <= 0 || box.h <= 0) return false;
  v.c0 = std::max(0, box.x - x);
  v.c1 = std::min(w - 1, box.x + box.w - 1 - x);
  v.r0 = std::max(0, box.y - y);
  v.r1 = std::min(h - 1, box.y + box.h - 1 - y);
  return v.c0 <= v.c1 && v.r0 <= v.r1;
}

// Asks for the next row's pixels while this one is drawn: glyphs and icons land
// anywhere on a surface larger than the cache, and each row is a new miss.
template <class F>
inline void prefetch_next_row(const PGLSURFACE* s, const typename F::pixel_t* p,
                              const Visible& v, int r) {
  if (r >= v.r1) return;  // the next row is not ours
  const unsigned char* next = reinterpret_cast<const unsigned char*>(p) + s->stride;
  __builtin_prefetch(next, 1);
  __builtin_prefetch(next + (v.c1 - v.c0) * static_cast<ptrdiff_t>(sizeof(*p)), 1);
}

// Calls fn(source row, column, pixel) for every visible pixel, row by row.
template <class F, class Fn>
inline void walk(const PGLSURFACE* s, int x, int y, const Visible& v,
                 const unsigned char* src, size_t row_len, Fn fn) {
  for (int r = v.r0; r <= v.r1; ++r) {
    const unsigned char* row = src + static_cast<size_t>(r) * row_len;
    typename F::pixel_t* p = pixel_at<F>(s, x + v.c0, y + r);
    prefetch_next_row<F>(s, p, v, r);
    for (int c = v.c0; c <= v.c1; ++c, ++p) fn(row, c, p);
  }
}

// 1-bit walk: set(p) for set bits, clear(p) for clear bits (each only when
// asked for); whole source bytes inside the visible part go eight pixels at a
// time through group(p, byte), bytes that select nothing are skipped.
template <class F, class SetFn, class ClearFn, class GroupFn>
inline void walk_bits(const PGLSURFACE* s, int x, int y, const Visible& v,
                      const unsigned char* src, size_t row_len, bool with_set, bool with_clear,
                      SetFn set, ClearFn clear, GroupFn group) {
  for (int r = v.r0; r <= v.r1; ++r) {
    const unsigned char* row = src + static_cast<size_t>(r) * row_len;
    typename F::pixel_t* p = pixel_at<F>(s, x + v.c0, y + r);
    prefetch_next_row<F>(s, p, v, r);
    int c = v.c0;
    for (; c <= v.c1;) {
      const unsigned byte = row[c >> 3];
      if ((c & 7) == 0 && c + 7 <= v.c1) {
        if (!((byte == 0 && !with_clear) || (byte == 0xFF && !with_set))) group(p, byte);
        p += 8;
        c += 8;
        continue;
      }
      const int end = std::min(v.c1, c | 7);  // last column of this byte
      for (; c <= end; ++c, ++p) {
        if (byte & (0x80u >> (c & 7))) {
          if (with_set) set(p);
        } else if (with_clear) {
          clear(p);
        }
      }
    }
  }
}

// Eight selected or blended pixels of a 1-bit source byte.
template <class F, bool Blend>
inline void put_group(typename F::pixel_t* p, unsigned byte, bool with_set, bool with_clear,
                      uint32_t set_c, uint32_t set_a, uint32_t clear_c, uint32_t clear_a) {
  using G = kern::Group<F>;
  const G d = G::load(p);
  const G m = G::mask(byte);
  G on = d, off = d;
  if (with_set) on = Blend ? G::blend(set_c, G::alphas(set_a), d) : G::splat(set_c);
  if (with_clear) off = Blend ? G::blend(clear_c, G::alphas(clear_a), d) : G::splat(clear_c);
  G::select(m, on, off).store(p);
}

// What a selected pixel of codes 1, 2, 4 and 8 receives: the colour stored,
// or the colour blended by a.
template <class F, bool Blend>
inline void put(typename F::pixel_t* p, typename F::pixel_t c, uint32_t a) {
  if (Blend)
    *p = kern::keep_alpha<F>(kern::Mix<F>::mix(c, *p, a), *p);
  else
    *p = c;
}

// Four 0xAARRGGBB source words blended by their own alphas over four pixels:
// alpha 0 or colour 0 leaves the pixel, alpha 255 stores, others blend (the
// destination's alpha byte kept).
template <class F>
inline void blend_words4(typename F::pixel_t* p, const unsigned char* words) {
  using kern::u16x8;
  using kern::u32x4;
  u32x4 w;
  memcpy(&w, words, 16);
  const u32x4 a32 = w >> 24;
  const u32x4 skip = (u32x4)((a32 == 0) | ((w & 0x00FFFFFFu) == 0));
  const u32x4 full = (u32x4)(a32 == 255);
  if (F::format == PF_R5G6B5) {
    typedef uint16_t u16x4 __attribute__((vector_size(8)));
    const u16x4 a = __builtin_convertvector(a32, u16x4);
    const u16x4 ia = 255 - a;
    const u16x4 sr = __builtin_convertvector((w >> 16) & 0xF8u, u16x4);
    const u16x4 sg = __builtin_convertvector((w >> 8) & 0xFCu, u16x4);
    const u16x4 sb = __builtin_convertvector(w & 0xF8u, u16x4);
    u16x4 d;
    memcpy(&d, p, 8);
    const u16x4 r = (sr * a + ((d >> 8) & 0xF8) * ia) >> 8;
    const u16x4 g = (sg * a + ((d >> 3) & 0xFC) * ia) >> 8;
    const u16x4 b = (sb * a + ((d << 3) & 0xF8) * ia) >> 8;
    const u16x4 blended = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
    const u16x4 stored = (sr << 8) | (sg << 3) | (sb >> 3);
    const u16x4 mf = __builtin_convertvector(full, u16x4);
    const u16x4 ms = __builtin_convertvector(skip, u16x4);
    const u16x4 o = (d & ms) | (~ms & ((stored & mf) | (blended & ~mf)));
    memcpy(p, &o, 8);
  } else {
    u32x4 d;
    memcpy(&d, p, 16);
    const u16x8 a = (u16x8)(a32 | a32 << 16);
    const u16x8 ia = 255 - a;
    const u16x8 rb = ((u16x8)(w & 0x00FF00FFu) * a + (u16x8)(d & 0x00FF00FFu) * ia) >> 8;
    const u16x8 g = ((u16x8)((w >> 8) & 0xFFu) * a + (u16x8)((d >> 8) & 0xFFu) * ia) >> 8;
    const u32x4 blended = ((u32x4)rb & 0x00FF00FFu) | (((u32x4)g & 0xFFu) << 8) | (d & 0xFF000000u);
    const u32x4 o = (d & skip) | (~skip & ((w & full) | (blended & ~full)));
    memcpy(p, &o, 16);
  }
}

template <class F, int Code, bool Blend, bool Clipped>
void member(PGLCTX* ctx, const short* position, const short* size, const void* pixels,
            const unsigned int* palette) {
  using pixel_t = typename F::pixel_t;
  if (!pixels) return;
  const int x = position[0], y = position[1], w = size[0], h = size[1];
  if (w <= 0 || h <= 0) return;
  Visible v;
  if (!visible_part<Clipped>(ctx, x, y, w, h, v)) return;
  const PGLSURFACE* s = ctx->draw_surface;
  const unsigned char* src = static_cast<const unsigned char*>(pixels);
  const size_t row_len = row_bytes(Code, w);

  if constexpr (Code == 1 || Code == 2) {
    pixel_t set_c = 0, clear_c = 0;
    bool with_set = false, with_clear = false;
    if (Code == 2) {
      if (!palette) return;
      set_c = F::from_argb(palette[0]);
      with_set = true;
    } else if (!palette) {
      set_c = F::solid(ctx->color);
      with_set = true;
    } else {
      const Table<F> table(ctx);
      if (!table.valid()) return;
      if (table.has(palette[1])) {
        set_c = table.entries[palette[1]];
        with_set = true;
      }
      if (palette[0] != 0 && table.has(palette[0])) {
        clear_c = table.entries[palette[0]];
        with_clear = true;
      }
    }
    if (!with_set && !with_clear) return;
    const uint32_t set_a = colour_alpha<F>(ctx, set_c);
    const uint32_t clear_a = colour_alpha<F>(ctx, clear_c);
    walk_bits<F>(
        s, x, y, v, src, row_len, with_set, with_clear,
        [&](pixel_t* p) { put<F, Blend>(p, set_c, set_a); },
        [&](pixel_t* p) { put<F, Blend>(p, clear_c, clear_a); },
        [&](pixel_t* p, unsigned byte) {
          put_group<F, Blend>(p, byte, with_set, with_clear, set_c, set_a, clear_c, clear_a);
        });
  } else if constexpr (Code == 4 || Code == 8) {
    const Table<F> table(ctx);
    if (!table.valid()) return;
    walk<F>(s, x, y, v, src, row_len, [&](const unsigned char* row, int c, pixel_t* p) {
      const uint32_t i = Code == 8 ? row[c] : (row[c >> 1] >> ((c & 1) ? 0 : 4)) & 0x0Fu;
      if (!table.has(i)) return;
      const pixel_t e = table.entries[i];
      if (e == 0) return;
      put<F, Blend>(p, e, colour_alpha<F>(ctx, e));
    });
  } else if constexpr (Code == 16) {
    walk<F>(s, x, y, v, src, row_len, [&](const unsigned char* row, int c, pixel_t* p) {
      const uint32_t w16 = row[2 * c] | static_cast<uint32_t>(row[2 * c + 1]) << 8;
      if (w16 != 0) *p = F::from_1555(w16);  // never blended
    });
  } else if constexpr (Code == 24) {
    const uint32_t a = ctx->color >> 24;
    walk<F>(s, x, y, v, src, row_len, [&](const unsigned char* row, int c, pixel_t* p) {
      const uint32_t r8 = row[3 * c], g8 = row[3 * c + 1], b8 = row[3 * c + 2];
      if ((r8 | g8 | b8) == 0) return;
      const pixel_t stored = F::pack(r8, g8, b8);
      if (!Blend || Clipped || a == 255) {
        *p = stored;
      } else if (*p == 0) {
        *p = F::pack_argb(a, r8, g8, b8);  // the context alpha becomes the pixel's
      } else {
        *p = kern::keep_alpha<F>(kern::Mix<F>::mix(stored, *p, a), *p);
      }
    });
  } else if constexpr (Code == 32) {
    auto one = [&](const unsigned char* row, int c, pixel_t* p) {
      uint32_t word;
      memcpy(&word, row + 4 * c, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      word = __builtin_bswap32(word);  // source words are little-endian
#endif
      const uint32_t a = word >> 24;
      if (a == 0 || (word & 0x00FFFFFFu) == 0) return;
      const pixel_t stored = F::from_argb(word);
      if (!Blend || a == 255)
        *p = stored;
      else
        *p = kern::keep_alpha<F>(kern::Mix<F>::mix(stored, *p, a), *p);
    };
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (Blend) {
      // Four words a step: skipped, stored and blended lanes chosen by mask.
      for (int r = v.r0; r <= v.r1; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * row_len;
        pixel_t* p = pixel_at<F>(s, x + v.c0, y + r);
        prefetch_next_row<F>(s, p, v, r);
        int c = v.c0;
        for (; c + 3 <= v.c1; c += 4, p += 4) {
          uint64_t w2[2];
          memcpy(w2, row + 4 * c, 16);
          if (((w2[0] | w2[1]) & 0xFF000000FF000000ull) == 0) continue;  // all transparent
          blend_words4<F>(p, row + 4 * c);
        }
        for (; c <= v.c1; ++c, ++p) one(row, c, p);
      }
      return;
    }
#endif
    walk<F>(s, x, y, v, src, row_len, one);
  } else if constexpr (Code == 33 || Code == 34 || Code == 35) {
    static_assert(Blend, "grey masks are blended members only");
    // The colour without its alpha byte; the mask alone gives the alpha. A
    // black colour draws (black text through a coverage mask must show).
    const pixel_t colour = F::format == PF_A8R8G8B8
                               ? static_cast<pixel_t>(ctx->color & 0x00FFFFFFu)
                               : F::solid(ctx->color);
    const pixel_t full = F::format == PF_A8R8G8B8
                             ? static_cast<pixel_t>(0xFF000000u | (ctx->color & 0x00FFFFFFu))
                             : colour;
    auto one = [&](const unsigned char* row, int c, pixel_t* p) {
      uint32_t a;
      if (Code == 33)
        a = row[c];
      else if (Code == 34)
        a = GRAY_LEVEL4[(row[c >> 1] >> ((c & 1) ? 0 : 4)) & 0x0Fu];
      else
        a = GRAY_LEVEL2[(row[c >> 2] >> (6 - 2 * (c & 3))) & 0x03u];
      if (a == 0) return;
      if (a == 255)
        *p = full;
      else
        *p = kern::keep_alpha<F>(kern::Mix<F>::mix(colour, *p, a), *p);
    };
    if (Code != 33) {
      walk<F>(s, x, y, v, src, row_len, one);
      return;
    }
    // 8-bit levels: eight pixels a step, all-zero groups skipped.
    using G = kern::Group<F>;
    const G solid = G::splat(full);
    for (int r = v.r0; r <= v.r1; ++r) {
      const unsigned char* row = src + static_cast<size_t>(r) * row_len;
      pixel_t* p = pixel_at<F>(s, x + v.c0, y + r);
      prefetch_next_row<F>(s, p, v, r);
      int c = v.c0;
      for (; c + 7 <= v.c1; c += 8, p += 8) {
        uint64_t levels;
        memcpy(&levels, row + c, 8);
        if (levels == 0) continue;
        const auto a = G::alphas(row + c);
        const G d = G::load(p);
        const G blended = G::blend(colour, a, d);
        G::select(G::is(a, 0), d, G::select(G::is(a, 255), solid, blended)).store(p);
      }
      for (; c <= v.c1; ++c, ++p) one(row, c, p);
    }
  }
}

// Draws nothing.
inline void nop(PGLCTX*, const short*, const short*, const void*, const unsigned int*) {}

}  // namespace bmp
}  // namespace
}  // namespace pgl
