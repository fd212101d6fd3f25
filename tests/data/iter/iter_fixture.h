// Small map blocks for the mesh iterator tests and benchmarks: a region
// store with just a range (so mesh ids resolve), and a builder that places
// roads and background records at chosen model positions of a block and
// packs them into the layers the link carries.
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/cmap_iter.h"
#include "ground/map_utils.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_model.h"
#include "tests/support/map_data_dir.h"

namespace iter_test {

constexpr double kUnits = kMapUnitsPerDegree;  // per degree

// Centre of the test area.
inline GeoLocation_t test_centre() { return {(int32_t)(116.35 * kUnits), (int32_t)(39.92 * kUnits)}; }

// A data directory with an empty region store around the test area; the
// database is opened on it for the life of the object.
class RegionDir : public test_support::MapDataDir {
 public:
  RegionDir() : MapDataDir("iter_test", test_support::test_area_region("iter")) {}
};

// Counting release function for layer buffers: every buffer must come back
// exactly once. Released blocks are freed by reset(), so that an address is
// never reused while it is being counted.
struct FreeCounter {
  static std::mutex& mtx() {
    static std::mutex m;
    return m;
  }
  static std::map<void*, int>& counts() {
    static std::map<void*, int> c;
    return c;
  }
  static std::vector<void*>& released() {
    static std::vector<void*> r;
    return r;
  }
  static void release(void* data, int32_t) {
    std::lock_guard<std::mutex> g(mtx());
    if (++counts()[data] == 1) released().push_back(data);
  }
  static int count(void* data) {
    std::lock_guard<std::mutex> g(mtx());
    auto it = counts().find(data);
    return it == counts().end() ? 0 : it->second;
  }
  static void reset() {
    std::lock_guard<std::mutex> g(mtx());
    counts().clear();
    for (void* p : released()) free(p);
    released().clear();
  }
};

// A layer buffer holding a copy of the bytes, released through `release`
// (by default counted by FreeCounter).
inline SdbBufPtr_t make_buf(const std::string& bytes, void (*release)(void*, int32_t) = &FreeCounter::release) {
  SdbBufPtr_t b;
  b.size = (int32_t)bytes.size();
  b.data = malloc(bytes.size() ? bytes.size() : 1);
  memcpy(b.data, bytes.data(), bytes.size());
  b.free_func = release;
  return b;
}

struct MPt {
  double x, y;  // model pixels (may be fractional)
};

// Where one block of a level lies: its ids and rectangle, its scale steps,
// the zoom of its first step, and the world pixel of its north-west corner
// at that zoom (the origin of its model pixels).
class BlockPlace {
 public:
  BlockPlace(int level, GeoLocation_t inside, uint16_t blk_no = 1) {
    SdbMeshId_t mesh;
    memset(&mesh, 0, sizeof mesh);
    sdb_get_mesh_id(level, &inside, &mesh);
    blk.mesh = mesh;
    blk.blk = blk_no;
    sdb_get_mesh_rect(&mesh, &rect);
    BDB_SCALE_en lo = 0, hi = 0;
    sdb_get_level_scale(level, &lo, &hi);
    min_step = lo;
    max_step = hi;
    zoom = (float)MapUtils().scaleToZoom(lo);
    origin = world_round(zoom, {rect.min_lon, rect.max_lat});
  }

  DBIterID_un id() const {
    DBIterID_un u;
    memset(&u, 0, sizeof u);
    u.blk = blk;
    return u;
  }

  static double world_x(float z, int32_t lon) { return MapUtils().getTileNumberX(z, lon / kUnits) * 256.0; }
  static double world_y(float z, int32_t lat) { return MapUtils().getTileNumberY(z, lat / kUnits) * 256.0; }
  static Location_t world_round(float z, GeoLocation_t g) {
    return {(int32_t)(world_x(z, g.lon) + 0.5), (int32_t)(world_y(z, g.lat) + 0.5)};
  }

