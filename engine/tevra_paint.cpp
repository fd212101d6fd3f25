// View controller: the paint pipeline.
//
// One frame, in this order:
//   snapshot (under view_mutex: zoom from the scale value, position intake,
//     copies of the state, switches and quads; day/night flag taken)
//   latch theme and font style; rebuild atlases after a day/night change
//   clear colour by zoom; label grid; viewport, projection, camera; clear
//   visible rectangle; mesh request bracket
//   passes: background, road, text, POI, building, charging piles, points,
//     distance text, special link (tilted only)
//   release bracket; view-settled event; unlatch
//   under view_mutex: publish the pick-up results; prefetch unless moving
// Everything between the snapshot and the publication works on the frame's
// own copies, so host threads may move the view meanwhile.
#include <math.h>
#include <string.h>

#include <GLES/gl.h>

#include <glm/mat4x4.hpp>

#include "ground/map_scale.h"
#include "ground/cbs_mutex.h"
#include "render/gl_draw_param.h"
#include "engine/paint_services.h"
#include "engine/tevra_frame.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "engine/view_camera_gl.h"
#include "engine/world.h"
#include "render/gldraw.h"
#include "render/gldraw_paint_lock.h"
#include "themes/wd_theme.h"

namespace {

const double kPi = 3.141592653589793;

double rad(double deg) { return deg * kPi / 180; }

}  // namespace

void tevraWrapper::_snapshot(Frame* f) {
  CBSMutexGuard lk(view_mutex);
  if (scale_value > 0 && scale_value <= 15) {
    status.zoom = static_cast<float>(map_utils.scaleToZoom(scale_value));
    glm::dvec2 t = camera_calc_tile_center(status.center_lon, status.center_lat, status.zoom);
    status.tile_center_x = t.x;
    status.tile_center_y = t.y;
  }
  _handle_gps_update();
  // Zoom and centre may have moved: keep the live mirrors (which the
  // operations and conversions read) in step with them.
  _config_camera();
  f->s = status;
  f->size = _size();
  f->quads = quads;
  f->car_lon = car_lon;
  f->car_lat = car_lat;
  f->car_heading = car_heading;
  f->show_tmc = show_tmc;
  f->show_charge = show_charge;
  f->show_special_link = show_special_link;
  f->erase_route = erase_route;
  f->search_point = search_point;
  for (int i = 0; i < WD_DRAW_CURSOR_COUNT; ++i)
    memcpy(&f->cursors[i], NIT_MatchCourseCursor(&drawn_match, i), sizeof(SdbCusCursor_t));
  // Taken and cleared together: a switch made after this point marks the
  // next frame again.
  // A day/night switch made through another view (or by a theme selector)
  // marks only that view: a change of the requested flag since this view's
  // last frame also rebuilds its atlases.
  const int day = world_map::wd_theme::is_day();
  f->rebuild_atlases = color_changed || day != painted_day;
  color_changed = false;
  painted_day = day;
}

void tevraWrapper::_config_gl_camera(const Frame& f) const {
  camera_gl_perspective(f.s, f.size);
  camera_gl_view(f.s);
}

