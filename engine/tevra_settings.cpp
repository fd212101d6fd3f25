// View controller: construction and destruction, the persisted settings,
// the day/night scheme with its timer, font size, display switches and the
// charging-pile refreshes.
//
// Settings live in the user-data store (area 2, written with flag 1, so each
// write is on disk when it returns). Setters refuse values outside their
// range (-1, nothing stored). The settings setters write on the caller's
// thread and report a value that could not be saved with -1 (the store says
// why, once); the value stays in force for the session. The scale step and
// the azimuth mode, which change with the view, go to the settings writer
// (engine/settings_writer.h) instead, off the caller's thread. Values read back are checked the same way: one
// outside its range (another program's, or a damaged store's) is not used;
// the default stands in for it, as for a missing value, with one message.
//
// Day/night, automatic scheme (10): it is day while the local time T lies
// in [day start, night start) taken around the clock:
//
//     D <= N:   D <= T < N          e.g. 07:00..19:00
//     N <  D:   T < N or T >= D     e.g. 07:00..01:00 (wraps past midnight)
//     D == N:   never day
//
// The timer (5000 ms, base-services thread) re-evaluates it; its stop waits
// for a callback in flight, so the destructor may free the view right after.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "ground/map_scale.h"
#include "data/cache_charge.h"
#include "engine/host_ranges.h"
#include "engine/settings_writer.h"
#include "engine/tevra_test_control.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "data/assistinfo.h"
#include "engine/world.h"
#include "geometry/polyline_maker.h"
#include "ground/cbs_mutex.h"
#include "render/gldraw.h"
#include "render/gldraw_paint_lock.h"
#include "platform/sdb/sdb.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"

namespace {

const int32_t kDefaultAzimuth = NaviMapControl_AzimuthNorthUp;
const uint32_t kDefaultScaleStep = 4;
const int32_t kDefaultFontSize = 2;
const int32_t kDefaultCarStyle = 0;
const NaviMap_MapDayTime kDefaultDayTime = {0x0700, 0x1300};
const int32_t kDefaultColorScheme = NaviMap_MapColorAuto;
const uint8_t kDefaultUserEeye = 1;
const float kTiltOf3D = 35;

std::atomic<uint32_t> g_daynight_interval_ms{5000};

// The font faces and sizes handed to the font themes once per process: the
// GBK name of Microsoft YaHei for all four faces.
wd_font_setting default_font_setting() {
  static const char kYaHei[] = "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA";
  wd_font_setting s;
  memset(&s, 0, sizeof s);
  memcpy(s.road_font, kYaHei, sizeof kYaHei - 1);
  memcpy(s.poi_font, kYaHei, sizeof kYaHei - 1);
  memcpy(s.district_font, kYaHei, sizeof kYaHei - 1);
  memcpy(s.roadno_font, kYaHei, sizeof kYaHei - 1);
  const uint8_t road[3] = {18, 22, 22}, poi[3] = {18, 18, 18}, district[3] = {18, 18, 18};
  memcpy(s.road_size, road, 3);
  memcpy(s.poi_size, poi, 3);
  memcpy(s.district_size, district, 3);
  return s;
}

// Themes and font themes are set up by the first view controller of the
// process only.
std::mutex g_theme_init_mutex;
bool g_is_theme_init = false;

void init_themes_once() {
  std::lock_guard<std::mutex> lk(g_theme_init_mutex);
  if (g_is_theme_init) return;
  world_map::wd_theme::init_theme();
  for (int n = 0; n < 16; ++n) {
    SdbFontSet_t rec;
    memset(&rec, 0, sizeof rec);
    sdb_pdata_get_fontset(static_cast<uint8_t>(n), &rec);
  }
  wd_font_setting s = default_font_setting();
  world_map::wd_font_theme_init(&s);
  g_is_theme_init = true;
}

// The polyline maker the route and search-point layers share: made with the
// first view controller, deleted with the last (a second view neither
// replaces it nor deletes it under the first). Set and cleared under the
// paint lock, which the layers that use it hold.
std::mutex g_maker_mutex;
int g_maker_users = 0;
PolylineMaker* g_owned_maker = nullptr;

void acquire_shared_maker() {
  std::lock_guard<std::mutex> lk(g_maker_mutex);
  if (g_maker_users++ > 0) return;
  g_owned_maker = new PolylineMaker;
  CBSMutexGuard paint(wd_gldraw_paint_mutex());
  g_polyline_maker = g_owned_maker;
}

void release_shared_maker() {
  std::lock_guard<std::mutex> lk(g_maker_mutex);
  if (--g_maker_users > 0) return;
  {
    CBSMutexGuard paint(wd_gldraw_paint_mutex());
    if (g_polyline_maker == g_owned_maker) g_polyline_maker = nullptr;
  }
  delete g_owned_maker;
  g_owned_maker = nullptr;
}

// Reads a setting into *value, which holds its default. A value that is
// missing, or that `ok` refuses (said once here), leaves the default and,
// with write_back, stores it.
template <typename T, typename Ok>
void read_setting(const char* key, T* value, bool write_back, Ok ok) {
  T got = *value;
  if (sdb_ud_single_get(kWdSettingsArea, key, &got, sizeof got) == 0) {
    if (ok(got)) {
      *value = got;
      return;
    }
    fprintf(stderr, "worldmap: setting \"%s\" in the user data is out of range; using its default\n", key);
  }
  if (write_back) sdb_ud_single_put(kWdSettingsArea, key, value, sizeof *value, kWdSettingsFlush);
}

template <typename T>
void read_setting(const char* key, T* value, bool write_back) {
  read_setting(key, value, write_back, [](const T&) { return true; });
}

// 0, or -1 when the value could not be saved.
template <typename T>
int write_setting(const char* key, const T& value) {
  return sdb_ud_single_put(kWdSettingsArea, key, &value, sizeof value, kWdSettingsFlush) == 0 ? 0 : -1;
}

int minutes_of(uint16_t hhmm) { return (hhmm >> 8) * 60 + (hhmm & 0xff); }

}  // namespace

