// Positioning (map matching) library: the stand-in for the head unit's
// positioning service.
//
// Contract:
//  - NIT_PlugInMatchInfo(user, callback) registers a map-matching callback.
//    From then on the library calls callback(user, record) on a delivery
//    thread of its own for every match record, until NIT_PlugOutMatchInfo is
//    called with the same pair. Up to NIT_MAX_LISTENERS pairs may be
//    registered; registering a pair twice keeps one registration. Returns 0,
//    or -1 for a null callback or a full table.
//  - NIT_PlugOutMatchInfo(user, callback) removes the pair and returns only
//    when no call of it is in flight, so the user data may be freed right
//    after it. Called from within the callback itself it does not wait.
//    Returns 0, or -1 when the pair was not registered.
//  - The record handed to a callback is valid for the call only.
//  - NIT_GetEstimatedData(out) copies the latest position estimate (the last
//    record delivered or the one set as the estimate). Returns 0, or -1 when
//    there is no estimate yet or out is null (out is then zero-filled when
//    not null).
//  - Records come from the feed of platform/nit/nit_test_control.h (tests,
//    the demo host); the engine never includes that header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NIT_MAX_LISTENERS = 8,
  NIT_MATCH_COURSE_COUNT = 5,
  NIT_MATCH_COURSE_OFFSET = 392,   // first course cursor record
  NIT_MATCH_COURSE_STRIDE = 108,   // distance between course records
  NIT_MATCH_COURSE_CURSOR = 92,    // bytes of each record that hold a cursor
};

// One map-matching result, 924 bytes. The five course records start at byte
// 392 with a stride of 108; each begins with a 92-byte course cursor of the
// map database (word 0 = course id). The last one ends at byte 916, so the
// records are reached through NIT_MatchCourseCursor, not as an array.
typedef struct NIT_MatchResult_t {
  uint32_t serial;            // 0: numbers the deliveries; not a change
  uint8_t reserved0[16];      // 4
  int32_t lon;                // 20: 1/2560 arc-second; lon and lat both 0 = no position
  int32_t lat;                // 24
  int16_t heading;            // 28: degrees
  uint8_t reserved1[362];     // 30
  uint8_t course[532];        // 392: course records, see above
} NIT_MatchResult_t;

typedef int (*NIT_MatchNotify_t)(void* user, NIT_MatchResult_t* result);

int NIT_PlugInMatchInfo(void* user, NIT_MatchNotify_t callback);
int NIT_PlugOutMatchInfo(void* user, NIT_MatchNotify_t callback);
int NIT_GetEstimatedData(NIT_MatchResult_t* out);

// The i-th (0..4) course cursor of a record, NIT_MATCH_COURSE_CURSOR bytes.
static inline uint8_t* NIT_MatchCourseCursor(NIT_MatchResult_t* r, int i) {
  return (uint8_t*)r + NIT_MATCH_COURSE_OFFSET + (size_t)i * NIT_MATCH_COURSE_STRIDE;
}

#ifdef __cplusplus
}
static_assert(sizeof(NIT_MatchResult_t) == 924, "NIT_MatchResult_t is 924 bytes");
static_assert(offsetof(NIT_MatchResult_t, lon) == 20, "longitude at 20");
static_assert(offsetof(NIT_MatchResult_t, lat) == 24, "latitude at 24");
static_assert(offsetof(NIT_MatchResult_t, heading) == 28, "heading at 28");
static_assert(offsetof(NIT_MatchResult_t, course) == NIT_MATCH_COURSE_OFFSET, "courses at 392");
static_assert(NIT_MATCH_COURSE_OFFSET + (NIT_MATCH_COURSE_COUNT - 1) * NIT_MATCH_COURSE_STRIDE +
                      NIT_MATCH_COURSE_CURSOR <= 924,
              "the last course cursor fits the record");
#endif
