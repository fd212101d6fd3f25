// A map database fake for the course display cache: meshes are 1000-unit
// squares (mesh x covers [1000 x, 1000 x + 1000)), course display records
// are numbered and counted.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb.h"

struct FakeCourseDb {
  int refers = 0;
  int releases = 0;
  bool fail_refer = false;
  std::vector<uint32_t> released_handles;
  std::vector<GeoRect_t> refer_areas;
  uint32_t next_handle = 1;
};

extern FakeCourseDb g_fake_db;
