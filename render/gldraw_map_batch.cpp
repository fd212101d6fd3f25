// The map geometry layers, batched: the same records, tests, colours and
// order as the record-by-record way (gldraw_map.cpp), but each run of
// consecutive visible records of one block, class (or kind), step and
// stroke is one draw from the block's batched vertices, placed once.
//
// Visibility comes from the bounds the worker computed with the geometry:
// a record whose bounds lie beyond one edge of the view rectangle is out,
// one whose bounds lie inside it is in, and only records straddling an
// edge run the exact segment or triangle test. The answers are the ones
// the exact tests give.
//
// The map colours are opaque (alpha 1), so blending stays off: it would
// give the same pixels at a higher cost.
//
// A block whose batches are not current (records triangulated since they
// were built) or a group the strip could not join draws record by record.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "render/gldraw_map_impl.h"
#include "render/gldraw_triangles.h"
#include "render/gldraw_vbuf.h"

using world_map::wd_theme;

namespace wd_map {
namespace {

// Points the vertex array at one block's batches at a time.
class Binder {
 public:
  ~Binder() { release(); }
  void use(const wdBlockBatches* b) {
    if (cur_ == b) return;
    wd_vbuf::bind(b);
    cur_ = b;
  }
  // Before drawing from client pointers of the records themselves.
  void release() {
    if (!cur_) return;
    wd_vbuf::unbind();
    cur_ = nullptr;
  }

 private:
  const wdBlockBatches* cur_ = nullptr;
};

// Consecutive ranges of one group joined into draws: an element whose
// ordinal follows the last one added extends the run (the joiners between
// them are degenerate).
class Runs {
 public:
  explicit Runs(GLenum mode) : mode_(mode) {}
  ~Runs() { flush(); }
  void add(uint32_t ord, const wdBatchRange& r) {
    if (open_ && ord == last_ + 1) {
      end_ = r.first + r.count;
    } else {
      flush();
      first_ = r.first;
      end_ = r.first + r.count;
      open_ = true;
    }
    last_ = ord;
  }
  void flush() {
    if (!open_) return;
    glDrawArrays(mode_, (GLint)first_, (GLsizei)(end_ - first_));
    open_ = false;
  }

