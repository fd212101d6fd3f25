// Atlases on plain buffers: pixel helpers, icon packing against oversize,
// zero-size and too many icons (canary bands after every atlas and a
// cleared atlas around the registered cells), the sky bitmap, the glyph
// atlases and their look-ups.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/bs/bs_test_control.h"
#include "render/utils_atlas_impl.h"
#include "tests/render/atlas/atlas_fixture.h"
#include "themes/wd_theme.h"

using namespace atlas_test;

namespace {

// ---------------------------------------------------------------------------
// Pixel helpers.

TEST(AtlasPixels, Make5551) {
  struct Row {
    uint8_t r, g, b;
    uint16_t want;
  } rows[] = {
      {0, 0, 0, 0x0001},     {255, 255, 255, 0xFFFF}, {255, 0, 0, 0xF801},
      {0, 255, 0, 0x07C1},   {0, 0, 255, 0x003F},     {0x07, 0x07, 0x07, 0x0001},  // low bits dropped
      {0x08, 0x08, 0x08, 0x0843},
  };
  for (const Row& r : rows) EXPECT_EQ(make_5551_val(r.r, r.g, r.b), r.want) << (int)r.r << "," << (int)r.g << "," << (int)r.b;
}

TEST(AtlasPixels, Blend5551) {
  // dst white (0xFFFF expands to 248, 248, 248), source black.
  struct Row {
    uint16_t dst;
    uint8_t r, g, b, a;
    uint16_t want;
  } rows[] = {
      {0xFFFF, 0, 0, 0, 0, make_5551_val(248, 248, 248)},        // alpha 0 keeps dst
      {0xFFFF, 0, 0, 0, 255, make_5551_val(0, 0, 0)},            // (248 x 256 - 255 x 248) >> 8 = 0
      {0xFFFF, 0, 0, 0, 128, make_5551_val(124, 124, 124)},      // (248 x 256 - 128 x 248) >> 8
      {0x0001, 255, 255, 255, 255, make_5551_val(254, 254, 254)},  // (255 x 255) >> 8
      {0xF801, 0, 0, 255, 128, make_5551_val(124, 0, 127)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(blend_5551_val(r.dst, r.r, r.g, r.b, r.a), r.want)
        << std::hex << r.dst << " a=" << std::dec << (int)r.a;
}

TEST(AtlasPixels, Rgba32And4444) {
  uint8_t b[4];
  make_rgba32(b, 1, 2, 3, 4);
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{3, 2, 1, 4}));
  uint16_t v = 0;
  make_rgba4444(&v, 0x10, 0x20, 0x30, 0x40);
  EXPECT_EQ(v, 0x3214);
}

// ---------------------------------------------------------------------------
// Icon atlas.

struct Box {
  int x0, y0, x1, y1;  // pixels, end exclusive
};

bool cell_of(uint32_t id, Box* b) {
  TextureInfo_t t;
  BdbResId_t r = id;
  if (utils_poi_icon_get(&r, &t) != 0) return false;
  b->x0 = (int)lround(t.uv[0] * UTILS_ICON_ATLAS_W);
  b->y0 = (int)lround(t.uv[1] * UTILS_ICON_ATLAS_H);
  b->x1 = (int)lround(t.uv[6] * UTILS_ICON_ATLAS_W);
  b->y1 = (int)lround(t.uv[7] * UTILS_ICON_ATLAS_H);
  return true;
}

const uint8_t* icon_px(int x, int y) { return g_poi_icon_graph + ((size_t)y * UTILS_ICON_ATLAS_W + x) * 4; }

// Every registered cell lies inside the packing area, no two overlap, and
// every pixel outside them is still transparent; the canaries after the
// atlas are untouched.
void expect_sound_atlas() {
  ASSERT_NE(g_poi_icon_graph, nullptr);
  EXPECT_TRUE(utils_atlas_fences_intact());
  std::vector<Box> cells;
  for (const auto& kv : g_icon_texture_map) {
    Box b;
    ASSERT_TRUE(cell_of(kv.first, &b));
    EXPECT_GE(b.x0, 0);
    EXPECT_GE(b.y0, 0);
    EXPECT_LE(b.x1, UTILS_ICON_MAX_RIGHT) << std::hex << kv.first;
    EXPECT_LE(b.y1, UTILS_ICON_MAX_BOTTOM) << std::hex << kv.first;
    EXPECT_LT(b.x0, b.x1);
    EXPECT_LT(b.y0, b.y1);
    for (const Box& o : cells)
      EXPECT_FALSE(b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) << std::hex << kv.first;
    cells.push_back(b);
  }
  int stray = 0;
  for (int y = 0; y < UTILS_ICON_ATLAS_H; ++y)
    for (int x = 0; x < UTILS_ICON_ATLAS_W; ++x) {
      bool inside = false;
      for (const Box& b : cells)
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
          inside = true;
          break;
        }
      if (!inside && memcmp(icon_px(x, y), "\0\0\0\0", 4) != 0) ++stray;
    }
  EXPECT_EQ(stray, 0);
}

