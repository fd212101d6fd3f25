// Polygon (contour) output of the polygon clipper.
//
// Every result boundary edge holds a partial polygon: one vertex chain that
// grows at its left end (add_left) and its right end (add_right). A local
// minimum starts one; where two partial polygons meet at a maximum they are
// joined: merge_left puts p's chain before q's and marks the result a hole,
// merge_right puts it after and marks it external. A merged-away node keeps
// a proxy to the node that took its vertices; proxies are followed to the
// end (and shortened on the way), so every holder of a merged node finds
// the surviving one. A partial polygon merged with itself is closed.
//
// On a scanbeam bottom `cf` is the partial polygon of the current inside
// span and `px` the x of the last vertex added there (-infinity at the
// start of each bottom), so a point shared by two boundaries goes in once.
#include <math.h>
#include <string.h>

#include "geometry/gpc_impl.h"
#include "geometry/gpc_sweep.h"

namespace gpc_impl {
namespace {

class ContourOut {
 public:
  void start_boundary() { px_ = -INFINITY; }
  void boundary(int vclass, Edge* edge, float yb);
  void crossing(int vclass, Edge* e0, Edge* e1, float ix, float iy);

  // Copies the contours of more than 2 vertices (newest partial polygon
  // first), each in reverse order of its chain.
  void output(gpc_shape* result);

 private:
  static OutNode* proxy(OutNode* n) {
    OutNode* r = n;
    while (r->proxy != r) r = r->proxy;
    while (n->proxy != r) {
      OutNode* up = n->proxy;
      n->proxy = r;
      n = up;
    }
    return r;
  }
  VertexNode* new_vertex(float x, float y, VertexNode* next) {
    VertexNode* v = verts_.get();
    v->x = x;
    v->y = y;
    v->next = next;
    return v;
  }
  void add_local_min(Edge* edge, float x, float y) {
    OutNode* p = nodes_.get();
    VertexNode* nv = new_vertex(x, y, nullptr);
    p->proxy = p;
    p->active = 1;
    p->hole = 0;
    p->next = out_poly_;
    p->v[kLeft] = nv;
    p->v[kRight] = nv;
    p->tail[kLeft] = p->tail[kRight] = nullptr;
    out_poly_ = p;
    edge->outp[kAbove] = p;
  }
  void add_left(OutNode* p, float x, float y) {
    if (p == nullptr) return;
    OutNode* r = proxy(p);
    r->v[kLeft] = new_vertex(x, y, r->v[kLeft]);
  }
  void add_right(OutNode* p, float x, float y) {
    if (p == nullptr) return;
    OutNode* r = proxy(p);
    VertexNode* nv = new_vertex(x, y, nullptr);
    r->v[kRight]->next = nv;
    r->v[kRight] = nv;
  }
  // p's chain goes before q's; the result is a hole.
  static void merge_left(OutNode* p, OutNode* q) {
    if (p == nullptr || q == nullptr) return;
    OutNode* pr = proxy(p);
    OutNode* qr = proxy(q);
    qr->hole = 1;
    if (pr != qr) {
      pr->v[kRight]->next = qr->v[kLeft];
      qr->v[kLeft] = pr->v[kLeft];
      pr->active = 0;
      pr->proxy = qr;
    }
  }
  // p's chain goes after q's; the result is external.
  static void merge_right(OutNode* p, OutNode* q) {
    if (p == nullptr || q == nullptr) return;
    OutNode* pr = proxy(p);
    OutNode* qr = proxy(q);
    qr->hole = 0;
    if (pr != qr) {
      qr->v[kRight]->next = pr->v[kLeft];
      qr->v[kRight] = pr->v[kRight];
      pr->active = 0;
      pr->proxy = qr;
    }
  }

