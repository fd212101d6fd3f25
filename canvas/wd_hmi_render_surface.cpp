// Host render surface: attach, release and icon drawing.
#include "canvas/wd_hmi_render_surface.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "platform/bs/bs.h"

using world_map::wd_render_context;

namespace {

// Picks red, blue and a green moved up by 16 bits out of a doubled RGB565 word. Each field then
// has at least five free bits above it, so one multiplication can blend all three at once.
constexpr uint32_t kSpread = 0x07E0F81Fu;

// Alpha 255 stores, 0 leaves, others blend with weight (alpha >> 3) / 32.
inline void put565(uint8_t* p, uint16_t c, unsigned alpha) {
  // Not just a shortcut: alpha 1 to 7 also has weight 0, but still reads the pixel and writes it
  // back.
  if (alpha == 0) return;
  uint16_t v = c;
  if (alpha != 255) {
    uint16_t d16;
    memcpy(&d16, p, 2);
    const uint32_t s = (c | ((uint32_t)c << 16)) & kSpread;
    const uint32_t d = (d16 | ((uint32_t)d16 << 16)) & kSpread;
    // White over black at alpha 128 has weight 16: red and blue become 31 * 16 / 32 = 15, green 63
    // * 16 / 32 = 31, which folds back to 0x7BEF.
    const uint32_t r = (d + (((s - d) * (alpha >> 3)) >> 5)) & kSpread;
    v = (uint16_t)(r | (r >> 16));
  }
  memcpy(p, &v, 2);
}

// Replaces the pixel without blending and stores the source alpha along with the colour.
inline void put8888(uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
  p[0] = (uint8_t)r;
  p[1] = (uint8_t)g;
  p[2] = (uint8_t)b;
  p[3] = (uint8_t)a;
}

}  // namespace

extern "C" {

wd_render_context* wd_attach_hmi_render_surface(void* pixels, int width, int height, int stride) {
  // The pixel size is found by dividing the stride by the width.
  if (width == 0) {
    bs_assert(width != 0);
    return nullptr;
  }
  // The division drops row padding smaller than the width: width 101 with stride 204 gives 2.
  // Width 10 with stride 30 gives 3 and is refused.
  const int64_t q = (int64_t)stride / width;
  const int bpp = (int)(q < 0 ? -q : q);
  if (bpp != 2 && bpp != 4) {
    bs_assert(bpp == 2 || bpp == 4);
    return nullptr;
  }
  wd_render_context* c = new (std::nothrow) wd_render_context;
  if (!c) return nullptr;
  c->attach(pixels, width, height, stride, bpp);
  return c;
}

void wd_release_hmi_render_surface(wd_render_context* surface) { delete surface; }

void wd_hmi_render_surface_draw_icon(wd_render_context* surface, const BdbResIcon_t* icon,
                                     agg::rect_base<int> rect) {
  if (!surface || !icon) return;
  world_map::wd_rendering_buffer& rb = surface->rendering_buffer();
  const int64_t w = rb.width(), h = rb.height();
  const int bpp = surface->bytes_per_pixel();
  if (w == 0 || h == 0) return;
  // The clear comes before the format checks, so a refused icon still leaves a 4-byte surface
  // blank. A 2-byte surface keeps its content as the background for blending.
  if (bpp == 4) {
    for (int64_t y = 0; y < h; ++y) memset(rb.row_ptr((int)y), 0, (size_t)(w * 4));
  }
  BdbResIcon_t head;
  memcpy(&head, icon, sizeof head);
  if (head.format == 1) {
    bs_assert(head.format != 1);
    return;
  }
  if (head.format != 3 && head.format != 4) return;
  // The anchor is taken as (0, height): the lower-left corner lands on
  // (left, bottom).
  const int64_t iw = head.width, ih = head.height;
  // With bottom 40 and height 16 the top is 24, so rows 24 to 39 are covered.
  const int64_t left = rect.x1, top = (int64_t)rect.y2 - ih;
  const world_map::wd_renderer_base& base = surface->base_renderer();
  const int64_t cx1 = std::max<int64_t>(0, base.xmin()), cy1 = std::max<int64_t>(0, base.ymin());
  const int64_t cx2 = std::min<int64_t>(w - 1, base.xmax()), cy2 = std::min<int64_t>(h - 1, base.ymax());
  // Source columns and rows that land inside the clip box.
  const int64_t c0 = std::max<int64_t>(0, cx1 - left), c1 = std::min<int64_t>(iw, cx2 - left + 1);
  // Half-open ranges. An icon whose top is -4 starts at source row 4 when the clip begins at 0.
  const int64_t r0 = std::max<int64_t>(0, cy1 - top), r1 = std::min<int64_t>(ih, cy2 - top + 1);
  if (c0 >= c1 || r0 >= r1) return;
  const int src_bpp = head.format == 3 ? 3 : 4;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(icon) + sizeof(BdbResIcon_t);
  for (int64_t r = r0; r < r1; ++r) {
    uint8_t* row = rb.row_ptr((int)(top + r));
    // Source rows follow each other without padding, directly after the record header.
    const uint8_t* s = src + (size_t)(r * iw) * src_bpp;
    for (int64_t c = c0; c < c1; ++c) {
      const uint8_t* sp = s + (size_t)c * src_bpp;
      uint8_t* dp = row + (size_t)(left + c) * bpp;
      if (head.format == 3) {
        // Alpha, then a little-endian RGB565 value (read byte by byte: the
        // pixels are 3 bytes apart).
        const unsigned a = sp[0];
        const uint16_t p = (uint16_t)(sp[1] | sp[2] << 8);
        if (bpp == 2)
          put565(dp, p, a);
        else
          put8888(dp, (p & 0xF800) >> 8, (p & 0x07E0) >> 3, (p << 3) & 0xFF, a);
      } else {
        const unsigned b = sp[0], g = sp[1], rr = sp[2], a = sp[3];
        // Skipping keeps the cleared zero on a 4-byte surface, where put8888 would store the
        // colour bytes.
        if (a == 0) continue;
        if (bpp == 2)
          put565(dp, (uint16_t)(((rr & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3)), a);
        else
          put8888(dp, rr, g, b, a);
      }
    }
  }
}

}  // extern "C"
