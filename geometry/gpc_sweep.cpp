// Scanbeam sweep of the polygon clipper.
//
// Edge table: every non-horizontal contour edge, oriented bottom-up and
// sorted by (bottom y, bottom x, slope). Horizontal edges need no entry: the
// inside/outside state just below and just above a scanline follows from the
// edges arriving from below and leaving upward, and the sinks rebuild the
// horizontal pieces from the difference.
//
// Scanbeam table: the sorted distinct y values of all edge ends. At each
// scanbeam bottom the edges ending there leave the active edge table and the
// edges starting there are merged in by x. Inside a beam every active edge is
// the straight segment from its x at the last cut to its x at the top.
//
// Crossings: neighbours whose top x are inverted cross inside the beam. They
// go into a queue ordered by y; handling one swaps the pair and queues the
// two new neighbour pairs, so a beam ends after at most (inversions of the
// top x values) swaps whatever rounding does. A crossing is handled in one
// of two ways:
//  - cut: the beam is cut at the crossing's y, every edge gets its x there
//    (the pair, and edges bundled with it, one common x), and the sink sees
//    the boundaries below and above the cut (O(active edges));
//  - local, for contour output and a pair with no coincident neighbour: the
//    parities of the three gaps around the pair give which of the two edges
//    are boundaries before and after, and the sink gets just that (O(log n)).
// Emitted x values are kept non-decreasing, so sinks never see boundaries
// out of order.
//
// Coincident edges (same x at bottom and top of a sub-beam) form a bundle
// that toggles each polygon's parity by its edge count; a bundle where the
// operation's inside state changes is a result boundary. For contour output
// the sweep remembers which edges the sink holds as boundaries (bnd_), so the
// list it hands over below a level is exactly what the sink holds, whatever
// rounding later does to bundles.
#include <math.h>

#include <algorithm>

#include "geometry/gpc_impl.h"

