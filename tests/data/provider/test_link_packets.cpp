// Link packets byte by byte, the checks of map results and of service
// requests, and the provider's handling of refused results.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "tests/data/provider/dp_fixture.h"

using namespace dp_test;

namespace {

std::vector<uint8_t> bytes(const SdbBufPtr_t& b) {
  const uint8_t* p = static_cast<const uint8_t*>(b.data);
  return std::vector<uint8_t>(p, p + b.size);
}

// Mesh level 2, x 0x123, y 0x456, sub-index 5: the word 0x22B048EA.
SdbMeshId_t golden_mesh() {
  SdbMeshId_t m = make_mesh(2, 0x123, 0x456);
  m.sub = 5;
  return m;
}

TEST(LinkPackets, MapRequestShortAndLongForm) {
  ASSERT_EQ(word(golden_mesh()), 0x22B048EAu);
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_map_request(golden_mesh(), 2, false, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0x00, 0x01, 0xEA, 0x48, 0xB0, 0x22, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(b.free_func, &_local_lnkbuf_free);
  lnk_buf_release(&b);
  ASSERT_EQ(lnk_build_map_request(golden_mesh(), 1, true, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0x00, 0x01, 0xEA, 0x48, 0xB0, 0x22, 0x01, 0x00, 0x00, 0x00, 0x01,
                                            0x00, 0x00, 0x00}));
  lnk_buf_release(&b);
  EXPECT_EQ(b.data, nullptr);
}

TEST(LinkPackets, PoiRequestCopiesTheIdWhole) {
  SdbPoiMeshId_t id;
  const uint8_t raw[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  memcpy(&id, raw, 10);
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_poi_request(id, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  lnk_buf_release(&b);
}

TEST(LinkPackets, MapResultsWithNoneOneAndTwoEntries) {
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_map_result(golden_mesh(), 3, 1, 0, nullptr, 0, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0, 1, 0xEA, 0x48, 0xB0, 0x22, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0}));
  lnk_buf_release(&b);

  const uint8_t d1[3] = {0xAA, 0xBB, 0xCC};
  LnkResultEntry_t one[1] = {{0x0007, d1, 3}};
  ASSERT_EQ(lnk_build_map_result(golden_mesh(), 2, 0, 2, one, 1, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0, 1, 0xEA, 0x48, 0xB0, 0x22, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                            11, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
  lnk_buf_release(&b);

  const uint8_t d2[1] = {0x55};
  LnkResultEntry_t two[2] = {{1, d1, 2}, {0x0102, d2, 1}};
  ASSERT_EQ(lnk_build_map_result(golden_mesh(), 1, 0, 0, two, 2, &b), 0);
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{0, 1, 0xEA, 0x48, 0xB0, 0x22, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                            19, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB, 2, 1, 0, 0,
                                            1, 0, 0, 0, 0x55}));
  LnkMapResult_t r;
  ASSERT_EQ(lnk_check_map_result(&b, golden_mesh(), 0, &r), LNK_RESULT_OK);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[1].block, 0x102u);
  EXPECT_EQ(r.entries[1].size, 1u);
  EXPECT_EQ(*static_cast<const uint8_t*>(r.entries[1].data), 0x55);
  lnk_buf_release(&b);
}

TEST(LinkPackets, PoiResult) {
  SdbPoiMeshId_t id;
  memset(&id, 0x11, sizeof id);
  const uint8_t d[2] = {9, 8};
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_poi_result(id, 0, d, 2, &b), 0);
  std::vector<uint8_t> want = {0, 2, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                               0, 0, 0, 0, 2, 0, 0, 0, 9, 8};
  EXPECT_EQ(bytes(b), want);
  lnk_buf_release(&b);
}

// A sound result with two entries, as a byte vector to mutate.
std::vector<uint8_t> base_result(SdbMeshId_t mesh, uint16_t layer) {
  const uint8_t d1[4] = {1, 2, 3, 4};
  const uint8_t d2[2] = {5, 6};
  LnkResultEntry_t e[2] = {{1, d1, 4}, {2, d2, 2}};
  SdbBufPtr_t b;
  lnk_build_map_result(mesh, 3, layer, 0, e, 2, &b);
  std::vector<uint8_t> v = bytes(b);
  lnk_buf_release(&b);
  return v;
}

struct BadCase {
  const char* name;
  LnkResultCheck_en why;
  std::function<void(std::vector<uint8_t>&)> edit;
};

