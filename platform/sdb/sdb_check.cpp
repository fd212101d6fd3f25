// Checking the blocks of a region store: every layer through the unpacker,
// the reasons of a refusal as words, and names and texts fit to print.
#include <stdio.h>

#include <algorithm>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"

namespace sdb {

int unpack_block(const SdbMeshBlkId_t& id, const std::vector<std::string>& layers, SdbMapIter_t* iter,
                 size_t* bad_layer) {
  for (size_t l = 0; l < layers.size() && l < 3; ++l) {
    const std::string& s = layers[l];
    if (s.empty()) continue;  // a store may lack a layer
    const int rc = unpack_layer((const uint8_t*)s.data(), s.size(), id, iter);
    if (rc != kUnpackOk) {
      release_iter(iter);
      if (bad_layer) *bad_layer = l;
      return rc;
    }
  }
  return kUnpackOk;
}

const char* unpack_reason(int rc) {
  switch (rc) {
    case kUnpackOk: return "accepted";
    case kUnpackBadArgs: return "bad arguments";
    case kUnpackBadHead: return "bad head (not a layer of this format)";
    case kUnpackWrongBlock: return "wrong block (the layer names another)";
    case kUnpackDuplicate: return "duplicate layer";
    case kUnpackTruncated: return "truncated";
    case kUnpackBadCount: return "bad count";
    case kUnpackBadRange: return "bad range (an index or offset beyond its table)";
    case kUnpackBadPosition: return "bad position (a point beyond 16 bits)";
    case kUnpackBadValue: return "bad value";
    case kUnpackTrailing: return "trailing bytes";
    case kUnpackNoMemory: return "out of memory";
    default: return "refused";
  }
}

SdbMeshBlkId_t block_id_of(uint64_t key) {
  SdbMeshBlkId_t b;
  b.mesh = mesh_from_raw((uint32_t)(key >> 16));
  b.blk = (uint16_t)(key & 0xFFFF);
  return b;
}

std::string block_name(const SdbMeshBlkId_t& b) {
  char s[80];
  snprintf(s, sizeof s, "block %u of mesh %u/%u/%u", (unsigned)b.blk, (unsigned)b.mesh.level,
           (unsigned)b.mesh.x, (unsigned)b.mesh.y);
  return s;
}

std::vector<RefusedBlock> check_blocks(const RegionData& r) {
  // Ids keep 13 bits of column and row and are read as the mesh nearest the
  // engine's view; at level 0 an id names every mesh 8192 columns or rows
  // apart. A block passes when it unpacks, seen from its mesh, as any of
  // the meshes its id may name.
  const uint64_t saved_focus = focus_word();
  std::vector<RefusedBlock> out;
  for (const auto& kv : r.blocks) {
    RefusedBlock b;
    b.id = block_id_of(kv.first);
    b.layer = 0;
    b.reason = kUnpackOk;
    const int level = (int)b.id.mesh.level;
    if (level >= SDB_LEVEL_COUNT) {
      b.reason = kUnpackWrongBlock;
      out.push_back(b);
      continue;
    }
    const int64_t s = mesh_size(level), cols = (360LL * kUnitsPerDegree + s - 1) / s,
                  rows = (180LL * kUnitsPerDegree + s - 1) / s;
    bool passed = false;
    for (int64_t c = b.id.mesh.x; !passed && c < cols; c += 8192)
      for (int64_t w = b.id.mesh.y; !passed && w < rows; w += 8192) {
        focus_at((int32_t)(c * s + s / 2 - 180LL * kUnitsPerDegree),
                 (int32_t)(std::min<int64_t>(w * s + s / 2, 180LL * kUnitsPerDegree) - 90LL * kUnitsPerDegree));
        SdbMapIter_t it = {};
        size_t layer = 0;
        const int rc = unpack_block(b.id, kv.second, &it, &layer);
        release_iter(&it);
        passed = rc == kUnpackOk;
        if (!passed && b.reason == kUnpackOk) {
          b.reason = rc;
          b.layer = layer;
        }
      }
    if (!passed) {
      if (b.reason == kUnpackOk) b.reason = kUnpackWrongBlock;  // an id beyond the grid
      out.push_back(b);
    }
  }
  set_focus_word(saved_focus);
  return out;
}

std::string printable(const std::string& s, size_t max) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < max; ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back((char)c);
    } else {
      char b[5];
      snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  if (s.size() > max) out += "...";
  return out;
}

}  // namespace sdb