namespace gpc_impl {
namespace {

constexpr int kClip = 0;
constexpr int kSubject = 1;

struct Edge {
  float bx, by;  // bottom end
  float tx, ty;  // top end
  float dx;      // x change per unit of y
  int type;      // kClip or kSubject
};

struct Box {
  float xmin, ymin, xmax, ymax;
};

// Inside state of the result from the subject and clip parities, indexed
// [op][subject | clip << 1].
constexpr unsigned char kInside[4][4] = {
    {0, 1, 0, 0},  // difference
    {0, 0, 0, 1},  // intersection
    {0, 1, 1, 0},  // exclusive-or
    {0, 1, 1, 1},  // union
};

bool contour_usable(const gpc_contour& c) {
  if (c.num_vertices <= 0 || c.vertex == nullptr) return false;
  for (int i = 0; i < c.num_vertices; ++i) {
    if (!isfinite(c.vertex[i].x) || !isfinite(c.vertex[i].y)) return false;
  }
  return true;
}

void create_contour_bboxes(const gpc_shape* p, Buf<Box>& boxes) {
  boxes.resize(p->num_contours);
  for (int c = 0; c < p->num_contours; ++c) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const gpc_contour& ct = p->contour[c];
    if (contour_usable(ct)) {
      for (int i = 0; i < ct.num_vertices; ++i) {
        b.xmin = std::min(b.xmin, ct.vertex[i].x);
        b.xmax = std::max(b.xmax, ct.vertex[i].x);
        b.ymin = std::min(b.ymin, ct.vertex[i].y);
        b.ymax = std::max(b.ymax, ct.vertex[i].y);
      }
    }
    boxes[c] = b;
  }
}

bool boxes_overlap(const Box& a, const Box& b) {
  return !(a.xmax < b.xmin || a.xmin > b.xmax || a.ymax < b.ymin ||
           a.ymin > b.ymax);
}

// Marks the contours that cannot contribute to a difference or intersection
// because their box meets no box of the other polygon. The inputs stay
// untouched: the marks live in use_subj / use_clip.
void minimax_test(gpc_clip_op op, const gpc_shape* subj, const gpc_shape* clip,
                  Buf<unsigned char>& use_subj, Buf<unsigned char>& use_clip) {
  Buf<Box> sb("Bounding box creation");
  Buf<Box> cb("Bounding box creation");
  create_contour_bboxes(subj, sb);
  create_contour_bboxes(clip, cb);
  for (int c = 0; c < clip->num_contours; ++c) {
    bool any = false;
    for (int s = 0; s < subj->num_contours && !any; ++s) {
      any = boxes_overlap(sb[s], cb[c]);
    }
    use_clip[c] = any;
  }
  if (op == GPC_INT) {
    for (int s = 0; s < subj->num_contours; ++s) {
      bool any = false;
      for (int c = 0; c < clip->num_contours && !any; ++c) {
        any = boxes_overlap(sb[s], cb[c]);
      }
      use_subj[s] = any;
    }
  }
}

void add_edges(const gpc_shape* p, const Buf<unsigned char>& use, int type,
               Buf<Edge>& edges) {
  for (int c = 0; c < p->num_contours; ++c) {
    const gpc_contour& ct = p->contour[c];
    if (!use[c] || !contour_usable(ct)) continue;
    const int n = ct.num_vertices;
    for (int i = 0; i < n; ++i) {
      const gpc_point a = ct.vertex[i];
      const gpc_point b = ct.vertex[i + 1 < n ? i + 1 : 0];
      if (a.y == b.y) continue;  // horizontal: implied by its neighbours
      Edge e;
      if (a.y < b.y) {
        e.bx = a.x, e.by = a.y, e.tx = b.x, e.ty = b.y;
      } else {
        e.bx = b.x, e.by = b.y, e.tx = a.x, e.ty = a.y;
      }
      e.dx = (e.tx - e.bx) / (e.ty - e.by);
      e.type = type;
      edges.push(e);
    }
  }
}

// Edge table sorted by insertion order into the active edge table.
void build_lmt(gpc_clip_op op, const gpc_shape* subj, const gpc_shape* clip,
               Buf<Edge>& edges) {
  Buf<unsigned char> use_subj("overlap table creation");
  Buf<unsigned char> use_clip("overlap table creation");
  use_subj.resize(subj->num_contours);
  use_clip.resize(clip->num_contours);
  std::fill(use_subj.data(), use_subj.data() + use_subj.size(), 1);
  std::fill(use_clip.data(), use_clip.data() + use_clip.size(), 1);
  if ((op == GPC_DIFF || op == GPC_INT) && subj->num_contours > 0 &&
      clip->num_contours > 0) {
    minimax_test(op, subj, clip, use_subj, use_clip);
  }
  add_edges(subj, use_subj, kSubject, edges);
  add_edges(clip, use_clip, kClip, edges);
  std::sort(edges.data(), edges.data() + edges.size(),
            [](const Edge& a, const Edge& b) {
              if (a.by != b.by) return a.by < b.by;
              if (a.bx != b.bx) return a.bx < b.bx;
              return a.dx < b.dx;
            });
}

// Scanbeam table: distinct y values of all edge ends, ascending. The edge
// table is sorted by bottom y already, so only the top ends need a sort;
// the two ascending lists are then merged.
void build_sbt(const Buf<Edge>& edges, Buf<float>& sbt) {
  const int n = edges.size();
  Buf<float> tops("sbt creation");
  tops.resize(n);
  for (int i = 0; i < n; ++i) tops[i] = edges[i].ty;
  std::sort(tops.data(), tops.data() + n);
  sbt.resize(2 * n);
  float* out = sbt.data();
  int m = 0, i = 0, j = 0;
  while (i < n || j < n) {
    float v;
    if (j >= n || (i < n && !(tops[j] < edges[i].by))) {
      v = edges[i++].by;
    } else {
      v = tops[j++];
    }
    if (m == 0 || out[m - 1] != v) out[m++] = v;
  }
  sbt.resize(m);
}

// A possible crossing of two neighbours inside the current beam.
struct Event {
  float y;
  int left, right;  // edge ids, left one below the crossing
};

class Sweeper {
 public:
  Sweeper(gpc_clip_op op, const Buf<Edge>& edges, Sink& sink)
      : inside_(kInside[op]), edges_(edges), sink_(sink), local_(sink.local()) {}