std::vector<BadCase> bad_cases() {
  auto w32 = [](std::vector<uint8_t>& v, size_t off, uint32_t x) { lnk_wr32(v.data() + off, x); };
  auto w16 = [](std::vector<uint8_t>& v, size_t off, uint16_t x) { lnk_wr16(v.data() + off, x); };
  return {
      {"size 21", LNK_RESULT_SHORT, [](std::vector<uint8_t>& v) { v.resize(21); }},
      {"empty", LNK_RESULT_SHORT, [](std::vector<uint8_t>& v) { v.resize(0); }},
      {"version 1", LNK_RESULT_BAD_HEAD, [](std::vector<uint8_t>& v) { v[0] = 1; }},
      {"kind 2", LNK_RESULT_BAD_HEAD, [](std::vector<uint8_t>& v) { v[1] = 2; }},
      {"payload beyond size", LNK_RESULT_PAYLOAD_LENGTH, [=](std::vector<uint8_t>& v) { w32(v, 18, (uint32_t)v.size() - 21); }},
      {"other x", LNK_RESULT_OTHER_MESH, [=](std::vector<uint8_t>& v) { w32(v, 2, lnk_rd32(v.data() + 2) ^ (1u << 6)); }},
      {"other y", LNK_RESULT_OTHER_MESH, [=](std::vector<uint8_t>& v) { w32(v, 2, lnk_rd32(v.data() + 2) ^ (1u << 19)); }},
      {"other level", LNK_RESULT_OTHER_MESH, [=](std::vector<uint8_t>& v) { w32(v, 2, lnk_rd32(v.data() + 2) ^ 1u); }},
      {"layer count 4", LNK_RESULT_LAYER_COUNT, [=](std::vector<uint8_t>& v) { w16(v, 6, 4); }},
      {"layer 3", LNK_RESULT_OTHER_LAYER, [=](std::vector<uint8_t>& v) { w16(v, 8, 3); }},
      {"layer not the one asked", LNK_RESULT_OTHER_LAYER, [=](std::vector<uint8_t>& v) { w16(v, 8, 2); }},
      {"status 3", LNK_RESULT_STATUS, [=](std::vector<uint8_t>& v) { w32(v, 10, 3); }},
      {"entry head cut", LNK_RESULT_ENTRY_HEAD, [=](std::vector<uint8_t>& v) { v.resize(22 + 12 + 5); w32(v, 18, 17); }},
      {"entry length overruns", LNK_RESULT_ENTRY_LENGTH, [=](std::vector<uint8_t>& v) { w32(v, 22 + 12 + 4, 3); }},
      {"entry length wraps", LNK_RESULT_ENTRY_LENGTH, [=](std::vector<uint8_t>& v) { w32(v, 26, 0xFFFFFFF8u); }},
      {"huge entry count", LNK_RESULT_ENTRY_HEAD, [=](std::vector<uint8_t>& v) { w32(v, 14, 0x7FFFFFFFu); }},
      {"three entries, two present", LNK_RESULT_ENTRY_HEAD, [=](std::vector<uint8_t>& v) { w32(v, 14, 3); }},
      {"duplicate block", LNK_RESULT_DUPLICATE_BLOCK, [=](std::vector<uint8_t>& v) { w32(v, 22 + 12, 0x00010001u); }},
      {"too many blocks", LNK_RESULT_TOO_MANY_BLOCKS,
       [=](std::vector<uint8_t>& v) {
         v.resize(22);
         for (uint32_t i = 0; i <= LNK_MAX_RESULT_BLOCKS; ++i) {
           size_t o = v.size();
           v.resize(o + 8);
           w32(v, o, i);
           w32(v, o + 4, 0);
         }
         w32(v, 14, LNK_MAX_RESULT_BLOCKS + 1);
         w32(v, 18, (uint32_t)(v.size() - 22));
       }},
  };
}

TEST(LinkResultCheck, MalformedResultsAreRefusedWithTheirReason) {
  const SdbMeshId_t mesh = golden_mesh();
  {
    std::vector<uint8_t> v = base_result(mesh, 1);
    SdbBufPtr_t b = {v.data(), (int32_t)v.size(), nullptr};
    EXPECT_EQ(lnk_check_map_result(&b, mesh, 1, nullptr), LNK_RESULT_OK);
  }
  for (const BadCase& c : bad_cases()) {
    std::vector<uint8_t> v = base_result(mesh, 1);
    c.edit(v);
    // Exactly sized on the heap, so a read past the end shows under ASan.
    void* heap = malloc(v.size() ? v.size() : 1);
    if (!v.empty()) memcpy(heap, v.data(), v.size());
    SdbBufPtr_t b = {heap, (int32_t)v.size(), nullptr};
    LnkMapResult_t out;
    out.layer = 77;
    EXPECT_EQ(lnk_check_map_result(&b, mesh, 1, &out), c.why) << c.name;
    EXPECT_EQ(out.layer, 77) << c.name << ": filled although refused";
    free(heap);
  }
  SdbBufPtr_t none = {nullptr, 30, nullptr};
  EXPECT_EQ(lnk_check_map_result(&none, mesh, 0, nullptr), LNK_RESULT_NO_BUFFER);
  EXPECT_EQ(lnk_check_map_result(nullptr, mesh, 0, nullptr), LNK_RESULT_NO_BUFFER);
  SdbBufPtr_t neg = {&none, -5, nullptr};
  EXPECT_EQ(lnk_check_map_result(&neg, mesh, 0, nullptr), LNK_RESULT_SHORT);
}

TEST(LinkResultCheck, ExactHeadWithoutEntriesIsSound) {
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_map_result(golden_mesh(), 1, 0, 0, nullptr, 0, &b), 0);
  EXPECT_EQ(b.size, 22);
  LnkMapResult_t r;
  EXPECT_EQ(lnk_check_map_result(&b, golden_mesh(), 0, &r), LNK_RESULT_OK);
  EXPECT_TRUE(r.entries.empty());
  lnk_buf_release(&b);
}

