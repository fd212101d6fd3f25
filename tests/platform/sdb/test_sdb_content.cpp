// Glyphs, resources, POI meshes, charging piles, road links, traffic
// states, courses and the region store file.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_test_control.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

GeoRect_t range() {
  GeoRect_t r;
  sdb_get_map_range(&r);
  return r;
}

GeoLocation_t centre() { return test_support::map_range_centre(); }

// The map iterator (layer mask 4) of block 0 of the level-0 mesh at the
// middle of the map range.
void refer_centre_block(SdbMapIter_t* it, SdbMeshId_t* mesh) {
  GeoLocation_t c = centre();
  ASSERT_EQ(sdb_get_mesh_id(0, &c, mesh), 0);
  SdbMeshBlkId_t b;
  b.mesh = *mesh;
  b.blk = 0;
  memset(it, 0, sizeof *it);
  ASSERT_EQ(sdb_map_refer(&b, 4, it), 0);
}

TEST(SdbGlyph, KnownCharactersHaveTheirSizeAndCoverage) {
  SdbTempDir dir;
  struct Case {
    uint32_t code;
    int fontset;
  } cases[] = {{0xD0D6, 6}, {0x41, 6}, {0xD0D6, 2}, {0xC0B5, 8}};  // 中, A, 中 small, 道 (lead byte low)
  for (const Case& c : cases) {
    uint32_t key = ((uint32_t)c.fontset << 24) | c.code;
    void* g = nullptr;
    int32_t len = 0;
    ASSERT_EQ(sdb_pdata_get_font(&key, &g, &len), 0) << std::hex << c.code;
    const SdbGlyph_t* h = static_cast<const SdbGlyph_t*>(g);
    uint8_t fs[42];
    ASSERT_EQ(sdb_pdata_get_fontset((uint8_t)c.fontset, fs), 0);
    int size = fs[36];
    EXPECT_EQ(len, 6 + ((h->width + 1) / 2) * h->rows);
    EXPECT_EQ(h->y1, h->rows);
    EXPECT_GT(h->width, size / 3);
    EXPECT_LE(h->width, size + 2);
    EXPECT_GT(h->rows, size / 3);
    EXPECT_LE(h->rows, size + 2);
    EXPECT_GT(h->advance, size / 3);
    EXPECT_LE(h->advance, size + 2);
    EXPECT_GT(h->y0, 0);
    int covered = 0, full = 0;
    const uint8_t* bits = static_cast<const uint8_t*>(g) + 6;
    for (int i = 0; i < len - 6; ++i) {
      covered += (bits[i] >> 4) != 0;
      covered += (bits[i] & 15) != 0;
      full += (bits[i] >> 4) >= 12;
    }
    EXPECT_GT(covered, h->width * h->rows / 10);
    EXPECT_GT(full, 0);
    // The cached answer is the same record.
    void* g2 = nullptr;
    int32_t len2 = 0;
    ASSERT_EQ(sdb_pdata_get_font(&key, &g2, &len2), 0);
    ASSERT_EQ(len2, len);
    EXPECT_EQ(memcmp(g, g2, (size_t)len), 0);
    sdb_pdata_release_font(&g);
    sdb_pdata_release_font(&g2);
    EXPECT_EQ(g, nullptr);
  }
  // A CJK glyph is wider than a Latin one of the same font set.
  uint32_t kz = (6u << 24) | 0xD0D6, ki = (6u << 24) | 'i';
  void *gz, *gi;
  ASSERT_EQ(sdb_pdata_get_font(&kz, &gz, nullptr), 0);
  ASSERT_EQ(sdb_pdata_get_font(&ki, &gi, nullptr), 0);
  EXPECT_GT(static_cast<SdbGlyph_t*>(gz)->advance, static_cast<SdbGlyph_t*>(gi)->advance);
  sdb_pdata_release_font(&gz);
  sdb_pdata_release_font(&gi);
  // Not characters, or no such font set.
  uint32_t bad[] = {0xFFFF, 0x80FF, 16u << 24 | 0x41, 0x123456};
  for (uint32_t k : bad) {
    void* g = nullptr;
    EXPECT_NE(sdb_pdata_get_font(&k, &g, nullptr), 0) << std::hex << k;
  }
  EXPECT_NE(sdb_pdata_get_fontset(16, bad), 0);
  EXPECT_EQ(sdb_pdata_match_fontset(22, 22, "x"), 6);
  EXPECT_EQ(sdb_pdata_match_fontset(200, 200, "x"), 15);
}

