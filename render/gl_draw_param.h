// Per-pass drawing parameters that the paint builds from its view-state
// snapshot and hands to every layer function (wd_gldraw_*).
//
// Model coordinates: world pixels at `zoom` minus the view centre, y south.
// A default-constructed block is the "zeroed" block of a pass: matrices and
// obj2model identity, everything else zero.
#pragma once

#include <stdint.h>

#include <agg2/agg_trans_affine.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "platform/sdb/sdb_types.h"

enum { WD_DRAW_CURSOR_COUNT = 5 };

struct glDrawParam_t {
  glm::dmat4 view{1.0};         // camera matrix of the snapshot
  glm::dmat4 proj{1.0};         // projection of the snapshot
  glm::dmat4 mvp{1.0};          // proj x view
  glm::dmat4 mvp_inverse{1.0};  // inverse of mvp
  glm::dvec4 viewport{0.0};     // x, y, width, height
  glm::dvec2 ground_quad[5] = {};  // visible ground, closed
  glm::dvec2 wide_quad[5] = {};    // widened by 100 px, closed
  double bbox_min_x = 0;           // box of the four wide_quad corners
  double bbox_min_y = 0;
  double bbox_max_x = 0;
  double bbox_max_y = 0;
  double tile_center_x = 0;  // world px at `zoom`
  double tile_center_y = 0;
  double center_lon = 0;  // degrees
  double center_lat = 0;
  double car_lon = 0;  // degrees; (0, 0): no position yet (wd_draw_has_car)
  double car_lat = 0;
  agg::trans_affine obj2model;  // world px -> model
  int32_t rot_cos_fx = 0;       // cos(-angle_z) x 2048, truncated
  int32_t rot_sin_fx = 0;
  int32_t tilt_cos_fx = 0;  // cos(tilt) x 2048, truncated
  int32_t tilt_sin_fx = 0;
  int32_t eye_distance = 0;  // 700
  int32_t eye_far = 0;       // 1350
  float half_width = 0;
  float half_height = 0;  // height / 2 flat, the full height when tilted
  int32_t screen_x0 = 0;
  int32_t screen_x1 = 0;
  int32_t screen_y0 = 0;
  int32_t screen_y1 = 0;
  int32_t near_radius = 0;
  int32_t far_radius = 0;
  int32_t near_plane = 0;  // 400
  int32_t far_plane = 0;   // 1350
  float car_heading = 0;   // degrees
  int32_t rotation = 0;    // (int)angle_z
  int32_t tilt = 0;        // (int)tilt; "tilted" means tilt != 0
  double tilt_cos = 0;
  double tilt_sin_neg = 0;  // sin(-tilt)
  double rot_cos = 0;       // cos(-angle_z)
  double rot_sin = 0;
  int32_t screen_offset_x = 0;
  int32_t screen_offset_y = 0;
  float zoom = 0;
  bool erase_route = false;
  bool special_link = false;
  bool follow = false;
  bool free_view = false;
  SdbCusCursor_t cursors[WD_DRAW_CURSOR_COUNT] = {};  // of the drawn match record
  GeoRect_t view_rect = {0, 0, 0, 0};                 // visible rectangle
};

// Map positions of (0, 0) mean "no position" (the positioning library's
// convention): nothing is drawn from or about a car there.
inline bool wd_draw_has_car(const glDrawParam_t* p) { return p->car_lon != 0 || p->car_lat != 0; }
