// View controller: interaction. The drag and the programmatic moves, opening
// a point, a rectangle or a link, following the car, scaling, the azimuth
// modes, saved view states and the host data the view holds.
//
// Every operation holds view_mutex throughout and recomputes the camera
// mirrors (no GL) when it moves the view; the next paint draws the result.
// Events: slot 2 when a drag or move begins, slot 4 when a move ends (or a
// tilted drag's release misses the map), slot 10 on attribute changes.
//
// Host values are checked here (engine/host_ranges.h) and refused with -1
// before anything changes: positions off the Earth, inverted rectangles,
// offsets that are not finite, scale steps outside 0..15, azimuth modes
// other than 0, 1 and 2, tilts outside 0..60 degrees; names longer than the
// tour point's field and mark counts beyond the room for them are cut.
#include <math.h>
#include <string.h>

#include <vector>

#include "ground/map_scale.h"
#include "data/assistinfo.h"
#include "engine/host_ranges.h"
#include "engine/link_mid_pos.h"
#include "engine/paint_services.h"
#include "engine/settings_writer.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "ground/cbs_mutex.h"
#include "platform/sdb/sdb.h"

namespace {

const double kPi = 3.141592653589793;
const double kMaxScreen = 1e6;  // host screen coordinates beyond this are noise
const float kTiltOf3D = 35;

double rad(double deg) { return deg * kPi / 180; }

bool finite_screen(double v) { return isfinite(v) && fabs(v) <= kMaxScreen; }

bool valid_step(double s) { return wd_valid_scale_step(s); }

bool valid_angle(const double* a) { return !a || (isfinite(*a) && fabs(*a) <= 1e6); }

bool valid_tilt(const double* t) { return !t || wd_valid_tilt(*t); }

// cross(p, a, b) of the rectangle fit: which side of edge a-b point p is on.
double cross(const glm::dvec2& p, const glm::dvec2& a, const glm::dvec2& b) {
  return (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------

void tevraWrapper::_set_center_degrees(double lon, double lat) {
  status.center_lon = lon;
  status.center_lat = lat;
  glm::dvec2 t = camera_calc_tile_center(lon, lat, status.zoom);
  status.tile_center_x = t.x;
  status.tile_center_y = t.y;
}

void tevraWrapper::_set_center(const GeoLocation_t& pos) {
  _set_center_degrees(map_units_to_degrees(pos.lon), map_units_to_degrees(pos.lat));
}

bool tevraWrapper::_sized() const { return width >= 1 && height >= 1; }

void tevraWrapper::_fire(int slot) {
  const NotifyParam_t& n = notify[slot];
  if (n.func) n.func(n.user, nullptr);
}

// ---- drag ---------------------------------------------------------------------------

// The grabbed point is the map point under (drag_x, drag_y) when the drag
// began; the view centre becomes the anchor plus the ground offset between
// the grabbed screen point and the pointer, so that point lands under the
// pointer. Flat: one model unit per screen pixel, and the screen turns by
// -angle_z, so a screen offset turns back by +angle_z on the map. Tilted:
// both screen points are put on the map plane with the live camera (whose
// ground offsets do not depend on the centre).
int tevraWrapper::_drag_step(float x, float y) {
  const double ax = map_world_x(status.zoom, drag_anchor_lon);
  const double ay = map_world_y(status.zoom, drag_anchor_lat);
  double tx, ty;
  if (status.tilt == 0) {
    const double a = rad(status.angle_z);
    const double dx = drag_x - x, dy = drag_y - y;
    tx = ax + dx * cos(a) - dy * sin(a);
    ty = ay + dx * sin(a) + dy * cos(a);
  } else {
    _config_camera();
    const ViewSize v = _size();
    glm::dvec2 grabbed, pointer;
    if (camera_screen_to_ground(status, v, drag_x, drag_y, &grabbed) != 0) return -1;
    if (camera_screen_to_ground(status, v, x, y, &pointer) != 0) return -1;
    // Not rounded: near the bottom of a tilted view a world pixel spans
    // nearly two screen pixels, and a rounded step would let the map slip
    // under the finger.
    tx = ax + (grabbed.x - pointer.x);
    ty = ay + (grabbed.y - pointer.y);
  }
  status.tile_center_x = tx;
  status.tile_center_y = ty;
  glm::dvec2 c = camera_calc_geolocation_center(tx, ty, status.zoom);
  status.center_lon = c.x;
  status.center_lat = c.y;
  _config_camera();
  return 0;
}

int tevraWrapper::mouse_down(float x, float y) {
  if (!finite_screen(x) || !finite_screen(y)) return -1;
  CBSMutexGuard lk(view_mutex);
  settle_pending = false;
  status.follow = false;
  drag_anchor_lon = status.center_lon;
  drag_anchor_lat = status.center_lat;
  drag_x = x;
  drag_y = y;
  _fire(WD_NOTIFY_MOVE_BEGIN);
  return 0;
}

int tevraWrapper::mouse_move(float x, float y) {
  if (!finite_screen(x) || !finite_screen(y)) return -1;
  CBSMutexGuard lk(view_mutex);
  status.follow = false;
  if (_drag_step(x, y) == 0) _request_render();
  return 0;
}

int tevraWrapper::mouse_up(float x, float y) {
  if (!finite_screen(x) || !finite_screen(y)) return -1;
  CBSMutexGuard lk(view_mutex);
  settle_pending = true;
  if (_drag_step(x, y) == 0) {
    _request_render();
  } else {
    _fire(WD_NOTIFY_MOVE_END);
  }
  return 0;
}

// ---- programmatic moves ---------------------------------------------------------------

int tevraWrapper::move_begin() {
  CBSMutexGuard lk(view_mutex);
  moving = true;
  settle_pending = false;
  status.follow = false;
  _handle_gps_update();
  _fire(WD_NOTIFY_MOVE_BEGIN);
  return 0;
}

int tevraWrapper::move_end() {
  CBSMutexGuard lk(view_mutex);
  moving = false;
  settle_pending = true;
  _request_render();
  _fire(WD_NOTIFY_MOVE_END);
  return 0;
}

int tevraWrapper::move_to(float dx, float dy) {
  if (!finite_screen(dx) || !finite_screen(dy)) return -1;
  CBSMutexGuard lk(view_mutex);
  status.follow = false;
  _config_camera();
  const ViewSize v = _size();
  // The window point (origin + offset), y up, as a screen point.
  const double wx = status.viewport_origin_x + dx, wy = status.viewport_origin_y + dy;
  glm::dvec2 g;
  if (camera_screen_to_ground(status, v, wx, v.height - wy, &g) != 0) return -1;
  double px = g.x, py = g.y;
  status.obj2model.inverse_transform(&px, &py);
  GeoRect_t range = {0, 0, 0, 0};
  sdb_get_map_range(&range);
  glm::dvec2 c = camera_calc_geolocation_center(trunc(px + 0.5), trunc(py + 0.5), status.zoom);
  const double lon = c.x * kMapUnitsPerDegree, lat = c.y * kMapUnitsPerDegree;
  if (lon < range.min_lon || lon > range.max_lon || lat < range.min_lat || lat > range.max_lat) return 0;
  status.tile_center_x = px;
  status.tile_center_y = py;
  c = camera_calc_geolocation_center(px, py, status.zoom);
  status.center_lon = c.x;
  status.center_lat = c.y;
  _config_camera();
  _request_render();
  return 0;
}

// ---- opening and following ----------------------------------------------------------------

int tevraWrapper::open(const GeoLocation_t* pos) {
  if (!pos || !wd_valid_position(*pos)) return -1;
  CBSMutexGuard lk(view_mutex);
  settle_pending = true;
  status.follow = false;
  _set_center(*pos);
  _prepare_normal_scale_request(map_step_of_scale_value(scale_value));
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::open(const GeoLocation_t* pos, double* scale, NaviMapControl_AzimuthEnum* mode, double* z,
                       double* tilt) {
  if (pos && !wd_valid_position(*pos)) return -1;
  if (scale && !valid_step(*scale)) return -1;
  if (mode && !wd_valid_azimuth(*mode)) return -1;
  if (!valid_angle(z) || !valid_tilt(tilt)) return -1;
  CBSMutexGuard lk(view_mutex);
  status.follow = false;
  settle_pending = true;
  if (pos) _set_center(*pos);
  if (scale) {
    scale_value = static_cast<float>(*scale);
    status.zoom = static_cast<float>(map_utils.scaleToZoom(*scale));
    _set_center_degrees(status.center_lon, status.center_lat);
  }
  if (mode && *mode != status.azimuth) {
    status.azimuth = *mode;
    switch (*mode) {
      case NaviMapControl_AzimuthNorthUp:
        status.angle_z = z ? static_cast<float>(*z) : 0.0f;
        status.tilt = 0;
        break;
      case NaviMapControl_AzimuthHeadingUp:
        status.angle_z = z ? static_cast<float>(*z) : static_cast<float>(car_heading);
        status.tilt = 0;
        break;
      default:  // NaviMapControl_Azimuth3D
        status.angle_z = z ? static_cast<float>(*z) : static_cast<float>(car_heading);
        if (tilt) status.tilt = static_cast<float>(*tilt);
        break;
    }
    if (z) status.user_rotated = true;
  }
  _prepare_normal_scale_request(map_step_of_scale_value(scale_value));
  _config_camera();
  _attr_chg_notify();
  _request_render();
  return 0;
}

int tevraWrapper::open(const GeoRect_t* rect, GeoLocation_t* centre, MapRect*) {
  if (!rect || !wd_valid_rect(*rect)) return -1;
  if (centre && !wd_valid_position(*centre)) return -1;
  CBSMutexGuard lk(view_mutex);
  _config_camera();
  const glm::dvec2* g = quads.ground_quad;
  // Without a size (or with a quad of no area) nothing can be fitted: every
  // step would fail and the coarsest would be taken for any rectangle.
  double area = 0;
  for (int k = 0; k < 4; ++k) area += g[k].x * g[k + 1].y - g[k + 1].x * g[k].y;
  if (!_sized() || !(fabs(area) > 0)) return -1;
  settle_pending = true;
  status.follow = false;
  GeoLocation_t c;
  if (centre) {
    c = *centre;
  } else {
    // In 64 bits: a rectangle wider than half the 32-bit range would
    // overflow the difference.
    c.lon = static_cast<int32_t>(rect->min_lon + ((static_cast<int64_t>(rect->max_lon) - rect->min_lon) >> 1));
    c.lat = static_cast<int32_t>(rect->min_lat + ((static_cast<int64_t>(rect->max_lat) - rect->min_lat) >> 1));
  }
  const double clon = map_units_to_degrees(c.lon), clat = map_units_to_degrees(c.lat);
  status.center_lon = clon;
  status.center_lat = clat;
  const double min_lon = map_units_to_degrees(rect->min_lon), min_lat = map_units_to_degrees(rect->min_lat);
  const double max_lon = map_units_to_degrees(rect->max_lon), max_lat = map_units_to_degrees(rect->max_lat);
  const double corners[4][2] = {{min_lon, min_lat}, {min_lon, max_lat}, {max_lon, max_lat}, {max_lon, min_lat}};
  float z = 0;
  for (int i = 1; i <= 15; ++i) {
    z = static_cast<float>(map_utils.scaleToZoom(i));
    const double tx = map_world_x(z, clon), ty = map_world_y(z, clat);
    bool all = true;
    for (int k = 0; k < 4 && all; ++k) {
      glm::dvec2 q(map_world_x(z, corners[k][0]) - tx, map_world_y(z, corners[k][1]) - ty);
      const double first = cross(q, g[0], g[1]);
      for (int e = 1; e <= 3; ++e) {
        if (!(first * cross(q, g[e], g[e + 1]) > 0)) {
          all = false;
          break;
        }
      }
    }
    if (all) break;
  }
  scale_value = static_cast<float>(map_utils.zoomToScale(z));
  status.zoom = z;
  _set_center_degrees(clon, clat);
  _prepare_normal_scale_request(map_step_of_scale_value(scale_value));
  _config_camera();
  _attr_chg_notify();
  _request_render();
  return 0;
}

int tevraWrapper::openByLinkMidPos(const LinkId_t* link, char* name, bool special, double scale) {
  CBSMutexGuard lk(view_mutex);
  if (!link) {
    show_special_link = false;
    wd_set_tour_point(nullptr, 0);
    return 0;
  }
  if (!valid_step(scale)) return -1;
  GeoLocation_t mid = {0, 0};
  // Without a middle there is nothing to open: (0, 0) is not on the link.
  if (wd_lib_calc_link_mid_pos(link, &mid) != 0) return -1;
  show_special_link = special;
  wd_tour_point tp;
  memset(&tp, 0, sizeof tp);
  tp.link = *link;
  tp.pos = mid;
  if (name) {
    size_t n = strnlen(name, sizeof tp.name - 1);
    memcpy(tp.name, name, n);
    tp.name[n] = 0;
  }
  wd_set_tour_point(&tp, 1);
  return open(&mid, &scale, nullptr, nullptr, nullptr);
}

int tevraWrapper::follow(const GeoLocation_t* pos) {
  if (pos && !wd_valid_position(*pos)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (pos) {
    _set_center(*pos);
  } else {
    _set_center_degrees(car_lon, car_lat);
  }
  status.follow = true;
  settle_pending = false;
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::follow(BDB_SCALE_en step) {
  if (step < 0 || step > 15) return -1;
  CBSMutexGuard lk(view_mutex);
  scale_value = static_cast<float>(step);
  status.zoom = static_cast<float>(map_utils.scaleToZoom(step));
  _set_center_degrees(car_lon, car_lat);
  status.follow = true;
  settle_pending = false;
  _prepare_normal_scale_request(map_step_of_scale_value(step));
  _config_camera();
  _request_render();
  return 0;
}

// ---- scale and azimuth ----------------------------------------------------------------------

int tevraWrapper::scale_to(float s) {
  if (!(s > 0 && s <= 15)) return -1;
  const wd_paint_services* sv = wd_paint_services_get();
  CBSMutexGuard lk(view_mutex);
  const int k = map_level_step(map_step_of_scale_value(s));
  int level = 0;
  if (sv->get_scale_level(k, &level) == 0) {
    // The level of the new step, then its neighbours, the one the scaling
    // heads for first.
    int steps[3], n = 0, first = 0, last = 0;
    auto add = [&](int lv) {
      if (sv->get_level_scale(lv, &first, &last) == 0) steps[n++] = last;
    };
    add(level);
    if (s < scale_value) {
      if (level >= 1) add(level - 1);
      if (level <= 5) add(level + 1);
    } else {
      if (level <= 5) add(level + 1);
      if (level >= 1) add(level - 1);
    }
    _prepare_request_scale(status, steps, n);
  }
  scale_value = s;
  if (s == floorf(s) && status.save_scale) {
    const uint32_t step = static_cast<uint32_t>(s);
    wd_settings_put_later("mp_maj_scale", &step, sizeof step);
  }
  status.zoom = static_cast<float>(map_utils.scaleToZoom(s));
  _set_center_degrees(status.center_lon, status.center_lat);
  _config_camera();
  _attr_chg_notify();
  _request_render();
  return 0;
}

int tevraWrapper::azimuth(NaviMapControl_AzimuthEnum mode, double* tilt) {
  if (!wd_valid_azimuth(mode) || !valid_tilt(tilt)) return -1;
  CBSMutexGuard lk(view_mutex);
  status.user_rotated = false;
  status.azimuth = mode;
  switch (mode) {
    case NaviMapControl_AzimuthNorthUp:
      status.angle_z = 0;
      status.tilt = 0;
      break;
    case NaviMapControl_Azimuth3D:
      status.angle_z = static_cast<float>(car_heading);
      status.tilt = tilt ? static_cast<float>(*tilt) : kTiltOf3D;
      break;
    default:  // NaviMapControl_AzimuthHeadingUp
      status.tilt = 0;
      status.angle_z = static_cast<float>(car_heading);
      break;
  }
  if (status.save_compass) {
    const int32_t m = mode;
    wd_settings_put_later("mp_maj_azth", &m, sizeof m);
  }
  // The mirrors follow at once, so conversions made before the next paint
  // see the new angles.
  _config_camera();
  _attr_chg_notify();
  _request_render();
  return 0;
}

int tevraWrapper::enable_save_compass(bool on) {
  CBSMutexGuard lk(view_mutex);
  status.save_compass = on;
  return 0;
}

int tevraWrapper::enable_save_scale(bool on) {
  CBSMutexGuard lk(view_mutex);
  status.save_scale = on;
  return 0;
}

int tevraWrapper::enable_compass_change_all_status(bool on) {
  CBSMutexGuard lk(view_mutex);
  status.compass_change_all = on;
  return 0;
}

// ---- saved views ---------------------------------------------------------------------------

int tevraWrapper::save_status() {
  CBSMutexGuard lk(view_mutex);
  status_stack.push_back(SavedStatus{status, scale_value});
  if (status_stack.size() > WD_STATUS_STACK_MAX) status_stack.pop_front();
  return 0;
}

int tevraWrapper::restore_status(bool first) {
  CBSMutexGuard lk(view_mutex);
  if (status_stack.empty()) return 0;
  SavedStatus saved;
  if (first) {
    saved = status_stack.front();
    status_stack.clear();
  } else {
    saved = status_stack.back();
    status_stack.pop_back();
  }
  // The scale value comes back with the state: the zoom drawn and the step
  // reported below are then the restored ones.
  status = saved.status;
  scale_value = saved.scale_value;
  _config_camera();
  _request_render();
  _attr_chg_notify();
  return 0;
}

// ---- host data ------------------------------------------------------------------------------

int tevraWrapper::set_search_point(const wd_search_point_t* p) {
  if (p && p->pos.lon != 0 && !wd_valid_position(p->pos)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (!p || p->pos.lon == 0) {
    memset(&search_point, 0, sizeof search_point);
  } else {
    search_point = *p;
  }
  return _request_render();
}

int tevraWrapper::set_search_mark(const wd_search_points_mark_t* marks, int count, const GeoLocation_t* centre) {
  if (marks && count > 0) {
    const int n = count < WD_SEARCH_MARK_MAX ? count : WD_SEARCH_MARK_MAX;
    for (int i = 0; i < n; ++i)
      if (!wd_valid_position(marks[i].pos)) return -1;
    if (centre && !wd_valid_position(*centre)) return -1;
  }
  CBSMutexGuard lk(view_mutex);
  memset(search_marks, 0, sizeof search_marks);
  search_mark_center.lon = search_mark_center.lat = 0;
  if (marks && count > 0) {
    const int n = count < WD_SEARCH_MARK_MAX ? count : WD_SEARCH_MARK_MAX;
    memcpy(search_marks, marks, sizeof marks[0] * static_cast<size_t>(n));
    if (centre) search_mark_center = *centre;
  }
  return _request_render();
}

int tevraWrapper::set_guide_points(const wd_guide_point_info*, unsigned) {
  CBSMutexGuard lk(view_mutex);
  return _request_render();
}

int tevraWrapper::set_course(const wd_cus_info*, unsigned) {
  CBSMutexGuard lk(view_mutex);
  return _request_render();
}
