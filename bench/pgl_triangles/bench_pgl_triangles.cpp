// Triangle, quad and point rasterizers against pixman
// (pixman_composite_triangles) and AGG (rasterizer_scanline_aa) on a 960 x 960
// surface (the head unit's widget), RGB565 and ARGB8888:
//   small  - 10 000 small triangles (one PGL_TRIANGLES call)
//   road   - a 2 000-triangle strip along a spiral, 6 px wide
//   fan    - a 64-segment circle fan, radius 100
//   quad   - one quad covering the surface
// each plain, blended (alpha 128) and anti-aliased; and 100 000 points.
//
// Every library draws the whole set in one call the way it batches best:
// pgl one pglDrawArrays; pixman one pixman_composite_triangles (an a1 mask
// for plain and blended, a8 for anti-aliased; OVER, which writes only the
// covered pixels as pgl does);
// AGG one rasterizer pass of all triangles, oriented alike under the non-zero
// rule (a threshold gamma and binary scanlines for plain, threshold gamma for
// blended, default gamma for anti-aliased). The fill conventions differ
// (pgl: half-open spans and 1-pixel edge blends; the others: exact area
// coverage), so the times compare work of the same size, not identical pixels.
// Where triangles overlap (small), pgl blends each triangle in turn, while
// pixman and AGG fill their union once: pgl's blended and anti-aliased rows
// write more than their peers do.
//
// Every case runs in interleaved rounds (pgl_bench::rounds); after the runs
// a table prints, per case, the best round's peer time / pgl time (above 1:
// pgl is faster).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <agg_pixfmt_rgb_packed.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>
#include <agg_gamma_functions.h>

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

// ---------------------------------------------------------------------------
// Workloads: vertex lists in pgl's modes plus the same triangles listed out.

struct Workload {
  std::string name;
  int mode;                  // pgl mode
  std::vector<short> verts;  // as drawn by pgl
  std::vector<short> tris;   // the same triangles, 3 vertices each
};

const std::vector<Workload>& workloads() {
  static const std::vector<Workload> w = [] {
    std::vector<Workload> out;
    std::mt19937 rng(2026);
    {
      Workload s{"small", PGL_TRIANGLES, {}, {}};
      std::uniform_int_distribution<int> pos(0, kW - 20), off(0, 16);
      for (int i = 0; i < 10000; ++i) {
        int x = pos(rng), y = pos(rng);
        for (int k = 0; k < 3; ++k) {
          s.verts.push_back(short(x + off(rng)));
          s.verts.push_back(short(y + off(rng)));
        }
      }
      s.tris = s.verts;
      out.push_back(s);
    }
    {
      Workload r{"road", PGL_TRIANGLE_STRIP, {}, {}};
      const int n = 1001;  // centre points: 2002 strip vertices, 2000 triangles
      for (int i = 0; i < n; ++i) {
        double t = double(i) / (n - 1);
        double a = t * 5 * 2 * M_PI, rad = 20 + 440 * t;
        double x = 480 + rad * std::cos(a), y = 480 + rad * std::sin(a);
        // Normal of the spiral, approximately the radial direction.
        double nx = std::cos(a), ny = std::sin(a);
        r.verts.push_back(short(std::lround(x + 3 * nx)));
        r.verts.push_back(short(std::lround(y + 3 * ny)));
        r.verts.push_back(short(std::lround(x - 3 * nx)));
        r.verts.push_back(short(std::lround(y - 3 * ny)));
      }
      r.tris = strip_to_tris(r.verts);
      out.push_back(r);
    }
    {
      Workload f{"fan", PGL_TRIANGLE_FAN, {480, 480}, {}};
      for (int i = 0; i <= 64; ++i) {
        double a = 2 * M_PI * i / 64;
        f.verts.push_back(short(std::lround(480 + 100 * std::cos(a))));
        f.verts.push_back(short(std::lround(480 + 100 * std::sin(a))));
      }
      f.tris = fan_to_tris(f.verts);
      out.push_back(f);
    }
    {
      Workload q{"quad", PGL_QUADS, {0, 0, kW, 0, kW, kH, 0, kH}, {}};
      q.tris = fan_to_tris(q.verts);
      out.push_back(q);
    }
    return out;
  }();
  return w;
}

