// Charging-pile cache: the pile lists of recently drawn meshes, in world
// pixels at scale step 1, least recently used first out (capacity 5, grown
// by 5 whenever a new mesh finds the least recent entry lent). Its own
// mutex guards it: updates come from host threads, loans and releases from
// the render thread's charging-pile pass.
//
// A lent list never changes: an update while a mesh is lent builds a fresh
// list for later loans and keeps the lent ones until the mesh's last loan
// is released. Pair every successful charge_refer with one charge_release
// of the same mesh and drop the pointer at the release.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

#include "data/mesh_ids.h"
#include "platform/bs/bs.h"
#include "platform/sdb/sdb_types.h"

struct cacheChargeData {
  SdbMeshId_t mesh;
  std::vector<SdbChangingPileSpl_t>* piles;  // the current list
  int32_t ref;
  cacheChargeData* less_recent;
  cacheChargeData* more_recent;
  std::vector<std::vector<SdbChangingPileSpl_t>*> retired;  // earlier lists still lent
};

class CacheCharge {
 public:
  CacheCharge();
  ~CacheCharge();
  CacheCharge(const CacheCharge&) = delete;
  CacheCharge& operator=(const CacheCharge&) = delete;

  // Lends the piles of the mesh, loading them when not cached: 0; -1 for a
  // null out.
  int charge_refer(SdbMeshId_t mesh, std::vector<SdbChangingPileSpl_t>** out);
  int charge_refer(uint32_t mesh, std::vector<SdbChangingPileSpl_t>** out);
  // Ends one loan of the mesh: 0.
  int charge_release(SdbMeshId_t mesh);
  int charge_release(uint32_t mesh);
  // Reloads the piles of a cached mesh: 0.
  int charge_update(const SdbMeshId_t* mesh);
  // Adds the piles of the ids to their cached (level-2) meshes: 0 when at
  // least one was added, else -1.
  int charge_update(const uint32_t* ids, int count);

  // Read-outs for tests.
  int capacity() const { return capacity_; }
  size_t size();
  bool cached(SdbMeshId_t mesh);

  // World pixels at scale step 1 of a position (truncated).
  static void to_pixels(int32_t lon, int32_t lat, int32_t* x, int32_t* y);

 private:
  void load(cacheChargeData* e, std::vector<SdbChangingPileSpl_t>* into);
  std::vector<SdbChangingPileSpl_t>* writable(cacheChargeData* e);
  void lru_insert(cacheChargeData* e);
  void lru_touch(cacheChargeData* e);
  void lru_remove(cacheChargeData* e);
  static void free_entry(cacheChargeData* e);

  std::map<SdbMeshId_t, cacheChargeData*, MeshIdCompare<SdbMeshId_t>> index_;
  cacheChargeData* least_recent_ = nullptr;
  cacheChargeData* most_recent_ = nullptr;
  int32_t capacity_ = 5;
  BS_HANDLE lock_ = 0;
};
