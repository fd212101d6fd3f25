// RGB565 line canvas for the host: one software-renderer context and one
// surface over an RGB565 buffer, the renderer's state and drawing calls
// forwarded to them, and the canvas's own drawing straight into the rows:
// wide lines with anti-aliased long edges (draw_line), their outlines,
// anti-aliased wide lines with pointed caps (draw_bresenham_line),
// rectangles; two label occupancy grids (current and previous frame) and
// line clipping helpers. Nothing inside the library calls it.
//
// Call order:
//   wd_pgl_surface c;                 needs pglInit for the renderer side (the
//                                     engine's start-up does it); without it
//                                     the forwarding calls do nothing and the
//                                     canvas's own drawing still works
//   c.create_surface(PF_R5G6B5, w, h, pixels_or_null, stride)
//   c.color(...), c.line_width(...), c.scissor(...), draw calls, any order
//   destroy the canvas before pglUninit and before freeing a lent buffer.
//
// Degenerate input: before a surface exists, and for a refused one, the own
// drawing calls draw nothing. Whatever the coordinates, widths and scissor
// box, no call writes outside the surface's pixels (the scissor box is
// intersected with the surface where the canvas draws by itself).
// Coordinates are pixels in the signed 16-bit range: the line calls take
// their ends as 16-bit values.
//
// Threads: none; one host thread uses a canvas at a time.
#pragma once

#include <stdint.h>

#include <agg_basics.h>

#include <worldmap/export.h>
#include <worldmap/pgl.h>
#include "ground/wd_stance.h"

namespace world_map {

// Rectangles {x1, y1, x2, y2} (left, top, right, bottom) of the canvas are
// AGG's own rectangle type.
template <class T>
using rect_base = agg::rect_base<T>;

// A segment, clipped in place by the filter operations.
struct Line_t {
  int32_t x0, y0, x1, y1;
};

// Target of the canvas's own pixel code and of the edge helpers; all zero
// after construction. Pixel (x, y) is the 16-bit word at row0 + y * stride +
// x * 2 (row0 is the highest address's row start for a negative stride).
struct wd_inner_draw_context {
  void* pixels;
  int32_t stride;  // signed bytes
  int32_t width;
  int32_t height;
  int32_t bytes_per_pixel;  // 2
  uint8_t* row0;
  uint16_t color;  // RGB565
  int32_t clip_min_x, clip_min_y;  // 0
  int32_t clip_max_x, clip_max_y;  // width - 1, height - 1
  int32_t line_width;              // 16-bit value
};

class WM_EXPORT wd_pgl_surface {
 public:
  // Direction in which a pointed cap grows from a line end.
  enum enCapAzimuth {
    CAP_NONE = 0,
    CAP_SMALLER_X = 1,
    CAP_LARGER_X = 2,
    CAP_SMALLER_Y = 3,
    CAP_LARGER_Y = 4
  };

  wd_pgl_surface();
  ~wd_pgl_surface();
  wd_pgl_surface(const wd_pgl_surface&) = delete;
  wd_pgl_surface& operator=(const wd_pgl_surface&) = delete;

  // format must be PF_R5G6B5; width and height 1 to 65535; stride the signed
  // row pitch in bytes, even, |stride| >= width * 2. Without pixels the
  // canvas allocates |stride| * height bytes itself. A second call replaces
  // the surface (the earlier own buffer is freed, the earlier surface
  // deleted). Results: 0 ready; 1 the canvas draws by itself but the renderer
  // gave no surface (no pool, or the pool is full), so the forwarding calls
  // draw nothing; -1 refused (bad arguments or no memory), nothing changed.
  int create_surface(PGLPFMT format, int width, int height, const void* pixels, int stride);
  // Fills the draw context; clip maxima width - 1 and height - 1; the row-0
  // address only when pixels is not null.
  void init_inner_draw_context(void* pixels, int width, int height, int stride,
                               int bytes_per_pixel);

