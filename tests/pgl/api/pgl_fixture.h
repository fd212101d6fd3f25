// Shared test fixture for the software renderer: caller-owned pixel memory
// fenced with canary bytes before and after the block and in a padding after
// every row, in both drawable formats and both stride signs.
//
//   class MyTest : public pgltest::PglTest {};
//   TEST_F(MyTest, Something) {
//     pgltest::Canvas& c = canvas(PF_R5G6B5, 32, 32, /*bottom_up=*/true);  // bound to ctx
//     pglColor(ctx, 255, 0, 0, 255);
//     ... draw ...
//     EXPECT_TRUE(c.canaries_intact());
//     EXPECT_EQ(c.changed_outside(box), 0);
//   }
//
// Canvas::get/set use image coordinates (row 0 is the top row for either
// stride sign), so a drawing must read back the same through get() on a
// top-down and a bottom-up canvas; raw_row() gives rows in memory order.
// Pixel values are the surface's own words: 16-bit RGB565 or 32-bit ARGB8888.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "platform/bs/bs_test_control.h"

namespace pgltest {

inline const char* format_name(PGLPFMT f) {
  return f == PF_R5G6B5 ? "RGB565" : f == PF_A8R8G8B8 ? "ARGB8888" : "other";
}

inline int bytes_per_pixel(PGLPFMT f) { return _pixelFormats[f].bytes_per_pixel; }

// The word a solid write stores for pglColor(r, g, b, a).
inline uint32_t solid_pixel(PGLPFMT f, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  if (f == PF_A8R8G8B8) return a << 24 | r << 16 | g << 8 | b;
  return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
}

// Background words that are neither a colour the tests draw nor a canary.
inline uint32_t default_background(PGLPFMT f) { return f == PF_A8R8G8B8 ? 0x12345678u : 0x4A69u; }

// Background argument of PglTest::canvas meaning default_background().
constexpr int64_t kDefaultBackground = -1;

class Canvas {
 public:
  static constexpr int kGuard = 64;  // canary bytes before and after the block
  static constexpr int kPad = 8;     // canary bytes after each row (keeps 4-byte alignment)

  Canvas(PGLPFMT format, int width, int height, bool bottom_up, uint32_t background)
      : format_(format), width_(width), height_(height), bottom_up_(bottom_up) {
    bpp_ = bytes_per_pixel(format);
    row_bytes_ = width * bpp_;
    abs_stride_ = row_bytes_ + kPad;
    const size_t block = (size_t)abs_stride_ * height;
    buf_.resize(kGuard + block + kGuard);
    for (size_t i = 0; i < buf_.size(); ++i) buf_[i] = canary(i);
    pixels_ = buf_.data() + kGuard;
    fill(background);
    const int stride = bottom_up ? -abs_stride_ : abs_stride_;
    EXPECT_EQ(pglCreateSurface(&surface_, format, width, height, pixels_, stride), 0);
  }
  ~Canvas() {
    if (surface_) pglDeleteSurface(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  PGLSURFACE* surface() const { return surface_; }
  PGLPFMT format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool bottom_up() const { return bottom_up_; }
  unsigned char* block() const { return pixels_; }
  int abs_stride() const { return abs_stride_; }

  // Memory row m (0 = lowest address).
  unsigned char* raw_row(int m) const { return pixels_ + (size_t)abs_stride_ * m; }
  unsigned char* row(int y) const { return raw_row(bottom_up_ ? height_ - 1 - y : y); }

  uint32_t get(int x, int y) const {
    const unsigned char* p = row(y) + x * bpp_;
    if (bpp_ == 2) {
      uint16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
  void set(int x, int y, uint32_t v) {
    unsigned char* p = row(y) + x * bpp_;
    if (bpp_ == 2) {
      const uint16_t s = (uint16_t)v;
      memcpy(p, &s, 2);
    } else {
      memcpy(p, &v, 4);
    }
  }
  void fill(uint32_t v) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) set(x, y, v);
  }

  // Every byte outside the pixels (guards and row padding) still holds its canary.
  bool canaries_intact() const {
    for (size_t i = 0; i < buf_.size(); ++i) {
      if (in_pixels(i)) continue;
      if (buf_[i] != canary(i)) return false;
    }
    return true;
  }

  // Image in image order, one word per pixel.
  std::vector<uint32_t> image() const {
    std::vector<uint32_t> out((size_t)width_ * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out[(size_t)y * width_ + x] = get(x, y);
    return out;
  }

  // 1 where the pixel differs from v.
  std::vector<uint8_t> changed_mask(uint32_t v) const {
    std::vector<uint8_t> out((size_t)width_ * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out[(size_t)y * width_ + x] = get(x, y) != v;
    return out;
  }

  // Pixels differing from v that lie outside the box (inclusive columns
  // box.x .. box.x + box.w - 1, rows likewise).
  int changed_outside(const PGLBOX& box, uint32_t v) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
        if (!inside && get(x, y) != v) ++n;
      }
    return n;
  }

  int count_changed(uint32_t v) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += get(x, y) != v;
    return n;
  }

  // ASCII picture: '.' for v, '#' for anything else.
  std::string picture(uint32_t v) const {
    std::string s;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) s += get(x, y) == v ? '.' : '#';
      s += '\n';
    }
    return s;
  }

