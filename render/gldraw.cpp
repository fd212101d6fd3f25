// Layer functions: stand-ins that draw nothing until the layers land.
#include "render/gldraw.h"

int wd_gldraw_ground(glDrawParam_t*, glm::tvec3<float>) { return 0; }
int wd_gldraw_face_line(glDrawParam_t*, std::list<CMapIterObj_t>*) { return 0; }
int wd_gldraw_subway(glDrawParam_t*, std::list<CMapIterObj_t>*) { return 0; }
int wd_gldraw_road(glDrawParam_t*, std::list<CMapIterObj_t>*) { return 0; }
int wd_gldraw_tmc_triangle(glDrawParam_t*, std::list<CMapIterObj_t>*) { return 0; }
int wd_gldraw_course(glDrawParam_t*, std::list<CMapIterObj_t>*, wd_pick_up_info*, int) { return 0; }
int wd_gldraw_pickup_link(glDrawParam_t*, std::list<CMapIterObj_t>*, wd_pick_up_info*) { return 0; }
int wd_gldraw_set_pickup_link(CMapIter*, int) { return 0; }
int wd_gldraw_course_charge(glDrawParam_t*, uint32_t*, int) { return 0; }
int wd_gldraw_lamp(glDrawParam_t*, std::list<CMapIterObj_t>*) { return 0; }
int wd_gldraw_exist_display_text(glDrawParam_t*, std::list<CMapIterObj_t>*, std::list<CMapIterObj_t>*,
                                 bgtext_pickup_info_t*) {
  return 0;
}
int wd_gldraw_new_display_text(glDrawParam_t*, std::list<CMapIterObj_t>*, std::list<CMapIterObj_t>*,
                               bgtext_pickup_info_t*) {
  return 0;
}
int wd_gldraw_get_road_name(char* name) {
  if (name) name[0] = 0;
  return 0;
}
int wd_gldraw_poi(glDrawParam_t*, std::list<CPoiIterObj_t>*, poi_pickup_info_t*) { return 0; }
int wd_gldraw_building(glDrawParam_t*) { return 0; }
int wd_gldraw_charge(glDrawParam_t*, std::vector<SdbChangingPileSpl_t>*, wd_pickup_charge_info_t*) { return 0; }
int wd_gldraw_mark(glDrawParam_t*) { return 0; }
int wd_gldraw_way_point(glDrawParam_t*) { return 0; }
int wd_gldraw_guide_point(glDrawParam_t*) { return 0; }
int wd_gldraw_tour_point(glDrawParam_t*) { return 0; }
int wd_gldraw_common_point(glDrawParam_t*) { return 0; }
int wd_gldraw_eeye(glDrawParam_t*) { return 0; }
int wd_gldraw_user_eeye(glDrawParam_t*) { return 0; }
int wd_gldraw_avoid_area(glDrawParam_t*) { return 0; }
int wd_gldraw_search_point(glDrawParam_t*, wd_search_point_t*, bool& hit) {
  hit = false;
  return -1;
}
int wd_gldraw_guide_line(glDrawParam_t*) { return 0; }
int wd_gldraw_moving_line(glDrawParam_t*) { return 0; }
int wd_gldraw_moving_point(glDrawParam_t*) { return 0; }
int wd_gldraw_car(glDrawParam_t*) { return 0; }
int wd_gldraw_distance_text(glDrawParam_t*) { return 0; }
int wd_gldraw_special_link(glDrawParam_t*) { return 0; }
int wd_gldraw_texture_resource_init() { return 0; }
int wd_gldraw_textrue_resource_rebind() { return 0; }
