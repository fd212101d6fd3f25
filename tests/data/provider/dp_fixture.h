// Shared helpers of the data provider tests: a provider on the built-in
// region with chosen node counts, meshes that hold blocks, a recording
// link host, and bounded waits.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_cache_provider.h"
#include "data/data_provider.h"
#include "data/data_provider_test_control.h"
#include "data/link_protocol.h"
#include "data/sdb_list_adapters.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "tests/data/provider/service_result.h"
#include "tests/support/map_range.h"
#include "tests/support/map_data_dir.h"

namespace dp_test {

inline uint32_t word(SdbMeshId_t m) { return lnk_mesh_word(m); }
inline SdbMeshId_t mesh_of(uint32_t w) { return lnk_word_mesh(w); }

inline SdbMeshId_t make_mesh(uint32_t level, uint32_t x, uint32_t y) {
  SdbMeshId_t m;
  memset(&m, 0, sizeof m);
  m.level = level;
  m.x = x;
  m.y = y;
  return m;
}

// A data directory without a region file: the database serves its
// built-in region.
class TempDataDir : public test_support::MapDataDir {
 public:
  TempDataDir() : MapDataDir("dp_test") {}
};

// A rectangle strictly inside a mesh, so it enumerates that mesh alone.
inline GeoRect_t inner_rect(SdbMeshId_t m) {
  GeoRect_t r;
  sdb_get_mesh_rect(&m, &r);
  const int32_t dx = (r.max_lon - r.min_lon) / 4, dy = (r.max_lat - r.min_lat) / 4;
  return GeoRect_t{r.min_lon + dx, r.min_lat + dy, r.max_lon - dx, r.max_lat - dy};
}

// The first scale step of a level.
inline int step_of(int level) {
  BDB_SCALE_en a = 0, b = 0;
  sdb_get_level_scale(level, &a, &b);
  return a;
}

// Meshes of a level around the centre of the map range that hold blocks,
// nearest first.
inline std::vector<SdbMeshId_t> meshes_with_blocks(int level, size_t want) {
  GeoLocation_t c = test_support::map_range_centre();
  SdbMeshId_t centre;
  sdb_get_mesh_id(level, &c, &centre);
  std::vector<SdbMeshId_t> out;
  for (int ring = 0; ring < 6 && out.size() < want; ++ring) {
    for (int dy = -ring; dy <= ring && out.size() < want; ++dy) {
      for (int dx = -ring; dx <= ring && out.size() < want; ++dx) {
        if (std::max(abs(dx), abs(dy)) != ring) continue;
        SdbMeshId_t m = make_mesh(level, (centre.x + dx) & 0x1FFF, (centre.y + dy) & 0x1FFF);
        if (!blocks_of(m).empty()) out.push_back(m);
      }
    }
  }
  return out;
}

// Bounded wait for a condition.
inline bool wait_for(const std::function<bool()>& cond, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// Counts the repaint requests after drops and link switches, and whether
// one came with the provider mutex held by the calling thread.
struct RepaintLog {
  std::atomic<int> count{0};
  std::atomic<int> with_mutex{0};
};
RepaintLog& repaints();

// A link host recording what the engine sends.
struct FakeHost {
  std::mutex m;
  std::vector<std::vector<uint8_t>> packets;  // every packet offered, in order
  std::vector<uint32_t> serials;              // serial given to each accepted packet
  std::vector<uint32_t> cancelled;
  int refuse = 0;          // refuse the next n offers
  uint32_t next_serial = 100;
  bool reuse_serial = false;  // hand out the same serial every time
  int calls = 0;

  // Forgets the packets offered so far and their serials.
  void forget_packets() {
    std::lock_guard<std::mutex> g(m);
    packets.clear();
    serials.clear();
  }
};
FakeHost& host();
int host_request(int32_t kind, SdbBufPtr_t* request, uint32_t* serial, uint32_t* error);
int host_cancel(uint32_t serial);

// Resets the process-wide link state and the test knobs.
inline void reset_link_globals() {
  memset(&g_map_lnk_mode, 0, sizeof g_map_lnk_mode);
  g_map_lnkterm_can_use = 0;
  g_map_lnksvc_can_use = 1;
  g_lnkmap_term_req_func = nullptr;
  g_lnkmap_term_cancel_func = nullptr;
  g_lnkmap_svc_ansfunc = nullptr;
  dp_test_set_link_timing(15000, 250);
}

// A provider on the built-in region; node counts come from the
// environment (the keys' own names).
class ProviderTest : public ::testing::Test {
 protected:
  void make(int map_nodes = 20, bool terminal = false) {
    setenv("LOCAL_MCNUM", std::to_string(map_nodes).c_str(), 1);
    setenv("LOCAL_PCNUM", std::to_string(map_nodes).c_str(), 1);
    if (terminal) {
      LnkServiceMode_t m = {{1, 0, 0}};
      g_map_lnk_mode = m;
      g_map_lnkterm_can_use = 1;
    }
    dp_.reset(new CDataProvider());
    unsetenv("LOCAL_MCNUM");
    unsetenv("LOCAL_PCNUM");
  }
  void SetUp() override {
    reset_link_globals();
    repaints().count = 0;
    repaints().with_mutex = 0;
    dp_test_set_repaint_hook(&on_repaint);
    {
      std::lock_guard<std::mutex> g(host().m);
      host().packets.clear();
      host().serials.clear();
      host().cancelled.clear();
      host().refuse = 0;
      host().next_serial = 100;
      host().reuse_serial = false;
      host().calls = 0;
    }
    bs_assert_set_quiet(1);
  }
  void TearDown() override {
    if (dp_) dp_->stop();
    dp_.reset();
    dp_test_set_repaint_hook(nullptr);
    bs_test_set_tick_source(nullptr);
    reset_link_globals();
  }
  CDataCacheProvider* impl() { return g_dataprovider_impl.load(); }

  // One paint's request bracket for a rectangle at a step.
  void request(int step, const GeoRect_t& r, std::list<CMapIterObj_t>* list) {
    dp_->request_begin();
    dp_->request_map(step, &r, list);
    dp_->request_end();
  }
  void release(std::list<CMapIterObj_t>* list) {
    dp_->release_begin();
    dp_->release_db(list);
    dp_->release_end();
    list->clear();
  }
  void request_mesh(SdbMeshId_t m, std::list<CMapIterObj_t>* list) {
    request(step_of((int)m.level), inner_rect(m), list);
  }

  static void on_repaint() {
    repaints().count++;
    CDataCacheProvider* p = g_dataprovider_impl.load();
    if (p && p->lock_owner() == (uintptr_t)pthread_self()) repaints().with_mutex++;
  }

  TempDataDir dir_;
  std::unique_ptr<CDataProvider> dp_;
};

}  // namespace dp_test
