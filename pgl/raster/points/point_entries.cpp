// Entries that draw nothing until filled in by the point rasterizers.
#include "pgl/raster/raster.h"

extern "C" {

void Raster_drawPointsToRGB565(PGLCTX*, int, const short*) {}
void Raster_drawPointsToARGB8888(PGLCTX*, int, const short*) {}

}  // extern "C"
