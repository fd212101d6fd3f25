/*
 * Answers the mesh and course display calls with arithmetic and counters instead of map data. A
 * rectangle becomes a first mesh with column and row counts, and a mesh id turns back into its
 * square. Each refer logs its area and, unless told to fail, hands out a fresh handle, which
 * release logs again so that tests can pair the two.
 */
#include "tests/data/course_cache/fake_course_db.h"

#include <string.h>

FakeCourseDb g_fake_db;

namespace {

// Rounds down for negative values as well: -1 gives -(1000 / 1000) = -1, where plain division
// would give 0.
int32_t cell(int32_t v) { return v >= 0 ? v / 1000 : -((-v + 999) / 1000); }

}  // namespace

extern "C" {

int sdb_get_mesh_id_list(SDB_LEVEL_en level, const GeoRect_t* rect, SdbMeshId_t* first, uint16_t* columns,
                         uint16_t* rows) {
  memset(first, 0, sizeof *first);
  first->level = static_cast<uint32_t>(level) & 7;
  first->x = static_cast<uint32_t>(cell(rect->min_lon)) & 0x1FFF;
  first->y = static_cast<uint32_t>(cell(rect->min_lat)) & 0x1FFF;
  *columns = static_cast<uint16_t>(cell(rect->max_lon) - cell(rect->min_lon) + 1);
  *rows = static_cast<uint16_t>(cell(rect->max_lat) - cell(rect->min_lat) + 1);
  return 0;
}

int sdb_get_mesh_rect(const SdbMeshId_t* mesh, GeoRect_t* rect) {
  rect->min_lon = static_cast<int32_t>(mesh->x) * 1000;
  rect->min_lat = static_cast<int32_t>(mesh->y) * 1000;
  rect->max_lon = rect->min_lon + 1000;
  rect->max_lat = rect->min_lat + 1000;
  return 0;
}

int sdb_cus_disp_refer(const uint32_t* course, uint8_t level, const GeoRect_t* rect, uint8_t option,
                       SdbCusDispIter_t* iter) {
  ++g_fake_db.refers;
  g_fake_db.refer_areas.push_back(*rect);
  // The call is already counted and logged by now, and the iterator stays untouched on failure.
  if (g_fake_db.fail_refer) return -1;
  iter->course = *course;
  iter->level = level;
  iter->option = option;
  iter->handle = g_fake_db.next_handle++;
  iter->area = *rect;
  iter->valid = 1;
  return 0;
}

int sdb_cus_disp_release(SdbCusDispIter_t* iter) {
  ++g_fake_db.releases;
  g_fake_db.released_handles.push_back(iter->handle);
  return 0;
}

}  // extern "C"
