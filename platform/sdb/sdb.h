// The map database: scale steps and mesh levels, mesh ids and rectangles,
// map blocks with their roads, background records and texts, POI meshes,
// resources and glyphs, charging piles, course display data, road links,
// the user-data store, and the packing and unpacking of map layers that the
// link protocol carries between units.
//
// Conventions: every call returns 0 on success and non-zero when the data
// is not there or the input is refused, unless noted. Every record that a
// call lends is handed back exactly once through its release call.
//
// Where the data comes from (see README.md in this directory):
//  - WM_MAP_DATA_DIR names the data directory. It holds the region store
//    "<region>.mapdb" (one SQLite file per region, written by the
//    worldmap-mapdb tool) and the user-data store "userdata.bin".
//  - WM_MAP_REGION names the region to open (default: the first *.mapdb
//    file of the directory in name order that can be read; one that cannot
//    (no regular file, empty, damaged) is named on stderr and skipped).
//  - Without a region file that can be read the database serves the
//    built-in synthetic region (the same on every run).
//  - Without WM_MAP_DATA_DIR the directory is $HOME/.local/share/worldmap.
// sdb_open() may be called to choose a directory explicitly; otherwise the
// first call opens the database from the environment.
//
// Records holding an engine pointer keep a full pointer-sized slot; records
// the engine copies or lends by value keep their documented sizes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/sdb/sdb_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Map block records.

// Entry of a class table: the records of one class are first .. first+count-1.
typedef struct SdbClassRange_t {
  uint16_t first;
  uint16_t count;
} SdbClassRange_t;

enum {
  SDB_ROAD_CLASS_COUNT = 13,  // road classes 0 (most important) .. 12
  SDB_BG_CLASS_COUNT = 27,    // background kinds 0 .. 26
  SDB_BG_SUBWAY = 21,         // the subway line kind
};

// Road record flags (byte 7 of the record).
enum {
  SDB_RD_FLAG_NAMES = 0x01,         // the road has names
  SDB_RD_FLAG_LAMPS = 0x02,         // the road has traffic lamps
  SDB_RD_FLAG_TMC = 0x20,           // the road has a traffic id and traffic geometry
  SDB_RD_FLAG_TRIANGULATED = 0x40,  // set by the engine once triangulated
};

// Bit 2 of a shape attribute (the second byte of a road point, the only
// byte of a background point) marks a point converted to a model position.
enum { SDB_ATTR_CONVERTED = 0x04 };

// A road record.
typedef struct SdbRDRec_t {
  void* tri;                  // engine: array of 32 wdLineTriangleInfo_t*; null from the database
  uint16_t link_no;           // road index inside the block (the road of a LinkId_t)
  uint8_t road_class;         // 0 .. 12
  uint8_t flags;              // SDB_RD_FLAG_*
  uint8_t extra_steps : 2;    // further scale steps (geometry and names)
  uint8_t oneway : 1;
  uint8_t reserved_bits : 5;
  uint8_t lanes;              // lane count, 0 unknown
  uint16_t speed;             // speed limit in km/h, 0 unknown
  uint32_t shape_first : 18;  // drawn shape: first point and count
  uint32_t shape_count : 14;
  uint32_t name_first : 18;   // the range converted to model positions, also the name shape
  uint32_t name_count : 14;
} SdbRDRec_t;

// A background record (faces, lines, subway).
typedef struct SdbBgRec_t {
  void* tri;                     // engine: face record, or 16 line records for the subway kind
  uint64_t kind : 5;             // 0 .. 26
  uint64_t sub_kind : 5;         // 0 .. 31
  uint64_t scale_mask : 3;       // bit k: shown at the level's first step + k
  uint64_t closed : 1;           // the database's: a closed ring
  uint64_t triangulated : 1;     // set by the engine
  uint64_t first : 18;           // shape points
  uint64_t count : 14;
  uint64_t reserved : 17;
} SdbBgRec_t;

