// Fuzzes the atlases' gates for map-file data: icon records packed into the
// icon atlas, and glyph records written into glyph cells by the three
// writers. Headers, lengths, cell positions and theme sizes come from the
// input. Nothing may be written outside an atlas (canary bands after each,
// and AddressSanitizer), and every registered icon cell lies inside the
// packing area.
//
// Input: byte 0 selects the gate (even: icons, odd: glyphs).
//  icons: records of 6 bytes {u16 width, u16 height, u8 format, u8 cut}:
//    the record gets width x height pixels (up to 4 MiB, else none) and is
//    handed over `cut` bytes short.
//  glyphs: records of {u8 x, u8 y, u8 size, 6 header bytes, u8 cut} and the
//    rest of the input as the coverage bits.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "render/utils_atlas_impl.h"

namespace {

using namespace utils_atlas;

void icons(const uint8_t* d, size_t n) {
  const size_t bytes = 4u * UTILS_ICON_ATLAS_W * UTILS_ICON_ATLAS_H;
  g_poi_icon_graph = static_cast<uint8_t*>(fence_alloc(bytes));
  if (!g_poi_icon_graph) return;
  g_icon_texture_map.clear();
  IconPen pen;
  uint32_t id = 0x02000000;
  for (size_t i = 0; i + 6 <= n; i += 6, ++id) {
    BdbResIcon_t h;
    h.width = (uint16_t)(d[i] | d[i + 1] << 8);
    h.height = (uint16_t)(d[i + 2] | d[i + 3] << 8);
    h.format = d[i + 4] & 7;
    h.hot_x = h.hot_y = 0;
    const size_t px = (size_t)h.width * h.height * 4;
    std::vector<uint8_t> rec(sizeof h + (px <= (4u << 20) ? px : 0), 0x5A);
    memcpy(rec.data(), &h, sizeof h);
    const size_t cut = d[i + 5];
    const int32_t len = (int32_t)(rec.size() > cut ? rec.size() - cut : 0);
    pack_icon(&pen, id, rec.data(), len);
  }
  if (!fence_intact(g_poi_icon_graph)) __builtin_trap();
  for (const auto& kv : g_icon_texture_map) {
    const TextureInfo_t& t = kv.second;
    if (t.uv[0] < 0 || t.uv[1] < 0 || t.uv[6] * UTILS_ICON_ATLAS_W > UTILS_ICON_MAX_RIGHT + 0.5f ||
        t.uv[7] * UTILS_ICON_ATLAS_H > UTILS_ICON_MAX_BOTTOM + 0.5f)
      __builtin_trap();
  }
  fence_free(g_poi_icon_graph);
  g_poi_icon_graph = nullptr;
  g_icon_texture_map.clear();
}

void glyphs(const uint8_t* d, size_t n) {
  if (n < 10) return;
  const int A = UTILS_FONT_ATLAS_SIZE;
  uint16_t* a5551 = static_cast<uint16_t*>(fence_alloc(sizeof(uint16_t) * A * A));
  uint8_t* a8888 = static_cast<uint8_t*>(fence_alloc(4u * A * A));
  uint8_t* a8 = static_cast<uint8_t*>(fence_alloc((size_t)A * A));
  const uint8_t* bits = d + 10;
  const size_t nbits = n - 10;
  // A record: 6 header bytes, then the coverage taken from the input.
  std::vector<uint8_t> rec(6 + nbits);
  memcpy(rec.data(), d + 3, 6);
  memcpy(rec.data() + 6, bits, nbits);
  const int32_t len = (int32_t)(rec.size() > d[9] ? rec.size() - d[9] : 0);
  Glyph g;
  if (a5551 && a8888 && a8 && glyph_from_record(rec.data(), len, &g)) {
    // Cells anywhere in the atlas on the 32-pixel grid, sizes 0 to 63.
    Cell c = {(d[0] % 16) * 32, (d[1] % 16) * 32, A, A, d[2] % 64};
    write_glyph_5551(a5551, c, g, agg::rgba8(10, 20, 30, 255), agg::rgba8(250, 240, 230, 255));
    write_glyph_8888(a8888, c, g, agg::rgba8(255, 255, 255, 255));
    write_glyph_alpha(a8, c, g);
  }
  if (!fence_intact(a5551) || !fence_intact(a8888) || !fence_intact(a8)) __builtin_trap();
  fence_free(a5551);
  fence_free(a8888);
  fence_free(a8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    glyphs(data + 1, size - 1);
  else
    icons(data + 1, size - 1);
  return 0;
}
