// Assist-information store: the route courses and host points drawn over
// the map (courses, way, avoid, guide, common-use and tour points, the
// traffic camera, the guide line) and a one-link cache of the tour link's
// shape. Everything is copied in and out by value under the mutex
// "wd_assist" (only the guide line option goes without it).
//
// Setters run on host threads, getters on the painting thread; each getter
// copies under the lock, so a reader never sees a half-written array. A
// stored count never exceeds its capacity, and a negative count stores
// nothing, so an output array of the capacity always receives whole records.
// Lock order: a view controller's "opengl_mtx" may be held when the store's
// mutex is taken, never the other way round.
#pragma once

#include <stdint.h>

#include <vector>

#include <worldmap/assist.h>
#include "platform/sdb/sdb_types.h"

extern "C" {

// Creates / destroys the store's mutex (wd_init / wd_uninit).
int wd_assistinfo_init(void);
int wd_assistinfo_uninit(void);

// Clears all five entries, then stores min(count, 5).
int wd_set_course(const wd_cus_info* courses, int count);
int wd_get_course(wd_cus_info* out /* [5] */, unsigned* count);
int wd_way_point_set(const wd_way_point* points, int count);
int wd_way_point_get(wd_way_point* out /* [10] */, int* count);
int wd_avoid_point_set(const wd_way_point* points, int count);
int wd_avoid_point_get(wd_way_point* out /* [3] */, int* count);
int wd_guide_point_set(const wd_guide_point_info* points, unsigned count);
int wd_guide_point_get(wd_guide_point_info* out /* [10] */, unsigned* count);
int wd_common_use_point_set(const wd_common_use_point_info_t* points, int count);
// With both outputs: copies out. With out but no count: clears all six
// entries of out. Without out: writes nothing.
int wd_common_use_point_get(wd_common_use_point_info_t* out /* [6] */, int* count);
// Null points zeroes all ten entries (callers pass null and 0 to clear).
int wd_tour_point_set(const wd_tour_point* points, int count);
int wd_tour_point_get(wd_tour_point* out /* [10] */, int* count);
// Null stores (0, 0).
int wd_Eeye_set(const wd_Eeye_info_t* point);
int wd_Eeye_get(wd_Eeye_info_t* out);
// Null, or a position with longitude or latitude 0, stores (0, 0).
int wd_guide_line_pos_set(const GeoLocation_t* pos);
int wd_guide_line_pos_get(GeoLocation_t* out);
// Without the mutex.
int wd_guide_line_option_set(int option);
int wd_guide_line_option_get(void);

// Tour shape cache (one link). get: when the id equals the cached one the
// list is emptied and receives a copy of the cached shape, 0; otherwise -1
// and the list is untouched. set: when the id equals the cached one nothing
// changes, 0; otherwise the id (all 8 bytes) and a copy of the list replace
// the cache, and the result is -1 (it means "stored").
int wd_tour_shapelist_get(const LinkId_t* link, std::vector<GeoLocation_t>* list);
int wd_tour_shapelist_set(const LinkId_t* link, const std::vector<GeoLocation_t>* list);

}  // extern "C"

// Equal when the 32-bit words, the low 15 bits of the first 16-bit words
// and the second 16-bit words are equal.
bool wd_link_id_equal(const LinkId_t& a, const LinkId_t& b);
