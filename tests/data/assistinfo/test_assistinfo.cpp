// Assist-information store: capacities, clearing rules, host counts and
// arrays that are out of range, the tour shape cache, whole-record reads.
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/assistinfo.h"

// The stored arrays, to check entries beyond the stored counts.
extern "C" {
extern wd_cus_info g_cusId[WD_CUS_MAX];
extern wd_tour_point g_tourpoint[WD_TOUR_POINT_MAX];
}

namespace {

class AssistInfo : public ::testing::Test {
 protected:
  // Init comes before the setters. Passing null with a count of 0 empties each list, so points
  // left by an earlier test in the same process can't show up in the next. The single positions
  // and the guide line option are not reset here, so a test has to set them before it reads them.
  void SetUp() override {
    wd_assistinfo_init();
    wd_set_course(nullptr, 0);
    wd_way_point_set(nullptr, 0);
    wd_avoid_point_set(nullptr, 0);
    wd_guide_point_set(nullptr, 0);
    wd_common_use_point_set(nullptr, 0);
    wd_tour_point_set(nullptr, 0);
  }
  void TearDown() override { wd_assistinfo_uninit(); }
};

// T needs a pos with lon and lat and must be plain enough to memset. Entry i gets lon 100 + i and
// lat 200 + i, so a value read back tells which index it came from. n must not be negative, as it
// becomes the vector size.
template <typename T>
std::vector<T> numbered(int n) {
  std::vector<T> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::memset(&v[static_cast<size_t>(i)], 0, sizeof(T));
    v[static_cast<size_t>(i)].pos.lon = 100 + i;
    v[static_cast<size_t>(i)].pos.lat = 200 + i;
  }
  return v;
}

// Sets n numbered points through set and reads them back through get into
// an array of `capacity` entries: the count the getter gives, and the array.
template <typename T, typename Count, typename Set, typename Get>
std::pair<Count, std::vector<T>> set_and_get(int n, size_t capacity, Set set, Get get) {
  // n may exceed what the store holds, but capacity must cover all that the getter can write,
  // since the getter is given no array size.
  auto pts = numbered<T>(n);
  set(pts.data(), n);
  std::vector<T> out(capacity);
  // For an unsigned Count this wraps to the largest value, so a getter that never writes its count
  // fails the comparison in either type.
  Count count = static_cast<Count>(-1);
  get(out.data(), &count);
  return {count, out};
}

TEST_F(AssistInfo, SettersStoreAtMostTheirCapacity) {
  const auto way = set_and_get<wd_way_point, int>(12, WD_WAY_POINT_MAX, wd_way_point_set, wd_way_point_get);
  // Twelve go in and ten stay. Index 9 still reads 100 + 9 = 109, so the surplus is cut from the
  // end and the first entries keep their order.
  EXPECT_EQ(way.first, 10) << "way points";
  EXPECT_EQ(way.second[9].pos.lon, 109);
  const auto avoid = set_and_get<wd_way_point, int>(7, WD_AVOID_POINT_MAX, wd_avoid_point_set, wd_avoid_point_get);
  EXPECT_EQ(avoid.first, 3) << "avoid points";
  EXPECT_EQ(avoid.second[2].pos.lat, 202);
  const auto common = set_and_get<wd_common_use_point_info_t, int>(8, WD_COMMON_USE_POINT_MAX, wd_common_use_point_set,
                                                                   wd_common_use_point_get);
  EXPECT_EQ(common.first, 6) << "common-use points";
  // The guide point getter reports its count as unsigned, hence the different Count argument.
  const auto guide =
      set_and_get<wd_guide_point_info, unsigned>(11, WD_GUIDE_POINT_MAX, wd_guide_point_set, wd_guide_point_get);
  EXPECT_EQ(guide.first, 10u) << "guide points";
  const auto tour = set_and_get<wd_tour_point, int>(13, WD_TOUR_POINT_MAX, wd_tour_point_set, wd_tour_point_get);
  EXPECT_EQ(tour.first, 10) << "tour points";
}