TEST(SdbResources, IconsAndSkyInTheAtlasFormats) {
  SdbTempDir dir;
  struct Case {
    BdbResId_t id;
    int format;
  } cases[] = {{0x02000800, 3}, {0x020050E2, 3}, {0x03000082, 4}, {0x030000C0, 4}, {0x03000133, 4},
               {SDB_RES_SKY_DAY, 4}, {SDB_RES_SKY_NIGHT, 4}};
  for (const Case& c : cases) {
    void* data = nullptr;
    int32_t len = 0;
    ASSERT_EQ(sdb_pdata_get_res(&c.id, &data, &len), 0) << std::hex << c.id;
    BdbResIcon_t h;
    memcpy(&h, data, sizeof h);
    EXPECT_EQ(h.format, c.format);
    EXPECT_EQ(len, 10 + h.width * h.height * (c.format == 3 ? 3 : 4));
    EXPECT_LE(h.width, 1024);
    EXPECT_LE(h.height, 256);
    EXPECT_LT(h.hot_x, h.width);
    EXPECT_LT(h.hot_y, h.height);
    sdb_pdata_release_res(&data);
  }
  // Theme tables are absent by default, as are unknown ids.
  BdbResId_t none[] = {0x04000001, 0x04000013, 0x02000801, 0x03000160};
  for (BdbResId_t id : none) {
    void* data = nullptr;
    EXPECT_NE(sdb_pdata_get_res(&id, &data, nullptr), 0) << std::hex << id;
  }
}

TEST(SdbPoi, MeshesOfTheCityHavePois) {
  SdbTempDir dir;
  GeoRect_t r = range();
  std::vector<SdbPoiMeshId_t> ids;
  SdbList_t l = sdb_list_over(&ids);
  ASSERT_EQ(sdb_poimsh_get_idlist(&r, &l), 0);
  ASSERT_FALSE(ids.empty());
  int total = 0;
  std::set<uint32_t> types;
  for (const SdbPoiMeshId_t& id : ids) {
    SdbPoiMeshIter_t it;
    ASSERT_EQ(sdb_poimsh_get_data(&id, &it), 0);
    struct Ctx {
      int n = 0;
      std::set<uint32_t>* types;
    } ctx;
    ctx.types = &types;
    ASSERT_EQ(sdb_poimsh_travel(&it, &r,
                                [](void* c, const SdbPoiId_t* pid, const GeoLocation_t*) {
                                  auto* x = static_cast<Ctx*>(c);
                                  ++x->n;
                                  x->types->insert(pid->words[0] & 0xFFFF);
                                  return 0;
                                },
                                &ctx),
              0);
    EXPECT_EQ(ctx.n, (int)it.count);
    total += ctx.n;
    sdb_poimsh_release_data(&it);
    EXPECT_NE(sdb_poimsh_travel(&it, &r, [](void*, const SdbPoiId_t*, const GeoLocation_t*) { return 0; }, nullptr),
              0);
  }
  EXPECT_EQ(total, 160);
  EXPECT_EQ(types.size(), 16u);
  // A far view walks the meshes the region has instead of the grid.
  GeoRect_t world = {-170 * 9216000, -80 * 9216000, 170 * 9216000, 80 * 9216000};
  std::vector<SdbPoiMeshId_t> far;
  SdbList_t lf = sdb_list_over(&far);
  ASSERT_EQ(sdb_poimsh_get_idlist(&world, &lf), 0);
  EXPECT_EQ(far.size(), ids.size());
  GeoRect_t zero = {0, 0, 0, 0};
  std::vector<SdbPoiMeshId_t> none;
  SdbList_t ln = sdb_list_over(&none);
  EXPECT_NE(sdb_poimsh_get_idlist(&zero, &ln), 0);
  EXPECT_TRUE(none.empty());
}

TEST(SdbPiles, PilesByMeshAndDetail) {
  SdbTempDir dir;
  GeoRect_t r = range();
  std::vector<SdbMeshId_t> meshes;
  ASSERT_NO_FATAL_FAILURE(meshes_over(2, r, &meshes));
  int total = 0;
  for (SdbMeshId_t m : meshes) {
    std::vector<SdbChangingPileSpl_t> piles;
    SdbList_t l = sdb_list_over(&piles);
    ASSERT_EQ(sdb_get_charging_pile_list_by_mesh(&m, 1, &l), 0);
    for (const SdbChangingPileSpl_t& p : piles) {
      SdbChargingPileDetail_t d;
      ASSERT_EQ(sdb_get_charging_pile_detail(p.id, &d), 0);
      EXPECT_EQ(d.lon, p.x);
      EXPECT_EQ(d.lat, p.y);
      EXPECT_GT(strlen(d.name), 0u);
    }
    total += (int)piles.size();
  }
  EXPECT_EQ(total, 24);
  SdbChargingPileDetail_t d;
  EXPECT_NE(sdb_get_charging_pile_detail(0xDEAD, &d), 0);
}

