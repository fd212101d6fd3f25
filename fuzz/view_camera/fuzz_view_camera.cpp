// Host-controlled view values (viewport size, tilt, rotation, offsets,
// scale value, map positions) through the camera and tile mathematics, in
// the ranges the view controller accepts.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ground/map_scale.h"
#include "engine/view_camera.h"

namespace {

// Fields are copied in host byte order. A read that needs more bytes than are left gives 0 and
// consumes nothing, so a narrower read can still succeed after it: with 6 bytes left, f64() gives
// 0 and the next i32() takes 4 of them.
struct Reader {
  const uint8_t* p;
  size_t n;
  double f64() {
    double v = 0;
    if (n >= sizeof v) {
      memcpy(&v, p, sizeof v);
      p += sizeof v;
      n -= sizeof v;
    }
    return v;
  }
  int32_t i32() {
    int32_t v = 0;
    if (n >= sizeof v) {
      memcpy(&v, p, sizeof v);
      p += sizeof v;
      n -= sizeof v;
    }
    return v;
  }
};

// What the view's entry checks let through.
double host_value(double v) { return isfinite(v) && fabs(v) <= 1e6 ? v : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  MapUtils mu;
  // The cast to unsigned comes before the remainder, so a negative field still gives a size in
  // 0..8192: -1 becomes 4294967295, and that gives 63.
  int w = static_cast<int>(static_cast<uint32_t>(r.i32()) % 8193);
  int h = static_cast<int>(static_cast<uint32_t>(r.i32()) % 8193);
  stMapStatus_t s;
  ViewSize v;
  v.width = w;
  v.height = h == 0 ? 1 : h;
  v.half_width = w / 2;
  v.half_height = h / 2;
  s.tilt = static_cast<float>(host_value(r.f64()));
  s.angle_z = static_cast<float>(host_value(r.f64()));
  s.origin_offset_x = static_cast<float>(host_value(r.f64()));
  s.origin_offset_y = static_cast<float>(host_value(r.f64()));
  // The scale skips host_value(), so NaN, infinities and negative values reach scaleToZoom()
  // itself.
  s.zoom = static_cast<float>(mu.scaleToZoom(r.f64()));
  GeoLocation_t centre = {r.i32(), r.i32()};
  s.center_lon = map_units_to_degrees(centre.lon);
  s.center_lat = map_units_to_degrees(centre.lat);
  // The tile centre is derived from the centre and zoom set above, and has to be in s before the
  // camera calls below read it.
  glm::dvec2 t = camera_calc_tile_center(s.center_lon, s.center_lat, s.zoom);
  s.tile_center_x = t.x;
  s.tile_center_y = t.y;
  camera_config_viewport(s, v);
  camera_config_perspective(s, v);
  camera_config_view(s);
  ViewQuads q;
  camera_calc_quads(s, v, &q);
  GeoRect_t rect = camera_calc_geo_rect(s, v);
  (void)rect;
  GeoLocation_t g = {r.i32(), r.i32()};
  Location_t out;
  camera_geolocation_to_screen(s, v, g, &out);
  glm::dvec2 ground, back;
  // The way back to the screen is tried only after a result of 0, because ground is an output of
  // the first call.
  if (camera_screen_to_ground(s, v, host_value(r.f64()), host_value(r.f64()), &ground) == 0)
    camera_ground_to_screen(s, v, ground.x, ground.y, &back);
  double z = r.f64();
  mu.zoomToScale(z);
  mu.zoomToFloatScale(z);
  mu.getLatitudeFromTile(s.zoom, r.f64());
  mu.getTileNumberY(s.zoom, r.f64());
  mu.getTileNumberX(s.zoom, r.f64());
  return 0;
}
