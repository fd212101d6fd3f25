// What a link service answers, built from the open map database: the blocks
// of a mesh and a map result carrying one layer of each of them. Shared by
// the provider tests and the data benchmarks.
#pragma once

#include <stdint.h>

#include <vector>

#include "data/link_protocol.h"
#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

namespace dp_test {

inline std::vector<SdbMeshBlkId_t> blocks_of(SdbMeshId_t m) {
  std::vector<SdbMeshBlkId_t> v;
  SdbList_t l = sdb_list_over(&v);
  sdb_get_mesh_blkid_list(&m, &l);
  return v;
}

// The map result for one layer of a mesh's blocks: each block packed as the
// service packs it, an entry for each whose packing has the layer, status 1
// when the layer is past the layer count (of the last block packed).
// Returns what lnk_build_map_result returns; *r is then the caller's to
// release. packed_all (if given) says whether every block packed.
inline int build_service_result(SdbMeshId_t m, const std::vector<SdbMeshBlkId_t>& blocks, uint32_t layer,
                                SdbBufPtr_t* r, bool* packed_all = nullptr) {
  std::vector<SdbBufPtr_t> packed(blocks.size() * 3);
  std::vector<LnkResultEntry_t> entries;
  int32_t count = 0;
  bool all = true;
  for (size_t k = 0; k < blocks.size(); ++k) {
    uint32_t flags = 0;
    const bool ok = LnkSvcSdb_PackMapData(&blocks[k], &packed[k * 3], &count, &flags) == 0;
    all = all && ok;
    if (ok && (int32_t)layer < count)
      entries.push_back({blocks[k].blk, packed[k * 3 + layer].data, (uint32_t)packed[k * 3 + layer].size});
  }
  const int rc = lnk_build_map_result(m, (uint16_t)count, (uint16_t)layer, (int32_t)layer < count ? 0 : 1,
                                      entries.data(), entries.size(), r);
  for (SdbBufPtr_t& b : packed) lnk_buf_release(&b);
  if (packed_all) *packed_all = all;
  return rc;
}

}  // namespace dp_test