  Pool<OutNode> nodes_{"polygon node creation"};
  Pool<VertexNode> verts_{"vertex node creation"};
  OutNode* out_poly_ = nullptr;
  OutNode* cf_ = nullptr;
  float px_ = -INFINITY;
};

void ContourOut::boundary(int vclass, Edge* edge, float yb) {
  const float xb = edge->xb;
  switch (vclass) {
    case kEmn:
    case kImn:
      add_local_min(edge, xb, yb);
      px_ = xb;
      cf_ = edge->outp[kAbove];
      break;
    case kEri:
      if (xb != px_) {
        add_right(cf_, xb, yb);
        px_ = xb;
      }
      edge->outp[kAbove] = cf_;
      cf_ = nullptr;
      break;
    case kEli:
      add_left(edge->outp[kBelow], xb, yb);
      px_ = xb;
      cf_ = edge->outp[kBelow];
      break;
    case kEmx:
      if (xb != px_) {
        add_left(cf_, xb, yb);
        px_ = xb;
      }
      merge_right(cf_, edge->outp[kBelow]);
      cf_ = nullptr;
      break;
    case kIli:
      if (xb != px_) {
        add_left(cf_, xb, yb);
        px_ = xb;
      }
      edge->outp[kAbove] = cf_;
      cf_ = nullptr;
      break;
    case kIri:
      add_right(edge->outp[kBelow], xb, yb);
      px_ = xb;
      cf_ = edge->outp[kBelow];
      edge->outp[kBelow] = nullptr;
      break;
    case kImx:
      if (xb != px_) {
        add_right(cf_, xb, yb);
        px_ = xb;
      }
      merge_left(cf_, edge->outp[kBelow]);
      cf_ = nullptr;
      edge->outp[kBelow] = nullptr;
      break;
    case kImm:
      if (xb != px_) {
        add_right(cf_, xb, yb);
        px_ = xb;
      }
      merge_left(cf_, edge->outp[kBelow]);
      edge->outp[kBelow] = nullptr;
      add_local_min(edge, xb, yb);
      cf_ = edge->outp[kAbove];
      break;
    case kEmm:
      if (xb != px_) {
        add_left(cf_, xb, yb);
        px_ = xb;
      }
      merge_right(cf_, edge->outp[kBelow]);
      edge->outp[kBelow] = nullptr;
      add_local_min(edge, xb, yb);
      cf_ = edge->outp[kAbove];
      break;
    case kLed:
      if (edge->bot.y == yb) add_left(edge->outp[kBelow], xb, yb);
      edge->outp[kAbove] = edge->outp[kBelow];
      px_ = xb;
      break;
    case kRed:
      if (edge->bot.y == yb) add_right(edge->outp[kBelow], xb, yb);
      edge->outp[kAbove] = edge->outp[kBelow];
      px_ = xb;
      break;
    default:
      break;
  }
}

void ContourOut::crossing(int vclass, Edge* e0, Edge* e1, float ix, float iy) {
  OutNode* p = e0->outp[kAbove];
  OutNode* q = e1->outp[kAbove];
  switch (vclass) {
    case kEmn:
    case kImn:
      add_local_min(e0, ix, iy);
      e1->outp[kAbove] = e0->outp[kAbove];
      break;
    case kEri:
      if (p == nullptr) break;
      add_right(p, ix, iy);
      e1->outp[kAbove] = p;
      e0->outp[kAbove] = nullptr;
      break;
    case kEli:
      if (q == nullptr) break;
      add_left(q, ix, iy);
      e0->outp[kAbove] = q;
      e1->outp[kAbove] = nullptr;
      break;
    case kEmx:
      if (p == nullptr || q == nullptr) break;
      add_left(p, ix, iy);
      merge_right(p, q);
      e0->outp[kAbove] = nullptr;
      e1->outp[kAbove] = nullptr;
      break;
    case kIli:
      if (p == nullptr) break;
      add_left(p, ix, iy);
      e1->outp[kAbove] = p;
      e0->outp[kAbove] = nullptr;
      break;
    case kIri:
      if (q == nullptr) break;
      add_right(q, ix, iy);
      e0->outp[kAbove] = q;
      e1->outp[kAbove] = nullptr;
      break;
    case kImx:
      if (p == nullptr || q == nullptr) break;
      add_right(p, ix, iy);
      merge_left(p, q);
      e0->outp[kAbove] = nullptr;
      e1->outp[kAbove] = nullptr;
      break;
    case kImm:
      if (p == nullptr || q == nullptr) break;
      add_right(p, ix, iy);
      merge_left(p, q);
      add_local_min(e0, ix, iy);
      e1->outp[kAbove] = e0->outp[kAbove];
      break;
    case kEmm:
      if (p == nullptr || q == nullptr) break;
      add_left(p, ix, iy);
      merge_right(p, q);
      add_local_min(e0, ix, iy);
      e1->outp[kAbove] = e0->outp[kAbove];
      break;
    default:
      break;
  }
}

void ContourOut::output(gpc_shape* result) {
  int nc = 0;
  for (OutNode* poly = out_poly_; poly != nullptr; poly = poly->next) {
    if (!poly->active) continue;
    int nv = 0;
    for (VertexNode* v = proxy(poly)->v[kLeft]; v != nullptr; v = v->next) ++nv;
    poly->active = nv > 2 ? nv : 0;
    nc += nv > 2;
  }
  if (nc == 0) return;
  int* hole = static_cast<int*>(checked_malloc(
      sizeof(int) * static_cast<size_t>(nc), "hole flag table creation"));
  gpc_contour* contour;
  try {
    contour = static_cast<gpc_contour*>(checked_malloc(
        sizeof(gpc_contour) * static_cast<size_t>(nc), "contour creation"));
  } catch (...) {
    free(hole);
    throw;
  }
  memset(contour, 0, sizeof(gpc_contour) * static_cast<size_t>(nc));
  result->num_contours = nc;
  result->hole = hole;
  result->contour = contour;
  int c = 0;
  for (OutNode* poly = out_poly_; poly != nullptr; poly = poly->next) {
    if (!poly->active) continue;
    OutNode* r = proxy(poly);
    hole[c] = r->hole;
    gpc_point* vx = static_cast<gpc_point*>(checked_malloc(
        sizeof(gpc_point) * static_cast<size_t>(poly->active), "vertex creation"));
    int v = poly->active - 1;
    for (VertexNode* n = r->v[kLeft]; n != nullptr && v >= 0; n = n->next) {
      vx[v--] = gpc_point{n->x, n->y};
    }
    contour[c].num_vertices = poly->active;
    contour[c].vertex = vx;
    ++c;
  }
}

}  // namespace
}  // namespace gpc_impl

extern "C" int gpc_polygon_clip(gpc_clip_op op, gpc_shape* subject,
                                gpc_shape* clip, gpc_shape* result) {
  if (result == nullptr) return -1;
  const gpc_shape empty = {0, nullptr, nullptr};
  const gpc_shape* s = subject ? subject : &empty;
  const gpc_shape* c = clip ? clip : &empty;
  // The result is written last, so it may be one of the operands.
  gpc_shape out = {0, nullptr, nullptr};
  if (static_cast<unsigned>(op) > GPC_UNION) {
    *result = out;
    return -1;
  }
  if (!gpc_impl::trivially_empty(op, s, c)) {
    try {
      gpc_impl::Tables tables;
      if (tables.build(op, s, c)) {
        gpc_impl::ContourOut co;
        gpc_impl::sweep(op, tables, co);
        co.output(&out);
      }
    } catch (const gpc_impl::AllocFailure& f) {
      gpc_impl::report_failure(f.step);
      gpc_free_polygon(&out);
      *result = out;
      return -1;
    }
  }
  *result = out;
  return 0;
}
