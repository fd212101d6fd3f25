// Shapes by level: simplification in screen pixels, the steps a face is
// drawn at, roads that continue one another joined, and what a built
// region keeps of them.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_generalise.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"

namespace {

constexpr double kUnits = 3600.0 * 2560.0;

GeoLocation_t deg(double lon, double lat) { return {(int32_t)llround(lon * kUnits), (int32_t)llround(lat * kUnits)}; }

// A pixel of longitude at a zoom, in map units.
double px(double zoom) { return sdb::units_per_px_at(zoom); }

TEST(SdbGeneralise, ToleranceIsInScreenPixelsAtAnyLatitude) {
  const double z = 14;
  // A middle point off the chord by `off` pixels, across (north-south) or
  // along a north-south chord (east-west): at latitude 60 a pixel is half
  // as much latitude as at the equator, and the same longitude.
  struct Case {
    double lat, off_px;
    bool north_south_chord;
    size_t points;
  } cases[] = {
      {0, 0.4, false, 2}, {0, 0.6, false, 3}, {60, 0.4, false, 2}, {60, 0.6, false, 3},
      {0, 0.4, true, 2},  {0, 0.6, true, 3},  {60, 0.4, true, 2},  {60, 0.6, true, 3},
  };
  for (const Case& c : cases) {
    const int32_t lon0 = (int32_t)(10 * kUnits), lat0 = (int32_t)(c.lat * kUnits);
    const double k = cos(c.lat * M_PI / 180);
    std::vector<GeoLocation_t> line;
    if (c.north_south_chord) {
      const int32_t dy = (int32_t)(50 * px(z) * k);
      line = {{lon0, lat0}, {lon0 + (int32_t)llround(c.off_px * px(z)), lat0 + dy}, {lon0, lat0 + 2 * dy}};
    } else {
      const int32_t dx = (int32_t)(50 * px(z));
      line = {{lon0, lat0}, {lon0 + dx, lat0 + (int32_t)llround(c.off_px * px(z) * k)}, {lon0 + 2 * dx, lat0}};
    }
    EXPECT_EQ(sdb::simplify(line, 0.5, z).size(), c.points)
        << "latitude " << c.lat << ", " << c.off_px << " px off a " << (c.north_south_chord ? "north-south" : "east-west")
        << " chord";
  }
  // Without a tolerance only repeated points go.
  const std::vector<GeoLocation_t> line = {{0, 0}, {0, 0}, {5, 0}, {10, 0}};
  EXPECT_EQ(sdb::simplify(line, 0, z).size(), 3u);
}

TEST(SdbGeneralise, FacesAreDrawnAtTheStepsWhereTheyAreTwoPixels) {
  // Level 3 draws steps 6 to 8 (zoom 13.5, 12.5, 11.5); level 1 steps 2 and 3.
  struct Case {
    int level;
    double size_px_first;  // the face's width at the level's first step
    uint8_t mask;
  } cases[] = {
      {3, 3, 0x1},   // 1.5 px at step 7
      {3, 5, 0x3},   // 2.5 px at step 7, 1.25 at step 8
      {3, 9, 0x7},   // 2.25 px at step 8
      {1, 3, 0x5},   // steps 2 and 3 only: the bit past the level stays
      {1, 5, 0x7},
  };
  for (const Case& c : cases) {
    const double w = c.size_px_first * px(sdb::level_zoom(c.level));
    const GeoRect_t b = {0, 0, (int32_t)w, (int32_t)(w / 4)};
    EXPECT_EQ(sdb::face_scale_mask(c.level, b), c.mask) << "level " << c.level << ", " << c.size_px_first << " px";
  }
  // The height counts in screen pixels too: latitude shrinks with its cosine.
  const double h = 1.6 * px(13.5) * cos(60 * M_PI / 180) * 2;  // 3.2 px tall at step 6
  const GeoRect_t tall = {0, (int32_t)(60 * kUnits), 10, (int32_t)(60 * kUnits + h)};
  EXPECT_NEAR(sdb::box_px(tall, 13.5), 3.2, 0.01);
}

// The roads of a join case, by their points in metres east and north of a
// point near Beijing.
struct R {
  std::vector<std::pair<double, double>> m;
  int cls = sdb::kPrimary;
  bool oneway = false;
  const char* name = "";
  bool tmc = false, lamps = false;
};

// A circle of 12 points (30 degrees a turn) in `pieces` roads.
std::vector<R> ring(int pieces, bool oneway) {
  std::vector<R> out(pieces);
  for (int k = 0; k <= 12; ++k) {
    const double a = 2 * M_PI * (k % 12) / 12;
    const std::pair<double, double> p = {200 * cos(a), 200 * sin(a)};
    const int piece = std::min(k * pieces / 12, pieces - 1);
    if (out[piece].m.empty() && piece > 0) out[piece].m.push_back(out[piece - 1].m.back());
    out[piece].m.push_back(p);
    out[piece].oneway = oneway;
  }
  return out;
}

std::vector<sdb::JoinedRoad> join(const std::vector<R>& rs) {
  std::vector<sdb::Road> roads;
  std::vector<uint32_t> tmc;
  for (const R& r : rs) {
    sdb::Road d;
    d.road_class = r.cls;
    d.oneway = r.oneway;
    d.name = r.name;
    d.lamps = r.lamps;
    for (auto& p : r.m) d.pts.push_back(deg(116.4 + p.first / 85000.0, 39.9 + p.second / 111000.0));
    roads.push_back(d);
    tmc.push_back(r.tmc ? (uint32_t)roads.size() : 0);
  }
  return sdb::join_roads(roads, tmc);
}

TEST(SdbGeneralise, RoadsThatContinueOneAnotherAreJoined) {
  struct Case {
    const char* what;
    std::vector<R> roads;
    std::vector<size_t> points;  // of each joined road, in order
  } cases[] = {
      {"a straight road in three pieces", {{{{0, 0}, {100, 0}}}, {{{100, 0}, {200, 0}}}, {{{200, 0}, {300, 0}}}}, {4}},
      {"pieces in any order and direction",
       {{{{200, 0}, {300, 0}}}, {{{100, 0}, {0, 0}}}, {{{100, 0}, {200, 0}}}},
       {4}},
      {"a bend under 45 degrees joins", {{{{0, 0}, {100, 0}}}, {{{100, 0}, {180, 60}}}}, {3}},
      {"a right angle does not", {{{{0, 0}, {100, 0}}}, {{{100, 0}, {100, 100}}}}, {2, 2}},
      {"another class does not",
       {{{{0, 0}, {100, 0}}}, {{{100, 0}, {200, 0}}, sdb::kSecondary}},
       {2, 2}},
      {"another name does not", {{{{0, 0}, {100, 0}}, sdb::kPrimary, false, "A"}, {{{100, 0}, {200, 0}}}}, {2, 2}},
      {"traffic states keep their road", {{{{0, 0}, {100, 0}}}, {{{100, 0}, {200, 0}}, sdb::kPrimary, false, "", true}},
       {2, 2}},
      {"lamps keep their road",
       {{{{0, 0}, {100, 0}}}, {{{100, 0}, {200, 0}}, sdb::kPrimary, false, "", false, true}},
       {2, 2}},
      {"one-way roads join the one they lead into",
       {{{{0, 0}, {100, 0}}, sdb::kPrimary, true}, {{{100, 0}, {200, 0}}, sdb::kPrimary, true}},
       {3}},
      {"two one-way roads leading into one point do not",
       {{{{0, 0}, {100, 0}}, sdb::kPrimary, true}, {{{200, 0}, {100, 0}}, sdb::kPrimary, true}},
       {2, 2}},
      {"at a crossing each street goes on straight",
       {{{{-100, 0}, {0, 0}}}, {{{0, -100}, {0, 0}}}, {{{0, 0}, {100, 0}}}, {{{0, 0}, {0, 100}}}},
       {3, 3}},
      {"a fork joins the straighter branch",
       {{{{-100, 0}, {0, 0}}}, {{{0, 0}, {100, 30}}}, {{{0, 0}, {100, 0}}}},
       {3, 2}},
      {"a ring of pieces closes on itself", ring(4, false), {13}},
  };
  for (const Case& c : cases) {
    const std::vector<sdb::JoinedRoad> out = join(c.roads);
    std::vector<size_t> points;
    for (const sdb::JoinedRoad& j : out) {
      // A road left alone is whole, with its own points.
      EXPECT_EQ(j.whole, j.pts.empty()) << c.what;
      points.push_back(j.whole ? c.roads[j.src].m.size() : j.pts.size());
    }
    EXPECT_EQ(points, c.points) << c.what;
  }
}

TEST(SdbGeneralise, APointWhereThousandsOfRoadsEndJoinsNothing) {
  // A star of 5000 spokes, straight pairs across the centre: a damaged file
  // could hold it; pairing every end with every other there would not end.
  std::vector<R> star;
  for (int k = 0; k < 5000; ++k) {
    const double a = 2 * M_PI * k / 5000;
    star.push_back({{{0, 0}, {300 * cos(a), 300 * sin(a)}}});
  }
  EXPECT_EQ(join(star).size(), 5000u);
  // Two of them alone are joined.
  EXPECT_EQ(join({star[0], star[2500]}).size(), 1u);
}

TEST(SdbGeneralise, JoinedOneWayRoadsKeepTheirDirection) {
  const std::vector<sdb::JoinedRoad> out = join({{{{100, 0}, {200, 0}}, sdb::kPrimary, true},
                                                 {{{0, 0}, {100, 0}}, sdb::kPrimary, true}});
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].pts.size(), 3u);
  EXPECT_LT(out[0].pts[0].lon, out[0].pts[1].lon);
  EXPECT_LT(out[0].pts[1].lon, out[0].pts[2].lon);
  // A one-way ring in two pieces: one closed road, counter-clockwise still.
  const std::vector<sdb::JoinedRoad> loop = join(ring(2, true));
  ASSERT_EQ(loop.size(), 1u);
  ASSERT_EQ(loop[0].pts.size(), 13u);
  EXPECT_EQ(loop[0].pts.front().lon, loop[0].pts.back().lon);
  EXPECT_EQ(loop[0].pts.front().lat, loop[0].pts.back().lat);
  EXPECT_LT(loop[0].pts[0].lat, loop[0].pts[1].lat);  // from east, northward
}

