// Shared set-up of the link fuzz targets: a provider on the built-in
// region, driven without its worker thread.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/data_cache_provider.h"
#include "data/data_provider.h"
#include "data/sdb_list_adapters.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "tests/support/map_range.h"

namespace link_fuzz {

// The scratch data directory, removed when the fuzzer exits.
inline std::string& scratch_dir() {
  static std::string* dir = new std::string;
  return *dir;
}

inline void remove_scratch_dir() {
  if (scratch_dir().empty()) return;
  nftw(scratch_dir().c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

inline void open_builtin_region() {
  if (scratch_dir().empty()) {
    char tmpl[] = "/tmp/link_fuzz_XXXXXX";
    if (const char* d = mkdtemp(tmpl)) {
      scratch_dir() = d;
      atexit(remove_scratch_dir);
    }
  }
  sdb_open(scratch_dir().empty() ? "/nonexistent-link-fuzz" : scratch_dir().c_str());
  bs_assert_set_abort(1);  // a failed assertion is a finding
  // The link's log lines would drown the fuzzer's own output (stderr).
  if (!freopen("/dev/null", "w", stdout)) {
  }
}

// A mesh of level 0 near the middle of the map range that holds blocks.
inline SdbMeshId_t mesh_with_blocks() {
  GeoLocation_t c = test_support::map_range_centre();
  SdbMeshId_t m;
  memset(&m, 0, sizeof m);
  sdb_get_mesh_id(0, &c, &m);
  return m;
}

inline GeoRect_t inner_rect(SdbMeshId_t m) {
  GeoRect_t r;
  sdb_get_mesh_rect(&m, &r);
  const int32_t dx = (r.max_lon - r.min_lon) / 4, dy = (r.max_lat - r.min_lat) / 4;
  return GeoRect_t{r.min_lon + dx, r.min_lat + dy, r.max_lon - dx, r.max_lat - dy};
}

}  // namespace link_fuzz
