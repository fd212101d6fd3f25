// A small integer polyline with arc-length look-up, for text along a path:
// at most 20 points, distances in whole pixels from the first point.
//
// Call order: move_to, line_to..., finalize_path (once), then queries.
// Points past the 20th are ignored; a point equal to the last is dropped.
#pragma once

#include <stdint.h>

#include <agg_basics.h>

#include <worldmap/export.h>

namespace world_map {

class WM_EXPORT wd_trans_single_path {
 public:
  enum { kMaxPoints = 20 };
  struct point {
    int32_t x, y;
  };

  wd_trans_single_path() { reset(); }
  void reset();
  void move_to(int x, int y);
  void line_to(int x, int y);
  // Adds the segment lengths to the total length.
  void finalize_path();
  int total_length() const { return total_; }
  int point_count() const { return count_; }
  // In: *x a distance along the path (*y ignored). Out: the point there,
  // result 1. Result 0 with both values unchanged for a distance off the
  // path or a path of fewer than 2 points.
  int transform(int* x, int* y) const;
  // A box {x - half, y - half, x + half, y + half} around the point at each
  // distance from, from + step, ... below to (a distance off the path
  // gives the point (d, 0)); *count is the number of boxes. The caller
  // gives room for every box; a step of 0 or less gives none.
  void transform_words_rect(int from, int to, int step, int half, agg::rect_base<int>* rects,
                            int* count) const;

 private:
  // Fields in this order.
  point points_[kMaxPoints];
  int32_t lengths_[kMaxPoints];
  int32_t total_;
  int32_t count_;
};

}  // namespace world_map
