/*
 * Stores a polyline's points, measures the running length at each, then turns (distance along,
 * offset across) pairs into plane points. transform works only while there is one length per
 * point, which finalize_path establishes, and gets its segment from findscope.
 */
#include "geometry/single_path_tran.h"

#include <math.h>

wdSinglePathTran::wdSinglePathTran() = default;
wdSinglePathTran::wdSinglePathTran(const wdSinglePathTran& other) = default;
wdSinglePathTran& wdSinglePathTran::operator=(const wdSinglePathTran& other) = default;
wdSinglePathTran::~wdSinglePathTran() = default;

void wdSinglePathTran::move_to(float x, float y) {
  points_.clear();
  lengths_.clear();
  points_.push_back(glm::fvec2(x, y));
}

void wdSinglePathTran::line_to(float x, float y) {
  if (points_.empty()) return;
  const glm::fvec2& last = points_.back();
  if (last.x == x && last.y == y) return;
  points_.push_back(glm::fvec2(x, y));
}

void wdSinglePathTran::finalize_path() {
  // Lengths are rebuilt from scratch: a second call must not leave a second,
  // non-ascending set that transform would index past the points with.
  lengths_.clear();
  total_ = 0;
  if (points_.empty()) return;
  lengths_.push_back(0);
  for (size_t i = 1; i < points_.size(); ++i) {
    const double dx = double(points_[i].x) - points_[i - 1].x;
    const double dy = double(points_[i].y) - points_[i - 1].y;
    total_ += float(sqrt(dx * dx + dy * dy));
    lengths_.push_back(total_);
  }
}

// A line_to after finalize_path makes the sizes differ, so both values stay as they are until the
// path is finalized again. On the path (0,0) to (0,10), input (4,2) gives u = (0,1) and s = 4,
// hence the point (-2,4).
void wdSinglePathTran::transform(float* x, float* y) const {
  if (!x || !y || lengths_.size() < 2 || lengths_.size() != points_.size()) return;
  const int i = findscope(*x, lengths_.data(), int(lengths_.size()));
  if (i < 0) return;
  const glm::fvec2& a = points_[size_t(i)];
  const glm::fvec2& b = points_[size_t(i) + 1];
  glm::fvec2 u = b - a;
  const float len = sqrtf(u.x * u.x + u.y * u.y);
  if (!(len > 0)) return;
  u /= len;
  const float s = *x - lengths_[size_t(i)];
  const float off = *y;
  *x = a.x + s * u.x - u.y * off;
  *y = a.y + s * u.y + u.x * off;
}

void wdSinglePathTran::reset() {
  points_.clear();
  lengths_.clear();
  total_ = 0;
}

// Binary search that also tests the entries next to middle. With lengths {0,3,7}, 3 gives 1 and 8
// gives -1; 7 gives 1, not 2, because transform reads point i + 1 as well.
int findscope(float value, const float* lengths, int count) {
  if (count <= 1 || !lengths) return -1;
  int low = 0, high = count - 1;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (value >= lengths[middle]) {
      if (value == lengths[middle]) return middle;
      if (value < lengths[middle + 1]) return middle;
      if (value == lengths[middle + 1]) return middle + 1 == count - 1 ? middle : middle + 1;
      low = middle + 1;
    } else {
      if (middle == 0) return -1;
      high = middle - 1;
      if (value >= lengths[middle - 1]) return middle - 1;
    }
  }
  return -1;
}
