// Scaffolding shared by the software renderer's benchmarks: the head unit's
// 960 x 960 surface in caller memory, the formats and variants the cases
// run in, a pgl context bound to that memory, interleaved rounds, and the
// reporter that keeps each case's best time for the ratio table printed
// after the runs (always peer time / pgl time: above 1, pgl is faster).
//
// Header only; the benchmarks are single-file executables. No directory
// CMakeLists.txt here: bench/ adds only sub-directories that have one.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <worldmap/pgl.h>

#include "bench/support/peer_table.h"

namespace pgl_bench {

constexpr int kW = 960, kH = 960;

enum Fmt { k565, k8888 };
enum Var { kPlain, kBlend, kSmooth };
inline const char* fmt_name(int f) { return f == k565 ? "RGB565" : "ARGB8888"; }
inline const char* var_name(int v) { return v == kPlain ? "plain" : v == kBlend ? "blend" : "aa"; }

struct Colour {
  uint8_t r = 200, g = 100, b = 50, a = 255;
};
// The colour of a variant: alpha 128 for the blended one.
inline Colour colour_of(int var) {
  Colour c;
  if (var == kBlend) c.a = 128;
  return c;
}

// Pixel memory shared by every run of one format.
inline std::vector<uint8_t>& buffer(int fmt) {
  static std::vector<uint8_t> b[2] = {std::vector<uint8_t>(size_t(kW) * kH * 2, 0x55),
                                      std::vector<uint8_t>(size_t(kW) * kH * 4, 0x55)};
  return b[fmt];
}
inline int stride_of(int fmt) { return kW * (fmt == k565 ? 2 : 4); }

// The triangles of a strip and of a fan listed out, 3 vertices each
// (x, y pairs).
inline std::vector<short> strip_to_tris(const std::vector<short>& v) {
  std::vector<short> t;
  for (size_t i = 0; i + 2 < v.size() / 2; ++i) {
    for (size_t k = 0; k < 3; ++k) t.insert(t.end(), {v[2 * (i + k)], v[2 * (i + k) + 1]});
  }
  return t;
}
inline std::vector<short> fan_to_tris(const std::vector<short>& v) {
  std::vector<short> t;
  for (size_t i = 1; i + 1 < v.size() / 2; ++i) {
    t.insert(t.end(), {v[0], v[1], v[2 * i], v[2 * i + 1], v[2 * i + 2], v[2 * i + 3]});
  }
  return t;
}

// A pgl context bound to the shared buffer of a format, in a variant's
// colour and capabilities.
struct PglTarget {
  PGLCTX* ctx = nullptr;
  PGLSURFACE* surf = nullptr;
  PglTarget(int fmt, int var) {
    pglInit();
    pglCreateCtx(&ctx);
    pglCreateSurface(&surf, fmt == k565 ? PF_R5G6B5 : PF_A8R8G8B8, kW, kH, buffer(fmt).data(),
                     stride_of(fmt));
    pglBindDrawSurface(ctx, surf);
    Colour c = colour_of(var);
    pglColor(ctx, c.r, c.g, c.b, c.a);
    if (var == kBlend) pglEnable(ctx, PGL_BLEND);
    if (var == kSmooth) pglEnable(ctx, PGL_POLYGON_SMOOTH);
  }
  ~PglTarget() {
    pglDeleteSurface(surf);
    pglDeleteCtx(ctx);
  }
  PglTarget(const PglTarget&) = delete;
  PglTarget& operator=(const PglTarget&) = delete;
};

// Rounds of interleaved repetitions: every case is registered this many
// times, round after round, so that each case's runs are spread over the
// whole run and meet the same machine load as its peers'. The tables take
// the best round. WM_BENCH_ROUNDS overrides the default of 3.
inline int rounds() {
  const char* e = std::getenv("WM_BENCH_ROUNDS");
  const int n = e ? std::atoi(e) : 3;
  return n < 1 ? 1 : n > 20 ? 20 : n;
}
// Calls reg() once per round (reg registers every case once).
template <class Reg>
void register_rounds(Reg reg) {
  for (int i = 0, n = rounds(); i < n; ++i) reg();
}

// The best-time reporter of the ratio tables, with the pgl cases' own
// table cells.
class Collector : public bench_table::BestTimes {
 public:
  // Calls f(base, pgl_ns) for every case named "<base>/pgl".
  template <class Fn>
  void for_each_pgl_case(Fn&& f) const {
    for (const auto& kv : ns) {
      const std::string& name = kv.first;
      if (name.size() < 4 || name.compare(name.size() - 4, 4, "/pgl") != 0) continue;
      f(name.substr(0, name.size() - 4), kv.second);
    }
  }

  // Table cell of peer time / pgl time for case base ("<base>/<peer>"),
  // right-aligned in width characters; "-" where the peer did not run.
  std::string ratio(const std::string& base, double pgl_ns, const char* peer, int width) const {
    char out[32];
    auto it = ns.find(base + "/" + peer);
    if (it == ns.end() || pgl_ns <= 0)
      std::snprintf(out, sizeof out, "%*s", width, "-");
    else
      std::snprintf(out, sizeof out, "%*.2fx", width - 1, it->second / pgl_ns);
    return out;
  }
};

}  // namespace pgl_bench
