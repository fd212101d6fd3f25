// Anti-aliased thick lines: polylines and segments tessellated into GL ES
// triangles with an opaque core, a feathered fade band on each side, joints
// (miter, bevel, round) and caps (butt, round, square, rect).
//
// A call builds its triangles, delivers them and frees them; nothing stays
// between calls. Delivery, by the options:
//   tess_options->tessellate_only with a target holder: appended there;
//   store_triangles: one polyline_record per non-empty vertex array, appended
//                    to *store_target (the receiver frees each data array);
//   otherwise: drawn through the installed drawing backend, one draw per
//              vertex array (the GL backend of the render area; without one
//              nothing is drawn). The caller sets up the GL state (client
//              vertex and colour arrays, blending); the tessellator sets none.
// show_wireframe also outlines every produced triangle in half-transparent
// red, drawn through the backend.
//
// A null options pointer means all-zero options. Fewer than two points, a
// null array, and any coordinate, width, colour or feathering factor that is
// not finite or lies outside the limits below draw nothing.
//
// Stateless and reentrant; drawing must happen on the thread that owns the
// GL context.
#pragma once

#include <vector>

#include "geometry/vaser_types.h"
#include <worldmap/export.h>

namespace VASEr {

// Input limits (pixels): beyond them the f32 output loses its meaning.
constexpr double kMaxCoordinate = 1e8;
constexpr double kMaxWidth = 1e5;
constexpr double kMaxFeatherScale = 1e3;

WM_EXPORT void polyline(const Vec2* P, Color C, double W, int length, const polyline_opt* options);
WM_EXPORT void polyline(const Vec2* P, Color C, const double* W, int length, const polyline_opt* options);
WM_EXPORT void polyline(const Vec2* P, const Color* C, double W, int length, const polyline_opt* options);
WM_EXPORT void polyline(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options);

WM_EXPORT void segment(const Vec2& P1, const Vec2& P2, Color C, double W, const polyline_opt* options);
WM_EXPORT void segment(const Vec2& P1, const Vec2& P2, Color C, double W1, double W2, const polyline_opt* options);
WM_EXPORT void segment(const Vec2& P1, const Vec2& P2, Color C1, Color C2, double W, const polyline_opt* options);
WM_EXPORT void segment(const Vec2& P1, const Vec2& P2, Color C1, Color C2, double W1, double W2,
                       const polyline_opt* options);

namespace VASErin {
struct polyline_inopt;
class vertex_array_holder;

// The dispatcher: cuts the polyline into runs drawn exactly (segments and
// joints) or approximately (three strips over nearly straight stretches).
void polyline(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
              const polyline_inopt* in_options);
void polyline_range(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                    const polyline_inopt* in_options, int from, int to, bool approx);
void polyline_exact(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                    const polyline_inopt* in_options);
void polyline_approx(const Vec2* P, const Color* C, const double* W, int length, const polyline_opt* options,
                     const polyline_inopt* in_options);
}  // namespace VASErin

namespace backend {

// Draws one vertex array (its mode, count, xy and rgba). Installed once by
// the drawing area; null uninstalls.
using draw_fn = void (*)(const VASErin::vertex_array_holder& holder);
void set_draw(draw_fn fn);

WM_EXPORT void vah_draw(const VASErin::vertex_array_holder& holder);
WM_EXPORT void vah_storate_triangles(const VASErin::vertex_array_holder& holder, std::vector<polyline_record>* receiver);
// Kept for hosts that call it; does nothing.
WM_EXPORT void polyline(const Vec2* P, Color C, double W, int length, const polyline_opt* options);

}  // namespace backend

}  // namespace VASEr
