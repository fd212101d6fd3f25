// View controller: the paint pipeline.
//
// One frame, in this order:
//   snapshot (under view_mutex: zoom from the scale value, position intake,
//     copies of the state, switches and quads; day/night flag taken)
//   latch theme and font style; rebuild atlases after a day/night change
//   clear colour by zoom; label grid; viewport, projection, camera; clear
//   visible rectangle; mesh request bracket
//   passes: the rows of the frame's pass table (render/frame_passes.h),
//     on one read-only description of the frame: background, road, text,
//     POI, building, charging piles, points, distance text, special link
//     (tilted only)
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
#include "render/frame_passes.h"
#include "render/gldraw.h"
#include "render/gldraw_paint_lock.h"
#include "themes/wd_theme.h"

namespace {

const double kPi = 3.141592653589793;

double rad(double deg) { return deg * kPi / 180; }

}  // namespace

// The frame's camera switches, on the frame's own snapshot.
void tevraWrapper::_frame_camera_map(const void* frame) {
  const Frame& f = *static_cast<const Frame*>(frame);
  camera_gl_perspective(f.s, f.size);
  camera_gl_view(f.s);
}
void tevraWrapper::_frame_camera_skybmp(const void* frame) {
  const Frame& f = *static_cast<const Frame*>(frame);
  camera_gl_skybmp(f.s, f.size);
}
void tevraWrapper::_frame_camera_distance_text(const void* frame) {
  const Frame& f = *static_cast<const Frame*>(frame);
  camera_gl_distance_text(f.s, f.size);
}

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

void tevraWrapper::_config_frame(Frame& f, wd_frame* out) {
  out->sv = f.sv;
  out->provider = f.provider;
  out->camera = {&f, _frame_camera_map, _frame_camera_skybmp, _frame_camera_distance_text};
  out->param = f.param;
  out->rect = f.rect;
  out->zoom = f.s.zoom;
  out->step = map_utils.zoomToScale(f.s.zoom);
  out->tilt = f.s.tilt;
  out->follow = f.s.follow;
  out->show_tmc = f.show_tmc;
  out->show_charge = f.show_charge;
  out->search_point = &f.search_point;
  out->map_list = &map_list;
  out->poi_list = &poi_list;
}

int tevraWrapper::do_paint() {
  Frame f;
  f.sv = wd_paint_services_get();
  f.provider = g_map_dataprovider;
  _snapshot(&f);

  memset(&f.out, 0, sizeof f.out);
  f.out.pickup.reserved1 = -1;
  f.out.pickup.text_distance = -1;
  f.out.pickup.poi_distance = -1;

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
    _frame_camera_map(&f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    f.rect = camera_calc_geo_rect(f.s, f.size);
    _calc_draw_mesh(f, f.rect);
    _config_gldrawparam(f, &f.param);

    // The passes, in the order of their table.
    wd_frame frame;
    _config_frame(f, &frame);
    wd_frame_run(*wd_frame_passes(), frame, &f.out);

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
  pickup = f.out.pickup;
  charge_pickup = f.out.charge_pickup;
  if (!moving) _prepare_normal_scale_request(map_step_of_scale_value(scale_value));
  return 0;
}