class IconAtlas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bs_assert_set_quiet(1); }
  void TearDown() override { utils_poi_icon_graph_uninit(); }
};

TEST_F(IconAtlas, PacksRowsWithGapsAndWrapsAt1022) {
  std::map<uint32_t, std::string> res;
  res[poi(0x800)] = bgra_icon(1013, 20, 10, 20, 30, 255);  // the pen ends at 1015
  res[poi(0x880)] = bgra_icon(10, 8, 40, 50, 60, 255);     // 1015 + 10 > 1022: next row
  res[poi(0x8A0)] = bgra_icon(12, 30, 70, 80, 90, 255);    // beside it, taller: row height 31
  res[mapicon(0x64)] = bgra_icon(16, 16, 1, 2, 3, 255);    // second list: below the first
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  Box a, b, c, d;
  ASSERT_TRUE(cell_of(poi(0x800), &a));
  ASSERT_TRUE(cell_of(poi(0x880), &b));
  ASSERT_TRUE(cell_of(poi(0x8A0), &c));
  ASSERT_TRUE(cell_of(mapicon(0x64), &d));
  EXPECT_EQ(a.x0, 0);
  EXPECT_EQ(a.y0, 0);
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.y0, 21);  // row height 20 + 1
  EXPECT_EQ(c.x0, 12);  // 10 + a 2-pixel gap
  EXPECT_EQ(c.y0, 21);
  EXPECT_EQ(d.x0, 0);
  EXPECT_EQ(d.y0, 21 + 31 + 2);
  // The built-in images follow the map icons in the same row.
  Box dest, compass;
  ASSERT_TRUE(cell_of(UTILS_RES_DEST, &dest));
  ASSERT_TRUE(cell_of(UTILS_RES_COMPASS, &compass));
  EXPECT_EQ(dest.y0, d.y0);
  EXPECT_EQ(dest.x1 - dest.x0, 80);
  EXPECT_EQ(compass.x1 - compass.x0, 160);
  EXPECT_EQ(std::vector<int>(icon_px(1, 0), icon_px(1, 0) + 4), (std::vector<int>{10, 20, 30, 255}));
  expect_sound_atlas();
}

TEST_F(IconAtlas, ConvertsA8Rgb565) {
  std::map<uint32_t, std::string> res;
  res[poi(0x800)] = a565_icon(4, 4, 0xF800, 200);
  res[poi(0x880)] = a565_icon(4, 4, 0x07FF, 17);  // green 0x7E0 loses its lowest bit
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  Box a, b;
  ASSERT_TRUE(cell_of(poi(0x800), &a));
  ASSERT_TRUE(cell_of(poi(0x880), &b));
  EXPECT_EQ(std::vector<int>(icon_px(a.x0, a.y0), icon_px(a.x0, a.y0) + 4), (std::vector<int>{248, 0, 0, 200}));
  EXPECT_EQ(std::vector<int>(icon_px(b.x0, b.y0), icon_px(b.x0, b.y0) + 4), (std::vector<int>{0, 248, 248, 17}));
}

