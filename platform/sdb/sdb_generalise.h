// Generalising map features for the levels of the region builder: lines
// and rings simplified to what a level's scale steps can show, faces given
// the steps they are large enough for, and roads that continue one another
// joined into one polyline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb.h"

namespace sdb {

struct Road;

// Map units of longitude per screen pixel at a zoom.
double units_per_px_at(double zoom);

// Drops repeated points, then Douglas-Peucker with a tolerance of tol_px
// pixels at the zoom (distances measured on the screen: longitude scaled
// by the cosine of the latitude). tol_px <= 0 keeps every distinct point.
std::vector<GeoLocation_t> simplify(const std::vector<GeoLocation_t>& in, double tol_px, double zoom);

// The larger of a box's width and height in screen pixels at a zoom.
double box_px(const GeoRect_t& b, double zoom);

// Smallest size in pixels that a face or a hole is drawn at.
constexpr double kMinFacePx = 2.0;

// The scale mask of a face at a level (bit k: shown at the level's first
// step + k): the steps at which its box is at least kMinFacePx. The first
// step's bit is always set (the caller keeps only faces that pass there),
// and so are the bits past the level's last step.
uint8_t face_scale_mask(int level, const GeoRect_t& b);

// A road of a level: its source road (whose attributes it carries) and, when
// it is joined from several, its points; `whole` when it is that one road
// unchanged (its points are the source's, and pts stays empty).
struct JoinedRoad {
  size_t src = 0;
  bool whole = true;
  std::vector<GeoLocation_t> pts;
  const std::vector<GeoLocation_t>& points(const std::vector<Road>& roads) const;
};

// Roads that continue one another joined end to end: where two roads of the
// same class, names, direction rule, lanes and speed end at the same point
// and leave it less than 45 degrees from straight on, they become one
// polyline (at a junction, the straightest pairs first; a one-way road
// only joins the one it leads into). Roads with traffic states
// (tmc_ids[i] != 0) or lamps keep their own records. The order is that of
// each joined road's first source road.
std::vector<JoinedRoad> join_roads(const std::vector<Road>& roads, const std::vector<uint32_t>& tmc_ids);

}  // namespace sdb
