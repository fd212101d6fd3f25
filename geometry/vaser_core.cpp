// Geometric primitives of the thick-line tessellator and the two-point
// segment: width table, offsets, intersection, arcs and the round-cap
// table, quads, colour blends and point interpolation.
#include <math.h>

#include "geometry/vaser_core.h"

namespace VASEr {
namespace VASErin {

namespace {

constexpr double kPi = 3.141592653589793;
// Absolute tolerance, not scaled to its input. It is compared both with lengths in pixels and, in
// intersect, with cross products, which are products of two lengths.
constexpr double kEps = 1e-11;

}  // namespace

// ---- Point ------------------------------------------------------------------

double Point::length() const { return sqrt(x * x + y * y); }

double Point::normalize() {
  const double l = length();
  // A vector this short is left as it is, so coincident points give make_T_R_C a zero direction
  // and zero offsets instead of NaN.
  if (l > kEps) {
    x /= l;
    y /= l;
  }
  return l;
}

void Point::follow_signs(const Point& o) {
  x = copysign(x, o.x);
  y = copysign(y, o.y);
}

int8_t Point::intersect(const Point& A, const Point& B, const Point& G, const Point& H, Point& out, double* ua,
                        double* ub) {
  // numa and numb are cross products over the common divisor den. For A (0, 0), B (2, 0), G (1,
  // -1), H (1, 1): den = 4, numa = 2 and numb = 2, so a = b = 0.5, out = (1, 0) and the result is
  // 1.
  const double numa = (H.x - G.x) * (A.y - G.y) - (H.y - G.y) * (A.x - G.x);
  const double numb = (B.x - A.x) * (A.y - G.y) - (B.y - A.y) * (A.x - G.x);
  const double den = (H.y - G.y) * (B.x - A.x) - (H.x - G.x) * (B.y - A.y);
  const bool den0 = den > -kEps && den < kEps;
  // Parallel lines coincide only if both numerators vanish too. This test must precede the plain
  // den0 test, which would report them as parallel.
  if (den0 && numa > -kEps && numa < kEps && numb > -kEps && numb < kEps) {
    out = Point((A.x + B.x) * 0.5, (A.y + B.y) * 0.5);
    return 2;
  }
  if (den0) {
    out = Point(0, 0);
    return 0;
  }
  const double a = numa / den;
  const double b = numb / den;
  if (ua) *ua = a;
  if (ub) *ub = b;
  out = Point(A.x + a * (B.x - A.x), A.y + a * (B.y - A.y));
  const bool a_in = a >= 0 && a <= 1;
  const bool b_in = b >= 0 && b <= 1;
  if (a_in && b_in) return 1;
  if (b_in) return 3;
  if (a_in) return 4;
  return 5;
}

// ---- width table, offsets -----------------------------------------------------

void determine_t_r(double w, double& t, double& r) {
  if (!(w >= 0)) return;  // negative or NaN: as the caller set them
  // Each branch starts where the one before it ends, so t and r grow without a jump from width 1
  // up: at w = 2 both sides give t = 0.38 and r = 1.08. For w = 2.5, f = 0.5 and t = 0.38 + 0.29 =
  // 0.67. Change a slope and the next branch's constant must follow.
  const double f = w - trunc(w);
  // Thinner lines keep the geometry of width 1; segment lowers their alpha instead.
  if (w < 1) {
    t = 0.05;
    r = 0.768;
  } else if (w < 2) {
    t = 0.05 + f * 0.33;
    r = 0.768 + f * 0.312;
  } else if (w < 3) {
    t = 0.38 + f * 0.58;
    r = 1.08;
  } else if (w < 4) {
    t = 0.96 + f * 0.48;
    r = 1.08;
  } else if (w < 5) {
    t = 1.44 + f * 0.46;
    r = 1.08;
  } else if (w < 6) {
    t = 1.9 + f * 0.6;
    r = 1.08;
  } else {
    t = 2.5 + (w - 6) * 0.5;
    r = 1.08;
  }
}

float get_PLJ_round_dangle(float t, float r) {
  // s is the outer radius, so the step covers a fixed arc length on the outer edge: 0.6, 2.8 or
  // 4.2 pixels by size class. For t = 4.5 and r = 1.08 the step is 4.2 / 5.58, about 0.75 radians.
  const float s = t + r;
  if (s <= 2.52f) return 0.6f / s;
  if (s <= 4.33f) return 2.8f / s;
  return 4.2f / s;
}

void make_T_R_C(Point& p1, Point& p2, Point* T, Point* R, Point* C, double w, const polyline_opt* opt,
                double* rr, double* tt, float* dist, bool seg_mode) {
  double t = 1.0, r = 0.0;
  determine_t_r(w, t, r);
  // A feather scale other than 1 takes this branch and so also turns off the pixel snapping below.
  // Only the fade grows; the core keeps its width.
  if (opt && opt->feather_on && !opt->feather_off_at_core && opt->feather_scale != 1.0) {
    r *= opt->feather_scale;
  } else if (seg_mode) {
    // Thin axis-aligned lines on whole pixels go through pixel centres.
    if (fabs(p2.x - p1.x) < kEps && p1.x == floor(p1.x)) {
      // Half a pixel of shift with t = 0.5 and no fade fills exactly one pixel column: x = 3
      // becomes 3.5 and the core spans 3 to 4.
      if (w > 0 && w <= 1) {
        p1.x = p2.x = p1.x + 0.5;
        t = 0.5;
        r = 0;
      }
    } else if (fabs(p2.y - p1.y) < kEps && p1.y == floor(p1.y) && w > 0 && w <= 1) {
      p1.y = p2.y = p1.y + 0.5;
      t = 0.5;
      r = 0;
    }
  }
  if (rr) *rr = r;
  if (tt) *tt = t;
  Point d = p2 - p1;
  const double len = d.normalize();
  if (dist) *dist = float(len);
  if (C) *C = d;
  const Point n = d.perpen();
  if (T) *T = n * t;
  if (R) *R = n * r;
}

void same_side_of_line(Point& V, const Point& ref, const Point& a, const Point& b) {
  // V and ref are offsets from a, not points, so they enter the cross products directly. With ab =
  // (1, 0), V = (0, 2) and ref = (0, -3) the signs differ and V becomes (0, -2). The flip negates
  // the whole vector, including its part along ab.
  const Point ab = b - a;
  const double s1 = Point::cross(ab, V);
  const double s2 = Point::cross(ab, ref);
  if ((s1 < 0) != (s2 < 0)) V = -V;
}

// ---- arcs -------------------------------------------------------------------

namespace {

// Adds one step of a triangle strip: a vertex on the circle of radius r, then its partner. The
// partner is apparent_P, which turns the strip into a fan around that point, or the vertex at
// radius r2, which is P itself when r2 is 0.
void push_arc_pair(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2, float a, float r,
                   float r2, const Point* apparent_P) {
  const float cs = cosf(a);
  const float sn = sinf(a);
  hold.push(Point(P.x + double(r * cs), P.y - double(r * sn)), c);
  if (apparent_P)
    hold.push(*apparent_P, c2);
  else
    hold.push(Point(P.x + double(r2 * cs), P.y - double(r2 * sn)), c2);
}

}  // namespace

void inner_arc(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2, float dangle,
               float angle1, float angle2, float r, float r2, bool ignor_ends, const Point* apparent_P) {
  // The arc takes the shorter way round: if the angles differ by more than pi, the larger one
  // drops by a full turn. From 0.5 to 6.0, angle2 becomes about -0.28 and the arc runs downward
  // over 0.78 radians.
  if (angle2 <= angle1) {
    if (double(angle1 - angle2) > kPi) angle1 = float(double(angle1) - 2 * kPi);
  } else {
    if (double(angle2 - angle1) > kPi) angle2 = float(double(angle2) - 2 * kPi);
  }
  const bool up = angle1 <= angle2;
  const float sweep = up ? angle2 - angle1 : angle1 - angle2;
  // Wide arcs take a larger step so that kMaxArcPairs pairs reach the end
  // angle instead of stopping short of it.
  float step = dangle;
  if (!(step > 0) || sweep / step > float(kMaxArcPairs - 1)) step = sweep / float(kMaxArcPairs - 1);
  if (!(step > 0)) step = 1.0f;  // zero sweep: one pair (or none with ignor_ends)

  if (!ignor_ends) {
    float a = angle1;
    for (int pairs = 1;; ++pairs) {
      // Clamping puts the last pair exactly on angle2, which the equality test below needs to end
      // the loop. From 0 to 1 in steps of 0.3 the pairs fall at 0, 0.3, 0.6, 0.9 and 1.
      if (up ? a > angle2 : a < angle2) a = angle2;
      // Ends the loop on the end angle even when rounding has left the sum of steps short of it.
      if (pairs == kMaxArcPairs) a = angle2;
      push_arc_pair(hold, P, c, c2, a, r, r2, apparent_P);
      if (a == angle2) break;
      a = up ? a + step : a - step;
    }
  } else {
    // Only the steps strictly between the ends are emitted: 0.3, 0.6 and 0.9 in the same example.
    float a = up ? angle1 + step : angle1 - step;
    for (int pairs = 0; (up ? a < angle2 : a > angle2) && pairs < kMaxArcPairs; ++pairs) {
      push_arc_pair(hold, P, c, c2, a, r, r2, apparent_P);
      a = up ? a + step : a - step;
    }
  }
}

// Turns two offsets from P, both of length about r, into angles for inner_arc. acos of x gives an
// angle in the upper half of the screen, and a positive y moves it to the lower half: (0, r) gives
// pi / 2, then 3 pi / 2.
void vectors_to_arc(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2, Point A,
                    Point B, float dangle, float r, float r2, bool ignor_ends, const Point* apparent_P) {
  if (!(r > 0)) return;
  const float k = 1.0f / r;
  A *= k;
  B *= k;
  const double lim = 0.99999999999;
  // Callers may pass vectors slightly longer than r, as round_cap_strip does, and acos of a value
  // beyond 1 would be NaN.
  A.x = A.x > lim ? lim : A.x < -lim ? -lim : A.x;
  B.x = B.x > lim ? lim : B.x < -lim ? -lim : B.x;
  float a1 = float(acos(A.x));
  float a2 = float(acos(B.x));
  if (A.y > 0) a1 = float(2 * kPi - a1);
  if (B.y > 0) a2 = float(2 * kPi - a2);
  inner_arc(hold, P, c, c2, dangle, a1, a2, r, r2, ignor_ends, apparent_P);
}

// ---- round-cap table ----------------------------------------------------------

namespace {

struct RoundCapTables {
  roundcap_row rows[kRoundCapRows];
  float ver[kRoundCapFloats];

