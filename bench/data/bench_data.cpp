// Data provider benchmarks:
//  - one frame's request_map + release_db over 20 cached meshes of 4 to 16
//    blocks (compared with 100 us a frame);
//  - validation and split of a map result (MB/s): the check alone, and the
//    whole LnkTermMap_PutResult with its copies;
//  - from a mesh request to its triangulated arrival, local and over the
//    link (an in-process host answering from the store on its own thread).
// No outside peer does this work, so no ratio table follows the runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "data/data_cache_provider.h"
#include "data/data_provider.h"
#include "data/data_provider_test_control.h"
#include "data/sdb_list_adapters.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "tests/data/provider/service_result.h"
#include "tests/support/map_range.h"

namespace {

// A region store where every mesh of the built-in region holds 4 to 16
// blocks (copies of its own block under further block numbers).
const std::string& region_dir() {
  // Built once, on the first call, and shared by all benchmarks here. mkdtemp fills in the
  // template and returns a pointer into it, so the name is copied into path before tmpl goes away.
  // If no directory can be made, the store goes directly into /tmp.
  static std::string dir = [] {
    char tmpl[] = "/tmp/bench_data_XXXXXX";
    const char* d = mkdtemp(tmpl);
    std::string path = d ? d : "/tmp";
    sdb::RegionData r = sdb::synthetic_region();
    // The copies gather in a map of their own, so that r.blocks does not grow while it is being
    // walked.
    std::map<uint64_t, std::vector<std::string>> more;
    for (auto& kv : r.blocks) {
      // The low 16 bits of a key are the block number. Only block 0 serves as a source for copies.
      if ((kv.first & 0xFFFF) != 0) continue;
      // The remaining key bits choose the count: a value of 30 gives 4 + 30 % 13 = 8 blocks, that
      // is the original and copies 1 to 7.
      const int n = 4 + (int)((kv.first >> 16) % 13);
      for (int b = 1; b < n; ++b) {
        std::vector<std::string> layers = kv.second;
        // The packed layer names its block at bytes 6-7.
        for (std::string& l : layers)
          if (l.size() >= 8) {
            // Low byte first. The number written here must agree with the one put into the key
            // below.
            l[6] = (char)(b & 0xFF);
            l[7] = (char)(b >> 8);
          }
        more[kv.first | (uint64_t)b] = layers;
      }
    }
    r.blocks.insert(more.begin(), more.end());
    sdb::save_region(r, path + "/bench.mapdb");
    bs_assert_set_quiet(1);
    return path;
  }();
  return dir;
}

using dp_test::blocks_of;

SdbMeshId_t mesh_at(int level, int dx, int dy) {
  GeoLocation_t c = test_support::map_range_centre();
  SdbMeshId_t m;
  sdb_get_mesh_id(level, &c, &m);
  // The mask keeps 13 bits, so an offset past either end wraps round: x = 1 with dx = -2 gives
  // 8191.
  m.x = (m.x + dx) & 0x1FFF;
  m.y = (m.y + dy) & 0x1FFF;
  return m;
}

// Spans both meshes whichever way round they are passed; the same mesh twice gives that mesh
// alone. The 8 units taken off each side keep the rectangle clear of the outer edges, where
// neighbouring meshes would be drawn in.
GeoRect_t rect_of(SdbMeshId_t lo, SdbMeshId_t hi) {
  GeoRect_t a, b;
  sdb_get_mesh_rect(&lo, &a);
  sdb_get_mesh_rect(&hi, &b);
  GeoRect_t r = {std::min(a.min_lon, b.min_lon) + 8, std::min(a.min_lat, b.min_lat) + 8,
                 std::max(a.max_lon, b.max_lon) - 8, std::max(a.max_lat, b.max_lat) - 8};
  return r;
}

// Counts the provider's notifications, which can arrive on another thread. The callback is a plain
// function, so it gets its Notes back through the user pointer given to plugin_notify.
struct Notes {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  static int cb(void* u, unsigned char, int, const GeoRect_t*) {
    Notes* n = static_cast<Notes*>(u);
    std::lock_guard<std::mutex> g(n->m);
    n->count++;
    n->cv.notify_all();
    return 0;
  }
  // at_least is a total since construction, not a number of further notifications, so callers add
  // to a count they read before. The predicate is tested before sleeping, so an early arrival is
  // not missed. Returns false on timeout.
  bool wait(int at_least, int ms = 5000) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return count >= at_least; });
  }
};

