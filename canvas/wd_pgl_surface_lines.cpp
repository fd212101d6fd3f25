// RGB565 line canvas: wide lines (a hexagon of solid spans between two
// anti-aliased edges), their outlines, and the edge and corner helpers.
#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "canvas/wd_pgl_surface.h"

namespace world_map {

namespace {

// Colour weight wc of n (the rest goes to the destination), with the
// edge's 16.16 weight factor k = 0x10000 / n. Black is stored as 0x0841.
inline uint16_t weigh(uint16_t c, uint16_t p, uint32_t wc, uint32_t n, uint32_t k) {
  const uint32_t wp = n - wc;
  const uint32_t red = ((k * (wc * ((c >> 8) & 0xF8u) + wp * ((p >> 8) & 0xF8u))) >> 8) & 0xF800u;
  const uint32_t green = ((k * (wc * ((c >> 3) & 0xFCu) + wp * ((p >> 3) & 0xFCu))) >> 13) & 0x07E0u;
  const uint32_t blue = ((k * (wc * ((c & 0x1Fu) << 3) + wp * ((p & 0x1Fu) << 3))) & 0xFFFFFFu) >> 19;
  const uint32_t v = red | green | blue;
  return v ? (uint16_t)v : (uint16_t)0x0841;
}

inline uint16_t* at(const wd_inner_draw_context* ctx, int x, int y) {
  return reinterpret_cast<uint16_t*>(ctx->row0 + (intptr_t)y * ctx->stride + (intptr_t)x * 2);
}

// Clip code of a point against the strict inside of the context's bounds.
enum { C_LEFT = 1, C_RIGHT = 2, C_TOP = 4, C_BOTTOM = 8 };
inline int strict_code(const wd_inner_draw_context* ctx, int64_t x, int64_t y) {
  int c = 0;
  if (x <= ctx->clip_min_x) c |= C_LEFT;
  if (x >= ctx->clip_max_x) c |= C_RIGHT;
  if (y <= ctx->clip_min_y) c |= C_TOP;
  if (y >= ctx->clip_max_y) c |= C_BOTTOM;
  return c;
}
inline bool strictly_inside(const wd_inner_draw_context* ctx, int64_t x, int64_t y) {
  return x > ctx->clip_min_x && x < ctx->clip_max_x && y > ctx->clip_min_y && y < ctx->clip_max_y;
}
// At least two pixels inside, so that a pixel and its neighbours are all
// strictly inside.
inline bool deep_inside(const wd_inner_draw_context* ctx, int64_t x, int64_t y) {
  return x > ctx->clip_min_x + 1 && x < ctx->clip_max_x - 1 && y > ctx->clip_min_y + 1 &&
         y < ctx->clip_max_y - 1;
}

// The walk of an anti-aliased edge. Each step straddles the ideal edge
// with a pixel pair across the major axis: the one on the reference side
// is solid, the other blended by its distance. Extra adds the solid pixel's
// neighbour along the major axis on the reference side (tri_bline2).
template <bool Checked, bool Extra>
void walk_edge(wd_inner_draw_context* ctx, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               bool ref_advance, uint16_t colour) {
  const int ystep = y1 >= y0 ? 1 : -1;
  const int64_t dx = x1 - x0, dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const bool horizontal = dx >= dy;
  const int64_t n = horizontal ? dx : dy, m = horizontal ? dy : dx;
  const uint32_t k = n > 0 ? (uint32_t)(0x10000 / n) : 0;
  const int64_t half = n / 2;
  // Minor advance: +y step rows for a mostly horizontal edge, +x for a
  // mostly vertical one.
  const int ax = horizontal ? 0 : 1, ay = horizontal ? ystep : 0;
  // Extra pixel along the major axis on the reference side.
  int ex, ey;
  if (horizontal) {
    ex = ref_advance ? -1 : 1;
    ey = 0;
  } else {
    ex = 0;
    ey = ref_advance ? -ystep : ystep;
  }
  int64_t px = x0, py = y0, e = half;
  bool seen = false;
  for (int64_t i = 0; i <= n; ++i) {
    const int64_t d = half - e;
    const int nsign = d >= 0 ? 1 : -1;
    const int64_t qx = px + nsign * ax, qy = py + nsign * ay;
    const uint32_t ad = (uint32_t)(d >= 0 ? d : -d);
    // The pixel further along the advance is the neighbour when nsign > 0.
    const bool n_solid = (nsign > 0) == ref_advance;
    const int64_t sx = n_solid ? qx : px, sy = n_solid ? qy : py;
    if (!Checked) {
      uint16_t* p = at(ctx, (int)px, (int)py);
      uint16_t* q = at(ctx, (int)qx, (int)qy);
      if (n_solid) {
        *q = colour;
        *p = weigh(colour, *p, (uint32_t)n - ad, (uint32_t)n, k);
      } else {
        *p = colour;
        *q = weigh(colour, *q, ad, (uint32_t)n, k);
      }
      if (Extra) *at(ctx, (int)(sx + ex), (int)(sy + ey)) = colour;
    } else {
      const bool p_in = strictly_inside(ctx, px, py);
      if (!p_in && seen) break;
      seen = seen || p_in;
      if (p_in) {
        uint16_t* p = at(ctx, (int)px, (int)py);
        *p = n_solid ? weigh(colour, *p, (uint32_t)n - ad, (uint32_t)n, k) : colour;
      }
      if (strictly_inside(ctx, qx, qy)) {
        uint16_t* q = at(ctx, (int)qx, (int)qy);
        *q = n_solid ? colour : weigh(colour, *q, ad, (uint32_t)n, k);
      }
      if (Extra && strictly_inside(ctx, sx + ex, sy + ey)) *at(ctx, (int)(sx + ex), (int)(sy + ey)) = colour;
    }
    // Step along the major axis.
    if (horizontal)
      ++px;
    else
      py += ystep;
    e -= m;
    if (e < 0) {
      e += n;
      if (horizontal)
        py += ystep;
      else
        ++px;
    }
  }
}

void bline(wd_inner_draw_context* ctx, int x0i, int y0i, int x1i, int y1i, int x2i, int y2i,
           uint16_t colour, bool extra) {
  if (!ctx || !ctx->row0) return;
  int64_t x0 = x0i, y0 = y0i, x1 = x1i, y1 = y1i;
  const int64_t x2 = x2i, y2 = y2i;
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  int64_t side = (x2 - x1) * (y2 - y0) + (y1 - y2) * (x2 - x0);
  if (y1 < y0) side = -side;
  if (side == 0) return;
  const int c0 = strict_code(ctx, x0, y0), c1 = strict_code(ctx, x1, y1);
  if (c0 & c1) return;
  const int64_t dx = x1 - x0, dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  // side < 0: the reference lies on the side the rows advance to (mostly
  // horizontal edge); side > 0: on the larger-x side (mostly vertical).
  const bool ref_advance = dx >= dy ? side < 0 : side > 0;
  const bool unchecked = deep_inside(ctx, x0, y0) && deep_inside(ctx, x1, y1);
  if (unchecked) {
    if (extra)
      walk_edge<false, true>(ctx, x0, y0, x1, y1, ref_advance, colour);
    else
      walk_edge<false, false>(ctx, x0, y0, x1, y1, ref_advance, colour);
  } else {
    if (extra)
      walk_edge<true, true>(ctx, x0, y0, x1, y1, ref_advance, colour);
    else
      walk_edge<true, false>(ctx, x0, y0, x1, y1, ref_advance, colour);
  }
}

void solid_row(wd_inner_draw_context* ctx, int y, int xa, int xb, uint16_t colour) {
  for (int x = xa; x <= xb; ++x) *at(ctx, x, y) = colour;
}
void solid_column(wd_inner_draw_context* ctx, int x, int ya, int yb, uint16_t colour) {
  if (x < ctx->clip_min_x || x > ctx->clip_max_x) return;
  for (int y = ya; y <= yb; ++y) *at(ctx, x, y) = colour;
}

// One sloped boundary of the hexagon: walks row by row from its start row,
// q pixels a row plus one more whenever the error runs out.
struct Boundary {
  int64_t x, row;
  int64_t e, q, r, n;
  int dir;
  Boundary(int64_t x0, int64_t row0, int64_t run, int64_t rise, int d)
      : x(x0), row(row0), e(rise / 2), q(run / rise), r(run % rise), n(rise), dir(d) {}
  // Moves to row y (>= row) at once.
  void to(int64_t y) {
    const int64_t k = y - row;
    if (k <= 0) return;
    row = y;
    const int64_t dec = k * r;
    int64_t wraps = 0;
    if (dec > e) wraps = (dec - e + n - 1) / n;
    e = e - dec + wraps * n;
    x += dir * (k * q + wraps);
  }
};

}  // namespace

void tri_bline(wd_inner_draw_context* ctx, int x0, int y0, int x1, int y1, int x2, int y2,
               uint16_t colour) {
  bline(ctx, x0, y0, x1, y1, x2, y2, colour, false);
}

void tri_bline2(wd_inner_draw_context* ctx, int x0, int y0, int x1, int y1, int x2, int y2,
                uint16_t colour) {
  bline(ctx, x0, y0, x1, y1, x2, y2, colour, true);
}

// Corner helpers: one row (the top or the bottom edge) and one column (the
// left or the right edge) of a box. A column outside the surface is not
// drawn (its x is clamped only by a drawn row). The bottom row is drawn only
// inside the clip rows; the column's ends are pulled in by first_in and
// last_in rows.
namespace {
void corner_outline(wd_inner_draw_context* ctx, int left, int top, int right, int bottom, bool top_row,
                    bool right_column, int first_in, int last_in, uint16_t colour) {
  if (!ctx || !ctx->row0 || !(top < ctx->clip_max_y && left < ctx->clip_max_x)) return;
  int cx = right_column ? right : left;
  const int row = top_row ? top : bottom;
  const bool row_in = top_row ? ctx->clip_min_y < top : (ctx->clip_min_y < bottom && bottom < ctx->clip_max_y);
  if (row_in) {
    const int xa = std::max(left, ctx->clip_min_x), xb = std::min(right, ctx->clip_max_x);
    if (xa <= xb) {
      solid_row(ctx, row, xa, xb, colour);
      cx = right_column ? xb : xa;
    }
  }
  solid_column(ctx, cx, std::max(top, ctx->clip_min_y) + first_in, std::min(bottom, ctx->clip_max_y) - last_in,
               colour);
}
}  // namespace

void tri_outline_lt(wd_inner_draw_context* ctx, int left, int bottom, int right, int top,
                    uint16_t colour) {
  corner_outline(ctx, left, top, right, bottom, true, false, 1, 1, colour);
}

void tri_outline_rb(wd_inner_draw_context* ctx, int left, int bottom, int right, int top,
                    uint16_t colour) {
  corner_outline(ctx, left, top, right, bottom, false, true, 0, 1, colour);
}

void tri_outline_lb(wd_inner_draw_context* ctx, int left, int top, int right, int bottom,
                    uint16_t colour) {
  corner_outline(ctx, left, top, right, bottom, false, false, 0, 1, colour);
}

void tri_outline_rt(wd_inner_draw_context* ctx, int left, int top, int right, int bottom,
                    uint16_t colour) {
  corner_outline(ctx, left, top, right, bottom, true, true, 1, 0, colour);
}

// ---- wide lines -------------------------------------------------------------

void wd_pgl_surface::fill_box_clamped(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, clip_.x1);
  y0 = std::max(y0, clip_.y1);
  x1 = std::min(x1, clip_.x2);
  y1 = std::min(y1, clip_.y2);
  if (x0 > x1) return;
  for (int y = y0; y <= y1; ++y) hspan(y, x0, x1);
}

