// Glyph atlases: the dynamic glyph atlas that every text pass rebuilds for
// the codes of its frame, its alpha twin, and the distance and road-number
// atlases built once; the glyph writers they share, the glyph record reader
// and the pixel helpers.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "render/utils_atlas_impl.h"

using world_map::wd_font_provider;
using world_map::wd_font_theme;

namespace utils_atlas {

// Turns 4-bit glyph bitmaps lent by the map database into 32-pixel cells of textures held in
// memory, and gives out the texture coordinates of those cells. A dynamic pass starts with
// utils_generate_font_texture_begin(), which sets the theme, rewinds the pen and forgets the old
// cells; codes are then added one by one and looked up with utils_font_texture_find(). The
// distance and road-number atlases have fixed layouts instead, filled by their init functions.
// Metrics and kerning are cached behind mutexes, while the pen, theme and cell map of a pass have
// no lock of their own and must not be used by two passes at once.
const uint8_t palette[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

namespace {

constexpr size_t kFenceBytes = 64;
constexpr uint8_t kCanary = 0xA5;

struct FenceHead {
  size_t bytes;
  size_t pad;  // keeps the payload 16-byte aligned
};

}  // namespace

// The block is laid out as head, payload, canary band, and the caller gets the address of the
// payload. Such a pointer must go back through fence_free(), because free() needs the address of
// the head.
void* fence_alloc(size_t bytes) {
  uint8_t* p = static_cast<uint8_t*>(calloc(1, sizeof(FenceHead) + bytes + kFenceBytes));
  if (!p) return nullptr;
  reinterpret_cast<FenceHead*>(p)->bytes = bytes;
  memset(p + sizeof(FenceHead) + bytes, kCanary, kFenceBytes);
  return p + sizeof(FenceHead);
}

void fence_free(void* p) {
  if (p) free(static_cast<uint8_t*>(p) - sizeof(FenceHead));
}

// Finds the band through the size stored in front of the payload, so p must come from
// fence_alloc(). A null pointer counts as intact, which covers atlases that are not built.
bool fence_intact(const void* p) {
  if (!p) return true;
  const uint8_t* base = static_cast<const uint8_t*>(p) - sizeof(FenceHead);
  const uint8_t* tail = static_cast<const uint8_t*>(p) + reinterpret_cast<const FenceHead*>(base)->bytes;
  for (size_t i = 0; i < kFenceBytes; ++i)
    if (tail[i] != kCanary) return false;
  return true;
}

bool glyph_from_record(const void* rec, int32_t length, Glyph* out) {
  // The header must fit before it is copied, since width and rows are needed to work out the full
  // size.
  if (!rec || length < (int32_t)sizeof(SdbGlyph_t)) return false;
  SdbGlyph_t h;
  memcpy(&h, rec, sizeof h);
  // Each row is padded to whole bytes: a bitmap 13 wide and 20 high takes 7 x 20 = 140 bytes after
  // the header.
  const size_t need = sizeof(SdbGlyph_t) + (size_t)((h.width + 1) / 2) * h.rows;
  if ((size_t)length < need) return false;
  out->x0 = h.x0;
  out->y0 = h.y0;
  out->advance = h.advance;
  out->y1 = h.y1;
  out->width = h.width;
  out->rows = h.rows;
  // The bitmap is not copied, so the Glyph is usable only as long as the record it was read from.
  out->bits = static_cast<const uint8_t*>(rec) + sizeof(SdbGlyph_t);
  return true;
}

GlyphLoan::GlyphLoan(int fontset, uint32_t code) {
  uint32_t key = ((uint32_t)fontset << 24) | (code & 0xFFFFFFu);
  void* rec = nullptr;
  int32_t len = 0;
  if (sdb_pdata_get_font(&key, &rec, &len) != 0 || !rec) return;
  if (!glyph_from_record(rec, len, &g_)) {
    // rec_ is still null here and the destructor would skip the record, so a rejected one has to
    // be given back at once.
    sdb_pdata_release_font(&rec);
    return;
  }
  rec_ = rec;
}

GlyphLoan::~GlyphLoan() {
  if (rec_) sdb_pdata_release_font(&rec_);
}

namespace {

// Glyph metrics by key; a missing glyph is remembered as missing. Bounded:
// emptied when it grows past kMetricsMax keys.
constexpr size_t kMetricsMax = 16384;
struct MetricsCache {
  std::mutex mtx;  // guards map (text layers and canvases may measure)
  std::unordered_map<uint32_t, GlyphMetrics> map;
};
// Never destroyed, so measuring text still works while other static objects are being torn down.
MetricsCache& metrics_cache() {
  static MetricsCache* c = new MetricsCache;
  return *c;
}
// Stored in y1 to mark a glyph that could not be lent; the other three fields of such an entry
// mean nothing.
constexpr int8_t kMissing = -128;

// Kerning by pair, bounded as the metrics are.
struct KerningCache {
  std::mutex mtx;  // guards map
  std::unordered_map<uint64_t, int> map;
};
KerningCache& kerning_cache() {
  static KerningCache* c = new KerningCache;
  return *c;
}

}  // namespace

int glyph_kerning(int fontset, uint32_t left, uint32_t right) {
  // Font set, left and right code get separate bit ranges, so (left, right) and (right, left) are
  // different entries. Font set 1 with 0x41 and 0x56 gives 0x0001000041000056.
  const uint64_t key = ((uint64_t)(fontset & 0xFF) << 48) | ((uint64_t)(left & 0xFFFFFFu) << 24) | (right & 0xFFFFFFu);
  KerningCache& c = kerning_cache();
  {
    std::lock_guard<std::mutex> l(c.mtx);
    auto it = c.map.find(key);
    if (it != c.map.end()) return it->second;
  }
  // The map database is asked without holding the lock, so a slow lookup does not stall other
  // threads. Two threads may miss the same pair together; both then store their answer under the
  // same key.
  const int k = sdb_pdata_get_kerning((uint8_t)fontset, left, right);
  std::lock_guard<std::mutex> l(c.mtx);
  if (c.map.size() >= kMetricsMax) c.map.clear();
  c.map[key] = k;
  return k;
}

bool glyph_metrics(int fontset, uint32_t code, GlyphMetrics* out) {
  uint32_t key = ((uint32_t)fontset << 24) | (code & 0xFFFFFFu);
  MetricsCache& c = metrics_cache();
  {
    std::lock_guard<std::mutex> l(c.mtx);
    auto it = c.map.find(key);
    if (it != c.map.end()) {
      if (it->second.y1 == kMissing) return false;
      *out = it->second;
      return true;
    }
  }
  // Starts out as missing, and only a glyph that was really lent replaces it. The inner scope
  // returns the loan before the cache lock is taken.
  GlyphMetrics m = {0, 0, 0, kMissing};
  {
    GlyphLoan g(fontset, code);
    if (g.ok()) m = {(int8_t)g.glyph().x0, (int8_t)g.glyph().y0, (int8_t)g.glyph().advance, (int8_t)g.glyph().y1};
  }
  std::lock_guard<std::mutex> l(c.mtx);
  if (c.map.size() >= kMetricsMax) c.map.clear();
  // Misses are stored as well, so a code without a glyph does not go back to the map database for
  // every label. On a miss *out is left untouched.
  c.map[key] = m;
  if (m.y1 == kMissing) return false;
  *out = m;
  return true;
}

namespace {

// The part of a glyph's bitmap that lands inside its cell: columns
// [i0, i1) and rows [j0, j1) of the bitmap, with the atlas position of
// bitmap pixel (0, 0).
struct Placement {
  int ox, oy;
  int i0, i1, j0, j1;
  int cx0, cy0, cx1, cy1;  // the cell clipped to the atlas
};

// Clips a glyph to its cell and the cell to the atlas. With size 24 in a cell at (32, 0), pad is
// 4; x0 = 1 and y0 = 20 put bitmap pixel (0, 0) at column 37 and row 8. With x0 = -6 it would land
// on column 30, so i0 becomes 2 and the first two columns are dropped. When nothing overlaps, the
// end of a range is not above its start and the loops do not run.
Placement place(const Cell& c, const Glyph& g) {
  Placement p;
  int pad = (UTILS_GLYPH_CELL - c.size) / 2;
  p.ox = c.x + pad + g.x0;
  p.oy = c.y + pad + c.size - g.y0;
  p.cx0 = c.x < 0 ? 0 : c.x;
  p.cy0 = c.y < 0 ? 0 : c.y;
  p.cx1 = c.x + UTILS_GLYPH_CELL > c.atlas_w ? c.atlas_w : c.x + UTILS_GLYPH_CELL;
  p.cy1 = c.y + UTILS_GLYPH_CELL > c.atlas_h ? c.atlas_h : c.y + UTILS_GLYPH_CELL;
  p.i0 = p.cx0 - p.ox > 0 ? p.cx0 - p.ox : 0;
  p.j0 = p.cy0 - p.oy > 0 ? p.cy0 - p.oy : 0;
  p.i1 = p.cx1 - p.ox < g.width ? p.cx1 - p.ox : g.width;
  p.j1 = p.cy1 - p.oy < g.rows ? p.cy1 - p.oy : g.rows;
  return p;
}

}  // namespace

void write_glyph_5551(uint16_t* atlas, const Cell& c, const Glyph& g, const agg::rgba8& text,
                      const agg::rgba8& halo) {
  const uint16_t halo_v = make_5551_val(halo.r, halo.g, halo.b);
  // The text colour over the halo for each coverage level.
  uint16_t over[16];
  // Blending depends only on the level, so it is done 15 times here instead of once per pixel.
  // Entry 0 stays unset and is never read, because level 0 does not mark a pixel as covered.
  for (int lv = 1; lv < 16; ++lv) over[lv] = blend_5551_val(halo_v, text.r, text.g, text.b, palette[lv]);
  // Covered pixels of the cell and of a one-pixel border round it (a pixel
  // just outside the cell still puts its outline inside), as one bit mask
  // per row (bit k: column cx0 - 1 + k), and their levels.
  Placement p = place(c, g);
  const int w = p.cx1 - p.cx0, h = p.cy1 - p.cy0;
  // A cell wholly outside the atlas ends here, before w is used as a shift count.
  if (w <= 0 || h <= 0) return;
  enum { kRows = UTILS_GLYPH_CELL + 2 };
  uint64_t covered[kRows] = {};
  uint8_t level[kRows][kRows];  // read only where covered is set
  // One row and column more than the cell on each side, which keeps r between 0 and h + 1 and k
  // between 0 and w + 1, inside the 34 x 34 arrays.
  const int j0 = std::max(0, p.cy0 - 1 - p.oy), j1 = std::min(g.rows, p.cy1 + 1 - p.oy);
  const int i0 = std::max(0, p.cx0 - 1 - p.ox), i1 = std::min(g.width, p.cx1 + 1 - p.ox);
  for (int j = j0; j < j1; ++j) {
    const int r = p.oy + j - p.cy0 + 1;
    for (int i = i0; i < i1; ++i) {
      const int lv = g.level(i, j);
      if (!lv) continue;
      const int k = p.ox + i - p.cx0 + 1;
      covered[r] |= 1ull << k;
      level[r][k] = (uint8_t)lv;
    }
  }
  // The 3 x 3 block round every covered pixel: dilate each row, then OR
  // the rows above and below; only the cell's own columns are written.
  const uint64_t cell_bits = ((1ull << w) - 1) << 1;
  uint64_t wide[kRows];
  // A single covered bit 5 becomes bits 4 to 6 here, and joining three rows below completes its 3
  // x 3 block.
  for (int r = 0; r < h + 2; ++r) wide[r] = covered[r] | covered[r] << 1 | covered[r] >> 1;
  for (int r = 1; r <= h; ++r) {
    uint64_t bits = (wide[r - 1] | wide[r] | wide[r + 1]) & cell_bits;
    // Starts one pixel left of the cell so that bit k is simply row[k]; cell_bits keeps k at 1 or
    // more.
    uint16_t* row = atlas + (size_t)(p.cy0 + r - 1) * c.atlas_w + p.cx0 - 1;
    const uint64_t cov = covered[r];
    // Visits set bits only, lowest first. The loop test matters because __builtin_ctzll is
    // undefined for zero.
    while (bits) {
      const int k = __builtin_ctzll(bits);
      bits &= bits - 1;
      row[k] = ((cov >> k) & 1) ? over[level[r][k]] : halo_v;
    }
  }
}

// Overwrites covered pixels without blending and leaves the rest alone, so the caller has to clear
// the atlas first. Level 8, for example, is written with alpha 0x88.
void write_glyph_8888(uint8_t* atlas, const Cell& c, const Glyph& g, const agg::rgba8& text) {
  Placement p = place(c, g);
  for (int j = p.j0; j < p.j1; ++j)
    for (int i = p.i0; i < p.i1; ++i) {
      int lv = g.level(i, j);
      if (!lv) continue;
      uint8_t* d = atlas + ((size_t)(p.oy + j) * c.atlas_w + p.ox + i) * 4;
      d[0] = text.r;
      d[1] = text.g;
      d[2] = text.b;
      d[3] = palette[lv];
    }
}

void write_glyph_alpha(uint8_t* atlas, const Cell& c, const Glyph& g) {
  Placement p = place(c, g);
  for (int j = p.j0; j < p.j1; ++j)
    for (int i = p.i0; i < p.i1; ++i) {
      int lv = g.level(i, j);
      if (lv) atlas[(size_t)(p.oy + j) * c.atlas_w + p.ox + i] = palette[lv];
    }
}

// Corners are listed as top left, top right, bottom left, bottom right. A 32 x 32 cell at (32, 64)
// of a 512 x 512 atlas gives left 0.0625, right 0.125, top 0.125 and bottom 0.1875.
TextureInfo_t cell_coords(int x, int y, int w, int h, int atlas_w, int atlas_h) {
  const float l = (float)x / atlas_w, r = (float)(x + w) / atlas_w;
  const float t = (float)y / atlas_h, b = (float)(y + h) / atlas_h;
  return TextureInfo_t{{l, t, r, t, l, b, r, b}};
}

}  // namespace utils_atlas

using namespace utils_atlas;

// ---------------------------------------------------------------------------
// Pixel helpers.

uint16_t make_5551_val(uint8_t r, uint8_t g, uint8_t b) {
  // Keeps the top five bits of each channel and sets the alpha bit; callers that want a
  // transparent pixel clear bit 0 themselves. (255, 128, 0) packs to 0xFC01.
  return (uint16_t)(((r & 0xF8) << 8) | ((g & 0xF8) << 3) | ((b & 0xF8) >> 2) | 1);
}

uint16_t blend_5551_val(uint16_t dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // The weight is a / 256, so alpha 255 stops just short of the source: going from 0 to 255 gives
  // 254, which packs as 248.
  auto mix = [a](int c, int s) { return (uint8_t)(((c * 256 + a * (s - c)) >> 8) & 0xFF); };
  int dr = (dst & 0xF800) >> 8, dg = (dst & 0x7C0) >> 3, db = (dst & 0x3E) << 2;
  return make_5551_val(mix(dr, r), mix(dg, g), mix(db, b));
}

// The first three arguments are stored in reverse: (1, 2, 3, 4) becomes the bytes 3, 2, 1, 4.
void make_rgba32(uint8_t* out, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4) {
  out[0] = a3;
  out[1] = a2;
  out[2] = a1;
  out[3] = a4;
}

// Blue takes the top four bits and red the third group: r 0x12, g 0x34, b 0x56, a 0x78 gives
// 0x5317.
void make_rgba4444(uint16_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  *out = (uint16_t)(((b >> 4) << 12) | ((g >> 4) << 8) | ((r >> 4) << 4) | (a >> 4));
}

// ---------------------------------------------------------------------------
// Dynamic and alpha glyph atlases.

namespace {

uint16_t g_font_texture_pixels[UTILS_FONT_ATLAS_SIZE * UTILS_FONT_ATLAS_SIZE];
uint8_t g_font_alpha_pixels[UTILS_FONT_ATLAS_SIZE * UTILS_FONT_ATLAS_SIZE];

// Code -> cell index of the current pass (both glyph atlases share it).
std::unordered_map<uint32_t, uint16_t>& cell_map() {
  static std::unordered_map<uint32_t, uint16_t>* m = [] {
    auto* p = new std::unordered_map<uint32_t, uint16_t>;
    p->reserve(2 * UTILS_FONT_ATLAS_CELLS);
    return p;
  }();
  return *m;
}

enum Writer { kOutline5551, kAlpha8 };

// Outlined cells drawn before, by glyph, size and colours: every text pass
// rebuilds the atlas, mostly from the same glyphs as the frame before, and
// copying a cell costs a fraction of drawing it. Bounded (emptied when
// full). Used inside the glyph passes only (paint lock).
constexpr size_t kCellCacheMax = 2048;
struct CellImage {
  uint16_t px[UTILS_GLYPH_CELL * UTILS_GLYPH_CELL];
};
// One image is 32 x 32 x 2 = 2048 bytes, so a full cache holds about 4 MB of pixels.
std::unordered_map<uint64_t, CellImage>& cell_cache() {
  static auto* m = new std::unordered_map<uint64_t, CellImage>;
  return *m;
}
// From the top: text colour and halo colour with 16 bits each, size and font set with 8 each, then
// 16 bits of code. Colours are compared as packed, so red 255 and red 250 share an entry. Anything
// new that changes how a cell looks must become part of this key, or stale images would be copied.
uint64_t cell_key(const wd_font_theme& t, uint32_t code) {
  const uint64_t colours = (uint64_t)make_5551_val(t.color.r, t.color.g, t.color.b) << 16 |
                           make_5551_val(t.halo_color.r, t.halo_color.g, t.halo_color.b);
  return colours << 32 | (uint64_t)(t.size & 0xFF) << 24 | (uint64_t)(t.fontset & 0xFF) << 16 | (code & 0xFFFF);
}

// Draws an outlined cell at (x, y) of the dynamic atlas, from the cache or
// from the map database's glyph (a missing glyph leaves it empty).
void outlined_cell(int x, int y, uint32_t code) {
  const wd_font_theme& t = g_texture_font;
  auto& cache = cell_cache();
  const uint64_t key = cell_key(t, code);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // Emptying happens before the new image goes in, so the iterator taken from emplace() below
    // stays valid for the copy.
    if (cache.size() >= kCellCacheMax) cache.clear();
    CellImage img;
    // Empty pixels have the halo colour and differ from the outline only in the alpha bit.
    const uint16_t clear = (uint16_t)(make_5551_val(t.halo_color.r, t.halo_color.g, t.halo_color.b) & ~1u);
    for (uint16_t& v : img.px) v = clear;
    GlyphLoan g(t.fontset, code);
    // A missing glyph is cached as an empty cell, so it is not requested again until the cache is
    // emptied.
    if (g.ok()) {
      // The image is treated as an atlas of exactly one cell, which makes it independent of where
      // the pen stands.
      Cell c = {0, 0, UTILS_GLYPH_CELL, UTILS_GLYPH_CELL, t.size};
      write_glyph_5551(img.px, c, g.glyph(), t.color, t.halo_color);
    }
    it = cache.emplace(key, img).first;
  }
  for (int r = 0; r < UTILS_GLYPH_CELL; ++r)
    memcpy(g_font_texture_graph + (size_t)(y + r) * UTILS_FONT_ATLAS_SIZE + x, it->second.px + r * UTILS_GLYPH_CELL,
           sizeof(uint16_t) * UTILS_GLYPH_CELL);
}

// Gives a code the next free cell, or returns -1 when the atlas is full. Codes that already have a
// cell still succeed then, because they are checked first. A code without a glyph uses up a cell
// too and can be found later.
int generate(uint32_t code, Writer w) {
  code &= 0xFFFF;
  auto& cells = cell_map();
  if (cells.count(code)) return 0;  // the first entry stays
  // The pen wraps when the next code arrives, not after the last cell of a row, so g_left may rest
  // at the end of a row between calls.
  if (g_left >= UTILS_FONT_ATLAS_PEN_END) {
    g_left = 0;
    g_top += UTILS_GLYPH_CELL;
  }
  if (g_top >= UTILS_FONT_ATLAS_PEN_END) return -1;
  if (w == kOutline5551) {
    outlined_cell(g_left, g_top, code);
  } else {
    GlyphLoan g(g_texture_font.fontset, code);
    Cell c = {g_left, g_top, UTILS_FONT_ATLAS_SIZE, UTILS_FONT_ATLAS_SIZE, g_texture_font.size};
    if (g.ok()) write_glyph_alpha(g_font_alpha_graph, c, g.glyph());
  }
  const int per_row = UTILS_FONT_ATLAS_SIZE / UTILS_GLYPH_CELL;
  // Cells are numbered row by row, 16 to a row: the pen at left 64 and top 32 gives 1 x 16 + 2 =
  // 18.
  cells[code] = (uint16_t)((g_top / UTILS_GLYPH_CELL) * per_row + g_left / UTILS_GLYPH_CELL);
  g_left += UTILS_GLYPH_CELL;
  return 0;
}

}  // namespace