 private:
  GLenum mode_;
  bool open_ = false;
  uint32_t first_ = 0, end_ = 0, last_ = 0;
};

// The runs of both streams of one group.
struct StreamRuns {
  Runs strips{GL_TRIANGLE_STRIP};
  Runs triangles{GL_TRIANGLES};
  Runs& operator[](int s) { return s == WD_BATCH_STRIPS ? strips : triangles; }
  void flush() {
    strips.flush();
    triangles.flush();
  }
};

// The block's batches when they belong to the lent copy's data.
const wdBlockBatches* road_set(const CMapPair_t& p) {
  const wdBlockBatches* b = p.iter->road_batches();
  return b && b->data == p.db_iter.road ? b : nullptr;
}
const wdBlockBatches* bg_set(const CMapPair_t& p) {
  const wdBlockBatches* b = p.iter->bg_batches();
  return b && b->data == p.db_iter.bg ? b : nullptr;
}

bool prim_visible(const wdBatchPrim& bp, const Rect_t& r) {
  if (bp.bounded) {
    const float x0 = (float)r.x0, x1 = (float)r.x1, y0 = (float)r.y0, y1 = (float)r.y1;
    if (bp.x1 < x0 || bp.x0 > x1 || bp.y1 < y0 || bp.y0 > y1) return false;
    // Every primitive kept has a triangle; none of its vertices is beyond
    // an edge.
    if (bp.x0 >= x0 && bp.x1 <= x1 && bp.y0 >= y0 && bp.y1 <= y1) return true;
  }
  Rect_t rr = r;
  return _wd_check_triangle_display(const_cast<PolylineTriangle_t*>(bp.prim), &rr) != 0;
}

// 0 out, 1 in, -1 straddling an edge (run the exact test).
int bounds_side(const wdBatchItem& it, const Rect_t& r) {
  if (it.x1 < r.x0 || it.x0 > r.x1 || it.y1 < r.y0 || it.y0 > r.y1) return 0;
  if (it.x0 >= r.x0 && it.x1 <= r.x1 && it.y0 >= r.y0 && it.y1 <= r.y1) return 1;
  return -1;
}

// The view rectangle in the frame of a block's line records at one step
// (they share zoom and origin), computed once per block.
Rect_t line_rect(glDrawParam_t* param, const wdLineTriangleInfo_t* info) {
  Rect_t r;
  Location_t origin = {info->origin_x, info->origin_y};
  _wd_rect_transform(r, param, (float)pow2((double)info->zoom - param->zoom), origin);
  return r;
}

// Draws the visible primitives of stroke k of one line record; true when
// one was visible.
template <class Begin>
bool line_prims(const wdBatchGroup& g, const wdBatchItem& it, int k, const Rect_t& rect, StreamRuns& runs,
                Begin begin) {
  bool any = false;
  const uint32_t end = it.prim_first[k] + it.prim_count[k];
  for (uint32_t j = it.prim_first[k]; j < end; ++j) {
    const wdBatchPrim& bp = g.prims[k][j];
    if (!prim_visible(bp, rect)) continue;
    any = true;
    begin();
    runs[bp.stream].add(bp.ord, bp.range);
  }
  return any;
}

}  // namespace

// ---------------------------------------------------------------------------
// Faces and background lines.

void batched_face_line(glDrawParam_t* param, std::list<CMapIterObj_t>* list, int step, uint32_t step_bit,
                       const world_map::wd_map_fill_policy_t* policy) {
  glDisable(GL_BLEND);
  Binder bind;
  for_each_block(list, [&](CMapPair_t& p) {
    const SdbBgData_t* bg = p.db_iter.bg;
    CMapIter* it = p.iter;
    if (!bg || !bg->recs || !bg->mdl) return;
    const wdBlockBatches* bb = bg_set(p);
    Location_t origin;
    it->get_origin_tile(&origin);
    Rect_t rect;
    _wd_rect_transform(rect, param, (float)pow2((double)it->get_zoom() - param->zoom), origin);
    push_placement(param, it->get_zoom(), origin.x, origin.y);
    for (int k = 3; k >= 0; --k) {  // kind 4 is never drawn
      if (!(policy->face_mask & (1u << k))) continue;
      set_colour(wd_theme::get_face_theme(k));
      uint32_t first, end;
      if (!class_range(bg->cls[k], bg->rec_count, &first, &end)) continue;
      const wdBatchGroup* g = bb ? &bb->face[k] : nullptr;
      if (!g || !g->batched) {
        bind.release();
        records_faces(param, p, k, step_bit, rect);
        continue;
      }
      if (g->item_count == 0) continue;
      if ((g->scale_mask_all & step_bit) && g->all_shaped) {
        // The group's bounds decide for all its faces at once.
        wdBatchItem whole;
        whole.x0 = g->x0;
        whole.y0 = g->y0;
        whole.x1 = g->x1;
        whole.y1 = g->y1;
        const int side = bounds_side(whole, rect);
        if (side == 0) continue;
        if (side == 1) {
          bind.use(bb);
          for (int st = 0; st < WD_BATCH_STREAMS; ++st)
            if (g->span[0][st].count)
              glDrawArrays(st == WD_BATCH_STRIPS ? GL_TRIANGLE_STRIP : GL_TRIANGLES, (GLint)g->span[0][st].first,
                           (GLsizei)g->span[0][st].count);
          continue;
        }
      }
      StreamRuns runs;
      uint32_t ord[WD_BATCH_STREAMS] = {0, 0};
      for (uint32_t j = 0; j < g->item_count; ++j) {
        const wdBatchItem& item = g->items[j];
        const wdBatchRange* r = item.range[0];
        if (r[0].count == 0 && r[1].count == 0) continue;
        for (int st = 0; st < WD_BATCH_STREAMS; ++st) ord[st] += r[st].count ? 1 : 0;
        if (!(item.scale_mask & step_bit) || !item.shaped) continue;
        int side = bounds_side(item, rect);
        if (side < 0) {
          const SdbBgRec_t& rec = bg->recs[item.record];
          side = face_visible(bg->mdl + rec.first, (uint32_t)rec.count, rect) ? 1 : 0;
        }
        if (!side) continue;
        bind.use(bb);
        for (int st = 0; st < WD_BATCH_STREAMS; ++st)
          if (r[st].count) runs[st].add(ord[st], r[st]);
      }
    }
    glPopMatrix();
  });

  // Line themes by sub-kind, looked up once per kind and frame.
  struct Theme {
    bool known;
    world_map::wd_theme_style_t style;
  };
  std::vector<GLfloat> verts;
  for_each_block(list, [&](CMapPair_t& p) {
    const SdbBgData_t* bg = p.db_iter.bg;
    CMapIter* it = p.iter;
    if (!bg || !bg->recs || !bg->mdl) return;
    const wdBlockBatches* bb = bg_set(p);
    push_block_transform(param, it);
    for (int k = 16; k >= 8; --k) {
      if (!line_class_drawn(policy->line_mask, k, step)) continue;
      uint32_t first, end;
      if (!class_range(bg->cls[k], bg->rec_count, &first, &end)) continue;
      const wdBatchGroup* g = bb ? &bb->line[k] : nullptr;
      if (!g || !g->batched) {
        bind.release();
        records_lines(p, k, step_bit, &verts);
        continue;
      }
      Theme themes[32] = {};
      for (uint32_t j = 0; j < g->item_count; ++j) {
        const wdBatchItem& item = g->items[j];
        const SdbBgRec_t& rec = bg->recs[item.record];
        if (!(rec.scale_mask & step_bit)) continue;
        Theme& t = themes[rec.sub_kind & 31];
        if (!t.known) {
          t.style = wd_theme::get_line_theme(k, (int)rec.sub_kind, 0);
          t.known = true;
        }
        if (t.style.width <= 0) continue;
        bind.use(bb);
        set_colour(t.style.color);
        const wdBatchRange& r = item.range[0][WD_BATCH_STRIPS];
        glDrawArrays(GL_LINE_STRIP, (GLint)r.first, (GLsizei)r.count);
      }
    }
    glPopMatrix();
  });
}

// ---------------------------------------------------------------------------
// Subway.

void batched_subway(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  glDisable(GL_BLEND);
  int view = view_step(param);
  if (view == 15) view = 14;
  Binder bind;
  for (int stroke = 0; stroke < 2; ++stroke) {
    set_colour(wd_theme::get_line_theme(SDB_BG_SUBWAY, 1, stroke).color);
    for_each_block(list, [&](CMapPair_t& p) {
      const SdbBgData_t* bg = p.db_iter.bg;
      if (!bg || !bg->recs) return;
      uint32_t first, end;
      if (!class_range(bg->cls[SDB_BG_SUBWAY], bg->rec_count, &first, &end)) return;
      const int step = clamp_step(view, p.iter);
      const wdBlockBatches* bb = bg_set(p);
      const wdBatchGroup* g = bb ? &bb->subway[step - p.iter->get_min_scale()] : nullptr;
      if (!g || !g->batched) {
        bind.release();
        records_subway(param, p, view, stroke);
        return;
      }
      if (g->item_count == 0) return;
      const wdLineTriangleInfo_t* first_info = static_cast<const wdLineTriangleInfo_t*>(g->items[0].geometry);
      const Rect_t rect = line_rect(param, first_info);
      bool placed = false;
      auto begin = [&] {
        if (placed) return;
        push_placement(param, first_info->zoom, first_info->origin_x, first_info->origin_y);
        bind.use(bb);
        placed = true;
      };
      {
        StreamRuns runs;
        for (uint32_t j = 0; j < g->item_count; ++j) {
          const wdBatchItem& item = g->items[j];
          const wdLineTriangleInfo_t* info = static_cast<const wdLineTriangleInfo_t*>(item.geometry);
          if (stroke == 0) set_drawn(info, 0);
          if (stroke == 1 && info->drawn == 0) continue;
          if (line_prims(*g, item, stroke, rect, runs, begin)) set_drawn(info, 1);
        }
      }
      if (placed) glPopMatrix();
    });
  }
}

// ---------------------------------------------------------------------------
// Roads.

void batched_road(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  glDisable(GL_BLEND);
  // What the edge pass found per block and class, for the fill pass:
  // none, all or some items visible (then one byte per item in `seen`).
  enum : uint8_t { kNone = 0, kAll = 1, kSome = 2 };
  struct Found {
    uint8_t state;
    uint32_t seen_at;
  };
  // The frame's lists, kept with their room from frame to frame.
  struct Scratch {
    std::vector<RoadBlock> blocks;
    std::vector<const wdBlockBatches*> sets;
    std::vector<Found> found;
    std::vector<uint8_t> seen;
  };
  static thread_local Scratch scratch;
  std::vector<RoadBlock>& blocks = scratch.blocks;
  road_blocks(param, list, &blocks);
  std::vector<const wdBlockBatches*>& sets = scratch.sets;
  sets.resize(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) sets[i] = road_set(*blocks[i].pair);
  std::vector<Found>& found = scratch.found;
  found.assign(blocks.size() * SDB_ROAD_CLASS_COUNT, Found{kNone, 0});
  std::vector<uint8_t>& seen = scratch.seen;
  seen.clear();
  Binder bind;
  for (int layer = 0; layer < 2; ++layer) {
    for (int k = SDB_ROAD_CLASS_COUNT - 1; k >= 0; --k) {  // class 0 last, on top
      for (size_t bi = 0; bi < blocks.size(); ++bi) {
        const RoadBlock& b = blocks[bi];
        const SdbRoadData_t* rd = b.pair->db_iter.road;
        uint32_t first, end;
        if (!class_range(rd->cls[k], rd->road_count, &first, &end)) continue;
        const wdBlockBatches* bb = sets[bi];
        const wdBatchGroup* g = bb ? &bb->road[b.step - b.pair->iter->get_min_scale()][k] : nullptr;
        if (!g || !g->batched) {
          bind.release();
          records_road(param, b, k, layer);
          continue;
        }
        if (g->item_count == 0) continue;
        Found& f = found[bi * SDB_ROAD_CLASS_COUNT + k];
        if (layer == 0) {
          // The group's bounds decide for all its roads at once when they
          // lie beyond an edge or inside the rectangle.
          wdBatchItem whole;
          whole.x0 = g->x0;
          whole.y0 = g->y0;
          whole.x1 = g->x1;
          whole.y1 = g->y1;
          const int side = g->all_shaped ? bounds_side(whole, b.local) : -1;
          if (side >= 0) {
            f.state = side ? kAll : kNone;
            for (uint32_t j = 0; j < g->item_count; ++j)
              set_drawn(static_cast<const wdLineTriangleInfo_t*>(g->items[j].geometry), (uint32_t)side);
          } else {
            f.state = kSome;
            f.seen_at = (uint32_t)seen.size();
            seen.resize(seen.size() + g->item_count);
            uint8_t* v = &seen[f.seen_at];
            bool any = false;
            for (uint32_t j = 0; j < g->item_count; ++j) {
              const wdBatchItem& item = g->items[j];
              int side = item.shaped ? bounds_side(item, b.local) : 0;
              if (side < 0) side = road_visible(rd->recs[item.record], rd, b.local) ? 1 : 0;
              v[j] = (uint8_t)side;
              any = any || side;
              set_drawn(static_cast<const wdLineTriangleInfo_t*>(item.geometry), (uint32_t)side);
            }
            if (!any) f.state = kNone;
          }
        }
        if (f.state == kNone) continue;
        const wdBatchRange* span = g->span[layer];
        if (span[0].count == 0 && span[1].count == 0) continue;
        const wdLineTriangleInfo_t* info0 = static_cast<const wdLineTriangleInfo_t*>(g->items[0].geometry);
        set_colour(wd_theme::get_road_theme(k, b.step, layer).color);
        push_placement(param, info0->zoom, info0->origin_x, info0->origin_y);
        bind.use(bb);
        if (f.state == kAll) {
          for (int st = 0; st < WD_BATCH_STREAMS; ++st)
            if (span[st].count)
              glDrawArrays(st == WD_BATCH_STRIPS ? GL_TRIANGLE_STRIP : GL_TRIANGLES, (GLint)span[st].first,
                           (GLsizei)span[st].count);
        } else {
          StreamRuns runs;
          uint32_t ord[WD_BATCH_STREAMS] = {0, 0};
          const uint8_t* v = &seen[f.seen_at];
          for (uint32_t j = 0; j < g->item_count; ++j) {
            const wdBatchRange* r = g->items[j].range[layer];
            for (int st = 0; st < WD_BATCH_STREAMS; ++st) {
              if (!r[st].count) continue;
              ++ord[st];
              if (v[j]) runs[st].add(ord[st], r[st]);
            }
          }
        }
        glPopMatrix();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Traffic.

void batched_traffic(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  glDisable(GL_BLEND);
  const int view = view_step(param);
  Binder bind;
  for_each_block(list, [&](CMapPair_t& p) {
    SdbRoadData_t* rd = p.db_iter.road;
    if (!rd || !rd->recs) return;
    const int s = clamp_step(view, p.iter);
    const wdBlockBatches* bb = road_set(p);
    const wdBatchGroup* g = bb ? &bb->traffic[s - p.iter->get_min_scale()] : nullptr;
    if (!g || !g->batched) {
      bind.release();
      records_traffic(param, p, view);
      return;
    }
    bool placed = false;
    bool have_rect = false;
    Rect_t rect = {0, 0, 0, 0};
    int colour = -1;
    uint32_t cur = 0;
    const wdLineTriangleInfo_t* placement = nullptr;
    auto begin = [&] {
      if (placed) return;
      push_placement(param, placement->zoom, placement->origin_x, placement->origin_y);
      bind.use(bb);
      placed = true;
    };
    {
      StreamRuns runs;
      for (int k = 0; k < SDB_ROAD_CLASS_COUNT; ++k) {
        uint32_t first, end;
        if (!class_range(rd->cls[k], rd->road_count, &first, &end)) continue;
        while (cur < g->item_count && g->items[cur].sub_kind < k) ++cur;
        for (uint32_t i = first; i < end && i <= 0xFFFF; ++i) {
          if (!(rd->recs[i].flags & SDB_RD_FLAG_TMC)) continue;
          const int c = traffic_state(p, i);
          if (c == 0) continue;
          while (cur < g->item_count && g->items[cur].sub_kind == k && g->items[cur].record < i) ++cur;
          if (!(cur < g->item_count && g->items[cur].sub_kind == k && g->items[cur].record == i)) continue;
          const wdBatchItem& item = g->items[cur++];
          const wdLineTriangleInfo_t* info = static_cast<const wdLineTriangleInfo_t*>(item.geometry);
          if (c != colour) {
            runs.flush();
            glColor4f(kTrafficColours[c][0] / 255.0f, kTrafficColours[c][1] / 255.0f,
                      kTrafficColours[c][2] / 255.0f, 1.0f);
            colour = c;
          }
          if (!have_rect) {
            rect = line_rect(param, info);
            placement = info;
            have_rect = true;
          }
          set_drawn(info, 0);
          if (line_prims(*g, item, 0, rect, runs, begin)) set_drawn(info, 1);
        }
      }
    }
    if (placed) glPopMatrix();
  });
}

}  // namespace wd_map
