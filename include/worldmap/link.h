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

#include <stddef.h>
#include <stdint.h>
#include <worldmap/export.h>

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

#ifndef WM_SHARED_BUFFER_RECORD
#define WM_SHARED_BUFFER_RECORD
// A buffer handed across the link interface with its own release
// function; whoever accepts it owns it.
typedef struct SdbBufPtr_t {
  void* data;
  int32_t size;
  void (*free_func)(void* data, int32_t size);
} SdbBufPtr_t;
#endif  // WM_SHARED_BUFFER_RECORD

// Link mode: word 0 = 0 local, anything else terminal; words 1 and 2 only
// take part in detecting a switch.
typedef struct LnkServiceMode_t {
  uint32_t word[3];
} LnkServiceMode_t;

// The host's 8-byte serial of a service request.
typedef struct LnkNativeReqSn_t {
  uint32_t low;
  uint32_t high;
} LnkNativeReqSn_t;

#pragma pack(push, 1)
typedef struct LnkMapHead_P0_t {
  uint8_t version;
  uint8_t kind;
} LnkMapHead_P0_t;
#pragma pack(pop)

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
#ifdef __cplusplus
}
static_assert(sizeof(LnkMapHead_P0_t) == 2, "link head is 2 bytes");
static_assert(sizeof(LnkNativeReqSn_t) == 8, "a service serial is 8 bytes");
#endif
