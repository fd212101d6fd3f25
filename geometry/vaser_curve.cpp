// Bezier chains, gradients and colour helpers of the thick lines.
#include "geometry/vaser_curve.h"

#include <math.h>

#include "geometry/vaser.h"
#include "geometry/vaser_core.h"

namespace VASEr {
namespace VASErin {

// Flattens chains of cubic Bezier curves into a polyline with a colour and a width per point, then
// hands it to the thick-line drawing. polybezier_evaluate feeds each curve to curve4_div, whose
// recursion sends points through point_cb into a polyline_buffer. gradient_apply then overwrites
// colours and widths from the cumulative lengths, so it has to run after the last point is in. The
// buffer's arrays share one index and must grow together. The colour-space helpers stand apart
// from this path.
const Color default_color = {0, 0, 0, 1};
const double default_weight = 1.0;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr unsigned kRecursionLimit = 32;
constexpr double kCollinearityEpsilon = 1e-30;
constexpr double kAngleToleranceEpsilon = 0.01;

}  // namespace

// ---- path buffer ----------------------------------------------------------------

int polyline_buffer::addvertex(const Vec2& P, const Color* C, double W) {
  if (path_count > 0) {
    // Dropping a repeated point also drops the colour and width passed with it. Chained curves
    // rely on this: the end of one curve and the start of the next are the same point.
    const Vec2& last = path_points.back();
    if (last.x == P.x && last.y == P.y) return 0;
  }
  // The colour is copied before the push_back below, so C may point into path_colors itself. A
  // width of 0 means "inherit" and cannot be stored through this call.
  const Color colour = C ? *C : !path_colors.empty() ? path_colors.back() : default_color;
  const double width = W != 0 ? W : !path_widths.empty() ? path_widths.back() : default_weight;
  // The first point adds no length because path_lengths already starts with 0. Points (0,0),
  // (3,4), (3,10) give the lengths 0, 5, 11.
  if (path_count > 0) {
    const Vec2& last = path_points.back();
    const double dx = P.x - last.x, dy = P.y - last.y;
    path_total += sqrt(dx * dx + dy * dy);
    path_lengths.push_back(path_total);
  }
  path_points.push_back(P);
  path_colors.push_back(colour);
  path_widths.push_back(width);
  ++path_count;
  return 1;
}

void polyline_buffer::point_cb(void* obj, double x, double y) {
  static_cast<polyline_buffer*>(obj)->addvertex(Vec2{x, y}, nullptr, 0);
}

// ---- curves -------------------------------------------------------------------

double calc_sq_distance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  return dx * dx + dy * dy;
}

