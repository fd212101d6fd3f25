// Anti-aliased canvas: rows, clearing, copying, filled paths, angles and the
// process-wide instance.
#include "canvas/wd_render_context.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_p.h>

namespace world_map {

const unsigned char palette[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

wd_render_context::wd_render_context() : rbuf_(), pixf_(rbuf_), base_(pixf_) {}

wd_render_context::~wd_render_context() {}

void wd_render_context::attach(void* pixels, int width, int height, int stride,
                               int bytes_per_pixel) {
  bpp_ = bytes_per_pixel;
  // Rows of 16-bit words at least width pixels long: an odd address or
  // pitch, or a pitch shorter than a row, gets no rows.
  const int64_t pitch = stride < 0 ? -(int64_t)stride : stride;
  const bool sizes = width >= 1 && height >= 1 && (bytes_per_pixel == 2 || bytes_per_pixel == 4) &&
                     pitch >= (int64_t)width * bytes_per_pixel;
  if (!pixels || !sizes || ((uintptr_t)pixels & 1) != 0 || (stride & 1) != 0) {
    rbuf_.attach(nullptr, 0, 0, 0);
  } else {
    rbuf_.attach(static_cast<unsigned char*>(pixels), (unsigned)width, (unsigned)height, stride);
  }
  base_.reset_clipping(true);
}

void wd_render_context::render_clear(agg::rgba8 c) {
  const unsigned w = rbuf_.width(), h = rbuf_.height();
  if (w == 0 || h == 0) return;
  const uint16_t v = (uint16_t)(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
  for (unsigned y = 0; y < h; ++y) {
    uint16_t* p = reinterpret_cast<uint16_t*>(rbuf_.row_ptr((int)y));
    for (unsigned x = 0; x < w; ++x) p[x] = v;
  }
}

void wd_render_context::copy_from(wd_render_context* source, const agg::rect_base<int>* rect, int,
                                  int) {
  if (!source || source == this || source->bpp_ != bpp_) return;
  const wd_rendering_buffer& src = source->rbuf_;
  const int64_t dw = rbuf_.width(), dh = rbuf_.height();
  const int64_t sw = src.width(), sh = src.height();
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  const size_t bpp = (size_t)bpp_;
  if (!rect) {
    const int64_t rows = std::min(dh, sh);
    const size_t bytes = (size_t)std::min(dw, sw) * bpp;
    for (int64_t y = 0; y < rows; ++y)
      memmove(rbuf_.row_ptr((int)y), src.row_ptr((int)y), bytes);
    return;
  }
  // Pixel i of row y comes from source column x1 + i of source row y1 + y.
  const int64_t n = (int64_t)rect->x2 - rect->x1;
  const int64_t i0 = std::max<int64_t>(0, -(int64_t)rect->x1);
  const int64_t i1 = std::min({n, sw - rect->x1, dw});  // exclusive
  if (i1 <= i0) return;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t sy = (int64_t)rect->y1 + y;
    if (sy < 0 || sy >= sh) continue;
    memmove(rbuf_.row_ptr((int)y) + i0 * bpp,
            src.row_ptr((int)sy) + (rect->x1 + i0) * (int64_t)bpp, (size_t)(i1 - i0) * bpp);
  }
}

namespace {

// Vertices of a path with coordinates kept where the rasterizer's 24.8
// integer conversion cannot overflow (everything that far out lies off
// every canvas anyway); a coordinate that is not a number becomes 0.
template <class Source>
class bounded_vertices {
 public:
  explicit bounded_vertices(Source& s) : src_(s) {}
  void rewind(unsigned id) { src_.rewind(id); }
  unsigned vertex(double* x, double* y) {
    const unsigned cmd = src_.vertex(x, y);
    if (agg::is_vertex(cmd)) {
      *x = bound(*x);
      *y = bound(*y);
    }
    return cmd;
  }

 private:
  static double bound(double v) {
    const double lim = 1 << 20;
    if (!(v == v)) return 0;
    return v < -lim ? -lim : v > lim ? lim : v;
  }
  Source& src_;
};

}  // namespace

template <class Path>
void wd_render_context::render_fill_path(Path& path, agg::rgba8 colour) {
  if (rbuf_.width() == 0 || rbuf_.height() == 0) return;
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_int> ras;
  ras.gamma(agg::gamma_none());
  ras.filling_rule(agg::fill_non_zero);
  // Cells only inside the clip box: a path reaching far off the rows costs
  // no more than its visible part.
  if (base_.xmin() > base_.xmax() || base_.ymin() > base_.ymax()) return;
  ras.clip_box(base_.xmin(), base_.ymin(), base_.xmax() + 1, base_.ymax() + 1);
  agg::scanline_p8 sl;
  agg::renderer_scanline_aa_solid<wd_renderer_base> ren(base_);
  bounded_vertices<Path> vs(path);
  agg::rgba8 colours[1] = {colour};
  unsigned ids[1] = {0};
  agg::render_all_paths(ras, sl, ren, vs, colours, ids, 1);
}

template void wd_render_context::render_fill_path<wd_float_path>(wd_float_path&, agg::rgba8);

double wd_get_angle(TPoint a, TPoint b, TPoint c) {
  const double bx = (double)b.x - a.x, by = (double)b.y - a.y;
  const double cx = (double)c.x - a.x, cy = (double)c.y - a.y;
  const double len = std::sqrt(bx * bx + by * by) * std::sqrt(cx * cx + cy * cy);
  if (!(len > 0)) return 0;
  double cosv = (bx * cx + by * cy) / len;
  if (cosv < -1) cosv = -1;
  if (cosv > 1) cosv = 1;
  return std::acos(cosv) * 180.0 / M_PI;
}

wd_render_context* wd_get_render_context_instance() {
  static wd_render_context instance;
  return &instance;
}

}  // namespace world_map
