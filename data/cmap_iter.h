// The iterator of one map block: the map database's block record, the
// layer buffers that arrive over the link, the model positions of the
// block's shape points, and the GL triangles of its roads, subway lines and
// background faces, built once per scale step ahead of drawing.
//
// Life of an iterator (worker thread unless noted):
//   CMapIter(...)             empty: mesh rectangle, zoom, origin and tile
//                             rectangles of the level's scale steps
//   set_layer_buf(buf, n)     (network blocks) hold layer n's packed buffer
//   mergeLayer()              unpack held layers in order 0, 1, 2; a refused
//                             layer is dropped and reported by
//                             take_failed_layers() so that it is asked again
//   updateShape()             model positions of the points not yet converted
//   make_triangle()           triangles of the records not yet triangulated
//   ... the paint reads hasData(), the accessors and the triangles (render
//       thread, possibly while the worker triangulates further records) ...
//   ~CMapIter()               frees every triangle, the record and buffers
//
// Model positions: world pixels at the iterator's zoom (the zoom of the
// level's first scale step) minus the origin tile, stored as 16-bit values
// over the map database's model position array. Roads round (+0.5, then
// truncate), background points truncate. A position outside 16 bits is
// clamped and the records that use it get no geometry.
//
// Engine-owned state: the triangles live in the iterator's own tables, one
// slot per record; the paint reads them through road_triangles(),
// subway_triangles() and face_triangles(). A slot is published with release
// ordering once everything it points to is complete (acquire loads on the
// reading side), so a reader sees null or finished geometry. The same
// pointer is mirrored into the record's pointer slot (read it with
// wd_record_tri()); what the map database left in that slot, in the
// records' triangulated flags or in the points' converted bits is never
// read: the iterator keeps its own flags.
//
// Triangle records (vertices are x, y float pairs):
//  - road: an array of 32 wdLineTriangleInfo_t pointers; entry s holds the
//    two strokes (edge, fill) at scale step s, entry 16 + s the traffic line;
//  - subway line: an array of 16 pointers, entry s per scale step;
//  - face: one wdFaceTriangleMng_t of triangle strips in model positions.
// Null entries mean nothing at that step.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "data/cdb_iter.h"
#include <worldmap/types.h>
#include <worldmap/clipper.h>
#include "geometry/polyline_maker.h"
#include "platform/sdb/sdb.h"

// One GL primitive (mode 4 triangles, 5 strip, 6 fan) as the layers read it.
typedef PolylineTriangle_t wdTriangleRec_t;

struct wdTriangles_t {
  int32_t count;
  PolylineTriangle_t* array;
};

// The triangles of one road or line at one scale step. Vertices are world
// pixels at `zoom` relative to the origin.
struct wdLineTriangleInfo_t {
  float zoom;
  uint32_t drawn;  // 0 when built; the road layer sets it
  int32_t origin_x;
  int32_t origin_y;
  wdTriangles_t stroke[2];
};

// The triangle strips (mode 5) of one background face, in model positions.
struct wdFaceTriangleMng_t {
  float zoom;
  int32_t origin_x;
  int32_t origin_y;
  int32_t count;
  PolylineTriangle_t* strips;
};

// Batched geometry of a block for the paint, built by the worker after
// the triangulation: the triangles of every road (or line, face) of one
// class and scale step and stroke, in record order, in two streams: the
// strip primitives joined into one triangle strip by degenerate triangles
// (each piece starting at an even vertex, so every triangle keeps its
// primitive's vertex order), and the triangle-list and fan primitives as
// one triangle list. A run of consecutive visible records is then one draw
// per stream. The two streams reorder triangles of one colour only, which
// the opaque, depth-free layers that use them cannot see.
//
// Vertices are x, y float pairs in one array per block and data kind (road
// or background); ranges count vertices from the start of that array.
struct wdBatchRange {
  uint32_t first;
  uint32_t count;  // 0: nothing
};

enum { WD_BATCH_STRIPS = 0, WD_BATCH_TRIANGLES = 1, WD_BATCH_STREAMS = 2 };

// One primitive of a line record, for the layers that test visibility per
// primitive (subway, traffic): its vertices in its stream and its bounds.
struct wdBatchPrim {
  wdBatchRange range;
  uint32_t ord;          // its place among the primitives of its stream in the group
  uint8_t stream;        // WD_BATCH_STRIPS or WD_BATCH_TRIANGLES
  uint8_t bounded;       // 0: no bounds (a vertex was not a number)
  float x0, y0, x1, y1;  // bounds of the primitive's vertices
  const PolylineTriangle_t* prim;
};

// One record (road, subway line, face or background line) of a group.
struct wdBatchItem {
  uint32_t record;                    // road or background record index
  const void* geometry;               // wdLineTriangleInfo_t* (lines) or wdFaceTriangleMng_t* (faces)
  int16_t x0, y0, x1, y1;             // bounds of the record's model positions
  uint8_t shaped;                     // bounds are valid (roads: 2 or more points in range; faces: 1 or more)
  uint8_t sub_kind;                   // background lines: the sub-kind; traffic lines: the road class
  uint8_t scale_mask;                 // background records: the record's scale mask
  wdBatchRange range[2][WD_BATCH_STREAMS];  // the record's vertices per stroke and stream
  uint32_t prim_first[2];             // its primitives in the group's prim list
  uint32_t prim_count[2];
};