uint16_t* g_font_texture_graph = g_font_texture_pixels;
uint8_t* g_font_alpha_graph = g_font_alpha_pixels;
int g_left = 0, g_top = 0;
world_map::wd_font_theme g_texture_font = {};

// Must run before the codes of a pass are added. The theme is copied and applies to the codes that
// follow, and coordinates found in the previous pass no longer describe the new contents.
int utils_generate_font_texture_begin(const wd_font_theme& theme) {
  const agg::rgba8& h = theme.halo_color;
  const uint16_t clear = (uint16_t)(make_5551_val(h.r, h.g, h.b) & ~1u);
  uint16_t* p = g_font_texture_graph;
  for (int i = 0; i < UTILS_FONT_ATLAS_SIZE * UTILS_FONT_ATLAS_SIZE; ++i) p[i] = clear;
  g_texture_font = theme;
  g_left = 0;
  g_top = 0;
  cell_map().clear();
  return 0;
}

int utils_generate_font_texture(uint32_t code) { return generate(code, kOutline5551); }
int utils_generate_font_alpha_texture(uint32_t code) { return generate(code, kAlpha8); }
int utils_generate_font_end() { return 0; }
int utils_font_texture_count() { return (int)cell_map().size(); }

// Reverses the cell number: 18 is column 2 of row 1, so left is 64 / 512 = 0.125 and top is 32 /
// 512 = 0.0625. Codes that were not added in this pass return -1.
int utils_font_texture_find(uint32_t code, TextureInfo_t* out) {
  auto& cells = cell_map();
  auto it = cells.find(code & 0xFFFF);
  if (it == cells.end() || !out) return -1;
  const int per_row = UTILS_FONT_ATLAS_SIZE / UTILS_GLYPH_CELL;
  *out = cell_coords((it->second % per_row) * UTILS_GLYPH_CELL, (it->second / per_row) * UTILS_GLYPH_CELL,
                     UTILS_GLYPH_CELL, UTILS_GLYPH_CELL, UTILS_FONT_ATLAS_SIZE, UTILS_FONT_ATLAS_SIZE);
  return 0;
}

