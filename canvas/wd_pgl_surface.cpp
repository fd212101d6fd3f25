// RGB565 line canvas: surface, forwarding to the renderer, shared state,
// occupancy grids, line filters and rectangles.
#include "canvas/wd_pgl_surface.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

namespace world_map {

namespace {

// Callers add in 64 bits and narrow here, so a box near the int limits is cut at the limit instead
// of wrapping to the opposite side.
int saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int)v;
}

// Keeps the top 5, 6 and 5 bits of the channels: (255, 128, 0) becomes 0xFC00.
uint16_t pack565(unsigned r, unsigned g, unsigned b) {
  return (uint16_t)(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
}

// Outcode bits of the filter.
enum { OUT_RIGHT = 1, OUT_BOTTOM = 2, OUT_LEFT = 4, OUT_TOP = 8 };
// Crossing bits of its result.
enum { CROSS_LEFT = 1, CROSS_TOP = 2, CROSS_RIGHT = 4, CROSS_BOTTOM = 8, DX_POS = 0x10, DY_POS = 0x20 };

// Points on the edges count as inside. These bits are numbered differently from the CROSS bits, so
// the two sets must not be mixed.
int outcode(int x, int y, const rect_base<int>& r) {
  int c = 0;
  if (x > r.x2) c |= OUT_RIGHT;
  if (y > r.y2) c |= OUT_BOTTOM;
  if (x < r.x1) c |= OUT_LEFT;
  if (y < r.y1) c |= OUT_TOP;
  return c;
}

int sign(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

void wd_pgl_init() {}
void wd_pgl_uninit() {}

wd_pgl_surface::wd_pgl_surface() {
  // A refused context leaves the field null; the renderer side then does
  // nothing.
  if (pglCreateCtx(&context_) != 0) context_ = nullptr;
}

// The surface goes first, while the context it may be bound to still exists.
wd_pgl_surface::~wd_pgl_surface() {
  release_surface();
  if (context_) pglDeleteCtx(context_);
}

// Frees only memory the canvas allocated; a lent buffer is merely forgotten. The draw context
// still holds the old address afterwards, so create_surface refills it right after calling this.
void wd_pgl_surface::release_surface() {
  // Deleting the surface also unbinds it from the context.
  if (surface_) pglDeleteSurface(surface_);
  surface_ = nullptr;
  free(own_pixels_);
  own_pixels_ = nullptr;
  caller_pixels_ = nullptr;
}

int wd_pgl_surface::create_surface(PGLPFMT format, int width, int height, const void* pixels,
                                   int stride) {
  // The own drawing writes 16-bit RGB565 words, so the renderer must see the
  // same format and a pitch that holds a row of them.
  if (format != PF_R5G6B5) return -1;
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return -1;
  // Widened before negation, because the lowest int has no positive counterpart.
  const int64_t pitch = stride < 0 ? -(int64_t)stride : stride;
  if (pitch < (int64_t)width * 2 || (pitch & 1) != 0) return -1;
  // Pixels are accessed as 16-bit words, so a lent buffer must start on an even address.
  if (pixels && ((uintptr_t)pixels & 1) != 0) return -1;
  unsigned char* own = nullptr;
  // The new buffer is allocated before the old one is released, so running out of memory leaves
  // the present surface usable.
  if (!pixels) {
    const uint64_t bytes = (uint64_t)pitch * (uint64_t)height;
    if (bytes > SIZE_MAX) return -1;
    own = static_cast<unsigned char*>(malloc((size_t)bytes));
    if (!own) return -1;
  }
  release_surface();
  own_pixels_ = own;
  caller_pixels_ = own ? nullptr : static_cast<unsigned char*>(const_cast<void*>(pixels));
  unsigned char* buffer = own ? own : caller_pixels_;
  // Set up before the renderer is asked for its surface and independent of its answer; this is
  // what lets the canvas draw by itself when the result is 1.
  init_inner_draw_context(buffer, width, height, stride, 2);
  PGLSURFACE* s = nullptr;
  if (pglCreateSurface(&s, format, width, height, buffer, stride) != 0) s = nullptr;
  surface_ = s;
  if (context_ && surface_) pglBindDrawSurface(context_, surface_);
  width_ = width;
  height_ = height;
  stride_ = stride;
  format_ = format;
  // The right and bottom edges are width and height, not the last pixel. The strict clip form
  // therefore still reaches column width - 1 and row height - 1.
  scissor_ = rect_base<int>(0, 0, width, height);
  // Needed again although init_inner_draw_context already did it: that call still saw the scissor
  // box of the previous surface.
  update_clip();
  return surface_ ? 0 : 1;
}

// Does not check its arguments and leaves colour and line width as they were, so both survive a
// change of surface.
void wd_pgl_surface::init_inner_draw_context(void* pixels, int width, int height, int stride,
                                             int bytes_per_pixel) {
  ctx_.pixels = pixels;
  ctx_.width = width;
  ctx_.height = height;
  ctx_.stride = stride;
  ctx_.bytes_per_pixel = bytes_per_pixel;
  ctx_.clip_min_x = 0;
  ctx_.clip_min_y = 0;
  ctx_.clip_max_x = width - 1;
  ctx_.clip_max_y = height - 1;
  ctx_.row0 = nullptr;
  if (pixels) {
    ctx_.row0 = static_cast<uint8_t*>(pixels);
    // Moves row 0 to the highest row start. With stride -200 and height 3 it lies at pixels + 400,
    // and row 2 lands on pixels.
    if (stride < 0) ctx_.row0 -= (intptr_t)stride * (height - 1);
  }
  update_clip();
}

void wd_pgl_surface::surface_info(char** pixels, int* width, int* height, int* stride,
                                  PGLPFMT* format) {
  if (pixels) *pixels = reinterpret_cast<char*>(own_pixels_ ? own_pixels_ : caller_pixels_);
  if (width) *width = width_;
  if (height) *height = height_;
  if (stride) *stride = stride_;
  if (format) *format = format_;
}

// ---- forwarding -------------------------------------------------------------

void wd_pgl_surface::clear(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  if (context_) pglClear(context_, r, g, b, a);
}
void wd_pgl_surface::enable(unsigned int cap) {
  if (context_) pglEnable(context_, (int)cap);
}
void wd_pgl_surface::disable(unsigned int cap) {
  if (context_) pglDisable(context_, (int)cap);
}
void wd_pgl_surface::line_stipple(int factor, unsigned short pattern) {
  if (context_) pglLineStipple(context_, factor, pattern);
}
// Redirects the renderer only. The canvas's own drawing keeps writing to the buffer in its draw
// context.
void wd_pgl_surface::bind_draw_surface(void* surface) {
  if (context_) pglBindDrawSurface(context_, static_cast<PGLSURFACE*>(surface));
}
void wd_pgl_surface::bind_texture(void* surface) {
  if (context_) pglBindTexture(context_, static_cast<PGLSURFACE*>(surface));
}
void wd_pgl_surface::draw_pixels(unsigned short width, unsigned short height, PGLPFMT kind,
                                 const void* pixels) {
  if (context_) pglDrawPixels(context_, width, height, kind, pixels);
}
void wd_pgl_surface::draw_arrays(int mode, int first, int count, const short* xy) {
  if (context_) pglDrawArrays(context_, mode, first, count, xy);
}
void wd_pgl_surface::raster_pos(short x, short y) {
  if (context_) pglRasterPos(context_, x, y);
}
void wd_pgl_surface::draw_surface(short x, short y, wd_pgl_surface* source, short sx, short sy,
                                  short w, short h) {
  if (!context_ || !source || !source->surface_) return;
  pglDrawSurface(context_, x, y, source->surface_, sx, sy, w, h);
}

// ---- shared state -----------------------------------------------------------

void wd_pgl_surface::color(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  if (context_) pglColor(context_, r, g, b, a);
  ctx_.color = pack565(r, g, b);
}

// Sets both widths, unlike set_draw_line_width, which changes only the canvas's own.
void wd_pgl_surface::line_width(unsigned short width) {
  if (context_) pglLineWidth(context_, width);
  ctx_.line_width = width;
}

// The own clip is cut to the surface in update_clip, while the renderer receives the box as given.
void wd_pgl_surface::scissor(int x, int y, int w, int h) {
  scissor_ = rect_base<int>(x, y, saturate((int64_t)x + w), saturate((int64_t)y + h));
  update_clip();
  if (context_) pglScissor(context_, x, y, w, h);
}

// Tests the scissor box as set, not cut to the surface. Both edges count: x = 10 with w = 5
// accepts the six columns 10 to 15.
int wd_pgl_surface::hit_test(int x, int y) const {
  return x >= scissor_.x1 && x <= scissor_.x2 && y >= scissor_.y1 && y <= scissor_.y2;
}

// Derives both clip forms from the scissor box and the surface size. It must run after either
// changes, since the rectangle drawing relies on these bounds alone to stay inside the buffer.
void wd_pgl_surface::update_clip() {
  if (!ctx_.row0 || ctx_.width <= 0 || ctx_.height <= 0) {
    // Both forms are empty here: the inclusive one has 0 > -1, and no x satisfies 0 < x < 0.
    clip_ = Clip{0, 0, -1, -1, 0, 0, 0, 0};
    return;
  }
  const int w = ctx_.width, h = ctx_.height;
  clip_.x1 = std::max(scissor_.x1, 0);
  clip_.y1 = std::max(scissor_.y1, 0);
  clip_.x2 = std::min(scissor_.x2, w - 1);
  clip_.y2 = std::min(scissor_.y2, h - 1);
  // The strict limits may lie one pixel outside the surface, at -1 and w, so that columns 0 and w
  // - 1 remain reachable. A scissor from 10 to 20 gives 10 to 20 inclusive but 11 to 19 strict.
  clip_.sx1 = std::max(scissor_.x1, -1);
  clip_.sy1 = std::max(scissor_.y1, -1);
  clip_.sx2 = std::min(scissor_.x2, w);
  clip_.sy2 = std::min(scissor_.y2, h);
}

// ---- grids ------------------------------------------------------------------

namespace {
// Stops at the first rectangle that is not free, so its result does not tell whether later ones
// are occupied or off the grid.
int check_rects(const wd_stance_check& grid, const agg::rect_base<int>* rects, int count) {
  if (!rects) return 0;
  for (int i = 0; i < count; ++i) {
    const agg::rect_base<int>& r = rects[i];
    const int v = grid.stance_check(saturate((int64_t)r.x1 - 5), saturate((int64_t)r.y1 - 5),
                                    saturate((int64_t)r.x2 + 5), saturate((int64_t)r.y2 + 5));
    if (v != 0) return v;
  }
  return 0;
}
}  // namespace

void wd_pgl_surface::stance_init(int w, int h) { stance_.init(w, h); }
void wd_pgl_surface::stance_init_pre(int w, int h) { stance_pre_.init(w, h); }
int wd_pgl_surface::stance_check(int x1, int y1, int x2, int y2) {
  return stance_.stance_check(x1, y1, x2, y2);
}
int wd_pgl_surface::stance_check_pre(int x1, int y1, int x2, int y2) {
  return stance_pre_.stance_check(x1, y1, x2, y2);
}
void wd_pgl_surface::stance_do(int x1, int y1, int x2, int y2) { stance_.stance_do(x1, y1, x2, y2); }
void wd_pgl_surface::stance_do_pre(int x1, int y1, int x2, int y2) {
  stance_pre_.stance_do(x1, y1, x2, y2);
}
void wd_pgl_surface::stance_copy_to_pre() { stance_pre_.copy_from(stance_); }

int wd_pgl_surface::stance_check_rects(agg::rect_base<int>* rects, int count) {
  return check_rects(stance_, rects, count);
}
int wd_pgl_surface::stance_check_rects_pre(agg::rect_base<int>* rects, int count) {
  return check_rects(stance_pre_, rects, count);
}

// ---- line filters -----------------------------------------------------------

int wd_pgl_surface::graph_line_filter(Line_t* line, rect_base<int>& r) {
  if (!line) return -1;
  const int c0 = outcode(line->x0, line->y0, r);
  const int c1 = outcode(line->x1, line->y1, r);
  if ((c0 | c1) == 0) return 0;
  // Both ends lie beyond the same side, so the segment cannot reach the rectangle.
  if (c0 & c1) return -1;
  const int64_t x0 = line->x0, y0 = line->y0;
  const int64_t dx = (int64_t)line->x1 - x0, dy = (int64_t)line->y1 - y0;
  // Side of each corner relative to the line through the segment.
  auto s = [&](int64_t cx, int64_t cy) { return sign((cy - y0) * dx - (cx - x0) * dy); };
  // Each value is the sign of a cross product: 0 means the line runs exactly through that corner.
  const int tl = s(r.x1, r.y1), tr = s(r.x2, r.y1), bl = s(r.x1, r.y2), br = s(r.x2, r.y2);
  // Differing signs mean the line separates the two corners; a zero counts as a crossing too, so
  // touching a corner is enough.
  auto crosses = [](int a, int b) { return a * b <= 0; };
  const int c = c0 | c1;
  int bits = 0;
  // Only sides that an end lies beyond are tested. For the rectangle 0, 0, 10, 10 and the line
  // (-5, 5) to (15, 5), left and right are crossed, giving 1 + 4 + 0x10 + 0x20 = 0x35.
  if ((c & OUT_LEFT) && crosses(tl, bl)) bits |= CROSS_LEFT;
  if ((c & OUT_TOP) && crosses(tl, tr)) bits |= CROSS_TOP;
  if ((c & OUT_RIGHT) && crosses(tr, br)) bits |= CROSS_RIGHT;
  if ((c & OUT_BOTTOM) && crosses(bl, br)) bits |= CROSS_BOTTOM;
  // The ends are outside on different sides, but the line passes by a corner without entering.
  if (bits == 0) return -1;
  if (dx >= 0) bits |= DX_POS;
  if (dy >= 0) bits |= DY_POS;
  return bits;
}

// Moves ends in place using the crossing and direction bits. Flags other than -1 are used
// unchecked, so they must come from the filter run on this same line and rectangle.
int wd_pgl_surface::graph_line_clip(Line_t* line, rect_base<int>& r, int flags) {
  if (!line) return -1;
  if (flags == -1) {
    flags = graph_line_filter(line, r);
    if (flags == -1 || flags == 0) return flags;
  }
  // The original ends are copied first, so every intersection is computed on the unclipped line
  // even after one end has moved.
  const int64_t x0 = line->x0, y0 = line->y0;
  const int64_t dx = (int64_t)line->x1 - x0, dy = (int64_t)line->y1 - y0;
  int moved = 0;
  // Multiplies before dividing to keep precision; the offset from the first end is truncated
  // toward zero.
  auto at_x = [&](int64_t x) { return (int32_t)(y0 + (x - x0) * dy / dx); };
  auto at_y = [&](int64_t y) { return (int32_t)(x0 + (y - y0) * dx / dy); };
  // An axis without extent crosses no side of that axis.
  if (dx != 0) {
    const bool pos = (flags & DX_POS) != 0;
    if (flags & CROSS_LEFT) {
      // With dx >= 0 the first end is the left one, otherwise the second. Line (-10, 0) to (10,
      // 10) against 0, 0, 10, 10 moves its first end to (0, 5), and the result is 1.
      int32_t* px = pos ? &line->x0 : &line->x1;
      int32_t* py = pos ? &line->y0 : &line->y1;
      *py = at_x(r.x1);
      *px = r.x1;
      moved |= pos ? 1 : 2;
    }
    if (flags & CROSS_RIGHT) {
      int32_t* px = pos ? &line->x1 : &line->x0;
      int32_t* py = pos ? &line->y1 : &line->y0;
      *py = at_x(r.x2);
      *px = r.x2;
      moved |= pos ? 2 : 1;
    }
  }
  if (dy != 0) {
    const bool pos = (flags & DY_POS) != 0;
    // A line through a corner can set two bits for one end; both steps then yield that same
    // corner.
    if (flags & CROSS_TOP) {
      int32_t* px = pos ? &line->x0 : &line->x1;
      int32_t* py = pos ? &line->y0 : &line->y1;
      *px = at_y(r.y1);
      *py = r.y1;
      moved |= pos ? 1 : 2;
    }
    if (flags & CROSS_BOTTOM) {
      int32_t* px = pos ? &line->x1 : &line->x0;
      int32_t* py = pos ? &line->y1 : &line->y0;
      *px = at_y(r.y2);
      *py = r.y2;
      moved |= pos ? 2 : 1;
    }
  }
  // Ends may already have been rewritten when this returns -1, so the caller must not take the
  // line as unchanged.
  if (outcode(line->x0, line->y0, r) || outcode(line->x1, line->y1, r)) return -1;
  return moved;
}

// ---- rectangles -------------------------------------------------------------

void wd_pgl_surface::hspan(int y, int x0, int x1) {
  uint16_t* p = pixel(x0, y);
  const uint16_t c = ctx_.color;
  for (int x = x0; x <= x1; ++x) *p++ = c;
}

// For (10, 10) to (20, 15) the rows 10 and 15 span columns 10 to 20, and the columns 10 and 20
// span rows 10 to 14.
void wd_pgl_surface::draw_rect(int x0, int y0, int x1, int y1) {
  if (!has_target()) return;
  // Rows: scissor y1 <= y < scissor y2, columns strictly inside.
  const int rx0 = std::max(x0, clip_.sx1 + 1), rx1 = std::min(x1, clip_.sx2 - 1);
  if (x1 >= x0 && rx0 <= rx1) {
    const int ys[2] = {y0, y1};
    for (int i = 0; i < 2; ++i) {
      // A rectangle one row high has a single row to draw.
      if (i == 1 && y1 == y0) break;
      const int y = ys[i];
      if (y >= clip_.y1 && y < clip_.sy2) hspan(y, rx0, rx1);
    }
  }
  // Columns: scissor x1 <= x < scissor x2, over rows y0 .. y1 - 1 strictly
  // inside.
  const int cy0 = std::max(y0, clip_.sy1 + 1), cy1 = std::min(y1 - 1, clip_.sy2 - 1);
  if (y1 > y0 && cy0 <= cy1) {
    const int xs[2] = {x0, x1};
    for (int i = 0; i < 2; ++i) {
      if (i == 1 && x1 == x0) break;
      const int x = xs[i];
      // Each column is tested on its own, so one side can still be drawn when the other is clipped
      // away.
      if (x < clip_.x1 || x >= clip_.sx2) continue;
      for (int y = cy0; y <= cy1; ++y) *pixel(x, y) = ctx_.color;
    }
  }
}

void wd_pgl_surface::fill_rect(int x0, int y0, int x1, int y1) {
  if (!has_target()) return;
  // The right edge is lowered in 64 bits, so the lowest int does not wrap. With scissor 0, 0, 100,
  // 50, filling 0, 0, 10, 10 writes columns and rows 1 to 9.
  const int fx0 = std::max(x0, clip_.sx1 + 1), fx1 = std::min((int64_t)x1 - 1, (int64_t)clip_.sx2 - 1);
  const int fy0 = std::max(y0, clip_.sy1 + 1), fy1 = std::min((int64_t)y1 - 1, (int64_t)clip_.sy2 - 1);
  // Also catches reversed or empty rectangles and an empty clip, so hspan gets only valid spans.
  if (fx0 > fx1 || fy0 > fy1) return;
  for (int y = fy0; y <= fy1; ++y) hspan(y, fx0, fx1);
}

}  // namespace world_map
