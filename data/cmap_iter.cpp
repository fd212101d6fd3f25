// The iterator of one map block: construction, layer buffers and merge,
// model positions, engine tables, accessors and destruction. The
// triangulation is in cmap_iter_triangulate.cpp.
#include "data/cmap_iter.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "data/cmap_iter_impl.h"
#include "ground/map_utils.h"

using wd_iter_detail::WorldPx;

namespace {

// Clears all three fields after freeing, so a second call on the same buffer does nothing. Data
// without a free function is merely forgotten.
void release_buf(SdbBufPtr_t* b) {
  if (b->data && b->free_func) b->free_func(b->data, b->size);
  b->data = nullptr;
  b->size = 0;
  b->free_func = nullptr;
}

bool empty_buf(const SdbBufPtr_t& b) { return b.data == nullptr && b.size == 0; }

// Sets the flag but never resets it, so one flag can collect the result for both x and y of a
// point.
int16_t clamp16(int64_t v, bool* clamped) {
  if (v > INT16_MAX) {
    *clamped = true;
    return INT16_MAX;
  }
  if (v < INT16_MIN) {
    *clamped = true;
    return INT16_MIN;
  }
  return (int16_t)v;
}

void free_table(CMapIter::GeoTable* t) {
  if (!t) return;
  // Line records, their arrays and face records live in the iterator's
  // chunks; only the face strips are blocks of their own.
  for (uint32_t i = 0; i < t->rec_count && !t->road; ++i) {
    // The kind decides what the slot points to: a subway slot holds line records, and casting it
    // to a face record would read the wrong structure.
    void* p = t->slot[i].load(std::memory_order_relaxed);
    if (p && t->kind[i] != SDB_BG_SUBWAY) wd_iter_detail::free_face_strips(static_cast<wdFaceTriangleMng_t*>(p));
  }
  delete t;
}

// Conversion state of one updateShape call.
struct Converter {
  explicit Converter(float zoom, Location_t o) : w(zoom), ys(w), origin(o) {}
  // ys is constructed from w, and members are initialised in declaration order, so w has to stay
  // declared before ys.
  WorldPx w;
  wd_iter_detail::LatSeries ys;
  Location_t origin;
  uint32_t clamped = 0;
};

// Converts the points of one record's range not converted yet; returns how
// many it converted.
uint32_t convert_points(Converter& cv, CMapIter::GeoTable* t, const GeoLocation_t* shape, SdbMdlPos_t* mdl,
                        uint8_t* attr, uint32_t attr_stride, uint32_t first, uint32_t count, bool round) {
  using GeoTable = CMapIter::GeoTable;
  if (first >= t->point_count) return 0;
  // Cutting by subtraction cannot overflow as first + count could. With 100 points, first 90 and
  // count 20, the count becomes 10.
  if (count > t->point_count - first) count = t->point_count - first;
  uint32_t done = 0;
  // The cast to integer drops the fraction. With origin 100000, a world x of 100300.7 gives 300
  // without rounding and 301 with it.
  const double add = round ? 0.5 : 0.0;
  // The stores below go through byte pointers, which may alias anything:
  // keep every constant of the loop in a local.
  uint8_t* const pt = t->pt.get();
  const int64_t ox = cv.origin.x, oy = cv.origin.y;
  const int64_t lon_lo = -180 * WorldPx::kUnitsPerDegree, lon_hi = 180 * WorldPx::kUnitsPerDegree;
  // A longitude of exactly 180 degrees would land on the right edge of the world, so x is pulled
  // back to x_cap. With n equal to 4 the edge is 1024 and the cap 1021.44.
  const double sx = cv.w.sx(), x_top = cv.w.n() * 256.0, x_cap = (cv.w.n() - 0.01) * 256.0;
  const double lon_off = 180.0 * (double)WorldPx::kUnitsPerDegree;
  wd_iter_detail::LatSeries::Window win = cv.ys.window();
  uint32_t clamped_here = 0;
  int32_t last_lat = 0;
  double last_y = 0;
  bool have_y = false;
  const uint32_t end = first + count;
  for (uint32_t i = first; i < end; ++i) {
    // Points shared by several ranges are converted once, and a repeated pass costs only the flag
    // test.
    if (pt[i] & GeoTable::kConverted) continue;
    const GeoLocation_t g = shape[i];
    // Streets often keep a latitude for several points.
    if (!have_y || g.lat != last_lat) {
      // The window is a local copy that answers for latitudes it covers. On a miss the series
      // computes the value itself, and the copy is fetched again to serve the following points.
      if (!win.y_in(g.lat, &last_y)) {
        last_y = cv.ys.y(g.lat);
        win = cv.ys.window();
      }
      last_lat = g.lat;
      have_y = true;
    }
    double wx;
    if (g.lon > lon_lo && g.lon <= lon_hi) {
      wx = ((double)g.lon + lon_off) * sx;
      if (wx >= x_top) wx = x_cap;
    } else {
      wx = cv.w.x(g.lon);
    }
    // Taking off the block's origin keeps the values small enough for 16 bits; a point too far
    // from it is clamped and flagged.
    int64_t px = (int64_t)(wx + add) - ox;
    int64_t py = (int64_t)(last_y + add) - oy;
    bool clamped = false;
    const int16_t mx = clamp16(px, &clamped);
    const int16_t my = clamp16(py, &clamped);
    mdl[i].x = mx;
    mdl[i].y = my;
    uint8_t f = GeoTable::kConverted;
    if (clamped) {
      // The flag stays with the point, and range_state later refuses any range containing it, so
      // geometry is not built from a position that was cut off.
      f |= GeoTable::kClamped;
      ++clamped_here;
    }
    pt[i] = f;
    // The mark goes into the last attribute byte of the point: for point 3 that is byte 7 with
    // stride 2 and byte 3 with stride 1.
    if (attr) attr[(size_t)i * attr_stride + (attr_stride - 1)] |= SDB_ATTR_CONVERTED;
    ++done;
  }
  cv.clamped += clamped_here;
  return done;
}

}  // namespace

