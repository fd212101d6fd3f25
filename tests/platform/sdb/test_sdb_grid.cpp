// Scale steps and levels, the mesh grid, distances and segment crossing.
#include <gtest/gtest.h>
#include <math.h>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace {

const int32_t kDeg = 3600 * 2560;

TEST(SdbScale, LevelsServeAtMostThreeConsecutiveSteps) {
  int seen[BDB_SCALE_COUNT] = {0};
  for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
    BDB_SCALE_en first = -1, last = -1;
    ASSERT_EQ(sdb_get_level_scale(level, &first, &last), 0);
    EXPECT_LE(first, last);
    EXPECT_LE(last - first + 1, 3);
    for (int s = first; s <= last; ++s) {
      SDB_LEVEL_en back = -1;
      ASSERT_EQ(sdb_get_scale_level(s, &back), 0);
      EXPECT_EQ(back, level);
      ++seen[s];
    }
  }
  for (int s = 0; s < BDB_SCALE_COUNT; ++s) EXPECT_EQ(seen[s], 1) << "step " << s;
  SDB_LEVEL_en l;
  EXPECT_NE(sdb_get_scale_level(16, &l), 0);
  EXPECT_NE(sdb_get_scale_level(-1, &l), 0);
  EXPECT_NE(sdb_get_level_scale(7, nullptr, nullptr), 0);
  // No level spans the zoom gap between steps 5 (zoom 15) and 6 (13.5).
  SDB_LEVEL_en l5, l6;
  sdb_get_scale_level(5, &l5);
  sdb_get_scale_level(6, &l6);
  EXPECT_NE(l5, l6);
}

TEST(SdbGrid, MeshSizeKeepsModelPositionsWithin16Bits) {
  for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
    double z = sdb::level_zoom(level);
    int32_t size = sdb::mesh_size(level);
    // The widest mesh of the level and the tallest one that the database
    // serves (latitude up to 65 degrees), measured at the level's zoom.
    double w = sdb::world_px_x(z, size) - sdb::world_px_x(z, 0);
    int32_t lat1 = 65 * kDeg;
    if (size < 65 * kDeg) {
      double h = sdb::world_px_y(z, lat1 - size) - sdb::world_px_y(z, lat1);
      EXPECT_LT(h, 32767.0) << "level " << level;
    }
    EXPECT_LT(w, 32767.0) << "level " << level;
  }
}

TEST(SdbGrid, MeshOfAPointContainsIt) {
  GeoLocation_t pts[] = {{(int32_t)(-122.27 * kDeg), (int32_t)(37.80 * kDeg)},
                         {(int32_t)(116.39 * kDeg), (int32_t)(39.9 * kDeg)},
                         {0, 0},
                         {-1, -1}};
  for (const GeoLocation_t& p : pts) {
    // Level 0 ids wrap around the world; they resolve near the latest look-up.
    for (int level = 0; level < SDB_LEVEL_COUNT; ++level) {
      SdbMeshId_t m;
      ASSERT_EQ(sdb_get_mesh_id(level, &p, &m), 0);
      EXPECT_EQ((int)m.level, level);
      GeoRect_t r;
      ASSERT_EQ(sdb_get_mesh_rect(&m, &r), 0);
      EXPECT_LE(r.min_lon, p.lon);
      EXPECT_GT(r.max_lon, p.lon);
      EXPECT_LE(r.min_lat, p.lat);
      EXPECT_GT(r.max_lat, p.lat);
    }
  }
}

TEST(SdbGrid, MeshIdListOfRectangles) {
  SdbMeshId_t first;
  uint16_t nx = 9, ny = 9;
  GeoRect_t zero = {0, 0, 0, 0};
  EXPECT_NE(sdb_get_mesh_id_list(2, &zero, &first, &nx, &ny), 0);
  EXPECT_EQ(nx, 0);
  EXPECT_EQ(ny, 0);

  // A rectangle over 3 x 2 meshes of level 2 (1/4 degree).
  int32_t q = kDeg / 4;
  GeoRect_t r = {10 * q + 1, 4 * q + 1, 12 * q + 5, 5 * q + 5};
  ASSERT_EQ(sdb_get_mesh_id_list(2, &r, &first, &nx, &ny), 0);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 2);
  GeoRect_t fr;
  ASSERT_EQ(sdb_get_mesh_rect(&first, &fr), 0);
  EXPECT_EQ(fr.min_lon, 10 * q);
  EXPECT_EQ(fr.min_lat, 4 * q);
  // The last mesh is first + (2, 1).
  SdbMeshId_t last = first;
  last.x = last.x + 2;
  last.y = last.y + 1;
  GeoRect_t lr;
  ASSERT_EQ(sdb_get_mesh_rect(&last, &lr), 0);
  EXPECT_EQ(lr.max_lon, 13 * q);
  EXPECT_EQ(lr.max_lat, 6 * q);

  // A huge rectangle is capped.
  GeoRect_t world = {-180 * kDeg, -80 * kDeg, 180 * kDeg, 80 * kDeg};
  ASSERT_EQ(sdb_get_mesh_id_list(0, &world, &first, &nx, &ny), 0);
  EXPECT_LE(nx, sdb::kMeshListCapSide);
  EXPECT_LE(ny, sdb::kMeshListCapSide);
  // Inverted rectangles and bad levels give none.
  GeoRect_t inv = {5, 5, 1, 1};
  EXPECT_NE(sdb_get_mesh_id_list(0, &inv, &first, &nx, &ny), 0);
  EXPECT_NE(sdb_get_mesh_id_list(7, &r, &first, &nx, &ny), 0);
}

TEST(SdbDistance, KnownDistances) {
  GeoLocation_t a = {0, 0}, b = {0, kDeg};
  EXPECT_NEAR((double)sdb_calc_distance(&a, &b), 111195.0, 10.0);
  GeoLocation_t c = {kDeg, 0};
  EXPECT_NEAR((double)sdb_calc_distance(&a, &c), 111195.0, 10.0);
  EXPECT_EQ(sdb_calc_distance(&a, &a), 0u);
  GeoLocation_t d = {(int32_t)(0.001 * kDeg), 0};
  EXPECT_NEAR((double)sdb_calc_distance(&a, &d), 111.0, 1.0);
}

TEST(SdbLineCross, Table) {
  struct Case {
    int a[4], b[4];
    int cross;
  } cases[] = {
      {{0, 0, 10, 10}, {0, 10, 10, 0}, 1},   // X
      {{0, 0, 10, 0}, {0, 1, 10, 1}, 0},     // parallel
      {{0, 0, 10, 0}, {5, 0, 15, 0}, 1},     // collinear overlap
      {{0, 0, 10, 0}, {11, 0, 15, 0}, 0},    // collinear apart
      {{0, 0, 10, 0}, {10, 0, 10, 5}, 1},    // touching end
      {{0, 0, 10, 0}, {5, 1, 5, 5}, 0},      // T short of the line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdb_is_line_cross(c.a, c.b), c.cross);
    EXPECT_EQ(sdb_is_line_cross(c.b, c.a), c.cross);
  }
}

}  // namespace
