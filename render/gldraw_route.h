// Pieces of the route layer (wd_gldraw_course) that tests reach directly.
#pragma once

#include <vector>

#include <glm/vec2.hpp>

#include "render/gl_draw_param.h"
#include <worldmap/types.h>
#include "platform/sdb/sdb_types.h"

struct SdbCusDispPiece_t;

// A highway entry (entry = 1) or exit (0) on the route.
struct HighInOut_t {
  GeoLocation_t pos;
  int32_t entry;
};

namespace route_detail {

// Consecutive route points drawn as one band: points[first .. first+count)
// of the course's point buffer, in one traffic state (0..3).
struct Run {
  int first;
  int count;
  int state;
};

// Pixels between arrows at a view scale step (0..15).
int arrow_spacing(int step);
// Colour group of a run: 0 plain, 1 slow (state 2), 2 jammed (state 3);
// always 0 without traffic colouring.
int traffic_group(int state, bool traffic);
// A view box (x0 <= x1, y0 <= y1) outside which no arrow is made.
struct ArrowClip {
  double x0, y0, x1, y1;
};
// The box of a ground quad's corners, widened by an arrow's reach.
ArrowClip arrow_clip(const glm::dvec2 quad[5]);
// Adds an arrow triangle (3 vertices of x, y, 0: base + 4n, base - 4n, tip
// + 8u) at each distance phase, phase + spacing, ... that is positive and
// below the length of a -> b, leaving out those whose base lies outside
// clip (null: none); returns the phase for the next segment, in
// [0, spacing] (or phase - length when no arrow position was reached).
float add_arrows(float phase, const Point2D_t& a, const Point2D_t& b, float spacing, const ArrowClip* clip,
                 std::vector<float>* out);
// Walks one piece of a course: view_pos holds the view position of each of
// its points, start (null: none) that of its start position. Appends the
// piece's runs (segments crossing quad, split where the link changes) to
// points / runs, their arrows to arrows and the highway markers to markers.
// REQUIRES: piece.links valid for its points (and links[-1] with a start).
void walk_piece(const SdbCusDispPiece_t& piece, const std::vector<Point2D_t>& view_pos, const Point2D_t* start,
                const glm::dvec2 quad[5], float spacing, std::vector<Point2D_t>* points, std::vector<Run>* runs,
                std::vector<float>* arrows, std::vector<HighInOut_t>* markers);
// Draws the highway markers (icons entry_icon / exit_icon).
void draw_markers(glDrawParam_t* param, const std::vector<HighInOut_t>& markers, int entry_icon, int exit_icon);

}  // namespace route_detail