TEST(SdbLinks, ShapeAndLengthOfARoadLink) {
  SdbTempDir dir;
  SdbMeshId_t m;
  SdbMapIter_t it;
  ASSERT_NO_FATAL_FAILURE(refer_centre_block(&it, &m));
  ASSERT_GT(it.road->road_count, 0u);
  const SdbRDRec_t& rec = it.road->recs[0];
  LinkId_t link;
  memcpy(&link.mesh, &m, 4);
  link.road = (uint16_t)(rec.link_no | 0x8000);  // the direction bit is ignored
  link.blk = 0;
  std::vector<GeoLocation_t> pts;
  SdbList_t l = sdb_list_over(&pts);
  ASSERT_EQ(SDB_GetShapeNodeList(&link, &l), 0);
  ASSERT_EQ(pts.size(), (size_t)rec.shape_count);
  EXPECT_EQ(pts[0].lon, it.road->shape[rec.shape_first].lon);
  SdbLink_t lr;
  ASSERT_EQ(SDB_GetLink(&link, &lr), 0);
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) sum += sdb_calc_distance(&pts[i], &pts[i + 1]);
  EXPECT_NEAR((double)SDB_Link_GetLength(&lr), (double)sum, (double)pts.size());
  EXPECT_EQ(lr.road_class, rec.road_class);
  sdb_map_release(&it);
  link.road = 0x7FFF;
  EXPECT_NE(SDB_GetLink(&link, &lr), 0);
}

TEST(SdbTraffic, StatesOfTheBuiltinRoads) {
  SdbTempDir dir;
  SdbMeshId_t m;
  SdbMapIter_t it;
  ASSERT_NO_FATAL_FAILURE(refer_centre_block(&it, &m));
  std::set<int> states;
  for (uint16_t i = 0; i < it.road->road_count; ++i) {
    SdbTmcInid_t rec;
    if (sdb_map_road_get_tmc_inid(&it, i, &rec, nullptr) != 0) continue;
    uint32_t key = sdb_tmc_inid(&rec);
    uint16_t st = 0;
    ASSERT_EQ(sdb_tmc_road_get_by_inid(&key, &st), 0);
    states.insert(st & 3);
  }
  EXPECT_EQ(states, (std::set<int>{1, 2, 3}));
  uint32_t key = 0xABCDE;
  uint16_t st = 0;
  EXPECT_NE(sdb_tmc_road_get_by_inid(&key, &st), 0);
  sdb_tmc_set_state(key, 3);
  EXPECT_EQ(sdb_tmc_road_get_by_inid(&key, &st), 0);
  EXPECT_EQ(st, 3);
  sdb_map_release(&it);
}

