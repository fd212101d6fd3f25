// Drives a running engine as a careless host would: sequences of exported
// widget, settings, gesture and assist calls with arbitrary arguments. The
// engine is started once per process (in-process test compositor, the main
// widget's render thread painting, the minor widget painted here in a
// pbuffer context after every sequence). After every call the values the
// host can read back must lie in their ranges: a setter that took a value
// out of range fails here at once, and a paint that reads one fails under
// the sanitizers.
//
// Input: a sequence of records, each an opcode byte and the opcode's
// arguments (little-endian, 0 once the input runs out).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>

#include <worldmap/worldmap.h>
#include "engine/world.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/egl_pbuffer.h"
#include "tools/compositor/test_compositor.h"

namespace {

using fuzz_support::FuzzInput;

// Map units: one degree is 3600 * 2560 = 9216000, so the limits are 1658880000 and 829440000. Both
// fit in 32 bits with room to spare, which is why a raw int32 coordinate can lie off the Earth and
// has to be checked.
constexpr int64_t kMaxLon = 180LL * 3600 * 2560, kMaxLat = 90LL * 3600 * 2560;

// Holds the input by reference: what the helpers consume here is also gone for the loop in the
// entry point, which stops when the input is empty.
struct Args {
  FuzzInput& in;
  // A widget index: mostly 0 or 1, sometimes one the engine must refuse.
  wdFrameProviderType widget() {
    // Bytes 0..119 give widget 0, 120..239 give widget 1, and 240..255 give the negative indices
    // -16..-1.
    const uint8_t b = in.u8();
    return static_cast<wdFrameProviderType>(b < 120 ? 0 : b < 240 ? 1 : static_cast<int8_t>(b));
  }
  int32_t i32() { return static_cast<int32_t>(in.u32()); }
  float f32() {
    const uint32_t u = in.u32();
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
  }
  double f64() {
    // The low word is read first. Declarators are evaluated in order, so the split into two reads
    // keeps the byte order fixed.
    const uint64_t lo = in.u32(), hi = in.u32();
    const uint64_t u = lo | hi << 32;
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
  }
  // Mostly a value near the usual ranges, sometimes any double.
  double value(double scale) {
    const uint8_t k = in.u8();
    // The 16-bit value is signed, so the result lies in [-scale, scale): with scale 90, 0x4000
    // gives 45. Tags from 200 up take a raw double instead, NaN and infinities included.
    if (k < 200) return (static_cast<int16_t>(in.u16()) / 32768.0) * scale;
    return f64();
  }
  GeoLocation_t pos() {
    const uint8_t k = in.u8();
    if (k < 180) {  // near the city the engine shows
      // The signed 16-bit offset times 64 moves each coordinate by at most 2097152 units, about
      // 0.23 degrees.
      GeoLocation_t p = {static_cast<int32_t>(116.39 * 3600 * 2560) + static_cast<int16_t>(in.u16()) * 64,
                         static_cast<int32_t>(39.91 * 3600 * 2560) + static_cast<int16_t>(in.u16()) * 64};
      return p;
    }
    // Raw coordinates, often beyond the limits of on_earth(), to exercise the refusal of a
    // position.
    GeoLocation_t p = {i32(), i32()};
    return p;
  }
  bool present() { return in.u8() & 1; }
};

// ---- what the host reads back must be in range -------------------------------------------

bool on_earth(const GeoLocation_t& p) {
  // The limits themselves count as on the Earth: exactly 180 degrees passes, one unit more does
  // not.
  return p.lon >= -kMaxLon && p.lon <= kMaxLon && p.lat >= -kMaxLat && p.lat <= kMaxLat;
}

// The abort is what makes the fuzzer record the current input as a finding; the message only names
// the value.
[[noreturn]] void fail(const char* what, long long value) {
  fprintf(stderr, "fuzz_widget: %s out of range: %lld\n", what, value);
  abort();
}

// The status of the getter is ignored. If a refused index leaves c untouched, the reads before and
// after a call both give 0, 0 and check_centre() sees no move.
GeoLocation_t centre_of(wdFrameProviderType w) {
  GeoLocation_t c = {0, 0};
  wd_mapwrapper_get_center_geolocation(w, &c);
  return c;
}

// Each local starts with a value inside its range, so a getter that writes nothing cannot cause a
// false finding. Only a value the engine hands back can fail.
void check_ranges() {
  wd_map_font_size fs = 2;
  wd_mapwrapper_get_map_font_size(&fs);
  if (fs < 0 || fs > 2) fail("font size", fs);
  NaviMap_MapColorScheme cs = NaviMap_MapColorAuto;
  wd_mapwrapper_get_map_color_scheme(&cs);
  if (cs != NaviMap_MapColorDay && cs != NaviMap_MapColorNight && cs != NaviMap_MapColorAuto)
    fail("colour scheme", cs);
  NaviMap_MapDayTime dt = {0x0700, 0x1300};
  wd_mapwrapper_get_map_day_time(&dt);
  // The high byte is the hour and the low byte the minute, both plain binary: 0x1300 is 19:00, not
  // 13:00, and 0x1800 fails as hour 24.
  for (uint16_t v : {dt.day_start, dt.night_start})
    if ((v >> 8) > 23 || (v & 0xff) > 59) fail("day time", v);
  // Both widgets are read after each call, whichever one it was aimed at, so a change that spills
  // over to the other widget is caught too.
  for (wdFrameProviderType w : {WD_FRAME_PROVIDER_MAIN, WD_FRAME_PROVIDER_MINOR}) {
    int az = 1;
    wd_mapwrapper_get_azimuth(w, &az);
    if (az < 0 || az > 2) fail("azimuth mode", az);
    short tilt = 0;
    wd_mapwrapper_get_azimuth_angle(w, &tilt);
    if (tilt < 0 || tilt > 60) fail("tilt", tilt);
    int step = 4;
    wd_mapwrapper_get_scale(w, &step);
    if (step < 0 || step > 15) fail("scale step", step);
  }
}

// A position the host set must be on the Earth; a refused one leaves the
// centre where it was.
void check_centre(wdFrameProviderType w, const GeoLocation_t& before) {
  const GeoLocation_t c = centre_of(w);
  // A centre that did not move passes without a range check. The longitude is what gets printed,
  // even when the latitude is the one out of range.
  if ((c.lon != before.lon || c.lat != before.lat) && !on_earth(c)) fail("centre longitude or latitude", c.lon);
}

// ---- the engine, started once ---------------------------------------------------------------

EglPbuffer* g_gl = nullptr;

void start_engine() {
  // mkdtemp() writes the generated name into the array it is given, so the templates must be
  // writable arrays, not string literals. The result points into a local, which is enough because
  // setenv() copies the value.
  char tmpl[] = "/tmp/wm-fuzz-widget-XXXXXX";
  char shm[] = "/dev/shm/wm-fuzz-widget-XXXXXX";
  // Settings writes flush: on a memory file system they cost nothing.
  const char* dir = access("/dev/shm", W_OK) == 0 ? mkdtemp(shm) : mkdtemp(tmpl);
  if (!dir) abort();
  // The data directory has to be in the environment, and the compositor running, before wd_init()
  // starts the engine.
  setenv("WM_MAP_DATA_DIR", dir, 1);
  auto* comp = new wm_tools::TestCompositor;  // lives as long as the process
  if (!comp->start_inprocess()) abort();
  // Static, so the address given to wd_init() stays valid after this function returns.
  static int minor = 1;
  if (wd_init(&minor) != 0) abort();
  wd_iap_session_open();
  // The context must exist before the minor widget sets up its GL state. Its 96 x 96 size matches
  // the geometry reset_views() gives that widget.
  g_gl = new EglPbuffer;
  if (!g_gl->init(96, 96)) abort();
  if (wd_opengl_init(WD_FRAME_PROVIDER_MINOR) != 0) abort();
}

// Back to a known view before each sequence. Both views are kept small,
// so the render thread's frames (one per repaint request) stay cheap and
// every sequence runs well within the time-out.
void reset_views() {
  // A sequence may stop in the middle of a long press, a scale animation or a gesture. These are
  // ended first, so that they do not act on the view set up below. Font size, colour scheme, day
  // times and the enable flags are not set back here, so a finding can depend on earlier inputs.
  wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN);
  wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MINOR);
  interrupt_scale_animate();
  wd_mapwrapper_gesture_exit();
  Rect_t g0 = {0, 0, 128, 128}, g1 = {0, 0, 96, 96};
  wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MAIN, &g0);
  wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &g1);
  for (wdFrameProviderType w : {WD_FRAME_PROVIDER_MAIN, WD_FRAME_PROVIDER_MINOR}) {
    GeoLocation_t c = {static_cast<int32_t>(116.39 * 3600 * 2560), static_cast<int32_t>(39.91 * 3600 * 2560)};
    // Scale step 4 with rotation 0. The tilt is passed as null in both calls, so no tilt value is
    // asked for here.
    double step = 4, rot = 0;
    NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp;
    wd_mapwrapper_azimuth_change(w, north, nullptr);
    wd_mapwrapper_open_point_with_params(w, &c, &step, &north, &rot, nullptr);
    wd_mapwrapper_set_origin_offset(w, 0, 0);
  }
}

