// Course display cache: reuse inside the built area, rebuilds, reference
// counts, deferred release of records still in use, and the level bound.
#include <gtest/gtest.h>

#include "data/cachecourse.h"
#include "platform/bs/bs_test_control.h"
#include "tests/data/course_cache/fake_course_db.h"

namespace {

GeoRect_t rect(int32_t a, int32_t b, int32_t c, int32_t d) { return GeoRect_t{a, b, c, d}; }

class CourseCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting the fake first makes handles start at 1 and keeps the calls of earlier tests out
    // of the counts.
    g_fake_db = FakeCourseDb{};
    wd_cache_cus_init();
  }
  // Also runs after the shutdown test, which has already called uninit, so a second call has to be
  // accepted.
  void TearDown() override { wd_cache_cus_uninit(); }

  SdbCusDispIter_t refer(uint32_t course, unsigned char level, GeoRect_t r) {
    SdbCusDispIter_t out;
    // The fill makes sure that fields such as valid were written by the cache and are not
    // leftovers. Each refer adds one use of the course, to be paired with a release.
    memset(&out, 0xEE, sizeof out);
    EXPECT_EQ(wd_cache_cus_refer(&course, level, &r, 12, &out), 0);
    return out;
  }
  void release(uint32_t course) { EXPECT_EQ(wd_cache_cus_release(&course), 0); }
};

TEST(CourseCacheRect, StrictContainment) {
  struct Row {
    GeoRect_t a, b;
    bool inside;
  } rows[] = {
      {rect(1, 1, 9, 9), rect(0, 0, 10, 10), true},
      {rect(0, 1, 9, 9), rect(0, 0, 10, 10), false},  // equal left edge
      {rect(1, 1, 10, 9), rect(0, 0, 10, 10), false},  // equal right edge
      {rect(1, 1, 9, 10), rect(0, 0, 10, 10), false},  // equal top edge
      {rect(0, 0, 10, 10), rect(0, 0, 10, 10), false},
      {rect(1, 1, 9, 9), rect(0, 0, 0, 0), false},  // empty area
      {rect(5, 5, 12, 9), rect(0, 0, 10, 10), false},
  };
  for (const Row& r : rows) EXPECT_EQ(wd_is_rect_a_in_rect_b(r.a, r.b), r.inside) << r.a.min_lon << "," << r.a.max_lon;
}

TEST_F(CourseCache, FirstReferBuildsOverTheMeshesOfTheRectangle) {
  // Longitudes 1100 to 2500 touch mesh columns 1 and 2, so the built area spans 1000 to 3000.
  // Latitudes 1100 to 1900 stay in row 1, giving 1000 to 2000.
  SdbCusDispIter_t it = refer(7, 2, rect(1100, 1100, 2500, 1900));
  ASSERT_EQ(g_fake_db.refers, 1);
  GeoRect_t a = g_fake_db.refer_areas[0];
  EXPECT_EQ(a.min_lon, 1000);
  EXPECT_EQ(a.min_lat, 1000);
  EXPECT_EQ(a.max_lon, 3000);
  EXPECT_EQ(a.max_lat, 2000);
  EXPECT_EQ(it.course, 7u);
  EXPECT_EQ(it.level, 2);
  EXPECT_EQ(it.option, 12);
  EXPECT_EQ(it.valid, 1u);
  // Checked before the index below, because operator[] would create a missing entry.
  ASSERT_EQ(g_wd_cus_map.count(7), 1u);
  EXPECT_EQ(g_wd_cus_map[7].count, 1) << "a new course starts with one use";
  release(7);
}

TEST_F(CourseCache, ReferInsideTheAreaReusesTheRecord) {
  SdbCusDispIter_t first = refer(7, 2, rect(1100, 1100, 1900, 1900));
  release(7);
  // Lies strictly inside the built area of 1000 to 2000 at the same level, so the record is reused
  // even though the count fell to 0 in between.
  SdbCusDispIter_t again = refer(7, 2, rect(1200, 1200, 1800, 1800));
  release(7);
  EXPECT_EQ(g_fake_db.refers, 1);
  EXPECT_EQ(g_fake_db.releases, 0);
  EXPECT_EQ(again.handle, first.handle);
  EXPECT_EQ(g_wd_cus_map[7].count, 0) << "the entry outlives its frame";
}

TEST_F(CourseCache, EqualEdgesRebuild) {
  SdbCusDispIter_t first = refer(7, 2, rect(1100, 1100, 1900, 1900));
  release(7);
  // Containment is strict, so touching the edges is not enough for reuse.
  SdbCusDispIter_t again = refer(7, 2, rect(1000, 1000, 2000, 2000));  // equals the built area
  release(7);
  EXPECT_EQ(g_fake_db.refers, 2);
  ASSERT_EQ(g_fake_db.releases, 1);
  EXPECT_EQ(g_fake_db.released_handles[0], first.handle);
  EXPECT_NE(again.handle, first.handle);
}

