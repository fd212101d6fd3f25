// Link packets: builders and checks. Everything read from a peer's packet
// is checked against the packet's size before it is read.
#include "data/link_protocol.h"

#include <stdlib.h>
#include <string.h>

#include <set>

// Turns map and POI requests and results into flat little-endian packets and back, and holds the
// link's process-wide settings and callback pointers. Each builder works out its size, takes a
// zeroed heap buffer from alloc_packet and writes its fields at fixed offsets; the caller then
// owns the packet and gives it up through lnk_buf_release. The reading side, lnk_check_map_result
// and lnk_parse_service_request, borrows the buffer and never frees it. Nothing here takes a lock.
LnkServiceMode_t g_map_lnk_mode = {{0, 0, 0}};
int g_map_lnkterm_can_use = 0;
int g_map_lnksvc_can_use = 1;
LnkTermMapReqFunc_t g_lnkmap_term_req_func = nullptr;
LnkTermMapCancelFunc_t g_lnkmap_term_cancel_func = nullptr;
LnkSvcMapAnsFunc_t g_lnkmap_svc_ansfunc = nullptr;

// Must stay the counterpart of the malloc in alloc_packet, which stores this function in every
// packet it hands out.
void _local_lnkbuf_free(void* data, int32_t) {
  if (data) free(data);
}

// Clearing the fields makes a second call on the same struct do nothing. A bytewise copy of the
// struct still holds the old pointer, so only one copy may be released. Data without a free_func
// is forgotten, not freed.
void lnk_buf_release(SdbBufPtr_t* buf) {
  if (!buf) return;
  if (buf->free_func && buf->data) buf->free_func(buf->data, buf->size);
  buf->data = nullptr;
  buf->size = 0;
  buf->free_func = nullptr;
}

// Copies the id's first four bytes instead of packing its fields, so the word follows the struct's
// memory layout and lnk_word_mesh restores the same fields from it.
uint32_t lnk_mesh_word(SdbMeshId_t mesh) {
  uint32_t w;
  memcpy(&w, &mesh, 4);
  return w;
}

SdbMeshId_t lnk_word_mesh(uint32_t word) {
  SdbMeshId_t m;
  memcpy(&m, &word, 4);
  return m;
}

namespace {

// Empties out before anything can fail, so a caller may release it after a failure too. Sizes
// above 0x7FFFFFFF are refused because the size field is a signed 32-bit value.
bool alloc_packet(size_t size, SdbBufPtr_t* out) {
  if (!out) return false;
  out->data = nullptr;
  out->size = 0;
  out->free_func = nullptr;
  if (size > 0x7FFFFFFFu) return false;
  void* p = malloc(size ? size : 1);
  if (!p) return false;
  memset(p, 0, size ? size : 1);
  out->data = p;
  out->size = (int32_t)size;
  out->free_func = &_local_lnkbuf_free;
  return true;
}

bool same_mesh(SdbMeshId_t a, SdbMeshId_t b) { return a.level == b.level && a.x == b.x && a.y == b.y; }

}  // namespace

int lnk_build_map_request(SdbMeshId_t mesh, uint32_t layer, bool long_form, SdbBufPtr_t* out) {
  const size_t n = long_form ? LNK_MAP_REQ_LONG_SIZE : LNK_MAP_REQ_SIZE;
  if (!alloc_packet(n, out)) return -1;
  uint8_t* p = static_cast<uint8_t*>(out->data);
  p[0] = 0;
  p[1] = LNK_KIND_MAP;
  lnk_wr32(p + 2, lnk_mesh_word(mesh));
  lnk_wr32(p + 6, layer);
  // lnk_parse_service_request accepts only 0 in this word, so it refuses a long-form packet built
  // here.
  if (long_form) lnk_wr32(p + 10, 1);
  return 0;
}

