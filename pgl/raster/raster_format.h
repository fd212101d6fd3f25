// Pixel-format traits of the two drawable surface formats. Every raster
// kernel is a template over one of these, so the RGB565 and ARGB8888 twins
// are one piece of code:
//
//   template <class F> void fill_span(typename F::pixel_t* p, int n, uint32_t color) {
//     const typename F::pixel_t c = F::solid(color);
//     ...
//   }
//   extern "C" void Raster_drawXToRGB565(...)   { draw_x<FormatRGB565>(...); }
//   extern "C" void Raster_drawXToARGB8888(...) { draw_x<FormatARGB8888>(...); }
//
// Arithmetic shared by all families:
//  - RGB565 widening: R8 = (v >> 8) & 0xF8, G8 = (v >> 3) & 0xFC,
//    B8 = (v << 3) & 0xF8 (low bits stay 0); packing back:
//    ((R & 0xF8) << 8) | ((G & 0xFC) << 3) | (B >> 3).
//  - Alpha blend per channel: (s * a + d * (255 - a)) >> 8 - a shift, not a
//    division by 255, with no shortcut for a = 0 or 255 (255 over anything
//    gives s - 1 for a non-zero s).
//  - ARGB8888: blend() stores alpha 0xFF (lines, polygon spans, triangles),
//    blend_keep_alpha() keeps the destination's alpha byte (bitmaps).
//  - Coverage mix of the anti-aliased lines and triangle edges (CoverageMix):
//    colour weight w out of L, (inv * (w*c + (L-w)*d)) >> 16, inv = 0x10000 / L.
//
// Everything here has internal linkage (anonymous namespace), so including
// the header exports nothing from the library.
#pragma once

#include <stdint.h>

#include "pgl/pgl_internal.h"

namespace pgl {
namespace {

// 8-bit channels of one pixel.
struct Rgb8 {
  uint32_t r, g, b;
};

struct FormatRGB565 {
  using pixel_t = uint16_t;
  static constexpr PGLPFMT format = PF_R5G6B5;
  static constexpr int bytes_per_pixel = 2;
  // Sampler kind of textured spans into this format.
  static constexpr unsigned sample_kind = PF_R5G6B5;

  // The pixel a solid write stores for the context colour.
  static pixel_t solid(uint32_t color) { return static_cast<pixel_t>(color & 0xFFFFu); }
  static uint32_t alpha(uint32_t color) { return color >> 24; }

  static uint32_t red(pixel_t v) { return (v >> 8) & 0xF8u; }
  static uint32_t green(pixel_t v) { return (v >> 3) & 0xFCu; }
  static uint32_t blue(pixel_t v) { return (static_cast<uint32_t>(v) << 3) & 0xF8u; }
  static Rgb8 unpack(pixel_t v) { return Rgb8{red(v), green(v), blue(v)}; }

  // Channels 0..255 (bits above 7 are masked away by the narrowing).
  static pixel_t pack(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<pixel_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
  }
  static pixel_t pack(Rgb8 c) { return pack(c.r, c.g, c.b); }
  // A pixel from 8-bit channels and an alpha byte (alpha has no place here).
  static pixel_t pack_argb(uint32_t /*a*/, uint32_t r, uint32_t g, uint32_t b) {
    return pack(r, g, b);
  }

  static uint32_t blend_channel(uint32_t s, uint32_t d, uint32_t a) {
    return (s * a + d * (255u - a)) >> 8;
  }
  // s blended over d by alpha a (0..255).
  static pixel_t blend(pixel_t s, pixel_t d, uint32_t a) {
    return pack(blend_channel(red(s), red(d), a), blend_channel(green(s), green(d), a),
                blend_channel(blue(s), blue(d), a));
  }
  static pixel_t blend_keep_alpha(pixel_t s, pixel_t d, uint32_t a) { return blend(s, d, a); }