  void run(const Buf<float>& sbt) {
    int next = 0;  // next edge of the table to enter
    const int ne = edges_.size();
    pos_.resize(ne);
    sink_.start(ne);
    for (int k = 0; k < sbt.size(); ++k) {
      const float y = sbt[k];
      add_edge_to_aet(y, next, ne);
      if (k + 1 == sbt.size()) {
        if (local_) {
          sink_.level(y, prev_.data(), prev_.size(), nullptr, 0);
        } else {
          sink_.finish(y);
        }
        break;
      }
      beam(y, sbt[k + 1]);
    }
  }

 private:
  // Drops the edges ending at y and merges in those starting at y, keeping
  // the table ordered by x at y.
  void add_edge_to_aet(float y, int& next, int ne) {
    const int n = ae_.size();
    int fresh = 0;
    while (next + fresh < ne && edges_[next + fresh].by == y) ++fresh;
    ae2_.resize(n + fresh);
    xb2_.resize(n + fresh);
    tp2_.resize(n + fresh);
    ty2_.resize(n + fresh);
    int* ae = ae2_.data();
    float* xb = xb2_.data();
    unsigned char* tp = tp2_.data();
    float* ty = ty2_.data();
    const int end = next + fresh;
    int i = 0, o = 0;
    for (;;) {
      while (i < n && ty_[i] == y) ++i;
      const bool has_old = i < n;
      const bool has_new = next < end;
      if (!has_old && !has_new) break;
      if (has_old && (!has_new || xb_[i] <= edges_[next].bx)) {
        ae[o] = ae_[i];
        xb[o] = xb_[i];
        tp[o] = tp_[i];
        ty[o] = ty_[i];
        ++i;
      } else {
        const Edge& e = edges_[next];
        ae[o] = next;
        xb[o] = e.bx;
        tp[o] = e.type == kSubject ? 1 : 2;
        ty[o] = e.ty;
        ++next;
      }
      ++o;
    }
    ae2_.resize(o);
    xb2_.resize(o);
    tp2_.resize(o);
    ty2_.resize(o);
    ae_.swap(ae2_);
    xb_.swap(xb2_);
    tp_.swap(tp2_);
    ty_.swap(ty2_);
  }

  float x_at(int e, float y) const {
    const Edge& ed = edges_[e];
    if (y == ed.ty) return ed.tx;
    return ed.bx + (y - ed.by) * ed.dx;
  }
  unsigned toggle(int pos) const {
    return tp_[pos];
  }

  // Swaps the neighbours at pos, pos + 1 (their x at the cut go with them).
  void swap_entries(int i) {
    std::swap(ae_[i], ae_[i + 1]);
    std::swap(xt_[i], xt_[i + 1]);
    std::swap(xb_[i], xb_[i + 1]);
    std::swap(tp_[i], tp_[i + 1]);
    std::swap(ty_[i], ty_[i + 1]);
    if (local_) std::swap(bnd_[i], bnd_[i + 1]);
    pos_[ae_[i]] = i;
    pos_[ae_[i + 1]] = i + 1;
  }

  // Queues the crossing of neighbours i, i + 1 if they swap order before
  // the top. Their segments run from x at the last cut to x at the top.
  void add_intersection(int i) {
    if (i < 0 || i + 1 >= ae_.size() || !(xt_[i] > xt_[i + 1])) return;
    const float g = xb_[i + 1] - xb_[i];
    float t = g / (g + (xt_[i] - xt_[i + 1]));
    if (!(t > 0)) t = 0;  // also catches NaN
    if (t > 1) t = 1;
    heap_push(Event{ycut_ + t * (ytop_ - ycut_), ae_[i], ae_[i + 1]});
  }

