// Caller memory of one fuzzed surface: guard bytes before and after the pixel
// rows and padding after every row, all canary bytes, and a pgl surface over
// the rows (bottom-up through a negative stride). The checks find writes past
// the rows and changes outside a box.
//
// Header only, for the fuzz targets of the software renderer.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <worldmap/pgl.h>
#include "platform/bs/bs_test_control.h"

namespace fuzz_support {

// pglInit once per process. A failed assertion aborts: it is a finding.
inline void init_pgl() {
  static bool once = [] {
    bs_assert_set_abort(1);
    pglInit();
    return true;
  }();
  (void)once;
}

class FencedSurface {
 public:
  // canary(i) is the byte at index i of the whole block outside the rows.
  FencedSurface(PGLPFMT format, int width, int height, bool bottom_up, size_t pad_bytes,
                size_t guard, uint8_t (*canary)(size_t))
      : bpp_(format == PF_A8R8G8B8 ? 4 : 2),
        width_(width),
        height_(height),
        bottom_up_(bottom_up),
        guard_(guard),
        row_bytes_((size_t)width * bpp_),
        abs_stride_(row_bytes_ + pad_bytes),
        canary_(canary),
        buf_(guard + abs_stride_ * (size_t)height + guard) {
    for (size_t i = 0; i < buf_.size(); ++i) buf_[i] = canary(i);
    const int stride = (int)abs_stride_ * (bottom_up ? -1 : 1);
    if (pglCreateSurface(&surface_, format, width, height, pixels(), stride) != 0)
      surface_ = nullptr;
  }
  ~FencedSurface() {
    if (surface_) pglDeleteSurface(surface_);
  }
  FencedSurface(const FencedSurface&) = delete;
  FencedSurface& operator=(const FencedSurface&) = delete;

  // Null when pgl refused the surface.
  PGLSURFACE* surface() const { return surface_; }
  int bytes_per_pixel() const { return bpp_; }
  size_t abs_stride() const { return abs_stride_; }
  // First pixel row in memory (the surface's bottom row when bottom-up).
  uint8_t* pixels() { return buf_.data() + guard_; }

  // Sets byte b of memory row r (0 first in memory) to value(r, b), for the
  // pixel bytes of every row; padding and guards keep their canaries.
  template <class Fn>
  void fill_rows(Fn&& value) {
    for (int r = 0; r < height_; ++r)
      for (size_t b = 0; b < row_bytes_; ++b) pixels()[abs_stride_ * r + b] = value(r, b);
  }

  // The whole block, guards included, for unchanged_outside().
  const std::vector<uint8_t>& bytes() const { return buf_; }

  bool canaries_intact() const {
    for (size_t i = 0; i < buf_.size(); ++i) {
      const bool guard = i < guard_ || i >= guard_ + abs_stride_ * height_;
      const bool pad = !guard && (i - guard_) % abs_stride_ >= row_bytes_;
      if ((guard || pad) && buf_[i] != canary_(i)) return false;
    }
    return true;
  }

  // No pixel outside [x0, x1) x [y0, y1) (surface rows, top is 0) differs
  // from the snapshot `before` of bytes().
  bool unchanged_outside(const std::vector<uint8_t>& before, int x0, int y0, int x1,
                         int y1) const {
    for (int y = 0; y < height_; ++y) {
      const int m = bottom_up_ ? height_ - 1 - y : y;
      for (int x = 0; x < width_; ++x) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
        const size_t off = guard_ + (size_t)m * abs_stride_ + (size_t)x * bpp_;
        if (memcmp(&buf_[off], &before[off], bpp_) != 0) return false;
      }
    }
    return true;
  }

 private:
  int bpp_, width_, height_;
  bool bottom_up_;
  size_t guard_, row_bytes_, abs_stride_;
  uint8_t (*canary_)(size_t);
  std::vector<uint8_t> buf_;
  PGLSURFACE* surface_ = nullptr;
};

}  // namespace fuzz_support
