#include "geometry/polyline_maker.h"

#include <algorithm>
#include <cmath>

namespace {

// Fan wrap limits: a little more than pi and 2 pi, so that a half disc (whose
// span rounds to just above pi in single precision) is never wrapped.
constexpr float kWrapLimit = 3.1416027545928955f;
constexpr float kWrapTurn = 6.283205509185791f;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Upper bound of arc points per fan. At the finest step (4.2 / r) a full turn
// needs about 1.5 r points, so this only binds for radii above ~680 units,
// where it keeps the walk finite (the step can fall below one float ulp).
constexpr int kMaxFanArcPoints = 1024;

inline void push2(std::vector<float>& buf, float x, float y) {
  buf.push_back(x);
  buf.push_back(y);
}

void deliver(const PolylineMakerCb_t* sink, int32_t mode, std::vector<float>& buf) {
  if (sink == nullptr || sink->function == nullptr || buf.empty()) return;
  PolylineTriangle_t prim;
  prim.mode = mode;
  prim.count = static_cast<int32_t>(buf.size() / 2);
  prim.data = buf.data();
  (void)sink->function(sink->user, &prim);
}

// Writes vertex pairs into storage sized beforehand (the ugly pattern's
// output is bounded by its point count), without a capacity check per value.
struct Out {
  float* p;
  inline void put(float x, float y) {
    p[0] = x;
    p[1] = y;
    p += 2;
  }
};

// ---- beauty pattern --------------------------------------------------------

// A point the band can be built around: finite coordinates that stay finite
// when offset by the half width (so every band and fan vertex is finite).
// False for every point when hw is not finite.
inline bool usable(const Point2D_t& p, float hw) {
  return std::isfinite(std::fabs(p.x) + std::fabs(hw)) && std::isfinite(std::fabs(p.y) + std::fabs(hw));
}

// The first usable point at or after i (count when there is none).
inline int next_usable(const Point2D_t* points, int count, int i, float hw) {
  while (i < count && !usable(points[i], hw)) ++i;
  return i;
}

// Left unit normal of a -> b. False when the segment has no length, or a
// length that is not a finite number: such a segment has no normal and is
// passed over.
inline bool left_normal(const Point2D_t& a, const Point2D_t& b, float& nx, float& ny) {
  const float dx = b.x - a.x;
  const float dy = a.y - b.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  nx = dy / len;
  ny = dx / len;
  return true;
}

// a+n, a-n, b+n, b-n with n = hw * normal (or -n first when neg_first).
inline void build_beauty_quad(Out& buf, const Point2D_t& a, const Point2D_t& b, float nx,
                              float ny, float hw, bool neg_first) {
  float ox = nx * hw;
  float oy = ny * hw;
  if (neg_first) {
    ox = -ox;
    oy = -oy;
  }
  buf.put(a.x + ox, a.y + oy);
  buf.put(a.x - ox, a.y - oy);
  buf.put(b.x + ox, b.y + oy);
  buf.put(b.x - ox, b.y - oy);
}

inline void build_beauty_line(Out& buf, const Point2D_t& a, const Point2D_t& b,
                              float nx, float ny, float hw) {
  build_beauty_quad(buf, a, b, nx, ny, hw, false);
}

float get_PLJ_round_dangle(float t, float r) {
  const float s = t + r;
  if (s <= 2.52f) return 0.6f / s;
  if (s <= 4.33f) return 2.8f / s;
  return 4.2f / s;
}

// A = acos(u) (possibly + pi); turns it into the angle of (u, v).
void remake_angle(float& a, float v) {
  if (static_cast<double>(a) < kHalfPi) {
    if (v < 0.0f) a = -a;
  } else if (v < 0.0f) {
    a = static_cast<float>(kTwoPi - static_cast<double>(a));
  }
}

inline float add_pi(float a) { return static_cast<float>(static_cast<double>(a) + kPi); }

int is_anticlockwise(const Point2D_t& p0, const Point2D_t& p1, const Point2D_t& p2) {
  const float cross = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
  return cross >= 0.0f ? 1 : 0;
}

// Start cap: half disc behind p0; (nx, ny) is the left normal of p0 -> p1.
void calc_start_angle(float nx, float ny, float& a1, float& a2) {
  a1 = std::acos(nx);
  remake_angle(a1, ny);
  a2 = add_pi(a1);
}

// End cap: half disc beyond the last point, from the right normal.
void calc_end_angle(float nx, float ny, float& a1, float& a2) {
  calc_start_angle(-nx, -ny, a1, a2);
}

// Joint at p1 over p0, p1, p2: the outer side of the turn. (n1x, n1y) and
// (n2x, n2y) are the left normals of p0 -> p1 and p1 -> p2.
void calc_joint_angle(const Point2D_t& p0, const Point2D_t& p1, const Point2D_t& p2, float n1x,
                      float n1y, float n2x, float n2y, float& a1, float& a2) {
  const int ccw = is_anticlockwise(p0, p1, p2);
  float A1 = std::acos(n1x);
  float A2 = std::acos(n2x);
  if (ccw) {
    A1 = add_pi(A1);
    A2 = add_pi(A2);
  }
  remake_angle(A1, n1y);
  remake_angle(A2, n2y);
  a1 = std::min(A1, A2);
  a2 = std::max(A1, A2);
}

// Centre, then arc points from a1 to a2 (the short way round), the last one
// exactly at a2. Builds nothing for a radius that is not positive and finite
// or for angles that are not finite: the walk would not end.
void build_fan(std::vector<float>& buf, const Point2D_t& c, float a1, float a2, float r) {
  if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(a1) || !std::isfinite(a2)) return;
  const float step = get_PLJ_round_dangle(r, 0.0f);
  if (a2 > a1 && a2 - a1 > kWrapLimit) {
    a2 = a2 - kWrapTurn;
  } else if (a1 - a2 > kWrapLimit) {
    a1 = a1 - kWrapTurn;
  }
  push2(buf, c.x, c.y);
  float cur = a1;
  if (a1 > a2) {
    for (int n = 1;; ++n) {
      const float angle = n < kMaxFanArcPoints ? std::max(cur, a2) : a2;
      push2(buf, c.x + r * std::cos(angle), c.y + r * std::sin(angle));
      if (angle <= a2) break;
      const float next = angle - step;
      cur = next < angle ? next : a2;  // a step below one ulp: finish at a2
    }
  } else {
    for (int n = 1;; ++n) {
      const float angle = n < kMaxFanArcPoints ? std::min(cur, a2) : a2;
      push2(buf, c.x + r * std::cos(angle), c.y + r * std::sin(angle));
      if (angle >= a2) break;
      const float next = angle + step;
      cur = next > angle ? next : a2;
    }
  }
}

