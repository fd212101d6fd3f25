// Orderings and equality of map ids.
#include "data/mesh_ids.h"

// A less-than test, not a three-way compare: 0 means that a is equal to b or comes after it.
int compare_sdbmeshblk(const SdbMeshId_t& a, const SdbMeshId_t& b) { return MeshIdCompare<>()(a, b) ? 1 : 0; }

bool MeshBlkIdCompare::operator()(const SdbMeshBlkId_t& a, const SdbMeshBlkId_t& b) const {
  uint16_t ab = a.blk, bb = b.blk;
  if (ab != bb) return ab < bb;
  SdbMeshId_t am = a.mesh, bm = b.mesh;
  return MeshIdCompare<>()(am, bm);
}

bool lMeshBlkIdCompare::operator()(const SdbMeshBlkId_t& a, const SdbMeshBlkId_t& b) const {
  return MeshBlkIdCompare()(a, b);
}

bool MeshPoiIdCompare::operator()(const SdbPoiMeshId_t& a, const SdbPoiMeshId_t& b) const {
  if (a.level != b.level) return a.level < b.level;
  if (a.x != b.x) return a.x < b.x;
  return a.y < b.y;
}

bool sdb_mesh_id_same(const SdbMeshId_t& a, const SdbMeshId_t& b) {
  return a.level == b.level && a.x == b.x && a.y == b.y;
}

bool sdb_poi_mesh_id_same(const SdbPoiMeshId_t& a, const SdbPoiMeshId_t& b) {
  return a.level == b.level && a.x == b.x && a.y == b.y;
}

bool sdb_link_id_equal(const LinkId_t& a, const LinkId_t& b) {
  // Masking with 0x7FFF drops bit 15, so road words 0x8005 and 0x0005 match when mesh and blk
  // agree.
  return a.mesh == b.mesh && (a.road & 0x7FFF) == (b.road & 0x7FFF) && a.blk == b.blk;
}

uint32_t sdb_mesh_id_offset(uint32_t first, uint32_t column, uint32_t row) {
  const uint32_t level = first & 7u, x0 = (first >> 6) & 0x1fffu, y0 = first >> 19;
  // The sum is reduced before it is shifted, so x cannot carry into y: x0 8190 plus column 3 gives
  // 1. Since 8192 divides the 32-bit range, a column of 0xFFFFFFFF steps one mesh back.
  return level | ((x0 + column) % 8192u) << 6 | ((y0 + row) % 8192u) << 19;
}
