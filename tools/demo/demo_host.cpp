// The demo's host side (see demo_host.h).
#include "tools/demo/demo_host.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "ground/map_scale.h"
#include "platform/bs/bs_test_control.h"

namespace wm_demo {

namespace {

// A wait that runs out is not an error: grab_next goes on with whatever frames have arrived, so
// this only limits how long a step that draws nothing can hold up the script.
constexpr int kFrameWaitMs = 3000;
constexpr wdFrameProviderType kMain = WD_FRAME_PROVIDER_MAIN;

// Looks up one symbol and stores its address in *out as whatever pointer type the caller's member
// has. Nothing checks that type against the library, so the member's declaration must match the
// real signature. On failure *out is left untouched.
template <typename T>
bool find(void* lib, const char* name, T* out, std::string* missing) {
  void* p = dlsym(lib, name);
  if (!p) {
    // Only the first failed name is kept, so missing must be empty when load starts.
    if (missing->empty()) *missing = name;
    return false;
  }
  *out = reinterpret_cast<T>(p);
  return true;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (at most ms) until f() holds.
template <typename F>
bool wait_for(F f, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // f is tried before the clock is looked at, so it runs at least once even with ms 0. It may also
  // have effects: run_gestures passes a call that starts the animation once it is accepted.
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleep_ms(5);
  }
  return true;
}

double current_scale(const EngineApi& api) {
  double s = 0;
  api.get_scale(kMain, &s);
  return s;
}

// Grabs frames until the scale has not moved for a quiet spell (an
// animation on the timeline ends), at most ms.
void grab_while_scaling(const EngineApi& api, FrameSequence* frames, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  double last = current_scale(api);
  auto still_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    sleep_ms(10);
    // Grabbing on each 10 ms turn matters because the compositor keeps only its last 8 frames; a
    // longer gap could lose part of the animation.
    frames->grab();
    double s = current_scale(api);
    // The comparison is exact, so the smallest change restarts the 300 ms quiet spell. A scale
    // that never moves ends the loop after about 300 ms.
    if (s != last) {
      last = s;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > std::chrono::milliseconds(300)) {
      break;
    }
  }
  // Picks up frames committed since the last grab in the loop.
  frames->grab();
}

}  // namespace

bool EngineApi::load(void* lib, std::string* missing) {
  // The results are combined with &=, which does not short-circuit, so every lookup runs and all
  // symbols that exist are filled in even after one has failed.
  bool ok = true;
  ok &= find(lib, "wd_init", &init, missing);
  ok &= find(lib, "wd_uninit", &uninit, missing);
  ok &= find(lib, "wd_iap_session_open", &iap_open, missing);
  ok &= find(lib, "wd_mapwrapper_refresh", &refresh, missing);
  ok &= find(lib, "wd_mapwrapper_widget_set_geometry", &set_geometry, missing);
  ok &= find(lib, "wd_mapwrapper_open_point_with_params", &open_point, missing);
  ok &= find(lib, "wd_mapwrapper_azimuth_change", &azimuth, missing);
  ok &= find(lib, "wd_mapwrapper_azimuth_angle_change", &tilt, missing);
  ok &= find(lib, "wd_mapwrapper_rotate_z", &rotate, missing);
  ok &= find(lib, "wd_mapwrapper_get_rotate_angle", &get_rotation, missing);
  ok &= find(lib, "wd_mapwrapper_get_azimuth_angle", &get_tilt, missing);
  ok &= find(lib, "wd_mapwrapper_get_double_scale", &get_scale, missing);
  ok &= find(lib, "wd_mapwrapper_get_center_geolocation", &get_centre, missing);
  ok &= find(lib, "wd_mapwrapper_set_map_color_scheme", &set_scheme, missing);
  ok &= find(lib, "wd_map_color_select", &color_select, missing);
  ok &= find(lib, "wd_mapwrapper_enable_save_scale", &save_scale, missing);
  ok &= find(lib, "wd_mapwrapper_enable_save_compass", &save_compass, missing);
  ok &= find(lib, "wd_mapwrapper_gesture_scale", &gesture_scale, missing);
  ok &= find(lib, "wd_mapwrapper_gesture_exit", &gesture_exit, missing);
  ok &= find(lib, "wd_mapwrapper_mouse_long_press_begin", &long_press_begin, missing);
  ok &= find(lib, "wd_mapwrapper_mouse_long_press_end", &long_press_end, missing);
  ok &= find(lib, "wd_mapwrapper_set_cus_info", &set_courses, missing);
  ok &= find(lib, "wd_mapwrapper_follow_car", &follow_car, missing);
  // These four have C++ linkage, so dlsym needs the mangled name, which encodes the parameter
  // types: the closing ff means two floats, dd two doubles. A changed signature in the library
  // changes the name, and the lookup fails.
  ok &= find(lib, "_Z24wd_mapwrapper_mouse_down19wdFrameProviderTypeff", &mouse_down, missing);
  ok &= find(lib, "_Z24wd_mapwrapper_mouse_move19wdFrameProviderTypeff", &mouse_move, missing);
  ok &= find(lib, "_Z22wd_mapwrapper_mouse_up19wdFrameProviderTypeff", &mouse_up, missing);
  ok &= find(lib, "_Z30wd_mapwrapper_scale_animate_to19wdFrameProviderTypedd", &scale_animate_to, missing);
  // This is a data object, not a function: the pointer refers to the table inside the library,
  // which must stay loaded while scale_of_zoom reads it.
  ok &= find(lib, "g_scaletable", &scale_table, missing);
  return ok;
}