inline void _build_beauty_cap(std::vector<float>& buf, const Point2D_t& c, float a1, float a2,
                              float r) {
  build_fan(buf, c, a1, a2, r);
}

inline void _build_beauty_joint(std::vector<float>& buf, const Point2D_t& c, float a1, float a2,
                                float r) {
  build_fan(buf, c, a1, a2, r);
}

void build_beauty_cap(std::vector<float>& extra, const Point2D_t& c, float a1, float a2, float hw,
                      const PolylineMakerCb_t* sink) {
  extra.clear();
  _build_beauty_cap(extra, c, a1, a2, hw);
  deliver(sink, 6, extra);
}

void build_beauty_joint(std::vector<float>& extra, const Point2D_t& p0, const Point2D_t& p1,
                        const Point2D_t& p2, float n1x, float n1y, float n2x, float n2y, float hw,
                        const PolylineMakerCb_t* sink) {
  float a1;
  float a2;
  calc_joint_angle(p0, p1, p2, n1x, n1y, n2x, n2y, a1, a2);
  extra.clear();
  _build_beauty_joint(extra, p1, a1, a2, hw);
  deliver(sink, 6, extra);
}

// ---- ugly pattern ----------------------------------------------------------

int check_dir(const Point2D_t& a, const Point2D_t& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  if (std::fabs(dx) > std::fabs(dy)) return a.x < b.x ? LINE_DIR_L2R : LINE_DIR_R2L;
  return b.y > a.y ? LINE_DIR_D2U : LINE_DIR_U2D;
}

inline bool is_reversal(int prev, int cls) { return prev != cls && (prev - 1) / 2 == (cls - 1) / 2; }
inline int reverse_dir(int cls) { return ((cls - 1) ^ 1) + 1; }

// Vertex pairs of one point; with flip 0 the first lies on the left side.
inline void build_ugly_quad_l2r(Out& buf, const Point2D_t& p, float hw, int flip) {
  if (flip == 0) {
    buf.put( p.x, p.y + hw);
    buf.put( p.x, p.y - hw);
  } else {
    buf.put( p.x, p.y - hw);
    buf.put( p.x, p.y + hw);
  }
}

