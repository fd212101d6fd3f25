// Pixel loops shared by the polygon spans, the triangle spans and the bitmap
// members: runs of one value in wide stores, and the renderer's alpha blend
// computed on packed channels. Results are bit for bit those of the per-channel rule
//   (s * a + d * (255 - a)) >> 8, RGB565 widened without filling low bits,
// since no channel's sum (at most 255 * 255) leaves its 16-bit lane.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stdint.h>
#include <string.h>

#include "pgl/raster/raster_format.h"

namespace pgl {
namespace {
namespace kern {

// n values v from p on, in 16-byte stores where the run allows.
template <class pixel_t>
inline void fill_values(pixel_t* p, int32_t n, pixel_t v) {
  constexpr int per = 16 / static_cast<int>(sizeof(pixel_t));
  if (n >= 2 * per) {
    pixel_t pattern[per];
    for (int k = 0; k < per; ++k) pattern[k] = v;
    unsigned char* b = reinterpret_cast<unsigned char*>(p);
    for (; n >= 4 * per; n -= 4 * per, b += 64) {
      memcpy(b, pattern, 16);
      memcpy(b + 16, pattern, 16);
      memcpy(b + 32, pattern, 16);
      memcpy(b + 48, pattern, 16);
    }
    for (; n >= per; n -= per, b += 16) memcpy(b, pattern, 16);
    p = reinterpret_cast<pixel_t*>(b);
  }
  for (; n > 0; --n) *p++ = v;
}

// n pixels of value v from p on.
template <class F>
inline void fill(typename F::pixel_t* p, int32_t n, typename F::pixel_t v) {
  fill_values<typename F::pixel_t>(p, n, v);
}

template <class F>
struct Mix;

// ARGB8888: red and blue share one multiply, green takes the other. mix()
// gives the three blended channels with a zero alpha byte.
template <>
struct Mix<FormatARGB8888> {
  struct Source {
    uint32_t rb, g, ia;  // s's channels times a, and 255 - a
  };
  static Source source(uint32_t s, uint32_t a) {
    return Source{(s & 0x00FF00FFu) * a, (s & 0x0000FF00u) * a, 255u - a};
  }
  static uint32_t apply(const Source& s, uint32_t d) {
    return (((s.rb + (d & 0x00FF00FFu) * s.ia) >> 8) & 0x00FF00FFu) |
           (((s.g + (d & 0x0000FF00u) * s.ia) >> 8) & 0x0000FF00u);
  }
  static uint32_t mix(uint32_t s, uint32_t d, uint32_t a) { return apply(source(s, a), d); }
};

// RGB565: the widened channels R8, G8, B8 in three 16-bit lanes of one word.
template <>
struct Mix<FormatRGB565> {
  static uint64_t widen(uint32_t v) {
    return ((v >> 8) & 0xF8u) | static_cast<uint64_t>((v >> 3) & 0xFCu) << 16 |
           static_cast<uint64_t>((v << 3) & 0xF8u) << 32;
  }
  static uint16_t pack(uint64_t r) {
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | (((r >> 16) & 0xFCu) << 3) |
                                 (((r >> 32) & 0xFFu) >> 3));
  }
  struct Source {
    uint64_t sa;  // widened s times a
    uint32_t ia;
  };
  static Source source(uint32_t s, uint32_t a) { return Source{widen(s) * a, 255u - a}; }
  static uint16_t apply(const Source& s, uint32_t d) { return pack((s.sa + widen(d) * s.ia) >> 8); }
  static uint16_t mix(uint32_t s, uint32_t d, uint32_t a) { return apply(source(s, a), d); }
};

// n pixels from p on blended with one colour s by one alpha a, stored alpha
// 0xFF (ARGB8888). Eight (RGB565) or four (ARGB8888) pixels a step in vector
// registers: every lane sum stays below 2^16, so 16-bit lanes hold RGB565
// channels and each 32-bit lane two ARGB8888 channels, exactly.
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));