  void heap_push(const Event& e) {
    heap_.push(e);
    int k = heap_.size() - 1;
    while (k > 0) {
      const int up = (k - 1) / 2;
      if (!(heap_[k].y < heap_[up].y)) break;
      std::swap(heap_[k], heap_[up]);
      k = up;
    }
  }
  Event heap_pop() {
    const Event top = heap_[0];
    heap_[0] = heap_.back();
    heap_.resize(heap_.size() - 1);
    const int n = heap_.size();
    int k = 0;
    for (;;) {
      int c = 2 * k + 1;
      if (c >= n) break;
      if (c + 1 < n && heap_[c + 1].y < heap_[c].y) ++c;
      if (!(heap_[c].y < heap_[k].y)) break;
      std::swap(heap_[k], heap_[c]);
      k = c;
    }
    return top;
  }
  // Position of a queued pair if it is still adjacent and inverted, else -1.
  int still_valid(const Event& e) const {
    const int i = pos_[e.left];
    if (i + 1 >= ae_.size() || ae_[i + 1] != e.right) return -1;
    return xt_[i] > xt_[i + 1] ? i : -1;
  }

  // True when neither edge of the pair at i lies on a neighbour (a bundle),
  // so the crossing involves just these two edges.
  bool clean(int i) const {
    const int n = ae_.size();
    if (i > 0 && xb_[i - 1] == xb_[i] && xt_[i - 1] == xt_[i]) return false;
    if (i + 2 < n && xb_[i + 2] == xb_[i + 1] && xt_[i + 2] == xt_[i + 1]) {
      return false;
    }
    return true;
  }

  void beam(float yb, float yt) {
    const int n = ae_.size();
    xt_.resize(n);
    xm_.resize(n);
    // Edges leaving one point are ordered by where they go.
    for (int i = 0; i < n; ++i) {
      xt_[i] = x_at(ae_[i], yt);
      for (int j = i; j > 0 && xb_[j - 1] == xb_[j] && xt_[j - 1] > xt_[j];
           --j) {
        std::swap(ae_[j - 1], ae_[j]);
        std::swap(xt_[j - 1], xt_[j]);
        std::swap(tp_[j - 1], tp_[j]);
        std::swap(ty_[j - 1], ty_[j]);
      }
    }
    ycut_ = yb;
    ytop_ = yt;
    build_intersection_table();
    if (local_) {
      boundaries(xt_.data(), xb_.data(), cur_, true, !heap_.empty());
      sink_.level(yb, prev_.data(), prev_.size(), cur_.data(), cur_.size());
    }
    process_intersections();
    if (meet_on_top_) {
      for (int i = 1; i < n; ++i) xt_[i] = std::max(xt_[i], xt_[i - 1]);
    }
    if (local_) {
      if (swapped_) {
        held(xt_.data(), prev_);
      } else {
        prev_.swap(cur_);  // the same boundaries, now on the top level
        for (int k = 0; k < prev_.size(); ++k) prev_[k].xb = prev_[k].xt;
      }
    } else {
      boundaries(xt_.data(), xb_.data(), cur_);
      sink_.beam(ycut_, yt, cur_.data(), cur_.size());
    }
    xb_.swap(xt_);  // next scanbeam starts from the tops
  }

  // Queues the neighbours that cross inside the beam.
  void build_intersection_table() {
    const int n = ae_.size();
    swapped_ = false;
    meet_on_top_ = false;
    heap_.clear();
    for (int i = 0; i + 1 < n; ++i) add_intersection(i);
  }

  // Handles the queued crossings in ascending y.
  void process_intersections() {
    const int n = ae_.size();
    if (heap_.empty()) return;
    swapped_ = true;
    // (A local sink's boundaries() at the level already set pos_ and par_.)
    if (!local_) {
      for (int i = 0; i < n; ++i) pos_[ae_[i]] = i;
    }
    float ylast = ycut_;
    while (!heap_.empty()) {
      const Event e = heap_pop();
      const int i = still_valid(e);
      if (i < 0) continue;
      const float y = std::max(e.y, ylast);
      if (!(y < ytop_)) {  // meets on the top: the clamp joins them
        meet_on_top_ = true;
        continue;
      }
      ylast = y;
      if (local_ && clean(i)) {
        local_crossing(i, y);
      } else {
        cut(i, y);
      }
    }
  }

