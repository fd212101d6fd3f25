// Triangle strip output of the polygon clipper.
//
// A strip lies between a left and a right result boundary and keeps a vertex
// chain for each side; both boundary edges point at it (outp[kAbove]). Rows
// go in as left/right pairs wherever either side has a vertex, a strip's
// first and last vertex may be a single tip, and the strip is written out
// as its left and right chains taken alternately, which is GL triangle-strip
// order. Where the region between two boundaries splits or joins, the strip
// is closed with a row and new strips start.
//
// On a scanbeam bottom `cf` is the edge where the current inside span began
// and `cft` the class of the last left edge seen (left edge, internal left
// intermediate or internal maximum): a span that a hole opens or closes
// within needs a fresh strip only when it ran on from below.
#include <string.h>

#include "geometry/gpc_impl.h"
#include "geometry/gpc_sweep.h"

namespace gpc_impl {
namespace {

class StripOut {
 public:
  void start_boundary() {}
  void boundary(int vclass, Edge* edge, float yb);
  void crossing(int vclass, Edge* e0, Edge* e1, float ix, float iy);

  // Copies the strips of more than 2 vertices, in creation order.
  void output(gpc_strip_set* result);

 private:
  // Appends a new strip whose left chain starts at (x, y); edge takes it.
  void new_tristrip(Edge* edge, float x, float y) {
    OutNode* t = nodes_.get();
    t->next = nullptr;
    t->v[kLeft] = t->v[kRight] = nullptr;
    t->tail[kLeft] = t->tail[kRight] = nullptr;
    t->active = 0;
    t->hole = 0;
    t->proxy = t;
    if (tlast_ == nullptr) {
      tlist_ = t;
    } else {
      tlast_->next = t;
    }
    tlast_ = t;
    add_vertex(t, kLeft, x, y);
    edge->outp[kAbove] = t;
  }
  // Appends (x, y) to one chain of strip t.
  void add_vertex(OutNode* t, int side, float x, float y) {
    VertexNode* n = verts_.get();
    n->x = x;
    n->y = y;
    n->next = nullptr;
    if (t->tail[side] == nullptr) {
      t->v[side] = n;
    } else {
      t->tail[side]->next = n;
    }
    t->tail[side] = n;
    ++t->active;
  }
  // Adds (x, y) on `side` of the strip edge e holds above or below.
  void vertex(Edge* e, int p, int side, float x, float y) {
    if (e != nullptr && e->outp[p] != nullptr) add_vertex(e->outp[p], side, x, y);
  }
  // True when strip t's left chain ends at (x, y): a right vertex there
  // would repeat it (the strip starts or ends in a tip).
  static bool left_tip_at(const OutNode* t, float x, float y) {
    return t != nullptr && t->tail[kLeft] != nullptr &&
           t->tail[kLeft]->x == x && t->tail[kLeft]->y == y;
  }
  // The nearest edge left (right) of e that holds a strip above, and its x
  // at y; null when there is none.
  static Edge* p_edge(Edge* e, float y, float* x) {
    Edge* d = e->prev;
    while (d != nullptr && d->outp[kAbove] == nullptr) d = d->prev;
    if (d != nullptr) *x = d->bot.x + d->dx * (y - d->bot.y);
    return d;
  }
  static Edge* n_edge(Edge* e, float y, float* x) {
    Edge* d = e->next;
    while (d != nullptr && d->outp[kAbove] == nullptr) d = d->next;
    if (d != nullptr) *x = d->bot.x + d->dx * (y - d->bot.y);
    return d;
  }