// Turns a zoom value into a fractional index into t, which must hold 16 strictly falling values,
// since the gap between neighbours is the divisor. With t[3] = 200 and t[4] = 100, a zoom of 175
// gives 3 + 25 / 100 = 3.25. Values beyond either end are clamped to 0 or 15.
double scale_of_zoom(const double* t, double zoom) {
  if (zoom >= t[0]) return 0;
  for (int i = 0; i < 15; ++i) {
    if (zoom <= t[i] && zoom >= t[i + 1]) return i + (t[i] - zoom) / (t[i] - t[i + 1]);
  }
  return 15;
}

void apply_view(const EngineApi& api, const ViewOptions& v, double lon, double lat) {
  // A negative value leaves the clock alone; 125 is set as 2:05.
  if (v.clock_minutes >= 0) bs_test_set_local_time(v.clock_minutes / 60, v.clock_minutes % 60);
  if (v.scheme == NaviMap_MapColorAuto)
    api.set_scheme(NaviMap_MapColorAuto);
  else
    api.color_select(v.scheme == NaviMap_MapColorNight);
  // The lon and lat arguments are only the fallback for a view without a centre of its own.
  // Rounding to the nearest unit avoids the pull towards zero that a plain cast would give.
  GeoLocation_t pos = {static_cast<int32_t>(std::lround((v.has_centre ? v.lon : lon) * kMapUnitsPerDegree)),
                       static_cast<int32_t>(std::lround((v.has_centre ? v.lat : lat) * kMapUnitsPerDegree))};
  // A zoom of 0 or more takes precedence over v.scale, but either one reaches open_point only when
  // has_scale is set.
  double scale = v.zoom >= 0 ? scale_of_zoom(api.scale_table, v.zoom) : v.scale;
  // The sign is flipped for open_point only: a rotation of 30 goes in there as -30, while the
  // rotate call at the end takes it as 30.
  double tilt = v.tilt, rotation = -v.rotation;
  NaviMapControl_AzimuthEnum mode = static_cast<NaviMapControl_AzimuthEnum>(v.azimuth);
  api.open_point(kMain, &pos, v.has_scale ? &scale : nullptr, v.azimuth >= 0 ? &mode : nullptr,
                 v.has_rotation ? &rotation : nullptr, v.has_tilt ? &tilt : nullptr);
  // Opening a point in a mode keeps the tilt it had; the mode switch sets
  // the mode's own angles (the tilted mode 35 degrees unless --tilt says).
  if (v.azimuth >= 0) api.azimuth(kMain, mode, v.has_tilt ? &tilt : nullptr);
  // Tilt and rotation come last because the mode switch above sets angles of its own.
  if (v.has_tilt) api.tilt(kMain, v.tilt);
  if (v.has_rotation) api.rotate(kMain, v.rotation);
}

FrameSequence::FrameSequence(wm_tools::TestCompositor* comp, std::string prefix)
    : comp_(comp), prefix_(std::move(prefix)) {
  // Frames committed before this point are skipped: with 3 already there, the first one saved is
  // number 4. comp is used by each later grab, so it must outlive the sequence.
  last_seq_ = static_cast<uint64_t>(comp_->frame_count());
}

