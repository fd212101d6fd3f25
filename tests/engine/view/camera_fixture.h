// A view state with its camera computed, for the camera and paint tests.
#pragma once

#include "ground/map_utils.h"
#include "engine/view_camera.h"

// Holds a map state and its view size; make_camera fills both from plain arguments, derives the
// tile centre from position and zoom, then runs the viewport, perspective and view steps on them.
struct TestCamera {
  stMapStatus_t s;
  ViewSize v;
};

inline TestCamera make_camera(int w, int h, float tilt, float angle_z, double off_x = 0,
                              double off_y = 0, float zoom = 16, double lon = 116.4,
                              double lat = 39.9) {
  TestCamera c;
  c.v.width = w;
  c.v.height = h < 1 ? 1 : h;
  // Integer division: a width of 801 gives a half of 400.
  c.v.half_width = w / 2;
  c.v.half_height = h / 2;
  c.s.tilt = tilt;
  c.s.angle_z = angle_z;
  c.s.zoom = zoom;
  c.s.origin_offset_x = off_x;
  c.s.origin_offset_y = off_y;
  c.s.center_lon = lon;
  c.s.center_lat = lat;
  glm::dvec2 t = camera_calc_tile_center(lon, lat, zoom);
  c.s.tile_center_x = t.x;
  c.s.tile_center_y = t.y;
  camera_config_viewport(c.s, c.v);
  camera_config_perspective(c.s, c.v);
  camera_config_view(c.s);
  return c;
}
