// The demo's course planner over a small built region: paths along shared
// road points, the crossings it joins only when asked, and the link
// records it gives the course (traffic id, direction, highway flags).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sdb/sdb_build.h"
#include "tools/demo/route_plan.h"

namespace {

constexpr double kUnits = 3600.0 * 2560.0;
constexpr double kLon0 = 8.0, kLat0 = 47.0;

// Metres east and north of (kLon0, kLat0).
GeoLocation_t at(double east, double north) {
  const double lat = kLat0 + north / 111195.0;
  const double lon = kLon0 + east / (111195.0 * std::cos(kLat0 * M_PI / 180.0));
  return {static_cast<int32_t>(std::lround(lon * kUnits)), static_cast<int32_t>(std::lround(lat * kUnits))};
}

sdb::Road road(int cls, std::vector<GeoLocation_t> pts, uint16_t tmc_state) {
  sdb::Road r;
  r.road_class = cls;
  r.pts = std::move(pts);
  r.tmc = tmc_state != 0;
  r.tmc_state = tmc_state;
  return r;
}

class RoutePlan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdb::RegionBuilder b("plan");
    b.skip_builtin_resources();
    // An avenue west to east (slow), a motorway north from its middle
    // (jammed), and a street crossing the avenue without a common point.
    b.add_road(road(sdb::kPrimary, {at(0, 0), at(1000, 0), at(2000, 0)}, 2));
    b.add_road(road(sdb::kMotorway, {at(1000, 0), at(1000, 1000), at(1000, 2000)}, 3));
    b.add_road(road(sdb::kResidential, {at(1500, -500), at(1500, 500)}, 0));
    region_ = new sdb::RegionData(b.build());
  }
  static void TearDownTestSuite() { delete region_; }

  static sdb::RegionData* region_;
};
sdb::RegionData* RoutePlan::region_ = nullptr;

uint32_t inid(const SdbCusLink_t& l) { return sdb_cuslink_inid(&l); }

TEST_F(RoutePlan, AlongSharedPointsWithTrafficIdsAndHighwayFlags) {
  wm_demo::RoadGraph g;
  ASSERT_GT(g.load(*region_, at(1000, 0), 5000), 0u);
  wm_demo::PlannedCourse c;
  ASSERT_TRUE(g.course(g.nearest(at(10, 5)), g.nearest(at(1000, 1990)), &c));
  ASSERT_GE(c.points.size(), 3u);
  EXPECT_NEAR(c.metres, 3000, 30);
  EXPECT_EQ(c.points.front().lon, at(0, 0).lon);
  EXPECT_EQ(c.points.back().lat, at(1000, 2000).lat);
  ASSERT_EQ(c.links.size(), c.points.size());
  // The avenue's link, then the motorway's, each with its own traffic id
  // whose state the region knows; the motorway is entered at (1000, 0),
  // and its end is no exit.
  const uint32_t avenue = inid(c.links[0]);
  const uint32_t motorway = inid(c.links[1]);
  ASSERT_NE(avenue, 0u);
  ASSERT_NE(motorway, 0u);
  EXPECT_NE(avenue, motorway);
  EXPECT_EQ(region_->tmc.at(avenue), 2);
  EXPECT_EQ(region_->tmc.at(motorway), 3);
  EXPECT_EQ(c.points[1].lon, at(1000, 0).lon);
  EXPECT_EQ(c.links[0].b[0] & (SDB_CUSLINK_HWY_ENTRY | SDB_CUSLINK_HWY_EXIT), 0);
  EXPECT_EQ(c.links[1].b[0] & SDB_CUSLINK_HWY_ENTRY, SDB_CUSLINK_HWY_ENTRY);
  for (const SdbCusLink_t& l : c.links) EXPECT_EQ(l.b[0] & SDB_CUSLINK_HWY_EXIT, 0);
  EXPECT_EQ(sdb_cuslink_dir(&c.links[0]), 0u);  // with the road's point order
  // The other way round: against the order, leaving the motorway at the
  // avenue.
  wm_demo::PlannedCourse back;
  ASSERT_TRUE(g.course(g.nearest(at(1000, 2000)), g.nearest(at(0, 0)), &back));
  EXPECT_EQ(sdb_cuslink_dir(&back.links[0]), 1u);
  bool exit = false;
  for (size_t k = 0; k < back.points.size(); ++k)
    if (back.links[k].b[0] & SDB_CUSLINK_HWY_EXIT) exit = back.points[k].lon == at(1000, 0).lon;
  EXPECT_TRUE(exit);
}

TEST_F(RoutePlan, CrossingsWithoutACommonPointJoinOnlyWhenAsked) {
  wm_demo::RoadGraph apart, joined;
  apart.load(*region_, at(1000, 0), 5000);
  joined.load(*region_, at(1000, 0), 5000, true);
  wm_demo::PlannedCourse c;
  EXPECT_FALSE(apart.course(apart.nearest(at(1500, -500)), apart.nearest(at(2000, 0)), &c));
  ASSERT_TRUE(joined.course(joined.nearest(at(1500, -500)), joined.nearest(at(2000, 0)), &c));
  EXPECT_NEAR(c.metres, 1000, 20);  // 500 m north to the crossing, 500 m east
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_NEAR(c.points[1].lat, at(1500, 0).lat, 2);
}

TEST_F(RoutePlan, ThroughAPointFromTheWestToTheNorthEast) {
  wm_demo::RoadGraph g;
  g.load(*region_, at(1000, 0), 5000);
  wm_demo::PlannedCourse c;
  size_t via = 0;
  ASSERT_TRUE(g.course_through(g.nearest(at(1000, 0)), 5000, &c, &via));
  EXPECT_EQ(c.points.front().lon, at(0, 0).lon);
  EXPECT_EQ(c.points[via].lon, at(1000, 0).lon);
  EXPECT_EQ(c.points.back().lat, at(1000, 2000).lat);  // north-east rather than the avenue's east end
  // Within a reach too short for anything: nothing to either side is kept
  // beyond it.
  ASSERT_TRUE(g.course_through(g.nearest(at(1000, 0)), 1100, &c, &via));
  EXPECT_LE(c.metres, 2200);
  EXPECT_NEAR(wm_demo::heading_of(at(0, 0), at(1000, 0)), 90, 0.5);
  EXPECT_NEAR(wm_demo::heading_of(at(0, 0), at(0, -10)), 180, 0.5);
}

}  // namespace
