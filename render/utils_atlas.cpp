// Image atlases: the icon atlas (POI and map icons of the map database and
// the two built-in images), the sky atlas, the never-built common text
// atlases, the direction and destination icon records and the data path.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/sdb/sdb_icons.h"
#include "render/utils_atlas_impl.h"
#include "themes/wd_theme.h"

using namespace utils_atlas;

uint8_t* g_poi_icon_graph = nullptr;
uint8_t* g_sky_bmp_graph = nullptr;
uint16_t* g_font_common_disptext_graph = nullptr;
uint16_t* g_font_common_roadname_graph = nullptr;
int g_poi_icon_left = 0, g_poi_icon_top = 0;
char g_pelto_path[UTILS_PELTO_PATH_SIZE];
BdbResIcon_t* g_direction_res_icon = nullptr;
BdbResIcon_t* g_dest_res_icon = nullptr;
std::map<uint32_t, TextureInfo_t> g_icon_texture_map;
std::map<uint32_t, TextureInfo_t> g_sky_bmp_map;
uint16_t g_frequently_word[UTILS_COMMON_WORDS];
std::atomic<uint32_t> g_atlas_generation{1};

uint32_t utils_atlas_generation() { return g_atlas_generation.load(std::memory_order_relaxed); }

namespace {

// 108 POI icons (kind 2) and 67 map icons (kind 3) packed in this order.
using sdb_icons::poi_id;
using sdb_icons::other_id;

// A lent resource of the map database, released at the end of the scope.
class ResLoan {
 public:
  explicit ResLoan(BdbResId_t id) {
    if (sdb_pdata_get_res(&id, &data_, &len_) != 0) data_ = nullptr;
  }
  ~ResLoan() {
    if (data_) sdb_pdata_release_res(&data_);
  }
  ResLoan(const ResLoan&) = delete;
  ResLoan& operator=(const ResLoan&) = delete;
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  int32_t length() const { return data_ ? len_ : 0; }

