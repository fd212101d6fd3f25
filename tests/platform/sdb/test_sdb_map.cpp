// Map blocks of the built-in region: listing, loading, round trips through
// the link packing, the per-block calls and the determinism of the region.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <set>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

// The blocks of the level-0 mesh at the middle of the map range.
TEST(SdbRegion, BuiltinRegionIsTheSameEveryRun) {
  sdb::RegionData a = sdb::synthetic_region();
  sdb::RegionData b = sdb::synthetic_region();
  EXPECT_EQ(sdb::region_hash(a), sdb::region_hash(b));
  EXPECT_GT(a.blocks.size(), 10u);
  // Pinned: a change of the built-in region or of its packing shows here.
  EXPECT_EQ(sdb::region_hash(a), 0x26235e37b9e88fe0ull) << std::hex << sdb::region_hash(a);
}

// The levels a road of each class is kept at: near views (steps 2 and 3)
// keep every class, service streets, tracks and paths included; steps 4
// and 5 keep residential streets and ferries; farther levels the major
// classes only. (Residential streets once vanished at step 4, service
// streets and paths at step 2.) Traffic lamps stay with the near levels:
// at steps 6 and above they once covered the city.
TEST(SdbRegion, RoadClassesReachTheLevelsOfTheirViews) {
  sdb::RegionBuilder b("classes");
  b.skip_builtin_resources();
  for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) {
    sdb::Road r;
    r.road_class = c;
    const int32_t lat = (int32_t)((39.9 + 0.001 * c) * 3600 * 2560);
    r.pts = {{(int32_t)(116.30 * 3600 * 2560), lat}, {(int32_t)(116.31 * 3600 * 2560), lat}};
    r.lamps = c <= sdb::kPrimary;
    b.add_road(r);
  }
  sdb::RegionData region = b.build();
  std::map<int, std::set<int>> classes;  // level -> road classes
  std::map<int, int> lamps;               // level -> lamps
  for (auto& kv : region.blocks) {
    const SdbMeshBlkId_t bk = sdb::block_id_of(kv.first);
    if (bk.mesh.level == 0 || kv.second.empty() || kv.second[0].empty()) continue;
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    ASSERT_EQ(sdb::unpack_layer((const uint8_t*)kv.second[0].data(), kv.second[0].size(), bk, &it), 0);
    for (uint16_t i = 0; i < it.road->road_count; ++i) {
      classes[bk.mesh.level].insert(it.road->recs[i].road_class);
      const uint8_t* lp;
      int32_t n = 0;
      if (sdb_map_road_get_lamp(&it, i, &lp, &n) == 0) lamps[bk.mesh.level] += n;
    }
    sdb_map_release(&it);
  }
  std::set<int> all;
  for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) all.insert(c);
  EXPECT_EQ(classes[1], all);
  EXPECT_EQ(classes[2], (std::set<int>{sdb::kMotorway, sdb::kTrunk, sdb::kPrimary, sdb::kSecondary, sdb::kTertiary,
                                       sdb::kMajorLink, sdb::kMinor, sdb::kResidential, sdb::kFerry}));
  EXPECT_EQ(classes[3], (std::set<int>{sdb::kMotorway, sdb::kTrunk, sdb::kPrimary, sdb::kSecondary}));
  EXPECT_EQ(classes[5], (std::set<int>{sdb::kMotorway, sdb::kTrunk}));
  EXPECT_GT(lamps[1], 0);
  EXPECT_GT(lamps[2], 0);
  EXPECT_EQ(lamps[3] + lamps[4] + lamps[5] + lamps[6], 0);
}

