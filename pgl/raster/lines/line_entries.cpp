// Line and line-strip entry points (draw modes 1 and 2) in the plain,
// anti-aliased (Smth) and blended variants, for RGB565 and ARGB8888.
//
// Per call: the clip box is the drawable box inset by half the line width
// (one more for Smth), so the segment routines never test bounds; the width
// picks the routine from the entry's own tables (rlines solid, dlines dashed;
// widths past the end use the last entry); a pattern other than -1 (stipple
// enabled and not 0xFFFF) selects the dashed table and restarts the dash
// phase once for the whole call.
#include "pgl/raster/lines/line_kernels.h"
#include "pgl/raster/raster.h"

namespace pgl {
namespace {

enum Variant { kPlain, kSmth, kBlend };

template <class F>
struct PlainTables {
  static constexpr SegmentFn rlines[10] = {
      nop_segment,
      plain_segment<F, kW1, false>,
      plain_segment<F, kW2, false>,
      plain_segment<F, kW3, false>,
      plain_segment<F, kWx, false>,
      plain_segment<F, kWx, false>,
      plain_segment<F, kWx, false>,
      plain_segment<F, kWx, false>,
      plain_segment<F, kWx, false>,
      plain_segment<F, kWx, false>,
  };
  static constexpr SegmentFn dlines[10] = {
      nop_segment,
      plain_segment<F, kW1, true>,
      plain_segment<F, kW2, true>,
      plain_segment<F, kW3, true>,
      plain_segment<F, kWx, true>,
      plain_segment<F, kWx, true>,
      plain_segment<F, kWx, true>,
      plain_segment<F, kWx, true>,
      plain_segment<F, kWx, true>,
      plain_segment<F, kWx, true>,
  };
};

template <class F>
struct SmthTables {
  static constexpr SegmentFn rlines[16] = {
      nop_segment,
      smooth_segment<F, kW1, false>,
      smooth_segment<F, kW2, false>,
      smooth_segment<F, kW3, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
      smooth_segment<F, kWx, false>,
  };
  static constexpr SegmentFn dlines[18] = {
      nop_segment,
      smooth_segment<F, kW1, true>,
      smooth_segment<F, kW2, true>,
      smooth_segment<F, kW3, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
      smooth_segment<F, kWx, true>,
  };
};

template <class F>
struct BlendTables {
  static constexpr BlendSegmentFn rlines[10] = {
      nop_blend_segment,
      blend_segment<F, kW1, false>,
      blend_segment<F, kW2, false>,
      blend_segment<F, kW3, false>,
      blend_segment<F, kWx, false>,
      blend_segment<F, kWx, false>,
      blend_segment<F, kWx, false>,
      blend_segment<F, kWx, false>,
      blend_segment<F, kWx, false>,
      blend_segment<F, kWx, false>,
  };
  static constexpr BlendSegmentFn dlines[10] = {
      nop_blend_segment,           blend_segment<F, kW1, true>, blend_segment<F, kW2, true>,
      blend_segment<F, kW3, true>, blend_segment<F, kWx, true>, blend_segment<F, kWx, true>,
      blend_segment<F, kWx, true>, blend_segment<F, kWx, true>, blend_segment<F, kWx, true>,
      blend_segment<F, kWx, true>,
  };
};

template <class Fn, int N>
Fn pick(const Fn (&table)[N], int width) {
  return table[width < N ? width : N - 1];
}

// What one entry-point call fixes before its segments.
struct LineCall {
  ClipBox box;
  int width;
  short pattern;
  unsigned color;
  bool dashed;
};

template <class F>
bool begin_call(PGLCTX* ctx, int count, const short* v, bool smooth, LineCall& call) {
  if (!ctx || !v || !ctx->draw_surface) return false;
  // Called directly on a surface of another format, the pixels would not fit.
  if (ctx->draw_surface->format != F::format) return false;
  call.pattern = (ctx->flags & (1u << PGL_LINE_STIPPLE)) ? static_cast<short>(ctx->stipple)
                                                         : static_cast<short>(-1);
  call.dashed = call.pattern != -1;
  // Every dashed call starts its phase afresh, whether or not it draws.
  if (call.dashed) ctx->stipple_phase = 0;
  if (count < 2) return false;
  call.width = ctx->line_width;
  call.box = inset_box(ctx, line_inset(call.width, smooth));
  if (call.box.empty()) return false;
  call.color = F::solid(ctx->color);
  return true;
}

// Segment drawer of one variant; remembers the previous point for the
// blended routines and the last drawn end for the strip's end dot.
template <class F, Variant V>
struct Drawer {
  PGLCTX* ctx;
  const LineCall& call;
  SegmentFn fn = nullptr;
  BlendSegmentFn bfn = nullptr;
  bool drawn = false;
  int px = 0, py = 0;  // previous point (blended) / last drawn end