// Road data of a block. The named fields come first in this order; the rest
// is the database's own.
typedef struct SdbRoadData_t {
  uint32_t road_count;              // number of road records
  SdbRDRec_t* recs;
  GeoLocation_t* shape;
  uint8_t* attr;                    // 2 bytes per point
  SdbMdlPos_t* mdl;                 // one per point, written by the engine
  SdbClassRange_t cls[SDB_ROAD_CLASS_COUNT];
  uint32_t point_count;
  const struct SdbRoadExt_t* ext;   // per road: names, lamps, traffic id
  const char* names;                // name strings, 65-byte slots
  uint32_t name_count;
  uint32_t pos_count;
  struct SdbRoadNamePos_t* pos;     // placement entries (display states kept here)
  const uint8_t* lamps;             // lamp entries, 2 bytes each
  uint32_t lamp_count;
} SdbRoadData_t;

// Background data of a block.
typedef struct SdbBgData_t {
  SdbBgRec_t* recs;
  GeoLocation_t* shape;
  uint8_t* attr;                    // 1 byte per point
  SdbMdlPos_t* mdl;
  SdbClassRange_t cls[SDB_BG_CLASS_COUNT];
  uint32_t rec_count;
  uint32_t point_count;
} SdbBgData_t;

// The iterator of one map block, 552 bytes. The engine copies it by value
// into the lists it lends to a paint; all iteration state of the text calls
// lives in the record, so each copy iterates on its own. Everything the
// pointers reach stays in place until sdb_map_release of the original.
typedef struct SdbMapIter_t {
  SdbMeshBlkId_t blk;              // 0
  uint16_t layers;                 // 6: bit n set once layer n was unpacked
  uint16_t subway_first;           // 8: the subway records in the background records
  uint16_t subway_count;           // 10
  uint32_t text_next;              // 12: text cursor: next text to look at
  int16_t text_first_prio;         // 16
  int16_t text_end_prio;           // 18
  uint32_t text_last;              // 20: the text last delivered + 1, 0 none
  uint32_t snapshot;               // 24: count of sdb_map_snapshot_idx calls
  uint32_t reserved0;              // 28
  struct SdbTextData_t* text;      // 32: texts of the block (never null once loaded)
  void* store;                     // 40: the database's own block storage
  uint8_t reserved[488];           // 48
  SdbRoadData_t* road;             // 536: never null once loaded
  SdbBgData_t* bg;                 // 544: never null once loaded
} SdbMapIter_t;

// Display states of texts and road-name placements (bits 5-6 of a text's
// flags, bits 0-1 of byte 5 of a placement).
enum { SDB_DISP_NONE = 0, SDB_DISP_REJECTED = 2, SDB_DISP_SHOWN = 3 };

#pragma pack(push, 1)
// A text record as sdb_map_text_first/next deliver it, 269 bytes.
typedef struct SdbMapText_t {
  int32_t lon;
  int32_t lat;
  uint8_t flags;       // bits 0-2 scale mask, bits 5-6 display state
  uint8_t kind;        // 0 place, 1 POI, 2 district
  int16_t priority;    // 0 .. 2000, smaller first
  uint16_t type;       // label icon: POI icon resource number (0 none)
  char name[255];      // GBK, zero-terminated
} SdbMapText_t;

// One name of a road.
typedef struct SdbRoadName_t {
  int32_t is_number;   // non-zero: a road number
  char text[65];       // GBK, zero-terminated
} SdbRoadName_t;

// The names header of a road, 1108 bytes.
typedef struct SdbRoadNameHead_t {
  uint16_t count;        // bits 0-11: number of placement entries
  uint8_t primary;       // name index
  uint8_t secondary;     // name index, 0xff none
  SdbRoadName_t names[16];
} SdbRoadNameHead_t;

// A road-name placement entry, 6 bytes (see the accessors below).
typedef struct SdbRoadNamePos_t {
  uint8_t b[6];
} SdbRoadNamePos_t;

// The traffic id record of a road: inner id in bytes 4, 5 and the low 4 bits
// of byte 6.
typedef struct SdbTmcInid_t {
  uint32_t area;
  uint8_t inid[3];
  uint8_t reserved;
} SdbTmcInid_t;
#pragma pack(pop)