// Lends the live buffer, not a copy, so the next pass overwrites what the caller sees.
int utils_font_texture_info(texture_graph_t* out) {
  *out = {g_font_texture_graph, UTILS_FONT_ATLAS_SIZE, UTILS_FONT_ATLAS_SIZE};
  return 0;
}

int utils_font_alpha_info(texture_graph_t* out) {
  *out = {g_font_alpha_graph, UTILS_FONT_ATLAS_SIZE, UTILS_FONT_ATLAS_SIZE};
  return 0;
}

// Width is the sum of the advances without kerning, height the largest y1. Advances of 10, 12 and
// 10 give 32, and a count of 0 gives 0 x 0. One missing glyph fails the whole text and leaves both
// outputs unchanged.
int utils_get_text_rect(int fontset, const uint32_t* codes, int count, int* width, int* height) {
  if (!codes || count < 0 || !width || !height) return -1;
  int w = 0, h = 0;
  for (int i = 0; i < count; ++i) {
    GlyphMetrics m;
    if (!glyph_metrics(fontset, codes[i], &m)) return -1;
    w += m.advance;
    if (m.y1 > h) h = m.y1;
  }
  *width = w;
  *height = h;
  return 0;
}

// ---------------------------------------------------------------------------
// Distance atlas: "0123456789.km" in cells 0 to 12.