TEST(SdbRegion, CentreMeshHasRoadsBackgroundAndTexts) {
  SdbTempDir dir;
  GeoRect_t range;
  ASSERT_EQ(sdb_get_map_range(&range), 0);
  EXPECT_LT(range.min_lon, range.max_lon);
  int roads = 0, bg = 0, texts = 0;
  std::set<int> classes;
  for (int level = 0; level <= 2; ++level) {
    for (const SdbMeshBlkId_t& b : centre_blocks(level)) {
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      ASSERT_EQ(sdb_map_refer(&b, 4, &it), 0);
      ASSERT_NE(it.road, nullptr);
      ASSERT_NE(it.bg, nullptr);
      roads += (int)it.road->road_count;
      bg += (int)it.bg->rec_count;
      for (uint32_t i = 0; i < it.road->road_count; ++i) {
        classes.insert(it.road->recs[i].road_class);
        EXPECT_EQ(it.road->recs[i].tri, nullptr);
        EXPECT_EQ(it.road->recs[i].flags & SDB_RD_FLAG_TRIANGULATED, 0);
      }
      SdbMapText_t t;
      for (int rc = sdb_map_text_first(&it, &t, 0, 2001); rc == 0; rc = sdb_map_text_next(&it, &t)) ++texts;
      EXPECT_EQ(sdb_map_release(&it), 0);
    }
  }
  EXPECT_GT(roads, 10);
  EXPECT_GT(bg, 3);
  EXPECT_GT(texts, 0);
  EXPECT_GE(classes.size(), 3u);
}


// Every block of the built-in region: all road classes and background kinds
// occur, and every shape point lies within 16 bits of its block's origin at
// the level's zoom (as the engine converts it).
TEST(SdbRegion, EveryClassOccursAndModelPositionsFit) {
  SdbTempDir dir;
  sdb::RegionData r = sdb::synthetic_region();
  std::set<int> road_classes, bg_kinds, text_kinds, rail_subs;
  int lamps = 0, names = 0, tmc = 0;
  for (auto& kv : r.blocks) {
    const SdbMeshBlkId_t b = sdb::block_id_of(kv.first);
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    ASSERT_EQ(sdb_map_refer(&b, 4, &it), 0);
    SdbMeshId_t m = b.mesh;
    GeoRect_t mr;
    ASSERT_EQ(sdb_get_mesh_rect(&m, &mr), 0);
    BDB_SCALE_en first = 0, last = 0;
    sdb_get_level_scale((int)m.level, &first, &last);
    double z = sdb::step_zoom(first);
    double ox = floor(sdb::world_px_x(z, mr.min_lon) + 0.5), oy = floor(sdb::world_px_y(z, mr.max_lat) + 0.5);
    auto fits = [&](const GeoLocation_t& p) {
      double x = sdb::world_px_x(z, p.lon) - ox, y = sdb::world_px_y(z, p.lat) - oy;
      return fabs(x) <= 32767 && fabs(y) <= 32767;
    };
    for (uint32_t i = 0; i < it.road->point_count; ++i) ASSERT_TRUE(fits(it.road->shape[i]));
    for (uint32_t i = 0; i < it.bg->point_count; ++i) ASSERT_TRUE(fits(it.bg->shape[i]));
    for (uint16_t i = 0; i < it.road->road_count; ++i) {
      road_classes.insert(it.road->recs[i].road_class);
      const uint8_t* lp;
      int32_t n;
      if (sdb_map_road_get_lamp(&it, i, &lp, &n) == 0) lamps += n;
      SdbRoadNameHead_t head;
      SdbRoadNamePos_t* pos;
      if (sdb_map_road_get_name_ptr(&it, i, &head, &pos) == 0) names += head.count & 0xFFF;
      SdbTmcInid_t t;
      if (sdb_map_road_get_tmc_inid(&it, i, &t, nullptr) == 0) ++tmc;
    }
    for (uint32_t i = 0; i < it.bg->rec_count; ++i) {
      bg_kinds.insert((int)it.bg->recs[i].kind);
      if (it.bg->recs[i].kind == sdb::kRail) rail_subs.insert((int)it.bg->recs[i].sub_kind);
    }
    for (uint32_t i = 0; i < it.text->count; ++i) text_kinds.insert(it.text->texts[i].kind);
    sdb_map_release(&it);
  }
  for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) EXPECT_TRUE(road_classes.count(c)) << "road class " << c;
  for (int k : {0, 2, 3, 4, 5, 6, 8, 12, 14, 21}) EXPECT_TRUE(bg_kinds.count(k)) << "background kind " << k;
  // The railway, the subway and the tram are rail lines, told apart by sub-kind.
  EXPECT_EQ(rail_subs, (std::set<int>{sdb::kRailwaySub, sdb::kSubwaySub, sdb::kTramSub}));
  EXPECT_EQ(text_kinds, (std::set<int>{0, 1, 2}));
  EXPECT_GT(lamps, 10);
  EXPECT_GT(names, 20);
  EXPECT_GT(tmc, 10);
}

}  // namespace