int lnk_build_poi_request(const SdbPoiMeshId_t& id, SdbBufPtr_t* out) {
  if (!alloc_packet(LNK_POI_REQ_SIZE, out)) return -1;
  uint8_t* p = static_cast<uint8_t*>(out->data);
  p[0] = 0;
  p[1] = LNK_KIND_POI;
  memcpy(p + 2, &id, sizeof id);
  return 0;
}

// An entry with a nonzero size must have data, since only the entries pointer itself is checked
// for null.
int lnk_build_map_result(SdbMeshId_t mesh, uint16_t layer_count, uint16_t layer, uint32_t status,
                         const LnkResultEntry_t* entries, size_t count, SdbBufPtr_t* out) {
  if (count && !entries) return -1;
  // Summed in 64 bits so that large entry sizes cannot wrap before the limit check. Two entries of
  // 5 and 0 bytes give (8 + 5) + (8 + 0) = 21.
  uint64_t payload = 0;
  for (size_t i = 0; i < count; ++i) payload += LNK_ENTRY_HEAD + (uint64_t)entries[i].size;
  if (payload > 0x7FFFFFFFu - LNK_MAP_RESULT_HEAD) return -1;
  if (!alloc_packet((size_t)(LNK_MAP_RESULT_HEAD + payload), out)) return -1;
  uint8_t* p = static_cast<uint8_t*>(out->data);
  p[0] = 0;
  p[1] = LNK_KIND_MAP;
  lnk_wr32(p + 2, lnk_mesh_word(mesh));
  lnk_wr16(p + 6, layer_count);
  lnk_wr16(p + 8, layer);
  lnk_wr32(p + 10, status);
  lnk_wr32(p + 14, (uint32_t)count);
  lnk_wr32(p + 18, (uint32_t)payload);
  size_t off = LNK_MAP_RESULT_HEAD;
  for (size_t i = 0; i < count; ++i) {
    lnk_wr32(p + off, entries[i].block);
    lnk_wr32(p + off + 4, entries[i].size);
    if (entries[i].size) memcpy(p + off + 8, entries[i].data, entries[i].size);
    off += LNK_ENTRY_HEAD + entries[i].size;
  }
  return 0;
}

int lnk_build_poi_result(const SdbPoiMeshId_t& id, uint32_t status, const void* data, uint32_t size,
                         SdbBufPtr_t* out) {
  if (size && !data) return -1;
  if (size > 0x7FFFFFFFu - LNK_POI_RESULT_HEAD) return -1;
  if (!alloc_packet(LNK_POI_RESULT_HEAD + (size_t)size, out)) return -1;
  uint8_t* p = static_cast<uint8_t*>(out->data);
  p[0] = 0;
  p[1] = LNK_KIND_POI;
  memcpy(p + 2, &id, sizeof id);
  lnk_wr32(p + 12, status);
  lnk_wr32(p + 16, size);
  if (size) memcpy(p + 20, data, size);
  return 0;
}

