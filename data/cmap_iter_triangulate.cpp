// Triangulation of a map block: roads by class (edge and fill strokes,
// dashes, traffic lines), subway lines and background faces, per scale step
// of the block's level, with the widths, dash patterns and fill policy of
// the themes.
#include <stdlib.h>
#include <string.h>

#include "data/cmap_iter.h"
#include "data/cmap_iter_impl.h"
#include "geometry/dash_generate.h"
#include <worldmap/clipper.h>
#include "themes/wd_theme.h"

static_assert(sizeof(gpc_point) == 2 * sizeof(float), "clipper strips are x, y float pairs");

namespace {

// Collects what the polyline maker lends: the vertices of every primitive
// into one float list, {mode, count, first float} per primitive.
struct Collector {
  std::vector<float>* verts;
  std::vector<int32_t>* prims;
};

int collect(const void* user, const PolylineTriangle_t* p) {
  const Collector* c = static_cast<const Collector*>(user);
  if (!p || p->count <= 0 || !p->data) return 0;
  c->prims->push_back(p->mode);
  c->prims->push_back(p->count);
  c->prims->push_back((int32_t)c->verts->size());
  c->verts->insert(c->verts->end(), p->data, p->data + (size_t)p->count * 2);
  return 0;
}

enum { kReserve = 1000 };

// A strictly convex simple ring (buildings, most land-use blocks) is its own
// triangle strip, v0, v1, v[n-1], v2, v[n-2], ..., without the sweep. A ring
// that turns both ways, has collinear corners or winds more than once is
// left to the clipper. Returns the strip's vertex array (malloc) and count.
float* convex_strip(const std::vector<gpc_point>& ring, int* count) {
  size_t n = ring.size();
  if (n >= 2 && ring[0].x == ring[n - 1].x && ring[0].y == ring[n - 1].y) --n;  // closing point
  if (n < 3) return nullptr;
  int sign = 0, xflips = 0, yflips = 0, lastdx = 0, lastdy = 0, firstdx = 0, firstdy = 0;
  for (size_t i = 0; i < n; ++i) {
    const gpc_point& a = ring[i];
    const gpc_point& b = ring[(i + 1) % n];
    const gpc_point& c = ring[(i + 2) % n];
    double cross = ((double)b.x - a.x) * ((double)c.y - b.y) - ((double)b.y - a.y) * ((double)c.x - b.x);
    int sg = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (sg == 0 || (sign && sg != sign)) return nullptr;
    sign = sg;
    int dx = b.x > a.x ? 1 : b.x < a.x ? -1 : 0;
    int dy = b.y > a.y ? 1 : b.y < a.y ? -1 : 0;
    if (dx) {
      if (lastdx && dx != lastdx) ++xflips;
      if (!firstdx) firstdx = dx;
      lastdx = dx;
    }
    if (dy) {
      if (lastdy && dy != lastdy) ++yflips;
      if (!firstdy) firstdy = dy;
      lastdy = dy;
    }
  }
  if (firstdx && lastdx != firstdx) ++xflips;
  if (firstdy && lastdy != firstdy) ++yflips;
  if (xflips > 2 || yflips > 2) return nullptr;  // winds more than once
  float* v = static_cast<float*>(malloc(n * 2 * sizeof(float)));
  if (!v) return nullptr;
  size_t lo = 1, hi = n - 1, k = 0;
  auto put = [&](size_t i) {
    v[2 * k] = ring[i].x;
    v[2 * k + 1] = ring[i].y;
    ++k;
  };
  put(0);
  while (lo <= hi) {
    put(lo++);
    if (lo <= hi) put(hi--);
  }
  *count = (int)n;
  return v;
}

}  // namespace

