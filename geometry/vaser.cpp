// Public thick-line entry points, the run dispatcher and the delivery of
// vertex arrays (target holder, stored records or the drawing backend).
#include "geometry/vaser.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "geometry/thickline_alloc.h"
#include "geometry/vaser_core.h"

namespace VASEr {

namespace {

std::atomic<backend::draw_fn> g_draw{nullptr};

bool finite_within(double v, double limit) { return std::isfinite(v) && fabs(v) <= limit; }

bool color_finite(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// The gate for outside input: everything the tessellator will compute with
// is finite and in range.
bool inputs_sane(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* opt,
                 const VASErin::polyline_inopt& in) {
  // When in marks C or W as shared, only element 0 is read, because the public overloads then pass
  // the address of a single value. A feather scale matters only while feathering is on.
  if (!P || !C || !W || length < 2) return false;
  for (int i = 0; i < length; ++i)
    if (!finite_within(P[i].x, kMaxCoordinate) || !finite_within(P[i].y, kMaxCoordinate)) return false;
  for (int i = 0, n = in.one_width ? 1 : length; i < n; ++i)
    if (!finite_within(W[i], kMaxWidth)) return false;
  for (int i = 0, n = in.one_color ? 1 : length; i < n; ++i)
    if (!color_finite(C[i])) return false;
  if (opt && opt->feather_on && !finite_within(opt->feather_scale, kMaxFeatherScale)) return false;
  return true;
}

double len_of(const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return sqrt(dx * dx + dy * dy);
}

}  // namespace

namespace VASErin {

namespace {

// The first match takes the holder: tessellation target, record store, drawing backend.
// tessellate_only without a target_holder falls through to the other two.
void deliver(const vertex_array_holder& holder, const polyline_opt& opt) {
  const polyline_tess_opt* tess = opt.tess_options;
  if (tess && tess->tessellate_only && tess->target_holder)
    tess->target_holder->push(holder);
  else if (opt.store_triangles)
    backend::vah_storate_triangles(holder, opt.store_target);
  else
    backend::vah_draw(holder);
}

void wireframe(const vertex_array_holder& holder, const polyline_opt& opt) {
  if (opt.tess_options && opt.tess_options->show_wireframe) holder.draw_triangles();
}

const Color& color_at(const Color* C, const polyline_inopt* in, int i) { return C[in && in->one_color ? 0 : i]; }
double width_at(const double* W, const polyline_inopt* in, int i) { return W[in && in->one_width ? 0 : i]; }

}  // namespace

// Drops unfit input without delivering anything, then splits the polyline into runs of joints that
// are all approximated or all exact, and hands each run to polyline_range.
void polyline(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
              const polyline_inopt* in_options) {
  polyline_opt opt = options ? *options : polyline_opt{};
  polyline_inopt inopt = in_options ? *in_options : polyline_inopt{};
  if (!inputs_sane(P, C, W, length, options, inopt)) return;
  // The tens digit of cap drops end caps: 1 the last, 2 the first, 3 both. For example, 32 gives
  // dec 3, so both are skipped and cap becomes 2.
  if (opt.cap >= 10) {
    const int dec = opt.cap / 10;
    if (dec == 1 || dec == 3) inopt.skip_last_cap = true;
    if (dec == 2 || dec == 3) inopt.skip_first_cap = true;
    opt.cap = int8_t(opt.cap % 10);
  }
  if (inopt.one_width && W[0] < 1.6) {
    polyline_exact(P, C, W, length, &opt, &inopt);
    return;
  }

  bool in_approx = false;
  // b starts the current approximated run, e the current exact one. With 6 points where only joint
  // 3 qualifies, the calls are exact 0..3, approximate 3..4, exact 4..5. A run opening at joint 1
  // is widened to start at 0.
  int b = 0, e = 0;
  for (int i = 1; i < length - 1; ++i) {
    const double w = width_at(W, &inopt, i);
    const double len1 = len_of(P[i - 1], P[i]);
    const double len2 = len_of(P[i], P[i + 1]);
    Point u1 = Point(P[i]) - Point(P[i - 1]);
    Point u2 = Point(P[i + 1]) - Point(P[i]);
    u1.normalize();
    u2.normalize();
    // c is the cosine of the turn at joint i, 1 for straight on. A 12 degree turn has c near
    // 0.978: it is approximated at width 5, but at width 10 only if the two neighbouring segments
    // average less than 10 in length.
    const double c = Point::dot(u1, u2);
    const bool approx = (w < 7 && c > 0.9659258262890683) || c > 0.984807753012208 ||
                        (w > 0.5 * len2 + 0.5 * len1 && c > 0.9063077870366499);
    if (approx && !in_approx) {
      if (i != 1) polyline_range(P, C, W, length, &opt, &inopt, e, i, false);
      b = i == 1 ? 0 : i;
      in_approx = true;
    } else if (!approx && in_approx) {
      polyline_range(P, C, W, length, &opt, &inopt, b, i, true);
      e = i;
      in_approx = false;
    }
  }
  if (in_approx)
    polyline_range(P, C, W, length, &opt, &inopt, b, length - 1, true);
  else if (length - 1 > b)
    polyline_range(P, C, W, length, &opt, &inopt, e, length - 1, false);
}

// Neighbouring runs overlap by one segment, since a run also takes point from - 1. Both ask for
// factor 0.5 on that segment, one as its end and one as its start, so they meet at the same point,
// colour and width. A cut end gets no cap; a real end keeps the caller's choice.
void polyline_range(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                    const polyline_inopt* in_options, int from, int to, bool approx) {
  const int b = from > 0 ? from - 1 : 0;
  polyline_inopt in = in_options ? *in_options : polyline_inopt{};
  const bool skip_first = in.skip_first_cap, skip_last = in.skip_last_cap;
  in.joined_at_start = b != 0;
  in.joined_at_end = length != to + 1;
  in.skip_first_cap = b != 0 || skip_first;
  in.skip_last_cap = length != to + 1 || skip_last;
  const Vec2* P2 = P + b;
  // A shared colour or width is one value, so its pointer must not advance with the points.
  const Color* C2 = in.one_color ? C : C + b;
  const double* W2 = in.one_width ? W : W + b;
  const int n = to - b + 1;
  if (approx)
    polyline_approx(P2, C2, W2, n, options, &in);
  else
    polyline_exact(P2, C2, W2, n, options, &in);
}

// Gives each interior joint its own anchor, reaching from a cut on the segment before to a cut on
// the segment after. Neighbours share the cut, since next becomes mid. One SA serves all joints
// and is delivered once.
void polyline_exact(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                    const polyline_inopt* in) {
  const polyline_opt opt = options ? *options : polyline_opt{};
  const bool cap_first = !(in && in->skip_first_cap);
  const bool cap_last = !(in && in->skip_last_cap);
  const bool joined_start = in && in->joined_at_start;
  const bool joined_end = in && in->joined_at_end;
  st_anchor SA;
  if (length == 2) {
    for (int j = 0; j < 2; ++j) {
      SA.points[j] = Point(P[j]);
      SA.colors[j] = color_at(C, in, j);
      SA.widths[j] = width_at(W, in, j);
    }
    segment(SA, &opt, cap_first, cap_last, -1);
  } else if (length > 2) {
    Point mid;
    Color mid_c;
    double mid_w;
    poly_point_inter(P, C, W, in, mid, mid_c, mid_w, 0, joined_start ? 0.5 : 0);
    for (int i = 1; i < length - 1; ++i) {
      Point next;
      Color next_c;
      double next_w;
      // Only the last joint before a real end uses factor 1. With three points and two real ends,
      // the single anchor spans the whole path.
      poly_point_inter(P, C, W, in, next, next_c, next_w, i, i == length - 2 && !joined_end ? 1 : 0.5);
      SA.points[0] = mid;
      SA.points[1] = Point(P[i]);
      SA.points[2] = next;
      SA.colors[0] = mid_c;
      SA.colors[1] = color_at(C, in, i);
      SA.colors[2] = next_c;
      SA.widths[0] = mid_w;
      SA.widths[1] = width_at(W, in, i);
      SA.widths[2] = next_w;
      anchor(SA, &opt, cap_first && i == 1, cap_last && i == length - 2);
      mid = next;
      mid_c = next_c;
      mid_w = next_w;
    }
  }
  deliver(SA.triangles, opt);
  wireframe(SA.triangles, opt);
}

// Handles small turns cheaply: one pair of vertices per joint, square to the incoming segment. The
// strips run from P[1] to M on the last segment; separate segments cover the start up to P[1] and,
// unless the next run takes over at M, the rest up to the end.
void polyline_approx(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                     const polyline_inopt* in) {
  if (length < 2) return;
  const polyline_opt opt = options ? *options : polyline_opt{};
  const bool cap_first = !(in && in->skip_first_cap);
  const bool cap_last = !(in && in->skip_last_cap);
  const bool joined_start = in && in->joined_at_start;
  const bool joined_end = in && in->joined_at_end;
  const bool scale_fade = opt.feather_on && !opt.feather_off_at_core;

  vertex_array_holder vcore(5), vfadeo(5), vfadei(5);
  // The core spans p - T to p + T. Each fade strip reuses one core edge and extends it by R, so no
  // gap opens between them; feather_scale stretches R alone.
  auto push_pair = [&](const Point& p, const Point& dir_from, const Point& dir_to, const Color& c, double w) {
    double t = 1, r = 0;
    determine_t_r(w, t, r);
    if (scale_fade) r *= opt.feather_scale;
    Point d = dir_to - dir_from;
    d.normalize();
    const Point n = d.perpen();
    const Point T = n * t, R = n * r;
    vcore.push(p + T, c);
    vcore.push(p - T, c);
    vfadeo.push(p + T, c);
    vfadeo.push(p + T + R, c, true);
    vfadei.push(p - T, c);
    vfadei.push(p - T - R, c, true);
  };
  for (int i = 1; i < length - 1; ++i)
    push_pair(Point(P[i]), Point(P[i - 1]), Point(P[i]), color_at(C, in, i), width_at(W, in, i));
  Point M;
  Color Mc;
  double Mw;
  poly_point_inter(P, C, W, in, M, Mc, Mw, length - 2, 0.5);
  push_pair(M, Point(P[length - 2]), Point(P[length - 1]), Mc, Mw);

  st_anchor first, last;
  poly_point_inter(P, C, W, in, first.points[0], first.colors[0], first.widths[0], 0, joined_start ? 0.5 : 0);
  first.points[1] = Point(P[1]);
  first.colors[1] = color_at(C, in, 1);
  first.widths[1] = width_at(W, in, 1);
  segment(first, &opt, cap_first, false, -1);
  if (!joined_end) {
    last.points[0] = M;
    last.colors[0] = Mc;
    last.widths[0] = Mw;
    last.points[1] = Point(P[length - 1]);
    last.colors[1] = color_at(C, in, length - 1);
    last.widths[1] = width_at(W, in, length - 1);
    segment(last, &opt, false, cap_last, -1);
  }

  // last.triangles stays empty when the end is joined; the backend functions skip empty holders.
  // Outlines follow all five deliveries, so no fill is issued after them.
  const vertex_array_holder* out[5] = {&vcore, &vfadeo, &vfadei, &first.triangles, &last.triangles};
  for (const vertex_array_holder* h : out) deliver(*h, opt);
  for (const vertex_array_holder* h : out) wireframe(*h, opt);
}

// Outlines triangles through the public polyline at width 1.0, which is below the 1.6 limit and so
// goes to polyline_exact unsplit. The caller's options, wireframe flag included, are not passed
// on.
void vertex_array_holder::draw_triangles() const {
  const Color red = {1, 0, 0, 0.5f};
  Vec2 path[4];
  if (mode == 4) {
    for (int i = 0; i + 2 < count; i += 3) {
      for (int j = 0; j < 3; ++j) path[j] = get(i + j).vec();
      path[3] = path[0];
      VASEr::polyline(path, red, 1.0, 4, nullptr);
    }
  } else if (mode == 5) {
    // Vertex i completes one triangle, and the path traces its two new sides. For i = 3 these are
    // 1-3 and 3-2; side 2-1 was already drawn for i = 2.
    for (int i = 2; i < count; ++i) {
      path[0] = get(i - 2).vec();
      path[1] = get(i).vec();
      path[2] = get(i - 1).vec();
      VASEr::polyline(path, red, 1.0, 3, nullptr);
    }
  }
}

}  // namespace VASErin

// ---- public entry points ----------------------------------------------------------

void polyline(const Vec2* P, Color C, double W, int length, const polyline_opt* options) {
  VASErin::polyline_inopt in{};
  in.one_color = true;
  in.one_width = true;
  VASErin::polyline(P, &C, &W, length, options, &in);
}

void polyline(const Vec2* P, Color C, const double* W, int length, const polyline_opt* options) {
  VASErin::polyline_inopt in{};
  in.one_color = true;
  VASErin::polyline(P, &C, W, length, options, &in);
}

void polyline(const Vec2* P, const Color* C, double W, int length, const polyline_opt* options) {
  VASErin::polyline_inopt in{};
  in.one_width = true;
  VASErin::polyline(P, C, &W, length, options, &in);
}

void polyline(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options) {
  VASErin::polyline(P, C, W, length, options, nullptr);
}

void segment(const Vec2& P1, const Vec2& P2, Color C, double W, const polyline_opt* options) {
  const Vec2 P[2] = {P1, P2};
  polyline(P, C, W, 2, options);
}

void segment(const Vec2& P1, const Vec2& P2, Color C, double W1, double W2, const polyline_opt* options) {
  const Vec2 P[2] = {P1, P2};
  const Color Cs[2] = {C, C};
  const double Ws[2] = {W1, W2};
  polyline(P, Cs, Ws, 2, options);
}

// The width is repeated per point to suit the array overload. one_width is then unset, but two
// points have no joint to classify and still reach polyline_exact.
void segment(const Vec2& P1, const Vec2& P2, Color C1, Color C2, double W, const polyline_opt* options) {
  const Vec2 P[2] = {P1, P2};
  const Color Cs[2] = {C1, C2};
  const double Ws[2] = {W, W};
  polyline(P, Cs, Ws, 2, options);
}

void segment(const Vec2& P1, const Vec2& P2, Color C1, Color C2, double W1, double W2,
             const polyline_opt* options) {
  const Vec2 P[2] = {P1, P2};
  const Color Cs[2] = {C1, C2};
  const double Ws[2] = {W1, W2};
  polyline(P, Cs, Ws, 2, options);
}

// ---- backend ------------------------------------------------------------------------

namespace backend {

void set_draw(draw_fn fn) { g_draw.store(fn, std::memory_order_release); }

void vah_draw(const VASErin::vertex_array_holder& holder) {
  if (holder.count < 1) return;
  // Read once into a local, so a concurrent set_draw cannot put null between the test and the
  // call.
  const draw_fn fn = g_draw.load(std::memory_order_acquire);
  if (fn) fn(holder);
}

// Copies the holder into one block, 6 floats per vertex, positions first. For 3 vertices, floats 0
// to 5 are positions and 6 to 17 colours. The stored record carries the block, which came from
// malloc and needs free.
void vah_storate_triangles(const VASErin::vertex_array_holder& holder, std::vector<polyline_record>* receiver) {
  if (holder.count <= 0 || !receiver) return;
  const size_t n = size_t(holder.count);
  float* data = static_cast<float*>(thickline_alloc::tl_malloc(sizeof(float) * 6 * n));
  if (!data) return;  // never a record without its data
  memcpy(data, holder.xy, sizeof(float) * 2 * n);
  memcpy(data + 2 * n, holder.rgba, sizeof(float) * 4 * n);
  try {
    // If growing the list throws, no record holds the block, so it is freed here and the triangles
    // are dropped silently.
    receiver->push_back(polyline_record{data, holder.mode, holder.count});
  } catch (const std::bad_alloc&) {
    free(data);
  }
}

void polyline(const Vec2*, Color, double, int, const polyline_opt*) {}

}  // namespace backend

}  // namespace VASEr
