// Internal helpers of the rasterizers; the dispatch tables and their entry
// points are declared in <worldmap/pgl.h>.
#pragma once

#include <stdint.h>
#include <worldmap/pgl.h>

#include "pgl/pgl_internal.h"

#ifdef __cplusplus

// One pixel of a 1-bit mask (code 1, no palette) at (x, y), the raster
// position added, for PixelTable's entry of the surface's format and blend
// state: what Raster_drawBitmap*(ctx, 1, ...) draws for a 1 x 1 bitmap, with
// the drawable box the caller has computed. The surface is RGB565 or
// ARGB8888.
void pgl_draw_mask_dot(PGLCTX* ctx, const PGLBOX& box, int x, int y, unsigned char bits, bool blend);
// Fills ctx->dot from the context's present state for that dot (surface
// RGB565 or ARGB8888, drawable box not empty); the dot is then drawn by
// ctx->dot.put where the box holds it and the mask bit is set.
void pgl_prepare_dot(PGLCTX* ctx, const PGLBOX& box, bool blend);
#endif
