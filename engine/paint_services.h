// What the view controller's paint calls outside itself, as one table of
// functions: the layer functions, the theme and font latches and colours,
// the atlas rebuild, the label grid, the map database look-ups, the
// charging-pile cache and the stored courses.
//
// The default table calls the engine's own functions. A test can install a
// table of its own (recording fakes) with wd_paint_set_services; null puts
// the default back. Install it while no paint runs.
#pragma once

#include <stdint.h>

#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include "render/gl_draw_param.h"
#include <worldmap/pickup.h>

struct CMapIterObj_t;
struct CPoiIterObj_t;
struct SdbChangingPileSpl_t;
struct wd_search_point_t;
class CMapIter;

typedef std::list<CMapIterObj_t> wd_map_list;
typedef std::list<CPoiIterObj_t> wd_poi_list;
typedef std::vector<SdbChangingPileSpl_t> wd_pile_list;

enum { WD_PAINT_MAX_COURSES = 5 };

struct wd_paint_services {
  // Layers (render/gldraw.h), in the order a frame calls them.
  int (*ground)(glDrawParam_t*, glm::tvec3<float>);
  int (*face_line)(glDrawParam_t*, wd_map_list*);
  int (*subway)(glDrawParam_t*, wd_map_list*);
  int (*set_pickup_link)(CMapIter*, int);
  int (*road)(glDrawParam_t*, wd_map_list*);
  int (*tmc_triangle)(glDrawParam_t*, wd_map_list*);
  int (*course)(glDrawParam_t*, wd_map_list*, wd_pick_up_info*, int);
  int (*pickup_link)(glDrawParam_t*, wd_map_list*, wd_pick_up_info*);
  int (*course_charge)(glDrawParam_t*, uint32_t*, int);
  int (*lamp)(glDrawParam_t*, wd_map_list*);
  int (*exist_display_text)(glDrawParam_t*, wd_map_list*, wd_map_list*, bgtext_pickup_info_t*);
  int (*new_display_text)(glDrawParam_t*, wd_map_list*, wd_map_list*, bgtext_pickup_info_t*);
  int (*get_road_name)(char*);
  int (*poi)(glDrawParam_t*, wd_poi_list*, poi_pickup_info_t*);
  int (*building)(glDrawParam_t*);
  int (*charge)(glDrawParam_t*, wd_pile_list*, wd_pickup_charge_info_t*);
  int (*mark)(glDrawParam_t*);
  int (*way_point)(glDrawParam_t*);
  int (*guide_point)(glDrawParam_t*);
  int (*tour_point)(glDrawParam_t*);
  int (*common_point)(glDrawParam_t*);
  int (*eeye)(glDrawParam_t*);
  int (*user_eeye)(glDrawParam_t*);
  int (*avoid_area)(glDrawParam_t*);
  int (*search_point)(glDrawParam_t*, wd_search_point_t*, bool&);
  int (*guide_line)(glDrawParam_t*);
  int (*moving_line)(glDrawParam_t*);
  int (*moving_point)(glDrawParam_t*);
  int (*car)(glDrawParam_t*);
  int (*distance_text)(glDrawParam_t*);
  int (*special_link)(glDrawParam_t*);
  int (*texture_rebind)();

  // Atlases rebuilt after a day/night change.
  int (*common_font_init)();
  int (*sky_bmp_init)();
  int (*distance_font_init)();

  // Theme and font latches; colours as 8-bit r, g, b, a.
  void (*lock_theme)();
  void (*unlock_theme)();
  void (*lock_font_theme)();
  void (*unlock_font_theme)();
  void (*background_colour)(uint8_t rgba[4]);
  void (*face_colour)(int face_class, uint8_t rgba[4]);

  // The global label grid.
  void (*stance_clear)(int w, int h);

  // Map database: scale step <-> mesh level (0 = found), mesh ids of a
  // rectangle (first id, columns, rows; 0 = found), distance in metres,
  // whether POIs are shown.
  int (*get_scale_level)(int step, int* level);
  int (*get_level_scale)(int level, int* first, int* last);
  int (*get_mesh_id_list)(int level, const GeoRect_t* rect, uint32_t* first, uint16_t* nx, uint16_t* ny);
  uint32_t (*calc_distance)(const GeoLocation_t* a, const GeoLocation_t* b);
  int (*has_disp_poi)();

  // Charging-pile cache: lend a mesh's piles (0 = lent) and return them.
  int (*charge_refer)(uint32_t mesh, wd_pile_list** piles);
  int (*charge_release)(uint32_t mesh);

  // Ids of the stored route courses (at most max); returns the count.
  int (*get_course_ids)(uint32_t* ids, int max);
};

// The table the paint uses (never null).
const wd_paint_services* wd_paint_services_get();
void wd_paint_set_services(const wd_paint_services* services);
// The default table.
const wd_paint_services* wd_paint_default_services();