uint16_t* g_font_distance_graph = nullptr;
// Cell number by character code, with 255 for characters that have no cell.
uint8_t distance_text_idx[256];

namespace {
const char kDistanceChars[] = "0123456789.km";
}

extern "C" int utils_distance_font_init(void) {
  // Counts each call, even one whose allocation then fails. Relaxed order makes the count itself
  // atomic but does not order the pixel writes below for other threads.
  g_atlas_generation.fetch_add(1, std::memory_order_relaxed);
  // A day/night switch rebuilds into the buffer it already has.
  if (!g_font_distance_graph) {
    g_font_distance_graph =
        static_cast<uint16_t*>(fence_alloc(sizeof(uint16_t) * UTILS_DISTANCE_ATLAS_W * UTILS_DISTANCE_ATLAS_H));
    if (!g_font_distance_graph) return -1;
  }
  wd_font_theme t = {};
  wd_font_provider::get_distance_text_font_theme(&t);
  t.halo = 1;
  const uint16_t clear = (uint16_t)(make_5551_val(t.halo_color.r, t.halo_color.g, t.halo_color.b) & ~1u);
  // Needed on a rebuild, since the writer touches only glyph and outline pixels and the old
  // drawing would remain around them.
  for (int i = 0; i < UTILS_DISTANCE_ATLAS_W * UTILS_DISTANCE_ATLAS_H; ++i) g_font_distance_graph[i] = clear;
  memset(distance_text_idx, 255, sizeof distance_text_idx);
  for (int i = 0; kDistanceChars[i]; ++i) {
    const uint8_t ch = (uint8_t)kDistanceChars[i];
    // Entered before the glyph is borrowed, so a character whose glyph is missing still resolves,
    // to a blank cell.
    distance_text_idx[ch] = (uint8_t)i;
    GlyphLoan g(t.fontset, ch);
    if (!g.ok()) continue;
    Cell c = {UTILS_GLYPH_CELL * i, 0, UTILS_DISTANCE_ATLAS_W, UTILS_DISTANCE_ATLAS_H, t.size};
    write_glyph_5551(g_font_distance_graph, c, g.glyph(), t.color, t.halo_color);
  }
  return 0;
}

