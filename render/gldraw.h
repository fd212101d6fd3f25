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
// The functions here stand in for the layers: they draw nothing and return
// 0 (get_road_name gives an empty name, search_point reports no hit and -1).
#pragma once

#include <stdint.h>

#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/gl_draw_param.h"
#include "engine/pickup_info.h"

struct CMapIterObj_t;
struct CPoiIterObj_t;
struct SdbChangingPileSpl_t;
struct wd_search_point_t;
class CMapIter;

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
int wd_gldraw_user_eeye(glDrawParam_t* param);
int wd_gldraw_avoid_area(glDrawParam_t* param);
int wd_gldraw_search_point(glDrawParam_t* param, wd_search_point_t* point, bool& hit);
int wd_gldraw_guide_line(glDrawParam_t* param);
int wd_gldraw_moving_line(glDrawParam_t* param);
int wd_gldraw_moving_point(glDrawParam_t* param);
int wd_gldraw_car(glDrawParam_t* param);
int wd_gldraw_distance_text(glDrawParam_t* param);
int wd_gldraw_special_link(glDrawParam_t* param);
// Textures of the atlases (GL initialisation of a context, day/night switch).
int wd_gldraw_texture_resource_init();
int wd_gldraw_textrue_resource_rebind();