void tevraWrapper::_config_gldrawparam(const Frame& f, glDrawParam_t* dp) const {
  const stMapStatus_t& s = f.s;
  const double w = f.size.width, h = f.size.height;
  *dp = glDrawParam_t();
  dp->view = s.view;
  dp->proj = s.proj;
  dp->mvp = s.proj * s.view;
  dp->mvp_inverse = glm::inverse(dp->mvp);
  dp->viewport = s.viewport;
  for (int i = 0; i < 5; ++i) {
    dp->ground_quad[i] = f.quads.ground_quad[i];
    dp->wide_quad[i] = f.quads.wide_quad[i];
  }
  dp->bbox_min_x = dp->bbox_max_x = f.quads.wide_quad[0].x;
  dp->bbox_min_y = dp->bbox_max_y = f.quads.wide_quad[0].y;
  for (int i = 1; i < 4; ++i) {
    const glm::dvec2& p = f.quads.wide_quad[i];
    if (p.x < dp->bbox_min_x) dp->bbox_min_x = p.x;
    if (p.x > dp->bbox_max_x) dp->bbox_max_x = p.x;
    if (p.y < dp->bbox_min_y) dp->bbox_min_y = p.y;
    if (p.y > dp->bbox_max_y) dp->bbox_max_y = p.y;
  }
  dp->tile_center_x = s.tile_center_x;
  dp->tile_center_y = s.tile_center_y;
  dp->center_lon = s.center_lon;
  dp->center_lat = s.center_lat;
  dp->car_lon = f.car_lon;
  dp->car_lat = f.car_lat;
  dp->obj2model = s.obj2model;
  const double a = rad(-s.angle_z), t = rad(s.tilt);
  dp->rot_cos_fx = static_cast<int32_t>(cos(a) * 2048);
  dp->rot_sin_fx = static_cast<int32_t>(sin(a) * 2048);
  dp->tilt_cos_fx = static_cast<int32_t>(cos(t) * 2048);
  dp->tilt_sin_fx = static_cast<int32_t>(sin(t) * 2048);
  dp->eye_distance = kCameraEyeDistance;
  dp->eye_far = kCameraFar;
  dp->tilt = static_cast<int32_t>(s.tilt);
  const bool tilted = dp->tilt != 0;
  dp->half_width = static_cast<float>(w / 2);
  dp->half_height = static_cast<float>(tilted ? h : h / 2);
  dp->screen_x0 = static_cast<int32_t>(-w / 2);
  dp->screen_x1 = static_cast<int32_t>(w / 2);
  dp->screen_y0 = static_cast<int32_t>(tilted ? -h : -h / 2);
  dp->screen_y1 = static_cast<int32_t>(tilted ? 0 : h / 2);
  const int32_t r = static_cast<int32_t>(sqrt(w * w + h * h) * 0.5);
  dp->near_radius = r * kCameraNear / kCameraEyeDistance;
  dp->far_radius = r * kCameraFar / kCameraEyeDistance;
  dp->near_plane = kCameraNear;
  dp->far_plane = kCameraFar;
  dp->car_heading = static_cast<float>(f.car_heading);
  dp->rotation = static_cast<int32_t>(s.angle_z);
  dp->tilt_cos = cos(t);
  dp->tilt_sin_neg = sin(-t);
  dp->rot_cos = cos(a);
  dp->rot_sin = sin(a);
  dp->screen_offset_x = 0;
  dp->screen_offset_y = tilted ? static_cast<int32_t>(-h / 2) : 0;
  dp->zoom = s.zoom;
  dp->erase_route = f.erase_route;
  dp->special_link = f.show_special_link;
  dp->follow = s.follow;
  dp->free_view = !s.follow;
  for (int i = 0; i < WD_DRAW_CURSOR_COUNT; ++i) dp->cursors[i] = f.cursors[i];
  dp->view_rect = f.rect;
}

void tevraWrapper::_calc_draw_mesh(const Frame& f, const GeoRect_t& rect) {
  if (!f.provider) return;
  map_list.clear();
  const int step = map_mesh_request_step(map_utils.zoomToScale(f.s.zoom));
  f.provider->request_begin();
  f.provider->request_map(step, &rect, &map_list);
  f.provider->request_end();
}

void tevraWrapper::_draw_bg(Frame& f) {
  glDrawParam_t dp = f.param;
  uint8_t c[4];
  f.sv->background_colour(c);
  _config_gl_camera(f);
  f.sv->ground(&dp, glm::tvec3<float>(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f));
  f.sv->face_line(&dp, &map_list);
  f.sv->subway(&dp, &map_list);
}

void tevraWrapper::_draw_road(Frame& f) {
  glDrawParam_t dp = f.param;
  f.sv->road(&dp, &map_list);
  if (f.show_tmc) f.sv->tmc_triangle(&dp, &map_list);
  f.sv->course(&dp, &map_list, &f.pickup, f.show_tmc);
  if (f.s.zoom == floorf(f.s.zoom) && !f.s.follow) f.sv->pickup_link(&dp, &map_list, &f.pickup);
  uint32_t ids[WD_PAINT_MAX_COURSES];
  int n = f.sv->get_course_ids(ids, WD_PAINT_MAX_COURSES);
  if (n > WD_PAINT_MAX_COURSES) n = WD_PAINT_MAX_COURSES;
  for (int i = 0; i < n; ++i) f.sv->course_charge(&dp, &ids[i], 1);
  f.sv->lamp(&dp, &map_list);
}