void one_call(Args& a) {
  // Opcodes 0..32 have a case and 33 falls to the default. A new case needs a larger modulus,
  // which also changes what existing inputs mean: byte 34 selects case 0 today.
  const uint8_t op = a.in.u8() % 34;
  switch (op) {
    case 0:
      // The remainder is signed, so this gives -5..3: the accepted 0..2 and close misses on both
      // sides. The other "% n - k" arguments below work the same way; the scale steps, for
      // instance, span -21..17 around 0..15.
      wd_mapwrapper_set_map_font_size(a.i32() % 5 - 1);
      break;
    case 1:
      wd_mapwrapper_set_map_font_size(a.i32());
      break;
    case 2:
      wd_mapwrapper_set_map_color_scheme(static_cast<NaviMap_MapColorScheme>(a.i32() % 13 - 1));
      break;
    case 3: {
      const wdFrameProviderType w = a.widget();
      const auto mode = static_cast<NaviMapControl_AzimuthEnum>(a.i32() % 5 - 1);
      // The value is read whether or not it is passed on, so the flag that follows does not change
      // how many bytes this case takes.
      double tilt = a.value(90);
      wd_mapwrapper_azimuth_change(w, mode, a.present() ? &tilt : nullptr);
      break;
    }
    case 4: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_azimuth_angle_change(w, a.value(90));
      break;
    }
    case 5: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_scale_change(w, a.value(20));
      break;
    }
    case 6: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_rotate_z(w, a.value(720));
      break;
    }
    case 7: {
      const wdFrameProviderType w = a.widget();
      // The centre has to be read before the call, as check_centre() tells a refused position from
      // an accepted one by comparing the two.
      const GeoLocation_t before = centre_of(w), p = a.pos();
      wd_mapwrapper_open_point_with_geolocation(w, &p);
      check_centre(w, before);
      break;
    }
    case 8: {
      const wdFrameProviderType w = a.widget();
      const GeoLocation_t before = centre_of(w);
      GeoLocation_t p = a.pos();
      double scale = a.value(20), rot = a.value(720), tilt = a.value(90);
      auto mode = static_cast<NaviMapControl_AzimuthEnum>(a.i32() % 5 - 1);
      // Bits 0 to 4 decide which arguments are given and which are null: a mask of 3 passes the
      // position and the scale only. All the values are read beforehand, whatever the mask.
      const uint8_t mask = a.in.u8();
      wd_mapwrapper_open_point_with_params(w, mask & 1 ? &p : nullptr, mask & 2 ? &scale : nullptr,
                                           mask & 4 ? &mode : nullptr, mask & 8 ? &rot : nullptr,
                                           mask & 16 ? &tilt : nullptr);
      check_centre(w, before);
      break;
    }
    case 9: {
      const wdFrameProviderType w = a.widget();
      const GeoLocation_t before = centre_of(w);
      // The two corners are not sorted, so inverted and empty rectangles reach the engine as well.
      const GeoLocation_t lo = a.pos(), hi = a.pos();
      GeoRect_t r = {lo.lon, lo.lat, hi.lon, hi.lat};
      GeoLocation_t c = a.pos();
      MapRect unused = {0, 0, 0, 0};
      wd_mapwrapper_open_point_with_rect(w, &r, a.present() ? &c : nullptr, &unused);
      check_centre(w, before);
      break;
    }
    case 10: {
      // Any 16-bit pattern is tried, impossible hours and minutes included; check_ranges() then
      // reads back what the engine kept.
      NaviMap_MapDayTime t = {a.in.u16(), a.in.u16()};
      wd_mapwrapper_set_map_day_time(t);
      break;
    }
    case 11: {
      const wdFrameProviderType w = a.widget();
      const float x = static_cast<float>(a.value(2000)), y = static_cast<float>(a.value(2000));
      // No order is imposed: a move or an up may come without a down. The same holds for the move
      // and long-press cases below.
      switch (a.in.u8() % 3) {
        case 0:
          wd_mapwrapper_mouse_down(w, x, y);
          break;
        case 1:
          wd_mapwrapper_mouse_move(w, x, y);
          break;
        default:
          wd_mapwrapper_mouse_up(w, x, y);
          break;
      }
      break;
    }
    case 12: {
      const wdFrameProviderType w = a.widget();
      switch (a.in.u8() % 3) {
        case 0:
          wd_mapwrapper_move_begin(w);
          break;
        case 1:
          wd_mapwrapper_move_to(w, static_cast<float>(a.value(2000)), static_cast<float>(a.value(2000)));
          break;
        default:
          wd_mapwrapper_move_end(w);
          break;
      }
      break;
    }
    case 13: {
      const wdFrameProviderType w = a.widget();
      if (a.present()) {
        wd_mapwrapper_follow_car(w);
      } else {
        wd_mapwrapper_follow_car_with_scale(w, static_cast<BDB_SCALE_en>(a.i32() % 20 - 2));
      }
      break;
    }
    case 14: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_set_origin_offset(w, a.i32() % 4000, a.i32() % 4000);
      break;
    }
    case 15: {
      const wdFrameProviderType w = a.widget();
      // Width and height lie in -319..319, so zero and negative sizes are tried, while the upper
      // limit keeps frames cheap to paint.
      Rect_t g = {a.i32() % 64, a.i32() % 64, a.i32() % 320, a.i32() % 320};
      wd_mapwrapper_widget_set_geometry(w, &g);
      break;
    }
    case 16: {
      // Any integer, not just 0 or 1, is passed as the flag. It is read before the selector, and
      // two of the choices then take a widget byte as well.
      const int flag = a.i32();
      switch (a.in.u8() % 11) {
        case 0: wd_mapwrapper_enable_tmc(flag); break;
        case 1: wd_mapwrapper_enable_charge(flag); break;
        case 2: wd_mapwrapper_enable_display_cursor_animate(flag); break;
        case 3: wd_mapwrapper_enable_pickup_link(flag); break;
        case 4: wd_mapwrapper_enable_save_compass(flag); break;
        case 5: wd_mapwrapper_enable_save_scale(flag); break;
        case 6: wd_mapwrapper_enable_display_special_link(flag); break;
        case 7: wd_mapwrapper_enable_half_mode(flag); break;
        case 8: wd_mapwrapper_enable_erase_route(a.widget(), flag); break;
        case 9: wd_mapwrapper_set_user_eeye_enable(flag); break;
        default: wd_mapwrapper_widget_visiable(a.widget(), flag); break;
      }
      break;
    }
    case 17:
      // Saves and restores are not paired, so a restore may come first or repeat.
      if (a.present()) {
        wd_mapwrapper_save_map_status();
      } else {
        wd_mapwrapper_restore_map_status(a.i32());
      }
      break;
    case 18: {
      wd_search_point_t sp;
      // Only the position is filled from the input; the other fields stay zero.
      memset(&sp, 0, sizeof sp);
      sp.pos = a.pos();
      wd_mapwrapper_set_search_point(a.present() ? &sp : nullptr);
      break;
    }
    case 19: {
      wd_search_points_mark_t marks[WD_SEARCH_MARK_MAX + 2];
      for (auto& m : marks) {
        m.pos = a.pos();
        m.index = a.i32();
      }
      GeoLocation_t c = a.pos();
      // The result spans -(WD_SEARCH_MARK_MAX + 4) to WD_SEARCH_MARK_MAX + 2. The top value is
      // replaced by 0 in the call, so the largest count passed is one above the maximum and still
      // within the array. Negative counts go through unchanged.
      const int count = a.i32() % (WD_SEARCH_MARK_MAX + 4) - 1;  // never beyond what is there
      wd_mapwrapper_set_search_points_mark(marks, count < WD_SEARCH_MARK_MAX + 2 ? count : 0,
                                           a.present() ? &c : nullptr);
      break;
    }
    case 20:
      wd_map_font_size_select(a.i32() % 5 - 1);
      break;
    case 21:
      wd_map_color_select(a.i32());
      break;
    case 22:
      wd_car_style_select(a.i32());
      break;
    case 23: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_set_scale(w, static_cast<BDB_SCALE_en>(a.i32() % 20 - 2));
      break;
    }
    case 24: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_gesture_scale(w, 0, static_cast<float>(a.value(4)));
      break;
    }
    case 25:
      wd_mapwrapper_gesture_exit();
      break;
    case 26: {
      const wdFrameProviderType w = a.widget();
      const float x = static_cast<float>(a.value(2000)), y = static_cast<float>(a.value(2000));
      switch (a.in.u8() % 3) {
        case 0:
          wd_mapwrapper_mouse_long_press_begin(w, x, y);
          break;
        case 1:
          wd_mapwrapper_mouse_long_press_move(w, x, y);
          break;
        default:
          wd_mapwrapper_mouse_long_press_end(w);
          break;
      }
      break;
    }
    case 27: {
      const wdFrameProviderType w = a.widget();
      wd_mapwrapper_scale_animate_to(w, a.value(20), a.value(20));
      break;
    }
    case 28: {
      GeoLocation_t p = a.pos();
      wd_mapwrapper_refresh_charge_data(&p);
      break;
    }
    case 29: {
      uint32_t ids[8];
      for (uint32_t& id : ids) id = a.in.u32();
      // The count is 0..8, so it never exceeds the eight ids.
      wd_mapwrapper_charge_data_update(ids, static_cast<int>(a.in.u8() % 9));
      break;
    }
    case 30: {
      wd_way_point pts[4];
      memset(pts, 0, sizeof pts);
      for (auto& p : pts) {
        p.pos = a.pos();
        p.kind = static_cast<int8_t>(a.in.u8());
        p.flag = static_cast<int8_t>(a.in.u8());
      }
      // The count is 0..4 and all four entries are filled, so each entry the engine is told about
      // holds input data.
      const int count = a.in.u8() % 5;
      if (a.present()) {
        wd_set_way_points(pts, count);
      } else {
        wd_set_avoid_points(pts, count);
      }
      break;
    }
    case 31: {
      GeoLocation_t p = a.pos();
      // The first flag picks the call; the second, read only for a position, decides whether it is
      // null.
      if (a.present()) {
        wd_set_guide_line_pos(a.present() ? &p : nullptr);
      } else {
        wd_set_guide_line_option(a.i32());
      }
      break;
    }
    case 32: {
      const wdFrameProviderType w = a.widget();
      GeoLocation_t p = a.pos();
      // These calls only query. Their results are dropped, so this case looks for crashes and bad
      // memory accesses, also with an index the engine must refuse.
      Location_t out = {0, 0};
      wd_mapwrapper_geolocation_to_pos(w, &p, &out);
      wd_pick_up_info pick;
      wd_mapwrapper_get_pickup_info(w, &pick);
      double s = 0;
      wd_mapwrapper_get_double_scale(w, &s);
      short r = 0;
      wd_mapwrapper_get_rotate_angle(w, &r);
      break;
    }
    default:
      wd_mapwrapper_refresh(a.widget());
      break;
  }
}

}  // namespace

// libFuzzer calls this once before the first input, which keeps the slow start out of the time
// measured for an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  start_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Args a{in};
  reset_views();
  // Each pass consumes at least the opcode byte, so the loop ends. The limit of 40 calls bounds
  // the time of a long input, and bytes left over are ignored.
  for (int n = 0; !in.empty() && n < 40; ++n) {
    one_call(a);
    // Checking inside the loop means that the call just made is the one that let a bad value in.
    check_ranges();
  }
  // The minor widget paints what the calls left, in this thread's context.
  wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
  return 0;
}
