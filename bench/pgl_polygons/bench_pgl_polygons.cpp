// Polygon fills and bitmaps of the software renderer against AGG, pixman and
// cairo on a 960 x 960 surface (the head unit's widget).
//
// Polygons (even-odd), RGB565 and ARGB8888, plain / blended (alpha 128) /
// anti-aliased:
//   small  - 1 000 small convex polygons (6-12 vertices, radius 6-24), one
//            draw call each
//   big    - one octagon spanning the surface
//   star   - one 2 559-vertex star
// pgl: one pglDrawArrays(PGL_POLYGON) per polygon. AGG: rasterizer_scanline_aa
// with fill_even_odd per polygon (threshold gamma and binary scanlines for
// plain, threshold gamma for blended, default gamma for anti-aliased;
// pixfmt_rgb565 / pixfmt_bgra32). pixman: pixman_composite_trapezoids of the
// polygon's even-odd trapezoids (OVER, opaque for plain; a1 mask for plain
// and blended, a8 for anti-aliased); pixman has no polygon fill of its own,
// so the trapezoids are built once, before the timing, and the row
// ("pixman_traps") is unlike work: the others turn the polygon's edges
// into spans inside the timing, pixman starts from them. cairo: even-odd
// cairo_fill (OVER) on an RGB16_565 or ARGB32 image surface (ANTIALIAS_NONE
// for plain and blended).
//
// Bitmaps (2 000 glyphs, 500 icons, 100 000 dots a run):
//   glyph1 - 16 x 16 1-bit masks in the colour (code 1), RGB565 and ARGB8888
//   glyph8 - 16 x 16 8-bit grey masks blended in the colour (code 33)
//   icon   - 48 x 48 ARGB icons blended onto RGB565 (code 32)
//   index8 - 48 x 48 8-bit colour-table images onto RGB565 (code 8)
//   dot    - 1 x 1 1-bit bitmaps (dispatch cost)
// pgl: pglRasterPos + pglDrawPixels per bitmap. pixman: pixman_image_composite32
// of a solid colour through a1 / a8 masks, of premultiplied a8r8g8b8 icons
// (OVER) and of c8 images with their palette (SRC). AGG: blend_solid_hspan
// of pre-expanded covers per row, blend_from of a bgra32 icon,
// copy_color_hspan of each row's colour-table entries. cairo:
// cairo_mask_surface with A1 / A8 masks, cairo_paint of ARGB32 icons.
//
// The fill conventions differ (pgl fills closed spans and blends by >> 8; the
// peers compute exact area coverage), so the times compare work of the same
// size, not identical pixels. Every case runs in interleaved rounds
// (pgl_bench::rounds); after the runs a table prints, per case, the best
// round's peer time / pgl time (above 1: pgl is faster).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <agg_gamma_functions.h>
#include <agg_pixfmt_rgb_packed.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/pgl_bench.h"
#include "bench/support/pixman_peer.h"
#include <worldmap/pgl.h>

namespace {

using namespace pgl_bench;

using Poly = std::vector<short>;

struct Workload {
  std::string name;
  std::vector<Poly> polys;
};

Poly regular(double cx, double cy, double r, int n, double phase) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    const double a = phase + 2 * M_PI * i / n;
    p.push_back(short(std::lround(cx + r * std::cos(a))));
    p.push_back(short(std::lround(cy + r * std::sin(a))));
  }
  return p;
}

const std::vector<Workload>& workloads() {
  static const std::vector<Workload> w = [] {
    std::vector<Workload> out;
    std::mt19937 rng(2026);
    Workload s{"small", {}};
    std::uniform_int_distribution<int> pos(30, kW - 30), nv(6, 12), rad(6, 24);
    std::uniform_real_distribution<double> ph(0, 1);
    for (int i = 0; i < 1000; ++i) s.polys.push_back(regular(pos(rng), pos(rng), rad(rng), nv(rng), ph(rng)));
    out.push_back(s);
    out.push_back(Workload{"big", {regular(480, 480, 520, 8, M_PI / 8)}});
    Poly star;
    for (int i = 0; i < 2559; ++i) {
      const double a = 2 * M_PI * i / 2559, r = (i & 1) ? 200 : 470;
      star.push_back(short(std::lround(480 + r * std::cos(a))));
      star.push_back(short(std::lround(480 + r * std::sin(a))));
    }
    out.push_back(Workload{"star", {star}});
    return out;
  }();
  return w;
}