 private:
  void* data_ = nullptr;
  int32_t len_ = 0;
};

// The header of an icon record whose pixels are all there, or false.
bool icon_header(const uint8_t* data, int32_t len, BdbResIcon_t* h) {
  if (!data || len < (int32_t)sizeof(BdbResIcon_t)) return false;
  memcpy(h, data, sizeof *h);
  size_t bpp = h->format == SDB_ICON_FORMAT_A8_RGB565 ? 3 : (h->format == SDB_ICON_FORMAT_BGRA ? 4 : 0);
  if (bpp == 0 || h->width == 0 || h->height == 0) return false;
  return (size_t)len - sizeof *h >= (size_t)h->width * h->height * bpp;
}

// Converts an icon's pixels to RGBA at (x, y) of an RGBA8888 atlas that is
// `stride` pixels wide. The caller has checked that the icon fits.
void copy_icon(uint8_t* atlas, int stride, int x, int y, const BdbResIcon_t& h, const uint8_t* px) {
  for (int j = 0; j < h.height; ++j) {
    uint8_t* d = atlas + ((size_t)(y + j) * stride + x) * 4;
    if (h.format == SDB_ICON_FORMAT_A8_RGB565) {
      const uint8_t* s = px + (size_t)j * h.width * 3;
      for (int i = 0; i < h.width; ++i, s += 3, d += 4) {
        const uint16_t v = (uint16_t)(s[1] | (s[2] << 8));
        d[0] = (uint8_t)((v & 0xF800) >> 8);
        d[1] = (uint8_t)((v & 0x7C0) >> 3);
        d[2] = (uint8_t)((v & 0x1F) << 3);
        d[3] = s[0];
      }
    } else {
      const uint8_t* s = px + (size_t)j * h.width * 4;
      for (int i = 0; i < h.width; ++i, s += 4, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
    }
  }
}

// Where the next w x h image goes, or false when it does not fit: a row
// that cannot take the width wraps first; an image that is too wide for any
// row, or that reaches below the last row, is left out.
bool fit(IconPen* pen, int w, int h) {
  if (w <= 0 || h <= 0 || w > UTILS_ICON_MAX_RIGHT) return false;
  if (pen->left + w > UTILS_ICON_MAX_RIGHT) {
    pen->top += pen->row_h;
    pen->left = 0;
    pen->row_h = 0;
  }
  return pen->top + h <= UTILS_ICON_MAX_BOTTOM;
}

void place_icon(IconPen* pen, BdbResId_t id, const BdbResIcon_t& h, const uint8_t* px) {
  copy_icon(g_poi_icon_graph, UTILS_ICON_ATLAS_W, pen->left, pen->top, h, px);
  g_icon_texture_map.emplace(id, cell_coords(pen->left, pen->top, h.width, h.height, UTILS_ICON_ATLAS_W,
                                             UTILS_ICON_ATLAS_H));
  if (pen->row_h < h.height) pen->row_h = h.height + 1;
  pen->left += h.width + 2;
}

void pack_list(IconPen* pen, uint32_t kind, const uint16_t* ids, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const BdbResId_t id = utils_res_id(kind, ids[i]);
    ResLoan r(id);
    utils_atlas::pack_icon(pen, id, r.data(), r.length());
  }
}

// A built-in RGBA image placed as it is.
void place_builtin(IconPen* pen, BdbResId_t id, int size, const uint8_t* rgba) {
  if (!fit(pen, size, size)) return;
  for (int j = 0; j < size; ++j)
    memcpy(g_poi_icon_graph + ((size_t)(pen->top + j) * UTILS_ICON_ATLAS_W + pen->left) * 4,
           rgba + (size_t)j * size * 4, (size_t)size * 4);
  g_icon_texture_map.emplace(id, cell_coords(pen->left, pen->top, size, size, UTILS_ICON_ATLAS_W,
                                             UTILS_ICON_ATLAS_H));
  // The row height grows with it, so that a later wrap cannot overlap it.
  if (pen->row_h < size) pen->row_h = size + 1;
  pen->left += size + 2;
}

// Icon headers by resource id (a missing or unusable icon is remembered as
// one of width 0), emptied whenever the icon atlas is built or released.
struct HeaderCache {
  std::mutex mtx;  // guards map
  std::unordered_map<uint32_t, BdbResIcon_t> map;
};
HeaderCache& header_cache() {
  static HeaderCache* c = new HeaderCache;
  return *c;
}
void clear_header_cache() {
  HeaderCache& c = header_cache();
  std::lock_guard<std::mutex> l(c.mtx);
  c.map.clear();
}

// A heap icon record (format 4) of a built-in RGBA image.
BdbResIcon_t* make_record(BdbResIcon_t* rec, int size, int hot_x, int hot_y, const uint8_t* rgba) {
  const size_t px = (size_t)size * size * 4;
  if (!rec) rec = static_cast<BdbResIcon_t*>(malloc(sizeof(BdbResIcon_t) + px));
  if (!rec) return nullptr;
  rec->width = (uint16_t)size;
  rec->height = (uint16_t)size;
  rec->format = SDB_ICON_FORMAT_BGRA;
  rec->hot_x = (uint16_t)hot_x;
  rec->hot_y = (uint16_t)hot_y;
  uint8_t* d = reinterpret_cast<uint8_t*>(rec + 1);
  for (size_t i = 0; i < px; i += 4) {
    d[i] = rgba[i + 2];
    d[i + 1] = rgba[i + 1];
    d[i + 2] = rgba[i];
    d[i + 3] = rgba[i + 3];
  }
  return rec;
}

}  // namespace

bool utils_atlas::pack_icon(IconPen* pen, BdbResId_t id, const uint8_t* data, int32_t length) {
  BdbResIcon_t h;
  if (!g_poi_icon_graph || !icon_header(data, length, &h) || !fit(pen, h.width, h.height)) return false;
  place_icon(pen, id, h, data + sizeof h);
  return true;
}

// ---------------------------------------------------------------------------
// Icon atlas.