// The unpacked layers of every block of a built region, by level.
struct Blocks {
  std::vector<std::pair<SdbMeshBlkId_t, SdbMapIter_t>> its;
  explicit Blocks(const sdb::RegionData& r) {
    for (auto& kv : r.blocks) {
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      size_t bad = 0;
      const SdbMeshBlkId_t id = sdb::block_id_of(kv.first);
      if (sdb::unpack_block(id, kv.second, &it, &bad) == 0) its.push_back({id, it});
      else
        ADD_FAILURE() << sdb::block_name(id) << " is refused";
    }
  }
  ~Blocks() {
    for (auto& b : its) sdb::release_iter(&b.second);
  }
};

TEST(SdbGeneralise, LevelZeroKeepsEveryRoadAndTheOthersJoinThem) {
  sdb::RegionBuilder b("join");
  b.skip_builtin_resources();
  // A straight primary in ten pieces within one mesh of every level, with a
  // slight wobble at every joint.
  for (int k = 0; k < 10; ++k) {
    sdb::Road r;
    r.road_class = sdb::kPrimary;
    r.pts = {deg(116.391 + 0.0015 * k, 39.9 + (k % 2) * 1e-7), deg(116.391 + 0.0015 * (k + 1), 39.9 + ((k + 1) % 2) * 1e-7)};
    b.add_road(r);
  }
  const sdb::RegionData region = b.build();
  std::map<int, int> roads, points;
  Blocks blocks(region);
  for (auto& bl : blocks.its) {
    if (!bl.second.road) continue;
    roads[bl.first.mesh.level] += (int)bl.second.road->road_count;
    points[bl.first.mesh.level] += (int)bl.second.road->point_count;
  }
  EXPECT_EQ(roads[0], 10);
  EXPECT_EQ(points[0], 20);
  // Level 1 and up: one road, the wobble under half a pixel simplified away.
  for (int level = 1; level <= 4; ++level) {
    EXPECT_EQ(roads[level], 1) << "level " << level;
    EXPECT_EQ(points[level], 2) << "level " << level;
  }
}

