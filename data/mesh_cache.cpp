// Node arrays, LRU lists, free lists, pinning and eviction of one cache.
#include "data/mesh_cache.h"

#include <string.h>

#include "data/link_protocol.h"

namespace {

// Keeps a fixed number of map and POI nodes and recycles them in least-recently-used order. A node
// is taken from the free list, evicting an old one if the list is empty, filled by the caller,
// then inserted, which puts it in both the index and the recency list. Eviction passes over nodes
// with a pin count above zero, so a caller can go on using a pinned node. init must run before
// nodes are taken, and callers must serialize access, as nothing here locks.
template <typename N>
void lru_insert(N*& mru, N*& lru, N* n) {
  n->less_recent = mru;
  n->more_recent = nullptr;
  if (mru) mru->more_recent = n;
  mru = n;
  if (!lru) lru = n;
}

// The ends move only when n really is that end, and n's links are cleared, so removing a node that
// is not listed changes nothing. Taking B out of A-B-C links A and C directly.
template <typename N>
void lru_remove(N*& mru, N*& lru, N* n) {
  if (n->more_recent) n->more_recent->less_recent = n->less_recent;
  else if (mru == n) mru = n->less_recent;
  if (n->less_recent) n->less_recent->more_recent = n->more_recent;
  else if (lru == n) lru = n->more_recent;
  n->more_recent = n->less_recent = nullptr;
}

// n must already be inserted, otherwise this would list a node the index does not know. Touching C
// in A-B-C gives C-A-B.
template <typename N>
void lru_touch(N*& mru, N*& lru, N* n) {
  if (mru == n) return;
  lru_remove(mru, lru, n);
  lru_insert(mru, lru, n);
}

// Overwrites the pointers without freeing them, so the iterator and buffer must have been released
// before.
void clear_poi_node(CMeshCache::PoiNode* n) {
  n->data = DBPoiIter_t{nullptr, 0, SdbBufPtr_t{nullptr, 0, nullptr}, 0};
  n->more_recent = n->less_recent = nullptr;
}

}  // namespace

// Unlike drop, this deletes POI iterators even while they are borrowed.
CMeshCache::~CMeshCache() {
  free_nodes(false);
  for (auto& kv : poi_orphans_) delete kv.first;
  poi_orphans_.clear();
}

void CMeshCache::init(int map_nodes, int poi_nodes, EvictHook on_evict, void* ctx) {
  map_count_ = map_nodes;
  poi_count_ = poi_nodes;
  on_evict_ = on_evict;
  evict_ctx_ = ctx;
  alloc();
}

// Expects the old arrays to be freed already, since it overwrites their pointers. Free nodes are
// popped from the back, so of three nodes index 2 is handed out first.
void CMeshCache::alloc() {
  map_mru_ = map_lru_ = nullptr;
  poi_mru_ = poi_lru_ = nullptr;
  map_free_.clear();
  poi_free_.clear();
  if (map_count_ > 0) {
    map_nodes_ = new MapNode[map_count_];
    for (int k = 0; k < map_count_; ++k) {
      reset_map_node(&map_nodes_[k]);
      map_free_.push_back(&map_nodes_[k]);
    }
  }
  if (poi_count_ > 0) {
    poi_nodes_ = new PoiNode[poi_count_];
    for (int k = 0; k < poi_count_; ++k) {
      clear_poi_node(&poi_nodes_[k]);
      poi_free_.push_back(&poi_nodes_[k]);
    }
  }
}

// The node owns its iterators and layer buffers. Emptying the maps makes a repeated call harmless,
// which reset_map_node relies on.
void CMeshCache::free_map_node_data(MapNode* n) {
  for (auto& kv : n->data.blocks) delete kv.second.lent.iter;
  n->data.blocks.clear();
  for (auto& kv : n->data.svc_blocks)
    for (SdbBufPtr_t& b : kv.second.layer) lnk_buf_release(&b);
  n->data.svc_blocks.clear();
  for (auto& kv : n->data.staged)
    for (SdbBufPtr_t& b : kv.second.layer) lnk_buf_release(&b);
  n->data.staged.clear();
}

void CMeshCache::reset_map_node(MapNode* n) {
  free_map_node_data(n);
  DBMapIter_t& d = n->data;
  memset(&d.mesh, 0, sizeof d.mesh);
  d.has_data = 0;
  d.layer_count = 0;
  memset(d.layer, 0, sizeof d.layer);
  d.pack_flags = 0;
  d.snapshot = 0;
  d.pin = 0;
  d.req_state = MESH_REQ_NONE;
  d.enum_stamp = 0;
  n->more_recent = n->less_recent = nullptr;
}

// Releases the data of indexed nodes only, so a node that was taken but not yet inserted must not
// own anything. Map nodes go whatever their pin count.
void CMeshCache::free_nodes(bool keep_lent) {
  for (auto& kv : map_index_) free_map_node_data(kv.second);
  map_index_.clear();
  for (auto& kv : poi_index_) {
    DBPoiIter_t& d = kv.second->data;
    lnk_buf_release(&d.buf);
    // The pin count moves along with the iterator: with 2 pins, the second release_orphan call
    // deletes it.
    if (d.iter && keep_lent && d.pin > 0)
      poi_orphans_[d.iter] += d.pin;  // stays with its borrowers
    else
      delete d.iter;
    d.iter = nullptr;
  }
  poi_index_.clear();
  map_free_.clear();
  poi_free_.clear();
  map_mru_ = map_lru_ = nullptr;
  poi_mru_ = poi_lru_ = nullptr;
  delete[] map_nodes_;
  delete[] poi_nodes_;
  map_nodes_ = nullptr;
  poi_nodes_ = nullptr;
}

