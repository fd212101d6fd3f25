// Camera maths of a map view (double mirrors only; no GL here).
#include "engine/view_camera.h"

#include <math.h>
#include <stdint.h>

#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "ground/map_scale.h"

const double kCameraFrustumScale = static_cast<float>(400.0 / 700.0);

namespace {

const double kPi = 3.141592653589793;
const double kWiden = 100;
// A steep view's near plane lies this fraction of the nearest shown map's
// depth in front of the eye.
const double kNearMargin = 0.9;
// Along a ray p = near + s (far - near), 0 <= s <= 1 is the drawn depth.
const double kSlack = 1e-6;

double rad(double deg) { return deg * kPi / 180; }

// Unprojection with the inverse computed once for a set of points.
class GroundRay {
 public:
  GroundRay(const glm::dmat4& model, const glm::dmat4& proj, const glm::dvec4& vp)
      : inv_(glm::inverse(proj * model)), vp_(vp) {}

  // Map-plane crossing of the ray through window point (x, y). With
  // `in_view` the crossing must lie between the near and far planes.
  int hit(double x, double y, bool in_view, glm::dvec3* out, double* s_out = nullptr) const {
    *out = glm::dvec3(0.0);
    if (!(vp_.z > 0) || !(vp_.w > 0)) return -1;
    double nx = (x - vp_.x) / vp_.z * 2 - 1;
    double ny = (y - vp_.y) / vp_.w * 2 - 1;
    glm::dvec4 n = inv_ * glm::dvec4(nx, ny, -1, 1);
    glm::dvec4 f = inv_ * glm::dvec4(nx, ny, 1, 1);
    if (n.w == 0 || f.w == 0) return -1;
    glm::dvec3 near = glm::dvec3(n) / n.w;
    glm::dvec3 d = glm::dvec3(f) / f.w - near;
    if (d.z == 0) return -1;
    double s = -near.z / d.z;
    if (!isfinite(s)) return -1;
    if (in_view && (s < -kSlack || s > 1 + kSlack)) return -1;
    *out = near + s * d;
    out->z = 0;
    if (s_out) *s_out = s;
    return 0;
  }

 private:
  glm::dmat4 inv_;
  glm::dvec4 vp_;
};

// Unprojects four window points in order; stops at the first failure.
int hit4(const GroundRay& ray, const double (*pts)[2], glm::dvec3* out) {
  for (int i = 0; i < 4; ++i) {
    if (ray.hit(pts[i][0], pts[i][1], true, &out[i]) != 0) return -1;
  }
  return 0;
}

// Corner order of a quad from the points (x0, hi), (x1, hi), (x0, lo),
// (x1, lo): [p(x0,hi), p(x0,lo), p(x1,lo), p(x1,hi), p(x0,hi)].
void store_quad(const glm::dvec3* p, glm::dvec2* quad) {
  quad[0] = glm::dvec2(p[0]);
  quad[1] = glm::dvec2(p[2]);
  quad[2] = glm::dvec2(p[3]);
  quad[3] = glm::dvec2(p[1]);
  quad[4] = quad[0];
}

}  // namespace

namespace glm {
int unproject(const glm::dvec3& win, const glm::dmat4& model, const glm::dmat4& proj,
              const glm::dvec4& viewport, glm::dvec3& out) {
  glm::dvec3 near = glm::unProjectNO(glm::dvec3(win.x, win.y, 0.0), model, proj, viewport);
  glm::dvec3 far = glm::unProjectNO(glm::dvec3(win.x, win.y, 1.0), model, proj, viewport);
  glm::dvec3 d = far - near;
  if (d.z == 0) {
    out = glm::dvec3(0.0);
    return -1;
  }
  double s = -near.z / d.z;
  out = near + s * d;
  return 0;
}
}  // namespace glm

void camera_config_viewport(stMapStatus_t& s, const ViewSize& size) {
  s.viewport = glm::dvec4(0, 0, size.width, size.height);
}

double camera_near_plane(const stMapStatus_t& s, const ViewSize& size) {
  // A ray through a window row whose eye-space slope is v (eye y per unit
  // of depth) meets the tilted map at depth 700 / (1 + v tan(tilt)).
  const double tt = tan(rad(s.tilt));
  if (!isfinite(tt)) return kCameraMinNear;
  const double oy = size.half_height + s.origin_offset_y;
  const double slopes[2] = {(size.height - oy + kWiden) / kCameraEyeDistance, (-oy - kWiden) / kCameraEyeDistance};
  double n = kCameraNear;
  for (double v : slopes) {
    double den = 1 + v * tt;
    if (den > 0) n = fmin(n, kNearMargin * kCameraEyeDistance / den);
  }
  return fmax(n, static_cast<double>(kCameraMinNear));
}

