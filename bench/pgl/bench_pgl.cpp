// Software renderer throughput against memset/memcpy (the ceiling), pixman
// and AGG, on 960 x 960 surfaces in RGB565 and ARGB8888:
//   clear   pglClear          | memset      | pixman_fill
//   blit    pglDrawSurface    | memcpy      | pixman_blt
//   lines   pglDrawArrays(PGL_LINES), widths 1, 2, 3, 8, 32
//           | AGG renderer_primitives (width 1) or, wider, its general
//             anti-aliased polygon rasterizer (rasterizer_scanline_aa with a
//             threshold gamma over a stroked path; AGG has no aliased wide
//             line of its own)
//           | pixman_composite_triangles, OVER (two a1-masked triangles per
//             line, made from the end points inside the timing)
//   smooth  anti-aliased pgl lines | AGG renderer_outline_aa (its
//             anti-aliased line renderer, the like-for-like peer)
//   triangles  10 000 small triangles (PGL_TRIANGLES) and one full-surface
//           triangle strip | AGG rasterizer_scanline_aa with a threshold
//           gamma | pixman_composite_triangles, OVER (a1 mask)
// Rates are Mpixels/s of the pixels each side actually covers (counted once
// on a cleared surface: line widths and edge rules differ), or of the
// pixels filled or copied. Every case runs in interleaved rounds (see
// pgl_bench::rounds) and the table after the run takes each case's best
// round and prints peer time / pgl time per pixel (above 1: pgl faster).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "agg_conv_stroke.h"
#include "agg_path_storage.h"
#include "agg_pixfmt_rgb_packed.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rasterizer_outline_aa.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_renderer_base.h"
#include "agg_renderer_outline_aa.h"
#include "agg_renderer_primitives.h"
#include "agg_renderer_scanline.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_p.h"
#include "bench/support/pgl_bench.h"
#include "bench/support/pixman_peer.h"
#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"

