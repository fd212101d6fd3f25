// Icon billboards: one textured 4-vertex strip per icon from the icon atlas
// (slot 6), placed at a view position, standing upright toward the viewer
// in a tilted view and turning with the map.
//
// REQUIRES: the icon state is on (wd_glconfig_enable_icon_text) and the
// atlas texture is bound; the map camera is loaded.
#include <GLES/gl.h>
#include <math.h>

#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_icon.h"
#include "render/utils_atlas.h"
#include "render/utils_hittest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr BdbResId_t kFallbackIcon = 0x03000150;     // drawn 24 x 25 without its resource

}  // namespace

namespace icon_detail {

bool icon_box(const BdbResId_t& id, IconBox* out) {
  BdbResIcon_t h;
  // The header wins over the fallback below. A 24 x 25 icon with its hot spot at (12, 25) gives
  // -12, -25, 12, 0, the same box the fallback uses.
  if (utils_icon_res_header(&id, &h) == 0) {
    *out = {-(float)h.hot_x, -(float)h.hot_y, (float)h.width - h.hot_x, (float)h.height - h.hot_y};
    return true;
  }
  if (id == kFallbackIcon) {
    *out = {-12, -25, 12, 0};
    return true;
  }
  return false;
}

void billboard(const glDrawParam_t* p, const IconBox& b, float z, double x, double y, float out[12]) {
  // The tilt is negated so that the top edge, at negative y, rises toward positive z: at tilt 90 a
  // corner at y = -25, z = 0 becomes y = 0, z = 25.
  const double t = -(double)p->tilt * kPi / 180.0, r = (double)p->rotation * kPi / 180.0;
  const double ct = cos(t), st = sin(t), cr = cos(r), sr = sin(r);
  const float cx[4] = {b.x0, b.x1, b.x0, b.x1}, cy[4] = {b.y0, b.y0, b.y1, b.y1};
  for (int i = 0; i < 4; ++i) {
    const double y1 = cy[i] * ct - z * st, z1 = cy[i] * st + z * ct;
    // The turn about Z takes the y already tilted. In the other order the icon would lean about
    // the fixed X axis instead of its own baseline.
    const double x2 = cx[i] * cr - y1 * sr, y2 = cx[i] * sr + y1 * cr;
    out[i * 3 + 0] = (float)(x2 + x);
    out[i * 3 + 1] = (float)(y2 + y);
    out[i * 3 + 2] = (float)z1;
  }
}

void draw_strip(const float verts[12], const TextureInfo_t& uv) {
  glVertexPointer(3, GL_FLOAT, 0, verts);
  glTexCoordPointer(2, GL_FLOAT, 0, uv.uv);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void draw_icon(const glDrawParam_t* p, const BdbResId_t& id, const IconBox& box, const glm::dvec2& pos) {
  TextureInfo_t uv;
  // A nonzero result means no atlas entry, so leave before uv is read.
  if (utils_poi_icon_get(&id, &uv) != 0) return;
  float verts[12];
  billboard(p, box, 0.0f, pos.x, pos.y, verts);
  draw_strip(verts, uv);
}

bool in_ground(const glDrawParam_t* p, const glm::dvec2& pos) {
  const glm::dvec2 box[2] = {{p->bbox_min_x, p->bbox_min_y}, {p->bbox_max_x, p->bbox_max_y}};
  // The helper answers 0 for a point inside, hence the comparison.
  return utils_is_point_in_quad(pos, p->ground_quad, box) == 0;
}

}  // namespace icon_detail

glm::tvec2<double> wd_view_pos(const glDrawParam_t* p, const GeoLocation_t& g) {
  // Stored map units become degrees first, then world pixels at the view zoom, which is the space
  // the affine takes.
  const double X = map_world_x(p->zoom, map_units_to_degrees(g.lon));
  const double Y = map_world_y(p->zoom, map_units_to_degrees(g.lat));
  const agg::trans_affine& a = p->obj2model;
  return {X * a.sx + Y * a.shx + a.tx, X * a.shy + Y * a.sy + a.ty};
}

int _wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, glm::tvec2<double> pos) {
  if (!param || !id) return 0;
  // The ground test comes first, so an icon outside the view costs no resource or atlas look-up.
  if (!icon_detail::in_ground(param, pos)) return 0;
  icon_detail::IconBox box;
  if (!icon_detail::icon_box(*id, &box)) return 0;
  icon_detail::draw_icon(param, *id, box, pos);
  return 0;
}

int wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, const glm::tvec2<double>* pos) {
  if (!pos) return 0;
  return _wd_gldraw_icon(param, id, *pos);
}

int wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, GeoLocation_t* pos) {
  // param is tested here because wd_view_pos reads it before the shared function can check it; a
  // null id is left to that function.
  if (!param || !pos) return 0;
  return _wd_gldraw_icon(param, id, wd_view_pos(param, *pos));
}
