// The tools as a user runs them: --help, usage errors, messages with their
// reasons, refused inputs, and the files each one reads and writes.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sdb/sdb_build.h"
#include "tests/support/png_image.h"

// Runs the built command-line tools as child processes and checks what a user would see: exit
// status, both output streams and the files left behind. A case makes a TempDir for its inputs and
// outputs, hands arguments and environment changes to run(), and gets back a ToolRun to compare
// with the expected text. Where text is not enough, the case goes on to load the written store
// with sdb::load_region or to decode the PNG. Cases share no files, since each scratch directory
// is removed when its TempDir goes out of scope. Across the cases, status 2 stands for a usage
// error and 1 for a run that failed.
extern char** environ;

namespace {

// What one run left behind. The -1 start value stays when the fork fails or a signal ends the
// tool, so a crash cannot pass for any exit status a case expects.
struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out, err;
};

// A file that cannot be opened reads as no text, not as an error, so a check on the contents fails
// by itself when the file was not written.
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A scratch directory removed (files and one level of directories) at the end.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place and returns a pointer
    // to this same buffer, which path_ then copies.
    char t[] = "/tmp/wm-tools-test-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { remove_all(path_); }
  const std::string& path() const { return path_; }
  // Gives a plain string, so a nested path is written as one name, as in d / "data/a.mapdb". The
  // slash binds tighter than +, so "K=" + d / "data" joins the path first and then the prefix.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  // Goes down to any depth, which pics/one/frame.png in the demo case needs. A directory must be
  // empty before rmdir accepts it, so the contents go first.
  static void remove_all(const std::string& p) {
    if (DIR* d = opendir(p.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string c = p + "/" + n;
        struct stat st;
        // lstat does not follow links: a symbolic link to a directory is unlinked as an entry, and
        // what it points to outside the scratch directory is left alone.
        if (lstat(c.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          remove_all(c);
        } else {
          unlink(c.c_str());
        }
      }
      closedir(d);
    }
    rmdir(p.c_str());
  }
  std::string path_;
};

// The visible entries of a directory, for comparison with an exact set. Names that start with a
// dot are left out, and a directory that cannot be opened gives an empty set.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> s;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') s.insert(e->d_name);
    closedir(d);
  }
  return s;
}

