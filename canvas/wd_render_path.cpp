// Anti-aliased canvas: text along a path (each glyph composed with its halo
// into the pixmap, then drawn as an image-pattern line along its chord) and
// arrow heads along a path.
#include <stdlib.h>

#include <algorithm>

#include <agg_pattern_filters_rgba.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_renderer_outline_image.h>

#include "canvas/pattern_pixmap_argb32.h"
#include "canvas/wd_render_context.h"
#include "canvas/wd_trans_single_path.h"

namespace world_map {

namespace {

uint32_t word_of(const agg::rgba8& c) { return (uint32_t)c.r | (uint32_t)c.g << 8 | (uint32_t)c.b << 16; }

// Length of a glyph along the path.
int glyph_length(const wd_font_theme* theme, const SdbGlyph_t* g) {
  switch (theme->orientation) {
    case 0:
    case 2:
      return g->advance;
    case 1:
    case 3:
      return g->y1 + theme->size - g->y0;
    default:
      return 0;
  }
}

struct Offset {
  int dx, dy;
};
const Offset kHalo0[] = {{1, 2}, {1, 3}};
const Offset kHalo1[] = {{2, 1}, {1, 2}, {2, 2}};
const Offset kHalo2[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};

// Draws the pixmap along the chord with the filter.
template <class Filter>
void draw_chord(wd_renderer_base& base, agg::line_image_pattern<Filter>& pattern, int x0, int y0,
                int x1, int y1) {
  typedef agg::renderer_outline_image<wd_renderer_base, agg::line_image_pattern<Filter>> renderer;
  renderer ren(base, pattern);
  ren.scale_x(1.0);
  ren.start_x(0);
  agg::rasterizer_outline_aa<renderer> ras(ren);
  ras.move_to_d(x0, y0);
  ras.line_to_d(x1, y1);
  ras.render(false);
}

}  // namespace

int wd_render_context::render_text_on_path(unsigned int* codes, unsigned int count,
                                           wd_font_theme* theme, wd_trans_single_path& path,
                                           bool nearest) {
  if (count == 0) return 0;
  if (!codes || !theme) return -1;
  void** glyphs = static_cast<void**>(calloc(count, sizeof(void*)));
  if (!glyphs) return -1;
  pattern_pixmap_argb32* pm = pixmap_ref();
  const uint32_t text = word_of(theme->color);
  const uint32_t halo = theme->halo ? word_of(theme->halo_color) : text;
  if (pm) pm->set_colours(halo, text);
  int along = 0, across = 0;
  int result = -1;
  if (pm && wd_get_code_extent(theme, codes, 1, (int)count, &along, &across, glyphs) == 0) {
    // The text is refused unless what is laid along the path (control
    // codes take their own length too) is shorter than the path.
    int64_t placed = 0;
    for (unsigned i = 0; i < count; ++i)
      placed += glyph_length(theme, static_cast<const SdbGlyph_t*>(glyphs[i]));
    if (along < path.total_length() && placed < path.total_length()) result = 0;
  }
  if (result != 0) {
    for (unsigned i = 0; i < count; ++i)
      if (glyphs[i]) sdb_pdata_release_font(&glyphs[i]);
    free(glyphs);
    return -1;
  }
  const Offset* offs = nullptr;
  int n_offs = 0;
  bool text_layer = true;
  if (theme->halo) {
    switch (theme->halo_style) {
      case 0: offs = kHalo0, n_offs = 2; break;
      case 1: offs = kHalo1, n_offs = 3; break;
      case 2: offs = kHalo2, n_offs = 8; break;
      default: text_layer = false; break;  // an empty pixmap
    }
  }
  agg::pattern_filter_nn<agg::rgba8> nn;
  agg::pattern_filter_bilinear_rgba<agg::rgba8> bilinear;
  agg::line_image_pattern<agg::pattern_filter_nn<agg::rgba8>> nn_pattern(nn);
  agg::line_image_pattern<agg::pattern_filter_bilinear_rgba<agg::rgba8>> bl_pattern(bilinear);
  const bool reversed = theme->orientation == 1 || theme->orientation == 2;
  const int s = theme->size + 8;
  // Chords far off the rows are not drawn (and keep AGG's 24.8 line
  // coordinates in range).
  const int64_t margin = (int64_t)std::max(s, 0) + 256;
  const int64_t cx1 = base_.xmin() - margin, cy1 = base_.ymin() - margin;
  const int64_t cx2 = base_.xmax() + margin, cy2 = base_.ymax() + margin;
  int64_t d = 0;
  for (unsigned k = 0; k < count; ++k) {
    SdbGlyph_t* g = static_cast<SdbGlyph_t*>(glyphs[reversed ? count - 1 - k : k]);
    const bool have = pm->resize_and_clear(s);
    const int len = glyph_length(theme, g);
    if (have) {
      if (!theme->halo) {
        wd_blend_bg_color_pixel(theme, 0, 0, g, theme->orientation);
      } else if (text_layer) {
        for (int i = 0; i < n_offs; ++i)
          wd_blend_bg_color_pixel(theme, offs[i].dx, offs[i].dy, g, theme->orientation);
        wd_blend_char_pixel(theme, theme->color, 1, 1, g, theme->orientation);
      }
    }
    int x0 = (int)d, y0 = 0, x1 = (int)(d + len), y1 = 0;
    const bool on_path = path.transform(&x0, &y0) && path.transform(&x1, &y1);
    d += len;
    if (!have || !on_path || rbuf_.width() == 0) continue;
    if (std::max(x0, x1) < cx1 || std::min(x0, x1) > cx2 || std::max(y0, y1) < cy1 ||
        std::min(y0, y1) > cy2)
      continue;
    if (nearest) {
      nn_pattern.create(*pm);
      draw_chord(base_, nn_pattern, x0, y0, x1, y1);
    } else {
      bl_pattern.create(*pm);
      draw_chord(base_, bl_pattern, x0, y0, x1, y1);
    }
  }
  for (unsigned i = 0; i < count; ++i)
    if (glyphs[i]) sdb_pdata_release_font(&glyphs[i]);
  free(glyphs);
  return 0;
}

// One arrow head in (along, across) units: a dart 8 long and 6 wide whose
// back is notched 2 deep.
const TPoint arrow_point[4] = {{2, 0}, {0, -3}, {8, 0}, {0, 3}};

void wd_render_context::make_arrow_and_render(agg::trans_single_path& path, int start, int spacing,
                                              agg::rgba8 colour) {
  const double L = path.total_length();
  wd_float_path heads;
  for (int64_t d = start; L > (double)(d + 8); d += spacing) {
    for (int i = 0; i < 4; ++i) {
      double x = (double)d + arrow_point[i].x, y = arrow_point[i].y;
      path.transform(&x, &y);
      if (i == 0)
        heads.move_to(x, y);
      else
        heads.line_to(x, y);
    }
    heads.close_polygon();
    if (spacing <= 0) break;
  }
  if (heads.total_vertices() == 0) return;
  render_fill_path(heads, colour);
}

}  // namespace world_map
