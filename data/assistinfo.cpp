// Assist-information store: fixed arrays under one mutex.
#include "data/assistinfo.h"

#include <string.h>

#include "platform/bs/bs.h"

extern "C" {

// -1 means that no mutex exists; the functions below then run without locking.
BS_HANDLE g_assistinfo_mtx = -1;

// Guarded by g_assistinfo_mtx.
wd_cus_info g_cusId[WD_CUS_MAX];
// The setters keep this and the other counts within their arrays' capacities, and the getters copy
// that many records without checking again.
unsigned g_cus_num;
wd_way_point g_waypoints[WD_WAY_POINT_MAX];
int g_waypoints_cnt;
wd_way_point g_avoidpoints[WD_AVOID_POINT_MAX];
int g_avoidpoints_cnt;
wd_guide_point_info g_guidepoints[WD_GUIDE_POINT_MAX];
unsigned g_guidepoints_num;
wd_common_use_point_info_t g_common_use_points[WD_COMMON_USE_POINT_MAX];
int g_common_use_points_cnt;
wd_tour_point g_tourpoint[WD_TOUR_POINT_MAX];
int g_tourpoint_cnt;
wd_Eeye_info_t g_Eeye_point;
GeoLocation_t g_guide_line_pos;
LinkId_t g_tourshape_linkid;

// Plain int, read and written without the lock.
int g_guide_line_option;

}  // extern "C"

std::vector<GeoLocation_t> g_tourshape_list;  // Guarded by g_assistinfo_mtx.

namespace {

// Holds the store's mutex for a scope. Whether there is a mutex is decided once, on construction,
// so the destructor unlocks exactly when the constructor locked.
class AssistLock {
 public:
  AssistLock() : held_(g_assistinfo_mtx != -1) {
    if (held_) bs_mutex_lock(g_assistinfo_mtx);
  }
  ~AssistLock() {
    if (held_) bs_mutex_unlock(g_assistinfo_mtx);
  }
  AssistLock(const AssistLock&) = delete;
  AssistLock& operator=(const AssistLock&) = delete;

 private:
  bool held_;
};

// The number of records to take from a host array: none for a null array
// or a negative count, at most the capacity.
int take(const void* points, long long count, int cap) {
  if (!points || count <= 0) return 0;
  return count > cap ? cap : static_cast<int>(count);
}

// Copies at most cap records and returns how many, which becomes the stored count. Records of dst
// past that number keep their old contents; readers must go by the count. The wide count type lets
// both int and unsigned callers pass theirs without a change of sign.
template <typename T>
int store(const T* points, long long count, T* dst, int cap) {
  int n = take(points, count, cap);
  if (n > 0) memcpy(dst, points, sizeof(T) * static_cast<size_t>(n));
  return n;
}

}  // namespace

// Bit 15 of road is ignored: 0x8005 and 0x0005 name the same road if mesh and blk agree.
bool wd_link_id_equal(const LinkId_t& a, const LinkId_t& b) {
  return a.mesh == b.mesh && (a.road & 0x7FFF) == (b.road & 0x7FFF) && a.blk == b.blk;
}

