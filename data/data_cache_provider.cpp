// The provider's construction and locking, the view's brackets with their
// request policy, the cache drop, the mode switch and the read-outs.
#include "data/data_cache_provider.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "data/data_provider_internal.h"
#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

// Lends cached map and POI meshes to the paint and queues the missing ones for the worker. A
// request finds or creates a node for each mesh, posts the local request of a new one, and pins
// what it lends; the matching release takes those pins off again. The cache work runs under one
// recursive mutex, so a bracket can hold it while the calls inside take it again. A wanted drop
// stops new map loans until the map pins are gone, then empties the display cache and the terminal
// link's records together.
std::atomic<CDataCacheProvider*> g_dataprovider_impl{nullptr};

namespace {

const char* const kMapKeys[CACHE_KINDS] = {"LOCAL_MCNUM", "TERM_MCNUM", "SVC_MCNUM"};
const char* const kPoiKeys[CACHE_KINDS] = {"LOCAL_PCNUM", "TERM_PCNUM", "SVC_PCNUM"};
const int kDefaultNodes = 20;
const int kMaxNodes = 256;
// The limit is inclusive: 64 by 64 meshes (4096) pass, 64 by 65 (4160) are refused as a whole.
const size_t kMaxMeshesPerRequest = 4096;
// A fifth requester pushes out the box with the oldest tick, see request_map.
const size_t kMaxBoxes = 4;

int config_nodes(const char* key) {
  // Preset, so a key for which the call writes nothing keeps 20 nodes. The clamp below turns 0
  // into 1 and 300 into 256, and only a changed value is printed.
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
}  // namespace dp_detail

void dp_test_set_repaint_hook(void (*hook)(void)) { dp_detail::g_repaint_hook = hook; }

void dp_set_main_repaint(void (*repaint)(void)) { dp_detail::g_main_repaint = repaint; }

// A zero argument keeps the present value: (0, 10) changes the backoff base alone.
void dp_test_set_link_timing(uint32_t timeout_ms, uint32_t backoff_base_ms) {
  if (timeout_ms) dp_detail::g_link_timeout_ms = timeout_ms;
  if (backoff_base_ms) dp_detail::g_backoff_base_ms = backoff_base_ms;
}

// ---------------------------------------------------------------------------
// Construction and locking.

CDataCacheProvider::CDataCacheProvider()
    : term_(&caches_[CACHE_DISPLAY], &queue_, g_map_lnkterm_can_use),
      svc_(&caches_[CACHE_SERVICE], &queue_, g_map_lnksvc_can_use) {
  // Both modes start equal, so no switch is pending until a link function asks for another mode.
  cur_mode_ = g_map_lnk_mode;
  req_mode_ = g_map_lnk_mode;
  bs_bitevent_create("", &event_);
  bs_mutex_create("", &mutex_);
  // The queue is given the handle by value, so the event has to be created first.
  queue_.attach(event_);
  for (int i = 0; i < CACHE_KINDS; ++i) {
    const int map_nodes = config_nodes(kMapKeys[i]);
    const int poi_nodes = config_nodes(kPoiKeys[i]);
    // Only the display cache reports evictions, because the terminal link is built over that cache
    // and its work has to go with the mesh.
    caches_[i].init(map_nodes, poi_nodes, i == CACHE_DISPLAY ? &CDataCacheProvider::on_display_evict : nullptr,
                    this);
  }
}

CDataCacheProvider::~CDataCacheProvider() {
  // The worker uses the event and the mutex, so it must be joined before either is destroyed.
  stop();
  // The caches, the queue and the link halves release what they hold.
  if (event_) bs_bitevent_destory(event_);
  if (mutex_) bs_mutex_destroy(mutex_);
}

// Owner and depth are written only after the mutex is taken, so the depth needs no atomic. Each
// nested call adds one, and unlock acts on the repaint flag only when the count is back at zero.
void CDataCacheProvider::lock() {
  bs_mutex_lock(mutex_);
  owner_.store(self_id());
  ++lock_depth_;
}

void CDataCacheProvider::unlock() {
  bool repaint = false;
  if (--lock_depth_ == 0) {
    // Cleared while the mutex is still held; done after the release, it could wipe the id the next
    // holder has just stored.
    owner_.store(0);
    repaint = repaint_pending_;
    repaint_pending_ = false;
  }
  bs_mutex_unlock(mutex_);
  // Only after the outermost unlock: the repaint takes "opengl_mtx".
  if (repaint) dp_detail::repaint_main_widget();
}

bool CDataCacheProvider::mode_pending() const {
  // Compares the raw bytes, so a difference in any word of the mode counts as a pending switch.
  return memcmp(&cur_mode_, &req_mode_, sizeof cur_mode_) != 0;
}

void CDataCacheProvider::apply_mode_switch() {
  if (!mode_pending()) return;
  bs_assert(!mode_pending());
  cur_mode_ = req_mode_;
}

// An evicted display mesh takes its link work with it.
void CDataCacheProvider::on_display_evict(void* self, SdbMeshId_t mesh) {
  CDataCacheProvider* p = static_cast<CDataCacheProvider*>(self);
  p->cancel_mesh(mesh);
  p->term_.forget(mesh);
}

// ---------------------------------------------------------------------------
// Request policy.

void CDataCacheProvider::check_mesh(MapNode* n) {
  // Called for each wanted mesh on every request. The move to MESH_REQ_QUEUED keeps later frames
  // from posting the same local request again, and a mesh in any state but the two tested here is
  // left to finish.
  DBMapIter_t& d = n->data;
  if (d.req_state == MESH_REQ_NONE) {
    queue_.post(ReqContent_t{REQ_LOCAL_MAP, {lnk_mesh_word(d.mesh), 0, 0, 0, 0, 0}});
    d.req_state = MESH_REQ_QUEUED;
    return;
  }
  if (d.req_state == MESH_REQ_DONE) term_.ask_layers(n);
}

// Fills out with the meshes row by row from the first id. It stays empty when the lookup fails, a
// count is zero or the area is too large, and request_map then returns before it touches the cache
// or its box.
void CDataCacheProvider::mesh_ids(SDB_LEVEL_en level, const GeoRect_t* rect, std::vector<SdbMeshId_t>* out) {
  SdbMeshId_t first;
  memset(&first, 0, sizeof first);
  uint16_t nx = 0, ny = 0;
  if (sdb_get_mesh_id_list(level, rect, &first, &nx, &ny) != 0 || ny == 0 || nx == 0) return;
  // Widened first: two 16-bit counts would be multiplied as int, which large values overflow.
  if ((size_t)nx * ny > kMaxMeshesPerRequest) return;
  SdbList_t list = sdb_list_over(out);
  for (uint32_t r = 0; r < ny; ++r) {
    for (uint32_t c = 0; c < nx; ++c) {
      SdbMeshId_t id = first;
      // Ids wrap at 8192: from first.x 8190, four columns give 8190, 8191, 0 and 1.
      id.y = (first.y + r) & 0x1FFFu;
      id.x = (first.x + c) & 0x1FFFu;
      list.push_back(list.container, &id);
    }
  }
}

int CDataCacheProvider::plugin_notify(void* user, CDataProviderNotify_t callback) {
  std::lock_guard<std::mutex> g(reg_mutex_);
  // At most one entry exists per user, since a known user only has its callback replaced.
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
  // Erased before the wait, so the registration is already gone when the wait gives up reg_mutex_.
  notify_.erase(std::remove_if(notify_.begin(), notify_.end(), [&](const Registration& r) { return r.user == user; }),
                notify_.end());
  // Wait for a delivery to this user in flight, unless it is this thread's.
  const uintptr_t me = self_id();
  // A callback that unregisters its own user runs on the delivering thread; without the second
  // test it would wait for itself for ever.
  reg_cv_.wait(g, [&] { return delivering_ != user || delivering_thread_ == me; });
  return 0;
}

// ---------------------------------------------------------------------------
// Brackets. Each begin takes the mutex and the matching end releases it.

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
  Hold hold(this);
  // While a drop waits nothing new is pinned, so the pins of earlier frames can run down to zero.
  if (drop_pending_) return 0;
  SDB_LEVEL_en level = 0;
  if (sdb_get_scale_level(scale, &level) != 0) return 0;
  last_level_ = level;
  std::vector<SdbMeshId_t> ids;
  mesh_ids(level, rect, &ids);
  if (ids.empty()) return 0;
  // Zero is skipped when the counter wraps, so no request ever carries stamp 0.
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
    if (MapNode* n = display().find_map(id)) n->data.enum_stamp = enum_stamp_;
  }
  std::vector<SdbMeshId_t> order(ids);
  // Doubling keeps the centre in whole numbers. For x from 10 to 13, cx is 23: mesh 11 gives 22 -
  // 23 = -1 and mesh 13 gives 3, so 11 comes first. Meshes at equal distance keep their list
  // order, as the sort is stable.
  const int64_t cx = (int64_t)x0 + x1, cy = (int64_t)y0 + y1;  // twice the centre
  std::stable_sort(order.begin(), order.end(), [&](const SdbMeshId_t& a, const SdbMeshId_t& b) {
    int64_t ax = 2 * (int64_t)a.x - cx, ay = 2 * (int64_t)a.y - cy;
    int64_t bx = 2 * (int64_t)b.x - cx, by = 2 * (int64_t)b.y - cy;
    return ax * ax + ay * ay < bx * bx + by * by;
  });
  for (const SdbMeshId_t& id : order) {
    MapNode* n = display().find_map(id);
    if (!n) {
      n = display().take_map_node(enum_stamp_);
      // No node could be had. The mesh stays uncached, the lending pass below skips it, and a
      // later request tries again.
      if (!n) continue;
      n->data.mesh = id;
      // Cleared before the word is built, so the posted request carries sub 0.
      n->data.mesh.sub = 0;
      queue_.post(ReqContent_t{REQ_LOCAL_MAP, {lnk_mesh_word(n->data.mesh), 0, 0, 0, 0, 0}});
      n->data.req_state = MESH_REQ_QUEUED;
      n->data.enum_stamp = enum_stamp_;
      display().insert_map(n);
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
  // Only a new requester can push a box out; a known list overwrites its own entry.
  if (boxes_.find(list) == boxes_.end() && boxes_.size() >= kMaxBoxes) {
    auto oldest = boxes_.begin();
    // The signed difference orders ticks across a wrap: 0xFFFFFFF0 minus 0x10 is -32, so the tick
    // from before the wrap counts as older.
    for (auto it = boxes_.begin(); it != boxes_.end(); ++it)
      if ((int32_t)(it->second.tick - oldest->second.tick) < 0) oldest = it;
    boxes_.erase(oldest);
  }
  boxes_[list] = b;

  // Second pass, in list order instead of by distance. Each cached mesh is touched, even one still
  // loading, but only those with data are pinned and lent.
  for (const SdbMeshId_t& id : ids) {
    MapNode* n = display().find_map(id);
    if (!n) continue;
    display().touch(n);
    DBMapIter_t& d = n->data;
    if (!d.has_data) continue;
    // Runs on the lent copies at the first loan after the flag was set; clearing it spares later
    // frames the work.
    if (d.snapshot) {
      for (auto& kv : d.blocks)
        if (kv.second.has_data) sdb_map_snapshot_idx(&kv.second.lent.db_iter);
      d.snapshot = 0;
    }
    // One pin per loan: a mesh lent through two lists holds two, and each release_db takes off
    // one. The id stored below is what release_db uses to find the node again.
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
  return 0;
}

int CDataCacheProvider::request_poi(const GeoRect_t* rect, std::list<CPoiIterObj_t>* list) {
  if (!rect || !list) return 0;
  Hold hold(this);
  if (!mode_is_local() || mode_pending()) return 0;
  std::vector<SdbPoiMeshId_t> ids;
  SdbList_t l = sdb_list_over(&ids);
  if (sdb_poimsh_get_idlist(rect, &l) != 0) ids.clear();
  for (const SdbPoiMeshId_t& id : ids) {
    PoiNode* n = display().find_poi(id);
    // A cached POI mesh is lent whether or not its data has arrived. A new one, made further down,
    // is only queued and can be lent from the next request on.
    if (n) {
      display().touch(n);
      n->data.pin++;
      list->push_back(CPoiIterObj_t{n->data.iter});
      continue;
    }
    n = display().take_poi_node();
    if (!n) continue;
    DBIterID_un u;
    memset(&u, 0, sizeof u);
    u.poi = id;
    n->data.iter = new (std::nothrow) CPoiIter(DBITER_TYPE_POI, u);
    // The node is not in the cache yet, so handing it back leaves no trace and the next request
    // tries this mesh again.
    if (!n->data.iter) {
      display().give_back(n);
      continue;
    }
    display().insert_poi(n, id);
    ReqContent_t r{REQ_LOCAL_POI, {0, 0, 0, 0, 0, 0}};
    // The ten id bytes travel in the request as 4 + 4 + 2; the rest of the third word stays zero
    // from the initialiser above.
    memcpy(&r.word[0], u.raw, 4);
    memcpy(&r.word[1], u.raw + 4, 4);
    memcpy(&r.word[2], u.raw + 8, 2);
    // Served at the worker's next run: a new POI mesh does not wake it.
    queue_.append(r);
  }
  return 0;
}

int CDataCacheProvider::release_db(std::list<CMapIterObj_t>* list) {
  if (!list) return 0;
  Hold hold(this);
  for (const CMapIterObj_t& o : *list) {
    MapNode* n = display().find_map(lnk_word_mesh(o.meshid));
    bs_assert(n && n->data.pin > 0);
    if (n && n->data.pin > 0) n->data.pin--;
  }
  // A drop waiting for this frame's pins is made at once, not at the
  // worker's next time-out: until then every frame would come back empty.
  if (drop_pending_) bs_bitevent_set(0, nullptr, event_, DP_EV_DROP_DUE);
  return 0;
}

int CDataCacheProvider::release_db(std::list<CPoiIterObj_t>* list) {
  if (!list) return 0;
  Hold hold(this);
  for (const CPoiIterObj_t& o : *list) {
    // An entry without an iterator holds no pin.
    if (!o.iter) continue;
    // Lent before a drop: the last borrower deletes it. Reported, as the
    // release of a mesh the cache no longer holds.
    if (display().release_orphan(o.iter)) {
      bs_assert(!"POI iterator released after a drop");
      continue;
    }
    PoiNode* n = display().find_poi(o.iter->getDBIterID().poi);
    // The node must hold this very iterator: a POI mesh dropped and asked
    // for again has a new one whose pins are not this borrower's.
    if (n && n->data.iter == o.iter && n->data.pin > 0) {
      n->data.pin--;
    } else {
      bs_assert(n && n->data.iter == o.iter);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Cache drop.

int CDataCacheProvider::drop_cache() {
  Hold hold(this);
  bool done = false;
  drop_cache_locked(&done);
  return done ? 0 : -1;
}

int CDataCacheProvider::_mapiter_cache_remove(int cache, SdbMeshId_t mesh) {
  if (cache < 0 || cache >= CACHE_KINDS) return 1;
  Hold hold(this);
  if (caches_[cache].remove_map(mesh) && cache == CACHE_DISPLAY) term_.forget(mesh);
  return 1;
}

void CDataCacheProvider::_reset_cache(int) {}

void CDataCacheProvider::_trace_cancel_blkrect() {}

void CDataCacheProvider::_get_mesh_blkid_list(SdbMeshId_t, std::vector<SdbMeshBlkId_t>* out) {
  if (out) out->clear();
}

void CDataCacheProvider::drop_cache_locked(bool* done) {
  if (done) *done = false;
  // Set before the checks, so an early return leaves the drop pending and request_map lends
  // nothing meanwhile.
  drop_pending_ = 1;
  if (mode_pending()) return;
  // Only map pins hold the drop back. A POI iterator still on loan outlives it and is dealt with
  // in release_db as an orphan.
  if (display().any_map_pinned()) return;
  // The dropped meshes' link work goes with them.
  display().for_each_map([&](MapNode* n) { cancel_mesh(n->data.mesh); });
  display().drop();
  term_.forget_all();
  drop_pending_ = 0;
  puts("mapcache  drop all mesh");
  // Only sets a flag; the repaint follows at the outermost unlock, so a caller inside a bracket
  // sees it later.
  request_repaint();
  if (done) *done = true;
}

// ---------------------------------------------------------------------------
// Read-outs.

CDataCacheProvider::MeshState CDataCacheProvider::mesh_state(int cache, SdbMeshId_t mesh) {
  MeshState s;
  // An unknown mesh or a cache number out of range returns this all-zero state, with cached false.
  memset(&s, 0, sizeof s);
  Hold hold(this);
  if (MapNode* n = (cache >= 0 && cache < CACHE_KINDS) ? caches_[cache].find_map(mesh) : nullptr) {
    s.cached = true;
    s.has_data = n->data.has_data;
    s.pin = n->data.pin;
    s.req_state = n->data.req_state;
    s.layer_count = n->data.layer_count;
    for (int l = 0; l < 3; ++l) {
      s.layer_state[l] = n->data.layer[l].state;
      s.layer_retry[l] = n->data.layer[l].retry;
    }
    // Service nodes keep their blocks in a map of their own, so the count depends on the cache
    // asked for.
    s.blocks = cache == CACHE_SERVICE ? n->data.svc_blocks.size() : n->data.blocks.size();
  }
  return s;
}

size_t CDataCacheProvider::cached_meshes(int cache) {
  Hold hold(this);
  return caches_[cache].map_size();
}

bool CDataCacheProvider::pending_work() {
  Hold hold(this);
  // Both tests are needed: a request being served may have left the queue while its run still goes
  // on.
  return running_.load() != 0 || queue_.runnable();
}

int dp_test_pending_work(void) {
  CDataCacheProvider* p = g_dataprovider_impl.load();
  return p && p->pending_work() ? 1 : 0;
}

size_t CDataCacheProvider::queue_size() {
  Hold hold(this);
  return queue_.size();
}

size_t CDataCacheProvider::term_work_size() {
  Hold hold(this);
  return term_.work_size();
}

size_t CDataCacheProvider::term_send_size() {
  Hold hold(this);
  return term_.send_size();
}

size_t CDataCacheProvider::svc_answer_size() {
  Hold hold(this);
  return svc_.answer_size();
}

size_t CDataCacheProvider::svc_work_size() {
  Hold hold(this);
  return svc_.work_size();
}

void CDataCacheProvider::for_each_block(SdbMeshId_t mesh,
                                        void (*fn)(void*, const SdbMeshBlkId_t&, CMapIter*, const SdbMapIter_t&),
                                        void* ctx) {
  // fn runs with the mutex held, and it must not remove blocks of this mesh, because the loop is
  // walking that map.
  Hold hold(this);
  if (MapNode* n = display().find_map(mesh))
    for (auto& kv : n->data.blocks) fn(ctx, kv.first, kv.second.lent.iter, kv.second.lent.db_iter);
}
