// Polygon (contour) output of the polygon clipper.
//
// Contours are traced with the result on their left: outer contours run
// counter-clockwise, holes clockwise (y up). On each level (a scanbeam
// boundary or a cut) the builder walks the points where result boundaries
// from below end and those going up start; a single crossing of two edges is
// the same decision at one point. Around one point the
// incident pieces, in counter-clockwise order from west, are: the boundaries
// from below (left to right), the horizontal piece to the east, the
// boundaries above (right to left) and the horizontal piece to the west (a
// horizontal piece lies wherever the result differs just below and just
// above the level). Inside and outside sectors alternate between them; each
// inside sector joins the piece before it (leaving the point) with the piece
// after it (arriving), so each point is a local decision.
//
// Each boundary edge carries a partial contour (a vertex chain, chain_of_
// by edge id), and so does a horizontal piece between two points of a level.
// A chain's head is where it still grows backwards, its tail where it grows
// forwards. Joining two chains links one's tail to the other's head; the
// absorbed chain points to the survivor (proxy), so pieces still naming it
// find the survivor. Joining a chain to itself closes a contour. A point where a boundary runs
// straight on along the same edge, or a horizontal piece runs on, adds no
// vertex.
#include <string.h>

#include "geometry/gpc_impl.h"

namespace gpc_impl {
namespace {

class ContourBuilder final : public Sink {
 public:
  bool local() const override { return true; }
  void start(int edges) override {
    chain_of_.resize(edges);
    for (int e = 0; e < edges; ++e) chain_of_[e] = -1;
  }
  void level(float y, const Boundary* below, int nb, const Boundary* above,
             int na) override;
  void crossing(float x, float y, int left, int right, unsigned flags,
                int in_left) override;

  void output(gpc_shape* result);

 private:
  struct Vertex {
    float x, y;
    int next;
  };
  struct Chain {
    int head, tail, count, proxy;
  };
  enum Kind { kBelow, kEast, kAbove, kWest };
  struct Piece {
    int kind;
    int id;     // edge id (kBelow, kAbove)
    int chain;  // -1 until known for new pieces
  };

  int find(int c) {
    while (chains_[c].proxy != c) {
      chains_[c].proxy = chains_[chains_[c].proxy].proxy;
      c = chains_[c].proxy;
    }
    return c;
  }
  int new_vertex(float x, float y, int next) {
    verts_.push(Vertex{x, y, next});
    return verts_.size() - 1;
  }
  int add_local_min(float x, float y) {
    const int v = new_vertex(x, y, -1);
    chains_.push(Chain{v, v, 1, chains_.size()});
    return chains_.size() - 1;
  }
  void add_right(int c, float x, float y) {  // grow at the tail
    const int v = new_vertex(x, y, -1);
    verts_[chains_[c].tail].next = v;
    chains_[c].tail = v;
    ++chains_[c].count;
  }
  void add_left(int c, float x, float y) {  // grow at the head
    const int v = new_vertex(x, y, chains_[c].head);
    chains_[c].head = v;
    ++chains_[c].count;
  }
  // Links a's tail to b's head (or closes a when a == b).
  void merge(int a, int b) {
    if (a == b) {
      closed_.push(a);
      return;
    }
    verts_[chains_[a].tail].next = chains_[b].head;
    chains_[a].tail = chains_[b].tail;
    chains_[a].count += chains_[b].count;
    chains_[b].proxy = a;
  }

  void join(Piece& out, Piece& in, float x, float y);
  // Joins the pieces around one point (counter-clockwise from west), given
  // the inside state of the sector before the first piece.
  void pair_pieces(int state, float x, float y);