// Runs a tool with extra environment entries ("K=V", or "K=" to remove K),
// in directory cwd (or here).
ToolRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
        const std::string& cwd = "") {
  // The output goes to files in a scratch directory of its own, apart from the caller's, so that
  // names_in() on the case's directory does not see them. Files also spare the parent from
  // draining two pipes while it waits, so a tool with much output cannot block.
  TempDir io;
  std::string out = io / "out", err = io / "err";
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  for (const std::string& kv : env) {
    // The key keeps its '=', so that "TZ=" does not match a variable whose name merely starts with
    // TZ. Each entry needs an '=': without one the key is empty, and an empty key matches every
    // variable.
    std::string key = kv.substr(0, kv.find('=') + 1);
    for (auto it = envs.begin(); it != envs.end();)
      it = it->compare(0, key.size(), key) == 0 ? envs.erase(it) : it + 1;
    // An entry that is nothing but its key, such as "WM_MAP_REGION=", only removes the variable.
    // Otherwise the new value is added, after the loop above has erased the old one, so that no
    // duplicate remains.
    if (kv.size() > key.size()) envs.push_back(kv);
  }
  // These arrays point into the strings of args and envs, so they are filled only once envs is
  // complete: a later push_back could move the strings and leave the pointers dangling. execve
  // needs the closing null in both.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ToolRun r;
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before the chdir below. Both paths are absolute, so the parent finds the files
    // whatever directory the tool runs in.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // 126 marks a directory that could not be entered and 127 a tool that could not be started,
    // both distinct from the 0, 1 and 2 the cases expect. _exit rather than exit keeps the child
    // from flushing the stdio buffers it copied or running the parent's exit handlers.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int st = 0;
  // The files are read only after waitpid, when the tool has ended and its output is complete.
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Each tool is run twice, once with --help and once with arguments it must refuse. The usage text
// has to be on stdout with status 0 in the first case and on stderr with status 2 in the second,
// with the other stream silent each time.
TEST(Tools, HelpOnStdoutAndUsageErrorsOnStderr) {
  const struct {
    const char* tool;
    std::vector<std::string> bad;  // a usage error
  } rows[] = {
      {WM_TOOL_MAPDB, {"frobnicate", "x"}},
      {WM_TOOL_DEMO, {"--no-such-option"}},
      {WM_TOOL_COMPOSITOR, {"--no-such-option"}},
      {WM_TOOL_LINKHOST, {"only-one-socket"}},
      {WM_TOOL_LINKUNIT, {"terminal", "--link", "/tmp/x.sock"}},  // no centre
  };
  for (const auto& r : rows) {
    ToolRun h = run({r.tool, "--help"});
    EXPECT_EQ(h.status, 0) << r.tool;
    EXPECT_TRUE(has(h.out, "usage:")) << r.tool << ": " << h.out;
    EXPECT_EQ(h.err, "") << r.tool;
    std::vector<std::string> args = {r.tool};
    args.insert(args.end(), r.bad.begin(), r.bad.end());
    ToolRun u = run(args);
    EXPECT_EQ(u.status, 2) << r.tool;
    EXPECT_TRUE(has(u.err, "usage:")) << r.tool << ": " << u.err;
    EXPECT_EQ(u.out, "") << r.tool;
  }
  EXPECT_TRUE(has(run({WM_TOOL_DEMO, "--help"}).out, "--region"));
}

TEST(MapdbTool, ImportNamesTheRegionAfterTheFileAndInfoGivesDegrees) {
  TempDir d;
  ToolRun imp = run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "mill-town.mapdb"});
  ASSERT_EQ(imp.status, 0) << imp.err;
  ToolRun info = run({WM_TOOL_MAPDB, "info", d / "mill-town.mapdb"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The block lies at 8.540 .. 8.543 east, 47.370 .. 47.373 north.
  EXPECT_TRUE(has(info.out, "region mill-town: range 8.54")) << info.out;
  // The leading space ties the match to the start of a number, so that 47.37 inside a longer
  // figure such as 147.37 does not count.
  EXPECT_TRUE(has(info.out, " 47.37")) << info.out;
  EXPECT_TRUE(has(info.out, "degrees")) << info.out;
  ToolRun named = run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "b.mapdb", "Mill Town"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(has(run({WM_TOOL_MAPDB, "info", d / "b.mapdb"}).out, "region Mill Town:"));
}

TEST(MapdbTool, ErrorsCarryTheirReason) {
  TempDir d;
  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before the tool opens it; the other cases write their inputs the same way.
  std::ofstream(d / "not-a-store.mapdb") << "plain text, not a database";
  const struct {
    std::vector<std::string> args;
    // A part of the message, not the whole line: the system's reason for a path that cannot be
    // opened, or the tool's own words where the path is a directory.
    std::string want;
  } rows[] = {
      {{"info", d / "missing.mapdb"}, "No such file or directory"},
      {{"info", d / "not-a-store.mapdb"}, "not a database"},
      {{"synth", d / "no-dir/x.mapdb"}, "No such file or directory"},
      {{"import", d / "missing.osm", d / "x.mapdb"}, "cannot import"},
      {{"import", WM_TEST_OSM_BLOCK, d.path()}, "error: " + d.path() + " is a directory"},
      {{"synth", d.path()}, "error: " + d.path() + " is a directory"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {WM_TOOL_MAPDB};
    args.insert(args.end(), r.args.begin(), r.args.end());
    ToolRun x = run(args);
    EXPECT_EQ(x.status, 1) << r.args[0];
    EXPECT_TRUE(has(x.err, r.want)) << r.args[0] << ": " << x.err;
  }
}

// Two inputs that are well-formed but hold nothing to draw: a document without elements, and one
// with a single untagged node. Both runs name the same output file, which works because neither
// may create it.
TEST(MapdbTool, AnImportWithNothingToDrawIsRefused) {
  TempDir d;
  std::ofstream(d / "empty.osm") << "<?xml version='1.0'?>\n<osm version='0.6'></osm>\n";
  std::ofstream(d / "bare.osm") << "<?xml version='1.0'?>\n<osm version='0.6'>\n"
                                   "<node id='1' version='1' lat='47.1' lon='8.1'/>\n</osm>\n";
  for (const char* f : {"empty.osm", "bare.osm"}) {
    ToolRun x = run({WM_TOOL_MAPDB, "import", d / f, d / "out.mapdb"});
    EXPECT_EQ(x.status, 1) << f;
    // A refused import is an error, not a warning.
    EXPECT_TRUE(has(x.err, "worldmap-mapdb: error: ")) << f << ": " << x.err;
    EXPECT_FALSE(has(x.err, "warning")) << f << ": " << x.err;
    EXPECT_EQ(access((d / "out.mapdb").c_str(), F_OK), -1) << f << ": no store is written";
  }
}

// OpenStreetMap text for the import cases: nodes {id, lat, lon, tags} and
// ways {id, node ids, tags}; a relation as raw XML.
struct OsmNode {
  int id;
  double lat, lon;
  // Raw XML that osm_text() puts inside the element unescaped, so a value here must already be
  // valid XML.
  const char* tags;
};
struct OsmWay {
  int id;
  std::vector<int> nodes;
  const char* tags;
};
std::string osm_text(const std::vector<OsmNode>& nodes, const std::vector<OsmWay>& ways,
                     const char* relations = "") {
  std::ostringstream o;
  // The default of six significant digits would blur the thin ring used below: its first step up,
  // 10.0001875, would be written as 10.0002.
  o.precision(10);
  o << "<?xml version='1.0'?>\n<osm version='0.6'>\n";
  for (const OsmNode& n : nodes)
    o << "<node id='" << n.id << "' version='1' lat='" << n.lat << "' lon='" << n.lon << "'>" << n.tags
      << "</node>\n";
  for (const OsmWay& w : ways) {
    o << "<way id='" << w.id << "' version='1'>";
    for (int r : w.nodes) o << "<nd ref='" << r << "'/>";
    o << w.tags << "</way>\n";
  }
  o << relations << "</osm>\n";
  return o.str();
}

const char kRoad[] = "<tag k='highway' v='primary'/>";
const char kWater[] = "<tag k='natural' v='water'/>";
// A short road near Zurich, so that a case has something else to draw.
const std::vector<OsmNode> kRoadNodes = {{901, 47.37, 8.54, ""}, {902, 47.371, 8.541, ""}};
// Refers to nodes 901 and 902, so the text it is used in must also hold kRoadNodes. The high ids
// keep clear of the ring nodes, which run from 1 to 32 and from 101 to 132.
const OsmWay kRoadWay = {990, {901, 902}, kRoad};

// A ring of nodes from id first, around the box, closed.
std::vector<OsmNode> ring_nodes(int first, double lat0, double lon0, double lat1, double lon1, int per_side) {
  // Each side starts at its own corner and stops one step before the next, which the following
  // side supplies. No corner appears twice, and the ring has 4 * per_side nodes: 32 for 8 per
  // side, with consecutive ids.
  std::vector<OsmNode> n;
  for (int i = 0; i < per_side; ++i) n.push_back({first++, lat0, lon0 + (lon1 - lon0) * i / per_side, ""});
  for (int i = 0; i < per_side; ++i) n.push_back({first++, lat0 + (lat1 - lat0) * i / per_side, lon1, ""});
  for (int i = 0; i < per_side; ++i) n.push_back({first++, lat1, lon1 - (lon1 - lon0) * i / per_side, ""});
  for (int i = 0; i < per_side; ++i) n.push_back({first++, lat1 - (lat1 - lat0) * i / per_side, lon0, ""});
  return n;
}
std::vector<int> ids_closed(const std::vector<OsmNode>& n) {
  std::vector<int> ids;
  for (const OsmNode& x : n) ids.push_back(x.id);
  // A way is closed when its last node reference repeats the first. The list must not be empty,
  // since front() is read here.
  ids.push_back(n.front().id);
  return ids;
}

// Inputs at the edges of the world: a face wider than 32 bits of map units
// hold (about 233 degrees of longitude), a multipolygon spanning the world
// (too large for libosmium's area assembler, refused before it), nodes off
// the Earth (refused and counted), names and POIs alone (the range covers
// them) and features only near the pole (nothing to draw: refused).
TEST(MapdbTool, ImportAtTheEdgesOfTheWorld) {
  TempDir d;
  // 340 degrees wide and 1.5 pixels high at level 4 (5-degree meshes): its
  // width, taken in 32 bits, came out negative and the face was dropped as
  // smaller than two pixels there.
  const std::vector<OsmNode> wide = ring_nodes(1, 10, -170, 10.0015, 170, 8);
  const std::vector<OsmNode> world = ring_nodes(101, -89, -179.9, 89, 179.9, 8);
  std::vector<OsmNode> world_and_road = world;
  world_and_road.insert(world_and_road.end(), kRoadNodes.begin(), kRoadNodes.end());
  std::ostringstream rel;
  // The water tag sits on the relation and way 50 carries none in that row, so the area can come
  // only from assembling the multipolygon, not from the way by itself.
  rel << "<relation id='7' version='1'><member type='way' ref='50' role='outer'/>"
         "<tag k='type' v='multipolygon'/><tag k='natural' v='water'/></relation>\n";
  // Three nodes off the Earth, by latitude, by longitude and by both. Two carry a name and a kind,
  // so they would become a place and a POI if they were let through, and the third has no tags but
  // still counts among the 3 refused.
  std::vector<OsmNode> off = kRoadNodes;
  off.push_back({11, 91, 8.5, "<tag k='place' v='city'/><tag k='name' v='North'/>"});
  off.push_back({12, 47.3, 181, "<tag k='amenity' v='cafe'/><tag k='name' v='East'/>"});
  off.push_back({13, -91, -181, ""});
  const struct {
    const char* what;
    std::string osm;
    int status;
    const char* said;  // on stderr
    // Run on the store after loading it. A null check means that the import must fail and leave no
    // store.
    std::function<void(const sdb::RegionData&)> check;
  } rows[] = {
      {"a face of 340 degrees by 160 metres", osm_text(wide, {{50, ids_closed(wide), kWater}}), 0, "",
       [](const sdb::RegionData& r) {
         // A face from -170 to 170 degrees crosses 340 / 5 = 68 meshes of this level. The test
         // asks for 60, which leaves some room and still fails if the face is dropped or kept in a
         // few meshes only.
         size_t faces = 0;  // blocks of level 4 (5-degree meshes) with background records
         for (const auto& kv : r.blocks)
           if (((kv.first >> 16) & 7) == 4 && kv.second.size() > 1 && kv.second[1].size() > 64) ++faces;
         EXPECT_GE(faces, 60u) << "the face is cut into the meshes it covers";
         EXPECT_LT(r.range.min_lon, -169 * 9216000);
         EXPECT_GT(r.range.max_lon, 169 * 9216000);
       }},
      {"a multipolygon around the world", osm_text(world_and_road, {{50, ids_closed(world), ""}, kRoadWay}, rel.str().c_str()),
       0, "1 multipolygons refused: their rings are too large to assemble",
       [](const sdb::RegionData& r) {
         // 9216000 units are one degree. The road spans 0.001 degrees, about 9216 units, while the
         // refused ring would stretch the range to nearly 360 degrees.
         EXPECT_LT(r.range.max_lon - r.range.min_lon, 9216000) << "only the road is imported";
       }},
      {"nodes off the Earth", osm_text(off, {{990, {901, 12, 902}, kRoad}}), 0, "3 nodes refused: a position off the Earth",
       [](const sdb::RegionData& r) {
         EXPECT_TRUE(r.poi_meshes.empty());
         // Node 13 at latitude -91 would pull the minimum far below 47 degrees, and node 12 at
         // longitude 181 would push the maximum past 9. The road itself names node 12 between its
         // two good ones, so this also covers a way that refers to a refused node.
         EXPECT_GT(r.range.min_lat, 47 * 9216000) << "nothing of the refused nodes is written";
         EXPECT_LT(r.range.max_lon, 9 * 9216000);
       }},
      {"POIs only",
       osm_text({{1, 47.37, 8.54, "<tag k='amenity' v='cafe'/><tag k='name' v='A'/>"},
                 {2, 47.38, 8.56, "<tag k='shop' v='bakery'/><tag k='name' v='B'/>"}},
                {}),
       0, "",
       [](const sdb::RegionData& r) {
         EXPECT_FALSE(r.poi_meshes.empty());
         // The range must be exactly the span of the two POIs: the first node gives both minima
         // and the second both maxima, without a margin around them.
         EXPECT_EQ(r.range.min_lon, (int32_t)(8.54 * 9216000));
         EXPECT_EQ(r.range.min_lat, (int32_t)(47.37 * 9216000));
         EXPECT_EQ(r.range.max_lon, (int32_t)(8.56 * 9216000));
         EXPECT_EQ(r.range.max_lat, (int32_t)(47.38 * 9216000));
       }},
      {"place names only",
       osm_text({{1, 46.0, 7.0, "<tag k='place' v='town'/><tag k='name' v='A'/>"},
                 {2, 46.5, 7.5, "<tag k='place' v='village'/><tag k='name' v='B'/>"}},
                {}),
       0, "",
       [](const sdb::RegionData& r) {
         // Node 1 is the south-west one and gives the minimum longitude, node 2 gives the maximum
         // latitude. The names must also reach the map blocks, not just the range.
         EXPECT_EQ(r.range.min_lon, (int32_t)(7.0 * 9216000));
         EXPECT_EQ(r.range.max_lat, (int32_t)(46.5 * 9216000));
         EXPECT_FALSE(r.blocks.empty());
       }},
      {"polar features only",
       osm_text({{1, 86, 10, ""}, {2, 88, 20, ""}, {3, 89, 0, "<tag k='place' v='city'/><tag k='name' v='P'/>"}},
                {{10, {1, 2}, kRoad}}),
       1, "nothing of", nullptr},
  };
  for (const auto& c : rows) {
    const std::string in = d / "in.osm", out = d / "out.mapdb";
    // All rows use the same two file names. A store left by the row before would be taken for this
    // row's output, and would break the check that a refused import writes none.
    unlink(out.c_str());
    std::ofstream(in) << c.osm;
    ToolRun x = run({WM_TOOL_MAPDB, "import", in, out});
    EXPECT_EQ(x.status, c.status) << c.what << "\n" << x.err;
    EXPECT_TRUE(has(x.err, c.said)) << c.what << "\n" << x.err;
    if (!c.check) {
      EXPECT_EQ(access(out.c_str(), F_OK), -1) << c.what << ": no store is written";
      continue;
    }
    sdb::RegionData r;
    // A failed ASSERT leaves the whole test, so the rows after this one are not run; the EXPECT
    // checks above let the loop go on.
    ASSERT_EQ(sdb::load_region(out, &r), 0) << c.what;
    c.check(r);
  }
}

// Names GBK cannot hold are spelt with its letters, and the import says
// once how many it changed.
TEST(MapdbTool, AnImportSaysOnceHowManyNamesItSpeltOtherwise) {
  TempDir d;
  // The names are UTF-8 bytes given as hex escapes. The literal is split before the final e of the
  // first name because e is itself a hex digit and would be read as part of the escape. Both names
  // hold a letter outside GBK, which makes the count 2.
  std::ofstream(d / "de.osm") << "<?xml version='1.0'?>\n<osm version='0.6'>\n"
                                 "<node id='1' lat='48.1' lon='10.1'/><node id='2' lat='48.1' lon='10.2'/>\n"
                                 "<node id='3' lat='48.2' lon='10.1'/>\n"
                                 "<way id='10'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
                                 "<tag k='name' v='Goethestra\xc3\x9f" "e'/></way>\n"
                                 "<way id='11'><nd ref='1'/><nd ref='3'/><tag k='highway' v='residential'/>"
                                 "<tag k='name' v='K\xc3\xb6nigsallee'/></way>\n</osm>\n";
  ToolRun x = run({WM_TOOL_MAPDB, "import", d / "de.osm", d / "de.mapdb"});
  ASSERT_EQ(x.status, 0) << x.err;
  const std::string line = "worldmap-mapdb: 2 names spelt with the letters GBK holds";
  EXPECT_TRUE(has(x.err, line)) << x.err;
  // The first and the last match are at the same place only if the line occurs once.
  EXPECT_EQ(x.err.find(line), x.err.rfind(line)) << x.err;
  ToolRun plain = run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "b.mapdb"});
  EXPECT_FALSE(has(plain.err, "spelt")) << plain.err;
}