bool wd_daytime_is_day(NaviMap_MapDayTime t, int hour, int minute) {
  const int d = minutes_of(t.day_start), n = minutes_of(t.night_start), now = hour * 60 + minute;
  if (d < n) return d <= now && now < n;
  if (n < d) return now < n || now >= d;
  return false;
}

extern "C" void wd_test_set_daynight_interval(uint32_t ms) { g_daynight_interval_ms.store(ms ? ms : 5000); }

tevraWrapper::tevraWrapper() {
  bs_mutex_create("opengl_mtx", &view_mutex);
  bs_mutex_create("BSMutex", &pos_mutex);
  bs_mutex_create("BSMutex", &timer_mutex);
  timer = 0;
  wd_settings_writer_acquire();
  acquire_shared_maker();
  wd_guide_line_option_set(0);
  if (g_map_dataprovider) g_map_dataprovider->plugin_notify(this, &tevraWrapper::_sdb_data_read_notify);
  init_themes_once();
  _read_settings();
  bs_timer_opt opt;
  opt.interval_ms = g_daynight_interval_ms.load();
  opt.periodic = 1;
  opt.user = this;
  opt.callback = &tevraWrapper::_map_color_autoswitch_on_timeout;
  _map_color_autoswitch_run(&opt);
  uint8_t eeye = kDefaultUserEeye;
  read_setting("mp_usr_eeye_opt", &eeye, true);
  CBSMutexGuard lk(view_mutex);
  show_user_eeye = eeye != 0;
  // The atlases are built for the day flag as it stands now (start-up
  // builds them after the views); a later change rebuilds them.
  painted_day = world_map::wd_theme::is_day();
}

