// Checking the blocks of a region store: every layer through the unpacker,
// the reasons of a refusal as words, and names and texts fit to print.
#include <stdio.h>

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
  std::vector<RefusedBlock> out;
  for (const auto& kv : r.blocks) {
    SdbMapIter_t it = {};
    RefusedBlock b;
    b.id = block_id_of(kv.first);
    b.layer = 0;
    b.reason = unpack_block(b.id, kv.second, &it, &b.layer);
    release_iter(&it);
    if (b.reason != kUnpackOk) out.push_back(b);
  }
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
