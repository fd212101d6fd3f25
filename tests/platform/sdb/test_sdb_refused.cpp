// A region store whose blocks the unpacker refuses: each refused block is
// reported once per opened store with its reason, `worldmap-mapdb info`
// checks every block and prints what it read safely, and a store that
// cannot be read says why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

SdbMeshBlkId_t block_of(uint64_t key) {
  SdbMeshBlkId_t b;
  b.mesh = sdb::mesh_from_raw((uint32_t)(key >> 16));
  b.blk = (uint16_t)(key & 0xFFFF);
  return b;
}

// How a test names a block in the messages: "block <number> of mesh
// <level>/<x>/<y>".
std::string name_of(const SdbMeshBlkId_t& b) {
  return "block " + std::to_string(b.blk) + " of mesh " + std::to_string(b.mesh.level) + "/" +
         std::to_string(b.mesh.x) + "/" + std::to_string(b.mesh.y);
}

struct Spoiled {
  const char* what;
  const char* reason;  // in the message
  size_t layer;
  std::string (*spoil)(const std::string& layer, const std::string& other_block_layer);
};

const Spoiled kSpoiled[] = {
    {"garbage", "bad head", 0, [](const std::string&, const std::string&) { return std::string(64, '\x5A'); }},
    {"cut short", "truncated", 1, [](const std::string& l, const std::string&) { return l.substr(0, l.size() - 1); }},
    {"another block's layer", "wrong block", 0, [](const std::string&, const std::string& o) { return o; }},
};

// The synthetic region with the first blocks spoiled as kSpoiled says;
// their keys in *keys (and the key of a good block last).
sdb::RegionData spoiled_region(std::vector<uint64_t>* keys) {
  sdb::RegionData r = sdb::synthetic_region();
  auto it = r.blocks.begin();
  const std::vector<std::string> other = std::next(it, 10)->second;
  for (const Spoiled& s : kSpoiled) {
    std::vector<std::string>& layers = it->second;
    layers[s.layer] = s.spoil(layers[s.layer], other[s.layer]);
    keys->push_back(it->first);
    ++it;
  }
  keys->push_back(std::next(it, 20)->first);
  return r;
}

TEST(SdbRefusedBlocks, EachIsReportedOncePerStoreWithItsReason) {
  SdbTempDir dir;
  std::vector<uint64_t> keys;
  sdb::RegionData r = spoiled_region(&keys);
  ASSERT_EQ(sdb::save_region(r, dir.path() + "/spoiled.mapdb"), 0);
  for (int store_open = 0; store_open < 2; ++store_open) {
    sdb_open(dir.path().c_str());
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < keys.size(); ++i) {
        SdbMeshBlkId_t b = block_of(keys[i]);
        SdbMapIter_t it;
        memset(&it, 0, sizeof it);
        const int rc = sdb_map_refer(&b, 4, &it);
        EXPECT_EQ(rc == 0, i + 1 == keys.size()) << name_of(b);
        sdb_map_release(&it);
      }
    const std::string err = testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < std::size(kSpoiled); ++i) {
      const std::string name = name_of(block_of(keys[i]));
      EXPECT_EQ(count_of(err, name), 1u) << kSpoiled[i].what << ": once per store\n" << err;
      const size_t at = err.find(name);
      const size_t eol = err.find('\n', at);
      const std::string line = at == std::string::npos ? "" : err.substr(at, eol - at);
      EXPECT_NE(line.find(kSpoiled[i].reason), std::string::npos) << kSpoiled[i].what << ": " << line;
      EXPECT_NE(line.find("layer " + std::to_string(kSpoiled[i].layer)), std::string::npos) << line;
    }
    EXPECT_EQ(count_of(err, name_of(block_of(keys.back()))), 0u) << "the good block is not reported";
    EXPECT_EQ(count_of(err, "spoiled.mapdb"), std::size(kSpoiled)) << "the messages name the store\n" << err;
  }
}

