// Triangle, strip, fan, quad and quad-strip entries of RasterTable (modes 3
// to 7), plain, anti-aliased (Smth) and blended, for RGB565 and ARGB8888.
// Each entry is one instantiation of the shared walk (tri_walk.h) with the
// pixel work of its variant (tri_pixels.h). Quads are 4-vertex fans and quad
// strips are triangle strips of the same vertices, in the same variant.
#include "pgl/raster/raster.h"
#include "pgl/raster/raster_format.h"
#include "pgl/raster/triangles/tri_pixels.h"

namespace pgl {
namespace {

using tri::Prim;
using tri::Variant;

template <class F, Variant V>
void triangles(PGLCTX* ctx, int count, const short* v) {
  tri::draw_call<F, V>(ctx, count, v, Prim::triangles);
}
template <class F, Variant V>
void strip(PGLCTX* ctx, int count, const short* v) {
  tri::draw_call<F, V>(ctx, count, v, Prim::strip);
}
template <class F, Variant V>
void fan(PGLCTX* ctx, int count, const short* v) {
  tri::draw_call<F, V>(ctx, count, v, Prim::fan);
}
// Quad k is the fan v[4k], v[4k+1], v[4k+2], v[4k+3], split along its
// diagonal v[4k]-v[4k+2]; each quad is finished before the next.
template <class F, Variant V>
void quads(PGLCTX* ctx, int count, const short* v) {
  if (v == nullptr) return;
  const int n = count / 4;
  for (int k = 0; k < n; ++k) fan<F, V>(ctx, 4, v + 8 * size_t(k));
}
// The strip of the same vertices: quad k is split along v[2k+1]-v[2k+2]; an
// odd count ends with half a quad.
template <class F, Variant V>
void quad_strip(PGLCTX* ctx, int count, const short* v) {
  strip<F, V>(ctx, count, v);
}

}  // namespace
}  // namespace pgl

using pgl::FormatARGB8888;
using pgl::FormatRGB565;
using pgl::tri::Variant;

extern "C" {
void Raster_drawTrianglesToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatRGB565, Variant::plain>(c, n, v);
}
void Raster_drawTrianglesSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatRGB565, Variant::smooth>(c, n, v);
}
void Raster_drawTrianglesBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatRGB565, Variant::blend>(c, n, v);
}
void Raster_drawTriangleStripToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatRGB565, Variant::plain>(c, n, v);
}
void Raster_drawTriangleStripSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatRGB565, Variant::smooth>(c, n, v);
}
void Raster_drawTriangleStripBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatRGB565, Variant::blend>(c, n, v);
}
void Raster_drawTriangleFanToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatRGB565, Variant::plain>(c, n, v);
}
void Raster_drawTriangleFanSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatRGB565, Variant::smooth>(c, n, v);
}
void Raster_drawTriangleFanBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatRGB565, Variant::blend>(c, n, v);
}
void Raster_drawQuadsToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatRGB565, Variant::plain>(c, n, v);
}
void Raster_drawQuadsSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatRGB565, Variant::smooth>(c, n, v);
}
void Raster_drawQuadsBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatRGB565, Variant::blend>(c, n, v);
}
void Raster_drawQuadStripToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatRGB565, Variant::plain>(c, n, v);
}
void Raster_drawQuadStripSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatRGB565, Variant::smooth>(c, n, v);
}
void Raster_drawQuadStripBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatRGB565, Variant::blend>(c, n, v);
}

void Raster_drawTrianglesToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatARGB8888, Variant::plain>(c, n, v);
}
void Raster_drawTrianglesSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatARGB8888, Variant::smooth>(c, n, v);
}
void Raster_drawTrianglesBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::triangles<FormatARGB8888, Variant::blend>(c, n, v);
}
void Raster_drawTriangleStripToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatARGB8888, Variant::plain>(c, n, v);
}
void Raster_drawTriangleStripSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatARGB8888, Variant::smooth>(c, n, v);
}
void Raster_drawTriangleStripBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::strip<FormatARGB8888, Variant::blend>(c, n, v);
}
void Raster_drawTriangleFanToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatARGB8888, Variant::plain>(c, n, v);
}
void Raster_drawTriangleFanSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatARGB8888, Variant::smooth>(c, n, v);
}
void Raster_drawTriangleFanBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::fan<FormatARGB8888, Variant::blend>(c, n, v);
}
void Raster_drawQuadsToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatARGB8888, Variant::plain>(c, n, v);
}
void Raster_drawQuadsSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatARGB8888, Variant::smooth>(c, n, v);
}
void Raster_drawQuadsBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quads<FormatARGB8888, Variant::blend>(c, n, v);
}
void Raster_drawQuadStripToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatARGB8888, Variant::plain>(c, n, v);
}
void Raster_drawQuadStripSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatARGB8888, Variant::smooth>(c, n, v);
}
void Raster_drawQuadStripBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::quad_strip<FormatARGB8888, Variant::blend>(c, n, v);
}

}  // extern "C"
