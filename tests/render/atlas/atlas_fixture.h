// Region stores with chosen resources for the atlas tests, and icon
// resources drawn for them.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "tests/support/map_data_dir.h"

namespace atlas_test {

// A data directory whose region store has exactly the given resources; the
// database is opened on it for the life of the object.
class ResourceRegion : public test_support::MapDataDir {
 public:
  explicit ResourceRegion(const std::map<uint32_t, std::string>& resources)
      : MapDataDir("atlas_test", with_resources(resources)) {}

 private:
  static sdb::RegionData with_resources(const std::map<uint32_t, std::string>& resources) {
    sdb::RegionData r = test_support::test_area_region("atlas");
    r.resources = resources;
    return r;
  }
};

inline std::string icon_head(int w, int h, int fmt, int hx = 0, int hy = 0) {
  BdbResIcon_t r;
  r.width = (uint16_t)w;
  r.height = (uint16_t)h;
  r.format = (uint16_t)fmt;
  r.hot_x = (uint16_t)hx;
  r.hot_y = (uint16_t)hy;
  return std::string((const char*)&r, sizeof r);
}

// A BGRA icon of one colour (given as r, g, b, a).
inline std::string bgra_icon(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int hx = 0, int hy = 0) {
  std::string s = icon_head(w, h, SDB_ICON_FORMAT_BGRA, hx, hy);
  for (int i = 0; i < w * h; ++i) {
    s.push_back((char)b);
    s.push_back((char)g);
    s.push_back((char)r);
    s.push_back((char)a);
  }
  return s;
}

// An A8 + RGB565 icon of one 16-bit colour.
inline std::string a565_icon(int w, int h, uint16_t v, uint8_t a) {
  std::string s = icon_head(w, h, SDB_ICON_FORMAT_A8_RGB565);
  for (int i = 0; i < w * h; ++i) {
    s.push_back((char)a);
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
  }
  return s;
}

inline uint32_t poi(uint32_t n) { return (2u << 24) | n; }
inline uint32_t mapicon(uint32_t n) { return (3u << 24) | n; }

}  // namespace atlas_test
