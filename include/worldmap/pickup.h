// Pick-up records: what the layers picked under the view centre during the
// last paint. The host reads them with wd_mapwrapper_get_pickup_info and
// wd_mapwrapper_get_pickup_charge_info; their layouts are fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <worldmap/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WD_PICKUP_ROAD_NAME_SIZE = 65,
  WD_PICKUP_TEXT_NAME_SIZE = 260,
  WD_BGTEXT_NAME_SIZE = 262,
};

// 388 bytes, little-endian. Strings are zero-terminated GBK.
typedef struct wd_pick_up_info {
  char road_name[WD_PICKUP_ROAD_NAME_SIZE];  // road under the view centre
  uint8_t reserved0[19];                     // zero
  int32_t reserved1;                         // -1
  uint16_t text_type;                        // type of the picked background text
  uint8_t pad0[2];
  GeoLocation_t pick_pos;  // the view centre when the host read the record
  char text_name[WD_PICKUP_TEXT_NAME_SIZE];  // picked background text
  int32_t text_distance;                     // metres from the centre, -1 when none
  SdbPoiId_t picked_poi_id;
  GeoLocation_t poi_pos;
  int32_t poi_distance;  // metres from the centre, -1 when none
  uint8_t search_hit;    // the search point lies under the view centre
  uint8_t pad1[3];
} wd_pick_up_info;

// Nearest picked charging pile, 12 bytes.
typedef struct wd_pickup_charge_info_t {
  int32_t picked;  // 1 when a pile was picked
  int32_t pile_id;
  int32_t distance_sq;  // squared screen distance from the view centre
} wd_pickup_charge_info_t;

// Filled by the background-text passes: the label nearest to the view
// centre among those under it.
typedef struct bgtext_pickup_info_t {
  uint8_t picked;
  GeoLocation_t position;
  uint16_t type;
  char name[WD_BGTEXT_NAME_SIZE];  // zero-terminated; may be longer than text_name
  uint32_t distance_sq;            // squared world pixels at the view zoom from the centre
} bgtext_pickup_info_t;

// Filled by the POI pass.
typedef struct poi_pickup_info_t {
  uint8_t picked;
  SdbPoiId_t id;
  GeoLocation_t position;
  int32_t distance;
} poi_pickup_info_t;

// The search point the view draws (272 bytes): its position (a longitude of
// 0: none), the kind of result that picks its icon (0 to 11; 4 is a POI,
// drawn with the icon of its POI type), and the host's own bytes.
typedef struct wd_search_point_t {
  GeoLocation_t pos;
  uint32_t type;
  uint32_t poi_type;
  uint8_t data[256];
} wd_search_point_t;

#ifdef __cplusplus
}
static_assert(sizeof(wd_search_point_t) == 272, "wd_search_point_t is 272 bytes");
static_assert(offsetof(wd_search_point_t, type) == 8, "search point type at 8");
static_assert(sizeof(wd_pick_up_info) == 388, "wd_pick_up_info is 388 bytes");
static_assert(offsetof(wd_pick_up_info, reserved1) == 84, "reserved word at 84");
static_assert(offsetof(wd_pick_up_info, text_type) == 88, "text_type at 88");
static_assert(offsetof(wd_pick_up_info, pick_pos) == 92, "pick_pos at 92");
static_assert(offsetof(wd_pick_up_info, text_name) == 100, "text_name at 100");
static_assert(offsetof(wd_pick_up_info, text_distance) == 360, "text_distance at 360");
static_assert(offsetof(wd_pick_up_info, picked_poi_id) == 364, "picked_poi_id at 364");
static_assert(offsetof(wd_pick_up_info, poi_pos) == 372, "poi_pos at 372");
static_assert(offsetof(wd_pick_up_info, poi_distance) == 380, "poi_distance at 380");
static_assert(offsetof(wd_pick_up_info, search_hit) == 384, "search_hit at 384");
static_assert(sizeof(wd_pickup_charge_info_t) == 12, "wd_pickup_charge_info_t is 12 bytes");
#endif