  // Colour-table entry i (the table is in this format).
  static pixel_t table_entry(const void* table, int i) {
    return static_cast<const pixel_t*>(table)[i];
  }
  // Pixel for a 32-bit 0xAARRGGBB source word.
  static pixel_t from_argb(uint32_t v) {
    return pack((v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
  }
  // Pixel for a 1-5-5-5 word: red and green move up one bit (green's low bit
  // 0), blue stays, the alpha bit is dropped.
  static pixel_t from_1555(uint32_t v) {
    return static_cast<pixel_t>(((v >> 5) << 6) | (v & 0x1Fu));
  }
};

struct FormatARGB8888 {
  using pixel_t = uint32_t;
  static constexpr PGLPFMT format = PF_A8R8G8B8;
  static constexpr int bytes_per_pixel = 4;
  static constexpr unsigned sample_kind = PF_A8R8G8B8;

  static pixel_t solid(uint32_t color) { return color; }
  static uint32_t alpha(uint32_t color) { return color >> 24; }

  static uint32_t red(pixel_t v) { return (v >> 16) & 0xFFu; }
  static uint32_t green(pixel_t v) { return (v >> 8) & 0xFFu; }
  static uint32_t blue(pixel_t v) { return v & 0xFFu; }
  static uint32_t alpha_of(pixel_t v) { return v >> 24; }
  static Rgb8 unpack(pixel_t v) { return Rgb8{red(v), green(v), blue(v)}; }

  // Opaque pixel (alpha 0xFF) from channels 0..255 (masked).
  static pixel_t pack(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
  }
  static pixel_t pack(Rgb8 c) { return pack(c.r, c.g, c.b); }
  static pixel_t pack_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return ((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
  }

  static uint32_t blend_channel(uint32_t s, uint32_t d, uint32_t a) {
    return (s * a + d * (255u - a)) >> 8;
  }
  // s blended over d by alpha a; the result has alpha 0xFF.
  static pixel_t blend(pixel_t s, pixel_t d, uint32_t a) {
    return pack(blend_channel(red(s), red(d), a), blend_channel(green(s), green(d), a),
                blend_channel(blue(s), blue(d), a));
  }
  // As blend, keeping the destination's alpha byte.
  static pixel_t blend_keep_alpha(pixel_t s, pixel_t d, uint32_t a) {
    return (d & 0xFF000000u) | (blend(s, d, a) & 0x00FFFFFFu);
  }

  static pixel_t table_entry(const void* table, int i) {
    return static_cast<const pixel_t*>(table)[i];
  }
  static pixel_t from_argb(uint32_t v) { return v; }
  // Opaque pixel for a 1-5-5-5 word, each 5-bit channel shifted to the top
  // of its byte (low bits 0).
  static pixel_t from_1555(uint32_t v) {
    return 0xFF000000u | ((v >> 10) & 0x1Fu) << 19 | ((v >> 5) & 0x1Fu) << 11 | (v & 0x1Fu) << 3;
  }
};

// Coverage mix of the anti-aliased lines and triangle edges: colour weight wc
// out of L, per channel (inv * (wc * c + (L - wc) * d)) >> 16 with
// inv = 0x10000 / L. A mixed RGB565 pixel that packs to 0 is stored as
// 0x0841, the darkest value with every channel non-zero, so a mixed pixel is
// never pure black; ARGB8888 results have alpha 0xFF.
template <class F>
struct CoverageMix {
  using pixel_t = typename F::pixel_t;
  Rgb8 c;
  uint32_t L, inv;

  CoverageMix(pixel_t color, uint32_t length) : c(F::unpack(color)) { set_length(length); }
  void set_length(uint32_t length) {
    L = length;
    inv = 0x10000u / length;
  }
  // *q becomes the mix of the colour (weight wc) and *q (weight L - wc).
  void mix(pixel_t* q, uint32_t wc) const {
    const Rgb8 d = F::unpack(*q);
    const uint32_t wd = L - wc;
    const uint32_t r = (inv * (wc * c.r + wd * d.r)) >> 16;
    const uint32_t g = (inv * (wc * c.g + wd * d.g)) >> 16;
    const uint32_t b = (inv * (wc * c.b + wd * d.b)) >> 16;
    const pixel_t v = F::pack(r, g, b);
    *q = (F::bytes_per_pixel == 2 && v == 0) ? static_cast<pixel_t>(0x0841) : v;
  }
};

// Typed pointer to pixel (x, y) of a surface (row rule of pgl_internal.h).
template <class F>
inline typename F::pixel_t* pixel_at(const PGLSURFACE* s, int x, int y) {
  return reinterpret_cast<typename F::pixel_t*>(pgl_row_address(s, y)) + x;
}

// Moves a typed row pointer by a number of rows (the sign of stride included).
template <class F>
inline typename F::pixel_t* step_rows(typename F::pixel_t* p, int32_t stride, int rows) {
  return reinterpret_cast<typename F::pixel_t*>(reinterpret_cast<unsigned char*>(p) +
                                                static_cast<ptrdiff_t>(stride) * rows);
}

}  // namespace
}  // namespace pgl
