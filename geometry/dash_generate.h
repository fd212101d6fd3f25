// Dash generator: cuts one open path into the point runs of its dashes,
// following a 16-bit on/off pattern (bit 15 first, one bit per length unit,
// 1 = dash, 0 = gap; the pattern repeats from the path's start).
//
// Call order (one object per path and pattern):
//   DashGenerate g;
//   g.reserve(points);                    // optional: the path's point count
//   g.move_to(x0, y0); g.line_to(x1, y1); ...; g.finalize_path();
//     (or g.add_path(points, count); g.finalize_path();)
//   int r = g.dash_gap_first(pattern, run);
//   for (;;) {
//     if (run.size() >= 2) draw(run);     // also the run returned with -1
//     if (r != 0) break;
//     run.clear();
//     r = g.dash_gap_next(run);
//   }
//
// Results: 0 when a dash ended inside the path; -1 when the path's end (or
// its whole length) was reached. A dash that reaches the end is cut at the
// path's last point and comes back with -1 and its points appended; callers
// draw it too, or short dashed paths (shorter than one dash) would vanish.
// A -1 after a gap appends nothing. Only whole length units are walked: a
// fractional rest beyond the last whole unit never starts a dash.
//
// Degenerate input: a repeated point adds no segment, and neither does a
// point with a coordinate that is not finite or lies beyond the float range
// (passed over, so every point handed out is finite); a path of one point or
// of zero length gives -1 at once. Points of a run never repeat consecutively
// (a dash ending exactly on a corner yields the corner once).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <worldmap/types.h>

class DashGenerate {
 public:
  // One path point; it starts the segment to the next point.
  struct dashGapPoint_t {
    double start_len;  // path length at this point
    double end_len;    // path length at the next point (0 for the last point)
    double x;
    double y;
    double dir_x;  // unit direction to the next point (0 for the last point)
    double dir_y;
  };

  // One run of equal pattern bits.
  struct dashRun_t {
    int16_t length;  // in length units (1..16)
    uint8_t kind;    // 1 dash, 0 gap
  };

  enum { kMaxRuns = 16 };  // a 16-bit pattern holds at most 16 runs

  DashGenerate();

  // Room for a path of `points` points, so that building it does not grow
  // the point list step by step. Optional; before move_to. Throws
  // std::bad_alloc as the point list would.
  void reserve(size_t points) { path_.reserve(points); }
  // The whole path at once: move_to of the first point and line_to of each
  // further one, with the same results; reserves the room itself.
  void add_path(const Point2D_t* pts, int count);
  // Starts the path; called once, first.
  void move_to(double x, double y);
  // Appends the segment from the last point to (x, y).
  void line_to(double x, double y);
  // Ends path input (nothing to do).
  void finalize_path();
  // Total path length truncated towards zero.
  int total_length() const;

  // Encodes pattern into the run table, restarts the walk at the path's
  // start and appends the first dash to out. See the results above.
  int dash_gap_first(unsigned short pattern, std::vector<Point2D_t>& out);
  // Appends the next dash to out.
  int dash_gap_next(std::vector<Point2D_t>& out);

  int run_count() const { return run_count_; }
  const dashRun_t& run(int i) const { return runs_[i]; }

 private:
  int iterator(std::vector<Point2D_t>& out);
  int get_point(int& segment, double from, double to, std::vector<Point2D_t>& out);

  std::vector<dashGapPoint_t> path_;
  dashRun_t runs_[kMaxRuns];
  double total_len_;
  int32_t last_index_;
  int32_t run_count_;
  // Walk state.
  int32_t segment_;
  int32_t remaining_;  // whole length units left to walk
  int32_t position_;   // whole length units walked
  int32_t run_index_;
};
