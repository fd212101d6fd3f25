// Widget forwarders (placeholder: the forwarders the render host needs).
#include "engine/mapwrapper.h"

#include "engine/tevra_wrapper.h"
#include "engine/world.h"

namespace {

tevraWrapper* widget_of(wdFrameProviderType widget) {
  int i = static_cast<int>(widget);
  if (i < 0 || i > 1) return nullptr;
  return g_tevraWrapper[i];
}

}  // namespace

extern "C" {

int wd_mapwrapper_widget_set_geometry(wdFrameProviderType widget, const Rect_t* geometry) {
  tevraWrapper* t = widget_of(widget);
  if (!t || !geometry) return -1;
  return t->resize(geometry->x1 - geometry->x0, geometry->y1 - geometry->y0);
}

int wd_mapwrapper_set_widget_update_notify(wdFrameProviderType widget, const NotifyParam_t* notify) {
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->set_refresh_notify(notify);
}

int wd_mapwrapper_dopaint(wdFrameProviderType widget) {
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->do_paint();
}

int wd_mapwrapper_refresh(wdFrameProviderType widget) {
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->refresh();
}

}  // extern "C"
