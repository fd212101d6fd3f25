// Basic position and rectangle records shared by the map database and the
// engine. Geographic values are in 1/2560 arc-second (degrees = v / 3600 / 2560).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GeoLocation_t {
  int32_t lon;  // 1/2560 arc-second
  int32_t lat;
} GeoLocation_t;

// All zero means empty.
typedef struct GeoRect_t {
  int32_t min_lon;
  int32_t min_lat;
  int32_t max_lon;
  int32_t max_lat;
} GeoRect_t;

// A POI id: two 32-bit words (4-byte aligned, so it packs at offset 364 of
// the host's pick-up record).
typedef struct SdbPoiId_t {
  uint32_t words[2];
} SdbPoiId_t;

// A course cursor of the map database (route drawing), 92 bytes; word 0 is
// the course id, the rest belongs to the map database.
typedef struct SdbCusCursor_t {
  uint32_t course_id;
  uint8_t data[88];
} SdbCusCursor_t;

#ifdef __cplusplus
}
static_assert(sizeof(SdbPoiId_t) == 8, "SdbPoiId_t is 8 bytes, 4-byte aligned");
static_assert(sizeof(SdbCusCursor_t) == 92, "SdbCusCursor_t is 92 bytes");
static_assert(sizeof(GeoLocation_t) == 8, "GeoLocation_t is two 32-bit words");
static_assert(sizeof(GeoRect_t) == 16, "GeoRect_t is four 32-bit words");
#endif