  // The position whose world pixel at the block's zoom is origin + m.
  GeoLocation_t geo(MPt m) const {
    MapUtils mu;
    double lon = mu.getLongitudeFromTile(zoom, (origin.x + m.x) / 256.0);
    double lat = mu.getLatitudeFromTile(zoom, (origin.y + m.y) / 256.0);
    return {(int32_t)lround(lon * kUnits), (int32_t)lround(lat * kUnits)};
  }
  std::vector<GeoLocation_t> geo_of(const std::vector<MPt>& pts) const {
    std::vector<GeoLocation_t> g;
    for (const MPt& p : pts) g.push_back(geo(p));
    return g;
  }

  SdbMeshBlkId_t blk;
  GeoRect_t rect;
  int min_step = 0, max_step = 0;
  float zoom = 0;
  Location_t origin = {0, 0};
};

// A layer's class table from the class of each record in packing order
// (records sorted by class): each class's first record and count.
template <size_t N>
void fill_class_table(SdbClassRange_t (&cls)[N], const std::vector<int>& class_of_record) {
  uint16_t next = 0;
  for (size_t c = 0; c < N; ++c) {
    uint16_t n = 0;
    for (int k : class_of_record) n += k == (int)c ? 1 : 0;
    cls[c].first = next;
    cls[c].count = n;
    next += n;
  }
}

// Builds the layers of one block at a level, with shapes given in model
// pixels of that block.
class BlockBuilder : public BlockPlace {
 public:
  BlockBuilder(int level, GeoLocation_t inside, uint16_t blk_no = 1) : BlockPlace(level, inside, blk_no) {}

  // Returns a handle; road_index(handle) is the record index after packing.
  int add_road(int cls, const std::vector<MPt>& pts, uint8_t flags = 0, uint8_t extra = 0) {
    return add_road_geo(cls, geo_of(pts), flags, extra);
  }
  int add_bg(int kind, int sub, uint8_t scale_mask, const std::vector<MPt>& pts) {
    return add_bg_geo(kind, sub, scale_mask, geo_of(pts));
  }
  // Geographic points given directly.
  int add_road_geo(int cls, const std::vector<GeoLocation_t>& pts, uint8_t flags = 0, uint8_t extra = 0) {
    Road r;
    r.cls = cls;
    r.flags = flags;
    r.extra = extra;
    r.pts = pts;
    roads_.push_back(r);
    return (int)roads_.size() - 1;
  }
  int add_bg_geo(int kind, int sub, uint8_t scale_mask, const std::vector<GeoLocation_t>& pts) {
    Bg b;
    b.kind = kind;
    b.sub = sub;
    b.mask = scale_mask;
    b.pts = pts;
    bgs_.push_back(b);
    return (int)bgs_.size() - 1;
  }

  std::string layer0() {
    order_roads();
    sdb::Layer0 l;
    for (int h : road_order_) {
      const Road& r = roads_[h];
      sdb::RoadIn d;
      d.link_no = (uint16_t)l.roads.size();
      d.road_class = (uint8_t)r.cls;
      d.flags = r.flags;
      d.extra_steps = r.extra;
      d.shape_first = (uint32_t)l.pts.size();
      d.shape_count = (uint32_t)r.pts.size();
      d.name_first = d.shape_first;
      d.name_count = d.shape_count;
      if (r.flags & SDB_RD_FLAG_TMC) d.tmc = 100 + h;
      l.pts.insert(l.pts.end(), r.pts.begin(), r.pts.end());
      l.roads.push_back(d);
    }
    std::vector<int> classes;
    for (int h : road_order_) classes.push_back(roads_[h].cls);
    fill_class_table(l.cls, classes);
    return sdb::pack_layer0(blk, l);
  }

  std::string layer1() {
    order_bgs();
    sdb::Layer1 l;
    for (int h : bg_order_) {
      const Bg& b = bgs_[h];
      sdb::BgIn d;
      d.kind = (uint8_t)b.kind;
      d.sub_kind = (uint8_t)b.sub;
      d.scale_mask = b.mask;
      d.first = (uint32_t)l.pts.size();
      d.count = (uint32_t)b.pts.size();
      l.pts.insert(l.pts.end(), b.pts.begin(), b.pts.end());
      l.recs.push_back(d);
    }
    std::vector<int> kinds;
    for (int h : bg_order_) kinds.push_back(bgs_[h].kind);
    fill_class_table(l.cls, kinds);
    return sdb::pack_layer1(blk, l);
  }

