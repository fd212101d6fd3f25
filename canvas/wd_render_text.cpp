// Anti-aliased canvas: glyph look-up and measuring, glyph blending, labels
// and road numbers.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "canvas/wd_render_context.h"

namespace world_map {

namespace {

// Spreads an RGB565 pixel over 32 bits: blue in bits 0 to 4, red in 11 to 15, green in 21 to 26.
// The gap above each field is at least five bits wide, so one multiplication by a weight up to 31
// scales all three fields without one running into the next.
constexpr uint32_t kSpread = 0x07E0F81Fu;

// Keeps the high 5, 6 and 5 bits of the channels: (255, 128, 0) becomes 0xFC00.
inline uint16_t pack565(const agg::rgba8& c) {
  return (uint16_t)(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
}

// Coverage alpha (1 .. 254) of colour c (spread) over pixel p.
inline void blend_spread(uint16_t* p, uint32_t s, unsigned alpha) {
  // The pixel is doubled into both halves so that the mask can take green from the upper copy and
  // red and blue from the lower one.
  const uint32_t d = (*p | ((uint32_t)*p << 16)) & kSpread;
  // The weight is alpha / 8 out of 32. Nibble 8 has alpha 136, weight 17, so white over black
  // gives 31 * 17 / 32 = 16 in red and blue and 63 * 17 / 32 = 33 in green. A negative difference
  // wraps in unsigned arithmetic, and the mask removes what spills into the gaps.
  const uint32_t r = (d + (((s - d) * (alpha >> 3)) >> 5)) & kSpread;
  *p = (uint16_t)(r | (r >> 16));
}

// The nibbles follow the glyph record directly in memory, so the pointer lives only as long as the
// glyph is held.
inline const uint8_t* coverage(const SdbGlyph_t* g) {
  return reinterpret_cast<const uint8_t*>(g) + sizeof(SdbGlyph_t);
}

// The font set takes the top byte and the code the low 24 bits: set 2 and code 0x4E2D give
// 0x02004E2D.
uint32_t glyph_key(const wd_font_theme* theme, unsigned code) {
  return (code & 0xFFFFFFu) | ((uint32_t)(theme->fontset & 0xFF) << 24);
}

bool is_control(unsigned code) { return code == 0 || code == 9 || code == 10 || code == 13; }

// Null slots are skipped, so this also works on an array filled only in part, provided it was
// zeroed first.
void release_all(void** glyphs, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (glyphs[i]) sdb_pdata_release_font(&glyphs[i]);
}

// Halo offsets of label styles 0 to 2.
struct Offset {
  int dx, dy;
};
const Offset kStyle0[] = {{0, 1}, {0, 2}};
const Offset kStyle1[] = {{1, 0}, {0, 1}, {1, 1}};
// The eight neighbours of the glyph position; road numbers use this ring whatever their theme's
// halo style is.
const Offset kStyle2[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

// Each code is looked up in turn, and the held glyph stays in its slot so that the caller can draw
// without a second look-up. The caller sets *across before the call, because it only ever grows
// here, and releases the slots on success and failure alike.
int wd_get_code_extent(wd_font_theme* theme, unsigned int* codes, int step, int count, int* along,
                       int* across, void** glyphs) {
  if (!theme || !along || !across || (count > 0 && (!codes || !glyphs))) return -1;
  *along = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned code = codes[(size_t)i * (size_t)step];
    const uint32_t key = glyph_key(theme, code);
    int32_t aux = 0;
    glyphs[i] = nullptr;
    if (sdb_pdata_get_font(&key, &glyphs[i], &aux) != 0 || !glyphs[i]) {
      glyphs[i] = nullptr;
      return -1;
    }
    // A control code needs its glyph too, as the drawing loops read the advance from every slot,
    // but it adds nothing to the measured size.
    if (is_control(code)) continue;
    const SdbGlyph_t* g = static_cast<const SdbGlyph_t*>(glyphs[i]);
    const int o = theme->orientation;
    // Text in orientations 0 and 2 runs horizontally, so the advance is its length; in 1 and 3 the
    // two measures change places.
    if (o == 0 || o == 2) {
      *along += g->advance;
      *across = std::max(*across, g->y1 + theme->size - g->y0);
    } else if (o == 1 || o == 3) {
      *along += g->y1 + theme->size - g->y0;
      *across = std::max(*across, g->advance - g->x0);
    }
  }
  return 0;
}

// Writes through raw row pointers, which AGG does not clip, so the function clips for itself:
// orientation 0 cuts the bitmap box once before its loops, the turned ones test every pixel.
void wd_blend_char(wd_renderer_base& base, wd_font_theme* theme, agg::rgba8 colour, int x, int y,
                   SdbGlyph_t* glyph, int orientation) {
  if (!glyph || !theme || orientation < 0 || orientation > 3) return;
  wd_pixfmt_rgb565& rbuf = base.ren();
  if (rbuf.width() == 0 || rbuf.height() == 0) return;
  const int64_t cx1 = base.xmin(), cy1 = base.ymin(), cx2 = base.xmax(), cy2 = base.ymax();
  const int gw = glyph->width, gh = glyph->rows;
  // Two pixels share a byte and an odd width is padded: 7 pixels take 4 bytes.
  const int row_bytes = (gw + 1) / 2;
  const uint8_t* bits = coverage(glyph);
  const uint16_t c = pack565(colour);
  const uint32_t s = (c | ((uint32_t)c << 16)) & kSpread;
  const int64_t size = theme->size;
  if (orientation == 0) {
    // The clipped box of the bitmap, two pixels a coverage byte: empty
    // bytes skipped, opaque ones stored, the rest blended.
    const int64_t ox = (int64_t)x + glyph->x0, oy = (int64_t)y + size - glyph->y0;
    // Bitmap rows by0 up to but not including by1 are visible. With oy = -3 and a clip top of 0
    // the first is row 3; with oy = 5, a clip bottom of 9 and 10 rows, by1 is 5. The + 1 is there
    // because the clip box includes its last row and column.
    const int64_t by0 = std::max<int64_t>(0, cy1 - oy), by1 = std::min<int64_t>(gh, cy2 - oy + 1);
    const int64_t bx0 = std::max<int64_t>(0, cx1 - ox), bx1 = std::min<int64_t>(gw, cx2 - ox + 1);
    if (bx0 >= bx1) return;
    // Full coverage is stored, not blended, since the blend weight ends at 31/32 and would not
    // quite reach the colour.
    auto put = [c, s](uint16_t* p, unsigned v) {
      if (v == 15)
        *p = c;
      else if (v)
        blend_spread(p, s, palette[v]);
    };
    for (int64_t by = by0; by < by1; ++by) {
      const uint8_t* sp = bits + by * row_bytes + (bx0 >> 1);
      uint16_t* d = reinterpret_cast<uint16_t*>(rbuf.row_ptr((int)(oy + by))) + (ox + bx0);
      int64_t bx = bx0;
      // An odd first column is the low nibble of its byte; taking it alone puts the pair loop on a
      // byte boundary.
      if (bx & 1) {
        put(d++, *sp++ & 0x0F);
        ++bx;
      }
      for (; bx + 1 < bx1; bx += 2, ++sp, d += 2) {
        const unsigned b = *sp;
        if (b == 0) continue;
        if (b == 0xFF) {
          d[0] = c;
          d[1] = c;
          continue;
        }
        put(d, b >> 4);
        put(d + 1, b & 0x0F);
      }
      // A single column left at the end is the high nibble of the next byte.
      if (bx < bx1) put(d, *sp >> 4);
    }
    return;
  }
  // Turned orientations: the offset o is taken in unsigned arithmetic, so
  // a canvas lower than the font puts the glyph far off (nothing drawn).
  const int64_t o = (int64_t)((unsigned)(rbuf.height() - (unsigned)theme->size) / 2u);
  for (int by = 0; by < gh; ++by) {
    const uint8_t* src = bits + by * row_bytes;
    for (int bx = 0; bx < gw; ++bx) {
      const unsigned v = (bx & 1) ? (src[bx >> 1] & 0x0F) : (src[bx >> 1] >> 4);
      if (v == 0) continue;
      int64_t px, py;
      // Case 1 turns the bitmap a quarter clockwise (columns run down, rows run left), case 2 by
      // half a turn, and the default, orientation 3, a quarter anticlockwise.
      switch (orientation) {
        case 1:
          px = (int64_t)x + glyph->y1 - 1 - by;
          py = (int64_t)y + o + glyph->x0 + bx;
          break;
        case 2:
          px = (int64_t)x + glyph->advance - glyph->x0 - bx;
          py = (int64_t)y + o + glyph->y0 - by;
          break;
        default:
          px = (int64_t)x + size - glyph->y0 + by;
          py = (int64_t)y + o + glyph->advance - glyph->x0 - bx;
          break;
      }
      if (px < cx1 || px > cx2 || py < cy1 || py > cy2) continue;
      uint16_t* p = reinterpret_cast<uint16_t*>(rbuf.row_ptr((int)py)) + px;
      if (v == 15)
        *p = c;
      else
        blend_spread(p, s, palette[v]);
    }
  }
}

// All glyphs of both lines are fetched before the first pixel is written, so a missing glyph
// leaves the canvas untouched instead of showing half a label. Glyphs are drawn upright here; the
// theme's orientation only affects the measuring.
void wd_render_context::render_text(unsigned int* codes, unsigned int count, wd_font_theme* theme,
                                    agg::point_base<int>* anchor) {
  if (!codes || !theme || !anchor || count == 0) return;
  void** glyphs = static_cast<void**>(calloc(count, sizeof(void*)));
  if (!glyphs) return;
  // One line, or two when the text is longer than a line holds.
  unsigned first = count, second = 0;
  // The first line gets the larger half: 9 codes with max_chars 8 split into 5 and 4.
  if ((int64_t)count > (int64_t)theme->max_chars) {
    first = (count + 1) / 2;
    second = count - first;
  }
  const unsigned lens[2] = {first, second};
  int w[2] = {0, 0}, h[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (lens[i] == 0) continue;
    const unsigned at = i == 0 ? 0 : first;
    if (wd_get_code_extent(theme, codes + at, 1, (int)lens[i], &w[i], &h[i], glyphs + at) != 0) {
      release_all(glyphs, count);
      free(glyphs);
      return;
    }
  }
  const int H = h[0] + h[1];
  int y;
  // Aligns the block of both lines: with heights 20 and 20 and the anchor at 100, y starts at 100,
  // 80 or 60.
  switch (theme->v_align) {
    case 0: y = anchor->y; break;
    case 1: y = anchor->y - H / 2; break;
    case 2: y = anchor->y - H; break;
    default: y = 0; break;
  }
  const Offset* halo = nullptr;
  int halo_n = 0;
  bool draws = true;
  if (theme->halo) {
    switch (theme->halo_style) {
      case 0: halo = kStyle0, halo_n = 2; break;
      case 1: halo = kStyle1, halo_n = 3; break;
      case 2: halo = kStyle2, halo_n = 8; break;
      default: draws = false; break;
    }
  }
  int x = 0;
  for (int line = 0; line < 2; ++line) {
    if (lens[line] == 0) continue;
    // Each line is aligned by its own width, so a shorter second line is centred or right-aligned
    // separately.
    switch (theme->h_align) {
      case 0: x = anchor->x; break;
      case 1: x = anchor->x - w[line] / 2; break;
      case 2: x = anchor->x - w[line]; break;
      default: break;  // the previous line's x
    }
    const unsigned at = line == 0 ? 0 : first;
    // The pen is 16-bit; a line feed or carriage return takes it back to
    // the start of the line.
    const int16_t line_x = (int16_t)x;
    int16_t pen_x = line_x, pen_y = (int16_t)y;
    for (unsigned k = 0; k < lens[line]; ++k) {
      SdbGlyph_t* g = static_cast<SdbGlyph_t*>(glyphs[at + k]);
      const unsigned code = codes[at + k];
      // Control codes move the pen before the common advance below is added: a tab whose glyph
      // advances 6 moves it 4 * 6 + 6 = 30 in all.
      if (code == 10) {
        pen_x = line_x;
        pen_y = (int16_t)(pen_y + theme->size);
      } else if (code == 13) {
        pen_x = line_x;
      } else if (code == 9) {
        pen_x = (int16_t)(pen_x + 4 * g->advance);
      }
      if (draws) {
        // The halo copies go first so that the glyph itself lies on top of them.
        for (int i = 0; i < halo_n; ++i)
          wd_blend_char(base_, theme, theme->halo_color, pen_x + halo[i].dx, pen_y + halo[i].dy, g, 0);
        wd_blend_char(base_, theme, theme->color, pen_x, pen_y, g, 0);
      }
      pen_x = (int16_t)(pen_x + g->advance);
    }
    if (line == 0) y += h[0];
  }
  release_all(glyphs, count);
  free(glyphs);
}

void wd_render_context::render_no(unsigned int* codes, unsigned int count,
                                  agg::point_base<int>* centre) {
  // The themes cover five codes; a longer number is no road number.
  if (!codes || !centre || count == 0 || count > 5) return;
  wd_font_theme themes[5];
  // All five themes start the same; then four codes switch every glyph to the other font, and five
  // codes only the last two.
  for (unsigned i = 0; i < 5; ++i) {
    wd_font_provider::get_font_no_max_theme(&themes[i]);
    themes[i].v_align = 2;
  }
  if (count == 4) {
    for (unsigned i = 0; i < 4; ++i) wd_font_provider::get_font_no_min_theme(&themes[i]);
  } else if (count == 5) {
    wd_font_provider::get_font_no_min_theme(&themes[3]);
    wd_font_provider::get_font_no_min_theme(&themes[4]);
  }
  void* glyphs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  int total = 0;
  for (unsigned i = 0; i < count; ++i) {
    int along = 0, across = 0;
    if (wd_get_code_extent(&themes[i], codes + i, 1, 1, &along, &across, &glyphs[i]) != 0) {
      release_all(glyphs, count);
      return;
    }
    const SdbGlyph_t* g = static_cast<const SdbGlyph_t*>(glyphs[i]);
    // The step between digits is the mean of advance and width: 14 and 10 give 12. The drawing
    // loop must use the same formula, or the number would no longer be centred.
    total += (g->advance + g->width) / 2;
  }
  int x = centre->x - total / 2;
  const int y = centre->y - themes[0].size / 2;
  const SdbGlyph_t* g0 = static_cast<const SdbGlyph_t*>(glyphs[0]);
  for (unsigned i = 0; i < count; ++i) {
    SdbGlyph_t* g = static_cast<SdbGlyph_t*>(glyphs[i]);
    const wd_font_theme& t = themes[i];
    int gy = y;
    // The small 4th and 5th glyphs of a five-code number sit on the first
    // glyph's bottom.
    if (count == 5 && i >= 3) gy = y + g0->rows - g->rows + g->y1 - g->y0;
    if (t.halo) {
      for (const Offset& off : kStyle2)
        wd_blend_char(base_, &themes[i], t.halo_color, x + off.dx, gy + off.dy, g, 0);
    }
    wd_blend_char(base_, &themes[i], t.color, x, gy, g, 0);
    x += (g->advance + g->width) / 2;
  }
  release_all(glyphs, count);
}

}  // namespace world_map