  void local_crossing(int i, float y) {
    const unsigned l = i > 0 ? par_[i - 1] : 0u;
    const unsigned m = par_[i];
    const unsigned r = par_[i + 1];
    const unsigned m2 = l ^ toggle(i + 1);
    const int il = inside_[l], im = inside_[m], ir = inside_[r], im2 = inside_[m2];
    if ((il != im) != (bnd_[i] != 0) || (im != ir) != (bnd_[i + 1] != 0)) {
      cut(i, y);  // the sink holds other boundaries here: take the full path
      return;
    }
    const unsigned flags = (il != im ? Sink::kLeftBelow : 0u) |
                           (im != ir ? Sink::kRightBelow : 0u) |
                           (il != im2 ? Sink::kLeftAbove : 0u) |
                           (im2 != ir ? Sink::kRightAbove : 0u);
    if (flags != 0) {
      sink_.crossing(crossing_x(i, (y - ycut_) / (ytop_ - ycut_)), y, ae_[i],
                     ae_[i + 1], flags, il);
    }
    swap_entries(i);
    par_[i] = static_cast<unsigned char>(m2);
    bnd_[i] = static_cast<unsigned char>(il != im2 ? 1 + im2 : 0);
    bnd_[i + 1] = static_cast<unsigned char>(im2 != ir ? 1 + ir : 0);
    add_intersection(i - 1);
    add_intersection(i + 1);
  }

  // Cuts the beam at y through the crossing of the pair at i, and swaps
  // every pair that meets there.
  void cut(int i, float y) {
    const int n = ae_.size();
    const float s = (y - ycut_) / (ytop_ - ycut_);
    for (int k = 0; k < n; ++k) xm_[k] = xb_[k] + (xt_[k] - xb_[k]) * s;
    join_at(xm_.data(), i, crossing_x(i, s));
    for (int k = 1; k < n; ++k) xm_[k] = std::max(xm_[k], xm_[k - 1]);
    if (local_) {
      held(xm_.data(), below_);
    } else if (y > ycut_) {  // (no beam of zero height)
      boundaries(xm_.data(), xb_.data(), cur_);
      sink_.beam(ycut_, y, cur_.data(), cur_.size());
    }
    xb_.swap(xm_);
    ycut_ = y;
    swap_pair(i);
    while (!heap_.empty() && !(heap_[0].y > y)) {
      const Event e = heap_pop();
      const int j = still_valid(e);
      if (j < 0) continue;
      join_at(xb_.data(), j, std::max(xb_[j], xb_[j + 1]));
      swap_pair(j);
    }
    if (local_) {
      boundaries(xt_.data(), xb_.data(), cur_, true);
      sink_.level(y, below_.data(), below_.size(), cur_.data(), cur_.size());
    }
  }

  // x of the crossing of the pair at i at fraction s of the rest of the
  // beam, taken on the steeper edge: the crossing's y is only known to f32
  // precision, and on a nearly horizontal edge that error grows by its slope.
  float crossing_x(int i, float s) const {
    const int k = fabsf(xt_[i] - xb_[i]) <= fabsf(xt_[i + 1] - xb_[i + 1]) ? i : i + 1;
    return xb_[k] + (xt_[k] - xb_[k]) * s;
  }

  // Gives the crossing pair at i, i + 1 the common x value m in x[], and
  // with them every edge bundled with either, so bundles stay whole.
  void join_at(float* x, int i, float m) {
    const int n = ae_.size();
    int lo = i, hi = i + 1;
    while (lo > 0 && xb_[lo - 1] == xb_[i] && xt_[lo - 1] == xt_[i]) --lo;
    while (hi + 1 < n && xb_[hi + 1] == xb_[i + 1] && xt_[hi + 1] == xt_[i + 1]) ++hi;
    for (int k = lo; k <= hi; ++k) x[k] = m;
  }