// ---------------------------------------------------------------------------
// The provider with a recording host.

int g_frees = 0;
void counting_free(void* p, int32_t) {
  g_frees++;
  free(p);
}

class TerminalTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    make(20, true);
    LnkTermMap_PutReqFunc(&host_request, &host_cancel);
    mesh_ = meshes_with_blocks(0, 1).at(0);
  }
  // Requests the mesh and runs the queue until its three layers are sent.
  void fetch() {
    request_mesh(mesh_, &list_);
    release(&list_);
    impl()->run_queue();
  }
  uint32_t serial_of_layer(int layer) {
    std::lock_guard<std::mutex> g(host().m);
    for (size_t i = 0; i < host().packets.size() && i < host().serials.size(); ++i)
      if (lnk_rd32(host().packets[i].data() + 6) == (uint32_t)layer) return host().serials[i];
    return 0;
  }
  SdbMeshId_t mesh_;
  std::list<CMapIterObj_t> list_;
};

// Members with no caller in the engine. Removing a cached mesh takes an
// unpinned one out as an eviction does, leaving its link work alone (its
// late results are refused, the host keeps them); a pinned one stays.
TEST_F(TerminalTest, RemovingACachedMeshLeavesItsLinkWorkAndSparesPinnedOnes) {
  fetch();
  ASSERT_EQ(impl()->term_work_size(), 3u);
  // Layer 0 arrives (no blocks): the mesh has data and is lent, pinned.
  SdbBufPtr_t b;
  ASSERT_EQ(lnk_build_map_result(mesh_, 3, 0, LNK_STATUS_DATA, nullptr, 0, &b), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(LnkTermMap_PutResult(serial_of_layer(0), &b, 0), 0);
  request_mesh(mesh_, &list_);
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(impl()->_mapiter_cache_remove(CACHE_DISPLAY, mesh_), 1);
  EXPECT_TRUE(impl()->mesh_state(0, mesh_).cached);
  release(&list_);
  const uint32_t serial = serial_of_layer(1);
  EXPECT_EQ(impl()->_mapiter_cache_remove(CACHE_DISPLAY, mesh_), 1);
  EXPECT_FALSE(impl()->mesh_state(0, mesh_).cached);
  EXPECT_EQ(impl()->cached_meshes(CACHE_DISPLAY), 0u);
  EXPECT_EQ(impl()->term_work_size(), 2u);
  {
    std::lock_guard<std::mutex> g(host().m);
    EXPECT_TRUE(host().cancelled.empty());
  }
  ASSERT_EQ(lnk_build_map_result(mesh_, 3, 1, LNK_STATUS_DATA, nullptr, 0, &b), 0);
  EXPECT_EQ(LnkTermMap_PutResult(serial, &b, 0), -1);
  testing::internal::GetCapturedStdout();
  lnk_buf_release(&b);
  // Nothing there, another cache, or a cache kind out of range: still 1.
  EXPECT_EQ(impl()->_mapiter_cache_remove(CACHE_DISPLAY, mesh_), 1);
  EXPECT_EQ(impl()->_mapiter_cache_remove(CACHE_SERVICE, mesh_), 1);
  EXPECT_EQ(impl()->_mapiter_cache_remove(7, mesh_), 1);
  std::vector<SdbMeshBlkId_t> blocks(3);
  impl()->_get_mesh_blkid_list(mesh_, &blocks);
  EXPECT_TRUE(blocks.empty());
  ReqContent_t a{REQ_LOCAL_MAP, {1, 0, 0, 0, 0, 0}}, c{REQ_SVC_MAP, {2, 0, 0, 0, 0, 0}};
  EXPECT_FALSE(compare_scale(a, c));
  EXPECT_FALSE(compare_scale(c, a));
}

TEST_F(TerminalTest, MissingMeshAsksForItsThreeLayersAndLogsEachCall) {
  testing::internal::CaptureStdout();
  fetch();
  std::string out = testing::internal::GetCapturedStdout();
  auto s = impl()->mesh_state(0, mesh_);
  ASSERT_TRUE(s.cached);
  EXPECT_EQ(s.req_state, 2);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(s.layer_state[l], (uint32_t)LAYER_SENT) << l;
  ASSERT_EQ(host().packets.size(), 3u);
  for (int l = 0; l < 3; ++l) {
    ASSERT_EQ(host().packets[l].size(), 10u);
    EXPECT_EQ(lnk_rd32(host().packets[l].data() + 2), word(mesh_));
    EXPECT_EQ(lnk_rd32(host().packets[l].data() + 6), (uint32_t)l);
  }
  char line[128];
  snprintf(line, sizeof line, "mmmmmmm: mesh:[%d,%d,%d] ret = 0, req_sn:100,svc_errcode:0\n", (int)mesh_.level,
           (int)mesh_.x, (int)mesh_.y);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(impl()->term_work_size(), 3u);
}

TEST_F(TerminalTest, RefusedPacketIsOfferedAgainWithOneLinePerCall) {
  host().refuse = 1;
  testing::internal::CaptureStdout();
  fetch();
  impl()->send_loop();
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t p = out.find("mmmmmmm: "); p != std::string::npos; p = out.find("mmmmmmm: ", p + 1)) ++lines;
  EXPECT_EQ(lines, (size_t)host().calls);
  ASSERT_GE(host().packets.size(), 2u);
  EXPECT_EQ(host().packets[0], host().packets[1]);  // the same packet again
  EXPECT_NE(out.find("ret = -1, req_sn:0,svc_errcode:7"), std::string::npos) << out;
  EXPECT_EQ(impl()->term_work_size(), 3u);
}