// Splits the curve in half until a piece is flat enough in both distance and angle, then emits one
// or two points for that piece. The ends of the whole curve are left to curve4_div.
void recursive_bezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                      unsigned level, double angle_tolerance, double cusp_limit, double distance_tolerance_square,
                      point_fn fn, void* obj) {
  // Pieces are examined at levels 0 to 32. One that is still not flat after that emits nothing,
  // and the line simply runs on to the next emitted point.
  if (level > kRecursionLimit) return;

  // Midpoints of the control polygon.
  const double x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
  const double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
  const double x34 = (x3 + x4) / 2, y34 = (y3 + y4) / 2;
  const double x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
  const double x234 = (x23 + x34) / 2, y234 = (y23 + y34) / 2;
  const double x1234 = (x123 + x234) / 2, y1234 = (y123 + y234) / 2;

  // Distances of the inner control points from the chord.
  const double dx = x4 - x1, dy = y4 - y1;
  // These are distances multiplied by the chord length, which saves a square root; the flatness
  // tests therefore multiply the squared tolerance by the squared chord. For a chord (0,0)-(10,0)
  // and p2 at (3,0.5), d2 is 5, a true distance of 0.5.
  double d2 = fabs((x2 - x4) * dy - (y2 - y4) * dx);
  double d3 = fabs((x3 - x4) * dy - (y3 - y4) * dx);
  double da1, da2, k;

  // Bit 1 stands for p2 lying off the chord and bit 0 for p3, so case 2 means that only p2 is off
  // it.
  switch ((int(d2 > kCollinearityEpsilon) << 1) + int(d3 > kCollinearityEpsilon)) {
    case 0:
      // All collinear, or the ends coincide.
      k = dx * dx + dy * dy;
      if (k == 0) {
        d2 = calc_sq_distance(x1, y1, x2, y2);
        d3 = calc_sq_distance(x4, y4, x3, y3);
      } else {
        // d2 and d3 become positions along the chord, 0 at p1 and 1 at p4, and then squared
        // distances to the nearest chord point. On the chord (0,0)-(10,0) a control point at x =
        // 12 gets 1.2 and then the squared distance 4 to p4, so an overshoot is not lost.
        k = 1 / k;
        da1 = x2 - x1;
        da2 = y2 - y1;
        d2 = k * (da1 * dx + da2 * dy);
        da1 = x3 - x1;
        da2 = y3 - y1;
        d3 = k * (da1 * dx + da2 * dy);
        if (d2 > 0 && d2 < 1 && d3 > 0 && d3 < 1) return;  // 1---2---3---4: the ends suffice
        if (d2 <= 0)
          d2 = calc_sq_distance(x2, y2, x1, y1);
        else if (d2 >= 1)
          d2 = calc_sq_distance(x2, y2, x4, y4);
        else
          d2 = calc_sq_distance(x2, y2, x1 + d2 * dx, y1 + d2 * dy);
        if (d3 <= 0)
          d3 = calc_sq_distance(x3, y3, x1, y1);
        else if (d3 >= 1)
          d3 = calc_sq_distance(x3, y3, x4, y4);
        else
          d3 = calc_sq_distance(x3, y3, x1 + d3 * dx, y1 + d3 * dy);
      }
      if (d2 > d3) {
        if (d2 < distance_tolerance_square) {
          fn(obj, x2, y2);
          return;
        }
      } else if (d3 < distance_tolerance_square) {
        fn(obj, x3, y3);
        return;
      }
      break;

    case 1:
      // p1, p2, p4 collinear; p3 counts.
      if (d3 * d3 <= distance_tolerance_square * (dx * dx + dy * dy)) {
        if (angle_tolerance < kAngleToleranceEpsilon) {
          fn(obj, x23, y23);
          return;
        }
        da1 = fabs(atan2(y4 - y3, x4 - x3) - atan2(y3 - y2, x3 - x2));
        // atan2 jumps at the negative x axis. Directions 3.1 and -3.1 differ by 6.2, which this
        // folds to the real turn of about 0.08.
        if (da1 >= kPi) da1 = 2 * kPi - da1;
        if (da1 < angle_tolerance) {
          fn(obj, x2, y2);
          fn(obj, x3, y3);
          return;
        }
        if (cusp_limit != 0.0 && da1 > cusp_limit) {
          fn(obj, x3, y3);
          return;
        }
      }
      break;

    case 2:
      // p1, p3, p4 collinear; p2 counts.
      if (d2 * d2 <= distance_tolerance_square * (dx * dx + dy * dy)) {
        if (angle_tolerance < kAngleToleranceEpsilon) {
          fn(obj, x23, y23);
          return;
        }
        da1 = fabs(atan2(y3 - y2, x3 - x2) - atan2(y2 - y1, x2 - x1));
        if (da1 >= kPi) da1 = 2 * kPi - da1;
        if (da1 < angle_tolerance) {
          fn(obj, x2, y2);
          fn(obj, x3, y3);
          return;
        }
        if (cusp_limit != 0.0 && da1 > cusp_limit) {
          fn(obj, x2, y2);
          return;
        }
      }
      break;

    case 3:
      // The regular case.
      if ((d2 + d3) * (d2 + d3) <= distance_tolerance_square * (dx * dx + dy * dy)) {
        if (angle_tolerance < kAngleToleranceEpsilon) {
          fn(obj, x23, y23);
          return;
        }
        k = atan2(y3 - y2, x3 - x2);
        da1 = fabs(k - atan2(y2 - y1, x2 - x1));
        da2 = fabs(atan2(y4 - y3, x4 - x3) - k);
        if (da1 >= kPi) da1 = 2 * kPi - da1;
        if (da2 >= kPi) da2 = 2 * kPi - da2;
        if (da1 + da2 < angle_tolerance) {
          fn(obj, x23, y23);
          return;
        }
        if (cusp_limit != 0.0) {
          if (da1 > cusp_limit) {
            fn(obj, x2, y2);
            return;
          }
          if (da2 > cusp_limit) {
            fn(obj, x3, y3);
            return;
          }
        }
      }
      break;
  }

  // The first half goes first, so points come out in order along the curve. The split point is
  // only passed on as a shared end and is not emitted here.
  recursive_bezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, angle_tolerance, cusp_limit,
                   distance_tolerance_square, fn, obj);
  recursive_bezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, angle_tolerance, cusp_limit,
                   distance_tolerance_square, fn, obj);
}

