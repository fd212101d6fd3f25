// Entries that draw nothing until filled in by the bitmap rasterizers.
#include "pgl/raster/raster.h"

extern "C" {

void Raster_drawBitmapToRGB565(PGLCTX*, int, short*, const short*, const void*,
                               const unsigned int*) {}
void Raster_drawBitmapBlendToRGB565(PGLCTX*, int, short*, const short*, const void*,
                                    const unsigned int*) {}
void Raster_drawBitmapToARGB8888(PGLCTX*, int, short*, const short*, const void*,
                                 const unsigned int*) {}
void Raster_drawBitmapBlendToARGB8888(PGLCTX*, int, short*, const short*, const void*,
                                      const unsigned int*) {}

}  // extern "C"
