// The map link between two units: in terminal mode the engine asks a remote
// service for the packed layers of a mesh, in local mode it answers the map
// requests of a remote terminal. The host supplies the transport through
// three hooks (request, cancel, answer) and hands results and requests back
// through LnkTermMap_PutResult and LnkSvcMap_PutWork on its own threads.
//
// Packets are little-endian and packed; every packet starts with a 2-byte
// head: version 0, kind 1 (map) or 2 (POI).
//
//   map request, 10 bytes (14 in the long form):
//     0 u8 version 0 | 1 u8 kind 1 | 2 u32 mesh id | 6 u32 layer 0..2
//     [10 u32 1: repeated request after an incomplete answer; the service
//     takes only 0 there]
//   POI request, 12 bytes:
//     0 u8 0 | 1 u8 2 | 2 SdbPoiMeshId_t (10 bytes)
//   map result, 22 bytes + entries:
//     0 u8 0 | 1 u8 1 | 2 u32 mesh id | 6 u16 layer count (< 4)
//     8 u16 layer (< 3) | 10 u32 status (0 data, 1 no such layer,
//     2 incomplete) | 14 u32 entries | 18 u32 payload length
//     22: per entry u32 block number (low 16 bits), u32 length, data
//   POI result, 20 bytes + data:
//     0 u8 0 | 1 u8 2 | 2 POI mesh id | 12 u32 status | 16 u32 length | data
//
// Ownership: a hook returning 0 owns the packet it was given; on non-zero
// the engine keeps it and offers it again. LnkTermMap_PutResult and
// LnkSvcMap_PutWork returning 0 have consumed and released the buffer; on
// -1 it stays with the host.
#pragma once

#include "ground/wm_export.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb_types.h"

// Link mode: word 0 = 0 local, anything else terminal; words 1 and 2 only
// take part in detecting a switch.
struct LnkServiceMode_t {
  uint32_t word[3];
};

// The host's 8-byte serial of a service request.
struct LnkNativeReqSn_t {
  uint32_t low;
  uint32_t high;
};

#pragma pack(push, 1)
struct LnkMapHead_P0_t {
  uint8_t version;
  uint8_t kind;
};
#pragma pack(pop)
static_assert(sizeof(LnkMapHead_P0_t) == 2, "link head is 2 bytes");

enum {
  LNK_KIND_MAP = 1,
  LNK_KIND_POI = 2,
  LNK_MAP_REQ_SIZE = 10,
  LNK_MAP_REQ_LONG_SIZE = 14,
  LNK_POI_REQ_SIZE = 12,
  LNK_MAP_RESULT_HEAD = 22,
  LNK_POI_RESULT_HEAD = 20,
  LNK_ENTRY_HEAD = 8,
  // Map result status.
  LNK_STATUS_DATA = 0,
  LNK_STATUS_NO_LAYER = 1,
  LNK_STATUS_INCOMPLETE = 2,
  // The constant that names map data to the host.
  LNK_DATA_MAP = 4,
  // LnkSvcMap_PutWork out codes.
  LNK_SVC_CODE_OK = 0,
  LNK_SVC_CODE_NOT_MAP = 16,
  LNK_SVC_CODE_MALFORMED = 128,
  // Answer status flag: no node or no packet could be had.
  LNK_SVC_FLAG_FAILED = 0x100,
  // Most blocks one result may carry (each becomes a block iterator).
  LNK_MAX_RESULT_BLOCKS = 256,
};

// Host hooks.
typedef int (*LnkTermMapReqFunc_t)(int32_t kind, SdbBufPtr_t* request, uint32_t* serial, uint32_t* error);
typedef int (*LnkTermMapCancelFunc_t)(uint32_t serial);
typedef int (*LnkSvcMapAnsFunc_t)(uint32_t serial_low, uint32_t serial_high, int32_t kind, SdbBufPtr_t* answer,
                                  uint32_t flags);

extern "C" {
WM_EXPORT_BEGIN
int LnkMap_SetMode(const LnkServiceMode_t* mode);
int LnkTermMap_PutReqFunc(LnkTermMapReqFunc_t request, LnkTermMapCancelFunc_t cancel);
int LnkTermMap_EnableReq(int usable, int drop);
int LnkTermMap_PutResult(uint32_t serial, const SdbBufPtr_t* result, uint32_t error);
int LnkTermMap_CompareReqPrio(void);
int LnkSvcMap_PutAnsFunc(LnkSvcMapAnsFunc_t answer);
int LnkSvcMap_EnableAnswer(int allowed);
int LnkSvcMap_PutWork(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code);
int LnkSvcMap_CancelWork(LnkNativeReqSn_t serial);
WM_EXPORT_END
}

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
