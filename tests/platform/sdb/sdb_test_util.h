// Shared helpers of the map database tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"
#include "tests/support/map_data_dir.h"
#include "tests/support/map_range.h"

// A fresh data directory for one test; the database is opened on it.
class SdbTempDir : public test_support::MapDataDir {
 public:
  SdbTempDir() : MapDataDir("sdb_test") {}
};

// The blocks of a mesh.
inline void blocks_in(const SdbMeshId_t& m, std::vector<SdbMeshBlkId_t>* out) {
  SdbMeshId_t mesh = m;
  SdbList_t l = sdb_list_over(out);
  ASSERT_EQ(sdb_get_mesh_blkid_list(&mesh, &l), 0);
}

// The blocks of the mesh of a level at the middle of the map range.
inline std::vector<SdbMeshBlkId_t> centre_blocks(int level, SdbMeshId_t* mesh_out = nullptr) {
  GeoLocation_t c = test_support::map_range_centre();
  SdbMeshId_t m;
  EXPECT_EQ(sdb_get_mesh_id(level, &c, &m), 0);
  std::vector<SdbMeshBlkId_t> blocks;
  blocks_in(m, &blocks);
  if (mesh_out) *mesh_out = m;
  return blocks;
}

// The meshes of a level over a rectangle, row by row.
inline void meshes_over(int level, const GeoRect_t& r, std::vector<SdbMeshId_t>* out) {
  SdbMeshId_t first;
  uint16_t nx = 0, ny = 0;
  ASSERT_EQ(sdb_get_mesh_id_list(level, &r, &first, &nx, &ny), 0);
  for (uint16_t y = 0; y < ny; ++y)
    for (uint16_t x = 0; x < nx; ++x) {
      SdbMeshId_t m = first;
      m.x = m.x + x;
      m.y = m.y + y;
      out->push_back(m);
    }
}

