// POI mark library: the user's own marked places, the stand-in for the head
// unit's mark store. The store starts empty; the host adds marks.
//
// Contract (all calls are thread-safe):
//  - poi_mark_get_rec(max, buffer, &count) copies at most max records (and
//    at most POI_MARK_MAX) in insertion order into buffer, an array of
//    POI_MARK_REC_t, and stores the number copied in count. Returns 0, or -1
//    for a null buffer or count, or max < 0 (count is then 0 when given).
//  - poi_mark_add(rec) appends a copy of the record; returns its index, or
//    -1 when the store already holds POI_MARK_MAX records or rec is null.
//  - poi_mark_clear() empties the store.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/sdb/sdb_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { POI_MARK_MAX = 100, POI_MARK_NAME_SIZE = 256 };

// One mark, 760 bytes; the position starts at byte 20.
typedef struct POI_MARK_REC_t {
  uint32_t id;                    // 0
  uint32_t kind;                  // 4
  uint8_t reserved0[12];          // 8
  GeoLocation_t pos;              // 20
  char name[POI_MARK_NAME_SIZE];  // 28: zero-terminated
  uint8_t reserved1[476];         // 284
} POI_MARK_REC_t;

int poi_mark_get_rec(int max, POI_MARK_REC_t* buffer, int* count);
int poi_mark_add(const POI_MARK_REC_t* rec);
void poi_mark_clear(void);

#ifdef __cplusplus
}
static_assert(sizeof(POI_MARK_REC_t) == 760, "POI_MARK_REC_t is 760 bytes");
static_assert(offsetof(POI_MARK_REC_t, pos) == 20, "position at byte 20");
#endif