// Placement entry fields.
static inline uint32_t sdb_namepos_start(const SdbRoadNamePos_t* p) { return p->b[0] | ((p->b[1] & 0x3Fu) << 8); }
static inline uint32_t sdb_namepos_count(const SdbRoadNamePos_t* p) { return (uint32_t)(p->b[1] >> 6) | ((p->b[2] & 0x03u) << 2); }
static inline uint32_t sdb_namepos_f0(const SdbRoadNamePos_t* p) { return p->b[2] >> 2; }
static inline uint32_t sdb_namepos_f1(const SdbRoadNamePos_t* p) { return p->b[3] & 0x3Fu; }
static inline uint32_t sdb_namepos_scale(const SdbRoadNamePos_t* p) { return p->b[4] & 0x03u; }
static inline uint32_t sdb_namepos_dir(const SdbRoadNamePos_t* p) { return p->b[4] >> 2; }
static inline uint32_t sdb_namepos_state(const SdbRoadNamePos_t* p) { return p->b[5] & 0x03u; }
static inline uint32_t sdb_namepos_name(const SdbRoadNamePos_t* p) { return (p->b[5] >> 2) & 0x0Fu; }
static inline void sdb_namepos_set_state(SdbRoadNamePos_t* p, uint32_t s) { p->b[5] = (uint8_t)((p->b[5] & ~0x03u) | (s & 0x03u)); }
// The 20-bit inner id of a traffic id record.
static inline uint32_t sdb_tmc_inid(const SdbTmcInid_t* r) { return r->inid[0] | ((uint32_t)r->inid[1] << 8) | ((uint32_t)(r->inid[2] & 0x0F) << 16); }

// Per-road extension data (the database's own, reached through SdbRoadData_t).
typedef struct SdbRoadExt_t {
  uint32_t tmc_inid;      // 20-bit inner id, 0 none
  uint16_t name_idx[2];   // into the block's name strings, 0xffff none
  uint8_t name_is_number[2];
  uint16_t pos_count;     // placement entries
  uint32_t pos_first;     // into the block's placement entries
  uint32_t lamp_first;    // into the block's lamp entries (2 bytes each)
  uint16_t lamp_count;
  uint16_t reserved;
} SdbRoadExt_t;

// Texts of a block.
typedef struct SdbTextData_t {
  uint32_t count;
  SdbMapText_t* texts;     // display states are kept here
} SdbTextData_t;

// ---------------------------------------------------------------------------
// POI meshes.

#pragma pack(push, 2)
// A loaded POI mesh, 38 bytes.
typedef struct SdbPoiMeshIter_t {
  SdbPoiMeshId_t id;
  uint16_t reserved0;
  uint32_t handle;        // the database's, 0 none
  uint32_t count;         // POIs in the mesh
  uint8_t reserved[18];
} SdbPoiMeshIter_t;
#pragma pack(pop)

// Called for each POI of a mesh inside a rectangle; the result is ignored.
typedef int (*SdbPoiTravelCb_t)(void* ctx, const SdbPoiId_t* id, const GeoLocation_t* pos);

// ---------------------------------------------------------------------------
// Resources and glyphs.

#pragma pack(push, 1)
// Icon resource header (kinds 2 and 3, and the sky bitmaps); pixels follow,
// rows top first: format 3 = A8 + RGB565 little-endian, format 4 = B, G, R, A.
typedef struct BdbResIcon_t {
  uint16_t width;
  uint16_t height;
  uint16_t format;
  uint16_t hot_x;
  uint16_t hot_y;
} BdbResIcon_t;

// Glyph record header; ceil(width / 2) x rows bytes of 4-bit coverage follow
// (high nibble the left pixel, rows top first).
typedef struct SdbGlyph_t {
  int8_t x0;        // columns from the pen to the left column
  int8_t y0;        // rows from the baseline up to the top row
  int8_t advance;
  int8_t y1;        // the glyph's height (= rows)
  uint8_t width;
  uint8_t rows;
} SdbGlyph_t;

