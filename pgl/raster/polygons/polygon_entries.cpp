// Polygon entries of RasterTable (mode PGL_POLYGON): plain, anti-aliased and
// blended fills for RGB565 and ARGB8888 surfaces (polygon_fill.h).
#include "pgl/raster/polygons/polygon_fill.h"
#include "pgl/raster/raster.h"

using pgl::FormatARGB8888;
using pgl::FormatRGB565;
using pgl::poly::Variant;
using pgl::poly::draw_polygon;

extern "C" {

// A surface of another format returns before any drawing and leaves the context's error as it was.
void Raster_drawPolygonToRGB565(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatRGB565, Variant::plain>(ctx, count, vertices);
}
// An untextured span 3..7 fills 4..7, while a one-pixel span stays whole; textured spans keep
// their left pixel, and the outline over them still uses the context colour.
void Raster_drawPolygonSmthToRGB565(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatRGB565, Variant::smooth>(ctx, count, vertices);
}
void Raster_drawPolygonBlendToRGB565(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatRGB565, Variant::blend>(ctx, count, vertices);
}
void Raster_drawPolygonToARGB8888(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatARGB8888, Variant::plain>(ctx, count, vertices);
}
// The outline's cap at 255 matters here: with L = 16, full white gives 255 + 1 = 256.
void Raster_drawPolygonSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatARGB8888, Variant::smooth>(ctx, count, vertices);
}
// Pairs blend separately, so spans 2..5 and 5..9 blend pixel 5 twice.
void Raster_drawPolygonBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices) {
  draw_polygon<FormatARGB8888, Variant::blend>(ctx, count, vertices);
}

}  // extern "C"
