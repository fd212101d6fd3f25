// Maps coordinates given relative to a polyline (a distance along it and an
// offset across it) to plane coordinates. For hosts; nothing inside the
// library uses it.
//
// Call order: move_to, line_to..., finalize_path, then transform any number
// of times. A new move_to starts over. total_length() reports the previous
// path's total until finalize_path runs. One object serves one thread.
#pragma once

#include <vector>

#include <glm/gtc/type_precision.hpp>

#include <worldmap/export.h>

class WM_EXPORT wdSinglePathTran {
 public:
  wdSinglePathTran();
  wdSinglePathTran(const wdSinglePathTran& other);
  wdSinglePathTran& operator=(const wdSinglePathTran& other);
  virtual ~wdSinglePathTran();

  // Empties the path and stores (x, y) as its first point.
  void move_to(float x, float y);
  // Appends (x, y); ignored before move_to and when it equals the last point.
  void line_to(float x, float y);
  // Computes the cumulative lengths (the first 0). Calling it again
  // recomputes them; it never appends a second set.
  void finalize_path();
  // On entry *x is a distance along the path and *y an offset to its left
  // (the normal (-u.y, u.x)); on return the plane point. Both stay as they
  // were when no segment holds the distance (before the start, beyond the
  // end, or a path of fewer than two points).
  void transform(float* x, float* y) const;
  float total_length() const { return total_; }
  void reset();

 private:
  std::vector<glm::fvec2> points_;
  std::vector<float> lengths_;
  float total_ = 0;
};

// Index of the segment of ascending lengths[0..count) that holds value: a
// distance equal to an inner length starts the next segment, the end of the
// path belongs to the last one. -1 before the start, beyond the end, or for
// count <= 1.
int findscope(float value, const float* lengths, int count);
