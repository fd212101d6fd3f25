// Internals of the atlases shared by their source files and their tests:
// the fenced atlas buffers, the glyph record reader, the three glyph
// writers and the atlas stores.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <map>

#include "render/utils_atlas.h"

namespace utils_atlas {

// ---------------------------------------------------------------------------
// Atlas buffers: zeroed, with a canary band after the last byte that
// fence_intact() checks (a write past an atlas shows there even without a
// sanitizer).
void* fence_alloc(size_t bytes);
void fence_free(void* p);
bool fence_intact(const void* p);

// ---------------------------------------------------------------------------
// Glyphs.

// A glyph record checked against its length: header fields and the 4-bit
// coverage rows (ceil(width / 2) bytes each, top row first).
struct Glyph {
  int x0, y0, advance, y1, width, rows;
  const uint8_t* bits;
  int level(int x, int y) const {
    uint8_t b = bits[y * ((width + 1) / 2) + x / 2];
    return (x & 1) ? (b & 0x0F) : (b >> 4);
  }
};

// Lends a glyph of the map database (key = fontset << 24 | code); false
// when it is missing or its record is shorter than its bitmap.
class GlyphLoan {
 public:
  GlyphLoan(int fontset, uint32_t code);
  ~GlyphLoan();
  GlyphLoan(const GlyphLoan&) = delete;
  GlyphLoan& operator=(const GlyphLoan&) = delete;
  bool ok() const { return rec_ != nullptr; }
  const Glyph& glyph() const { return g_; }

 private:
  void* rec_ = nullptr;
  Glyph g_{};
};

// Metrics of a glyph without its bitmap, cached per key (the text layers
// measure and advance every label of every frame). false when missing.
struct GlyphMetrics {
  int8_t x0, y0, advance, y1;
};
bool glyph_metrics(int fontset, uint32_t code, GlyphMetrics* out);
// The font's kerning between two codes of a font set in pixels, cached per
// pair (the label passes space every Latin label of every frame by it).
int glyph_kerning(int fontset, uint32_t left, uint32_t right);

// Coverage level to alpha: n x 17.
extern const uint8_t palette[16];

// Where a glyph goes: the 32 x 32 cell at (x, y) of an atlas of w x h
// pixels. The bitmap's top-left pixel lands on column x + pad + x0 and row
// y + pad + size - y0, pad = (32 - size) / 2; pixels outside the cell (or
// the atlas) are not written.
struct Cell {
  int x, y;
  int atlas_w, atlas_h;
  int size;
};

// RGBA5551 with a one-pixel outline: the 3 x 3 block around every covered
// pixel in the halo colour, then the text colour blended over the halo by
// the coverage.
void write_glyph_5551(uint16_t* atlas, const Cell& c, const Glyph& g, const agg::rgba8& text,
                      const agg::rgba8& halo);
// RGBA8888: text colour with the coverage as alpha.
void write_glyph_8888(uint8_t* atlas, const Cell& c, const Glyph& g, const agg::rgba8& text);
// 8-bit alpha: the coverage.
void write_glyph_alpha(uint8_t* atlas, const Cell& c, const Glyph& g);

// The cell map entry of a rectangle of an atlas.
TextureInfo_t cell_coords(int x, int y, int w, int h, int atlas_w, int atlas_h);

// ---------------------------------------------------------------------------
// Built-in images: RGBA bytes, rows top first.
enum { kCompassSize = 160, kDestSize = 80 };
const uint8_t* compass_image();  // 160 x 160
const uint8_t* dest_image();     // 80 x 80

// ---------------------------------------------------------------------------
// Packing into the icon atlas (g_poi_icon_graph).
struct IconPen {
  int left = 0, top = 0, row_h = 0;
};
// Places one icon resource (its record as the map database lends it) at the
// pen and registers its cell: false, with nothing written, for a record that
// is not a whole icon of format 3 or 4 or that does not fit.
bool pack_icon(IconPen* pen, BdbResId_t id, const uint8_t* data, int32_t length);

// Reads a glyph record of `length` bytes: false when it is shorter than its
// header and bitmap.
bool glyph_from_record(const void* rec, int32_t length, Glyph* out);

}  // namespace utils_atlas

// Atlas stores (render thread after start-up; see utils_atlas.h).
extern uint16_t* g_font_texture_graph;    // 512 x 512 RGBA5551
extern uint8_t* g_font_alpha_graph;       // 512 x 512 A8
extern uint16_t* g_font_distance_graph;   // 512 x 32 RGBA5551, null until built
extern uint8_t* g_font_roadno_graph;      // 1024 x 64 RGBA8888, null until built
extern uint8_t* g_poi_icon_graph;         // 1024 x 512 RGBA8888, null until built
extern uint8_t* g_sky_bmp_graph;          // 1024 x 256 RGBA8888, null until built
extern uint16_t* g_font_common_disptext_graph;  // never built
extern uint16_t* g_font_common_roadname_graph;  // never built
extern int g_left, g_top;                 // the glyph pass's next cell
extern world_map::wd_font_theme g_texture_font;
extern int g_poi_icon_left, g_poi_icon_top;
extern uint8_t distance_text_idx[256];
extern char g_pelto_path[UTILS_PELTO_PATH_SIZE];
extern BdbResIcon_t* g_direction_res_icon;
extern BdbResIcon_t* g_dest_res_icon;
extern std::list<BuildingRec_t> g_building_rec;
extern std::map<uint32_t, TextureInfo_t> g_icon_texture_map;
extern std::map<uint32_t, TextureInfo_t> g_sky_bmp_map;
extern uint16_t g_frequently_word[UTILS_COMMON_WORDS];
extern std::atomic<uint32_t> g_atlas_generation;

// true when no atlas was written past its end.
bool utils_atlas_fences_intact();