TEST(SdbGeneralise, SmallFacesLeaveTheFartherStepsAndSharedEdgesMatch) {
  sdb::RegionBuilder b("faces");
  b.skip_builtin_resources();
  // A green face 3 px wide at step 6 and a wobbly lake across the border of
  // two level-2 meshes (1/4 degree: at longitude 116.5).
  const double w = 3 * px(13.5) / kUnits;
  sdb::Area small;
  small.kind = sdb::kGreen;
  small.ring = {deg(116.40, 39.9), deg(116.40 + w, 39.9), deg(116.40 + w, 39.9 + w), deg(116.40, 39.9 + w)};
  b.add_area(small);
  sdb::Area lake;
  lake.kind = sdb::kWater;
  for (int m = 0; m < 400; ++m) {
    const double t = 2 * M_PI * m / 400, r = 0.03 * (1 + 0.1 * sin(7 * t) + 0.03 * sin(41 * t));
    lake.ring.push_back(deg(116.5 + r * cos(t) * 1.3, 39.8 + r * sin(t)));
  }
  b.add_area(lake);
  const sdb::RegionData region = b.build();
  Blocks blocks(region);
  std::map<int, std::set<int>> masks;  // level -> scale masks of green faces
  std::map<bool, std::set<int32_t>> border;  // lake points on the border at level 2, by side
  const int32_t border_lon = deg(116.5, 0).lon;
  for (auto& bl : blocks.its) {
    const SdbBgData_t* bg = bl.second.bg;
    if (!bg) continue;
    for (uint32_t i = 0; i < bg->rec_count; ++i) {
      const SdbBgRec_t& rec = bg->recs[i];
      if (rec.kind == sdb::kGreen) masks[bl.first.mesh.level].insert((int)rec.scale_mask);
      if (rec.kind != sdb::kWater || bl.first.mesh.level != 2) continue;
      bool west = false;
      for (uint32_t p = (uint32_t)rec.first; p < (uint32_t)(rec.first + rec.count); ++p)
        if (bg->shape[p].lon < border_lon) west = true;
      for (uint32_t p = (uint32_t)rec.first; p < (uint32_t)(rec.first + rec.count); ++p)
        if (bg->shape[p].lon == border_lon) border[west].insert(bg->shape[p].lat);
    }
  }
  EXPECT_EQ(masks[0], std::set<int>{7});
  EXPECT_EQ(masks[2], std::set<int>{7});  // 17 and 8.5 px at steps 4 and 5
  EXPECT_EQ(masks[3], std::set<int>{1});  // 3 px at step 6, 1.5 at step 7
  ASSERT_GE(border[true].size(), 2u);
  EXPECT_EQ(border[true], border[false]);  // the two meshes meet without a gap
}

}  // namespace