extern "C" int utils_distance_font_uninit(void) {
  fence_free(g_font_distance_graph);
  // Null makes lookups fail and lets a later init allocate again. The index table keeps its
  // entries, so the lookup has to test this pointer.
  g_font_distance_graph = nullptr;
  return 0;
}

int utils_distance_get(uint32_t code, TextureInfo_t* out) {
  if (code > 255 || !g_font_distance_graph || !out) return -1;
  const int i = distance_text_idx[code];
  if (i == 255) return -1;
  // The atlas is one cell high, so the vertical range is 0 to 1, and 0.0625 is 32 / 512. The digit
  // 5 gets 0.3125 to 0.375.
  const float l = (float)(UTILS_GLYPH_CELL * i) / UTILS_DISTANCE_ATLAS_W, r = l + 0.0625f;
  *out = TextureInfo_t{{l, 0, r, 0, l, 1, r, 1}};
  return 0;
}

int utils_distance_font_graph_info(texture_graph_t* out) {
  if (!g_font_distance_graph) return -1;
  *out = {g_font_distance_graph, UTILS_DISTANCE_ATLAS_W, UTILS_DISTANCE_ATLAS_H};
  return 0;
}

// ---------------------------------------------------------------------------
// Road-number atlas: '0'-'9' in row 0, 'A'-'Z' in row 1, white.