TEST_F(IconAtlas, PoiFallsBackToItsFamily) {
  std::map<uint32_t, std::string> res;
  res[poi(0x1800)] = bgra_icon(4, 4, 1, 1, 1, 255);
  res[poi(0x1881)] = bgra_icon(5, 5, 2, 2, 2, 255);
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  TextureInfo_t t, want;
  BdbResId_t id = poi(0x1800), want_id;
  ASSERT_EQ(utils_poi_icon_get(&id, &want), 0);
  id = poi(0x1885);  // 0x1880 is not packed: 0x1800
  ASSERT_EQ(utils_poi_icon_get(&id, &t), 0);
  EXPECT_EQ(memcmp(&t, &want, sizeof t), 0);
  id = poi(0x1881);
  want_id = poi(0x1881);
  ASSERT_EQ(utils_poi_icon_get(&want_id, &want), 0);
  ASSERT_EQ(utils_poi_icon_get(&id, &t), 0);
  EXPECT_EQ(memcmp(&t, &want, sizeof t), 0);
  id = mapicon(0x65);  // map icons have no fallback
  EXPECT_EQ(utils_poi_icon_get(&id, &t), -1);
  id = poi(0x2885);
  EXPECT_EQ(utils_poi_icon_get(&id, &t), -1);
}

// Resources from a map file that must not reach outside the atlas.
TEST_F(IconAtlas, OversizeAndZeroSizeIconsAreLeftOut) {
  std::map<uint32_t, std::string> res;
  res[poi(0x800)] = bgra_icon(1023, 4, 9, 9, 9, 255);  // wider than any row
  res[poi(0x880)] = bgra_icon(8, 511, 9, 9, 9, 255);   // taller than the atlas
  res[poi(0x8A0)] = icon_head(0, 5, SDB_ICON_FORMAT_BGRA);
  res[poi(0x1000)] = icon_head(6, 6, 7) + std::string(6 * 6 * 4, '\x55');  // unknown format
  res[poi(0x1060)] = bgra_icon(30, 30, 5, 6, 7, 255);  // still packed
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  Box b;
  EXPECT_FALSE(cell_of(poi(0x800), &b));
  EXPECT_FALSE(cell_of(poi(0x880), &b));
  EXPECT_FALSE(cell_of(poi(0x8A0), &b));
  EXPECT_FALSE(cell_of(poi(0x1000), &b));
  ASSERT_TRUE(cell_of(poi(0x1060), &b));
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.y0, 0);
  expect_sound_atlas();
}

// More and taller icons than fit: the rows run out below the atlas, in the
// first list and again after it; nothing is written past row 510.
TEST_F(IconAtlas, ManyIconsStopAtTheBottom) {
  std::map<uint32_t, std::string> res;
  static const uint16_t kPoi[] = {0x800, 0x880, 0x8A0, 0x1000, 0x1060, 0x1080, 0x10A0, 0x10A5, 0x10C0,
                                  0x10E0, 0x1100, 0x1120, 0x1141, 0x1800, 0x1820, 0x1840, 0x1860, 0x1881,
                                  0x1882, 0x1887, 0x1888, 0x1889, 0x188B, 0x188C, 0x188E, 0x188F, 0x1891,
                                  0x1892, 0x1897, 0x18A0, 0x18A4, 0x2000, 0x2020, 0x2040, 0x2041, 0x2043,
                                  0x2060, 0x2080, 0x2083, 0x2084, 0x2085, 0x20A0, 0x20C0, 0x20E0, 0x2800,
                                  0x2820, 0x2840, 0x2860, 0x2880, 0x28A0, 0x28C0, 0x28E0, 0x2900, 0x3000,
                                  0x3020, 0x3021, 0x3024, 0x3026, 0x3040, 0x3042, 0x3043, 0x3060, 0x3080,
                                  0x30A0, 0x30C0, 0x30C2, 0x30C6, 0x3800, 0x3820, 0x3840, 0x3860, 0x3880};
  // 90 x 80: eleven to a row of height 81, six rows; none of the map icons
  // fits below them.
  for (uint16_t n : kPoi) res[poi(n)] = bgra_icon(90, 80, (uint8_t)n, 1, 2, 255);
  for (uint16_t n = 0x64; n <= 0x79; ++n) res[mapicon(n)] = bgra_icon(100, 60, 200, 100, 50, 255);
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  EXPECT_EQ(g_icon_texture_map.size(), 66u);
  expect_sound_atlas();
  // A second build packs from the top again, into the same buffer.
  uint8_t* first = g_poi_icon_graph;
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  EXPECT_EQ(g_poi_icon_graph, first);
  Box b;
  ASSERT_TRUE(cell_of(poi(0x800), &b));
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.y0, 0);
  expect_sound_atlas();
}

