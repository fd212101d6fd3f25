// Widget forwarders for interaction, reading the view, the main widget's
// switches and settings, the assist information, the theme selectors and
// the functions kept with fixed results. Each checks the widget index,
// finds the view controller, calls one method and maps the result.
#include <math.h>
#include <stdint.h>

#include "data/assistinfo.h"
#include "engine/host_ranges.h"
#include "engine/call_gate.h"
#include "engine/mapwrapper_internal.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"

namespace {

// Passes host calls on to a view controller and maps a missing controller to a fixed result.
// Functions with a widget argument use that slot, while the switches and settings use the main
// one. The assist setters hand their data to the assist store first and then ask the main widget
// to repaint. The theme selectors act on the theme and font providers, and only the colour one
// also reaches the controller. Functions that look up a controller take a wd_call_scope before it
// and hold it until they return, so a refused scope gives -1 with nothing changed.
tevraWrapper* widget_of(wdFrameProviderType widget) { return wd_widget_of(widget); }
tevraWrapper* main_widget() { return wd_widget_of(WD_FRAME_PROVIDER_MAIN); }

// Truncated toward zero to an int, then its low 16 bits.
short low16_of_int(double v) {
  // The range is tested first because converting a double outside int's range is undefined. NaN
  // fails both comparisons, so it gives 0 as well.
  const int whole = (v > -2147483648.0 && v < 2147483648.0) ? static_cast<int>(v) : 0;
  // Going through unsigned keeps the low bits of negative values well defined. -90.7 becomes -90,
  // whose low 16 bits read back as -90; 70000 does not fit and comes out as 4464 (70000 - 65536).
  return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xffffu));
}

// After an assist setter: the main widget repaints; -1 without it.
int refresh_main() {
  // Call it after the data has been stored, so that the repaint asked for comes after the change.
  // Some setters return this result and others drop it.
  tevraWrapper* t = main_widget();
  return t ? t->refresh() : -1;
}

}  // namespace

extern "C" {

// ---- moving the view ----------------------------------------------------------------

int wd_mapwrapper_move_begin(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->move_begin() : -1;
}

int wd_mapwrapper_move_to(wdFrameProviderType widget, float x, float y) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->move_to(x, y) : -1;
}

int wd_mapwrapper_move_end(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->move_end() : -1;
}

int wd_mapwrapper_follow_car(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  // The cast gives the null a type, so overload resolution sees a GeoLocation_t pointer and not a
  // bare nullptr, which would match any pointer parameter.
  return t ? t->follow(static_cast<const GeoLocation_t*>(nullptr)) : -1;
}

int wd_mapwrapper_scale_change(wdFrameProviderType widget, double scale) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  // Narrowed to float: a scale such as 0.1 reaches the controller as the nearest float, not as the
  // exact double given.
  return t ? t->scale_to(static_cast<float>(scale)) : -1;
}

int wd_mapwrapper_azimuth_change(wdFrameProviderType widget, NaviMapControl_AzimuthEnum mode, double* tilt) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->azimuth(mode, tilt) : -1;
}

int wd_mapwrapper_open_point_with_geolocation(wdFrameProviderType widget, const GeoLocation_t* pos) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->open(pos) : -1;
}

int wd_mapwrapper_open_point_with_params(wdFrameProviderType widget, const GeoLocation_t* pos, double* scale,
                                         NaviMapControl_AzimuthEnum* mode, double* rotation, double* tilt) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Only a call that brings a scale interrupts the scale animation, and it does so before open
  // gets the new scale. The slot was checked above, so an empty one leaves the animation alone.
  if (scale) interrupt_scale_animate();
  return t->open(pos, scale, mode, rotation, tilt);
}

int wd_mapwrapper_open_point_with_link_mid_pos(wdFrameProviderType widget, const LinkId_t* link, char* name, int special,
                                               double scale) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->openByLinkMidPos(link, name, special != 0, scale) : -1;
}