uint8_t* g_font_roadno_graph = nullptr;

extern "C" int utils_roadno_font_init(void) {
  if (!g_font_roadno_graph) {
    g_font_roadno_graph = static_cast<uint8_t*>(fence_alloc(4u * UTILS_ROADNO_ATLAS_W * UTILS_ROADNO_ATLAS_H));
    if (!g_font_roadno_graph) return -1;
  }
  // A reused buffer still holds the previous glyphs, and write_glyph_8888() skips uncovered
  // pixels.
  memset(g_font_roadno_graph, 0, 4u * UTILS_ROADNO_ATLAS_W * UTILS_ROADNO_ATLAS_H);
  wd_font_theme t = {};
  wd_font_provider::get_font_no_min_theme(&t);
  // Only the font set and size of the theme are used; its colour is replaced.
  t.color = agg::rgba8(255, 255, 255, 255);
  t.halo = 0;
  for (int row = 0; row < 2; ++row) {
    const int n = row == 0 ? 10 : 26;
    for (int i = 0; i < n; ++i) {
      GlyphLoan g(t.fontset, (uint32_t)((row == 0 ? '0' : 'A') + i));
      if (!g.ok()) continue;
      Cell c = {UTILS_GLYPH_CELL * i, UTILS_GLYPH_CELL * row, UTILS_ROADNO_ATLAS_W, UTILS_ROADNO_ATLAS_H, t.size};
      write_glyph_8888(g_font_roadno_graph, c, g.glyph(), t.color);
    }
  }
  return 0;
}

