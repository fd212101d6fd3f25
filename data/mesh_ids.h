// Orderings and equality of map mesh ids, block ids, POI mesh ids and road
// link ids: the keys of the provider's caches, work lists and lent lists.
// The sub-index of a mesh id never takes part.
#pragma once

#include <stdint.h>

#include "platform/sdb/sdb_types.h"

// Level, then x, then y, each ascending. Used as MeshIdCompare<> (or
// MeshIdCompare<SdbMeshId_t>) in ordered maps.
template <typename T = SdbMeshId_t>
struct MeshIdCompare {
  bool operator()(const T& a, const T& b) const {
    if (a.level != b.level) return a.level < b.level;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  }
};

// 1 when a precedes b in the mesh order, else 0 (the request sort).
int compare_sdbmeshblk(const SdbMeshId_t& a, const SdbMeshId_t& b);

// Block number first, then level, x, y of the mesh.
struct MeshBlkIdCompare {
  bool operator()(const SdbMeshBlkId_t& a, const SdbMeshBlkId_t& b) const;
};
// The same order, for the block maps lent to the view.
struct lMeshBlkIdCompare {
  bool operator()(const SdbMeshBlkId_t& a, const SdbMeshBlkId_t& b) const;
};

// Word 2 (unsigned) first, then word 0 and word 1 (signed); bytes 6-9 ignored.
struct MeshPoiIdCompare {
  bool operator()(const SdbPoiMeshId_t& a, const SdbPoiMeshId_t& b) const;
};

// Same mesh: level, x and y agree.
bool sdb_mesh_id_same(const SdbMeshId_t& a, const SdbMeshId_t& b);
// Same POI mesh: the three compared words agree.
bool sdb_poi_mesh_id_same(const SdbPoiMeshId_t& a, const SdbPoiMeshId_t& b);
// Same road link: all bits agree except bit 15 of the first 16-bit word
// (the direction).
bool sdb_link_id_equal(const LinkId_t& a, const LinkId_t& b);

// The mesh `column` meshes east and `row` meshes on from the mesh `first`
// (a mesh id as its 32-bit word: level in bits 0-2, sub-index 3-5, x 6-18,
// y 19-31), at the same level with sub-index 0; x and y wrap at 8192.
uint32_t sdb_mesh_id_offset(uint32_t first, uint32_t column, uint32_t row);