 private:
  static unsigned char canary(size_t i) { return (unsigned char)(0xC3 ^ (i * 37u)); }
  bool in_pixels(size_t i) const {
    if (i < (size_t)kGuard) return false;
    const size_t off = i - kGuard;
    if (off >= (size_t)abs_stride_ * height_) return false;
    return (int)(off % abs_stride_) < row_bytes_;
  }

  PGLPFMT format_;
  int width_, height_;
  bool bottom_up_;
  int bpp_ = 0, row_bytes_ = 0, abs_stride_ = 0;
  std::vector<unsigned char> buf_;
  unsigned char* pixels_ = nullptr;
  PGLSURFACE* surface_ = nullptr;
};

// One surface set-up of a parameterised test.
struct Variant {
  PGLPFMT format;
  bool bottom_up;
};

inline std::vector<Variant> all_variants() {
  return {{PF_R5G6B5, false}, {PF_R5G6B5, true}, {PF_A8R8G8B8, false}, {PF_A8R8G8B8, true}};
}

inline std::string variant_name(const Variant& v) {
  return std::string(format_name(v.format)) + (v.bottom_up ? "_BottomUp" : "_TopDown");
}

struct VariantName {
  template <class P>
  std::string operator()(const testing::TestParamInfo<P>& info) const {
    return variant_name(info.param);
  }
};

// Fresh pool and context per test; canvases made through canvas() are bound
// to ctx and deleted before the pool goes. bs_assert reports are silenced
// and counted (bs_assert_failures()).
class PglTest : public testing::Test {
 protected:
  void SetUp() override {
    bs_assert_set_quiet(1);
    bs_assert_reset();
    pglInit();
    ASSERT_EQ(pglCreateCtx(&ctx), 0);
  }
  void TearDown() override {
    canvases_.clear();
    if (ctx) pglDeleteCtx(ctx);
    ctx = nullptr;
    pglUninit();
    bs_test_fail_allocations(0);
  }

  // A canvas bound as the draw surface of ctx (scissor = whole surface).
  Canvas& canvas(PGLPFMT format, int width, int height, bool bottom_up = false,
                 int64_t background = kDefaultBackground) {
    const uint32_t bg = background < 0 ? default_background(format) : (uint32_t)background;
    canvases_.push_back(std::make_unique<Canvas>(format, width, height, bottom_up, bg));
    pglBindDrawSurface(ctx, canvases_.back()->surface());
    return *canvases_.back();
  }
  Canvas& canvas(const Variant& v, int width, int height,
                 int64_t background = kDefaultBackground) {
    return canvas(v.format, width, height, v.bottom_up, background);
  }

  PGLCTX* ctx = nullptr;

 private:
  std::vector<std::unique_ptr<Canvas>> canvases_;
};

template <class P>
class PglParamTest : public PglTest, public testing::WithParamInterface<P> {};

}  // namespace pgltest
