// Entries that draw nothing until filled in by the polygon rasterizers.
#include "pgl/raster/raster.h"

extern "C" {

void Raster_drawPolygonToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolygonSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolygonBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolygonToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawPolygonSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawPolygonBlendToARGB8888(PGLCTX*, int, const short*) {}

}  // extern "C"
