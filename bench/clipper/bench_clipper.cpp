// Clipper speed against peers on the same inputs:
//   booleans (intersection, union) of random polygon pairs of 10 .. 10 000
//   vertices: ours (contour output) vs Clipper 6.4.2 and Boost.Geometry;
//   triangulation: gpc_polygon_to_tristrip vs the GLU tessellator (odd
//   winding) on 15-vertex buildings, 2 500-vertex water polygons and
//   20 000-vertex outlines.
// After the runs a table prints time(ours) / time(peer): below 1 is faster.
// Run with --benchmark_repetitions=N: the table takes each case's fastest
// repetition.
#include "bench/support/glu_tess.h"
#include <benchmark/benchmark.h>
#include <math.h>
#include <polyclipping/clipper.hpp>
#include <stdint.h>
#include <stdio.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <map>
#include <string>
#include <vector>

#include "geometry/gpc.h"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPoly = bg::model::polygon<BPoint>;
using BMulti = bg::model::multi_polygon<BPoly>;

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

using Ring = std::vector<gpc_point>;

// Star-shaped simple polygon, counter-clockwise; `rough` scales the radial
// noise, `smooth` adds a low-frequency coastline swing.
Ring star(int n, double cx, double cy, double r, double rough, double smooth,
          uint64_t seed) {
  Rng g(seed);
  Ring ring;
  const double ph = g.next() * 6.28;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * (i + 0.3 * g.next()) / n;
    const double rad = r * (1 + smooth * sin(5 * a + ph) + rough * (g.next() - 0.5));
    ring.push_back(gpc_point{static_cast<float>(cx + rad * cos(a)),
                             static_cast<float>(cy + rad * sin(a))});
  }
  return ring;
}

struct Pair {
  Ring a, b;
};

Pair make_pair_of(int n) {
  return Pair{star(n, 0, 0, 1000, 0.6, 0.1, 11 + n),
              star(n, 300, 200, 900, 0.6, 0.1, 97 + n)};
}

// --- ours -----------------------------------------------------------------
void bm_gpc_bool(benchmark::State& st, gpc_clip_op op) {
  Pair p = make_pair_of(static_cast<int>(st.range(0)));
  gpc_contour ca{static_cast<int>(p.a.size()), p.a.data()};
  gpc_contour cb{static_cast<int>(p.b.size()), p.b.data()};
  gpc_shape a{1, nullptr, &ca}, b{1, nullptr, &cb};
  for (auto _ : st) {
    gpc_shape r;
    gpc_polygon_clip(op, &a, &b, &r);
    benchmark::DoNotOptimize(r.num_contours);
    gpc_free_polygon(&r);
  }
}

// --- Clipper 6.4.2 ----------------------------------------------------------
ClipperLib::Path to_path(const Ring& r) {
  ClipperLib::Path p;
  for (const gpc_point& v : r) {
    p.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(llround(v.x * 1000.0)),
                                     static_cast<ClipperLib::cInt>(llround(v.y * 1000.0))));
  }
  return p;
}