TEST_F(IconAtlas, HeaderCacheFollowsTheAtlas) {
  std::map<uint32_t, std::string> res;
  res[poi(0x800)] = bgra_icon(7, 9, 1, 1, 1, 255, 3, 8);
  ResourceRegion region(res);
  ASSERT_EQ(utils_poi_icon_graph_init(), 0);
  BdbResIcon_t h;
  BdbResId_t id = poi(0x800);
  ASSERT_EQ(utils_icon_res_header(&id, &h), 0);
  EXPECT_EQ(h.width, 7);
  EXPECT_EQ(h.height, 9);
  EXPECT_EQ(h.hot_x, 3);
  EXPECT_EQ(h.hot_y, 8);
  id = poi(0x880);
  EXPECT_EQ(utils_icon_res_header(&id, &h), -1);
  EXPECT_EQ(utils_icon_res_header(&id, &h), -1);  // remembered
}

// ---------------------------------------------------------------------------
// Sky atlas.

TEST(SkyAtlas, PlacedTopLeftOrLeftOutWhenLarger) {
  struct Row {
    const char* name;
    int w, h;
    bool placed;
  } rows[] = {{"fits", 512, 128, true}, {"full size", 1024, 256, true}, {"too wide", 1025, 8, false},
              {"too tall", 8, 257, false}};
  for (const Row& r : rows) {
    std::map<uint32_t, std::string> res;
    res[SDB_RES_SKY_DAY] = bgra_icon(r.w, r.h, 11, 22, 33, 255);
    ResourceRegion region(res);
    world_map::wd_theme::switch_day_or_night(1);
    ASSERT_EQ(utils_sky_bmp_graph_init(), 0) << r.name;
    TextureInfo_t t;
    BdbResId_t id = SDB_RES_SKY_DAY;
    EXPECT_EQ(utils_sky_bmp_get(&id, &t) == 0, r.placed) << r.name;
    if (r.placed) {
      EXPECT_FLOAT_EQ(t.uv[6], r.w / 1024.0f) << r.name;
      EXPECT_FLOAT_EQ(t.uv[7], r.h / 256.0f) << r.name;
      EXPECT_EQ(g_sky_bmp_graph[0], 11) << r.name;
    }
    EXPECT_TRUE(utils_atlas_fences_intact()) << r.name;
    utils_sky_bmp_graph_uninit();
  }
}

// A day/night switch rebuilds in the buffers the atlases have.
TEST(SkyAtlas, DayNightRebuildsReuseTheirBuffers) {
  std::map<uint32_t, std::string> res;
  res[SDB_RES_SKY_DAY] = bgra_icon(8, 8, 1, 1, 1, 255);
  res[SDB_RES_SKY_NIGHT] = bgra_icon(8, 8, 2, 2, 2, 255);
  ResourceRegion region(res);
  world_map::wd_theme::switch_day_or_night(1);
  ASSERT_EQ(utils_sky_bmp_graph_init(), 0);
  ASSERT_EQ(utils_distance_font_init(), 0);
  ASSERT_EQ(utils_common_font_init(), 0);
  const void* sky = g_sky_bmp_graph;
  const void* dist = g_font_distance_graph;
  const void* dir = g_direction_res_icon;
  const void* dest = g_dest_res_icon;
  for (int i = 0; i < 4; ++i) {
    world_map::wd_theme::switch_day_or_night(i & 1);
    ASSERT_EQ(utils_common_font_init(), 0);
    ASSERT_EQ(utils_sky_bmp_graph_init(), 0);
    ASSERT_EQ(utils_distance_font_init(), 0);
    EXPECT_EQ(g_sky_bmp_graph, sky);
    EXPECT_EQ(g_font_distance_graph, dist);
    EXPECT_EQ(g_direction_res_icon, dir);
    EXPECT_EQ(g_dest_res_icon, dest);
    EXPECT_EQ(g_sky_bmp_graph[0], (i & 1) ? 1 : 2);
  }
  world_map::wd_theme::switch_day_or_night(1);
  utils_sky_bmp_graph_uninit();
  utils_distance_font_uninit();
  utils_common_font_uninit();
  EXPECT_EQ(g_sky_bmp_graph, nullptr);
  EXPECT_EQ(g_direction_res_icon, nullptr);
}