namespace wd_iter_detail {

// Frees the strip data only. The face record itself lies in a chunk and must still be valid here.
void free_face_strips(wdFaceTriangleMng_t* face) {
  if (!face) return;
  for (int32_t i = 0; i < face->count; ++i) free(face->strips[i].data);
}

}  // namespace wd_iter_detail

// ---------------------------------------------------------------------------
// Construction and destruction.

CMapIter::CMapIter(DBIterType_en type, const DBIterID_un& id) : CDBIter(type, id) {
  memset(&mesh_rect_, 0, sizeof mesh_rect_);
  memset(&db_iter_, 0, sizeof db_iter_);
  memset(tile_rect_, 0, sizeof tile_rect_);
  memset(layer_buf_, 0, sizeof layer_buf_);
  memset(step_origin_, 0, sizeof step_origin_);
  origin_tile_ = {0, 0};

  BDB_SCALE_en lo = 0, hi = 0;
  // If the level's steps cannot be read, the block falls back to step 0 alone.
  if (sdb_get_level_scale((SDB_LEVEL_en)id.blk.mesh.level, &lo, &hi) != 0) lo = hi = 0;
  // A level spans at most three consecutive steps of 0..15.
  if (lo < 0 || lo >= BDB_SCALE_COUNT) lo = 0;
  if (hi < lo) hi = lo;
  // For lo 14 and hi 20 this gives 16, and the next line cuts it to 15, leaving two steps.
  if (hi > lo + WD_ITER_MAX_STEPS - 1) hi = lo + WD_ITER_MAX_STEPS - 1;
  if (hi >= BDB_SCALE_COUNT) hi = BDB_SCALE_COUNT - 1;
  min_scale_ = lo;
  max_scale_ = hi;

  SdbMeshId_t mesh = id.blk.mesh;
  if (sdb_get_mesh_rect(&mesh, &mesh_rect_) != 0) memset(&mesh_rect_, 0, sizeof mesh_rect_);
  // The origin is the north-west corner, so x grows eastward and y southward from it in model
  // positions.
  origin_.lon = mesh_rect_.min_lon;
  origin_.lat = mesh_rect_.max_lat;

  MapUtils mu;
  zoom_ = (float)mu.scaleToZoom(min_scale_);
  origin_tile_ = WorldPx(zoom_).round(origin_);
  for (int i = 0; i < WD_ITER_MAX_STEPS; ++i) {
    BDB_SCALE_en s = min_scale_ + i;
    if (s > max_scale_) {
      // Slots beyond the last step get the base zoom and ratio 1, so they hold usable values
      // although their origin and rectangle stay zero.
      step_zoom_[i] = zoom_;
      step_ratio_[i] = 1.0f;
      continue;
    }
    float zs = (float)mu.scaleToZoom(s);
    step_zoom_[i] = zs;
    // Scale of this step relative to the block's lowest step, at whose zoom the model positions
    // are computed; the first slot therefore holds 1.
    step_ratio_[i] = (float)(mu.getPowZoom(zs) / mu.getPowZoom(zoom_));
    step_origin_[i] = WorldPx(zs).round(origin_);
    tile_rect_at(mesh_rect_, s, &tile_rect_[i]);
  }

  maker_ = new PolylineMaker();
  scratch_pts_ = new std::vector<Point2D_t>();
  scratch_run_ = new std::vector<Point2D_t>();
  scratch_verts_ = new std::vector<float>();
  scratch_prims_ = new std::vector<int32_t>();
  scratch_poly_ = new std::vector<gpc_point>();
}