TEST(MapdbTool, AddResChecksTheResourceFormat) {
  TempDir d;
  ASSERT_EQ(run({WM_TOOL_MAPDB, "synth", d / "r.mapdb"}).status, 0);
  // Writes the bytes to a file in the scratch directory and returns its path, ready to be an
  // argument. Binary mode keeps the bytes as they are.
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(d / name, std::ios::binary) << bytes;
    return d / name;
  };
  // Five 16-bit fields make the 10-byte header: width, height, format and two zeros, in the
  // machine's byte order. The count of pixel bytes is given separately so that a row can make it
  // disagree with the header.
  auto icon = [](uint16_t w, uint16_t h, uint16_t fmt, size_t pixels_bytes) {
    uint16_t head[5] = {w, h, fmt, 0, 0};
    return std::string(reinterpret_cast<const char*>(head), sizeof head) + std::string(pixels_bytes, '\x7f');
  };
  // The rows run in order against one store, pairing sizes that fit with sizes that do not.
  // Resource 0x04000001 takes 13 * 42 = 546 bytes, so 42 alone are refused. A 2 by 3 icon takes 24
  // bytes in format 4 and 18 in format 3, so 5 bytes are too few.
  const struct {
    const char* id;
    std::string data;
    bool ok;
    const char* why;
  } rows[] = {
      {"0x04000011", std::string(4, '\x10'), true, ""},
      {"0x04000011", std::string(5, '\x10'), false, "has 4"},
      {"0x04000001", std::string(13 * 42, '\x01'), true, ""},
      {"0x04000001", std::string(42, '\x01'), false, "has 546"},
      {"0x04000099", std::string(4, 0), false, "no theme resource"},
      {"0x02001000", icon(2, 3, 4, 2 * 3 * 4), true, ""},
      {"0x030000A0", icon(2, 3, 3, 2 * 3 * 3), true, ""},
      {"0x02001000", icon(2, 3, 4, 5), false, "icon of format 4"},
      {"0x02001000", icon(2, 3, 7, 24), false, "icon format 7"},
      {"0x02001000", std::string(6, 0), false, "10-byte header"},
      {"0x07000001", std::string(4, 0), false, "resource kind 7"},
  };
  // Gives each row its own input file, since several rows use the same id.
  int n = 0;
  for (const auto& r : rows) {
    std::string file = put("res" + std::to_string(n++), r.data);
    ToolRun x = run({WM_TOOL_MAPDB, "add-res", d / "r.mapdb", r.id, file});
    EXPECT_EQ(x.status, r.ok ? 0 : 1) << r.id << " " << x.err;
    if (!r.ok) {
      EXPECT_TRUE(has(x.err, r.why)) << r.id << ": " << x.err;
    }
  }
  sdb::RegionData reg;
  ASSERT_EQ(sdb::load_region(d / "r.mapdb", &reg), 0);
  EXPECT_EQ(reg.resources.count(0x04000099u), 0u);
  EXPECT_EQ(reg.resources.count(0x07000001u), 0u);
  // The second row offered five bytes for this id after the first had stored four. Finding the
  // four shows that a refused resource does not replace the one already there.
  EXPECT_EQ(reg.resources.at(0x04000011u), std::string(4, '\x10'));
}

