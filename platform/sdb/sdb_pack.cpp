// Packing of map block layers and the unpacker that reads them back into a
// block iterator. The unpacker is the gate for data from a remote unit:
// every count, offset and range is checked against the buffer and against
// the arrays it describes before anything is allocated or written, model
// positions must stay within 16 bits, and the fields the engine owns
// (pointer slots, triangulated and converted bits, display states) start
// zeroed. Layers are disjoint and additive: a layer is unpacked once, and
// unpacking a later one allocates new arrays; nothing an earlier copy of
// the iterator points to is moved, changed or freed before sdb_map_release.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"

namespace {

// ---------------------------------------------------------------------------
// Writing.

struct Writer {
  // Bytes written so far. Head and body share this one buffer, so offsets into it are offsets into
  // the finished layer.
  std::string s;
  void u8(uint32_t v) { s.push_back((char)(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v);
    // u8 masks to the low byte, so the low byte goes out first and bits above 16 are dropped:
    // 0x1234 becomes 34 12.
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // The cast keeps the two's complement bits, and Reader::i32 casts them back, so negative
  // coordinates survive the round trip.
  void i32(int32_t v) { u32((uint32_t)v); }
  void bytes(const void* p, size_t n) { s.append((const char*)p, n); }
};

// Packs a point range into one word: first in the low 18 bits, count in the high 14. First 5 with
// count 3 gives 5 + 3 * 262144 = 786437. A larger first is masked and a larger count loses its
// high bits in the shift, so callers must stay within kMaxPoints and kMaxRangeCount. unpack0
// splits the word again.
uint32_t range_word(uint32_t first, uint32_t count) { return (first & 0x3FFFFu) | (count << 18); }

// Starts a layer with its 16 bytes of head (4 + 1 + 1 + 2 + 4 + 4), which must add up to
// kLayerHead because finish and unpack_layer both count the body from there.
Writer head(const SdbMeshBlkId_t& blk, int layer) {
  Writer w;
  w.bytes("SDBL", 4);
  w.u8(1);
  w.u8((uint32_t)layer);
  w.u16(blk.blk);
  SdbMeshId_t m = blk.mesh;
  w.u32(sdb::mesh_raw(m));
  w.u32(0);  // body length, patched
  return w;
}

// Call this last, once the body is complete: the length is taken from the buffer's size at this
// moment.
std::string finish(Writer& w) {
  uint32_t body = (uint32_t)(w.s.size() - sdb::kLayerHead);
  // Offset 12 is the final word of the head, left zero by head(). A body of 300 bytes (0x12C) is
  // stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) w.s[12 + (size_t)i] = (char)((body >> (8 * i)) & 0xFF);
  return w.s;
}

// Four bytes a class and no count in front: the reader knows the number of classes from the layer,
// so n must be the same constant on both sides.
void put_cls(Writer& w, const SdbClassRange_t* cls, int n) {
  for (int i = 0; i < n; ++i) {
    w.u16(cls[i].first);
    w.u16(cls[i].count);
  }
}

// Eight bytes a point, longitude first; read_pts relies on both the size and the order.
void put_pts(Writer& w, const std::vector<GeoLocation_t>& pts) {
  for (const GeoLocation_t& p : pts) {
    w.i32(p.lon);
    w.i32(p.lat);
  }
}

// ---------------------------------------------------------------------------
// Reading.

struct Reader {
  // Borrowed, not copied: the caller's buffer must outlive the reader and any pointer that take()
  // returned.
  const uint8_t* p;
  size_t n;
  size_t off = 0;
  // Sticky failure flag. Once a read does not fit, later reads return 0 and do not advance, so a
  // caller may read a run of fields and test ok once at the end.
  bool ok = true;
  Reader(const uint8_t* data, size_t size) : p(data), n(size) {}
  // Cannot wrap below zero, because off moves on only after need() has agreed.
  size_t left() const { return n - off; }
  bool need(size_t k) {
    // Compares k with what is left instead of adding it to off, so a huge k cannot overflow the
    // sum and slip through.
    if (!ok || k > left()) ok = false;
    return ok;
  }
  uint32_t u8() {
    if (!need(1)) return 0;
    return p[off++];
  }
  uint32_t u16() {
    if (!need(2)) return 0;
    uint32_t v = (uint32_t)p[off] | ((uint32_t)p[off + 1] << 8);
    off += 2;
    return v;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = (uint32_t)p[off] | ((uint32_t)p[off + 1] << 8) | ((uint32_t)p[off + 2] << 16) |
                 ((uint32_t)p[off + 3] << 24);
    off += 4;
    return v;
  }
  int32_t i32() { return (int32_t)u32(); }
  // Hands out a view of the next k bytes without copying. A length of 0 still gives a non-null
  // pointer, so null means that the bytes were not there.
  const uint8_t* take(size_t k) {
    if (!need(k)) return nullptr;
    const uint8_t* r = p + off;
    off += k;
    return r;
  }
};

// Everything one unpack allocates, and the storage of an iterator.
struct BlockStore {
  // Kept in order of allocation: unpack_layer notes the length before a layer and can undo exactly
  // the arrays added after it.
  std::vector<void*> blocks;  // malloc'ed arrays, freed at release
  ~BlockStore() {
    for (void* b : blocks) free(b);
  }
  template <typename T>
  T* alloc(size_t count) {
    // An empty array still gets one zeroed element, so the pointers of an empty layer are not
    // null.
    if (count == 0) count = 1;
    void* p = calloc(count, sizeof(T));
    if (!p) throw std::bad_alloc();
    // Growing the list can itself fail. The new array is then in no list, so it has to be freed
    // here before the exception goes on.
    try {
      blocks.push_back(p);
    } catch (...) {
      free(p);
      throw;
    }
    return static_cast<T*>(p);
  }
};

// Model position bounds of a block: world pixels at the level's zoom
// relative to the top-left corner of its mesh.
struct Frame {
  // ox and oy are the world pixel of the mesh's top-left corner; scale is kept for the per-point
  // test in inside().
  double zoom = 0, scale = 0, ox = 0, oy = 0;
  // Must succeed before inside() is used. False means that the level is out of range or the id has
  // no rectangle; unpack_layer reports either as kUnpackWrongBlock.
  bool init(const SdbMeshBlkId_t& blk) {
    SdbMeshId_t m = blk.mesh;
    GeoRect_t r;
    if (m.level >= SDB_LEVEL_COUNT || !sdb::mesh_rect(m, &r)) return false;
    zoom = sdb::level_zoom((int)m.level);
    scale = sdb::world_px_scale(zoom);
    // Rounded to a whole pixel. The top edge comes from max_lat because world pixel y grows
    // southwards.
    ox = floor(sdb::world_px_x(zoom, r.min_lon) + 0.5);
    oy = floor(sdb::world_px_y(zoom, r.max_lat) + 0.5);
    // The mesh's own latitudes (and a margin) are always inside: a mesh
    // spans far fewer pixels than the model range.
    int32_t h = r.max_lat - r.min_lat;
    // A quarter of the mesh height is added on both sides and clamped to the served latitudes: a
    // mesh 400 units high gets a band of 600.
    lat_lo = r.min_lat - h / 4 < -sdb::kMaxLat ? -sdb::kMaxLat : r.min_lat - h / 4;
    lat_hi = r.max_lat + h / 4 > sdb::kMaxLat ? sdb::kMaxLat : r.max_lat + h / 4;
    // Mercator y is monotonic in latitude, so testing the two ends of the band covers everything
    // between. If an end falls outside the model range, the band is made empty (0 to -1) and
    // inside() projects every point that gets that far.
    if (fabs(sdb::world_px_y(zoom, lat_lo) - oy) > sdb::kModelLimit ||
        fabs(sdb::world_px_y(zoom, lat_hi) - oy) > sdb::kModelLimit) {
      lat_lo = 0;
      lat_hi = -1;
    }
    return true;
  }
  // Tells whether a point is on the served map and within kModelLimit pixels of the mesh corner on
  // both axes, which is what a 16-bit model position needs.
  bool inside(const GeoLocation_t& p) const {
    if (p.lat > sdb::kMaxLat || p.lat < -sdb::kMaxLat) return false;
    // The product is computed in 64 bits: 180 * 9216000 = 1658880000, which also fits the 32-bit
    // longitude.
    if (p.lon > 180 * sdb::kUnitsPerDegree || p.lon < -180 * sdb::kUnitsPerDegree) return false;
    // Cheap test first: x is linear in the longitude; y needs the projection
    // only near the edge of the range.
    double x = sdb::world_px_x_at(scale, p.lon) - ox;
    if (fabs(x) > sdb::kModelLimit) return false;
    if (p.lat >= lat_lo && p.lat <= lat_hi) return true;
    double y = sdb::world_px_y_at(scale, p.lat) - oy;
    return fabs(y) <= sdb::kModelLimit;
  }
  int32_t lat_lo = 0, lat_hi = -1;  // latitudes known to be inside
};

// Reads n points into out and stops at the first one the frame refuses. On false, *err holds the
// reason and out may be partly filled, so the caller must drop it.
bool read_pts(Reader& r, uint32_t n, const Frame& f, std::vector<GeoLocation_t>* out, int* err) {
  // Tested before resize, so a false count cannot ask for more memory than the buffer's own size
  // justifies. The product is taken in size_t.
  if ((size_t)n * 8 > r.left()) {
    *err = sdb::kUnpackTruncated;
    return false;
  }
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    (*out)[i].lon = r.i32();
    (*out)[i].lat = r.i32();
    if (!f.inside((*out)[i])) {
      *err = sdb::kUnpackBadPosition;
      return false;
    }
  }
  return true;
}

// A class table must list the records in class order, back to back, and
// cover all of them.
bool read_cls(Reader& r, SdbClassRange_t* cls, int n, uint32_t records) {
  // The index at which the next non-empty class has to start. Counts 2, 0, 3 need firsts 0,
  // anything, 2, and leave 5, which must equal records.
  uint32_t next = 0;
  for (int i = 0; i < n; ++i) {
    cls[i].first = (uint16_t)r.u16();
    cls[i].count = (uint16_t)r.u16();
    if (cls[i].count != 0 && cls[i].first != next) return false;
    // The stored start of an empty class is ignored and replaced by the running position, so no
    // unchecked index reaches the iterator. The clamp keeps it within 16 bits when the counts add
    // up to more.
    if (cls[i].count == 0) cls[i].first = (uint16_t)(next > 0xFFFF ? 0xFFFF : next);
    next += cls[i].count;
  }
  // Checked once for the whole table, since a short buffer reads as zeros. The total must match
  // exactly, so no record is left outside a class.
  return r.ok && next == records;
}

// Subtracts instead of adding, so first + count cannot wrap. With a total of 10, first 8 and count
// 2 pass, count 3 fails, and an empty range at 10 is allowed.
bool in_range(uint32_t first, uint32_t count, uint32_t total) { return first <= total && count <= total - first; }

// Gives layers not yet unpacked an empty, zeroed record, so after any successful unpack all three
// pointers are set. The unpackers later replace the pointer; the placeholder stays in the store
// until release.
void ensure_base(SdbMapIter_t* it, BlockStore* st) {
  if (!it->road) it->road = st->alloc<SdbRoadData_t>(1);
  if (!it->bg) it->bg = st->alloc<SdbBgData_t>(1);
  if (!it->text) it->text = st->alloc<SdbTextData_t>(1);
}

// Works in two phases: parse and check into temporary vectors, then allocate and fill. A refusal
// in the first phase therefore has nothing of its own in the store. The counts are read in the
// order in which pack_layer0 writes them.
int unpack0(Reader& r, const Frame& f, SdbMapIter_t* it, BlockStore* st) {
  uint32_t nr = r.u32(), np = r.u32(), nn = r.u32(), nq = r.u32(), nl = r.u32();
  if (!r.ok) return sdb::kUnpackTruncated;
  // Road indices and name indices are 16-bit and a range's first point has 18 bits, so larger
  // counts could not be addressed.
  if (nr > 0xFFFF || np > sdb::kMaxPoints || nn > 0xFFFF || nq > (1u << 20) || nl > (1u << 20))
    return sdb::kUnpackBadCount;
  // Every array must fit in what is left before anything is allocated.
  uint64_t need = (uint64_t)SDB_ROAD_CLASS_COUNT * 4 + (uint64_t)nr * sdb::kRoadWire + (uint64_t)np * 8 + nn +
                  (uint64_t)nq * 6 + (uint64_t)nl * 2;
  // Summed in 64 bits. A name counts as one byte here, its length, so the text of the names can
  // still run short and is tested again as it is taken. One road with two points and nothing else
  // needs 13 * 4 + 38 + 16 = 106 bytes.
  if (need > r.left()) return sdb::kUnpackTruncated;
  SdbClassRange_t cls[SDB_ROAD_CLASS_COUNT];
  if (!read_cls(r, cls, SDB_ROAD_CLASS_COUNT, nr)) return sdb::kUnpackBadRange;
  // A failed allocation here or below throws, and unpack_layer turns it into kUnpackNoMemory.
  std::vector<sdb::RoadIn> roads(nr);
  for (uint32_t i = 0; i < nr; ++i) {
    sdb::RoadIn& d = roads[i];
    d.link_no = (uint16_t)r.u16();
    d.road_class = (uint8_t)r.u8();
    // No triangles come with the data and tri starts null, so a set bit would announce a result
    // that does not exist.
    d.flags = (uint8_t)(r.u8() & ~SDB_RD_FLAG_TRIANGULATED);
    d.extra_steps = (uint8_t)r.u8();
    d.lanes = (uint8_t)r.u8();
    d.speed = (uint16_t)r.u16();
    uint32_t dr = r.u32(), nmr = r.u32();
    // Undoes range_word: 786437 gives first 5 and count 3.
    d.shape_first = dr & 0x3FFFF;
    d.shape_count = dr >> 18;
    d.name_first = nmr & 0x3FFFF;
    d.name_count = nmr >> 18;
    d.tmc = r.u32();
    d.name_idx[0] = (uint16_t)r.u16();
    d.name_idx[1] = (uint16_t)r.u16();
    d.is_number[0] = (uint8_t)r.u8();
    d.is_number[1] = (uint8_t)r.u8();
    d.pos_count = (uint16_t)r.u16();
    d.pos_first = r.u32();
    d.lamp_first = r.u32();
    d.lamp_count = (uint16_t)r.u16();
  }
  if (!r.ok) return sdb::kUnpackTruncated;
  // read_cls has made the ranges contiguous and their sum nr, so i stays inside roads. What
  // remains is that every road agrees with the class it is listed under.
  for (int k = 0; k < SDB_ROAD_CLASS_COUNT; ++k)
    for (uint32_t i = cls[k].first; i < (uint32_t)cls[k].first + cls[k].count; ++i)
      if (roads[i].road_class != k) return sdb::kUnpackBadValue;
  std::vector<GeoLocation_t> pts;
  int err = 0;
  if (!read_pts(r, np, f, &pts, &err)) return err;
  // Fixed slots of 65 zeroed bytes: a name of up to 64 bytes ends in a zero, and name i is found
  // at i * kNameSlot without an index.
  std::vector<char> names((size_t)nn * sdb::kNameSlot, 0);
  for (uint32_t i = 0; i < nn; ++i) {
    uint32_t len = r.u8();
    const uint8_t* b = r.take(len);
    if (!b) return sdb::kUnpackTruncated;
    // A zero byte inside a name would cut it short for anyone who reads the slot as a C string, so
    // it is refused along with names too long for the slot.
    if (len >= sdb::kNameSlot || memchr(b, 0, len)) return sdb::kUnpackBadValue;
    memcpy(&names[(size_t)i * sdb::kNameSlot], b, len);
  }
  // Entries and lamps stay in the input buffer while they are checked and are copied only
  // afterwards.
  const uint8_t* posb = r.take((size_t)nq * 6);
  const uint8_t* lampb = r.take((size_t)nl * 2);
  if (!r.ok) return sdb::kUnpackTruncated;
  // Cross-checks what a road refers to against the array totals. It needs all the arrays measured
  // first, hence a second pass over the roads.
  for (const sdb::RoadIn& d : roads) {
    if (!in_range(d.shape_first, d.shape_count, np) || !in_range(d.name_first, d.name_count, np))
      return sdb::kUnpackBadRange;
    // The drawn shape must lie inside the converted range: the engine only
    // converts that range and then reads the drawn points.
    if (d.shape_count > 0 &&
        (d.shape_first < d.name_first || d.shape_first + d.shape_count > d.name_first + d.name_count))
      return sdb::kUnpackBadRange;
    // Limited to 20 bits, the width that sdb_map_road_get_tmc_inid hands out.
    if (d.tmc > 0xFFFFF) return sdb::kUnpackBadValue;
    // 0xFFFF stands for no name in this slot; anything else must be an index into the names.
    for (int j = 0; j < 2; ++j)
      if (d.name_idx[j] != 0xFFFF && d.name_idx[j] >= nn) return sdb::kUnpackBadRange;
    if (!in_range(d.pos_first, d.pos_count, nq) || !in_range(d.lamp_first, d.lamp_count, nl))
      return sdb::kUnpackBadRange;
    if ((d.flags & SDB_RD_FLAG_NAMES) && d.name_idx[0] == 0xFFFF && d.name_idx[1] == 0xFFFF)
      return sdb::kUnpackBadValue;
    // The sum cannot wrap: in_range has just bounded it by nq, at most 2^20.
    for (uint32_t q = d.pos_first; q < d.pos_first + d.pos_count; ++q) {
      SdbRoadNamePos_t e;
      memcpy(e.b, posb + (size_t)q * 6, 6);
      uint32_t start = sdb_namepos_start(&e), cnt = sdb_namepos_count(&e), ni = sdb_namepos_name(&e);
      // start + cnt must still be the index of a point in the road's converted range. With 5
      // points, start 1 and count 3 reach 4 and pass; start 2 and count 3 fail. The zero test
      // comes first because name_count - 1 would wrap to a huge value.
      if (cnt == 0 || d.name_count == 0 || start + cnt > d.name_count - 1) return sdb::kUnpackBadRange;
      // An entry picks one of the road's two name slots, and the picked slot must hold a name.
      if (ni > 1 || d.name_idx[ni] == 0xFFFF) return sdb::kUnpackBadRange;
    }
    for (uint32_t q = d.lamp_first; q < d.lamp_first + d.lamp_count; ++q) {
      // The low 14 bits are an offset from the start of the drawn shape; the top two bits are
      // masked off. Bytes 05 C1 give 0x105 = 261, so the road needs at least 262 drawn points.
      uint32_t off = (uint32_t)lampb[(size_t)q * 2] | ((uint32_t)(lampb[(size_t)q * 2 + 1] & 0x3F) << 8);
      if (off >= d.shape_count) return sdb::kUnpackBadRange;
    }
  }
  if (r.left() != 0) return sdb::kUnpackTrailing;

  // All checked: build the arrays. Nothing is visible until the pointers
  // are stored at the end.
  SdbRoadData_t* rd = st->alloc<SdbRoadData_t>(1);
  rd->road_count = nr;
  rd->recs = st->alloc<SdbRDRec_t>(nr);
  rd->shape = st->alloc<GeoLocation_t>(np);
  // Two zeroed bytes a point for roads, where unpack1 keeps one a point.
  rd->attr = st->alloc<uint8_t>((size_t)np * 2);
  rd->mdl = st->alloc<SdbMdlPos_t>(np);
  rd->point_count = np;
  memcpy(rd->cls, cls, sizeof cls);
  SdbRoadExt_t* ext = st->alloc<SdbRoadExt_t>(nr);
  for (uint32_t i = 0; i < nr; ++i) {
    const sdb::RoadIn& d = roads[i];
    SdbRDRec_t& o = rd->recs[i];
    o.tri = nullptr;
    o.link_no = d.link_no;
    o.road_class = d.road_class;
    o.flags = d.flags;
    // One wire byte holds two fields: bits 0-1 are the extra steps and bit 2 is the one-way mark.
    // A value of 6 gives 2 extra steps and oneway 1.
    o.extra_steps = d.extra_steps & 3;
    o.oneway = (d.extra_steps >> 2) & 1;
    o.reserved_bits = 0;
    o.lanes = d.lanes;
    o.speed = d.speed;
    o.shape_first = d.shape_first;
    o.shape_count = d.shape_count;
    o.name_first = d.name_first;
    o.name_count = d.name_count;
    ext[i].tmc_inid = d.tmc;
    ext[i].name_idx[0] = d.name_idx[0];
    ext[i].name_idx[1] = d.name_idx[1];
    ext[i].name_is_number[0] = d.is_number[0];
    ext[i].name_is_number[1] = d.is_number[1];
    ext[i].pos_count = d.pos_count;
    ext[i].pos_first = d.pos_first;
    ext[i].lamp_first = d.lamp_first;
    ext[i].lamp_count = d.lamp_count;
  }
  // An empty vector may return a null data(), which memcpy must not be given even for length 0.
  if (np) memcpy(rd->shape, pts.data(), (size_t)np * sizeof(GeoLocation_t));
  rd->ext = ext;
  char* nm = st->alloc<char>(names.size());
  if (!names.empty()) memcpy(nm, names.data(), names.size());
  rd->names = nm;
  rd->name_count = nn;
  SdbRoadNamePos_t* pos = st->alloc<SdbRoadNamePos_t>(nq);
  for (uint32_t q = 0; q < nq; ++q) {
    memcpy(pos[q].b, posb + (size_t)q * 6, 6);
    // A display state belongs to the drawing side, so one that arrived in the data is cleared.
    sdb_namepos_set_state(&pos[q], SDB_DISP_NONE);
  }
  rd->pos = pos;
  rd->pos_count = nq;
  uint8_t* lamps = st->alloc<uint8_t>((size_t)nl * 2);
  // Copied as raw pairs, including the two high bits that the check above masked off.
  if (nl) memcpy(lamps, lampb, (size_t)nl * 2);
  rd->lamps = lamps;
  rd->lamp_count = nl;
  it->road = rd;
  return sdb::kUnpackOk;
}

// Same two phases as unpack0, but a record has a single range, with first and count as full 32-bit
// words.
int unpack1(Reader& r, const Frame& f, SdbMapIter_t* it, BlockStore* st) {
  uint32_t nr = r.u32(), np = r.u32();
  if (!r.ok) return sdb::kUnpackTruncated;
  if (nr > 0xFFFF || np > sdb::kMaxPoints) return sdb::kUnpackBadCount;
  uint64_t need = (uint64_t)SDB_BG_CLASS_COUNT * 4 + (uint64_t)nr * sdb::kBgWire + (uint64_t)np * 8;
  if (need > r.left()) return sdb::kUnpackTruncated;
  SdbClassRange_t cls[SDB_BG_CLASS_COUNT];
  if (!read_cls(r, cls, SDB_BG_CLASS_COUNT, nr)) return sdb::kUnpackBadRange;
  std::vector<sdb::BgIn> recs(nr);
  for (uint32_t i = 0; i < nr; ++i) {
    sdb::BgIn& d = recs[i];
    d.kind = (uint8_t)r.u8();
    d.sub_kind = (uint8_t)r.u8();
    d.scale_mask = (uint8_t)r.u8();
    d.closed = (uint8_t)(r.u8() & 1);
    d.first = r.u32();
    d.count = r.u32();
    // The limits match the widths the format gives these fields: kind indexes the class table and
    // the scale mask has three bits.
    if (d.kind >= SDB_BG_CLASS_COUNT || d.sub_kind > 31 || d.scale_mask > 7) return sdb::kUnpackBadValue;
    if (d.count > sdb::kMaxRangeCount || !in_range(d.first, d.count, np)) return sdb::kUnpackBadRange;
  }
  for (int k = 0; k < SDB_BG_CLASS_COUNT; ++k)
    for (uint32_t i = cls[k].first; i < (uint32_t)cls[k].first + cls[k].count; ++i)
      if (recs[i].kind != k) return sdb::kUnpackBadValue;
  std::vector<GeoLocation_t> pts;
  int err = 0;
  if (!read_pts(r, np, f, &pts, &err)) return err;
  if (r.left() != 0) return sdb::kUnpackTrailing;

  SdbBgData_t* bg = st->alloc<SdbBgData_t>(1);
  bg->recs = st->alloc<SdbBgRec_t>(nr);
  bg->shape = st->alloc<GeoLocation_t>(np);
  bg->attr = st->alloc<uint8_t>(np);
  bg->mdl = st->alloc<SdbMdlPos_t>(np);
  memcpy(bg->cls, cls, sizeof cls);
  bg->rec_count = nr;
  bg->point_count = np;
  for (uint32_t i = 0; i < nr; ++i) {
    SdbBgRec_t& o = bg->recs[i];
    o.tri = nullptr;
    o.kind = recs[i].kind;
    o.sub_kind = recs[i].sub_kind;
    o.scale_mask = recs[i].scale_mask;
    o.closed = recs[i].closed;
    o.triangulated = 0;
    o.first = recs[i].first;
    o.count = recs[i].count;
    o.reserved = 0;
  }
  if (np) memcpy(bg->shape, pts.data(), (size_t)np * sizeof(GeoLocation_t));
  // The subway range is repeated in the iterator itself. For an empty class the start is the one
  // read_cls put in.
  it->subway_first = cls[SDB_BG_SUBWAY].first;
  it->subway_count = cls[SDB_BG_SUBWAY].count;
  it->bg = bg;
  return sdb::kUnpackOk;
}

// Takes no Frame: texts carry no model position, so they are held to the served latitudes and
// longitudes but not to the neighbourhood of the mesh.
int unpack2(Reader& r, SdbMapIter_t* it, BlockStore* st) {
  uint32_t nt = r.u32();
  if (!r.ok) return sdb::kUnpackTruncated;
  if (nt > 0xFFFF) return sdb::kUnpackBadCount;
  // 15 is the smallest text, with an empty name: 4 + 4 + 1 + 1 + 2 + 2 + 1 bytes.
  if ((uint64_t)nt * 15 > r.left()) return sdb::kUnpackTruncated;
  std::vector<SdbMapText_t> texts(nt);
  for (uint32_t i = 0; i < nt; ++i) {
    SdbMapText_t& t = texts[i];
    // Clears the whole name field first, so the copied bytes are followed by a zero.
    memset(&t, 0, sizeof t);
    t.lon = r.i32();
    t.lat = r.i32();
    t.flags = (uint8_t)(r.u8() & 0x07);  // scale mask; the display state starts at 0
    t.kind = (uint8_t)r.u8();
    // The cast brings back the sign: 0xFFFF is priority -1.
    t.priority = (int16_t)r.u16();
    t.type = (uint16_t)r.u16();
    uint32_t len = r.u8();
    const uint8_t* b = r.take(len);
    if (!b) return sdb::kUnpackTruncated;
    if (len >= sizeof t.name || memchr(b, 0, len)) return sdb::kUnpackBadValue;
    if (t.lat > sdb::kMaxLat || t.lat < -sdb::kMaxLat || t.lon > 180 * sdb::kUnitsPerDegree ||
        t.lon < -180 * sdb::kUnitsPerDegree)
      return sdb::kUnpackBadPosition;
    memcpy(t.name, b, len);
  }
  if (r.left() != 0) return sdb::kUnpackTrailing;
  // sdb_map_text_next stops at the first priority past its window, which is right only for sorted
  // texts. The stable sort keeps texts of equal priority in the order of the buffer.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const SdbMapText_t& a, const SdbMapText_t& b) { return a.priority < b.priority; });
  SdbTextData_t* td = st->alloc<SdbTextData_t>(1);
  td->count = nt;
  td->texts = st->alloc<SdbMapText_t>(nt);
  if (nt) memcpy(td->texts, texts.data(), (size_t)nt * sizeof(SdbMapText_t));
  it->text = td;
  return sdb::kUnpackOk;
}

// Compares meshes by key, so ids that differ only in the sub-index count as the same block.
bool iter_blk_matches(const SdbMapIter_t* it, const SdbMeshBlkId_t& blk) {
  SdbMeshId_t a = it->blk.mesh, b = blk.mesh;
  return sdb::mesh_key(a) == sdb::mesh_key(b) && it->blk.blk == blk.blk;
}

}  // namespace

namespace sdb {

// Writes the fields in exactly the order unpack0 reads them; the two must change together. Nothing
// is validated here: ranges, sorting and the class table are the caller's to get right, and a
// mistake shows up as a refusal when unpacking.
std::string pack_layer0(const SdbMeshBlkId_t& blk, const Layer0& l) {
  Writer w = head(blk, 0);
  w.u32((uint32_t)l.roads.size());
  w.u32((uint32_t)l.pts.size());
  w.u32((uint32_t)l.names.size());
  w.u32((uint32_t)l.pos.size());
  w.u32((uint32_t)l.lamps.size());
  put_cls(w, l.cls, SDB_ROAD_CLASS_COUNT);
  for (const RoadIn& d : l.roads) {
    w.u16(d.link_no);
    w.u8(d.road_class);
    w.u8(d.flags);
    w.u8(d.extra_steps);
    w.u8(d.lanes);
    w.u16(d.speed);
    w.u32(range_word(d.shape_first, d.shape_count));
    w.u32(range_word(d.name_first, d.name_count));
    w.u32(d.tmc);
    w.u16(d.name_idx[0]);
    w.u16(d.name_idx[1]);
    w.u8(d.is_number[0]);
    w.u8(d.is_number[1]);
    w.u16(d.pos_count);
    w.u32(d.pos_first);
    w.u32(d.lamp_first);
    w.u16(d.lamp_count);
  }
  put_pts(w, l.pts);
  for (const std::string& n : l.names) {
    // The length byte comes from the cut name, so it agrees with the bytes that follow. The limit
    // of 64 leaves room for the closing zero in a slot of kNameSlot bytes.
    std::string c = gbk_cut(n, 64);
    w.u8((uint32_t)c.size());
    w.bytes(c.data(), c.size());
  }
  for (const SdbRoadNamePos_t& p : l.pos) w.bytes(p.b, 6);
  for (uint16_t v : l.lamps) w.u16(v);
  return finish(w);
}

// The counterpart of unpack1, under the same rule: one order of fields on both sides.
std::string pack_layer1(const SdbMeshBlkId_t& blk, const Layer1& l) {
  Writer w = head(blk, 1);
  w.u32((uint32_t)l.recs.size());
  w.u32((uint32_t)l.pts.size());
  put_cls(w, l.cls, SDB_BG_CLASS_COUNT);
  for (const BgIn& d : l.recs) {
    w.u8(d.kind);
    w.u8(d.sub_kind);
    w.u8(d.scale_mask);
    w.u8(d.closed);
    w.u32(d.first);
    w.u32(d.count);
  }
  put_pts(w, l.pts);
  return finish(w);
}

std::string pack_layer2(const SdbMeshBlkId_t& blk, const Layer2& l) {
  Writer w = head(blk, 2);
  w.u32((uint32_t)l.texts.size());
  for (const TextIn& t : l.texts) {
    w.i32(t.lon);
    w.i32(t.lat);
    w.u8(t.scale_mask & 7);
    w.u8(t.kind);
    w.u16((uint16_t)t.priority);
    w.u16(t.type);
    // The length has to fit in one byte, and it is taken after the cut.
    std::string c = gbk_cut(t.name, 254);
    w.u8((uint32_t)c.size());
    w.bytes(c.data(), c.size());
  }
  return finish(w);
}

// Adds one layer to an iterator, which must be zeroed before its first layer. Identity and
// duplicates are settled before any memory is touched; after that, either the layer is in
// completely or the iterator is put back as it was.
int unpack_layer(const uint8_t* data, size_t size, const SdbMeshBlkId_t& blk, SdbMapIter_t* it) {
  if (!data || !it) return kUnpackBadArgs;
  // With at least 16 bytes present, none of the head reads below can fail, so magic is not null.
  if (size < kLayerHead || size > kMaxLayerBytes) return kUnpackBadHead;
  Reader r(data, size);
  const uint8_t* magic = r.take(4);
  uint32_t version = r.u8(), layer = r.u8(), b = r.u16(), mesh = r.u32(), body = r.u32();
  if (memcmp(magic, "SDBL", 4) != 0 || version != 1 || layer > 2) return kUnpackBadHead;
  // The stated body must fill the buffer exactly. For 116 bytes it has to be 100: a larger value
  // means bytes are missing, a smaller one that there are extra bytes.
  if (body != size - kLayerHead) return body > size - kLayerHead ? kUnpackTruncated : kUnpackTrailing;
  SdbMeshId_t bm = blk.mesh;
  if ((mesh & ~0x38u) != mesh_key(bm) || b != blk.blk) return kUnpackWrongBlock;
  // The first layer ties an iterator to its block; layers of another block cannot be mixed in.
  if (it->store && !iter_blk_matches(it, blk)) return kUnpackWrongBlock;
  if (it->layers & (1u << layer)) return kUnpackDuplicate;
  Frame f;
  if (!f.init(blk)) return kUnpackWrongBlock;

  BlockStore* st = static_cast<BlockStore*>(it->store);
  bool fresh = false;
  // A shallow copy is enough to roll back, because unpacking swaps pointers and leaves the earlier
  // arrays alone.
  SdbMapIter_t saved = *it;
  try {
    if (!st) {
      st = new BlockStore;
      fresh = true;
    }
    size_t mark = st->blocks.size();
    int rc;
    if (!saved.store) {
      it->blk = blk;
    }
    ensure_base(it, st);
    if (layer == 0)
      rc = unpack0(r, f, it, st);
    else if (layer == 1)
      rc = unpack1(r, f, it, st);
    else
      rc = unpack2(r, it, st);
    if (rc != kUnpackOk) {
      // Refused: free what this call allocated and restore the iterator.
      for (size_t i = mark; i < st->blocks.size(); ++i) free(st->blocks[i]);
      // Shortening the list drops the pointers just freed; otherwise the store would free them a
      // second time at release.
      st->blocks.resize(mark);
      *it = saved;
      if (fresh) delete st;
      return rc;
    }
    // The store and the layer bit are set only on success, so a refused layer may be tried again
    // without counting as a duplicate.
    it->store = st;
    it->layers = (uint16_t)(it->layers | (1u << layer));
    return kUnpackOk;
  } catch (const std::bad_alloc&) {
    *it = saved;
    // A store made in this call has not been put in the iterator yet, so nothing else would free
    // it.
    if (fresh) delete st;
    return kUnpackNoMemory;
  }
}

// Zeroing makes a second release of the same iterator harmless. Copies of the iterator share the
// store, so release one of them and use none afterwards.
void release_iter(SdbMapIter_t* it) {
  if (!it) return;
  delete static_cast<BlockStore*>(it->store);
  memset(it, 0, sizeof *it);
}

}  // namespace sdb

// ---------------------------------------------------------------------------
// Block calls.

namespace {
std::mutex g_text_mtx;  // display states written by the render thread
}

extern "C" {

int LnkTermSdb_UnPackMapData(const SdbBufPtr_t* buf, int32_t* status, int32_t kind, const void* iter_id,
                             SdbMapIter_t* iter) {
  (void)kind;
  int rc = sdb::kUnpackBadArgs;
  // The size is signed, so a negative one is turned away before the cast would make it enormous.
  if (buf && iter_id && iter && buf->size >= 0) {
    SdbMeshBlkId_t blk;
    // Copied by bytes because iter_id is untyped and need not be aligned.
    memcpy(&blk, iter_id, sizeof blk);
    rc = sdb::unpack_layer(static_cast<const uint8_t*>(buf->data), (size_t)buf->size, blk, iter);
  }
  // The detailed reason goes to status, while the return value says only success or failure.
  // status may be null.
  if (status) *status = rc;
  return rc == sdb::kUnpackOk ? 0 : -1;
}

int sdb_map_release(SdbMapIter_t* iter) {
  sdb::release_iter(iter);
  return 0;
}

int sdb_map_snapshot_idx(SdbMapIter_t* iter) {
  if (!iter) return -1;
  ++iter->snapshot;
  return 0;
}

// Copies out the next text whose priority lies in the half-open window set by sdb_map_text_first.
// With priorities 1, 3, 3, 7 and a window of 3 to 7, two calls return the 3s and the third returns
// -1.
int sdb_map_text_next(SdbMapIter_t* iter, SdbMapText_t* rec) {
  if (!iter || !rec || !iter->text) return -1;
  const SdbTextData_t* td = iter->text;
  // sdb_map_text_set_flag1 changes flags under the same lock, so the record copied here is not
  // half updated.
  std::lock_guard<std::mutex> g(g_text_mtx);
  for (uint32_t i = iter->text_next; i < td->count; ++i) {
    const SdbMapText_t& t = td->texts[i];
    if (t.priority < iter->text_first_prio) continue;
    if (t.priority >= iter->text_end_prio) break;  // sorted by priority
    *rec = t;
    iter->text_next = i + 1;
    // Index plus one, so that 0 can mean that there is no current text.
    iter->text_last = i + 1;
    return 0;
  }
  // Parks the cursor at the end, so further calls fail at once, and leaves sdb_map_text_set_flag1
  // without a target.
  iter->text_next = td->count;
  iter->text_last = 0;
  return -1;
}

int sdb_map_text_first(SdbMapIter_t* iter, SdbMapText_t* rec, int16_t first_prio, int16_t end_prio) {
  if (!iter || !rec) return -1;
  iter->text_first_prio = first_prio;
  iter->text_end_prio = end_prio;
  iter->text_next = 0;
  iter->text_last = 0;
  return sdb_map_text_next(iter, rec);
}

// Acts on the text returned last, so a successful first or next call must come before it. The
// stored record changes; the copy the caller already holds does not.
int sdb_map_text_set_flag1(SdbMapIter_t* iter, int32_t state) {
  if (!iter || !iter->text || iter->text_last == 0 || iter->text_last > iter->text->count) return -1;
  std::lock_guard<std::mutex> g(g_text_mtx);
  SdbMapText_t& t = iter->text->texts[iter->text_last - 1];
  // The state occupies bits 5 and 6, so the scale mask in the low bits is kept. State 2 sets 0x40;
  // higher bits of state are ignored.
  t.flags = (uint8_t)((t.flags & ~0x60u) | ((uint32_t)(state & 3) << 5));
  return 0;
}

int sdb_map_road_get_name_ptr(SdbMapIter_t* iter, uint16_t road, SdbRoadNameHead_t* head,
                              SdbRoadNamePos_t** entries) {
  if (!iter || !iter->road || !head || road >= iter->road->road_count || !iter->road->ext) return -1;
  const SdbRoadData_t* rd = iter->road;
  if (!(rd->recs[road].flags & SDB_RD_FLAG_NAMES)) return -1;
  const SdbRoadExt_t& e = rd->ext[road];
  memset(head, 0, sizeof *head);
  head->count = (uint16_t)(e.pos_count & 0x0FFF);
  // 0xFF means absent; the loop replaces it with the slot number for a name that exists.
  head->primary = 0xFF;
  head->secondary = 0xFF;
  for (int j = 0; j < 2; ++j) {
    if (e.name_idx[j] == 0xFFFF || e.name_idx[j] >= rd->name_count) continue;
    memcpy(head->names[j].text, rd->names + (size_t)e.name_idx[j] * sdb::kNameSlot, sdb::kNameSlot);
    head->names[j].text[64] = 0;
    head->names[j].is_number = e.name_is_number[j];
    if (j == 0)
      head->primary = 0;
    else
      head->secondary = 1;
  }
  if (head->primary == 0xFF && head->secondary == 0xFF) return -1;
  // Points into the store, not to a copy, so the entries last until the iterator is released.
  if (entries) *entries = rd->pos + e.pos_first;
  return 0;
}

// The result is a view of two bytes a lamp, and count is in lamps, not bytes. A road without lamps
// returns -1 and leaves both outputs alone.
int sdb_map_road_get_lamp(SdbMapIter_t* iter, uint16_t road, const uint8_t** lamps, int32_t* count) {
  if (!iter || !iter->road || !lamps || !count || road >= iter->road->road_count || !iter->road->ext) return -1;
  const SdbRoadData_t* rd = iter->road;
  const SdbRoadExt_t& e = rd->ext[road];
  if (!(rd->recs[road].flags & SDB_RD_FLAG_LAMPS) || e.lamp_count == 0) return -1;
  *lamps = rd->lamps + (size_t)e.lamp_first * 2;
  *count = e.lamp_count;
  return 0;
}

int sdb_map_road_get_tmc_inid(SdbMapIter_t* iter, uint16_t road, SdbTmcInid_t* rec, int32_t* aux) {
  if (!iter || !iter->road || !rec || road >= iter->road->road_count || !iter->road->ext) return -1;
  const SdbRoadData_t* rd = iter->road;
  uint32_t id = rd->ext[road].tmc_inid;
  // An id of 0 counts as none, even when the flag is set.
  if (!(rd->recs[road].flags & SDB_RD_FLAG_TMC) || id == 0) return -1;
  memset(rec, 0, sizeof *rec);
  SdbMeshId_t m = iter->blk.mesh;
  rec->area = sdb::mesh_raw(m);
  // Splits the 20-bit id with the low byte first: 0xABCDE becomes DE, BC, 0A.
  rec->inid[0] = (uint8_t)(id & 0xFF);
  rec->inid[1] = (uint8_t)((id >> 8) & 0xFF);
  rec->inid[2] = (uint8_t)((id >> 16) & 0x0F);
  if (aux) *aux = 0;
  return 0;
}

}  // extern "C"