int wd_mapwrapper_open_point_with_rect(wdFrameProviderType widget, const GeoRect_t* rect, GeoLocation_t* centre,
                                       MapRect* map_rect) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Unconditional, as there is no scale argument to test. It comes after the slot check, so a bad
  // index interrupts nothing.
  interrupt_scale_animate();
  return t->open(rect, centre, map_rect);
}

int wd_mapwrapper_enable_erase_route(wdFrameProviderType widget, int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->enable_erase_route(flag != 0) : -1;
}

// ---- reading the view ---------------------------------------------------------------

int wd_mapwrapper_get_double_scale(wdFrameProviderType widget, double* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // A null out is accepted and still gives 0; the call then only tells whether the slot holds a
  // controller.
  if (out) *out = t->get_scale();
  return 0;
}

int wd_mapwrapper_get_scale(wdFrameProviderType widget, int* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Zeroed because the result of get_map_status is not looked at: if it wrote nothing, the caller
  // would get 0 and not stack garbage.
  NaviMapControl_MapAttribute_t a{};
  t->get_map_status(&a);
  if (out) *out = a.scale;
  return 0;
}

int wd_mapwrapper_get_azimuth(wdFrameProviderType widget, int* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  // Zeroed for the same reason as in wd_mapwrapper_get_scale; a zero azimuth reads as
  // NaviMapControl_AzimuthHeadingUp.
  NaviMapControl_MapAttribute_t a{};
  t->get_map_status(&a);
  if (out) *out = a.azimuth;
  return 0;
}

int wd_mapwrapper_get_rotate_angle(wdFrameProviderType widget, short* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  double a = 0;
  t->get_z_angle(&a);
  // The fraction is cut off, not rounded: 359.9 gives 359 and -0.5 gives 0.
  if (out) *out = low16_of_int(a);
  return 0;
}

int wd_mapwrapper_get_azimuth_angle(wdFrameProviderType widget, short* out) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  if (!t) return -1;
  NaviMapControl_MapAttribute_t a{};
  t->get_map_status(&a);
  // The angle reported is the tilt, not the rotation, cut the same way: 35.8 gives 35.
  if (out) *out = low16_of_int(a.tilt);
  return 0;
}

// ---- main widget ----------------------------------------------------------------------

int wd_mapwrapper_charge_data_update(uint32_t* ids, int count) {
  wd_call_scope call;
  if (!call) return -1;
  // Without a main widget the ids are dropped and the call still returns 0; the method's own
  // result is ignored too.
  if (tevraWrapper* t = main_widget()) t->charge_data_add(ids, count);
  return 0;
}

int wd_mapwrapper_refresh_charge_data(const GeoLocation_t* pos) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // A missing main widget counts as nothing to refresh and gives 0, whereas the two switches that
  // follow return -1 for it.
  return t ? t->charge_data_refresh(pos) : 0;
}

int wd_mapwrapper_enable_tmc(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_tmc(flag != 0) : -1;
}

int wd_mapwrapper_enable_charge(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_charge(flag != 0) : -1;
}

int wd_mapwrapper_set_search_point(wd_search_point_t* point) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->set_search_point(point) : -1;
}

int wd_mapwrapper_set_search_points_mark(wd_search_points_mark_t* marks, int count, GeoLocation_t* centre) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->set_search_mark(marks, count, centre) : -1;
}

int wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime times) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // 0 does not prove that the times were taken: it is also the answer when there is no main widget
  // to give them to.
  return t ? t->set_map_daytime(times) : 0;
}

int wd_mapwrapper_get_map_day_time(NaviMap_MapDayTime* out) {
  wd_call_scope call;
  if (!call) return -1;
  // Without a main widget out keeps what the caller had in it and the result is still 0, so a
  // caller should initialise it first.
  if (tevraWrapper* t = main_widget()) t->get_map_daytime(out);
  return 0;
}

int wd_mapwrapper_set_user_eeye_enable(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_user_eeye(flag != 0) : 0;
}