extern "C" int utils_poi_icon_graph_init(void) {
  const size_t bytes = 4u * UTILS_ICON_ATLAS_W * UTILS_ICON_ATLAS_H;
  if (!g_poi_icon_graph) {
    g_poi_icon_graph = static_cast<uint8_t*>(fence_alloc(bytes));
    if (!g_poi_icon_graph) return -1;
  }
  // Transparent between the cells: tilted views sample them linearly.
  memset(g_poi_icon_graph, 0, bytes);
  g_icon_texture_map.clear();
  clear_header_cache();
  IconPen pen;  // every build packs from the top-left corner
  pack_list(&pen, BDB_RES_POI_ICON, poi_id, sizeof poi_id / sizeof poi_id[0]);
  pen.top += pen.row_h + 2;
  pen.left = 0;
  pen.row_h = 0;
  pack_list(&pen, BDB_RES_MAP_ICON, other_id, sizeof other_id / sizeof other_id[0]);
  place_builtin(&pen, UTILS_RES_DEST, kDestSize, dest_image());
  place_builtin(&pen, UTILS_RES_COMPASS, kCompassSize, compass_image());
  g_poi_icon_left = pen.left;
  g_poi_icon_top = pen.top;
  return 0;
}

extern "C" int utils_poi_icon_graph_uninit(void) {
  fence_free(g_poi_icon_graph);
  g_poi_icon_graph = nullptr;
  g_icon_texture_map.clear();
  clear_header_cache();
  g_poi_icon_left = g_poi_icon_top = 0;
  return 0;
}

int utils_poi_icon_get(const BdbResId_t* id, TextureInfo_t* out) {
  if (!id || !out) return -1;
  auto it = g_icon_texture_map.find(*id);
  if (it == g_icon_texture_map.end() && (*id >> 24) == BDB_RES_POI_ICON) {
    it = g_icon_texture_map.find(*id & ~0xFu);
    if (it == g_icon_texture_map.end()) it = g_icon_texture_map.find(*id & ~0xFFu);
  }
  if (it == g_icon_texture_map.end()) return -1;
  *out = it->second;
  return 0;
}

int utils_poi_icon_graph_info(texture_graph_t* out) {
  *out = {g_poi_icon_graph, UTILS_ICON_ATLAS_W, UTILS_ICON_ATLAS_H};
  return 0;
}

int utils_icon_res_header(const BdbResId_t* id, BdbResIcon_t* out) {
  if (!id || !out) return -1;
  HeaderCache& c = header_cache();
  {
    std::lock_guard<std::mutex> l(c.mtx);
    auto it = c.map.find(*id);
    if (it != c.map.end()) {
      if (it->second.width == 0) return -1;
      *out = it->second;
      return 0;
    }
  }
  BdbResIcon_t h;
  bool ok;
  {
    ResLoan r(*id);
    ok = icon_header(r.data(), r.length(), &h);
  }
  if (!ok) memset(&h, 0, sizeof h);
  std::lock_guard<std::mutex> l(c.mtx);
  c.map[*id] = h;
  if (!ok) return -1;
  *out = h;
  return 0;
}

// ---------------------------------------------------------------------------
// Sky atlas.

extern "C" int utils_sky_bmp_graph_init(void) {
  g_atlas_generation.fetch_add(1, std::memory_order_relaxed);
  const size_t bytes = 4u * UTILS_SKY_ATLAS_W * UTILS_SKY_ATLAS_H;
  if (!g_sky_bmp_graph) {
    g_sky_bmp_graph = static_cast<uint8_t*>(fence_alloc(bytes));
    if (!g_sky_bmp_graph) return -1;
  }
  memset(g_sky_bmp_graph, 0, bytes);
  g_sky_bmp_map.clear();
  const BdbResId_t id = world_map::wd_theme::is_day() ? SDB_RES_SKY_DAY : SDB_RES_SKY_NIGHT;
  ResLoan r(id);
  BdbResIcon_t h;
  // A sky larger than the atlas is left out.
  if (!icon_header(r.data(), r.length(), &h) || h.width > UTILS_SKY_ATLAS_W || h.height > UTILS_SKY_ATLAS_H)
    return 0;
  copy_icon(g_sky_bmp_graph, UTILS_SKY_ATLAS_W, 0, 0, h, r.data() + sizeof h);
  g_sky_bmp_map.emplace(id, cell_coords(0, 0, h.width, h.height, UTILS_SKY_ATLAS_W, UTILS_SKY_ATLAS_H));
  return 0;
}