// The demo shows the region named to it, centred on it, writes the frame
// into a directory it makes, and leaves the user's files as they were.
TEST(Demo, ShowsANamedRegionAndLeavesTheUsersFilesAlone) {
  TempDir d;
  ASSERT_EQ(run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "block.mapdb"}).status, 0);
  // The store's whole contents, compared again after each demo run to show that reading a region
  // does not alter its file.
  const std::string before = slurp(d / "block.mapdb");
  ToolRun r = run({WM_TOOL_DEMO, "--region", d / "block.mapdb", "--out", "pics/one/frame.png"},
              {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="}, d.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "region \"block\"")) << r.out;
  EXPECT_TRUE(has(r.out, "centred on (8.54")) << r.out;
  EXPECT_EQ(access((d / "pics/one/frame.png").c_str(), R_OK), 0);
  EXPECT_EQ(slurp(d / "block.mapdb"), before);
  // An exact set, so any extra file the demo left beside the user's store would fail here. The
  // relative --out path lands in this directory because run() is given it as the working
  // directory.
  EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"block.mapdb", "pics"}));

  // The same store through the environment, as for any host.
  mkdir((d / "data").c_str(), 0755);
  // The file is now called mill, but the region inside keeps its name. WM_MAP_REGION therefore has
  // to match the file name, while the output below still says "block".
  ASSERT_EQ(rename((d / "block.mapdb").c_str(), (d / "data/mill.mapdb").c_str()), 0);
  // A second store that comes before mill.mapdb in name order. Showing the right region then
  // depends on WM_MAP_REGION and not on taking the first file found.
  ASSERT_EQ(run({WM_TOOL_MAPDB, "synth", d / "data/city.mapdb"}).status, 0);
  r = run({WM_TOOL_DEMO, "--out", d / "env.png"},
          {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=" + d / "data", "WM_MAP_REGION=mill"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "region \"block\" from " + d / "data/mill.mapdb")) << r.out;
  EXPECT_TRUE(has(r.out, "centred on (8.54")) << r.out;
  EXPECT_EQ(slurp(d / "data/mill.mapdb"), before);
}

