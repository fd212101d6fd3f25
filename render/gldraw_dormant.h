// Helpers and layer hooks kept for their callers' sake that nothing in a
// frame calls: a tile-centre conversion, the frustum-to-ortho point
// mapping, the alpha-test probe, and the empty hooks of the in-out course,
// 3D buildings and road numbers.
#pragma once

#include <worldmap/export.h>
#include <glm/vec2.hpp>

#include "platform/sdb/sdb_types.h"
#include "render/gl_draw_param.h"

WM_EXPORT glm::tvec2<double> _calc_tile_center(const glm::tvec2<double>* lonlat, double zoom);
WM_EXPORT int wd_frustum_to_ortho(glDrawParam_t* param, glm::tvec2<double>* p);
WM_EXPORT int wd_bind_test_alpha();
WM_EXPORT int wd_gldraw_test_alpha(glDrawParam_t* param);
// Camera traversal callback: box is four int32 {x0, y0, x1, y1}, corners in
// any order. A camera strictly inside the box is kept in the user camera
// list while it has room (100 entries). 0.
WM_EXPORT int UserSettingEEyeFilter(const tagEEye_t* camera, void* box);
// Empty hooks.
int wd_gldraw_course_in_out(glDrawParam_t* param);
int wd_gldraw_3dbuilding(glDrawParam_t* param);
int wd_gldraw_roadno(glDrawParam_t* param);