void tevraWrapper::_draw_text(Frame& f) {
  glDrawParam_t dp = f.param;
  bgtext_pickup_info_t text;
  memset(&text, 0, sizeof text);
  f.sv->exist_display_text(&dp, &map_list, &map_list, &text);
  f.sv->new_display_text(&dp, &map_list, &map_list, &text);
  memset(f.pickup.road_name, 0, sizeof f.pickup.road_name);
  f.sv->get_road_name(f.pickup.road_name);
  f.pickup.road_name[sizeof f.pickup.road_name - 1] = 0;
  if (!text.picked) return;
  glm::dvec2 c = camera_calc_geolocation_center(f.s.tile_center_x, f.s.tile_center_y, f.s.zoom);
  GeoLocation_t p = {map_degrees_to_units(c.x), map_degrees_to_units(c.y)};
  f.pickup.text_distance = static_cast<int32_t>(f.sv->calc_distance(&p, &text.position));
  f.pickup.text_type = text.type;
  // The text's name field is longer than the host's: cut it, terminated.
  size_t len = strnlen(text.name, sizeof text.name);
  if (len > sizeof f.pickup.text_name - 1) len = sizeof f.pickup.text_name - 1;
  memcpy(f.pickup.text_name, text.name, len);
  f.pickup.text_name[len] = 0;
}

void tevraWrapper::_draw_poi(Frame& f) {
  if (!f.provider) return;
  if (map_utils.zoomToScale(f.s.zoom) >= 4 || f.sv->has_disp_poi() == 0) return;
  glDrawParam_t dp = f.param;
  f.provider->request_begin();
  f.provider->request_poi(&f.rect, &poi_list);
  f.provider->request_end();
  poi_pickup_info_t poi;
  memset(&poi, 0, sizeof poi);
  f.sv->poi(&dp, &poi_list, &poi);
  if (poi.picked) {
    f.pickup.picked_poi_id = poi.id;
    f.pickup.poi_pos = poi.position;
    f.pickup.poi_distance = poi.distance;
  }
  f.provider->release_begin();
  f.provider->release_db(&poi_list);
  f.provider->release_end();
  poi_list.clear();
}

void tevraWrapper::_draw_charge(Frame& f) {
  memset(&f.charge_pickup, 0, sizeof f.charge_pickup);
  if (!f.show_charge || map_utils.zoomToScale(f.s.zoom) > 8) return;
  glDrawParam_t dp = f.param;
  uint32_t first = 0;
  uint16_t nx = 0, ny = 0;
  if (f.sv->get_mesh_id_list(2, &f.rect, &first, &nx, &ny) != 0) return;
  // Mesh id: level in bits 0-2, sub-index 3-5, x index 6-18, y index 19-31.
  const uint32_t level = first & 7u, x0 = (first >> 6) & 0x1fffu, y0 = first >> 19;
  for (uint32_t row = 0; row < ny; ++row) {
    for (uint32_t col = 0; col < nx; ++col) {
      uint32_t id = level | ((x0 + col) % 8192u) << 6 | ((y0 + row) % 8192u) << 19;
      wd_pile_list* piles = nullptr;
      if (f.sv->charge_refer(id, &piles) != 0) continue;
      wd_pickup_charge_info_t c;
      memset(&c, 0, sizeof c);
      if (piles) f.sv->charge(&dp, piles, &c);
      if (c.picked && (!f.charge_pickup.picked || c.distance_sq < f.charge_pickup.distance_sq)) f.charge_pickup = c;
      f.sv->charge_release(id);
    }
  }
}

