// Internals of CMapIter shared by its source files.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>

#include <math.h>

#include "data/cmap_iter.h"
#include "ground/map_scale.h"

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
  // Slots filled so far (release), and the batches built at some count.
  std::atomic<uint32_t> published{0};
  std::atomic<const wdBlockBatches*> batches{nullptr};
};

namespace wd_iter_detail {

// World pixels at one zoom, computed as MapUtils::getTileNumberX/Y x 256
// give them (the same operations, so the same values), with 2^zoom taken
// once. Geographic values are in 1/2560 arc-second.
class WorldPx {
 public:
  static constexpr int64_t kUnitsPerDegree = kMapUnitsPerDegreeInt;
  explicit WorldPx(float zoom)
      : n_(MapUtils().getPowZoom(zoom)), sx_(n_ * 256.0 / (360.0 * (double)kUnitsPerDegree)) {}
  double x(int32_t lon) const {
    double d = deg(lon);
    if (!(d > -180 && d <= 180)) d = MapUtils().checkLongitude(d);  // its own fast path, inline
    double t = n_ * (d + 180) / 360;
    if (t >= n_) t = n_ - 0.01;
    return t * 256.0;
  }
  // The same within a few 1e-9 pixel (one multiplication instead of three
  // divisions), for the bulk conversion of shape points.
  double x_fast(int32_t lon) const {
    if (!(lon > -180 * kUnitsPerDegree && lon <= 180 * kUnitsPerDegree)) return x(lon);
    double t = ((double)lon + 180.0 * (double)kUnitsPerDegree) * sx_;
    if (t >= n_ * 256.0) t = (n_ - 0.01) * 256.0;
    return t;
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
  static double deg(int32_t v) { return map_units_to_degrees(v); }
  double n() const { return n_; }
  // The constants of x_fast, for loops that keep them in registers.
  double sx() const { return sx_; }

 private:
  double n_;
  double sx_;  // world pixels per unit of longitude
};

// World pixel y of many nearby latitudes: the Mercator function
// psi = log(tan r + sec r) expanded in a Taylor series of degree 5 around
// the last centre, re-centred when a latitude leaves the interval on which
// the remainder stays below 1e-9 pixel (below the rounding of the exact
// formula itself). Latitudes beyond +-75 degrees take the exact formula.
class LatSeries {
 public:
  explicit LatSeries(const WorldPx& w) : w_(w), k_(0.5 * w.n() * 256.0 / 3.141592653589793) {}
  double y(int32_t lat) {
    const int64_t lim = 75 * WorldPx::kUnitsPerDegree;
    if (!(lat > -lim && lat < lim)) return w_.y(lat);
    double t = (double)((int64_t)lat - lat0_) * kRadPerUnit;
    if (!valid_ || !(t >= -dmax_ && t <= dmax_)) {
      centre(lat);
      t = 0;
    }
    return y0_ - k_ * (t * (c_[0] + t * (c_[1] + t * (c_[2] + t * (c_[3] + t * c_[4])))));
  }
  int recentres() const { return recentres_; }

  // The current expansion as plain values: y_in() gives exactly what y()
  // gives for a latitude inside its interval and false outside (then y()
  // re-centres, and the window is taken again). Lets a conversion loop keep
  // the coefficients in registers while it stores through byte pointers.
  struct Window {
    int64_t lat0;
    double y0, k, dmax;
    double c0, c1, c2, c3, c4;
    bool valid;
    bool y_in(int32_t lat, double* y) const {
      const int64_t lim = 75 * WorldPx::kUnitsPerDegree;
      if (!(lat > -lim && lat < lim)) return false;
      double t = (double)((int64_t)lat - lat0) * kRadPerUnit;
      if (!valid || !(t >= -dmax && t <= dmax)) return false;
      *y = y0 - k * (t * (c0 + t * (c1 + t * (c2 + t * (c3 + t * c4)))));
      return true;
    }
  };
  Window window() const { return Window{lat0_, y0_, k_, dmax_, c_[0], c_[1], c_[2], c_[3], c_[4], valid_}; }

 private:
  static constexpr double kRadPerUnit = 3.141592653589793 / 180 / (double)WorldPx::kUnitsPerDegree;
  // d^k psi / dr^k / k! at r, k = 1..5, and |d^6 psi / dr^6| at r.
  static void derivs(double r, double out[5], double* d6) {
    double t = tan(r), s = 1 / cos(r), t2 = t * t;
    out[0] = s;
    out[1] = s * t / 2;
    out[2] = s * (2 * t2 + 1) / 6;
    out[3] = s * t * (6 * t2 + 5) / 24;
    out[4] = s * (24 * t2 * t2 + 28 * t2 + 5) / 120;
    *d6 = fabs(s * t * (120 * t2 * t2 + 180 * t2 + 61));
  }
  void centre(int32_t lat) {
    ++recentres_;
    lat0_ = lat;
    y0_ = w_.y(lat);
    double r = MapUtils().toRadians(WorldPx::deg(lat)), d6 = 0;
    derivs(r, c_, &d6);
    // The sixth derivative grows with |r|: bound it at the interval's far end.
    dmax_ = 0.02;
    for (int i = 0; i < 40; ++i) {
      double far = fabs(r) + dmax_, dummy[5];
      derivs(far, dummy, &d6);
      double bound = 2 * k_ * d6 / 720 * pow(dmax_, 6);
      if (bound <= 1e-9) break;
      dmax_ *= 0.6;
    }
    valid_ = true;
  }

  const WorldPx& w_;
  double k_;  // pixels per unit of psi
  bool valid_ = false;
  int64_t lat0_ = 0;
  double y0_ = 0, dmax_ = 0;
  double c_[5] = {0, 0, 0, 0, 0};
  int recentres_ = 0;
};

// Frees the strips of a face record (the clipper's blocks); the record
// itself and its strip array live in the iterator's chunks.
void free_face_strips(wdFaceTriangleMng_t* face);

}  // namespace wd_iter_detail