TEST(SdbCourse, PiecesOfACourseInARectangle) {
  SdbTempDir dir;
  GeoLocation_t c = centre();
  std::vector<GeoLocation_t> pts;
  for (int i = 0; i < 20; ++i) pts.push_back(GeoLocation_t{c.lon + i * 20000, c.lat});
  ASSERT_EQ(sdb_cus_set_course(7, pts.data(), (int32_t)pts.size()), 0);
  uint32_t id = 7;
  SdbCusCursor_t cur;
  ASSERT_EQ(SDB_CUS_GetCursor(&id, &cur), 0);
  EXPECT_EQ(cur.course_id, 7u);
  SdbCusAttr_t attr;
  ASSERT_EQ(SDB_CUS_GetAttr(&id, &attr), 0);
  EXPECT_EQ(attr.sect_count, 1);
  EXPECT_EQ(attr.sect_points[0], 1);  // no charging station on the way: its end only
  // A rectangle over points 5 .. 9.
  GeoRect_t r = {c.lon + 5 * 20000, c.lat - 10, c.lon + 9 * 20000, c.lat + 10};
  SdbCusDispIter_t it;
  ASSERT_EQ(sdb_cus_disp_refer(&id, 0, &r, 12, &it), 0);
  EXPECT_EQ(it.valid, 1u);
  EXPECT_EQ(memcmp(&it.area, &r, sizeof r), 0);
  SdbCusDispPiece_t p;
  ASSERT_EQ(sdb_cus_disp_first(&it, &p), 0);
  // It spans the rectangle: its straight line keeps the points where the
  // link changes (every 4 points) and the ends.
  ASSERT_GE(p.count, 2);
  EXPECT_LE(p.points[0].lon, r.min_lon);
  EXPECT_GE(p.points[p.count - 1].lon, r.max_lon);
  EXPECT_EQ(p.points[1].lon - p.points[0].lon, 4 * 20000);
  EXPECT_EQ(p.pix[0].converted, 0);
  p.pix[0].converted = 1;  // the layer writes here
  EXPECT_EQ(sdb_cuslink_dir(&p.links[0]), 0u);
  EXPECT_NE(sdb_cus_disp_next(&it, &p), 0);
  // With the car at point 8 only the rest is delivered.
  uint32_t at = 8;
  memcpy(cur.data, &at, 4);
  sdb_cus_disp_set_cursor(&it, &cur);
  ASSERT_EQ(sdb_cus_disp_first(&it, &p), 0);
  EXPECT_EQ(p.points[0].lon, pts[8].lon);
  EXPECT_EQ(p.start.lon, 0);  // a point of the shape: no start position
  // At point 9, which the straight shape leaves out, the piece starts there
  // on the link of point 8 and goes on from point 12.
  at = 9;
  memcpy(cur.data, &at, 4);
  sdb_cus_disp_set_cursor(&it, &cur);
  ASSERT_EQ(sdb_cus_disp_first(&it, &p), 0);
  EXPECT_EQ(p.start.lon, pts[9].lon);
  EXPECT_EQ(p.points[0].lon, pts[12].lon);
  EXPECT_EQ(sdb_cuslink_inid(&p.links[-1]), (7u * 64 + 8 / 4) & 0xFFFFF);
  sdb_cus_disp_release(&it);
  EXPECT_NE(sdb_cus_disp_first(&it, &p), 0);
  uint32_t missing = 8;
  EXPECT_NE(sdb_cus_disp_refer(&missing, 0, &r, 12, &it), 0);
  SdbCusSectPnt_t sp;
  ASSERT_EQ(SDB_CUS_GetSectPartPnt(&id, 0, 0, &sp), 0);
  EXPECT_EQ(sp.pos.lon, pts[19].lon);
  EXPECT_EQ(sp.type, 0);
  EXPECT_NE(SDB_CUS_GetSectPartPnt(&id, 0, 1, &sp), 0);
  EXPECT_NE(SDB_CUS_GetSectPartPnt(&id, 1, 0, &sp), 0);
}

// A level shows the points a straight line would miss by half a pixel or
// more at its most detailed zoom: a bend of 5 m on one link.
TEST(SdbCourse, EachLevelKeepsThePointsItsPixelsShow) {
  SdbTempDir dir;
  GeoLocation_t c = centre();
  const int32_t five_m = (int32_t)(5.0 / 111195.0 * 3600 * 2560);
  const std::vector<GeoLocation_t> pts = {{c.lon, c.lat}, {c.lon + 2000, c.lat + five_m}, {c.lon + 4000, c.lat}};
  std::vector<SdbCusLink_t> links(3, sdb_cuslink_make(0x12345, 0, 0));
  ASSERT_EQ(sdb_cus_set_course_links(11, pts.data(), links.data(), 3), 0);
  uint32_t id = 11;
  GeoRect_t r = {c.lon - 100, c.lat - 100, c.lon + 4100, c.lat + five_m + 100};
  for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
    SdbCusDispIter_t it;
    ASSERT_EQ(sdb_cus_disp_refer(&id, (uint8_t)level, &r, 12, &it), 0);
    SdbCusDispPiece_t p;
    ASSERT_EQ(sdb_cus_disp_first(&it, &p), 0);
    // Level 0 (zoom 20, about 0.1 m a pixel) keeps the bend; the far
    // levels (many metres a pixel) draw a straight line.
    if (level == 0) {
      EXPECT_EQ(p.count, 3);
    } else if (level >= 3) {
      EXPECT_EQ(p.count, 2) << level;
    }
    sdb_cus_disp_release(&it);
  }
  sdb_cus_clear_course(11);
}