int wd_mapwrapper_get_user_eeye_enable(void) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // The state is the return value itself: 1 for on, 0 for off or no main widget, -1 for a refused
  // scope. Compare with 1, since a plain nonzero test would take -1 for on.
  if (!t) return 0;
  int on = 0;
  t->get_enable_user_eeye(&on);
  return on != 0 ? 1 : 0;
}

int wd_mapwrapper_set_map_font_size(wd_map_font_size size) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->set_map_font_size(size) : 0;
}

int wd_mapwrapper_get_map_font_size(wd_map_font_size* out) {
  wd_call_scope call;
  if (!call) return -1;
  // As with the day times, out stays untouched when there is no main widget, and the result is 0
  // either way.
  if (tevraWrapper* t = main_widget()) t->get_map_font_size(out);
  return 0;
}

int wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorScheme scheme) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // Also 0 without a main widget; wd_map_color_select calls this function and ignores the result.
  return t ? t->switch_map_color(scheme) : 0;
}

int wd_mapwrapper_get_map_color_scheme(NaviMap_MapColorScheme* out) {
  wd_call_scope call;
  if (!call) return -1;
  // Writes nothing without a main widget, yet returns 0.
  if (tevraWrapper* t = main_widget()) t->get_map_color(out);
  return 0;
}

int wd_mapwrapper_enable_display_cursor_animate(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_display_cursor(flag != 0) : -1;
}

int wd_mapwrapper_enable_pickup_link(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_pickup(flag != 0) : -1;
}

int wd_mapwrapper_enable_save_compass(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_save_compass(flag != 0) : -1;
}

int wd_mapwrapper_enable_save_scale(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->enable_save_scale(flag != 0) : -1;
}

int wd_mapwrapper_enable_display_special_link(int flag) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // Unlike the switches just above, a missing main widget gives 0 here, not -1.
  return t ? t->enable_display_special_link(flag != 0) : 0;
}

int wd_mapwrapper_save_map_status(void) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  return t ? t->save_status() : -1;
}

int wd_mapwrapper_restore_map_status(int all) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = main_widget();
  // Any nonzero all is passed on as true.
  return t ? t->restore_status(all != 0) : -1;
}

// ---- assist information ---------------------------------------------------------------

int wd_mapwrapper_set_cus_info(wd_cus_info* courses, int count) {
  wd_call_scope call;
  if (!call) return -1;
  // The courses are handed over before the main widget is looked up. A -1 can therefore come back
  // for want of a widget although the store call has already been made.
  wd_set_course(courses, count);
  return refresh_main();
}

int wd_mapwrapper_set_guide_point(wd_guide_point_info* points, unsigned count) {
  wd_call_scope call;
  if (!call) return -1;
  wd_guide_point_set(points, count);
  // Returns the repaint's result, so -1 may mean only that there was no main widget to repaint.
  return refresh_main();
}

int wd_set_way_points(wd_way_point* points, int count) {
  wd_call_scope call;
  if (!call) return -1;
  wd_way_point_set(points, count);
  // The result is dropped, so the points can be set before a main widget exists and the host still
  // gets 0. The setters below, down to the guide line option, do the same.
  refresh_main();
  return 0;
}

int wd_set_avoid_points(wd_way_point* points, int count) {
  wd_call_scope call;
  if (!call) return -1;
  wd_avoid_point_set(points, count);
  // Follows the store call, so the repaint is asked for with the new points already handed over.
  refresh_main();
  return 0;
}

int wd_set_tour_point(wd_tour_point* points, int count) {
  wd_call_scope call;
  if (!call) return -1;
  wd_tour_point_set(points, count);
  refresh_main();
  return 0;
}

int wd_set_common_use_point(wd_common_use_point_info_t* points, int count) {
  wd_call_scope call;
  if (!call) return -1;
  wd_common_use_point_set(points, count);
  refresh_main();
  return 0;
}

int wd_set_Eeye(wd_Eeye_info_t* point) {
  wd_call_scope call;
  if (!call) return -1;
  // Takes a single record, with no count, unlike the point lists above.
  wd_Eeye_set(point);
  refresh_main();
  return 0;
}

