// The link's process-wide state and the packet helpers behind the exported
// link functions (<worldmap/link.h>, which describes the packets).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <worldmap/link.h>

#include <vector>

#include "platform/sdb/sdb_types.h"

// Process-wide link state (plain words; the provider keeps copies current
// under its mutex).
extern LnkServiceMode_t g_map_lnk_mode;
extern int g_map_lnkterm_can_use;
extern int g_map_lnksvc_can_use;
extern LnkTermMapReqFunc_t g_lnkmap_term_req_func;
extern LnkTermMapCancelFunc_t g_lnkmap_term_cancel_func;
extern LnkSvcMapAnsFunc_t g_lnkmap_svc_ansfunc;

// Frees a packet the engine built (heap memory).
void _local_lnkbuf_free(void* data, int32_t size);
// Releases a buffer through its own free function (when it has one and
// data) and clears it.
void lnk_buf_release(SdbBufPtr_t* buf);

// Packet builders: 0 with a heap packet freed by _local_lnkbuf_free, -1
// when it cannot be had.
int lnk_build_map_request(SdbMeshId_t mesh, uint32_t layer, bool long_form, SdbBufPtr_t* out);
int lnk_build_poi_request(const SdbPoiMeshId_t& id, SdbBufPtr_t* out);
struct LnkResultEntry_t {
  uint32_t block;  // written whole; the low 16 bits are the block number
  const void* data;
  uint32_t size;
};
int lnk_build_map_result(SdbMeshId_t mesh, uint16_t layer_count, uint16_t layer, uint32_t status,
                         const LnkResultEntry_t* entries, size_t count, SdbBufPtr_t* out);
int lnk_build_poi_result(const SdbPoiMeshId_t& id, uint32_t status, const void* data, uint32_t size,
                         SdbBufPtr_t* out);

// A checked map result: the entries point into the packet.
struct LnkMapResult_t {
  SdbMeshId_t mesh;
  uint16_t layer_count;
  uint16_t layer;
  uint32_t status;
  std::vector<LnkResultEntry_t> entries;  // block = the 16-bit block number
};

// Why a map result was refused (LNK_RESULT_OK when it is sound).
enum LnkResultCheck_en {
  LNK_RESULT_OK = 0,
  LNK_RESULT_NO_BUFFER,
  LNK_RESULT_SHORT,
  LNK_RESULT_BAD_HEAD,
  LNK_RESULT_PAYLOAD_LENGTH,
  LNK_RESULT_OTHER_MESH,
  LNK_RESULT_LAYER_COUNT,
  LNK_RESULT_OTHER_LAYER,
  LNK_RESULT_STATUS,
  LNK_RESULT_ENTRY_HEAD,
  LNK_RESULT_ENTRY_LENGTH,
  LNK_RESULT_DUPLICATE_BLOCK,
  LNK_RESULT_TOO_MANY_BLOCKS,
};

// Checks a map result against the mesh and layer it answers: the framing,
// the fields, and every entry inside the buffer; no entry is read beyond
// size. Fills out (entries in packet order) only when the result is sound.
LnkResultCheck_en lnk_check_map_result(const SdbBufPtr_t* result, SdbMeshId_t mesh, uint32_t layer,
                                       LnkMapResult_t* out);

// A parsed service request.
struct LnkSvcRequest_t {
  uint8_t kind;
  SdbMeshId_t mesh;        // kind 1
  uint32_t layer;          // kind 1
  uint32_t repeat;         // kind 1, long form: 1
  SdbPoiMeshId_t poi;      // kind 2
  uint16_t head;           // bytes 0-1 as a little-endian word
};
// 0 when the request is sound (out filled), -1 when malformed.
int lnk_parse_service_request(const SdbBufPtr_t* request, LnkSvcRequest_t* out);

// Little-endian field access.
inline uint32_t lnk_rd32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t lnk_rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline void lnk_wr32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
inline void lnk_wr16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
uint32_t lnk_mesh_word(SdbMeshId_t mesh);
SdbMeshId_t lnk_word_mesh(uint32_t word);
