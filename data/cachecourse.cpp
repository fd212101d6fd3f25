// Course display cache over the map database's course display iterators.
#include "data/cachecourse.h"

#include <string.h>

#include <vector>

// Holds, per course, a use count and one database record for each level. A refer looks the course
// up, rebuilds the level's record if the wanted rectangle is not strictly inside its area, and
// hands out a copy; a release lowers the count. At count 0 the records stay cached for reuse and
// only the replaced ones, parked in g_retired, go back to the database. Both maps are used under
// one mutex, which must exist before refer or release does anything.
std::map<uint32_t, WdCusDispIter_t> g_wd_cus_map;

extern "C" {
BS_HANDLE g_wd_cus_mtx = -1;
}

namespace {

// Records replaced while their course was in use, released once the
// course's count is back at 0. Guarded by g_wd_cus_mtx.
std::map<uint32_t, std::vector<SdbCusDispIter_t>> g_retired;

bool area_empty(const GeoRect_t& r) { return r.min_lon == 0 && r.min_lat == 0 && r.max_lon == 0 && r.max_lat == 0; }

// An all-zero area marks a slot that holds nothing to give back, so the database is not called for
// it.
void release_record(SdbCusDispIter_t* rec) {
  if (!area_empty(rec->area)) sdb_cus_disp_release(rec);
}

void release_retired(uint32_t course) {
  auto it = g_retired.find(course);
  if (it == g_retired.end()) return;
  for (SdbCusDispIter_t& rec : it->second) release_record(&rec);
  g_retired.erase(it);
}

void release_entry(WdCusDispIter_t* e) {
  for (SdbCusDispIter_t& rec : e->iter) release_record(&rec);
}

// The union of rect and the rectangles of the level's meshes it touches.
GeoRect_t covering_area(unsigned char level, const GeoRect_t& rect) {
  GeoRect_t u = rect;
  SdbMeshId_t first;
  memset(&first, 0, sizeof first);
  uint16_t columns = 0, rows = 0;
  if (sdb_get_mesh_id_list(level, &rect, &first, &columns, &rows) != 0) return u;
  for (uint16_t r = 0; r < rows; ++r) {
    for (uint16_t c = 0; c < columns; ++c) {
      SdbMeshId_t mesh = first;
      // Mesh numbers wrap at 13 bits: with first.x 8190 the columns run 8190, 8191, 0.
      mesh.x = (first.x + c) & 0x1FFF;
      mesh.y = (first.y + r) & 0x1FFF;
      GeoRect_t m;
      if (sdb_get_mesh_rect(&mesh, &m) != 0) continue;
      if (m.min_lon < u.min_lon) u.min_lon = m.min_lon;
      if (m.min_lat < u.min_lat) u.min_lat = m.min_lat;
      if (m.max_lon > u.max_lon) u.max_lon = m.max_lon;
      if (m.max_lat > u.max_lat) u.max_lat = m.max_lat;
    }
  }
  return u;
}

class CusLock {
 public:
  CusLock() { bs_mutex_lock(g_wd_cus_mtx); }
  ~CusLock() { bs_mutex_unlock(g_wd_cus_mtx); }
  CusLock(const CusLock&) = delete;
  CusLock& operator=(const CusLock&) = delete;
};

}  // namespace

extern "C" {

void wd_cache_cus_init(void) {
  // The -1 test makes a repeated init harmless, and a failed create restores -1 so that the other
  // calls turn away.
  if (g_wd_cus_mtx == -1 && bs_mutex_create("", &g_wd_cus_mtx) != 0) g_wd_cus_mtx = -1;
}

bool wd_is_rect_a_in_rect_b(const GeoRect_t& a, const GeoRect_t& b) {
  // With b spanning 0 to 10 on both axes, a spanning 1 to 9 passes and 0 to 9 fails. An all-zero b
  // contains nothing, which is how an unbuilt record forces a build.
  return b.min_lon < a.min_lon && a.min_lon < b.max_lon && b.min_lat < a.min_lat && a.min_lat < b.max_lat &&
         a.max_lon < b.max_lon && a.max_lat < b.max_lat;
}

int wd_cache_cus_refer(const uint32_t* course, unsigned char level, const GeoRect_t* rect, unsigned char option,
                       SdbCusDispIter_t* out) {
  // The level indexes the seven records.
  if (!course || !rect || !out || level >= WD_CUS_LEVELS || g_wd_cus_mtx == -1) return -1;
  CusLock lk;
  WdCusDispIter_t entry;
  // A new course starts with count 0 and seven empty records; the entry is edited as a local copy
  // and written back below.
  memset(&entry, 0, sizeof entry);
  auto it = g_wd_cus_map.find(*course);
  if (it != g_wd_cus_map.end()) entry = it->second;
  SdbCusDispIter_t& rec = entry.iter[level];
  if (!wd_is_rect_a_in_rect_b(*rect, rec.area)) {
    if (!area_empty(rec.area)) {
      // A caller may still iterate its copy of the old record.
      if (entry.count > 0) {
        g_retired[*course].push_back(rec);
      } else {
        sdb_cus_disp_release(&rec);
      }
    }
    GeoRect_t area = covering_area(level, *rect);
    memset(&rec, 0, sizeof rec);
    // A failed build still counts as a use and returns 0, so the caller has to look at valid and
    // must release all the same.
    if (sdb_cus_disp_refer(course, level, &area, option, &rec) != 0) rec.valid = 0;
  }
  entry.count += 1;
  g_wd_cus_map[*course] = entry;
  *out = rec;
  return 0;
}

int wd_cache_cus_release(const uint32_t* course) {
  if (!course || g_wd_cus_mtx == -1) return 0;
  CusLock lk;
  auto it = g_wd_cus_map.find(*course);
  if (it == g_wd_cus_map.end()) return 0;
  it->second.count -= 1;
  // From count 1 a release gives 0: retired records go, current ones stay. One more gives -1, and
  // the whole entry is dropped.
  if (it->second.count <= 0) release_retired(*course);
  if (it->second.count < 0) {
    release_entry(&it->second);
    g_wd_cus_map.erase(it);
  }
  return 0;
}

int wd_cache_cus_uninit(void) {
  if (g_wd_cus_mtx == -1) return 0;
  {
    // The inner scope ends the lock before the mutex is destroyed.
    CusLock lk;
    for (auto& kv : g_wd_cus_map) {
      bs_assert(kv.second.count == 0);
      release_entry(&kv.second);
    }
    for (auto& kv : g_retired)
      for (SdbCusDispIter_t& rec : kv.second) release_record(&rec);
    g_retired.clear();
  }
  g_wd_cus_map.clear();
  bs_mutex_destroy(g_wd_cus_mtx);
  g_wd_cus_mtx = -1;
  return 0;
}

}  // extern "C"