void tevraWrapper::_draw_texture(Frame& f) {
  glDrawParam_t dp = f.param;
  f.sv->mark(&dp);
  f.sv->way_point(&dp);
  f.sv->guide_point(&dp);
  f.sv->tour_point(&dp);
  f.sv->common_point(&dp);
  f.sv->eeye(&dp);
  f.sv->user_eeye(&dp);
  f.sv->avoid_area(&dp);
  camera_gl_skybmp(f.s, f.size);
  bool hit = false;
  f.sv->search_point(&dp, &f.search_point, hit);
  f.pickup.search_hit = hit ? 1 : 0;
  _config_gl_camera(f);
  f.sv->guide_line(&dp);
  f.sv->moving_line(&dp);
  f.sv->moving_point(&dp);
  f.sv->car(&dp);
}

void tevraWrapper::_draw_distance_text(Frame& f) {
  camera_gl_distance_text(f.s, f.size);
  glDrawParam_t dp = f.param;
  f.sv->distance_text(&dp);
  _config_gl_camera(f);
}

void tevraWrapper::_draw_sky_bmp(Frame& f) {
  camera_gl_skybmp(f.s, f.size);
  glDrawParam_t dp = f.param;
  _config_gl_camera(f);
  f.sv->special_link(&dp);
}

int tevraWrapper::do_paint() {
  Frame f;
  f.sv = wd_paint_services_get();
  f.provider = g_map_dataprovider;
  _snapshot(&f);

  memset(&f.pickup, 0, sizeof f.pickup);
  f.pickup.reserved1 = -1;
  f.pickup.text_distance = -1;
  f.pickup.poi_distance = -1;

  // One paint at a time from here to the return of the meshes: the layers'
  // frame state is process-wide (render/gldraw_paint_lock.h). The layers
  // bind this widget's own texture names.
  {
    CBSMutexGuard paint(wd_gldraw_paint_mutex());
    wd_gldraw_use_textures(&textures);

    f.sv->lock_theme();
    f.sv->lock_font_theme();
    if (f.rebuild_atlases) {
      f.sv->common_font_init();
      f.sv->sky_bmp_init();
      f.sv->distance_font_init();
      f.sv->texture_rebind();
    }

    uint8_t c[4];
    if (f.s.zoom > map_utils.scaleToZoom(10)) {
      f.sv->background_colour(c);
    } else {
      f.sv->face_colour(0, c);
    }
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 0.0f);

    f.sv->stance_clear(static_cast<int>(f.size.width), static_cast<int>(f.size.height));
    stance.init(static_cast<int>(f.size.width), static_cast<int>(f.size.height));

    // The frame's camera: mirrors on the snapshot, then the same into GL.
    camera_config_viewport(f.s, f.size);
    camera_config_perspective(f.s, f.size);
    camera_config_view(f.s);
    camera_calc_quads(f.s, f.size, &f.quads);
    camera_gl_viewport(f.size);
    _config_gl_camera(f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    f.rect = camera_calc_geo_rect(f.s, f.size);
    _calc_draw_mesh(f, f.rect);
    _config_gldrawparam(f, &f.param);

    _draw_bg(f);
    f.sv->set_pickup_link(nullptr, 0);
    _draw_road(f);
    _draw_text(f);
    f.sv->set_pickup_link(nullptr, 0);
    _draw_poi(f);
    {
      glDrawParam_t dp = f.param;
      f.sv->building(&dp);
    }
    _draw_charge(f);
    _draw_texture(f);
    _draw_distance_text(f);
    if (f.s.tilt != 0) _draw_sky_bmp(f);

    if (f.provider) {
      f.provider->release_begin();
      f.provider->release_db(&map_list);
      f.provider->release_end();
    }
    map_list.clear();
    wd_gldraw_use_textures(nullptr);
  }

  NotifyParam_t settled{};
  {
    CBSMutexGuard lk(view_mutex);
    if (settle_pending && notify[WD_NOTIFY_SETTLED].func) {
      settle_pending = false;
      settled = notify[WD_NOTIFY_SETTLED];
    }
  }
  if (settled.func) settled.func(settled.user, nullptr);

  f.sv->unlock_font_theme();
  f.sv->unlock_theme();

  CBSMutexGuard lk(view_mutex);
  pickup = f.pickup;
  charge_pickup = f.charge_pickup;
  if (!moving) _prepare_normal_scale_request(map_step_of_scale_value(scale_value));
  return 0;
}
