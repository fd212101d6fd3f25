// Exported segment routines, dots and clip helpers of the line family: checked
// wrappers over the kernels the line entry points use.
#include <limits.h>
#include <stdint.h>

#include "pgl/raster/lines/line_kernels.h"
#include <worldmap/pgl.h>

namespace pgl {
namespace {

// Both end points lie inside the drawable box shrunk by the reach of the
// cross-section, on a surface of the routine's format.
template <class F>
bool fits(const PGLCTX* ctx, int x0, int y0, int x1, int y1, int reach) {
  // The tests run in this order so that ctx and its surface are known to be non-null before the
  // format is read. A negative reach is how plain_reach and smooth_reach report a negative width,
  // so it ends here as a refusal.
  if (!ctx || !ctx->draw_surface || ctx->draw_surface->format != F::format || reach < 0) {
    return false;
  }
  // Testing the two end points is enough: the walk stays within their bounding box and the
  // cross-section goes no further than reach from it. A drawable box 100 pixels wide at x = 0 with
  // reach 2 admits x from 2 to 97.
  const ClipBox b = inset_box(ctx, reach);
  return !b.empty() && outcode(b, x0, y0) == 0 && outcode(b, x1, y1) == 0;
}

// Reach across of a width class, plain and blended routines.
inline int plain_reach(int cls, int width) {
  // -1 makes fits refuse the call. This holds for W1 to W3 too, although their plain kernels do
  // not otherwise use the width.
  if (width < 0) return -1;
  if (cls == kW1) return 0;
  // Must cover PlainSection's -h .. h + (width & 1): width 4 gives P - 2 .. P + 2 and reach 2,
  // width 5 gives P - 2 .. P + 3 and reach 3. Width 0 gives reach 0 and a single pixel.
  if (cls == kWx) return (width >> 1) + (width & 1);
  // W2 draws P and P + 1, W3 draws P - 1 .. P + 1, whatever width is passed. The W2 shift for a
  // rising walk along x stays within this reach, since that walk starts at y + 1 and its second
  // pixel steps back to y.
  return 1;
}

// Reach of the anti-aliased routines (fringe one further; the start dot of
// the solid W3 and Wx routines has diameter width).
inline int smooth_reach(int cls, int width, bool dot) {
  if (width < 0) return -1;
  // W1 touches one neighbour of P; W2 spans P - 1 .. P + 2 and W3 P - 2 .. P + 2 over both signs
  // of e, hence 2. For Wx with width 4 the pixels run from P - 2 to P + 3, which gives 2 + 0 + 1 =
  // 3.
  int r = cls == kW1 ? 1 : cls == kWx ? (width >> 1) + (width & 1) + 1 : 2;
  // Matters for W3, where the segment has a fixed thickness but the start dot takes the caller's
  // width: width 20 stamps a box from x - 10 to x + 9, so the reach grows from 2 to 10. For Wx r
  // is already larger than half the width.
  if (dot && (width >> 1) > r) r = width >> 1;
  return r;
}

// Gate in front of plain_segment, which writes pixels without bounds tests. A segment that does
// not fit is dropped whole, not clipped, and a dropped dashed segment leaves ctx->stipple_phase as
// it was.
template <class F, int Cls, bool Dashed>
void checked_plain(int x0, int y0, int x1, int y1, int width, unsigned color, short pattern,
                   PGLCTX* ctx) {
  if (!fits<F>(ctx, x0, y0, x1, y1, plain_reach(Cls, width))) return;
  plain_segment<F, Cls, Dashed>(x0, y0, x1, y1, width, color, pattern, ctx);
}

// Gate in front of blend_segment. The previous point (px, py) needs no bounds test because it is
// only compared with the walk's first pixel and never used as an address.
template <class F, int Cls, bool Dashed>
void checked_blend(int x0, int y0, int x1, int y1, int px, int py, int width, unsigned color,
                   short pattern, PGLCTX* ctx) {
  if (!fits<F>(ctx, x0, y0, x1, y1, plain_reach(Cls, width))) return;
  // The blend weight comes from the alpha of ctx->color, not from the color argument. For a
  // zero-length segment first becomes 1 while last is 0, so nothing is drawn unless (px, py) is
  // that very point.
  blend_segment<F, Cls, Dashed>(x0, y0, x1, y1, px, py, width, color, pattern, ctx);
}

template <class F, int Cls, bool Dashed>
void checked_smooth(int x0, int y0, int x1, int y1, int width, unsigned color, short pattern,
                    PGLCTX* ctx) {
  // Has to stay the same condition as the one guarding smooth_dot in smooth_segment; otherwise the
  // reach tested below would not cover the dot that is drawn.
  const bool dot = !Dashed && (Cls == kW3 || Cls == kWx);
  // Comes before the zero-length case so that the lone dot is bounds-checked as well.
  if (!fits<F>(ctx, x0, y0, x1, y1, smooth_reach(Cls, width, dot))) return;
  if (x0 == x1 && y0 == y1) {
    // A zero-length segment has no coverage; only the start dot is drawn.
    if (dot)
      smooth_dot<F>(ctx->draw_surface, x0, y0, width, static_cast<typename F::pixel_t>(color));
    // W1, W2 and the dashed variants therefore draw nothing for a single point, and the dash mask
    // does not move. The plain dashed routines differ: there a single point is one step and
    // advances the mask.
    return;
  }
  // The start dot is left to smooth_segment, which stamps it before the walk; drawing it here too
  // would blend the small masks twice.
  smooth_segment<F, Cls, Dashed>(x0, y0, x1, y1, width, color, pattern, ctx);
}

// Tells whether the whole n by n box of a dot lies inside the drawable box. Both dot kernels write
// only within that box, so one test serves the two of them.
template <class F>
bool dot_fits(const PGLCTX* ctx, int x, int y, int n) {
  // Refuses empty dots and bounds the diameter, and with it the work of the n * n pixel loop.
  if (n <= 0 || n > 0xFFFF) return false;
  // The dot's box, in 64 bits: the caller's centre may lie anywhere.
  const int h = n >> 1;
  // The box starts n / 2 before the centre, as in disc_dot: at x = 10, n = 4 covers 8 to 11 and n
  // = 5 covers 8 to 12.
  const int64_t x0 = int64_t(x) - h, y0 = int64_t(y) - h;
  const int64_t x1 = x0 + n - 1, y1 = y0 + n - 1;
  // Must precede the narrowing to int below. With x = INT_MIN and n = 2 the left edge is INT_MIN -
  // 1, which an int cannot hold.
  if (x0 < INT_MIN || y0 < INT_MIN || x1 > INT_MAX || y1 > INT_MAX) return false;
  // Passes two opposite corners as if they were a segment; with both inside, the rest of the box
  // is too. Reach is 0 because the corners already include the dot's full extent. The null and
  // format tests also happen in this call.
  return fits<F>(ctx, int(x0), int(y0), int(x1), int(y1), 0);
}

// Diameters 2 to 5 are mixed with the background through the coverage masks; others go to the
// solid disc. With n = 1 the disc limit is 1 >> 2 = 0, which only the centre pixel meets.
template <class F>
void checked_smooth_dot(int x, int y, int n, unsigned color, PGLCTX* ctx) {
  if (!dot_fits<F>(ctx, x, y, n)) return;
  smooth_dot<F>(ctx->draw_surface, x, y, n, static_cast<typename F::pixel_t>(color));
}

// Solid at every diameter, with no blending. For n = 5 the limit is 25 >> 2 = 6, so the four
// corners (4 + 4 = 8) stay untouched and the other 21 pixels are set.
template <class F>
void checked_disc(int x, int y, int n, unsigned color, PGLCTX* ctx) {
  if (!dot_fits<F>(ctx, x, y, n)) return;
  disc_dot<F>(ctx->draw_surface, x, y, n, static_cast<typename F::pixel_t>(color));
}

// Clip helpers: clipped to the drawable box inset by the W2 routine's reach
// (or half the line width when that is more), drawn with the solid W2 routine.
template <class F>
bool clip_for_w2(PGLCTX* ctx, int& x0, int& y0, int& x1, int& y1, int w2_reach) {
  // Repeats the null and format tests of fits, because the clip helpers call the kernels directly
  // instead of going through the checked wrappers.
  if (!ctx || !ctx->draw_surface || ctx->draw_surface->format != F::format) return false;
  // The inset is the larger of half the line width and the routine's reach: line width 8 with
  // reach 1 gives 4, line width 1 gives 0 and is raised to 1. Without the raise the second pixel
  // of the cross-section could fall outside the box.
  int inset = ctx->line_width >> 1;
  if (inset < w2_reach) inset = w2_reach;
  // Moves the caller's end points in place. After a false return they may already be partly
  // changed and must not be drawn.
  if (!clip_segment(inset_box(ctx, inset), x0, y0, x1, y1)) return false;
  // A segment that is, or has been clipped down to, a single pixel counts as nothing to draw.
  return !(x0 == x1 && y0 == y1);
}

// Unlike checked_plain, this accepts end points outside the box and draws the part that remains.
// The clipped end points meet the kernel's bounds requirement, so no further test follows.
template <class F>
void clip_line(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  if (!clip_for_w2<F>(ctx, x0, y0, x1, y1, 1)) return;
  // The line width only affected the clip inset; the W2 kernel draws two pixels across regardless.
  // The pattern is not consulted either, since Dashed is false.
  plain_segment<F, kW2, false>(x0, y0, x1, y1, ctx->line_width, F::solid(ctx->color), -1, ctx);
}

template <class F>
void clip_smooth_line(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  // Reach 2 instead of 1, because the W2 cross-section with its fringe spans P - 1 .. P + 2.
  if (!clip_for_w2<F>(ctx, x0, y0, x1, y1, 2)) return;
  smooth_segment<F, kW2, false>(x0, y0, x1, y1, ctx->line_width, F::solid(ctx->color), -1, ctx);
}

template <class F>
void clip_blend_line(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx) {
  // Only the segment is clipped; (px, py) goes on unchanged and is compared with the first pixel
  // of the walk after clipping.
  if (!clip_for_w2<F>(ctx, x0, y0, x1, y1, 1)) return;
  blend_segment<F, kW2, false>(x0, y0, x1, y1, px, py, ctx->line_width, F::solid(ctx->color), -1,
                               ctx);
}

}  // namespace
}  // namespace pgl

