// The ratio table a benchmark prints after its runs: a console reporter that
// keeps each case's best real time over its runs (the interleaved rounds, or
// the repetitions asked for), and the table of "ours vs peer" rows built
// from those times (peer time / our time: above 1, ours is faster).
//
// Header only; the benchmarks are single-file executables.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_table {

// Console reporter that keeps each case's best real time in nanoseconds per
// iteration (whatever unit the case reports in), and the counters of that
// best run. Cases are keyed by their name and arguments, without the run
// options ("faces/gpc", "int/gpc/10/0", "lines/RGB565/pgl/8"; not
// ".../iterations:300/manual_time").
class BestTimes : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;                               // case -> best ns per iteration
  std::map<std::string, std::map<std::string, double>> counters;  // case -> counters of its best run

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      if (r.iterations <= 0 || r.error_occurred) continue;
      const double t = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      auto it = ns.find(name);
      if (it != ns.end() && it->second <= t) continue;
      ns[name] = t;
      std::map<std::string, double>& c = counters[name];
      c.clear();
      for (const auto& kv : r.counters) c[kv.first] = kv.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The best time of a case, or null where it did not run.
  const double* best(const std::string& name) const {
    auto it = ns.find(name);
    return it == ns.end() ? nullptr : &it->second;
  }
};

// One row of the table: our case and a peer's case doing the same work.
// An unlike row compares work that is not the same (named as such in the
// table, with what differs in its label).
struct PeerRow {
  std::string label;  // what the two sides do
  std::string ours;   // case names as run
  std::string peer;
  std::string peer_name;  // the peer, as the table names it
  bool unlike = false;
};

// Prints the rows whose two sides ran: both times in microseconds and the
// ratio peer time / our time. The heading says how the times were taken.
inline void print_peer_table(const BestTimes& t, const std::vector<PeerRow>& rows, const std::string& heading) {
  size_t lw = 5, pw = 4;
  for (const PeerRow& r : rows) {
    lw = std::max(lw, r.label.size());
    pw = std::max(pw, r.peer_name.size());
  }
  std::printf("\n%s\nratio = peer time / our time (above 1: ours is faster)\n", heading.c_str());
  std::printf("%-*s  %-*s %14s %14s %9s\n", int(lw), "ours vs peer", int(pw), "peer", "ours us", "peer us", "ratio");
  for (const PeerRow& r : rows) {
    const double* a = t.best(r.ours);
    const double* b = t.best(r.peer);
    if (!a || !b || *a <= 0) continue;
    std::printf("%-*s  %-*s %14.3f %14.3f %8.2fx%s\n", int(lw), r.label.c_str(), int(pw), r.peer_name.c_str(),
                *a / 1e3, *b / 1e3, *b / *a, r.unlike ? "  (unlike work)" : "");
  }
}

}  // namespace bench_table
