// Map units, world pixels and scale steps: the conversions every area
// shares, on top of MapUtils and g_scaletable.
//
//  - map units: GeoLocation_t and GeoRect_t count 1/2560 arc-second;
//  - world pixels: tile numbers x 256 at a stated zoom (y southward);
//  - tile centre: a view centre in whole world pixels (truncated);
//  - scale steps: the step a scale value draws at, and the steps the view
//    hands the map database for its levels and for a mesh request.
#pragma once

#include <math.h>
#include <stdint.h>

#include "ground/map_utils.h"

// Map units per degree: 2560 per arc-second.
constexpr int kMapSecondsPerDegree = 3600;
constexpr int kMapUnitsPerSecond = 2560;
constexpr double kMapUnitsPerDegree = double(kMapSecondsPerDegree) * kMapUnitsPerSecond;
constexpr int64_t kMapUnitsPerDegreeInt = int64_t(kMapSecondsPerDegree) * kMapUnitsPerSecond;

inline double map_units_to_degrees(int32_t units) { return units / kMapUnitsPerDegree; }

// Degrees to map units, truncated toward zero; saturates at the int32 range
// (NaN gives 0).
inline int32_t map_degrees_to_units(double degrees) {
  const double v = degrees * kMapSecondsPerDegree * kMapUnitsPerSecond;
  if (!(v > INT32_MIN)) return v != v ? 0 : INT32_MIN;
  if (v >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// World pixels of a longitude / latitude at a zoom, and back.
inline double map_world_x(float zoom, double lon) { return MapUtils().getTileNumberX(zoom, lon) * 256.0; }
inline double map_world_y(float zoom, double lat) { return MapUtils().getTileNumberY(zoom, lat) * 256.0; }
inline double map_lon_of_world_x(float zoom, double x) { return MapUtils().getLongitudeFromTile(zoom, x / 256.0); }
inline double map_lat_of_world_y(float zoom, double y) { return MapUtils().getLatitudeFromTile(zoom, y / 256.0); }

// The tile centre of a position: its world pixels at the zoom, truncated.
inline double map_tile_center_x(float zoom, double lon) { return trunc(map_world_x(zoom, lon)); }
inline double map_tile_center_y(float zoom, double lat) { return trunc(map_world_y(zoom, lat)); }

// The scale step a scale value is drawn at.
inline int map_step_of_scale_value(double scale_value) {
  const MapUtils mu;
  return mu.zoomToScale(mu.scaleToZoom(scale_value));
}

// The step the view asks the map database's level table for (prefetch and
// scaling): the steps above 13 as 14.
inline int map_level_step(int step) { return step > 13 ? 14 : step; }

// The step meshes are requested and drawn for: steps 14 and 15 as 13 and 14
// (one level more detailed than the level table gives for 14).
inline int map_mesh_request_step(int step) { return step > 13 ? step - 1 : step; }