template <class F>
inline void blend_run(typename F::pixel_t* p, int32_t n, typename F::pixel_t s, uint32_t a) {
  const uint32_t ia = 255u - a;
  unsigned char* b = reinterpret_cast<unsigned char*>(p);
  if (F::format == PF_R5G6B5) {
    const uint32_t sv = s;
    const uint16_t sr = static_cast<uint16_t>(((sv >> 8) & 0xF8u) * a);
    const uint16_t sg = static_cast<uint16_t>(((sv >> 3) & 0xFCu) * a);
    const uint16_t sb = static_cast<uint16_t>(((sv << 3) & 0xF8u) * a);
    const u16x8 vr = {sr, sr, sr, sr, sr, sr, sr, sr};
    const u16x8 vg = {sg, sg, sg, sg, sg, sg, sg, sg};
    const u16x8 vb = {sb, sb, sb, sb, sb, sb, sb, sb};
    const uint16_t i16 = static_cast<uint16_t>(ia);
    const u16x8 via = {i16, i16, i16, i16, i16, i16, i16, i16};
    for (; n >= 8; n -= 8, b += 16) {
      u16x8 d;
      memcpy(&d, b, 16);
      const u16x8 r = (vr + ((d >> 8) & 0xF8) * via) >> 8;
      const u16x8 g = (vg + ((d >> 3) & 0xFC) * via) >> 8;
      const u16x8 bl = (vb + ((d << 3) & 0xF8) * via) >> 8;
      const u16x8 o = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (bl >> 3);
      memcpy(b, &o, 16);
    }
  } else {
    // Blue and red in the two 16-bit halves of each pixel's lane pair, green
    // alone in the low half of a second pair.
    const uint32_t sv = s;
    const uint16_t sb = static_cast<uint16_t>((sv & 0xFFu) * a);
    const uint16_t sr = static_cast<uint16_t>(((sv >> 16) & 0xFFu) * a);
    const uint16_t sg = static_cast<uint16_t>(((sv >> 8) & 0xFFu) * a);
    const u16x8 vrb = {sb, sr, sb, sr, sb, sr, sb, sr};
    const u16x8 vg = {sg, 0, sg, 0, sg, 0, sg, 0};
    const uint16_t i16 = static_cast<uint16_t>(ia);
    const u16x8 via = {i16, i16, i16, i16, i16, i16, i16, i16};
    for (; n >= 4; n -= 4, b += 16) {
      u32x4 d;
      memcpy(&d, b, 16);
      const u16x8 rb = (vrb + (u16x8)(d & 0x00FF00FFu) * via) >> 8;
      const u16x8 g = (vg + (u16x8)((d >> 8) & 0x000000FFu) * via) >> 8;
      const u32x4 o = (u32x4)rb | ((u32x4)g << 8) | 0xFF000000u;
      memcpy(b, &o, 16);
    }
  }
  typename F::pixel_t* q = reinterpret_cast<typename F::pixel_t*>(b);
  const typename Mix<F>::Source src = Mix<F>::source(s, a);
  for (; n > 0; --n, ++q) {
    const uint32_t mixed = Mix<F>::apply(src, *q);
    *q = static_cast<typename F::pixel_t>(F::format == PF_A8R8G8B8 ? 0xFF000000u | mixed : mixed);
  }
}

// Blend with the stored alpha 0xFF (polygon spans).
template <class F>
inline typename F::pixel_t opaque(uint32_t mixed) {
  if (F::format == PF_A8R8G8B8) return static_cast<typename F::pixel_t>(0xFF000000u | mixed);
  return static_cast<typename F::pixel_t>(mixed);
}

// Blend keeping the destination's alpha byte (bitmaps).
template <class F>
inline typename F::pixel_t keep_alpha(uint32_t mixed, typename F::pixel_t d) {
  if (F::format == PF_A8R8G8B8)
    return static_cast<typename F::pixel_t>((static_cast<uint32_t>(d) & 0xFF000000u) | mixed);
  return static_cast<typename F::pixel_t>(mixed);
}

// Eight consecutive pixels in vector registers, for the bitmap members: a
// source byte of a 1-bit mask, or eight grey levels, covers one group.
typedef uint8_t u8x8 __attribute__((vector_size(8)));

template <class F>
struct Group;

