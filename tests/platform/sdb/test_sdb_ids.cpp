// List adapters and id orderings.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "data/mesh_ids.h"
#include "data/sdb_list_adapters.h"

namespace {

// The fields are 3, 3, 13 and 13 bits wide, so larger arguments lose their high bits on
// assignment. The sub-index defaults to 0 because the orderings under test ignore it.
SdbMeshId_t mid(unsigned level, unsigned x, unsigned y, unsigned sub = 0) {
  SdbMeshId_t m;
  m.level = level;
  m.sub = sub;
  m.x = x;
  m.y = y;
  return m;
}

SdbMeshBlkId_t bid(SdbMeshId_t m, uint16_t blk) {
  SdbMeshBlkId_t b;
  b.mesh = m;
  b.blk = blk;
  return b;
}

TEST(SdbMeshId, BitLayoutIsLevelSubXY) {
  SdbMeshId_t m = mid(5, 0x1ABC, 0x0123, 6);
  uint32_t raw;
  // Copying the bytes reads the bit fields as one word without breaking the aliasing rules. The
  // four widths add up to 32, so the row at the top needs a shift but no mask.
  memcpy(&raw, &m, 4);
  EXPECT_EQ(raw & 7u, 5u);
  EXPECT_EQ((raw >> 3) & 7u, 6u);
  EXPECT_EQ((raw >> 6) & 0x1FFFu, 0x1ABCu);
  EXPECT_EQ(raw >> 19, 0x0123u);
  // The 13-bit fields wrap when a range is stepped.
  m.x = m.x + 0x700;
  // 0x1ABC + 0x700 is 0x21BC, which needs 14 bits; the field keeps the low 13, giving 0x01BC.
  EXPECT_EQ(m.x, (0x1ABCu + 0x700u) & 0x1FFFu);
}

TEST(SdbMeshId, SubIndexIsIgnored) {
  std::map<SdbMeshId_t, int, MeshIdCompare<>> index;
  index[mid(1, 2, 3, 0)] = 1;
  // The key counts as equal to the one already stored, so this overwrites the value and adds no
  // entry.
  index[mid(1, 2, 3, 5)] = 2;
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->second, 2);
  EXPECT_TRUE(sdb_mesh_id_same(mid(1, 2, 3, 1), mid(1, 2, 3, 7)));
  EXPECT_FALSE(sdb_mesh_id_same(mid(1, 2, 3), mid(1, 2, 4)));
  // A result of 1 means that the first id sorts before the second. Equivalent ids therefore have
  // to give 0 in both directions, hence the swapped call below.
  EXPECT_EQ(compare_sdbmeshblk(mid(1, 2, 3, 4), mid(1, 2, 3, 0)), 0);
  EXPECT_EQ(compare_sdbmeshblk(mid(1, 2, 3, 0), mid(1, 2, 3, 4)), 0);
}

TEST(SdbMeshId, OrderLevelThenColumnThenRow) {
  struct Case {
    SdbMeshId_t a, b;
    int a_first;
  } cases[] = {
      {mid(0, 9, 9), mid(1, 0, 0), 1},       // level first
      {mid(2, 1, 9), mid(2, 2, 0), 1},       // then column
      {mid(2, 2, 1), mid(2, 2, 2), 1},       // then row
      {mid(2, 0x1FFF, 0), mid(2, 0, 1), 0},  // unsigned fields
      {mid(3, 4, 5), mid(3, 4, 5), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_sdbmeshblk(c.a, c.b), c.a_first);
    // The functor has to agree with the function, also for the equal pair in the last row: a
    // strict order answers false there, as std::map requires.
    EXPECT_EQ(MeshIdCompare<SdbMeshId_t>()(c.a, c.b), c.a_first == 1);
  }
}