  Pool<OutNode> nodes_{"tristrip node creation"};
  Pool<VertexNode> verts_{"tristrip vertex creation"};
  OutNode* tlist_ = nullptr;
  OutNode* tlast_ = nullptr;
  Edge* cf_ = nullptr;
  int cft_ = kNul;
};

void StripOut::boundary(int vclass, Edge* edge, float yb) {
  const float xb = edge->xb;
  Edge* cf = cf_;
  switch (vclass) {
    case kEmn:
      new_tristrip(edge, xb, yb);
      cf_ = edge;
      break;
    case kEri:
      if (cf == nullptr) break;
      edge->outp[kAbove] = cf->outp[kAbove];
      if (!left_tip_at(edge->outp[kAbove], xb, yb)) {
        vertex(edge, kAbove, kRight, xb, yb);
      }
      cf_ = nullptr;
      break;
    case kEli:
      vertex(edge, kBelow, kLeft, xb, yb);
      edge->outp[kAbove] = nullptr;
      cf_ = edge;
      break;
    case kEmx:
      if (!left_tip_at(edge->outp[kBelow], xb, yb)) {
        vertex(edge, kBelow, kRight, xb, yb);
      }
      edge->outp[kAbove] = nullptr;
      cf_ = nullptr;
      break;
    case kImn:
      if (cf == nullptr) break;
      if (cft_ == kLed) {
        if (cf->bot.y != yb) vertex(cf, kBelow, kLeft, cf->xb, yb);
        new_tristrip(cf, cf->xb, yb);
      }
      edge->outp[kAbove] = cf->outp[kAbove];
      vertex(edge, kAbove, kRight, xb, yb);
      break;
    case kIli:
      new_tristrip(edge, xb, yb);
      cf_ = edge;
      cft_ = kIli;
      break;
    case kIri:
      if (cf != nullptr && cft_ == kLed) {
        if (cf->bot.y != yb) vertex(cf, kBelow, kLeft, cf->xb, yb);
        new_tristrip(cf, cf->xb, yb);
      }
      vertex(edge, kBelow, kRight, xb, yb);
      edge->outp[kAbove] = nullptr;
      break;
    case kImx:
      vertex(edge, kBelow, kLeft, xb, yb);
      edge->outp[kAbove] = nullptr;
      cft_ = kImx;
      break;
    case kImm:
      vertex(edge, kBelow, kLeft, xb, yb);
      if (cf != nullptr) {
        edge->outp[kAbove] = cf->outp[kAbove];
        if (!left_tip_at(cf->outp[kAbove], xb, yb)) {
          vertex(cf, kAbove, kRight, xb, yb);
        }
      }
      cf_ = edge;
      break;
    case kEmm:
      vertex(edge, kBelow, kRight, xb, yb);
      edge->outp[kAbove] = nullptr;
      new_tristrip(edge, xb, yb);
      cf_ = edge;
      break;
    case kLed:
      if (edge->bot.y == yb) vertex(edge, kBelow, kLeft, xb, yb);
      edge->outp[kAbove] = edge->outp[kBelow];
      cf_ = edge;
      cft_ = kLed;
      break;
    case kRed:
      if (cf == nullptr) break;
      edge->outp[kAbove] = cf->outp[kAbove];
      if (cft_ == kLed) {
        if (cf->bot.y == yb) {
          vertex(edge, kBelow, kRight, xb, yb);
        } else if (edge->bot.y == yb) {
          vertex(cf, kBelow, kLeft, cf->xb, yb);
          vertex(edge, kBelow, kRight, xb, yb);
        }
      } else {
        vertex(edge, kBelow, kRight, xb, yb);
        vertex(edge, kAbove, kRight, xb, yb);
      }
      cf_ = nullptr;
      break;
    default:
      break;
  }
}

// e0 is the left edge below the crossing (ix, iy), e1 the right one; above
// it they have swapped.
void StripOut::crossing(int vclass, Edge* e0, Edge* e1, float ix, float iy) {
  OutNode* p = e0->outp[kAbove];
  OutNode* q = e1->outp[kAbove];
  Edge* prev_edge;
  Edge* next_edge;
  float px = 0, nx = 0;
  switch (vclass) {
    case kEmn:
      new_tristrip(e1, ix, iy);
      e0->outp[kAbove] = e1->outp[kAbove];
      break;
    case kEri:
      if (p == nullptr) break;
      prev_edge = p_edge(e0, iy, &px);
      vertex(prev_edge, kAbove, kLeft, px, iy);
      vertex(e0, kAbove, kRight, ix, iy);
      e1->outp[kAbove] = e0->outp[kAbove];
      e0->outp[kAbove] = nullptr;
      break;
    case kEli:
      if (q == nullptr) break;
      next_edge = n_edge(e1, iy, &nx);
      vertex(e1, kAbove, kLeft, ix, iy);
      vertex(next_edge, kAbove, kRight, nx, iy);
      e0->outp[kAbove] = e1->outp[kAbove];
      e1->outp[kAbove] = nullptr;
      break;
    case kEmx:
      if (p == nullptr || q == nullptr) break;
      vertex(e0, kAbove, kLeft, ix, iy);
      e0->outp[kAbove] = nullptr;
      e1->outp[kAbove] = nullptr;
      break;
    case kImn:
      prev_edge = p_edge(e0, iy, &px);
      next_edge = n_edge(e1, iy, &nx);
      if (prev_edge == nullptr || next_edge == nullptr) break;
      vertex(prev_edge, kAbove, kLeft, px, iy);
      vertex(next_edge, kAbove, kRight, nx, iy);
      new_tristrip(prev_edge, px, iy);
      e1->outp[kAbove] = prev_edge->outp[kAbove];
      vertex(e1, kAbove, kRight, ix, iy);
      new_tristrip(e0, ix, iy);
      next_edge->outp[kAbove] = e0->outp[kAbove];
      vertex(next_edge, kAbove, kRight, nx, iy);
      break;
    case kIli:
      if (p == nullptr) break;
      vertex(e0, kAbove, kLeft, ix, iy);
      next_edge = n_edge(e1, iy, &nx);
      vertex(next_edge, kAbove, kRight, nx, iy);
      e1->outp[kAbove] = e0->outp[kAbove];
      e0->outp[kAbove] = nullptr;
      break;
    case kIri:
      if (q == nullptr) break;
      vertex(e1, kAbove, kRight, ix, iy);
      prev_edge = p_edge(e0, iy, &px);
      vertex(prev_edge, kAbove, kLeft, px, iy);
      e0->outp[kAbove] = e1->outp[kAbove];
      e1->outp[kAbove] = nullptr;
      break;
    case kImx:
      if (p == nullptr || q == nullptr) break;
      vertex(e0, kAbove, kRight, ix, iy);
      vertex(e1, kAbove, kLeft, ix, iy);
      e0->outp[kAbove] = nullptr;
      e1->outp[kAbove] = nullptr;
      prev_edge = p_edge(e0, iy, &px);
      next_edge = n_edge(e1, iy, &nx);
      if (prev_edge == nullptr || next_edge == nullptr) break;
      vertex(prev_edge, kAbove, kLeft, px, iy);
      new_tristrip(prev_edge, px, iy);
      vertex(next_edge, kAbove, kRight, nx, iy);
      next_edge->outp[kAbove] = prev_edge->outp[kAbove];
      vertex(next_edge, kAbove, kRight, nx, iy);
      break;
    case kImm:
      if (p == nullptr || q == nullptr) break;
      prev_edge = p_edge(e0, iy, &px);
      next_edge = n_edge(e1, iy, &nx);
      if (prev_edge == nullptr || next_edge == nullptr) break;
      vertex(e0, kAbove, kRight, ix, iy);
      vertex(e1, kAbove, kLeft, ix, iy);
      vertex(prev_edge, kAbove, kLeft, px, iy);
      new_tristrip(prev_edge, px, iy);
      vertex(next_edge, kAbove, kRight, nx, iy);
      e1->outp[kAbove] = prev_edge->outp[kAbove];
      vertex(e1, kAbove, kRight, ix, iy);
      new_tristrip(e0, ix, iy);
      next_edge->outp[kAbove] = e0->outp[kAbove];
      vertex(next_edge, kAbove, kRight, nx, iy);
      break;
    case kEmm:
      if (p == nullptr || q == nullptr) break;
      vertex(e0, kAbove, kLeft, ix, iy);
      new_tristrip(e1, ix, iy);
      e0->outp[kAbove] = e1->outp[kAbove];
      break;
    default:
      break;
  }
}

void StripOut::output(gpc_strip_set* result) {
  int kept = 0;
  for (OutNode* t = tlist_; t != nullptr; t = t->next) kept += t->active > 2;
  if (kept == 0) return;
  result->strip = static_cast<gpc_contour*>(
      checked_malloc(sizeof(gpc_contour) * static_cast<size_t>(kept),
                     "tristrip list creation"));
  memset(result->strip, 0, sizeof(gpc_contour) * static_cast<size_t>(kept));
  result->num_strips = kept;
  int s = 0;
  for (OutNode* t = tlist_; t != nullptr; t = t->next) {
    if (t->active <= 2) continue;
    gpc_point* v = static_cast<gpc_point*>(checked_malloc(
        sizeof(gpc_point) * static_cast<size_t>(t->active), "tristrip creation"));
    int n = 0;
    const VertexNode* lt = t->v[kLeft];
    const VertexNode* rt = t->v[kRight];
    while (lt != nullptr || rt != nullptr) {
      if (lt != nullptr) {
        v[n++] = gpc_point{lt->x, lt->y};
        lt = lt->next;
      }
      if (rt != nullptr) {
        v[n++] = gpc_point{rt->x, rt->y};
        rt = rt->next;
      }
    }
    result->strip[s].num_vertices = n;
    result->strip[s].vertex = v;
    ++s;
  }
}

const gpc_shape kEmpty = {0, nullptr, nullptr};

}  // namespace
}  // namespace gpc_impl

extern "C" int gpc_tristrip_clip(gpc_clip_op op, gpc_shape* subject,
                                 gpc_shape* clip, gpc_strip_set* result) {
  if (result == nullptr) return -1;
  result->num_strips = 0;
  result->strip = nullptr;
  if (static_cast<unsigned>(op) > GPC_UNION) return -1;
  const gpc_shape* s = subject ? subject : &gpc_impl::kEmpty;
  const gpc_shape* c = clip ? clip : &gpc_impl::kEmpty;
  if (gpc_impl::trivially_empty(op, s, c)) return 0;
  try {
    gpc_impl::Tables tables;
    if (!tables.build(op, s, c)) return 0;
    gpc_impl::StripOut out;
    gpc_impl::sweep(op, tables, out);
    out.output(result);
  } catch (const gpc_impl::AllocFailure& f) {
    gpc_impl::report_failure(f.step);
    gpc_free_tristrip(result);
    return -1;
  }
  return 0;
}

extern "C" int gpc_polygon_to_tristrip(gpc_shape* polygon,
                                       gpc_strip_set* result) {
  gpc_shape empty = {0, nullptr, nullptr};
  return gpc_tristrip_clip(GPC_DIFF, polygon, &empty, result);
}
