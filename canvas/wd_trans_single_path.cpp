// Integer polyline with arc-length look-up.
#include "canvas/wd_trans_single_path.h"

#include <math.h>

#include <agg_math.h>

namespace world_map {

namespace {

// Integer length of (dx, dy): AGG's table square root where the square sum
// fits 32 bits (exact for perfect squares, 999 for 1,000,000), the floor
// of the exact root beyond; saturated to the int range.
int32_t segment_length(int64_t dx, int64_t dy) {
  // Coordinate differences can reach 32 bits, so the sum of their squares may exceed 64-bit
  // integers; floating point holds it.
  const long double sq = (long double)dx * dx + (long double)dy * dy;
  if (sq <= 4294967295.0L) return (int32_t)agg::fast_sqrt((unsigned)sq);
  long double r = sqrtl(sq);
  if (r >= 2147483647.0L) return INT32_MAX;
  return (int32_t)r;
}

}  // namespace

void wd_trans_single_path::reset() {
  count_ = 0;
  total_ = 0;
}

void wd_trans_single_path::move_to(int x, int y) {
  reset();
  points_[0] = {x, y};
  count_ = 1;
}

void wd_trans_single_path::line_to(int x, int y) {
  if (count_ >= kMaxPoints) return;
  if (count_ > 0 && points_[count_ - 1].x == x && points_[count_ - 1].y == y) return;
  points_[count_++] = {x, y};
}

// Fills the lengths that transform divides by. Points (0, 0), (30, 40), (30, 100) give 50 and 60,
// total 110. The sum starts from the present total, so a second call without a reset would count
// the segments twice.
void wd_trans_single_path::finalize_path() {
  int64_t total = total_;
  for (int i = 0; i + 1 < count_; ++i) {
    lengths_[i] = segment_length((int64_t)points_[i + 1].x - points_[i].x,
                                 (int64_t)points_[i + 1].y - points_[i].y);
    total += lengths_[i];
  }
  total_ = total > INT32_MAX ? INT32_MAX : (int32_t)total;
}

int wd_trans_single_path::transform(int* x, int* y) const {
  if (!x || !y || count_ < 2) return 0;
  const int64_t d = *x;
  if (d < 0 || d > total_) return 0;
  // Searches from the last segment back, with s the distance at which segment i starts. On that
  // path, distance 70 finds s = 50 in the second segment and yields (30, 40 + 20 * 60 / 60) = (30,
  // 60).
  int i = count_ - 2;
  int64_t s = (int64_t)total_ - lengths_[i];
  while (d < s) {
    if (--i < 0) return 0;
    s -= lengths_[i];
  }
  const int64_t L = lengths_[i];
  const point& a = points_[i];
  const point& b = points_[i + 1];
  // Keeps the interpolation below from dividing by zero.
  if (L <= 0) {
    *x = a.x;
    *y = a.y;
    return 1;
  }
  *x = (int)(a.x + (d - s) * ((int64_t)b.x - a.x) / L);
  *y = (int)(a.y + (d - s) * ((int64_t)b.y - a.y) / L);
  return 1;
}

void wd_trans_single_path::transform_words_rect(int from, int to, int step, int half,
                                                agg::rect_base<int>* rects, int* count) const {
  if (!count) return;
  *count = 0;
  if (!rects || step <= 0) return;
  // The 64-bit counter cannot overflow when the last step passes the int range.
  for (int64_t d = from; d < to; d += step) {
    int x = (int)d, y = 0;
    transform(&x, &y);
    rects[(*count)++] = agg::rect_base<int>(x - half, y - half, x + half, y + half);
  }
}

}  // namespace world_map