using pgl::FormatARGB8888;
using pgl::FormatRGB565;

extern "C" {

// RGB565.
void raster_drawLineNopToRGB565(int, int, int, int, int, unsigned, short, PGLCTX*) {}
// The exported names map onto the template arguments: no suffix, W2, W3 and Wx select the width
// class, Dashed the pattern test. In the solid routines p has no effect, and for W1 w matters only
// by being refused when negative.
void raster_drawSolidLineToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                  PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW1, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// A zero-length call still draws one cross-section. It counts as a walk along x, so (5, 5) sets
// (5, 5) and (5, 6).
void raster_drawSolidLineW2ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                    PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW2, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidLineW3ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                    PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW3, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidLineWxToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                    PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kWx, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// The mask carries over between calls through ctx->stipple_phase. From phase 0, pattern 0x00FF
// draws steps 0 to 7, skips 8 to 15, skips step 16 where the mask is 0, and begins again at step
// 17.
void raster_drawDashedLineToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                   PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW1, true>(x0, y0, x1, y1, w, c, p, ctx);
}
// The mask advances once per step along the major axis, not per pixel, so both pixels of a
// cross-section are drawn or skipped together.
void raster_drawDashedLineW2ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                     PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW2, true>(x0, y0, x1, y1, w, c, p, ctx);
}
// When x1 < x0 the walk is exchanged, so the dash pattern starts from (x1, y1) rather than from
// the caller's first point.
void raster_drawDashedLineW3ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                     PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kW3, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedLineWxToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                     PGLCTX* ctx) {
  pgl::checked_plain<FormatRGB565, pgl::kWx, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawBlendLineNopToRGB565(int, int, int, int, int, int, int, unsigned, short, PGLCTX*) {}
// Leaving out the start keeps a pixel shared with a preceding segment from being blended twice.
// (0, 0) to (3, 0) normally blends x = 1 to 3; given as (3, 0) to (0, 0) it blends x = 0 to 2.
void raster_drawSolidBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                       unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW1, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
// (px, py) is compared with the shifted start. For (0, 5) to (9, 2) the walk begins at (0, 6), so
// only a previous point of (0, 6) makes every step draw.
void raster_drawSolidBlendLineW2ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                         unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW2, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSolidBlendLineW3ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                         unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW3, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSolidBlendLineWxToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                         unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kWx, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
// The omitted start step does not advance the mask: from phase 0, with the first step left out,
// the second step is the one tested against bit 0.
void raster_drawDashedBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                        unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW1, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineW2ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                          unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW2, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineW3ToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                          unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kW3, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineWxToRGB565(int x0, int y0, int x1, int y1, int px, int py, int w,
                                          unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatRGB565, pgl::kWx, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSmthLineNopToRGB565(int, int, int, int, int, unsigned, short, PGLCTX*) {}
// For (0, 0) to (4, 1) the weights are quarters: at x = 2 rows 0 and 1 get 2 each, and at x = 3 P
// has moved to row 1, which gets 3 while row 0 gets 1.
void raster_drawSolidSmthLineToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                      PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW1, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidSmthLineW2ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                        PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW2, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// The start dot sits at the caller's (x0, y0) even when the walk is exchanged; the other end gets
// none. Here w sets the dot's diameter, not the thickness of the segment.
void raster_drawSolidSmthLineW3ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                        PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW3, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// The two fringe weights add up to one pixel, so w = 5 is four solid pixels plus the fringe. The
// plain Wx routine covers six pixels for the same w.
void raster_drawSolidSmthLineWxToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                        PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kWx, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// The dashed variants draw no start dot, and a skipped step leaves out the fringe along with the
// core.
void raster_drawDashedSmthLineToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                       PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW1, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineW2ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                         PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW2, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineW3ToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                         PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kW3, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineWxToRGB565(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                         PGLCTX* ctx) {
  pgl::checked_smooth<FormatRGB565, pgl::kWx, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawLinePointSmthToRGB565(int x, int y, int n, unsigned c, PGLCTX* ctx) {
  pgl::checked_smooth_dot<FormatRGB565>(x, y, n, c, ctx);
}
void raster_drawLinePointToRGB565(int x, int y, int n, unsigned c, PGLCTX* ctx) {
  pgl::checked_disc<FormatRGB565>(x, y, n, c, ctx);
}
void raster_clipLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  pgl::clip_line<FormatRGB565>(x0, y0, x1, y1, ctx);
}
void raster_clipSmthLineToRGB565(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  pgl::clip_smooth_line<FormatRGB565>(x0, y0, x1, y1, ctx);
}
void raster_clipBlendLineToRGB565(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx) {
  pgl::clip_blend_line<FormatRGB565>(x0, y0, x1, y1, px, py, ctx);
}

// ARGB8888.
void raster_drawLineNopToARGB8888(int, int, int, int, int, unsigned, short, PGLCTX*) {}
// The ARGB8888 routines run the same templates with the other pixel format. The format test in
// fits makes a call on an RGB565 surface do nothing, so a mismatched routine never writes with the
// wrong pixel size.
void raster_drawSolidLineToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                    PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW1, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidLineW2ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                      PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW2, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidLineW3ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                      PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW3, false>(x0, y0, x1, y1, w, c, p, ctx);
}
// Both end points need room for the full reach: w = 9 asks for 4 + 1 = 5 pixels to each edge of
// the drawable box, or nothing is drawn.
void raster_drawSolidLineWxToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                      PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kWx, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedLineToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                     PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW1, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedLineW2ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                       PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW2, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedLineW3ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                       PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kW3, true>(x0, y0, x1, y1, w, c, p, ctx);
}
// The pattern is cast to 16 unsigned bits before the test, so a negative p works and its top bit
// is matched by mask 0x8000.
void raster_drawDashedLineWxToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                       PGLCTX* ctx) {
  pgl::checked_plain<FormatARGB8888, pgl::kWx, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawBlendLineNopToARGB8888(int, int, int, int, int, int, int, unsigned, short,
                                       PGLCTX*) {}
void raster_drawSolidBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                         unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW1, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSolidBlendLineW2ToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                           unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW2, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSolidBlendLineW3ToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                           unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW3, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
// Omitting the start drops its whole cross-section, not just the centre pixel.
void raster_drawSolidBlendLineWxToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                           unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kWx, false>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                          unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW1, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineW2ToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                            unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW2, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineW3ToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                            unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kW3, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawDashedBlendLineWxToARGB8888(int x0, int y0, int x1, int y1, int px, int py, int w,
                                            unsigned c, short p, PGLCTX* ctx) {
  pgl::checked_blend<FormatARGB8888, pgl::kWx, true>(x0, y0, x1, y1, px, py, w, c, p, ctx);
}
void raster_drawSmthLineNopToARGB8888(int, int, int, int, int, unsigned, short, PGLCTX*) {}
void raster_drawSolidSmthLineToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                        PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW1, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidSmthLineW2ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                          short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW2, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidSmthLineW3ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                          short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW3, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawSolidSmthLineWxToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                          short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kWx, false>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c, short p,
                                         PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW1, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineW2ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                           short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW2, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineW3ToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                           short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kW3, true>(x0, y0, x1, y1, w, c, p, ctx);
}
void raster_drawDashedSmthLineWxToARGB8888(int x0, int y0, int x1, int y1, int w, unsigned c,
                                           short p, PGLCTX* ctx) {
  pgl::checked_smooth<FormatARGB8888, pgl::kWx, true>(x0, y0, x1, y1, w, c, p, ctx);
}
// c is cast straight to the pixel type, so it must already be in the surface's format.
void raster_drawLinePointSmthToARGB8888(int x, int y, int n, unsigned c, PGLCTX* ctx) {
  pgl::checked_smooth_dot<FormatARGB8888>(x, y, n, c, ctx);
}
void raster_drawLinePointToARGB8888(int x, int y, int n, unsigned c, PGLCTX* ctx) {
  pgl::checked_disc<FormatARGB8888>(x, y, n, c, ctx);
}
// With a drawable box of 0 to 99 and line width 8, x is clipped to 4 to 95, although the line
// drawn is two pixels across.
void raster_clipLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  pgl::clip_line<FormatARGB8888>(x0, y0, x1, y1, ctx);
}
void raster_clipSmthLineToARGB8888(int x0, int y0, int x1, int y1, PGLCTX* ctx) {
  pgl::clip_smooth_line<FormatARGB8888>(x0, y0, x1, y1, ctx);
}
// After clipping, the omitted start is the clipped one. With a box of 0 to 99 and line width 2,
// (-10, 50) to (20, 50) starts at x = 1 and blends x = 2 to 20, unless (px, py) is (1, 50).
void raster_clipBlendLineToARGB8888(int x0, int y0, int x1, int y1, int px, int py, PGLCTX* ctx) {
  pgl::clip_blend_line<FormatARGB8888>(x0, y0, x1, y1, px, py, ctx);
}

}  // extern "C"