inline void build_ugly_quad_r2l(Out& buf, const Point2D_t& p, float hw, int flip) {
  build_ugly_quad_l2r(buf, p, hw, flip ^ 1);
}

inline void build_ugly_quad_d2u(Out& buf, const Point2D_t& p, float hw, int flip) {
  if (flip == 0) {
    buf.put( p.x - hw, p.y);
    buf.put( p.x + hw, p.y);
  } else {
    buf.put( p.x + hw, p.y);
    buf.put( p.x - hw, p.y);
  }
}

inline void build_ugly_quad_u2d(Out& buf, const Point2D_t& p, float hw, int flip) {
  build_ugly_quad_d2u(buf, p, hw, flip ^ 1);
}

void build_ugly_quad(Out& buf, int cls, const Point2D_t& p, float hw, int flip) {
  switch (cls) {
    case LINE_DIR_L2R: build_ugly_quad_l2r(buf, p, hw, flip); break;
    case LINE_DIR_R2L: build_ugly_quad_r2l(buf, p, hw, flip); break;
    case LINE_DIR_D2U: build_ugly_quad_d2u(buf, p, hw, flip); break;
    default: build_ugly_quad_u2d(buf, p, hw, flip); break;
  }
}

inline void build_ugly_cap_l2r(Out& buf, const Point2D_t& p, float hw) {
  buf.put( p.x - hw, p.y);
  buf.put( p.x, p.y - hw);
  buf.put( p.x, p.y + hw);
}

inline void build_ugly_cap_r2l(Out& buf, const Point2D_t& p, float hw) {
  buf.put( p.x + hw, p.y);
  buf.put( p.x, p.y - hw);
  buf.put( p.x, p.y + hw);
}

inline void build_ugly_cap_d2u(Out& buf, const Point2D_t& p, float hw) {
  buf.put( p.x, p.y - hw);
  buf.put( p.x + hw, p.y);
  buf.put( p.x - hw, p.y);
}

inline void build_ugly_cap_u2d(Out& buf, const Point2D_t& p, float hw) {
  buf.put( p.x, p.y + hw);
  buf.put( p.x + hw, p.y);
  buf.put( p.x - hw, p.y);
}

void _build_ugly_cap(Out& buf, int cls, const Point2D_t& p, float hw) {
  switch (cls) {
    case LINE_DIR_L2R: build_ugly_cap_l2r(buf, p, hw); break;
    case LINE_DIR_R2L: build_ugly_cap_r2l(buf, p, hw); break;
    case LINE_DIR_D2U: build_ugly_cap_d2u(buf, p, hw); break;
    default: build_ugly_cap_u2d(buf, p, hw); break;
  }
}

// One triangle, apex hw behind p against the direction cls.
inline void build_ugly_cap(Out& buf, int cls, const Point2D_t& p, float hw) {
  _build_ugly_cap(buf, cls, p, hw);
}

// Segment a -> b of class cls after a segment of class prev (0: none).
void build_ugly_line(Out& strip, Out& extra, const Point2D_t& a,
                     const Point2D_t& b, int cls, int prev, int& flip, float hw) {
  if (prev == 0) {
    flip = 0;
    build_ugly_quad(strip, cls, a, hw, flip);
    build_ugly_quad(strip, cls, b, hw, flip);
  } else if (cls == prev) {
    build_ugly_quad(strip, cls, b, hw, flip);
  } else if (is_reversal(prev, cls)) {
    // Fold back on the same axis: swap sides so the strip does not twist,
    // and cap the fold with its apex pointing on in the old direction.
    flip ^= 1;
    build_ugly_quad(strip, cls, b, hw, flip);
    build_ugly_cap(extra, cls, a, hw);
  } else {
    build_ugly_quad(strip, cls, a, hw, flip);
    build_ugly_quad(strip, cls, b, hw, flip);
  }
}

}  // namespace

