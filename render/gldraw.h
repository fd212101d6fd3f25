// GL map layer functions called by the view controller's paint passes.
//
// Each takes the pass's parameter block first (built from the frame's view
// snapshot) and runs on the painting thread with the widget's GL context
// current, the perspective projection and the view camera loaded. They are
// listed in the order one frame calls them:
//   background: ground, face_line, subway
//   set_pickup_link(null, 0)
//   road: road, tmc_triangle (traffic on), course, pickup_link (whole zoom,
//         not following), course_charge (per stored course), lamp
//   text: exist_display_text, new_display_text, get_road_name
//   set_pickup_link(null, 0)
//   poi (scale step below 4 with POIs shown)
//   building
//   charge (per visible pile mesh)
//   points: mark, way_point, guide_point, tour_point, common_point, eeye,
//           user_eeye, avoid_area, search_point (screen projection),
//           guide_line, moving_line, moving_point, car
//   distance_text (screen projection)
//   special_link (tilted views only)
// The background and road layers (ground, face_line, subway, road,
// tmc_triangle) draw the provider's pre-triangulated geometry; the text
// layers (exist_display_text, new_display_text) place background texts and
// road names through the label grid (gldraw_text.cpp, gldraw_roadname.cpp);
// the route (gldraw_route.cpp), the points and icons (gldraw_points.cpp,
// gldraw_icon.cpp) and the highlights (gldraw_highlight.cpp) draw over them.
// user_eeye only reads its switch.
//
// Beside this header: the layers' GL state and cameras (gldraw_glstate.h),
// the atlas textures (gldraw_textures.h), visibility tests and placement of
// pre-triangulated geometry (gldraw_triangles.h), GBK strings
// (gldraw_gbk.h) and helpers nothing in a frame calls (gldraw_dormant.h).
#pragma once

#include <worldmap/export.h>
#include <stdint.h>

#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include "render/gl_draw_param.h"
#include <worldmap/pickup.h>
#include <worldmap/types.h>
#include "platform/sdb/sdb_types.h"
#include "render/utils_atlas.h"

struct CMapIterObj_t;
struct CPoiIterObj_t;
struct SdbChangingPileSpl_t;
struct wd_search_point_t;
struct PolylineTriangle_t;
struct wdLineTriangleInfo_t;
class CMapIter;
class PolylineMaker;

// The shared polyline maker of the route and search-point layers (painting
// thread only). The view controller creates and deletes it; null draws no
// route bands.
extern PolylineMaker* g_polyline_maker;

// Background.
int wd_gldraw_ground(glDrawParam_t* param, glm::tvec3<float> colour);
int wd_gldraw_face_line(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_subway(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
// Roads and route.
int wd_gldraw_road(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_tmc_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_course(glDrawParam_t* param, std::list<CMapIterObj_t>* list, wd_pick_up_info* pickup, int traffic);
int wd_gldraw_pickup_link(glDrawParam_t* param, std::list<CMapIterObj_t>* list, wd_pick_up_info* pickup);
int wd_gldraw_set_pickup_link(CMapIter* iter, int road_index);
int wd_gldraw_course_charge(glDrawParam_t* param, uint32_t* course_id, int count);
int wd_gldraw_lamp(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
// Texts and road names.
int wd_gldraw_exist_display_text(glDrawParam_t* param, std::list<CMapIterObj_t>* roads,
                                 std::list<CMapIterObj_t>* texts, bgtext_pickup_info_t* info);
int wd_gldraw_new_display_text(glDrawParam_t* param, std::list<CMapIterObj_t>* roads,
                               std::list<CMapIterObj_t>* texts, bgtext_pickup_info_t* info);
// Copies the picked road's name (at most 65 bytes with the terminator).
int wd_gldraw_get_road_name(char* name);
// One label pass over the texts of priority [first_prio, end_prio): pass 0
// places the texts shown last frame, any other pass the new and rejected
// ones; first_call with pass 0 empties the label batches; draw draws them.
int wd_gldraw_bg_texts(glDrawParam_t* param, std::list<CMapIterObj_t>* list, short first_prio, short end_prio,
                       int pass, bool first_call, bgtext_pickup_info_t* info, bool draw);
// The road names and numbers of a pass (exist: the ones shown last frame);
// the new pass draws the road-name batches. -1 for an empty list.
int wd_gldraw_road_name(glDrawParam_t* param, std::list<CMapIterObj_t>* list, bool exist);
// 0 when (iter, road) is the picked link stored by wd_gldraw_set_pickup_link.
int wd_gldraw_is_puckup_link(CMapIter* iter, int road_index);
// POIs, buildings, charging piles.
int wd_gldraw_poi(glDrawParam_t* param, std::list<CPoiIterObj_t>* list, poi_pickup_info_t* info);
int wd_gldraw_building(glDrawParam_t* param);
int wd_gldraw_charge(glDrawParam_t* param, std::vector<SdbChangingPileSpl_t>* piles, wd_pickup_charge_info_t* info);
// Points and icons.
int wd_gldraw_mark(glDrawParam_t* param);
int wd_gldraw_way_point(glDrawParam_t* param);
int wd_gldraw_guide_point(glDrawParam_t* param);
int wd_gldraw_tour_point(glDrawParam_t* param);
int wd_gldraw_common_point(glDrawParam_t* param);
int wd_gldraw_eeye(glDrawParam_t* param);
WM_EXPORT int wd_gldraw_user_eeye(glDrawParam_t* param);
int wd_gldraw_avoid_area(glDrawParam_t* param);
int wd_gldraw_search_point(glDrawParam_t* param, wd_search_point_t* point, bool& hit);
int wd_gldraw_guide_line(glDrawParam_t* param);
int wd_gldraw_moving_line(glDrawParam_t* param);
int wd_gldraw_moving_point(glDrawParam_t* param);
int wd_gldraw_car(glDrawParam_t* param);
int wd_gldraw_distance_text(glDrawParam_t* param);
int wd_gldraw_special_link(glDrawParam_t* param);
// The picked road's name (GBK), copied out by wd_gldraw_get_road_name.
extern char g_gldraw_roadname[65];