// The tolerance is half a unit divided by the scale, so a scale of 0.5 allows a distance of 1. The
// scale must not be 0.
void curve4_div(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                double approximation_scale, double angle_tolerance, double cusp_limit, point_fn fn, void* obj) {
  if (!fn) return;
  const double tol = 0.5 / approximation_scale;
  fn(obj, x1, y1);
  recursive_bezier(x1, y1, x2, y2, x3, y3, x4, y4, 0, angle_tolerance, cusp_limit, tol * tol, fn, obj);
  fn(obj, x4, y4);
}

// ---- gradients ------------------------------------------------------------------

double grad_getstep(double A, double B, double t, double T) { return (t * B + (T - t) * A) / T; }

// Needs stops sorted by position and lengths that do not decrease, because the search for the
// upper stop resumes from the one found for the previous point. A gradient with fewer than two
// stops changes nothing.
void gradient_apply(const gradient* gr, Color* C, double* W, const double* L, int length, double path_length) {
  if (!gr || !gr->stops || gr->stop_count <= 1 || length <= 0 || !C || !W || !L) return;
  const gradient_node* g = gr->stops;
  const int n = gr->stop_count;
  enum { kWidth, kColour, kAlpha };
  auto in_channel = [g](int ch, int k) {
    const int kind = g[k].stop_kind;
    return ch == kWidth ? kind == GS_weight : ch == kColour ? kind == GS_rgba || kind == GS_rgb
                                                           : kind == GS_rgba || kind == GS_alpha;
  };
  // Each channel passes over all points by itself. Alpha must come after colour, which overwrites
  // the whole of C[i], alpha included.
  for (int ch = kWidth; ch <= kAlpha; ++ch) {
    int last = -1;
    for (int k = 0; k < n; ++k)
      if (in_channel(ch, k)) last = k;
    if (last < 0) continue;  // the channel has no stops
    int up = -1, lo = -1;
    for (int i = 0; i < length; ++i) {
      double e = L[i];
      if (gr->unit == 0) e = path_length > 0 ? L[i] / path_length : 0;
      int u = -1;
      for (int k = up >= 0 ? up : 0; k < n; ++k)
        if (in_channel(ch, k) && g[k].position >= e) {
          u = k;
          break;
        }
      if (u >= 0)
        up = u;
      else if (up < 0)
        up = last;  // the first point lies beyond every stop
      int l = -1;
      for (int k = up; k >= 0; --k)
        if (in_channel(ch, k) && g[k].position <= e) {
          l = k;
          break;
        }
      if (l >= 0)
        lo = l;
      else if (lo < 0)
        lo = up;  // before the channel's first stop
      const gradient_node& a = g[lo];
      const gradient_node& b = g[up];
      // With width stops 2 at position 0 and 6 at 0.5, a point at 0.25 has t = 0.25 and span = 0.5
      // and gets the width 4. The same flag keeps a zero span out of the divisions.
      const double span = b.position - a.position;
      const bool same = lo == up || span == 0;
      const double t = e - a.position;
      if (ch == kWidth) {
        W[i] = same ? b.stop_width : grad_getstep(a.stop_width, b.stop_width, t, span);
      } else if (ch == kColour) {
        C[i] = same ? b.stop_color : Color_between(a.stop_color, b.stop_color, float(t / span));
      } else {
        C[i].a = same ? b.stop_color.a : float(grad_getstep(a.stop_color.a, b.stop_color.a, t, span));
      }
    }
  }
}

// ---- colour helpers -------------------------------------------------------------

void sRGBtolinear(Color* c, bool exact) {
  if (!c) return;
  for (int i = 0; i < 3; ++i) {
    float& f = Color_get(*c, i);
    const double x = f;
    // The plain power is an approximation: 0.5 becomes about 0.218 instead of 0.214. Alpha is not
    // touched.
    if (exact)
      f = float(x > 0.04045 ? pow((x + 0.055) / 1.055, 2.4) : x / 12.92);
    else
      f = float(pow(x, 2.2));
  }
}

void lineartosRGB(Color* c, bool exact) {
  if (!c) return;
  for (int i = 0; i < 3; ++i) {
    float& f = Color_get(*c, i);
    const double x = f;
    if (exact)
      f = float(x > 0.0031308 ? 1.055 * pow(x, 1 / 2.4) - 0.055 : 12.92 * x);
    else
      f = float(pow(x, 1 / 2.2));
  }
}

float& Color_get(Color& C, int index) {
  switch (index) {
    case 1: return C.g;
    case 2: return C.b;
    default: return C.r;
  }
}