TEST_F(TerminalTest, EachMalformedResultRequeuesTheLayerAndTouchesNothing) {
  for (const BadCase& c : bad_cases()) {
    // Serve layer 1 only: layers 0 and 2 take no part.
    fetch();
    const uint32_t serial = serial_of_layer(1);
    ASSERT_NE(serial, 0u);
    std::vector<uint8_t> v = base_result(mesh_, 1);
    c.edit(v);
    void* heap = malloc(v.size() ? v.size() : 1);
    if (!v.empty()) memcpy(heap, v.data(), v.size());
    std::vector<uint8_t> before(v);
    SdbBufPtr_t b = {heap, (int32_t)v.size(), &counting_free};
    g_frees = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LnkTermMap_PutResult(serial, &b, 0), -1) << c.name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_frees, 0) << c.name << ": the host still owns a refused result";
    if (!before.empty()) {
      EXPECT_EQ(memcmp(heap, before.data(), before.size()), 0) << c.name;
    }
    auto s = impl()->mesh_state(0, mesh_);
    EXPECT_EQ(s.blocks, 0u) << c.name;
    EXPECT_EQ(s.layer_state[1], (uint32_t)LAYER_NONE) << c.name << ": asked again after a delay";
    EXPECT_EQ(s.layer_count, 0) << c.name;
    free(heap);
    // Reset for the next case: the link goes down and up.
    LnkTermMap_EnableReq(0, 1);
    LnkTermMap_EnableReq(1, 0);
    host().forget_packets();
  }
}

TEST_F(TerminalTest, UnknownSerialIsRefusedAndLoggedAsMeshZero) {
  SdbBufPtr_t b;
  lnk_build_map_result(mesh_, 1, 0, 0, nullptr, 0, &b);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LnkTermMap_PutResult(4242, &b, 3), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("mmmmmmm--result: mesh:[0,0,0] req_sn:4242,svc_errcode:3\n"), std::string::npos) << out;
  lnk_buf_release(&b);
}

// A fixed clock the tests move by hand.
std::atomic<uint32_t> g_now{1000};
uint32_t fixed_tick() { return g_now.load(); }

TEST_F(TerminalTest, IncompleteAnswerAsksAgainInTheLongFormAfterABackOff) {
  bs_test_set_tick_source(&fixed_tick);
  g_now = 1000;
  dp_test_set_link_timing(0, 100);
  fetch();
  const uint32_t serial = serial_of_layer(0);
  SdbBufPtr_t b;
  lnk_build_map_result(mesh_, 3, 0, LNK_STATUS_INCOMPLETE, nullptr, 0, &b);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LnkTermMap_PutResult(serial, &b, 0), 0);
  auto s = impl()->mesh_state(0, mesh_);
  EXPECT_EQ(s.layer_state[0], (uint32_t)LAYER_NONE);
  EXPECT_EQ(s.layer_retry[0], 1);
  {
    std::lock_guard<std::mutex> g(host().m);
    host().packets.clear();
  }
  // Not before the delay.
  request_mesh(mesh_, &list_);
  release(&list_);
  impl()->run_queue();
  EXPECT_TRUE(host().packets.empty());
  g_now = 1200;
  request_mesh(mesh_, &list_);
  release(&list_);
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(host().packets.size(), 1u);
  ASSERT_EQ(host().packets[0].size(), 14u);
  EXPECT_EQ(lnk_rd32(host().packets[0].data() + 10), 1u);
  EXPECT_EQ(lnk_rd32(host().packets[0].data() + 6), 0u);
}

