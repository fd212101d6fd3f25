// Map database throughput: OpenStreetMap import (nodes per second), block
// unpacking (MB per second) and glyph look-ups (cached and rendered).
// No outside peer does this work, so no ratio table follows the runs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_test_control.h"
#include "tools/mapdb/osm_import.h"

namespace {

// A generated OSM file: a grid of streets, n x n nodes.
const std::string& grid_osm(int n) {
  // The path is static, so the file is written once per process and later calls return it whatever
  // n they pass; both callers here use 200.
  static std::string path;
  if (!path.empty()) return path;
  path = "/tmp/bench_sdb_grid_" + std::to_string(n) + ".osm";
  FILE* f = fopen(path.c_str(), "w");
  fprintf(f, "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n");
  // Node ids run row by row from 1, so with n = 200 the node at x = 3, y = 2 gets 404. The way
  // loops below repeat this formula, and their references resolve only while the two agree.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      fprintf(f, " <node id=\"%d\" lat=\"%.6f\" lon=\"%.6f\"/>\n", 1 + y * n + x, 37.70 + y * 0.0005,
              -122.40 + x * 0.0006);
  // One counter numbers both sets of ways, which keeps the ids distinct: for n = 200 the rows take
  // 1 to 200 and the columns 201 to 400. Each node lies on one row and one column, so each is a
  // crossing.
  int way = 1;
  for (int y = 0; y < n; ++y) {
    fprintf(f, " <way id=\"%d\">\n", way++);
    for (int x = 0; x < n; ++x) fprintf(f, "  <nd ref=\"%d\"/>\n", 1 + y * n + x);
    fprintf(f, "  <tag k=\"highway\" v=\"%s\"/>\n  <tag k=\"name\" v=\"Street %d\"/>\n </way>\n",
            y % 10 == 0 ? "primary" : "residential", y);
  }
  for (int x = 0; x < n; ++x) {
    fprintf(f, " <way id=\"%d\">\n", way++);
    for (int y = 0; y < n; ++y) fprintf(f, "  <nd ref=\"%d\"/>\n", 1 + y * n + x);
    fprintf(f, "  <tag k=\"highway\" v=\"secondary\"/>\n  <tag k=\"name\" v=\"Avenue %d\"/>\n </way>\n", x);
  }
  fprintf(f, "</osm>\n");
  // Closing flushes the buffered text, which must reach the file before the importer opens it by
  // path.
  fclose(f);
  return path;
}

void BM_OsmImport(benchmark::State& state) {
  const std::string& path = grid_osm(200);
  uint64_t nodes = 0;
  for (auto _ : state) {
    // A new builder for each iteration keeps roads from piling up across imports.
    sdb::RegionBuilder b("bench");
    mapdb::ImportStats st;
    std::string err;
    if (mapdb::import_osm(path, &b, &st, false, &err) != 0) state.SkipWithError(err.c_str());
    nodes += st.nodes;
    benchmark::DoNotOptimize(b.road_count());
  }
  // The count covers all iterations and is divided by wall time, because the case is registered
  // with UseRealTime.
  state.counters["nodes/s"] = benchmark::Counter((double)nodes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OsmImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OsmImportAndBuild(benchmark::State& state) {
  const std::string& path = grid_osm(200);
  uint64_t nodes = 0;
  for (auto _ : state) {
    sdb::RegionBuilder b("bench");
    mapdb::ImportStats st;
    std::string err;
    mapdb::import_osm(path, &b, &st, false, &err);
    // The build is inside the timed loop, so the gap to BM_OsmImport shows what building the
    // region adds.
    sdb::RegionData r = b.build();
    nodes += st.nodes;
    benchmark::DoNotOptimize(r.blocks.size());
  }
  state.counters["nodes/s"] = benchmark::Counter((double)nodes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OsmImportAndBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockUnpack(benchmark::State& state) {
  // Static because the library may call this function several times to settle the iteration count.
  // The list below points into its block strings, so the region must stay unchanged.
  static sdb::RegionData r = sdb::synthetic_region();
  std::vector<std::pair<SdbMeshBlkId_t, const std::vector<std::string>*>> blocks;
  for (auto& kv : r.blocks) {
    blocks.push_back({sdb::block_id_of(kv.first), &kv.second});
  }
  setenv("WM_MAP_DATA_DIR", "/nonexistent-sdb-bench", 1);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (auto& bl : blocks) {
      uint8_t id[10] = {0};
      memcpy(id, &bl.first, 6);
      // One zeroed iterator takes all strings of a block and is released once after the last of
      // them.
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      for (const std::string& l : *bl.second) {
        SdbBufPtr_t b = {(void*)l.data(), (int32_t)l.size(), nullptr};
        LnkTermSdb_UnPackMapData(&b, nullptr, 4, id, &it);
        // Counts packed input bytes, not the unpacked size.
        bytes += l.size();
      }
      sdb_map_release(&it);
    }
  }
  state.counters["MB/s"] = benchmark::Counter((double)bytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockUnpack)->Unit(benchmark::kMillisecond);

// GBK codes of common characters and ASCII.
std::vector<uint32_t> glyph_keys() {
  // Gives 138 distinct keys: 8 lead bytes times 14 trail bytes, plus 26 letters. Lead 0xB0 with
  // trail 0xA1 becomes 0x0600B0A1.
  std::vector<uint32_t> keys;
  for (uint32_t lead = 0xB0; lead < 0xB8; ++lead)
    for (uint32_t trail = 0xA1; trail < 0xFF; trail += 7) keys.push_back((6u << 24) | (lead << 8) | trail);
  for (uint32_t c = 'A'; c <= 'Z'; ++c) keys.push_back((6u << 24) | c);
  return keys;
}

void BM_GlyphCached(benchmark::State& state) {
  std::vector<uint32_t> keys = glyph_keys();
  // An untimed pass requests every key once, so the timed loop repeats earlier look-ups.
  for (uint32_t k : keys) {
    void* g;
    if (sdb_pdata_get_font(&k, &g, nullptr) == 0) sdb_pdata_release_font(&g);
  }
  uint64_t n = 0;
  for (auto _ : state) {
    for (uint32_t k : keys) {
      void* g;
      if (sdb_pdata_get_font(&k, &g, nullptr) == 0) sdb_pdata_release_font(&g);
    }
    n += keys.size();
  }
  state.counters["lookups/s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlyphCached);

void BM_GlyphRendered(benchmark::State& state) {
  std::vector<uint32_t> keys = glyph_keys();
  uint64_t n = 0;
  for (auto _ : state) {
    // Clearing on each pass keeps glyphs of the previous pass from being reused; its cost is part
    // of the measured time.
    sdb_test_glyph_cache_clear();
    for (uint32_t k : keys) {
      void* g;
      if (sdb_pdata_get_font(&k, &g, nullptr) == 0) sdb_pdata_release_font(&g);
    }
    n += keys.size();
  }
  state.counters["lookups/s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlyphRendered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
