// Layer functions not built yet: stand-ins that draw nothing. The drawing
// base is in gldraw_base.cpp, the map geometry layers in gldraw_map.cpp.
#include "render/gldraw.h"
#include "themes/wd_theme.h"

int wd_gldraw_pickup_link(glDrawParam_t*, std::list<CMapIterObj_t>*, wd_pick_up_info*) { return 0; }
// The picked link until the highlight layer finds it: the pair is stored
// (and the picked road's name emptied) and compared.
namespace {
CMapIter* g_pickup_link_object = nullptr;
int g_pickup_link_rd_idx = 0;
}  // namespace
int wd_gldraw_set_pickup_link(CMapIter* iter, int road_index) {
  g_pickup_link_object = iter;
  g_pickup_link_rd_idx = road_index;
  g_gldraw_roadname[0] = 0;
  return 0;
}
int wd_gldraw_is_puckup_link(CMapIter* iter, int road_index) {
  return iter == g_pickup_link_object && road_index == g_pickup_link_rd_idx ? 0 : -1;
}
// The user traffic-camera switch is read; nothing is drawn for it.
int wd_gldraw_user_eeye(glDrawParam_t*) {
  (void)world_map::wd_theme::is_user_EEye_enable();
  return 0;
}
int wd_gldraw_guide_line(glDrawParam_t*) { return 0; }
int wd_gldraw_moving_line(glDrawParam_t*) { return 0; }
int wd_gldraw_special_link(glDrawParam_t*) { return 0; }