void BM_RequestRelease20Meshes(benchmark::State& state) {
  sdb_open(region_dir().c_str());
  CDataProvider dp;
  Notes notes;
  dp.plugin_notify(&notes, &Notes::cb);
  dp.start();
  // A 5 x 4 view of meshes.
  const GeoRect_t r = rect_of(mesh_at(0, -2, -2), mesh_at(0, 2, 1));
  std::list<CMapIterObj_t> list;
  size_t lent = 0, blocks = 0;
  // Warm-up: ask for the view until all 20 meshes are lent, for at most 400 tries with 5 ms
  // between them, about two seconds of sleep. What is lent goes back after each try, before the
  // list is cleared.
  for (int i = 0; i < 400 && lent < 20; ++i) {
    dp.request_begin();
    dp.request_map(0, &r, &list);
    dp.request_end();
    lent = list.size();
    blocks = 0;
    for (auto& o : list) blocks += o.blocks.size();
    dp.release_begin();
    dp.release_db(&list);
    dp.release_end();
    list.clear();
    usleep(5000);
  }
  // Stopped before the timing, so the timed loop runs on what the warm-up left in the cache.
  dp.stop();
  for (auto _ : state) {
    dp.request_begin();
    dp.request_map(0, &r, &list);
    dp.request_end();
    dp.release_begin();
    dp.release_db(&list);
    dp.release_end();
    list.clear();
  }
  state.counters["meshes"] = (double)lent;
  state.counters["blocks"] = (double)blocks;
  // notes is declared after dp and so is destroyed first; the provider must give up its pointer
  // before that.
  dp.plugin_unnotify(&notes);
}
BENCHMARK(BM_RequestRelease20Meshes)->Unit(benchmark::kMicrosecond);

// A result carrying every block of a mesh's layer 0.
std::vector<uint8_t> result_of(SdbMeshId_t m, uint32_t layer) {
  SdbBufPtr_t r;
  dp_test::build_service_result(m, blocks_of(m), layer, &r);
  // The bytes are copied out before the buffer is released, so the caller owns them independently
  // of the link's buffer.
  std::vector<uint8_t> v(static_cast<uint8_t*>(r.data), static_cast<uint8_t*>(r.data) + r.size);
  lnk_buf_release(&r);
  return v;
}

void BM_ResultCheck(benchmark::State& state) {
  sdb_open(region_dir().c_str());
  const SdbMeshId_t m = mesh_at(0, 0, 0);
  std::vector<uint8_t> v = result_of(m, 0);
  // Borrows the vector's memory with a null release function, so v must outlive the loop. Every
  // pass checks the same bytes.
  SdbBufPtr_t b = {v.data(), (int32_t)v.size(), nullptr};
  LnkMapResult_t out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lnk_check_map_result(&b, m, 0, &out));
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)v.size());
  state.counters["entries"] = (double)out.entries.size();
}
BENCHMARK(BM_ResultCheck);

uint32_t g_serial = 1;
uint32_t g_last = 0;
// Stands in for the sender: it numbers requests in rising order and remembers the last number,
// from which the benchmark works out the serial it has to answer. It also takes over the request
// buffer and releases it.
int take_request(int32_t, SdbBufPtr_t* req, uint32_t* serial, uint32_t* error) {
  *serial = g_last = g_serial++;
  *error = 0;
  lnk_buf_release(req);
  return 0;
}