// A peer that keeps failing: each failed answer doubles the wait before the
// layer is asked again, up to the 8 s cap, and the layer is never given up
// while the mesh is wanted; once the peer answers, the layer fills.
TEST_F(TerminalTest, FailedAnswersBackOffUpToTheCapAndNeverGiveUp) {
  struct Kind {
    const char* name;
    uint32_t error;   // the host's error word
    uint32_t status;  // the result's status word
    int ret;          // LnkTermMap_PutResult
    size_t resend;    // size of the request asked again
  } kinds[] = {
      {"error answer", 5, LNK_STATUS_DATA, -1, 10},
      {"invalid answer (status 3)", 0, 3, -1, 10},
      {"incomplete answer", 0, LNK_STATUS_INCOMPLETE, 0, 14},
  };
  bs_test_set_tick_source(&fixed_tick);
  dp_test_set_link_timing(0, 10);
  for (const Kind& k : kinds) {
    g_now = 5000;
    testing::internal::CaptureStdout();
    fetch();
    uint32_t delay = 10;
    for (int round = 0; round < 14; ++round) {
      const uint32_t serial = serial_of_layer(2);
      ASSERT_NE(serial, 0u) << k.name << ", round " << round;
      std::vector<uint8_t> v = base_result(mesh_, 2);
      v.resize(22);
      lnk_wr32(v.data() + 10, k.status);
      lnk_wr32(v.data() + 14, 0);
      lnk_wr32(v.data() + 18, 0);
      SdbBufPtr_t b = {v.data(), (int32_t)v.size(), nullptr};
      EXPECT_EQ(LnkTermMap_PutResult(serial, &b, k.error), k.ret) << k.name << ", round " << round;
      host().forget_packets();
      const uint32_t failed_at = g_now;
      g_now = failed_at + delay - 1;
      fetch();
      EXPECT_TRUE(host().packets.empty()) << k.name << ", round " << round << ": asked before " << delay << " ms";
      g_now = failed_at + delay;
      fetch();
      ASSERT_EQ(host().packets.size(), 1u) << k.name << ", round " << round << ": not asked after " << delay << " ms";
      EXPECT_EQ(host().packets[0].size(), k.resend) << k.name;
      EXPECT_EQ(lnk_rd32(host().packets[0].data() + 6), 2u) << k.name;
      delay = std::min<uint32_t>(delay * 2, 8000);
    }
    EXPECT_EQ(delay, 8000u) << k.name << ": the cap was reached";
    // The peer recovers.
    SdbBufPtr_t b;
    ASSERT_EQ(lnk_build_map_result(mesh_, 3, 2, LNK_STATUS_DATA, nullptr, 0, &b), 0);
    EXPECT_EQ(LnkTermMap_PutResult(serial_of_layer(2), &b, 0), 0) << k.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(impl()->mesh_state(0, mesh_).layer_state[2], (uint32_t)LAYER_RECEIVED) << k.name;
    EXPECT_EQ(out.find("given up"), std::string::npos) << k.name;
    // Reset for the next kind: the link goes down and up.
    LnkTermMap_EnableReq(0, 1);
    LnkTermMap_EnableReq(1, 0);
    host().forget_packets();
  }
}

TEST_F(TerminalTest, SentRequestTimesOutIsCancelledAndAskedAgain) {
  bs_test_set_tick_source(&fixed_tick);
  g_now = 100;
  dp_test_set_link_timing(2000, 10);
  testing::internal::CaptureStdout();
  fetch();
  ASSERT_EQ(impl()->term_work_size(), 3u);
  g_now = 2200;
  impl()->start();
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard<std::mutex> g(host().m);
    return host().cancelled.size() >= 3;
  }));
  // After the back-off the worker asks again by itself.
  g_now = 2300;
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard<std::mutex> g(host().m);
    return host().serials.size() >= 6;
  }));
  impl()->stop();
  testing::internal::GetCapturedStdout();
  std::lock_guard<std::mutex> g(host().m);
  std::vector<uint32_t> c = host().cancelled;
  std::sort(c.begin(), c.end());
  EXPECT_EQ(c, (std::vector<uint32_t>{100, 101, 102}));
}

TEST_F(TerminalTest, ReusedHostSerialAsksTheOlderLayerAgain) {
  host().reuse_serial = true;
  testing::internal::CaptureStdout();
  fetch();
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  // Every layer is tracked under the one serial in turn; none stays sent
  // without an entry.
  EXPECT_EQ(impl()->term_work_size(), 1u);
  auto s = impl()->mesh_state(0, mesh_);
  int sent = 0;
  for (int l = 0; l < 3; ++l) sent += s.layer_state[l] == LAYER_SENT;
  EXPECT_EQ(sent, 1);
}

TEST_F(TerminalTest, LinkDownLeavesNothingQueuedOrSentAndCancelsNothing) {
  testing::internal::CaptureStdout();
  fetch();
  host().refuse = 100;
  std::list<CMapIterObj_t> l2;
  SdbMeshId_t other = meshes_with_blocks(0, 2).at(1);
  request_mesh(other, &l2);
  release(&l2);
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  EXPECT_GT(impl()->term_send_size(), 0u);
  EXPECT_EQ(LnkTermMap_EnableReq(0, 0), 0);
  for (SdbMeshId_t m : {mesh_, other}) {
    auto s = impl()->mesh_state(0, m);
    for (int l = 0; l < 3; ++l) {
      EXPECT_NE(s.layer_state[l], (uint32_t)LAYER_QUEUED);
      EXPECT_NE(s.layer_state[l], (uint32_t)LAYER_SENT);
    }
  }
  EXPECT_EQ(impl()->term_work_size(), 0u);
  EXPECT_EQ(impl()->term_send_size(), 0u);
  impl()->send_loop();
  EXPECT_TRUE(host().cancelled.empty());
  EXPECT_EQ(repaints().count.load(), 1);
  EXPECT_EQ(repaints().with_mutex.load(), 0);
  // No request can leave while the link is down: the run ends without
  // offering the host anything, and nothing waits to be sent.
  int offered;
  {
    std::lock_guard<std::mutex> g(host().m);
    offered = host().calls;
  }
  impl()->run_queue();
  {
    std::lock_guard<std::mutex> g(host().m);
    EXPECT_EQ(host().calls, offered);
  }
  EXPECT_EQ(impl()->term_send_size(), 0u);
  EXPECT_EQ(impl()->term_work_size(), 0u);
  EXPECT_EQ(impl()->queue_size(), 0u);
}