void wd_pgl_surface::draw_line(int x0, int y0, int x1, int y1) {
  const int width = ctx_.line_width & 0xFFFF;
  if (width == 1) {
    const short xy[4] = {(short)x0, (short)y0, (short)x1, (short)y1};
    draw_arrays(PGL_LINES, 0, 2, xy);
    return;
  }
  if (width == 0 || !has_target() || clip_.x1 > clip_.x2 || clip_.y1 > clip_.y2) return;
  int xa = (int16_t)x0, ya = (int16_t)y0, xb = (int16_t)x1, yb = (int16_t)y1;
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  // The square [lo, hi] x [lo, hi] is width pixels across.
  const int hi = width / 2;
  const int lo = (width % 2 == 0) ? 1 - hi : -hi;
  const int ymin = std::min(ya, yb), ymax = std::max(ya, yb);
  if (xa + lo >= scissor_.x2 || xb + hi <= scissor_.x1 || ymin + lo >= scissor_.y2 ||
      ymax + hi <= scissor_.y1)
    return;
  if (ya == yb || xa == xb) {
    fill_box_clamped(xa + lo, ymin + lo, xb + hi, ymax + hi);
    return;
  }
  draw_sloped(xa, ya, xb, yb, lo, hi);
}

void wd_pgl_surface::draw_sloped(int xa, int ya, int xb, int yb, int lo, int hi) {
  const int ymin = std::min(ya, yb), ymax = std::max(ya, yb);
  const bool inside = xa + lo >= clip_.x1 && xb + hi <= clip_.x2 && ymin + lo >= clip_.y1 &&
                      ymax + hi <= clip_.y2;
  // Rows drawn by the checked spans: scissor y1 < y <= scissor y2, on the
  // surface.
  const int64_t vy0 = inside ? ymin + lo : (int64_t)clip_.sy1 + 1;
  const int64_t vy1 = inside ? ymax + hi : clip_.y2;
  auto band = [&](int64_t r0, int64_t r1, auto&& left, auto&& right) {
    r0 = std::max(r0, vy0);
    r1 = std::min(r1, vy1);
    for (int64_t y = r0; y <= r1; ++y) {
      int64_t xl = left(y), xr = right(y);
      if (!inside) {
        xl = std::max<int64_t>(xl, clip_.x1);
        xr = std::min<int64_t>(xr, clip_.x2);
      }
      if (xl <= xr) hspan((int)y, (int)xl, (int)xr);
    }
  };
  const int64_t run = (int64_t)xb - xa, rise = ymax - ymin;
  const int64_t left_end = (int64_t)xa + lo, right_end = (int64_t)xb + hi;
  auto fixed = [](int64_t v) { return [v](int64_t) { return v; }; };
  const uint16_t c = ctx_.color;
  if (ya < yb) {
    Boundary R(xa + hi, ya + lo, run, rise, 1);
    Boundary L(xa + lo, ya + hi, run, rise, 1);
    auto r_in = [&](int64_t y) { R.to(y); return R.x - 1; };
    auto l_in = [&](int64_t y) { L.to(y); return L.x + 1; };
    if (ya + hi < yb + lo) {
      band(ya + lo, ya + hi - 1, fixed(left_end), r_in);
      band(ya + hi, yb + lo - 1, l_in, r_in);
      band(yb + lo, yb + hi, l_in, fixed(right_end));
    } else {
      band(ya + lo, yb + lo - 1, fixed(left_end), r_in);
      band(yb + lo, ya + hi - 1, fixed(left_end), fixed(right_end));
      band(ya + hi, yb + hi, l_in, fixed(right_end));
    }
    tri_bline(&ctx_, xa + lo, ya + hi, xb + lo, yb + hi, xa + lo, ya + lo, c);
    tri_bline(&ctx_, xa + hi, ya + lo, xb + hi, yb + lo, xa + lo, ya + lo, c);
  } else {
    Boundary L(xb + lo, yb + lo, run, rise, -1);
    Boundary R(xb + hi, yb + hi, run, rise, -1);
    auto r_in = [&](int64_t y) { R.to(y); return R.x - 1; };
    auto l_in = [&](int64_t y) { L.to(y); return L.x + 1; };
    if (yb + hi < ya + lo) {
      band(yb + lo, yb + hi - 1, l_in, fixed(right_end));
      band(yb + hi, ya + lo - 1, l_in, r_in);
      band(ya + lo, ya + hi, fixed(left_end), r_in);
    } else {
      band(yb + lo, ya + lo - 1, l_in, fixed(right_end));
      band(ya + lo, yb + hi - 1, fixed(left_end), fixed(right_end));
      band(yb + hi, ya + hi, fixed(left_end), r_in);
    }
    tri_bline(&ctx_, xa + lo, ya + lo, xb + lo, yb + lo, xa + lo, ya + hi, c);
    tri_bline(&ctx_, xa + hi, ya + hi, xb + hi, yb + hi, xa + lo, ya + hi, c);
  }
}