TEST(SdbMeshBlkId, BlockNumberBeforeMesh) {
  // Four bytes of mesh id and two of block number; with the usual 4-byte alignment the struct
  // would be padded to 8.
  static_assert(sizeof(SdbMeshBlkId_t) == 6, "packed");
  std::map<SdbMeshBlkId_t, int, MeshBlkIdCompare> blocks;
  blocks[bid(mid(6, 100, 100), 2)] = 0;
  blocks[bid(mid(0, 0, 0), 2)] = 0;
  blocks[bid(mid(6, 100, 100), 1)] = 0;
  blocks[bid(mid(3, 7, 7, 2), 1)] = 0;
  blocks[bid(mid(3, 7, 7, 5), 1)] = 0;  // same as the one before: sub-index ignored
  ASSERT_EQ(blocks.size(), 4u);
  std::vector<std::pair<uint16_t, unsigned>> order;
  for (auto& kv : blocks) order.push_back({kv.first.blk, kv.first.mesh.level});
  // Block 1 at level 6 comes before block 2 at level 0, so the mesh only decides between equal
  // block numbers.
  std::vector<std::pair<uint16_t, unsigned>> want = {{1, 3}, {1, 6}, {2, 0}, {2, 6}};
  EXPECT_EQ(order, want);
  EXPECT_FALSE(lMeshBlkIdCompare()(bid(mid(0, 0, 0), 2), bid(mid(6, 1, 1), 1)));
  EXPECT_TRUE(lMeshBlkIdCompare()(bid(mid(6, 1, 1), 1), bid(mid(0, 0, 0), 2)));
}

TEST(SdbPoiMeshId, WordTwoUnsignedThenSignedWords) {
  // The tail byte fills the four reserved bytes, so ids can differ there while the three compared
  // words stay the same.
  auto pid = [](int16_t x, int16_t y, uint16_t level, uint8_t tail) {
    SdbPoiMeshId_t p;
    p.x = x;
    p.y = y;
    p.level = level;
    memset(p.reserved, tail, 4);
    return p;
  };
  MeshPoiIdCompare lt;
  // Comparing x first would put -5 ahead, and reading 0xFFFF as signed would make it -1; either
  // mistake reverses this result.
  EXPECT_TRUE(lt(pid(5, 5, 1, 0), pid(-5, -5, 0xFFFF, 0)));  // word 2 unsigned first
  EXPECT_TRUE(lt(pid(-1, 9, 2, 0), pid(0, 0, 2, 0)));        // word 0 signed
  EXPECT_TRUE(lt(pid(0, -1, 2, 0), pid(0, 0, 2, 0)));        // word 1 signed
  std::map<SdbPoiMeshId_t, int, MeshPoiIdCompare> index;
  index[pid(3, 4, 0, 0x00)] = 1;
  index[pid(3, 4, 0, 0xAB)] = 2;  // differs only in bytes 6-9: the same entry
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(sdb_poi_mesh_id_same(pid(3, 4, 0, 1), pid(3, 4, 0, 2)));
}

TEST(SdbIds, ComparatorsAreStrictWeakOrders) {
  // The fixed seed makes a failure repeatable. The small ranges allow 3 * 4 * 4 * 3 = 144 distinct
  // keys without the sub-index, so 300 ids are sure to include equivalent ones.
  std::mt19937 rng(7);
  std::vector<SdbMeshBlkId_t> ids;
  for (int i = 0; i < 300; ++i)
    ids.push_back(bid(mid(rng() % 3, rng() % 4, rng() % 4, rng() % 8), (uint16_t)(rng() % 3)));
  MeshBlkIdCompare lt;
  for (auto& a : ids) {
    EXPECT_FALSE(lt(a, a));
    for (auto& b : ids) {
      if (lt(a, b)) {
        EXPECT_FALSE(lt(b, a));
      }
    }
  }
  std::sort(ids.begin(), ids.end(), lt);
  // Neighbours may be equivalent, so the check is that no id sorts before its predecessor, not
  // that each is greater.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_FALSE(lt(ids[i], ids[i - 1]));
}

TEST(LinkId, EqualityIgnoresDirectionBit) {
  LinkId_t a{0x12345678u, 0x0010, 3};
  LinkId_t b = a;
  // 0x0010 becomes 0x8010; the comparison has to mask bit 15 of the road number, while the low
  // bits still count.
  b.road |= 0x8000;
  EXPECT_TRUE(sdb_link_id_equal(a, b));
  LinkId_t c = a;
  c.road = 0x0011;
  EXPECT_FALSE(sdb_link_id_equal(a, c));
  LinkId_t d = a;
  d.blk = 4;
  EXPECT_FALSE(sdb_link_id_equal(a, d));
  LinkId_t e = a;
  e.mesh ^= 1;
  EXPECT_FALSE(sdb_link_id_equal(a, e));
}