// A data directory whose first store in name order cannot be read (a
// FIFO, which would hold the demo for ever, and an empty file): the demo
// says why it skips them and shows the good store beside them.
TEST(Demo, SkipsStoresThatCannotBeReadAndShowsTheFirstGoodOne) {
  TempDir d;
  mkdir((d / "data").c_str(), 0755);
  ASSERT_EQ(mkfifo((d / "data/a.mapdb").c_str(), 0644), 0);
  std::ofstream(d / "data/b.mapdb").close();
  ASSERT_EQ(run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "data/c.mapdb"}).status, 0);
  // The alarm stays with the test process, as fork does not hand it on to the child. SIGALRM ends
  // this process by default, even while it waits in waitpid, and alarm(0) cancels it once the run
  // is over.
  alarm(200);  // a demo waiting on the FIFO ends the test here
  ToolRun r = run({WM_TOOL_DEMO, "--out", d / "f.png"},
                  {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=" + d / "data", "WM_MAP_REGION="});
  alarm(0);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "skipping the region store " + d / "data/a.mapdb" + ": not a regular file (a FIFO)"))
      << r.out;
  EXPECT_TRUE(has(r.out, "skipping the region store " + d / "data/b.mapdb" + ": an empty file")) << r.out;
  EXPECT_TRUE(has(r.out, "region \"c\" from " + d / "data/c.mapdb")) << r.out;
  EXPECT_TRUE(has(r.out, "centred on (8.54")) << r.out;
}