TEST(BuiltinImages, RecordsAreBgraWithTheirHotSpots) {
  ASSERT_EQ(utils_common_font_init(), 0);
  BdbResIcon_t* dir = nullptr;
  BdbResIcon_t* dest = nullptr;
  utils_get_direction_bmp(&dir);
  utils_get_dest_bmp(&dest);
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dir->width, 160);
  EXPECT_EQ(dir->hot_x, 80);
  EXPECT_EQ(dir->hot_y, 76);
  EXPECT_EQ(dest->width, 80);
  EXPECT_EQ(dest->hot_x, 40);
  EXPECT_EQ(dest->format, SDB_ICON_FORMAT_BGRA);
  // The centre of the target mark is white, its border orange-red (stored
  // blue, green, red).
  const uint8_t* px = reinterpret_cast<const uint8_t*>(dest + 1);
  const uint8_t* centre = px + (40 * 80 + 40) * 4;
  const uint8_t* edge = px + (40 * 80 + 8) * 4;
  EXPECT_EQ(std::vector<int>(centre, centre + 4), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_GT(edge[2], 200);
  EXPECT_LT(edge[0], 80);
  utils_common_font_uninit();
}

// ---------------------------------------------------------------------------
// Glyph atlases.

world_map::wd_font_theme theme(int size) {
  world_map::wd_font_theme t = {};
  t.size = size;
  t.fontset = (size - 10) / 2;  // the stand-in's font sets: 10, 12, .. 40 pixels
  t.color = agg::rgba8(20, 40, 200, 255);
  t.halo_color = agg::rgba8(255, 255, 255, 255);
  return t;
}

uint16_t atlas_px(int x, int y) { return g_font_texture_graph[y * UTILS_FONT_ATLAS_SIZE + x]; }

// 15 cells a row, 15 rows: the 226th glyph of a pass does not fit.
TEST(GlyphAtlas, Holds225CellsAndRefusesThe226th) {
  utils_generate_font_texture_begin(theme(22));
  for (uint32_t i = 0; i < 225; ++i)
    ASSERT_EQ(utils_generate_font_texture(0x4000 + i), 0) << i;  // missing glyphs still take cells
  EXPECT_EQ(utils_font_texture_count(), 225);
  EXPECT_EQ(utils_generate_font_texture(0x3000), -1);
  EXPECT_EQ(utils_font_texture_count(), 225);
  EXPECT_EQ(utils_generate_font_texture(0x4000), 0);  // already there
  TextureInfo_t t;
  // The 15th of a row ends at column 480; the 16th starts the next row.
  ASSERT_EQ(utils_font_texture_find(0x4000 + 14, &t), 0);
  EXPECT_FLOAT_EQ(t.uv[0], 448 / 512.0f);
  EXPECT_FLOAT_EQ(t.uv[2], 480 / 512.0f);
  EXPECT_FLOAT_EQ(t.uv[1], 0.0f);
  ASSERT_EQ(utils_font_texture_find(0x4000 + 15, &t), 0);
  EXPECT_FLOAT_EQ(t.uv[0], 0.0f);
  EXPECT_FLOAT_EQ(t.uv[1], 32 / 512.0f);
  // The last cell: columns and rows 448 to 480.
  ASSERT_EQ(utils_font_texture_find(0x4000 + 224, &t), 0);
  EXPECT_FLOAT_EQ(t.uv[0], 448 / 512.0f);
  EXPECT_FLOAT_EQ(t.uv[1], 448 / 512.0f);
  EXPECT_FLOAT_EQ(t.uv[6], 480 / 512.0f);
  EXPECT_FLOAT_EQ(t.uv[7], 480 / 512.0f);
  EXPECT_EQ(utils_font_texture_find(0x3000, &t), -1);
  utils_generate_font_texture_begin(theme(22));
  EXPECT_EQ(utils_font_texture_find(0x4000, &t), -1);
}

