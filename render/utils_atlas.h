// Texture atlases of the GL layers: every icon, label glyph and sky picture
// is a textured quad cut out of one of a few large images built here from
// the map database's resources and glyphs and from two built-in images.
// A look-up answers the texture coordinates of a cell; an info call hands
// the image to the GL upload (render/gldraw.h, wd_gldraw_bind_texture).
//
//   atlas          pixels     size        slot  built by                      looked up by
//   dynamic glyph  RGBA5551   512 x 512   0, 4  utils_generate_font_texture*  utils_font_texture_find
//   alpha glyph    A8         512 x 512   10    utils_generate_font_alpha_texture (same cell map)
//   distance       RGBA5551   512 x 32    1     utils_distance_font_init      utils_distance_get
//   road number    RGBA8888   1024 x 64   8     utils_roadno_font_init        utils_roadno_font_get
//   icon           RGBA8888   1024 x 512  6     utils_poi_icon_graph_init     utils_poi_icon_get
//   sky            RGBA8888   1024 x 256  9     utils_sky_bmp_graph_init      utils_sky_bmp_get
//   common text    RGBA5551   1024 x 1024 2, 3  never built                   utils_common_font_get
//
// RGBA8888 pixels are the bytes r, g, b, a; RGBA5551 is red in bits 11-15,
// green 6-10, blue 1-5, alpha bit 0. Atlas rows are stored top first and
// the vertical texture coordinate grows downwards.
//
// Every atlas is cleared to transparent before it is packed and nothing is
// ever written outside it: resources and glyphs come from map files and are
// checked (format, size, length) before their pixels are read. A resource
// that does not fit is left out, and a glyph is cut to its own 32 x 32 cell.
//
// Life: the image atlases are built by wd_init (building data, direction and
// destination records, distance, icons, road numbers, sky) and released by
// wd_uninit; a day/night switch rebuilds the records, the distance and the
// sky atlases in the buffers they already have. The dynamic glyph atlas is
// rebuilt by every text pass. Threads: built before the render thread
// starts; afterwards used and rebuilt only inside a paint (under the paint
// lock, render/gldraw_paint_lock.h). The icon metric cache has its own lock.
#pragma once

#include <stdint.h>

#include <list>

#include "platform/sdb/sdb.h"
#include "themes/wd_font_provider.h"

// ---------------------------------------------------------------------------
// Records.

// Texture coordinates of a cell's corners, in this order: (left, top),
// (right, top), (left, bottom), (right, bottom) -- the vertex order of the
// layers' 4-vertex strips.
struct TextureInfo_t {
  float uv[8];
};

// An atlas image for the GL upload; the pixels stay owned by the atlas
// (null: the texture gets its size without content).
struct texture_graph_t {
  const void* pixels;
  int32_t width;
  int32_t height;
};

// A 3D building and the model items it is made of (nothing fills them).
struct wd_building_model_t {
  void* data;  // released by utils_building_uninit
  int32_t words[5];
};
struct BuildingRec_t {
  wd_building_model_t* models;
  int32_t model_count;
  int32_t min_x;
  int32_t min_y;
  int32_t max_x;
  int32_t max_y;
};

// A 3D model loaded by utils_get_3db_model: vertex count, the converted
// vertices (x, y, z floats) and texture coordinates (u, v floats), inside
// the loaded bytes.
struct wd_model_desc_t {
  uint8_t* data;
  int32_t size;
  int32_t vertex_count;
  float* vertices;
  float* tex_coords;
};

enum {
  UTILS_PELTO_PATH_SIZE = 256,
  UTILS_GLYPH_CELL = 32,             // every glyph atlas cell is 32 x 32
  UTILS_FONT_ATLAS_SIZE = 512,       // dynamic and alpha glyph atlases
  UTILS_FONT_ATLAS_PEN_END = 480,    // the pen wraps, and the atlas is full, here
  UTILS_FONT_ATLAS_CELLS = 225,      // so 15 x 15 cells; the last 32 columns and rows stay empty
  UTILS_DISTANCE_ATLAS_W = 512,
  UTILS_DISTANCE_ATLAS_H = 32,
  UTILS_ROADNO_ATLAS_W = 1024,
  UTILS_ROADNO_ATLAS_H = 64,
  UTILS_ICON_ATLAS_W = 1024,
  UTILS_ICON_ATLAS_H = 512,
  UTILS_ICON_MAX_RIGHT = 1022,       // icons are packed left of this column
  UTILS_ICON_MAX_BOTTOM = 510,       // and above this row
  UTILS_SKY_ATLAS_W = 1024,
  UTILS_SKY_ATLAS_H = 256,
  UTILS_COMMON_ATLAS_SIZE = 1024,
  UTILS_COMMON_WORDS = 6840,
  UTILS_MODEL_CACHE_ENTRIES = 20,
};

// Map icons the engine places itself (kind 3).
enum : uint32_t {
  UTILS_RES_COMPASS = 0x03000140,  // the built-in compass ring
  UTILS_RES_DEST = 0x03000160,     // the built-in destination mark
};

// The resource id of a kind and number.
inline BdbResId_t utils_res_id(uint32_t kind, uint32_t number) { return (kind << 24) | (number & 0xFFFFFFu); }

