// One node cache of the data provider: preallocated map and POI nodes, an
// index per kind, least-recently-used order, free lists, pinning and
// eviction.
//
// Call order: init (once: node counts, eviction hook) -> find / take /
// insert / touch per request -> drop (empties it and allocates it afresh)
// -> destruction. Every method REQUIRES the provider mutex.
//
// A node is free (on its free list) or cached (in the index and in the LRU
// list). Pinned nodes (pin > 0: lent to a paint, or held by the worker while
// it works outside the mutex) are never evicted; eviction takes the least
// recent unpinned node and tells the hook before it resets it. Taking a
// node never allocates. A drop frees every node; POI iterators still lent
// then stay with their borrowers as orphans until release_orphan.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

#include "data/cmap_iter.h"
#include "data/cpoi_iter.h"
#include "data/mesh_ids.h"
#include "platform/sdb/sdb_types.h"

// The provider's caches, one of each kind.
enum CacheKind : int32_t {
  CACHE_DISPLAY = 0,   // every mesh lent to the view, in local and in terminal mode
  CACHE_TERMINAL = 1,  // configured and allocated, never filled
  CACHE_SERVICE = 2,   // meshes packed for remote terminals
  CACHE_KINDS = 3,
};

// The terminal fetch of one layer of a display-cache mesh:
//
//   NONE --check--> QUEUED --the host takes it--> SENT --result--> RECEIVED
//    ^  ^             |                             |  \--no layer--> ABSENT
//    |  |             | link down, evicted,         |
//    |  +-------------+ out of view, dropped -------+
//    +-- incomplete answer, refused result, time-out (a retry is due later;
//        ABSENT once the attempts run out)
// The values are the stored words.
enum LayerState : uint32_t {
  LAYER_NONE = 0,
  LAYER_QUEUED = 1,
  LAYER_RECEIVED = 2,
  LAYER_ABSENT = 3,
  LAYER_SENT = 4,
};

// Local request state of a cached map mesh.
enum MeshReqState : int32_t {
  MESH_REQ_NONE = 0,    // nothing asked yet: the next check queues the local request
  MESH_REQ_QUEUED = 1,  // the local map request is queued
  MESH_REQ_DONE = 2,    // the local listing is done; terminal layers may be asked
};

// Service side: the packed layers of one block.
struct SvcLayer_t {
  int32_t layer_count;
  SdbBufPtr_t layer[3];
};

// Terminal fetch state of one layer of a cached mesh.
struct LayerRecord_t {
  uint32_t serial;
  LayerState state;
  uint8_t retry;       // incomplete answer seen: ask with the long form
  uint8_t attempts;    // failed answers in a row
  uint8_t waiting;     // a retry is due at not_before
  uint32_t not_before;
};

// One block of a cached map mesh.
struct DBMapBlock_t {
  // The iterator (owned; touched by the worker only) and the record as the
  // paint borrows it, published under the mutex.
  CMapPair_t lent = {nullptr, {}};
  uint8_t has_data = 0;      // the published record holds road or background data
  uint8_t merged = 0;        // bit n: layer n merged
};

// Received layers of one block, not yet taken by the worker.
struct DBStagedBlock_t {
  SdbBufPtr_t layer[3];
};

struct DBMapIter_t {
  SdbMeshId_t mesh;
  std::map<SdbMeshBlkId_t, DBMapBlock_t, MeshBlkIdCompare> blocks;
  std::map<SdbMeshBlkId_t, SvcLayer_t, MeshBlkIdCompare> svc_blocks;
  std::map<SdbMeshBlkId_t, DBStagedBlock_t, MeshBlkIdCompare> staged;
  int32_t has_data;
  int32_t layer_count;
  LayerRecord_t layer[3];
  uint32_t pack_flags;
  int32_t snapshot;
  int32_t pin;
  MeshReqState req_state;
  uint32_t enum_stamp;  // the request enumeration that last wanted it
};

struct DBPoiIter_t {
  CPoiIter* iter;
  int32_t state;
  SdbBufPtr_t buf;
  int32_t pin;
};