TEST(SdbRefusedBlocks, AStoreThatCannotBeReadSaysWhy) {
  SdbTempDir dir;
  sdb::RegionData r;
  std::string err;
  EXPECT_NE(sdb::load_region(dir.path() + "/none.mapdb", &r, &err), 0);
  EXPECT_NE(err.find("unable to open"), std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  ASSERT_EQ(system(("echo broken > '" + dir.path() + "/broken.mapdb'").c_str()), 0);
  err.clear();
  EXPECT_NE(sdb::load_region(dir.path() + "/broken.mapdb", &r, &err), 0);
  EXPECT_NE(err.find("not a database"), std::string::npos) << err;
  // The library's own message on opening carries the reason.
  testing::internal::CaptureStderr();
  sdb_open(dir.path().c_str());
  GeoRect_t range;
  sdb_get_map_range(&range);  // the region is read on first use
  const std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_NE(msg.find("broken.mapdb"), std::string::npos) << msg;
  EXPECT_NE(msg.find("not a database"), std::string::npos) << msg;
}

// Things named like a store that are no file: a FIFO (which would hold an
// opener until a writer came, and the library's lock with it) and a
// directory. Each is refused at once with the reason, by the store reader
// and by the library, which serves the built-in region instead; a symbolic
// link to a store is read as the store.
struct NotAFile {
  const char* what;
  int (*make)(const char* path);
  const char* reason;
};
const NotAFile kNotAFile[] = {
    {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, "not a regular file (a FIFO)"},
    {"directory", [](const char* p) { return mkdir(p, 0755); }, "not a regular file (a directory)"},
};

TEST(SdbStoreFiles, WhatIsNotARegularFileIsRefusedAtOnceWithTheReason) {
  alarm(60);  // an open that waits on the FIFO ends the test here
  for (const NotAFile& c : kNotAFile) {
    SdbTempDir dir;
    const std::string path = dir.path() + "/a.mapdb";
    ASSERT_EQ(c.make(path.c_str()), 0) << c.what;
    sdb::RegionData r;
    std::string err;
    EXPECT_NE(sdb::load_region(path, &r, &err), 0) << c.what;
    EXPECT_EQ(err, c.reason) << c.what;
    testing::internal::CaptureStderr();
    sdb_open(dir.path().c_str());
    GeoRect_t range, builtin;
    sdb_get_map_range(&range);
    const std::string msg = testing::internal::GetCapturedStderr();
    EXPECT_NE(msg.find(path + ": " + c.reason), std::string::npos) << c.what << "\n" << msg;
    sdb_close();
    sdb_open("/nonexistent-sdb-dir");
    sdb_get_map_range(&builtin);
    EXPECT_EQ(memcmp(&range, &builtin, sizeof range), 0) << c.what << ": the built-in region is served";
  }
  alarm(0);
}

TEST(SdbStoreFiles, ASymbolicLinkToAStoreIsRead) {
  SdbTempDir dir;
  sdb::RegionBuilder b("linked");
  sdb::Road road;
  road.pts = {{9216000, 45 * 9216000}, {9216000 + 92160, 45 * 9216000}};
  b.add_road(road);
  const std::string store = dir.path() + "/real.store";
  ASSERT_EQ(sdb::save_region(b.build(), store), 0);
  ASSERT_EQ(symlink(store.c_str(), (dir.path() + "/a.mapdb").c_str()), 0);
  sdb::RegionData r;
  ASSERT_EQ(sdb::load_region(dir.path() + "/a.mapdb", &r), 0);
  EXPECT_EQ(r.name, "linked");
  sdb_open(dir.path().c_str());
  GeoRect_t range;
  sdb_get_map_range(&range);
  EXPECT_EQ(memcmp(&range, &r.range, sizeof range), 0) << "the engine reads the linked store";
}

// Stores that cannot be read ahead of a good one in name order: each is
// skipped with one message naming it and why, and the good store is served
// (not the built-in region).
TEST(SdbStoreFiles, TheFirstStoreThatCanBeReadIsOpened) {
  alarm(60);
  const struct {
    const char* what;
    int (*make)(const char* path);
    const char* reason;
  } bad[] = {
      {"directory", [](const char* p) { return mkdir(p, 0755); }, "not a regular file (a directory)"},
      {"0-byte file", [](const char* p) { return close(open(p, O_WRONLY | O_CREAT, 0644)); }, "an empty file"},
      {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, "not a regular file (a FIFO)"},
      {"text file", [](const char* p) { return system(("echo broken > '" + std::string(p) + "'").c_str()); },
       "file is not a database"},
  };
  sdb::RegionBuilder b("good");
  sdb::Road road;
  road.pts = {{20 * 9216000, 10 * 9216000}, {20 * 9216000 + 92160, 10 * 9216000 + 9216}};
  b.add_road(road);
  const sdb::RegionData good = b.build();
  for (const auto& c : bad) {
    SdbTempDir dir;
    const std::string first = dir.path() + "/a.mapdb", second = dir.path() + "/a2.mapdb";
    ASSERT_EQ(c.make(first.c_str()), 0) << c.what;
    ASSERT_EQ(c.make(second.c_str()), 0) << c.what;
    ASSERT_EQ(sdb::save_region(good, dir.path() + "/b.mapdb"), 0);
    testing::internal::CaptureStderr();
    sdb_open(dir.path().c_str());
    GeoRect_t range;
    sdb_get_map_range(&range);
    const std::string msg = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcmp(&range, &good.range, sizeof range), 0) << c.what << ": the good store is served\n" << msg;
    for (const std::string& p : {first, second}) {
      EXPECT_EQ(count_of(msg, p + ":"), 1u) << c.what << ": one message for " << p << "\n" << msg;
      EXPECT_NE(msg.find(p + ": " + c.reason), std::string::npos) << c.what << "\n" << msg;
    }
    EXPECT_EQ(count_of(msg, "trying the next"), 2u) << msg;
    EXPECT_EQ(msg.find("built-in"), std::string::npos) << msg;
    // Asked again, nothing more is said.
    testing::internal::CaptureStderr();
    sdb_get_map_range(&range);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  alarm(0);
}

#ifdef WM_MAPDB_TOOL
// Runs the tool; its status, and stdout and stderr together.
int run_tool(const std::string& args, std::string* out) {
  FILE* p = popen((std::string(WM_MAPDB_TOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(SdbRefusedBlocks, InfoChecksEveryBlockAndPrintsTheNameSafely) {
  SdbTempDir dir;
  std::vector<uint64_t> keys;
  sdb::RegionData r = spoiled_region(&keys);
  r.name.clear();
  for (int i = 0; i < 70000; ++i) r.name.push_back((char)(i * 37 + 1));
  const std::string path = dir.path() + "/spoiled.mapdb";
  ASSERT_EQ(sdb::save_region(r, path), 0);
  std::string out;
  EXPECT_EQ(run_tool("info " + path, &out), 1) << out;
  EXPECT_LT(out.size(), 4000u) << "the name is cut";
  for (char c : out)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "a raw byte " << (int)(unsigned char)c << " printed";
  EXPECT_NE(out.find(std::to_string(std::size(kSpoiled)) + " blocks refused"), std::string::npos) << out;
  for (size_t i = 0; i < std::size(kSpoiled); ++i) {
    const std::string name = name_of(block_of(keys[i]));
    EXPECT_NE(out.find(name), std::string::npos) << out;
  }
  // What is no file is refused at once with the reason.
  for (const NotAFile& c : kNotAFile) {
    const std::string odd = dir.path() + "/odd-" + c.what + ".mapdb";
    ASSERT_EQ(c.make(odd.c_str()), 0);
    alarm(60);
    out.clear();
    EXPECT_EQ(run_tool("info " + odd, &out), 1) << out;
    alarm(0);
    EXPECT_NE(out.find(odd + ": " + c.reason), std::string::npos) << out;
  }
  // A sound store passes the check.
  out.clear();
  ASSERT_EQ(sdb::save_region(sdb::synthetic_region(), path), 0);
  EXPECT_EQ(run_tool("info " + path, &out), 0) << out;
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
}
// A store with one page overwritten with garbage, at several places (the
// header's page, a table root, an index the reads do not use, leaves and
// overflow pages further in): the tool's check finds it (status 1 with
// SQLite's finding), the reader refuses the store with the reason, and the
// library says so naming the store and serves the built-in region; no part
// of the store is taken.
TEST(SdbStoreFiles, AStoreWithAnOverwrittenPageIsRefusedWhole) {
  SdbTempDir dir;
  const std::string good = dir.path() + "/good.store";
  ASSERT_EQ(sdb::save_region(sdb::synthetic_region(), good), 0);
  std::string bytes;
  {
    FILE* f = fopen(good.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
  }
  const size_t page = ((size_t)(uint8_t)bytes[16] << 8) | (uint8_t)bytes[17];
  ASSERT_GE(page, 512u);
  const size_t pages = bytes.size() / page;
  ASSERT_GT(pages, 40u);
  GeoRect_t builtin;
  sdb_open("/nonexistent-sdb-dir");
  sdb_get_map_range(&builtin);
  const std::string path = dir.path() + "/damaged.mapdb";
  for (size_t at : {(size_t)1, (size_t)2, (size_t)3, pages / 10, pages / 4, pages / 2, pages * 3 / 4, pages - 1}) {
    std::string d = bytes;
    uint32_t seed = (uint32_t)at * 2654435761u;
    for (size_t i = 0; i < page; ++i) d[at * page + i] = (char)((seed = seed * 1103515245u + 12345u) >> 16);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(d.data(), 1, d.size(), f), d.size());
    fclose(f);
    const std::string where = "page " + std::to_string(at + 1) + " of " + std::to_string(pages);
    std::string out;
    EXPECT_EQ(run_tool("info " + path, &out), 1) << where << "\n" << out;
    EXPECT_NE(out.find(path + " is damaged (SQLite's quick_check)"), std::string::npos) << where << "\n" << out;
    sdb::RegionData r;
    std::string err;
    EXPECT_NE(sdb::load_region(path, &r, &err), 0) << where;
    EXPECT_NE(err.find("damaged"), std::string::npos) << where << ": " << err;
    testing::internal::CaptureStderr();
    sdb_open(dir.path().c_str());
    GeoRect_t range;
    sdb_get_map_range(&range);
    const std::string msg = testing::internal::GetCapturedStderr();
    EXPECT_NE(msg.find("cannot read region store " + path + ": damaged"), std::string::npos) << where << "\n" << msg;
    EXPECT_EQ(memcmp(&range, &builtin, sizeof range), 0) << where << ": nothing of the damaged store is served";
  }
}
#endif

}  // namespace
