// Thick-line tessellation, microseconds per polyline, 8 pixels wide, on
//   4-point zig-zag, miter joints and butt caps;
//   4-point zig-zag, round joints and round caps;
//   1000-point meandering road, miter and round.
// Ours appends its anti-aliased triangles (the line and its fading fringe,
// ready for GL) to a reused holder (tessellate-only). The peer doing the
// same work is AGG's stroker (agg::conv_stroke) with its rasterization into
// the pixels the line covers (rasterizer_scanline_aa into an 8-bit
// coverage buffer of the line's bounds, cleared once before the timing as
// ours starts from an emptied holder): outline and anti-aliasing both.
// AGG's bare outline (its vertices only, no anti-aliasing) is printed
// beside it as unlike work, less than ours does, and named so. Peer / ours
// ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "geometry/highlight_strip.h"
#include "geometry/vaser.h"
#include "geometry/vaser_core.h"

#include "bench/support/peer_table.h"

namespace {

std::vector<VASEr::Vec2> zigzag() { return {{0, 0}, {40, 30}, {80, 0}, {120, 30}}; }

// A road-like polyline: a meandering walk with 4..12 unit steps.
std::vector<VASEr::Vec2> road(int n) {
  std::vector<VASEr::Vec2> pts;
  uint32_t s = 12345u;
  double x = 0, y = 0, heading = 0;
  for (int i = 0; i < n; ++i) {
    pts.push_back({x, y});
    s = s * 1664525u + 1013904223u;
    heading += (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 1.2;
    s = s * 1664525u + 1013904223u;
    const double step = 4.0 + 8.0 * (static_cast<double>(s >> 8) / 16777216.0);
    x += step * std::cos(heading);
    y += step * std::sin(heading);
  }
  return pts;
}

std::vector<VASEr::Vec2> points_of(int n) { return n == 4 ? zigzag() : road(n); }

void bm_vaser(benchmark::State& st, bool round) {
  const std::vector<VASEr::Vec2> pts = points_of(static_cast<int>(st.range(0)));
  VASEr::VASErin::vertex_array_holder target(4);
  VASEr::polyline_tess_opt tess{};
  tess.tessellate_only = true;
  tess.target_holder = &target;
  VASEr::polyline_opt opt{};
  opt.joint = round ? VASEr::PLJ_round : VASEr::PLJ_miter;
  opt.cap = round ? VASEr::PLC_round : VASEr::PLC_butt;
  opt.tess_options = &tess;
  int64_t verts = 0;
  for (auto _ : st) {
    target.clear();
    VASEr::polyline(pts.data(), VASEr::Color{1, 0, 0, 1}, 8.0, static_cast<int>(pts.size()), &opt);
    verts += target.count;
    benchmark::DoNotOptimize(target.xy);
  }
  st.counters["vertices"] = benchmark::Counter(static_cast<double>(verts) / static_cast<double>(st.iterations()));
}

void bm_agg(benchmark::State& st, bool round) {
  const std::vector<VASEr::Vec2> pts = points_of(static_cast<int>(st.range(0)));
  agg::path_storage path;
  path.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].x, pts[i].y);
  agg::conv_stroke<agg::path_storage> stroke(path);
  stroke.width(8.0);
  stroke.line_join(round ? agg::round_join : agg::miter_join);
  stroke.line_cap(round ? agg::round_cap : agg::butt_cap);
  std::vector<double> out;
  out.reserve(1 << 16);
  int64_t verts = 0;
  for (auto _ : st) {
    out.clear();
    stroke.rewind(0);
    double x, y;
    while (!agg::is_stop(stroke.vertex(&x, &y))) {
      out.push_back(x);
      out.push_back(y);
    }
    verts += static_cast<int64_t>(out.size() / 2);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["vertices"] = benchmark::Counter(static_cast<double>(verts) / static_cast<double>(st.iterations()));
}

// AGG's stroker and its rasterization: the line's coverage in an 8-bit
// buffer of its bounds (the width around them included). The buffer is
// cleared once: a pass blends the same spans whatever the pixels hold.
void bm_agg_raster(benchmark::State& st, bool round) {
  const std::vector<VASEr::Vec2> pts = points_of(static_cast<int>(st.range(0)));
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const VASEr::Vec2& p : pts) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  const double pad = 8.0;
  const int w = static_cast<int>(std::ceil(x1 - x0 + 2 * pad)), h = static_cast<int>(std::ceil(y1 - y0 + 2 * pad));
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
  agg::rendering_buffer rbuf(pixels.data(), static_cast<unsigned>(w), static_cast<unsigned>(h), w);
  agg::pixfmt_gray8 pixf(rbuf);
  agg::renderer_base<agg::pixfmt_gray8> base(pixf);
  agg::path_storage path;
  path.move_to(pts[0].x - x0 + pad, pts[0].y - y0 + pad);
  for (size_t i = 1; i < pts.size(); ++i) path.line_to(pts[i].x - x0 + pad, pts[i].y - y0 + pad);
  agg::conv_stroke<agg::path_storage> stroke(path);
  stroke.width(8.0);
  stroke.line_join(round ? agg::round_join : agg::miter_join);
  stroke.line_cap(round ? agg::round_cap : agg::butt_cap);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  base.clear(agg::gray8(0));
  for (auto _ : st) {
    ras.reset();
    ras.add_path(stroke);
    agg::render_scanlines_aa_solid(ras, sl, base, agg::gray8(255));
    benchmark::DoNotOptimize(pixels.data());
  }
}

// The picked-link highlight on the same road, for reference (no peer).
void bm_highlight(benchmark::State& st) {
  const std::vector<VASEr::Vec2> src = points_of(static_cast<int>(st.range(0)));
  std::vector<glm::fvec2> pts;
  for (const VASEr::Vec2& p : src) pts.push_back(glm::fvec2(float(p.x), float(p.y)));
  PlGen::polylinegenerate gen;
  std::vector<PlGen::polyline_record> recs;
  for (auto _ : st) {
    gen.polyline(pts.data(), glm::fvec4(0, 0, 1, 1), 8.0, static_cast<int>(pts.size()), &recs);
    PlGen::polylinegenerate::free_polyline(&recs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int sizes[] = {4, 1000};
  for (int n : sizes) {
    benchmark::RegisterBenchmark("miter/vaser", bm_vaser, false)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("miter/agg+raster", bm_agg_raster, false)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("miter/agg_outline_unlike", bm_agg, false)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("round/vaser", bm_vaser, true)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("round/agg+raster", bm_agg_raster, true)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("round/agg_outline_unlike", bm_agg, true)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("highlight", bm_highlight)->Arg(n)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  bench_table::BestTimes rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::vector<bench_table::PeerRow> rows;
  for (int n : sizes) {
    for (const std::string kind : {"miter", "round"}) {
      const std::string suffix = "/" + std::to_string(n), label = std::to_string(n) + " points, " + kind;
      rows.push_back({label, kind + "/vaser" + suffix, kind + "/agg+raster" + suffix, "AGG stroker + raster"});
      rows.push_back({label + ", AGG without anti-aliasing", kind + "/vaser" + suffix,
                      kind + "/agg_outline_unlike" + suffix, "AGG outline only", true});
    }
  }
  bench_table::print_peer_table(rep, rows, "Time per polyline, best of the runs");
  benchmark::Shutdown();
  return 0;
}
