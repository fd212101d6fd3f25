// Region building at the limits of the block format: dense blocks keep the
// names of every road, long GBK names are cut at a character boundary, and
// every block the builder writes is one the unpacker accepts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

const int32_t kDeg = 3600 * 2560;

GeoLocation_t at(double lon, double lat) { return GeoLocation_t{(int32_t)(lon * kDeg), (int32_t)(lat * kDeg)}; }

// True when every byte with bit 7 set is followed by a trail byte of GBK
// (0x40..0xFE, not 0x7F) before the terminator.
bool whole_gbk(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    if (*p & 0x80) {
      unsigned t = p[1];
      if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
      p += 2;
    } else {
      ++p;
    }
  }
  return true;
}

// Saves the region into the test directory, opens it and loads every block
// of the level-0 mesh at a position through sdb_map_refer.
struct Opened {
  std::vector<SdbMapIter_t> iters;
  int refused = 0;
  ~Opened() {
    for (SdbMapIter_t& it : iters) sdb_map_release(&it);
  }
};

void open_mesh(const sdb::RegionData& r, const SdbTempDir& dir, const GeoLocation_t& pos, Opened* out) {
  ASSERT_EQ(sdb::save_region(r, dir.path() + "/limits.mapdb"), 0);
  sdb_open(dir.path().c_str());
  SdbMeshId_t m;
  ASSERT_EQ(sdb_get_mesh_id(0, &pos, &m), 0);
  std::vector<SdbMeshBlkId_t> blocks;
  ASSERT_NO_FATAL_FAILURE(blocks_in(m, &blocks));
  ASSERT_FALSE(blocks.empty());
  for (const SdbMeshBlkId_t& b : blocks) {
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    if (sdb_map_refer(&b, 4, &it) != 0) {
      ++out->refused;
      continue;
    }
    out->iters.push_back(it);
  }
}

// More name placements in one block than one road may have: each road
// keeps its own placements, not only the first roads of the block.
TEST(SdbLimits, EveryRoadOfADenseBlockKeepsItsNamePlacements) {
  SdbTempDir dir;
  sdb::RegionBuilder b("dense");
  const int kRoads = 700;
  for (int i = 0; i < kRoads; ++i) {
    sdb::Road r;
    r.road_class = sdb::kResidential;
    r.name = "A";
    double lat = 50.0005 + i * (0.014 / kRoads);
    for (int k = 0; k <= 20; ++k) r.pts.push_back(at(10.002 + k * (1.0 / 128 / 20), lat));
    b.add_road(r);
  }
  Opened o;
  open_mesh(b.build(), dir, at(10.006, 50.007), &o);
  EXPECT_EQ(o.refused, 0);
  int roads = 0, named = 0, total = 0;
  for (SdbMapIter_t& it : o.iters) {
    for (uint16_t i = 0; i < it.road->road_count; ++i) {
      ++roads;
      SdbRoadNameHead_t head;
      SdbRoadNamePos_t* pos = nullptr;
      if (sdb_map_road_get_name_ptr(&it, i, &head, &pos) == 0 && (head.count & 0xFFF) > 0) {
        ++named;
        total += head.count & 0xFFF;
      }
    }
  }
  EXPECT_EQ(roads, kRoads);
  EXPECT_GT(total, 4000) << "the block holds more placements than the old cap";
  EXPECT_EQ(named, roads) << "every road is long enough for its one-letter name";
}

// A block of roads that each have a name and a number: more names than a
// 16-bit index reaches go to further blocks, and every block unpacks.
TEST(SdbLimits, NamesOfAFullMeshAreSpreadOverBlocksThatUnpack) {
  SdbTempDir dir;
  sdb::RegionBuilder b("names");
  const int kRoads = 33500;
  for (int i = 0; i < kRoads; ++i) {
    sdb::Road r;
    r.road_class = sdb::kService;
    r.name = "n" + std::to_string(i);
    r.ref = "r" + std::to_string(i);
    double lat = 50.0005 + (i / 200) * (0.014 / 170), lon = 10.0005 + (i % 200) * (0.014 / 200);
    r.pts = {at(lon, lat), at(lon + 0.00003, lat)};
    b.add_road(r);
  }
  Opened o;
  open_mesh(b.build(), dir, at(10.007, 50.007), &o);
  EXPECT_EQ(o.refused, 0) << "a block the builder wrote is refused by the unpacker";
  int roads = 0, mismatched = 0;
  for (SdbMapIter_t& it : o.iters) {
    for (uint16_t i = 0; i < it.road->road_count; ++i) {
      ++roads;
      SdbRoadNameHead_t head;
      if (sdb_map_road_get_name_ptr(&it, i, &head, nullptr) != 0 || head.primary == 0xFF ||
          head.secondary == 0xFF) {
        ++mismatched;
        continue;
      }
      std::string n = head.names[head.primary].text, r = head.names[head.secondary].text;
      if (n.size() < 2 || r.size() < 2 || n.substr(1) != r.substr(1)) ++mismatched;
    }
  }
  EXPECT_EQ(roads, kRoads);
  EXPECT_EQ(mismatched, 0);
}

// Names longer than their slot are cut before a character, never inside
// one: roads (64 bytes), texts (254) and charging piles (127).
TEST(SdbLimits, LongGbkNamesAreCutAtACharacterBoundary) {
  SdbTempDir dir;
  std::string cjk;
  for (int i = 0; i < 150; ++i) cjk += "\xE4\xB8\xAD";  // U+4E2D, two bytes in GBK
  sdb::RegionBuilder b("gbk");
  sdb::Road r;
  r.road_class = sdb::kResidential;
  r.name = "A" + cjk;
  r.ref = "B" + cjk;
  r.pts = {at(10.002, 50.002), at(10.01, 50.002)};
  b.add_road(r);
  sdb::Text t;
  t.pos = at(10.005, 50.005);
  t.max_level = 0;
  t.name = "A" + cjk + cjk;
  b.add_text(t);
  sdb::Pile p;
  p.id = 77;
  p.pos = at(10.006, 50.006);
  p.name = cjk;
  b.add_pile(p);
  Opened o;
  open_mesh(b.build(), dir, at(10.005, 50.005), &o);
  ASSERT_EQ(o.refused, 0);
  int roads = 0, texts = 0;
  for (SdbMapIter_t& it : o.iters) {
    for (uint16_t i = 0; i < it.road->road_count; ++i) {
      SdbRoadNameHead_t head;
      ASSERT_EQ(sdb_map_road_get_name_ptr(&it, i, &head, nullptr), 0);
      for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(strlen(head.names[j].text), 63u);
        EXPECT_TRUE(whole_gbk(head.names[j].text)) << j;
      }
      ++roads;
    }
    SdbMapText_t tx;
    for (int rc = sdb_map_text_first(&it, &tx, 0, 2001); rc == 0; rc = sdb_map_text_next(&it, &tx)) {
      EXPECT_EQ(strlen(tx.name), 253u);
      EXPECT_TRUE(whole_gbk(tx.name));
      ++texts;
    }
  }
  EXPECT_EQ(roads, 1);
  EXPECT_EQ(texts, 1);
  SdbChargingPileDetail_t d;
  ASSERT_EQ(sdb_get_charging_pile_detail(77, &d), 0);
  EXPECT_EQ(strlen(d.name), 126u);
  EXPECT_TRUE(whole_gbk(d.name));
}

}  // namespace
