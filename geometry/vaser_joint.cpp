// Joints of the thick-line tessellator: the preparation of one joint from
// three points (outward offsets, outer corner, short-segment repair), its
// emission, the run's end caps, and the knife cuts that trim a cap where a
// short segment overlaps it.
//
// "Outward" at a joint means toward the outer side of the turn. The anchor
// holds (previous point or midpoint, joint point, next point or midpoint).
#include <math.h>

#include "geometry/vaser_core.h"

namespace VASEr {
namespace VASErin {

namespace {

// Turns three neighbouring path points into the triangles of two half-drawn segments and the joint
// between them. anchor() fills SA.lines with offsets relative to the points, picks the joint shape
// and records in the middle entry how a too short segment is repaired. anchor_cap and anchor_late
// only read those entries, so they must run after that. Thin lines and full reversals bypass both
// and go to segment(). The knife cuts split triangles along a line and are used here to trim the
// cap of a short segment.
constexpr double kEps = 1e-11;

// V takes the direction of ref when the two are parallel (the per-component
// sign copy of parallel vectors); a zero ref leaves V alone.
void follow(Point& V, const Point& ref) {
  if (Point::dot(V, ref) < 0) V = -V;
}

// V is made to have a positive dot product with ref (negated otherwise).
void outward(Point& V, const Point& ref) {
  // A vector at right angles to ref is flipped here, while follow leaves it as it is.
  if (Point::dot(V, ref) <= 0) V = -V;
}

// Moves the second segment into the slots of the first so that another segment() call can draw it.
// The anchor no longer describes the joint afterwards.
void shift_down(st_anchor& SA) {
  SA.points[0] = SA.points[1];
  SA.points[1] = SA.points[2];
  SA.colors[0] = SA.colors[1];
  SA.colors[1] = SA.colors[2];
  SA.widths[0] = SA.widths[1];
  SA.widths[1] = SA.widths[2];
}

void tri(vertex_array_holder& h, const Point& a, const Color& ca, const Point& b, const Color& cb, const Point& c,
         const Color& cc) {
  // Room for three vertices is reserved once and they are written unchecked. A pending jump_next
  // or a failed reserve takes the slower pushes instead.
  if (!h.jump_next && h.reserve(3)) {
    h.put_unchecked(a, ca);
    h.put_unchecked(b, cb);
    h.put_unchecked(c, cc);
    return;
  }
  h.push(a, ca);
  h.push(b, cb);
  h.push(c, cc);
}

// A quad whose first two corners are opaque and last two transparent.
void fade_quad(vertex_array_holder& h, const Point& P0, const Point& P1, const Point& P2, const Point& P3,
               const Color& c0, const Color& c1, const Color& c2, const Color& c3) {
  push_quadf_(h, P0, P1, P2, P3, c0, c1, c2, c3, false, false, true, true);
}

}  // namespace

// Returns 1 when a joint was built and 0 when segment() drew everything. The options are copied
// because the cap and the feather flag are changed along the way; the anchor's own points and
// colours may be changed as well.
int anchor(st_anchor& SA, const polyline_opt* options, bool cap_first, bool cap_last) {
  polyline_opt opt = options ? *options : polyline_opt{};
  Point* P = SA.points;
  Color* C = SA.colors;
  const double* W = SA.widths;
  st_polyline* SL = SA.lines;

  for (int i = 0; i < 3; ++i) SL[i] = st_polyline{};
  SA.start_cap = Point();
  SA.end_cap = Point();
  SA.triangles.set_mode(4);

  const int8_t joint_cap = opt.joint == PLJ_round ? PLC_round : PLC_butt;

  // Thin joint: two plain segments, no cap at the joint.
  const double F = opt.feather_on ? opt.feather_scale : 0;
  // Without feathering only the width counts. A width of 1 with a feather scale of 0.5 gives 1.5
  // and takes this shortcut; a width of 2 does not.
  if (F + W[1] < 1.6) {
    segment(SA, &opt, cap_first, false, joint_cap);
    shift_down(SA);
    // opt.cap describes the segment's first end and the last argument its second end. The joint is
    // now the first end, so the run's own cap moves to the argument.
    const int8_t cap = opt.cap;
    opt.cap = joint_cap;
    segment(SA, &opt, false, cap_last, cap);
    return 0;
  }

  // A square cap moves the end points below; the originals are kept for the reversal case, which
  // needs them back.
  const Point P0_in = P[0], P2_in = P[2];
  // A width below 1 is shown by fading: 0.25 multiplies the alpha by 0.25.
  for (int i = 0; i < 3; ++i)
    if (W[i] >= 0 && W[i] < 1) C[i].a *= float(W[i]);
  const bool varying = W[0] != W[1] || W[1] != W[2];
  const float cap_scale = opt.feather_on && !opt.feather_off_at_caps ? float(opt.feather_scale) : 1.0f;

  double t = 0, r = 0;
  // First segment at P0.
  {
    Point a = P[0], b = P[1], T, R, d0, Tp, Rp;
    make_T_R_C(a, b, &T, &R, &d0, W[0], &opt, &r, &t, nullptr, false);
    // With varying widths the first segment needs a second pair of offsets for its end at the
    // joint; with equal widths the pair for P0 serves both ends.
    if (varying) {
      make_T_R_C(a, b, &Tp, &Rp, nullptr, W[1], &opt, nullptr, nullptr, nullptr, false);
    } else {
      Tp = T;
      Rp = R;
    }
    SL[0].along = d0;
    // P[1] - P[2] points away from the next segment, that is, to the outer side of the turn. The
    // core offset then follows the fade offset, unless there is no fade and R has no direction to
    // give.
    outward(R, P[1] - P[2]);
    if (R.is_zero())
      outward(T, P[1] - P[2]);
    else
      follow(T, R);
    if (cap_first) {
      if (opt.cap == PLC_square) P[0] -= d0 * (t + r);
      SA.start_cap = -d0 * cap_scale;
    }
    // The outer two entries hold cap kinds (PLC_*) in this field, the middle one a joint kind
    // (PLJ_*).
    SL[0].kind = opt.cap;
    SL[0].core = T;
    SL[0].fade = R;
    SL[0].core_w = float(t);
    SL[0].fade_w = float(r);
    SL[1].core_in = Tp;
    SL[1].fade_in = Rp;
  }
  if (cap_last) {
    Point a = P[1], b = P[2], d2;
    make_T_R_C(a, b, nullptr, nullptr, &d2, W[2], &opt, &r, &t, nullptr, false);
    if (opt.cap == PLC_square) P[2] += d2 * (t + r);
    SL[2].along = d2;
    SA.end_cap = d2 * cap_scale;
  }

  // Working points: butt and square ends move in by the feather.
  Point L = P[0], M = P[1], N = P[2];
  if (opt.cap == PLC_butt || opt.cap == PLC_square) {
    N -= SA.end_cap;
    L -= SA.start_cap;
  }

  // T is a core offset and R the fade beyond it: T1, R1 at L and T21, R21 at M belong to the first
  // segment, T2, R2 at M and T31, R31 at N to the second.
  Point T1, R1, T21, R21, T2, R2, T31, R31, d1;
  {
    Point a = L, b = M;
    make_T_R_C(a, b, &T1, &R1, nullptr, W[0], &opt, nullptr, nullptr, nullptr, false);
    if (varying) {
      make_T_R_C(a, b, &T21, &R21, nullptr, W[1], &opt, nullptr, nullptr, nullptr, false);
    } else {
      T21 = T1;
      R21 = R1;
    }
    Point m = M, n = N;
    make_T_R_C(m, n, &T2, &R2, &d1, W[1], &opt, &r, &t, nullptr, false);
    if (varying) {
      make_T_R_C(m, n, &T31, &R31, nullptr, W[2], &opt, nullptr, nullptr, nullptr, false);
    } else {
      T31 = T2;
      R31 = R2;
    }
  }
  SL[1].core = T2;
  SL[1].fade = R2;
  SL[1].along = d1;
  SL[1].core_w = float(t);
  SL[1].fade_w = float(r);
  SL[2].core_in = T31;
  SL[2].fade_in = R31;

  // Turn: c is 1 for a full reversal, -1 for a straight continuation.
  Point u1 = M - L, u2 = N - M;
  u1.normalize();
  u2.normalize();
  const double c = -Point::dot(u1, u2);

  // along stretches the outer fade edges at the joint in anchor_late. Bevels turning by less than
  // 90 degrees, and non-bevel joints where the joint or the cap is round, keep only a hundredth of
  // it.
  if ((c < 0 && opt.joint == PLJ_bevel) ||
      (opt.joint != PLJ_bevel && (opt.cap == PLC_round || opt.joint == PLJ_round))) {
    SL[0].along *= 0.01;
    SL[1].along *= 0.01;
    SL[2].along *= 0.01;
  }

  // All offsets must point to the outer side before the edges are intersected. For L (0,0), M
  // (10,0), N (10,10) and a core offset of 2, T1 becomes (0,-2) and T2 becomes (2,0); the edges
  // meet at (12,-2), so the corner is (2,-2) from M.
  outward(T1, M - N);
  outward(T21, M - N);
  follow(R1, T1);
  follow(R21, T21);
  follow(SL[1].core_in, T21);
  follow(SL[1].fade_in, T21);
  outward(T2, M - L);
  outward(T31, M - L);
  follow(R2, T2);
  follow(SL[1].core, T2);
  follow(SL[1].fade, T2);
  follow(R31, T31);

  // Outer corner of the two core edges.
  Point corner;
  const int8_t outer = Point::intersect(L + T1, M + T21, N + T31, M + T2, corner);
  // Parallel edges have no meeting point, so the plain core offset stands in for the corner.
  if (outer == 0) {
    SL[1].corner = SL[1].core;
    SL[1].corner_fade = SL[1].fade;
  } else {
    SL[1].corner = corner - M;
    SL[1].corner_fade = SL[1].corner * (t > 0 ? r / t : 0);
  }

  const bool reversed = fabs(c - 1) < kEps;

  // Short segments: does the far end of one segment cross the inner edge of
  // the other?
  Point PR1, PR2, PT1, PT2;
  // p1 runs along the inner core edge of the first segment, 0 at L and 1 at M; p2 runs along that
  // of the second, 0 at N and 1 at M. The A tests find a second segment that is too short, the B
  // tests a first one.
  double p1 = 0, p2 = 0;
  const int8_t fadeA = Point::intersect(N + T31 + R31, N - T31 - R31, L - T1 - R1, M - T21 - R21, PR1);
  const int8_t fadeB = Point::intersect(L + T1 + R1, L - T1 - R1, N - T31 - R31, M - T2 - R2, PR2);
  const int8_t coreA = Point::intersect(N + T31, N - T31, L - T1, M - T21, PT1, nullptr, &p1);
  const int8_t coreB = Point::intersect(L + T1, L - T1, N - T31, M - T2, PT2, nullptr, &p2);

  if (reversed) {
    // The path turns back onto itself: one segment covers the other.
    // Restore the ends the square cap moved, segment() moves them itself.
    P[0] = P0_in;
    P[2] = P2_in;
    opt.feather_off_at_caps = true;
    // With the joint at x = 10, a start at 0 and an end at 4, the end lies across the first
    // segment, so drawing the first alone covers both. Otherwise the second one is drawn.
    if (coreA == 1) {
      segment(SA, &opt, cap_first, cap_last, joint_cap);
    } else {
      shift_down(SA);
      const int8_t cap = opt.cap;
      opt.cap = joint_cap;
      segment(SA, &opt, true, cap_last, cap);
    }
    return 0;
  }

  if (fadeA == 1 || fadeB == 1) {
    const Point E0 = L - T1 - R1, E1 = M - T21 - R21, F0 = M - T2 - R2, F1 = N - T31 - R31;
    // Equal signs mean that the inner fade edge of the second segment stays on one side of the
    // first one's. The two do not form an ordinary inner corner, and a replacement point is
    // needed.
    const double s0 = Point::cross(E1 - E0, F0 - E0);
    const double s1 = Point::cross(E1 - E0, F1 - E0);
    // The replacement corner comes from the core test of the same side; a
    // parallel or coincident core test has no point to offer.
    const int8_t core_res = fadeA == 1 ? coreA : coreB;
    if (((s0 > 0 && s1 > 0) || (s0 < 0 && s1 < 0)) && core_res != 0 && core_res != 2) {
      st_polyline& S = SL[1];
      S.fade_degen = true;
      double param;
      if (fadeA == 1) {
        S.degen_core_pt = PT1;
        S.degen_fade_pt = PR1;
        param = p1;
      } else {
        S.degen_core_pt = PT2;
        S.degen_fade_pt = PR2;
        param = p2;
      }
      S.prev_full = fadeA == 1;
      // A negative position lies before the start of the edge. The value 0.0001 marks this for
      // anchor_late, which then draws the core as if it were undamaged and repairs only the fade.
      S.degen_param = float(param < 0 ? 0.0001 : param);
      S.fade_gone = false;
      Point P0c = P[0], P2c = P[2];
      if (opt.cap == PLC_round || opt.cap == PLC_rect) {
        P0c += SA.start_cap;
        P2c += SA.end_cap;
      }
      Point gone;
      const int8_t res = fadeA == 1
                             ? Point::intersect(P2c + T31 + R31, P2c - T31, P0c - T1 - R1, M - T21 - R21, gone)
                             : Point::intersect(P0c + T1 + R1, P0c - T1, P2c - T31 - R31, M - T2 - R2, gone);
      // The end of the short segment, cap included for round and rect, crosses the other's inner
      // fade edge even without its own inner fade. The fade corner moves to that crossing, and
      // fade_gone makes anchor_cap trim the cap.
      if (res == 1) {
        S.fade_gone = true;
        S.degen_fade_pt = gone;
      }
    }
  }
  // This runs after the fade repair so that the core crossing has the last word on the point, its
  // position and which segment stays whole.
  if (coreA == 1 || coreB == 1) {
    st_polyline& S = SL[1];
    S.prev_full = coreA == 1;
    S.core_degen = true;
    S.degen_core_pt = coreA == 1 ? PT1 : PT2;
    S.degen_param = float(coreA == 1 ? p1 : p2);
  }

  SL[1].kind = opt.joint;
  // c is the cosine of the angle between the segments, so this is an angle below about 11.7
  // degrees, where a miter tip would reach very far out.
  if (opt.joint == PLJ_miter && c >= 0.979386) SL[1].kind = PLJ_bevel;
  // With almost parallel edges the meeting point and the outer side are both unreliable. The
  // second segment takes the side of the first, and the miter kind closes the tiny gap with a
  // corner that equals the core offset.
  if (outer == 0 || c < -0.9999) {
    // Nearly straight: the corner is the core offset itself.
    same_side_of_line(SL[1].fade, SL[0].fade, M, L);
    follow(SL[1].core, SL[1].fade);
    SL[1].corner = SL[1].core;
    SL[1].corner_fade = SL[1].fade;
    follow(SL[1].core_in, SL[1].core);
    follow(SL[1].fade_in, SL[1].core);
    SL[1].kind = PLJ_miter;
  }

  // Last segment at P2.
  {
    Point a = P[1], b = P[2], T, R;
    make_T_R_C(a, b, &T, &R, nullptr, W[2], &opt, &r, &t, nullptr, false);
    // The offsets at P2 must lie on the same side as those at the joint, otherwise the quads
    // joining them would twist.
    same_side_of_line(R, SL[1].fade, P[1], P[2]);
    if (R.is_zero())
      same_side_of_line(T, SL[1].core, P[1], P[2]);
    else
      follow(T, R);
    SL[2].core = T;
    SL[2].fade = R;
    SL[2].kind = opt.cap;
    SL[2].core_w = float(t);
    SL[2].fade_w = float(r);
  }

  const Vec2 PP[3] = {P[0].vec(), P[1].vec(), P[2].vec()};
  // A cap that was not requested has a zero vector, and anchor_cap skips it.
  if (cap_first || cap_last) anchor_cap(PP, C, SL, SA.triangles, SA.start_cap, SA.end_cap);
  anchor_late(PP, C, SL, SA.triangles, SA.start_cap, SA.end_cap);
  return 1;
}

void anchor_late(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                 Point cap2) {
  tris.set_mode(4);
  Point Q0 = P[0], Q2 = P[2];
  const Point M = P[1];
  // anchor_cap pulls butt and square ends in by the same vector. The two must agree, or a gap or
  // an overlap appears between segment and cap.
  if (SL[0].kind == PLC_butt || SL[0].kind == PLC_square) Q0 -= cap1;
  if (SL[2].kind == PLC_butt || SL[2].kind == PLC_square) Q2 -= cap2;
  const st_polyline& S = SL[1];
  const Color &C0 = C[0], &C1 = C[1], &C2 = C[2];

  const Point O = M + S.corner, Of = O + S.corner_fade;
  Point I = M - S.corner, If = I - S.corner_fade;
  const Point E2 = M + S.core_in, E2f = E2 + S.fade_in + SL[0].along;
  const Point S3 = Q0 + SL[0].core, S3f = S3 + SL[0].fade;
  const Point S4 = Q0 - SL[0].core, S4f = S4 - SL[0].fade;
  const Point E5 = M + S.core, E5f = E5 + S.fade - S.along;
  const Point N6 = Q2 + SL[2].core, N6f = N6 + SL[2].fade;
  const Point N7 = Q2 - SL[2].core, N7f = N7 - SL[2].fade;

  const bool degen = S.core_degen || S.fade_degen;
  Color Cm = C1;
  if (degen) {
    // The repair point gets a colour from the whole segment, with the root of its position as the
    // weight. At 0.04 the root is 0.2: a fifth of the way from C0 to C1, or from C2 to C1 when the
    // second segment is the whole one.
    const float s = sqrtf(S.degen_param > 0 ? S.degen_param : 0);
    Cm = S.prev_full ? Color_between(C0, C1, s) : Color_between(C1, C2, 1 - s);
  }

  // Core.
  if (!S.core_degen && (!S.fade_degen || S.degen_param <= 0.0001f)) {
    tri(tris, S3, C0, E2, C1, I, C1);
    tri(tris, I, C1, S3, C0, S4, C0);
    tri(tris, I, C1, E5, C1, N6, C2);
    tri(tris, I, C1, N6, C2, N7, C2);
  } else if (S.core_degen) {
    // I, and If where there is one, are overwritten, so the joint below also uses the crossing.
    // The short segment shrinks to one triangle while the whole one keeps its two.
    I = S.degen_core_pt;
    if (S.fade_degen) If = S.degen_fade_pt;
    tri(tris, S3, C0, E2, C1, I, C1);
    tri(tris, I, C1, E5, C1, N6, C2);
    if (S.prev_full)
      tri(tris, I, C1, S3, C0, S4, C0);
    else
      tri(tris, I, C1, N6, C2, N7, C2);
  } else {
    // Only the fade overlaps here, so both cores stay complete. The whole segment is split at PT
    // to give that point its own colour Cm.
    const Point& PT = S.degen_core_pt;
    if (S.prev_full) {
      tri(tris, I, C1, E5, C1, N6, C2);
      tri(tris, I, C1, N6, C2, N7, C2);
      tri(tris, S3, C0, E2, C1, I, C1);
      tri(tris, S3, C0, PT, Cm, I, C1);
      tri(tris, S3, C0, PT, Cm, S4, C0);
    } else {
      tri(tris, S3, C0, E2, C1, I, C1);
      tri(tris, I, C1, S3, C0, S4, C0);
      push_quad_(tris, E5, I, N6, PT, C1, C1, C2, Cm);
      tri(tris, N7, C2, PT, Cm, N6, C2);
    }
  }

  // Joint core.
  if (S.kind == PLJ_miter) {
    tri(tris, E2, C1, E5, C1, O, C1);
    tri(tris, E2, C1, E5, C1, I, C1);
  } else if (S.kind == PLJ_bevel) {
    tri(tris, E2, C1, E5, C1, I, C1);
  } else if (S.kind == PLJ_round) {
    vertex_array_holder strip(5);
    vectors_to_arc(strip, M, C1, C1, S.core_in, S.core, get_PLJ_round_dangle(S.core_w, S.fade_w), S.core_w, 0,
                   false, &I);
    tris.push(strip);
  }

  // Inner fades.
  Color clear1 = C1;
  clear1.a = 0;
  if (!S.fade_degen) {
    fade_quad(tris, I, S4, If, S4f, C1, C0, C1, C0);
    fade_quad(tris, I, N7, If, N7f, C1, C2, C1, C2);
  } else {
    // The inner fade of the whole segment starts at the repair point instead of the inner corner.
    // If the core is intact, two triangles meeting at a transparent midpoint H fill the wedge
    // toward the short segment's end.
    const Point& PT = S.degen_core_pt;
    const Point& PR = S.degen_fade_pt;
    const Color& Ct = S.core_degen ? C1 : Cm;
    Color clear_t = Ct;
    clear_t.a = 0;
    if (S.prev_full) {
      fade_quad(tris, PT, S4, PR, S4f, Ct, C0, Ct, C0);
      if (!S.core_degen) {
        const Point H = (PT + N7) * 0.5;
        tri(tris, I, C1, PT, Ct, H, clear_t);
        tri(tris, I, C1, N7, C2, H, clear_t);
      }
    } else {
      fade_quad(tris, PT, N7, PR, N7f, Ct, C2, Ct, C2);
      if (!S.core_degen) {
        const Point H = (PT + S4) * 0.5;
        tri(tris, I, C1, PT, Ct, H, clear_t);
        tri(tris, I, C1, S4, C0, H, clear_t);
      }
    }
  }

  // Outer fades.
  fade_quad(tris, E2, S3, E2f, S3f, C1, C0, C1, C0);
  fade_quad(tris, E5, N6, E5f, N6f, C1, C2, C1, C2);

  // Joint fade.
  if (S.kind == PLJ_miter) {
    fade_quad(tris, O, E5, Of, E5f, C1, C1, C1, C1);
    fade_quad(tris, O, E2, Of, E2f, C1, C1, C1, C1);
  } else if (S.kind == PLJ_bevel) {
    fade_quad(tris, E2, E5, E2f, E5f, C1, C1, C1, C1);
  } else if (S.kind == PLJ_round) {
    vertex_array_holder strip(5);
    // This arc runs from the core radius to the outer fade radius, with the colour going from C1
    // to transparent.
    vectors_to_arc(strip, M, C1, clear1, S.core_in, S.core, get_PLJ_round_dangle(S.core_w, S.fade_w), S.core_w,
                   S.core_w + S.fade_w, false, nullptr);
    tris.push(strip);
  }
}

void anchor_cap(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                Point cap2) {
  const st_polyline& S = SL[1];
  for (int e = 0; e <= 2; e += 2) {
    const Point& cap = e == 0 ? cap1 : cap2;
    if (cap.is_zero()) continue;
    const st_polyline& L = SL[e];
    const Point Pe = P[e];
    const Color& c = C[e];
    // Only the short segment's cap is cut: the one at P2 when the first segment is the whole one,
    // else the one at P0.
    const bool knife = S.fade_degen && S.fade_gone && (e == 0 ? !S.prev_full : S.prev_full);
    // The cap's triangles go straight to the output; a knife cuts only them.
    const int from = tris.count;
    if (L.kind == PLC_round) {
      vertex_array_holder strip(5);
      round_cap_strip(strip, Pe, c, L.core, L.along, cap, L.core_w, L.fade_w);
      tris.push(strip);
      if (knife) {
        // The knife runs along the whole segment's inner core edge, from the repair point to that
        // segment's far end. K2 lies beyond the cap on its inner side and marks what is cut away.
        const Point K1 = S.prev_full ? Point(P[0]) - SL[0].core : Point(P[2]) - SL[2].core;
        const Point K2 = cap + Pe - L.core * 2 - L.fade;
        vah_knife_cut(tris, from, S.degen_core_pt, K1, K2);
      }
    } else {
      Point Pp = Pe;
      if (L.kind == PLC_butt || L.kind == PLC_square) Pp -= cap;
      const Point A = Pp + L.core, B = Pp - L.core;
      const Point Ar = A + L.fade, Br = B - L.fade;
      const Point Ac = Ar + cap, Bc = Br + cap;
      Color clear = c;
      clear.a = 0;
      // Four triangles in strip order Ar, Ac, A, Bc, B, Br. Only A and B carry the colour, so the
      // cap fades out at the end and at both sides.
      tri(tris, Ar, clear, Ac, clear, A, c);
      tri(tris, Ac, clear, A, c, Bc, clear);
      tri(tris, A, c, Bc, clear, B, c);
      tri(tris, Bc, clear, B, c, Br, clear);
      if (knife) vah_knife_cut(tris, from, S.degen_core_pt, S.degen_fade_pt, Bc);
    }
  }
}

// ---- knife cuts ---------------------------------------------------------------

int triangle_knife_cut(const Point& k0, const Point& k1, const Point& k2, const Color* kc0, const Color* kc1,
                       st_knife_cut& ST) {
  // The triangle comes in through ST.kept; the side of the line k0-k1 that holds k2 is cut away.
  // The result is the number of corners cut. A knife of zero length cuts nothing, since each side
  // value is then 0.
  const Point kd = k1 - k0;
  // Corners within a millionth of a pixel of the knife stay: the corners a
  // cut produces lie on the knife, and cutting them again must not split
  // slivers off them.
  const double tol = 1e-6 * kd.length();
  const bool k2_pos = Point::cross(kd, k2 - k0) > 0;
  // The corners are copied first because ST.kept also receives the result.
  const Point in[3] = {ST.kept[0], ST.kept[1], ST.kept[2]};
  const Color inc[3] = {ST.kept_colors[0], ST.kept_colors[1], ST.kept_colors[2]};
  double side[3];
  bool cut[3];
  int n_cut = 0;
  for (int i = 0; i < 3; ++i) {
    side[i] = Point::cross(kd, in[i] - k0);
    cut[i] = fabs(side[i]) > tol && (side[i] > 0) == k2_pos;
    n_cut += cut[i];
  }
  if (n_cut == 0) {
    ST.kept_count = 3;
    ST.cut_count = 0;
    return 0;
  }
  if (n_cut == 3) {
    for (int i = 0; i < 3; ++i) {
      ST.cut[i] = in[i];
      ST.cut_colors[i] = inc[i];
    }
    ST.cut_count = 3;
    ST.kept_count = 0;
    return 3;
  }
  // The lone corner: the one cut away when one is, the one kept when two are.
  int lone = 0;
  for (int i = 0; i < 3; ++i)
    if (cut[i] == (n_cut == 1)) lone = i;
  const int ia = lone == 0 ? 1 : 0;
  const int ib = lone == 2 ? 1 : 2;

  auto cross_point = [&](int other, Point& at, Color& col) {
    double ua = 0, ub = 0;
    const int8_t res = Point::intersect(k0, k1, in[other], in[lone], at, &ua, &ub);
    if (res == 0 || res == 2) {
      // Edge along the knife: take its end nearer to the knife.
      const bool lone_nearer = fabs(side[lone]) < fabs(side[other]);
      at = lone_nearer ? in[lone] : in[other];
      ua = -1;
      ub = lone_nearer ? 1 : 0;
    }
    // Knife colours apply only where the crossing lies between k0 and k1. Otherwise the colour is
    // mixed along the triangle's edge, and the ua = -1 above forces that.
    if (kc0 && kc1 && ua >= 0 && ua <= 1)
      col = Color_between(*kc0, *kc1, float(ua));
    else
      col = Color_between(inc[other], inc[lone], float(ub));
  };
  Point I1, I2;
  Color c1, c2;
  cross_point(ia, I1, c1);
  cross_point(ib, I2, c2);

  Point* quad = n_cut == 1 ? ST.kept : ST.cut;
  Color* quad_c = n_cut == 1 ? ST.kept_colors : ST.cut_colors;
  Point* three = n_cut == 1 ? ST.cut : ST.kept;
  Color* three_c = n_cut == 1 ? ST.cut_colors : ST.kept_colors;
  // The four corners are in strip order: callers read them as triangles 0 1 2 and 1 2 3, so I1
  // must stay on the edge of ia and I2 on that of ib. Cutting (0,0), (4,0), (0,4) at x = 1 with k2
  // on the right keeps (0,0), (0,4), (1,0), (1,3) and cuts (4,0), (1,0), (1,3).
  quad[0] = in[ia];
  quad_c[0] = inc[ia];
  quad[1] = in[ib];
  quad_c[1] = inc[ib];
  quad[2] = I1;
  quad_c[2] = c1;
  quad[3] = I2;
  quad_c[3] = c2;
  three[0] = in[lone];
  three_c[0] = inc[lone];
  three[1] = I1;
  three_c[1] = c1;
  three[2] = I2;
  three_c[2] = c2;
  if (n_cut == 1) {
    ST.kept_count = 4;
    ST.cut_count = 3;
    return 1;
  }
  ST.cut_count = 4;
  ST.kept_count = 3;
  return 2;
}

void vah_knife_cut(vertex_array_holder& core, const Point& k0, const Point& k1, const Point& k2) {
  vah_knife_cut(core, 0, k0, k1, k2);
}

// Works in place; from must be the first vertex of a triangle.
void vah_knife_cut(vertex_array_holder& core, int from, const Point& k0, const Point& k1, const Point& k2) {
  if (core.mode != 4 || from < 0) return;
  // Only the triangles present on entry are cut; the ones appended here
  // already lie on the kept side.
  const int n = core.count;
  st_knife_cut ST;
  for (int i = from; i + 2 < n; i += 3) {
    for (int j = 0; j < 3; ++j) {
      ST.kept[j] = core.get(i + j);
      ST.kept_colors[j] = core.get_color(i + j);
    }
    const int res = triangle_knife_cut(k0, k1, k2, nullptr, nullptr, ST);
    if (res == 1 || res == 2) {
      // The first kept triangle replaces the original, and the second half of a kept quad is
      // appended behind n.
      for (int j = 0; j < 3; ++j) core.replace(i + j, ST.kept[j], ST.kept_colors[j]);
      if (res == 1)
        for (int j = 1; j <= 3; ++j) core.push(ST.kept[j], ST.kept_colors[j]);
    } else if (res == 3) {
      // A triangle that is cut away completely collapses to a single point. It covers nothing, and
      // the positions of the others do not change.
      core.move(i + 1, i);
      core.move(i + 2, i);
    }
  }
}

// Each knife sends its kept part to out and passes the cut part to the next knife. What is lost is
// only the area that every knife cuts away. in and out must be different holders, since pushes to
// out would otherwise extend the loop over in.
void vah_N_knife_cut(const vertex_array_holder& in, vertex_array_holder& out, const Point* k0, const Point* k1,
                     const Point* k2, const Color* kc0, const Color* kc1, int N) {
  if (in.mode != 4 || !k0 || !k1 || !k2) return;
  if (N > 10) N = 10;
  // Each knife can split a piece in two; the list keeps at most ten, and
  // pieces beyond that are dropped as if every further knife cut them away.
  enum { kMaxPieces = 10 };
  struct Piece {
    Point p[3];
    Color c[3];
  };
  const bool colours = kc0 && kc1;
  auto emit = [&out](const Point* p, const Color* c, int count) {
    for (int j = 0; j < 3; ++j) out.push(p[j], c[j]);
    if (count == 4)
      for (int j = 1; j <= 3; ++j) out.push(p[j], c[j]);
  };
  for (int i = 0; i + 2 < in.count; i += 3) {
    Piece pieces[kMaxPieces], next[kMaxPieces];
    int np = 1;
    for (int j = 0; j < 3; ++j) {
      pieces[0].p[j] = in.get(i + j);
      pieces[0].c[j] = in.get_color(i + j);
    }
    for (int k = 0; k < N && np > 0; ++k) {
      int nn = 0;
      for (int q = 0; q < np; ++q) {
        st_knife_cut ST;
        for (int j = 0; j < 3; ++j) {
          ST.kept[j] = pieces[q].p[j];
          ST.kept_colors[j] = pieces[q].c[j];
        }
        triangle_knife_cut(k0[k], k1[k], k2[k], colours ? &kc0[k] : nullptr, colours ? &kc1[k] : nullptr, ST);
        if (ST.kept_count >= 3) emit(ST.kept, ST.kept_colors, ST.kept_count);
        // A cut part with four corners becomes two pieces, corners 0 1 2 and 1 2 3; one with three
        // corners gives a single piece.
        for (int part = 0; ST.cut_count >= 3 && part < ST.cut_count - 2; ++part) {
          if (nn == kMaxPieces) break;
          for (int j = 0; j < 3; ++j) {
            next[nn].p[j] = ST.cut[part + j];
            next[nn].c[j] = ST.cut_colors[part + j];
          }
          ++nn;
        }
      }
      for (int q = 0; q < nn; ++q) pieces[q] = next[q];
      np = nn;
    }
  }
}

}  // namespace VASErin
}  // namespace VASEr