void camera_frustum(const stMapStatus_t& s, const ViewSize& size, CameraFrustum* f) {
  f->near_plane = camera_near_plane(s, size);
  // The sides at 400 scale with the near plane; the flat view keeps the
  // single-precision 400 / 700 exactly.
  const double k = f->near_plane == kCameraNear ? kCameraFrustumScale
                                                : kCameraFrustumScale * f->near_plane / kCameraNear;
  double ox = size.half_width + s.origin_offset_x;
  double oy = size.half_height + s.origin_offset_y;
  f->left = -ox * k;
  f->right = (size.width - ox) * k;
  f->bottom = (size.height - oy) * k;
  f->top = -oy * k;
}

void camera_config_perspective(stMapStatus_t& s, const ViewSize& size) {
  CameraFrustum f;
  camera_frustum(s, size, &f);
  const double n = f.near_plane, fa = kCameraFar;
  glm::dmat4 p(0.0);
  p[0][0] = 2.0 * n / (f.right - f.left);
  p[1][1] = 2.0 * n / (f.top - f.bottom);
  p[2][0] = (f.right + f.left) / (f.right - f.left);
  p[2][1] = (f.top + f.bottom) / (f.top - f.bottom);
  p[2][3] = -1;
  if (n == kCameraNear) {
    p[2][2] = -1.8421052631578947;
    p[3][2] = -1136.842105263158;
  } else {
    p[2][2] = -(fa + n) / (fa - n);
    p[3][2] = -2 * fa * n / (fa - n);
  }
  double ox = size.half_width + s.origin_offset_x;
  double oy = size.half_height + s.origin_offset_y;
  s.proj = p;
  // The centre always lands at (ox, height - oy) in the window.
  s.viewport_origin_x = s.viewport.x + ox;
  s.viewport_origin_y = s.viewport.y + size.height - oy;
}

void camera_config_obj2model(stMapStatus_t& s) {
  s.obj2model = agg::trans_affine_translation(-s.tile_center_x, -s.tile_center_y);
}

void camera_config_view(stMapStatus_t& s) {
  glm::dmat4 v = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, -double(kCameraEyeDistance)));
  v = glm::rotate(v, rad(s.tilt), glm::dvec3(1, 0, 0));
  v = glm::rotate(v, rad(-s.angle_z), glm::dvec3(0, 0, 1));
  s.view = v;
  camera_config_obj2model(s);
}

namespace {

// Window row of the line where the map meets the eye-space plane z = -depth.
bool plane_row(const stMapStatus_t& s, double st, double ct, double depth, double* row) {
  double ye = -(depth - kCameraEyeDistance) * ct / st;
  glm::dvec4 c = s.proj * glm::dvec4(0, ye, -depth, 1);
  if (!(c.w > 0)) return false;
  *row = s.viewport.y + (c.y / c.w * 0.5 + 0.5) * s.viewport.w;
  return isfinite(*row);
}

void clip_rows(double near_row, double far_row, double* lo, double* hi) {
  double a = near_row < far_row ? near_row : far_row;
  double b = near_row < far_row ? far_row : near_row;
  if (*lo < a) *lo = a;
  if (*hi > b) *hi = b;
  if (*hi < *lo) *hi = *lo;
}

}  // namespace

void camera_ground_rows(const stMapStatus_t& s, const ViewSize& size, double* lo, double* hi,
                        double* wide_lo, double* wide_hi) {
  *lo = 0;
  *hi = size.height;
  *wide_lo = -kWiden;
  *wide_hi = size.height + kWiden;
  double t = rad(s.tilt);
  double st = sin(t), ct = cos(t);
  if (fabs(st) < 1e-12) return;
  // A tilted map meets the near and far planes on lines parallel to the
  // window rows; only the band between them is drawn.
  double near_row, far_row;
  if (!plane_row(s, st, ct, camera_near_plane(s, size), &near_row) || !plane_row(s, st, ct, kCameraFar, &far_row)) return;
  clip_rows(near_row, far_row, lo, hi);
  clip_rows(near_row, far_row, wide_lo, wide_hi);
}

int camera_calc_quads(const stMapStatus_t& s, const ViewSize& size, ViewQuads* quads) {
  double lo, hi, wlo, whi;
  camera_ground_rows(s, size, &lo, &hi, &wlo, &whi);
  GroundRay ray(s.view, s.proj, s.viewport);
  int rc = 0;
  glm::dvec3 p[4];
  const double w = size.width;
  const double g[4][2] = {{0, hi}, {w, hi}, {0, lo}, {w, lo}};
  if (hit4(ray, g, p) == 0) {
    store_quad(p, quads->ground_quad);
  } else {
    rc = -1;
  }
  const double e[4][2] = {{-kWiden, whi}, {w + kWiden, whi}, {-kWiden, wlo}, {w + kWiden, wlo}};
  if (hit4(ray, e, p) == 0) {
    store_quad(p, quads->wide_quad);
  } else {
    rc = -1;
  }
  return rc;
}

