// Layer functions not built yet: stand-ins that draw nothing. The drawing
// base is in gldraw_base.cpp, the map geometry layers in gldraw_map.cpp.
#include "render/gldraw.h"
#include "themes/wd_theme.h"

int wd_gldraw_pickup_link(glDrawParam_t*, std::list<CMapIterObj_t>*, wd_pick_up_info*) { return 0; }
int wd_gldraw_set_pickup_link(CMapIter*, int) { return 0; }
int wd_gldraw_exist_display_text(glDrawParam_t*, std::list<CMapIterObj_t>*, std::list<CMapIterObj_t>*,
                                 bgtext_pickup_info_t*) {
  return 0;
}
int wd_gldraw_new_display_text(glDrawParam_t*, std::list<CMapIterObj_t>*, std::list<CMapIterObj_t>*,
                               bgtext_pickup_info_t*) {
  return 0;
}
// The user traffic-camera switch is read; nothing is drawn for it.
int wd_gldraw_user_eeye(glDrawParam_t*) {
  (void)world_map::wd_theme::is_user_EEye_enable();
  return 0;
}
int wd_gldraw_guide_line(glDrawParam_t*) { return 0; }
int wd_gldraw_moving_line(glDrawParam_t*) { return 0; }
int wd_gldraw_special_link(glDrawParam_t*) { return 0; }