// ---------------------------------------------------------------------------
// pgl.

void BM_poly_pgl(benchmark::State& st, int w, int fmt, int var) {
  const Workload& wl = workloads()[w];
  PglTarget t(fmt, var);
  for (auto _ : st) {
    for (const Poly& p : wl.polys) pglDrawArrays(t.ctx, PGL_POLYGON, 0, int(p.size() / 2), p.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(wl.polys.size()));
}

// ---------------------------------------------------------------------------
// AGG.

template <class PixFmt>
void agg_poly(benchmark::State& st, const Workload& wl, int fmt, int var) {
  agg::rendering_buffer rbuf(buffer(fmt).data(), kW, kH, stride_of(fmt));
  PixFmt pf(rbuf);
  agg::renderer_base<PixFmt> rb(pf);
  agg::rasterizer_scanline_aa<> ras;
  ras.filling_rule(agg::fill_even_odd);
  if (var != kSmooth) ras.gamma(agg::gamma_threshold(0.5));
  agg::scanline_p8 sl;
  agg::scanline_bin slb;
  const Colour c = colour_of(var);
  const agg::rgba8 colour(c.r, c.g, c.b, c.a);
  for (auto _ : st) {
    for (const Poly& p : wl.polys) {
      ras.reset();
      ras.move_to(p[0] * agg::poly_subpixel_scale, p[1] * agg::poly_subpixel_scale);
      for (size_t i = 2; i < p.size(); i += 2)
        ras.line_to(p[i] * agg::poly_subpixel_scale, p[i + 1] * agg::poly_subpixel_scale);
      ras.close_polygon();
      if (var == kPlain)
        agg::render_scanlines_bin_solid(ras, slb, rb, colour);
      else
        agg::render_scanlines_aa_solid(ras, sl, rb, colour);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(wl.polys.size()));
}

void BM_poly_agg(benchmark::State& st, int w, int fmt, int var) {
  if (fmt == k565)
    agg_poly<agg::pixfmt_rgb565>(st, workloads()[w], fmt, var);
  else
    agg_poly<agg::pixfmt_bgra32>(st, workloads()[w], fmt, var);
}

// ---------------------------------------------------------------------------
// pixman: even-odd trapezoids of a simple or self-intersecting polygon, one
// band between each pair of consecutive vertex rows (bands split where edges
// cross are not needed for the workloads here, which are simple polygons).

std::vector<pixman_trapezoid_t> trapezoids(const Poly& p) {
  const size_t n = p.size() / 2;
  std::vector<int> ys;
  for (size_t i = 0; i < n; ++i) ys.push_back(p[2 * i + 1]);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<pixman_trapezoid_t> out;
  struct E {
    double xm;
    size_t i;
  };
  for (size_t b = 0; b + 1 < ys.size(); ++b) {
    const double y0 = ys[b], y1 = ys[b + 1], ym = (y0 + y1) / 2;
    std::vector<E> es;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const double ay = p[2 * i + 1], by = p[2 * j + 1];
      if ((ay <= ym) == (by <= ym)) continue;
      const double ax = p[2 * i], bx = p[2 * j];
      es.push_back(E{ax + (bx - ax) * (ym - ay) / (by - ay), i});
    }
    std::sort(es.begin(), es.end(), [](const E& a, const E& b) { return a.xm < b.xm; });
    auto line = [&](size_t i) {
      const size_t j = (i + 1) % n;
      pixman_line_fixed_t l;
      l.p1 = {pixman_int_to_fixed(p[2 * i]), pixman_int_to_fixed(p[2 * i + 1])};
      l.p2 = {pixman_int_to_fixed(p[2 * j]), pixman_int_to_fixed(p[2 * j + 1])};
      return l;
    };
    for (size_t k = 0; k + 1 < es.size(); k += 2) {
      pixman_trapezoid_t t;
      t.top = pixman_int_to_fixed(int(y0));
      t.bottom = pixman_int_to_fixed(int(y1));
      t.left = line(es[k].i);
      t.right = line(es[k + 1].i);
      out.push_back(t);
    }
  }
  return out;
}

pixman_image_t* pixman_target(int fmt) {
  return pixman_image_create_bits(fmt == k565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kW, kH,
                                  reinterpret_cast<uint32_t*>(buffer(fmt).data()), stride_of(fmt));
}

void BM_poly_pixman(benchmark::State& st, int w, int fmt, int var) {
  const Workload& wl = workloads()[w];
  std::vector<std::vector<pixman_trapezoid_t>> traps;
  for (const Poly& p : wl.polys) traps.push_back(trapezoids(p));
  pixman_image_t* dst = pixman_target(fmt);
  pixman_image_t* src = solid_of(colour_of(var));
  // OVER with an opaque colour for plain fills: SRC through a mask would
  // rewrite the whole destination.
  const pixman_op_t op = PIXMAN_OP_OVER;
  const pixman_format_code_t mask = var == kSmooth ? PIXMAN_a8 : PIXMAN_a1;
  for (auto _ : st) {
    for (const auto& t : traps)
      pixman_composite_trapezoids(op, src, dst, mask, 0, 0, 0, 0, int(t.size()), t.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(wl.polys.size()));
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// ---------------------------------------------------------------------------
// cairo.

cairo_surface_t* cairo_target(int fmt) {
  return cairo_image_surface_create_for_data(buffer(fmt).data(),
                                             fmt == k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32,
                                             kW, kH, stride_of(fmt));
}

void BM_poly_cairo(benchmark::State& st, int w, int fmt, int var) {
  const Workload& wl = workloads()[w];
  cairo_surface_t* s = cairo_target(fmt);
  cairo_t* cr = cairo_create(s);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_antialias(cr, var == kSmooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  const Colour c = colour_of(var);
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  for (auto _ : st) {
    for (const Poly& p : wl.polys) {
      cairo_move_to(cr, p[0], p[1]);
      for (size_t i = 2; i < p.size(); i += 2) cairo_line_to(cr, p[i], p[i + 1]);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_surface_flush(s);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(wl.polys.size()));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// ---------------------------------------------------------------------------
// Bitmaps.

enum Bmp { kGlyph1, kGlyph8, kIcon, kIndex8, kDot };
const char* bmp_name(int b) {
  static const char* n[] = {"glyph1", "glyph8", "icon", "index8", "dot"};
  return n[b];
}
int bmp_size(int b) { return b == kDot ? 1 : (b == kIcon || b == kIndex8) ? 48 : 16; }
int bmp_count(int b) { return b == kDot ? 100000 : (b == kIcon || b == kIndex8) ? 500 : 2000; }

// A glyph-like coverage: a ring, 8-bit; the 1-bit mask thresholds it.
std::vector<uint8_t> coverage(int n) {
  std::vector<uint8_t> c(size_t(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double d = std::hypot(x - n / 2.0 + 0.5, y - n / 2.0 + 0.5);
      const double v = std::max(0.0, 1.0 - std::fabs(d - n * 0.3) / (n * 0.15));
      c[size_t(y) * n + x] = uint8_t(std::lround(255 * v));
    }
  if (n == 1) c[0] = 255;
  return c;
}

struct Sources {
  int n;
  std::vector<uint8_t> cov;      // 8-bit coverage, n x n
  std::vector<uint8_t> bits;     // 1-bit mask, rows of (n + 7) / 8 bytes
  std::vector<uint32_t> argb;    // icon, non-premultiplied 0xAARRGGBB
  std::vector<uint32_t> premul;  // the same premultiplied (pixman, cairo)
  std::vector<uint8_t> index;    // 8-bit colour-table image
  std::vector<uint32_t> palette;  // 256 entries 0xAARRGGBB
  std::vector<uint32_t> a1;      // pixman a1 mask rows (32-bit words)
  explicit Sources(int size) : n(size) {
    cov = coverage(n);
    const int rb = (n + 7) / 8;
    bits.assign(size_t(rb) * n, 0);
    const int words = (n + 31) / 32;
    a1.assign(size_t(words) * n, 0);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        if (cov[size_t(y) * n + x] >= 128) {
          bits[size_t(y) * rb + x / 8] |= uint8_t(0x80 >> (x & 7));
          // pixman a1 is bit x % 32 of word x / 32 (little-endian bit order).
          a1[size_t(y) * words + x / 32] |= 1u << (x & 31);
        }
    for (int i = 0; i < n * n; ++i) {
      const uint32_t a = cov[i] ? std::max<uint32_t>(cov[i], 40) : 0;
      const uint32_t r = 40 + (i * 7) % 200, g = 60 + (i * 3) % 180, b = 90 + (i * 5) % 160;
      argb.push_back(a << 24 | r << 16 | g << 8 | b);
      premul.push_back(a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255));
      index.push_back(uint8_t(i * 13));
    }
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(0xFF000000u | (i * 0x010305u & 0xFFFFFF) | 0x080808);
  }
};

const Sources& sources(int b) {
  static const Sources s16(16), s48(48), s1(1);
  const int n = bmp_size(b);
  return n == 16 ? s16 : n == 48 ? s48 : s1;
}

const std::vector<short>& positions(int b) {
  static std::map<int, std::vector<short>> cache;
  auto& v = cache[b];
  if (v.empty()) {
    std::mt19937 rng(77 + b);
    std::uniform_int_distribution<int> d(0, kW - bmp_size(b));
    for (int i = 0; i < bmp_count(b); ++i) {
      v.push_back(short(d(rng)));
      v.push_back(short(d(rng)));
    }
  }
  return v;
}

int bmp_fmt(int b, int fmt) { return (b == kIcon || b == kIndex8) ? k565 : fmt; }

void BM_bmp_pgl(benchmark::State& st, int b, int fmt) {
  const Sources& s = sources(b);
  const bool blend = b == kGlyph8 || b == kIcon;
  PglTarget t(fmt, blend ? kBlend : kPlain);
  pglColor(t.ctx, 200, 100, 50, 255);
  if (b == kIndex8) pglColorTable(t.ctx, 256, s.palette.data());
  const void* src = b == kGlyph8 ? (const void*)s.cov.data()
                    : b == kIcon ? (const void*)s.argb.data()
                    : b == kIndex8 ? (const void*)s.index.data()
                                   : (const void*)s.bits.data();
  const PGLPFMT kind = b == kGlyph8 ? PF_GRAY8 : b == kIcon ? PF_A8R8G8B8 : b == kIndex8 ? PF_INDEX8 : PF_MASK1;
  const auto& pos = positions(b);
  for (auto _ : st) {
    for (size_t i = 0; i < pos.size(); i += 2) {
      pglRasterPos(t.ctx, pos[i], pos[i + 1]);
      pglDrawPixels(t.ctx, (unsigned short)s.n, (unsigned short)s.n, kind, src);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(pos.size() / 2));
}

void BM_bmp_pixman(benchmark::State& st, int b, int fmt) {
  const Sources& s = sources(b);
  pixman_image_t* dst = pixman_target(fmt);
  pixman_image_t* src = nullptr;
  pixman_image_t* mask = nullptr;
  pixman_indexed_t indexed;
  const Colour c;
  pixman_op_t op = PIXMAN_OP_OVER;
  if (b == kGlyph1 || b == kDot) {
    src = solid_of(c);
    mask = pixman_image_create_bits(PIXMAN_a1, s.n, s.n, const_cast<uint32_t*>(s.a1.data()),
                                    ((s.n + 31) / 32) * 4);
  } else if (b == kGlyph8) {
    src = solid_of(c);
    // 16-byte rows: a valid a8 stride as they stand.
    mask = pixman_image_create_bits(PIXMAN_a8, s.n, s.n,
                                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(s.cov.data())), s.n);
  } else if (b == kIcon) {
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.n, s.n, const_cast<uint32_t*>(s.premul.data()), s.n * 4);
  } else {
    op = PIXMAN_OP_SRC;
    memset(&indexed, 0, sizeof indexed);
    indexed.color = 0;
    for (int i = 0; i < 256; ++i) indexed.rgba[i] = s.palette[i];
    src = pixman_image_create_bits(PIXMAN_c8, s.n, s.n,
                                   reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(s.index.data())), s.n);
    pixman_image_set_indexed(src, &indexed);
  }
  const auto& pos = positions(b);
  for (auto _ : st) {
    for (size_t i = 0; i < pos.size(); i += 2)
      pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, pos[i], pos[i + 1], s.n, s.n);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(pos.size() / 2));
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

template <class PixFmt>
void agg_bmp(benchmark::State& st, int b, int fmt) {
  const Sources& s = sources(b);
  agg::rendering_buffer rbuf(buffer(fmt).data(), kW, kH, stride_of(fmt));
  PixFmt pf(rbuf);
  agg::renderer_base<PixFmt> rb(pf);
  const agg::rgba8 colour(200, 100, 50, 255);
  // Covers: 0/255 for the 1-bit mask, the coverage for the grey one.
  std::vector<agg::int8u> covers(s.cov.size());
  for (size_t i = 0; i < covers.size(); ++i)
    covers[i] = (b == kGlyph8) ? s.cov[i] : (s.cov[i] >= 128 ? 255 : 0);
  // The colour table as AGG colours (0xAARRGGBB entries), and a row of them.
  agg::rgba8 palette[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t e = s.palette[size_t(i)];
    palette[i] = agg::rgba8(e >> 16 & 0xFF, e >> 8 & 0xFF, e & 0xFF, e >> 24);
  }
  std::vector<agg::rgba8> row(size_t(s.n));
  std::vector<uint32_t> icon = s.premul;
  agg::rendering_buffer ibuf(reinterpret_cast<agg::int8u*>(icon.data()), s.n, s.n, s.n * 4);
  agg::pixfmt_bgra32_pre ipf(ibuf);
  const auto& pos = positions(b);
  for (auto _ : st) {
    for (size_t i = 0; i < pos.size(); i += 2) {
      if (b == kIcon) {
        rb.blend_from(ipf, nullptr, pos[i], pos[i + 1]);
      } else if (b == kIndex8) {
        for (int y = 0; y < s.n; ++y) {
          const uint8_t* idx = &s.index[size_t(y) * s.n];
          for (int x = 0; x < s.n; ++x) row[size_t(x)] = palette[idx[x]];
          rb.copy_color_hspan(pos[i], pos[i + 1] + y, s.n, row.data());
        }
      } else {
        for (int y = 0; y < s.n; ++y)
          rb.blend_solid_hspan(pos[i], pos[i + 1] + y, s.n, colour, &covers[size_t(y) * s.n]);
      }
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(pos.size() / 2));
}

void BM_bmp_agg(benchmark::State& st, int b, int fmt) {
  if (fmt == k565)
    agg_bmp<agg::pixfmt_rgb565>(st, b, fmt);
  else
    agg_bmp<agg::pixfmt_bgra32>(st, b, fmt);
}

void BM_bmp_cairo(benchmark::State& st, int b, int fmt) {
  const Sources& s = sources(b);
  cairo_surface_t* dst = cairo_target(fmt);
  cairo_t* cr = cairo_create(dst);
  cairo_set_source_rgba(cr, 200 / 255.0, 100 / 255.0, 50 / 255.0, 1.0);
  cairo_surface_t* img = nullptr;
  std::vector<uint8_t> a1bytes;
  if (b == kGlyph1 || b == kDot) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, s.n);
    a1bytes.assign(size_t(stride) * s.n, 0);
    const int words = (s.n + 31) / 32;
    for (int y = 0; y < s.n; ++y)
      memcpy(&a1bytes[size_t(y) * stride], &s.a1[size_t(y) * words], size_t(std::min(words * 4, stride)));
    img = cairo_image_surface_create_for_data(a1bytes.data(), CAIRO_FORMAT_A1, s.n, s.n, stride);
  } else if (b == kGlyph8) {
    img = cairo_image_surface_create_for_data(const_cast<uint8_t*>(s.cov.data()), CAIRO_FORMAT_A8, s.n, s.n, s.n);
  } else if (b == kIcon) {
    img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(s.premul.data())),
                                              CAIRO_FORMAT_ARGB32, s.n, s.n, s.n * 4);
  }
  const auto& pos = positions(b);
  for (auto _ : st) {
    for (size_t i = 0; i < pos.size(); i += 2) {
      if (b == kIcon) {
        cairo_set_source_surface(cr, img, pos[i], pos[i + 1]);
        cairo_paint(cr);
      } else {
        cairo_mask_surface(cr, img, pos[i], pos[i + 1]);
      }
    }
    cairo_surface_flush(dst);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(pos.size() / 2));
  if (img) cairo_surface_destroy(img);
  cairo_destroy(cr);
  cairo_surface_destroy(dst);
}

}  // namespace

