// Clipper speed against peers on the same inputs:
//   booleans (intersection, union) of polygon pairs: ours (contour output)
//   vs Clipper 6.4.2 and Boost.Geometry, on
//     rough/N   two random stars of N = 10 .. 10 000 vertices (strong
//               radial noise: their outputs have many crossings, 194 000
//               vertices at 10 000)
//     tile      a smooth 10 000-gon (a coastline) against a tile rectangle
//     smooth    two overlapping smooth 10 000-gons
//   the last two being what map data asks of a clipper;
//   triangulation: gpc_polygon_to_tristrip vs the GLU tessellator (odd
//   winding) on 15-vertex buildings, 2 500-vertex water polygons and
//   20 000-vertex outlines.
// Every case runs in interleaved rounds (WM_BENCH_ROUNDS, default 3; Boost
// on the rough 10 000-vertex pair once, being minutes a run) and the table
// after the runs prints each case's best: peer time / our time, above 1 is
// faster.
#include "bench/support/glu_tess.h"
#include "bench/support/peer_table.h"
#include <benchmark/benchmark.h>
#include <math.h>
#include <polyclipping/clipper.hpp>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <map>
#include <string>
#include <vector>

#include <worldmap/clipper.h>

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPoly = bg::model::polygon<BPoint>;
using BMulti = bg::model::multi_polygon<BPoly>;

// A 64-bit linear congruential generator whose state wraps modulo 2^64. A fixed seed repeats the
// same sequence, so each side and each round of a case can rebuild identical input instead of
// sharing it.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  double next() {
    // The state advances before it is read. The shift keeps the top 53 bits, as many as a double
    // holds exactly, and the division by 2^53 puts the result in [0, 1), so 1 itself is not
    // returned.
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
    // The jitter is at most 0.3 of a step, so vertex i stays within [i, i + 0.3) steps and the
    // angles keep rising. That order is what makes the ring counter-clockwise and keeps its edges
    // from crossing; a jitter of 1 or more could swap neighbours.
    const double a = 2 * M_PI * (i + 0.3 * g.next()) / n;
    // The factor must stay above zero or the ring would fold through its centre. With rough 0.6
    // and smooth 0.1 it lies between 1 - 0.1 - 0.3 = 0.6 and 1.4, so a radius of 1000 gives
    // vertices 600 to 1400 from the centre.
    const double rad = r * (1 + smooth * sin(5 * a + ph) + rough * (g.next() - 0.5));
    ring.push_back(gpc_point{static_cast<float>(cx + rad * cos(a)),
                             static_cast<float>(cy + rad * sin(a))});
  }
  // The ring is left open: the first vertex is not repeated at the end, and a side that needs a
  // closed ring has to close it itself.
  return ring;
}

struct Pair {
  Ring a, b;
};

// Kinds of pairs: 0 rough stars, 1 smooth polygon and tile, 2 two smooth
// polygons.
enum { kRough = 0, kTile = 1, kSmooth = 2 };
// Indexed by the kind, so the order must follow the enum above.
const char* const kPairNames[] = {"rough", "tile", "smooth"};

// The seeds depend only on n and the kind, so calls with the same arguments return the same pair.
// The two rings of a pair get different seeds, or they would share one noise pattern.
Pair make_pair_of(int n, int kind = kRough) {
  if (kind == kTile) {
    // The farthest corner, (600, 500), is about 781 from the centre, while the outline's radius
    // stays near 850 or more. The tile therefore lies inside the outline: the intersection is the
    // tile and the union is the outline.
    Ring tile = {{-400, -300}, {600, -300}, {600, 500}, {-400, 500}};
    return Pair{star(n, 0, 0, 1000, 0.0, 0.15, 21 + n), tile};
  }
  if (kind == kSmooth) {
    // The centres are about 762 apart, with radii of 850 to 1150 and 720 to 1080, so the two
    // outlines cross and neither holds the other.
    return Pair{star(n, 0, 0, 1000, 0.0, 0.15, 31 + n), star(n, 700, 300, 900, 0.0, 0.2, 41 + n)};
  }
  return Pair{star(n, 0, 0, 1000, 0.6, 0.1, 11 + n),
              star(n, 300, 200, 900, 0.6, 0.1, 97 + n)};
}

