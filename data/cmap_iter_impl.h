// Internals of CMapIter shared by its source files.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>

#include <math.h>

#include "data/cmap_iter.h"
#include "engine/map_utils.h"

// The engine's state for the records of one road or background data block:
// a geometry slot per record (read by the paint with acquire loads), and
// worker-only flags per record and per point.
struct CMapIter::GeoTable {
  enum : uint8_t { kConverted = 1, kClamped = 2 };
  const void* data = nullptr;  // the SdbRoadData_t / SdbBgData_t it belongs to
  bool road = false;
  uint32_t rec_count = 0;
  uint32_t point_count = 0;
  std::unique_ptr<std::atomic<void*>[]> slot;
  std::unique_ptr<uint8_t[]> kind;  // background: the record's kind when the slot was filled
  std::unique_ptr<uint8_t[]> done;  // record triangulated
  std::unique_ptr<uint8_t[]> pt;    // point flags (kConverted, kClamped)
};

namespace wd_iter_detail {

// World pixels at one zoom, computed as MapUtils::getTileNumberX/Y x 256
// give them (the same operations, so the same values), with 2^zoom taken
// once. Geographic values are in 1/2560 arc-second.
class WorldPx {
 public:
  explicit WorldPx(float zoom) : n_(MapUtils().getPowZoom(zoom)) {}
  double x(int32_t lon) const {
    MapUtils mu;
    double t = n_ * (mu.checkLongitude(deg(lon)) + 180) / 360;
    if (t >= n_) t = n_ - 0.01;
    return t * 256.0;
  }
  double y(int32_t lat) const {
    MapUtils mu;
    double r = mu.toRadians(mu.checkLatitude(deg(lat)));
    double l = log(tan(r) + 1 / cos(r));
    return (1 - l / 3.141592653589793) * 0.5 * n_ * 256.0;
  }
  // Rounded: add 0.5 and truncate.
  Location_t round(const GeoLocation_t& g) const {
    Location_t p;
    p.x = (int32_t)(x(g.lon) + 0.5);
    p.y = (int32_t)(y(g.lat) + 0.5);
    return p;
  }
  static double deg(int32_t v) { return (double)v / 3600 / 2560; }

 private:
  double n_;
};

// Frees a road's 32-entry array or a subway line's 16-entry array with
// every line record in it.
void free_line_array(wdLineTriangleInfo_t** array, int entries);
void free_line(wdLineTriangleInfo_t* line);
void free_face(wdFaceTriangleMng_t* face);

}  // namespace wd_iter_detail
