// A scratch data directory of the map database for a test or a suite: made
// under /tmp, the database opened on it for the object's life, then closed
// and the directory removed. Without a region the database serves its
// built-in region; with one, the region's store (<name>.mapdb) is written
// first.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"

namespace test_support {

class MapDataDir {
 public:
  // prefix: the directory's name before its unique suffix.
  explicit MapDataDir(const std::string& prefix) {
    make(prefix);
    sdb_open(path_.c_str());
  }
  MapDataDir(const std::string& prefix, const sdb::RegionData& region) {
    make(prefix);
    saved_ = sdb::save_region(region, path_ + "/" + region.name + ".mapdb");
    sdb_open(path_.c_str());
  }
  ~MapDataDir() {
    sdb_close();
    // A directory that could not be made is not ours to remove.
    std::error_code ec;
    if (made_) std::filesystem::remove_all(path_, ec);
  }
  MapDataDir(const MapDataDir&) = delete;
  MapDataDir& operator=(const MapDataDir&) = delete;

  const std::string& path() const { return path_; }
  // Whether the directory was made (else the database was opened on /tmp).
  bool made() const { return made_; }
  // What writing the region's store returned (0 without a region).
  int saved() const { return saved_; }

 private:
  void make(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    made_ = mkdtemp(&tmpl[0]) != nullptr;
    path_ = made_ ? tmpl : "/tmp";
  }

  std::string path_;
  bool made_ = false;
  int saved_ = 0;
};

// A region of the given name over 115..118 E, 39..41 N, around the tests'
// map centre (116.35 E, 39.92 N), with no blocks or resources yet.
inline sdb::RegionData test_area_region(const std::string& name) {
  sdb::RegionData r;
  r.name = name;
  r.range = {map_degrees_to_units(115), map_degrees_to_units(39), map_degrees_to_units(118),
             map_degrees_to_units(41)};
  return r;
}

}  // namespace test_support
