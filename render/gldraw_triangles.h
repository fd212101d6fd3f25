// Pre-triangulated geometry of the map layers: conservative visibility
// tests against the view rectangle, and the placement of line strokes.
#pragma once

#include <list>

#include <glm/vec2.hpp>
#include <worldmap/types.h>

#include "platform/sdb/sdb_types.h"
#include "render/gl_draw_param.h"

struct CMapIterObj_t;
struct PolylineTriangle_t;
struct wdLineTriangleInfo_t;

// Conservative visibility tests (Rect_t inclusive, x0 <= x1, y0 <= y1).
int _wd_location_translate(Location_t* loc, glm::tvec2<double>& centre, float scale, Location_t& origin);
// The view's bounding rectangle in a frame of world pixels at another zoom
// (scale = 2^(that zoom - view zoom)) relative to origin.
int _wd_rect_transform(Rect_t& rect, glDrawParam_t* param, float scale, Location_t& origin);
// 1 when both points lie strictly beyond the same edge of r.
int _wd_line_is_on_one_side(SdbMdlPos_t* a, SdbMdlPos_t* b, Rect_t* r);
int _wd_points_is_on_one_side(Point2D_t* a, Point2D_t* b, Point2D_t* c, Rect_t* r);
// 1 as soon as one triangle is not wholly beyond one edge; 0 otherwise
// (also for fewer than 3 vertices).
int _wd_triangles_check(Point2D_t* v, int n, Rect_t* r);
int _wd_triangle_strip_check(Point2D_t* v, int n, Rect_t* r);
int _wd_triangle_fan_check(Point2D_t* v, int n, Rect_t* r);
// By GL mode (4, 5, 6); any other mode is not visible.
int _wd_check_triangle_display(PolylineTriangle_t* prim, Rect_t* r);

// Placement of pre-triangulated lines (current model-view = map camera).
// road_triangle draws one stroke without a visibility test; line_triangle
// tests each primitive against rect (null: the view rectangle), clears the
// drawn word on stroke 0, sets it when a primitive was drawn, and draws
// stroke 1 only when it is set. A null info draws nothing.
int wd_gldraw_road_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info);
int wd_gldraw_line_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info, Rect_t* rect);
int _draw_road_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list, int layer);
int _road_draw_cb(const void* user, const PolylineTriangle_t* prim);
// Polyline-maker sink of the route and the search-point frame: draws the
// primitive (2-float vertices) in the current colour; 0.
int _course_draw_cb(const void* user, const PolylineTriangle_t* prim);
