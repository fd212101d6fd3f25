// RGB565 line canvas: anti-aliased wide lines with pointed caps. One span
// across the line per step along its major axis, its two end pixels blended
// by coverage and the inside solid; two walkers step from the ends towards
// each other; each end closes with a cap that narrows one pixel a side per
// step. Every pixel written lies strictly inside the scissor rectangle (and
// on the surface).
#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "canvas/wd_pgl_surface.h"

namespace world_map {

namespace {
constexpr uint32_t kSpread = 0x07E0F81Fu;  // red and blue low, green high
}

void CUAlphaBlend(wd_inner_draw_context*, intptr_t pixel_address, unsigned char alpha,
                  unsigned short colour) {
  uint16_t* p = reinterpret_cast<uint16_t*>(pixel_address);
  const uint32_t s = (colour | ((uint32_t)colour << 16)) & kSpread;
  const uint32_t d = (*p | ((uint32_t)*p << 16)) & kSpread;
  // Unsigned wrap-around gives the bits the mask keeps of the signed form.
  const uint32_t r = (d + (((s - d) * (uint32_t)(alpha >> 3)) >> 5)) & kSpread;
  *p = (uint16_t)(r | (r >> 16));
}

void return_alpha(int e, int n, unsigned char* a, unsigned char* b) {
  if (n <= 0) {
    *a = 0;
    *b = 255;
    return;
  }
  const int64_t E = e < 0 ? -(int64_t)e : e;
  const int64_t rest = (int64_t)n - E;
  const unsigned char ae = (unsigned char)(((E * 0xFF00) / n) >> 8);
  const unsigned char ar = (unsigned char)((((rest < 0 ? -rest : rest) * 256 * 255) / n) >> 8);
  if (e >= 0) {
    *a = ae;
    *b = ar;
  } else {
    *a = ar;
    *b = ae;
  }
}

int wd_pgl_surface::lo_of(int c) const {
  return (int)(((int64_t)c * 256 - (int64_t)(ctx_.line_width & 0xFFFF) * 128) >> 8);
}
int wd_pgl_surface::hi_of(int c) const {
  return (int)(((int64_t)c * 256 + (int64_t)(ctx_.line_width & 0xFFFF) * 128) >> 8);
}

int wd_pgl_surface::render_hline(int y, int* span, unsigned char* alpha) {
  if (!has_target() || !span || !alpha) return 0;
  if (!(y > clip_.sy1 && y < clip_.sy2)) return 0;
  const uint16_t c = ctx_.color;
  for (int i = 0; i < 2; ++i) {
    const int x = span[i];
    if (x > clip_.sx1 && x < clip_.sx2) CUAlphaBlend(&ctx_, (intptr_t)pixel(x, y), alpha[i], c);
  }
  const int a = std::min(span[0], span[1]), b = std::max(span[0], span[1]);
  const int x0 = std::max(a, clip_.sx1) + 1, x1 = std::min(b, clip_.sx2) - 1;
  if (x0 <= x1) hspan(y, x0, x1);
  return 0;
}

int wd_pgl_surface::render_vline(int x, int* span, unsigned char* alpha) {
  if (!has_target() || !span || !alpha) return 0;
  if (!(x > clip_.sx1 && x < clip_.sx2)) return 0;
  const uint16_t c = ctx_.color;
  for (int i = 0; i < 2; ++i) {
    const int y = span[i];
    if (y > clip_.sy1 && y < clip_.sy2) CUAlphaBlend(&ctx_, (intptr_t)pixel(x, y), alpha[i], c);
  }
  const int a = std::min(span[0], span[1]), b = std::max(span[0], span[1]);
  const int y0 = std::max(a, clip_.sy1) + 1, y1 = std::min(b, clip_.sy2) - 1;
  uint16_t* p = y0 <= y1 ? pixel(x, y0) : nullptr;
  for (int y = y0; y <= y1; ++y, p = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(p) + ctx_.stride))
    *p = c;
  return 0;
}

int wd_pgl_surface::render_cap(int x, int y, int* span, unsigned char* alpha,
                               enCapAzimuth direction) {
  if (!has_target() || !span || !alpha || direction == CAP_NONE) return 0;
  int64_t first = (int64_t)span[0] + (alpha[0] ? 1 : 2);
  int64_t last = (int64_t)span[1] - (alpha[1] ? 1 : 2);
  const bool along_x = direction == CAP_SMALLER_X || direction == CAP_LARGER_X;
  int64_t from, to, step;
  switch (direction) {
    case CAP_SMALLER_X:
      if (x < scissor_.x1) return 0;
      from = (int64_t)x - 1, to = lo_of(x), step = -1;
      break;
    case CAP_LARGER_X:
      if (x > scissor_.x2) return 0;
      from = (int64_t)x + 1, to = hi_of(x), step = 1;
      break;
    case CAP_SMALLER_Y:
      if (y < scissor_.y1) return 0;
      from = (int64_t)y - 1, to = lo_of(y), step = -1;
      break;
    case CAP_LARGER_Y:
      if (y > scissor_.y2) return 0;
      from = (int64_t)y + 1, to = hi_of(y), step = 1;
      break;
    default:
      return 0;
  }
  // Columns (or rows) of the cap; the pixels across lie in [first, last].
  const int64_t o_lo = along_x ? clip_.sx1 : clip_.sy1, o_hi = along_x ? clip_.sx2 : clip_.sy2;
  const int64_t a_lo = along_x ? clip_.sy1 : clip_.sx1, a_hi = along_x ? clip_.sy2 : clip_.sx2;
  const uint16_t c = ctx_.color;
  for (int64_t k = from; step < 0 ? k >= to : k <= to; k += step) {
    if (first > last) break;  // the cap has come to its point
    if (k > o_lo && k < o_hi) {
      const int64_t p0 = std::max(first, a_lo + 1), p1 = std::min(last, a_hi - 1);
      for (int64_t p = p0; p <= p1; ++p) {
        if (along_x)
          *pixel((int)k, (int)p) = c;
        else
          *pixel((int)p, (int)k) = c;
      }
    }
    ++first;
    --last;
  }
  return 0;
}