void CMeshCache::drop() {
  free_nodes(true);
  alloc();
}

// False means the iterator was not orphaned by a drop, so its pin is not counted here.
bool CMeshCache::release_orphan(CPoiIter* iter) {
  auto orphan = poi_orphans_.find(iter);
  if (orphan == poi_orphans_.end()) return false;
  if (--orphan->second <= 0) {
    delete orphan->first;
    poi_orphans_.erase(orphan);
  }
  return true;
}

CMeshCache::MapNode* CMeshCache::find_map(SdbMeshId_t mesh) const {
  auto it = map_index_.find(mesh);
  return it == map_index_.end() ? nullptr : it->second;
}

CMeshCache::PoiNode* CMeshCache::find_poi(const SdbPoiMeshId_t& id) const {
  auto it = poi_index_.find(id);
  return it == poi_index_.end() ? nullptr : it->second;
}

// Lets a caller find out before a drop whether someone still holds a map node, as the worker does
// while it works unlocked.
bool CMeshCache::any_map_pinned() const {
  for (auto& kv : map_index_)
    if (kv.second->data.pin > 0) return true;
  return false;
}

// Walks from the least recent node towards newer ones and takes the first that is free to go. A
// protect_stamp of 0 switches the stamp test off.
bool CMeshCache::evict_map(uint32_t protect_stamp) {
  MapNode* v = map_lru_;
  // Neither a lent mesh nor one the current request enumeration wants.
  while (v && (v->data.pin > 0 || (protect_stamp && v->data.enum_stamp == protect_stamp))) v = v->more_recent;
  if (!v) return false;
  // Copied because unlink_map's reset zeroes the node's own mesh. The hook runs while the node is
  // still indexed and intact.
  const SdbMeshId_t mesh = v->data.mesh;
  if (on_evict_) on_evict_(evict_ctx_, mesh);
  unlink_map(v, mesh);
  return true;
}

void CMeshCache::unlink_map(MapNode* n, SdbMeshId_t mesh) {
  map_index_.erase(mesh);
  lru_remove(map_mru_, map_lru_, n);
  reset_map_node(n);
  map_free_.push_back(n);
}

// Returns null when every node is pinned or protected. The node is in neither index nor list until
// insert_map, so one that is not inserted is lost to the cache until the next drop.
CMeshCache::MapNode* CMeshCache::take_map_node(uint32_t protect_stamp) {
  if (map_free_.empty()) evict_map(protect_stamp);
  if (map_free_.empty()) return nullptr;
  MapNode* n = map_free_.back();
  map_free_.pop_back();
  reset_map_node(n);
  return n;
}

// Does not call the eviction hook, unlike evict_map.
bool CMeshCache::remove_map(SdbMeshId_t mesh) {
  MapNode* v = find_map(mesh);
  if (!v || v->data.pin > 0) return false;
  unlink_map(v, mesh);
  return true;
}

void CMeshCache::_release_poi_iter(DBPoiIter_t* d) {
  delete d->iter;
  d->iter = nullptr;
  lnk_buf_release(&d->buf);
}

bool CMeshCache::evict_poi() {
  PoiNode* v = poi_lru_;
  while (v && v->data.pin > 0) v = v->more_recent;
  if (!v) return false;
  // The key is read from the iterator, so this has to precede _release_poi_iter.
  if (v->data.iter) poi_index_.erase(v->data.iter->getDBIterID().poi);
  _release_poi_iter(&v->data);
  lru_remove(poi_mru_, poi_lru_, v);
  v->data.state = 0;
  poi_free_.push_back(v);
  return true;
}

CMeshCache::PoiNode* CMeshCache::take_poi_node() {
  if (poi_free_.empty()) evict_poi();
  if (poi_free_.empty()) return nullptr;
  PoiNode* n = poi_free_.back();
  poi_free_.pop_back();
  clear_poi_node(n);
  return n;
}

// data.mesh must be set first and must not be indexed yet, or the older node would stay listed
// without an index entry.
void CMeshCache::insert_map(MapNode* n) {
  map_index_[n->data.mesh] = n;
  lru_insert(map_mru_, map_lru_, n);
}

// id must equal the iterator's own id, because evict_poi erases the entry by that one.
void CMeshCache::insert_poi(PoiNode* n, const SdbPoiMeshId_t& id) {
  lru_insert(poi_mru_, poi_lru_, n);
  poi_index_[id] = n;
}

// The find functions do not change the recency order, so a caller that uses a node has to touch
// it.
void CMeshCache::touch(MapNode* n) { lru_touch(map_mru_, map_lru_, n); }
void CMeshCache::touch(PoiNode* n) { lru_touch(poi_mru_, poi_lru_, n); }
