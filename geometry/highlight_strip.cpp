// Highlight strips along axis-aligned offsets.
#include "geometry/highlight_strip.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "geometry/thickline_alloc.h"
#include "geometry/vaser_core.h"
#include "platform/bs/bs.h"

namespace PlGen {

namespace {

// The same width table as the thick lines'. REQUIRES: w >= 0.
void determine_t_r(double w, double& t, double& r) { VASEr::VASErin::determine_t_r(w, t, r); }

// The bound also keeps later integer truncation in range: two accepted coordinates differ by at
// most 2e8, which fits an int.
bool sane(float v) { return std::isfinite(v) && fabs(v) <= polylinegenerate::kMaxCoordinate; }

// Core pair of a point: the offset of its first vertex per direction class
// (flip 0); the second vertex is the mirror image, and flip 1 swaps them.
struct Side {
  // Unit step across the direction of travel; build_point scales it by the core or the outer
  // distance.
  int x, y;
};
// Indexed by direction class, 1 to 4; entry 0 only fills the gap. Each step points to the left of
// travel with y growing upwards, so LINE_DIR_L2R gives (0, 1).
constexpr Side kFirstSide[5] = {{0, 0}, {0, 1}, {0, -1}, {-1, 0}, {1, 0}};

int reverse_dir(int dir) {
  switch (dir) {
    case LINE_DIR_L2R: return LINE_DIR_R2L;
    case LINE_DIR_R2L: return LINE_DIR_L2R;
    case LINE_DIR_D2U: return LINE_DIR_U2D;
    default: return LINE_DIR_D2U;
  }
}

// True only for opposite senses on one axis; equal classes and quarter turns give false, and
// build_line handles those separately.
bool is_reversal(int a, int b) {
  return (a == LINE_DIR_L2R && b == LINE_DIR_R2L) || (a == LINE_DIR_R2L && b == LINE_DIR_L2R) ||
         (a == LINE_DIR_D2U && b == LINE_DIR_U2D) || (a == LINE_DIR_U2D && b == LINE_DIR_D2U);
}

// One record block: positions, then per-vertex colours. The alpha of vertex
// i is the colour's when alpha_of(i), else 0.
template <typename AlphaOf>
float* make_block(const float* xy, int n, const glm::fvec4& colour, AlphaOf alpha_of) {
  // Six floats per vertex, two for position and four for colour. With n = 6 the block holds 36
  // floats and the colours start at float 12. The block is later released with free().
  float* data = static_cast<float*>(thickline_alloc::tl_malloc(sizeof(float) * 6 * size_t(n)));
  if (!data) return nullptr;
  memcpy(data, xy, sizeof(float) * 2 * size_t(n));
  float* c = data + 2 * n;
  for (int i = 0; i < n; ++i, c += 4) {
    c[0] = colour.r;
    c[1] = colour.g;
    c[2] = colour.b;
    c[3] = alpha_of(i) ? colour.a : 0.0f;
  }
  return data;
}

// Appends the records of one call, or none when a block is missing (the
// blocks made are then freed). Returns 0, or -1 when anything is missing.
int append_all(std::vector<polyline_record>* records, polyline_record* made, int n) {
  bool ok = true;
  for (int i = 0; i < n; ++i) ok = ok && made[i].data;
  if (ok) {
    try {
      // Reserving first means the push_back calls below cannot reallocate and throw, so a call's
      // records go in together or not at all.
      records->reserve(records->size() + size_t(n));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    // A block that failed to allocate is null, which free() ignores, so the whole array can be
    // walked.
    for (int i = 0; i < n; ++i) free(made[i].data);
    return -1;
  }
  // From here the caller's vector owns the blocks.
  for (int i = 0; i < n; ++i) records->push_back(made[i]);
  return 0;
}

// strip_line copies the cap vectors into a float block with memcpy, which needs these sizes.
static_assert(sizeof(glm::fvec2) == 8 && sizeof(glm::fvec4) == 16, "glm vectors are packed floats");

auto all_alpha = [](int) { return true; };
// Fade strips alternate inner and outer vertices, so even indices carry the colour's alpha and odd
// ones fade to 0.
auto even_alpha = [](int i) { return i % 2 == 0; };

}  // namespace

polylinegenerate::polylinegenerate() {
  // The reserves count elements, not points: 1000 floats hold the core pairs of 250 build_point
  // calls. Clearing keeps the capacity for the next call.
  core_.reserve(kCoreReserve);
  cap_points_.reserve(kCapPointReserve);
  cap_colours_.reserve(kCapColourReserve);
  fade_a_.reserve(kFadeReserve);
  fade_b_.reserve(kFadeReserve);
}

// The axis comes from the truncated differences, the sense from the original floats. (0,0) to
// (3.9,3.1) truncates to 3 and 3, and a tie counts as vertical, so the class is LINE_DIR_D2U.
// Equal points give LINE_DIR_U2D. The differences must fit an int, which polyline() ensures
// through sane().
int polylinegenerate::check_dir(const glm::fvec2& a, const glm::fvec2& b) {
  const int dx = int(b.x - a.x);
  const int dy = int(b.y - a.y);
  if (abs(dx) > abs(dy)) return b.x > a.x ? LINE_DIR_L2R : LINE_DIR_R2L;
  return b.y > a.y ? LINE_DIR_D2U : LINE_DIR_U2D;
}

int polylinegenerate::polyline(const glm::fvec2* points, glm::fvec4 colour, double width, int count,
                               std::vector<polyline_record>* records) {
  if (!points || !records) return -1;
  if (count < 2) return 0;
  // A negative width has no core or fade width; huge or non-finite input
  // would only give meaningless or non-finite vertices.
  if (!(width >= 0) || !(width <= kMaxWidth)) return -1;
  for (int i = 0; i < count; ++i)
    if (!sane(points[i].x) || !sane(points[i].y)) return -1;
  // Sets the shared half width and fade width that segment, build_point and build_cap read, so it
  // has to run before them.
  determine_t_r(width, t_, r_);
  if (count == 2) return segment(points[0], points[1], colour, records);
  const int res = strip_line(points, count, colour, records);
  // The builders only append, so the work arrays are emptied here after success and failure alike;
  // otherwise the next call would repeat this geometry.
  core_.clear();
  cap_points_.clear();
  cap_colours_.clear();
  fade_a_.clear();
  fade_b_.clear();
  return res;
}

int polylinegenerate::free_polyline(std::vector<polyline_record>* records) {
  if (!records) return 0;
  // Clearing afterwards drops the dangling pointers, so a second call on the same vector frees
  // nothing.
  for (polyline_record& r : *records) free(r.data);
  records->clear();
  return 0;
}

int polylinegenerate::segment(const glm::fvec2& p0, const glm::fvec2& p1, const glm::fvec4& colour,
                              std::vector<polyline_record>* records) {
  // Exact alignment is tested before the truncated differences: (0,0) to (0.5,0) truncates to a
  // tie and would otherwise count as vertical. Two equal points take the vertical branch and give
  // a diamond around the point.
  bool horizontal;
  if (p0.x == p1.x)
    horizontal = false;
  else if (p0.y == p1.y)
    horizontal = true;
  else  // slope_segment: by the truncated differences
    horizontal = abs(int(p1.y - p0.y)) < abs(int(p1.x - p0.x));

  // a comes first along the band's axis; on a tie the first input point.
  const bool swap = horizontal ? p1.x < p0.x : p1.y < p0.y;
  const glm::fvec2& a = swap ? p1 : p0;
  const glm::fvec2& b = swap ? p0 : p1;
  // Offsets are computed in double and rounded to float once, in put.
  const double t = t_, r = r_;
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y;

  float core[12];
  float ring[28];
  auto put = [](float* v, int i, double x, double y) {
    v[2 * i] = float(x);
    v[2 * i + 1] = float(y);
  };
  // The six core vertices form four triangles: start tip, two for the body, end tip. With a =
  // (0,0), b = (10,0) and t = 2 they are (-2,0), (0,-2), (0,2), (10,-2), (10,2), (12,0).
  if (horizontal) {  // slope_hor_segment
    put(core, 0, ax - t, ay);
    put(core, 1, ax, ay - t);
    put(core, 2, ax, ay + t);
    put(core, 3, bx, by - t);
    put(core, 4, bx, by + t);
    put(core, 5, bx + t, by);
    // (inner, outer) pairs round the core outline, the start tip again last.
    const double in[7][2] = {{ax - t, ay}, {ax, ay - t}, {bx, by - t}, {bx + t, by},
                             {bx, by + t}, {ax, ay + t}, {ax - t, ay}};
    const double out[7][2] = {{ax - t - r, ay}, {ax, ay - t - r}, {bx, by - t - r}, {bx + t + r, by},
                              {bx, by + t + r}, {ax, ay + t + r}, {ax - t - r, ay}};
    // Inner vertices must land on even indices, because even_alpha decides opacity by index. The
    // seventh pair repeats the first and closes the ring.
    for (int i = 0; i < 7; ++i) {
      put(ring, 2 * i, in[i][0], in[i][1]);
      put(ring, 2 * i + 1, out[i][0], out[i][1]);
    }
  } else {  // slope_ver_segment
    put(core, 0, ax, ay - t);
    put(core, 1, ax + t, ay);
    put(core, 2, ax - t, ay);
    put(core, 3, bx + t, by);
    put(core, 4, bx - t, by);
    put(core, 5, bx, by + t);
    const double in[7][2] = {{ax, ay - t}, {ax + t, ay}, {bx + t, by}, {bx, by + t},
                             {bx - t, by}, {ax - t, ay}, {ax, ay - t}};
    const double out[7][2] = {{ax, ay - t - r}, {ax + t + r, ay}, {bx + t + r, by}, {bx, by + t + r},
                              {bx - t - r, by}, {ax - t - r, ay}, {ax, ay - t - r}};
    for (int i = 0; i < 7; ++i) {
      put(ring, 2 * i, in[i][0], in[i][1]);
      put(ring, 2 * i + 1, out[i][0], out[i][1]);
    }
  }
  // Both blocks are attempted before any check; append_all releases the one that succeeded if the
  // other is null.
  polyline_record made[2] = {{5, 6, make_block(core, 6, colour, all_alpha)},
                             {5, 14, make_block(ring, 14, colour, even_alpha)}};
  return append_all(records, made, 2);
}

// Adds one vertex pair to each of the three strips, so they stay equally long. For LINE_DIR_L2R at
// (10,5) with t = 2, r = 1 and flip 0, the core gets (10,7), (10,3), band A (10,7), (10,8) and
// band B (10,3), (10,2).
void polylinegenerate::build_point(const glm::fvec2& p, int dir, int flip) {
  Side s = kFirstSide[dir];
  if (flip) s = Side{-s.x, -s.y};
  const double t = t_, tr = t_ + r_;
  const double x = p.x, y = p.y;
  // build_quad_*: the core pair; build_fade_*: band A on the side of the
  // pair's first vertex, band B on the other, each (inner, outer).
  core_.push_back(float(x + s.x * t));
  core_.push_back(float(y + s.y * t));
  core_.push_back(float(x - s.x * t));
  core_.push_back(float(y - s.y * t));
  fade_a_.push_back(float(x + s.x * t));
  fade_a_.push_back(float(y + s.y * t));
  fade_a_.push_back(float(x + s.x * tr));
  fade_a_.push_back(float(y + s.y * tr));
  fade_b_.push_back(float(x - s.x * t));
  fade_b_.push_back(float(y - s.y * t));
  fade_b_.push_back(float(x - s.x * tr));
  fade_b_.push_back(float(y - s.y * tr));
}

void polylinegenerate::build_cap(const glm::fvec2& p, int dir, const glm::fvec4& colour) {
  const double t = t_, tr = t_ + r_, r = r_;
  const double x = p.x, y = p.y;
  // Tip T: P moved by t against the class's direction; T' a further r.
  double tx, ty, ux, uy;
  // The cap points against dir, so a caller passes the direction leading away from the tip:
  // LINE_DIR_L2R puts the tip to the left of p.
  switch (dir) {
    case LINE_DIR_L2R: tx = x - t, ty = y, ux = tx - r, uy = y; break;
    case LINE_DIR_R2L: tx = x + t, ty = y, ux = tx + r, uy = y; break;
    case LINE_DIR_D2U: tx = x, ty = y - t, ux = x, uy = ty - r; break;
    case LINE_DIR_U2D: tx = x, ty = y + t, ux = x, uy = ty + r; break;
    default: bs_assert(0); return;
  }
  const glm::fvec2 T{float(tx), float(ty)}, Tp{float(ux), float(uy)};
  glm::fvec2 v[15];
  if (dir == LINE_DIR_L2R || dir == LINE_DIR_R2L) {
    const glm::fvec2 L{float(x), float(y - t)}, H{float(x), float(y + t)};
    const glm::fvec2 Lp{float(x), float(y - tr)}, Hp{float(x), float(y + tr)};
    // One solid core triangle, then four fade triangles that all share T. Names ending in p lie on
    // the outer edge.
    const glm::fvec2 tris[15] = {T, L, H, T, L, Lp, T, Tp, Lp, T, Tp, Hp, T, H, Hp};
    for (int i = 0; i < 15; ++i) v[i] = tris[i];
  } else {
    const glm::fvec2 G{float(x + t), float(y)}, K{float(x - t), float(y)};
    const glm::fvec2 Gp{float(x + tr), float(y)}, Kp{float(x - tr), float(y)};
    const glm::fvec2 tris[15] = {T, G, K, T, K, Kp, T, Kp, Tp, T, Tp, Gp, T, G, Gp};
    for (int i = 0; i < 15; ++i) v[i] = tris[i];
  }
  // One table serves both vertex orders above, so outer vertices must hold the same slots in each;
  // reordering one list means changing the other and this table.
  static const bool kOpaque[15] = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0};
  for (int i = 0; i < 15; ++i) {
    // Points and colours grow in step; strip_line takes the length of both from cap_points_.
    cap_points_.push_back(v[i]);
    cap_colours_.push_back(glm::fvec4(colour.r, colour.g, colour.b, kOpaque[i] ? colour.a : 0.0f));
  }
}

void polylinegenerate::build_line(const glm::fvec2* p, int count, const glm::fvec4& colour) {
  // Needs at least two points. The first segment emits both its ends; later ones add the far end,
  // and the near end only at a turn.
  int prev = check_dir(p[0], p[1]);
  int flip = 0;
  build_point(p[0], prev, flip);
  build_point(p[1], prev, flip);
  build_cap(p[0], prev, colour);
  for (int i = 1; i + 1 < count; ++i) {
    const int dir = check_dir(p[i], p[i + 1]);
    if (dir == prev) {
      build_point(p[i + 1], dir, flip);
    } else if (is_reversal(prev, dir)) {
      // The left side swaps when travel reverses, and toggling flip cancels that. After
      // LINE_DIR_L2R with flip 0, LINE_DIR_R2L with flip 1 still puts the first vertex at y + t,
      // so the strip does not twist.
      flip ^= 1;
      build_point(p[i + 1], dir, flip);
      // Capping with the new direction puts the tip beyond the fold, where the old direction was
      // heading.
      build_cap(p[i], dir, colour);
    } else {
      // A quarter turn repeats the corner with offsets along the other axis; the strip triangles
      // between the two pairs join the bands.
      build_point(p[i], dir, flip);
      build_point(p[i + 1], dir, flip);
    }
    prev = dir;
  }
  // Reversed so that the tip lies beyond the last point instead of inside the band.
  build_cap(p[count - 1], reverse_dir(prev), colour);
}

int polylinegenerate::strip_line(const glm::fvec2* points, int count, const glm::fvec4& colour,
                                 std::vector<polyline_record>* records) {
  // Growing the work arrays can throw; nothing has been appended to records yet, and polyline()
  // clears the partial arrays.
  try {
    build_line(points, count, colour);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int nc = int(core_.size() / 2), na = int(fade_a_.size() / 2), nb = int(fade_b_.size() / 2);
  const int ncap = int(cap_points_.size());
  // Cap colours already vary per vertex, so the block is filled directly in make_block's layout.
  // The start and end caps make ncap at least 30, with colours then starting at float 60.
  float* caps = static_cast<float*>(thickline_alloc::tl_malloc(sizeof(float) * 6 * size_t(ncap)));
  if (caps) {
    memcpy(caps, cap_points_.data(), sizeof(float) * 2 * size_t(ncap));
    memcpy(caps + 2 * ncap, cap_colours_.data(), sizeof(float) * 4 * size_t(ncap));
  }
  polyline_record made[4] = {{5, nc, make_block(core_.data(), nc, colour, all_alpha)},
                             {5, na, make_block(fade_a_.data(), na, colour, even_alpha)},
                             {5, nb, make_block(fade_b_.data(), nb, colour, even_alpha)},
                             {4, ncap, caps}};
  // A null block among the four, caps included, makes append_all free the rest and return -1.
  return append_all(records, made, 4);
}

}  // namespace PlGen