void bm_clipper_bool(benchmark::State& st, ClipperLib::ClipType op) {
  Pair p = make_pair_of(static_cast<int>(st.range(0)));
  const ClipperLib::Path a = to_path(p.a), b = to_path(p.b);
  for (auto _ : st) {
    ClipperLib::Clipper c;
    c.AddPath(a, ClipperLib::ptSubject, true);
    c.AddPath(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(op, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    benchmark::DoNotOptimize(out.size());
  }
}

// --- Boost.Geometry ---------------------------------------------------------
BPoly to_bpoly(const Ring& r) {
  BPoly p;
  for (const gpc_point& v : r) bg::append(p.outer(), BPoint(v.x, v.y));
  bg::correct(p);
  return p;
}

void bm_boost_bool(benchmark::State& st, bool intersection) {
  Pair p = make_pair_of(static_cast<int>(st.range(0)));
  const BPoly a = to_bpoly(p.a), b = to_bpoly(p.b);
  for (auto _ : st) {
    BMulti out;
    if (intersection) {
      bg::intersection(a, b, out);
    } else {
      bg::union_(a, b, out);
    }
    benchmark::DoNotOptimize(out.size());
  }
}

// --- triangulation ------------------------------------------------------------
struct Face {
  const char* name;
  std::vector<Ring> rings;
};

const std::vector<Face>& faces() {
  static const std::vector<Face> f = [] {
    std::vector<Face> v;
    Face b{"building15", {}};
    for (int k = 0; k < 64; ++k) {
      b.rings.push_back(star(15, (k % 8) * 60.0, (k / 8) * 60.0, 20, 0.5, 0.0, 1000 + k));
    }
    v.push_back(b);
    v.push_back(Face{"water2500", {star(2500, 0, 0, 5000, 0.15, 0.3, 7)}});
    v.push_back(Face{"outline20000", {star(20000, 0, 0, 20000, 0.05, 0.2, 9)}});
    return v;
  }();
  return f;
}

void bm_gpc_tess(benchmark::State& st, int which) {
  const Face& f = faces()[static_cast<size_t>(which)];
  std::vector<Ring> rings = f.rings;
  size_t verts = 0;
  for (auto _ : st) {
    for (Ring& r : rings) {
      gpc_contour c{static_cast<int>(r.size()), r.data()};
      gpc_shape s{1, nullptr, &c};
      gpc_strip_set t;
      gpc_polygon_to_tristrip(&s, &t);
      for (int k = 0; k < t.num_strips; ++k) verts += static_cast<size_t>(t.strip[k].num_vertices);
      gpc_free_tristrip(&t);
    }
  }
  st.counters["out_vertices"] = benchmark::Counter(
      static_cast<double>(verts) / static_cast<double>(st.iterations()));
}

void bm_glu_tess(benchmark::State& st, int which) {
  const Face& f = faces()[static_cast<size_t>(which)];
  std::vector<std::vector<double>> coords;
  for (const Ring& r : f.rings) {
    std::vector<double> c;
    for (const gpc_point& v : r) {
      c.push_back(v.x);
      c.push_back(v.y);
      c.push_back(0);
    }
    coords.push_back(c);
  }
  GluTessPeer glu(true);
  for (auto _ : st) {
    for (std::vector<double>& c : coords) glu.tessellate(c);
  }
  size_t verts = glu.vertices();
  st.counters["out_vertices"] = benchmark::Counter(
      static_cast<double>(verts) / static_cast<double>(st.iterations()));
}

// Collects the fastest repetition of each case for the ratio table (the
// minimum is the steadiest figure on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations <= 0 || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.str();
      const double t = r.GetAdjustedRealTime();
      auto it = ns.find(name);
      if (it == ns.end() || t < it->second) ns[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void ratio(const RatioReporter& rep, const std::string& ours, const std::string& peer) {
  auto a = rep.ns.find(ours), b = rep.ns.find(peer);
  if (a == rep.ns.end() || b == rep.ns.end()) return;
  printf("  %-34s / %-34s = %6.3f\n", ours.c_str(), peer.c_str(), a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  const int sizes[] = {10, 100, 1000, 10000};
  for (int n : sizes) {
    benchmark::RegisterBenchmark("int/gpc", bm_gpc_bool, GPC_INT)->Arg(n);
    benchmark::RegisterBenchmark("int/clipper", bm_clipper_bool, ClipperLib::ctIntersection)->Arg(n);
    // Boost.Geometry needs minutes per run on the largest pairs: one run.
    auto* bi = benchmark::RegisterBenchmark("int/boost", bm_boost_bool, true)->Arg(n);
    if (n >= 10000) bi->Iterations(1)->Repetitions(1);
    benchmark::RegisterBenchmark("union/gpc", bm_gpc_bool, GPC_UNION)->Arg(n);
    benchmark::RegisterBenchmark("union/clipper", bm_clipper_bool, ClipperLib::ctUnion)->Arg(n);
    auto* bu = benchmark::RegisterBenchmark("union/boost", bm_boost_bool, false)->Arg(n);
    if (n >= 10000) bu->Iterations(1)->Repetitions(1);
  }
  for (int w = 0; w < 3; ++w) {
    const std::string name = faces()[static_cast<size_t>(w)].name;
    benchmark::RegisterBenchmark(("tess/" + name + "/gpc").c_str(), bm_gpc_tess, w);
    benchmark::RegisterBenchmark(("tess/" + name + "/glu").c_str(), bm_glu_tess, w);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\nTime ratios (ours / peer; below 1 means faster):\n");
  for (int n : sizes) {
    for (const char* op : {"int", "union"}) {
      const std::string suffix = "/" + std::to_string(n);
      const std::string ours = std::string(op) + "/gpc" + suffix;
      ratio(rep, ours, std::string(op) + "/clipper" + suffix);
      ratio(rep, ours, std::string(op) + "/boost" + suffix);
    }
  }
  for (int w = 0; w < 3; ++w) {
    const std::string name = faces()[static_cast<size_t>(w)].name;
    ratio(rep, "tess/" + name + "/gpc", "tess/" + name + "/glu");
  }
  benchmark::Shutdown();
  return 0;
}
