// Anti-aliased 2D canvas over a caller's pixel rows: label text (one or two
// lines, aligned, with a halo), road numbers, text along a path, arrow
// heads and filled vector paths. Glyphs are the map database's 4-bit
// coverage records, blended straight into RGB565 rows; vector paths go
// through AGG's scanline rasterizer. The host attaches its rows through
// the host render surface functions (wd_hmi_render_surface.h); nothing
// inside the library calls the canvas.
//
// Call order: construct (no rows, clip box (0, 0, -1, -1): nothing draws)
// -> attach -> any drawing calls -> destroy. The canvas never owns the rows
// and keeps no drawing state between calls; glyphs are held only for the
// length of one call. Every pixel written lies inside the clip box.
//
// Threads: none inside. A canvas is used by one thread at a time; the
// glyph pixmap of text along a path is per thread.
#pragma once

#include <stdint.h>

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb_packed.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>
#include <agg_trans_single_path.h>

#include <worldmap/export.h>
#include "platform/sdb/sdb.h"
#include "themes/wd_font_provider.h"

namespace world_map {

typedef agg::row_accessor<unsigned char> wd_rendering_buffer;
typedef agg::pixfmt_alpha_blend_rgb_packed<agg::blender_rgb565, wd_rendering_buffer> wd_pixfmt_rgb565;
typedef agg::renderer_base<wd_pixfmt_rgb565> wd_renderer_base;
// Paths of float vertices, the type render_fill_path is made for.
typedef agg::path_base<agg::vertex_block_storage<float, 8, 256>> wd_float_path;

struct TPoint {
  float x, y;
};

class wd_trans_single_path;

// Coverage of a glyph nibble v: v * 17.
extern const unsigned char palette[16];
// One arrow head as (along, across) points: (2, 0), (0, -3), (8, 0), (0, 3).
extern const TPoint arrow_point[4];

class WM_EXPORT wd_render_context {
 public:
  wd_render_context();
  ~wd_render_context();
  wd_render_context(const wd_render_context&) = delete;
  wd_render_context& operator=(const wd_render_context&) = delete;

  // Attaches rows: width x height pixels of bytes_per_pixel bytes, signed
  // stride (negative: bottom-up, pixels the lowest address); the clip box
  // becomes the whole surface. Null pixels, a width or height below 1 leave
  // the canvas without rows.
  void attach(void* pixels, int width, int height, int stride, int bytes_per_pixel);
  // 2 (RGB565) or 4 (32-bit pixels); the drawing calls write RGB565.
  int bytes_per_pixel() const { return bpp_; }
  wd_rendering_buffer& rendering_buffer() { return rbuf_; }
  wd_renderer_base& base_renderer() { return base_; }

  // Every pixel of the rows (the clip box ignored) gets the packed colour.
  void render_clear(agg::rgba8 colour);
  // Copies rows of another canvas of the same pixel size: without a
  // rectangle row y to row y; with one, row y gets x2 - x1 pixels of source
  // row y1 + y from column x1. Only what lies on both canvases is copied.
  // The two integers have no effect.
  void copy_from(wd_render_context* source, const agg::rect_base<int>* rect, int, int);
  // A label of count codes (one or two lines) at the anchor.
  void render_text(unsigned int* codes, unsigned int count, wd_font_theme* theme,
                   agg::point_base<int>* anchor);
  // A road number of 1 to 5 codes centred on centre; more draw nothing.
  void render_no(unsigned int* codes, unsigned int count, agg::point_base<int>* centre);
  void render_simple_text(char*, agg::point_base<int>) {}
  // Fills path id 0 in the colour (non-zero winding), inside the clip box.
  // Made for wd_float_path.
  template <class Path>
  void render_fill_path(Path& path, agg::rgba8 colour);
  // A label along the path, one glyph per chord. 0 drawn (or count 0), -1
  // refused: no memory, a missing glyph, or a text not shorter than the
  // path.
  int render_text_on_path(unsigned int* codes, unsigned int count, wd_font_theme* theme,
                          wd_trans_single_path& path, bool nearest);
  // Arrow heads every spacing pixels from start while a whole head fits on
  // the path; spacing 0 or less draws one head at start.
  void make_arrow_and_render(agg::trans_single_path& path, int start, int spacing,
                             agg::rgba8 colour);

 private:
  wd_rendering_buffer rbuf_;
  wd_pixfmt_rgb565 pixf_;
  wd_renderer_base base_;
  // Bookkeeping of this build.
  int bpp_ = 2;
};

extern template void wd_render_context::render_fill_path<wd_float_path>(wd_float_path&, agg::rgba8);

// Fetches the glyphs of count codes (every step-th element) into
// glyphs[0 .. count - 1] and measures them: along the text and across it
// (*across is not reset). 0, or -1 when a glyph is missing (its slot is
// null; the slots before it stay filled for the caller to release).
int wd_get_code_extent(wd_font_theme* theme, unsigned int* codes, int step, int count, int* along,
                       int* across, void** glyphs);
// Blends one glyph at (x, y) in orientation 0 to 3, inside the clip box.
void wd_blend_char(wd_renderer_base& base, wd_font_theme* theme, agg::rgba8 colour, int x, int y,
                   SdbGlyph_t* glyph, int orientation);
// The angle in degrees at a between the directions to b and to c; 0 when
// either arm has no length.
WM_EXPORT double wd_get_angle(TPoint a, TPoint b, TPoint c);
// A process-wide canvas, made on the first call; the library never attaches
// it.
WM_EXPORT wd_render_context* wd_get_render_context_instance();

}  // namespace world_map
