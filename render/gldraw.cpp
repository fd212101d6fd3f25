// Layer functions not built yet: stand-ins that draw nothing. The drawing
// base is in gldraw_base.cpp, the map geometry layers in gldraw_map.cpp.
#include "render/gldraw.h"
#include "themes/wd_theme.h"

// The user traffic-camera switch is read; nothing is drawn for it.
int wd_gldraw_user_eeye(glDrawParam_t*) {
  (void)world_map::wd_theme::is_user_EEye_enable();
  return 0;
}
