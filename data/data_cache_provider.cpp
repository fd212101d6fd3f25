// The provider's caches and the view's brackets: node arrays, LRU lists,
// free lists, pinning, eviction, the cache drop and the mode switch.
#include "data/data_cache_provider.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <tuple>

#include "data/data_provider_internal.h"
#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

std::atomic<CDataCacheProvider*> g_dataprovider_impl{nullptr};

namespace {

const char* const kMapKeys[3] = {"LOCAL_MCNUM", "TERM_MCNUM", "SVC_MCNUM"};
const char* const kPoiKeys[3] = {"LOCAL_PCNUM", "TERM_PCNUM", "SVC_PCNUM"};
const int kDefaultNodes = 20;
const int kMaxNodes = 256;
const size_t kMaxMeshesPerRequest = 4096;
const size_t kMaxBoxes = 4;

int config_nodes(const char* key) {
  int v = kDefaultNodes;
  bs_get_config_int(key, &v);
  int c = v < 1 ? 1 : (v > kMaxNodes ? kMaxNodes : v);
  if (c != v) printf("mapcache  %s=%d out of range 1..%d, using %d\n", key, v, kMaxNodes, c);
  return c;
}

uintptr_t self_id() { return (uintptr_t)pthread_self(); }

}  // namespace

namespace dp_detail {
void (*g_repaint_hook)(void) = nullptr;
void (*g_main_repaint)(void) = nullptr;
uint32_t g_link_timeout_ms = 15000;
uint32_t g_backoff_base_ms = 250;
int g_max_attempts = 6;
}  // namespace dp_detail

void dp_test_set_repaint_hook(void (*hook)(void)) { dp_detail::g_repaint_hook = hook; }

void dp_set_main_repaint(void (*repaint)(void)) { dp_detail::g_main_repaint = repaint; }

void dp_test_set_link_timing(uint32_t timeout_ms, uint32_t backoff_base_ms, int max_attempts) {
  if (timeout_ms) dp_detail::g_link_timeout_ms = timeout_ms;
  if (backoff_base_ms) dp_detail::g_backoff_base_ms = backoff_base_ms;
  if (max_attempts > 0) dp_detail::g_max_attempts = max_attempts;
}

