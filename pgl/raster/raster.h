// Dispatch tables of the software renderer and the entry points that fill
// them, all with C linkage under their exported names.
//
// RasterTable[surface format][mode * 3 + variant], variant 0 plain, 1 Smth
// (anti-aliased), 2 Blend; rows 0 (RGB565) and 2 (ARGB8888) are filled, rows 1
// and 3 are all NULL. PixelTable[surface format][0 plain, 1 Blend, 2 NULL].
//
// Contract of every primitive entry (PGLRasterFunc):
//  - vertices are count (x, y) pairs of signed 16-bit values; the context's
//    raster position is added to each (in int arithmetic; the polygon
//    entries keep the 16-bit wrap of the stored vertex);
//  - the caller's array is read-only: an entry never writes it (the pointer is
//    const; host arrays may live in read-only memory);
//  - count may be anything, negative included: too few vertices draw nothing;
//  - pixels written stay inside pgl_draw_box(ctx) (pgl_internal.h), within the
//    rows and columns the family reaches;
//  - entries never write the context, except the dashed lines, which keep
//    their running mask in stipple_phase, and the polygon entries, which set
//    the sticky error for a vertex count above the scan converter's limit.
//
// Bitmap dispatchers set the sticky error for a size that does not fit in
// 16 bits and for a grey mask drawn through the plain dispatcher.
//
// Bitmap entries (PGLPixelFunc): position is read as an offset from the
// raster position and written back as the surface position of the bitmap's
// top-left pixel; size is width, height. palette may be NULL. A code outside
// the accepted set (negative or not below 40 included) draws nothing.
#pragma once

#include "ground/wm_export.h"

#include <stdint.h>

#include "pgl/pgl_internal.h"

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

typedef void (*PGLRasterFunc)(PGLCTX* ctx, int count, const short* vertices);
typedef void (*PGLPixelFunc)(PGLCTX* ctx, int code, short position[2], const short size[2],
                             const void* pixels, const unsigned int* palette);
// Converts one PF_R5G5B5A1 texel for a target kind.
typedef uint32_t (*PGLSampleFunc)(uint16_t texel);

extern const PGLRasterFunc RasterTable[4][PGL_RASTER_SLOTS];
extern const PGLPixelFunc PixelTable[4][PGL_PIXEL_SLOTS];
// Pixel kind (PGLPFMT 0..9) of pglDrawPixels -> bitmap code; -1: refused.
// {16, 24, 32, -1, 1, 4, 8, 35, 34, 33}.
extern const int PixelParam[10];
// Texel converters by target kind; NULL entries (4..9) sample as 0xFFFFFFFF.
extern const PGLSampleFunc SampleTable[10];

// RasterTable slot for a mode under the context's capabilities (Blend wins over
// Smth); PixelTable slot (1 with PGL_BLEND, else 0).
int get_raster_offset(const PGLCTX* ctx, int mode);
int get_pixel_offset(const PGLCTX* ctx);

// Texel (x, y) of a PF_R5G5B5A1 texture converted for kind:
//   0 -> RGB565 ((v & 0x7FE0) << 1) | (v & 0x1F);
//   1 -> unsupported, 0xFFFFFFFF;
//   2 -> ARGB8888 0xFF000000 | r5 << 19 | g5 << 11 | b5 << 3 (textured spans into
//        ARGB8888 surfaces use this kind);
//   3 -> the texel unchanged; 4..9 -> 0xFFFFFFFF.
// Reported through bs_assert and answered with 0xFFFFFFFF: a NULL texture, a
// texture that is not PF_R5G5B5A1 or has no pixels, x or y outside the
// texture, a kind above 9.
uint32_t _pgl_sample_surface(PGLSURFACE* texture, int x, int y, unsigned int kind);

uint32_t _convert_ARGB1555_2_RGB565(uint16_t texel);
uint32_t _convert_ARGB1555_2_RGB888(uint16_t texel);
uint32_t _convert_ARGB1555_2_ARGB8888(uint16_t texel);
uint32_t _convert_ARGB1555_2_ARGB1555(uint16_t texel);

// Points (mode 0; one routine fills all three slots).
void Raster_drawPointsToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPointsToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Lines (mode 1).
void Raster_drawLinesToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawLinesSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawLinesBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawLinesToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawLinesSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawLinesBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Line strips (mode 2).
void Raster_drawPolyLineToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolyLineSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolyLineBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolyLineToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolyLineSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolyLineBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Triangles (mode 3).
void Raster_drawTrianglesToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTrianglesSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTrianglesBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTrianglesToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTrianglesSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTrianglesBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// TriangleStrip (mode 4).
void Raster_drawTriangleStripToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleStripSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleStripBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleStripToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleStripSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleStripBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// TriangleFan (mode 5).
void Raster_drawTriangleFanToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleFanSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleFanBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleFanToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleFanSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawTriangleFanBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Quads (mode 6).
void Raster_drawQuadsToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadsSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadsBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadsToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadsSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadsBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// QuadStrip (mode 7).
void Raster_drawQuadStripToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadStripSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadStripBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadStripToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadStripSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawQuadStripBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Polygon (mode 8).
void Raster_drawPolygonToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolygonSmthToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolygonBlendToRGB565(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolygonToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolygonSmthToARGB8888(PGLCTX* ctx, int count, const short* vertices);
void Raster_drawPolygonBlendToARGB8888(PGLCTX* ctx, int count, const short* vertices);

// Bitmaps (PixelTable).
void Raster_drawBitmapToRGB565(PGLCTX* ctx, int code, short position[2], const short size[2],
                                      const void* pixels, const unsigned int* palette);
void Raster_drawBitmapBlendToRGB565(PGLCTX* ctx, int code, short position[2], const short size[2],
                                      const void* pixels, const unsigned int* palette);
void Raster_drawBitmapToARGB8888(PGLCTX* ctx, int code, short position[2], const short size[2],
                                      const void* pixels, const unsigned int* palette);
void Raster_drawBitmapBlendToARGB8888(PGLCTX* ctx, int code, short position[2], const short size[2],
                                      const void* pixels, const unsigned int* palette);
WM_EXPORT_END
#ifdef __cplusplus
}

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
