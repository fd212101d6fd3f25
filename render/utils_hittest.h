// Small geometric tests of the layers for picking and culling. Quads are
// five points, the fifth equal to the first (as the draw parameters hold
// their ground quads); a box is two points, minimum then maximum.
#pragma once

#include <glm/vec2.hpp>

struct glDrawParam_t;

extern "C" {

// -1 when p lies outside the box or on the outer side of any edge of the
// quad (edge value (q[i+1].y - q[i].y)(p.x - q[i].x) - (q[i+1].x - q[i].x)(p.y - q[i].y)
// negative); else 0. A point on an edge is inside.
int utils_is_point_in_quad(const glm::dvec2& p, const glm::dvec2 q[5], const glm::dvec2 box[2]);
// The same with the opposite winding (-1 when an edge value is positive).
int utils_appwidget_is_point_in_quad(const glm::dvec2& p, const glm::dvec2 q[5], const glm::dvec2 box[2]);
// 0 when min <= p <= max in both coordinates, else -1.
int utils_is_point_in_rect(const glm::dvec2& p, const glm::dvec2 box[2]);
// 1 when the segment a-b has an end strictly inside the quad's integer box
// or crosses one of its edges (map database's segment test), else 0.
int utils_is_line_cross_quad(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2 q[5]);
// The point of the segment (x1, y1)-(x2, y2) nearest to (px, py), by a
// fixed-point bisection; the coordinates stay within a few thousand pixels
// of each other.
void utils_find_nearest_pos(int x1, int y1, int x2, int y2, int px, int py, int& out_x, int& out_y);
// 1 when both model points (x, y, z) lie within the view cone after the
// draw parameters' tilt (a and b are turned in place), else 0.
int utils_is_obj_line_in_viewport(int a[3], int b[3], const glDrawParam_t* param);
int utils_get_thread_tick(void);

}  // extern "C"
