// The view state record of a view controller (tevraWrapper::stMapStatus_t).
//
// Copied by value: the paint works on a per-frame copy taken under the view
// controller's "opengl_mtx". Model space: world pixels at `zoom` minus the
// view centre, x east, y south, the map in the plane z = 0.
#pragma once

#include <stdint.h>

#include <agg2/agg_trans_affine.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

struct stMapStatus_t {
  bool user_rotated = false;  // the map no longer turns with the car heading
  float tilt = 0;             // degrees about x; 0 looks straight down
  float angle_y = 0;          // stored only
  float angle_z = 0;          // degrees; the camera turns by -angle_z
  float zoom = 0;
  int32_t azimuth = 0;        // NaviMapControl_AzimuthEnum
  double origin_offset_x = 0;  // screen px, centre from the viewport middle
  double origin_offset_y = 0;
  double viewport_origin_x = 0;  // GL window position of the centre
  double viewport_origin_y = 0;
  double tile_center_x = 0;  // world px at `zoom`
  double tile_center_y = 0;
  double center_lon = 0;  // degrees
  double center_lat = 0;
  glm::dmat4 view{1.0};  // mirror of the GL model-view, column-major
  glm::dmat4 proj{1.0};  // mirror of the GL projection
  glm::dvec4 viewport{0.0};  // x, y, width, height
  agg::trans_affine obj2model;  // world px -> model: minus the tile centre
  bool follow = false;
  bool save_compass = false;
  bool save_scale = false;
  bool compass_change_all = false;
};

// The map area under the viewport in model coordinates, closed (point 4 is
// point 0), and the same for the viewport widened by 100 px on each side.
struct ViewQuads {
  glm::dvec2 ground_quad[5] = {};
  glm::dvec2 wide_quad[5] = {};
};

// Viewport size as the view controller keeps it (height never 0).
struct ViewSize {
  double width = 0;
  double height = 1;
  double half_width = 0;   // width / 2, integer division
  double half_height = 0;  // height / 2, integer division
};