extern "C" int utils_roadno_font_uninit(void) {
  fence_free(g_font_roadno_graph);
  g_font_roadno_graph = nullptr;
  return 0;
}

// Works from the code alone and accepts digits and capitals only. 'C' is cell 2 of the lower row:
// left 64 / 1024 = 0.0625, right 0.09375, top 0.5, bottom 1.
int utils_roadno_font_get(uint32_t code, TextureInfo_t* out) {
  int i, row;
  if (code >= '0' && code <= '9') {
    i = (int)(code - '0');
    row = 0;
  } else if (code >= 'A' && code <= 'Z') {
    i = (int)(code - 'A');
    row = 1;
  } else {
    return -1;
  }
  if (!out) return -1;
  const float l = (float)(UTILS_GLYPH_CELL * i) / UTILS_ROADNO_ATLAS_W;
  const float r = (float)(UTILS_GLYPH_CELL * i + UTILS_GLYPH_CELL) / UTILS_ROADNO_ATLAS_W;
  const float t = row == 0 ? 0.0f : 0.5f, b = row == 0 ? 0.5f : 1.0f;
  *out = TextureInfo_t{{l, t, r, t, l, b, r, b}};
  return 0;
}

// Returns 0 even while the atlas is not built, and the pixel pointer is then null, so callers have
// to test the pointer and not the result.
int utils_roadno_graph_info(texture_graph_t* out) {
  *out = {g_font_roadno_graph, UTILS_ROADNO_ATLAS_W, UTILS_ROADNO_ATLAS_H};
  return 0;
}