void tevraWrapper::_read_settings() {
  // What another view queued is in the store before it is read here.
  wd_settings_flush();
  CBSMutexGuard lk(view_mutex);
  int32_t mode = kDefaultAzimuth;
  uint32_t step = kDefaultScaleStep;
  read_setting("mp_maj_azth", &mode, false, wd_valid_azimuth);
  // A scale step indexes the scale table.
  read_setting("mp_maj_scale", &step, false, [](uint32_t v) { return v <= 15; });
  status.zoom = static_cast<float>(map_utils.scaleToZoom(step));
  status.origin_offset_x = status.origin_offset_y = 0;

  NIT_MatchResult_t estimate;
  memset(&estimate, 0, sizeof estimate);
  NIT_GetEstimatedData(&estimate);
  {
    CBSMutexGuard pl(pos_mutex);
    latest_match = estimate;
  }
  status.azimuth = mode;
  status.follow = true;
  status.user_rotated = false;
  status.save_scale = save_scale_default;
  status.save_compass = save_compass_default;
  car_lon = map_units_to_degrees(estimate.lon);
  car_lat = map_units_to_degrees(estimate.lat);
  car_heading = estimate.heading;
  switch (mode) {
    case NaviMapControl_AzimuthNorthUp:
      status.tilt = status.angle_y = status.angle_z = 0;
      break;
    case NaviMapControl_Azimuth3D:
      status.tilt = kTiltOf3D;
      status.angle_y = 0;
      status.angle_z = static_cast<float>(car_heading);
      break;
    case NaviMapControl_AzimuthHeadingUp:
      status.tilt = status.angle_y = 0;
      status.angle_z = static_cast<float>(car_heading);
      break;
    default:
      break;
  }
  _set_center_degrees(car_lon, car_lat);

  font_size = kDefaultFontSize;
  read_setting("mp_fnt_siz", &font_size, true, wd_valid_font_style);
  wd_map_font_size_select(font_size);
  car_style = kDefaultCarStyle;
  read_setting("mp_car_style", &car_style, true);
  wd_car_style_select(car_style);
  day_time = kDefaultDayTime;
  read_setting("mp_day_time", &day_time, true, wd_valid_day_time);
  color_scheme = kDefaultColorScheme;
  read_setting("mp_clor_scheme", &color_scheme, true, wd_valid_color_scheme);
  if (color_scheme == NaviMap_MapColorAuto) {
    if (_handle_autoswitch_mapcolor()) color_changed = true;
  } else {
    wd_map_color_select(color_scheme != NaviMap_MapColorDay);
  }
  scale_value = static_cast<float>(step);
}

tevraWrapper::~tevraWrapper() {
  // Returns once no data-read notification to this view is in flight.
  if (g_map_dataprovider) g_map_dataprovider->plugin_unnotify(this);
  // Returns once no timer callback is in flight.
  _map_color_autoswitch_exit();
  release_shared_maker();
  // The last view writes what is queued before it goes.
  wd_settings_writer_release();
  bs_mutex_destroy(timer_mutex);
  bs_mutex_destroy(pos_mutex);
  bs_mutex_destroy(view_mutex);
}

// ---- day and night ---------------------------------------------------------------

int tevraWrapper::switch_map_color(NaviMap_MapColorScheme scheme) {
  if (!wd_valid_color_scheme(scheme)) return -1;
  NotifyParam_t repaint;
  int rc = 0;
  {
    CBSMutexGuard lk(view_mutex);
    color_changed = true;
    if (scheme != color_scheme) {
      color_scheme = scheme;
      rc = write_setting("mp_clor_scheme", color_scheme);
    }
    switch (scheme) {
      case NaviMap_MapColorNight:
        world_map::wd_theme::switch_day_or_night(0);
        break;
      case NaviMap_MapColorDay:
        world_map::wd_theme::switch_day_or_night(1);
        break;
      default:  // NaviMap_MapColorAuto
        _handle_autoswitch_mapcolor();
        break;
    }
    repaint = refresh_notify;
  }
  if (repaint.func) repaint.func(repaint.user, nullptr);
  return rc;
}

