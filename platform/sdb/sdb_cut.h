// Cutting map features at the mesh edges of a level, for the region
// builder. The work is bounded by the meshes a feature crosses, never by
// the meshes of its bounding box: a line is walked segment by segment
// through the grid, a ring is cut by halving blocks of meshes down to the
// meshes it covers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/sdb/sdb.h"

namespace sdb {

using Cell = std::pair<int64_t, int64_t>;  // mesh column, row of a level
using LinePieces = std::map<Cell, std::vector<std::vector<GeoLocation_t>>>;
using RingPieces = std::map<Cell, std::vector<GeoLocation_t>>;

GeoRect_t bbox(const std::vector<GeoLocation_t>& pts);

// The part of a mesh that features are cut to: the mesh, within the
// latitudes the database serves and, near the poles where a mesh is taller
// than 16 bits of model pixels, within those pixels below its top edge (the
// unpacker refuses a layer with any point beyond). Empty (min above max)
// for a mesh wholly beyond.
GeoRect_t world_mesh_rect(int level, int64_t c, int64_t r);
inline bool rect_empty(const GeoRect_t& r) { return r.min_lat > r.max_lat; }

// Cuts a polyline at the rectangle (closed): the pieces inside, each of 2+
// points, in order.
std::vector<std::vector<GeoLocation_t>> clip_line(const std::vector<GeoLocation_t>& pts, const GeoRect_t& r);
// Sutherland-Hodgman clipping of a ring to the rectangle.
std::vector<GeoLocation_t> clip_ring(const std::vector<GeoLocation_t>& ring, const GeoRect_t& r);

// The pieces of a polyline in every mesh of the level it crosses, each mesh
// holding what clip_line gives for its world_mesh_rect. False, with *out
// empty, when the line crosses more than max_meshes meshes.
bool cut_line(int level, const std::vector<GeoLocation_t>& pts, size_t max_meshes, LinePieces* out);

// The ring clipped to every mesh of the level it covers, keeping pieces of
// 3 to max_points points. False, with *out empty, when it covers more than
// max_meshes meshes.
bool cut_ring(int level, const std::vector<GeoLocation_t>& ring, size_t max_meshes, size_t max_points,
              RingPieces* out);

}  // namespace sdb