void BM_PutResultCheckAndSplit(benchmark::State& state) {
  sdb_open(region_dir().c_str());
  LnkServiceMode_t t = {{1, 0, 0}};
  g_map_lnk_mode = t;
  g_map_lnkterm_can_use = 1;
  {
    CDataProvider dp;
    LnkTermMap_PutReqFunc(&take_request, nullptr);
    // Read after dp is constructed. dp is not started here, so the benchmark works the queue
    // itself through run_queue, on its own thread.
    CDataCacheProvider* p = g_dataprovider_impl.load();
    const SdbMeshId_t m = mesh_at(0, 0, 0);
    GeoRect_t r = rect_of(m, m);
    std::vector<uint8_t> v = result_of(m, 0);
    std::list<CMapIterObj_t> list;
    FILE* keep = stdout;
    stdout = fopen("/dev/null", "w");  // the link's log lines
    int64_t bytes = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // A clean cache with layer 0 sent.
      LnkTermMap_EnableReq(0, 1);
      LnkTermMap_EnableReq(1, 0);
      dp.request_begin();
      dp.request_map(0, &r, &list);
      dp.request_end();
      dp.release_begin();
      dp.release_db(&list);
      dp.release_end();
      list.clear();
      p->run_queue();
      // If the last serial is 9, layers 0, 1 and 2 went out as 7, 8 and 9, so the answer for layer
      // 0 carries 7.
      const uint32_t serial = g_last - 2;  // layers are sent 0, 1, 2
      // A new heap copy for each pass, because an accepted result passes to the link, to be freed
      // through the release function. A refused one still belongs to the caller and is freed here.
      void* heap = malloc(v.size());
      memcpy(heap, v.data(), v.size());
      SdbBufPtr_t b = {heap, (int32_t)v.size(), [](void* d, int32_t) { free(d); }};
      state.ResumeTiming();
      if (LnkTermMap_PutResult(serial, &b, 0) != 0) {
        free(heap);
        state.SkipWithError("result refused");
        break;
      }
      bytes += (int64_t)v.size();
    }
    fclose(stdout);
    stdout = keep;
    state.SetBytesProcessed(bytes);
    LnkTermMap_PutReqFunc(nullptr, nullptr);
  }
  // Back to local mode, or the benchmarks that run after this one would go over the link.
  memset(&g_map_lnk_mode, 0, sizeof g_map_lnk_mode);
  g_map_lnkterm_can_use = 0;
}
BENCHMARK(BM_PutResultCheckAndSplit);

void BM_RequestToTriangulatedLocal(benchmark::State& state) {
  sdb_open(region_dir().c_str());
  CDataProvider dp;
  Notes notes;
  dp.plugin_notify(&notes, &Notes::cb);
  dp.start();
  const SdbMeshId_t m = mesh_at(0, 0, 0);
  const GeoRect_t r = rect_of(m, m);
  std::list<CMapIterObj_t> list;
  FILE* keep = stdout;
  stdout = fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    while (dp.drop_cache() != 0) usleep(100);
    // Read after the cache is empty and before the request, so the wait covers this pass alone:
    // from 6, it waits until the count reaches 8.
    const int before = notes.count;
    state.ResumeTiming();
    dp.request_begin();
    dp.request_map(0, &r, &list);
    dp.request_end();
    // Loaded, then triangulated.
    if (!notes.wait(before + 2)) {
      state.SkipWithError("no arrival");
      break;
    }
  }
  fclose(stdout);
  stdout = keep;
  dp.stop();
  state.counters["blocks"] = (double)blocks_of(m).size();
  dp.plugin_unnotify(&notes);
}
// Wall-clock time, because the loading happens while this thread sleeps in wait, and its own CPU
// time would leave that out.
BENCHMARK(BM_RequestToTriangulatedLocal)->UseRealTime()->Unit(benchmark::kMillisecond);

