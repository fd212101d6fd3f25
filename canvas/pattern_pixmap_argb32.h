// The glyph pixmap of text along a path: a glyph with its halo is composed
// into it, then it serves AGG's image-pattern line as its source (width(),
// height(), pixel()). Pixels are 32-bit words 0xAABBGGRR (bytes r, g, b, a
// in memory). A 32-entry gradient from the halo colour to the text colour
// turns colour mixing into a look-up.
//
// One pixmap per thread (pixmap_ref), made on first use with a 30 x 30
// buffer; it only grows, and lives until the thread ends.
#pragma once

#include <stdint.h>

#include <agg_color_rgba.h>

#include "platform/sdb/sdb.h"
#include "themes/wd_font_provider.h"

namespace world_map {

class pattern_pixmap_argb32 {
 public:
  pattern_pixmap_argb32() {}
  ~pattern_pixmap_argb32();
  pattern_pixmap_argb32(const pattern_pixmap_argb32&) = delete;
  pattern_pixmap_argb32& operator=(const pattern_pixmap_argb32&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Transparent black outside the pixmap or without a buffer.
  agg::rgba8 pixel(int x, int y) const {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return agg::rgba8(0, 0, 0, 0);
    const uint32_t w = pixels_[(size_t)y * (size_t)width_ + (size_t)x];
    return agg::rgba8(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
  }

  // Makes the pixmap s x s (growing the buffer when it is too small) and
  // clears it to the fill word. false when no buffer could be had (the
  // sizes are left; the next call tries again).
  bool resize_and_clear(int s);
  // Halo and text colours as 0x00BBGGRR words: the fill becomes the halo
  // colour with alpha 0; the gradient is rebuilt when the pair differs from
  // the one it was built for (also when the two are equal).
  void set_colours(uint32_t halo, uint32_t text);
  // Frees the buffer; the next resize allocates again.
  void destroy();

  uint32_t* data() { return pixels_; }
  const uint32_t* gradient() const { return gradient_; }
  uint32_t fill() const { return fill_; }
  int capacity_width() const { return cap_w_; }
  int capacity_height() const { return cap_h_; }

  // Fields in this order.
  uint32_t* pixels_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  int32_t cap_w_ = 0, cap_h_ = 0;
  uint32_t halo_key_ = 0, text_key_ = 0;
  uint32_t fill_ = 0;
  uint32_t text_ = 0;
  uint32_t halo_rb_ = 0, halo_g_ = 0;  // the halo colour's red-blue and green parts
  int32_t diff_rb_ = 0, diff_g_ = 0;   // text minus halo of each
  uint32_t gradient_[32] = {};
};

// The calling thread's pixmap, made with a zeroed 30 x 30 buffer on first
// use.
pattern_pixmap_argb32* pixmap_ref();
// Frees the calling thread's pixmap buffer.
void pixmap_destroy();

// Composition of a glyph into the pixmap at (x, y), orientation 0 to 3.
// Adds the glyph's coverage to the alpha only:
void wd_blend_bg_color_pixel(wd_font_theme* theme, int x, int y, SdbGlyph_t* glyph,
                             int orientation);
// Adds it to the alpha and takes the colour from the gradient by the share
// of the alpha the glyph brings (the colour argument is not used):
void wd_blend_char_pixel(wd_font_theme* theme, agg::rgba8 colour, int x, int y,
                         SdbGlyph_t* glyph, int orientation);

}  // namespace world_map

// AGG's line pattern reads the pixmap under this name.
namespace agg {
using world_map::pattern_pixmap_argb32;
}
