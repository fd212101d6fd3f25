// View controller: view state, camera, notifications and position intake.
// Construction and settings are in tevra_settings.cpp, the interaction in
// tevra_interact.cpp, the paint pipeline in tevra_paint.cpp.
#include "engine/tevra_wrapper.h"

#include <math.h>
#include <string.h>

#include <GLES/gl.h>

#include "ground/map_scale.h"
#include "ground/cbs_mutex.h"
#include "engine/host_ranges.h"
#include "engine/paint_services.h"
#include "engine/tevra_frame.h"
#include "engine/view_camera.h"
#include "engine/world.h"
#include "render/frame_passes.h"
#include "render/gldraw.h"
#include "render/gldraw_paint_lock.h"
#include "render/gldraw_textures.h"

namespace {

// Host angles and offsets beyond this are refused: they have no meaning
// and would overflow the integer fields derived from them.
const double kMaxHostValue = 1e6;

// A limit of exactly 1e6 still passes. NaN and infinities fail, so callers can convert an accepted
// value to float or int32_t without overflow.
bool sane(double v) { return isfinite(v) && fabs(v) <= kMaxHostValue; }

}  // namespace

int tevraWrapper::init() {
  glClearColor(245.0f / 255.0f, 245.0f / 255.0f, 240.0f / 255.0f, 0.0f);
  glClearDepthf(1.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  // Taken only for the texture step, as the GL state calls above touch nothing shared between
  // widgets. The guard holds the lock until the return.
  CBSMutexGuard paint(wd_gldraw_paint_mutex());
  wd_gldraw_texture_resource_init(&textures);
  return 0;
}

// Takes no lock itself: the four fields are read one by one, so the caller must hold view_mutex or
// a concurrent resize could mix old and new sizes.
ViewSize tevraWrapper::_size() const {
  ViewSize v;
  v.width = width;
  v.height = height;
  v.half_width = half_width;
  v.half_height = half_height;
  return v;
}

// The quads come last because they are computed from the status that the three steps before have
// filled in. Every setter that changes an angle, the offset or the size must call this before it
// asks for a repaint, or the mirrors would lag behind the fields.
void tevraWrapper::_config_camera() {
  ViewSize v = _size();
  camera_config_viewport(status, v);
  camera_config_perspective(status, v);
  camera_config_view(status);
  camera_calc_quads(status, v, &quads);
}

int tevraWrapper::resize(int w, int h) {
  if (w < 0 || h < 0 || w > WD_VIEW_MAX_SIZE || h > WD_VIEW_MAX_SIZE) return -1;
  CBSMutexGuard lk(view_mutex);
  height = h == 0 ? 1 : h;
  // Integer halves of the size as passed, so a width of 801 gives 400, and a height of 0 gives a
  // half height of 0 although height itself becomes 1.
  half_width = w / 2;
  half_height = h / 2;
  width = w;
  _config_camera();
  return 0;
}

Location_t tevraWrapper::get_center_point() {
  CBSMutexGuard lk(view_mutex);
  Location_t p;
  // The offset shifts the centre away from the middle of the window; the cast drops any fraction
  // toward zero.
  p.x = static_cast<int32_t>(half_width + status.origin_offset_x);
  p.y = static_cast<int32_t>(half_height + status.origin_offset_y);
  return p;
}

int tevraWrapper::get_center_geolocation(GeoLocation_t* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  out->lon = map_degrees_to_units(status.center_lon);
  out->lat = map_degrees_to_units(status.center_lat);
  return 0;
}

int tevraWrapper::get_z_angle(double* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = -status.angle_z;
  return 0;
}

int tevraWrapper::set_viewport_origin_offset(float x, float y) {
  if (!sane(x) || !sane(y)) return -1;
  CBSMutexGuard lk(view_mutex);
  status.origin_offset_x = x;
  status.origin_offset_y = y;
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::set_center_in_right_half_map(bool on) {
  CBSMutexGuard lk(view_mutex);
  // A quarter of the width moves the centre to the middle of the right half: at width 800 the
  // offset is 200, so the centre lies at 400 + 200 = 600. Switching off resets both offsets to 0,
  // including any set through set_viewport_origin_offset.
  status.origin_offset_x = on ? width * 0.25 : 0;
  status.origin_offset_y = 0;
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::set_visiable(bool v) {
  CBSMutexGuard lk(view_mutex);
  visible = v;
  return 0;
}

// Stores the origin only; neither the camera mirrors are recomputed nor a repaint requested here.
int tevraWrapper::set_viewport_origin(int x, int y) {
  CBSMutexGuard lk(view_mutex);
  status.viewport_origin_x = x;
  status.viewport_origin_y = y;
  return 0;
}

int tevraWrapper::rotate_x(double tilt) {
  if (!wd_valid_tilt(tilt)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (static_cast<double>(status.tilt) == tilt) return -1;
  status.tilt = static_cast<float>(tilt);
  _config_camera();
  // Tilt is part of the attribute record, so listeners are told, after the camera is up to date.
  // The callback runs with view_mutex held.
  _attr_chg_notify();
  _request_render();
  return 0;
}

int tevraWrapper::rotate_y(double angle) {
  if (!sane(angle)) return -1;
  CBSMutexGuard lk(view_mutex);
  if (static_cast<double>(status.angle_y) == angle) return -1;
  status.angle_y = static_cast<float>(angle);
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::rotate_z(double angle) {
  if (!sane(angle)) return -1;
  CBSMutexGuard lk(view_mutex);
  // Set before the comparison, so it holds even when -1 is returned. From then on
  // _handle_gps_update no longer turns the view to the car's heading.
  status.user_rotated = true;
  // angle_z holds the negated host angle: a host angle of 30 is stored as -30, and get_z_angle
  // negates it back to 30.
  if (static_cast<double>(status.angle_z) == -angle) return -1;
  status.angle_z = static_cast<float>(-angle);
  _config_camera();
  _request_render();
  return 0;
}

int tevraWrapper::geolocation_to_screen_pos(const GeoLocation_t* pos, Location_t* out) {
  if (!pos || !out || !wd_valid_position(*pos)) return -1;
  CBSMutexGuard lk(view_mutex);
  return camera_geolocation_to_screen(status, _size(), *pos, out);
}

int tevraWrapper::get_pickup_info(wd_pick_up_info* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  // Only the position is refreshed here, in the stored record itself; the other fields stay as
  // they were before the copy goes out.
  pickup.pick_pos.lon = map_degrees_to_units(status.center_lon);
  pickup.pick_pos.lat = map_degrees_to_units(status.center_lat);
  *out = pickup;
  return 0;
}

int tevraWrapper::get_pickup_charge(wd_pickup_charge_info_t* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  *out = charge_pickup;
  return 0;
}

int tevraWrapper::_sdb_data_read_notify(void* user, unsigned char kind, int level, const GeoRect_t* rect) {
  // The provider passes back the plain pointer it was registered with; a null one is ignored. Kind
  // 1 is map data, and each other kind takes the non-map branch of update_data.
  if (user) static_cast<tevraWrapper*>(user)->update_data(kind == 1, level, rect);
  return 0;
}

int tevraWrapper::update_data(bool is_map, int level, const GeoRect_t* rect) {
  if (!rect) return 0;
  const wd_paint_services* sv = wd_paint_services_get();
  CBSMutexGuard lk(view_mutex);
  // The live camera, recomputed on a copy: this runs on the provider's
  // worker and must neither touch GL nor move the mirrors under a paint.
  stMapStatus_t s = status;
  ViewSize v = _size();
  camera_config_viewport(s, v);
  camera_config_perspective(s, v);
  camera_config_view(s);
  GeoRect_t r = camera_calc_geo_rect(s, v);
  // Strict comparisons: rectangles that merely share an edge or a corner do not overlap and cause
  // no repaint.
  bool overlap = r.min_lon < rect->max_lon && rect->min_lon < r.max_lon && r.min_lat < rect->max_lat &&
                 rect->min_lat < r.max_lat;
  if (!overlap) return 0;
  bool repaint = false;
  if (is_map) {
    int first = 0, last = 0;
    // These two levels repaint at any scale, without asking for their step range.
    if (level == 5 || level == 6) {
      repaint = true;
    } else if (sv->get_level_scale(level, &first, &last) == 0) {
      // Both ends count. If a level serves steps 3 to 5, a scale_value of 4.5 or 5 repaints and
      // 5.5 does not. A failed range lookup leaves repaint false.
      repaint = first <= scale_value && scale_value <= last;
    }
  } else {
    repaint = scale_value < 4;
  }
  if (repaint) _request_render();
  return 0;
}

int tevraWrapper::set_refresh_notify(const NotifyParam_t* n) {
  if (!n) return 0;
  CBSMutexGuard lk(view_mutex);
  // The record is copied whole, so one with a null func switches repaint requests off:
  // _request_render and mesh_db_ready both test func before calling.
  refresh_notify = *n;
  return 0;
}

int tevraWrapper::set_notify(const NotifyParam_t* n) {
  if (!n) return -1;
  CBSMutexGuard lk(view_mutex);
  // The argument must point to WD_NOTIFY_SLOTS consecutive records, as each slot is overwritten.
  // The attribute event that follows gives a newly set listener the current state at once.
  for (int i = 0; i < WD_NOTIFY_SLOTS; ++i) notify[i] = n[i];
  _attr_chg_notify();
  return 0;
}

int tevraWrapper::refresh() {
  CBSMutexGuard lk(view_mutex);
  return _request_render();
}

int tevraWrapper::mesh_db_ready() {
  NotifyParam_t n;
  {
    // Only to read the callback record consistently.
    CBSMutexGuard lk(view_mutex);
    // The copy lets the callback run after the lock is released, unlike in _request_render, where
    // the caller still holds view_mutex.
    n = refresh_notify;
  }
  if (n.func) n.func(n.user, nullptr);
  return 0;
}

// Calls the host directly on the current thread and paints nothing itself. With no callback set
// the request is dropped, and the result is still 0.
int tevraWrapper::_request_render() {
  if (refresh_notify.func) refresh_notify.func(refresh_notify.user, nullptr);
  return 0;
}

void tevraWrapper::_attr_chg_notify() {
  const NotifyParam_t& n = notify[WD_NOTIFY_ATTRIBUTE];
  if (!n.func) return;
  NaviMapControl_MapAttribute_t a;
  // Clears the record first, so that a field not assigned below reaches the listener as zero. The
  // record lives on this stack, so the pointer is valid only during the call.
  memset(&a, 0, sizeof a);
  a.scale = map_utils.zoomToScale(status.zoom);
  a.azimuth = status.azimuth;
  a.tilt = status.tilt;
  a.always_one = 1;
  a.rotation = status.angle_z;
  n.func(n.user, &a);
}

int tevraWrapper::get_map_status(NaviMapControl_MapAttribute_t* out) {
  if (!out) return -1;
  CBSMutexGuard lk(view_mutex);
  out->scale = map_utils.zoomToScale(status.zoom);
  out->azimuth = status.azimuth;
  out->tilt = status.tilt;
  out->always_one = 1;
  return 0;
}

double tevraWrapper::get_scale() {
  CBSMutexGuard lk(view_mutex);
  return map_utils.zoomToFloatScale(status.zoom);
}

int tevraWrapper::get_step() {
  CBSMutexGuard lk(view_mutex);
  if (status.zoom >= g_scaletable[0]) return 0;
  return map_utils.zoomToScale(status.zoom);
}

int tevraWrapper::update_gps(NIT_MatchResult_t* result) {
  if (!result) return -1;
  bool changed = false;
  {
    CBSMutexGuard lk(pos_mutex);
    // Both coordinates must be zero for the record to count as having no position; a point on the
    // equator or the prime meridian alone is accepted.
    if (result->lon == 0 && result->lat == 0) return -1;
    // The first word numbers the deliveries; it is not a change.
    const size_t skip = sizeof(result->serial);
    // A byte comparison of everything after serial, which must therefore stay the first member. If
    // the same position arrives with serial 8 after serial 7, nothing is stored, latest_match
    // keeps 7, and no repaint is requested.
    if (memcmp(reinterpret_cast<const char*>(result) + skip, reinterpret_cast<const char*>(&latest_match) + skip,
               sizeof latest_match - skip) != 0) {
      latest_match = *result;
      changed = true;
    }
  }
  // Outside pos_mutex: reading the callback takes view_mutex, which comes
  // first in the lock order.
  if (changed) mesh_db_ready();
  return 0;
}

// Writes view fields, so view_mutex must already be held; pos_mutex is taken inside it, in the
// class's lock order. The car fields and drawn_match come from one latest_match under one lock and
// so describe the same delivery.
void tevraWrapper::_handle_gps_update() {
  CBSMutexGuard lk(pos_mutex);
  car_lon = map_units_to_degrees(latest_match.lon);
  car_lat = map_units_to_degrees(latest_match.lat);
  car_heading = latest_match.heading;
  drawn_match = latest_match;
  if (status.follow) {
    status.center_lon = car_lon;
    status.center_lat = car_lat;
    // The tile centre depends on both position and zoom, so it must move together with the centre.
    // The camera mirrors and quads are not recomputed here.
    glm::dvec2 t = camera_calc_tile_center(car_lon, car_lat, status.zoom);
    status.tile_center_x = t.x;
    status.tile_center_y = t.y;
    // The heading turns the view only while it follows the car, outside north-up mode, and until
    // the user has rotated it.
    if (status.azimuth != NaviMapControl_AzimuthNorthUp && !status.user_rotated) {
      status.angle_z = static_cast<float>(car_heading);
    }
  }
}

int tevraWrapper::enable_tmc(bool on) {
  CBSMutexGuard lk(view_mutex);
  show_tmc = on;
  // The repaint is requested even if the switch already had this value; the three switches below
  // do the same.
  return _request_render();
}

int tevraWrapper::enable_charge(bool on) {
  CBSMutexGuard lk(view_mutex);
  show_charge = on;
  return _request_render();
}

int tevraWrapper::enable_erase_route(bool on) {
  CBSMutexGuard lk(view_mutex);
  erase_route = on;
  return _request_render();
}

int tevraWrapper::enable_display_special_link(bool on) {
  CBSMutexGuard lk(view_mutex);
  show_special_link = on;
  return _request_render();
}

void tevraWrapper::_prepare_normal_scale_request(int k) {
  const wd_paint_services* sv = wd_paint_services_get();
  // Steps 14 and above share the lookup of step 14, while 13 and below are used as they are. If
  // the lookup fails, nothing is prefetched.
  if (k > 13) k = 14;
  int level = 0;
  if (sv->get_scale_level(k, &level) != 0) return;
  int steps[3];
  int n = 0;
  int first = 0, last = 0;
  // Each level adds at most its last step, so three slots suffice. The current level goes first,
  // then the one below and the one above: level 3 gives 3, 2, 4. Level 0 has no lower neighbour,
  // and level 6 asks for no higher one.
  if (sv->get_level_scale(level, &first, &last) == 0) steps[n++] = last;
  if (level >= 1 && sv->get_level_scale(level - 1, &first, &last) == 0) steps[n++] = last;
  if (level <= 5 && sv->get_level_scale(level + 1, &first, &last) == 0) steps[n++] = last;
  // The rectangles follow from the live camera, recomputed on a copy.
  stMapStatus_t s = status;
  ViewSize v = _size();
  camera_config_viewport(s, v);
  camera_config_perspective(s, v);
  camera_config_view(s);
  _prepare_request_scale(s, steps, n);
}

void tevraWrapper::_draw_3dbuilding(Frame& f) {
  // The building row of the frame's pass table, alone.
  wd_frame frame;
  _config_frame(f, &frame);
  const wd_frame_pass_table* t = wd_frame_passes();
  // The loop does not stop at the first match, so each row with this name is drawn. Renaming the
  // row in the pass table would make this draw nothing.
  for (size_t i = 0; i < t->count; ++i)
    if (strcmp(t->rows[i].name, "building") == 0) t->rows[i].draw(frame, &f.out);
}

void tevraWrapper::_draw_bg_text(bool) {}

void tevraWrapper::_draw_roadname(bool) {}

void tevraWrapper::_pre_request_db_when_scaling(const stMapStatus_t& s) {
  // The ground rows of S's camera at the zoom of its integral step.
  CBSMutexGuard lk(view_mutex);
  const int k = map_utils.zoomToScale(s.zoom);
  // S is used as passed: its projection and view must already be configured, because the callee
  // recomputes only the part that depends on zoom and tile centre.
  _prepare_request_scale(s, &k, 1);
}

void tevraWrapper::_prepare_request_scale(const stMapStatus_t& s, const int* steps, int n) {
  CDataProvider* provider = g_map_dataprovider;
  if (!provider) return;
  ViewSize v = _size();
  // Begin and end bracket the whole batch, so all steps belong to one request; an early return
  // between them would leave it open.
  provider->prepare_begin();
  for (int i = 0; i < n; ++i) {
    double z = map_utils.scaleToZoom(steps[i]);
    // A fresh copy for each step keeps S unchanged and stops one step's zoom from leaking into the
    // next.
    stMapStatus_t s2 = s;
    s2.zoom = static_cast<float>(z);
    // Tile centres are measured at a given zoom, so the one in S does not fit the new zoom.
    // Without this the rectangle would be computed around a different place.
    s2.tile_center_x = map_world_x(s2.zoom, s.center_lon);
    s2.tile_center_y = map_world_y(s2.zoom, s.center_lat);
    camera_config_obj2model(s2);
    GeoRect_t r = camera_calc_geo_rect(s2, v);
    provider->prepare_map(steps[i], &r);
  }
  provider->prepare_end();
}