// A font set record, 42 bytes; byte 36 is its pixel size.
typedef struct SdbFontSet_t {
  char face[32];    // GBK face name
  uint8_t reserved0[4];
  uint8_t pixel_size;
  uint8_t bold;
  uint8_t reserved1[4];
} SdbFontSet_t;
#pragma pack(pop)

enum {
  SDB_ICON_FORMAT_A8_RGB565 = 3,
  SDB_ICON_FORMAT_BGRA = 4,
  SDB_RES_SKY_DAY = 0x030000A0,
  SDB_RES_SKY_NIGHT = 0x030000A1,
  SDB_FONTSET_COUNT = 16,
};

// ---------------------------------------------------------------------------
// Charging piles, links, courses.

#pragma pack(push, 1)
// Charging-pile detail, 761 bytes; the first four words as in SdbChangingPileSpl_t.
typedef struct SdbChargingPileDetail_t {
  uint32_t id;
  uint32_t kind;
  int32_t lon;
  int32_t lat;
  char name[128];       // GBK
  uint16_t fast;        // fast charging points
  uint16_t slow;        // slow charging points
  uint8_t reserved[613];
} SdbChargingPileDetail_t;
#pragma pack(pop)

// A road link as SDB_GetLink gives it.
typedef struct SdbLink_t {
  LinkId_t id;
  uint32_t length;      // metres
  uint8_t road_class;
  uint8_t flags;        // SDB_RD_FLAG_*
  uint16_t point_count;
} SdbLink_t;

// Course attributes, 92 bytes: byte 0 section count, from byte 8 the part
// point count of each section (the stand-in: one section, whose part points
// are the charging stations along the course, then its end point).
typedef struct SdbCusAttr_t {
  uint8_t sect_count;
  uint8_t reserved[7];
  uint16_t sect_points[42];
} SdbCusAttr_t;

// A point of a course section, 28 bytes.
typedef struct SdbCusSectPnt_t {
  uint16_t type;        // 4: charging station
  uint16_t reserved0;
  GeoLocation_t pos;
  uint32_t flags;       // top byte bit 0x20: the second pile icon
  uint8_t reserved[12];
} SdbCusSectPnt_t;

// The course display iterator of one level, 260 bytes.
typedef struct SdbCusDispIter_t {
  uint32_t course;
  uint8_t level;
  uint8_t option;
  uint16_t reserved0;
  uint32_t handle;      // the database's
  uint32_t next_piece;  // piece cursor
  uint32_t cut_point;   // with a cursor set: the course point the drawing starts at
  uint8_t reserved[220];
  GeoRect_t area;       // 240: the area covered; all zero: nothing held
  uint32_t valid;       // 256: cleared by the cache when building fails
} SdbCusDispIter_t;

// The link record of one course point, 8 bytes: byte 0 bit 2 highway
// entry, bit 3 highway exit; the 20-bit inner traffic id in bits 3-7 of
// byte 1, byte 2 and bits 0-6 of byte 3 (low to high); bit 7 of byte 3 the
// direction; bytes 4-7 the database's (road class, link number).
typedef struct SdbCusLink_t {
  uint8_t b[8];
} SdbCusLink_t;

static inline uint32_t sdb_cuslink_inid(const SdbCusLink_t* l) {
  return (uint32_t)(l->b[1] >> 3) | ((uint32_t)l->b[2] << 5) | ((uint32_t)(l->b[3] & 0x7F) << 13);
}
static inline uint32_t sdb_cuslink_dir(const SdbCusLink_t* l) { return l->b[3] >> 7; }
enum { SDB_CUSLINK_HWY_ENTRY = 0x04, SDB_CUSLINK_HWY_EXIT = 0x08 };
// A link record of an inner id (20 bits), direction (0/1) and byte-0 flags.
static inline SdbCusLink_t sdb_cuslink_make(uint32_t inid, uint32_t dir, uint8_t flags) {
  SdbCusLink_t l = {{0, 0, 0, 0, 0, 0, 0, 0}};
  l.b[0] = flags;
  l.b[1] = (uint8_t)((inid & 0x1F) << 3);
  l.b[2] = (uint8_t)((inid >> 5) & 0xFF);
  l.b[3] = (uint8_t)(((inid >> 13) & 0x7F) | ((dir & 1) << 7));
  return l;
}