CMapIter::~CMapIter() {
  // The tables go first, because freeing face strips reads face records that live in the chunks
  // freed further down.
  free_table(road_table_.exchange(nullptr));
  free_table(bg_table_.exchange(nullptr));
  for (GeoTable* t : retired_) free_table(t);
  retired_.clear();
  // The record is released even if updateIter was never called, as long as one of its pointers
  // shows that something was filled in.
  if (hasData() || db_iter_.store || db_iter_.road || db_iter_.bg || db_iter_.text) sdb_map_release(&db_iter_);
  for (void* c : geo_chunks_) free(c);
  geo_chunks_.clear();
  for (void* c : batch_blocks_) free(c);
  batch_blocks_.clear();
  delete maker_;
  delete scratch_pts_;
  delete scratch_run_;
  delete scratch_verts_;
  delete scratch_prims_;
  delete scratch_poly_;
  // Layers that were stored but never merged are still owned here.
  for (SdbBufPtr_t& b : layer_buf_) release_buf(&b);
}

void CMapIter::updateIter() {
  CDBIter::updateIter();
  // One of roads or background must be there; a record with text alone fails the assertion.
  bs_assert(db_iter_.road != nullptr || db_iter_.bg != nullptr);
}

// ---------------------------------------------------------------------------
// Geometry of the block.

void CMapIter::tile_rect_at(const GeoRect_t& rect, BDB_SCALE_en step, Rect_t* out) {
  if (!out) return;
  WorldPx w((float)MapUtils().scaleToZoom(step));
  GeoLocation_t tl = {rect.min_lon, rect.max_lat};
  GeoLocation_t br = {rect.max_lon, rect.min_lat};
  Location_t a = w.round(tl), b = w.round(br);
  out->x0 = a.x;
  out->y0 = a.y;
  out->x1 = b.x;
  out->y1 = b.y;
}

void CMapIter::get_origin_tile(Location_t* out) const {
  if (out) *out = origin_tile_;
}

void CMapIter::get_mesh_rect(GeoRect_t* out) const {
  if (out) *out = mesh_rect_;
}

void CMapIter::get_tile_rect(BDB_SCALE_en step, Rect_t* out) const {
  if (!out) return;
  // A step outside the block's range yields an all-zero rectangle, not the nearest step's.
  memset(out, 0, sizeof *out);
  if (step >= min_scale_ && step <= max_scale_) *out = tile_rect_[step - min_scale_];
}

float CMapIter::get_zoom(BDB_SCALE_en step) const { return (float)MapUtils().scaleToZoom(step); }

// ---------------------------------------------------------------------------
// Layer buffers and merge.

int CMapIter::set_layer_buf(SdbBufPtr_t buf, int layer) {
  // Ownership passes in on every path: the buffer is either kept or released, so the caller must
  // not free it after a -1. An empty buffer clears the slot. A filled one is refused while an
  // earlier one still waits to be merged, or when the iterator is not a network one.
  if (network_ && layer >= 0 && layer < WD_ITER_LAYERS) {
    if (empty_buf(buf)) {
      release_buf(&layer_buf_[layer]);
      layer_buf_[layer] = buf;
      present_[layer] = 0;
      return 0;
    }
    if (!present_[layer]) {
      layer_buf_[layer] = buf;
      present_[layer] = 1;
      return 0;
    }
  }
  release_buf(&buf);
  return -1;
}