TEST_F(TerminalTest, ResultsFillTheCacheWithThePackedLayers) {
  testing::internal::CaptureStdout();
  fetch();
  std::vector<SdbMeshBlkId_t> blocks = blocks_of(mesh_);
  ASSERT_FALSE(blocks.empty());
  for (int layer = 0; layer < 3; ++layer) {
    SdbBufPtr_t r;
    bool packed_all = false;
    ASSERT_EQ(build_service_result(mesh_, blocks, (uint32_t)layer, &r, &packed_all), 0);
    ASSERT_TRUE(packed_all);
    EXPECT_EQ(LnkTermMap_PutResult(serial_of_layer(layer), &r, 0), 0) << layer;
  }
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  auto s = impl()->mesh_state(0, mesh_);
  EXPECT_EQ(s.blocks, blocks.size());
  request_mesh(mesh_, &list_);
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.front().blocks.size(), blocks.size());
  for (auto& kv : list_.front().blocks) {
    EXPECT_TRUE(kv.second.iter->hasData());
    EXPECT_TRUE(kv.second.iter->isNetwork());
    EXPECT_NE(kv.second.db_iter.road, nullptr);
    EXPECT_NE(kv.second.db_iter.bg, nullptr);
  }
  release(&list_);
}

TEST_F(TerminalTest, LaterLayersOfAMeshWithManyBlocksAreNotCountedAsNewBlocks) {
  // 200 blocks: layer 0 makes them; layers 1 and 2 arrive together before
  // the worker merges layer 1. Blocks waiting for a layer are the mesh's
  // own blocks, not new ones against the per-mesh bound.
  testing::internal::CaptureStdout();
  fetch();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  std::vector<LnkResultEntry_t> entries;
  for (uint32_t b = 0; b < 200; ++b) entries.push_back({b, bytes, sizeof bytes});
  auto put_layer = [&](int layer) {
    SdbBufPtr_t r;
    EXPECT_EQ(lnk_build_map_result(mesh_, 3, (uint16_t)layer, 0, entries.data(), entries.size(), &r), 0);
    const int ret = LnkTermMap_PutResult(serial_of_layer(layer), &r, 0);
    if (ret != 0) lnk_buf_release(&r);
    return ret;
  };
  EXPECT_EQ(put_layer(0), 0);
  impl()->run_queue();  // the blocks are made (their bytes are refused by the unpacker)
  EXPECT_EQ(impl()->mesh_state(0, mesh_).blocks, 200u);
  EXPECT_EQ(put_layer(1), 0);
  EXPECT_EQ(put_layer(2), 0);
  testing::internal::GetCapturedStdout();
  auto s = impl()->mesh_state(0, mesh_);
  EXPECT_EQ(s.layer_state[1], (uint32_t)LAYER_RECEIVED);
  EXPECT_EQ(s.layer_state[2], (uint32_t)LAYER_RECEIVED);
}

TEST_F(TerminalTest, ResultsTogetherCannotGrowAMeshPastItsBlockBound) {
  // Each result is within the per-result bound, but together they would
  // make more than 256 blocks of one mesh: the one that overflows is
  // refused whole, its layer asked again, and the mesh keeps what it had.
  testing::internal::CaptureStdout();
  fetch();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  auto put_layer = [&](int layer, uint32_t first, uint32_t count) {
    std::vector<LnkResultEntry_t> entries;
    for (uint32_t b = first; b < first + count; ++b) entries.push_back({b, bytes, sizeof bytes});
    SdbBufPtr_t r;
    EXPECT_EQ(lnk_build_map_result(mesh_, 3, (uint16_t)layer, 0, entries.data(), entries.size(), &r), 0);
    const int ret = LnkTermMap_PutResult(serial_of_layer(layer), &r, 0);
    if (ret != 0) lnk_buf_release(&r);
    return ret;
  };
  EXPECT_EQ(put_layer(0, 0, 200), 0);
  EXPECT_EQ(put_layer(1, 150, 150), -1);  // 100 new blocks: 300 in all
  EXPECT_EQ(put_layer(2, 0, 256), 0);     // 56 new: exactly the bound
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  auto s = impl()->mesh_state(0, mesh_);
  EXPECT_EQ(s.blocks, 256u);
  EXPECT_EQ(s.layer_state[1], (uint32_t)LAYER_NONE);
}

}  // namespace