// The checks run from cheap to costly, and each later read relies on the earlier ones: first the
// fixed head fits, then its fields are compared, then the entries are walked. out stays untouched
// on every refusal.
LnkResultCheck_en lnk_check_map_result(const SdbBufPtr_t* result, SdbMeshId_t mesh, uint32_t layer,
                                       LnkMapResult_t* out) {
  if (!result || !result->data) return LNK_RESULT_NO_BUFFER;
  if (result->size < LNK_MAP_RESULT_HEAD) return LNK_RESULT_SHORT;
  const uint8_t* p = static_cast<const uint8_t*>(result->data);
  const uint32_t size = (uint32_t)result->size;
  if (p[0] != 0 || p[1] != LNK_KIND_MAP) return LNK_RESULT_BAD_HEAD;
  const uint32_t room = size - LNK_MAP_RESULT_HEAD;
  // Only an upper bound: a buffer longer than the declared payload passes, and the walk below is
  // limited by the buffer's size.
  if (lnk_rd32(p + 18) > room) return LNK_RESULT_PAYLOAD_LENGTH;
  if (!same_mesh(lnk_word_mesh(lnk_rd32(p + 2)), mesh)) return LNK_RESULT_OTHER_MESH;
  const uint16_t layer_count = lnk_rd16(p + 6);
  const uint16_t got_layer = lnk_rd16(p + 8);
  const uint32_t status = lnk_rd32(p + 10);
  if (layer_count >= 4) return LNK_RESULT_LAYER_COUNT;
  if (got_layer >= 3 || got_layer != layer) return LNK_RESULT_OTHER_LAYER;
  if (status >= 3) return LNK_RESULT_STATUS;
  const uint32_t count = lnk_rd32(p + 14);
  // Each entry needs at least its 8-byte head: a count the buffer cannot
  // hold is refused before anything is walked.
  if (count > room / LNK_ENTRY_HEAD) return LNK_RESULT_ENTRY_HEAD;
  // Comes before the reserve, so a peer's count cannot cause a large allocation.
  if (count > LNK_MAX_RESULT_BLOCKS) return LNK_RESULT_TOO_MANY_BLOCKS;
  std::vector<LnkResultEntry_t> entries;
  entries.reserve(count);
  std::set<uint16_t> seen;
  uint32_t off = LNK_MAP_RESULT_HEAD;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t left = size - off;
    if (left < LNK_ENTRY_HEAD) return LNK_RESULT_ENTRY_HEAD;
    // Only the low 16 bits name the block, so 0x00030005 and 0x00000005 are both block 5 and the
    // second is refused as a duplicate.
    const uint32_t blk = lnk_rd32(p + off) & 0xFFFFu;
    const uint32_t len = lnk_rd32(p + off + 4);
    // Written as a subtraction because len + 8 could wrap; the check above guarantees left is at
    // least 8. With 20 bytes left, a len of 12 passes and 13 is refused.
    if (len > left - LNK_ENTRY_HEAD) return LNK_RESULT_ENTRY_LENGTH;
    if (!seen.insert((uint16_t)blk).second) return LNK_RESULT_DUPLICATE_BLOCK;
    entries.push_back(LnkResultEntry_t{blk, p + off + LNK_ENTRY_HEAD, len});
    off += LNK_ENTRY_HEAD + len;
  }
  if (out) {
    out->mesh = lnk_word_mesh(lnk_rd32(p + 2));
    out->layer_count = layer_count;
    out->layer = got_layer;
    out->status = status;
    // The entries point into result's data, so out must not be used after that buffer is released.
    out->entries.swap(entries);
  }
  return LNK_RESULT_OK;
}

// After -1 out may be partly filled and must not be used.
int lnk_parse_service_request(const SdbBufPtr_t* request, LnkSvcRequest_t* out) {
  if (!request || !request->data || !out || request->size < 2) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(request->data);
  const uint32_t size = (uint32_t)request->size;
  if (p[0] != 0) return -1;
  // Fields that do not belong to the packet's kind stay zero.
  memset(out, 0, sizeof *out);
  out->kind = p[1];
  // Byte 0 is known to be 0 here, so the word is the kind shifted up: kind 1 gives 0x0100.
  out->head = lnk_rd16(p);
  if (p[1] == LNK_KIND_MAP) {
    if (size < LNK_MAP_REQ_SIZE) return -1;
    out->mesh = lnk_word_mesh(lnk_rd32(p + 2));
    out->layer = lnk_rd32(p + 6);
    if (out->layer >= 3) return -1;
    // A size between the short and the long form counts as short, and its extra bytes are ignored.
    if (size >= LNK_MAP_REQ_LONG_SIZE) {
      // The service answers only first requests: the long form's repeat
      // word must be 0.
      out->repeat = lnk_rd32(p + 10);
      if (out->repeat != 0) return -1;
    }
    return 0;
  }
  if (p[1] == LNK_KIND_POI) {
    if (size < LNK_POI_REQ_SIZE) return -1;
    memcpy(&out->poi, p + 2, sizeof out->poi);
    return 0;
  }
  // An unknown kind is not malformed: only kind and head are filled, and the caller has to decide
  // by kind.
  return 0;
}