  void swap_pair(int i) {
    swap_entries(i);
    if (local_) par_[i] = static_cast<unsigned char>((i > 0 ? par_[i - 1] : 0u) ^ toggle(i));
    add_intersection(i - 1);
    add_intersection(i + 1);
  }

  // The boundaries the sink holds (bnd_), with x on the current level.
  void held(const float* x, Buf<Boundary>& out) {
    out.clear();
    const int n = ae_.size();
    for (int i = 0; i < n; ++i) {
      if (bnd_[i]) out.push(Boundary{x[i], x[i], ae_[i], bnd_[i] - 1});
    }
  }

  // Result boundaries of the current order. Edges with equal `lo` and `hi`
  // form a bundle; `lo` is stored as the boundary's x (xb), `hi` as xt.
  // With `mark`, bnd_ records which positions are boundaries.
  // `order` also records positions and parities for crossings to come.
  void boundaries(const float* hi, const float* lo, Buf<Boundary>& out,
                  bool mark = false, bool order = true) {
    out.clear();
    const int n = ae_.size();
    if (mark) {
      bnd_.resize(n);
      par_.resize(n);
    }
    const bool full = mark && order;
    int ps = 0, pc = 0, in = 0;
    int i = 0;
    while (i < n) {
      int j = i;
      unsigned t = 0;
      do {
        t ^= tp_[j];
        if (full) {
          par_[j] = static_cast<unsigned char>((ps | (pc << 1)) ^ t);
          pos_[ae_[j]] = j;
        }
        if (mark) bnd_[j] = 0;
        ++j;
      } while (j < n && lo[j] == lo[i] && hi[j] == hi[i]);
      ps ^= static_cast<int>(t & 1);
      pc ^= static_cast<int>(t >> 1);
      const int now = inside_[ps | (pc << 1)];
      if (now != in) {
        out.push(Boundary{lo[i], hi[i], ae_[i], now});
        if (mark) bnd_[i] = static_cast<unsigned char>(1 + now);
        in = now;
      }
      i = j;
    }
  }

  const unsigned char* inside_;
  const Buf<Edge>& edges_;
  Sink& sink_;
  const bool local_;
  float ycut_ = 0;  // where xb_ holds the x of the active edges
  float ytop_ = 0;
  bool swapped_ = false;
  bool meet_on_top_ = false;  // a pair is left inverted at the top
  Buf<int> ae_{"edge table creation"};   // active edges, by x
  Buf<float> xb_{"edge table creation"};  // their x at the cut
  Buf<int> ae2_{"edge table creation"};
  Buf<float> xb2_{"edge table creation"};
  Buf<unsigned char> tp_{"edge table creation"};  // 1 subject, 2 clip
  Buf<unsigned char> tp2_{"edge table creation"};
  Buf<float> ty_{"edge table creation"};  // top y
  Buf<float> ty2_{"edge table creation"};
  Buf<int> pos_{"edge table creation"};   // edge id -> position
  Buf<float> xt_{"IT insertion"};         // x at the scanbeam top
  Buf<float> xm_{"IT insertion"};         // x at a cut
  Buf<unsigned char> par_{"IT insertion"};  // parity right of each edge
  Buf<unsigned char> bnd_{"ST insertion"};  // boundary the sink holds: 0 none, 1 + left
  Buf<Event> heap_{"IT insertion"};
  Buf<Boundary> cur_{"ST insertion"};
  Buf<Boundary> prev_{"ST insertion"};
  Buf<Boundary> below_{"ST insertion"};
};

}  // namespace

bool sweep(gpc_clip_op op, const gpc_shape* subject, const gpc_shape* clip,
           Sink& sink) {
  Buf<Edge> edges("edge table creation");
  build_lmt(op, subject, clip, edges);
  if (edges.empty()) return false;
  Buf<float> sbt("sbt creation");
  build_sbt(edges, sbt);
  Sweeper s(op, edges, sink);
  s.run(sbt);
  return true;
}

}  // namespace gpc_impl
