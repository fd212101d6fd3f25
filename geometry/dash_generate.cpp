#include "geometry/dash_generate.h"

#include <cfloat>
#include <cmath>

namespace {

// Longest walk in length units; keeps position + run length inside int32.
constexpr double kMaxWalk = 2147418112.0;  // INT32_MAX - 65535

int32_t whole_units(double len) {
  if (!(len > 0.0)) return 0;  // also NaN
  if (len >= kMaxWalk) return static_cast<int32_t>(kMaxWalk);
  return static_cast<int32_t>(len);
}

// A path point the walk can use: both coordinates finite and inside the
// float range of the points it hands out (NaN fails the test too).
inline bool usable(double x, double y) {
  return std::fabs(x) <= static_cast<double>(FLT_MAX) && std::fabs(y) <= static_cast<double>(FLT_MAX);
}

// Appends (x, y) as floats unless it repeats the last point of this run.
inline void append_point(std::vector<Point2D_t>& out, size_t run_start, double x, double y) {
  const Point2D_t p = {static_cast<float>(x), static_cast<float>(y)};
  if (out.size() > run_start) {
    const Point2D_t& last = out.back();
    if (last.x == p.x && last.y == p.y) return;
  }
  out.push_back(p);
}

}  // namespace

DashGenerate::DashGenerate()
    : runs_(),
      total_len_(0.0),
      last_index_(0),
      run_count_(0),
      segment_(0),
      remaining_(0),
      position_(0),
      run_index_(0) {}

void DashGenerate::move_to(double x, double y) {
  if (!usable(x, y)) return;  // passed over: the next usable point starts the path
  dashGapPoint_t p;
  p.start_len = total_len_;
  p.end_len = 0.0;
  p.x = x;
  p.y = y;
  p.dir_x = 0.0;
  p.dir_y = 0.0;
  path_.push_back(p);
  last_index_ = static_cast<int32_t>(path_.size()) - 1;
}

void DashGenerate::line_to(double x, double y) {
  if (path_.empty()) {  // no move_to: start the path here
    move_to(x, y);
    return;
  }
  if (!usable(x, y)) return;  // passed over, as a repeated point
  dashGapPoint_t& last = path_.back();
  const double dx = x - last.x;
  const double dy = y - last.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A repeated point adds no segment: it could never hold a dash, and as the
  // final segment it would hide the path's end from the walk.
  if (!(len > 0.0)) return;
  last.end_len = last.start_len + len;
  // Both quotients in one vector division (each correctly rounded, as two
  // scalar ones would be).
  typedef double Pair __attribute__((vector_size(16)));
  const Pair dir = Pair{dx, dy} / Pair{len, len};
  last.dir_x = dir[0];
  last.dir_y = dir[1];
  total_len_ = last.end_len;
  dashGapPoint_t p;
  p.start_len = total_len_;
  p.end_len = 0.0;
  p.x = x;
  p.y = y;
  p.dir_x = 0.0;
  p.dir_y = 0.0;
  path_.push_back(p);
  ++last_index_;
}

void DashGenerate::add_path(const Point2D_t* pts, int count) {
  if (!pts || count <= 0) return;
  path_.reserve(path_.size() + (size_t)count);
  int i = 0;
  if (path_.empty()) {
    // The first usable point starts the path.
    for (; i < count && path_.empty(); ++i) move_to(pts[i].x, pts[i].y);
  }
  if (path_.empty()) return;  // no usable point
  // line_to with the last point and the length kept in registers.
  dashGapPoint_t* last = &path_.back();
  double lx = last->x, ly = last->y, total = total_len_;
  typedef double Pair __attribute__((vector_size(16)));
  for (; i < count; ++i) {
    const double x = pts[i].x, y = pts[i].y;
    if (!usable(x, y)) continue;
    const double dx = x - lx, dy = y - ly;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0.0)) continue;
    last->end_len = last->start_len + len;
    const Pair dir = Pair{dx, dy} / Pair{len, len};
    last->dir_x = dir[0];
    last->dir_y = dir[1];
    total = last->end_len;
    dashGapPoint_t p;
    p.start_len = total;
    p.end_len = 0.0;
    p.x = x;
    p.y = y;
    p.dir_x = 0.0;
    p.dir_y = 0.0;
    path_.push_back(p);  // within the reserved room: no reallocation
    last = &path_.back();
    lx = x;
    ly = y;
    ++last_index_;
  }
  total_len_ = total;
}

void DashGenerate::finalize_path() {}

int DashGenerate::total_length() const { return whole_units(total_len_); }

int DashGenerate::dash_gap_first(unsigned short pattern, std::vector<Point2D_t>& out) {
  // Maximal runs of equal bits, bit 15 first. Each call encodes its own
  // pattern: the table holds exactly the runs of this one.
  run_count_ = 0;
  uint8_t kind = static_cast<uint8_t>((pattern >> 15) & 1u);
  int16_t len = 1;
  for (int bit = 14; bit >= 0; --bit) {
    const uint8_t b = static_cast<uint8_t>((pattern >> bit) & 1u);
    if (b == kind) {
      ++len;
    } else {
      runs_[run_count_++] = dashRun_t{len, kind};
      kind = b;
      len = 1;
    }
  }
  runs_[run_count_++] = dashRun_t{len, kind};

  segment_ = 0;
  position_ = 0;
  run_index_ = 0;
  remaining_ = whole_units(total_len_);
  return iterator(out);
}

int DashGenerate::dash_gap_next(std::vector<Point2D_t>& out) { return iterator(out); }

int DashGenerate::iterator(std::vector<Point2D_t>& out) {
  if (remaining_ <= 0 || run_count_ <= 0) return -1;
  for (;;) {
    if (run_index_ >= run_count_) run_index_ = 0;
    const dashRun_t& r = runs_[run_index_];
    if (r.kind == 0) {
      position_ += r.length;
      remaining_ -= r.length;
      ++run_index_;
      if (remaining_ <= 0) return -1;
      continue;
    }
    const int res = get_point(segment_, static_cast<double>(position_),
                              static_cast<double>(position_ + r.length), out);
    position_ += r.length;
    remaining_ -= r.length;
    ++run_index_;
    return res;
  }
}

int DashGenerate::get_point(int& segment, double from, double to, std::vector<Point2D_t>& out) {
  if (from > to) return -1;
  const size_t run_start = out.size();
  for (;;) {
    // First segment at or after the current one holding `from`. Zero-length
    // segments never match.
    while (segment < last_index_ &&
           !(path_[segment].start_len <= from && from < path_[segment].end_len)) {
      ++segment;
    }
    if (segment >= last_index_) return 0;
    const dashGapPoint_t& s = path_[segment];
    append_point(out, run_start, s.x + (from - s.start_len) * s.dir_x,
                 s.y + (from - s.start_len) * s.dir_y);
    if (to < s.end_len) {
      append_point(out, run_start, s.x + (to - s.start_len) * s.dir_x,
                   s.y + (to - s.start_len) * s.dir_y);
      return 0;
    }
    if (segment + 1 == last_index_) {
      const dashGapPoint_t& end = path_[last_index_];
      append_point(out, run_start, end.x, end.y);
      return -1;
    }
    ++segment;
    from = path_[segment].start_len;
  }
}
