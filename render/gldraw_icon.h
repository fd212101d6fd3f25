// Icon billboards of the point, route and text layers (see gldraw_icon.cpp).
#pragma once

#include <glm/vec2.hpp>

#include "platform/sdb/sdb.h"
#include "render/gl_draw_param.h"

struct TextureInfo_t;

// View position (world pixels at the view zoom through the view affine) of
// a map position.
glm::tvec2<double> wd_view_pos(const glDrawParam_t* param, const GeoLocation_t& pos);

// One icon at a view position: nothing outside the ground quad, for an icon
// without a usable resource (map icon 0x150 excepted: 24 x 25) or without
// an atlas entry. 0.
int _wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, glm::tvec2<double> pos);
int wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, const glm::tvec2<double>* pos);
int wd_gldraw_icon(glDrawParam_t* param, BdbResId_t* id, GeoLocation_t* pos);

namespace icon_detail {

// An icon's quad relative to its position: x0..x1, y0..y1 (the hot spot at 0).
struct IconBox {
  float x0, y0, x1, y1;
};
// The box of an icon from its resource header; false when it has none.
bool icon_box(const BdbResId_t& id, IconBox* out);
// The four strip corners (x, y, z each) of a box at height z: turned about
// X by minus the tilt, then about Z by the rotation, then moved to (x, y).
void billboard(const glDrawParam_t* param, const IconBox& box, float z, double x, double y, float out[12]);
// Draws 4 strip corners with their atlas coordinates.
void draw_strip(const float verts[12], const TextureInfo_t& uv);
// The icon with its box at a view position (z = 0), its position already
// found inside the ground; nothing without an atlas entry.
void draw_icon(const glDrawParam_t* param, const BdbResId_t& id, const IconBox& box, const glm::dvec2& pos);
// True when a view position lies inside the ground quad and its box.
bool in_ground(const glDrawParam_t* param, const glm::dvec2& pos);

}  // namespace icon_detail
