// Charging-pile cache.
#include "data/cache_charge.h"

#include <string.h>

#include "data/link_protocol.h"
#include "data/sdb_list_adapters.h"
#include "ground/cbs_mutex.h"
#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"

// Keeps one entry per mesh in a map and strings the same entries on a doubly linked list ordered
// by last use. A loan finds or loads the entry, moves it to the recent end and raises its count; a
// release lowers the count and, at zero, frees the lists that updates set aside meanwhile. Updates
// reload a mesh or append single piles, and change only meshes already cached. The list and
// loading helpers take no lock themselves and rely on their caller holding it.
CacheCharge::CacheCharge() { bs_mutex_create("", &lock_); }

// Frees every entry whatever its count, so all loans must have ended before the cache is
// destroyed.
CacheCharge::~CacheCharge() {
  for (auto& kv : index_) free_entry(kv.second);
  index_.clear();
  if (lock_) bs_mutex_destroy(lock_);
}

void CacheCharge::free_entry(cacheChargeData* e) {
  delete e->piles;
  for (auto* v : e->retired) delete v;
  delete e;
}

void CacheCharge::to_pixels(int32_t lon, int32_t lat, int32_t* x, int32_t* y) {
  MapUtils mu;
  const float zoom = (float)mu.scaleToZoom(1);
  *x = (int32_t)map_world_x(zoom, map_units_to_degrees(lon));
  *y = (int32_t)map_world_y(zoom, map_units_to_degrees(lat));
}

void CacheCharge::load(cacheChargeData* e, std::vector<SdbChangingPileSpl_t>* into) {
  into->clear();
  SdbList_t l = sdb_list_over(into);
  SdbMeshId_t mesh = e->mesh;
  sdb_get_charging_pile_list_by_mesh(&mesh, 1, &l);
  // The coordinates arrive in map units and are passed by value, so writing the pixels back over
  // them is sound.
  for (SdbChangingPileSpl_t& p : *into) to_pixels(p.x, p.y, &p.x, &p.y);
}

std::vector<SdbChangingPileSpl_t>* CacheCharge::writable(cacheChargeData* e) {
  if (e->ref <= 0) return e->piles;
  // Lent: later loans get a fresh list; the lent one stays as it is.
  auto* fresh = new std::vector<SdbChangingPileSpl_t>(*e->piles);
  // Each call on a lent entry retires one more list: two ids added to one lent mesh leave two,
  // freed when the count reaches 0.
  e->retired.push_back(e->piles);
  e->piles = fresh;
  return fresh;
}

void CacheCharge::lru_insert(cacheChargeData* e) {
  e->less_recent = most_recent_;
  e->more_recent = nullptr;
  if (most_recent_) most_recent_->more_recent = e;
  most_recent_ = e;
  if (!least_recent_) least_recent_ = e;
}

void CacheCharge::lru_remove(cacheChargeData* e) {
  // A missing neighbour means e sits at that end, so the end pointer moves instead. Removing the
  // sole entry leaves both ends null.
  if (e->more_recent) e->more_recent->less_recent = e->less_recent;
  else if (most_recent_ == e) most_recent_ = e->less_recent;
  if (e->less_recent) e->less_recent->more_recent = e->more_recent;
  else if (least_recent_ == e) least_recent_ = e->more_recent;
  e->less_recent = e->more_recent = nullptr;
}

void CacheCharge::lru_touch(cacheChargeData* e) {
  if (most_recent_ == e) return;
  lru_remove(e);
  lru_insert(e);
}

int CacheCharge::charge_refer(SdbMeshId_t mesh, std::vector<SdbChangingPileSpl_t>** out) {
  if (!out) return -1;
  CBSMutexGuard g(lock_);
  auto it = index_.find(mesh);
  if (it != index_.end()) {
    cacheChargeData* e = it->second;
    e->ref++;
    lru_touch(e);
    *out = e->piles;
    return 0;
  }
  cacheChargeData* e = new cacheChargeData;
  e->mesh = mesh;
  e->piles = new std::vector<SdbChangingPileSpl_t>();
  e->ref = 0;
  e->less_recent = e->more_recent = nullptr;
  load(e, e->piles);
  // With 5 meshes cached, a sixth evicts the least recent one if its count is 0. If that one is
  // lent, the capacity becomes 10 and nothing is freed, even when a more recent entry is idle.
  if ((int32_t)index_.size() >= capacity_) {
    cacheChargeData* victim = least_recent_;
    if (victim && victim->ref > 0) {
      capacity_ += 5;
    } else if (victim) {
      lru_remove(victim);
      // The erase reads the victim's mesh, so it must come before free_entry.
      index_.erase(victim->mesh);
      free_entry(victim);
    }
  }
  index_[mesh] = e;
  lru_insert(e);
  e->ref = 1;
  *out = e->piles;
  return 0;
}

int CacheCharge::charge_refer(uint32_t mesh, std::vector<SdbChangingPileSpl_t>** out) {
  return charge_refer(lnk_word_mesh(mesh), out);
}

int CacheCharge::charge_release(SdbMeshId_t mesh) {
  CBSMutexGuard g(lock_);
  auto it = index_.find(mesh);
  if (it == index_.end()) return 0;
  cacheChargeData* e = it->second;
  // A surplus release stops at 0; a negative count would make the next loan look idle and open to
  // eviction.
  if (e->ref > 0) e->ref--;
  if (e->ref == 0) {
    for (auto* v : e->retired) delete v;
    e->retired.clear();
  }
  return 0;
}

int CacheCharge::charge_release(uint32_t mesh) { return charge_release(lnk_word_mesh(mesh)); }

int CacheCharge::charge_update(const SdbMeshId_t* mesh) {
  if (!mesh) return 0;
  CBSMutexGuard g(lock_);
  auto it = index_.find(*mesh);
  if (it == index_.end()) return 0;
  cacheChargeData* e = it->second;
  if (e->ref > 0) {
    // load clears its target first, so a borrowed list must be swapped out before the reload.
    e->retired.push_back(e->piles);
    e->piles = new std::vector<SdbChangingPileSpl_t>();
  }
  load(e, e->piles);
  lru_touch(e);
  return 0;
}

int CacheCharge::charge_update(const uint32_t* ids, int count) {
  if (!ids || count <= 0) return -1;
  CBSMutexGuard g(lock_);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    SdbChargingPileDetail_t d;
    memset(&d, 0, sizeof d);
    if (sdb_get_charging_pile_detail(ids[i], &d) != 0) continue;
    GeoLocation_t pos = {d.lon, d.lat};
    SdbMeshId_t mesh;
    memset(&mesh, 0, sizeof mesh);
    if (sdb_get_mesh_id(2, &pos, &mesh) != 0) continue;
    auto it = index_.find(mesh);
    if (it == index_.end()) continue;
    SdbChangingPileSpl_t p;
    p.id = d.id;
    p.kind = d.kind;
    to_pixels(d.lon, d.lat, &p.x, &p.y);
    writable(it->second)->push_back(p);
    ++added;
  }
  return added ? 0 : -1;
}

size_t CacheCharge::size() {
  CBSMutexGuard g(lock_);
  return index_.size();
}

bool CacheCharge::cached(SdbMeshId_t mesh) {
  CBSMutexGuard g(lock_);
  return index_.find(mesh) != index_.end();
}
