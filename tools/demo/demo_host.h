// The demo's host side: the engine's exported functions looked up in the
// loaded library, the views the user asks for set through them, and the
// scripted gesture runs with their frames.
#pragma once

#include <string>
#include <vector>

#include <worldmap/worldmap.h>
#include "engine/world.h"
#include "tools/compositor/test_compositor.h"

namespace wm_demo {

// The functions of libworldmap.so the demo calls, by their symbols.
struct EngineApi {
  decltype(&::wd_init) init = nullptr;
  decltype(&::wd_uninit) uninit = nullptr;
  decltype(&::wd_iap_session_open) iap_open = nullptr;
  decltype(&::wd_mapwrapper_refresh) refresh = nullptr;
  decltype(&::wd_mapwrapper_widget_set_geometry) set_geometry = nullptr;
  decltype(&::wd_mapwrapper_open_point_with_params) open_point = nullptr;
  decltype(&::wd_mapwrapper_azimuth_change) azimuth = nullptr;
  decltype(&::wd_mapwrapper_azimuth_angle_change) tilt = nullptr;
  decltype(&::wd_mapwrapper_rotate_z) rotate = nullptr;
  decltype(&::wd_mapwrapper_get_rotate_angle) get_rotation = nullptr;
  decltype(&::wd_mapwrapper_get_azimuth_angle) get_tilt = nullptr;
  decltype(&::wd_mapwrapper_get_double_scale) get_scale = nullptr;
  decltype(&::wd_mapwrapper_get_center_geolocation) get_centre = nullptr;
  decltype(&::wd_mapwrapper_set_map_color_scheme) set_scheme = nullptr;
  decltype(&::wd_map_color_select) color_select = nullptr;
  decltype(&::wd_mapwrapper_enable_save_scale) save_scale = nullptr;
  decltype(&::wd_mapwrapper_enable_save_compass) save_compass = nullptr;
  decltype(&::wd_mapwrapper_gesture_scale) gesture_scale = nullptr;
  decltype(&::wd_mapwrapper_gesture_exit) gesture_exit = nullptr;
  decltype(&::wd_mapwrapper_mouse_long_press_begin) long_press_begin = nullptr;
  decltype(&::wd_mapwrapper_mouse_long_press_end) long_press_end = nullptr;
  decltype(&::wd_mapwrapper_set_cus_info) set_courses = nullptr;
  decltype(&::wd_mapwrapper_follow_car) follow_car = nullptr;
  int (*mouse_down)(wdFrameProviderType, float, float) = nullptr;
  int (*mouse_move)(wdFrameProviderType, float, float) = nullptr;
  int (*mouse_up)(wdFrameProviderType, float, float) = nullptr;
  int (*scale_animate_to)(wdFrameProviderType, double, double) = nullptr;
  const double* scale_table = nullptr;  // g_scaletable[16]

  // Looks every symbol up; false with the first missing name in *missing.
  bool load(void* lib, std::string* missing);
};

// One view as asked for on the command line. Unset values keep the view
// as the previous view left it.
struct ViewOptions {
  std::string out;
  bool has_centre = false;
  double lon = 0, lat = 0;
  bool has_scale = false;
  double scale = 4;  // scale step 0..15 (fractional)
  double zoom = -1;  // a zoom level in place of the step; -1 none
  int azimuth = -1;  // NaviMapControl_AzimuthEnum, -1 unset
  bool has_rotation = false;
  double rotation = 0;  // degrees, as wd_mapwrapper_rotate_z takes it
  bool has_tilt = false;
  double tilt = 0;
  // NaviMap_MapColorScheme. The day scheme unless the host asks otherwise, so
  // the same command draws the same frame at any hour.
  int scheme = NaviMap_MapColorDay;
  int clock_minutes = -1;  // local time for the automatic scheme, -1 the real clock
};

// The scale step of a zoom level, by the engine's scale table.
double scale_of_zoom(const double* table, double zoom);

// Sets a view through the exported functions (main widget). The centre
// given is used when the options name none.
void apply_view(const EngineApi& api, const ViewOptions& v, double lon, double lat);

// Writes every frame the compositor commits from now on as
// PREFIX0001.png, PREFIX0002.png, ...
class FrameSequence {
 public:
  FrameSequence(wm_tools::TestCompositor* comp, std::string prefix);
  // Writes the frames committed since the last call (the compositor keeps
  // the last 8); returns how many it wrote.
  int grab();
  // Waits up to ms for a frame after `seen` and grabs.
  int grab_next(int seen, int ms);
  int written() const { return written_; }
  // Frames the compositor has had so far.
  int seen() const { return comp_->frame_count(); }
  bool ok() const { return ok_; }

 private:
  wm_tools::TestCompositor* comp_;
  std::string prefix_;
  uint64_t last_seq_ = 0;
  int written_ = 0;
  bool ok_ = true;
};

// One command of a gesture script.
struct GestureStep {
  enum Op { kDrag, kPinch, kRotate, kTilt, kScale, kLongPress } op = kDrag;
  double a = 0, b = 0;  // drag DX DY, rotate / tilt DEG, scale S, longpress X Y
  int count = 0;        // drag, rotate, tilt STEPS; longpress MS
  bool in = false;      // pinch in
};

// Reads a gesture script: commands separated by ';', or "demo" for a drag,
// a pinch in, a rotation, a tilt, a pinch out and a drag back:
//   drag DX DY [STEPS]   a drag from the centre point by (DX, DY) pixels
//   pinch in|out         one pinch step (a 500 ms scale animation)
//   rotate DEG [STEPS]   turns the map by DEG degrees
//   tilt DEG [STEPS]     tilts the view to DEG degrees
//   scale S              animates the scale to step S
//   longpress X Y MS     presses at (X, Y) for MS milliseconds
// False with the reason (naming the command) in *error for a script it
// cannot read; a script without commands is refused too.
bool parse_gestures(const std::string& script, std::vector<GestureStep>* out, std::string* error);

// Runs read gesture steps on the main widget of a view w x h pixels. False
// with the reason in *error when the engine could not follow.
bool run_gestures(const EngineApi& api, const std::vector<GestureStep>& steps, int w, int h, FrameSequence* frames,
                  std::string* error);

}  // namespace wm_demo
