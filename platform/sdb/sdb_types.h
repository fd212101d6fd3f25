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

#ifdef __cplusplus
}
static_assert(sizeof(GeoLocation_t) == 8, "GeoLocation_t is two 32-bit words");
static_assert(sizeof(GeoRect_t) == 16, "GeoRect_t is four 32-bit words");
#endif
