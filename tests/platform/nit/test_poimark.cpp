// POI mark stand-in: empty at start, bounded, copies out in order.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/poimark/poimark.h"

namespace {

// Every field derives from the id, so a misplaced copy shows: id 7 gives lon 70 and lat 140.
POI_MARK_REC_t mark(uint32_t id) {
  POI_MARK_REC_t r;
  std::memset(&r, 0, sizeof r);
  r.id = id;
  r.pos.lon = static_cast<int32_t>(id * 10);
  r.pos.lat = static_cast<int32_t>(id * 20);
  return r;
}

TEST(PoiMark, StoreStartsEmptyAndHoldsAtMostTheCap) {
  // The store outlives a single test, so it is emptied first.
  poi_mark_clear();
  // One slot more than the cap, so a request for POI_MARK_MAX + 1 records below stays within the
  // buffer.
  std::vector<POI_MARK_REC_t> buf(POI_MARK_MAX + 1);
  int count = -1;
  ASSERT_EQ(poi_mark_get_rec(POI_MARK_MAX, buf.data(), &count), 0);
  EXPECT_EQ(count, 0);
  // A successful add returns the index of the new mark, counted from 0.
  for (uint32_t i = 0; i < POI_MARK_MAX; ++i) ASSERT_EQ(poi_mark_add(&(buf[0] = mark(i))), static_cast<int>(i));
  POI_MARK_REC_t extra = mark(999);
  EXPECT_EQ(poi_mark_add(&extra), -1);
  ASSERT_EQ(poi_mark_get_rec(POI_MARK_MAX + 1, buf.data(), &count), 0);
  EXPECT_EQ(count, POI_MARK_MAX);
  EXPECT_EQ(buf[7].id, 7u);
  EXPECT_EQ(buf[7].pos.lat, 140);
  ASSERT_EQ(poi_mark_get_rec(3, buf.data(), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(poi_mark_get_rec(3, nullptr, &count), -1);
  // The refused call reset count, which still held 3 from the call before.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(poi_mark_get_rec(-1, buf.data(), &count), -1);
  EXPECT_EQ(poi_mark_add(nullptr), -1);
  poi_mark_clear();
  ASSERT_EQ(poi_mark_get_rec(POI_MARK_MAX, buf.data(), &count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
