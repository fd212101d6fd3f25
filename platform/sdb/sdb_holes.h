// Holes of a face joined into its outer ring, so that a face with islands
// is still one ring: each hole is bridged to a vertex it can see by a cut
// that runs there and back. The ring then encloses the outer area less the
// holes, as the even-odd fill of the face triangulation sees it.
#pragma once

#include <stddef.h>

#include <vector>

#include "platform/sdb/sdb.h"

namespace sdb {

// Joins the holes into the outer ring (neither repeats its first point at
// the end). Holes are taken rightmost first; a hole with fewer than three
// points, one that no edge of the ring lies to the right of (it is not
// inside), and the holes left once the work (vertices visited) passes
// max_work are left out. Orientations may be anything: each hole is walked
// against the outer ring's turn. Returns the joined ring; *joined, when
// given, counts the holes taken in.
std::vector<GeoLocation_t> bridge_holes(const std::vector<GeoLocation_t>& outer,
                                        const std::vector<std::vector<GeoLocation_t>>& holes, size_t max_work,
                                        size_t* joined = nullptr);

}  // namespace sdb
