// Software raster interface for the host: contexts, surfaces, colour and line
// state, scissor box, and drawing of primitives, bitmaps and surface copies
// into RGB565 and ARGB8888 pixel memory.
//
// Call order:
//   pglInit()                         once, before anything else (the engine's
//                                     start-up does it)
//   pglCreateCtx / pglCreateSurface   objects live in the renderer's own pool
//   pglBindDrawSurface                also resets the scissor box to the surface
//   pglColor / pglLineWidth / ...     state; colours are packed for the surface
//                                     bound at the time of the call
//   pglDrawArrays / pglDrawPixels / pglDrawSurface / pglClear
//   pglDeleteSurface / pglDeleteCtx
//   pglUninit()                       every object still in the pool is gone
//
// Results: the creation calls return 0 on success and 1 on failure (with
// *out set to NULL). Rejected drawing and query calls set a sticky error that
// pglGetError reports (0 none, 1 after a rejected call; never reset). Calls
// with a NULL context, surface or output pointer do nothing.
//
// Threads: no call locks. A context, its surfaces and its vertex arrays are
// used by one thread at a time.
//
// Rows: row y of a surface starts at pixels + stride * y for a positive
// stride, and at pixels + |stride| * (height - 1 - y) for a negative one
// (bottom-up rows); pixels is always the lowest address of the block.
#pragma once

#include "ground/wm_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

// Pixel formats. 0-3 are surface formats (only 0 and 2 are drawn into, 3 is
// the texture format); 0-9 are the pixel kinds of pglDrawPixels.
typedef enum PGLPFMT {
  PF_R5G6B5 = 0,
  PF_R8G8B8 = 1,
  PF_A8R8G8B8 = 2,
  PF_R5G5B5A1 = 3,
  PF_MASK1 = 4,
  PF_INDEX4 = 5,
  PF_INDEX8 = 6,
  PF_GRAY2 = 7,
  PF_GRAY4 = 8,
  PF_GRAY8 = 9,
  PF_NONE = 10
} PGLPFMT;

// Descriptive data of the four surface formats; only bytes_per_pixel is used
// by the renderer itself.
typedef struct PGLPFMTDESC {
  const char* name;
  unsigned char bytes_per_pixel;
  uint32_t format;
  unsigned char components;
  unsigned char red_bits, green_bits, blue_bits, alpha_bits;
  uint32_t red_mask, green_mask, blue_mask, alpha_mask;
  unsigned char red_shift, green_shift, blue_shift, alpha_shift;
} PGLPFMTDESC;

extern const PGLPFMTDESC _pixelFormats[4];

// Capabilities of pglEnable / pglDisable (bit n of the context flags).
enum {
  PGL_BLEND = 0,
  PGL_LINE_SMOOTH = 1,
  PGL_POLYGON_SMOOTH = 2,
  PGL_LINE_STIPPLE = 3,
  PGL_NO_POLYGON_SMOOTH = 4,
  PGL_TEXTURE = 5
};

// Queries of pglGetIntegerv (0-5 are the capabilities above) and of
// pglGetPointerv (8 and 9).
enum {
  PGL_LINE_WIDTH = 6,
  PGL_LINE_STIPPLE_PATTERN = 7,
  PGL_DRAW_SURFACE = 8,
  PGL_TEXTURE_BINDING = 9
};

// Queries of pglGetSurParameteriv.
enum { PGL_SURFACE_WIDTH = 0, PGL_SURFACE_HEIGHT = 1 };

// Draw modes of pglDrawArrays.
enum {
  PGL_POINTS = 0,
  PGL_LINES = 1,
  PGL_LINE_STRIP = 2,
  PGL_TRIANGLES = 3,
  PGL_TRIANGLE_STRIP = 4,
  PGL_TRIANGLE_FAN = 5,
  PGL_QUADS = 6,
  PGL_QUAD_STRIP = 7,
  PGL_POLYGON = 8
};

typedef struct PGLCTX PGLCTX;
typedef struct PGLSURFACE PGLSURFACE;

// Pool.
void pglInit(void);
void pglUninit(void);

// Contexts.
int pglCreateCtx(PGLCTX** out);
void pglDeleteCtx(PGLCTX* ctx);

// Surfaces. pixels NULL: the surface allocates |stride| x height bytes from
// the pool. stride 0: width x bytes per pixel. Refused (result 1): a format
// above 3, a width or height outside 0..65535, |stride| smaller than a row,
// and for the 2- and 4-byte formats a stride or pixel address that is not a
// multiple of the pixel size.
// A width or height of 0 gives an empty surface (no pixels), which draws
// nothing.
int pglCreateSurface(PGLSURFACE** out, PGLPFMT format, int width, int height, void* pixels,
                     int stride);
// Also unbinds the surface from every context that has it as draw surface or
// texture.
void pglDeleteSurface(PGLSURFACE* surface);
void pglBindDrawSurface(PGLCTX* ctx, PGLSURFACE* surface);
void pglBindTexture(PGLCTX* ctx, PGLSURFACE* surface);

// State.
void pglColor(PGLCTX* ctx, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
// Builds count entries from 0x00RRGGBB words for the bound surface's format
// (RGB565 entries, or the words unchanged for ARGB8888). count 0 or NULL
// entries: nothing; a negative count releases the old table and builds none.
void pglColorTable(PGLCTX* ctx, int count, const unsigned int* entries);
void pglEnable(PGLCTX* ctx, int cap);
void pglDisable(PGLCTX* ctx, int cap);
void pglLineWidth(PGLCTX* ctx, int width);
void pglLineStipple(PGLCTX* ctx, int factor, unsigned short pattern);
void pglScissor(PGLCTX* ctx, int x, int y, int w, int h);
void pglRasterPos(PGLCTX* ctx, int x, int y);

// Drawing.
void pglClear(PGLCTX* ctx, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void pglDrawArrays(PGLCTX* ctx, int mode, int first, int count, const short* vertices);
void pglDrawPixels(PGLCTX* ctx, unsigned short width, unsigned short height, PGLPFMT kind,
                   const void* pixels);
void pglDrawSurface(PGLCTX* ctx, short dx, short dy, PGLSURFACE* source, short sx, short sy,
                    short w, short h);

// Queries.
int pglGetError(PGLCTX* ctx);
// Queries 8 and 9 write the pointer's value when a pointer fits in an int;
// where it does not, they write 1 when a surface is bound and 0 when not, and
// pglGetPointerv gives the pointer itself.
void pglGetIntegerv(PGLCTX* ctx, unsigned int query, int* out);
// Pointer-sized form of queries 8 (PGL_DRAW_SURFACE) and 9
// (PGL_TEXTURE_BINDING); any other query sets the error and writes nothing.
void pglGetPointerv(PGLCTX* ctx, unsigned int query, void** out);
void pglGetSurParameteriv(PGLSURFACE* surface, int query, int* out);

WM_EXPORT_END
#ifdef __cplusplus
}
#endif