extern "C" int utils_sky_bmp_graph_uninit(void) {
  fence_free(g_sky_bmp_graph);
  g_sky_bmp_graph = nullptr;
  g_sky_bmp_map.clear();
  return 0;
}

int utils_sky_bmp_get(const BdbResId_t* id, TextureInfo_t* out) {
  if (!id || !out || !g_sky_bmp_graph) return -1;
  auto it = g_sky_bmp_map.find(*id);
  if (it == g_sky_bmp_map.end()) return -1;
  *out = it->second;
  return 0;
}

int utils_sky_bmp_graph_info(texture_graph_t* out) {
  *out = {g_sky_bmp_graph, UTILS_SKY_ATLAS_W, UTILS_SKY_ATLAS_H};
  return 0;
}

// ---------------------------------------------------------------------------
// Common text atlases (never built) and the direction and destination
// records.

namespace {
struct FrequentWords {
  FrequentWords() {
    for (uint16_t& w : g_frequently_word) w = 0xFFFF;
  }
} g_frequent_words_init;
}  // namespace

int utils_common_font_get(bool roadname, uint32_t code, TextureInfo_t* out) {
  (void)roadname;
  if (!out) return -1;
  const uint16_t n = sdb_get_word_linear_no((uint16_t)code);
  if (n >= UTILS_COMMON_WORDS) return -1;
  const uint16_t c = g_frequently_word[n];
  if (c == 0xFFFF) return -1;
  const float l = (float)((c & 31) * 32) / UTILS_COMMON_ATLAS_SIZE, t = (float)((c >> 5) * 32) / UTILS_COMMON_ATLAS_SIZE;
  const float r = l + 1.0f / 32, b = t + 1.0f / 32;
  *out = TextureInfo_t{{l, t, r, t, l, b, r, b}};
  return 0;
}

int utils_common_font_find(bool, uint32_t) { return -1; }

int utils_common_font_info(bool roadname, texture_graph_t* out) {
  *out = {roadname ? g_font_common_roadname_graph : g_font_common_disptext_graph, UTILS_COMMON_ATLAS_SIZE,
          UTILS_COMMON_ATLAS_SIZE};
  return 0;
}

extern "C" int utils_common_font_init(void) {
  g_atlas_generation.fetch_add(1, std::memory_order_relaxed);
  // Rebuilt in place after a day/night switch.
  g_direction_res_icon = make_record(g_direction_res_icon, kCompassSize, 80, 76, compass_image());
  g_dest_res_icon = make_record(g_dest_res_icon, kDestSize, 40, 40, dest_image());
  return 0;
}

extern "C" int utils_common_font_uninit(void) {
  free(g_font_common_disptext_graph);
  free(g_font_common_roadname_graph);
  free(g_direction_res_icon);
  free(g_dest_res_icon);
  g_font_common_disptext_graph = g_font_common_roadname_graph = nullptr;
  g_direction_res_icon = g_dest_res_icon = nullptr;
  return 0;
}

int utils_get_direction_bmp(BdbResIcon_t** out) {
  if (out) *out = g_direction_res_icon;
  return 0;
}

int utils_get_dest_bmp(BdbResIcon_t** out) {
  if (out) *out = g_dest_res_icon;
  return 0;
}

// ---------------------------------------------------------------------------
// Data path and fences.

extern "C" int utils_set_pelto_path(const char* path) {
  memset(g_pelto_path, 0, sizeof g_pelto_path);
  if (path) strncpy(g_pelto_path, path, sizeof g_pelto_path - 1);
  return 0;
}

extern "C" const char* utils_get_pelto_path(void) { return g_pelto_path; }

bool utils_atlas_fences_intact() {
  return fence_intact(g_poi_icon_graph) && fence_intact(g_sky_bmp_graph) && fence_intact(g_font_distance_graph) &&
         fence_intact(g_font_roadno_graph);
}