int32_t camera_degrees_to_units(double degrees) { return map_degrees_to_units(degrees); }

GeoRect_t camera_calc_geo_rect(const stMapStatus_t& s, const ViewSize& size) {
  GeoRect_t r = {0, 0, 0, 0};
  double lo, hi, wlo, whi;
  camera_ground_rows(s, size, &lo, &hi, &wlo, &whi);
  GroundRay ray(s.view, s.proj, s.viewport);
  glm::dvec3 p[4];
  const double w = size.width;
  const double g[4][2] = {{0, hi}, {w, hi}, {0, lo}, {w, lo}};
  if (hit4(ray, g, p) != 0) return r;
  double min_lon = 0, min_lat = 0, max_lon = 0, max_lat = 0;
  for (int i = 0; i < 4; ++i) {
    double x = p[i].x, y = p[i].y;
    s.obj2model.inverse_transform(&x, &y);
    double lon = map_lon_of_world_x(s.zoom, x);
    double lat = map_lat_of_world_y(s.zoom, y);
    if (i == 0 || lon < min_lon) min_lon = lon;
    if (i == 0 || lon > max_lon) max_lon = lon;
    if (i == 0 || lat < min_lat) min_lat = lat;
    if (i == 0 || lat > max_lat) max_lat = lat;
  }
  r.min_lon = map_degrees_to_units(min_lon);
  r.min_lat = map_degrees_to_units(min_lat);
  r.max_lon = map_degrees_to_units(max_lon);
  r.max_lat = map_degrees_to_units(max_lat);
  return r;
}

int camera_screen_to_ground(const stMapStatus_t& s, const ViewSize& size, double sx, double sy,
                            glm::dvec2* ground) {
  GroundRay ray(s.view, s.proj, s.viewport);
  glm::dvec3 p;
  if (ray.hit(sx, size.height - sy, true, &p) != 0) return -1;
  *ground = glm::dvec2(p);
  return 0;
}

int camera_ground_to_screen(const stMapStatus_t& s, const ViewSize& size, double mx, double my,
                            glm::dvec2* screen) {
  (void)size;
  double a = rad(-s.angle_z), t = rad(s.tilt);
  double x1 = mx * cos(a) - my * sin(a);
  double y1 = mx * sin(a) + my * cos(a);
  double y2 = y1 * cos(t), z2 = y1 * sin(t);
  if (z2 < -double(kCameraFar - kCameraEyeDistance)) return -1;
  glm::dvec4 c = s.proj * glm::dvec4(x1, y2, z2 - kCameraEyeDistance, 1);
  // A point level with or behind the eye has no screen position.
  if (!(c.w > 1e-9)) return -1;
  double wx = s.viewport.x + (c.x / c.w * 0.5 + 0.5) * s.viewport.z;
  double wy = s.viewport.y + (c.y / c.w * 0.5 + 0.5) * s.viewport.w;
  *screen = glm::dvec2(wx, s.viewport.w - wy);
  return 0;
}

int camera_geolocation_to_screen(const stMapStatus_t& s, const ViewSize& size,
                                 const GeoLocation_t& g, Location_t* out) {
  double X = map_world_x(s.zoom, map_units_to_degrees(g.lon));
  double Y = map_world_y(s.zoom, map_units_to_degrees(g.lat));
  // Offset from the centre first, in double: world pixels at zoom 20 are
  // beyond single precision's whole-pixel range.
  const agg::trans_affine& m = s.obj2model;
  float mx = static_cast<float>(Y * m.shx + X * m.sx + m.tx);
  float my = static_cast<float>(Y * m.sy + X * m.shy + m.ty);
  glm::dvec2 sp;
  if (camera_ground_to_screen(s, size, mx, my, &sp) != 0) return -1;
  if (!(fabs(sp.x) < 2e9) || !(fabs(sp.y) < 2e9)) return -1;
  out->x = static_cast<int32_t>(sp.x);
  out->y = static_cast<int32_t>(sp.y);
  return 0;
}

glm::dvec2 camera_calc_tile_center(double lon, double lat, float zoom) {
  return glm::dvec2(map_tile_center_x(zoom, lon), map_tile_center_y(zoom, lat));
}

glm::dvec2 camera_calc_geolocation_center(double tile_x, double tile_y, float zoom) {
  return glm::dvec2(map_lon_of_world_x(zoom, tile_x), map_lat_of_world_y(zoom, tile_y));
}