int wd_set_guide_line_pos(GeoLocation_t* pos) {
  wd_call_scope call;
  if (!call) return -1;
  wd_guide_line_pos_set(pos);
  refresh_main();
  return 0;
}

int wd_set_guide_line_option(int option) {
  wd_call_scope call;
  if (!call) return -1;
  // The option is passed on as given; no range is checked here.
  wd_guide_line_option_set(option);
  refresh_main();
  return 0;
}

// ---- themes -------------------------------------------------------------------------------

int wd_car_style_select(int style) {
  // Goes straight to the theme: no call scope is taken, no controller is needed and no repaint is
  // asked for here.
  world_map::wd_theme::car_style(style);
  return 0;
}

int wd_map_color_select(int night) {
  // The theme's argument runs the other way round from night: night = 0 passes 1 for day, and any
  // nonzero night passes 0.
  world_map::wd_theme::switch_day_or_night(night == 0 ? 1 : 0);
  // Brings the main widget's colour scheme in line with the theme. This forwarder takes its own
  // call scope, and its result is dropped: without a main widget the theme still switches and the
  // host gets 0.
  wd_mapwrapper_set_map_color_scheme(night != 0 ? NaviMap_MapColorNight : NaviMap_MapColorDay);
  return 0;
}

// Inverts is_day so that the result uses the same coding as wd_map_color_select: 0 for day, 1 for
// night.
int wd_get_map_color(void) { return world_map::wd_theme::is_day() ? 0 : 1; }

int wd_map_font_size_select(int style) {
  // Checked before the provider is touched, so a refused style leaves the current one in force.
  if (!wd_valid_font_style(style)) return -1;
  world_map::wd_font_provider::set_font_style(style);
  return 0;
}

// ---- fixed results --------------------------------------------------------------------------

int wd_mapwrapper_set_tour_selected_course_idx(int) { return 0; }
int wd_mapwrapper_set_poi_disp_kind_change(int) { return 0; }
int wd_mapwrapper_set_car_style(int) { return 0; }
// Returns 0 but never writes through the pointer; the caller's value stays as it was.
int wd_mapwrapper_get_car_style(int*) { return 0; }
// The buffer is not filled either, in spite of the 0.
int wd_mapwrapper_get_map_attribute(void*) { return 0; }
int wd_mapwrapper_enable_compass_change_all_mappage(int) { return 0; }
// Fails for every position, so a host sees the request as refused, not as done.
int wd_mapwrapper_minor_widget_open_point_with_bird_eeye(const GeoLocation_t*) { return -1; }
// The travel functions all answer -1 and keep no state, so their order does not matter.
int wd_mapwrapper_travel_play(void) { return -1; }
int wd_mapwrapper_travel_speed(int) { return -1; }
int wd_mapwrapper_travel_pause(void) { return -1; }
int wd_mapwrapper_travel_continue(void) { return -1; }
int wd_mapwrapper_travel_stop(void) { return -1; }
// Writes nothing to the second argument.
int wd_get_nearest_poi(const GeoLocation_t*, void*) { return -1; }
void wd_debug_mem_allocate(void) {}
void wd_debug_mem_release(void) {}
void wd_set_disp_3D_buildingID(uint32_t) {}

}  // extern "C"

// ---- C++ signatures --------------------------------------------------------------------------

int wd_mapwrapper_mouse_down(wdFrameProviderType widget, float x, float y) {
  // The mouse functions stand after the extern "C" block, with coordinates passed on unchanged as
  // floats.
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->mouse_down(x, y) : -1;
}

int wd_mapwrapper_mouse_move(wdFrameProviderType widget, float x, float y) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->mouse_move(x, y) : -1;
}

int wd_mapwrapper_mouse_up(wdFrameProviderType widget, float x, float y) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* t = widget_of(widget);
  return t ? t->mouse_up(x, y) : -1;
}
