// Batched geometry of a map block: after each triangulation run the worker
// lays the strokes of every road, subway line and traffic line, every face
// and every 1-pixel background line of a block into one vertex array,
// grouped by class (or kind), scale step and stroke, so that the paint can
// draw a run of consecutive visible records with one call.
//
// Each stroke of a triangle group goes to one of two streams, so that a run
// of records is one draw: a strip of its strips and triangle lists joined by
// degenerate triangles (the last vertex of one piece and the first of the
// next repeated, every piece starting at an even vertex so each triangle
// keeps its own vertex order; a triangle list as a piece a triangle), or a
// triangle list of all their triangles. A stroke takes the one that holds it
// in fewer vertices; one with a fan takes the triangle list. Line groups are
// line strips side by side, drawn one record at a time.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "data/cmap_iter.h"
#include "data/cmap_iter_impl.h"

namespace {

std::atomic<uint64_t> g_batch_serial{1};

// A group under construction. The vectors keep their capacity from block
// to block (the worker's scratch), so a block build allocates only its
// result.
struct GroupTmp {
  std::vector<wdBatchItem> items;
  std::vector<wdBatchPrim> prims[2];
  bool keep_prims = false;
  bool batched = true;
  // Sizing pass: per stroke, whether its primitives go to the triangle
  // stream, and the vertices of each stream.
  bool all_triangles[2] = {false, false};
  uint32_t nverts[2][WD_BATCH_STREAMS] = {{0, 0}, {0, 0}};
  uint32_t nprims[2] = {0, 0};

  void reset() {
    items.clear();
    prims[0].clear();
    prims[1].clear();
    keep_prims = false;
    batched = true;
    all_triangles[0] = all_triangles[1] = false;
    memset(nverts, 0, sizeof nverts);
    nprims[0] = nprims[1] = 0;
  }
};

// Vertices a strip piece of n >= 3 adds to a strip stream holding cur:
// joined to the one before by repeating its last vertex and this one's
// first (and the first once more where needed to start on an even vertex).
inline uint32_t piece_size(uint32_t cur, uint32_t n) {
  if (cur == 0) return n;
  const uint32_t j = cur + 2;
  return (j % 2 ? 3 : 2) + n;
}

// A vertex (two floats) copied as one 8-byte word.
inline void copy_vertex(float* to, const float* from) { memcpy(to, from, 2 * sizeof(float)); }

// One stream of one stroke of a group, written in place into the block's
// array from its base; positions count from the stream's start.
struct Stream {
  float* v = nullptr;
  uint32_t n = 0;    // vertices written
  uint32_t ord = 0;  // primitives added

