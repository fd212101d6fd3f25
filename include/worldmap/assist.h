// Records of the assist information the host hands to the engine (courses,
// way, avoid, guide, common-use and tour points, the traffic camera) and
// their capacities. Usable from C.
#pragma once

#include <stdint.h>

#include <worldmap/types.h>

enum {
  WD_CUS_MAX = 5,
  WD_WAY_POINT_MAX = 10,
  WD_AVOID_POINT_MAX = 3,
  WD_GUIDE_POINT_MAX = 10,
  WD_COMMON_USE_POINT_MAX = 6,
  WD_TOUR_POINT_MAX = 10,
  WD_TOUR_NAME_SIZE = 256,
};

typedef struct wd_cus_info {
  uint32_t id;       // course id
  uint32_t pattern;  // display pattern of the course
} wd_cus_info;

// Way points and avoid points.
typedef struct wd_way_point {
  GeoLocation_t pos;
  int8_t kind;
  int8_t flag;  // selects the icon set
} wd_way_point;

typedef struct wd_guide_point_info {
  uint32_t flag;  // drawn when not 0
  GeoLocation_t pos;
} wd_guide_point_info;

typedef struct wd_common_use_point_info_t {
  uint32_t type;  // 0 to 5
  GeoLocation_t pos;
} wd_common_use_point_info_t;

typedef struct wd_tour_point {
  LinkId_t link;
  GeoLocation_t pos;
  char name[WD_TOUR_NAME_SIZE];  // zero-terminated
} wd_tour_point;

typedef struct wd_Eeye_info_t {
  GeoLocation_t pos;
} wd_Eeye_info_t;