float color_max(float r, float g, float b) {
  float m = r > g ? r : g;
  return m > b ? m : b;
}

float color_min(float r, float g, float b) { return -color_max(-r, -g, -b); }

// The largest channel picks the base of the hue and the other two the offset from it. For (0.2,
// 0.4, 0.6) blue is largest and delta is 0.4, so h = (4 - 0.5) * 60 = 210.
void RGBtoHSV(float r, float g, float b, float& h, float& s, float& v) {
  const float max = color_max(r, g, b);
  const float min = color_min(r, g, b);
  v = max;
  if (max == 0) {
    s = 0;
    h = -1;
    return;
  }
  const float delta = max - min;
  s = delta / max;
  if (delta == 0) {
    h = -1;  // grey: no hue
    return;
  }
  if (r == max)
    h = (g - b) / delta;
  else if (g == max)
    h = 2 + (b - r) / delta;
  else
    h = 4 + (r - g) / delta;
  h *= 60;
  if (h < 0) h += 360;
  if (h >= 360) h -= 360;  // a rounding just below 0 wraps to 360
}

// Without saturation the hue is not read, so the h = -1 of a grey from RGBtoHSV converts back
// correctly.
void HSVtoRGB(float& r, float& g, float& b, float h, float s, float v) {
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // The sextants repeat every 360 degrees: 360 is red, not magenta.
  h = fmodf(h, 360.0f);
  if (h < 0) h += 360.0f;
  h /= 60;
  const int i = int(floorf(h));
  const float f = h - float(i);
  const float p = v * (1 - s);
  const float q = v * (1 - s * f);
  const float t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

// ---- Bezier chains ------------------------------------------------------------

void polybezier_evaluate(const Vec2* P, const gradient* grad, int length, const polybezier_inopt* in_options,
                         polyline_buffer& out) {
  // This comes before the checks, so out holds the seed even when P is null or a point is
  // rejected.
  if (in_options && in_options->seed_buffer) out = *in_options->seed_buffer;
  if (!P) return;
  // Outside input: a non-finite control point would never flatten.
  for (int i = 0; i < length; ++i)
    if (!(fabs(P[i].x) <= kMaxCoordinate) || !(fabs(P[i].y) <= kMaxCoordinate)) return;
  // Curves share their end points, hence the step of 3: 7 points make two curves, while 6 make one
  // and the last two are ignored.
  for (int i = 0; i < length - 3; i += 3)
    curve4_div(P[i].x, P[i].y, P[i + 1].x, P[i + 1].y, P[i + 2].x, P[i + 2].y, P[i + 3].x, P[i + 3].y, 0.5,
               0.2617993877991494, 5.0, &polyline_buffer::point_cb, &out);
  // The gradient covers every point in out, those copied from the seed included.
  if (grad && out.path_count > 0)
    gradient_apply(grad, out.path_colors.data(), out.path_widths.data(), out.path_lengths.data(), out.path_count,
                   out.path_total);
}

void polybezier(const Vec2* P, const gradient* grad, int length, const polybezier_opt* options,
                const polybezier_inopt* in_options) {
  polyline_opt bevel{};
  bevel.joint = PLJ_bevel;
  const polyline_opt* line_options = options && options->line_options ? options->line_options : &bevel;
  polyline_buffer buf;
  polybezier_evaluate(P, grad, length, in_options, buf);
  if ((in_options && in_options->no_drawing) || buf.path_count <= 0) return;
  VASEr::polyline(buf.path_points.data(), buf.path_colors.data(), buf.path_widths.data(), buf.path_count,
                  line_options);
}

}  // namespace VASErin

void polybezier(const Vec2* P, const gradient* grad, int length, const polybezier_opt* options) {
  VASErin::polybezier(P, grad, length, options, nullptr);
}

// A constant colour and width are expressed as a gradient with one stop per channel, so each point
// gets exactly that stop's value. The two stops are also what gets past the minimum count in
// gradient_apply. They live on the stack, which is enough because the gradient is used only during
// the call.
void polybezier(const Vec2* P, Color C, double W, int length, const polybezier_opt* options) {
  gradient_node stops[2];
  stops[0].position = 0;
  stops[0].stop_kind = GS_rgba;
  stops[0].stop_color = C;
  stops[1].position = 0;
  stops[1].stop_kind = GS_weight;
  stops[1].stop_width = W;
  const gradient grad = {stops, 2, 0};
  VASErin::polybezier(P, &grad, length, options, nullptr);
}

}  // namespace VASEr
