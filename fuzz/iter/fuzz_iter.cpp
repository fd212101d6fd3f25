// Fuzzes a map block's way through the iterator: layers built from the
// input (any road class, flags, extra steps, background kind, sub-kind and
// scale mask; points anywhere in and around the block, repeated points,
// tiny and huge shapes), optionally with one byte of a packed layer
// flipped, delivered in any order, then merged, converted, triangulated,
// walked and destroyed. No crash, no leak, every layer buffer released once.
//
// Input: byte 0 level (mod 7) and flags (bit 3: layer 1 first, bit 4: flip);
// byte 1 record count; then per record: a kind byte (bit 7: background),
// a sub byte, a flags/mask byte, a point count byte, then 2-byte points
// (x, y as signed bytes times a scale from the kind byte's bits 5-6).
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "data/cmap_iter.h"
#include "tests/data/iter/iter_fixture.h"

using namespace iter_test;

namespace {

struct Reader {
  const uint8_t* d;
  size_t n, i = 0;
  uint8_t u8() { return i < n ? d[i++] : 0; }
  bool more() const { return i < n; }
};

size_t walk(const CMapIter& it) {
  size_t v = 0;
  const SdbMapIter_t* db = it.get_db_iter();
  uint32_t roads = db->road ? db->road->road_count : 0, bgs = db->bg ? db->bg->rec_count : 0;
  for (uint32_t r = 0; r < roads + 2; ++r)
    if (const wdLineTriangleInfo_t* const* a = it.road_triangles(r))
      for (int e = 0; e < WD_ROAD_TRI_ENTRIES; ++e)
        if (a[e])
          for (int k = 0; k < 2; ++k)
            for (int p = 0; p < a[e]->stroke[k].count; ++p) {
              const PolylineTriangle_t& t = a[e]->stroke[k].array[p];
              for (int j = 0; j < 2 * t.count; ++j) v += t.data[j] != t.data[j];  // reads every vertex
            }
  for (uint32_t r = 0; r < bgs + 2; ++r) {
    if (const wdFaceTriangleMng_t* f = it.face_triangles(r))
      for (int s = 0; s < f->count; ++s)
        for (int j = 0; j < 2 * f->strips[s].count; ++j) v += f->strips[s].data[j] != f->strips[s].data[j];
    if (const wdLineTriangleInfo_t* const* a = it.subway_triangles(r))
      for (int e = 0; e < WD_SUBWAY_TRI_ENTRIES; ++e)
        if (a[e]) v += (size_t)a[e]->stroke[0].count + (size_t)a[e]->stroke[1].count;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RegionDir* region = new RegionDir();
  (void)region;
  Reader r{data, size};
  uint8_t head = r.u8();
  int level = head % 7;
  BlockBuilder b(level, test_centre());
  int records = r.u8() % 48;
  for (int i = 0; i < records && r.more(); ++i) {
    uint8_t kind = r.u8(), sub = r.u8(), flags = r.u8(), count = r.u8() % 64;
    double scale = 1 << (2 * ((kind >> 5) & 3));  // 1, 4, 16, 64 pixels per unit
    std::vector<MPt> pts;
    for (int k = 0; k < count && r.more(); ++k) {
      double x = (int8_t)r.u8() * scale + 2000, y = (int8_t)r.u8() * scale + 2000;
      pts.push_back({x + 0.25, y + 0.25});
    }
    if (kind & 0x80)
      b.add_bg((kind & 0x1F) % SDB_BG_CLASS_COUNT, sub & 0x1F, flags & 7, pts);
    else
      b.add_road((kind & 0x1F) % SDB_ROAD_CLASS_COUNT, pts, flags & 0x23, sub);
  }
  std::string l0 = b.layer0(), l1 = b.layer1();
  if ((head & 0x10) && r.more()) {
    std::string& l = (head & 0x20) ? l1 : l0;
    size_t at = ((size_t)r.u8() << 8 | r.u8()) % l.size();
    l[at] = (char)(l[at] ^ (r.u8() | 1));
  }
  FreeCounter::reset();
  std::vector<void*> bufs;
  {
    std::unique_ptr<CMapIter> it(new CMapIter(DBITER_TYPE_MAP, b.id()));
    it->setNetwork();
    SdbBufPtr_t a = make_buf(l0), c = make_buf(l1);
    bufs = {a.data, c.data};
    if (head & 0x08) {
      it->set_layer_buf(c, 1);
      it->mergeLayer();
      it->set_layer_buf(a, 0);
    } else {
      it->set_layer_buf(a, 0);
      it->mergeLayer();
      it->updateShape();
      it->make_triangle();
      it->set_layer_buf(c, 1);
    }
    it->mergeLayer();
    it->take_failed_layers();
    it->updateShape();
    it->make_triangle();
    walk(*it);
  }
  for (void* p : bufs)
    if (FreeCounter::count(p) != 1) __builtin_trap();
  FreeCounter::reset();
  return 0;
}