// A world pixel the route layer stores for a course point on first use.
typedef struct SdbCusPix_t {
  int32_t x;
  int32_t y;
  int32_t converted;
} SdbCusPix_t;

// One piece of a course as sdb_cus_disp_first/next deliver it.
typedef struct SdbCusDispPiece_t {
  uint16_t count;          // points
  uint16_t reserved;
  GeoLocation_t* points;
  SdbCusPix_t* pix;        // parallel to points, written by the layer
  SdbCusLink_t* links;     // parallel to points; links[-1] is valid when start is set
  GeoLocation_t start;     // 0, 0: none
} SdbCusDispPiece_t;

// ---------------------------------------------------------------------------
// Calls.

// Opens the database on a data directory (null: from the environment) and
// the region store in it; an already open database is closed first.
int sdb_open(const char* data_dir);
void sdb_close(void);
// The data directory in use (opens from the environment when needed). The
// name stays valid for the life of the process, whatever is opened later.
const char* sdb_data_dir(void);

// Scale steps and mesh levels.
int sdb_get_scale_level(BDB_SCALE_en step, SDB_LEVEL_en* level);
int sdb_get_level_scale(SDB_LEVEL_en level, BDB_SCALE_en* first, BDB_SCALE_en* last);

// Mesh ids of a rectangle: the first id and the numbers of columns and rows.
// An all-zero rectangle gives none (non-zero result); counts are capped.
int sdb_get_mesh_id_list(SDB_LEVEL_en level, const GeoRect_t* rect, SdbMeshId_t* first, uint16_t* columns, uint16_t* rows);
int sdb_get_mesh_id(SDB_LEVEL_en level, const GeoLocation_t* pos, SdbMeshId_t* mesh);
// Level-0 ids wrap around the world (13-bit fields); they are resolved near
// the position of the latest sdb_get_mesh_id_list / sdb_get_mesh_id call.
int sdb_get_mesh_rect(const SdbMeshId_t* mesh, GeoRect_t* rect);
int sdb_get_map_range(GeoRect_t* rect);
// Distance in metres (great circle).
uint32_t sdb_calc_distance(const GeoLocation_t* a, const GeoLocation_t* b);
// Non-zero when segments {x0, y0, x1, y1} cross or touch.
int sdb_is_line_cross(const int a[4], const int b[4]);

// The blocks the store holds for a mesh, appended as SdbMeshBlkId_t (item
// size 6) in block order. 0 on success (also when there are none).
int sdb_get_mesh_blkid_list(const SdbMeshId_t* mesh, SdbList_t* list);

// Map blocks. kind is 4 (all layers).
int sdb_map_refer(const SdbMeshBlkId_t* blk, int32_t kind, SdbMapIter_t* iter);
int sdb_map_release(SdbMapIter_t* iter);
int sdb_map_snapshot_idx(SdbMapIter_t* iter);

// Texts of a block copy within [first_prio, end_prio), in priority order;
// 0 while a text was delivered.
int sdb_map_text_first(SdbMapIter_t* iter, SdbMapText_t* rec, int16_t first_prio, int16_t end_prio);
int sdb_map_text_next(SdbMapIter_t* iter, SdbMapText_t* rec);
// Sets the display state (2 or 3) of the text just delivered.
int sdb_map_text_set_flag1(SdbMapIter_t* iter, int32_t state);