// --- ours -----------------------------------------------------------------
void bm_gpc_bool(benchmark::State& st, gpc_clip_op op) {
  // range(0) is the vertex count and range(1) the kind, in the order main passes them to Args. The
  // pair is built before the loop and so stays out of the timing.
  Pair p = make_pair_of(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  // The contours point into the rings of p and the shapes point to the contours, without copies,
  // so all of them must outlive the loop.
  gpc_contour ca{static_cast<int>(p.a.size()), p.a.data()};
  gpc_contour cb{static_cast<int>(p.b.size()), p.b.data()};
  gpc_shape a{1, nullptr, &ca}, b{1, nullptr, &cb};
  for (auto _ : st) {
    gpc_shape r;
    gpc_polygon_clip(op, &a, &b, &r);
    benchmark::DoNotOptimize(r.num_contours);
    // Freeing the result is part of the timed work, as it is for the peers, whose output
    // containers are destroyed at the end of each pass.
    gpc_free_polygon(&r);
  }
}

// --- Clipper 6.4.2 ----------------------------------------------------------
ClipperLib::Path to_path(const Ring& r) {
  ClipperLib::Path p;
  for (const gpc_point& v : r) {
    // Clipper works on integers, so coordinates become thousandths: 12.25 turns into 12250.
    // Rounding to nearest keeps the error within half a thousandth for both signs, where a plain
    // cast would pull values towards zero.
    p.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(llround(v.x * 1000.0)),
                                     static_cast<ClipperLib::cInt>(llround(v.y * 1000.0))));
  }
  return p;
}