  PGLSURFACE* get_pgl_surface() { return surface_; }
  int surface_width() const { return width_; }
  int surface_height() const { return height_; }
  // The pixels are the own buffer if there is one, else the caller's. Null
  // outputs are skipped.
  void surface_info(char** pixels, int* width, int* height, int* stride, PGLPFMT* format);
  void createEGLSurface() { window_surface_ = true; }
  void destroyEGLSurface() { window_surface_ = false; }
  void MakeCurrent(bool) {}
  void valid(bool v) { valid_ = v; }
  bool is_valid() const { return valid_; }

  // Forwarded to the renderer; nothing without a context.
  void clear(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
  void enable(unsigned int cap);
  void disable(unsigned int cap);
  void line_stipple(int factor, unsigned short pattern);
  void bind_draw_surface(void* surface);
  void bind_texture(void* surface);
  void draw_pixels(unsigned short width, unsigned short height, PGLPFMT kind, const void* pixels);
  void draw_arrays(int mode, int first, int count, const short* xy);
  void raster_pos(short x, short y);
  // Nothing when the source is null or has no surface.
  void draw_surface(short x, short y, wd_pgl_surface* source, short sx, short sy, short w,
                    short h);

  // State both sides keep: the renderer's (when there is a context) and the
  // canvas's own.
  void color(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
  void set_draw_line_color(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    color(r, g, b, a);
  }
  void line_width(unsigned short width);
  void set_draw_line_width(unsigned short width) { ctx_.line_width = width; }
  // The scissor rectangle {x, y, x + w, y + h} (sums saturate to int).
  void scissor(int x, int y, int w, int h);
  rect_base<int> clip_rect() const { return scissor_; }
  // 1 when x1 <= x <= x2 and y1 <= y <= y2.
  int hit_test(int x, int y) const;

  // Occupancy grids (out of line: the grid class is not exported): the
  // current frame's and (the _pre forms) the previous frame's. Results of the checks: 0 free, -1 occupied, -2 off the grid.
  void stance_init(int w, int h);
  void stance_init_pre(int w, int h);
  int stance_check(int x1, int y1, int x2, int y2);
  int stance_check_pre(int x1, int y1, int x2, int y2);
  void stance_do(int x1, int y1, int x2, int y2);
  void stance_do_pre(int x1, int y1, int x2, int y2);
  // The previous-frame grid becomes a copy of the current one (its size
  // included).
  void stance_copy_to_pre();
  // Each rectangle widened by 5 pixels on every side, in order; the first
  // non-zero result, or 0 (also for a count of 0 or null rectangles).
  int stance_check_rects(agg::rect_base<int>* rects, int count);
  int stance_check_rects_pre(agg::rect_base<int>* rects, int count);

  // Line clipping against the model filter rectangle or a given one. The
  // filters return 0 inside, -1 outside, else the crossed sides (1 left,
  // 2 top, 4 right, 8 bottom) plus 0x10 when dx >= 0 and 0x20 when dy >= 0.
  // The clips take flags -1 (run the filter first; its 0 or -1 is returned)
  // or a filter result, move the crossing ends onto the rectangle and return
  // 1 | 2 for the ends moved, or -1 when an end is still outside.
  void init_model_filter(rect_base<int> rect) { model_filter_ = rect; }
  int model_line_filter(Line_t* line) { return graph_line_filter(line, model_filter_); }
  int model_line_clip(Line_t* line, int flags) { return graph_line_clip(line, model_filter_, flags); }
  int graph_line_filter(Line_t* line, rect_base<int>& rect);
  int graph_line_clip(Line_t* line, rect_base<int>& rect, int flags);

  // The canvas's own drawing, in its own colour and width.
  // Width 1 goes to the renderer (its colour, width and modes); width 0 draws
  // nothing; wider lines are the segment swept by a width x width square,
  // the two long edges anti-aliased.
  void draw_line(int x0, int y0, int x1, int y1);
  // The outline of the draw_line shape, 1 pixel, clipped to the surface.
  void draw_outline(int x0, int y0, int x1, int y1);
  // Rows y0 and y1 and columns x0 and x1 of a rectangle.
  void draw_rect(int x0, int y0, int x1, int y1);
  // x0 <= x < x1, y0 <= y < y1, strictly inside the scissor rectangle.
  void fill_rect(int x0, int y0, int x1, int y1);
  // An anti-aliased wide line with pointed caps; every pixel it writes lies
  // strictly inside the scissor rectangle.
  void draw_bresenham_line(int x0, int y0, int x1, int y1);
  // Spans and caps of draw_bresenham_line: span {first, second} with the
  // alphas of its two end pixels. All return 0.
  int render_hline(int y, int* span, unsigned char* alpha);
  int render_vline(int x, int* span, unsigned char* alpha);
  int render_cap(int x, int y, int* span, unsigned char* alpha, enCapAzimuth direction);

  // The draw context (for the edge helpers and tests).
  wd_inner_draw_context* inner_draw_context() { return &ctx_; }

 private:
  // Bounds the own drawing keeps to: the scissor rectangle intersected with
  // the surface, in the two forms the operations read it.
  struct Clip {
    // Inclusive: [x1, x2] x [y1, y2]; empty when x1 > x2 or y1 > y2.
    int x1, y1, x2, y2;
    // Strict: sx1 < x < sx2, sy1 < y < sy2.
    int sx1, sy1, sx2, sy2;
  };
  void update_clip();
  void release_surface();
  bool has_target() const { return ctx_.row0 != nullptr; }
  uint16_t* pixel(int x, int y) const {
    return reinterpret_cast<uint16_t*>(ctx_.row0 + (intptr_t)y * ctx_.stride + (intptr_t)x * 2);
  }
  void hspan(int y, int x0, int x1);  // solid, inclusive, unchecked
  void fill_box_clamped(int x0, int y0, int x1, int y1);
  void draw_sloped(int xa, int ya, int xb, int yb, int lo, int hi);
  int lo_of(int c) const;
  int hi_of(int c) const;

  // Fields in this order.
  PGLCTX* context_ = nullptr;
  PGLSURFACE* surface_ = nullptr;
  unsigned char* own_pixels_ = nullptr;
  unsigned char* caller_pixels_ = nullptr;
  int32_t stride_ = 0;
  int32_t width_ = 0, height_ = 0;
  bool valid_ = false;
  PGLPFMT format_ = PF_NONE;
  wd_stance_check stance_;
  wd_stance_check stance_pre_;
  rect_base<int> model_filter_{0, 0, 0, 0};
  rect_base<int> scissor_{0, 0, 0, 0};
  wd_inner_draw_context ctx_{};
  bool window_surface_ = false;
  // Bookkeeping of this build.
  Clip clip_{0, 0, -1, -1, 0, 0, 0, 0};
};

// File-level edge helpers over a draw context, clipped to its bounds.
// An anti-aliased edge from (x0, y0) to (x1, y1) whose pixels on the side of
// the reference point (x2, y2) are solid; never on the outermost rows and
// columns of the surface.
void tri_bline(wd_inner_draw_context* ctx, int x0, int y0, int x1, int y1, int x2, int y2,
               uint16_t colour);
// The same with one more solid pixel per step on the reference side.
void tri_bline2(wd_inner_draw_context* ctx, int x0, int y0, int x1, int y1, int x2, int y2,
                uint16_t colour);
// 1-pixel corner outlines of a box (note the argument orders).
void tri_outline_lt(wd_inner_draw_context* ctx, int left, int bottom, int right, int top,
                    uint16_t colour);
void tri_outline_rb(wd_inner_draw_context* ctx, int left, int bottom, int right, int top,
                    uint16_t colour);
void tri_outline_lb(wd_inner_draw_context* ctx, int left, int top, int right, int bottom,
                    uint16_t colour);
void tri_outline_rt(wd_inner_draw_context* ctx, int left, int top, int right, int bottom,
                    uint16_t colour);

// Coverage alphas of one step of draw_bresenham_line: e the error, n the
// major extent (> 0).
void return_alpha(int e, int n, unsigned char* a, unsigned char* b);
// Blends colour into the 16-bit pixel at the address with weight
// (alpha >> 3) / 32 (alpha 0 leaves it, 255 gives 31/32).
void CUAlphaBlend(wd_inner_draw_context* ctx, intptr_t pixel_address, unsigned char alpha,
                  unsigned short colour);

// Kept for the host; both do nothing.
WM_EXPORT void wd_pgl_init();
WM_EXPORT void wd_pgl_uninit();

}  // namespace world_map
