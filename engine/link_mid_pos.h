// The middle of a road link: the point half the link's length along its
// shape.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb_types.h"

// Walks `half` metres along points (segment lengths from distance()) and
// stores the point reached, truncated to whole map units. A segment of no
// length is stepped over, or, when nothing is left to walk, is the middle
// itself. Returns 0, or -1 (out untouched) when the shape ends first or has
// fewer than two points.
int wd_link_walk(const std::vector<GeoLocation_t>& points, float half,
                 uint32_t (*distance)(const GeoLocation_t*, const GeoLocation_t*), GeoLocation_t* out);

// Shape nodes of the link into points, then its middle (0), or -1 (out
// untouched) when a look-up fails or no middle is found.
int wdlib_calc_mid_pos(const LinkId_t* link, std::vector<GeoLocation_t>& points, GeoLocation_t* out);
int wd_lib_calc_link_mid_pos(const LinkId_t* link, GeoLocation_t* out);
