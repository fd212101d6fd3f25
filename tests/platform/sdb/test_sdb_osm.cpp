// OpenStreetMap import: a real extract, when installed, comes back from the
// region store with its roads by class and their names.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_model.h"
#include "tests/platform/sdb/sdb_test_util.h"
#include "tools/mapdb/osm_import.h"

#include <osmium/io/any_input.hpp>
#include <osmium/io/any_output.hpp>

namespace {

// Runs OSM data through the importer into a region builder and checks what comes out at several
// depths: the import statistics, the built region with its packed blocks and, in the first test, a
// saved store read back through the engine. The inputs are an installed extract for two tests and
// small hand-written XML for the rest, held in memory or in a temporary directory. The engine
// calls take no store handle, so the open region and the latest mesh look-up are shared state, and
// level-0 blocks need a look-up near them before they are unpacked. Two further tests cover the
// conversion of names to GBK.
const char kExtract[] = "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2";

TEST(SdbOsm, WestOaklandRoadsAndNames) {
  struct stat st;
  // The path is probed at run time, and the skip macro returns from the test, so a machine without
  // the package shows a skip and not a failure.
  if (stat(kExtract, &st) != 0) GTEST_SKIP() << "python-osmnx-doc is not installed";
  SdbTempDir dir;
  sdb::RegionBuilder b("west-oakland");
  mapdb::ImportStats stats;
  std::string err;
  ASSERT_EQ(mapdb::import_osm(kExtract, &b, &stats, false, &err), 0) << err;
  EXPECT_EQ(stats.nodes, 446u);
  EXPECT_EQ(stats.ways, 66u);
  // The five counts add up to 31, fewer than the 66 ways, because ways that are not roads count as
  // ways too.
  std::map<int, int> want = {{sdb::kSecondary, 5}, {sdb::kMinor, 3}, {sdb::kResidential, 9},
                             {sdb::kService, 6},   {sdb::kPath, 8}};
  // Comparing the whole map also catches a class that should not be there, which separate look-ups
  // of the five would miss.
  EXPECT_EQ(stats.roads_by_class, want);
  EXPECT_TRUE(stats.road_names.count("7th Street"));
  EXPECT_TRUE(stats.road_names.count("Wood Street"));
  EXPECT_GT(stats.areas, 0);
  EXPECT_GT(stats.lamps, 0);
  // The store is saved into the directory that is opened next: the engine is given the directory,
  // not the file.
  ASSERT_EQ(sdb::save_region(b.build(), dir.path() + "/west-oakland.mapdb"), 0);
  sdb_open(dir.path().c_str());

  // Walk the level-0 meshes of the range: every class comes back, with names.
  GeoRect_t range;
  ASSERT_EQ(sdb_get_map_range(&range), 0);
  std::vector<SdbMeshId_t> meshes;
  // An ASSERT inside a helper only returns from the helper; this wrapper stops the test as well,
  // so the loops below do not run on a half-filled list.
  ASSERT_NO_FATAL_FAILURE(meshes_over(0, range, &meshes));
  std::set<int> classes;
  std::set<std::string> names;
  int lamps = 0, placements = 0;
  for (const SdbMeshId_t& m : meshes) {
    std::vector<SdbMeshBlkId_t> blocks;
    ASSERT_NO_FATAL_FAILURE(blocks_in(m, &blocks));
    for (const SdbMeshBlkId_t& bk : blocks) {
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      ASSERT_EQ(sdb_map_refer(&bk, 4, &it), 0);
      for (uint16_t i = 0; i < it.road->road_count; ++i) {
        classes.insert(it.road->recs[i].road_class);
        SdbRoadNameHead_t head;
        SdbRoadNamePos_t* pos;
        // A primary of 0xFF is passed over because the value is used as an index into head.names
        // on the next line.
        if (sdb_map_road_get_name_ptr(&it, i, &head, &pos) == 0 && head.primary != 0xFF) {
          names.insert(head.names[head.primary].text);
          // Only the low 12 bits of count are added, so a count of 0x1003 would add 3 placements.
          placements += head.count & 0xFFF;
        }
        const uint8_t* lp;
        int32_t n;
        // n has no initial value, so it is added only when the call reports success.
        if (sdb_map_road_get_lamp(&it, i, &lp, &n) == 0) lamps += n;
      }
      sdb_map_release(&it);
    }
  }
  // Only the set of classes is compared, not the 5, 3, 9, 6 and 8 of the import: the loop counts
  // records in blocks, and a block's records need not match ways one to one.
  EXPECT_EQ(classes, (std::set<int>{sdb::kSecondary, sdb::kMinor, sdb::kResidential, sdb::kService, sdb::kPath}));
  EXPECT_TRUE(names.count("7th Street"));
  EXPECT_TRUE(names.count("Wood Street"));
  EXPECT_TRUE(names.count("8th Street"));
  EXPECT_GT(lamps, 0);
  EXPECT_GT(placements, 5) << "names are placed along the imported roads";
}

TEST(SdbOsm, PbfGivesTheSameRoadsAsXml) {
  struct stat st;
  if (stat(kExtract, &st) != 0) GTEST_SKIP() << "python-osmnx-doc is not installed";
  SdbTempDir dir;
  std::string pbf = dir.path() + "/west-oakland.osm.pbf";
  {
    // Rewrites the extract as PBF through libosmium, which picks the output format from the file
    // name's suffix. Both imports below then start from the same objects, so a difference can only
    // come from how the format is read.
    osmium::io::Reader reader(kExtract);
    osmium::io::Header header = reader.header();
    osmium::io::Writer writer(pbf, header, osmium::io::overwrite::allow);
    while (osmium::memory::Buffer buffer = reader.read()) writer(std::move(buffer));
    // Closing the writer finishes the file before import_osm opens it, and lets a write error
    // surface as an exception, which the destructor would swallow.
    writer.close();
    reader.close();
  }
  // The two regions bear different names, so the equal hashes at the end also require that the
  // region's name does not enter the hash.
  sdb::RegionBuilder a("xml"), b("pbf");
  mapdb::ImportStats sa, sb;
  std::string err;
  ASSERT_EQ(mapdb::import_osm(kExtract, &a, &sa, false, &err), 0) << err;
  ASSERT_EQ(mapdb::import_osm(pbf, &b, &sb, false, &err), 0) << err;
  EXPECT_EQ(sa.nodes, sb.nodes);
  EXPECT_EQ(sa.roads_by_class, sb.roads_by_class);
  EXPECT_EQ(sa.road_names, sb.road_names);
  // The statistics are only totals; the hash compares the built regions themselves, so a moved
  // point or a changed record shows up here.
  EXPECT_EQ(sdb::region_hash(a.build()), sdb::region_hash(b.build()));
}

// Neither way is closed: way 10 runs 1-2-3 and way 11 runs 3-4-1. A face appears only if the
// importer joins them at nodes 3 and 1.
TEST(SdbOsm, MultipolygonOuterRingsBecomeFaces) {
  SdbTempDir dir;
  std::string path = dir.path() + "/mp.osm";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n", f);
  // Each pair is latitude, then longitude, in the order the fprintf below writes them; node ids
  // are the index plus one.
  const double pts[4][2] = {{37.800, -122.300}, {37.800, -122.290}, {37.810, -122.290}, {37.810, -122.300}};
  for (int i = 0; i < 4; ++i) fprintf(f, " <node id=\"%d\" lat=\"%.3f\" lon=\"%.3f\"/>\n", i + 1, pts[i][0], pts[i][1]);
  // Two open ways that together close the ring, and the relation of them.
  fputs(" <way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/></way>\n", f);
  fputs(" <way id=\"11\"><nd ref=\"3\"/><nd ref=\"4\"/><nd ref=\"1\"/></way>\n", f);
  // The water tag stands on the relation alone, so the kind of the face has to come from there and
  // not from the member ways.
  fputs(" <relation id=\"20\"><member type=\"way\" ref=\"10\" role=\"outer\"/>"
        "<member type=\"way\" ref=\"11\" role=\"outer\"/>"
        "<tag k=\"type\" v=\"multipolygon\"/><tag k=\"natural\" v=\"water\"/></relation>\n</osm>\n", f);
  fclose(f);
  sdb::RegionBuilder b("mp");
  mapdb::ImportStats stats;
  std::string err;
  ASSERT_EQ(mapdb::import_osm(path, &b, &stats, false, &err), 0) << err;
  EXPECT_EQ(stats.multipolygons, 1);
  // Exactly one area: the relation counts, and its two member ways add none of their own.
  EXPECT_EQ(stats.areas, 1);
  sdb::RegionData r = b.build();
  // As the engine does, ask for the meshes of the area first: level-0 ids
  // resolve near it (the open region is the built-in one, far away).
  SdbMeshId_t first;
  uint16_t nx, ny;
  ASSERT_EQ(sdb_get_mesh_id_list(0, &r.range, &first, &nx, &ny), 0);
  int water = 0;
  for (auto& kv : r.blocks) {
    const SdbMeshBlkId_t bk = sdb::block_id_of(kv.first);
    if (bk.mesh.level != 0) continue;
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    // The unpacker takes the block id as raw bytes: six bytes of bk go in front and the remaining
    // four stay zero.
    uint8_t id[10] = {0};
    memcpy(id, &bk, 6);
    // The buffer borrows the string held in r.blocks without copying it, so r has to outlive the
    // unpacking. Index 1 picks the layer whose background records are read through it.bg.
    SdbBufPtr_t l1 = {(void*)kv.second[1].data(), (int32_t)kv.second[1].size(), nullptr};
    ASSERT_EQ(LnkTermSdb_UnPackMapData(&l1, nullptr, 4, id, &it), 0);
    water += it.bg->cls[sdb::kWater].count;
    sdb_map_release(&it);
  }
  // The sum runs over the level-0 blocks, and a lake present in several of them is counted in
  // each, hence a lower bound and not an exact count.
  EXPECT_GE(water, 1);
}

// A lake with an island: the island's inner ring is joined into the face's
// one ring, which then encloses the lake less the island (once the island
// was dropped and drew as water).
TEST(SdbOsm, MultipolygonInnerRingsStayOpenInTheirFace) {
  // Nodes 1 to 4 form a square 0.010 degrees wide and nodes 5 to 8 one 0.004 degrees wide inside
  // it. Both ways are closed here, so only the roles outer and inner tell lake from island.
  const char* xml =
      "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
      " <node id='1' lat='37.800' lon='-122.300'/><node id='2' lat='37.800' lon='-122.290'/>"
      " <node id='3' lat='37.810' lon='-122.290'/><node id='4' lat='37.810' lon='-122.300'/>\n"
      " <node id='5' lat='37.803' lon='-122.297'/><node id='6' lat='37.803' lon='-122.293'/>"
      " <node id='7' lat='37.807' lon='-122.293'/><node id='8' lat='37.807' lon='-122.297'/>\n"
      " <way id='10'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/><nd ref='1'/></way>\n"
      " <way id='11'><nd ref='5'/><nd ref='6'/><nd ref='7'/><nd ref='8'/><nd ref='5'/></way>\n"
      " <relation id='20'><member type='way' ref='10' role='outer'/><member type='way' ref='11' role='inner'/>"
      "<tag k='type' v='multipolygon'/><tag k='natural' v='water'/></relation>\n</osm>\n";
  sdb::RegionBuilder b("island");
  b.skip_builtin_resources();
  mapdb::ImportStats stats;
  std::string err;
  ASSERT_EQ(mapdb::import_osm_buffer(xml, strlen(xml), "osm", &b, &stats, &err), 0) << err;
  EXPECT_EQ(stats.multipolygons, 1);
  EXPECT_EQ(stats.holes, 1);
  sdb::RegionData r = b.build();
  // Coordinates are stored in 1/2560 of an arc second, which makes 9216000 units to a degree.
  const double u = 3600.0 * 2560.0;
  // In units the sides are 92160 and 36864, so the expected area is 8493465600 - 1358954496 =
  // 7134511104.
  const double want = (0.010 * u) * (0.010 * u) - (0.004 * u) * (0.004 * u);
  int faces = 0;
  for (auto& kv : r.blocks) {
    const SdbMeshBlkId_t bk = sdb::block_id_of(kv.first);
    // The size is tested before layer 1 is indexed, as a block may hold fewer layers. Only level 1
    // is looked at, so the same lake stored at other levels does not add to the face count.
    if (bk.mesh.level != 1 || kv.second.size() < 2 || kv.second[1].empty()) continue;
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    ASSERT_EQ(sdb::unpack_layer((const uint8_t*)kv.second[1].data(), kv.second[1].size(), bk, &it), 0);
    for (uint32_t i = 0; i < it.bg->rec_count; ++i) {
      const SdbBgRec_t& rec = it.bg->recs[i];
      if (rec.kind != sdb::kWater) continue;
      ++faces;
      double a = 0;
      // Shoelace sum: k trails j and starts at the last point, so the closing edge is included.
      // The sum is twice the signed area, its sign set by the ring's direction, hence fabs and the
      // halving. The link between shore and island is walked both ways and cancels out, and the
      // island is subtracted only if its ring runs against the outer one.
      for (uint32_t j = 0, k = rec.count - 1; j < rec.count; k = j++) {
        const GeoLocation_t &p = it.bg->shape[rec.first + k], &q = it.bg->shape[rec.first + j];
        a += ((double)p.lon - q.lon) * ((double)p.lat + q.lat);
      }
      // The tolerance is about 7135 square units, while a lost island would put the area off by
      // more than 1.3 billion.
      EXPECT_NEAR(fabs(a) / 2, want, 1e-6 * want);
    }
    sdb_map_release(&it);
  }
  EXPECT_EQ(faces, 1);
}

// Hostile input: huge and negative ids, nodes past the projection's
// latitude limit and on the date line, ways of one repeated node, closed
// ways of one point, very long names, numbers out of range in tags. The
// import succeeds, numbers are clamped, and every block it writes is one
// the unpacker accepts.
TEST(SdbOsm, HostileInputGivesBlocksThatUnpack) {
  SdbTempDir dir;
  std::string path = dir.path() + "/hostile.osm";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n", f);
  // The id is kept as text so that it reaches the XML unchanged, including one just below the
  // signed 64-bit maximum of 9223372036854775807.
  struct N {
    const char* id;
    double lat, lon;
  };
  const N nodes[] = {{"1", 37.80, -122.30},  {"2", 37.801, -122.299}, {"9223372036854775000", 37.802, -122.298},
                     {"-5", 37.803, -122.297}, {"3", 84.99, 10.002},    {"4", -85.2, -20.0},
                     {"5", 37.80, 180.0},      {"6", 37.81, 179.999},   {"7", 85.2, 10.0},
                     {"8", 85.3, 10.001},     {"41", -84.9, -20.01},
                     {"50", 70.0, 19.0},       {"51", 70.001, 19.01}};
  for (const N& n : nodes) fprintf(f, " <node id=\"%s\" lat=\"%.6f\" lon=\"%.6f\"/>\n", n.id, n.lat, n.lon);
  std::string longname(600, 'x');
  // Writes one way; refs go out as given, so a way can repeat a node or name one that was not
  // written.
  auto way = [&](int id, std::initializer_list<const char*> refs, const char* tags) {
    fprintf(f, " <way id=\"%d\">", id);
    for (const char* r : refs) fprintf(f, "<nd ref=\"%s\"/>", r);
    fprintf(f, "%s</way>\n", tags);
  };
  std::string named = "<tag k=\"highway\" v=\"primary\"/><tag k=\"lanes\" v=\"-3\"/>"
                      "<tag k=\"maxspeed\" v=\"99999999999999999999\"/><tag k=\"name\" v=\"" + longname + "\"/>";
  // The only way that carries the long name, the negative lane count and the 20-digit speed; the
  // checks below find it again by its name.
  way(10, {"1", "2", "9223372036854775000", "-5"}, named.c_str());
  way(11, {"7", "3", "8"}, "<tag k=\"highway\" v=\"motorway\"/>");
  way(12, {"1", "1", "1"}, "<tag k=\"highway\" v=\"residential\"/>");
  way(13, {"1", "1", "1", "1"}, "<tag k=\"building\" v=\"yes\"/>");
  // The two ends lie 0.001 degrees apart, one of them exactly on longitude 180.
  way(14, {"5", "6"}, "<tag k=\"highway\" v=\"secondary\"/>");
  way(15, {"7", "8", "3"}, "<tag k=\"waterway\" v=\"river\"/>");
  way(16, {"7", "8", "3", "7"}, "<tag k=\"natural\" v=\"water\"/>");
  // Nodes 99 and 100 do not occur in the file; the import still has to return 0.
  way(17, {"99", "100"}, "<tag k=\"highway\" v=\"primary\"/>");
  way(18, {"4", "41"}, "<tag k=\"highway\" v=\"motorway\"/>");
  way(19, {"50", "51"}, "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"north\"/>");
  fputs("</osm>\n", f);
  fclose(f);
  sdb::RegionBuilder b("hostile");
  mapdb::ImportStats stats;
  std::string err;
  ASSERT_EQ(mapdb::import_osm(path, &b, &stats, false, &err), 0) << err;
  sdb::RegionData r = b.build();
  // Without this check an import that wrote nothing would pass the refusal count below, since the
  // loop would have no block to refuse.
  ASSERT_FALSE(r.blocks.empty());
  int refused = 0, north = 0, longnamed = 0;
  for (auto& kv : r.blocks) {
    const SdbMeshBlkId_t bk = sdb::block_id_of(kv.first);
    // Level-0 ids are resolved near the latest look-up: try near each node.
    bool ok = false;
    for (const N& n : nodes) {
      // Degrees to store units, longitude first. The largest value used, 180 degrees, gives
      // 1658880000 and still fits a signed 32-bit integer.
      GeoLocation_t p = {(int32_t)(n.lon * 3600 * 2560), (int32_t)(n.lat * 3600 * 2560)};
      SdbMeshId_t m;
      // Called for its side effect: it moves the latest look-up to this node, near which level-0
      // ids are then resolved. The id returned in m is not used, and the call has to come before
      // the unpacking.
      sdb_get_mesh_id(0, &p, &m);
      SdbMapIter_t it;
      memset(&it, 0, sizeof it);
      bool all = true;
      for (const std::string& l : kv.second)
        if (!l.empty() && sdb::unpack_layer((const uint8_t*)l.data(), l.size(), bk, &it) != 0) all = false;
      // Roads are read only after the non-empty layers have unpacked. The attempt that gets this
      // far is also the last one for the block, so a name is not counted again for another node.
      if (all && bk.mesh.level == 0)
        for (uint16_t i = 0; i < it.road->road_count; ++i) {
          SdbRoadNameHead_t head;
          if (sdb_map_road_get_name_ptr(&it, i, &head, nullptr) != 0) continue;
          if (!strcmp(head.names[0].text, "north")) ++north;
          // Four letters are enough to know the name, so the match still holds if the 600 letters
          // were shortened on the way.
          if (!strncmp(head.names[0].text, "xxxx", 4)) {
            ++longnamed;
            EXPECT_EQ(it.road->recs[i].lanes, 0) << "negative lane count";
            // The tag's value, 99999999999999999999, is held at the largest 16-bit number and does
            // not wrap round to some plausible speed.
            EXPECT_EQ(it.road->recs[i].speed, 65535) << "speed past 16 bits";
          }
        }
      sdb_map_release(&it);
      if (all) {
        ok = true;
        break;
      }
    }
    // A block counts as refused only when it failed near each of the 13 nodes.
    if (!ok) ++refused;
  }
  EXPECT_EQ(refused, 0) << "of " << r.blocks.size() << " blocks";
  EXPECT_GE(north, 1) << "a road at latitude 70 keeps the part that fits its mesh";
  EXPECT_GE(longnamed, 1);
}

// Tags to the classes and kinds the themes draw them as: road class 9 is
// the thin dashed blue line (ferries), line kind 21 the two-stroke rail
// line, 8 the water line, 12 to 17 the dashed boundary lines. Regression
// rows: ferries once drew as grey roads, footways as ferry lines, railways
// as river lines, boundaries and coastlines as green park outlines, trams
// as district boundaries.
TEST(SdbOsm, TagsMapToTheClassesTheThemesDrawThemAs) {
  struct Row {
    const char* tags;
    int road_class;     // -1: not a road
    int kind, sub_kind; // line kind and sub-kind, -1: not a line
  };
  // Each row fixes both sides: a road row must give no line and a line row no road. Administrative
  // levels 2, 4, 6 and 8 give 17, 15, 13 and 12, which is no even step, and a boundary without a
  // level is treated like level 8.
  const Row rows[] = {
      {"<tag k='route' v='ferry'/>", sdb::kFerry, -1, -1},
      {"<tag k='highway' v='footway'/>", sdb::kPath, -1, -1},
      {"<tag k='highway' v='cycleway'/>", sdb::kPath, -1, -1},
      {"<tag k='highway' v='track'/>", sdb::kTrack, -1, -1},
      {"<tag k='highway' v='residential'/>", sdb::kResidential, -1, -1},
      {"<tag k='waterway' v='stream'/>", -1, 8, 0},
      {"<tag k='natural' v='coastline'/>", -1, 8, 1},
      {"<tag k='railway' v='rail'/>", -1, 21, 0},
      {"<tag k='railway' v='subway'/>", -1, 21, 1},
      {"<tag k='railway' v='tram'/>", -1, 21, 2},
      {"<tag k='boundary' v='administrative'/><tag k='admin_level' v='2'/>", -1, 17, 0},
      {"<tag k='boundary' v='administrative'/><tag k='admin_level' v='4'/>", -1, 15, 0},
      {"<tag k='boundary' v='administrative'/><tag k='admin_level' v='6'/>", -1, 13, 0},
      {"<tag k='boundary' v='administrative'/><tag k='admin_level' v='8'/>", -1, 12, 0},
      {"<tag k='boundary' v='administrative'/>", -1, 12, 0},
  };
  // The rows name the ferry class by its constant, so renumbering it would go unnoticed there;
  // these two lines tie the constants to the numbers the themes draw by.
  EXPECT_EQ(sdb::kFerry, 9);
  EXPECT_EQ(sdb::kRail, 21);
  for (const Row& row : rows) {
    std::string xml =
        "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
        " <node id='1' lat='37.800' lon='-122.300'/>\n <node id='2' lat='37.801' lon='-122.299'/>\n"
        " <way id='10'><nd ref='1'/><nd ref='2'/>" + std::string(row.tags) + "</way>\n</osm>\n";
    sdb::RegionBuilder b("tags");
    mapdb::ImportStats stats;
    std::string err;
    ASSERT_EQ(mapdb::import_osm_buffer(xml.data(), xml.size(), "osm", &b, &stats, &err), 0) << err;
    // Stays empty for a row that is not a road, so the comparison then demands that no road at all
    // was counted; lines below works the same way.
    std::map<int, int> roads;
    if (row.road_class >= 0) roads[row.road_class] = 1;
    EXPECT_EQ(stats.roads_by_class, roads) << row.tags;
    std::map<std::pair<int, int>, int> lines;
    if (row.kind >= 0) lines[{row.kind, row.sub_kind}] = 1;
    EXPECT_EQ(stats.lines_by_kind, lines) << row.tags;
  }
}

// Names are stored as GBK: a Latin letter it lacks is spelt with the
// letters it holds, what it holds stays as it is, anything else is '?'.
TEST(SdbGbk, LatinLettersGbkLacksAreSpeltWithTheOnesItHolds) {
  // Some literals are split, as in "\x9f" "e", because a hex escape takes in as many hex digits as
  // follow and would swallow the e.
  const struct {
    const char* utf8;
    const char* gbk;
    bool changed;
  } rows[] = {
      {"Main Street", "Main Street", false},
      {"Goethestra\xc3\x9f" "e", "Goethestrasse", true},           // ß
      {"K\xc3\xb6nigsallee", "Konigsallee", true},                  // ö
      {"\xc3\x85lesund", "Alesund", true},                          // Å
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", "L\xa8\xae" "dz", true},  // Łódź: GBK holds ó
      {"\xc3\x98resund", "Oresund", true},                          // Ø
      {"\xc3\x86gir", "AEgir", true},                               // Æ
      {"Caf\xc3\xa9 M\xc3\xbcller", "Caf\xa8\xa6 M\xa8\xb9ller", false},  // é and ü are GBK's
      {"\xe5\x8c\x97\xe4\xba\xac", "\xb1\xb1\xbe\xa9", false},  // 北京
      {"Dvo\xc5\x99\xc3\xa1k", "Dvor\xa8\xa2k", true},             // Dvořák: ř spelt r, á kept
      {"Snow \xe2\x98\x83", "Snow ?", true},                        // no letter at all
      {"bad \xc3", "bad ?", true},                                    // a broken sequence
  };
  for (const auto& r : rows) {
    // Starts as the opposite of the expected value, so the check fails if to_gbk leaves the flag
    // unwritten, in either case.
    bool changed = !r.changed;
    EXPECT_EQ(sdb::to_gbk(r.utf8, &changed), r.gbk) << r.utf8;
    EXPECT_EQ(changed, r.changed) << r.utf8;
  }
  // Takes a Unicode code point, not UTF-8 bytes. Null means there is no substitute spelling, as
  // for the last two, which GBK holds itself.
  EXPECT_STREQ(sdb::latin_in_gbk(0xDF), "ss");
  EXPECT_STREQ(sdb::latin_in_gbk(0x1E9E), "SS");
  EXPECT_STREQ(sdb::latin_in_gbk(0x17E), "z");  // ž
  EXPECT_EQ(sdb::latin_in_gbk(0x4E2D), nullptr);  // 中
  EXPECT_EQ(sdb::latin_in_gbk('a'), nullptr);
}

// The builder counts each name it spelt otherwise once.
TEST(SdbGbk, TheBuildCountsTheNamesItSpeltOtherwise) {
  // Ways 10 and 11 share a name but no node, so the same spelling is met on two separate roads. In
  // the cafe's name GBK holds the é but not the ä, and that one letter makes it count; Main Street
  // needs no change.
  const char* xml =
      "<?xml version='1.0'?><osm version='0.6'>"
      "<node id='1' lat='48.1' lon='10.1'/><node id='2' lat='48.1' lon='10.2'/>"
      "<node id='3' lat='48.2' lon='10.1'/><node id='4' lat='48.2' lon='10.2'/>"
      "<node id='5' lat='48.15' lon='10.15'><tag k='amenity' v='cafe'/><tag k='name' v='Caf\xc3\xa9 Kr\xc3\xa4mer'/></node>"
      "<way id='10'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Goethestra\xc3\x9f" "e'/></way>"
      "<way id='11'><nd ref='3'/><nd ref='4'/><tag k='highway' v='residential'/>"
      "<tag k='name' v='Goethestra\xc3\x9f" "e'/></way>"
      "<way id='12'><nd ref='1'/><nd ref='3'/><tag k='highway' v='residential'/><tag k='name' v='Main Street'/></way>"
      "</osm>";
  sdb::RegionBuilder b("x");
  b.skip_builtin_resources();
  mapdb::ImportStats stats;
  std::string err;
  ASSERT_EQ(mapdb::import_osm_buffer(xml, strlen(xml), "osm", &b, &stats, &err), 0) << err;
  // The region itself is dropped; the build is run for the count read next.
  b.build();
  EXPECT_EQ(b.respelt_names(), 2u);  // Goethestraße (twice, counted once) and Café Krämer
}

// A path that cannot be opened must give a non-zero result and a text in err, here with a null
// pointer passed for the statistics.
TEST(SdbOsm, MissingOrBrokenInputIsAnError) {
  sdb::RegionBuilder b("x");
  std::string err;
  EXPECT_NE(mapdb::import_osm("/nonexistent/file.osm", &b, nullptr, false, &err), 0);
  EXPECT_FALSE(err.empty());
}

}  // namespace