  uint32_t nverts() const { return n; }
  void put(const float* d, uint32_t i) {
    v[2 * n] = d[2 * i];
    v[2 * n + 1] = d[2 * i + 1];
    ++n;
  }
  // The joiners before a piece whose first vertex is first: the stream's
  // last vertex and first, once more where the piece would start odd.
  void join(const float* first) {
    if (n == 0) return;
    copy_vertex(v + 2 * n, v + 2 * n - 2);
    ++n;
    put(first, 0);
    if (n % 2) put(first, 0);
  }
  void piece(const float* d, uint32_t count) {
    join(d);
    memcpy(v + 2 * n, d, (size_t)count * 2 * sizeof(float));
    n += count;
  }
};

// Vertices a triangle list of n vertices adds to a strip stream holding cur,
// a piece a triangle.
inline uint32_t list_strip_size(uint32_t cur, uint32_t n) {
  uint32_t add = 0;
  for (uint32_t t = 0; t < n / 3; ++t) add += piece_size(cur + add, 3);
  return add;
}

// The stream a primitive goes to in its stroke's layout (all_triangles: the
// triangle stream), -1 when it adds nothing (no vertices, no triangle), -2
// for a mode neither can carry; *size gets the vertices it adds to a stream
// holding cur.
int prim_target(const PolylineTriangle_t& p, bool all_triangles, uint32_t cur, uint32_t* size) {
  *size = 0;
  if (!p.data || p.count <= 0) return -1;
  const uint32_t n = (uint32_t)p.count;
  switch (p.mode) {
    case 5:  // GL_TRIANGLE_STRIP
      if (n < 3) return -1;
      if (all_triangles) {
        *size = 3 * (n - 2);
        return WD_BATCH_TRIANGLES;
      }
      *size = piece_size(cur, n);
      return WD_BATCH_STRIPS;
    case 4:  // GL_TRIANGLES
      if (n < 3) return -1;
      if (all_triangles) {
        *size = n - n % 3;
        return WD_BATCH_TRIANGLES;
      }
      *size = list_strip_size(cur, n);
      return WD_BATCH_STRIPS;
    case 6:  // GL_TRIANGLE_FAN: a stroke with one is laid out as triangles
      if (n < 3) return -1;
      *size = 3 * (n - 2);
      return WD_BATCH_TRIANGLES;
    default:
      return -2;
  }
}

// Writes a primitive into its stream (as prim_target chose it). To the
// strip stream: a strip as a piece, a triangle list as a piece a triangle.
// To the triangle stream, their triangles: a strip's (i, i + 1, i + 2), odd
// ones (i + 1, i, i + 2), a fan's (0, k + 1, k + 2), a list's as they are.
void add_prim(Stream* streams, const PolylineTriangle_t& p, int s) {
  const float* d = p.data;
  const uint32_t n = (uint32_t)p.count;
  Stream& t = streams[s];
  switch (p.mode) {
    case 5: {
      if (s == WD_BATCH_STRIPS) {
        t.piece(d, n);
        return;
      }
      // Triangles in pairs: (i, i + 1, i + 2) and (i + 2, i + 1, i + 3).
      float* o = t.v + 2 * (size_t)t.n;
      uint32_t i = 0;
      for (; i + 4 <= n; i += 2, o += 12) {
        const float* v = d + 2 * (size_t)i;
        copy_vertex(o, v);
        copy_vertex(o + 2, v + 2);
        copy_vertex(o + 4, v + 4);
        copy_vertex(o + 6, v + 4);
        copy_vertex(o + 8, v + 2);
        copy_vertex(o + 10, v + 6);
      }
      if (i + 3 <= n) {
        const float* v = d + 2 * (size_t)i;
        copy_vertex(o, v);
        copy_vertex(o + 2, v + 2);
        copy_vertex(o + 4, v + 4);
      }
      t.n += 3 * (n - 2);
      return;
    }
    case 4: {
      if (s == WD_BATCH_STRIPS) {
        for (uint32_t i = 0; i + 3 <= n; i += 3) t.piece(d + 2 * (size_t)i, 3);
        return;
      }
      const uint32_t m = n - n % 3;
      memcpy(t.v + 2 * t.n, d, (size_t)m * 2 * sizeof(float));
      t.n += m;
      return;
    }
    default: {  // 6
      float* o = t.v + 2 * (size_t)t.n;
      for (uint32_t k = 0; k + 3 <= n; ++k, o += 6) {
        copy_vertex(o, d);
        copy_vertex(o + 2, d + 2 * (size_t)(k + 1));
        copy_vertex(o + 4, d + 2 * (size_t)(k + 2));
      }
      t.n += 3 * (n - 2);
      return;
    }
  }
}

void prim_bounds(const PolylineTriangle_t& p, wdBatchPrim* out) {
  out->bounded = 0;
  out->x0 = out->y0 = out->x1 = out->y1 = 0;
  if (!p.data || p.count <= 0) return;
  float x0 = p.data[0], y0 = p.data[1], x1 = x0, y1 = y0;
  for (int32_t i = 0; i < p.count; ++i) {
    const float x = p.data[2 * i], y = p.data[2 * i + 1];
    if (x != x || y != y) return;  // NaN: compare as the per-triangle test does
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  out->x0 = x0;
  out->y0 = y0;
  out->x1 = x1;
  out->y1 = y1;
  out->bounded = 1;
}

bool mdl_bounds(const SdbMdlPos_t* mdl, uint32_t first, uint32_t count, wdBatchItem* it) {
  if (count == 0) return false;
  int16_t x0 = mdl[first].x, y0 = mdl[first].y, x1 = x0, y1 = y0;
  for (uint32_t i = first + 1; i < first + count; ++i) {
    if (mdl[i].x < x0) x0 = mdl[i].x;
    if (mdl[i].x > x1) x1 = mdl[i].x;
    if (mdl[i].y < y0) y0 = mdl[i].y;
    if (mdl[i].y > y1) y1 = mdl[i].y;
  }
  it->x0 = x0;
  it->y0 = y0;
  it->x1 = x1;
  it->y1 = y1;
  return true;
}

bool fits(uint32_t first, uint32_t count, uint32_t points) { return (uint64_t)first + count <= points; }

// Strokes of the items of a group: the item's wdTriangles_t for stroke k,
// or null.
enum class StrokeKind { kLines, kTraffic, kFace };

inline const wdTriangles_t* strokes_of(StrokeKind sk, const wdBatchItem& it, int k) {
  switch (sk) {
    case StrokeKind::kLines:
      return &static_cast<const wdLineTriangleInfo_t*>(it.geometry)->stroke[k];
    case StrokeKind::kTraffic:
      return k == 0 ? &static_cast<const wdLineTriangleInfo_t*>(it.geometry)->stroke[0] : nullptr;
    case StrokeKind::kFace: {
      if (k != 0) return nullptr;
      // A face's strips as a stroke.
      static thread_local wdTriangles_t tr;
      const wdFaceTriangleMng_t* f = static_cast<const wdFaceTriangleMng_t*>(it.geometry);
      tr.count = f->count;
      tr.array = f->strips;
      return &tr;
    }
  }
  return nullptr;
}

// Vertices a stroke takes in one layout (64 bits: the strip layout of a
// stroke with a fan counts as beyond any).
uint64_t stroke_size(const GroupTmp& g, StrokeKind sk, int k, bool all_triangles) {
  uint64_t cur = 0;
  for (const wdBatchItem& it : g.items) {
    const wdTriangles_t* tr = strokes_of(sk, it, k);
    for (int32_t j = 0; tr && j < tr->count; ++j) {
      uint32_t size;
      const int s = prim_target(tr->array[j], all_triangles, (uint32_t)cur, &size);
      if (s == WD_BATCH_TRIANGLES && !all_triangles) return UINT64_MAX;
      if (s >= 0) cur += size;
    }
  }
  return cur;
}

// Sizing pass of a triangle group: per stroke, the one stream that holds it
// in fewer vertices (a joined strip, or a triangle list of all its
// triangles), so that a run is one draw, and the vertices and primitives
// each stream receives.
void size_group(GroupTmp& g, StrokeKind sk) {
  for (int k = 0; k < 2; ++k) {
    const bool all_triangles = stroke_size(g, sk, k, true) < stroke_size(g, sk, k, false);
    g.all_triangles[k] = all_triangles;
    uint32_t cur[WD_BATCH_STREAMS] = {0, 0};
    for (const wdBatchItem& it : g.items) {
      const wdTriangles_t* tr = strokes_of(sk, it, k);
      for (int32_t j = 0; tr && j < tr->count; ++j) {
        uint32_t size;
        const int s = prim_target(tr->array[j], all_triangles, cur[WD_BATCH_STRIPS], &size);
        if (s == -2) g.batched = false;
        if (s < 0) continue;
        cur[s] += size;
        if (g.keep_prims) ++g.nprims[k];
      }
    }
    g.nverts[k][0] = cur[0];
    g.nverts[k][1] = cur[1];
  }
}

// Writing pass of a triangle group into the block's array from vertex
// *at: per stroke, the strip stream of every item, then the triangle
// stream; the items' ranges and the kept primitives with them.
void write_group(float* verts, uint32_t* at, GroupTmp& g, StrokeKind sk) {
  for (int k = 0; k < 2; ++k) {
    Stream st[WD_BATCH_STREAMS];
    uint32_t base[WD_BATCH_STREAMS];
    for (int s = 0; s < WD_BATCH_STREAMS; ++s) {
      base[s] = *at;
      st[s].v = verts + 2 * (size_t)*at;
      *at += g.nverts[k][s];
    }
    const bool all_triangles = g.all_triangles[k];
    for (wdBatchItem& it : g.items) {
      const wdTriangles_t* tr = strokes_of(sk, it, k);
      it.prim_first[k] = (uint32_t)g.prims[k].size();
      it.prim_count[k] = 0;
      uint32_t start[WD_BATCH_STREAMS];
      bool seen[WD_BATCH_STREAMS] = {false, false};
      for (int s = 0; s < WD_BATCH_STREAMS; ++s) it.range[k][s] = {base[s] + st[s].n, 0};
      if (!tr) continue;
      for (int32_t j = 0; j < tr->count; ++j) {
        const PolylineTriangle_t& p = tr->array[j];
        uint32_t size;
        const int s = prim_target(p, all_triangles, st[WD_BATCH_STRIPS].n, &size);
        if (s < 0) continue;
        const uint32_t before = st[s].n;
        add_prim(st, p, s);
        // The piece's own vertices start after its joiners.
        const uint32_t end = st[s].n;
        uint32_t pfirst = before;
        if (s == WD_BATCH_STRIPS && before > 0) pfirst = before + 2 + ((before + 2) % 2);
        if (!seen[s]) {
          start[s] = pfirst;
          seen[s] = true;
        }
        it.range[k][s] = {base[s] + start[s], end - start[s]};
        if (g.keep_prims) {
          wdBatchPrim bp;
          memset(&bp, 0, sizeof bp);
          bp.range = {base[s] + pfirst, end - pfirst};
          bp.stream = (uint8_t)s;
          bp.ord = st[s].ord;
          bp.prim = &p;
          prim_bounds(p, &bp);
          g.prims[k].push_back(bp);
          ++it.prim_count[k];
        }
        ++st[s].ord;
      }
    }
  }
}

// Groups in the order of the set's arrays: road[3][13], traffic[3], face,
// line, subway[3].
enum {
  kRoad = 0,
  kTraffic = 3 * WD_BATCH_ROAD_CLASSES,
  kFace = kTraffic + 3,
  kLine = kFace + WD_BATCH_BG_KINDS,
  kSubway = kLine + WD_BATCH_BG_KINDS,
  kGroups = kSubway + 3
};

// The worker's buffers for building a block's batches, kept between blocks.
struct BatchScratch {
  GroupTmp g[kGroups];
  // Groups in the order their vertices lie in the block's array.
  int order[kGroups];
  StrokeKind kind[kGroups];
  int n = 0;
};

// The vertices of a 1-pixel background line: its model positions as
// floats, repeated points dropped. Writes them from out when not null;
// the count either way.
uint32_t line_points(const SdbMdlPos_t* mdl, uint32_t first, uint32_t count, float* out) {
  uint32_t n = 0;
  for (uint32_t j = first; j < first + count; ++j) {
    if (j > first && mdl[j].x == mdl[j - 1].x && mdl[j].y == mdl[j - 1].y) continue;
    if (out) {
      out[2 * n] = mdl[j].x;
      out[2 * n + 1] = mdl[j].y;
    }
    ++n;
  }
  return n;
}

}  // namespace

void CMapIter::build_batches(GeoTable* t) {
  const uint32_t pub = t->published.load(std::memory_order_acquire);
  const wdBlockBatches* old = t->batches.load(std::memory_order_relaxed);
  if (old && old->published == pub) return;
  const int steps = max_scale_ - min_scale_ + 1;

  static thread_local std::unique_ptr<BatchScratch> tl_scratch;
  // First pass: the items of every group and the vertices each will get.
  uint64_t total = 0;
  BatchScratch* sc = tl_scratch.get();
  try {
    if (!sc) {
      tl_scratch.reset(new BatchScratch);
      sc = tl_scratch.get();
    }
    for (GroupTmp& x : sc->g) x.reset();
    sc->n = 0;
    GroupTmp* g = sc->g;
    auto sized = [&](int gi, StrokeKind sk) {
      size_group(g[gi], sk);
      sc->order[sc->n] = gi;
      sc->kind[sc->n] = sk;
      ++sc->n;
      for (int k = 0; k < 2; ++k) total += (uint64_t)g[gi].nverts[k][0] + g[gi].nverts[k][1];
    };
    if (t->road) {
      const SdbRoadData_t* rd = static_cast<const SdbRoadData_t*>(t->data);
      for (int si = 0; si < steps; ++si) {
        const int s = min_scale_ + si;
        for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) {
          const int gi = kRoad + si * WD_BATCH_ROAD_CLASSES + c;
          GroupTmp& grp = g[gi];
          uint32_t end = (uint32_t)rd->cls[c].first + rd->cls[c].count;
          if (end > t->rec_count) end = t->rec_count;
          for (uint32_t i = rd->cls[c].first; i < end; ++i) {
            auto arr = static_cast<wdLineTriangleInfo_t* const*>(t->slot[i].load(std::memory_order_relaxed));
            if (!arr || !arr[s]) continue;
            wdBatchItem it;
            memset(&it, 0, sizeof it);
            it.record = i;
            it.geometry = arr[s];
            const SdbRDRec_t& rec = rd->recs[i];
            const uint32_t n = rec.shape_count;
            it.shaped = n >= 2 && fits(rec.shape_first, n, t->point_count) &&
                        mdl_bounds(rd->mdl, rec.shape_first, n, &it);
            grp.items.push_back(it);
          }
          sized(gi, StrokeKind::kLines);
        }
        // Traffic lines, in the order the traffic layer visits them.
        const int gi = kTraffic + si;
        GroupTmp& tg = g[gi];
        tg.keep_prims = true;
        for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) {
          uint32_t end = (uint32_t)rd->cls[c].first + rd->cls[c].count;
          if (end > t->rec_count) end = t->rec_count;
          for (uint32_t i = rd->cls[c].first; i < end; ++i) {
            if (!(rd->recs[i].flags & SDB_RD_FLAG_TMC)) continue;
            auto arr = static_cast<wdLineTriangleInfo_t* const*>(t->slot[i].load(std::memory_order_relaxed));
            if (!arr || !arr[WD_TRAFFIC_TRI_FIRST + s]) continue;
            wdBatchItem it;
            memset(&it, 0, sizeof it);
            it.record = i;
            it.sub_kind = (uint8_t)c;  // the road class, for the traffic layer's walk
            it.geometry = arr[WD_TRAFFIC_TRI_FIRST + s];
            tg.items.push_back(it);
          }
        }
        sized(gi, StrokeKind::kTraffic);
      }
    } else {
      const SdbBgData_t* bg = static_cast<const SdbBgData_t*>(t->data);
      for (int k = 0; k < SDB_BG_CLASS_COUNT && k < WD_BATCH_BG_KINDS; ++k) {
        uint32_t end = (uint32_t)bg->cls[k].first + bg->cls[k].count;
        if (end > t->rec_count) end = t->rec_count;
        if (k <= 5) {
          GroupTmp& grp = g[kFace + k];
          for (uint32_t i = bg->cls[k].first; i < end; ++i) {
            void* p = t->slot[i].load(std::memory_order_relaxed);
            if (!p || t->kind[i] == SDB_BG_SUBWAY) continue;
            const wdFaceTriangleMng_t* face = static_cast<const wdFaceTriangleMng_t*>(p);
            if (!face->strips) continue;
            wdBatchItem it;
            memset(&it, 0, sizeof it);
            it.record = i;
            it.geometry = face;
            const SdbBgRec_t& rec = bg->recs[i];
            it.scale_mask = (uint8_t)rec.scale_mask;
            it.shaped = fits((uint32_t)rec.first, (uint32_t)rec.count, t->point_count) &&
                        mdl_bounds(bg->mdl, (uint32_t)rec.first, (uint32_t)rec.count, &it);
            grp.items.push_back(it);
          }
          sized(kFace + k, StrokeKind::kFace);
        } else if (k >= 8 && k <= 16) {
          // 1-pixel lines: the record's model positions as floats,
          // repeated points dropped, when every point is converted. The
          // item's range is counted here and placed by the writing pass.
          GroupTmp& grp = g[kLine + k];
          for (uint32_t i = bg->cls[k].first; i < end; ++i) {
            const SdbBgRec_t& rec = bg->recs[i];
            const uint32_t first = (uint32_t)rec.first, count = (uint32_t)rec.count;
            if (!fits(first, count, t->point_count)) continue;
            for (uint32_t j = first; j < first + count; ++j)
              if (!(t->pt[j] & GeoTable::kConverted)) grp.batched = false;
            const uint32_t n = line_points(bg->mdl, first, count, nullptr);
            if (n < 2) continue;
            wdBatchItem it;
            memset(&it, 0, sizeof it);
            it.record = i;
            it.sub_kind = (uint8_t)rec.sub_kind;
            it.range[0][WD_BATCH_STRIPS] = {0, n};
            grp.items.push_back(it);
            grp.nverts[0][WD_BATCH_STRIPS] += n;
            total += n;
          }
          sc->order[sc->n] = kLine + k;
          sc->kind[sc->n] = StrokeKind::kLines;
          ++sc->n;
        }
      }
      for (int si = 0; si < steps; ++si) {
        const int s = min_scale_ + si;
        const int gi = kSubway + si;
        GroupTmp& grp = g[gi];
        grp.keep_prims = true;
        uint32_t end = (uint32_t)bg->cls[SDB_BG_SUBWAY].first + bg->cls[SDB_BG_SUBWAY].count;
        if (end > t->rec_count) end = t->rec_count;
        for (uint32_t i = bg->cls[SDB_BG_SUBWAY].first; i < end; ++i) {
          void* p = t->slot[i].load(std::memory_order_relaxed);
          if (!p || t->kind[i] != SDB_BG_SUBWAY) continue;
          auto arr = static_cast<wdLineTriangleInfo_t* const*>(p);
          if (!arr[s]) continue;
          wdBatchItem it;
          memset(&it, 0, sizeof it);
          it.record = i;
          it.geometry = arr[s];
          grp.items.push_back(it);
        }
        sized(gi, StrokeKind::kLines);
      }
    }
    for (GroupTmp& x : sc->g)
      for (int k = 0; k < 2; ++k) x.prims[k].reserve(x.nprims[k]);
  } catch (const std::bad_alloc&) {
    return;  // the paint keeps drawing record by record
  }
  if (total > UINT32_MAX / 2) return;  // vertex positions are 32-bit

  // One block: the set, the items, the primitives, the vertices.
  GroupTmp* g = sc->g;
  size_t nitems = 0, nprims = 0;
  for (const GroupTmp& x : sc->g) {
    nitems += x.items.size();
    nprims += x.nprims[0] + x.nprims[1];
  }
  const size_t head = (sizeof(wdBlockBatches) + 15) & ~(size_t)15;
  const size_t items_bytes = (nitems * sizeof(wdBatchItem) + 15) & ~(size_t)15;
  const size_t prims_bytes = (nprims * sizeof(wdBatchPrim) + 15) & ~(size_t)15;
  const size_t bytes = head + items_bytes + prims_bytes + (size_t)total * 2 * sizeof(float);
  try {
    batch_blocks_.reserve(batch_blocks_.size() + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  char* block = static_cast<char*>(malloc(bytes));
  if (!block) return;
  wdBatchItem* items = reinterpret_cast<wdBatchItem*>(block + head);
  wdBatchPrim* prims = reinterpret_cast<wdBatchPrim*>(block + head + items_bytes);
  float* verts = reinterpret_cast<float*>(block + head + items_bytes + prims_bytes);

  // Second pass: every vertex written once, in place.
  uint32_t at = 0;
  for (int o = 0; o < sc->n; ++o) {
    const int gi = sc->order[o];
    GroupTmp& x = g[gi];
    if (gi >= kLine && gi < kSubway) {
      const SdbBgData_t* bg = static_cast<const SdbBgData_t*>(t->data);
      for (wdBatchItem& it : x.items) {
        const SdbBgRec_t& rec = bg->recs[it.record];
        const uint32_t n = line_points(bg->mdl, (uint32_t)rec.first, (uint32_t)rec.count, verts + 2 * (size_t)at);
        it.range[0][WD_BATCH_STRIPS] = {at, n};
        at += n;
      }
      continue;
    }
    write_group(verts, &at, x, sc->kind[o]);  // prims reserved: no throw
  }
  batch_blocks_.push_back(block);  // reserved above

  wdBlockBatches* set = reinterpret_cast<wdBlockBatches*>(block);
  memset(set, 0, sizeof *set);
  set->serial = g_batch_serial.fetch_add(1, std::memory_order_relaxed);
  set->data = t->data;
  set->published = pub;
  set->verts = verts;
  set->vert_count = at;
  for (int i = 0; i < kGroups; ++i) {
    wdBatchGroup* out;
    if (i < kTraffic)
      out = &set->road[i / WD_BATCH_ROAD_CLASSES][i % WD_BATCH_ROAD_CLASSES];
    else if (i < kFace)
      out = &set->traffic[i - kTraffic];
    else if (i < kLine)
      out = &set->face[i - kFace];
    else if (i < kSubway)
      out = &set->line[i - kLine];
    else
      out = &set->subway[i - kSubway];
    GroupTmp& x = g[i];
    out->item_count = (uint32_t)x.items.size();
    out->items = items;
    out->batched = x.batched ? 1 : 0;
    out->all_shaped = !x.items.empty();
    out->scale_mask_all = 7;
    if (i >= kFace && i < kLine) {
      const SdbBgData_t* bg = static_cast<const SdbBgData_t*>(t->data);
      for (const wdBatchItem& it : x.items) out->scale_mask_all &= (uint8_t)bg->recs[it.record].scale_mask;
    }
    for (size_t j = 0; j < x.items.size(); ++j) {
      const wdBatchItem& it = x.items[j];
      if (!it.shaped) out->all_shaped = 0;
      if (j == 0 || it.x0 < out->x0) out->x0 = it.x0;
      if (j == 0 || it.y0 < out->y0) out->y0 = it.y0;
      if (j == 0 || it.x1 > out->x1) out->x1 = it.x1;
      if (j == 0 || it.y1 > out->y1) out->y1 = it.y1;
      for (int k = 0; k < 2; ++k)
        for (int st = 0; st < WD_BATCH_STREAMS; ++st) {
          const wdBatchRange& r = it.range[k][st];
          if (!r.count) continue;
          wdBatchRange& sp = out->span[k][st];
          if (!sp.count) sp.first = r.first;
          sp.count = r.first + r.count - sp.first;
        }
    }
    if (!x.items.empty()) memcpy(items, x.items.data(), x.items.size() * sizeof(wdBatchItem));
    items += x.items.size();
    for (int k = 0; k < 2; ++k) {
      out->prims[k] = prims;
      out->prim_total[k] = (uint32_t)x.prims[k].size();
      if (!x.prims[k].empty()) memcpy(prims, x.prims[k].data(), x.prims[k].size() * sizeof(wdBatchPrim));
      prims += x.prims[k].size();
    }
  }
  t->batches.store(set, std::memory_order_release);
}
