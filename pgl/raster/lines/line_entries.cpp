// Temporary: line entries that draw nothing.
#include "pgl/raster/raster.h"

extern "C" {

void Raster_drawLinesToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawLinesSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawLinesBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineSmthToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineBlendToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawLinesToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawLinesSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawLinesBlendToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineSmthToARGB8888(PGLCTX*, int, const short*) {}
void Raster_drawPolyLineBlendToARGB8888(PGLCTX*, int, const short*) {}

}
