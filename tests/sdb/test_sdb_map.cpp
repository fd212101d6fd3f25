// Map blocks of the built-in region: listing, loading, round trips through
// the link packing, the per-block calls and the determinism of the region.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "tests/sdb/sdb_test_util.h"

namespace {

// The blocks of the level-0 mesh at the middle of the map range.
std::vector<SdbMeshBlkId_t> centre_blocks(int level, SdbMeshId_t* mesh_out = nullptr) {
  GeoRect_t range;
  sdb_get_map_range(&range);
  GeoLocation_t c = {(int32_t)(((int64_t)range.min_lon + range.max_lon) / 2),
                     (int32_t)(((int64_t)range.min_lat + range.max_lat) / 2)};
  SdbMeshId_t m;
  EXPECT_EQ(sdb_get_mesh_id(level, &c, &m), 0);
  std::vector<SdbMeshBlkId_t> blocks;
  SdbList_t l = sdb_list_over(&blocks);
  EXPECT_EQ(sdb_get_mesh_blkid_list(&m, &l), 0);
  if (mesh_out) *mesh_out = m;
  return blocks;
}

TEST(SdbRegion, BuiltinRegionIsTheSameEveryRun) {
  sdb::RegionData a = sdb::synthetic_region();
  sdb::RegionData b = sdb::synthetic_region();
  EXPECT_EQ(sdb::region_hash(a), sdb::region_hash(b));
  EXPECT_GT(a.blocks.size(), 10u);
  // Pinned: a change of the built-in region or of its packing shows here.
  EXPECT_EQ(sdb::region_hash(a), 0x3ca0ab75244be3f3ull) << std::hex << sdb::region_hash(a);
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

}  // namespace