TEST(Demo, FailsWhenTheFrameShowsNothingOfTheMap) {
  TempDir d;
  ASSERT_EQ(run({WM_TOOL_MAPDB, "import", WM_TEST_OSM_BLOCK, d / "block.mapdb"}).status, 0);
  // The centre is given as longitude and latitude, 100 east and 40 south, far from the block near
  // 8.54 east and 47.37 north. The store loads, so the failure has to come from the drawn frame;
  // the run after this one fails earlier, on the missing file.
  ToolRun r = run({WM_TOOL_DEMO, "--region", d / "block.mapdb", "--centre", "100", "-40", "--out", d / "f.png"},
              {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "blank")) << r.err;
  ToolRun missing = run({WM_TOOL_DEMO, "--region", d / "none.mapdb", "--out", d / "g.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "No such file or directory")) << missing.err;
}

// Pixels of the route band's edge colour in a PNG.
long route_edge_pixels(const std::string& path) {
  RgbImage img;
  std::string err;
  // -1 rather than 0, so that an unreadable picture fails both the checks for more than 200 pixels
  // and the check for exactly none.
  if (!read_png(path, &img, &err)) return -1;
  long n = 0;
  for (size_t i = 0; i + 2 < img.rgb.size(); i += 3)
    n += img.rgb[i] == 90 && img.rgb[i + 1] == 158 && img.rgb[i + 2] == 107;
  return n;
}

// By default the demo sets a course along the region's roads through its
// centre and shows it with the car on it; --route picks the ends, and
// --no-route leaves it out.
TEST(Demo, ShowsACourseAlongTheRoadsWithTheCarOnIt) {
  TempDir d;
  const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="};
  ToolRun r = run({WM_TOOL_DEMO, "--out", d / "course.png"}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "demo: course of ")) << r.out;
  // The car stands where the view is centred, so the same position must appear in both lines of
  // output.
  EXPECT_TRUE(has(r.out, "the car on the course at (116.390000, 39.910000)")) << r.out;
  EXPECT_TRUE(has(r.out, "centred on (116.390000, 39.910000)")) << r.out;
  EXPECT_GT(route_edge_pixels(d / "course.png"), 200);
  // Between two points of the avenues east of the centre, and none at all.
  r = run({WM_TOOL_DEMO, "--route", "116.40", "39.91", "116.42", "39.92", "--out", d / "ends.png"}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "demo: course of ")) << r.out;
  EXPECT_GT(route_edge_pixels(d / "ends.png"), 200);
  r = run({WM_TOOL_DEMO, "--no-route", "--out", d / "none.png"}, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(has(r.out, "course of")) << r.out;
  EXPECT_EQ(route_edge_pixels(d / "none.png"), 0);
  // --route takes two longitude and latitude pairs. The third of the four values is not a number
  // here, which makes this a usage error and not a failed course.
  ToolRun bad = run({WM_TOOL_DEMO, "--route", "116.40", "39.91", "east", "39.92"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(has(bad.err, "--route")) << bad.err;
}

// The view options, as --help lists them and the README documents them.
TEST(Demo, HelpListsTheViewOptionsAndRefusesBadValues) {
  ToolRun h = run({WM_TOOL_DEMO, "--help"});
  for (const char* opt : {"--region", "--centre", "--scale", "--zoom", "--azimuth", "--rotate", "--tilt", "--night",
                          "--day", "--scheme", "--clock", "--size", "--out", "--next", "--gesture", "--frames",
                          "--route", "--no-route"})
    EXPECT_TRUE(has(h.out, opt)) << opt;
  // Each row is an option followed by at least one value, since the loop prints b[1]. The message
  // must name the option that was refused.
  const std::vector<std::vector<std::string>> bad = {
      {"--scale", "16"},     {"--scale", "x"},        {"--zoom", "3"},         {"--azimuth", "east"},
      {"--tilt", "70"},      {"--rotate", "400"},     {"--scheme", "dusk"},    {"--clock", "25:00"},
      {"--size", "10", "10"}, {"--centre", "200", "0"}, {"--gesture", ""},
  };
  for (const auto& b : bad) {
    std::vector<std::string> args = {WM_TOOL_DEMO};
    args.insert(args.end(), b.begin(), b.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << b[0] << " " << b[1];
    EXPECT_TRUE(has(r.err, b[0])) << r.err;
  }
  // A refused value: one line naming the option, the value and what it takes.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } lines[] = {
      {{"--scale", "99"}, "wm-demo: --scale: 99 is outside 0..15\n"},
      {{"--zoom", "3"}, "wm-demo: --zoom: 3 is outside 4.5..20\n"},
      {{"--scale", "x"}, "wm-demo: --scale: \"x\" is not a number\n"},
      {{"--size", "100.5", "100"}, "wm-demo: --size: 100.5 is not a whole number\n"},
      {{"--centre", "200", "0"}, "wm-demo: --centre: 200 is outside -180..180\n"},
      {{"--azimuth", "east"}, "wm-demo: --azimuth: \"east\" is none of north, heading, 3d\n"},
      {{"--clock", "25:00"}, "wm-demo: --clock: 25:00 is not a time of day 00:00..23:59\n"},
      {{"--gesture", "drag 10"}, "wm-demo: --gesture: \"drag 10\": drag wants DX DY [STEPS]\n"},
      {{"--gesture", "tilt 40 0"}, "wm-demo: --gesture: \"tilt 40 0\": tilt's STEPS is a whole number 1..1000\n"},
      {{"--gesture", ";"}, "wm-demo: --gesture: the script holds no command\n"},
  };
  for (const auto& l : lines) {
    std::vector<std::string> args = {WM_TOOL_DEMO};
    args.insert(args.end(), l.args.begin(), l.args.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << l.err;
    // Compared whole, so a second line or the usage text after the message would fail the test as
    // well.
    EXPECT_EQ(r.err, l.err);
    EXPECT_EQ(r.out, "");
  }
}

// The tilted heading-up mode tilts by 35 degrees, or by the tilt given.
TEST(Demo, TheTiltedModeIsTilted) {
  TempDir d;
  // One run with three views. The third gives only a tilt: it keeps the 3d mode of the second view
  // and replaces that mode's 35 degrees with 50.
  ToolRun r = run({WM_TOOL_DEMO, "--size", "256", "256", "--azimuth", "heading", "--out", "h.png", "--next",
                   "--azimuth", "3d", "--out", "t.png", "--next", "--tilt", "50", "--out", "t50.png"},
                  {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="}, d.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "view 1 centred on (116.390000, 39.910000) at scale 4.00, tilt 0\n")) << r.out;
  EXPECT_TRUE(has(r.out, "view 2 centred on (116.390000, 39.910000) at scale 4.00, tilt 35\n")) << r.out;
  EXPECT_TRUE(has(r.out, "view 3 centred on (116.390000, 39.910000) at scale 4.00, tilt 50\n")) << r.out;
  EXPECT_NE(slurp(d / "h.png"), slurp(d / "t.png"));
}

// Several views in one run, one PNG each (numbered after the first), at the
// size asked for; then a gesture run as a numbered sequence.
TEST(Demo, SeveralViewsAndAGestureRun) {
  TempDir d;
  ToolRun r = run({WM_TOOL_DEMO, "--size", "320", "240", "--scale", "3", "--out", "v/a.png", "--next", "--tilt", "40",
                   "--rotate", "30", "--next", "--night", "--zoom", "15.5", "--gesture", "drag 60 0 3; rotate 20 2",
                   "--frames", "g/f-"},
                  {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="}, d.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Views 2 and 3 name no output of their own, so their names come from the first view's a.png
  // with the view number added.
  EXPECT_EQ(names_in(d / "v"), (std::set<std::string>{"a.png", "a-2.png", "a-3.png"}));
  EXPECT_TRUE(has(r.out, "window 320x240")) << r.out;
  EXPECT_TRUE(has(r.out, "(320x240)")) << r.out;
  EXPECT_TRUE(has(r.out, "view 3 centred on")) << r.out;
  EXPECT_TRUE(has(r.out, "at scale 4.50")) << r.out;  // zoom 15.5 is half a step past step 4
  std::set<std::string> frames = names_in(d / "g");
  // The drag asks for 3 steps and the rotation for 2, so at least 5 frames are due.
  EXPECT_GE(frames.size(), 5u);
  EXPECT_EQ(frames.count("f-0001.png"), 1u);
  // A script it cannot read is refused before the engine starts.
  ToolRun bad = run({WM_TOOL_DEMO, "--gesture", "drag 10 0; wiggle", "--out", d / "x.png"},
                    {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION="}, d.path());
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(has(bad.err, "--gesture: unknown gesture \"wiggle\"")) << bad.err;
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(access((d / "x.png").c_str(), F_OK), -1);
}

// The demo's frame does not follow the machine's clock: the day scheme unless
// a scheme is asked for; an automatic scheme follows --clock; a later view's
// own option overrides what it inherits.
TEST(Demo, DefaultFrameIsTheDaySchemeAtAnyHour) {
  TempDir d;
  // A time zone in which the machine's clock reads local_minutes now.
  auto zone_at = [](int local_minutes) {
    const time_t now = time(nullptr);
    tm utc;
    gmtime_r(&now, &utc);
    // Minutes the zone must be ahead of UTC, brought into 0..1439; the added 1440 is needed
    // because % keeps the sign of a negative difference. At 20:00 UTC with 12:00 wanted, 720 -
    // 1200 = -480 becomes 960, that is 16 hours.
    const int off = ((local_minutes - (utc.tm_hour * 60 + utc.tm_min)) % 1440 + 1440) % 1440;
    char tz[32];
    // POSIX counts TZ offsets as positive to the west, so the minus sign means ahead of UTC: 960
    // minutes give TZ=WMT-16:00, and 20:00 UTC then reads 12:00.
    snprintf(tz, sizeof tz, "TZ=WMT-%02d:%02d", off / 60, off % 60);
    return std::string(tz);
  };
  const std::vector<std::string> small = {"--size", "320", "240"};
  // Runs the demo at the small size with its clock set through TZ and returns the picture. The
  // name must be the one that opts gives to --out, as it is the file read back. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  auto frame = [&](const std::string& name, std::vector<std::string> opts, int local_minutes = 12 * 60) {
    const std::vector<std::string> env = {"LIBGL_ALWAYS_SOFTWARE=1", "WM_MAP_DATA_DIR=", "WM_MAP_REGION=",
                                          zone_at(local_minutes)};
    std::vector<std::string> args = {WM_TOOL_DEMO};
    args.insert(args.end(), small.begin(), small.end());
    args.insert(args.end(), opts.begin(), opts.end());
    ToolRun r = run(args, env, d.path());
    EXPECT_EQ(r.status, 0) << name << ": " << r.out << r.err;
    RgbImage img;
    std::string error;
    EXPECT_TRUE(read_png(d / name, &img, &error)) << name << ": " << error;
    return img;
  };
  RgbImage plain = frame("plain.png", {"--out", "plain.png"});
  RgbImage plain_night = frame("plain-night.png", {"--out", "plain-night.png"}, 23 * 60 + 30);
  RgbImage day = frame("day.png", {"--day", "--out", "day.png"});
  RgbImage noon = frame("noon.png", {"--scheme", "auto", "--clock", "12:00", "--out", "noon.png"});
  // Two views in one run: the second inherits the automatic scheme and the 23:30 clock, and only
  // its --day differs. The returned picture is not used, as both files are read below.
  frame("night.png", {"--scheme", "auto", "--clock", "23:30", "--out", "night.png", "--next", "--day", "--out",
                      "then-day.png"});
  RgbImage night, then_day;
  std::string error;
  ASSERT_TRUE(read_png(d / "night.png", &night, &error)) << error;
  ASSERT_TRUE(read_png(d / "then-day.png", &then_day, &error)) << error;
  // Pictures that failed to load would all be empty and compare equal, so the comparisons below
  // mean something only once one is known to hold pixels.
  ASSERT_FALSE(plain.empty());
  EXPECT_TRUE(plain == day) << "the default is the day scheme";
  EXPECT_TRUE(plain == plain_night) << "the machine's clock does not change the default frame";
  EXPECT_TRUE(plain == noon);
  EXPECT_TRUE(plain != night) << "an automatic scheme at 23:30 is the night theme";
  EXPECT_TRUE(then_day == day) << "--day in a later view overrides the inherited automatic scheme";
}

}  // namespace