namespace {

// Two widgets paint and pan while a host thread answers every request from
// the store, and the link goes down and up now and then (run under
// ThreadSanitizer as well).
TEST_F(TerminalTest, ConcurrentPaintsWhileLayersArrive) {
  std::vector<SdbMeshId_t> meshes = meshes_with_blocks(0, 6);
  ASSERT_GE(meshes.size(), 4u);
  std::atomic<int> notes{0};
  dp_->plugin_notify(&notes, [](void* u, unsigned char, int, const GeoRect_t*) {
    (*static_cast<std::atomic<int>*>(u))++;
    return 0;
  });
  testing::internal::CaptureStdout();
  ASSERT_EQ(dp_->start(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, lent_blocks{0};
  auto painter = [&](size_t first) {
    std::list<CMapIterObj_t> l;
    size_t i = first;
    while (!stop) {
      request_mesh(meshes[(i++ / 8) % meshes.size()], &l);
      for (auto& o : l)
        for (auto& kv : o.blocks) {
          if (!kv.second.db_iter.road && !kv.second.db_iter.bg) bad++;
          lent_blocks++;
        }
      release(&l);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::atomic<int> rounds{0};
  auto answerer = [&] {
    size_t done = 0;
    int round = 0;
    while (!stop) {
      std::vector<std::pair<uint32_t, std::vector<uint8_t>>> todo;
      {
        std::lock_guard<std::mutex> g(host().m);
        for (; done < host().serials.size(); ++done) todo.emplace_back(host().serials[done], host().packets[done]);
      }
      for (auto& t : todo) {
        SdbMeshId_t m = lnk_word_mesh(lnk_rd32(t.second.data() + 2));
        uint32_t layer = lnk_rd32(t.second.data() + 6);
        SdbBufPtr_t r;
        if (build_service_result(m, blocks_of(m), layer, &r) == 0) {
          if (LnkTermMap_PutResult(t.first, &r, 0) != 0) lnk_buf_release(&r);
        }
      }
      if (++round % 50 == 0) {
        LnkTermMap_EnableReq(0, round % 100 == 0);
        LnkTermMap_EnableReq(1, 0);
      }
      rounds = round;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  host().forget_packets();
  std::thread a(painter, 0), b(painter, 12), h(answerer);
  // Runs until the link has gone down and up twice (a toggle every 50
  // rounds) and the painters have been lent blocks and told of arrivals.
  auto covered = [&] { return rounds >= 200 && lent_blocks >= 100 && notes > 0; };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!covered() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  a.join();
  b.join();
  h.join();
  dp_->stop();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(rounds.load(), 200);
  EXPECT_GE(lent_blocks.load(), 100);
  EXPECT_GT(notes.load(), 0);
  dp_->plugin_unnotify(&notes);
}

}  // namespace

namespace {

TEST_F(TerminalTest, TwoWidgetsKeepEachOthersFetches) {
  std::vector<SdbMeshId_t> level0 = meshes_with_blocks(0, 2);
  std::vector<SdbMeshId_t> level1 = meshes_with_blocks(1, 1);
  ASSERT_EQ(level0.size(), 2u);
  ASSERT_EQ(level1.size(), 1u);
  std::list<CMapIterObj_t> main_view, minor_view;
  testing::internal::CaptureStdout();
  request_mesh(level0[0], &main_view);
  request_mesh(level1[0], &minor_view);
  impl()->run_queue();
  for (SdbMeshId_t m : {level0[0], level1[0]})
    for (int l = 0; l < 3; ++l) EXPECT_EQ(impl()->mesh_state(0, m).layer_state[l], (uint32_t)LAYER_SENT);
  // The main view pans: only its own earlier mesh is given up.
  request_mesh(level0[1], &main_view);
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(impl()->mesh_state(0, level0[0]).layer_state[l], (uint32_t)LAYER_NONE);
    EXPECT_EQ(impl()->mesh_state(0, level1[0]).layer_state[l], (uint32_t)LAYER_SENT);
    EXPECT_EQ(impl()->mesh_state(0, level0[1]).layer_state[l], (uint32_t)LAYER_SENT);
  }
  std::lock_guard<std::mutex> g(host().m);
  EXPECT_EQ(host().cancelled.size(), 3u);
}

TEST_F(TerminalTest, QueuedLayerOfAMeshLeftBehindIsDroppedBeforeItIsSent) {
  std::vector<SdbMeshId_t> m = meshes_with_blocks(0, 2);
  testing::internal::CaptureStdout();
  request_mesh(m[0], &list_);
  // Before the worker gets to the first mesh the view has moved on: the
  // layer requests its local request leads to are never sent.
  request_mesh(m[1], &list_);
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  for (int l = 0; l < 3; ++l) {
    EXPECT_NE(impl()->mesh_state(0, m[0]).layer_state[l], (uint32_t)LAYER_SENT);
    EXPECT_EQ(impl()->mesh_state(0, m[1]).layer_state[l], (uint32_t)LAYER_SENT);
  }
  std::lock_guard<std::mutex> g(host().m);
  for (const auto& p : host().packets) EXPECT_NE(lnk_rd32(p.data() + 2), word(m[0]));
}

}  // namespace

namespace {

class EvictionTest : public ProviderTest {};

// The least recent mesh goes with its link work; the host hears of its
// sent requests from the worker's send loop, not from the paint's request.
TEST_F(EvictionTest, EvictedMeshTakesItsLinkWorkWithIt) {
  make(3, true);
  LnkTermMap_PutReqFunc(&host_request, &host_cancel);
  std::list<CMapIterObj_t> views[4];
  testing::internal::CaptureStdout();
  for (uint32_t i = 0; i < 3; ++i) request_mesh(make_mesh(0, 50 + i, 50), &views[i]);
  impl()->run_queue();
  EXPECT_EQ(impl()->term_work_size(), 9u);
  request_mesh(make_mesh(0, 60, 60), &views[3]);
  EXPECT_FALSE(impl()->mesh_state(0, make_mesh(0, 50, 50)).cached);
  EXPECT_EQ(impl()->term_work_size(), 6u);
  {
    std::lock_guard<std::mutex> g(host().m);
    EXPECT_TRUE(host().cancelled.empty());
  }
  impl()->run_queue();
  testing::internal::GetCapturedStdout();
  std::lock_guard<std::mutex> g(host().m);
  std::vector<uint32_t> c = host().cancelled;
  std::sort(c.begin(), c.end());
  // Layers go out lowest first across the meshes: the first mesh's are
  // the first, fourth and seventh sent.
  EXPECT_EQ(c, (std::vector<uint32_t>{100, 103, 106}));
}

}  // namespace

// ---------------------------------------------------------------------------
// The request hook runs with the provider mutex held and may call the link
// functions back on that thread: a host that learns of a lost link while
// sending switches the link off (or drops the cache) from inside the hook.
// The packet in the call is the host's once it returns 0 and the engine's
// otherwise; either way it is released exactly once and nothing of the
// cancelled work stays queued or sent.

struct ReentryCase {
  const char* name;
  int usable;  // LnkTermMap_EnableReq arguments made inside the hook
  int drop;
  int ret;     // what the hook returns
};
ReentryCase g_reentry;
std::atomic<int> g_reentry_calls{0};
std::atomic<int> g_packet_frees{0};
std::vector<uint8_t> g_reentry_packet;

int reentrant_request(int32_t, SdbBufPtr_t* request, uint32_t* serial, uint32_t* error) {
  const int call = g_reentry_calls++;
  if (call == 0) {
    LnkTermMap_EnableReq(g_reentry.usable, g_reentry.drop);
    // The host reads the packet it was given after its own call returned.
    const uint8_t* p = static_cast<const uint8_t*>(request->data);
    g_reentry_packet.assign(p, p + request->size);
    if (g_reentry.ret != 0) {
      *error = 9;
      return g_reentry.ret;
    }
    *serial = 500;
  } else {
    *serial = 500 + (uint32_t)call;
  }
  *error = 0;
  g_packet_frees++;
  lnk_buf_release(request);
  return 0;
}

TEST_F(TerminalTest, HookSwitchingTheLinkFromInsideTheSendLoop) {
  const ReentryCase cases[] = {
      {"link down, packet taken", 0, 0, 0},
      {"link down, packet refused", 0, 0, -1},
      {"drop, packet taken", 1, 1, 0},
      {"drop, packet refused", 1, 1, -1},
  };
  for (const ReentryCase& c : cases) {
    g_reentry = c;
    g_reentry_calls = 0;
    g_packet_frees = 0;
    g_reentry_packet.clear();
    LnkTermMap_EnableReq(1, 0);
    LnkTermMap_PutReqFunc(&reentrant_request, &host_cancel);
    {
      std::lock_guard<std::mutex> g(host().m);
      host().cancelled.clear();
    }
    testing::internal::CaptureStdout();
    request_mesh(mesh_, &list_);
    release(&list_);
    impl()->run_queue();
    impl()->send_loop();
    testing::internal::GetCapturedStdout();
    ASSERT_GE(g_reentry_calls.load(), 1) << c.name;
    ASSERT_EQ(g_reentry_packet.size(), 10u) << c.name;
    EXPECT_EQ(lnk_rd32(g_reentry_packet.data() + 2), word(mesh_)) << c.name;
    EXPECT_EQ(impl()->term_send_size(), 0u) << c.name;
    if (!c.usable) {
      EXPECT_EQ(impl()->term_work_size(), 0u) << c.name;
      auto s = impl()->mesh_state(0, mesh_);
      for (int l = 0; l < 3; ++l) {
        EXPECT_NE(s.layer_state[l], (uint32_t)LAYER_QUEUED) << c.name << " layer " << l;
        EXPECT_NE(s.layer_state[l], (uint32_t)LAYER_SENT) << c.name << " layer " << l;
      }
    } else {
      // The dropped mesh's request taken in the call is cancelled with the
      // host rather than left waiting for an answer nobody wants.
      std::lock_guard<std::mutex> g(host().m);
      if (c.ret == 0) {
        EXPECT_NE(std::find(host().cancelled.begin(), host().cancelled.end(), 500u), host().cancelled.end())
            << c.name;
      }
    }
    // Reset for the next case.
    LnkTermMap_EnableReq(0, 1);
  }
}
