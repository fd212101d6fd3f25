// The provider's caches, brackets, worker and notifications in local mode,
// and the service side of the link.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "tests/data/provider/dp_fixture.h"

using namespace dp_test;

namespace {

ReqContent_t req(int type, uint32_t w0 = 0, uint32_t w1 = 0, uint32_t w3 = 0, uint32_t w4 = 0, uint32_t w5 = 0) {
  return ReqContent_t{type, {w0, w1, 0, w3, w4, w5}};
}

TEST(QueueOrder, Table) {
  const uint32_t a = word(make_mesh(0, 1, 5)), b = word(make_mesh(0, 2, 0)), c = word(make_mesh(1, 0, 0));
  const uint32_t a_sub = word(make_mesh(0, 1, 5)) | (3u << 3);
  struct Case {
    const char* name;
    ReqContent_t first, second;
    bool first_before, second_before;
  } cases[] = {
      {"type 0 before type 2", req(0, c), req(2, a), true, false},
      {"type 2 before type 4", req(2, a, 0), req(4, a, 9), true, false},
      {"type 4 before type 6", req(4, a, 0), req(6, 0, 0, a), true, false},
      {"type 0 by x", req(0, a), req(0, b), true, false},
      {"type 0 by level first", req(0, b), req(0, c), true, false},
      {"type 0 sub-index ignored", req(0, a), req(0, a_sub), false, false},
      {"type 2 by layer first", req(2, c, 0), req(2, a, 1), true, false},
      {"type 2 then mesh", req(2, a, 1), req(2, b, 1), true, false},
      {"type 4 newest serial first", req(4, a, 7), req(4, a, 8), false, true},
      {"type 5 newest serial first", req(5, a, 1), req(5, b, 2), false, true},
      {"type 4 serial across the wrap", req(4, a, 0xFFFFFFFFu), req(4, a, 0), false, true},
      {"type 6 by layer", req(6, 0, 0, b, 0, 50), req(6, 0, 0, a, 1, 10), true, false},
      {"type 6 then earlier tick", req(6, 0, 0, b, 1, 10), req(6, 0, 0, a, 1, 20), true, false},
      {"type 6 tick across the wrap", req(6, 0, 0, a, 1, 0xFFFFFFF0u), req(6, 0, 0, a, 1, 5), true, false},
      {"type 6 then mesh", req(6, 0, 0, a, 1, 5), req(6, 0, 0, b, 1, 5), true, false},
      {"type 1 unordered", req(1, 1), req(1, 2), false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(compare_translate(k.first, k.second), k.first_before) << k.name;
    EXPECT_EQ(compare_translate(k.second, k.first), k.second_before) << k.name;
  }
}

class LocalTest : public ProviderTest {};

TEST_F(LocalTest, LruEvictionWithThreeNodes) {
  make(3);
  ASSERT_EQ(impl()->node_count(0, false), 3);
  std::vector<SdbMeshId_t> m;
  for (uint32_t i = 0; i < 5; ++i) m.push_back(make_mesh(0, 100 + i, 100));  // no blocks needed
  std::list<CMapIterObj_t> l;
  for (int i = 0; i < 3; ++i) request_mesh(m[i], &l);
  EXPECT_EQ(impl()->cached_meshes(0), 3u);
  request_mesh(m[3], &l);  // m0 is the least recent
  EXPECT_FALSE(impl()->mesh_state(0, m[0]).cached);
  request_mesh(m[1], &l);  // m1 becomes the most recent
  request_mesh(m[4], &l);  // m2 goes
  EXPECT_FALSE(impl()->mesh_state(0, m[2]).cached);
  EXPECT_TRUE(impl()->mesh_state(0, m[1]).cached);
  EXPECT_TRUE(impl()->mesh_state(0, m[3]).cached);
  EXPECT_TRUE(impl()->mesh_state(0, m[4]).cached);
  EXPECT_TRUE(l.empty());  // nothing has data: nothing lent
}

TEST_F(LocalTest, PinnedMeshesAreNeverEvicted) {
  make(3);
  std::vector<SdbMeshId_t> m = meshes_with_blocks(0, 3);
  ASSERT_EQ(m.size(), 3u);
  std::list<CMapIterObj_t> lent[3];
  for (int i = 0; i < 3; ++i) {
    std::list<CMapIterObj_t> l;
    request_mesh(m[i], &l);
    impl()->run_queue();
    request_mesh(m[i], &lent[i]);
    ASSERT_EQ(lent[i].size(), 1u) << i;
  }
  const size_t queued = impl()->queue_size();
  std::list<CMapIterObj_t> l;
  SdbMeshId_t other = make_mesh(0, 3000, 3000);
  const GeoRect_t r = inner_rect(other);
  dp_->request_begin();
  EXPECT_EQ(dp_->request_map(step_of(0), &r, &l), 0);
  dp_->request_end();
  EXPECT_FALSE(impl()->mesh_state(0, other).cached);
  EXPECT_EQ(impl()->queue_size(), queued);  // neither cached nor queued
  for (int i = 0; i < 3; ++i) EXPECT_EQ(impl()->mesh_state(0, m[i]).pin, 1);
  release(&lent[0]);
  request_mesh(other, &l);
  EXPECT_TRUE(impl()->mesh_state(0, other).cached);
  EXPECT_FALSE(impl()->mesh_state(0, m[0]).cached);
  release(&lent[1]);
  release(&lent[2]);
}

TEST_F(LocalTest, ViewWiderThanTheCacheKeepsWhatItHasAndFillsFromTheMiddle) {
  make(3);
  // Five meshes in a row, one request: three are taken, the middle ones.
  SdbMeshId_t a = make_mesh(0, 200, 200), e = make_mesh(0, 204, 200);
  GeoRect_t ra, re;
  sdb_get_mesh_rect(&a, &ra);
  sdb_get_mesh_rect(&e, &re);
  GeoRect_t r = {ra.min_lon + 10, ra.min_lat + 10, re.max_lon - 10, ra.max_lat - 10};
  std::list<CMapIterObj_t> l;
  request(step_of(0), r, &l);
  EXPECT_EQ(impl()->cached_meshes(0), 3u);
  for (uint32_t x = 201; x <= 203; ++x) EXPECT_TRUE(impl()->mesh_state(0, make_mesh(0, x, 200)).cached) << x;
  // The same request again evicts none of its own meshes.
  request(step_of(0), r, &l);
  for (uint32_t x = 201; x <= 203; ++x) EXPECT_TRUE(impl()->mesh_state(0, make_mesh(0, x, 200)).cached) << x;
}

TEST_F(LocalTest, ConfiguredSizesAreClampedWithOneMessage) {
  setenv("SVC_MCNUM", "100000", 1);
  testing::internal::CaptureStdout();
  make(0);
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("SVC_MCNUM");
  EXPECT_EQ(impl()->node_count(0, false), 1);
  EXPECT_EQ(impl()->node_count(2, false), 256);
  EXPECT_EQ(impl()->node_count(1, false), 20);
  EXPECT_NE(out.find("SVC_MCNUM=100000"), std::string::npos) << out;
  EXPECT_NE(out.find("LOCAL_MCNUM=0"), std::string::npos) << out;
  size_t n = 0;
  for (size_t p = out.find("SVC_MCNUM"); p != std::string::npos; p = out.find("SVC_MCNUM", p + 1)) ++n;
  EXPECT_EQ(n, 1u);
}

TEST_F(LocalTest, LocalModeLoadsFromTheStoreTriangulatesAndTellsTheView) {
  make(20);
  SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  struct Seen {
    std::atomic<int> calls{0};
    int level = -1;
    GeoRect_t rect = {0, 0, 0, 0};
  } seen;
  dp_->plugin_notify(&seen, [](void* u, unsigned char kind, int level, const GeoRect_t* r) {
    Seen* s = static_cast<Seen*>(u);
    EXPECT_EQ(kind, 1);
    s->level = level;
    s->rect = *r;
    s->calls++;
    return 0;
  });
  std::list<CMapIterObj_t> l;
  request_mesh(m, &l);
  EXPECT_TRUE(l.empty());
  ASSERT_EQ(dp_->start(), 0);
  EXPECT_EQ(dp_->start(), -1);
  ASSERT_TRUE(wait_for([&] { return seen.calls.load() >= 2; }));  // loaded, then triangulated
  GeoRect_t want;
  sdb_get_mesh_rect(&m, &want);
  EXPECT_EQ(seen.level, 0);
  EXPECT_EQ(memcmp(&seen.rect, &want, sizeof want), 0);
  request_mesh(m, &l);
  ASSERT_EQ(l.size(), 1u);
  const std::vector<SdbMeshBlkId_t> blocks = blocks_of(m);
  EXPECT_EQ(l.front().meshid, word(m));
  ASSERT_EQ(l.front().blocks.size(), blocks.size());
  size_t i = 0;
  for (auto& kv : l.front().blocks) {
    EXPECT_EQ(kv.first.blk, blocks[i++].blk);
    EXPECT_TRUE(kv.second.iter->hasData());
    EXPECT_FALSE(kv.second.iter->isNetwork());
    EXPECT_NE(kv.second.db_iter.road, nullptr);
    EXPECT_EQ(memcmp(&kv.second.db_iter, kv.second.iter->get_db_iter(), sizeof(SdbMapIter_t)), 0);
  }
  EXPECT_EQ(impl()->mesh_state(0, m).pin, 1);
  release(&l);
  EXPECT_EQ(impl()->mesh_state(0, m).pin, 0);
  dp_->stop();
  dp_->plugin_unnotify(&seen);
}

TEST_F(LocalTest, EveryRegistrationIsToldWithoutTheProviderMutex) {
  make(20);
  struct Reg {
    std::atomic<int> calls{0};
    std::atomic<int> held{0};
    std::atomic<int> blocked{0};
  } main_view, minor_view;
  auto cb = [](void* u, unsigned char, int, const GeoRect_t*) {
    Reg* r = static_cast<Reg*>(u);
    CDataCacheProvider* p = g_dataprovider_impl.load();
    if (p->lock_owner() == (uintptr_t)pthread_self()) r->held++;
    // Another thread can take the provider mutex meanwhile.
    auto f = std::async(std::launch::async, [p] {
      p->request_begin();
      p->request_end();
    });
    if (f.wait_for(std::chrono::seconds(2)) != std::future_status::ready) r->blocked++;
    r->calls++;
    return 0;
  };
  dp_->plugin_notify(&main_view, cb);
  dp_->plugin_notify(&minor_view, cb);
  dp_->plugin_notify(&minor_view, cb);  // registering again keeps one registration
  std::list<CMapIterObj_t> l;
  request_mesh(meshes_with_blocks(0, 1).at(0), &l);
  ASSERT_EQ(dp_->start(), 0);
  ASSERT_TRUE(wait_for([&] { return main_view.calls >= 2 && minor_view.calls >= 2; }));
  dp_->stop();
  EXPECT_EQ(main_view.calls.load(), minor_view.calls.load());
  EXPECT_EQ(main_view.held + minor_view.held, 0);
  EXPECT_EQ(main_view.blocked + minor_view.blocked, 0);
  dp_->plugin_unnotify(&main_view);
  dp_->plugin_unnotify(&minor_view);
}

TEST_F(LocalTest, DropWaitsForPinnedMeshesThenRepaintsOnceAfterTheUnlock) {
  make(20);
  SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  std::list<CMapIterObj_t> l;
  request_mesh(m, &l);
  impl()->run_queue();
  request_mesh(m, &l);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(dp_->drop_cache(), -1);
  EXPECT_EQ(repaints().count.load(), 0);
  // While the drop is pending nothing is lent.
  std::list<CMapIterObj_t> l2;
  request_mesh(m, &l2);
  EXPECT_TRUE(l2.empty());
  release(&l);
  testing::internal::CaptureStdout();
  ASSERT_EQ(dp_->start(), 0);
  ASSERT_TRUE(wait_for([&] { return repaints().count.load() >= 1; }, 3000));
  dp_->stop();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(repaints().count.load(), 1);
  EXPECT_EQ(repaints().with_mutex.load(), 0);
  EXPECT_EQ(impl()->cached_meshes(0), 0u);
  EXPECT_NE(out.find("mapcache  drop all mesh\n"), std::string::npos);
}

TEST_F(LocalTest, DropThroughTheLinkSwitchRepaintsAfterTheOutermostUnlock) {
  make(20);
  std::list<CMapIterObj_t> l;
  request_mesh(make_mesh(0, 5, 5), &l);
  testing::internal::CaptureStdout();
  // Inside an outer hold of the (recursive) provider mutex, as a host hook
  // called from the send loop would be.
  impl()->lock();
  EXPECT_EQ(LnkTermMap_EnableReq(0, 1), 0);
  EXPECT_EQ(repaints().count.load(), 0);
  impl()->unlock();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(repaints().count.load(), 1);
  EXPECT_EQ(repaints().with_mutex.load(), 0);
  EXPECT_EQ(impl()->cached_meshes(0), 0u);
}

TEST_F(LocalTest, ModeSwitchTakesEffectAtTheNextBracket) {
  make(20);
  GeoRect_t range;
  sdb_get_map_range(&range);
  std::list<CPoiIterObj_t> pois;
  auto ask = [&] {
    dp_->request_begin();
    dp_->request_poi(&range, &pois);
    dp_->request_end();
  };
  LnkServiceMode_t t = {{1, 0, 0}};
  LnkMap_SetMode(&t);
  // Not yet switched, but pending: POI meshes wait.
  dp_->request_poi(&range, &pois);
  EXPECT_TRUE(pois.empty());
  EXPECT_EQ(impl()->queue_size(), 0u);
  ask();  // switched to terminal: no POI meshes
  EXPECT_TRUE(pois.empty());
  EXPECT_EQ(impl()->queue_size(), 0u);
  LnkServiceMode_t loc = {{0, 0, 0}};
  LnkMap_SetMode(&loc);
  dp_->release_begin();
  dp_->release_end();  // switched back here
  ask();
  EXPECT_TRUE(pois.empty());  // new POI meshes come with a later request
  ASSERT_GT(impl()->queue_size(), 0u);
  impl()->run_queue();
  ask();
  EXPECT_FALSE(pois.empty());
  dp_->release_begin();
  dp_->release_db(&pois);
  dp_->release_end();
}

TEST_F(LocalTest, PoiReleaseMatchesTheLentIterator) {
  make(20);
  GeoRect_t range;
  sdb_get_map_range(&range);
  std::list<CPoiIterObj_t> a, b;
  dp_->request_begin();
  dp_->request_poi(&range, &a);  // new POI meshes are not lent yet
  dp_->request_end();
  impl()->run_queue();
  dp_->request_begin();
  dp_->request_poi(&range, &a);
  dp_->request_end();
  ASSERT_FALSE(a.empty());
  // Dropped while lent: the lent iterators stay with their borrower.
  EXPECT_EQ(dp_->drop_cache(), 0);
  dp_->request_begin();
  dp_->request_poi(&range, &b);
  dp_->request_end();
  impl()->run_queue();
  dp_->request_begin();
  dp_->request_poi(&range, &b);
  dp_->request_end();
  ASSERT_FALSE(b.empty());
  std::set<CPoiIter*> old_iters;
  for (auto& o : a) old_iters.insert(o.iter);
  for (auto& o : b) EXPECT_EQ(old_iters.count(o.iter), 0u);
  // The old borrower's release deletes its own iterators and leaves the new
  // pins alone.
  dp_->release_begin();
  dp_->release_db(&a);
  dp_->release_end();
  for (auto& o : b) EXPECT_TRUE(o.iter->hasData());
  dp_->release_begin();
  dp_->release_db(&b);
  dp_->release_end();
}

TEST_F(LocalTest, NotDoneRequestsDoNotSpinAndStopIsPrompt) {
  make(20, true);  // terminal, link usable, no request function
  std::list<CMapIterObj_t> l;
  for (uint32_t i = 0; i < 20; ++i) request_mesh(make_mesh(0, 300 + i, 300), &l);
  // The run ends although nothing can be sent.
  impl()->run_queue();
  EXPECT_EQ(impl()->term_send_size(), 0u);
  for (uint32_t i = 0; i < 20; ++i) request_mesh(make_mesh(0, 300 + i, 300), &l);
  ASSERT_EQ(dp_->start(), 0);
  auto t0 = std::chrono::steady_clock::now();
  dp_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  dp_->stop();  // twice is harmless
}

TEST_F(LocalTest, WorkOfAnEvictedMeshTellsNobody) {
  make(1);
  std::vector<SdbMeshId_t> m = meshes_with_blocks(0, 2);
  std::atomic<int> calls{0};
  dp_->plugin_notify(&calls, [](void* u, unsigned char, int, const GeoRect_t*) {
    (*static_cast<std::atomic<int>*>(u))++;
    return 0;
  });
  std::list<CMapIterObj_t> l;
  request_mesh(m[0], &l);
  // The second mesh evicts the first before the worker gets to it.
  request_mesh(m[1], &l);
  EXPECT_FALSE(impl()->mesh_state(0, m[0]).cached);
  impl()->run_queue();
  // One mesh made drawable (loaded and triangulated): two notices, not four.
  EXPECT_EQ(calls.load(), 2);
  dp_->plugin_unnotify(&calls);
}

// ---------------------------------------------------------------------------
// Service side.

struct Answer {
  uint32_t low, high, flags;
  std::vector<uint8_t> packet;
};
std::mutex g_ans_m;
std::vector<Answer> g_answers;
int g_refuse_answers = 0;
int answer_fn(uint32_t low, uint32_t high, int32_t kind, SdbBufPtr_t* a, uint32_t flags) {
  std::lock_guard<std::mutex> g(g_ans_m);
  EXPECT_EQ(kind, 4);
  if (g_refuse_answers > 0) {
    g_refuse_answers--;
    return -1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(a->data);
  g_answers.push_back(Answer{low, high, flags, std::vector<uint8_t>(p, p + a->size)});
  lnk_buf_release(a);
  return 0;
}

int g_req_frees = 0;
void req_free(void* p, int32_t) {
  g_req_frees++;
  free(p);
}

class ServiceTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    make(20);
    std::lock_guard<std::mutex> g(g_ans_m);
    g_answers.clear();
    g_refuse_answers = 0;
  }
  int put(uint64_t serial, const std::vector<uint8_t>& bytes, uint32_t* code) {
    void* p = malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
    SdbBufPtr_t b = {p, (int32_t)bytes.size(), &req_free};
    g_req_frees = 0;
    int r = LnkSvcMap_PutWork(LnkNativeReqSn_t{(uint32_t)serial, (uint32_t)(serial >> 32)}, &b, code);
    if (r != 0) {
      EXPECT_EQ(g_req_frees, 0);  // refused: still the host's
      free(p);
    } else {
      EXPECT_EQ(g_req_frees, 1);
    }
    return r;
  }
  static std::vector<uint8_t> map_req(SdbMeshId_t m, uint32_t layer, size_t size, uint32_t tail = 0) {
    std::vector<uint8_t> v(std::max<size_t>(size, 14), 0);
    v[1] = 1;
    lnk_wr32(v.data() + 2, word(m));
    lnk_wr32(v.data() + 6, layer);
    lnk_wr32(v.data() + 10, tail);
    v.resize(size);
    return v;
  }
};

TEST_F(ServiceTest, PutWorkParseTable) {
  const SdbMeshId_t full = meshes_with_blocks(0, 1).at(0);
  const SdbMeshId_t empty = make_mesh(0, 4000, 4000);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int ret;
    uint32_t code;
  } cases[] = {
      {"empty", {}, -1, 128},
      {"one byte", {0}, -1, 128},
      {"version 1", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 128},
      {"map, 5 bytes", map_req(full, 0, 5), -1, 128},
      {"map, 6 bytes", map_req(full, 0, 6), -1, 128},
      {"map, 9 bytes", map_req(full, 0, 9), -1, 128},
      {"map, 10 bytes", map_req(full, 0, 10), 0, 0},
      {"map, 13 bytes", map_req(full, 1, 13), 0, 0},
      {"map, long form 0", map_req(full, 2, 14, 0), 0, 0},
      {"map, long form 1 (repeat)", map_req(full, 2, 14, 1), -1, 128},
      {"map, long form 2", map_req(full, 2, 14, 2), -1, 128},
      {"map, 15 bytes", map_req(full, 0, 15), 0, 0},
      {"map, layer 3", map_req(full, 3, 10), -1, 128},
      {"map, no local blocks", map_req(empty, 0, 10), -1, 0},
      {"POI, 11 bytes", {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1, 128},
      {"POI, 12 bytes", {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 16},
      // A kind the link does not know is refused, never taken unanswered.
      {"kind 0", {0, 0}, -1, 128},
      {"kind 3", {0, 3, 9}, -1, 128},
      {"kind 7", {0, 7}, -1, 128},
      {"kind 255, 14 bytes", {0, 255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 128},
  };
  uint64_t serial = 1;
  for (const Case& c : cases) {
    uint32_t code = 99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(put(serial++, c.bytes, &code), c.ret) << c.name;
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code) << c.name;
    if (c.bytes.size() >= 2 && c.bytes[0] == 0 && c.bytes[1] != 1 && c.bytes[1] != 2) {
      EXPECT_NE(log.find("mapsvc  request of unknown kind " + std::to_string(c.bytes[1]) + " refused"),
                std::string::npos)
          << c.name << ": " << log;
    }
  }
  EXPECT_EQ(impl()->svc_work_size(), 4u);
  uint32_t code = 0;
  EXPECT_EQ(LnkSvcMap_PutWork(LnkNativeReqSn_t{1, 0}, nullptr, &code), -1);
  EXPECT_EQ(code, 128u);
}

TEST_F(ServiceTest, AnswersCarryThePackedLayersAndWaitInOrderUntilTaken) {
  const SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  LnkSvcMap_PutAnsFunc(&answer_fn);
  uint32_t code = 0;
  ASSERT_EQ(put(0x500000007ull, map_req(m, 0, 10), &code), 0);
  // The same serial again is refused and stays with the host.
  EXPECT_EQ(put(0x500000007ull, map_req(m, 1, 10), &code), -1);
  ASSERT_EQ(put(8, map_req(m, 2, 14, 0), &code), 0);
  // The host refuses every answer the run's send loops offer (after each
  // step and once more when the queue is empty): both wait, in order.
  g_refuse_answers = 5;
  impl()->run_queue();
  EXPECT_EQ(impl()->svc_work_size(), 0u);  // handled, nothing left behind
  EXPECT_EQ(impl()->svc_answer_size(), 2u);
  EXPECT_EQ(impl()->cached_meshes(CACHE_SERVICE), 1u);  // packed once for both
  EXPECT_TRUE(g_answers.empty());
  impl()->send_loop();
  ASSERT_EQ(g_answers.size(), 2u);
  EXPECT_EQ(impl()->svc_answer_size(), 0u);
  const Answer& a = g_answers[0];
  EXPECT_EQ(a.low, 7u);
  EXPECT_EQ(a.high, 5u);
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(g_answers[1].low, 8u);
  // The answer holds every block's layer 0 exactly as the store packs it.
  LnkMapResult_t r;
  SdbBufPtr_t b = {(void*)a.packet.data(), (int32_t)a.packet.size(), nullptr};
  ASSERT_EQ(lnk_check_map_result(&b, m, 0, &r), LNK_RESULT_OK);
  EXPECT_EQ(r.status, 0u);
  std::vector<SdbMeshBlkId_t> blocks = blocks_of(m);
  ASSERT_EQ(r.entries.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    SdbBufPtr_t layers[3] = {};
    int32_t count = 0;
    uint32_t flags = 0;
    ASSERT_EQ(LnkSvcSdb_PackMapData(&blocks[i], layers, &count, &flags), 0);
    EXPECT_EQ(r.entries[i].block, blocks[i].blk);
    ASSERT_EQ(r.entries[i].size, (uint32_t)layers[0].size);
    EXPECT_EQ(memcmp(r.entries[i].data, layers[0].data, layers[0].size), 0);
    for (SdbBufPtr_t& l : layers) lnk_buf_release(&l);
  }
}

// While answers are not allowed, or no answer function is registered, a
// service request that reaches the worker packs nothing and queues no
// answer; it leaves the work list (the peer asks again after its time-out).
TEST_F(ServiceTest, NothingIsPackedOrAnsweredWhileAnswersAreNotAllowed) {
  const SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  struct Case {
    const char* name;
    bool answer_fn_set;
    int allowed;
  } cases[] = {{"answers not allowed", true, 0}, {"no answer function", false, 1}};
  uint64_t serial = 70;
  for (const Case& c : cases) {
    LnkSvcMap_PutAnsFunc(c.answer_fn_set ? &answer_fn : nullptr);
    LnkSvcMap_EnableAnswer(c.allowed);
    uint32_t code = 99;
    ASSERT_EQ(put(serial++, map_req(m, 0, 10), &code), 0) << c.name;
    EXPECT_EQ(code, 0u) << c.name;
    EXPECT_EQ(impl()->svc_work_size(), 1u) << c.name;
    impl()->run_queue();
    EXPECT_EQ(impl()->svc_work_size(), 0u) << c.name;
    EXPECT_EQ(impl()->svc_answer_size(), 0u) << c.name;
    EXPECT_EQ(impl()->cached_meshes(CACHE_SERVICE), 0u) << c.name << ": packed while not answering";
    LnkSvcMap_PutAnsFunc(&answer_fn);
    LnkSvcMap_EnableAnswer(1);
    impl()->send_loop();
    EXPECT_TRUE(g_answers.empty()) << c.name;
  }
}

TEST_F(ServiceTest, PendingServiceWorkIsBoundedAndTheHostKeepsWhatIsRefused) {
  // A peer sending faster than the worker answers: past the bound each
  // request is refused as "not now" (code 0) and stays with the host; once
  // the worker has served the waiting ones, requests are taken again.
  const SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  uint32_t code = 99;
  size_t taken = 0;
  uint64_t serial = 1000;
  while (taken < 4096 && put(serial++, map_req(m, 0, 10), &code) == 0) ++taken;
  EXPECT_LT(taken, 4096u) << "service work grows without bound";
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(impl()->svc_work_size(), taken);
  testing::internal::CaptureStdout();  // answers nobody takes are dropped, with a line each
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(impl()->svc_work_size(), 0u);
  EXPECT_EQ(put(serial++, map_req(m, 0, 10), &code), 0);
}

TEST_F(ServiceTest, CancelledWorkIsDroppedWithoutAnswer) {
  const SdbMeshId_t m = meshes_with_blocks(0, 1).at(0);
  LnkSvcMap_PutAnsFunc(&answer_fn);
  uint32_t code = 0;
  ASSERT_EQ(put(11, map_req(m, 0, 10), &code), 0);
  EXPECT_EQ(LnkSvcMap_CancelWork(LnkNativeReqSn_t{11, 0}), 0);
  impl()->run_queue();
  EXPECT_EQ(impl()->svc_work_size(), 0u);
  EXPECT_TRUE(g_answers.empty());
}

// ---------------------------------------------------------------------------
// Two widgets painting and panning while the worker loads, triangulates and
// notifies, with drops and link switches from a host thread (run under
// ThreadSanitizer as well).

TEST_F(LocalTest, TwoWidgetsPaintWhileDataArrives) {
  make(8);
  std::vector<SdbMeshId_t> meshes = meshes_with_blocks(0, 6);
  ASSERT_GE(meshes.size(), 4u);
  std::atomic<int> notes{0};
  auto cb = [](void* u, unsigned char, int, const GeoRect_t*) {
    (*static_cast<std::atomic<int>*>(u))++;
    return 0;
  };
  std::atomic<int> notes2{0};
  dp_->plugin_notify(&notes, cb);
  dp_->plugin_notify(&notes2, cb);
  ASSERT_EQ(dp_->start(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // Frames painted by both widgets and drops made by the host, so each side
  // waits for the other's progress instead of for time.
  struct Progress {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    int drops = 0;
  } prog;
  auto painted = [&] {
    std::lock_guard<std::mutex> g(prog.m);
    prog.frames++;
    prog.cv.notify_all();
  };
  auto painter = [&](int which) {
    std::list<CMapIterObj_t> l;
    std::list<CPoiIterObj_t> p;
    GeoRect_t range;
    sdb_get_map_range(&range);
    size_t i = (size_t)which;
    while (!stop) {
      SdbMeshId_t m = meshes[i++ % meshes.size()];
      request_mesh(m, &l);
      for (auto& o : l)
        for (auto& kv : o.blocks)
          if (!kv.second.db_iter.road && !kv.second.db_iter.bg) bad++;
      release(&l);
      dp_->request_begin();
      dp_->request_poi(&range, &p);
      dp_->request_end();
      dp_->release_begin();
      dp_->release_db(&p);
      dp_->release_end();
      p.clear();
      dp_->prepare_begin();
      dp_->prepare_map(step_of(0) + 1, &range);
      dp_->prepare_end();
      painted();
    }
  };
  std::thread a(painter, 0), b(painter, 3);
  // The host drops the cache once per 20 frames the widgets paint.
  std::thread host_thread([&] {
    while (!stop) {
      dp_->drop_cache();
      std::unique_lock<std::mutex> g(prog.m);
      prog.drops++;
      prog.cv.notify_all();
      const int until = prog.frames + 20;
      prog.cv.wait_for(g, std::chrono::seconds(5), [&] { return stop || prog.frames >= until; });
    }
  });
  // Until the widgets have painted through a number of drops and the worker
  // has told both of data that arrived.
  const bool progressed = wait_for(
      [&] {
        std::lock_guard<std::mutex> g(prog.m);
        return prog.frames >= 1000 && prog.drops >= 20 && notes.load() > 0 && notes2.load() > 0;
      },
      30000);
  {
    std::lock_guard<std::mutex> g(prog.m);
    stop = true;
    prog.cv.notify_all();
  }
  a.join();
  b.join();
  host_thread.join();
  dp_->stop();
  EXPECT_TRUE(progressed) << prog.frames << " frames, " << prog.drops << " drops, " << notes.load() << " notices";
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(notes.load(), 0);
  EXPECT_EQ(notes.load(), notes2.load());
  dp_->plugin_unnotify(&notes);
  dp_->plugin_unnotify(&notes2);
}

}  // namespace

namespace {

// The worker is held inside a notification halfway through a run; a stop
// asked for meanwhile is seen only once the run has emptied the queue, and
// stop returns only after the worker's ended bit.
TEST_F(LocalTest, QuitDuringARunIsSeenOnlyAfterTheRun) {
  make(20);
  std::vector<SdbMeshId_t> m = meshes_with_blocks(0, 5);
  ASSERT_EQ(m.size(), 5u);
  struct Gate {
    std::promise<void> entered;
    std::promise<void> go;
    std::shared_future<void> go_f;
    std::atomic<int> calls{0};
  } gate;
  gate.go_f = gate.go.get_future().share();
  dp_->plugin_notify(&gate, [](void* u, unsigned char, int, const GeoRect_t*) {
    Gate* g = static_cast<Gate*>(u);
    if (g->calls++ == 0) {
      g->entered.set_value();
      g->go_f.wait_for(std::chrono::seconds(3));
    }
    return 0;
  });
  std::list<CMapIterObj_t> views[5];
  for (int i = 0; i < 5; ++i) request_mesh(m[i], &views[i]);
  ASSERT_EQ(impl()->queue_size(), 5u);
  ASSERT_EQ(dp_->start(), 0);
  ASSERT_EQ(gate.entered.get_future().wait_for(std::chrono::seconds(3)), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [&] { return dp_->stop(); });
  // Still inside the run: stop waits for the worker's ended bit.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.go.set_value();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The run went on to its end: every mesh loaded and triangulated (one
  // notification for each step), nothing left in the queue.
  EXPECT_EQ(impl()->queue_size(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_GT(impl()->mesh_state(0, m[i]).blocks, 0u) << i;
  EXPECT_EQ(gate.calls.load(), 10);
  dp_->plugin_unnotify(&gate);
  for (auto& v : views) release(&v);
}

// A stop seen in the same wake-up as the run bit ends the worker without
// running the queue.
TEST_F(LocalTest, QuitWithTheRunBitEndsTheWorkerBeforeTheRun) {
  make(20);
  std::vector<SdbMeshId_t> m = meshes_with_blocks(0, 3);
  ASSERT_EQ(m.size(), 3u);
  std::atomic<int> calls{0};
  dp_->plugin_notify(&calls, [](void* u, unsigned char, int, const GeoRect_t*) {
    (*static_cast<std::atomic<int>*>(u))++;
    return 0;
  });
  std::list<CMapIterObj_t> views[3];
  for (int i = 0; i < 3; ++i) request_mesh(m[i], &views[i]);  // sets the run bit
  ASSERT_EQ(impl()->queue_size(), 3u);
  ASSERT_EQ(bs_bitevent_set(0, nullptr, impl()->event_handle(), DP_EV_QUIT), 0);
  ASSERT_EQ(dp_->start(), 0);
  dp_->stop();
  EXPECT_EQ(impl()->queue_size(), 3u);
  EXPECT_EQ(calls.load(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(impl()->mesh_state(0, m[i]).blocks, 0u) << i;
  dp_->plugin_unnotify(&calls);
  for (auto& v : views) release(&v);
}

}  // namespace
