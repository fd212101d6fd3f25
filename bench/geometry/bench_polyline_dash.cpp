// Polyline maker and dash generator throughput.
//
//   polyline points/s: beauty without fans, beauty with joint and cap fans,
//                      ugly; AGG's outline stroker on the same points as peer,
//                      in the joints and caps of the band it is compared
//                      with: bevel joints and butt caps beside the band
//                      without fans (which only overlaps its segments' quads
//                      at a joint), round joints and caps beside the band
//                      with fans. Both sides emit the band's vertices, ours
//                      as a triangle strip and fans, AGG's as its outline.
//   dash runs/s:       DashGenerate over a long path (0xFF00 and 0x0F0F),
//                      alone and with each run made into a beauty band as the
//                      map iterators do; AGG's dasher as peer (compare the
//                      time per path, same path and 8/8 pattern).
// Every case runs in interleaved rounds; a table after the runs prints the
// best round's peer time / our time.
#include <benchmark/benchmark.h>

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <cstdint>
#include <vector>

#include "geometry/dash_generate.h"
#include "geometry/polyline_maker.h"

#include "bench/support/peer_table.h"

namespace {

// A road-like polyline: a meandering walk with 4..12 unit steps.
std::vector<Point2D_t> make_road(int n) {
  std::vector<Point2D_t> pts;
  pts.reserve(n);
  uint32_t s = 12345u;
  float x = 0, y = 0, heading = 0;
  for (int i = 0; i < n; ++i) {
    pts.push_back({x, y});
    s = s * 1664525u + 1013904223u;
    heading += (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 1.2f;
    s = s * 1664525u + 1013904223u;
    const float step = 4.0f + 8.0f * (static_cast<float>(s >> 8) / 16777216.0f);
    x += step * std::cos(heading);
    y += step * std::sin(heading);
  }
  return pts;
}

int sink_fn(const void* user, const PolylineTriangle_t* p) {
  auto* acc = static_cast<float*>(const_cast<void*>(user));
  *acc += p->data[0] + static_cast<float>(p->count);
  return 0;
}

void BM_Polyline(benchmark::State& state, enPattern_t pattern, PolylineOpt_t opt) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D_t> pts = make_road(n);
  PolylineMaker maker;
  float acc = 0;
  const PolylineMakerCb_t sink = {&acc, &sink_fn};
  for (auto _ : state) {
    maker.makePolyline(pattern, pts.data(), n, 8.0, &opt, &sink);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PolylineBeauty(benchmark::State& s) { BM_Polyline(s, PL_PATTERN_BEAUTY, {0, 0}); }
void BM_PolylineBeautyFans(benchmark::State& s) { BM_Polyline(s, PL_PATTERN_BEAUTY, {1, 1}); }
void BM_PolylineUgly(benchmark::State& s) { BM_Polyline(s, PL_PATTERN_UGLY, {0, 0}); }

void BM_AggStroke(benchmark::State& state, bool round) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D_t> pts = make_road(n);
  agg::path_storage path;
  path.move_to(pts[0].x, pts[0].y);
  for (int i = 1; i < n; ++i) path.line_to(pts[i].x, pts[i].y);
  agg::conv_stroke<agg::path_storage> stroke(path);
  stroke.width(8.0);
  stroke.line_join(round ? agg::round_join : agg::bevel_join);
  stroke.line_cap(round ? agg::round_cap : agg::butt_cap);
  for (auto _ : state) {
    stroke.rewind(0);
    double x, y, acc = 0;
    unsigned cmd;
    while (!agg::is_stop(cmd = stroke.vertex(&x, &y))) acc += x;
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Dash runs per second; each iteration walks the whole path.
void BM_Dash(benchmark::State& state, unsigned short pattern, bool make) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D_t> pts = make_road(n);
  PolylineMaker maker;
  float acc = 0;
  const PolylineMakerCb_t sink = {&acc, &sink_fn};
  const PolylineOpt_t opt = {0, 0};
  std::vector<Point2D_t> run;
  int64_t runs = 0;
  for (auto _ : state) {
    DashGenerate g;
    g.add_path(pts.data(), n);  // as the map iterators build their dashes
    g.finalize_path();
    run.clear();
    int r = g.dash_gap_first(pattern, run);
    for (;;) {
      if (run.size() >= 2) {
        ++runs;
        if (make) {
          maker.makePolyline(PL_PATTERN_BEAUTY, run.data(), static_cast<int>(run.size()), 4.0,
                             &opt, &sink);
        }
      }
      if (r != 0) break;
      run.clear();
      r = g.dash_gap_next(run);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(runs);
  state.counters["runs_per_path"] =
      benchmark::Counter(static_cast<double>(runs) / static_cast<double>(state.iterations()));
}

void BM_Dash_FF00(benchmark::State& s) { BM_Dash(s, 0xFF00, false); }
void BM_Dash_0F0F(benchmark::State& s) { BM_Dash(s, 0x0F0F, false); }
void BM_DashAndBand_FF00(benchmark::State& s) { BM_Dash(s, 0xFF00, true); }

void BM_AggDash_FF00(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<Point2D_t> pts = make_road(n);
  int64_t runs = 0;
  for (auto _ : state) {
    agg::path_storage path;
    path.move_to(pts[0].x, pts[0].y);
    for (int i = 1; i < n; ++i) path.line_to(pts[i].x, pts[i].y);
    agg::conv_dash<agg::path_storage> dash(path);
    dash.add_dash(8.0, 8.0);
    dash.rewind(0);
    double x, y, acc = 0;
    unsigned cmd;
    while (!agg::is_stop(cmd = dash.vertex(&x, &y))) {
      if (agg::is_move_to(cmd)) ++runs;
      acc += x;
    }
    benchmark::DoNotOptimize(acc);
  }
  // Compare time per path: AGG's vertex stream does not map one move_to to
  // one dash, so its command count is only shown for reference.
  state.counters["move_to_per_path"] =
      benchmark::Counter(static_cast<double>(runs) / static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaved rounds (WM_BENCH_ROUNDS, default 3): each ratio's two sides
  // meet the same machine load; the table takes the best round.
  const char* e = getenv("WM_BENCH_ROUNDS");
  const int rounds = e && atoi(e) > 0 ? std::min(atoi(e), 20) : 3;
  for (int r = 0; r < rounds; ++r) {
    for (int n : {16, 1000}) {
      benchmark::RegisterBenchmark("BM_PolylineBeauty", BM_PolylineBeauty)->Arg(n);
      benchmark::RegisterBenchmark("BM_PolylineBeautyFans", BM_PolylineBeautyFans)->Arg(n);
      benchmark::RegisterBenchmark("BM_PolylineUgly", BM_PolylineUgly)->Arg(n);
      benchmark::RegisterBenchmark("BM_AggStrokeBevelButt", BM_AggStroke, false)->Arg(n);
      benchmark::RegisterBenchmark("BM_AggStrokeRound", BM_AggStroke, true)->Arg(n);
    }
    benchmark::RegisterBenchmark("BM_Dash_FF00", BM_Dash_FF00)->Arg(1000);
    benchmark::RegisterBenchmark("BM_Dash_0F0F", BM_Dash_0F0F)->Arg(1000);
    benchmark::RegisterBenchmark("BM_DashAndBand_FF00", BM_DashAndBand_FF00)->Arg(1000);
    benchmark::RegisterBenchmark("BM_AggDash_FF00", BM_AggDash_FF00)->Arg(1000);
  }
  benchmark::Initialize(&argc, argv);
  bench_table::BestTimes rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench_table::print_peer_table(
      rep,
      {{"dashes 8/8, 1000 points", "BM_Dash_FF00/1000", "BM_AggDash_FF00/1000", "AGG conv_dash"},
       {"beauty band, 16 points", "BM_PolylineBeauty/16", "BM_AggStrokeBevelButt/16", "AGG stroker, bevel/butt"},
       {"beauty band, 1000 points", "BM_PolylineBeauty/1000", "BM_AggStrokeBevelButt/1000", "AGG stroker, bevel/butt"},
       {"beauty band with fans, 16 points", "BM_PolylineBeautyFans/16", "BM_AggStrokeRound/16", "AGG stroker, round"},
       {"beauty band with fans, 1000 points", "BM_PolylineBeautyFans/1000", "BM_AggStrokeRound/1000",
        "AGG stroker, round"}},
      "Best of " + std::to_string(rounds) + " interleaved rounds, time per path");
  benchmark::Shutdown();
  return 0;
}
