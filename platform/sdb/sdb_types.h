// Basic position and rectangle records shared by the map database and the
// engine. Geographic values are in 1/2560 arc-second (degrees = v / 3600 / 2560).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The map database's position, rectangle, POI and road link records and its
// scale step, which the host's interface shares with the map database
// (the same definitions, under one guard, in both headers).
#ifndef WM_SHARED_MAP_RECORDS
#define WM_SHARED_MAP_RECORDS
typedef struct GeoLocation_t {
  int32_t lon;  // 1/2560 arc-second
  int32_t lat;
} GeoLocation_t;

// All zero means empty.
typedef struct GeoRect_t {
  int32_t min_lon;
  int32_t min_lat;
  int32_t max_lon;
  int32_t max_lat;
} GeoRect_t;

// A POI id: two 32-bit words (4-byte aligned, so it packs at offset 364 of
// the host's pick-up record).
typedef struct SdbPoiId_t {
  uint32_t words[2];
} SdbPoiId_t;

// A road link id: the 32-bit word is the raw mesh id of the link's block,
// then the road's index in the block (bit 15: direction, not compared) and
// the block number.
typedef struct LinkId_t {
  uint32_t mesh;
  uint16_t road;
  uint16_t blk;
} LinkId_t;

typedef int32_t BDB_SCALE_en;
#endif  // WM_SHARED_MAP_RECORDS

// A course cursor of the map database (route drawing), 92 bytes; word 0 is
// the course id, the rest belongs to the map database.
typedef struct SdbCusCursor_t {
  uint32_t course_id;
  uint8_t data[88];
} SdbCusCursor_t;


// Scale steps (0 most detailed .. 15) and mesh levels (0 .. 6) travel as
// plain 32-bit integers; the map database converts between them.
typedef int32_t SDB_LEVEL_en;
enum { BDB_SCALE_COUNT = 16, SDB_LEVEL_COUNT = 7 };

// A map mesh id, 32 bits, little-endian: bits 0-2 level, 3-5 sub-index
// (carried, never compared), 6-18 column x, 19-31 row y. x and y wrap
// within their 13 bits.
typedef struct SdbMeshId_t {
  uint32_t level : 3;
  uint32_t sub : 3;
  uint32_t x : 13;
  uint32_t y : 13;
} SdbMeshId_t;

// A block of a mesh; 6 bytes packed, as in the lists of the map database.
#pragma pack(push, 1)
typedef struct SdbMeshBlkId_t {
  SdbMeshId_t mesh;
  uint16_t blk;
} SdbMeshBlkId_t;
#pragma pack(pop)

// A POI mesh id, 10 bytes, copied whole. Only the first three words are
// compared: level (unsigned) first, then x, then y (both signed).
typedef struct SdbPoiMeshId_t {
  int16_t x;
  int16_t y;
  uint16_t level;
  uint8_t reserved[4];
} SdbPoiMeshId_t;

// A resource id: kind in bits 24-31 (2 POI icon, 3 map icon, 4 theme
// data), number in bits 0-23.
typedef uint32_t BdbResId_t;
enum { BDB_RES_POI_ICON = 2, BDB_RES_MAP_ICON = 3, BDB_RES_THEME = 4 };

// A model position: world pixels at a block's zoom minus its origin tile.
typedef struct SdbMdlPos_t {
  int16_t x;
  int16_t y;
} SdbMdlPos_t;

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

// The map database's output list: a caller's container and the callbacks
// through which the callee reads and fills it. Count and item size return
// those values; the others return 0, or -1 for an index out of range.
typedef struct SdbList_t {
  void* container;
  int32_t (*get_count)(void* container);
  int32_t (*get_at)(void* container, int32_t index, void* out);
  int32_t (*put_at)(void* container, int32_t index, const void* in);
  int32_t (*insert_at)(void* container, int32_t index, const void* in);
  int32_t (*push_back)(void* container, const void* in);
  int32_t (*remove_at)(void* container, int32_t index, void* out);
  int32_t (*get_item_size)(void* container);
  int32_t (*clear)(void* container);
} SdbList_t;

// A charging pile: id (top byte flags, 0x20 the alternative icon), a second
// word, and its position (longitude and latitude from the map database).
typedef struct SdbChangingPileSpl_t {
  uint32_t id;
  uint32_t kind;
  int32_t x;
  int32_t y;
} SdbChangingPileSpl_t;

// A traffic camera of a camera traversal: a 32-bit value and the position
// (longitude and latitude from the map database). The engine reads no more
// of the record than these three words.
typedef struct tagEEye_t {
  uint32_t value;
  int32_t x;
  int32_t y;
} tagEEye_t;

#ifdef __cplusplus
}

static_assert(sizeof(SdbMeshId_t) == 4, "SdbMeshId_t is one 32-bit word");
static_assert(sizeof(SdbMeshBlkId_t) == 6, "SdbMeshBlkId_t packs into 6 bytes");
static_assert(sizeof(SdbPoiMeshId_t) == 10, "SdbPoiMeshId_t is 10 bytes");
static_assert(sizeof(LinkId_t) == 8, "LinkId_t is 8 bytes");
static_assert(sizeof(SdbMdlPos_t) == 4, "SdbMdlPos_t is two 16-bit values");
static_assert(sizeof(SdbChangingPileSpl_t) == 16, "SdbChangingPileSpl_t is 16 bytes");
static_assert(sizeof(SdbList_t) == 9 * sizeof(void*), "SdbList_t is a container and eight callbacks");
static_assert(sizeof(SdbPoiId_t) == 8, "SdbPoiId_t is 8 bytes, 4-byte aligned");
static_assert(sizeof(SdbCusCursor_t) == 92, "SdbCusCursor_t is 92 bytes");
static_assert(sizeof(GeoLocation_t) == 8, "GeoLocation_t is two 32-bit words");
static_assert(sizeof(GeoRect_t) == 16, "GeoRect_t is four 32-bit words");
#endif