  Buf<Vertex> verts_{"vertex node creation"};
  Buf<Chain> chains_{"polygon node creation"};
  Buf<int> closed_{"polygon node creation"};
  Buf<int> chain_of_{"polygon node creation"};  // open chain of a boundary edge
  Buf<Piece> pieces_{"polygon node creation"};
};

// `out` leaves the point, `in` arrives at it; the contour runs in -> out.
// Pieces from below and from the west already carry a chain: an arriving one
// its tail, a leaving one its head.
void ContourBuilder::join(Piece& out, Piece& in, float x, float y) {
  const bool straight =
      (out.kind == kAbove && in.kind == kBelow && out.id == in.id) ||
      (out.kind == kBelow && in.kind == kAbove && out.id == in.id) ||
      (out.kind == kEast && in.kind == kWest) ||
      (out.kind == kWest && in.kind == kEast);
  const bool in_old = (in.kind == kBelow || in.kind == kWest) && in.chain >= 0;
  const bool out_old =
      (out.kind == kBelow || out.kind == kWest) && out.chain >= 0;
  if (in_old && out_old) {
    const int a = find(in.chain);
    const int b = find(out.chain);
    if (!straight) add_right(a, x, y);
    merge(a, b);
  } else if (in_old) {
    const int a = find(in.chain);
    if (!straight) add_right(a, x, y);
    out.chain = a;
  } else if (out_old) {
    const int b = find(out.chain);
    if (!straight) add_left(b, x, y);
    in.chain = b;
  } else {
    const int c = add_local_min(x, y);
    in.chain = c;
    out.chain = c;
  }
}

void ContourBuilder::pair_pieces(int state, float x, float y) {
  const int m = pieces_.size();
  for (int q = 0; q < m; ++q) {
    state ^= 1;
    if (state) join(pieces_[q], pieces_[q + 1 < m ? q + 1 : 0], x, y);
  }
  for (int q = 0; q < m; ++q) {
    const Piece& pc = pieces_[q];
    if (pc.kind == kAbove) chain_of_[pc.id] = pc.chain;
  }
}

void ContourBuilder::level(float y, const Boundary* below, int nb,
                           const Boundary* above, int na) {
  int i = 0, j = 0;
  int in_below = 0, in_above = 0;
  int west_chain = -1;
  while (i < nb || j < na) {
    float p;
    if (i < nb && (j >= na || below[i].xb <= above[j].xb)) {
      p = below[i].xb;
    } else {
      p = above[j].xb;
    }
    int i2 = i, j2 = j;
    while (i2 < nb && below[i2].xb == p) ++i2;
    while (j2 < na && above[j2].xb == p) ++j2;
    const bool has_west = in_below != in_above;
    const int below2 = in_below ^ ((i2 - i) & 1);
    const int above2 = in_above ^ ((j2 - j) & 1);
    const bool has_east = below2 != above2;
    if (!has_west && !has_east && i2 == i + 1 && j2 == j + 1 &&
        below[i].id == above[j].id) {
      // A boundary running straight through the level.
    } else {
      pieces_.clear();
      for (int k = i; k < i2; ++k) {
        pieces_.push(Piece{kBelow, below[k].id, chain_of_[below[k].id]});
      }
      int east = -1;
      if (has_east) {
        east = pieces_.size();
        pieces_.push(Piece{kEast, -1, -1});
      }
      for (int k = j2 - 1; k >= j; --k) pieces_.push(Piece{kAbove, above[k].id, -1});
      if (has_west) pieces_.push(Piece{kWest, -1, west_chain});
      pair_pieces(in_below, p, y);
      west_chain = east >= 0 ? pieces_[east].chain : -1;
    }
    in_below = below2;
    in_above = above2;
    i = i2;
    j = j2;
  }
}

void ContourBuilder::crossing(float x, float y, int left, int right,
                              unsigned flags, int in_left) {
  pieces_.clear();
  if (flags & kLeftBelow) pieces_.push(Piece{kBelow, left, chain_of_[left]});
  if (flags & kRightBelow) pieces_.push(Piece{kBelow, right, chain_of_[right]});
  if (flags & kRightAbove) pieces_.push(Piece{kAbove, left, -1});
  if (flags & kLeftAbove) pieces_.push(Piece{kAbove, right, -1});
  pair_pieces(in_left, x, y);
}

double signed_area(const gpc_point* v, int n) {
  double a = 0;
  for (int i = 0, k = n - 1; i < n; k = i++) {
    a += (static_cast<double>(v[k].x) * v[i].y) -
         (static_cast<double>(v[i].x) * v[k].y);
  }
  return a * 0.5;
}

void ContourBuilder::output(gpc_shape* result) {
  // Gather each closed chain, dropping repeated points.
  struct Span {
    int first, count;
  };
  Buf<gpc_point> pts("vertex node creation");
  Buf<Span> spans("polygon node creation");
  for (int k = 0; k < closed_.size(); ++k) {
    const Chain& c = chains_[closed_[k]];
    const int first = pts.size();
    int walked = 0;
    for (int v = c.head; v >= 0 && walked < c.count; v = verts_[v].next) {
      ++walked;
      const gpc_point q{verts_[v].x, verts_[v].y};
      if (pts.size() > first && pts.back().x == q.x && pts.back().y == q.y) {
        continue;
      }
      pts.push(q);
    }
    while (pts.size() - first > 1 && pts.back().x == pts[first].x &&
           pts.back().y == pts[first].y) {
      pts.resize(pts.size() - 1);
    }
    if (pts.size() - first < 3) {
      pts.resize(first);
      continue;
    }
    spans.push(Span{first, pts.size() - first});
  }
  const int nc = spans.size();
  if (nc == 0) return;
  result->hole = static_cast<int*>(checked_malloc(
      sizeof(int) * static_cast<size_t>(nc), "hole flag table creation"));
  result->contour = static_cast<gpc_contour*>(checked_malloc(
      sizeof(gpc_contour) * static_cast<size_t>(nc), "contour creation"));
  memset(result->contour, 0, sizeof(gpc_contour) * static_cast<size_t>(nc));
  result->num_contours = nc;
  for (int k = 0; k < nc; ++k) {
    const Span& s = spans[k];
    gpc_point* v = static_cast<gpc_point*>(checked_malloc(
        sizeof(gpc_point) * static_cast<size_t>(s.count), "vertex creation"));
    memcpy(v, pts.data() + s.first, sizeof(gpc_point) * static_cast<size_t>(s.count));
    result->contour[k].num_vertices = s.count;
    result->contour[k].vertex = v;
    result->hole[k] = signed_area(v, s.count) < 0;
  }
}

}  // namespace
}  // namespace gpc_impl

extern "C" int gpc_polygon_clip(gpc_clip_op op, gpc_shape* subject,
                                gpc_shape* clip, gpc_shape* result) {
  if (result == nullptr) return -1;
  result->num_contours = 0;
  result->hole = nullptr;
  result->contour = nullptr;
  if (static_cast<unsigned>(op) > GPC_UNION) return -1;
  const gpc_shape empty = {0, nullptr, nullptr};
  const gpc_shape* s = subject ? subject : &empty;
  const gpc_shape* c = clip ? clip : &empty;
  if (gpc_impl::trivially_empty(op, s, c)) return 0;
  try {
    gpc_impl::ContourBuilder cb;
    if (gpc_impl::sweep(op, s, c, cb)) cb.output(result);
  } catch (const gpc_impl::AllocFailure& f) {
    gpc_impl::report_failure(f.step);
    gpc_free_polygon(result);
    return -1;
  }
  return 0;
}
