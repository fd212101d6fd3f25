// The worker's budget: turning one map block into GL geometry.
//
// Blocks:
//   synthetic  the densest level-0 block of the built-in synthetic region
//              (imported: of the region store named by WM_BENCH_MAPDB)
//   dense      a generated block of an inner city: 2000 roads of 5 to 40
//              points (one in ten a dashed path, one in five with a traffic
//              line), 250 buildings, 45 parks and land uses of 30 to 300
//              points, 5 lakes of 1500 points, 6 subway lines across the block
//   solid / dashed   the dense block's roads without / with only class 9
// Phases (ms per block; vertices per second where geometry is built):
//   total  construct, unpack both layers, model positions, all triangles,
//          delete: what the provider's worker spends per block
//   unpack construct and unpack both layers (the map database's share)
//   shape  model positions (updateShape)
//   roads  road strokes (make_rd_triangle): solid bands, dashes, traffic
//   faces  faces, subway lines and the block's batched vertex arrays (the
//          rest of make_triangle); the dense block's in interleaved rounds
//   delete the iterator with its triangles and the database's record
// Face triangulation against the GLU tessellator on the dense block's faces
// (odd winding), each side keeping its output vertices, as the ratio GLU
// time / our time of the best of interleaved rounds; the dense block's face
// phase beside the clipper's triangulation of the same faces (what the
// phase adds: strip records, batches), in the same rounds.
#include "bench/support/glu_tess.h"
#include "bench/support/peer_table.h"
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/cmap_iter.h"
#include <worldmap/clipper.h>
#include "tests/data/iter/iter_fixture.h"
#include "tests/support/map_range.h"

using namespace iter_test;

