// Batched geometry of a map block: after each triangulation run the worker
// lays the strokes of every road, subway line and traffic line, every face
// and every 1-pixel background line of a block into one vertex array,
// grouped by class (or kind), scale step and stroke, so that the paint can
// draw a run of consecutive visible records with one call.
//
// Triangle groups have two streams per stroke: the strip primitives joined
// into one strip by degenerate triangles (the last vertex of one piece and
// the first of the next repeated, every piece starting at an even vertex so
// each triangle keeps its own vertex order), and the triangle lists and
// fans as one triangle list. Line groups are line strips side by side,
// drawn one record at a time.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <vector>

#include "data/cmap_iter.h"
#include "data/cmap_iter_impl.h"

namespace {

std::atomic<uint64_t> g_batch_serial{1};

// A group under construction.
struct GroupTmp {
  std::vector<wdBatchItem> items;
  std::vector<wdBatchPrim> prims[2];
  bool keep_prims = false;
  bool batched = true;
};

// One stream of one stroke of a group, built from offset 0 and moved into
// the block's array afterwards.
struct Stream {
  std::vector<float> v;
  uint32_t ord = 0;  // primitives added

  uint32_t nverts() const { return (uint32_t)(v.size() / 2); }
  void put(const float* d, uint32_t i) {
    v.push_back(d[2 * i]);
    v.push_back(d[2 * i + 1]);
  }
  // A strip piece of n >= 3 vertices, joined to the one before by
  // repeating its last vertex and this one's first (and the first once
  // more where needed to start on an even vertex).
  void piece(const float* d, uint32_t n) {
    if (!v.empty()) {
      const float lx = v[v.size() - 2], ly = v[v.size() - 1];
      v.push_back(lx);
      v.push_back(ly);
      put(d, 0);
      if (nverts() % 2) put(d, 0);
    }
    for (uint32_t i = 0; i < n; ++i) put(d, i);
  }
};

// Where a primitive goes: strips to the strip stream, triangle lists and
// fans (as their triangles (0, k + 1, k + 2)) to the triangle stream.
// False for a mode neither can carry. A primitive the layers would skip
// (no vertices, no triangle) adds nothing.
bool add_prim(Stream* streams, const PolylineTriangle_t& p, bool all_triangles, int* stream) {
  *stream = -1;
  if (!p.data || p.count <= 0) return true;
  const float* d = p.data;
  const uint32_t n = (uint32_t)p.count;
  switch (p.mode) {
    case 5:  // GL_TRIANGLE_STRIP
      if (n < 3) return true;
      if (all_triangles) {
        // Triangle i of a strip: (i, i + 1, i + 2), odd ones (i + 1, i, i + 2).
        Stream& t = streams[WD_BATCH_TRIANGLES];
        for (uint32_t i = 0; i + 3 <= n; ++i) {
          t.put(d, i % 2 ? i + 1 : i);
          t.put(d, i % 2 ? i : i + 1);
          t.put(d, i + 2);
        }
        *stream = WD_BATCH_TRIANGLES;
        return true;
      }
      streams[WD_BATCH_STRIPS].piece(d, n);
      *stream = WD_BATCH_STRIPS;
      return true;
    case 4:  // GL_TRIANGLES
      if (n < 3) return true;
      for (uint32_t i = 0; i < n - n % 3; ++i) streams[WD_BATCH_TRIANGLES].put(d, i);
      *stream = WD_BATCH_TRIANGLES;
      return true;
    case 6:  // GL_TRIANGLE_FAN
      if (n < 3) return true;
      for (uint32_t k = 0; k + 3 <= n; ++k) {
        streams[WD_BATCH_TRIANGLES].put(d, 0);
        streams[WD_BATCH_TRIANGLES].put(d, k + 1);
        streams[WD_BATCH_TRIANGLES].put(d, k + 2);
      }
      *stream = WD_BATCH_TRIANGLES;
      return true;
    default:
      return false;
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

// Lays out the strokes of a group's items into the block's array: per
// stroke, the strip stream of every item, then the triangle stream.
// strokes(item, k) gives the item's wdTriangles_t for stroke k (or null).
template <class Strokes>
void lay_out(std::vector<float>& out, GroupTmp& g, Strokes strokes) {
  for (int k = 0; k < 2; ++k) {
    Stream st[WD_BATCH_STREAMS];
    const size_t prim0 = g.prims[k].size();
    // One stream per stroke, so that a run is one draw: a joined strip
    // when every primitive is a strip, else a triangle list of them all.
    bool all_triangles = false;
    for (const wdBatchItem& it : g.items) {
      const wdTriangles_t* tr = strokes(it, k);
      for (int32_t j = 0; tr && j < tr->count && !all_triangles; ++j) all_triangles = tr->array[j].mode != 5;
    }
    for (wdBatchItem& it : g.items) {
      const wdTriangles_t* tr = strokes(it, k);
      it.prim_first[k] = (uint32_t)g.prims[k].size();
      it.prim_count[k] = 0;
      uint32_t start[WD_BATCH_STREAMS];
      bool seen[WD_BATCH_STREAMS] = {false, false};
      for (int s = 0; s < WD_BATCH_STREAMS; ++s) it.range[k][s] = {st[s].nverts(), 0};
      if (!tr) continue;
      for (int32_t j = 0; j < tr->count; ++j) {
        const PolylineTriangle_t& p = tr->array[j];
        uint32_t before[WD_BATCH_STREAMS] = {st[0].nverts(), st[1].nverts()};
        int s = -1;
        if (!add_prim(st, p, all_triangles, &s)) g.batched = false;
        if (s < 0) continue;
        // The piece's own vertices start after its joiners.
        const uint32_t end = st[s].nverts();
        uint32_t pfirst = before[s];
        if (s == WD_BATCH_STRIPS && before[s] > 0) pfirst = before[s] + 2 + ((before[s] + 2) % 2);
        if (!seen[s]) {
          start[s] = pfirst;
          seen[s] = true;
        }
        it.range[k][s] = {start[s], end - start[s]};
        if (g.keep_prims) {
          wdBatchPrim bp;
          memset(&bp, 0, sizeof bp);
          bp.range = {pfirst, end - pfirst};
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
    // Into the block's array: strips, then triangles.
    uint32_t base[WD_BATCH_STREAMS];
    base[0] = (uint32_t)(out.size() / 2);
    out.insert(out.end(), st[0].v.begin(), st[0].v.end());
    base[1] = (uint32_t)(out.size() / 2);
    out.insert(out.end(), st[1].v.begin(), st[1].v.end());
    for (wdBatchItem& it : g.items)
      for (int s = 0; s < WD_BATCH_STREAMS; ++s) it.range[k][s].first += base[s];
    for (size_t j = prim0; j < g.prims[k].size(); ++j) g.prims[k][j].range.first += base[g.prims[k][j].stream];
  }
}

}  // namespace

void CMapIter::build_batches(GeoTable* t) {
  const uint32_t pub = t->published.load(std::memory_order_acquire);
  const wdBlockBatches* old = t->batches.load(std::memory_order_relaxed);
  if (old && old->published == pub) return;
  const int steps = max_scale_ - min_scale_ + 1;

  std::vector<float> V;
  // Groups in the order of the set's arrays: road[3][13], traffic[3], face,
  // line, subway[3].
  enum { kRoad = 0, kTraffic = 3 * WD_BATCH_ROAD_CLASSES, kFace = kTraffic + 3, kLine = kFace + WD_BATCH_BG_KINDS,
         kSubway = kLine + WD_BATCH_BG_KINDS, kGroups = kSubway + 3 };
  std::vector<GroupTmp> g;
  try {
    g.resize(kGroups);
    if (t->road) {
      const SdbRoadData_t* rd = static_cast<const SdbRoadData_t*>(t->data);
      for (int si = 0; si < steps; ++si) {
        const int s = min_scale_ + si;
        for (int c = 0; c < SDB_ROAD_CLASS_COUNT; ++c) {
          GroupTmp& grp = g[kRoad + si * WD_BATCH_ROAD_CLASSES + c];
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
          lay_out(V, grp, [](const wdBatchItem& it, int k) {
            return &static_cast<const wdLineTriangleInfo_t*>(it.geometry)->stroke[k];
          });
        }
        // Traffic lines, in the order the traffic layer visits them.
        GroupTmp& tg = g[kTraffic + si];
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
        lay_out(V, tg, [](const wdBatchItem& it, int k) {
          return k == 0 ? &static_cast<const wdLineTriangleInfo_t*>(it.geometry)->stroke[0] : nullptr;
        });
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
          lay_out(V, grp, [](const wdBatchItem& it, int s) -> const wdTriangles_t* {
            if (s != 0) return nullptr;
            // A face's strips as a stroke.
            static thread_local wdTriangles_t tr;
            const wdFaceTriangleMng_t* f = static_cast<const wdFaceTriangleMng_t*>(it.geometry);
            tr.count = f->count;
            tr.array = f->strips;
            return &tr;
          });
        } else if (k >= 8 && k <= 16) {
          // 1-pixel lines: the record's model positions as floats,
          // repeated points dropped, when every point is converted.
          GroupTmp& grp = g[kLine + k];
          for (uint32_t i = bg->cls[k].first; i < end; ++i) {
            const SdbBgRec_t& rec = bg->recs[i];
            const uint32_t first = (uint32_t)rec.first, count = (uint32_t)rec.count;
            if (!fits(first, count, t->point_count)) continue;
            const uint32_t start = (uint32_t)(V.size() / 2);
            for (uint32_t j = first; j < first + count; ++j) {
              if (!(t->pt[j] & GeoTable::kConverted)) grp.batched = false;
              if (j > first && bg->mdl[j].x == bg->mdl[j - 1].x && bg->mdl[j].y == bg->mdl[j - 1].y) continue;
              V.push_back(bg->mdl[j].x);
              V.push_back(bg->mdl[j].y);
            }
            const uint32_t n = (uint32_t)(V.size() / 2) - start;
            if (n < 2) {
              V.resize((size_t)start * 2);
              continue;
            }
            wdBatchItem it;
            memset(&it, 0, sizeof it);
            it.record = i;
            it.sub_kind = (uint8_t)rec.sub_kind;
            it.range[0][WD_BATCH_STRIPS] = {start, n};
            grp.items.push_back(it);
          }
        }
      }
      for (int si = 0; si < steps; ++si) {
        const int s = min_scale_ + si;
        GroupTmp& grp = g[kSubway + si];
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
        lay_out(V, grp, [](const wdBatchItem& it, int k) {
          return &static_cast<const wdLineTriangleInfo_t*>(it.geometry)->stroke[k];
        });
      }
    }
  } catch (const std::bad_alloc&) {
    return;  // the paint keeps drawing record by record
  }

  // One block: the set, the items, the primitives, the vertices.
  size_t nitems = 0, nprims = 0;
  for (const GroupTmp& x : g) {
    nitems += x.items.size();
    nprims += x.prims[0].size() + x.prims[1].size();
  }
  const size_t head = (sizeof(wdBlockBatches) + 15) & ~(size_t)15;
  const size_t items_bytes = (nitems * sizeof(wdBatchItem) + 15) & ~(size_t)15;
  const size_t prims_bytes = (nprims * sizeof(wdBatchPrim) + 15) & ~(size_t)15;
  const size_t bytes = head + items_bytes + prims_bytes + V.size() * sizeof(float);
  try {
    batch_blocks_.reserve(batch_blocks_.size() + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  char* block = static_cast<char*>(malloc(bytes));
  if (!block) return;
  batch_blocks_.push_back(block);
  wdBlockBatches* set = reinterpret_cast<wdBlockBatches*>(block);
  memset(set, 0, sizeof *set);
  wdBatchItem* items = reinterpret_cast<wdBatchItem*>(block + head);
  wdBatchPrim* prims = reinterpret_cast<wdBatchPrim*>(block + head + items_bytes);
  float* verts = reinterpret_cast<float*>(block + head + items_bytes + prims_bytes);
  if (!V.empty()) memcpy(verts, V.data(), V.size() * sizeof(float));
  set->serial = g_batch_serial.fetch_add(1, std::memory_order_relaxed);
  set->data = t->data;
  set->published = pub;
  set->verts = verts;
  set->vert_count = (uint32_t)(V.size() / 2);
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