// ---------------------------------------------------------------------------
// pgl.

void BM_pgl(benchmark::State& st, int w, int fmt, int var) {
  const Workload& wl = workloads()[w];
  PglTarget t(fmt, var);
  for (auto _ : st) {
    pglDrawArrays(t.ctx, wl.mode, 0, int(wl.verts.size() / 2), wl.verts.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(wl.tris.size() / 6));
}

// ---------------------------------------------------------------------------
// pixman.

void BM_pixman(benchmark::State& st, int w, int fmt, int var) {
  const Workload& wl = workloads()[w];
  pixman_image_t* dst =
      pixman_image_create_bits(fmt == k565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kW, kH,
                               reinterpret_cast<uint32_t*>(buffer(fmt).data()), stride_of(fmt));
  pixman_image_t* src = solid_of(colour_of(var));
  const std::vector<pixman_triangle_t> tris = triangles_of(wl.tris);
  // OVER in every variant: with an opaque colour through an a1 mask it
  // writes the covered pixels only, as pgl does (SRC would composite the
  // whole destination).
  const pixman_op_t op = PIXMAN_OP_OVER;
  const pixman_format_code_t mask = var == kSmooth ? PIXMAN_a8 : PIXMAN_a1;
  for (auto _ : st) {
    pixman_composite_triangles(op, src, dst, mask, 0, 0, 0, 0, int(tris.size()), tris.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(tris.size()));
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// ---------------------------------------------------------------------------
// AGG.

template <class PixFmt>
void agg_run(benchmark::State& st, const Workload& wl, int fmt, int var) {
  agg::rendering_buffer rbuf(buffer(fmt).data(), kW, kH, stride_of(fmt));
  PixFmt pf(rbuf);
  agg::renderer_base<PixFmt> rb(pf);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_p8 sl;
  agg::scanline_bin slb;
  if (var != kSmooth) ras.gamma(agg::gamma_threshold(0.5));
  Colour c = colour_of(var);
  const agg::rgba8 colour(c.r, c.g, c.b, c.a);
  const size_t n = wl.tris.size() / 6;
  for (auto _ : st) {
    ras.reset();
    for (size_t i = 0; i < n; ++i) {
      const short* p = &wl.tris[6 * i];
      // Same orientation for every triangle: under the non-zero rule shared
      // edges cancel and overlaps stay filled.
      long long cross = (long long)(p[2] - p[0]) * (p[5] - p[1]) -
                        (long long)(p[3] - p[1]) * (p[4] - p[0]);
      int b = cross >= 0 ? 2 : 4, d = cross >= 0 ? 4 : 2;
      ras.move_to(p[0] * agg::poly_subpixel_scale, p[1] * agg::poly_subpixel_scale);
      ras.line_to(p[b] * agg::poly_subpixel_scale, p[b + 1] * agg::poly_subpixel_scale);
      ras.line_to(p[d] * agg::poly_subpixel_scale, p[d + 1] * agg::poly_subpixel_scale);
      ras.close_polygon();
    }
    if (var == kPlain) {
      agg::render_scanlines_bin_solid(ras, slb, rb, colour);
    } else {
      agg::render_scanlines_aa_solid(ras, sl, rb, colour);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}

void BM_agg(benchmark::State& st, int w, int fmt, int var) {
  if (fmt == k565) {
    agg_run<agg::pixfmt_rgb565>(st, workloads()[w], fmt, var);
  } else {
    agg_run<agg::pixfmt_bgra32>(st, workloads()[w], fmt, var);
  }
}

// ---------------------------------------------------------------------------
// Points: pgl against AGG's clipped copy_pixel and a bare store loop.

const std::vector<short>& points() {
  static const std::vector<short> p = [] {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> d(-20, kW + 20);
    std::vector<short> v;
    for (int i = 0; i < 200000; ++i) v.push_back(short(d(rng)));
    return v;
  }();
  return p;
}

void BM_points_pgl(benchmark::State& st, int fmt) {
  PglTarget t(fmt, kPlain);
  const auto& p = points();
  for (auto _ : st) {
    pglDrawArrays(t.ctx, PGL_POINTS, 0, int(p.size() / 2), p.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(p.size() / 2));
}

template <class PixFmt>
void points_agg(benchmark::State& st, int fmt) {
  agg::rendering_buffer rbuf(buffer(fmt).data(), kW, kH, stride_of(fmt));
  PixFmt pf(rbuf);
  agg::renderer_base<PixFmt> rb(pf);
  const agg::rgba8 colour(200, 100, 50, 255);
  const auto& p = points();
  for (auto _ : st) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) rb.copy_pixel(p[i], p[i + 1], colour);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(p.size() / 2));
}

void BM_points_agg(benchmark::State& st, int fmt) {
  if (fmt == k565) {
    points_agg<agg::pixfmt_rgb565>(st, fmt);
  } else {
    points_agg<agg::pixfmt_bgra32>(st, fmt);
  }
}

template <class T>
void points_floor(benchmark::State& st, int fmt) {
  T* px = reinterpret_cast<T*>(buffer(fmt).data());
  const T c = T(0x12345678u);
  const auto& p = points();
  for (auto _ : st) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      const int x = p[i], y = p[i + 1];
      if (unsigned(x) < unsigned(kW) && unsigned(y) < unsigned(kH)) px[size_t(y) * kW + x] = c;
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(p.size() / 2));
}

void BM_points_floor(benchmark::State& st, int fmt) {
  if (fmt == k565) {
    points_floor<uint16_t>(st, fmt);
  } else {
    points_floor<uint32_t>(st, fmt);
  }
}

// ---------------------------------------------------------------------------
// Ratio table.

std::string case_name(const std::string& what, int fmt, int var, const char* impl) {
  return what + "/" + var_name(var) + "/" + fmt_name(fmt) + "/" + impl;
}

}  // namespace

int main(int argc, char** argv) {
  pgl_bench::register_rounds([] {
    for (size_t w = 0; w < workloads().size(); ++w) {
      for (int fmt : {k565, k8888}) {
        for (int var : {kPlain, kBlend, kSmooth}) {
          const std::string base = workloads()[w].name;
          benchmark::RegisterBenchmark(case_name(base, fmt, var, "pgl").c_str(), BM_pgl, int(w),
                                       fmt, var);
          benchmark::RegisterBenchmark(case_name(base, fmt, var, "pixman").c_str(), BM_pixman,
                                       int(w), fmt, var);
          benchmark::RegisterBenchmark(case_name(base, fmt, var, "agg").c_str(), BM_agg, int(w),
                                       fmt, var);
        }
      }
    }
    for (int fmt : {k565, k8888}) {
      benchmark::RegisterBenchmark(case_name("points", fmt, kPlain, "pgl").c_str(), BM_points_pgl,
                                   fmt);
      benchmark::RegisterBenchmark(case_name("points", fmt, kPlain, "agg").c_str(), BM_points_agg,
                                   fmt);
      benchmark::RegisterBenchmark(case_name("points", fmt, kPlain, "store").c_str(),
                                   BM_points_floor, fmt);
    }
  });
  benchmark::Initialize(&argc, argv);
  Collector rep;
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\nBest of %d interleaved rounds; ratios are peer time / pgl time (above 1: pgl faster)\n", rounds());
  std::printf("%-28s %10s %12s %12s\n", "case", "pgl us", "vs pixman", "vs agg");
  rep.for_each_pgl_case([&](const std::string& base, double pgl_ns) {
    std::printf("%-28s %10.1f %s %s", base.c_str(), pgl_ns / 1000.0,
                rep.ratio(base, pgl_ns, "pixman", 12).c_str(), rep.ratio(base, pgl_ns, "agg", 12).c_str());
    if (base.rfind("points", 0) == 0)
      std::printf("  vs store loop %s", rep.ratio(base, pgl_ns, "store", 12).c_str());
    std::printf("\n");
  });
  benchmark::Shutdown();
  return 0;
}