bool CMapIter::build_stroke(const std::vector<Point2D_t>& pts, int width, uint16_t pattern, wdTriangles_t* out) {
  out->count = 0;
  out->array = nullptr;
  std::vector<float>& verts = *scratch_verts_;
  std::vector<int32_t>& prims = *scratch_prims_;
  verts.clear();
  prims.clear();
  Collector col = {&verts, &prims};
  PolylineMakerCb_t sink = {&col, &collect};
  const int n = (int)pts.size();
  try {
    if (prims.capacity() < 3 * kReserve) prims.reserve(3 * kReserve);
    if (pattern == 0xFFFF) {
      PolylineOpt_t opt = {0, 1};
      maker_->makePolyline(PL_PATTERN_UGLY, pts.data(), n, width, &opt, &sink);
    } else {
      DashGenerate g;
      g.add_path(pts.data(), n);
      g.finalize_path();
      std::vector<Point2D_t>& run = *scratch_run_;
      if (run.capacity() < kReserve) run.reserve(kReserve);
      run.clear();
      PolylineOpt_t opt = {0, 0};
      int r = g.dash_gap_first(pattern, run);
      for (;;) {
        // The dash cut at the path's end comes back with -1 and is drawn too.
        if (run.size() >= 2) maker_->makePolyline(PL_PATTERN_BEAUTY, run.data(), (int)run.size(), width, &opt, &sink);
        if (r != 0) break;
        run.clear();
        r = g.dash_gap_next(run);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t np = prims.size() / 3;
  if (np == 0) return false;
  // One block per stroke: the primitive records, then their vertices.
  size_t head = np * sizeof(PolylineTriangle_t);
  char* block = static_cast<char*>(geo_alloc(head + verts.size() * sizeof(float), false));
  if (!block) return false;
  PolylineTriangle_t* arr = reinterpret_cast<PolylineTriangle_t*>(block);
  float* v = reinterpret_cast<float*>(block + head);
  memcpy(v, verts.data(), verts.size() * sizeof(float));
  for (size_t i = 0; i < np; ++i) {
    arr[i].mode = prims[3 * i];
    arr[i].count = prims[3 * i + 1];
    arr[i].data = v + prims[3 * i + 2];
  }
  out->count = (int32_t)np;
  out->array = arr;
  return true;
}

wdLineTriangleInfo_t* CMapIter::build_line(const SdbMdlPos_t* mdl, uint32_t first, uint32_t count, int step,
                                           const int widths[2], const uint16_t patterns[2]) {
  if (!maker_) return nullptr;
  const int si = step - min_scale_;
  const float f = step_ratio_[si];
  std::vector<Point2D_t>& pts = *scratch_pts_;
  pts.clear();
  try {
    if (pts.capacity() < count) pts.reserve(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  for (uint32_t i = first; i < first + count; ++i) {
    Point2D_t p = {(float)mdl[i].x, (float)mdl[i].y};
    if (f != 1.0f) {
      p.x *= f;
      p.y *= f;
    }
    if (!pts.empty() && pts.back().x == p.x && pts.back().y == p.y) continue;
    pts.push_back(p);
  }
  if (pts.size() < 2) return nullptr;
  wdLineTriangleInfo_t* line = static_cast<wdLineTriangleInfo_t*>(geo_alloc(sizeof(wdLineTriangleInfo_t), true, true));
  if (!line) return nullptr;
  line->zoom = step_zoom_[si];
  line->drawn = 0;
  line->origin_x = step_origin_[si].x;
  line->origin_y = step_origin_[si].y;
  bool any = false;
  for (int k = 0; k < 2; ++k) {
    // Widths of 0 or below draw nothing.
    if (widths[k] > 0) any = build_stroke(pts, widths[k], patterns[k], &line->stroke[k]) || any;
  }
  // (A record that came to nothing stays in the chunk until destruction.)
  return any ? line : nullptr;
}

// ---------------------------------------------------------------------------
// Roads.

void CMapIter::make_road_triangles(GeoTable* t) {
  SdbRoadData_t* rd = db_iter_.road;
  for (int c = SDB_ROAD_CLASS_COUNT - 1; c >= 0; --c) {
    uint32_t end = (uint32_t)rd->cls[c].first + rd->cls[c].count;
    if (end > t->rec_count) end = t->rec_count;
    for (uint32_t i = rd->cls[c].first; i < end; ++i) {
      if (t->done[i]) continue;
      SdbRDRec_t& rec = rd->recs[i];
      RangeState st = range_state(t, rec.shape_first, rec.shape_count);
      if (st == kRangeNotConverted) continue;  // after the next updateShape
      t->done[i] = 1;
      if (st == kRangeRefused) continue;
      const int last = min_scale_ + (rec.extra_steps & 3);
      wdLineTriangleInfo_t** arr = nullptr;
      bool any = false;
      for (int s = min_scale_; s <= max_scale_; ++s) {
        if (!(world_map::wd_get_map_fill_policy(s)->road_mask & (1u << c))) continue;
        world_map::wd_theme_style_t edge = world_map::wd_theme::get_road_theme(c, s, 0);
        world_map::wd_theme_style_t fill = world_map::wd_theme::get_road_theme(c, s, 1);
        int w[2] = {edge.width, fill.width};
        uint16_t p[2] = {edge.pattern, fill.pattern};
        if (c == 9) {
          // Ferries: a thin dashed fill only.
          w[0] = 0;
          w[1] = 2;
          p[1] = 0x0F0F;
        }
        if (w[0] <= 0 && w[1] <= 0) continue;
        if (s > last) continue;
        if (!arr) {
          arr = static_cast<wdLineTriangleInfo_t**>(geo_alloc(WD_ROAD_TRI_ENTRIES * sizeof *arr, true));
          if (!arr) continue;
        }
        arr[s] = build_line(rd->mdl, rec.shape_first, rec.shape_count, s, w, p);
        any = any || arr[s];
        if (rec.flags & SDB_RD_FLAG_TMC) {
          // The traffic line: narrower than the edge stroke.
          int tw = w[0] > 11 ? 6 : 4;
          if (w[0] - tw <= 3) tw = 2;
          const int tws[2] = {tw, 0};
          const uint16_t tps[2] = {0xFFFF, 0xFFFF};
          arr[WD_TRAFFIC_TRI_FIRST + s] = build_line(rd->mdl, rec.shape_first, rec.shape_count, s, tws, tps);
          any = any || arr[WD_TRAFFIC_TRI_FIRST + s];
        }
      }
      if (any) publish(t, i, arr, &rec.tri);
    }
  }
}

// ---------------------------------------------------------------------------
// Subway lines.

void CMapIter::make_subway_triangles(GeoTable* t) {
  SdbBgData_t* bg = db_iter_.bg;
  uint32_t end = (uint32_t)bg->cls[SDB_BG_SUBWAY].first + bg->cls[SDB_BG_SUBWAY].count;
  if (end > t->rec_count) end = t->rec_count;
  for (uint32_t i = bg->cls[SDB_BG_SUBWAY].first; i < end; ++i) {
    if (t->done[i]) continue;
    SdbBgRec_t& rec = bg->recs[i];
    const int k = (int)rec.sub_kind;
    // Sub-kinds 3 and 4 are not drawn; the table has sub-kinds 0..6.
    if (k == 3 || k == 4 || k >= world_map::WD_LINE_SUB_COUNT) {
      t->done[i] = 1;
      continue;
    }
    world_map::wd_theme_style_t s0 = world_map::wd_theme::get_line_theme(SDB_BG_SUBWAY, k, 0);
    world_map::wd_theme_style_t s1 = world_map::wd_theme::get_line_theme(SDB_BG_SUBWAY, k, 1);
    const int w[2] = {s0.width + 1, s1.width + 1};
    const uint16_t p[2] = {s0.pattern, s1.pattern};
    if (w[0] <= 0 && w[1] <= 0) {
      t->done[i] = 1;
      continue;
    }
    RangeState st = range_state(t, (uint32_t)rec.first, (uint32_t)rec.count);
    if (st == kRangeNotConverted) continue;
    if (st == kRangeRefused) {
      t->done[i] = 1;
      continue;
    }
    wdLineTriangleInfo_t** arr =
        static_cast<wdLineTriangleInfo_t**>(geo_alloc(WD_SUBWAY_TRI_ENTRIES * sizeof(wdLineTriangleInfo_t*), true));
    if (!arr) continue;  // tried again next time
    bool any = false;
    for (int s = min_scale_; s <= max_scale_; ++s) {
      if (!(world_map::wd_get_map_fill_policy(s)->line_mask & (1u << SDB_BG_SUBWAY))) continue;
      if (!(rec.scale_mask & (1u << (s - min_scale_)))) continue;
      arr[s] = build_line(bg->mdl, (uint32_t)rec.first, (uint32_t)rec.count, s, w, p);
      any = any || arr[s];
    }
    t->done[i] = 1;
    if (any) {
      t->kind[i] = SDB_BG_SUBWAY;
      publish(t, i, arr, &rec.tri);
    }
  }
}

// ---------------------------------------------------------------------------
// Faces.

void CMapIter::make_face_triangles(GeoTable* t) {
  SdbBgData_t* bg = db_iter_.bg;
  std::vector<gpc_point>& poly = *scratch_poly_;
  for (int k = 0; k <= 5; ++k) {
    uint32_t end = (uint32_t)bg->cls[k].first + bg->cls[k].count;
    if (end > t->rec_count) end = t->rec_count;
    for (uint32_t i = bg->cls[k].first; i < end; ++i) {
      if (t->done[i]) continue;
      SdbBgRec_t& rec = bg->recs[i];
      const uint32_t first = (uint32_t)rec.first, count = (uint32_t)rec.count;
      if (count == 0) continue;
      RangeState st = range_state(t, first, count);
      if (st == kRangeNotConverted) continue;
      t->done[i] = 1;
      if (st == kRangeRefused) continue;
      poly.clear();
      try {
        if (poly.capacity() < count) poly.reserve(count);
      } catch (const std::bad_alloc&) {
        continue;
      }
      for (uint32_t j = first; j < first + count; ++j) {
        gpc_point p = {(float)bg->mdl[j].x, (float)bg->mdl[j].y};
        if (!poly.empty() && poly.back().x == p.x && poly.back().y == p.y) continue;
        poly.push_back(p);
      }
      if (poly.size() < 3) continue;
      int convex_count = 0;
      if (float* strip = convex_strip(poly, &convex_count)) {
        wdFaceTriangleMng_t* face = static_cast<wdFaceTriangleMng_t*>(geo_alloc(sizeof *face, true));
        PolylineTriangle_t* arr = static_cast<PolylineTriangle_t*>(geo_alloc(sizeof(PolylineTriangle_t), true));
        if (!face || !arr) {
          free(strip);
          continue;
        }
        arr[0].mode = 5;
        arr[0].count = convex_count;
        arr[0].data = strip;
        face->zoom = zoom_;
        face->origin_x = origin_tile_.x;
        face->origin_y = origin_tile_.y;
        face->count = 1;
        face->strips = arr;
        t->kind[i] = (uint8_t)k;
        publish(t, i, face, &rec.tri);
        continue;
      }
      gpc_contour contour = {(int)poly.size(), poly.data()};
      int hole = 0;
      gpc_shape shape = {1, &hole, &contour};
      gpc_strip_set strips = {0, nullptr};
      if (gpc_polygon_to_tristrip(&shape, &strips) != 0 || strips.num_strips <= 0) {
        gpc_free_tristrip(&strips);
        continue;
      }
      wdFaceTriangleMng_t* face = static_cast<wdFaceTriangleMng_t*>(geo_alloc(sizeof *face, true));
      PolylineTriangle_t* arr = static_cast<PolylineTriangle_t*>(
          geo_alloc((size_t)strips.num_strips * sizeof(PolylineTriangle_t), true));
      if (!face || !arr) {
        gpc_free_tristrip(&strips);
        continue;
      }
      for (int j = 0; j < strips.num_strips; ++j) {
        arr[j].mode = 5;
        arr[j].count = strips.strip[j].num_vertices;
        arr[j].data = reinterpret_cast<float*>(strips.strip[j].vertex);
        strips.strip[j].vertex = nullptr;  // taken over
      }
      face->zoom = zoom_;
      face->origin_x = origin_tile_.x;
      face->origin_y = origin_tile_.y;
      face->count = strips.num_strips;
      face->strips = arr;
      gpc_free_tristrip(&strips);
      t->kind[i] = (uint8_t)k;
      publish(t, i, face, &rec.tri);
    }
  }
}

// ---------------------------------------------------------------------------

int CMapIter::make_triangle() {
  if (!hasData()) return 0;
  make_rd_triangle();
  if (db_iter_.bg && db_iter_.bg->recs && db_iter_.bg->mdl) {
    GeoTable* t = table_for(false);
    if (t) {
      make_face_triangles(t);
      make_subway_triangles(t);
      build_batches(t);
    }
  }
  if (db_iter_.road && db_iter_.road->recs && db_iter_.road->mdl) {
    GeoTable* t = table_for(true);
    if (t) build_batches(t);
  }
  return 0;
}

int CMapIter::make_rd_triangle() {
  if (!hasData()) return 0;
  if (db_iter_.road && db_iter_.road->recs && db_iter_.road->mdl) {
    GeoTable* t = table_for(true);
    if (t) make_road_triangles(t);
  }
  return 0;
}