TEST_F(CourseCache, ARecordStillInUseIsReleasedOnlyWhenTheCountIsBackAtZero) {
  SdbCusDispIter_t held = refer(7, 2, rect(1100, 1100, 1900, 1900));  // the other widget's copy
  // The count is now 2 and the first caller still holds the old handle, so the replaced record has
  // to be set aside and not released yet.
  refer(7, 2, rect(5100, 5100, 5900, 5900));                         // rebuilds the level
  EXPECT_EQ(g_fake_db.refers, 2);
  EXPECT_EQ(g_fake_db.releases, 0) << "released under a copy in use";
  release(7);
  EXPECT_EQ(g_fake_db.releases, 0);
  // Brings the count from 1 to 0, which lets the replaced record go. The rebuilt one stays cached,
  // hence a single release.
  release(7);
  ASSERT_EQ(g_fake_db.releases, 1);
  EXPECT_EQ(g_fake_db.released_handles[0], held.handle);
}

TEST_F(CourseCache, ASurplusReleaseDropsTheEntryAndItsRecords) {
  // Both levels share the one count of course 7, so two releases bring it to 0 while both records
  // stay cached.
  refer(7, 1, rect(1100, 1100, 1900, 1900));
  refer(7, 3, rect(1100, 1100, 1900, 1900));
  release(7);
  release(7);
  EXPECT_EQ(g_fake_db.releases, 0);
  release(7);  // without a matching refer
  EXPECT_EQ(g_fake_db.releases, 2) << "both built levels";
  EXPECT_EQ(g_wd_cus_map.count(7), 0u);
  release(8);  // unknown course: nothing
  EXPECT_EQ(g_fake_db.releases, 2);
}

TEST_F(CourseCache, AFailedBuildIsMarkedAndBuiltAgainNextTime) {
  g_fake_db.fail_refer = true;
  // The refer itself still returns 0, as the helper checks. The failure shows only in valid, and
  // the use is counted, so it needs its release too.
  SdbCusDispIter_t it = refer(7, 2, rect(1100, 1100, 1900, 1900));
  release(7);
  EXPECT_EQ(it.valid, 0u);
  g_fake_db.fail_refer = false;
  // The same rectangle at the same level would be reused had the first build succeeded. The second
  // database call shows that a failed record never counts as a match.
  it = refer(7, 2, rect(1100, 1100, 1900, 1900));
  release(7);
  EXPECT_EQ(g_fake_db.refers, 2);
  EXPECT_EQ(g_fake_db.releases, 0) << "a record holding nothing is not released";
  EXPECT_EQ(it.valid, 1u);
}

TEST_F(CourseCache, RejectsALevelBeyondTheRecordsAndNullArguments) {
  uint32_t course = 7;
  GeoRect_t r = rect(1100, 1100, 1900, 1900);
  SdbCusDispIter_t out;
  EXPECT_EQ(wd_cache_cus_refer(&course, 7, &r, 12, &out), -1);
  EXPECT_EQ(wd_cache_cus_refer(&course, 255, &r, 12, &out), -1);
  EXPECT_EQ(wd_cache_cus_refer(nullptr, 0, &r, 12, &out), -1);
  EXPECT_EQ(wd_cache_cus_refer(&course, 0, nullptr, 12, &out), -1);
  EXPECT_EQ(wd_cache_cus_refer(&course, 0, &r, 12, nullptr), -1);
  // Bad arguments are turned away before the database is asked or a map entry is created.
  EXPECT_EQ(g_fake_db.refers, 0);
  EXPECT_EQ(g_wd_cus_map.size(), 0u);
  EXPECT_EQ(wd_cache_cus_release(nullptr), 0);
}

TEST_F(CourseCache, ShutdownReleasesEveryRecordAndReportsCoursesStillInUse) {
  refer(7, 2, rect(1100, 1100, 1900, 1900));
  refer(9, 4, rect(1100, 1100, 1900, 1900));
  release(9);
  // Course 9 is back at 0 and course 7 is not, so shutdown should raise exactly one assertion. The
  // reset drops earlier failures from the tally, and quiet mode covers just the call that is
  // expected to fail.
  bs_assert_reset();
  bs_assert_set_quiet(1);
  wd_cache_cus_uninit();
  bs_assert_set_quiet(0);
  EXPECT_EQ(bs_assert_failures(), 1u) << "course 7 is still referred";
  // The record of course 7 is released as well, although its use was never returned.
  EXPECT_EQ(g_fake_db.releases, 2);
  EXPECT_TRUE(g_wd_cus_map.empty());
  SdbCusDispIter_t out;
  uint32_t course = 7;
  GeoRect_t r = rect(1, 1, 2, 2);
  EXPECT_EQ(wd_cache_cus_refer(&course, 0, &r, 12, &out), -1) << "no mutex after shutdown";
}

}  // namespace
