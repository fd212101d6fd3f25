// Entries that draw nothing until filled in by the triangle rasterizers.
#include "pgl/raster/raster.h"

extern "C" {

void Raster_drawTrianglesToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTrianglesSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTrianglesBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadsToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadsSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadsBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawTrianglesToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTrianglesSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTrianglesBlendToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleStripBlendToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawTriangleFanBlendToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadsToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadsSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadsBlendToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawQuadStripBlendToARGB8888(PGLCTX*, int, const short*) {}

}  // extern "C"