TEST_F(AssistInfo, NegativeCountsAndNullArraysStoreNothing) {
  auto pts = numbered<wd_way_point>(4);
  wd_way_point_set(pts.data(), 4);
  // Four points are already stored, so a count of 0 afterwards shows that a negative count empties
  // the list instead of being ignored.
  wd_way_point_set(pts.data(), -5);
  int count = -1;
  wd_way_point out[WD_WAY_POINT_MAX];
  wd_way_point_get(out, &count);
  EXPECT_EQ(count, 0);
  // A positive count with a null array must be stored as 0. Otherwise a later get would report
  // entries that were never supplied.
  wd_avoid_point_set(nullptr, 3);
  wd_avoid_point_get(out, &count);
  EXPECT_EQ(count, 0);
  wd_common_use_point_set(nullptr, 2);
  wd_common_use_point_info_t cu[WD_COMMON_USE_POINT_MAX];
  wd_common_use_point_get(cu, &count);
  EXPECT_EQ(count, 0);
  wd_cus_info courses[WD_CUS_MAX];
  wd_set_course(nullptr, 4);
  // Starts at a wrong value, so the 0 below has to come from the getter.
  unsigned n = 9;
  wd_get_course(courses, &n);
  EXPECT_EQ(n, 0u);
  wd_tour_point_set(nullptr, -1);
  wd_tour_point tp[WD_TOUR_POINT_MAX];
  wd_tour_point_get(tp, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(AssistInfo, SetCourseClearsTheEntriesBeyondTheNewCount) {
  wd_cus_info five[WD_CUS_MAX];
  // Ids start at 1, which keeps every stored id distinct from the 0 of a cleared entry.
  for (int i = 0; i < WD_CUS_MAX; ++i) five[i] = wd_cus_info{static_cast<uint32_t>(i + 1), 7};
  wd_set_course(five, 5);
  wd_set_course(five, 2);
  wd_cus_info out[WD_CUS_MAX];
  // The fill pattern marks what the getter leaves alone: with two courses stored, out[2] must
  // still hold it.
  std::memset(out, 0xAB, sizeof out);
  unsigned n = 0;
  wd_get_course(out, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[1].id, 2u);
  EXPECT_EQ(out[2].id, 0xABABABABu) << "only the stored entries are copied out";
  // The getter stops at the count and can't reveal leftovers, so the array is read directly. The
  // first store put ids 3, 4 and 5 at indexes 2 to 4, and the second must have zeroed them.
  for (int i = 2; i < WD_CUS_MAX; ++i) EXPECT_EQ(g_cusId[i].id, 0u) << i;
}

TEST_F(AssistInfo, SinglePointsAndTheirNullForms) {
  // A longitude of 0 counts as no position, so the latitude of 1234 is dropped too and both read
  // back as 0. The 9s in out show that the getter really writes those zeros.
  GeoLocation_t g{0, 1234};
  wd_guide_line_pos_set(&g);
  GeoLocation_t out{9, 9};
  wd_guide_line_pos_get(&out);
  EXPECT_EQ(out.lon, 0);
  EXPECT_EQ(out.lat, 0);
  g = GeoLocation_t{55, 66};
  wd_guide_line_pos_set(&g);
  wd_guide_line_pos_get(&out);
  EXPECT_EQ(out.lon, 55);
  wd_guide_line_pos_set(nullptr);
  wd_guide_line_pos_get(&out);
  EXPECT_EQ(out.lon, 0);

  wd_Eeye_info_t e{{5, 6}};
  wd_Eeye_set(&e);
  // Null replaces the stored {5, 6} with zeros. The getter must then overwrite the 1s in eo.
  wd_Eeye_set(nullptr);
  wd_Eeye_info_t eo{{1, 1}};
  wd_Eeye_get(&eo);
  EXPECT_EQ(eo.pos.lon, 0);
  EXPECT_EQ(eo.pos.lat, 0);

  wd_guide_line_option_set(3);
  EXPECT_EQ(wd_guide_line_option_get(), 3);
}

TEST_F(AssistInfo, CommonUsePointGetterForms) {
  auto pts = numbered<wd_common_use_point_info_t>(2);
  wd_common_use_point_set(pts.data(), 2);
  wd_common_use_point_info_t out[WD_COMMON_USE_POINT_MAX];
  std::memset(out, 0xCD, sizeof out);
  // Two points are stored, yet without a count output the caller gets zeros instead of them. The
  // loop below checks the whole array, so a caller has to pass one of full capacity.
  wd_common_use_point_get(out, nullptr);
  for (const auto& p : out) EXPECT_EQ(p.pos.lon, 0) << "cleared without a count output";
  EXPECT_EQ(wd_common_use_point_get(nullptr, nullptr), 0);
  int count = 0;
  // The earlier calls did not use up the stored points: both are still there, and index 1 reads
  // 100 + 1 = 101.
  wd_common_use_point_get(out, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[1].pos.lon, 101);
}

TEST_F(AssistInfo, TourPointsNullClearsAndNamesStayTerminated) {
  std::vector<wd_tour_point> pts = numbered<wd_tour_point>(1);
  std::memset(pts[0].name, 'x', sizeof pts[0].name);  // no terminator from the host
  wd_tour_point_set(pts.data(), 1);
  wd_tour_point out[WD_TOUR_POINT_MAX];
  int count = 0;
  wd_tour_point_get(out, &count);
  ASSERT_EQ(count, 1);
  // Every byte of the name was 'x', so this length means the last byte of the copy became the
  // terminator.
  EXPECT_EQ(std::strlen(out[0].name), static_cast<size_t>(WD_TOUR_NAME_SIZE - 1));
  wd_tour_point_set(nullptr, 0);
  wd_tour_point_get(out, &count);
  EXPECT_EQ(count, 0);
  // A count of 0 hides the entry from the getter, so the array is checked directly: the longitude
  // of 100 must be gone.
  EXPECT_EQ(g_tourpoint[0].pos.lon, 0);
}

// Runs without the fixture and so does its own init and uninit. Get returns 0 on a hit and -1 on a
// miss, while set returns -1 when it stores and 0 when the link is already held.
TEST(AssistTourShape, CacheKeepsOneLinkComparedWithoutTheDirectionBit) {
  wd_assistinfo_init();
  std::vector<GeoLocation_t> got = {{1, 1}};
  // Nothing cached yet: an all-zero id (also with bit 15 set) hits the empty cache.
  LinkId_t zero{0, 0, 0};
  EXPECT_EQ(wd_tour_shapelist_get(&zero, &got), 0);
  EXPECT_TRUE(got.empty());
  LinkId_t zero_dir{0, 0x8000, 0};
  EXPECT_EQ(wd_tour_shapelist_get(&zero_dir, &got), 0);

  LinkId_t a{0x1234, 0x0005, 2};
  std::vector<GeoLocation_t> shape = {{10, 20}, {30, 40}};
  EXPECT_EQ(wd_tour_shapelist_get(&a, &got), -1);
  EXPECT_EQ(wd_tour_shapelist_set(&a, &shape), -1) << "stored";
  std::vector<GeoLocation_t> other = {{7, 7}};
  // The middle field is compared without bit 15: 0x8005 & 0x7FFF is 0x0005, the same as in a.
  LinkId_t a_dir{0x1234, 0x8005, 2};
  EXPECT_EQ(wd_tour_shapelist_set(&a_dir, &other), 0) << "same link: the old shape stays";
  got.clear();
  EXPECT_EQ(wd_tour_shapelist_get(&a_dir, &got), 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].lat, 40);
  // Differs from a in the last field alone, which is enough for a miss.
  LinkId_t b{0x1234, 0x0005, 3};
  std::vector<GeoLocation_t> untouched = {{9, 9}};
  EXPECT_EQ(wd_tour_shapelist_get(&b, &untouched), -1);
  EXPECT_EQ(untouched.size(), 1u) << "a miss leaves the list alone";
  EXPECT_EQ(wd_tour_shapelist_get(nullptr, &got), -1);
  wd_assistinfo_uninit();
}

// A reader on another thread always receives whole arrays of one write.
TEST_F(AssistInfo, ReadersSeeWholeWrites) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    wd_way_point out[WD_WAY_POINT_MAX];
    while (!stop) {
      int count = 0;
      wd_way_point_get(out, &count);
      if (count < 0 || count > WD_WAY_POINT_MAX) ++torn;
      // One write gives all its points the same longitude, so two values within one read mean that
      // two writes were mixed. Failures are just counted here and asserted after the join.
      for (int i = 1; i < count; ++i)
        if (out[i].pos.lon != out[0].pos.lon) ++torn;
    }
  });
  wd_way_point pts[WD_WAY_POINT_MAX];
  for (int k = 0; k < 20000; ++k) {
    for (auto& p : pts) p.pos.lon = k;
    // The count changes with each write: k = 0 stores one point, k = 1 two, up to WD_WAY_POINT_MAX
    // and then one again. A count taken from one write and points from another would therefore
    // show up.
    wd_way_point_set(pts, 1 + k % WD_WAY_POINT_MAX);
  }
  // Must precede the join, as the reader loops until it sees the flag.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