void wd_pgl_surface::draw_outline(int x0, int y0, int x1, int y1) {
  const int width = ctx_.line_width & 0xFFFF;
  if (width == 0 || !has_target()) return;
  int xa = (int16_t)x0, ya = (int16_t)y0, xb = (int16_t)x1, yb = (int16_t)y1;
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int hi = width / 2;
  const int lo = (width % 2 == 0) ? 1 - hi : -hi;
  const uint16_t c = ctx_.color;
  if (ya == yb) {
    tri_outline_lb(&ctx_, xa + lo, ya + lo, xb + hi, ya + hi, c);
    tri_outline_rt(&ctx_, xa + lo, ya + lo, xb + hi, ya + hi, c);
  } else if (xa == xb) {
    if (ya > yb) {
      tri_outline_lb(&ctx_, xa + lo, yb + lo, xa + hi, ya + hi, c);
      tri_outline_rt(&ctx_, xa + lo, yb + lo, xa + hi, ya + hi, c);
    } else {
      tri_outline_lt(&ctx_, xa + lo, yb + hi, xa + hi, ya + lo, c);
      tri_outline_rb(&ctx_, xa + lo, yb + hi, xa + hi, ya + lo, c);
    }
  } else if (ya < yb) {
    tri_outline_lt(&ctx_, xa + lo, ya + hi, xa + hi, ya + lo, c);
    tri_outline_rb(&ctx_, xb + lo, yb + hi, xb + hi, yb + lo, c);
    tri_bline2(&ctx_, xa + lo, ya + hi, xb + lo, yb + hi, xa + lo, ya + lo, c);
    tri_bline2(&ctx_, xa + hi, ya + lo, xb + hi, yb + lo, xa + lo, ya + lo, c);
  } else {
    tri_outline_lb(&ctx_, xa + lo, ya + lo, xa + hi, ya + hi, c);
    tri_outline_rt(&ctx_, xb + lo, yb + lo, xb + hi, yb + hi, c);
    tri_bline2(&ctx_, xa + lo, ya + lo, xb + lo, yb + lo, xa + lo, ya + hi, c);
    tri_bline2(&ctx_, xa + hi, ya + hi, xb + hi, yb + hi, xa + lo, ya + hi, c);
  }
}

}  // namespace world_map
