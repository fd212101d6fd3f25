// The packed layer format of a map block, shared by the region store and the
// link protocol, and the plain records it is built from.
//
// A layer buffer: a 16-byte head {"SDBL", u8 version 1, u8 layer, u16 block,
// u32 mesh id, u32 body length}, then the body, all little-endian:
//  layer 0 (roads): u32 roads, points, names, placements, lamps; the class
//    table (13 x {u16 first, u16 count}); per road 38 bytes {u16 link, u8
//    class, u8 flags, u8 extra steps, u8 lanes, u16 speed, u32 drawn range,
//    u32 name range (18-bit first | 14-bit count << 18), u32 traffic id,
//    u16 name[2], u8 is_number[2], u16 placements, u32 first placement,
//    u32 first lamp, u16 lamps}; points (i32 lon, lat); names (u8 length,
//    bytes); placements (6 bytes); lamps (2 bytes).
//  layer 1 (background): u32 records, points; the class table (27 entries);
//    per record 12 bytes {u8 kind, u8 sub-kind, u8 scale mask, u8 flags
//    (bit 0 closed), u32 first point, u32 count}; points.
//  layer 2 (texts): u32 texts; per text {i32 lon, lat, u8 scale mask, u8
//    kind, i16 priority, u16 type, u8 length, bytes}.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"

namespace sdb {

constexpr uint32_t kLayerHead = 16;
constexpr uint32_t kRoadWire = 38;
constexpr uint32_t kBgWire = 12;
constexpr uint32_t kMaxLayerBytes = 64u << 20;
constexpr uint32_t kMaxPoints = (1u << 18) - 1;
constexpr uint32_t kMaxRangeCount = (1u << 14) - 1;
constexpr uint32_t kNameSlot = 65;
// Model positions are kept this far inside 16 bits, so that rounding in
// the engine's own conversion can never leave the range.
constexpr double kModelLimit = 32760.0;
// Latitudes the database serves.
constexpr int32_t kMaxLat = (int32_t)(85.05 * 3600 * 2560);

struct RoadIn {
  uint16_t link_no = 0;
  uint8_t road_class = 0;
  uint8_t flags = 0;
  uint8_t extra_steps = 0;
  uint8_t lanes = 0;
  uint16_t speed = 0;
  uint32_t shape_first = 0, shape_count = 0;
  uint32_t name_first = 0, name_count = 0;
  uint32_t tmc = 0;
  uint16_t name_idx[2] = {0xFFFF, 0xFFFF};
  uint8_t is_number[2] = {0, 0};
  uint16_t pos_count = 0;
  uint32_t pos_first = 0;
  uint32_t lamp_first = 0;
  uint16_t lamp_count = 0;
};

struct Layer0 {
  std::vector<RoadIn> roads;  // sorted by class
  SdbClassRange_t cls[SDB_ROAD_CLASS_COUNT] = {};
  std::vector<GeoLocation_t> pts;
  std::vector<std::string> names;  // GBK, at most 64 bytes each
  std::vector<SdbRoadNamePos_t> pos;
  std::vector<uint16_t> lamps;
};

struct BgIn {
  uint8_t kind = 0, sub_kind = 0, scale_mask = 7, closed = 0;
  uint32_t first = 0, count = 0;
};

struct Layer1 {
  std::vector<BgIn> recs;  // sorted by kind
  SdbClassRange_t cls[SDB_BG_CLASS_COUNT] = {};
  std::vector<GeoLocation_t> pts;
};

struct TextIn {
  int32_t lon = 0, lat = 0;
  uint8_t scale_mask = 7, kind = 0;
  int16_t priority = 0;
  uint16_t type = 0;
  std::string name;  // GBK, at most 254 bytes
};

struct Layer2 {
  std::vector<TextIn> texts;
};

std::string pack_layer0(const SdbMeshBlkId_t& blk, const Layer0& l);
std::string pack_layer1(const SdbMeshBlkId_t& blk, const Layer1& l);
std::string pack_layer2(const SdbMeshBlkId_t& blk, const Layer2& l);

// Reasons of a refused layer (the status of LnkTermSdb_UnPackMapData).
enum UnpackError {
  kUnpackOk = 0,
  kUnpackBadArgs = 1,
  kUnpackBadHead = 2,
  kUnpackWrongBlock = 3,
  kUnpackDuplicate = 4,
  kUnpackTruncated = 5,
  kUnpackBadCount = 6,
  kUnpackBadRange = 7,
  kUnpackBadPosition = 8,
  kUnpackBadValue = 9,
  kUnpackTrailing = 10,
  kUnpackNoMemory = 11,
};

// Unpacks one layer into an iterator (see LnkTermSdb_UnPackMapData).
int unpack_layer(const uint8_t* data, size_t size, const SdbMeshBlkId_t& blk, SdbMapIter_t* iter);
// Frees what unpacking allocated and zeroes the iterator.
void release_iter(SdbMapIter_t* iter);
// Unpacks the stored layers of a block (empty ones skipped) into a fresh
// iterator; on a refusal the iterator is released, *bad_layer names the
// layer and its status is returned.
int unpack_block(const SdbMeshBlkId_t& id, const std::vector<std::string>& layers, SdbMapIter_t* iter,
                 size_t* bad_layer);

}  // namespace sdb