int main(int argc, char** argv) {
  pgl_bench::register_rounds([] {
    for (size_t w = 0; w < workloads().size(); ++w)
      for (int fmt : {k565, k8888})
        for (int var : {kPlain, kBlend, kSmooth}) {
          const std::string base = workloads()[w].name + "/" + var_name(var) + "/" + fmt_name(fmt);
          benchmark::RegisterBenchmark((base + "/pgl").c_str(), BM_poly_pgl, int(w), fmt, var);
          benchmark::RegisterBenchmark((base + "/agg").c_str(), BM_poly_agg, int(w), fmt, var);
          benchmark::RegisterBenchmark((base + "/pixman_traps").c_str(), BM_poly_pixman, int(w), fmt, var);
          benchmark::RegisterBenchmark((base + "/cairo").c_str(), BM_poly_cairo, int(w), fmt, var);
        }
    for (int b : {kGlyph1, kGlyph8, kIcon, kIndex8, kDot})
      for (int fmt : {k565, k8888}) {
        if (bmp_fmt(b, fmt) != fmt) continue;
        const std::string base = std::string(bmp_name(b)) + "/" + fmt_name(fmt);
        benchmark::RegisterBenchmark((base + "/pgl").c_str(), BM_bmp_pgl, b, fmt);
        benchmark::RegisterBenchmark((base + "/agg").c_str(), BM_bmp_agg, b, fmt);
        benchmark::RegisterBenchmark((base + "/pixman").c_str(), BM_bmp_pixman, b, fmt);
        if (b != kIndex8)
          benchmark::RegisterBenchmark((base + "/cairo").c_str(), BM_bmp_cairo, b, fmt);
      }
  });
  benchmark::Initialize(&argc, argv);
  Collector rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\nBest of %d interleaved rounds; ratios are peer time / pgl time (above 1: pgl faster)\n",
              pgl_bench::rounds());
  std::printf("pixman*: the polygon rows' pixman side starts from trapezoids built before the timing (unlike "
              "work)\n");
  std::printf("%-24s %10s %10s %11s %10s\n", "case", "pgl us", "vs agg", "vs pixman", "vs cairo");
  rep.for_each_pgl_case([&](const std::string& base, double pgl_ns) {
    const bool traps = rep.best(base + "/pixman_traps") != nullptr;
    const std::string px = traps ? rep.ratio(base, pgl_ns, "pixman_traps", 10) + "*"
                                 : rep.ratio(base, pgl_ns, "pixman", 10) + " ";
    std::printf("%-24s %10.1f %s %s %s\n", base.c_str(), pgl_ns / 1000.0, rep.ratio(base, pgl_ns, "agg", 10).c_str(),
                px.c_str(), rep.ratio(base, pgl_ns, "cairo", 10).c_str());
  });
  benchmark::Shutdown();
  return 0;
}