bool compare_translate(const ReqContent_t& a, const ReqContent_t& b) {
  if (a.type != b.type) return a.type < b.type;
  switch (a.type) {
    case REQ_LOCAL_MAP:
      return compare_sdbmeshblk(lnk_word_mesh(a.word[0]), lnk_word_mesh(b.word[0])) != 0;
    case REQ_TERM_MAP:
      if (a.word[1] != b.word[1]) return a.word[1] < b.word[1];
      return compare_sdbmeshblk(lnk_word_mesh(a.word[0]), lnk_word_mesh(b.word[0])) != 0;
    case REQ_SVC_MAP:
      if (a.word[4] != b.word[4]) return a.word[4] < b.word[4];
      if (a.word[5] != b.word[5]) return (int32_t)(a.word[5] - b.word[5]) < 0;
      return compare_sdbmeshblk(lnk_word_mesh(a.word[3]), lnk_word_mesh(b.word[3])) != 0;
    case REQ_LOCAL_TRI:
    case REQ_NET_TRI:
      return (int32_t)(a.word[1] - b.word[1]) > 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Construction and locking.

CDataCacheProvider::CDataCacheProvider() {
  cur_mode_ = g_map_lnk_mode;
  req_mode_ = g_map_lnk_mode;
  term_usable_ = g_map_lnkterm_can_use;
  svc_usable_ = g_map_lnksvc_can_use;
  drop_pending_ = 0;
  bs_bitevent_create("", &event_);
  bs_mutex_create("", &mutex_);
  for (int i = 0; i < 3; ++i) {
    map_count_[i] = config_nodes(kMapKeys[i]);
    poi_count_[i] = config_nodes(kPoiKeys[i]);
    alloc_cache(i);
  }
}

CDataCacheProvider::~CDataCacheProvider() {
  stop();
  for (int i = 0; i < 3; ++i) free_cache(i, false);
  for (auto& kv : poi_orphans_) delete kv.first;
  poi_orphans_.clear();
  for (TermReq_t& t : term_sends_) lnk_buf_release(&t.packet);
  for (SvcAnswer_t& a : svc_answers_) lnk_buf_release(&a.packet);
  if (event_) bs_bitevent_destory(event_);
  if (mutex_) bs_mutex_destroy(mutex_);
}

void CDataCacheProvider::lock() {
  bs_mutex_lock(mutex_);
  owner_.store(self_id());
  ++lock_depth_;
}

void CDataCacheProvider::unlock() {
  bool repaint = false;
  if (--lock_depth_ == 0) {
    owner_.store(0);
    repaint = repaint_pending_;
    repaint_pending_ = false;
  }
  bs_mutex_unlock(mutex_);
  // Only after the outermost unlock: the repaint takes "opengl_mtx".
  if (repaint) dp_detail::repaint_main_widget();
}

bool CDataCacheProvider::mutex_held_by_other_thread() {
  uintptr_t o = owner_.load();
  return o != 0 && o != self_id();
}

bool CDataCacheProvider::mode_pending() const {
  return memcmp(&cur_mode_, &req_mode_, sizeof cur_mode_) != 0;
}

void CDataCacheProvider::apply_mode_switch() {
  if (!mode_pending()) return;
  bs_assert(!mode_pending());
  cur_mode_ = req_mode_;
}

// ---------------------------------------------------------------------------
// Node arrays, LRU lists and free lists.

void CDataCacheProvider::alloc_cache(int i) {
  map_mru_[i] = map_lru_[i] = nullptr;
  poi_mru_[i] = poi_lru_[i] = nullptr;
  map_free_[i].clear();
  poi_free_[i].clear();
  if (map_count_[i] > 0) {
    map_nodes_[i] = new MapNode[map_count_[i]];
    for (int k = 0; k < map_count_[i]; ++k) {
      reset_map_node(&map_nodes_[i][k]);
      map_free_[i].push_back(&map_nodes_[i][k]);
    }
  }
  if (poi_count_[i] > 0) {
    poi_nodes_[i] = new PoiNode[poi_count_[i]];
    for (int k = 0; k < poi_count_[i]; ++k) {
      PoiNode* n = &poi_nodes_[i][k];
      n->data = DBPoiIter_t{nullptr, 0, SdbBufPtr_t{nullptr, 0, nullptr}, 0};
      n->more_recent = n->less_recent = nullptr;
      poi_free_[i].push_back(n);
    }
  }
}

void CDataCacheProvider::free_map_node_data(MapNode* n) {
  for (auto& kv : n->data.blocks) delete kv.second.lent.iter;
  n->data.blocks.clear();
  for (auto& kv : n->data.svc_blocks)
    for (SdbBufPtr_t& b : kv.second.layer) lnk_buf_release(&b);
  n->data.svc_blocks.clear();
  for (auto& kv : n->data.staged)
    for (SdbBufPtr_t& b : kv.second.layer) lnk_buf_release(&b);
  n->data.staged.clear();
}

void CDataCacheProvider::reset_map_node(MapNode* n) {
  free_map_node_data(n);
  DBMapIter_t& d = n->data;
  memset(&d.mesh, 0, sizeof d.mesh);
  d.has_data = 0;
  d.layer_count = 0;
  memset(d.layer, 0, sizeof d.layer);
  d.pack_flags = 0;
  d.snapshot = 0;
  d.pin = 0;
  d.req_state = 0;
  d.enum_stamp = 0;
  n->more_recent = n->less_recent = nullptr;
}

void CDataCacheProvider::free_cache(int i, bool drop) {
  for (auto& kv : map_index_[i]) free_map_node_data(kv.second);
  map_index_[i].clear();
  for (auto& kv : poi_index_[i]) {
    DBPoiIter_t& d = kv.second->data;
    lnk_buf_release(&d.buf);
    if (d.iter && drop && d.pin > 0)
      poi_orphans_[d.iter] += d.pin;  // stays with its borrowers; release_db deletes it
    else
      delete d.iter;
    d.iter = nullptr;
  }
  poi_index_[i].clear();
  map_free_[i].clear();
  poi_free_[i].clear();
  map_mru_[i] = map_lru_[i] = nullptr;
  poi_mru_[i] = poi_lru_[i] = nullptr;
  delete[] map_nodes_[i];
  delete[] poi_nodes_[i];
  map_nodes_[i] = nullptr;
  poi_nodes_[i] = nullptr;
}

template <typename N>
static void lru_insert_t(N*& mru, N*& lru, N* n) {
  n->less_recent = mru;
  n->more_recent = nullptr;
  if (mru) mru->more_recent = n;
  mru = n;
  if (!lru) lru = n;
}

template <typename N>
static void lru_remove_t(N*& mru, N*& lru, N* n) {
  if (n->more_recent) n->more_recent->less_recent = n->less_recent;
  else if (mru == n) mru = n->less_recent;
  if (n->less_recent) n->less_recent->more_recent = n->more_recent;
  else if (lru == n) lru = n->more_recent;
  n->more_recent = n->less_recent = nullptr;
}

template <typename N>
static void lru_touch_t(N*& mru, N*& lru, N* n) {
  if (mru == n) return;
  lru_remove_t(mru, lru, n);
  lru_insert_t(mru, lru, n);
}

void CDataCacheProvider::lru_insert(int c, MapNode* n) { lru_insert_t(map_mru_[c], map_lru_[c], n); }
void CDataCacheProvider::lru_touch(int c, MapNode* n) { lru_touch_t(map_mru_[c], map_lru_[c], n); }
void CDataCacheProvider::lru_remove(int c, MapNode* n) { lru_remove_t(map_mru_[c], map_lru_[c], n); }
void CDataCacheProvider::lru_insert(int c, PoiNode* n) { lru_insert_t(poi_mru_[c], poi_lru_[c], n); }
void CDataCacheProvider::lru_touch(int c, PoiNode* n) { lru_touch_t(poi_mru_[c], poi_lru_[c], n); }
void CDataCacheProvider::lru_remove(int c, PoiNode* n) { lru_remove_t(poi_mru_[c], poi_lru_[c], n); }

CDataCacheProvider::MapNode* CDataCacheProvider::find_map(int cache, SdbMeshId_t mesh) {
  auto it = map_index_[cache].find(mesh);
  return it == map_index_[cache].end() ? nullptr : it->second;
}

CDataCacheProvider::PoiNode* CDataCacheProvider::find_poi(int cache, const SdbPoiMeshId_t& id) {
  auto it = poi_index_[cache].find(id);
  return it == poi_index_[cache].end() ? nullptr : it->second;
}

bool CDataCacheProvider::evict_map(int cache, uint32_t protect_stamp) {
  MapNode* v = map_lru_[cache];
  // Neither a lent mesh nor one the current request enumeration wants.
  while (v && (v->data.pin > 0 || (protect_stamp && v->data.enum_stamp == protect_stamp))) v = v->more_recent;
  if (!v) return false;
  SdbMeshId_t mesh = v->data.mesh;
  if (cache == 0) {
    cancel_mesh(mesh);
    new_layers_.erase(mesh);
  }
  map_index_[cache].erase(mesh);
  lru_remove(cache, v);
  reset_map_node(v);
  map_free_[cache].push_back(v);
  return true;
}

CDataCacheProvider::MapNode* CDataCacheProvider::take_map_node(int cache, uint32_t protect_stamp) {
  if (map_free_[cache].empty()) evict_map(cache, protect_stamp);
  if (map_free_[cache].empty()) return nullptr;
  MapNode* n = map_free_[cache].back();
  map_free_[cache].pop_back();
  reset_map_node(n);
  return n;
}

bool CDataCacheProvider::evict_poi(int cache) {
  PoiNode* v = poi_lru_[cache];
  while (v && v->data.pin > 0) v = v->more_recent;
  if (!v) return false;
  if (v->data.iter) {
    SdbPoiMeshId_t id = v->data.iter->getDBIterID().poi;
    poi_index_[cache].erase(id);
    delete v->data.iter;
    v->data.iter = nullptr;
  }
  lnk_buf_release(&v->data.buf);
  lru_remove(cache, v);
  v->data.state = 0;
  poi_free_[cache].push_back(v);
  return true;
}

CDataCacheProvider::PoiNode* CDataCacheProvider::take_poi_node(int cache) {
  if (poi_free_[cache].empty()) evict_poi(cache);
  if (poi_free_[cache].empty()) return nullptr;
  PoiNode* n = poi_free_[cache].back();
  poi_free_[cache].pop_back();
  n->data = DBPoiIter_t{nullptr, 0, SdbBufPtr_t{nullptr, 0, nullptr}, 0};
  n->more_recent = n->less_recent = nullptr;
  return n;
}

// ---------------------------------------------------------------------------
// Requests.

void CDataCacheProvider::queue(const ReqContent_t& r, bool wake) {
  queue_.push_back(r);
  if (wake) bs_bitevent_set(0, nullptr, event_, DP_EV_RUN);
}

void CDataCacheProvider::check_mesh(MapNode* n) {
  DBMapIter_t& d = n->data;
  if (d.req_state == 0) {
    queue(ReqContent_t{REQ_LOCAL_MAP, {lnk_mesh_word(d.mesh), 0, 0, 0, 0, 0}}, true);
    d.req_state = 1;
    return;
  }
  if (d.req_state != 2 || !term_usable_) return;
  const uint32_t now = bs_get_tick_count();
  for (uint32_t l = 0; l < 3; ++l) {
    LayerRecord_t& L = d.layer[l];
    if (L.state != LAYER_NONE) continue;
    if (L.waiting && (int32_t)(now - L.not_before) < 0) continue;
    L.waiting = 0;
    queue(ReqContent_t{REQ_TERM_MAP, {lnk_mesh_word(d.mesh), l, 0, 0, 0, 0}}, true);
    L.state = LAYER_QUEUED;
  }
}

void CDataCacheProvider::mesh_ids(SDB_LEVEL_en level, const GeoRect_t* rect, std::vector<SdbMeshId_t>* out) {
  SdbMeshId_t first;
  memset(&first, 0, sizeof first);
  uint16_t nx = 0, ny = 0;
  if (sdb_get_mesh_id_list(level, rect, &first, &nx, &ny) != 0 || ny == 0 || nx == 0) return;
  if ((size_t)nx * ny > kMaxMeshesPerRequest) return;
  std::vector<SdbMeshId_t>* v = out;
  SdbList_t list = sdb_list_over(v);
  for (uint32_t r = 0; r < ny; ++r) {
    for (uint32_t c = 0; c < nx; ++c) {
      SdbMeshId_t id = first;
      id.y = (first.y + r) & 0x1FFFu;
      id.x = (first.x + c) & 0x1FFFu;
      list.push_back(list.container, &id);
    }
  }
}

int CDataCacheProvider::plugin_notify(void* user, CDataProviderNotify_t callback) {
  std::lock_guard<std::mutex> g(reg_mutex_);
  for (Registration& r : notify_) {
    if (r.user == user) {
      r.callback = callback;
      return 0;
    }
  }
  notify_.push_back(Registration{user, callback});
  return 0;
}

int CDataCacheProvider::plugin_unnotify(void* user) {
  std::unique_lock<std::mutex> g(reg_mutex_);
  notify_.erase(std::remove_if(notify_.begin(), notify_.end(), [&](const Registration& r) { return r.user == user; }),
                notify_.end());
  // Wait for a delivery to this user in flight, unless it is this thread's.
  const uintptr_t me = self_id();
  reg_cv_.wait(g, [&] { return delivering_ != user || delivering_thread_ == me; });
  return 0;
}

int CDataCacheProvider::prepare_begin() {
  lock();
  keep_boxes_.clear();
  return 0;
}
int CDataCacheProvider::prepare_map(int, const GeoRect_t*) { return 0; }
int CDataCacheProvider::prepare_poi(const GeoRect_t*) { return 0; }
int CDataCacheProvider::prepare_end() {
  unlock();
  return 0;
}

int CDataCacheProvider::request_begin() {
  lock();
  apply_mode_switch();
  return 0;
}

int CDataCacheProvider::request_end() {
  unlock();
  return 0;
}

int CDataCacheProvider::release_begin() {
  lock();
  return 0;
}

int CDataCacheProvider::release_end() {
  apply_mode_switch();
  unlock();
  return 0;
}

int CDataCacheProvider::request_map(int scale, const GeoRect_t* rect, std::list<CMapIterObj_t>* list) {
  if (!rect || !list) return 0;
  lock();
  if (drop_pending_) {
    unlock();
    return 0;
  }
  SDB_LEVEL_en level = 0;
  if (sdb_get_scale_level(scale, &level) != 0) {
    unlock();
    return 0;
  }
  last_level_ = level;
  std::vector<SdbMeshId_t> ids;
  mesh_ids(level, rect, &ids);
  if (ids.empty()) {
    unlock();
    return 0;
  }
  if (++enum_stamp_ == 0) enum_stamp_ = 1;
  // Every mesh this request wants is protected from eviction during the
  // request itself, and missing meshes are taken nearest to the centre first,
  // so a view wider than the cache keeps what it has and fills from the middle.
  uint32_t x0 = ids[0].x, x1 = ids[0].x, y0 = ids[0].y, y1 = ids[0].y;
  for (const SdbMeshId_t& id : ids) {
    x0 = std::min<uint32_t>(x0, id.x);
    x1 = std::max<uint32_t>(x1, id.x);
    y0 = std::min<uint32_t>(y0, id.y);
    y1 = std::max<uint32_t>(y1, id.y);
    if (MapNode* n = find_map(0, id)) n->data.enum_stamp = enum_stamp_;
  }
  std::vector<SdbMeshId_t> order(ids);
  const int64_t cx = (int64_t)x0 + x1, cy = (int64_t)y0 + y1;  // twice the centre
  std::stable_sort(order.begin(), order.end(), [&](const SdbMeshId_t& a, const SdbMeshId_t& b) {
    int64_t ax = 2 * (int64_t)a.x - cx, ay = 2 * (int64_t)a.y - cy;
    int64_t bx = 2 * (int64_t)b.x - cx, by = 2 * (int64_t)b.y - cy;
    return ax * ax + ay * ay < bx * bx + by * by;
  });
  for (const SdbMeshId_t& id : order) {
    MapNode* n = find_map(0, id);
    if (!n) {
      n = take_map_node(0, enum_stamp_);
      if (!n) continue;
      n->data.mesh = id;
      n->data.mesh.sub = 0;
      map_index_[0][n->data.mesh] = n;
      queue(ReqContent_t{REQ_LOCAL_MAP, {lnk_mesh_word(n->data.mesh), 0, 0, 0, 0, 0}}, true);
      n->data.req_state = 1;
      n->data.enum_stamp = enum_stamp_;
      lru_insert(0, n);
    }
    check_mesh(n);
  }
  // The request box of this requester (one per lent list, so two widgets
  // keep each other's work).
  Box b;
  memset(&b, 0, sizeof b);
  b.lo.level = (uint32_t)ids[0].level;
  b.lo.x = x0;
  b.lo.y = y0;
  b.hi.level = (uint32_t)ids[0].level;
  b.hi.x = x1;
  b.hi.y = y1;
  b.tick = bs_get_tick_count();
  if (boxes_.find(list) == boxes_.end() && boxes_.size() >= kMaxBoxes) {
    auto oldest = boxes_.begin();
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
      if ((int32_t)(it->second.tick - oldest->second.tick) < 0) oldest = it;
    boxes_.erase(oldest);
  }
  boxes_[list] = b;

  for (const SdbMeshId_t& id : ids) {
    MapNode* n = find_map(0, id);
    if (!n) continue;
    lru_touch(0, n);
    DBMapIter_t& d = n->data;
    if (!d.has_data) continue;
    if (d.snapshot) {
      for (auto& kv : d.blocks)
        if (kv.second.has_data) sdb_map_snapshot_idx(&kv.second.lent.db_iter);
      d.snapshot = 0;
    }
    d.pin++;
    list->emplace_back();
    CMapIterObj_t& o = list->back();
    o.meshid = lnk_mesh_word(d.mesh);
    // Blocks come in block order: each goes in at the end.
    for (auto& kv : d.blocks) {
      if (!kv.second.has_data) continue;
      o.blocks.emplace_hint(o.blocks.end(), kv.first, kv.second.lent);
    }
  }
  unlock();
  return 0;
}

int CDataCacheProvider::request_poi(const GeoRect_t* rect, std::list<CPoiIterObj_t>* list) {
  if (!rect || !list) return 0;
  lock();
  if (!mode_is_local() || mode_pending()) {
    unlock();
    return 0;
  }
  std::vector<SdbPoiMeshId_t> ids;
  SdbList_t l = sdb_list_over(&ids);
  if (sdb_poimsh_get_idlist(rect, &l) != 0) ids.clear();
  for (const SdbPoiMeshId_t& id : ids) {
    PoiNode* n = find_poi(0, id);
    if (n) {
      lru_touch(0, n);
      n->data.pin++;
      list->push_back(CPoiIterObj_t{n->data.iter});
      continue;
    }
    n = take_poi_node(0);
    if (!n) continue;
    DBIterID_un u;
    memset(&u, 0, sizeof u);
    u.poi = id;
    n->data.iter = new (std::nothrow) CPoiIter(DBITER_TYPE_POI, u);
    if (!n->data.iter) {
      poi_free_[0].push_back(n);
      continue;
    }
    lru_insert(0, n);
    poi_index_[0][id] = n;
    ReqContent_t r{REQ_LOCAL_POI, {0, 0, 0, 0, 0, 0}};
    memcpy(&r.word[0], u.raw, 4);
    memcpy(&r.word[1], u.raw + 4, 4);
    memcpy(&r.word[2], u.raw + 8, 2);
    queue(r, false);
  }
  unlock();
  return 0;
}

int CDataCacheProvider::release_db(std::list<CMapIterObj_t>* list) {
  if (!list) return 0;
  lock();
  for (const CMapIterObj_t& o : *list) {
    MapNode* n = find_map(0, lnk_word_mesh(o.meshid));
    bs_assert(n && n->data.pin > 0);
    if (n && n->data.pin > 0) n->data.pin--;
  }
  // A drop waiting for this frame's pins is made at once, not at the
  // worker's next time-out: until then every frame would come back empty.
  if (drop_pending_) bs_bitevent_set(0, nullptr, event_, DP_EV_WAKE1);
  unlock();
  return 0;
}

int CDataCacheProvider::release_db(std::list<CPoiIterObj_t>* list) {
  if (!list) return 0;
  lock();
  for (const CPoiIterObj_t& o : *list) {
    if (!o.iter) continue;
    auto orphan = poi_orphans_.find(o.iter);
    if (orphan != poi_orphans_.end()) {
      // Lent before a drop: the last borrower deletes it.
      bs_assert(orphan == poi_orphans_.end());
      if (--orphan->second <= 0) {
        delete orphan->first;
        poi_orphans_.erase(orphan);
      }
      continue;
    }
    PoiNode* n = find_poi(0, o.iter->getDBIterID().poi);
    // The node must hold this very iterator: a POI mesh dropped and asked
    // for again has a new one whose pins are not this borrower's.
    if (n && n->data.iter == o.iter && n->data.pin > 0) {
      n->data.pin--;
    } else {
      bs_assert(n && n->data.iter == o.iter);
    }
  }
  unlock();
  return 0;
}

int CDataCacheProvider::drop_cache() {
  lock();
  bool done = false;
  drop_cache_locked(&done);
  unlock();
  return done ? 0 : -1;
}

void CDataCacheProvider::drop_cache_locked(bool* done) {
  if (done) *done = false;
  drop_pending_ = 1;
  if (mode_pending()) return;
  for (auto& kv : map_index_[0])
    if (kv.second->data.pin > 0) return;
  // The dropped meshes' link work goes with them.
  for (auto& kv : map_index_[0]) cancel_mesh(kv.first);
  free_cache(0, true);
  alloc_cache(0);
  new_layers_.clear();
  drop_pending_ = 0;
  puts("mapcache  drop all mesh");
  request_repaint();
  if (done) *done = true;
}

// ---------------------------------------------------------------------------
// Read-outs.

CDataCacheProvider::MeshState CDataCacheProvider::mesh_state(int cache, SdbMeshId_t mesh) {
  MeshState s;
  memset(&s, 0, sizeof s);
  lock();
  if (MapNode* n = (cache >= 0 && cache < 3) ? find_map(cache, mesh) : nullptr) {
    s.cached = true;
    s.has_data = n->data.has_data;
    s.pin = n->data.pin;
    s.req_state = n->data.req_state;
    s.layer_count = n->data.layer_count;
    for (int l = 0; l < 3; ++l) {
      s.layer_state[l] = n->data.layer[l].state;
      s.layer_retry[l] = n->data.layer[l].retry;
    }
    s.blocks = cache == 2 ? n->data.svc_blocks.size() : n->data.blocks.size();
  }
  unlock();
  return s;
}

size_t CDataCacheProvider::cached_meshes(int cache) {
  lock();
  size_t n = map_index_[cache].size();
  unlock();
  return n;
}

size_t CDataCacheProvider::queue_size() {
  lock();
  size_t n = queue_.size() + deferred_.size();
  unlock();
  return n;
}

std::vector<ReqContent_t> CDataCacheProvider::queue_copy() {
  lock();
  std::vector<ReqContent_t> v(queue_);
  v.insert(v.end(), deferred_.begin(), deferred_.end());
  unlock();
  return v;
}

size_t CDataCacheProvider::term_work_size() {
  lock();
  size_t n = term_work_.size();
  unlock();
  return n;
}

size_t CDataCacheProvider::term_send_size() {
  lock();
  size_t n = term_sends_.size();
  unlock();
  return n;
}

size_t CDataCacheProvider::svc_answer_size() {
  lock();
  size_t n = svc_answers_.size();
  unlock();
  return n;
}

size_t CDataCacheProvider::svc_work_size() {
  lock();
  size_t n = svc_work_.size();
  unlock();
  return n;
}

void CDataCacheProvider::for_each_block(SdbMeshId_t mesh,
                                        void (*fn)(void*, const SdbMeshBlkId_t&, CMapIter*, const SdbMapIter_t&),
                                        void* ctx) {
  lock();
  if (MapNode* n = find_map(0, mesh))
    for (auto& kv : n->data.blocks) fn(ctx, kv.first, kv.second.lent.iter, kv.second.lent.db_iter);
  unlock();
}
