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
// the straight segment from its x at the bottom to its x at the top. When two
// neighbours swap order inside the beam (a crossing), the beam is cut at the
// lowest crossing, both edges are given the same x there and swapped, and the
// rest of the beam is handled the same way. Each swap removes one inversion
// of the fixed top x values, so a beam ends after at most (inversions + 1)
// cuts, whatever rounding does. Emitted x values are kept non-decreasing, so
// sinks never see edges out of order.
//
// Coincident edges (same x at bottom and top of a sub-beam) form a bundle
// that toggles each polygon's parity by its edge count; a bundle where the
// operation's inside state changes is a result boundary.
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

// Scanbeam table: distinct y values of all edge ends, ascending.
void build_sbt(const Buf<Edge>& edges, Buf<float>& sbt) {
  sbt.resize(edges.size() * 2);
  for (int i = 0; i < edges.size(); ++i) {
    sbt[2 * i] = edges[i].by;
    sbt[2 * i + 1] = edges[i].ty;
  }
  std::sort(sbt.data(), sbt.data() + sbt.size());
  sbt.resize(static_cast<int>(std::unique(sbt.data(), sbt.data() + sbt.size()) -
                              sbt.data()));
}

class Sweeper {
 public:
  Sweeper(gpc_clip_op op, const Buf<Edge>& edges, Sink& sink)
      : inside_(kInside[op]), edges_(edges), sink_(sink) {}

  void run(const Buf<float>& sbt) {
    int next = 0;  // next edge of the table to enter
    const int ne = edges_.size();
    for (int k = 0; k < sbt.size(); ++k) {
      const float y = sbt[k];
      add_edge_to_aet(y, next, ne);
      if (k + 1 == sbt.size()) break;
      beam(y, sbt[k + 1]);
    }
    sink_.finish(sbt[sbt.size() - 1]);
  }

 private:
  // Drops the edges ending at y and merges in those starting at y, keeping
  // the table ordered by x at y.
  void add_edge_to_aet(float y, int& next, int ne) {
    ae2_.clear();
    xb2_.clear();
    const int n = ae_.size();
    int i = 0;
    for (;;) {
      while (i < n && edges_[ae_[i]].ty == y) ++i;
      const bool has_old = i < n;
      const bool has_new = next < ne && edges_[next].by == y;
      if (!has_old && !has_new) break;
      if (has_old && (!has_new || xb_[i] <= edges_[next].bx)) {
        ae2_.push(ae_[i]);
        xb2_.push(xb_[i]);
        ++i;
      } else {
        ae2_.push(next);
        xb2_.push(edges_[next].bx);
        ++next;
      }
    }
    ae_.swap(ae2_);
    xb_.swap(xb2_);
  }

  float x_at(int e, float y) const {
    const Edge& ed = edges_[e];
    if (y == ed.ty) return ed.tx;
    return ed.bx + (y - ed.by) * ed.dx;
  }

  // Fraction of the remaining beam at which neighbours i, i+1 (inverted at
  // the top) meet.
  float meet(int i) const {
    const float g = xb_[i + 1] - xb_[i];
    return g / (g + (xt_[i] - xt_[i + 1]));
  }

  void swap_entries(int i) {
    std::swap(ae_[i], ae_[i + 1]);
    std::swap(xt_[i], xt_[i + 1]);
  }

  void beam(float yb, float yt) {
    const int n = ae_.size();
    xt_.resize(n);
    xm_.resize(n);
    for (int i = 0; i < n; ++i) xt_[i] = x_at(ae_[i], yt);
    // Edges leaving one point: order by where they go.
    for (int i = 1; i < n; ++i) {
      for (int j = i; j > 0 && xb_[j - 1] == xb_[j] && xt_[j - 1] > xt_[j];
           --j) {
        swap_entries(j - 1);
      }
    }
    float ycur = yb;
    for (;;) {
      float best = 2.0f;
      for (int i = 0; i + 1 < n; ++i) {
        if (xt_[i] > xt_[i + 1]) {
          const float t = meet(i);
          if (t < best) best = t;
        }
      }
      if (best == 2.0f) {
        emit(ycur, yt, xt_.data());
        break;
      }
      const float ys = ycur + best * (yt - ycur);
      if (!(ys < yt)) {
        // The crossing rounds onto the top: the edges meet there.
        for (int i = 1; i < n; ++i) xt_[i] = std::max(xt_[i], xt_[i - 1]);
        emit(ycur, yt, xt_.data());
        break;
      }
      if (ys > ycur) {
        for (int i = 0; i < n; ++i) xm_[i] = xb_[i] + (xt_[i] - xb_[i]) * best;
        for (int i = 0; i + 1 < n; ++i) {
          if (xt_[i] > xt_[i + 1] && meet(i) == best) {
            const float m = std::max(xm_[i], xm_[i + 1]);
            xm_[i] = m;
            xm_[i + 1] = m;
            swaps_.push(i);
            ++i;
          }
        }
        for (int i = 1; i < n; ++i) xm_[i] = std::max(xm_[i], xm_[i - 1]);
        emit(ycur, ys, xm_.data());
        xb_.swap(xm_);
        ycur = ys;
        for (int s = 0; s < swaps_.size(); ++s) swap_entries(swaps_[s]);
        swaps_.clear();
      } else {
        // Meeting at the bottom already (equal x, or rounding).
        for (int i = 0; i + 1 < n; ++i) {
          if (xt_[i] > xt_[i + 1] && meet(i) == best) {
            const float m = std::max(xb_[i], xb_[i + 1]);
            xb_[i] = m;
            xb_[i + 1] = m;
            swap_entries(i);
            ++i;
          }
        }
      }
    }
    // Next scanbeam starts from the tops.
    for (int i = 0; i < n; ++i) xb_[i] = xt_[i];
  }

  // Hands the sub-beam [yb, yt] to the sink; xb_ holds x at yb, top at yt.
  void emit(float yb, float yt, const float* top) {
    bnd_.clear();
    const int n = ae_.size();
    int ps = 0, pc = 0, in = 0;
    int i = 0;
    while (i < n) {
      int j = i;
      int cs = 0, cc = 0;
      do {
        if (edges_[ae_[j]].type == kSubject) {
          cs ^= 1;
        } else {
          cc ^= 1;
        }
        ++j;
      } while (j < n && xb_[j] == xb_[i] && top[j] == top[i]);
      ps ^= cs;
      pc ^= cc;
      const int now = inside_[ps | (pc << 1)];
      if (now != in) {
        bnd_.push(Boundary{xb_[i], top[i], ae_[i], now});
        in = now;
      }
      i = j;
    }
    sink_.beam(yb, yt, bnd_.data(), bnd_.size());
  }

  const unsigned char* inside_;
  const Buf<Edge>& edges_;
  Sink& sink_;
  Buf<int> ae_{"edge table creation"};   // active edges, by x
  Buf<float> xb_{"edge table creation"};  // their x at the current bottom
  Buf<int> ae2_{"edge table creation"};
  Buf<float> xb2_{"edge table creation"};
  Buf<float> xt_{"IT insertion"};         // x at the scanbeam top
  Buf<float> xm_{"IT insertion"};         // x at a crossing
  Buf<int> swaps_{"IT insertion"};
  Buf<Boundary> bnd_{"ST insertion"};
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