// The records of one class (or kind) at one scale step.
struct wdBatchGroup {
  uint32_t item_count;
  const wdBatchItem* items;
  const wdBatchPrim* prims[2];        // per stroke, when the group keeps primitives
  uint32_t prim_total[2];
  uint8_t batched;                    // 0: a primitive the streams cannot carry; draw record by record
  uint8_t all_shaped;                 // every item has bounds (and there is one)
  uint8_t scale_mask_all;             // faces: the scale-mask bits every item's record has
  int16_t x0, y0, x1, y1;             // union of the items' bounds, when all_shaped
  wdBatchRange span[2][WD_BATCH_STREAMS];  // every item's vertices per stroke and stream, joiners included
};

enum {
  WD_BATCH_ROAD_CLASSES = 13,
  WD_BATCH_BG_KINDS = 27,
};

// All groups of a block's road data or background data. Published with
// release ordering once complete; replaced (the old set kept until the
// iterator goes) when further records are triangulated.
struct wdBlockBatches {
  uint64_t serial;                    // unique per set in the process (vertex buffer caches key on it)
  const void* data;                   // the SdbRoadData_t / SdbBgData_t it was built from
  uint32_t published;                 // geometry slots filled when it was built
  const float* verts;
  uint32_t vert_count;
  // Road data: per step of the level (index step - minimum step) and class.
  wdBatchGroup road[3][WD_BATCH_ROAD_CLASSES];
  // Road data: traffic lines per step, classes 0..12 then record order.
  wdBatchGroup traffic[3];
  // Background data: faces by kind (model positions), 1-pixel lines by
  // kind (model positions, repeated points dropped, line strips side by
  // side in the strip stream), subway lines per step.
  wdBatchGroup face[WD_BATCH_BG_KINDS];
  wdBatchGroup line[WD_BATCH_BG_KINDS];
  wdBatchGroup subway[3];
};

enum {
  WD_ROAD_TRI_ENTRIES = 32,    // per road: steps 0..15, traffic at 16 + step
  WD_TRAFFIC_TRI_FIRST = 16,
  WD_SUBWAY_TRI_ENTRIES = 16,  // per subway line: steps 0..15
  WD_ITER_LAYERS = 3,
  WD_ITER_MAX_STEPS = 3,       // scale steps of one level
};

class CMapIter;

// What the view borrows per block for one paint: the iterator and a copy of
// its record taken when the mesh was lent.
struct CMapPair_t {
  CMapIter* iter;
  SdbMapIter_t db_iter;
};

// Reads a record's pointer slot (acquire): null or finished geometry.
inline void* wd_record_tri(void* const* slot) { return __atomic_load_n(slot, __ATOMIC_ACQUIRE); }

class CMapIter : public CDBIter {
 public:
  CMapIter(DBIterType_en type, const DBIterID_un& id);
  ~CMapIter() override;

  // Sets the has-data flag; reports (soft assertion) a record with neither
  // road nor background data.
  void updateIter() override;

  SdbMapIter_t* get_db_iter() { return &db_iter_; }
  const SdbMapIter_t* get_db_iter() const { return &db_iter_; }
  void get_origin_tile(Location_t* out) const;
  void get_mesh_rect(GeoRect_t* out) const;
  // Zeroes out, then copies the rectangle of the step when it lies in the
  // level's range. Rectangles are world pixels at the step's zoom
  // (g_scaletable): top-left of (min lon, max lat), bottom-right of (max
  // lon, min lat).
  void get_tile_rect(BDB_SCALE_en step, Rect_t* out) const;
  float get_zoom() const { return zoom_; }
  float get_zoom(BDB_SCALE_en step) const;
  BDB_SCALE_en get_min_scale() const { return min_scale_; }
  BDB_SCALE_en get_max_scale() const { return max_scale_; }

  void setNetwork() { network_ = 1; }
  bool isNetwork() const { return network_ != 0; }

  // Layer buffers (layer 0..2). On a network iterator an empty buffer (no
  // data) releases the held one and clears the layer; a non-empty buffer is
  // kept when the layer holds none. In every other case (not a network
  // iterator, layer out of range, a buffer already held) the given buffer
  // is released at once. Returns 0 when the buffer was kept, else -1.
  int set_layer_buf(SdbBufPtr_t buf, int layer);
  // Copies the held buffer (empty when none); -1 for a bad layer.
  int get_layer_buf(SdbBufPtr_t& buf, int layer) const;
  // Unpacks the held layers, lowest first; a missing or refused layer stops
  // the higher ones. Each unpacked buffer is released. 1 when a layer was
  // unpacked, else 0.
  int mergeLayer();
  // Bit n: layer n was refused by the unpacker since the last call (its
  // buffer was released and the layer is neither held nor merged).
  uint32_t take_failed_layers();
  bool layer_merged(int layer) const { return layer >= 0 && layer < WD_ITER_LAYERS && merged_[layer]; }
  bool layer_present(int layer) const { return layer >= 0 && layer < WD_ITER_LAYERS && present_[layer]; }

