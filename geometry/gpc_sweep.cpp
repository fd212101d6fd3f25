// Tables of the polygon clipper: contour boxes and the pre-test, the edge
// tables with their bounds, the local minima table, the scanbeam tree and
// table, and the intersection table built through the sorted edge table.
#include <math.h>
#include <stdint.h>

#include "geometry/gpc_impl.h"

namespace gpc_impl {
namespace {

// Two values are one for bundling and crossings when they differ by at most
// the double-precision machine epsilon: on f32 values that is practically
// equality.
constexpr double kEpsilon = 2.220446049250313e-16;

struct Bbox {
  float xmin, ymin, xmax, ymax;
};

bool contour_usable(const gpc_contour& c) {
  if (c.num_vertices <= 0 || c.vertex == nullptr) return false;
  for (int i = 0; i < c.num_vertices; ++i) {
    if (!isfinite(c.vertex[i].x) || !isfinite(c.vertex[i].y)) return false;
  }
  return true;
}

int prev_index(int i, int n) { return i == 0 ? n - 1 : i - 1; }
int next_index(int i, int n) { return i + 1 == n ? 0 : i + 1; }

// A vertex matters only where its y differs from a neighbour's: the middle
// points of horizontal runs are dropped.
bool optimal(const gpc_point* v, int i, int n) {
  return v[prev_index(i, n)].y != v[i].y || v[next_index(i, n)].y != v[i].y;
}
bool fwd_min(const Edge* v, int i, int n) {
  return v[prev_index(i, n)].vertex.y >= v[i].vertex.y &&
         v[next_index(i, n)].vertex.y > v[i].vertex.y;
}
bool not_fmax(const Edge* v, int i, int n) {
  return v[next_index(i, n)].vertex.y > v[i].vertex.y;
}
bool rev_min(const Edge* v, int i, int n) {
  return v[prev_index(i, n)].vertex.y > v[i].vertex.y &&
         v[next_index(i, n)].vertex.y >= v[i].vertex.y;
}
bool not_rmax(const Edge* v, int i, int n) {
  return v[prev_index(i, n)].vertex.y > v[i].vertex.y;
}

// Boxes of the contours in use; the others get an empty box.
void create_contour_bboxes(const gpc_shape* p, const Buf<unsigned char>& use,
                           Buf<Bbox>& box) {
  box.resize(p->num_contours);
  for (int c = 0; c < p->num_contours; ++c) {
    Bbox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const gpc_contour& ct = p->contour[c];
    if (use[c]) {
      for (int i = 0; i < ct.num_vertices; ++i) {
        if (ct.vertex[i].x < b.xmin) b.xmin = ct.vertex[i].x;
        if (ct.vertex[i].y < b.ymin) b.ymin = ct.vertex[i].y;
        if (ct.vertex[i].x > b.xmax) b.xmax = ct.vertex[i].x;
        if (ct.vertex[i].y > b.ymax) b.ymax = ct.vertex[i].y;
      }
    }
    box[c] = b;
  }
}

bool overlap(const Bbox& s, const Bbox& c) {
  return !(s.xmax < c.xmin || s.xmin > c.xmax) &&
         !(s.ymax < c.ymin || s.ymin > c.ymax);
}

// Marks the contours that cannot contribute to a difference or intersection
// because their box meets no box of the other polygon: every clip contour,
// and for intersection every subject contour. The marks live beside the
// inputs, which are never written.
void minimax_test(gpc_clip_op op, const gpc_shape* subj, const gpc_shape* clip,
                  Buf<unsigned char>& use_subj, Buf<unsigned char>& use_clip) {
  Buf<Bbox> s_bbox("Bounding box creation");
  Buf<Bbox> c_bbox("Bounding box creation");
  create_contour_bboxes(subj, use_subj, s_bbox);
  create_contour_bboxes(clip, use_clip, c_bbox);
  for (int c = 0; c < clip->num_contours; ++c) {
    bool any = false;
    for (int s = 0; s < subj->num_contours && !any; ++s) {
      any = overlap(s_bbox[s], c_bbox[c]);
    }
    if (!any) use_clip[c] = 0;
  }
  if (op == GPC_INT) {
    for (int s = 0; s < subj->num_contours; ++s) {
      bool any = false;
      for (int c = 0; c < clip->num_contours && !any; ++c) {
        any = overlap(s_bbox[s], c_bbox[c]);
      }
      if (!any) use_subj[s] = 0;
    }
  }
}

// Inserts bound e by bottom x, then by slope; a bound equal in both goes
// after the ones already there.
void insert_bound(Edge** b, Edge* e) {
  while (*b != nullptr &&
         !(e->bot.x < (*b)->bot.x ||
           (e->bot.x == (*b)->bot.x && e->dx < (*b)->dx))) {
    b = &(*b)->next_bound;
  }
  e->next_bound = *b;
  *b = e;
}

// Adds y to the scanbeam tree unless it is there already; returns its node.
// The tree is kept balanced as a treap (a new node rises above parents of
// lower priority), since minima often come in ascending or descending runs
// along a contour.
SbTree* add_to_sbtree(int* entries, SbTree** sbtree, Pool<SbTree>& pool,
                      Buf<SbTree**>& path, float y) {
  path.clear();
  while (*sbtree != nullptr) {
    if ((*sbtree)->y > y) {
      path.push(sbtree);
      sbtree = &(*sbtree)->less;
    } else if ((*sbtree)->y < y) {
      path.push(sbtree);
      sbtree = &(*sbtree)->more;
    } else {
      return *sbtree;
    }
  }
  SbTree* n = pool.get();
  n->y = y;
  n->less = nullptr;
  n->more = nullptr;
  n->lmt = nullptr;
  uint32_t h = static_cast<uint32_t>(*entries) * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  n->priority = h ^ (h >> 13);
  *sbtree = n;
  ++*entries;
  while (!path.empty()) {
    SbTree** link = path.back();
    SbTree* parent = *link;
    if (parent->priority >= n->priority) break;
    if (parent->less == n) {
      parent->less = n->more;
      n->more = parent;
    } else {
      parent->more = n->less;
      n->less = parent;
    }
    *link = n;
    path.resize(path.size() - 1);
  }
  return n;
}

// The bound list of the local minimum at the tree node's y, created when it
// is new.
Edge** bound_list(SbTree* node, Pool<LmtNode>& pool) {
  if (node->lmt == nullptr) {
    LmtNode* n = pool.get();
    n->y = node->y;
    n->first_bound = nullptr;
    n->next = nullptr;
    node->lmt = n;
  }
  return &node->lmt->first_bound;
}

// Flattens the tree in order into sbt (entries long) and links the local
// minima table in the same ascending order.
void build_sbt(SbTree* sbtree, int entries, Buf<float>& sbt, LmtNode** lmt) {
  sbt.resize(entries);
  Buf<SbTree*> stack("sbt creation");
  int k = 0;
  LmtNode** tail = lmt;
  SbTree* n = sbtree;
  while (n != nullptr || !stack.empty()) {
    while (n != nullptr) {
      stack.push(n);
      n = n->less;
    }
    n = stack.back();
    stack.resize(stack.size() - 1);
    sbt[k++] = n->y;
    *tail = n->lmt;
    tail = &n->lmt->next;
    n = n->more;
  }
  *tail = nullptr;
}

void free_sbtree(SbTree** sbtree, Pool<SbTree>& pool) {
  pool.reset();
  *sbtree = nullptr;
}

// Fills one bound of num_edges edges starting at vertex `min` of the
// contour's vertex scratch, walking forward (step 1) or backward.
void fill_bound(Edge* table, Edge* e, int min, int num_edges, int num_vertices,
                bool forward, int type, gpc_clip_op op) {
  int v = min;
  e[0].bstate[kBelow] = kUnbundled;
  e[0].bundle[kBelow][kClip] = 0;
  e[0].bundle[kBelow][kSubj] = 0;
  for (int i = 0; i < num_edges; ++i) {
    e[i].xb = table[v].vertex.x;
    e[i].bot = table[v].vertex;
    v = forward ? next_index(v, num_vertices) : prev_index(v, num_vertices);
    e[i].top = table[v].vertex;
    e[i].dx = (table[v].vertex.x - e[i].bot.x) / (e[i].top.y - e[i].bot.y);
    e[i].type = type;
    e[i].outp[kAbove] = nullptr;
    e[i].outp[kBelow] = nullptr;
    e[i].next = nullptr;
    e[i].prev = nullptr;
    e[i].succ = (num_edges > 1 && i < num_edges - 1) ? &e[i + 1] : nullptr;
    e[i].pred = (num_edges > 1 && i > 0) ? &e[i - 1] : nullptr;
    e[i].next_bound = nullptr;
    e[i].bside[kClip] = op == GPC_DIFF ? kRight : kLeft;
    e[i].bside[kSubj] = kLeft;
  }
}

// Builds the edge table of one polygon: every bound (a chain of edges from
// a local minimum up to the next local maximum, forward and backward along
// each contour) goes into the bound list of its minimum, found through the
// scanbeam tree.
Edge* build_lmt(Pool<LmtNode>& lmt_pool, SbTree** sbtree,
                Pool<SbTree>& sb_pool, Buf<SbTree**>& path, int* sbt_entries,
                const gpc_shape* p, const Buf<unsigned char>& use, int type,
                gpc_clip_op op) {
  // (Room for every vertex: the kept ones are not counted first.)
  size_t total_vertices = 0;
  for (int c = 0; c < p->num_contours; ++c) {
    if (use[c]) total_vertices += static_cast<size_t>(p->contour[c].num_vertices);
  }
  if (total_vertices == 0) return nullptr;
  if (total_vertices > SIZE_MAX / sizeof(Edge)) {
    throw AllocFailure{"edge table creation"};
  }
  Edge* edge_table = static_cast<Edge*>(
      checked_malloc(total_vertices * sizeof(Edge), "edge table creation"));
  int e_index = 0;
  try {
    for (int c = 0; c < p->num_contours; ++c) {
      const gpc_contour& ct = p->contour[c];
      if (!use[c]) continue;
      int num_vertices = 0;
      for (int i = 0; i < ct.num_vertices; ++i) {
        if (optimal(ct.vertex, i, ct.num_vertices)) {
          edge_table[num_vertices].vertex = ct.vertex[i];
          ++num_vertices;
        }
      }
      // Forward pass.
      for (int min = 0; min < num_vertices; ++min) {
        if (!fwd_min(edge_table, min, num_vertices)) continue;
        int num_edges = 1;
        int max = next_index(min, num_vertices);
        while (not_fmax(edge_table, max, num_vertices)) {
          ++num_edges;
          max = next_index(max, num_vertices);
        }
        Edge* e = &edge_table[e_index];
        e_index += num_edges;
        fill_bound(edge_table, e, min, num_edges, num_vertices, true, type, op);
        insert_bound(bound_list(add_to_sbtree(sbt_entries, sbtree, sb_pool,
                                              path, edge_table[min].vertex.y),
                                lmt_pool),
                     e);
      }
      // Reverse pass.
      for (int min = 0; min < num_vertices; ++min) {
        if (!rev_min(edge_table, min, num_vertices)) continue;
        int num_edges = 1;
        int max = prev_index(min, num_vertices);
        while (not_rmax(edge_table, max, num_vertices)) {
          ++num_edges;
          max = prev_index(max, num_vertices);
        }
        Edge* e = &edge_table[e_index];
        e_index += num_edges;
        fill_bound(edge_table, e, min, num_edges, num_vertices, false, type, op);
        insert_bound(bound_list(add_to_sbtree(sbt_entries, sbtree, sb_pool,
                                              path, edge_table[min].vertex.y),
                                lmt_pool),
                     e);
      }
    }
  } catch (...) {
    free(edge_table);
    throw;
  }
  return edge_table;
}

void reset_lmt(LmtNode** lmt, Pool<LmtNode>& pool) {
  pool.reset();
  *lmt = nullptr;
}

}  // namespace

bool trivially_empty(gpc_clip_op op, const gpc_shape* subj,
                     const gpc_shape* clip) {
  const bool se = subj->num_contours <= 0;
  const bool ce = clip->num_contours <= 0;
  if (se && ce) return true;
  if (se && (op == GPC_DIFF || op == GPC_INT)) return true;
  if (ce && op == GPC_INT) return true;
  return false;
}

bool Tables::build(gpc_clip_op op, const gpc_shape* subj,
                   const gpc_shape* clip) {
  Buf<unsigned char> use_subj("overlap table creation");
  Buf<unsigned char> use_clip("overlap table creation");
  use_subj.resize(subj->num_contours > 0 ? subj->num_contours : 0);
  use_clip.resize(clip->num_contours > 0 ? clip->num_contours : 0);
  for (int i = 0; i < use_subj.size(); ++i) {
    use_subj[i] = contour_usable(subj->contour[i]);
  }
  for (int i = 0; i < use_clip.size(); ++i) {
    use_clip[i] = contour_usable(clip->contour[i]);
  }
  if ((op == GPC_DIFF || op == GPC_INT) && subj->num_contours > 0 &&
      clip->num_contours > 0) {
    minimax_test(op, subj, clip, use_subj, use_clip);
  }
  SbTree* sbtree = nullptr;
  int sbt_entries = 0;
  Buf<SbTree**> path("scanbeam tree insertion");
  if (subj->num_contours > 0) {
    s_heap = build_lmt(lmt_pool, &sbtree, sb_pool, path, &sbt_entries, subj,
                       use_subj, kSubj, op);
  }
  if (clip->num_contours > 0) {
    c_heap = build_lmt(lmt_pool, &sbtree, sb_pool, path, &sbt_entries, clip,
                       use_clip, kClip, op);
  }
  if (sbtree == nullptr) {
    reset_lmt(&lmt, lmt_pool);
    free_sbtree(&sbtree, sb_pool);
    return false;
  }
  build_sbt(sbtree, sbt_entries, sbt, &lmt);
  free_sbtree(&sbtree, sb_pool);
  return true;
}

// The table of the previous beam is done with.
void IntersectionTable::reset_it() {
  it_pool_.reset();
  st_pool_.reset();
  it_ = nullptr;
  it_tail_ = nullptr;
  st_ = nullptr;
}

// Inserts the crossing by ascending y; an equal y goes after the ones
// already there.
void IntersectionTable::add_intersection(Edge* e0, Edge* e1, float x,
                                         float y) {
  ItNode* n = it_pool_.get();
  n->ie[0] = e0;
  n->ie[1] = e1;
  n->point.x = x;
  n->point.y = y;
  if (it_ == nullptr || !(it_tail_->point.y > y)) {  // the usual case: last
    n->next = nullptr;
    if (it_ == nullptr) {
      it_ = n;
    } else {
      it_tail_->next = n;
    }
    it_tail_ = n;
    return;
  }
  ItNode** at = &it_;
  while (!((*at)->point.y > y)) at = &(*at)->next;
  n->next = *at;
  *at = n;
}

// The sorted edge table holds the edges seen so far ordered by their x at
// the beam's top (st_ is the rightmost). A new edge moves left past every
// edge whose top x is beyond its own, crossing each one on the way.
void IntersectionTable::add_st_edge(Edge* edge, float dy) {
  StNode** st = &st_;
  while (*st != nullptr) {
    StNode* s = *st;
    if (edge->xt >= s->xt || edge->dx == s->dx) break;
    const float den = (s->xt - s->xb) - (edge->xt - edge->xb);
    if (fabsf(den) <= kEpsilon) break;
    const float r = (edge->xb - s->xb) / den;
    const float x = s->xb + r * (s->xt - s->xb);
    const float y = r * dy;
    add_intersection(s->edge, edge, x, y);
    st = &s->prev;
  }
  StNode* n = st_pool_.get();
  n->edge = edge;
  n->xb = edge->xb;
  n->xt = edge->xt;
  n->dx = edge->dx;
  n->prev = *st;
  *st = n;
}

ItNode* IntersectionTable::intersections() { return it_; }

}  // namespace gpc_impl
