// Widget forwarders for the widget, its paint and its camera: each checks
// the widget index, finds the view controller and calls one of its methods.
// The interaction, settings and assist forwarders are in
// mapwrapper_widget.cpp, the gestures in wd_gesture.cpp.
#include <worldmap/worldmap.h>

#include "engine/call_gate.h"
#include "engine/mapwrapper_internal.h"

namespace {

// Turns a host's call on a widget index into a method call on that widget's view controller. Each
// exported function first constructs a wd_call_scope and gives up with -1 if it tests false, then
// looks the controller up, and in nearly all cases passes the method's own result back. The scope
// is a local declared before the lookup, so it is destroyed only after the controller's method has
// returned. No state is kept here; the controllers sit in the g_tevraWrapper slots.
tevraWrapper* widget_of(wdFrameProviderType widget) { return wd_widget_of(widget); }

}  // namespace

extern "C" {

int wd_mapwrapper_widget_set_geometry(wdFrameProviderType widget, const Rect_t* geometry) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t || !geometry) return -1;
  // In 64 bits: host corners far apart would overflow the difference.
  const int64_t w = static_cast<int64_t>(geometry->x1) - geometry->x0;
  const int64_t h = static_cast<int64_t>(geometry->y1) - geometry->y0;
  // Reversed corners and sides above WD_VIEW_MAX_SIZE are refused; a zero width or height passes.
  // The test runs on the 64-bit values, before they are narrowed to int. For x0 = 100 and x1 = 900
  // the width is 800.
  if (w < 0 || h < 0 || w > WD_VIEW_MAX_SIZE || h > WD_VIEW_MAX_SIZE) return -1;
  // Only the size goes on; the position of the top left corner is dropped.
  return t->resize(static_cast<int>(w), static_cast<int>(h));
}

int wd_mapwrapper_set_widget_update_notify(wdFrameProviderType widget, const NotifyParam_t* notify) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->set_refresh_notify(notify);
}

int wd_mapwrapper_dopaint(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->do_paint();
}

int wd_mapwrapper_refresh(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->refresh();
}

int wd_mapwrapper_set_notify_function(wdFrameProviderType widget, NotifyParam_t* notify) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->set_notify(notify);
}

int wd_mapwrapper_widget_visiable(wdFrameProviderType widget, int visible) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Any nonzero value counts as visible.
  return t->set_visiable(visible != 0);
}

int wd_mapwrapper_get_pickup_info(wdFrameProviderType widget, wd_pick_up_info* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  // A null out is treated like an empty slot: nothing is written and the result is 0, so 0 alone
  // does not prove that out was filled.
  if (!t || !out) return 0;
  return t->get_pickup_info(out);
}

int wd_mapwrapper_get_pickup_charge_info(wdFrameProviderType widget, wd_pickup_charge_info_t* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t || !out) return 0;
  return t->get_pickup_charge(out);
}

int wd_mapwrapper_get_center_geolocation(wdFrameProviderType widget, GeoLocation_t* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->get_center_geolocation(out);
}

int wd_mapwrapper_geolocation_to_pos(wdFrameProviderType widget, const GeoLocation_t* pos, Location_t* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->geolocation_to_screen_pos(pos, out);
}

int wd_mapwrapper_set_origin_offset(wdFrameProviderType widget, int x, int y) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->set_viewport_origin_offset(static_cast<float>(x), static_cast<float>(y));
}

int wd_mapwrapper_enable_half_mode(int on) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(WD_FRAME_PROVIDER_MAIN);
  // An empty main slot is no error here, and the method's result is dropped: once the scope is
  // accepted the answer is 0.
  if (t) t->set_center_in_right_half_map(on != 0);
  return 0;
}

int wd_mapwrapper_azimuth_angle_change(wdFrameProviderType widget, double tilt) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Despite the function's name the value is the tilt, so it goes to rotate_x; the heading goes
  // through rotate_z.
  return t->rotate_x(tilt);
}

int wd_mapwrapper_rotate_z(wdFrameProviderType widget, double angle) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  return t->rotate_z(angle);
}

}  // extern "C"