  // Model positions of the background, then of the roads (their drawn and
  // converted ranges); only points not converted yet. Returns the number of
  // points converted.
  int updateShape();
  // When the iterator has data: roads, then faces, then subway lines. 0.
  int make_triangle();
  int make_rd_triangle();
  void _trace_triangles() const {}

  // Geometry for the paint (any thread): null when nothing is built (yet)
  // or the index is out of range.
  const wdLineTriangleInfo_t* const* road_triangles(uint32_t road) const;
  const wdLineTriangleInfo_t* const* subway_triangles(uint32_t bg_record) const;
  const wdFaceTriangleMng_t* face_triangles(uint32_t bg_record) const;
  // The batched geometry of the road / background data (any thread): null
  // until built, and null while records are triangulated after it was
  // built (the paint then draws record by record).
  const wdBlockBatches* road_batches() const;
  const wdBlockBatches* bg_batches() const;
  // Worker-side state of a record (tests, diagnostics).
  bool road_triangulated(uint32_t road) const;
  bool bg_triangulated(uint32_t bg_record) const;
  bool point_converted(bool road, uint32_t point) const;
  uint32_t clamped_points() const { return clamped_points_; }

  // The tile rectangle of a mesh rectangle at a scale step's zoom.
  static void tile_rect_at(const GeoRect_t& rect, BDB_SCALE_en step, Rect_t* out);

  struct GeoTable;  // per-record slots and flags (cmap_iter_impl.h)

 private:
  GeoTable* table_for(bool road);
  enum RangeState { kRangeReady, kRangeNotConverted, kRangeRefused };
  RangeState range_state(const GeoTable* t, uint32_t first, uint32_t count) const;
  void make_road_triangles(GeoTable* t);
  void make_face_triangles(GeoTable* t);
  void make_subway_triangles(GeoTable* t);
  wdLineTriangleInfo_t* build_line(const SdbMdlPos_t* mdl, uint32_t first, uint32_t count, int step,
                                   const int widths[2], const uint16_t patterns[2]);
  bool build_stroke(const std::vector<Point2D_t>& pts, int width, uint16_t pattern, wdTriangles_t* out);
  void publish(GeoTable* t, uint32_t index, void* geometry, void** record_slot);
  // Builds the batched geometry of a table when slots were filled since
  // the last build (cmap_iter_batch.cpp).
  void build_batches(GeoTable* t);

  // Storage of the road and subway line records (and face records): blocks
  // cut from chunks that live until destruction, so building and freeing a
  // block's thousands of records costs a few allocations. Worker thread
  // only; null when out of memory.
  void* geo_alloc(size_t bytes, bool zero, bool record = false);

  GeoRect_t mesh_rect_;
  GeoLocation_t origin_;
  SdbMapIter_t db_iter_;
  BDB_SCALE_en min_scale_ = 0;
  BDB_SCALE_en max_scale_ = 0;
  float zoom_ = 0;
  Location_t origin_tile_;
  Rect_t tile_rect_[WD_ITER_MAX_STEPS];
  // Per scale step of the level: its zoom, the scale factor from model
  // positions, and the origin in world pixels at that zoom.
  float step_zoom_[WD_ITER_MAX_STEPS];
  float step_ratio_[WD_ITER_MAX_STEPS];
  Location_t step_origin_[WD_ITER_MAX_STEPS];
  PolylineMaker* maker_ = nullptr;
  // Scratch of the triangulation (worker thread only).
  std::vector<Point2D_t>* scratch_pts_ = nullptr;
  std::vector<Point2D_t>* scratch_run_ = nullptr;
  std::vector<float>* scratch_verts_ = nullptr;
  std::vector<int32_t>* scratch_prims_ = nullptr;
  std::vector<gpc_point>* scratch_poly_ = nullptr;  // {mode, count, first float} per primitive
  SdbBufPtr_t layer_buf_[WD_ITER_LAYERS];
  uint8_t network_ = 0;
  int32_t merged_[WD_ITER_LAYERS] = {0, 0, 0};
  int32_t present_[WD_ITER_LAYERS] = {0, 0, 0};
  uint32_t failed_layers_ = 0;
  uint32_t clamped_points_ = 0;
  // Engine geometry: the tables of the current road and background data
  // (published with release ordering), and tables of data the record no
  // longer points to, kept until destruction.
  std::atomic<GeoTable*> road_table_{nullptr};
  std::atomic<GeoTable*> bg_table_{nullptr};
  std::vector<GeoTable*> retired_;
  std::vector<void*> geo_chunks_;
  std::vector<void*> batch_blocks_;  // batch sets and their arrays, freed at destruction
  char* vert_next_ = nullptr;  // vertex blocks and the rest
  size_t vert_left_ = 0;
  char* rec_next_ = nullptr;   // line records
  size_t rec_left_ = 0;
};
