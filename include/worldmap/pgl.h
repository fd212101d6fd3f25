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

#include <worldmap/export.h>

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

// ---- the rasterizers behind pglDrawArrays and pglDrawPixels ---------------------------
//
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
//  - pixels written stay inside pgl_draw_box(ctx) (the context's scissor box within its surface), within the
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

enum {
  PGL_RASTER_SLOTS = 27,  // 9 modes x {plain, Smth, Blend}
  PGL_PIXEL_SLOTS = 3     // plain, Blend, unused
};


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

// ---- line segments, dots and clip helpers ------------------------------------------
//
// Segment routines, dots and clip helpers of the line family, exported under
// their own names with C linkage. The line entry points (raster.h) reach the
// same kernels through their width tables.
//
// Arguments: end points in surface pixels, the line width, the colour (low 16
// bits of the context colour for RGB565, the whole word for ARGB8888), the
// pattern (-1 solid) and the context, whose draw surface must be of the
// routine's format; the blended routines also take the previous point
// (px, py). Called directly, a routine draws nothing unless its whole cross-
// section (and dot) fits inside the drawable box ; it does
// not clip. The clip helpers clip to the drawable box inset by the reach of
// their 2-pixel routine and draw with it whatever the line width.


// RGB565.
void raster_drawLineNopToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                short pattern, PGLCTX* ctx);
void raster_drawSolidLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                  short pattern, PGLCTX* ctx);
void raster_drawSolidLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawSolidLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawSolidLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawDashedLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                   short pattern, PGLCTX* ctx);
void raster_drawDashedLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawDashedLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawDashedLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawBlendLineNopToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                     unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                       unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineW2ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                         unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineW3ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                         unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineWxToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                         unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                        unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW2ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW3ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineWxToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSmthLineNopToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                      short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                        short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                        short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                        short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                       short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                         short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                         short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                         short pattern, PGLCTX* ctx);
void raster_drawLinePointSmthToRGB565(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_drawLinePointToRGB565(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_clipLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipSmthLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx);

// ARGB8888.
void raster_drawLineNopToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                  short pattern, PGLCTX* ctx);
void raster_drawSolidLineToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawSolidLineW2ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                      short pattern, PGLCTX* ctx);
void raster_drawSolidLineW3ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                      short pattern, PGLCTX* ctx);
void raster_drawSolidLineWxToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                      short pattern, PGLCTX* ctx);
void raster_drawDashedLineToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawDashedLineW2ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                       short pattern, PGLCTX* ctx);
void raster_drawDashedLineW3ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                       short pattern, PGLCTX* ctx);
void raster_drawDashedLineWxToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                       short pattern, PGLCTX* ctx);
void raster_drawBlendLineNopToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int width,
                                       unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int width,
                                         unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineW2ToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                           int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineW3ToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                           int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSolidBlendLineWxToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                           int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW2ToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                            int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW3ToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                            int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineWxToARGB8888(int x0, int y0, int x1, int y1, int px, int py,
                                            int width, unsigned color, short pattern, PGLCTX* ctx);
void raster_drawSmthLineNopToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                      short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                        short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineW2ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                          short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineW3ToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                          short pattern, PGLCTX* ctx);
void raster_drawSolidSmthLineWxToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                          short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                         short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineW2ToARGB8888(int x0, int y0, int x1, int y1, int width,
                                           unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineW3ToARGB8888(int x0, int y0, int x1, int y1, int width,
                                           unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedSmthLineWxToARGB8888(int x0, int y0, int x1, int y1, int width,
                                           unsigned color, short pattern, PGLCTX* ctx);
void raster_drawLinePointSmthToARGB8888(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_drawLinePointToARGB8888(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_clipLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipSmthLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx);

WM_EXPORT_END
#ifdef __cplusplus
}
#endif
