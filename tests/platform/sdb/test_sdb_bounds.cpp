// Region building on features that span much of the world: each is cut
// into the meshes it crosses in bounded time and memory, every block it
// gives unpacks, and a feature over the per-feature budget is left out at
// the levels it does not fit, with the count told.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "tests/platform/sdb/sdb_test_util.h"
#include "tools/mapdb/osm_import.h"

namespace {

const double kDeg = 3600.0 * 2560.0;

GeoLocation_t at(double lon, double lat) {
  return GeoLocation_t{(int32_t)std::lround(lon * kDeg), (int32_t)std::lround(lat * kDeg)};
}

// The key of block 0 of the mesh at a position.
uint64_t block0_at(int level, double lon, double lat) {
  int64_t c = 0, r = 0;
  sdb::mesh_of(level, at(lon, lat).lon, at(lon, lat).lat, &c, &r);
  return (uint64_t)sdb::mesh_key(sdb::make_mesh_id(level, c, r)) << 16;
}

// What a child reports about its build.
struct Outcome {
  int ok = 0;
  size_t blocks = 0, refused = 0, left_out = 0, shared_ids = 0;
  int present[4] = {0, 0, 0, 0};  // block 0 at the probe positions exists
};

struct Probe {
  int level;
  double lon, lat;
};

struct BoundsCase {
  const char* name;
  // Fills the builder (may import a file into it); false on failure.
  std::function<bool(sdb::RegionBuilder*, const std::string& dir)> fill;
  Probe probes[4];
  int probe_count;
  bool left_out;  // the feature is over the budget at some level
  bool shared;    // level-0 meshes 8192 apart share ids
};

bool import_text(sdb::RegionBuilder* b, const std::string& dir, const std::string& xml) {
  const std::string path = dir + "/in.osm";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fputs(xml.c_str(), f);
  fclose(f);
  std::string err;
  return mapdb::import_osm(path, b, nullptr, false, &err) == 0;
}

std::vector<GeoLocation_t> circle(double lon, double lat, double radius_deg, int n) {
  std::vector<GeoLocation_t> ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    // A little wobble, so that simplification keeps most points.
    const double r = radius_deg * (1.0 + 0.01 * ((i * 7919) % 13 - 6) / 6.0);
    ring.push_back(at(lon + r * cos(a), lat + r * sin(a)));
  }
  return ring;
}

const BoundsCase kCases[] = {
    {"railway across the world (a 261-byte OSM file)",
     [](sdb::RegionBuilder* b, const std::string& dir) {
       return import_text(b, dir,
                          "<osm version=\"0.6\"><node id=\"1\" lat=\"-80\" lon=\"-179\"/>"
                          "<node id=\"2\" lat=\"80\" lon=\"179\"/><way id=\"3\"><nd ref=\"1\"/><nd ref=\"2\"/>"
                          "<tag k=\"railway\" v=\"rail\"/></way></osm>");
     },
     {{0, 0.0, 0.0}, {3, 0.0, 0.0}, {3, -178.5, -79.7}, {1, 178.9, 79.99}},
     4,
     false,
     false},
    {"a line 256 by 77 degrees",
     [](sdb::RegionBuilder* b, const std::string&) {
       sdb::Line l;
       l.kind = sdb::kRailway;
       l.pts = {at(-128, -38.5), at(128, 38.5)};
       b->add_line(l);
       return true;
     },
     {{0, 0.0, 0.0}, {2, 64.0, 19.25}},
     2,
     false,
     false},
    {"a railway around the equator (level-0 ids repeat along it)",
     [](sdb::RegionBuilder* b, const std::string&) {
       sdb::Line l;
       l.kind = sdb::kRailway;
       l.pts = {at(-179.99, 0.001), at(179.99, 0.001)};
       b->add_line(l);
       return true;
     },
     {{0, 0.0, 0.001}, {3, 170.5, 0.5}, {1, -170.0, 0.001}},
     3,
     false,
     true},
    {"a 5000-point lake 5 degrees across",
     [](sdb::RegionBuilder* b, const std::string&) {
       sdb::Area a;
       a.kind = sdb::kWater;
       a.ring = circle(10, 10, 2.5, 5000);
       b->add_area(a);
       return true;
     },
     {{0, 10.0, 10.0}, {0, 11.0, 9.0}, {4, 10.0, 10.0}},
     3,
     false,
     false},
    {"a sea 100 by 60 degrees",
     [](sdb::RegionBuilder* b, const std::string&) {
       sdb::Area a;
       a.kind = sdb::kWater;
       a.ring = {at(-50, -30), at(50, -30), at(50, 30), at(-50, 30)};
       b->add_area(a);
       return true;
     },
     {{4, 0.0, 0.0}, {3, 10.0, 10.0}},
     2,
     true,
     false},
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

// Peak resident memory of one feature's build; AddressSanitizer's shadow and
// quarantine take about as much again.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakKb = 2500L * 1024;
#else
constexpr long kPeakKb = 1000L * 1024;
#endif

class SdbBuildBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(SdbBuildBounds, BuiltInBoundedTimeAndMemory) {
  const BoundsCase& c = GetParam();
  SdbTempDir dir;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    alarm(240);  // far beyond a bounded build, even under the sanitizers
    Outcome o;
    sdb::RegionBuilder b("bounds");
    if (c.fill(&b, dir.path())) {
      sdb::RegionData r = b.build();
      o.ok = 1;
      o.blocks = r.blocks.size();
      o.refused = sdb::check_blocks(r).size();
      o.left_out = b.left_out();
      o.shared_ids = b.shared_ids();
      for (int i = 0; i < c.probe_count; ++i)
        o.present[i] = r.blocks.count(block0_at(c.probes[i].level, c.probes[i].lon, c.probes[i].lat)) != 0;
    }
    if (write(pipefd[1], &o, sizeof o) != (ssize_t)sizeof o) _exit(3);
    _exit(0);
  }
  close(pipefd[1]);
  Outcome o;
  const bool got = read(pipefd[0], &o, sizeof o) == (ssize_t)sizeof o;
  close(pipefd[0]);
  int st = 0;
  struct rusage ru;
  ASSERT_EQ(wait4(pid, &st, 0, &ru), pid);
  ASSERT_TRUE(WIFEXITED(st)) << c.name << ": the build ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  ASSERT_TRUE(got && o.ok) << c.name << ": the feature was not read";
  EXPECT_LT(ru.ru_maxrss, kPeakKb) << c.name << ": peak resident kB";
  EXPECT_GT(o.blocks, 0u) << c.name;
  EXPECT_EQ(o.refused, 0u) << c.name << ": every block unpacks";
  for (int i = 0; i < c.probe_count; ++i)
    EXPECT_TRUE(o.present[i]) << c.name << ": no block at level " << c.probes[i].level << " (" << c.probes[i].lon
                              << ", " << c.probes[i].lat << ")";
  EXPECT_EQ(o.left_out > 0, c.left_out) << c.name << ": " << o.left_out << " left out";
  EXPECT_EQ(o.shared_ids > 0, c.shared) << c.name << ": " << o.shared_ids << " level-0 ids shared";
}

INSTANTIATE_TEST_SUITE_P(Features, SdbBuildBounds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoundsCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
