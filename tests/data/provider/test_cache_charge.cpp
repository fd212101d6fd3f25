// The charging-pile cache: capacity and eviction, updates, pixel positions
// and the stability of a lent list.
#include <gtest/gtest.h>

#include "data/cache_charge.h"
#include "tests/data/provider/dp_fixture.h"

using namespace dp_test;

namespace {

TEST(CacheCharge, PixelsAtStepOneTruncated) {
  int32_t x = 0, y = 0;
  CacheCharge::to_pixels(0, 0, &x, &y);
  // The world is 2^19 * 256 = 2^27 pixels wide at this step, so longitude and latitude 0 land in
  // the middle, at 2^26.
  EXPECT_EQ(x, 1 << 26);
  EXPECT_EQ(y, 1 << 26);
  // Inputs are degrees * 3600 * 2560; 116.35 degrees gives about 1.07 billion, which still fits an
  // int32_t.
  CacheCharge::to_pixels((int32_t)(116.35 * 3600 * 2560), (int32_t)(39.92 * 3600 * 2560), &x, &y);
  // 2^19 * 256 * (116.35 + 180) / 360, truncated.
  EXPECT_EQ(x, (int32_t)(134217728.0 * (116.35 + 180) / 360));
}

TEST(CacheCharge, SixReferredAndReleasedEvictTheFirst) {
  TempDataDir dir;
  CacheCharge c;
  std::vector<SdbChangingPileSpl_t>* v = nullptr;
  for (uint32_t i = 0; i < 6; ++i) {
    SdbMeshId_t m = make_mesh(2, 10 + i, 10);
    ASSERT_EQ(c.charge_refer(m, &v), 0);
    ASSERT_NE(v, nullptr);
    // Releasing before the next refer leaves no entry lent, so the sixth mesh can push out the
    // first (x = 10) and the capacity stays 5.
    EXPECT_EQ(c.charge_release(m), 0);
  }
  EXPECT_EQ(c.capacity(), 5);
  EXPECT_EQ(c.size(), 5u);
  EXPECT_FALSE(c.cached(make_mesh(2, 10, 10)));
  EXPECT_TRUE(c.cached(make_mesh(2, 15, 10)));
}

TEST(CacheCharge, SixLentGrowTheCapacity) {
  TempDataDir dir;
  CacheCharge c;
  std::vector<SdbChangingPileSpl_t>* v = nullptr;
  // Nothing is released inside the loop, so no entry may be evicted and the sixth refer has to
  // raise the capacity instead.
  for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(c.charge_refer(make_mesh(2, 10 + i, 10), &v), 0);
  EXPECT_EQ(c.capacity(), 10);
  EXPECT_EQ(c.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) c.charge_release(make_mesh(2, 10 + i, 10));
}

TEST(CacheCharge, NullOutAndUncachedUpdatesChangeNothing) {
  TempDataDir dir;
  CacheCharge c;
  EXPECT_EQ(c.charge_refer(make_mesh(2, 1, 1), (std::vector<SdbChangingPileSpl_t>**)nullptr), -1);
  EXPECT_EQ(c.size(), 0u);
  const uint32_t ids[2] = {1, 2};
  // With no mesh cached, even well-formed ids are turned down, with the same -1 as a null array or
  // a zero count.
  EXPECT_EQ(c.charge_update(ids, 2), -1);
  EXPECT_EQ(c.charge_update(nullptr, 2), -1);
  EXPECT_EQ(c.charge_update(ids, 0), -1);
  EXPECT_EQ(c.size(), 0u);
}

// A level-2 mesh of the built-in region that has piles.
bool mesh_with_piles(SdbMeshId_t* out, std::vector<SdbChangingPileSpl_t>* piles) {
  GeoRect_t range;
  sdb_get_map_range(&range);
  SdbMeshId_t first;
  uint16_t nx = 0, ny = 0;
  if (sdb_get_mesh_id_list(2, &range, &first, &nx, &ny) != 0) return false;
  for (uint32_t r = 0; r < ny; ++r)
    for (uint32_t c = 0; c < nx; ++c) {
      // Mesh indices wrap at 13 bits, 8191 + 1 giving 0, so a range that crosses the wrap is still
      // scanned in full.
      SdbMeshId_t m = make_mesh(2, (first.x + c) & 0x1FFF, (first.y + r) & 0x1FFF);
      piles->clear();
      SdbList_t l = sdb_list_over(piles);
      // The scan stops at the first mesh with piles and leaves its raw list in *piles, which the
      // caller compares with the cached one.
      if (sdb_get_charging_pile_list_by_mesh(&m, 1, &l) == 0 && !piles->empty()) {
        *out = m;
        return true;
      }
    }
  return false;
}

TEST(CacheCharge, LentListStaysAsItWasThroughUpdates) {
  TempDataDir dir;
  CacheCharge c;
  SdbMeshId_t m;
  std::vector<SdbChangingPileSpl_t> raw;
  if (!mesh_with_piles(&m, &raw)) GTEST_SKIP() << "the built-in region has no charging piles";
  std::vector<SdbChangingPileSpl_t>* lent = nullptr;
  ASSERT_EQ(c.charge_refer(m, &lent), 0);
  ASSERT_EQ(lent->size(), raw.size());
  int32_t x = 0, y = 0;
  CacheCharge::to_pixels(raw[0].x, raw[0].y, &x, &y);
  EXPECT_EQ((*lent)[0].x, x);
  EXPECT_EQ((*lent)[0].y, y);
  const std::vector<SdbChangingPileSpl_t> before = *lent;
  // Keeping the buffer address as well as a copy catches a reallocation even when the contents
  // come out equal.
  const SdbChangingPileSpl_t* data = lent->data();
  // Reload and additions while lent: the lent list does not move or change.
  EXPECT_EQ(c.charge_update(&m), 0);
  // This pile is already in the mesh, yet the list lent later is one longer: an update by id
  // appends without looking for duplicates.
  const uint32_t id = raw[0].id;
  EXPECT_EQ(c.charge_update(&id, 1), 0);
  EXPECT_EQ(lent->data(), data);
  ASSERT_EQ(lent->size(), before.size());
  EXPECT_EQ(memcmp(lent->data(), before.data(), before.size() * sizeof before[0]), 0);
  std::vector<SdbChangingPileSpl_t>* later = nullptr;
  ASSERT_EQ(c.charge_refer(m, &later), 0);
  EXPECT_EQ(later->size(), before.size() + 1);
  // The mesh was referred twice, so it takes two releases to balance.
  c.charge_release(m);
  c.charge_release(m);
}

}  // namespace