TEST(SdbCourse, ACoursePastAChargingPileHasAStation) {
  SdbTempDir dir;
  GeoRect_t r = range();
  std::vector<SdbChangingPileSpl_t> piles;
  SdbMeshId_t first;
  uint16_t nx, ny;
  ASSERT_EQ(sdb_get_mesh_id_list(2, &r, &first, &nx, &ny), 0);
  SdbList_t l = sdb_list_over(&piles);
  ASSERT_EQ(sdb_get_charging_pile_list_by_mesh(&first, 1, &l), 0);
  ASSERT_FALSE(piles.empty());
  GeoLocation_t at = {piles[0].x, piles[0].y};
  std::vector<GeoLocation_t> pts = {{at.lon - 50000, at.lat}, at, {at.lon + 50000, at.lat}};
  ASSERT_EQ(sdb_cus_set_course(3, pts.data(), 3), 0);
  uint32_t id = 3;
  // Its part points: the station at the pile, then the course's end.
  SdbCusAttr_t attr;
  ASSERT_EQ(SDB_CUS_GetAttr(&id, &attr), 0);
  EXPECT_EQ(attr.sect_points[0], 2);
  SdbCusSectPnt_t sp;
  ASSERT_EQ(SDB_CUS_GetSectPartPnt(&id, 0, 0, &sp), 0);
  EXPECT_EQ(sp.type, 4);
  EXPECT_EQ(sp.pos.lon, at.lon);
  EXPECT_EQ(sp.flags >> 24, piles[0].id >> 24);
  ASSERT_EQ(SDB_CUS_GetSectPartPnt(&id, 0, 1, &sp), 0);
  EXPECT_EQ(sp.type, 0);
  EXPECT_EQ(sp.pos.lon, pts[2].lon);
}

TEST(SdbStore, RegionFileRoundTripsAndIsOpened) {
  SdbTempDir dir;
  sdb::RegionData a = sdb::synthetic_region();
  std::string path = dir.path() + "/city.mapdb";
  ASSERT_EQ(sdb::save_region(a, path), 0);
  sdb::RegionData b;
  ASSERT_EQ(sdb::load_region(path, &b), 0);
  EXPECT_EQ(sdb::region_hash(a), sdb::region_hash(b));
  EXPECT_EQ(b.name, "synthetic");
  // The data directory's region file is opened instead of the built-in one.
  sdb::RegionData small;
  small.name = "empty";
  small.range = GeoRect_t{1000, 1000, 2000, 2000};
  ASSERT_EQ(sdb::save_region(small, dir.path() + "/a_small.mapdb"), 0);
  sdb_open(dir.path().c_str());
  GeoRect_t r = range();
  EXPECT_EQ(r.min_lon, 1000);
  EXPECT_EQ(r.max_lat, 2000);
  // A broken file falls back to the built-in region.
  ASSERT_EQ(system(("echo broken > '" + dir.path() + "/a_small.mapdb'").c_str()), 0);
  testing::internal::CaptureStderr();
  sdb_open(dir.path().c_str());
  GeoRect_t fallback = range();  // the region is read on first use
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("a_small.mapdb"), std::string::npos);
  EXPECT_NE(fallback.min_lon, 1000);
  EXPECT_NE(sdb::load_region(dir.path() + "/none.mapdb", &b), 0);
}

TEST(SdbStore, IconResourcesThatDoNotMatchTheirHeaderAreAbsent) {
  SdbTempDir dir;
  sdb::RegionData r;
  r.name = "icons";
  r.range = GeoRect_t{1000, 1000, 2000, 2000};
  auto icon = [](uint16_t w, uint16_t h, uint16_t fmt, size_t extra) {
    BdbResIcon_t hd = {w, h, fmt, 0, 0};
    std::string s((const char*)&hd, sizeof hd);
    s.resize(sizeof hd + (size_t)w * h * (fmt == 3 ? 3 : 4) + extra, 'x');
    return s;
  };
  r.resources[0x02000800] = icon(4, 4, 4, 0);      // good
  r.resources[0x02000880] = icon(4, 4, 4, 1);      // a byte too many
  r.resources[0x03000082] = icon(2000, 2000, 3, 0).substr(0, 100);  // sizes past the data
  r.resources[0x03000083] = icon(4, 4, 7, 0);      // unknown format
  r.resources[0x03000084] = "abc";                 // shorter than the header
  r.resources[0x03000085] = icon(0, 9, 4, 0);      // no columns
  r.resources[0x03000086] = icon(9, 0, 3, 0);      // no rows
  r.resources[0x04000001] = "any theme bytes";     // theme tables are passed on as they are
  ASSERT_EQ(sdb::save_region(r, dir.path() + "/icons.mapdb"), 0);
  sdb_open(dir.path().c_str());
  struct Case {
    BdbResId_t id;
    int found;
  } cases[] = {{0x02000800, 1}, {0x02000880, 0}, {0x03000082, 0}, {0x03000083, 0}, {0x03000084, 0},
               {0x03000085, 0}, {0x03000086, 0}, {0x04000001, 1}};
  for (const Case& c : cases) {
    void* data = nullptr;
    int32_t len = 0;
    EXPECT_EQ(sdb_pdata_get_res(&c.id, &data, &len) == 0, c.found == 1) << std::hex << c.id;
    if (data) sdb_pdata_release_res(&data);
  }
}

}  // namespace
