// Engine-wide value records: world-pixel points and rectangles, float points.
#pragma once

#include <stdint.h>

#include "platform/sdb/sdb_types.h"

#ifdef __cplusplus
extern "C" {
#endif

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
#endif