template <>
struct Group<FormatRGB565> {
  u16x8 v;
  static Group load(const void* p) {
    Group g;
    memcpy(&g.v, p, 16);
    return g;
  }
  void store(void* p) const { memcpy(p, &v, 16); }
  static Group splat(uint32_t c) {
    const uint16_t x = static_cast<uint16_t>(c);
    return Group{u16x8{x, x, x, x, x, x, x, x}};
  }
  // Lanes whose bit of the byte (bit 7 first) is set.
  static Group mask(unsigned byte) {
    const uint16_t b = static_cast<uint16_t>(byte);
    const u16x8 bits = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    return Group{(u16x8)((u16x8{b, b, b, b, b, b, b, b} & bits) != 0)};
  }
  static Group select(const Group& m, const Group& a, const Group& b) {
    return Group{(a.v & m.v) | (b.v & ~m.v)};
  }
  // s blended over each lane by the per-lane alphas a (0..255).
  static Group blend(uint32_t s, const u16x8& a, const Group& d) {
    const u16x8 ia = 255 - a;
    const u16x8 r = ((uint16_t)((s >> 8) & 0xF8u) * a + ((d.v >> 8) & 0xF8) * ia) >> 8;
    const u16x8 g = ((uint16_t)((s >> 3) & 0xFCu) * a + ((d.v >> 3) & 0xFC) * ia) >> 8;
    const u16x8 b = ((uint16_t)((s << 3) & 0xF8u) * a + ((d.v << 3) & 0xF8) * ia) >> 8;
    return Group{((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)};
  }
  static u16x8 alphas(uint32_t a) {
    const uint16_t x = static_cast<uint16_t>(a);
    return u16x8{x, x, x, x, x, x, x, x};
  }
  static u16x8 alphas(const uint8_t* levels) {
    u8x8 l;
    memcpy(&l, levels, 8);
    return __builtin_convertvector(l, u16x8);
  }
  // Lanes whose alpha is 0, and 255.
  static Group is(const u16x8& a, uint16_t v) { return Group{(u16x8)(a == v)}; }
};

template <>
struct Group<FormatARGB8888> {
  u32x4 lo, hi;  // pixels 0-3 and 4-7
  static Group load(const void* p) {
    Group g;
    memcpy(&g.lo, p, 16);
    memcpy(&g.hi, static_cast<const unsigned char*>(p) + 16, 16);
    return g;
  }
  void store(void* p) const {
    memcpy(p, &lo, 16);
    memcpy(static_cast<unsigned char*>(p) + 16, &hi, 16);
  }
  static Group splat(uint32_t c) { return Group{u32x4{c, c, c, c}, u32x4{c, c, c, c}}; }
  static Group mask(unsigned byte) {
    const uint32_t b = byte;
    const u32x4 v = {b, b, b, b};
    return Group{(u32x4)((v & u32x4{0x80, 0x40, 0x20, 0x10}) != 0),
                 (u32x4)((v & u32x4{0x08, 0x04, 0x02, 0x01}) != 0)};
  }
  static Group select(const Group& m, const Group& a, const Group& b) {
    return Group{(a.lo & m.lo) | (b.lo & ~m.lo), (a.hi & m.hi) | (b.hi & ~m.hi)};
  }
  // Alphas as 16-bit lane pairs, one pair per pixel.
  struct Alphas {
    u16x8 lo, hi;
  };
  static Alphas alphas(uint32_t a) {
    const uint16_t x = static_cast<uint16_t>(a);
    const u16x8 v = {x, x, x, x, x, x, x, x};
    return Alphas{v, v};
  }
  static Alphas alphas(const uint8_t* levels) {
    typedef uint8_t u8x4 __attribute__((vector_size(4)));
    u8x4 bl, bh;
    memcpy(&bl, levels, 4);
    memcpy(&bh, levels + 4, 4);
    const u32x4 l = __builtin_convertvector(bl, u32x4);
    const u32x4 h = __builtin_convertvector(bh, u32x4);
    return Alphas{(u16x8)(l | l << 16), (u16x8)(h | h << 16)};
  }
  // Four pixels: blue and red in one 16-bit lane pair, green in the low lane
  // of another; the destination's alpha byte kept.
  static u32x4 blend4(uint32_t s, const u16x8& a, const u32x4& d) {
    const u16x8 ia = 255 - a;
    const uint16_t sb = static_cast<uint16_t>(s & 0xFFu), sr = static_cast<uint16_t>((s >> 16) & 0xFFu);
    const uint16_t sg = static_cast<uint16_t>((s >> 8) & 0xFFu);
    const u16x8 vrb = {sb, sr, sb, sr, sb, sr, sb, sr};
    const u16x8 vg = {sg, 0, sg, 0, sg, 0, sg, 0};
    const u16x8 rb = (vrb * a + (u16x8)(d & 0x00FF00FFu) * ia) >> 8;
    const u16x8 g = (vg * a + (u16x8)((d >> 8) & 0x000000FFu) * ia) >> 8;
    return ((u32x4)rb & 0x00FF00FFu) | (((u32x4)g & 0xFFu) << 8) | (d & 0xFF000000u);
  }
  static Group blend(uint32_t s, const Alphas& a, const Group& d) {
    return Group{blend4(s, a.lo, d.lo), blend4(s, a.hi, d.hi)};
  }
  static Group is(const Alphas& a, uint16_t v) {
    return Group{(u32x4)((u32x4)a.lo == (uint32_t)(v | v << 16)),
                 (u32x4)((u32x4)a.hi == (uint32_t)(v | v << 16))};
  }
};

}  // namespace kern
}  // namespace
}  // namespace pgl
