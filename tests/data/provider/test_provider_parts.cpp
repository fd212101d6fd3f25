// The provider's parts on their own: a node cache's LRU eviction, pinning,
// protection and drop, and the request queue's serving order, deferral and
// removal of layer requests. The provider suites cover them through the
// facade; these pin the seams between the parts.
#include <gtest/gtest.h>
#include <string.h>

#include <utility>
#include <vector>

#include "data/link_protocol.h"
#include "data/mesh_cache.h"
#include "data/request_queue.h"
#include "platform/bs/bs.h"

namespace {

SdbMeshId_t mesh(uint32_t x) {
  SdbMeshId_t m;
  memset(&m, 0, sizeof m);
  m.level = 1;
  m.x = x;
  m.y = 7;
  return m;
}

CMeshCache::MapNode* cache_mesh(CMeshCache& c, uint32_t x, uint32_t protect_stamp = 0) {
  CMeshCache::MapNode* n = c.take_map_node(protect_stamp);
  if (!n) return nullptr;
  n->data.mesh = mesh(x);
  c.insert_map(n);
  return n;
}

// What the eviction hook saw: the mesh, and whether the cache still held
// it then (the provider cancels the mesh's link work from the hook).
struct Evictions {
  CMeshCache* cache = nullptr;
  std::vector<std::pair<uint32_t, bool>> seen;
  static void hook(void* ctx, SdbMeshId_t m) {
    Evictions* e = static_cast<Evictions*>(ctx);
    const CMeshCache::MapNode* n = e->cache->find_map(m);
    e->seen.emplace_back((uint32_t)m.x, n != nullptr && n->data.mesh.x == m.x);
  }
};

TEST(MeshCache, EvictsTheLeastRecentNodeNeitherPinnedNorProtected) {
  CMeshCache c;
  Evictions ev;
  ev.cache = &c;
  c.init(3, 1, &Evictions::hook, &ev);
  CMeshCache::MapNode* a = cache_mesh(c, 1);
  CMeshCache::MapNode* b = cache_mesh(c, 2);
  CMeshCache::MapNode* d = cache_mesh(c, 3);
  ASSERT_TRUE(a && b && d);
  EXPECT_EQ(c.map_size(), 3u);
  c.touch(a);               // least recent first: 2, 3, 1
  b->data.pin = 1;          // lent
  d->data.enum_stamp = 9;   // wanted by the running request enumeration
  ASSERT_NE(cache_mesh(c, 4, 9), nullptr);
  ASSERT_EQ(ev.seen.size(), 1u);
  EXPECT_EQ(ev.seen[0], std::make_pair(1u, true)) << "mesh 1 goes, told while still cached";
  EXPECT_EQ(c.find_map(mesh(1)), nullptr);
  // Without protection mesh 3 is the least recent unpinned one.
  ASSERT_NE(cache_mesh(c, 5), nullptr);
  ASSERT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(ev.seen[1].first, 3u);
  // Everything pinned: no node, nothing evicted.
  for (uint32_t x : {2u, 4u, 5u}) c.find_map(mesh(x))->data.pin = 1;
  EXPECT_EQ(c.take_map_node(0), nullptr);
  EXPECT_EQ(ev.seen.size(), 2u);
  EXPECT_EQ(c.map_size(), 3u);
  EXPECT_TRUE(c.any_map_pinned());
}

TEST(MeshCache, DropKeepsLentPoiIteratorsUntilTheirLastBorrowerReleases) {
  CMeshCache c;
  c.init(2, 2, nullptr, nullptr);
  DBIterID_un u;
  memset(&u, 0, sizeof u);
  CMeshCache::PoiNode* lent = c.take_poi_node();
  CMeshCache::PoiNode* idle = c.take_poi_node();
  ASSERT_TRUE(lent && idle);
  EXPECT_EQ(c.take_poi_node(), nullptr) << "two nodes, both taken and not yet cached";
  u.raw[0] = 1;
  lent->data.iter = new CPoiIter(DBITER_TYPE_POI, u);
  c.insert_poi(lent, u.poi);
  lent->data.pin = 2;  // two paints hold it
  u.raw[0] = 2;
  idle->data.iter = new CPoiIter(DBITER_TYPE_POI, u);
  c.insert_poi(idle, u.poi);
  CPoiIter* kept = lent->data.iter;
  ASSERT_NE(cache_mesh(c, 1), nullptr);
  c.drop();
  EXPECT_EQ(c.map_size(), 0u);
  EXPECT_EQ(c.find_map(mesh(1)), nullptr);
  EXPECT_EQ(c.find_poi(u.poi), nullptr);
  // The lent iterator outlives the drop until both borrowers are done
  // (LeakSanitizer and ASan check that it is freed once, at the second).
  EXPECT_TRUE(c.release_orphan(kept));
  EXPECT_TRUE(c.release_orphan(kept));
  EXPECT_FALSE(c.release_orphan(kept));
  // Allocated afresh: both nodes free again.
  EXPECT_NE(c.take_poi_node(), nullptr);
  EXPECT_NE(c.take_poi_node(), nullptr);
}

ReqContent_t req(ReqType type, uint32_t w0, uint32_t w1 = 0) { return ReqContent_t{type, {w0, w1, 0, 0, 0, 0}}; }

TEST(RequestQueue, ServesInOrderDefersAndRemovesLayerRequests) {
  BS_HANDLE ev = 0;
  ASSERT_EQ(bs_bitevent_create("", &ev), 0);
  CRequestQueue q;
  q.attach(ev);
  const uint32_t a = lnk_mesh_word(mesh(1)), b = lnk_mesh_word(mesh(2)), c = lnk_mesh_word(mesh(3));
  uint32_t bits = 0;
  q.append(req(REQ_TERM_MAP, a, 1));
  q.append(req(REQ_LOCAL_TRI, a, 3));
  EXPECT_EQ(bs_bitevent_wait(6, &bits, ev, DP_EV_RUN, 0), BS_WAIT_TIMEOUT) << "append does not wake";
  q.post(req(REQ_TERM_MAP, c, 0));
  q.post(req(REQ_LOCAL_MAP, b));
  EXPECT_EQ(bs_bitevent_wait(6, &bits, ev, DP_EV_RUN, 0), 0);
  EXPECT_EQ(bits, (uint32_t)DP_EV_RUN);
  EXPECT_EQ(q.take_first().type, REQ_LOCAL_MAP);
  const ReqContent_t first_layer = q.take_first();
  EXPECT_EQ(first_layer.type, REQ_TERM_MAP);
  EXPECT_EQ(first_layer.word[0], c) << "layer 0 before layer 1";
  q.defer(first_layer);
  EXPECT_EQ(q.size(), 3u);
  EXPECT_TRUE(q.runnable());
  // Layer requests of meshes 1 and 3 go, from the queue and the deferred
  // ones alike; the triangulation stays.
  std::vector<std::pair<uint32_t, int>> removed;
  q.remove_layer_requests([&](const SdbMeshId_t& m) { return m.x == 1 || m.x == 3; },
                          [&](SdbMeshId_t m, int layer) { removed.emplace_back((uint32_t)m.x, layer); });
  EXPECT_EQ(removed, (std::vector<std::pair<uint32_t, int>>{{1, 1}, {3, 0}}));
  EXPECT_EQ(q.size(), 1u);
  q.restore_deferred();
  EXPECT_EQ(q.take_first().type, REQ_LOCAL_TRI);
  EXPECT_TRUE(q.empty());
  bs_bitevent_destory(ev);
}

}  // namespace