  Drawer(PGLCTX* c, const LineCall& lc) : ctx(c), call(lc) {
    if (V == kBlend) {
      bfn = lc.dashed ? pick(BlendTables<F>::dlines, lc.width)
                      : pick(BlendTables<F>::rlines, lc.width);
    } else if (V == kSmth) {
      fn =
          lc.dashed ? pick(SmthTables<F>::dlines, lc.width) : pick(SmthTables<F>::rlines, lc.width);
    } else {
      fn = lc.dashed ? pick(PlainTables<F>::dlines, lc.width)
                     : pick(PlainTables<F>::rlines, lc.width);
    }
  }

  void segment(int x0, int y0, int x1, int y1) {
    if (!clip_segment(call.box, x0, y0, x1, y1)) return;
    if (x0 == x1 && y0 == y1) return;
    if (V == kBlend) {
      if (!drawn) {
        px = x0;
        py = y0;
      }
      bfn(x0, y0, x1, y1, px, py, call.width, call.color, call.pattern, ctx);
    } else {
      fn(x0, y0, x1, y1, call.width, call.color, call.pattern, ctx);
    }
    drawn = true;
    px = x1;
    py = y1;
  }
};

template <class F, Variant V>
void draw_lines(PGLCTX* ctx, int count, const short* v) {
  LineCall call;
  if (!begin_call<F>(ctx, count, v, V == kSmth, call)) return;
  Drawer<F, V> d(ctx, call);
  const int rx = ctx->raster_x, ry = ctx->raster_y;
  for (int i = 0; i + 1 < count; i += 2) {
    d.segment(v[2 * i] + rx, v[2 * i + 1] + ry, v[2 * i + 2] + rx, v[2 * i + 3] + ry);
  }
}

template <class F, Variant V>
void draw_poly_line(PGLCTX* ctx, int count, const short* v) {
  LineCall call;
  if (!begin_call<F>(ctx, count, v, V == kSmth, call)) return;
  Drawer<F, V> d(ctx, call);
  const int rx = ctx->raster_x, ry = ctx->raster_y;
  int cx = v[0] + rx, cy = v[1] + ry;
  for (int i = 1; i < count; ++i) {
    const int nx = v[2 * i] + rx, ny = v[2 * i + 1] + ry;
    if (nx == cx && ny == cy) continue;
    d.segment(cx, cy, nx, ny);
    cx = nx;
    cy = ny;
  }
  // Solid anti-aliased strips wider than 2 get a round end.
  if (V == kSmth && !call.dashed && d.drawn && call.width > 2) {
    smooth_dot<F>(ctx->draw_surface, d.px, d.py, call.width,
                  static_cast<typename F::pixel_t>(call.color));
  }
}

}  // namespace
}  // namespace pgl

using pgl::FormatARGB8888;
using pgl::FormatRGB565;

extern "C" {

void Raster_drawLinesToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatRGB565, pgl::kPlain>(c, n, v);
}
void Raster_drawLinesSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatRGB565, pgl::kSmth>(c, n, v);
}
void Raster_drawLinesBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatRGB565, pgl::kBlend>(c, n, v);
}
void Raster_drawPolyLineToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatRGB565, pgl::kPlain>(c, n, v);
}
void Raster_drawPolyLineSmthToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatRGB565, pgl::kSmth>(c, n, v);
}
void Raster_drawPolyLineBlendToRGB565(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatRGB565, pgl::kBlend>(c, n, v);
}

void Raster_drawLinesToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatARGB8888, pgl::kPlain>(c, n, v);
}
void Raster_drawLinesSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatARGB8888, pgl::kSmth>(c, n, v);
}
void Raster_drawLinesBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_lines<FormatARGB8888, pgl::kBlend>(c, n, v);
}
void Raster_drawPolyLineToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatARGB8888, pgl::kPlain>(c, n, v);
}
void Raster_drawPolyLineSmthToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatARGB8888, pgl::kSmth>(c, n, v);
}
void Raster_drawPolyLineBlendToARGB8888(PGLCTX* c, int n, const short* v) {
  pgl::draw_poly_line<FormatARGB8888, pgl::kBlend>(c, n, v);
}

}  // extern "C"