void wd_pgl_surface::draw_bresenham_line(int x0, int y0, int x1, int y1) {
  if (!has_target()) return;
  int xa = (int16_t)x0, ya = (int16_t)y0, xb = (int16_t)x1, yb = (int16_t)y1;
  const rect_base<int>& s = scissor_;
  if ((xa < s.x1 && xb < s.x1) || (xa > s.x2 && xb > s.x2) || (ya < s.y1 && yb < s.y1) ||
      (ya > s.y2 && yb > s.y2))
    return;
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int dx = xb - xa, dy = yb - ya;
  const int sy = dy > 0 ? 1 : -1;
  const int ady = dy < 0 ? -dy : dy;
  unsigned char full[2] = {255, 255};
  if (dx == 0) {
    int span[2] = {lo_of(xa), hi_of(xa)};
    const int top = std::min(ya, yb), bottom = std::max(ya, yb);
    for (int y = top; y <= bottom; ++y) render_hline(y, span, full);
    render_cap(xa, bottom, span, full, CAP_LARGER_Y);
    render_cap(xa, top, span, full, CAP_SMALLER_Y);
    return;
  }
  if (dy == 0) {
    int span[2] = {lo_of(ya), hi_of(ya)};
    for (int x = xa; x <= xb; ++x) render_vline(x, span, full);
    render_cap(xa, ya, span, full, CAP_SMALLER_X);
    render_cap(xb, ya, span, full, CAP_LARGER_X);
    return;
  }
  // Two walkers towards each other; the span of a walker is widened by one
  // pixel on the side the ideal line leans to, that pixel getting the
  // coverage of the error and the far end the rest.
  const bool mostly_x = ady < dx;
  const int n = mostly_x ? dx : ady;
  const int minor = mostly_x ? ady : dx;
  int sxp = xa, syp = ya, exp = xb, eyp = yb;
  int e = 0;
  int first_start[2] = {0, 0}, first_end[2] = {0, 0};
  unsigned char first_start_a[2] = {0, 0}, first_end_a[2] = {0, 0};
  for (bool first = true;; first = false) {
    const int E = e < 0 ? -e : e;
    unsigned char ae, ar;
    return_alpha(E, n, &ae, &ar);  // ae: coverage of the error, ar: the rest
    const bool start_hi = mostly_x ? ((sy == 1 && e >= 0) || (sy == -1 && e < 0)) : e >= 0;
    const int sc = mostly_x ? syp : sxp, ec = mostly_x ? eyp : exp;
    int ss[2], es[2];
    unsigned char sa[2], ea[2];
    if (start_hi) {
      ss[0] = lo_of(sc), ss[1] = hi_of(sc) + 1, sa[0] = ar, sa[1] = ae;
      es[0] = lo_of(ec) - 1, es[1] = hi_of(ec), ea[0] = ae, ea[1] = ar;
    } else {
      ss[0] = lo_of(sc) - 1, ss[1] = hi_of(sc), sa[0] = ae, sa[1] = ar;
      es[0] = lo_of(ec), es[1] = hi_of(ec) + 1, ea[0] = ar, ea[1] = ae;
    }
    const bool same = mostly_x ? sxp == exp : syp == eyp;
    if (mostly_x) {
      render_vline(sxp, ss, sa);
      if (!same) render_vline(exp, es, ea);
    } else {
      render_hline(syp, ss, sa);
      if (!same) render_hline(eyp, es, ea);
    }
    if (first) {
      std::copy(ss, ss + 2, first_start), std::copy(sa, sa + 2, first_start_a);
      std::copy(es, es + 2, first_end), std::copy(ea, ea + 2, first_end_a);
    }
    if (same) break;
    e += minor;
    if (mostly_x) {
      ++sxp, --exp;
    } else {
      syp += sy, eyp -= sy;
    }
    if (2 * e >= n) {
      if (mostly_x)
        syp += sy, eyp -= sy;
      else
        ++sxp, --exp;
      e -= n;
    }
    const bool passed = mostly_x ? sxp > exp : (sy > 0 ? syp > eyp : syp < eyp);
    if (passed) break;
  }
  if (mostly_x) {
    render_cap(xa, ya, first_start, first_start_a, CAP_SMALLER_X);
    render_cap(xb, yb, first_end, first_end_a, CAP_LARGER_X);
  } else {
    const bool start_up = sy > 0;  // the start is the upper end
    render_cap(xa, ya, first_start, first_start_a, start_up ? CAP_SMALLER_Y : CAP_LARGER_Y);
    render_cap(xb, yb, first_end, first_end_a, start_up ? CAP_LARGER_Y : CAP_SMALLER_Y);
  }
}

}  // namespace world_map