int CMapIter::get_layer_buf(SdbBufPtr_t& buf, int layer) const {
  if (layer < 0 || layer >= WD_ITER_LAYERS) {
    memset(&buf, 0, sizeof buf);
    return -1;
  }
  // This copies the pointers, not the bytes. The iterator keeps ownership, so the caller must not
  // free the data and must drop it before the layer is merged or cleared.
  buf = layer_buf_[layer];
  return 0;
}

// Layers are merged strictly from the lowest upward. With layer 0 merged and only layer 2 present
// the call returns 0; once layer 1 arrives, one call merges both.
int CMapIter::mergeLayer() {
  int merged_any = 0;
  for (int pass = 0; pass < WD_ITER_LAYERS; ++pass) {
    int layer = 0;
    while (layer < WD_ITER_LAYERS && merged_[layer]) ++layer;
    // A missing lower layer holds back the higher ones.
    if (layer == WD_ITER_LAYERS || !present_[layer]) break;
    int32_t status = 0;
    int r = LnkTermSdb_UnPackMapData(&layer_buf_[layer], &status, 4, &id_, &db_iter_);
    // The buffer is spent whether or not the merge succeeded. Resetting the present mark lets
    // set_layer_buf accept a new one after a refusal.
    release_buf(&layer_buf_[layer]);
    present_[layer] = 0;
    if (r != 0) {
      // Refused: the record is as it was; the layer must be asked for again.
      failed_layers_ |= 1u << layer;
      break;
    }
    merged_[layer] = 1;
    updateIter();
    merged_any = 1;
  }
  return merged_any;
}

uint32_t CMapIter::take_failed_layers() {
  // Reading empties the set, so each refusal is handed out once.
  uint32_t f = failed_layers_;
  failed_layers_ = 0;
  return f;
}

// ---------------------------------------------------------------------------
// Engine tables.

CMapIter::GeoTable* CMapIter::table_for(bool road) {
  std::atomic<GeoTable*>& cur = road ? road_table_ : bg_table_;
  GeoTable* t = cur.load(std::memory_order_relaxed);
  const void* data = road ? (const void*)db_iter_.road : (const void*)db_iter_.bg;
  if (!data) return nullptr;
  // The table belongs to one data block, recognised by its address. When the record's pointer has
  // moved, a new table with all flags at zero is built, and points and records are processed
  // afresh.
  if (t && t->data == data) return t;

  uint32_t recs = road ? db_iter_.road->road_count : db_iter_.bg->rec_count;
  uint32_t pts = road ? db_iter_.road->point_count : db_iter_.bg->point_count;
  GeoTable* n = new (std::nothrow) GeoTable();
  if (!n) return nullptr;
  n->data = data;
  n->road = road;
  n->rec_count = recs;
  n->point_count = pts;
  n->slot.reset(new (std::nothrow) std::atomic<void*>[recs ? recs : 1]);
  n->kind.reset(new (std::nothrow) uint8_t[recs ? recs : 1]());
  n->done.reset(new (std::nothrow) uint8_t[recs ? recs : 1]());
  n->pt.reset(new (std::nothrow) uint8_t[pts ? pts : 1]());
  if (!n->slot || !n->kind || !n->done || !n->pt) {
    // On a partial failure nothing has been published yet, and the current table stays in use.
    delete n;
    return nullptr;
  }
  // A plain new of atomics need not initialise them, so each slot is set to null before a reader
  // can see the table.
  for (uint32_t i = 0; i < recs; ++i) n->slot[i].store(nullptr, std::memory_order_relaxed);
  // What the database left in the records' pointer slots is not ours.
  if (road) {
    for (uint32_t i = 0; i < recs && db_iter_.road->recs; ++i)
      __atomic_store_n(&db_iter_.road->recs[i].tri, nullptr, __ATOMIC_RELEASE);
  } else {
    for (uint32_t i = 0; i < recs && db_iter_.bg->recs; ++i)
      __atomic_store_n(&db_iter_.bg->recs[i].tri, nullptr, __ATOMIC_RELEASE);
  }
  // The old table's geometry may still be read through an older copy of
  // the record: keep it until destruction.
  if (t) retired_.push_back(t);
  // Pairs with the acquiring loads in the accessors: a reader that sees the new table also sees
  // its filled arrays and counts.
  cur.store(n, std::memory_order_release);
  return n;
}