int FrameSequence::grab() {
  // The count is read once, so frames that arrive during the loop are left for the next grab.
  const uint64_t now = static_cast<uint64_t>(comp_->frame_count());
  int n = 0;
  for (uint64_t s = last_seq_ + 1; s <= now; ++s) {
    wm_tools::Frame f;
    if (!comp_->frame(s, &f)) continue;  // fell out of the compositor's history
    f.format = 1;  // opaque: the engine clears to alpha 0 under the map
    char name[32];
    // Numbers follow the files written, not the compositor's sequence, so a lost frame leaves no
    // gap. The prefix is used as it stands: "out/a" gives "out/a0001.png".
    std::snprintf(name, sizeof name, "%04d.png", written_ + 1);
    if (!wm_tools::write_png(f, prefix_ + name)) {
      // The failure is remembered but the frame is not tried again, since last_seq_ moves past it;
      // the next frame takes its number.
      ok_ = false;
      continue;
    }
    ++written_;
    ++n;
  }
  last_seq_ = now;
  return n;
}

// seen must be read before the request that causes the drawing. With seen at 7 this waits for
// frame 8, and returns at once if that frame has already arrived.
int FrameSequence::grab_next(int seen, int ms) {
  comp_->wait_frames(seen + 1, ms);
  return grab();
}

namespace {

// The rest of a command's words must be empty.
bool at_end(std::stringstream& in) {
  std::string extra;
  return !(in >> extra);
}

// The optional STEPS at the end of a command (*steps keeps its default
// when there is none); false for anything but a whole number 1..1000.
bool steps_of(std::stringstream& in, int* steps) {
  int n = 0;
  if (in >> n) {
    *steps = n;
    // For "12.5" the read stops after 12, and the leftover ".5" makes at_end refuse it.
    return at_end(in) && n >= 1 && n <= 1000;
  }
  // "drag 240 0" has run out of input here, so the default stands; "drag 240 0 quick" has not, and
  // is refused.
  return in.eof();
}

}  // namespace

bool parse_gestures(const std::string& script_in, std::vector<GestureStep>* out, std::string* error) {
  const std::string script =
      script_in == "demo" ? "drag 240 0; pinch in; rotate 60; tilt 40; pinch out; drag -240 120" : script_in;
  std::stringstream all(script);
  std::string cmd;
  // After an error, out still holds the steps parsed before the bad command, so callers must go by
  // the return value.
  out->clear();
  while (std::getline(all, cmd, ';')) {
    std::stringstream in(cmd);
    std::string op;
    // Blank pieces are skipped, so a trailing or doubled semicolon does no harm. Past this line
    // cmd is known to hold a word, which the substr call below relies on.
    if (!(in >> op)) continue;
    GestureStep g;
    const std::string quoted = "\"" + cmd.substr(cmd.find_first_not_of(" \t")) + "\"";
    if (op == "drag") {
      g.op = GestureStep::kDrag;
      g.count = 12;
      // The comma operator stores the message first and then returns false; the error returns
      // below work the same way.
      if (!(in >> g.a >> g.b)) return *error = quoted + ": drag wants DX DY [STEPS]", false;
      if (!steps_of(in, &g.count)) return *error = quoted + ": drag's STEPS is a whole number 1..1000", false;
    } else if (op == "pinch") {
      g.op = GestureStep::kPinch;
      std::string dir;
      in >> dir;
      if ((dir != "in" && dir != "out") || !at_end(in)) return *error = quoted + ": pinch wants in or out", false;
      g.in = dir == "in";
    } else if (op == "rotate" || op == "tilt") {
      g.op = op == "rotate" ? GestureStep::kRotate : GestureStep::kTilt;
      g.count = 12;
      if (!(in >> g.a)) return *error = quoted + ": " + op + " wants DEG [STEPS]", false;
      // The ranges are tested as "not inside", so a NaN would be refused as well.
      if (op == "rotate" ? !(g.a >= -360 && g.a <= 360) : !(g.a >= 0 && g.a <= 60))
        return *error = quoted + ": " + op + "'s DEG is outside " + (op == "rotate" ? "-360..360" : "0..60"), false;
      if (!steps_of(in, &g.count))
        return *error = quoted + ": " + op + "'s STEPS is a whole number 1..1000", false;
    } else if (op == "scale") {
      g.op = GestureStep::kScale;
      if (!(in >> g.a) || !at_end(in)) return *error = quoted + ": scale wants a step S", false;
      if (!(g.a > 0 && g.a <= 15)) return *error = quoted + ": scale's S is outside (0, 15]", false;
    } else if (op == "longpress") {
      g.op = GestureStep::kLongPress;
      // Here count holds milliseconds, not steps as in the other commands that use it.
      if (!(in >> g.a >> g.b >> g.count) || !at_end(in)) return *error = quoted + ": longpress wants X Y MS", false;
      if (g.count < 0 || g.count > 60000) return *error = quoted + ": longpress's MS is outside 0..60000", false;
    } else {
      return *error = "unknown gesture \"" + op + "\" (drag, pinch, rotate, tilt, scale or longpress)", false;
    }
    out->push_back(g);
  }
  if (out->empty()) return *error = "the script holds no command", false;
  return true;
}