TEST(SdbListAdapters, IndexBounds) {
  std::vector<GeoLocation_t> v;
  // The list works directly on the vector through its container pointer, so the vector must
  // outlive it.
  SdbList_t l = sdb_list_over(&v);
  GeoLocation_t p{1, 2}, q{3, 4}, r{5, 6};
  EXPECT_EQ(l.get_item_size(l.container), 8);
  EXPECT_EQ(l.push_back(l.container, &p), 0);
  EXPECT_EQ(l.push_back(l.container, &q), 0);
  EXPECT_EQ(l.get_count(l.container), 2);

  // Expected return codes for a list of two items: 0 when the call succeeds, -1 when the index is
  // refused.
  struct Case {
    int32_t index;
    int get, put, insert, remove;
  } cases[] = {
      {-1, -1, -1, -1, -1},
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0},  // count - 1
      {2, -1, -1, 0, -1},  // count: insert appends, the rest refuse
      {3, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    std::vector<GeoLocation_t> w = {p, q};
    SdbList_t lw = sdb_list_over(&w);
    GeoLocation_t out{77, 77};
    EXPECT_EQ(lw.get_at(lw.container, c.index, &out), c.get) << c.index;
    if (c.get != 0) {
      EXPECT_EQ(out.lon, 77) << "out untouched on failure";
    }
    EXPECT_EQ(lw.put_at(lw.container, c.index, &r), c.put) << c.index;
    // Insert and remove change the count, so each gets a fresh two-item vector; otherwise the
    // bounds in the table would shift.
    std::vector<GeoLocation_t> w2 = {p, q};
    SdbList_t l2 = sdb_list_over(&w2);
    EXPECT_EQ(l2.insert_at(l2.container, c.index, &r), c.insert) << c.index;
    if (c.insert == 0) {
      EXPECT_EQ(w2.size(), 3u);
      EXPECT_EQ(w2[(size_t)c.index].lon, 5);
    }
    std::vector<GeoLocation_t> w3 = {p, q};
    SdbList_t l3 = sdb_list_over(&w3);
    out = GeoLocation_t{77, 77};
    EXPECT_EQ(l3.remove_at(l3.container, c.index, &out), c.remove) << c.index;
    EXPECT_EQ(w3.size(), c.remove == 0 ? 1u : 2u);
  }
}

TEST(SdbListAdapters, RemoveKeepsOrderAndClearKeepsCapacity) {
  std::vector<SdbMeshId_t> v = {mid(0, 1, 0), mid(0, 2, 0), mid(0, 3, 0), mid(0, 4, 0)};
  SdbList_t l = sdb_list_over(&v);
  SdbMeshId_t out;
  ASSERT_EQ(l.remove_at(l.container, 1, &out), 0);
  EXPECT_EQ(out.x, 2u);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].x, 1u);
  EXPECT_EQ(v[1].x, 3u);
  EXPECT_EQ(v[2].x, 4u);
  // Three items are left after the first removal, so index 2 is now the last one.
  ASSERT_EQ(l.remove_at(l.container, 2, &out), 0);  // the last
  EXPECT_EQ(out.x, 4u);
  EXPECT_EQ(v.size(), 2u);
  // Taken before the clear, to show that the storage is kept and refilling up to this size needs
  // no new allocation.
  size_t cap = v.capacity();
  EXPECT_EQ(l.clear(l.container), 0);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), cap);
}

TEST(SdbListAdapters, ItemSizes) {
  std::vector<SdbMeshId_t> a;
  std::vector<SdbPoiMeshId_t> b;
  std::vector<SdbMeshBlkId_t> c;
  std::vector<SdbChangingPileSpl_t> d;
  std::vector<GeoLocation_t> e;
  // The vectors are empty, so the size has to come from the element type and not from a stored
  // item.
  EXPECT_EQ(sdb_list_over(&a).get_item_size(&a), 4);
  EXPECT_EQ(sdb_list_over(&b).get_item_size(&b), 10);
  EXPECT_EQ(sdb_list_over(&c).get_item_size(&c), 6);
  EXPECT_EQ(sdb_list_over(&d).get_item_size(&d), 16);
  EXPECT_EQ(sdb_list_over(&e).get_item_size(&e), 8);
}

}  // namespace
