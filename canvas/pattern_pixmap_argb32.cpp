// The glyph pixmap of text along a path and the composition of glyphs into
// it.
#include "canvas/pattern_pixmap_argb32.h"

#include "canvas/wd_render_context.h"

#include <stdlib.h>

#include <new>

namespace world_map {

pattern_pixmap_argb32::~pattern_pixmap_argb32() { destroy(); }

// Zero capacity makes the next resize_and_clear allocate again. width_ and height_ keep their old
// values, so the null pixels_ is what tells compose to draw nothing.
void pattern_pixmap_argb32::destroy() {
  free(pixels_);
  pixels_ = nullptr;
  cap_w_ = cap_h_ = 0;
}

// The buffer only grows: side 100 after side 200 reuses the 40000 words with rows 100 apart. A
// side out of range leaves the pixmap as it was, while a failed allocation leaves it without
// pixels.
bool pattern_pixmap_argb32::resize_and_clear(int s) {
  if (s <= 0 || s > 4096) return false;
  const int64_t need = (int64_t)s * s;
  if (!pixels_ || (int64_t)cap_w_ * cap_h_ < need) {
    free(pixels_);
    pixels_ = static_cast<uint32_t*>(malloc((size_t)need * sizeof(uint32_t)));
    if (!pixels_) {
      cap_w_ = cap_h_ = 0;
      return false;
    }
    cap_w_ = cap_h_ = s;
  }
  width_ = height_ = s;
  // fill_ is the halo colour with alpha 0. The halo pass changes alpha alone, so the colours must
  // be set before this clear.
  for (int64_t i = 0; i < need; ++i) pixels_[i] = fill_;
  return true;
}

void pattern_pixmap_argb32::set_colours(uint32_t halo, uint32_t text) {
  fill_ = halo & 0x00FFFFFFu;
  text_ = text & 0x00FFFFFFu;
  if (halo == halo_key_ && text == text_key_) return;
  halo_key_ = halo;
  text_key_ = text;
  halo_rb_ = halo & 0x00FF00FFu;
  halo_g_ = halo & 0x0000FF00u;
  diff_rb_ = (int32_t)(text & 0x00FF00FFu) - (int32_t)halo_rb_;
  diff_g_ = (int32_t)(text & 0x0000FF00u) - (int32_t)halo_g_;
  // Red and blue are blended in one word, and the masks drop fractions that spill below a channel.
  // From white to black, green at step 16 is 0xFF00 - 0x7F80 = 0x7F80, masked to 0x7F00.
  for (int i = 0; i < 32; ++i) {
    const uint32_t g = (uint32_t)((int32_t)halo_g_ + ((i * diff_g_) >> 5)) & 0xFF00u;
    const uint32_t rb = (uint32_t)((int32_t)halo_rb_ + ((i * diff_rb_) >> 5)) & 0x00FF00FFu;
    gradient_[i] = g | rb;
  }
}

namespace {

pattern_pixmap_argb32* make_pixmap() {
  auto* p = new (std::nothrow) pattern_pixmap_argb32;
  if (!p) return nullptr;
  p->pixels_ = static_cast<uint32_t*>(calloc(30 * 30, sizeof(uint32_t)));
  if (p->pixels_) p->width_ = p->height_ = p->cap_w_ = p->cap_h_ = 30;
  return p;
}

// Owns the calling thread's pixmap.
struct ThreadPixmap {
  pattern_pixmap_argb32* p = make_pixmap();
  ~ThreadPixmap() { delete p; }
};

// Alpha union of coverage a and alpha b.
inline uint32_t alpha_union(uint32_t a, uint32_t b) {
  // Integer form of a + b - a * b / 255: for 128 and 128, m is 64 and the result 192.
  const uint32_t t = a * b;
  const uint32_t m = (t + ((t + 0x101) >> 8)) >> 8;
  return (a + b - m) & 0xFF;
}

// Visits the covered pixels of a glyph at (x, y) in the pixmap: f(word,
// coverage).
template <class Fn>
void compose(pattern_pixmap_argb32* pm, wd_font_theme* theme, int x, int y, SdbGlyph_t* g,
             int orientation, Fn&& f) {
  if (!pm || !pm->pixels_ || !theme || !g || orientation < 0 || orientation > 3) return;
  const int64_t w = pm->width_, h = pm->height_;
  // Centres the theme's size in the pixmap height: height 30 and size 24 give 3.
  const int64_t o = (int64_t)((unsigned)(pm->height_ - (unsigned)theme->size) / 2u);
  const int64_t size = theme->size;
  const int gw = g->width, gh = g->rows;
  const int row_bytes = (gw + 1) / 2;
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(g) + sizeof(SdbGlyph_t);
  for (int by = 0; by < gh; ++by) {
    for (int bx = 0; bx < gw; ++bx) {
      // Two pixels share a byte, high nibble first, and each row starts on a new byte: a width of
      // 5 takes 3 bytes.
      const uint8_t byte = bits[by * row_bytes + (bx >> 1)];
      const unsigned v = (bx & 1) ? (byte & 0x0F) : (byte >> 4);
      if (v == 0) continue;
      int64_t px, py;
      switch (orientation) {
        case 0:
          px = (int64_t)x + g->x0 + bx;
          py = (int64_t)y + size - g->y0 + by;
          break;
        case 1:
          px = (int64_t)x + g->y1 - 1 - by;
          py = (int64_t)y + o + g->x0 + bx;
          break;
        case 2:
          px = (int64_t)x + g->advance - g->x0 - bx;
          py = (int64_t)y + o + g->y0 - by;
          break;
        default:
          px = (int64_t)x + size - g->y0 + by;
          py = (int64_t)y + o + g->advance - g->x0 - bx;
          break;
      }
      // Clipping is per pixel, so a glyph across the edge keeps its inner part.
      if (px < 0 || py < 0 || px >= w || py >= h) continue;
      f(pm->pixels_[py * w + px], (uint32_t)palette[v]);
    }
  }
}

}  // namespace

pattern_pixmap_argb32* pixmap_ref() {
  // Each thread draws into its own pixmap, so sizing, colours and blending must happen on the same
  // thread.
  static thread_local ThreadPixmap mine;
  return mine.p;
}

void pixmap_destroy() {
  if (pattern_pixmap_argb32* p = pixmap_ref()) p->destroy();
}

void wd_blend_bg_color_pixel(wd_font_theme* theme, int x, int y, SdbGlyph_t* glyph,
                             int orientation) {
  compose(pixmap_ref(), theme, x, y, glyph, orientation, [](uint32_t& px, uint32_t a) {
    const uint32_t u = alpha_union(a, px >> 24);
    px = (px & 0x00FFFFFFu) | (u << 24);
  });
}

void wd_blend_char_pixel(wd_font_theme* theme, agg::rgba8, int x, int y, SdbGlyph_t* glyph,
                         int orientation) {
  pattern_pixmap_argb32* pm = pixmap_ref();
  compose(pm, theme, x, y, glyph, orientation, [pm](uint32_t& px, uint32_t a) {
    const uint32_t u = alpha_union(a, px >> 24);
    // The index is the glyph's share of the united alpha: coverage 128 gives 31 on a transparent
    // pixel, but 128 * 31 / 255 = 15 over an opaque halo. The agg::rgba8 argument is ignored.
    px = pm->gradient_[(a * 31) / u] | (u << 24);
  });
}

}  // namespace world_map