bool run_gestures(const EngineApi& api, const std::vector<GestureStep>& script, int w, int h, FrameSequence* frames,
                  std::string* error) {
  const float cx = w / 2.0f, cy = h / 2.0f;
  // Persisted settings stay as they were: the gestures are a show.
  api.save_scale(0);
  api.save_compass(0);
  for (const GestureStep& g : script) {
    switch (g.op) {
      case GestureStep::kDrag: {
        const int steps = g.count;
        // The press is at the centre and the last step is the release, so "drag 240 0" with 12
        // steps makes 11 moves of 20 pixels and lifts at cx + 240. With one step there is no move
        // at all.
        api.mouse_down(kMain, cx, cy);
        for (int i = 1; i <= steps; ++i) {
          const int seen = frames->seen();
          // Each position is worked out from the centre rather than from the previous one, so
          // rounding errors do not add up.
          const float x = cx + static_cast<float>(g.a * i / steps), y = cy + static_cast<float>(g.b * i / steps);
          if (i < steps) {
            api.mouse_move(kMain, x, y);
          } else {
            api.mouse_up(kMain, x, y);
          }
          frames->grab_next(seen, kFrameWaitMs);
        }
        break;
      }
      case GestureStep::kPinch:
        api.gesture_scale(kMain, 0, 1.0f);
        api.gesture_scale(kMain, 0, g.in ? 1.5f : 0.6f);
        grab_while_scaling(api, frames, 5000);
        api.gesture_exit();
        break;
      case GestureStep::kRotate:
      case GestureStep::kTilt: {
        // Rotate is relative and tilt is absolute. From 30, "rotate 60" in 12 steps goes 35, 40
        // and so on to 90; from 10, "tilt 40" goes 12.5, 15 and so on to 40. A rotation is not
        // wrapped: 350 plus 60 is passed as 410.
        const bool rotate = g.op == GestureStep::kRotate;
        short start = 0;
        (rotate ? api.get_rotation : api.get_tilt)(kMain, &start);
        for (int i = 1; i <= g.count; ++i) {
          const int seen = frames->seen();
          if (rotate) {
            api.rotate(kMain, start + g.a * i / g.count);
          } else {
            api.tilt(kMain, start + (g.a - start) * i / g.count);
          }
          frames->grab_next(seen, kFrameWaitMs);
        }
        break;
      }
      case GestureStep::kScale:
        // A non-zero result counts as busy and is tried again every 5 ms for up to 5 seconds. The
        // current scale is read afresh for each try, so the animation starts from where the map is
        // by then.
        if (!wait_for([&] { return api.scale_animate_to(kMain, current_scale(api), g.a) == 0; }, 5000))
          return *error = "the timeline stayed busy", false;
        grab_while_scaling(api, frames, 5000);
        break;
      case GestureStep::kLongPress: {
        // X and Y are passed on as given, unlike a drag's values, which are offsets from the
        // centre.
        api.long_press_begin(kMain, static_cast<float>(g.a), static_cast<float>(g.b));
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g.count);
        // Frames are collected during the press so that they do not drop out of the compositor's
        // history. With MS 0 the end follows the begin directly.
        while (std::chrono::steady_clock::now() < end) {
          sleep_ms(10);
          frames->grab();
        }
        api.long_press_end(kMain);
        frames->grab();
        break;
      }
    }
  }
  return true;
}

}  // namespace wm_demo
