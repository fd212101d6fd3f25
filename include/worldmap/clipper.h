// Polygon clipper: difference, intersection, exclusive-or and union of two
// polygons under the even-odd rule, delivered as contours with hole flags or
// as GL triangle strips. Scanbeam sweep (local minima, bundles of coincident
// edges, crossings per scanbeam) in single precision.
//
// Ownership: every array in a result is its own malloc block; release results
// with gpc_free_polygon / gpc_free_tristrip (a strip's vertex array may be
// taken over by setting its pointer to null first). A result's previous
// contents are never released by the clip functions.
//
// Failures: the clip, read and add functions return 0 on success and -1 on
// failure. On an allocation failure "gpc malloc failure: <step>\n" goes to
// stderr, the result is left empty (count 0, null arrays) and -1 is returned;
// the process is never ended. Callers that ignore the return value see an
// empty result.
//
// Inputs are never written (hole flags of inputs are ignored; holes follow
// from the even-odd rule). Contours with a vertex count of 0 or less, or with
// a non-finite coordinate, contribute nothing. Calls keep no state, so calls
// on different polygons may run on different threads.
#pragma once

#include <worldmap/export.h>

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

typedef enum {
  GPC_DIFF = 0,  // subject minus clip
  GPC_INT = 1,   // intersection
  GPC_XOR = 2,   // exclusive-or
  GPC_UNION = 3  // union
} gpc_clip_op;

typedef struct {
  float x;
  float y;
} gpc_point;

// One contour of a polygon, or one triangle strip of a strip set.
typedef struct {
  int num_vertices;
  gpc_point* vertex;
} gpc_contour;

// A polygon: num_contours contours; hole[i] is 1 for a hole, 0 for an outer
// contour (hole may be null on input).
typedef struct {
  int num_contours;
  int* hole;
  gpc_contour* contour;
} gpc_shape;

// Triangle strips (GL_TRIANGLE_STRIP order), each with at least 3 vertices.
typedef struct {
  int num_strips;
  gpc_contour* strip;
} gpc_strip_set;

// Clips subject against clip and writes a new polygon into result (written
// last, so result may be an operand). Outer contours run clockwise and holes
// counter-clockwise (y up); contours of fewer than 3 vertices are dropped.
int gpc_polygon_clip(gpc_clip_op op, gpc_shape* subject, gpc_shape* clip,
                     gpc_shape* result);

// Clips subject against clip and writes new triangle strips into result.
int gpc_tristrip_clip(gpc_clip_op op, gpc_shape* subject, gpc_shape* clip,
                      gpc_strip_set* result);

// Triangulates polygon (even-odd) into strips: the difference with an empty
// clip polygon.
int gpc_polygon_to_tristrip(gpc_shape* polygon, gpc_strip_set* result);

// Appends a deep copy of contour with the given hole flag. On failure the
// polygon is unchanged.
int gpc_add_contour(gpc_shape* polygon, gpc_contour* contour, int hole);

// Text format, whitespace-separated: contour count; per contour its vertex
// count, its hole flag when hole flags are read/written, then one "x y" line
// per vertex. Reading checks every count and value against what the stream
// really holds (arrays grow as data arrives); on malformed input the polygon
// is left empty and -1 is returned.
int gpc_read_polygon(FILE* stream, int read_hole_flags, gpc_shape* polygon);
int gpc_write_polygon(FILE* stream, int write_hole_flags, gpc_shape* polygon);

// Free every array (null arrays and a zero count are fine) and set the count
// to 0.
void gpc_free_polygon(gpc_shape* polygon);
void gpc_free_tristrip(gpc_strip_set* tristrip);

WM_EXPORT_END
#ifdef __cplusplus
}
#endif