namespace lru {
template <typename T>
struct Node {
  T data;
  Node* more_recent;
  Node* less_recent;
};
}  // namespace lru

class CMeshCache {
 public:
  typedef lru::Node<DBMapIter_t> MapNode;
  typedef lru::Node<DBPoiIter_t> PoiNode;
  // Told of a map mesh about to be evicted, while its node still holds it.
  typedef void (*EvictHook)(void* ctx, SdbMeshId_t mesh);

  CMeshCache() = default;
  ~CMeshCache();
  CMeshCache(const CMeshCache&) = delete;
  CMeshCache& operator=(const CMeshCache&) = delete;

  // Sets the node counts and allocates the nodes (none of a kind whose
  // count is not positive).
  void init(int map_nodes, int poi_nodes, EvictHook on_evict, void* ctx);
  int map_nodes() const { return map_count_; }
  int poi_nodes() const { return poi_count_; }

  MapNode* find_map(SdbMeshId_t mesh) const;
  PoiNode* find_poi(const SdbPoiMeshId_t& id) const;
  size_t map_size() const { return map_index_.size(); }
  bool any_map_pinned() const;
  // Every cached map node, in mesh order. f must not insert or evict.
  template <class F>
  void for_each_map(const F& f) const {
    for (auto& kv : map_index_) f(kv.second);
  }

  // A free map node, reset; when none is free the least recent node that is
  // neither pinned nor stamped with protect_stamp (0: none) is evicted for
  // it. Null when every node is taken.
  MapNode* take_map_node(uint32_t protect_stamp);
  // A free POI node, cleared, evicting the least recent unpinned one when
  // none is free; null when every node is pinned.
  PoiNode* take_poi_node();
  // Caches a taken node under its mesh id, at the most-recent end.
  void insert_map(MapNode* n);
  void insert_poi(PoiNode* n, const SdbPoiMeshId_t& id);
  // Gives a taken POI node back unused.
  void give_back(PoiNode* n) { poi_free_.push_back(n); }
  // Removes a cached map mesh as an eviction does, without telling the
  // eviction hook; false (nothing done) when it is absent or pinned.
  bool remove_map(SdbMeshId_t mesh);
  // Deletes a POI node's iterator and releases its buffer (the node's data
  // only: its index entry and list place are the caller's).
  static void _release_poi_iter(DBPoiIter_t* d);
  // Moves a cached node to the most-recent end.
  void touch(MapNode* n);
  void touch(PoiNode* n);

  // Drops every node and allocates the cache afresh; lent (pinned) POI
  // iterators become orphans.
  void drop();
  // True when iter is an orphan of a drop; the last borrower's release
  // deletes it.
  bool release_orphan(CPoiIter* iter);

 private:
  void alloc();
  void free_nodes(bool keep_lent);
  bool evict_map(uint32_t protect_stamp);
  bool evict_poi();
  static void reset_map_node(MapNode* n);
  // Takes the node of mesh out of the index and the recency list and frees it.
  void unlink_map(MapNode* n, SdbMeshId_t mesh);
  static void free_map_node_data(MapNode* n);

  // Fixed after init.
  int32_t map_count_ = 0;
  int32_t poi_count_ = 0;
  EvictHook on_evict_ = nullptr;
  void* evict_ctx_ = nullptr;

  // Guarded by the provider mutex.
  std::map<SdbMeshId_t, MapNode*, MeshIdCompare<>> map_index_;
  std::map<SdbPoiMeshId_t, PoiNode*, MeshPoiIdCompare> poi_index_;
  MapNode* map_nodes_ = nullptr;
  PoiNode* poi_nodes_ = nullptr;
  MapNode* map_mru_ = nullptr;
  MapNode* map_lru_ = nullptr;
  PoiNode* poi_mru_ = nullptr;
  PoiNode* poi_lru_ = nullptr;
  std::vector<MapNode*> map_free_;
  std::vector<PoiNode*> poi_free_;
  std::map<CPoiIter*, int32_t> poi_orphans_;  // lent POI iterators of a dropped cache, by borrowers left
};