namespace {

struct Block {
  std::string name;
  DBIterID_un id;
  std::string layer0, layer1;
};

void release_plain(void* data, int32_t) { free(data); }

SdbBufPtr_t plain_buf(const std::string& s) {
  SdbBufPtr_t b;
  b.size = (int32_t)s.size();
  b.data = malloc(s.size() ? s.size() : 1);
  memcpy(b.data, s.data(), s.size());
  b.free_func = &release_plain;
  return b;
}

// The database opened on an empty directory serves the built-in region;
// WM_BENCH_MAPDB may name a region store instead (an OpenStreetMap extract
// imported with worldmap-mapdb).
struct Db {
  std::string dir, link;
  std::string name = "synthetic";
  sdb::RegionData region;
  Db() {
    char tmpl[] = "/tmp/iter_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
    const char* store = getenv("WM_BENCH_MAPDB");
    if (store && *store && sdb::load_region(store, &region) == 0) {
      link = dir + "/region.mapdb";
      if (symlink(store, link.c_str()) != 0) link.clear();
      name = "imported";
    } else {
      region = sdb::synthetic_region();
    }
    sdb_open(dir.c_str());
  }
  ~Db() {
    sdb_close();
    if (!link.empty()) unlink(link.c_str());
    rmdir(dir.c_str());
  }
};

Db& db() {
  static Db* d = new Db();
  return *d;
}

Block synthetic_block() {
  Block best;
  size_t best_size = 0;
  for (const auto& kv : db().region.blocks) {
    const SdbMeshId_t mesh = sdb::block_id_of(kv.first).mesh;
    if (mesh.level != 0 || kv.second.size() < 2) continue;
    size_t size = kv.second[0].size() + kv.second[1].size();
    if (size <= best_size) continue;
    best_size = size;
    memset(&best.id, 0, sizeof best.id);
    best.id.blk.mesh = mesh;
    best.id.blk.blk = (uint16_t)(kv.first & 0xFFFF);
    best.layer0 = kv.second[0];
    best.layer1 = kv.second[1];
  }
  best.name = db().name;
  return best;
}

enum RoadMix { kAllRoads, kSolidOnly, kDashedOnly };

Block dense_block(RoadMix mix, const char* name) {
  GeoLocation_t c = test_support::map_range_centre();
  BlockBuilder b(0, c, 1);
  std::mt19937 rng(12345);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const int classes[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 8, 8, 10, 11, 12};
  for (int i = 0; i < 2000; ++i) {
    bool dashed = i % 10 == 0;
    if ((mix == kSolidOnly && dashed) || (mix == kDashedOnly && !dashed)) continue;
    int cls = dashed ? 9 : classes[i % 16];
    int n = 5 + (int)uni(0, 35);
    double x = uni(500, 10500), y = uni(500, 13500), a = uni(0, 6.283);
    std::vector<MPt> pts;
    for (int k = 0; k < n; ++k) {
      pts.push_back({x, y});
      a += uni(-0.5, 0.5);
      x = std::min(11000.0, std::max(0.0, x + 40 * cos(a)));
      y = std::min(14000.0, std::max(0.0, y + 40 * sin(a)));
    }
    b.add_road(cls, pts, i % 5 == 0 ? SDB_RD_FLAG_TMC : 0, (uint8_t)(i % 3 == 0 ? 1 : 0));
  }
  if (mix == kAllRoads) {
    // Faces: 250 buildings (rectangles and L shapes), 45 parks and land
    // uses with smooth outlines of 30 to 300 points, 5 lakes of 1500.
    for (int i = 0; i < 250; ++i) {
      double x = uni(200, 10800), y = uni(200, 13800), w = uni(8, 60), h = uni(8, 60);
      std::vector<MPt> pts = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      if (i % 3 == 0) pts = {{x, y}, {x + w, y}, {x + w, y + h / 2}, {x + w / 2, y + h / 2}, {x + w / 2, y + h}, {x, y + h}};
      b.add_bg(3, 0, 7, pts);
    }
    for (int i = 0; i < 50; ++i) {
      bool lake = i < 5;
      int n = lake ? 1500 : 30 + (int)uni(0, 270);
      double cx = uni(1500, 9500), cy = uni(1500, 12500), r = lake ? uni(600, 1200) : uni(60, 400);
      double p1 = uni(0, 6.3), p2 = uni(0, 6.3), p3 = uni(0, 6.3);
      std::vector<MPt> pts;
      for (int k = 0; k < n; ++k) {
        double t = 6.283185307 * k / n;
        double rr = r * (1 + 0.2 * sin(3 * t + p1) + 0.1 * sin(7 * t + p2) + 0.03 * sin(23 * t + p3));
        pts.push_back({cx + rr * cos(t), cy + rr * sin(t)});
      }
      b.add_bg(lake ? 0 : 1 + i % 5, 0, 7, pts);
    }
    for (int i = 0; i < 6; ++i) {
      std::vector<MPt> pts;
      double x = uni(0, 2000), y = uni(0, 14000);
      for (int k = 0; k < 30; ++k) pts.push_back({x + k * 300, y + uni(-100, 100)});
      b.add_bg(21, i % 3, 7, pts);
    }
  }
  Block out;
  out.name = name;
  out.id = b.id();
  out.layer0 = b.layer0();
  out.layer1 = b.layer1();
  return out;
}

const std::vector<Block>& blocks() {
  static std::vector<Block> v = {synthetic_block(), dense_block(kAllRoads, "dense"),
                                 dense_block(kSolidOnly, "solid"), dense_block(kDashedOnly, "dashed")};
  return v;
}

CMapIter* fresh(const Block& b) {
  CMapIter* it = new CMapIter(DBITER_TYPE_MAP, b.id);
  it->setNetwork();
  it->set_layer_buf(plain_buf(b.layer0), 0);
  it->set_layer_buf(plain_buf(b.layer1), 1);
  it->mergeLayer();
  return it;
}

size_t vertices(const CMapIter& it) {
  size_t v = 0;
  const SdbMapIter_t* db = it.get_db_iter();
  if (db->road)
    for (uint32_t r = 0; r < db->road->road_count; ++r)
      if (const wdLineTriangleInfo_t* const* a = it.road_triangles(r))
        for (int e = 0; e < WD_ROAD_TRI_ENTRIES; ++e)
          if (a[e])
            for (int k = 0; k < 2; ++k)
              for (int p = 0; p < a[e]->stroke[k].count; ++p) v += (size_t)a[e]->stroke[k].array[p].count;
  if (db->bg)
    for (uint32_t r = 0; r < db->bg->rec_count; ++r) {
      if (const wdFaceTriangleMng_t* f = it.face_triangles(r))
        for (int s = 0; s < f->count; ++s) v += (size_t)f->strips[s].count;
      if (const wdLineTriangleInfo_t* const* a = it.subway_triangles(r))
        for (int e = 0; e < WD_SUBWAY_TRI_ENTRIES; ++e)
          if (a[e])
            for (int k = 0; k < 2; ++k)
              for (int p = 0; p < a[e]->stroke[k].count; ++p) v += (size_t)a[e]->stroke[k].array[p].count;
    }
  return v;
}

enum Phase { kTotal, kUnpack, kShape, kRoads, kFaces, kDelete };

void bm_phase(benchmark::State& st, int which, Phase phase) {
  const Block& b = blocks()[(size_t)which];
  size_t verts = 0, points = 0;
  for (auto _ : st) {
    if (phase == kUnpack) {
      CMapIter* it = fresh(b);
      st.PauseTiming();
      delete it;
      st.ResumeTiming();
      continue;
    }
    if (phase == kTotal) {
      CMapIter* it = fresh(b);
      it->updateShape();
      it->make_triangle();
      st.PauseTiming();
      verts += vertices(*it);
      st.ResumeTiming();
      delete it;
      continue;
    }
    if (phase == kDelete) {
      st.PauseTiming();
      CMapIter* it = fresh(b);
      it->updateShape();
      it->make_triangle();
      st.ResumeTiming();
      delete it;
      continue;
    }
    st.PauseTiming();
    std::unique_ptr<CMapIter> it(fresh(b));
    if (phase != kShape) it->updateShape();
    if (phase == kFaces) it->make_rd_triangle();
    size_t before = phase == kFaces ? vertices(*it) : 0;
    st.ResumeTiming();
    if (phase == kShape)
      points += (size_t)it->updateShape();
    else if (phase == kRoads)
      it->make_rd_triangle();
    else
      it->make_triangle();
    st.PauseTiming();
    if (phase != kShape) verts += vertices(*it) - before;
    it.reset();
    st.ResumeTiming();
  }
  if (verts) st.counters["vertices/s"] = benchmark::Counter((double)verts, benchmark::Counter::kIsRate);
  if (verts)
    st.counters["vertices"] = benchmark::Counter((double)verts / (double)st.iterations());
  if (points) st.counters["points/s"] = benchmark::Counter((double)points, benchmark::Counter::kIsRate);
}

// The dense block's faces as model-position polygons (duplicates dropped).
const std::vector<std::vector<gpc_point>>& faces() {
  static std::vector<std::vector<gpc_point>> v = [] {
    std::vector<std::vector<gpc_point>> out;
    std::unique_ptr<CMapIter> it(fresh(blocks()[1]));
    it->updateShape();
    const SdbBgData_t* bg = it->get_db_iter()->bg;
    for (int k = 0; k <= 5; ++k)
      for (uint32_t i = bg->cls[k].first; i < (uint32_t)bg->cls[k].first + bg->cls[k].count; ++i) {
        std::vector<gpc_point> f;
        for (uint32_t j = (uint32_t)bg->recs[i].first; j < (uint32_t)(bg->recs[i].first + bg->recs[i].count); ++j) {
          gpc_point p = {(float)bg->mdl[j].x, (float)bg->mdl[j].y};
          if (!f.empty() && f.back().x == p.x && f.back().y == p.y) continue;
          f.push_back(p);
        }
        if (f.size() >= 3) out.push_back(f);
      }
    return out;
  }();
  return v;
}

void bm_faces_gpc(benchmark::State& st) {
  size_t verts = 0;
  for (auto _ : st) {
    for (const std::vector<gpc_point>& f : faces()) {
      gpc_contour c{(int)f.size(), const_cast<gpc_point*>(f.data())};
      int hole = 0;
      gpc_shape s{1, &hole, &c};
      gpc_strip_set t{0, nullptr};
      gpc_polygon_to_tristrip(&s, &t);
      for (int k = 0; k < t.num_strips; ++k) verts += (size_t)t.strip[k].num_vertices;
      gpc_free_tristrip(&t);
    }
  }
  st.counters["vertices/s"] = benchmark::Counter((double)verts, benchmark::Counter::kIsRate);
}

void bm_faces_glu(benchmark::State& st) {
  std::vector<std::vector<double>> coords;
  for (const std::vector<gpc_point>& f : faces()) {
    std::vector<double> c;
    for (const gpc_point& p : f) {
      c.push_back(p.x);
      c.push_back(p.y);
      c.push_back(0);
    }
    coords.push_back(c);
  }
  // Its vertices kept, as the clipper's strips are.
  GluTessPeer glu(true);
  for (auto _ : st) {
    for (std::vector<double>& c : coords) glu.tessellate(c);
  }
  st.counters["vertices/s"] = benchmark::Counter((double)glu.vertices(), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  const char* phases[] = {"total", "unpack", "shape", "roads", "faces", "delete"};
  for (size_t i = 0; i < blocks().size(); ++i) {
    for (int p = kTotal; p <= kDelete; ++p) {
      if (i >= 2 && p != kRoads) continue;  // the road-only blocks: roads phase
      if (i == 1 && p == kFaces) continue;  // with the ratio's rounds below
      std::string n = "block/" + blocks()[i].name + "/" + phases[p];
      benchmark::internal::Benchmark* bm =
          benchmark::RegisterBenchmark(n.c_str(), bm_phase, (int)i, (Phase)p)->Unit(benchmark::kMillisecond);
      // Each timed delete needs a whole untimed build: a fixed count keeps
      // the run short now that the delete itself is quick.
      if (p == kDelete) bm->Iterations(300);
    }
  }
  // The ratios' sides in interleaved rounds (WM_BENCH_ROUNDS, default 3),
  // each the best of its rounds: the dense block's face phase, the
  // clipper's and GLU's triangulations of its faces.
  const char* e = getenv("WM_BENCH_ROUNDS");
  const int rounds = e && atoi(e) > 0 ? std::min(atoi(e), 20) : 3;
  for (int r = 0; r < rounds; ++r) {
    benchmark::RegisterBenchmark("block/dense/faces", bm_phase, 1, kFaces)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("faces/gpc", bm_faces_gpc)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("faces/glu", bm_faces_glu)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench_table::BestTimes rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench_table::print_peer_table(
      rep,
      {{"face triangulation of the dense block", "faces/gpc", "faces/glu", "GLU"}},
      "Best of " + std::to_string(rounds) + " interleaved rounds");
  // The block's face phase beside the clipper's own triangulation of the
  // same faces: what the phase adds to it (strip records, batches).
  const double* a = rep.best("faces/gpc");
  const double* f = rep.best("block/dense/faces");
  if (a && f)
    printf("Dense block face phase / the clipper's triangulation of its faces, same rounds = %.3f ms / %.3f ms = "
           "%.2fx\n",
           *f / 1e6, *a / 1e6, *f / *a);
  benchmark::Shutdown();
  return 0;
}
