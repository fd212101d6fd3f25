// Course display cache: one map database course display iterator per course
// and mesh level, reused while the area to draw lies strictly inside the
// area the iterator was built for. All operations run under the cache's own
// mutex (g_wd_cus_mtx), map database calls included.
//
// Call order: wd_cache_cus_init (start-up) -> per drawn course:
// wd_cache_cus_refer, iterate the copy, wd_cache_cus_release -> ...
// -> wd_cache_cus_uninit (shutdown).
//
// A record rebuilt while another caller still holds a copy of it is not
// released at once: its release waits until the course's count is back at 0.
#pragma once

#include <stdint.h>

#include <map>

#include "platform/bs/bs.h"
#include "platform/sdb/sdb.h"

enum { WD_CUS_LEVELS = 7 };

// One cached course: its reference count and one record per level 0..6.
struct WdCusDispIter_t {
  int32_t count;
  SdbCusDispIter_t iter[WD_CUS_LEVELS];
};

// Nothing uses it.
class CacheConjecture {
 public:
  CacheConjecture() {}
};

extern std::map<uint32_t, WdCusDispIter_t> g_wd_cus_map;

extern "C" {

extern BS_HANDLE g_wd_cus_mtx;  // -1 until wd_cache_cus_init

// Creates the cache's mutex (called by wd_init).
void wd_cache_cus_init(void);
// Copies out the course's record for the level, built for an area that
// strictly contains rect (built or rebuilt when needed), and counts one use.
// option goes to the map database unchanged. 0; -1 for a null argument, a
// level above 6 or no mutex.
int wd_cache_cus_refer(const uint32_t* course, unsigned char level, const GeoRect_t* rect, unsigned char option,
                       SdbCusDispIter_t* out);
// Ends one use of the course; a release without a matching refer drops the
// entry and releases its records. 0.
int wd_cache_cus_release(const uint32_t* course);
// Releases every cached record and destroys the mutex (called by wd_uninit).
int wd_cache_cus_uninit(void);
// True when a lies strictly inside b (equal edges are not inside).
bool wd_is_rect_a_in_rect_b(const GeoRect_t& a, const GeoRect_t& b);

}  // extern "C"