extern "C" {

int wd_assistinfo_init(void) {
  // A second call keeps the existing mutex. A failed creation still returns 0 and leaves the store
  // usable without a lock, so the result tells the caller nothing about locking.
  if (g_assistinfo_mtx == -1 && bs_mutex_create("wd_assist", &g_assistinfo_mtx) != 0) g_assistinfo_mtx = -1;
  return 0;
}

int wd_assistinfo_uninit(void) {
  // Destroys the mutex without taking it, so no other thread may be inside the store at this time.
  // The stored records survive, and a later init can create the mutex again.
  if (g_assistinfo_mtx != -1) bs_mutex_destroy(g_assistinfo_mtx);
  g_assistinfo_mtx = -1;
  return 0;
}

int wd_set_course(const wd_cus_info* courses, int count) {
  AssistLock lk;
  // Unlike the setters that only overwrite the records they receive, this one clears the whole
  // array first, so nothing of a longer earlier list remains.
  memset(g_cusId, 0, sizeof g_cusId);
  g_cus_num = static_cast<unsigned>(store(courses, count, g_cusId, WD_CUS_MAX));
  return 0;
}

int wd_get_course(wd_cus_info* out, unsigned* count) {
  AssistLock lk;
  // The count is output only and never read as the room in out, so the caller must provide space
  // for WD_CUS_MAX records. The other list getters work the same way with their own limits.
  if (out) memcpy(out, g_cusId, sizeof(wd_cus_info) * g_cus_num);
  if (count) *count = g_cus_num;
  return 0;
}

int wd_way_point_set(const wd_way_point* points, int count) {
  AssistLock lk;
  g_waypoints_cnt = store(points, count, g_waypoints, WD_WAY_POINT_MAX);
  return 0;
}

int wd_way_point_get(wd_way_point* out, int* count) {
  AssistLock lk;
  if (out) memcpy(out, g_waypoints, sizeof(wd_way_point) * static_cast<size_t>(g_waypoints_cnt));
  if (count) *count = g_waypoints_cnt;
  return 0;
}

int wd_avoid_point_set(const wd_way_point* points, int count) {
  AssistLock lk;
  g_avoidpoints_cnt = store(points, count, g_avoidpoints, WD_AVOID_POINT_MAX);
  return 0;
}

int wd_avoid_point_get(wd_way_point* out, int* count) {
  AssistLock lk;
  if (out) memcpy(out, g_avoidpoints, sizeof(wd_way_point) * static_cast<size_t>(g_avoidpoints_cnt));
  if (count) *count = g_avoidpoints_cnt;
  return 0;
}

int wd_guide_point_set(const wd_guide_point_info* points, unsigned count) {
  AssistLock lk;
  g_guidepoints_num = static_cast<unsigned>(store(points, count, g_guidepoints, WD_GUIDE_POINT_MAX));
  return 0;
}

int wd_guide_point_get(wd_guide_point_info* out, unsigned* count) {
  AssistLock lk;
  if (out) memcpy(out, g_guidepoints, sizeof(wd_guide_point_info) * g_guidepoints_num);
  if (count) *count = g_guidepoints_num;
  return 0;
}

int wd_common_use_point_set(const wd_common_use_point_info_t* points, int count) {
  AssistLock lk;
  g_common_use_points_cnt = store(points, count, g_common_use_points, WD_COMMON_USE_POINT_MAX);
  return 0;
}

int wd_common_use_point_get(wd_common_use_point_info_t* out, int* count) {
  // Without an output array the count is left untouched too, unlike in the other list getters.
  if (!out) return 0;
  AssistLock lk;
  // Without a count the caller could not tell how many records are valid, so the full capacity is
  // zeroed; out must have room for all of it.
  if (!count) {
    memset(out, 0, sizeof(wd_common_use_point_info_t) * WD_COMMON_USE_POINT_MAX);
    return 0;
  }
  memcpy(out, g_common_use_points, sizeof(wd_common_use_point_info_t) * static_cast<size_t>(g_common_use_points_cnt));
  *count = g_common_use_points_cnt;
  return 0;
}

int wd_tour_point_set(const wd_tour_point* points, int count) {
  AssistLock lk;
  // The count is clamped here rather than by store because a null array is treated differently:
  // null with a count of 3 stores three zeroed records, not none.
  int n = count <= 0 ? 0 : (count > WD_TOUR_POINT_MAX ? WD_TOUR_POINT_MAX : count);
  if (points) {
    memcpy(g_tourpoint, points, sizeof(wd_tour_point) * static_cast<size_t>(n));
    // Host names may fill the whole field, so the last byte is forced to zero to end the string.
    for (int i = 0; i < n; ++i) g_tourpoint[i].name[WD_TOUR_NAME_SIZE - 1] = '\0';
  } else {
    memset(g_tourpoint, 0, sizeof g_tourpoint);
  }
  g_tourpoint_cnt = n;
  return 0;
}

int wd_tour_point_get(wd_tour_point* out, int* count) {
  AssistLock lk;
  if (out) memcpy(out, g_tourpoint, sizeof(wd_tour_point) * static_cast<size_t>(g_tourpoint_cnt));
  if (count) *count = g_tourpoint_cnt;
  return 0;
}

int wd_Eeye_set(const wd_Eeye_info_t* point) {
  AssistLock lk;
  if (point) {
    g_Eeye_point = *point;
  } else {
    // Null resets only the position; the other fields keep their last values.
    g_Eeye_point.pos.lon = 0;
    g_Eeye_point.pos.lat = 0;
  }
  return 0;
}

int wd_Eeye_get(wd_Eeye_info_t* out) {
  AssistLock lk;
  if (out) *out = g_Eeye_point;
  return 0;
}

int wd_guide_line_pos_set(const GeoLocation_t* pos) {
  AssistLock lk;
  // A zero in either coordinate counts as no position, so (0, 5) is stored as (0, 0).
  if (pos && pos->lon != 0 && pos->lat != 0) {
    g_guide_line_pos = *pos;
  } else {
    g_guide_line_pos.lon = 0;
    g_guide_line_pos.lat = 0;
  }
  return 0;
}

int wd_guide_line_pos_get(GeoLocation_t* out) {
  AssistLock lk;
  if (out) *out = g_guide_line_pos;
  return 0;
}

int wd_guide_line_option_set(int option) {
  // Relaxed order keeps the value itself whole but does not order it against the data under the
  // mutex.
  __atomic_store_n(&g_guide_line_option, option, __ATOMIC_RELAXED);
  return 0;
}

int wd_guide_line_option_get(void) { return __atomic_load_n(&g_guide_line_option, __ATOMIC_RELAXED); }

int wd_tour_shapelist_get(const LinkId_t* link, std::vector<GeoLocation_t>* list) {
  if (!link || !list) return -1;
  AssistLock lk;
  // Only the shape of the link stored last is kept; for another link the result is -1 and *list
  // stays as it was.
  if (!wd_link_id_equal(*link, g_tourshape_linkid)) return -1;
  *list = g_tourshape_list;
  return 0;
}

int wd_tour_shapelist_set(const LinkId_t* link, const std::vector<GeoLocation_t>* list) {
  if (!link) return 0;
  AssistLock lk;
  // The same link again returns 0 and ignores the new list. A different link replaces both the
  // link and its shape under one lock, so a reader never gets one link with another's shape, and
  // returns -1: here that value means stored, not failed.
  if (wd_link_id_equal(*link, g_tourshape_linkid)) return 0;
  g_tourshape_linkid = *link;
  if (list) {
    g_tourshape_list = *list;
  } else {
    g_tourshape_list.clear();
  }
  return -1;
}

}  // extern "C"
