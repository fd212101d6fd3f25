// Camera of a map view: projection and camera mirrors, ground quads,
// visible geographic rectangle and the screen <-> ground conversions.
//
// Everything here is plain double maths on a view state record and the
// viewport size; nothing touches GL (view_camera_gl.h issues the GL calls,
// and only the paint calls those). Window coordinates are GL's (origin at
// the bottom-left of the viewport, y up); screen coordinates handed to the
// host run from the top-left, y down.
//
// The camera looks at the view centre from 700 model units, tilted about x
// by `tilt` and turned about z by -`angle_z`; near plane 400, far 1350. At
// distance 700 one model unit is one screen pixel.
//
// Near plane: a view tilted beyond about 35 degrees sees the map under its
// bottom rows nearer than 400 (at 50 degrees on a 960 px high view, the last
// 35 rows). Such a view moves its near plane in front of that map (and of
// the widened quad's rows below the screen), scaling the frustum's sides with
// it, so every pixel projects where it did and only the depth range grows:
// the map reaches the screen's bottom edge at every tilt.
//
// Ground rows: the quads and the rectangle take the window rows whose rays
// meet the map between the near and far planes. When
// the tilt puts the top of the screen beyond the far plane (above about 35
// degrees on a 960 px high view) the rows are cut at the far plane, so a
// quad never reaches past what is drawn and never flips behind the camera.
#pragma once

#include "engine/view_state.h"
#include <worldmap/types.h>
#include "platform/sdb/sdb_types.h"

#include <glm/vec3.hpp>

enum { kCameraEyeDistance = 700, kCameraNear = 400, kCameraFar = 1350, kCameraMinNear = 1 };

// glFrustum arguments of a view (bottom > top: screen y runs downward).
struct CameraFrustum {
  double left, right, bottom, top, near_plane;
};

// 400 / 700 rounded to single precision: the frustum half-extent per pixel.
extern const double kCameraFrustumScale;

namespace glm {
// Crossing of the ray through window point (x, y) with the map plane z = 0:
// out = near + s (far - near) with near and far the unprojections of depth
// 0 and 1. Returns -1 (out zero) when the ray is parallel to the map.
int unproject(const glm::dvec3& win, const glm::dmat4& model, const glm::dmat4& proj,
              const glm::dvec4& viewport, glm::dvec3& out);
}  // namespace glm

// Near-plane distance of the view: 400, or less for a steep tilt (above),
// never below 1.
double camera_near_plane(const stMapStatus_t& s, const ViewSize& size);

void camera_frustum(const stMapStatus_t& s, const ViewSize& size, CameraFrustum* f);

// Projection mirror of `s` for the viewport, and the window position of the
// view centre (viewport_origin_x/y, closed form; no division).
void camera_config_perspective(stMapStatus_t& s, const ViewSize& size);
// obj2model = translation by minus the tile centre.
void camera_config_obj2model(stMapStatus_t& s);
// Camera mirror (translate 0,0,-700; tilt about x; -angle_z about z) and
// obj2model.
void camera_config_view(stMapStatus_t& s);
// Viewport mirror: (0, 0, width, height).
void camera_config_viewport(stMapStatus_t& s, const ViewSize& size);

// Window rows [lo, hi] of the ground quad (lo <= hi) and of the widened
// quad, cut at the far plane as explained above.
void camera_ground_rows(const stMapStatus_t& s, const ViewSize& size, double* lo, double* hi,
                        double* wide_lo, double* wide_hi);

// Recomputes both quads; a set whose unprojection fails keeps its old value.
// Returns 0 when both sets succeeded.
int camera_calc_quads(const stMapStatus_t& s, const ViewSize& size, ViewQuads* quads);

// Visible geographic rectangle; all zero when an unprojection fails.
GeoRect_t camera_calc_geo_rect(const stMapStatus_t& s, const ViewSize& size);

// Screen point (host coordinates) to the ground point in model coordinates.
// Returns -1 when the ray misses the map in front of the camera.
int camera_screen_to_ground(const stMapStatus_t& s, const ViewSize& size, double sx, double sy,
                            glm::dvec2* ground);

// Model point to screen point (host coordinates, not truncated); -1 when the
// point lies beyond the far plane.
int camera_ground_to_screen(const stMapStatus_t& s, const ViewSize& size, double mx, double my,
                            glm::dvec2* screen);

// Screen position of a map position; -1 beyond the far plane (out untouched).
int camera_geolocation_to_screen(const stMapStatus_t& s, const ViewSize& size,
                                 const GeoLocation_t& g, Location_t* out);

// World pixels of a position at a zoom, truncated toward zero; and back.
glm::dvec2 camera_calc_tile_center(double lon, double lat, float zoom);
glm::dvec2 camera_calc_geolocation_center(double tile_x, double tile_y, float zoom);

// Degrees to map units (1/2560 arc-second), truncated toward zero and kept
// within the 32-bit range.
int32_t camera_degrees_to_units(double degrees);