namespace {

using pgl_bench::kH;
using pgl_bench::kW;
constexpr int kLines = 64;

struct Buffer {
  std::vector<uint32_t> words;  // 4-byte aligned
  unsigned char* data;
  int stride;
  explicit Buffer(int bpp) : words((size_t)kW * kH * bpp / 4 + 16) {
    data = reinterpret_cast<unsigned char*>(words.data());
    stride = kW * bpp;
  }
};

int bpp_of(PGLPFMT f) { return f == PF_A8R8G8B8 ? 4 : 2; }

// A pgl context bound to a surface over a buffer.
struct PglTarget {
  Buffer buf;
  PGLSURFACE* surface = nullptr;
  PGLCTX* ctx = nullptr;
  explicit PglTarget(PGLPFMT f) : buf(bpp_of(f)) {
    pglInit();
    pglCreateSurface(&surface, f, kW, kH, buf.data, buf.stride);
    pglCreateCtx(&ctx);
    pglBindDrawSurface(ctx, surface);
  }
  ~PglTarget() {
    pglDeleteCtx(ctx);
    pglDeleteSurface(surface);
  }
};

void set_rate(benchmark::State& state, double pixels_per_iteration) {
  state.counters["Mpix/s"] = benchmark::Counter(pixels_per_iteration * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

// Pixels that are not zero (the surfaces start cleared to zero and every
// case draws in a colour that is not).
double covered(const unsigned char* data, int bpp) {
  size_t n = 0;
  if (bpp == 4) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(data);
    for (size_t i = 0; i < (size_t)kW * kH; ++i) n += p[i] != 0;
  } else {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(data);
    for (size_t i = 0; i < (size_t)kW * kH; ++i) n += p[i] != 0;
  }
  return (double)n;
}

// Draws once on the cleared buffer and counts what was covered.
template <class Draw>
double coverage_of(unsigned char* data, int stride, int bpp, Draw draw) {
  memset(data, 0, (size_t)stride * kH);
  draw();
  return covered(data, bpp);
}

pixman_format_code_t pixman_format(PGLPFMT f) {
  return f == PF_A8R8G8B8 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5;
}

// ---- clear ------------------------------------------------------------------

void BM_clear_pgl(benchmark::State& state, PGLPFMT f) {
  PglTarget t(f);
  uint8_t v = 0;
  for (auto _ : state) {
    pglClear(t.ctx, v, 0x55, 0xAA, 0xFF);
    ++v;
    benchmark::ClobberMemory();
  }
  set_rate(state, (double)kW * kH);
}

void BM_clear_memset(benchmark::State& state, PGLPFMT f) {
  Buffer b(bpp_of(f));
  int v = 0;
  for (auto _ : state) {
    memset(b.data, v++, (size_t)b.stride * kH);
    benchmark::ClobberMemory();
  }
  set_rate(state, (double)kW * kH);
}

void BM_clear_pixman(benchmark::State& state, PGLPFMT f) {
  Buffer b(bpp_of(f));
  uint32_t v = 0;
  for (auto _ : state) {
    pixman_fill(b.words.data(), b.stride / 4, bpp_of(f) * 8, 0, 0, kW, kH,
                f == PF_A8R8G8B8 ? 0xFF0055AAu + v : (0x5555u + v) & 0xFFFF);
    ++v;
    benchmark::ClobberMemory();
  }
  set_rate(state, (double)kW * kH);
}

// ---- blit -------------------------------------------------------------------

void BM_blit_pgl(benchmark::State& state, PGLPFMT f) {
  PglTarget t(f);
  Buffer src(bpp_of(f));
  memset(src.data, 0x5A, (size_t)src.stride * kH);
  PGLSURFACE* s = nullptr;
  pglCreateSurface(&s, f, kW, kH, src.data, src.stride);
  for (auto _ : state) {
    pglDrawSurface(t.ctx, 0, 0, s, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pglDeleteSurface(s);
  set_rate(state, (double)kW * kH);
}

void BM_blit_memcpy(benchmark::State& state, PGLPFMT f) {
  Buffer src(bpp_of(f)), dst(bpp_of(f));
  memset(src.data, 0x5A, (size_t)src.stride * kH);
  for (auto _ : state) {
    memcpy(dst.data, src.data, (size_t)src.stride * kH);
    benchmark::ClobberMemory();
  }
  set_rate(state, (double)kW * kH);
}

void BM_blit_pixman(benchmark::State& state, PGLPFMT f) {
  Buffer src(bpp_of(f)), dst(bpp_of(f));
  memset(src.data, 0x5A, (size_t)src.stride * kH);
  const int bits = bpp_of(f) * 8;
  for (auto _ : state) {
    pixman_blt(src.words.data(), dst.words.data(), src.stride / 4, dst.stride / 4, bits, bits, 0, 0,
               0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  set_rate(state, (double)kW * kH);
}

// ---- lines ------------------------------------------------------------------

struct LineSet {
  std::vector<short> v;   // x0, y0, x1, y1 per line
  double length_sum = 0;  // sum of major lengths + 1
};

// Long lines in every direction, kept 40 pixels inside the surface so that
// no width up to 32 is clipped.
const LineSet& line_set() {
  static const LineSet set = [] {
    LineSet s;
    std::mt19937 rng(7);
    for (int i = 0; i < kLines; ++i) {
      const int x0 = 40 + (int)(rng() % (kW - 80)), y0 = 40 + (int)(rng() % (kH - 80));
      const int x1 = 40 + (int)(rng() % (kW - 80)), y1 = 40 + (int)(rng() % (kH - 80));
      s.v.insert(s.v.end(), {(short)x0, (short)y0, (short)x1, (short)y1});
      s.length_sum += std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    }
    return s;
  }();
  return set;
}

void BM_lines_pgl(benchmark::State& state, PGLPFMT f, bool smooth) {
  PglTarget t(f);
  const int w = (int)state.range(0);
  pglLineWidth(t.ctx, w);
  pglColor(t.ctx, 200, 30, 90, 255);
  if (smooth) pglEnable(t.ctx, PGL_LINE_SMOOTH);
  const LineSet& s = line_set();
  auto draw = [&] { pglDrawArrays(t.ctx, PGL_LINES, 0, 2 * kLines, s.v.data()); };
  const double px = coverage_of(t.buf.data, t.buf.stride, bpp_of(f), draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  set_rate(state, px);
}

template <class PixFmt>
void agg_lines(benchmark::State& state, PGLPFMT f, bool smooth) {
  Buffer b(bpp_of(f));
  agg::rendering_buffer rbuf(b.data, kW, kH, b.stride);
  PixFmt pixf(rbuf);
  agg::renderer_base<PixFmt> rb(pixf);
  const agg::rgba8 color(200, 30, 90, 255);
  const int w = (int)state.range(0);
  const LineSet& s = line_set();
  double px = 0;
  if (smooth) {
    agg::line_profile_aa profile(w, agg::gamma_none());
    agg::renderer_outline_aa<agg::renderer_base<PixFmt>> ren(rb, profile);
    ren.color(color);
    agg::rasterizer_outline_aa<agg::renderer_outline_aa<agg::renderer_base<PixFmt>>> ras(ren);
    auto draw = [&] {
      for (int i = 0; i < kLines; ++i) {
        ras.move_to_d(s.v[4 * i], s.v[4 * i + 1]);
        ras.line_to_d(s.v[4 * i + 2], s.v[4 * i + 3]);
      }
      ras.render(false);
    };
    px = coverage_of(b.data, b.stride, bpp_of(f), draw);
    for (auto _ : state) {
      draw();
      benchmark::ClobberMemory();
    }
  } else if (w == 1) {
    agg::renderer_primitives<agg::renderer_base<PixFmt>> prim(rb);
    prim.line_color(color);
    auto draw = [&] {
      for (int i = 0; i < kLines; ++i) {
        prim.line(s.v[4 * i] << 8, s.v[4 * i + 1] << 8, s.v[4 * i + 2] << 8, s.v[4 * i + 3] << 8, true);
      }
    };
    px = coverage_of(b.data, b.stride, bpp_of(f), draw);
    for (auto _ : state) {
      draw();
      benchmark::ClobberMemory();
    }
  } else {
    agg::path_storage path;
    for (int i = 0; i < kLines; ++i) {
      path.move_to(s.v[4 * i], s.v[4 * i + 1]);
      path.line_to(s.v[4 * i + 2], s.v[4 * i + 3]);
    }
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(w);
    agg::rasterizer_scanline_aa<> ras;
    ras.gamma(agg::gamma_threshold(0.5));
    agg::scanline_p8 sl;
    auto draw = [&] {
      ras.reset();
      ras.add_path(stroke);
      agg::render_scanlines_aa_solid(ras, sl, rb, color);
    };
    px = coverage_of(b.data, b.stride, bpp_of(f), draw);
    for (auto _ : state) {
      draw();
      benchmark::ClobberMemory();
    }
  }
  set_rate(state, px);
}

void BM_lines_agg(benchmark::State& state, PGLPFMT f, bool smooth) {
  if (f == PF_A8R8G8B8) {
    agg_lines<agg::pixfmt_bgra32>(state, f, smooth);  // 0xAARRGGBB words, little-endian
  } else {
    agg_lines<agg::pixfmt_rgb565>(state, f, smooth);
  }
}

void BM_lines_pixman(benchmark::State& state, PGLPFMT f) {
  Buffer b(bpp_of(f));
  pixman_image_t* dst =
      pixman_image_create_bits(pixman_format(f), kW, kH, b.words.data(), b.stride);
  const pixman_color_t color = {200 * 257, 30 * 257, 90 * 257, 0xFFFF};
  pixman_image_t* src = pixman_image_create_solid_fill(&color);
  const int w = (int)state.range(0);
  const LineSet& s = line_set();
  // The two triangles of each line are made inside the timing, as pgl
  // makes a wide line's edges from its end points in its call.
  std::vector<pixman_triangle_t> tris;
  tris.reserve(2 * kLines);
  auto make_triangles = [&] {
    tris.clear();
    for (int i = 0; i < kLines; ++i) {
      const double x0 = s.v[4 * i], y0 = s.v[4 * i + 1], x1 = s.v[4 * i + 2], y1 = s.v[4 * i + 3];
      const double len = std::hypot(x1 - x0, y1 - y0);
      const double nx = -(y1 - y0) / len * w / 2, ny = (x1 - x0) / len * w / 2;
      const pixman_point_fixed_t a = {pixman_double_to_fixed(x0 + nx),
                                      pixman_double_to_fixed(y0 + ny)};
      const pixman_point_fixed_t bq = {pixman_double_to_fixed(x1 + nx),
                                       pixman_double_to_fixed(y1 + ny)};
      const pixman_point_fixed_t c = {pixman_double_to_fixed(x1 - nx),
                                      pixman_double_to_fixed(y1 - ny)};
      const pixman_point_fixed_t d = {pixman_double_to_fixed(x0 - nx),
                                      pixman_double_to_fixed(y0 - ny)};
      tris.push_back({a, bq, c});
      tris.push_back({a, c, d});
    }
  };
  // OVER of an opaque colour through an a1 mask writes the covered pixels
  // only, as pgl does.
  auto draw = [&] {
    make_triangles();
    pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a1, 0, 0, 0, 0, (int)tris.size(), tris.data());
  };
  const double px = coverage_of(b.data, b.stride, bpp_of(f), draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  set_rate(state, px);
}

// ---- triangles --------------------------------------------------------------

struct TriangleSet {
  std::vector<short> v;  // x, y per vertex
  int mode = PGL_TRIANGLES;
  double area = 0;  // pixels covered, summed over the triangles
};

const TriangleSet& small_triangles() {
  static const TriangleSet set = [] {
    TriangleSet s;
    std::mt19937 rng(11);
    for (int i = 0; i < 10000; ++i) {
      const int x = 20 + (int)(rng() % (kW - 40)), y = 20 + (int)(rng() % (kH - 40));
      const int x1 = x + 4 + (int)(rng() % 12), y1 = y + (int)(rng() % 5);
      const int x2 = x + (int)(rng() % 6), y2 = y + 4 + (int)(rng() % 12);
      s.v.insert(s.v.end(), {(short)x, (short)y, (short)x1, (short)y1, (short)x2, (short)y2});
      s.area += std::abs((double)(x1 - x) * (y2 - y) - (double)(x2 - x) * (y1 - y)) / 2;
    }
    return s;
  }();
  return set;
}

const TriangleSet& full_strip() {
  static const TriangleSet set = [] {
    TriangleSet s;
    s.mode = PGL_TRIANGLE_STRIP;
    s.v = {0, 0, 0, (short)kH, (short)kW, 0, (short)kW, (short)kH};
    s.area = (double)kW * kH;
    return s;
  }();
  return set;
}

// The triangles of a set as vertex triples (strips unrolled).
std::vector<int> triangle_corners(const TriangleSet& s) {
  const std::vector<short> t = s.mode == PGL_TRIANGLES ? s.v : pgl_bench::strip_to_tris(s.v);
  return std::vector<int>(t.begin(), t.end());
}

void BM_triangles_pgl(benchmark::State& state, PGLPFMT f, const TriangleSet* s) {
  PglTarget t(f);
  pglColor(t.ctx, 200, 30, 90, 255);
  auto draw = [&] { pglDrawArrays(t.ctx, s->mode, 0, (int)s->v.size() / 2, s->v.data()); };
  const double px = coverage_of(t.buf.data, t.buf.stride, bpp_of(f), draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  set_rate(state, px);
}

template <class PixFmt>
void agg_triangles(benchmark::State& state, PGLPFMT f, const TriangleSet* s) {
  Buffer b(bpp_of(f));
  agg::rendering_buffer rbuf(b.data, kW, kH, b.stride);
  PixFmt pixf(rbuf);
  agg::renderer_base<PixFmt> rb(pixf);
  const agg::rgba8 color(200, 30, 90, 255);
  const std::vector<int> c = triangle_corners(*s);
  agg::rasterizer_scanline_aa<> ras;
  ras.gamma(agg::gamma_threshold(0.5));
  agg::scanline_p8 sl;
  // One rasterizer pass per triangle, as AGG draws separate shapes.
  auto draw = [&] {
    for (size_t i = 0; i + 5 < c.size(); i += 6) {
      ras.reset();
      ras.move_to_d(c[i], c[i + 1]);
      ras.line_to_d(c[i + 2], c[i + 3]);
      ras.line_to_d(c[i + 4], c[i + 5]);
      ras.close_polygon();
      agg::render_scanlines_aa_solid(ras, sl, rb, color);
    }
  };
  const double px = coverage_of(b.data, b.stride, bpp_of(f), draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  set_rate(state, px);
}

void BM_triangles_agg(benchmark::State& state, PGLPFMT f, const TriangleSet* s) {
  if (f == PF_A8R8G8B8) {
    agg_triangles<agg::pixfmt_bgra32>(state, f, s);
  } else {
    agg_triangles<agg::pixfmt_rgb565>(state, f, s);
  }
}

void BM_triangles_pixman(benchmark::State& state, PGLPFMT f, const TriangleSet* s) {
  Buffer b(bpp_of(f));
  pixman_image_t* dst =
      pixman_image_create_bits(pixman_format(f), kW, kH, b.words.data(), b.stride);
  const pixman_color_t color = {200 * 257, 30 * 257, 90 * 257, 0xFFFF};
  pixman_image_t* src = pixman_image_create_solid_fill(&color);
  const std::vector<int> c = triangle_corners(*s);
  const std::vector<pixman_triangle_t> tris = pgl_bench::triangles_of(c);
  auto draw = [&] {
    pixman_composite_triangles(PIXMAN_OP_OVER, src, dst, PIXMAN_a1, 0, 0, 0, 0, (int)tris.size(), tris.data());
  };
  const double px = coverage_of(b.data, b.stride, bpp_of(f), draw);
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  set_rate(state, px);
}

// ---- ratio table ------------------------------------------------------------

// Keeps each case's best rate over the rounds and prints, per pgl case and
// peer, peer time / pgl time for the same pixels (= pgl rate / peer rate).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("Mpix/s");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration && !r.error_occurred) {
        double& best = rates_[r.benchmark_name()];
        if (it->second.value > best) best = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\nBest of %d interleaved rounds; ratio = peer time / pgl time per pixel covered (above 1: pgl "
           "faster)\n",
           pgl_bench::rounds());
    printf("%-34s %-40s %10s %10s %8s\n", "pgl case", "peer", "pgl Mpix/s", "peer", "ratio");
    for (const auto& [name, rate] : rates_) {
      if (name.find("/pgl") == std::string::npos) continue;
      for (const auto& [peer, prate] : rates_) {
        if (peer == name || peer.find("/pgl") != std::string::npos) continue;
        if (group(peer) != group(name)) continue;
        printf("%-34s %-40s %10.1f %10.1f %7.2fx\n", name.c_str(), peer.c_str(), rate, prate,
               prate > 0 ? rate / prate : 0.0);
      }
    }
  }

 private:
  // "lines/RGB565/pgl/8" -> "lines/RGB565//8": the case with its peer part removed.
  static std::string group(const std::string& name) {
    const size_t a = name.find('/', name.find('/') + 1);
    const size_t b = name.find('/', a + 1);
    return name.substr(0, a + 1) + (b == std::string::npos ? "" : name.substr(b));
  }
  std::map<std::string, double> rates_;
};

void register_all() {
  for (PGLPFMT f : {PF_R5G6B5, PF_A8R8G8B8}) {
    const std::string fn = f == PF_A8R8G8B8 ? "ARGB8888" : "RGB565";
    benchmark::RegisterBenchmark(("clear/" + fn + "/pgl").c_str(), BM_clear_pgl, f);
    benchmark::RegisterBenchmark(("clear/" + fn + "/memset").c_str(), BM_clear_memset, f);
    benchmark::RegisterBenchmark(("clear/" + fn + "/pixman_fill").c_str(), BM_clear_pixman, f);
    benchmark::RegisterBenchmark(("blit/" + fn + "/pgl").c_str(), BM_blit_pgl, f);
    benchmark::RegisterBenchmark(("blit/" + fn + "/memcpy").c_str(), BM_blit_memcpy, f);
    benchmark::RegisterBenchmark(("blit/" + fn + "/pixman_blt").c_str(), BM_blit_pixman, f);
    for (const auto& [tn, ts] :
         {std::pair<std::string, const TriangleSet*>{"small", &small_triangles()},
          {"strip", &full_strip()}}) {
      benchmark::RegisterBenchmark(("triangles_" + tn + "/" + fn + "/pgl").c_str(),
                                   BM_triangles_pgl, f, ts);
      benchmark::RegisterBenchmark(("triangles_" + tn + "/" + fn + "/agg").c_str(),
                                   BM_triangles_agg, f, ts);
      benchmark::RegisterBenchmark(("triangles_" + tn + "/" + fn + "/pixman_triangles").c_str(),
                                   BM_triangles_pixman, f, ts);
    }
    for (int w : {1, 2, 3, 8, 32}) {
      benchmark::RegisterBenchmark(("lines/" + fn + "/pgl").c_str(), BM_lines_pgl, f, false)
          ->Arg(w);
      benchmark::RegisterBenchmark(("lines/" + fn + "/agg").c_str(), BM_lines_agg, f, false)
          ->Arg(w);
      benchmark::RegisterBenchmark(("lines/" + fn + "/pixman_triangles").c_str(), BM_lines_pixman,
                                   f)
          ->Arg(w);
      benchmark::RegisterBenchmark(("smooth/" + fn + "/pgl").c_str(), BM_lines_pgl, f, true)
          ->Arg(w);
      benchmark::RegisterBenchmark(("smooth/" + fn + "/agg_outline_aa").c_str(), BM_lines_agg, f,
                                   true)
          ->Arg(w);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  pgl_bench::register_rounds(register_all);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