// The host side of an in-process link: requests answered from the store on
// a thread of the host's.
struct LoopbackHost {
  std::mutex m;
  std::condition_variable cv;
  // Serial and request bytes, guarded by m. The bytes are a copy, since request() releases the
  // buffer before the host thread reads them.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pending;
  bool stop = false;
  uint32_t next = 1;
  std::thread th;
  // The request callback has no user pointer, so it finds the host through this. It must be set
  // before the callback is installed.
  static LoopbackHost* self;
  static int request(int32_t, SdbBufPtr_t* req, uint32_t* serial, uint32_t* error) {
    std::lock_guard<std::mutex> g(self->m);
    *serial = self->next++;
    *error = 0;
    const uint8_t* p = static_cast<const uint8_t*>(req->data);
    self->pending.emplace_back(*serial, std::vector<uint8_t>(p, p + req->size));
    self->cv.notify_all();
    lnk_buf_release(req);
    return 0;
  }
  void run() {
    std::unique_lock<std::mutex> g(m);
    while (!stop) {
      cv.wait(g, [&] { return stop || !pending.empty(); });
      // The batch is taken and the lock dropped before answering, so request() can queue more
      // while results are built. Once stop is set, the loop ends after the batch in hand.
      auto todo = std::move(pending);
      pending.clear();
      g.unlock();
      for (auto& t : todo) {
        // The request holds the mesh word in bytes 2 - 5 and the layer in bytes 6 - 9.
        SdbMeshId_t mesh = lnk_word_mesh(lnk_rd32(t.second.data() + 2));
        uint32_t layer = lnk_rd32(t.second.data() + 6);
        std::vector<uint8_t> v = result_of(mesh, layer);
        void* heap = malloc(v.size());
        memcpy(heap, v.data(), v.size());
        SdbBufPtr_t b = {heap, (int32_t)v.size(), [](void* d, int32_t) { free(d); }};
        if (LnkTermMap_PutResult(t.first, &b, 0) != 0) free(heap);
      }
      g.lock();
    }
  }
};
LoopbackHost* LoopbackHost::self = nullptr;

void BM_RequestToTriangulatedOverLink(benchmark::State& state) {
  sdb_open(region_dir().c_str());
  LnkServiceMode_t t = {{1, 0, 0}};
  g_map_lnk_mode = t;
  g_map_lnkterm_can_use = 1;
  {
    LoopbackHost host;
    LoopbackHost::self = &host;
    host.th = std::thread([&] { host.run(); });
    CDataProvider dp;
    LnkTermMap_PutReqFunc(&LoopbackHost::request, nullptr);
    Notes notes;
    dp.plugin_notify(&notes, &Notes::cb);
    dp.start();
    const SdbMeshId_t m = mesh_at(0, 0, 0);
    const GeoRect_t r = rect_of(m, m);
    std::list<CMapIterObj_t> list;
    FILE* keep = stdout;
    stdout = fopen("/dev/null", "w");
    for (auto _ : state) {
      state.PauseTiming();
      LnkTermMap_EnableReq(0, 1);
      LnkTermMap_EnableReq(1, 0);
      const int before = notes.count;
      state.ResumeTiming();
      dp.request_begin();
      dp.request_map(0, &r, &list);
      dp.request_end();
      // Every layer merged and triangulated: one notification per
      // triangulation of a merge, at least one.
      if (!notes.wait(before + 1)) {
        state.SkipWithError("no arrival");
        break;
      }
    }
    // The order matters: the provider stops, then the callback is removed, and only then does the
    // host end, so no request reaches a host that is gone. The join must come before host is
    // destroyed, as destroying a running std::thread ends the program.
    dp.stop();
    fclose(stdout);
    stdout = keep;
    LnkTermMap_PutReqFunc(nullptr, nullptr);
    {
      std::lock_guard<std::mutex> g(host.m);
      host.stop = true;
      host.cv.notify_all();
    }
    host.th.join();
    dp.plugin_unnotify(&notes);
  }
  memset(&g_map_lnk_mode, 0, sizeof g_map_lnk_mode);
  g_map_lnkterm_can_use = 0;
}
BENCHMARK(BM_RequestToTriangulatedOverLink)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