// ---------------------------------------------------------------------------
// Building and releasing (wd_init / wd_uninit; 0, or -1 when memory for the
// atlas cannot be had).

extern "C" {

int utils_building_init(void);
// Builds the direction and destination icon records.
int utils_common_font_init(void);
int utils_distance_font_init(void);
int utils_poi_icon_graph_init(void);
int utils_roadno_font_init(void);
// For the requested day/night flag; an absent or oversized sky resource
// leaves the atlas empty (still 0).
int utils_sky_bmp_graph_init(void);

int utils_building_uninit(void);
int utils_common_font_uninit(void);
int utils_distance_font_uninit(void);
int utils_poi_icon_graph_uninit(void);
int utils_roadno_font_uninit(void);
int utils_sky_bmp_graph_uninit(void);

// Stores the path, cut to UTILS_PELTO_PATH_SIZE - 1 bytes; null clears it.
int utils_set_pelto_path(const char* path);
// The stored path ("" when none).
const char* utils_get_pelto_path(void);

}  // extern "C"

// ---------------------------------------------------------------------------
// Look-ups: 0 with the eight coordinates filled, or -1.

// A code of the dynamic (and alpha) glyph atlas's current pass.
int utils_font_texture_find(uint32_t code, TextureInfo_t* out);
// An icon of the icon atlas. A POI icon (kind 2) that is not there is
// looked up again with its low 4 bits cleared, then with its low 8 bits
// cleared.
int utils_poi_icon_get(const BdbResId_t* id, TextureInfo_t* out);
int utils_sky_bmp_get(const BdbResId_t* id, TextureInfo_t* out);
// A character of "0123456789.km".
int utils_distance_get(uint32_t code, TextureInfo_t* out);
// '0'-'9' and 'A'-'Z'.
int utils_roadno_font_get(uint32_t code, TextureInfo_t* out);
// The common atlases are never built: find always misses.
int utils_common_font_get(bool roadname, uint32_t code, TextureInfo_t* out);
int utils_common_font_find(bool roadname, uint32_t code);

// Counts the rebuilds of the atlases a day/night switch rebuilds (the
// direction and destination records, the distance and the sky atlases): a
// GL context whose textures were uploaded at an older count uploads them
// again before it draws.
uint32_t utils_atlas_generation();

// The header of an icon resource (width, height, format, hot spot) as the
// map database has it, without its pixels: 0 when the resource exists and
// is a usable icon. Cached until the icon atlas is built again.
int utils_icon_res_header(const BdbResId_t* id, BdbResIcon_t* out);

// ---------------------------------------------------------------------------
// Images for the upload (0; -1 where the atlas does not exist).

int utils_font_texture_info(texture_graph_t* out);
int utils_font_alpha_info(texture_graph_t* out);
int utils_distance_font_graph_info(texture_graph_t* out);
int utils_roadno_graph_info(texture_graph_t* out);
int utils_poi_icon_graph_info(texture_graph_t* out);
int utils_sky_bmp_graph_info(texture_graph_t* out);
int utils_common_font_info(bool roadname, texture_graph_t* out);

// ---------------------------------------------------------------------------
// Glyph passes (the text layers, once per frame each):
//   utils_generate_font_texture_begin(theme)   clears the atlas, empties the cells
//   utils_generate_font_texture(code) ...      one cell per code
//   utils_generate_font_end()
// The atlas holds UTILS_FONT_ATLAS_CELLS cells; a glyph missing from the map
// database takes its cell and stays empty.

int utils_generate_font_texture_begin(const world_map::wd_font_theme& theme);
// 0, or -1 when the atlas is full.
int utils_generate_font_texture(uint32_t code);
// The same on the alpha atlas (no layer uses it).
int utils_generate_font_alpha_texture(uint32_t code);
int utils_generate_font_end();
// Cells used by the current pass.
int utils_font_texture_count();
// width = sum of the glyphs' advances, height = the tallest glyph's height;
// 0, or -1 at the first missing glyph (outputs then unchanged).
int utils_get_text_rect(int fontset, const uint32_t* codes, int count, int* width, int* height);

// ---------------------------------------------------------------------------
// Pixel helpers.

uint16_t make_5551_val(uint8_t r, uint8_t g, uint8_t b);
// dst mixed towards (r, g, b) by a: per channel (c x 256 + a x (s - c)) >> 8.
uint16_t blend_5551_val(uint16_t dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Stores the bytes a3, a2, a1, a4.
void make_rgba32(uint8_t* out, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4);
// (b >> 4) << 12 | (g >> 4) << 8 | (r >> 4) << 4 | a >> 4 (no layer uses it).
void make_rgba4444(uint16_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// ---------------------------------------------------------------------------
// Other stores.

// The two built-in images as icon records (format 4); null before
// utils_common_font_init.
int utils_get_direction_bmp(BdbResIcon_t** out);
int utils_get_dest_bmp(BdbResIcon_t** out);
// Appends the buildings whose box overlaps the rectangle strictly.
int utils_building_get(const GeoRect_t* rect, std::list<BuildingRec_t>* out);
// The model cache (20 entries, least recently used replaced): 0 with the
// model, -1 when it cannot be loaded with exactly `size` bytes or its
// vertex arrays do not lie inside them.
int utils_get_3db_model(const SdbMeshBlkId_t* block, int model, int size, wd_model_desc_t** out);