  uint32_t road_index(int handle) {
    order_roads();
    return (uint32_t)(std::find(road_order_.begin(), road_order_.end(), handle) - road_order_.begin());
  }
  uint32_t bg_index(int handle) {
    order_bgs();
    return (uint32_t)(std::find(bg_order_.begin(), bg_order_.end(), handle) - bg_order_.begin());
  }
  size_t road_count() const { return roads_.size(); }
  size_t bg_count() const { return bgs_.size(); }

  // A network iterator of this block with both layers merged.
  CMapIter* make_iter(bool shape = true, bool triangles = true) {
    CMapIter* it = new CMapIter(DBITER_TYPE_MAP, id());
    it->setNetwork();
    it->set_layer_buf(make_buf(layer0()), 0);
    it->set_layer_buf(make_buf(layer1()), 1);
    it->mergeLayer();
    if (shape) it->updateShape();
    if (triangles) it->make_triangle();
    return it;
  }

 private:
  struct Road {
    int cls = 0;
    uint8_t flags = 0, extra = 0;
    std::vector<GeoLocation_t> pts;
  };
  struct Bg {
    int kind = 0, sub = 0;
    uint8_t mask = 7;
    std::vector<GeoLocation_t> pts;
  };
  void order_roads() {
    road_order_.clear();
    for (int i = 0; i < (int)roads_.size(); ++i) road_order_.push_back(i);
    std::stable_sort(road_order_.begin(), road_order_.end(),
                     [&](int a, int b) { return roads_[a].cls < roads_[b].cls; });
  }
  void order_bgs() {
    bg_order_.clear();
    for (int i = 0; i < (int)bgs_.size(); ++i) bg_order_.push_back(i);
    std::stable_sort(bg_order_.begin(), bg_order_.end(), [&](int a, int b) { return bgs_[a].kind < bgs_[b].kind; });
  }
  std::vector<Road> roads_;
  std::vector<Bg> bgs_;
  std::vector<int> road_order_, bg_order_;
};

// Area covered by GL primitives (triangles, strips, fans), in squared
// vertex units.
inline double primitive_area(const PolylineTriangle_t& p) {
  auto tri = [&](int a, int b, int c) {
    const float* v = p.data;
    double ax = v[2 * a], ay = v[2 * a + 1], bx = v[2 * b], by = v[2 * b + 1], cx = v[2 * c], cy = v[2 * c + 1];
    return fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / 2;
  };
  double s = 0;
  if (p.mode == 4)
    for (int i = 0; i + 2 < p.count; i += 3) s += tri(i, i + 1, i + 2);
  else if (p.mode == 5)
    for (int i = 0; i + 2 < p.count; ++i) s += tri(i, i + 1, i + 2);
  else if (p.mode == 6)
    for (int i = 1; i + 1 < p.count; ++i) s += tri(0, i, i + 1);
  return s;
}

inline double polygon_area(const std::vector<MPt>& pts) {
  double s = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const MPt& a = pts[i];
    const MPt& b = pts[(i + 1) % pts.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return fabs(s) / 2;
}

struct Extent {
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
  int vertices = 0;
};

inline Extent stroke_extent(const wdTriangles_t& s) {
  Extent e;
  for (int i = 0; i < s.count; ++i) {
    const PolylineTriangle_t& p = s.array[i];
    for (int j = 0; j < p.count; ++j) {
      e.x0 = std::min(e.x0, (double)p.data[2 * j]);
      e.x1 = std::max(e.x1, (double)p.data[2 * j]);
      e.y0 = std::min(e.y0, (double)p.data[2 * j + 1]);
      e.y1 = std::max(e.y1, (double)p.data[2 * j + 1]);
      ++e.vertices;
    }
  }
  return e;
}

}  // namespace iter_test
