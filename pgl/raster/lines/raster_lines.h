// Segment routines, dots and clip helpers of the line family, exported under
// their own names with C linkage. The line entry points (raster.h) reach the
// same kernels through their width tables.
//
// Arguments: end points in surface pixels, the line width, the colour (low 16
// bits of the context colour for RGB565, the whole word for ARGB8888), the
// pattern (-1 solid) and the context, whose draw surface must be of the
// routine's format; the blended routines also take the previous point
// (px, py). Called directly, a routine draws nothing unless its whole cross-
// section (and dot) fits inside the drawable box (pgl_internal.h); it does
// not clip. The clip helpers clip to the drawable box inset by the reach of
// their 2-pixel routine and draw with it whatever the line width.
#pragma once

#include "ground/wm_export.h"

#include "pgl/pgl_internal.h"

#ifdef __cplusplus
extern "C" {
#endif
// Declarations between this macro and WM_EXPORT_END are the exported set, so a new routine belongs
// inside the pair. C linkage rules out overloading, which is why each format, width class and
// style needs its own name instead of sharing one with different arguments. A C symbol also
// carries no parameter types: if a parameter list changes here, a caller built against the old
// list still links and then passes its arguments wrongly, so definitions and callers must be
// rebuilt together.
WM_EXPORT_BEGIN

// RGB565.
void raster_drawLineNopToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                short pattern, PGLCTX* ctx);
// The opaque line routines share one parameter list of eight arguments, so a single function
// pointer type can hold any of them and a table can choose among them by width or style. Changing
// the list of one means changing it for all of them.
void raster_drawSolidLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                  short pattern, PGLCTX* ctx);
// The width argument remains even in a routine with a number in its name, which keeps the call
// identical across the family. The compiler cannot tell whether the width passed agrees with the
// routine chosen; that match is up to the caller.
void raster_drawSolidLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
void raster_drawSolidLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
// A line that leaves the drawable box by a single pixel is dropped whole, not shortened. The check
// covers the cross-section as well as the end points, so a wide line can vanish although both its
// end points lie inside the box.
void raster_drawSolidLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                    short pattern, PGLCTX* ctx);
// The pattern is a signed 16-bit value, and -1 is the one with all 16 bits set. A mask written as
// 0xF0F0 arrives as -3856, and shifting it right as a signed value brings in ones at the top, so
// code that walks the bits should first convert it to unsigned short.
void raster_drawDashedLineToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                   short pattern, PGLCTX* ctx);
void raster_drawDashedLineW2ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawDashedLineW3ToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
void raster_drawDashedLineWxToRGB565(int x0, int y0, int x1, int y1, int width, unsigned color,
                                     short pattern, PGLCTX* ctx);
// The blended routines take ten arguments, with px and py placed between the second end point and
// the width. A function pointer for the eight-argument routines therefore cannot hold them, and
// they need a table of their own type. All six coordinates are plain ints, so swapping the
// previous point with an end point compiles without complaint.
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
// A dashed blended line needs both the pattern and the previous point, so this list is the same as
// that of the solid blended routines and one pointer type serves both.
void raster_drawDashedBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                        unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW2ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineW3ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
void raster_drawDashedBlendLineWxToRGB565(int x0, int y0, int x1, int y1, int px, int py, int width,
                                          unsigned color, short pattern, PGLCTX* ctx);
// The Smth routines go back to the eight-argument list without a previous point. Their type equals
// that of the opaque routines, so putting one into the wrong table is not caught at compile time.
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
// A dot has one point and a diameter in place of two end points and a width, and takes no pattern.
// Diameter and colour are adjacent integers that convert to each other silently, so their order
// needs care at the call.
void raster_drawLinePointSmthToRGB565(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_drawLinePointToRGB565(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
// The clip helpers take neither width, colour nor pattern, so a caller cannot set these per call
// and has to prepare the context beforehand. As they draw with the 2-pixel routine, they are no
// substitute for a wide line that crosses the edge.
void raster_clipLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipSmthLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx);
// The previous point is passed here too, since the blended routine that does the drawing requires
// it.
void raster_clipBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx);

// ARGB8888.
void raster_drawLineNopToARGB8888(int x0, int y0, int x1, int y1, int width, unsigned color,
                                  short pattern, PGLCTX* ctx);
// This second set repeats the RGB565 names and parameter lists one for one, so a routine added to
// one format needs its counterpart in the other. Only the name tells the formats apart, and
// colours are not interchangeable: 0xFFFF0000 is opaque red here, while an RGB565 routine would
// keep just the low 16 bits, 0x0000, which is black.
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
// The argument order is the same as in the RGB565 blended routines, so a caller can switch format
// by switching the function pointer, provided it also supplies a colour in the new format.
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
// As with the lines, a dot that does not fit entirely inside the drawable box is left out and not
// trimmed, so dots close to an edge disappear as a whole.
void raster_drawLinePointSmthToARGB8888(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
void raster_drawLinePointToARGB8888(int x, int y, int diameter, unsigned color, PGLCTX* ctx);
// The clip box is smaller than the drawable box by the reach of the 2-pixel routine. Without that
// inset, a line cut exactly at the edge would still have part of its cross-section outside, and
// the routine called next would draw nothing.
void raster_clipLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipSmthLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx);
void raster_clipBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx);

WM_EXPORT_END
#ifdef __cplusplus
}
#endif