// The cells of "A" and of the GBK character D6D0 against the glyph records
// they come from: text colour where the coverage is full, outline all round,
// the transparent halo colour elsewhere, nothing outside the cell.
TEST(GlyphAtlas, CellsOfAKnownString) {
  const world_map::wd_font_theme t = theme(22);
  const uint32_t codes[] = {'A', 0xD0D6};
  utils_generate_font_texture_begin(t);
  const uint16_t clear = make_5551_val(255, 255, 255) & ~1u;
  const uint16_t halo = make_5551_val(255, 255, 255);
  for (uint32_t c : codes) ASSERT_EQ(utils_generate_font_texture(c), 0);
  for (int i = 0; i < 2; ++i) {
    utils_atlas::GlyphLoan g(t.fontset, codes[i]);
    ASSERT_TRUE(g.ok()) << "the test font has no glyph " << std::hex << codes[i];
    const utils_atlas::Glyph& gl = g.glyph();
    const int cx = 32 * i, pad = (32 - 22) / 2;
    const int ox = cx + pad + gl.x0, oy = pad + 22 - gl.y0;
    int full = 0, covered = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = cx; x < cx + 32; ++x) {
        const int bx = x - ox, by = y - oy;
        const bool in_bitmap = bx >= 0 && by >= 0 && bx < gl.width && by < gl.rows;
        const int lv = in_bitmap ? gl.level(bx, by) : 0;
        bool near = false;  // a covered pixel among the 3 x 3 around
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = bx + dx, ny = by + dy;
            if (nx >= 0 && ny >= 0 && nx < gl.width && ny < gl.rows && gl.level(nx, ny)) near = true;
          }
        const uint16_t v = atlas_px(x, y);
        if (lv == 15) {
          EXPECT_EQ(v, make_5551_val(20, 40, 200)) << x << "," << y;
          ++full;
        } else if (lv) {
          EXPECT_EQ(v, blend_5551_val(halo, 20, 40, 200, utils_atlas::palette[lv])) << x << "," << y;
        } else if (near) {
          EXPECT_EQ(v, halo) << x << "," << y;
        } else {
          EXPECT_EQ(v, clear) << x << "," << y;
        }
        covered += lv != 0;
      }
    EXPECT_GT(full, 10) << i;
    EXPECT_GT(covered, 30) << i;
  }
  for (int y = 0; y < 512; ++y)
    for (int x = (y < 32 ? 64 : 0); x < 512; ++x) ASSERT_EQ(atlas_px(x, y), clear) << x << "," << y;
}

// A 40-pixel glyph in a 32-pixel cell is cut to its cell.
TEST(GlyphAtlas, LargeGlyphsStayInTheirCells) {
  utils_generate_font_texture_begin(theme(40));
  const uint16_t clear = make_5551_val(255, 255, 255) & ~1u;
  ASSERT_EQ(utils_generate_font_texture('X'), 0);  // cell 0
  ASSERT_EQ(utils_generate_font_texture('x'), 0);  // cell 1, left empty below
  bool drew = false;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) drew |= atlas_px(x, y) != clear;
  EXPECT_TRUE(drew);
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(atlas_px(x, y), clear) << x << "," << y;
  // 'g' at 40 pixels reaches below the baseline, beyond its cell.
  utils_generate_font_texture_begin(theme(40));
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(utils_generate_font_texture(0x4000 + i), 0);
  ASSERT_EQ(utils_generate_font_texture('g'), 0);  // cell 16: row 1, column 0
  for (int y = 64; y < 96; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(atlas_px(x, y), clear) << x << "," << y;
}

TEST(GlyphAtlas, AlphaAtlasSharesTheCells) {
  utils_generate_font_texture_begin(theme(22));
  memset(g_font_alpha_graph, 0, UTILS_FONT_ATLAS_SIZE * UTILS_FONT_ATLAS_SIZE);
  ASSERT_EQ(utils_generate_font_alpha_texture('H'), 0);
  TextureInfo_t t;
  ASSERT_EQ(utils_font_texture_find('H', &t), 0);
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) opaque += g_font_alpha_graph[y * 512 + x] == 0xFF;
  EXPECT_GT(opaque, 10);
  EXPECT_EQ(g_font_alpha_graph[40], 0);
}