int tevraWrapper::set_map_daytime(NaviMap_MapDayTime times) {
  if (!wd_valid_day_time(times)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (memcmp(&times, &day_time, sizeof times) == 0) return 0;
  const int rc = write_setting("mp_day_time", times);
  day_time = times;
  day_time_unsaved = rc != 0;
  switch_map_color(static_cast<NaviMap_MapColorScheme>(color_scheme));
  _request_render();
  return rc;
}

int tevraWrapper::_handle_autoswitch_mapcolor() {
  if (color_scheme != NaviMap_MapColorAuto) return 0;
  NaviMap_MapDayTime t = day_time;
  // Another process may have changed the times; one out of range is not
  // taken (the start-up said so when it read it), and the store's are not
  // while this session's could not be saved.
  if (!day_time_unsaved && sdb_ud_single_get(kWdSettingsArea, "mp_day_time", &t, sizeof t) == 0 && wd_valid_day_time(t))
    day_time = t;
  bs_local_time now;
  memset(&now, 0, sizeof now);
  bs_get_local_time(&now);
  const bool day = wd_daytime_is_day(day_time, now.hour, now.minute);
  const int night_now = wd_get_map_color();
  if (day) {
    if (night_now == 0) return 0;
    world_map::wd_theme::switch_day_or_night(1);
    return 1;
  }
  if (night_now == 1) return 0;
  world_map::wd_theme::switch_day_or_night(0);
  return 1;
}

int tevraWrapper::autoswitch_map_color() {
  CBSMutexGuard lk(view_mutex);
  if (_handle_autoswitch_mapcolor()) {
    color_changed = true;
    _request_render();
  }
  return 0;
}

void tevraWrapper::_map_color_autoswitch_on_timeout(BS_HANDLE, void* user) {
  if (user) static_cast<tevraWrapper*>(user)->autoswitch_map_color();
}

void tevraWrapper::_map_color_autoswitch_run(const bs_timer_opt* option) {
  _map_color_autoswitch_exit();
  BS_HANDLE h = 0;
  if (bs_timer_create(option, &h) != 0 || h == 0) return;
  bool run = false;
  {
    CBSMutexGuard lk(timer_mutex);
    if (timer == 0) {
      timer = h;
      run = true;
    }
  }
  if (run) {
    bs_timer_run(h);
  } else {
    bs_timer_destory(h);
  }
}

void tevraWrapper::_map_color_autoswitch_exit() {
  BS_HANDLE h = 0;
  {
    CBSMutexGuard lk(timer_mutex);
    h = timer;
    timer = 0;
  }
  if (h == 0) return;
  bs_timer_stop(h);
  bs_timer_destory(h);
}

// ---- getters and setters ------------------------------------------------------------

int tevraWrapper::get_map_color(NaviMap_MapColorScheme* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = static_cast<NaviMap_MapColorScheme>(color_scheme);
  return 0;
}

int tevraWrapper::get_map_daytime(NaviMap_MapDayTime* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = day_time;
  return 0;
}

int tevraWrapper::get_map_font_size(wd_map_font_size* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = font_size;
  return 0;
}

int tevraWrapper::get_enable_user_eeye(int* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = show_user_eeye ? 1 : 0;
  return 0;
}

int tevraWrapper::set_map_font_size(wd_map_font_size size) {
  if (!wd_valid_font_style(size)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (size == font_size) return 0;
  font_size = size;
  const int rc = write_setting("mp_fnt_siz", font_size);
  wd_map_font_size_select(size);
  _request_render();
  return rc;
}

int tevraWrapper::enable_user_eeye(bool on) {
  CBSMutexGuard lk(view_mutex);
  if (on == show_user_eeye) return 0;
  show_user_eeye = on;
  const uint8_t v = on ? 1 : 0;
  const int rc = write_setting("mp_usr_eeye_opt", v);
  _request_render();
  return rc;
}

int tevraWrapper::enable_display_cursor(bool on) {
  CBSMutexGuard lk(view_mutex);
  show_cursor = on;
  return _request_render();
}

int tevraWrapper::enable_pickup(bool on) {
  CBSMutexGuard lk(view_mutex);
  pickup_enabled = on;
  return _request_render();
}

int tevraWrapper::charge_data_refresh(const GeoLocation_t* pos) {
  if (pos && !wd_valid_position(*pos)) return -1;
  CBSMutexGuard lk(view_mutex);
  SdbMeshId_t id;
  memset(&id, 0, sizeof id);
  if (pos) {
    sdb_get_mesh_id(2, pos, &id);
    if (g_cache_charge) g_cache_charge->charge_update(&id);
  }
  return _request_render();
}

int tevraWrapper::charge_data_add(const uint32_t* ids, int count) {
  CBSMutexGuard lk(view_mutex);
  if (!g_cache_charge) return 0;
  g_cache_charge->charge_update(ids, count);
  _request_render();
  return 0;
}
