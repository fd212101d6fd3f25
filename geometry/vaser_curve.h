// Companions of the thick-line tessellator for hosts: chains of cubic Bezier
// curves drawn as thick lines, colour, alpha and width gradients along a
// path, and colour-space helpers (sRGB transfer functions, HSV). Nothing in
// the library calls them. The GL state helpers are in render/vaser_renderer.h.
#pragma once

#include <stdint.h>

#include <vector>

#include "geometry/vaser_types.h"
#include <worldmap/export.h>

namespace VASEr {

enum : int8_t {
  GS_rgba = 1,    // colour with alpha
  GS_rgb = 2,     // colour without alpha
  GS_alpha = 3,   // alpha only
  GS_weight = 4,  // width
};

struct gradient_node {
  double position;
  int8_t stop_kind;  // GS_*
  union {
    Color stop_color;
    double stop_width;
  };
};

struct gradient {
  gradient_node* stops;
  int32_t stop_count;
  int8_t unit;  // 0: positions are fractions of the path length; 1: pixels
};

struct polybezier_opt {
  const polyline_opt* line_options;  // null: bevel joints, everything else 0
};

// Points are chained cubic curves: P0 P1 P2 P3, then P3 P4 P5 P6, ... A
// chain of fewer than 4 points draws nothing. grad may be null.
WM_EXPORT void polybezier(const Vec2* P, const gradient* grad, int length, const polybezier_opt* options);
WM_EXPORT void polybezier(const Vec2* P, Color C, double W, int length, const polybezier_opt* options);

namespace VASErin {

extern const Color default_color;    // (0, 0, 0, 1)
extern const double default_weight;  // 1.0

// A path being built: points with a colour, a width and the cumulative
// length at each (the first 0).
struct polyline_buffer {
  std::vector<Vec2> path_points;
  std::vector<Color> path_colors;
  std::vector<double> path_widths;
  std::vector<double> path_lengths{0.0};
  int32_t path_count = 0;
  double path_total = 0;

  // Appends P unless it equals the last point (then 0; else 1). The colour
  // is the given one, else the last, else default_color; the width the
  // given one when not 0, else the last, else default_weight.
  WM_EXPORT int addvertex(const Vec2& P, const Color* C = nullptr, double W = 0);
  WM_EXPORT static void point_cb(void* obj, double x, double y);
};

struct polybezier_inopt {
  bool no_drawing;              // evaluate only
  polyline_buffer* seed_buffer;  // the evaluation starts from a copy of it
};

// Evaluates the chain (and the gradient) into out; out starts empty or as a
// copy of the seed buffer.
void polybezier_evaluate(const Vec2* P, const gradient* grad, int length, const polybezier_inopt* in_options,
                         polyline_buffer& out);
WM_EXPORT void polybezier(const Vec2* P, const gradient* grad, int length, const polybezier_opt* options,
                const polybezier_inopt* in_options);

using point_fn = void (*)(void* obj, double x, double y);
// Adaptive subdivision of one cubic curve: fn gets (x1, y1), every point the
// recursion emits, and (x4, y4). A cusp limit of 0 skips the cusp test;
// otherwise it is compared with the turning angles as it stands (radians).
WM_EXPORT void curve4_div(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                double approximation_scale, double angle_tolerance, double cusp_limit, point_fn fn, void* obj);
WM_EXPORT void recursive_bezier(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4,
                      unsigned level, double angle_tolerance, double cusp_limit, double distance_tolerance_square,
                      point_fn fn, void* obj);
WM_EXPORT double calc_sq_distance(double x1, double y1, double x2, double y2);

// Applies the gradient's colour, alpha and width stops to each point by its
// position (cumulative length, or its fraction of the total). A point before
// a channel's first stop takes that stop's value, one beyond its last stop
// the last stop's value. A zero total puts every point at position 0.
WM_EXPORT void gradient_apply(const gradient* gr, Color* C, double* W, const double* L, int length, double path_length);
WM_EXPORT double grad_getstep(double A, double B, double t, double T);

WM_EXPORT void sRGBtolinear(Color* c, bool exact = false);
WM_EXPORT void lineartosRGB(Color* c, bool exact = false);
WM_EXPORT float& Color_get(Color& C, int index);
WM_EXPORT float color_max(float r, float g, float b);
WM_EXPORT float color_min(float r, float g, float b);
// h in degrees [0, 360), s and v in 0..1. A colour without saturation
// (black or grey) has h = -1.
WM_EXPORT void RGBtoHSV(float r, float g, float b, float& h, float& s, float& v);
// Any h is taken modulo 360 (360 is red again).
WM_EXPORT void HSVtoRGB(float& r, float& g, float& b, float h, float s, float v);

}  // namespace VASErin
}  // namespace VASEr