int makeBeautyPolyline(std::vector<float>& strip, std::vector<float>& extra,
                       const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                       const PolylineMakerCb_t* sink) {
  const float hw = static_cast<float>(width) * 0.5f;
  const bool fan_joint = opt != nullptr && opt->fan_joint == 1;
  const bool fan_cap = opt != nullptr && opt->fan_cap == 1;

  // First segment of non-zero length between usable points: a -> b with
  // left normal (nx, ny).
  int ia = next_usable(points, count, 0, hw);
  int ib = next_usable(points, count, ia + 1, hw);
  float nx = 0.0f;
  float ny = 0.0f;
  while (ib < count && !left_normal(points[ia], points[ib], nx, ny)) ib = next_usable(points, count, ib + 1, hw);
  if (ib >= count) return 0;

  // One quad (four vertices) per segment at most.
  const size_t s0 = strip.size();
  strip.resize(s0 + static_cast<size_t>(count - 1) * 8u);
  Out so{strip.data() + s0};
  build_beauty_line(so, points[ia], points[ib], nx, ny, hw);
  if (fan_cap) {
    float a1;
    float a2;
    calc_start_angle(nx, ny, a1, a2);
    build_beauty_cap(extra, points[ia], a1, a2, hw, sink);
  }
  for (int ic = next_usable(points, count, ib + 1, hw); ic < count; ic = next_usable(points, count, ic + 1, hw)) {
    float mx;
    float my;
    if (!left_normal(points[ib], points[ic], mx, my)) continue;
    build_beauty_line(so, points[ib], points[ic], mx, my, hw);
    if (fan_joint) {
      build_beauty_joint(extra, points[ia], points[ib], points[ic], nx, ny, mx, my, hw, sink);
    }
    ia = ib;
    ib = ic;
    nx = mx;
    ny = my;
  }
  strip.resize(static_cast<size_t>(so.p - strip.data()));
  deliver(sink, 5, strip);
  if (fan_cap) {
    float a1;
    float a2;
    calc_end_angle(nx, ny, a1, a2);
    build_beauty_cap(extra, points[ib], a1, a2, hw, sink);
  }
  return 0;
}

int makeUglyPolyline(std::vector<float>& strip, std::vector<float>& extra,
                     const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                     const PolylineMakerCb_t* sink) {
  (void)opt;
  const float hw = static_cast<float>(width) * 0.5f;
  // At most two vertex pairs per segment in the strip, one cap triangle per
  // segment plus the two end caps in the extra buffer.
  const size_t s0 = strip.size();
  const size_t e0 = extra.size();
  strip.resize(s0 + static_cast<size_t>(count) * 8u);
  extra.resize(e0 + static_cast<size_t>(count + 1) * 6u);
  // Unusable points are passed over; fewer than two usable ones build nothing.
  const int i0 = next_usable(points, count, 0, hw);
  int last = next_usable(points, count, i0 + 1, hw);
  if (last >= count) {
    strip.resize(s0);
    extra.resize(e0);
    return 0;
  }
  Out so{strip.data() + s0};
  Out eo{extra.data() + e0};
  int flip = 0;
  int prev = check_dir(points[i0], points[last]);
  build_ugly_line(so, eo, points[i0], points[last], prev, 0, flip, hw);
  build_ugly_cap(eo, prev, points[i0], hw);
  for (int i = next_usable(points, count, last + 1, hw); i < count; i = next_usable(points, count, i + 1, hw)) {
    const int cls = check_dir(points[last], points[i]);
    build_ugly_line(so, eo, points[last], points[i], cls, prev, flip, hw);
    prev = cls;
    last = i;
  }
  build_ugly_cap(eo, reverse_dir(prev), points[last], hw);
  strip.resize(static_cast<size_t>(so.p - strip.data()));
  extra.resize(static_cast<size_t>(eo.p - extra.data()));
  deliver(sink, 5, strip);
  deliver(sink, 4, extra);
  return 0;
}

int _makePolyline(std::vector<float>& strip, std::vector<float>& extra, enPattern_t pattern,
                  const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                  const PolylineMakerCb_t* sink) {
  if (count < 2) return -1;
  switch (static_cast<int32_t>(pattern)) {
    case PL_PATTERN_BEAUTY:
      return makeBeautyPolyline(strip, extra, points, count, width, opt, sink);
    case PL_PATTERN_UGLY:
      return makeUglyPolyline(strip, extra, points, count, width, opt, sink);
    default:
      return 0;
  }
}

PolylineMaker::PolylineMaker() {
  strip_.reserve(kStripReserve);
  extra_.reserve(kExtraReserve);
}

PolylineMaker::~PolylineMaker() = default;

void PolylineMaker::reset() {
  strip_.clear();
  extra_.clear();
}

int PolylineMaker::makePolyline(enPattern_t pattern, const Point2D_t* points, int count,
                                double width, const PolylineOpt_t* opt,
                                const PolylineMakerCb_t* sink) {
  reset();
  return _makePolyline(strip_, extra_, pattern, points, count, width, opt, sink);
}
