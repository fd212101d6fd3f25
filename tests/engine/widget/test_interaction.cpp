// View interaction: the drag, programmatic moves, opening, scaling, the
// azimuth modes, saved views, the link midpoint and the host data.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "data/assistinfo.h"
#include "engine/link_mid_pos.h"
#include "engine/settings_writer.h"
#include "platform/sdb/sdb.h"
#include "tests/engine/widget/widget_fixture.h"

namespace {

using namespace wm_widget_test;

class Interaction : public ViewFixture {};

// The map point grabbed at the first pointer position stays under the
// pointer through the drag, flat or tilted, at any rotation. Within a
// pixel (two near the bottom of a tilted view, where a world pixel spans
// nearly two screen pixels): the drag starts from the centre's position,
// which the view holds in whole world pixels.
constexpr double kFlatPx = 1.0, kTiltedPx = 2.0;

TEST_F(Interaction, DragKeepsTheGrabbedPointUnderThePointer) {
  struct Row {
    const char* name;
    double tilt, rotation;  // rotate_x, rotate_z arguments
    double x0, y0;          // where the drag begins
    std::vector<std::pair<double, double>> moves;
    double tolerance_px;
  } rows[] = {
      {"flat, north up", 0, 0, 300, 400, {{350, 420}, {500, 650}}, kFlatPx},
      {"flat, rotated 30", 0, -30, 300, 400, {{330, 400}, {500, 650}}, kFlatPx},
      {"flat, rotated 180 (heading south)", 0, 180, 480, 480, {{480, 600}, {700, 200}}, kFlatPx},
      {"flat, rotated -75", 0, 75, 100, 900, {{900, 100}}, kFlatPx},
      {"tilted 40, north up", 40, 0, 480, 800, {{480, 700}, {600, 650}}, kTiltedPx},
      {"tilted 40, rotated 60", 40, -60, 300, 850, {{420, 700}, {640, 760}}, kTiltedPx},
      {"tilted 20, rotated 120, grabbed off centre", 20, -120, 100, 300, {{300, 500}, {800, 900}}, kTiltedPx},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    if (r.tilt != 0) {
      ASSERT_EQ(tw_->rotate_x(r.tilt), 0);
    }
    if (r.rotation != 0) {
      ASSERT_EQ(tw_->rotate_z(r.rotation), 0);
    }
    double lon = 0, lat = 0;
    ASSERT_TRUE(geo_under(*tw_, r.x0, r.y0, &lon, &lat));
    ASSERT_EQ(tw_->mouse_down(static_cast<float>(r.x0), static_cast<float>(r.y0)), 0);
    for (size_t i = 0; i < r.moves.size(); ++i) {
      const double x = r.moves[i].first, y = r.moves[i].second;
      if (i + 1 < r.moves.size()) {
        ASSERT_EQ(tw_->mouse_move(static_cast<float>(x), static_cast<float>(y)), 0);
      } else {
        ASSERT_EQ(tw_->mouse_up(static_cast<float>(x), static_cast<float>(y)), 0);
      }
      double sx = 0, sy = 0;
      ASSERT_TRUE(screen_of(*tw_, lon, lat, &sx, &sy));
      EXPECT_NEAR(sx, x, r.tolerance_px) << "move " << i;
      EXPECT_NEAR(sy, y, r.tolerance_px) << "move " << i;
    }
    EXPECT_FALSE(status().follow);
  }
}

TEST_F(Interaction, DragRefusesPointsThatAreNotNumbers) {
  const stMapStatus_t before = status();
  EXPECT_EQ(tw_->mouse_down(NAN, 10), -1);
  ASSERT_EQ(tw_->mouse_down(10, 10), 0);
  EXPECT_EQ(tw_->mouse_move(INFINITY, 10), -1);
  EXPECT_EQ(tw_->mouse_up(10, NAN), -1);
  EXPECT_EQ(status().center_lon, before.center_lon);
}

// A programmatic move: the window offset (y up) from the centre becomes the
// new centre; one that would leave the map data is refused.
TEST_F(Interaction, MoveToFollowsTheOffsetWithinTheMapData) {
  ASSERT_EQ(tw_->move_begin(), 0);
  double lon = 0, lat = 0;
  ASSERT_TRUE(geo_under(*tw_, 480 + 120, 480 - 50, &lon, &lat));
  ASSERT_EQ(tw_->move_to(120, 50), 0);
  EXPECT_NEAR(status().center_lon, lon, 1e-6);
  EXPECT_NEAR(status().center_lat, lat, 1e-6);
  // Far outside the region: refused, nothing moves.
  const stMapStatus_t before = status();
  GeoRect_t range;
  ASSERT_EQ(sdb_get_map_range(&range), 0);
  ASSERT_EQ(tw_->scale_to(15), 0);
  EXPECT_EQ(tw_->move_to(1e5f, 0), 0);
  EXPECT_NEAR(status().center_lon, before.center_lon, 1e-9);
  EXPECT_EQ(tw_->move_end(), 0);
  EXPECT_FALSE(status().follow);
}

TEST_F(Interaction, MoveToOffTheTiltedMapFails) {
  ASSERT_EQ(tw_->rotate_x(60), 0);
  EXPECT_EQ(tw_->move_to(0, 480), -1);
}

// The step chosen for a rectangle is the most detailed one that shows all
// four corners.
TEST_F(Interaction, OpenRectangleTakesTheMostDetailedStepThatShowsIt) {
  struct Row {
    const char* name;
    double w_deg, h_deg;
    int want_min, want_max;
  } rows[] = {
      {"a single point", 0, 0, 1, 1},
      {"a block", 0.002, 0.002, 2, 6},
      {"a district", 0.05, 0.03, 5, 11},
      {"a country", 20, 15, 12, 15},
      // Off the city as far as the Earth goes (a rectangle beyond it is
      // refused).
      {"half the world", 126, 100, 15, 15},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GeoRect_t rect = {units(kCityLon - r.w_deg / 2, 0).lon, units(0, kCityLat - r.h_deg / 2).lat,
                      units(kCityLon + r.w_deg / 2, 0).lon, units(0, kCityLat + r.h_deg / 2).lat};
    ASSERT_EQ(tw_->open(&rect, nullptr, nullptr), 0);
    NaviMapControl_MapAttribute_t a{};
    tw_->get_map_status(&a);
    EXPECT_GE(a.scale, r.want_min);
    EXPECT_LE(a.scale, r.want_max);
    if (r.w_deg > 100) continue;
    const double corners[4][2] = {{kCityLon - r.w_deg / 2, kCityLat - r.h_deg / 2},
                                  {kCityLon + r.w_deg / 2, kCityLat + r.h_deg / 2},
                                  {kCityLon - r.w_deg / 2, kCityLat + r.h_deg / 2},
                                  {kCityLon + r.w_deg / 2, kCityLat - r.h_deg / 2}};
    for (const auto& c : corners) {
      double sx, sy;
      ASSERT_TRUE(screen_of(*tw_, c[0], c[1], &sx, &sy));
      EXPECT_TRUE(sx >= 0 && sx <= 960 && sy >= 0 && sy <= 960) << sx << "," << sy;
    }
    if (a.scale > 1) {
      // One step more detailed, some corner leaves the screen.
      ASSERT_EQ(tw_->scale_to(static_cast<float>(a.scale - 1)), 0);
      bool outside = false;
      for (const auto& c : corners) {
        double sx, sy;
        if (!screen_of(*tw_, c[0], c[1], &sx, &sy) || sx < 0 || sx > 960 || sy < 0 || sy > 960) outside = true;
      }
      EXPECT_TRUE(outside);
    }
  }
}

TEST_F(Interaction, OpenRectangleCentres) {
  // Given a centre, on it; else on the middle, also for a rectangle wider
  // than half the 32-bit range of map units.
  GeoLocation_t c = units(kCityLon + 0.01, kCityLat - 0.01);
  GeoRect_t r = {units(kCityLon, 0).lon, units(0, kCityLat).lat, units(kCityLon + 0.001, 0).lon,
                 units(0, kCityLat + 0.001).lat};
  ASSERT_EQ(tw_->open(&r, &c, nullptr), 0);
  GeoLocation_t got;
  tw_->get_center_geolocation(&got);
  EXPECT_NEAR(got.lon, c.lon, 2);
  EXPECT_NEAR(got.lat, c.lat, 2);
  GeoRect_t wide = {units(-179, 0).lon, units(0, -60).lat, units(179, 0).lon, units(0, 60).lat};
  ASSERT_EQ(tw_->open(&wide, nullptr, nullptr), 0);
  tw_->get_center_geolocation(&got);
  EXPECT_NEAR(got.lon / kUnits, 0.0, 1e-3);
  EXPECT_NEAR(got.lat / kUnits, 0.0, 1e-3);
  EXPECT_FALSE(status().follow);
}

TEST_F(Interaction, OpenRectangleNeedsAViewWithASize) {
  tevraWrapper unsized;
  GeoRect_t r = {0, 0, 1000, 1000};
  EXPECT_EQ(unsized.open(&r, nullptr, nullptr), -1);
  EXPECT_EQ(tw_->open(static_cast<const GeoRect_t*>(nullptr), nullptr, nullptr), -1);
}

TEST_F(Interaction, OpenWithParamsAppliesModeAnglesOnlyOnAChange) {
  NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp, up3d = NaviMapControl_Azimuth3D;
  double z = 25, tilt = 30;
  // The current mode: z and the tilt are ignored.
  ASSERT_EQ(tw_->open(nullptr, nullptr, &north, &z, nullptr), 0);
  EXPECT_EQ(status().angle_z, 0);
  EXPECT_FALSE(status().user_rotated);
  ASSERT_EQ(tw_->open(nullptr, nullptr, &up3d, &z, &tilt), 0);
  EXPECT_EQ(status().angle_z, 25);
  EXPECT_EQ(status().tilt, 30);
  EXPECT_TRUE(status().user_rotated);
  EXPECT_EQ(status().azimuth, NaviMapControl_Azimuth3D);
  // Host scale steps outside 0..15 would index past the scale table.
  const double bad[] = {-1, 15.5, 1e9, NAN, INFINITY};
  for (double b : bad) {
    double s = b;
    EXPECT_EQ(tw_->open(nullptr, &s, nullptr, nullptr, nullptr), -1) << b;
  }
  double s = 15;
  EXPECT_EQ(tw_->open(nullptr, &s, nullptr, nullptr, nullptr), 0);
  EXPECT_FLOAT_EQ(status().zoom, 4.5f);
}

TEST_F(Interaction, FollowAtAStepRefusesStepsOutsideTheTable) {
  EXPECT_EQ(tw_->follow(BDB_SCALE_en(-1)), -1);
  EXPECT_EQ(tw_->follow(BDB_SCALE_en(16)), -1);
  EXPECT_FALSE(status().follow);
  EXPECT_EQ(tw_->follow(BDB_SCALE_en(7)), 0);
  EXPECT_TRUE(status().follow);
  NaviMapControl_MapAttribute_t a{};
  tw_->get_map_status(&a);
  EXPECT_EQ(a.scale, 7);
}

// Whole steps are persisted while save_scale is on; other values are not,
// and values outside (0, 15] are refused and change nothing.
TEST_F(Interaction, ScaleToPersistsWholeSteps) {
  const uint32_t sentinel = 99;
  ASSERT_EQ(sdb_ud_single_put(2, "mp_maj_scale", &sentinel, 4, 1), 0);
  struct Row {
    float s;
    bool save;
    uint32_t want_stored;
    float want_value;
    int want_rc;
  } rows[] = {
      {4.5f, true, 99, 4.5f, 0}, {4, true, 4, 4, 0},  {0, true, 4, 4, -1}, {15.5f, true, 4, 4, -1},
      {NAN, true, 4, 4, -1},     {7, false, 4, 7, 0}, {6, true, 6, 6, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.s);
    tw_->enable_save_scale(r.save);
    ASSERT_EQ(tw_->scale_to(r.s), r.want_rc);
    wd_settings_flush();
    uint32_t stored = 0;
    ASSERT_EQ(sdb_ud_single_get(2, "mp_maj_scale", &stored, 4), 0);
    EXPECT_EQ(stored, r.want_stored);
    float v = 0;
    Peer::locked(*tw_, [&] { v = Peer::scale_value(*tw_); });
    EXPECT_EQ(v, r.want_value);
  }
}

TEST_F(Interaction, AzimuthModesSetTheAnglesAndPersistWhileAsked) {
  Peer::locked(*tw_, [&] { Peer::car_heading(*tw_) = 70; });
  tw_->rotate_z(10);
  ASSERT_TRUE(status().user_rotated);
  ASSERT_EQ(tw_->azimuth(NaviMapControl_Azimuth3D, nullptr), 0);
  EXPECT_EQ(status().tilt, 35);
  EXPECT_EQ(status().angle_z, 70);
  EXPECT_FALSE(status().user_rotated);
  int32_t stored = -1;
  wd_settings_flush();
  ASSERT_EQ(sdb_ud_single_get(2, "mp_maj_azth", &stored, 4), 0);
  EXPECT_EQ(stored, 2);
  tw_->enable_save_compass(false);
  ASSERT_EQ(tw_->azimuth(NaviMapControl_AzimuthHeadingUp, nullptr), 0);
  EXPECT_EQ(status().tilt, 0);
  EXPECT_EQ(status().angle_z, 70);
  wd_settings_flush();
  ASSERT_EQ(sdb_ud_single_get(2, "mp_maj_azth", &stored, 4), 0);
  EXPECT_EQ(stored, 2);
  double tilt = 20;
  ASSERT_EQ(tw_->azimuth(NaviMapControl_Azimuth3D, &tilt), 0);
  EXPECT_EQ(status().tilt, 20);
  // The camera follows at once: the centre is still the centre point.
  GeoLocation_t c;
  tw_->get_center_geolocation(&c);
  Location_t p;
  ASSERT_EQ(tw_->geolocation_to_screen_pos(&c, &p), 0);
  EXPECT_NEAR(p.x, 480, 1);
  EXPECT_NEAR(p.y, 480, 1);
}

// Saved views come back LIFO (or the first, emptying the stack), with the
// scale they were drawn at; the stack keeps the latest 64.
TEST_F(Interaction, SavedViewsComeBackWithTheirScale) {
  GeoLocation_t a = units(kCityLon + 0.01, kCityLat), b = units(kCityLon - 0.01, kCityLat);
  tw_->open(&a);
  tw_->scale_to(3);
  tw_->save_status();
  tw_->open(&b);
  tw_->scale_to(9);
  tw_->rotate_z(30);
  tw_->save_status();
  tw_->scale_to(12);
  ASSERT_EQ(tw_->restore_status(false), 0);
  NaviMapControl_MapAttribute_t at{};
  tw_->get_map_status(&at);
  EXPECT_EQ(at.scale, 9);
  EXPECT_EQ(tw_->get_scale(), 9);
  EXPECT_EQ(status().angle_z, -30);
  ASSERT_EQ(tw_->restore_status(false), 0);
  GeoLocation_t c;
  tw_->get_center_geolocation(&c);
  EXPECT_NEAR(c.lon, a.lon, 2);
  tw_->get_map_status(&at);
  EXPECT_EQ(at.scale, 3);
  float v = 0;
  Peer::locked(*tw_, [&] { v = Peer::scale_value(*tw_); });
  EXPECT_EQ(v, 3);
  // Empty: nothing changes.
  ASSERT_EQ(tw_->restore_status(false), 0);
  tw_->get_map_status(&at);
  EXPECT_EQ(at.scale, 3);
  // Bounded: 70 saves keep the latest 64; "first" is then the 7th.
  for (int i = 0; i < 70; ++i) {
    tw_->scale_to(static_cast<float>(1 + i % 15));
    tw_->save_status();
  }
  EXPECT_EQ(Peer::status_stack_size(*tw_), static_cast<size_t>(WD_STATUS_STACK_MAX));
  ASSERT_EQ(tw_->restore_status(true), 0);
  EXPECT_EQ(Peer::status_stack_size(*tw_), 0u);
  tw_->get_map_status(&at);
  EXPECT_EQ(at.scale, 1 + 6 % 15);
}

TEST_F(Interaction, SearchMarksKeepRoomForFive) {
  wd_search_points_mark_t marks[8];
  for (int i = 0; i < 8; ++i) marks[i] = {units(kCityLon + i * 0.001, kCityLat), i + 1};
  GeoLocation_t centre = units(kCityLon, kCityLat);
  ASSERT_EQ(tw_->set_search_mark(marks, 8, &centre), 0);
  for (int i = 0; i < WD_SEARCH_MARK_MAX; ++i) EXPECT_EQ(Peer::search_marks(*tw_)[i].index, i + 1);
  EXPECT_EQ(Peer::search_mark_center(*tw_).lon, centre.lon);
  ASSERT_EQ(tw_->set_search_mark(marks, -3, &centre), 0);
  EXPECT_EQ(Peer::search_marks(*tw_)[0].index, 0);
  EXPECT_EQ(Peer::search_mark_center(*tw_).lon, 0);
  wd_search_point_t sp{};
  sp.pos = centre;
  ASSERT_EQ(tw_->set_search_point(&sp), 0);
  EXPECT_EQ(Peer::search_point(*tw_).pos.lat, centre.lat);
  sp.pos.lon = 0;
  ASSERT_EQ(tw_->set_search_point(&sp), 0);
  EXPECT_EQ(Peer::search_point(*tw_).pos.lat, 0);
}

// ---- link midpoint --------------------------------------------------------------------

// Distance in metres as the walk sees it: |dlon| + |dlat| in map units.
uint32_t manhattan(const GeoLocation_t* a, const GeoLocation_t* b) {
  return static_cast<uint32_t>(std::abs(a->lon - b->lon) + std::abs(a->lat - b->lat));
}

TEST(LinkMidPos, WalksHalfTheLengthAlongTheShape) {
  struct Row {
    const char* name;
    std::vector<GeoLocation_t> points;
    float half;
    int want_rc;
    GeoLocation_t want;
  } rows[] = {
      {"one segment", {{0, 0}, {1000, 0}}, 500, 0, {500, 0}},
      {"into the second segment", {{0, 0}, {100, 0}, {100, 300}}, 200, 0, {100, 100}},
      {"exactly on a node", {{0, 0}, {100, 0}, {100, 300}}, 100, 0, {100, 0}},
      {"a repeated node is stepped over", {{0, 0}, {100, 0}, {100, 0}, {100, 300}}, 150, 0, {100, 50}},
      {"a link of no length: its first node", {{7, 7}, {7, 7}}, 0, 0, {7, 7}},
      {"repeated node where nothing is left", {{0, 0}, {100, 0}, {100, 0}}, 100, 0, {100, 0}},
      {"the shape ends first", {{0, 0}, {100, 0}}, 500, -1, {-5, -5}},
      {"a single node", {{3, 3}}, 0, -1, {-5, -5}},
      {"no nodes", {}, 0, -1, {-5, -5}},
      {"large coordinates", {{1072000000, 367000000}, {1072001000, 367000000}}, 250, 0, {1072000250, 367000000}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GeoLocation_t out = {-5, -5};
    EXPECT_EQ(wd_link_walk(r.points, r.half, manhattan, &out), r.want_rc);
    EXPECT_EQ(out.lon, r.want.lon);
    EXPECT_EQ(out.lat, r.want.lat);
  }
}

// A link of the synthetic city near its centre.
bool find_link(LinkId_t* out) {
  for (int level = 0; level < 7; ++level) {
    SdbMeshId_t mesh;
    GeoLocation_t c = units(kCityLon, kCityLat);
    if (sdb_get_mesh_id(level, &c, &mesh) != 0) continue;
    std::vector<SdbMeshBlkId_t> blocks;
    SdbList_t list = sdb_list_over(&blocks);
    if (sdb_get_mesh_blkid_list(&mesh, &list) != 0) continue;
    for (const SdbMeshBlkId_t& b : blocks) {
      for (uint16_t road = 0; road < 20; ++road) {
        LinkId_t l;
        memcpy(&l.mesh, &b.mesh, 4);
        l.road = road;
        l.blk = b.blk;
        GeoLocation_t m;
        SdbLink_t rec;
        if (SDB_GetLink(&l, &rec) == 0 && rec.length > 50 && wd_lib_calc_link_mid_pos(&l, &m) == 0) {
          *out = l;
          return true;
        }
      }
    }
  }
  return false;
}

TEST_F(Interaction, OpenLinkMiddleMarksTheTourPoint) {
  LinkId_t link;
  ASSERT_TRUE(find_link(&link));
  GeoLocation_t mid;
  ASSERT_EQ(wd_lib_calc_link_mid_pos(&link, &mid), 0);
  std::string name(300, 'n');  // longer than the tour point's name field
  ASSERT_EQ(tw_->openByLinkMidPos(&link, &name[0], true, 2), 0);
  GeoLocation_t c;
  tw_->get_center_geolocation(&c);
  EXPECT_NEAR(c.lon, mid.lon, 2);
  EXPECT_NEAR(c.lat, mid.lat, 2);
  EXPECT_TRUE(Peer::show_special_link(*tw_));
  NaviMapControl_MapAttribute_t a{};
  tw_->get_map_status(&a);
  EXPECT_EQ(a.scale, 2);
  wd_tour_point tp[WD_TOUR_POINT_MAX];
  int n = 0;
  wd_tour_point_get(tp, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(strlen(tp[0].name), static_cast<size_t>(WD_TOUR_NAME_SIZE - 1));
  EXPECT_EQ(tp[0].pos.lon, mid.lon);
  // A null link clears the tour point and the special link, and stays put.
  ASSERT_EQ(tw_->openByLinkMidPos(nullptr, nullptr, true, 2), 0);
  wd_tour_point_get(tp, &n);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(Peer::show_special_link(*tw_));
}

TEST_F(Interaction, OpenLinkWithoutAMiddleChangesNothing) {
  LinkId_t nowhere = {0x7fffffffu, 1, 99};
  const stMapStatus_t before = status();
  EXPECT_EQ(tw_->openByLinkMidPos(&nowhere, nullptr, true, 2), -1);
  EXPECT_EQ(status().center_lon, before.center_lon);
  EXPECT_FALSE(Peer::show_special_link(*tw_));
  GeoLocation_t m = {-5, -5};
  EXPECT_EQ(wd_lib_calc_link_mid_pos(&nowhere, &m), -1);
  EXPECT_EQ(m.lon, -5);
}

}  // namespace