TEST(GlyphAtlas, TextRectSumsAdvances) {
  const world_map::wd_font_theme t = theme(22);
  const uint32_t ab[] = {'A', 'B'};
  int w = 0, h = 0, wa = 0, ha = 0, wb = 0, hb = 0;
  ASSERT_EQ(utils_get_text_rect(t.fontset, ab, 1, &wa, &ha), 0);
  ASSERT_EQ(utils_get_text_rect(t.fontset, ab + 1, 1, &wb, &hb), 0);
  ASSERT_EQ(utils_get_text_rect(t.fontset, ab, 2, &w, &h), 0);
  EXPECT_EQ(w, wa + wb);
  EXPECT_EQ(h, std::max(ha, hb));
  EXPECT_GT(w, 10);
  const uint32_t missing[] = {'A', 0x4001};
  w = -7;
  EXPECT_EQ(utils_get_text_rect(t.fontset, missing, 2, &w, &h), -1);
  EXPECT_EQ(w, -7);
}

TEST(GlyphAtlas, DistanceAndRoadNumberCells) {
  world_map::wd_font_theme_init(nullptr);  // font sets matched to the sizes
  ASSERT_EQ(utils_distance_font_init(), 0);
  ASSERT_EQ(utils_roadno_font_init(), 0);
  TextureInfo_t t;
  ASSERT_EQ(utils_distance_get('k', &t), 0);
  EXPECT_FLOAT_EQ(t.uv[0], 0.6875f);
  EXPECT_FLOAT_EQ(t.uv[2], 0.75f);
  EXPECT_FLOAT_EQ(t.uv[1], 0.0f);
  EXPECT_FLOAT_EQ(t.uv[7], 1.0f);
  EXPECT_EQ(utils_distance_get('x', &t), -1);
  EXPECT_EQ(utils_distance_get(0x1F6B, &t), -1);
  ASSERT_EQ(utils_roadno_font_get('D', &t), 0);
  EXPECT_FLOAT_EQ(t.uv[0], 0.09375f);
  EXPECT_FLOAT_EQ(t.uv[2], 0.125f);
  EXPECT_FLOAT_EQ(t.uv[1], 0.5f);
  EXPECT_FLOAT_EQ(t.uv[7], 1.0f);
  ASSERT_EQ(utils_roadno_font_get('7', &t), 0);
  EXPECT_FLOAT_EQ(t.uv[1], 0.0f);
  EXPECT_FLOAT_EQ(t.uv[7], 0.5f);
  EXPECT_EQ(utils_roadno_font_get('a', &t), -1);
  // Road numbers are white with the coverage as alpha; the cell of '8'
  // has opaque pixels, the space between the rows none.
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 8 * 32; x < 9 * 32; ++x) {
      const uint8_t* p = g_font_roadno_graph + (y * 1024 + x) * 4;
      if (p[3] == 0xFF) {
        ++opaque;
        EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
      }
    }
  EXPECT_GT(opaque, 5);
  EXPECT_TRUE(utils_atlas_fences_intact());
  utils_distance_font_uninit();
  utils_roadno_font_uninit();
  EXPECT_EQ(utils_distance_get('k', &t), -1);
}

TEST(AtlasStores, PeltoPathIsBounded) {
  std::string longer(300, 'p');
  utils_set_pelto_path(longer.c_str());
  EXPECT_EQ(strlen(utils_get_pelto_path()), 255u);
  utils_set_pelto_path("/data");
  EXPECT_STREQ(utils_get_pelto_path(), "/data");
  utils_set_pelto_path(nullptr);
  EXPECT_STREQ(utils_get_pelto_path(), "");
}

TEST(AtlasStores, CommonAtlasesAreNeverFound) {
  TextureInfo_t t;
  EXPECT_EQ(utils_common_font_find(false, 0xD0D6), -1);
  EXPECT_EQ(utils_common_font_get(true, 0xD0D6, &t), -1);
  texture_graph_t g;
  ASSERT_EQ(utils_common_font_info(true, &g), 0);
  EXPECT_EQ(g.pixels, nullptr);
  EXPECT_EQ(g.width, 1024);
}

}  // namespace
