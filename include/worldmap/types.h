// Value records of the host's interface: map positions and rectangles (in
// 1/2560 arc-second), road link and POI ids, world-pixel points and
// rectangles, float points.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The map database's position, rectangle, POI and road link records and its
// scale step, which the host's interface shares with the map database
// (the same definitions, under one guard, in both headers).
#ifndef WM_SHARED_MAP_RECORDS
#define WM_SHARED_MAP_RECORDS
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

// A road link id: the 32-bit word is the raw mesh id of the link's block,
// then the road's index in the block (bit 15: direction, not compared) and
// the block number.
typedef struct LinkId_t {
  uint32_t mesh;
  uint16_t road;
  uint16_t blk;
} LinkId_t;

typedef int32_t BDB_SCALE_en;
#endif  // WM_SHARED_MAP_RECORDS

// A point in Web-Mercator world pixels at some zoom (256 per tile, y grows
// southward); also used for screen positions.
typedef struct Location_t {
  int32_t x;
  int32_t y;
} Location_t;

typedef struct Rect_t {
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
} Rect_t;

typedef struct Point2D_t {
  float x;
  float y;
} Point2D_t;

#ifdef __cplusplus
}
static_assert(sizeof(Location_t) == 8, "Location_t layout");
static_assert(sizeof(Rect_t) == 16, "Rect_t layout");
static_assert(sizeof(Point2D_t) == 8, "Point2D_t layout");
static_assert(sizeof(GeoLocation_t) == 8, "GeoLocation_t is two 32-bit words");
static_assert(sizeof(GeoRect_t) == 16, "GeoRect_t is four 32-bit words");
static_assert(sizeof(SdbPoiId_t) == 8, "SdbPoiId_t is 8 bytes, 4-byte aligned");
static_assert(sizeof(LinkId_t) == 8, "LinkId_t is 8 bytes");
#endif