void bm_clipper_bool(benchmark::State& st, ClipperLib::ClipType op) {
  Pair p = make_pair_of(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  const ClipperLib::Path a = to_path(p.a), b = to_path(p.b);
  for (auto _ : st) {
    // A new Clipper for each pass, because AddPath adds to what the object already holds. Loading
    // the paths is therefore timed too.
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
  // The default Boost polygon is clockwise and closed, while star() gives an open
  // counter-clockwise ring. correct() reverses and closes it; without this the boolean operations
  // would get an invalid polygon.
  bg::correct(p);
  return p;
}

void bm_boost_bool(benchmark::State& st, bool intersection) {
  Pair p = make_pair_of(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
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
  // Built on the first call and kept for the whole run, so the references handed out stay valid
  // and both tessellators work on the same rings.
  static const std::vector<Face> f = [] {
    std::vector<Face> v;
    Face b{"building15", {}};
    for (int k = 0; k < 64; ++k) {
      // An 8 x 8 grid 60 apart: k = 10 has its centre at (120, 60). The radius reaches at most 20
      // * 1.25 = 25, so neighbouring buildings do not touch.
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
  // A copy, because the contours take a writable vertex pointer and faces() hands out const rings.
  std::vector<Ring> rings = f.rings;
  size_t verts = 0;
  for (auto _ : st) {
    for (Ring& r : rings) {
      gpc_contour c{static_cast<int>(r.size()), r.data()};
      gpc_shape s{1, nullptr, &c};
      gpc_strip_set t;
      gpc_polygon_to_tristrip(&s, &t);
      // The sum runs over all passes and is divided by the iteration count below, giving the strip
      // vertices of one pass. It measures output size, not triangles: a strip of v vertices holds
      // v - 2 of them.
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
      // GLU reads three doubles per vertex, so the flat outlines get z = 0. The conversion is done
      // before the timing starts.
      c.push_back(0);
    }
    coords.push_back(c);
  }
  // One tessellator serves all passes. The counter below divides vertices() by the iterations, so
  // it relies on that being a running total over the tessellate calls.
  GluTessPeer glu(true);
  for (auto _ : st) {
    for (std::vector<double>& c : coords) glu.tessellate(c);
  }
  size_t verts = glu.vertices();
  st.counters["out_vertices"] = benchmark::Counter(
      static_cast<double>(verts) / static_cast<double>(st.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  const int sizes[] = {10, 100, 1000, 10000};
  const int rounds = [] {
    const char* e = getenv("WM_BENCH_ROUNDS");
    const int n = e ? atoi(e) : 3;
    // Clamped to 1 - 20. Text that is not a number reads as 0 and so gives one round, and 50 gives
    // 20.
    return n < 1 ? 1 : n > 20 ? 20 : n;
  }();
  // Interleaving comes from registering the whole set again in each round under the same names.
  // The first round has 42 cases, later ones 40, as the two slow Boost cases are left out.
  for (int round = 0; round < rounds; ++round) {
    for (int kind = kRough; kind <= kSmooth; ++kind) {
      for (int n : sizes) {
        if (kind != kRough && n != 10000) continue;
        for (const char* op : {"int", "union"}) {
          const bool inter = op[0] == 'i';
          const std::string base = std::string(op) + "/";
          benchmark::RegisterBenchmark((base + "gpc").c_str(), bm_gpc_bool, inter ? GPC_INT : GPC_UNION)
              ->Args({n, kind})
              ->Unit(benchmark::kMillisecond);
          benchmark::RegisterBenchmark((base + "clipper").c_str(), bm_clipper_bool,
                                       inter ? ClipperLib::ctIntersection : ClipperLib::ctUnion)
              ->Args({n, kind})
              ->Unit(benchmark::kMillisecond);
          // Boost.Geometry needs minutes per run on the rough 10 000-vertex
          // pair: one run, in the first round only.
          const bool slow = kind == kRough && n >= 10000;
          if (slow && round > 0) continue;
          auto* b = benchmark::RegisterBenchmark((base + "boost").c_str(), bm_boost_bool, inter)
                        ->Args({n, kind})
                        ->Unit(benchmark::kMillisecond);
          // A fixed count of one keeps the library from repeating the case to fill its minimum
          // time.
          if (slow) b->Iterations(1);
        }
      }
    }
    for (int w = 0; w < 3; ++w) {
      const std::string name = faces()[static_cast<size_t>(w)].name;
      benchmark::RegisterBenchmark(("tess/" + name + "/gpc").c_str(), bm_gpc_tess, w)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("tess/" + name + "/glu").c_str(), bm_glu_tess, w)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  bench_table::BestTimes rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::vector<bench_table::PeerRow> rows;
  for (int kind = kRough; kind <= kSmooth; ++kind) {
    for (int n : sizes) {
      if (kind != kRough && n != 10000) continue;
      for (const char* op : {"int", "union"}) {
        // The library appends the Args values to the registered name, so int/gpc with {100, 0} is
        // reported as int/gpc/100/0. The lookup keys must keep that form and order, or the rows
        // find no times.
        const std::string args = "/" + std::to_string(n) + "/" + std::to_string(kind);
        // op is a C string, so it is wrapped to compare the text and not the pointers.
        const std::string label = std::string(op == std::string("int") ? "intersection " : "union ") +
                                  kPairNames[kind] + " " + std::to_string(n);
        const std::string ours = std::string(op) + "/gpc" + args;
        rows.push_back({label, ours, std::string(op) + "/clipper" + args, "Clipper"});
        rows.push_back({label, ours, std::string(op) + "/boost" + args, "Boost.Geometry"});
      }
    }
  }
  for (int w = 0; w < 3; ++w) {
    const std::string name = faces()[static_cast<size_t>(w)].name;
    // These cases take no Args, so their keys are exactly the registered names.
    rows.push_back({"triangulation " + name, "tess/" + name + "/gpc", "tess/" + name + "/glu", "GLU"});
  }
  bench_table::print_peer_table(rep, rows, "Best of " + std::to_string(rounds) + " interleaved rounds");
  benchmark::Shutdown();
  return 0;
}