void* CMapIter::geo_alloc(size_t bytes, bool zero, bool record) {
  enum : size_t { kChunk = 64 * 1024, kOwnChunk = 16 * 1024, kAlign = 16 };
  // Line records come from chunks of their own, so that the records the
  // paint walks (and whose drawn words it writes) lie side by side.
  char*& next = record ? rec_next_ : vert_next_;
  size_t& left = record ? rec_left_ : vert_left_;
  // Rounds up to a multiple of 16: 20 bytes become 32. A request for 0 bytes still takes 16, so it
  // gets an address of its own.
  bytes = (bytes + kAlign - 1) & ~(size_t)(kAlign - 1);
  if (bytes == 0) bytes = kAlign;
  char* p;
  try {
    // Room for the pointer is reserved before malloc, so the later push_back cannot throw and lose
    // the new chunk.
    geo_chunks_.reserve(geo_chunks_.size() + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (bytes > kOwnChunk) {
    // A large record gets a chunk of its own; the current one stays open.
    p = static_cast<char*>(malloc(bytes));
    if (!p) return nullptr;
    geo_chunks_.push_back(p);
  } else {
    // The rest of the old chunk is abandoned, less than 16 KB since larger requests do not come
    // here. The chunk itself stays listed and is freed at destruction.
    if (bytes > left) {
      char* c = static_cast<char*>(malloc(kChunk));
      if (!c) return nullptr;
      geo_chunks_.push_back(c);
      next = c;
      left = kChunk;
    }
    p = next;
    next += bytes;
    left -= bytes;
  }
  if (zero) memset(p, 0, bytes);
  return p;
}

void CMapIter::publish(GeoTable* t, uint32_t index, void* geometry, void** record_slot) {
  // The geometry must be complete before this call, because a reader may follow the pointer at
  // once. The count is raised last, which makes batches built for the earlier count stale.
  t->slot[index].store(geometry, std::memory_order_release);
  if (record_slot) __atomic_store_n(record_slot, geometry, __ATOMIC_RELEASE);
  t->published.fetch_add(1, std::memory_order_release);
}

namespace {

const wdBlockBatches* current_batches(const CMapIter::GeoTable* t) {
  if (!t) return nullptr;
  const wdBlockBatches* b = t->batches.load(std::memory_order_acquire);
  // Batches are valid only for the number of records they were built from: built at 12 and read at
  // 13, they are withheld.
  if (!b || b->published != t->published.load(std::memory_order_acquire)) return nullptr;
  return b;
}

}  // namespace

const wdBlockBatches* CMapIter::road_batches() const {
  return current_batches(road_table_.load(std::memory_order_acquire));
}

const wdBlockBatches* CMapIter::bg_batches() const {
  return current_batches(bg_table_.load(std::memory_order_acquire));
}

const wdLineTriangleInfo_t* const* CMapIter::road_triangles(uint32_t road) const {
  const GeoTable* t = road_table_.load(std::memory_order_acquire);
  if (!t || road >= t->rec_count) return nullptr;
  // Null also stands for a road whose geometry has not been published.
  return static_cast<const wdLineTriangleInfo_t* const*>(t->slot[road].load(std::memory_order_acquire));
}

const wdLineTriangleInfo_t* const* CMapIter::subway_triangles(uint32_t bg_record) const {
  const GeoTable* t = bg_table_.load(std::memory_order_acquire);
  if (!t || bg_record >= t->rec_count) return nullptr;
  void* p = t->slot[bg_record].load(std::memory_order_acquire);
  // The kind is a plain byte, looked at only after the acquiring load found a pointer, so it has
  // to be written before publish.
  if (!p || t->kind[bg_record] != SDB_BG_SUBWAY) return nullptr;
  return static_cast<const wdLineTriangleInfo_t* const*>(p);
}

const wdFaceTriangleMng_t* CMapIter::face_triangles(uint32_t bg_record) const {
  const GeoTable* t = bg_table_.load(std::memory_order_acquire);
  if (!t || bg_record >= t->rec_count) return nullptr;
  void* p = t->slot[bg_record].load(std::memory_order_acquire);
  // The reverse test of subway_triangles: for one record at most one of the two accessors returns
  // a pointer.
  if (!p || t->kind[bg_record] == SDB_BG_SUBWAY) return nullptr;
  return static_cast<const wdFaceTriangleMng_t*>(p);
}

bool CMapIter::road_triangulated(uint32_t road) const {
  const GeoTable* t = road_table_.load(std::memory_order_acquire);
  return t && road < t->rec_count && t->done[road];
}

bool CMapIter::bg_triangulated(uint32_t bg_record) const {
  const GeoTable* t = bg_table_.load(std::memory_order_acquire);
  return t && bg_record < t->rec_count && t->done[bg_record];
}

bool CMapIter::point_converted(bool road, uint32_t point) const {
  const GeoTable* t = (road ? road_table_ : bg_table_).load(std::memory_order_acquire);
  // A clamped point counts as converted too.
  return t && point < t->point_count && (t->pt[point] & GeoTable::kConverted);
}

// ---------------------------------------------------------------------------
// Model positions.

CMapIter::RangeState CMapIter::range_state(const GeoTable* t, uint32_t first, uint32_t count) const {
  // The subtraction avoids an overflowing sum. A range past the end is refused for good, whereas
  // an unconverted one may become ready after updateShape; an empty range inside the bounds is
  // ready.
  if (first > t->point_count || count > t->point_count - first) return kRangeRefused;
  for (uint32_t i = first; i < first + count; ++i) {
    uint8_t f = t->pt[i];
    if (!(f & GeoTable::kConverted)) return kRangeNotConverted;
    if (f & GeoTable::kClamped) return kRangeRefused;
  }
  return kRangeReady;
}

// Walks the class ranges of background and road records and converts the points they refer to. It
// returns the number newly converted, so a second call on unchanged data returns 0. Background
// positions are truncated and road positions rounded.
int CMapIter::updateShape() {
  uint32_t converted = 0;
  Converter cv(zoom_, origin_tile_);
  SdbBgData_t* bg = db_iter_.bg;
  if (bg && bg->recs && bg->shape && bg->mdl) {
    GeoTable* t = table_for(false);
    if (t) {
      for (int k = 0; k < SDB_BG_CLASS_COUNT; ++k) {
        uint32_t end = (uint32_t)bg->cls[k].first + bg->cls[k].count;
        // A class range reaching past the record array is cut to the table's size.
        if (end > t->rec_count) end = t->rec_count;
        for (uint32_t i = bg->cls[k].first; i < end; ++i) {
          const SdbBgRec_t& r = bg->recs[i];
          converted +=
              convert_points(cv, t, bg->shape, bg->mdl, bg->attr, 1, (uint32_t)r.first, (uint32_t)r.count, false);
        }
      }
    }
  }
  SdbRoadData_t* rd = db_iter_.road;
  if (rd && rd->recs && rd->shape && rd->mdl) {
    GeoTable* t = table_for(true);
    if (t) {
      // The order of classes does not alter the result, since a point's position does not depend
      // on which record reaches it first.
      for (int c = SDB_ROAD_CLASS_COUNT - 1; c >= 0; --c) {
        uint32_t end = (uint32_t)rd->cls[c].first + rd->cls[c].count;
        if (end > t->rec_count) end = t->rec_count;
        for (uint32_t i = rd->cls[c].first; i < end; ++i) {
          const SdbRDRec_t& r = rd->recs[i];
          // The converted range, and the drawn range in case it reaches
          // beyond it: every point that is drawn is converted.
          converted += convert_points(cv, t, rd->shape, rd->mdl, rd->attr, 2, r.name_first, r.name_count, true);
          // With a name range of 10 to 19 and a shape range of 8 to 21, the second call converts
          // just 8, 9, 20 and 21.
          if (r.shape_first != r.name_first || r.shape_count != r.name_count)
            converted += convert_points(cv, t, rd->shape, rd->mdl, rd->attr, 2, r.shape_first, r.shape_count, true);
        }
      }
    }
  }
  // Adds up over all calls; points already converted are skipped and so not counted again for the
  // same table.
  clamped_points_ += cv.clamped;
  return (int)converted;
}