  RoundCapTables() {
    // The keys must stay in descending order for the binary search in inner_arc_optimization.
    static const float keys[kRoundCapRows] = {16.5f, 15.5f, 14.5f, 11.5f, 10.5f, 9.5f, 8.5f, 7.5f, 6.5f,
                                              5.5f,  4.5f,  3.5f,  3.0f,  2.5f,  1.9f, 1.44f, 0.38f};
    const float r = 1.08f;
    int pos = 0;
    for (int i = 0; i < kRoundCapRows; ++i) {
      roundcap_row& row = rows[i];
      row.t = keys[i];
      row.t_r = keys[i] + r;
      row.dangle = get_PLJ_round_dangle(row.t, r);
      // Rounding up closes the circle with a last gap no wider than the others. For t = 3.5 the
      // step is 4.2 / 4.58 = 0.917, so n = ceil(6.85) = 7.
      row.n = int32_t(ceilf(float(2 * kPi) / row.dangle));
      row.inner = pos;
      row.outer = pos + 2 * row.n;
      for (int ring = 0; ring < 2; ++ring) {
        const float R = ring == 0 ? row.t : row.t_r;
        // A row uses 4 * n floats, two rings of n points. If the keys or steps change,
        // kRoundCapFloats must change with them, because points beyond the array are dropped
        // silently.
        for (int k = 0; k < row.n && pos + 1 < kRoundCapFloats; ++k) {
          const float a = float(k) * row.dangle;
          ver[pos++] = R * cosf(a);
          ver[pos++] = R * sinf(a);
        }
      }
    }
  }
};

const RoundCapTables& round_cap_tables() {
  // Built once, on the first call; both references below view this one object.
  static const RoundCapTables tables;
  return tables;
}

}  // namespace

const roundcap_row (&g_roundCap_Mng)[kRoundCapRows] = round_cap_tables().rows;
const float (&g_roundcap_ver)[kRoundCapFloats] = round_cap_tables().ver;

int roundcap_key_compare(float key, const roundcap_row& row) {
  // The match is exact, so only widths whose t lands on a key use the table: width 8 gives t = 3.5
  // and hits, width 8.2 gives 3.6 and misses.
  if (row.t == key) return 0;
  return row.t > key ? 1 : -1;
}

void inner_arc_optimization(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2,
                            float dangle, float angle1, float angle2, float r, float r2, bool ignor_ends,
                            const Point* apparent_P) {
  const roundcap_row* row = nullptr;
  int lo = 0, hi = kRoundCapRows - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp = roundcap_key_compare(r, g_roundCap_Mng[mid]);
    if (cmp == 0) {
      row = &g_roundCap_Mng[mid];
      break;
    }
    if (cmp > 0)
      lo = mid + 1;  // keys descend: a larger key lies before the one searched
    else
      hi = mid - 1;
  }
  // The table holds no ring of radius r2: a band between r and r2 and any
  // step the table cannot index take the computed arc.
  const bool indexable = dangle > 0 && fabsf(angle1 / dangle) < 1e6f && fabsf(angle2 / dangle) < 1e6f;
  if (!row || (r2 != 0 && !apparent_P) || !indexable) {
    inner_arc(hold, P, c, c2, dangle, angle1, angle2, r, r2, ignor_ends, apparent_P);
    return;
  }
  const int n = row->n;
  // Angles become ring indices through the caller's dangle, so it must equal the step the row was
  // built with.
  const float d = dangle;
  int first, last;
  if (angle1 <= angle2) {
    if (double(angle2 - angle1) <= kPi) {
      // The start is rounded to an index before angle1 and the end to the nearest one: quotients
      // 2.3 and 4.6 give 1 and 5. Indices always rise, so vertices come in rising angle even when
      // angle1 is the larger.
      first = int(angle1 / d - 0.5f);
      last = int(angle2 / d + 0.5f);
    } else {
      // The shorter way crosses angle zero, so the run starts at the larger angle and ends one
      // turn later. With n = 7 and step 0.917, angles 0.5 and 6.0 give indices 6 to 7, and 7 wraps
      // to 0.
      first = int(angle2 / d - 0.5f);
      last = int(angle1 / d) + n;
    }
  } else {
    if (double(angle1 - angle2) <= kPi) {
      first = int(angle2 / d - 0.5f);
      last = int(angle1 / d + 0.5f);
    } else {
      first = int(angle1 / d - 0.5f);
      last = int(angle2 / d + 0.5f) + n;
    }
  }
  if (first < 0) {
    first += n;
    last += n;
  }
  if (last - first > 2 * n) last = first + 2 * n;  // never more than twice round
  const float* ring = g_roundcap_ver + row->inner;
  for (int k = first; k <= last; ++k) {
    const int i = ((k % n) + n) % n;
    // The rings store y upward, so it is subtracted here to match the screen.
    hold.push(Point(P.x + ring[2 * i], P.y - ring[2 * i + 1]), c);
    if (apparent_P)
      hold.push(*apparent_P, c2);
    else if (r2 == 0)
      hold.push(P, c2);
  }
}

// ---- quads, colours, interpolation ------------------------------------------------

Color Color_between(const Color& a, const Color& b, float f) {
  // The fraction is clamped, so colours never extrapolate.
  if (f < 0) return a;
  if (f > 1) return b;
  const float g = 1.0f - f;
  return Color{g * a.r + f * b.r, g * a.g + f * b.g, g * a.b + f * b.b, g * a.a + f * b.a};
}

bool Color_valid_range(float f) { return f >= 0 && f <= 1; }

void poly_point_inter(const Vec2* P, const Color* C, const double* W, const polyline_inopt* inopt, Point& p,
                      Color& c, double& w, int at, double f) {
  // With one_color or one_width set, only entry 0 of that array is read. A null inopt means one
  // entry per point.
  const bool one_color = inopt && inopt->one_color;
  const bool one_width = inopt && inopt->one_width;
  const int c0 = one_color ? 0 : at, c1 = one_color ? 0 : at + 1;
  const int w0 = one_width ? 0 : at, w1 = one_width ? 0 : at + 1;
  // The ends are copied, not blended, so runs that meet at a point share identical values. At f =
  // 0 nothing at at + 1 is read, so at may be the last point.
  if (f == 0) {
    p = Point(P[at]);
    c = C[c0];
    w = W[w0];
  } else if (f == 1) {
    p = Point(P[at + 1]);
    c = C[c1];
    w = W[w1];
  } else {
    p = Point(P[at]) + (Point(P[at + 1]) - Point(P[at])) * f;
    c = Color_between(C[c0], C[c1], float(f));
    w = (1 - f) * W[w0] + f * W[w1];
  }
}

// ---- two-point segment ----------------------------------------------------------

void segment(st_anchor& SA, const polyline_opt* options, bool cap_first, bool cap_last, int8_t last_cap_type) {
  const polyline_opt opt = options ? *options : polyline_opt{};
  // Works on copies: snapping, square caps and dimming leave the anchor's entries unchanged, and
  // only its triangles grow.
  Point P[2] = {SA.points[0], SA.points[1]};
  Color C[2] = {SA.colors[0], SA.colors[1]};
  const double W[2] = {SA.widths[0], SA.widths[1]};
  for (int j = 0; j < 2; ++j)
    if (W[j] >= 0 && W[j] < 1) C[j].a *= float(W[j]);

  const float cap_scale = opt.feather_on && !opt.feather_off_at_caps ? float(opt.feather_scale) : 1.0f;
  Point T, R, d, cap_start, cap_end;
  double t = 0, r = 0;
  st_polyline SL[2];

  make_T_R_C(P[0], P[1], &T, &R, &d, W[0], &opt, &r, &t, nullptr, true);
  if (cap_first) {
    // A square cap lengthens the line by its full half-width, core plus fade. This has to follow
    // make_T_R_C, which supplies d, t and r.
    if (opt.cap == PLC_square) P[0] -= d * (t + r);
    cap_start = -d * cap_scale;
  }
  SL[0].kind = opt.cap;
  SL[0].core = T;
  SL[0].fade = R;
  SL[0].along = d * 0.01;
  SL[0].core_w = float(t);
  SL[0].fade_w = float(r);

  // With equal widths the offsets from the first call still hold and are reused for the far end.
  if (W[0] != W[1]) make_T_R_C(P[0], P[1], &T, &R, &d, W[1], &opt, &r, &t, nullptr, true);
  const int8_t last_cap = last_cap_type == -1 ? opt.cap : last_cap_type;
  if (cap_last) {
    if (last_cap == PLC_square) P[1] += d * (t + r);
    cap_end = d * cap_scale;
  }
  SL[1].kind = last_cap;
  SL[1].core = T;
  SL[1].fade = R;
  SL[1].along = d * 0.01;
  SL[1].core_w = float(t);
  SL[1].fade_w = float(r);

  const Vec2 PP[2] = {P[0].vec(), P[1].vec()};
  segment_late(PP, C, SL, SA.triangles, cap_start, cap_end);
}

void round_cap_strip(vertex_array_holder& strip, const Point& O, const Color& c, const Point& T,
                     const Point& along, const Point& cap, float t, float r) {
  Point step = along;
  // Points the small step toward the cap. It tilts T and -T to that side, so the angle between
  // them falls just under pi and inner_arc's shorter way passes through the cap's half. Exactly
  // opposite vectors would leave the side to rounding.
  step.follow_signs(cap);
  const float dangle = get_PLJ_round_dangle(t, r);
  const Point apparent = O + T;
  Color clear = c;
  clear.a = 0;
  vectors_to_arc(strip, O, c, c, T + step, step - T, dangle, t, 0, false, &apparent);
  strip.push(O - T, c);
  strip.push(O + T, c);
  jump(strip);
  // Scales T from the core edge to the outer edge: t = 2.5 and r = 1.08 give 1.432.
  const double out = t > 0 ? double(t + r) / double(t) : 1.0;
  // The tilted arc starts slightly off the corner, so the exact corner pairs are added before and
  // after it to meet the body's edges without a gap.
  strip.push(O + T, c);
  strip.push(O + T * out, c, true);
  vectors_to_arc(strip, O, c, clear, T + step, step - T, dangle, t, t + r, false, nullptr);
  strip.push(O - T, c);
  strip.push(O - T * out, c, true);
}

void segment_late(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                  Point cap2) {
  tris.set_mode(4);
  Point Q0 = P[0], Q1 = P[1];
  // The body is pulled in by the cap's length and the end fade fills the space, so the line ends
  // at P[0]. For P[0] at x = 0 and cap1 = (-1, 0), the core starts at x = 1 and fades out by x =
  // 0.
  if (SL[0].kind == PLC_butt || SL[0].kind == PLC_square) Q0 -= cap1;
  if (SL[1].kind == PLC_butt || SL[1].kind == PLC_square) Q1 -= cap2;

  const Point& T0 = SL[0].core;
  const Point& R0 = SL[0].fade;
  const Point& T1 = SL[1].core;
  const Point& R1 = SL[1].fade;
  const Point A = Q0 + T0, B = Q0 - T0, E = Q1 + T1, F = Q1 - T1;
  // The suffix r moves a core corner out by the fade, and the suffix c moves that point on by the
  // cap vector.
  const Point Ar = A + R0, Br = B - R0, Er = E + R1, Fr = F - R1;
  const Point Ac = Ar + cap1, Bc = Br + cap1, Ec = Er + cap2, Fc = Fr + cap2;
  const Color& c0 = C[0];
  const Color& c1 = C[1];

  push_quad_(tris, A, B, E, F, c0, c0, c1, c1);
  push_quadf_(tris, A, Ar, E, Er, c0, c0, c1, c1, false, true, false, true);
  push_quadf_(tris, B, Br, F, Fr, c0, c0, c1, c1, false, true, false, true);

  for (int j = 0; j < 2; ++j) {
    const Point& cap = j == 0 ? cap1 : cap2;
    // A zero vector marks an end without a cap, as segment leaves it when cap_first or cap_last is
    // false.
    if (cap.is_zero()) continue;
    const Color& c = C[j];
    if (SL[j].kind == PLC_round) {
      // The cap is built as a strip, and the push into the triangle holder splits it into separate
      // triangles.
      vertex_array_holder strip(5);
      round_cap_strip(strip, Point(P[j]), c, SL[j].core, SL[j].along, cap, SL[j].core_w, SL[j].fade_w);
      tris.push(strip);
      continue;
    }
    // The strip Br, Bc, B, Ac, A, Ar (Fr, Fc, F, Ec, E, Er at the end) as
    // its four triangles, opaque at B and A (F and E).
    const Point& Xr = j == 0 ? Br : Fr;
    const Point& Xc = j == 0 ? Bc : Fc;
    const Point& X = j == 0 ? B : F;
    const Point& Yc = j == 0 ? Ac : Ec;
    const Point& Y = j == 0 ? A : E;
    const Point& Yr = j == 0 ? Ar : Er;
    Color clear = c;
    clear.a = 0;
    const Point v[6] = {Xr, Xc, X, Yc, Y, Yr};
    const Color k[6] = {clear, clear, c, clear, c, clear};
    // Room for all 12 vertices is made first, so a failed growth drops the whole cap and never
    // leaves a partial triangle.
    if (!tris.reserve(12)) continue;
    for (int b = 2; b < 6; ++b)
      for (int i = b - 2; i <= b; ++i) tris.push(v[i], k[i]);
  }
}

}  // namespace VASErin
}  // namespace VASEr