// Road extras by road index of a block.
int sdb_map_road_get_name_ptr(SdbMapIter_t* iter, uint16_t road, SdbRoadNameHead_t* head, SdbRoadNamePos_t** entries);
int sdb_map_road_get_lamp(SdbMapIter_t* iter, uint16_t road, const uint8_t** lamps, int32_t* count);
int sdb_map_road_get_tmc_inid(SdbMapIter_t* iter, uint16_t road, SdbTmcInid_t* rec, int32_t* aux);
// Traffic state of an inner id (bits 0-19, bit 20 the direction): 0 when
// known; state & 3: 1 free, 2 slow, 3 jammed.
int sdb_tmc_road_get_by_inid(const uint32_t* key, uint16_t* state);
// Sets (state != 0) or forgets (0) a traffic state; for hosts and tests.
int sdb_tmc_set_state(uint32_t key, uint16_t state);
// No 3D buildings: always -1.
int sdb_bg_get_3d_building_model_data(const SdbMeshBlkId_t* blk, int32_t model, void* buf, int32_t size, int32_t* length);

// Link packing. The service side packs the layers of a block (each buffer
// carries its own release function; layer_count <= 3; flags 0). The
// terminal side unpacks one layer into the iterator of that block:
// iter_id is the 10-byte iterator id whose first 6 bytes are the block id;
// status (may be null) receives 0 or the reason of a refusal. Malformed
// input is refused with -1 and leaves the iterator as it was.
int LnkSvcSdb_PackMapData(const SdbMeshBlkId_t* blk, SdbBufPtr_t layers[3], int32_t* layer_count, uint32_t* flags);
int LnkTermSdb_UnPackMapData(const SdbBufPtr_t* buf, int32_t* status, int32_t kind, const void* iter_id, SdbMapIter_t* iter);

// POI meshes.
int sdb_poimsh_get_idlist(const GeoRect_t* rect, SdbList_t* list);
int sdb_poimsh_get_data(const SdbPoiMeshId_t* id, SdbPoiMeshIter_t* iter);
int sdb_poimsh_release_data(SdbPoiMeshIter_t* iter);
int sdb_poimsh_travel(const SdbPoiMeshIter_t* iter, const GeoRect_t* rect, SdbPoiTravelCb_t cb, void* ctx);

// Resources: lent until released.
int sdb_pdata_get_res(const BdbResId_t* id, void** data, int32_t* length);
int sdb_pdata_release_res(void** data);
// Glyph of key = (font set << 24) | code (16-bit GBK code with the lead byte
// in bits 0-7 and the trail byte in bits 8-15, as strings are split into
// codes, or the byte below 0x80); lent until released; aux receives the
// record length.
int sdb_pdata_get_font(const uint32_t* key, void** glyph, int32_t* aux);
int sdb_pdata_release_font(void** glyph);
// The font's kerning between two codes (keyed as for a glyph) in whole
// pixels at the font set's size, to be added to the left glyph's advance;
// 0 when the font gives none or either code has no glyph.
int sdb_pdata_get_kerning(uint8_t fontset, uint32_t left, uint32_t right);
int sdb_pdata_get_fontset(uint8_t fontset, void* record);
// The font set that best fits a size and face; always a valid font set.
int sdb_pdata_match_fontset(uint8_t width, uint8_t height, const char* face_gbk);
// Linear number of a frequently used character: always above 6839 (none).
uint16_t sdb_get_word_linear_no(uint16_t code);

// User data. area 2 holds the engine's settings. get: 0 when the value
// exists (buffer filled, at most size bytes). put: stores it; with
// flush != 0 it is on disk when the call returns.
int sdb_ud_single_get(int32_t area, const char* key, void* buffer, int32_t size);
int sdb_ud_single_put(int32_t area, const char* key, const void* buffer, int32_t size, int32_t flush);
// Non-zero when POIs are shown (setting "sdb_disp_poi", default shown).
int sdb_ud_has_disp_poi(void);
int sdb_ud_set_disp_poi(int32_t show);

// Road links.
int SDB_GetShapeNodeList(const LinkId_t* link, SdbList_t* list);
int SDB_GetLink(const LinkId_t* link, SdbLink_t* record);
uint32_t SDB_Link_GetLength(const SdbLink_t* record);

// Charging piles of a mesh (level 2), appended as SdbChangingPileSpl_t.
int sdb_get_charging_pile_list_by_mesh(const SdbMeshId_t* mesh, int32_t kind, SdbList_t* list);
int sdb_get_charging_pile_detail(uint32_t id, SdbChargingPileDetail_t* detail);

// Courses (routes). A host or test stores a course as a point list; the
// display calls cut it into pieces per level.
// sdb_cus_set_course gives point i the link record of inner traffic id
// (course * 64 + i / 4) & 0xFFFFF; sdb_cus_set_course_links takes the link
// record of each point (the link from it to the next point) from links.
// Both store 2 to 65535 points and return 0, else -1. An id names one
// course: display iterators built before the id is stored again keep
// showing the points they were built from (the engine caches them by id),
// so a new course takes a new id.
int sdb_cus_set_course(uint32_t course, const GeoLocation_t* points, int32_t count);
int sdb_cus_set_course_links(uint32_t course, const GeoLocation_t* points, const SdbCusLink_t* links, int32_t count);
int sdb_cus_clear_course(uint32_t course);
int SDB_CUS_GetCursor(const uint32_t* course, SdbCusCursor_t* cursor);
int SDB_CUS_GetAttr(const uint32_t* course, SdbCusAttr_t* attr);
int SDB_CUS_GetSectPartPnt(const uint32_t* course, uint8_t sect, uint16_t index, SdbCusSectPnt_t* point);
int sdb_cus_disp_refer(const uint32_t* course, uint8_t level, const GeoRect_t* rect, uint8_t option, SdbCusDispIter_t* iter);
int sdb_cus_disp_release(SdbCusDispIter_t* iter);
int sdb_cus_disp_set_cursor(SdbCusDispIter_t* iter, const SdbCusCursor_t* cursor);
int sdb_cus_disp_first(SdbCusDispIter_t* iter, SdbCusDispPiece_t* piece);
int sdb_cus_disp_next(SdbCusDispIter_t* iter, SdbCusDispPiece_t* piece);

#ifdef __cplusplus
}

static_assert(sizeof(SdbRDRec_t) == 24, "road record: widened pointer slot + 16 bytes");
static_assert(offsetof(SdbRDRec_t, flags) == 11, "road flags follow the pointer slot");
static_assert(sizeof(SdbBgRec_t) == 16, "background record: widened pointer slot + 8 bytes");
static_assert(sizeof(SdbMapIter_t) == 552, "SdbMapIter_t is 552 bytes");
static_assert(offsetof(SdbMapIter_t, road) == 536 && offsetof(SdbMapIter_t, bg) == 544,
              "road and background data are the last two slots");
static_assert(sizeof(SdbMapText_t) == 269, "text record is 269 bytes");
static_assert(sizeof(SdbRoadNameHead_t) == 1108, "road names header is 1108 bytes");
static_assert(sizeof(SdbRoadNamePos_t) == 6, "placement entry is 6 bytes");
static_assert(sizeof(SdbTmcInid_t) == 8, "traffic id record is 8 bytes");
static_assert(sizeof(SdbPoiMeshIter_t) == 38, "POI mesh iterator is 38 bytes");
static_assert(sizeof(BdbResIcon_t) == 10, "icon header is 10 bytes");
static_assert(sizeof(SdbGlyph_t) == 6, "glyph header is 6 bytes");
static_assert(sizeof(SdbFontSet_t) == 42 && offsetof(SdbFontSet_t, pixel_size) == 36, "font set record");
static_assert(sizeof(SdbChargingPileDetail_t) == 761, "pile detail is 761 bytes");
static_assert(sizeof(SdbCusAttr_t) == 92, "course attributes are 92 bytes");
static_assert(sizeof(SdbCusSectPnt_t) == 28, "course section point is 28 bytes");
static_assert(sizeof(SdbCusDispIter_t) == 260 && offsetof(SdbCusDispIter_t, area) == 240, "course display iterator");
static_assert(sizeof(SdbCusLink_t) == 8, "course link record is 8 bytes");
#endif
