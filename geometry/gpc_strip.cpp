// Triangle strip output of the polygon clipper.
//
// In each sub-beam the result is a row of trapezoids, one per inside span
// between a left and a right boundary. A strip is a column of trapezoids:
// it continues into the next sub-beam when a span there starts exactly on
// the span the strip ended with, and otherwise a new strip starts. Each strip
// keeps its rows as alternating left/right vertices (one vertex where a row
// is a single point), which is GL triangle-strip order. A row is only written
// where one of the strip's two boundaries changes edge, since a trapezoid
// column along two straight edges needs no vertex in between; strips touch
// only along horizontal rows, so this leaves no T-junction on a slanted side.
#include <string.h>

#include "geometry/gpc_impl.h"

namespace gpc_impl {
namespace {

class StripBuilder final : public Sink {
 public:
  bool local() const override { return false; }
  void beam(float yb, float yt, const Boundary* b, int n) override;
  void finish(float y) override;

  // Copies the kept strips into result (malloc blocks).
  void output(gpc_strip_set* result);

 private:
  struct Vertex {
    float x, y;
    int next;
  };
  struct Strip {
    int head, tail, count;
  };
  // A strip whose last trapezoid ends on the current level; its top row
  // (xl, xr) is still unwritten.
  struct Open {
    float xl, xr;
    int idl, idr;
    int strip;
  };

  // A span starting on the level without an exact predecessor: its bottom
  // row, and where it sits in next_.
  struct Fresh {
    int open;
    float xl, xr;
  };

  int new_tristrip() {
    strips_.push(Strip{-1, -1, 0});
    return strips_.size() - 1;
  }
  void add_vertex(int s, float x, float y) {
    verts_.push(Vertex{x, y, -1});
    const int v = verts_.size() - 1;
    Strip& st = strips_[s];
    if (st.tail < 0) {
      st.head = v;
    } else {
      verts_[st.tail].next = v;
    }
    st.tail = v;
    ++st.count;
  }
  void row(int s, float xl, float xr, float y) {
    add_vertex(s, xl, y);
    if (xr != xl) add_vertex(s, xr, y);
  }
  void close(const Open& o, float y) { row(o.strip, o.xl, o.xr, y); }

  Buf<Vertex> verts_{"tristrip vertex creation"};
  Buf<Strip> strips_{"tristrip node creation"};
  Buf<Open> open_{"tristrip node creation"};
  Buf<Open> next_{"tristrip node creation"};
  Buf<int> spare_{"tristrip node creation"};    // open strips not continued exactly
  Buf<Fresh> fresh_{"tristrip node creation"};  // spans without an exact match
};

void StripBuilder::beam(float yb, float /*yt*/, const Boundary* b, int n) {
  next_.clear();
  spare_.clear();
  fresh_.clear();
  int k = 0;
  const int no = open_.size();
  for (int i = 0; i + 1 < n; i += 2) {
    const Boundary& l = b[i];
    const Boundary& r = b[i + 1];
    if (l.xb == r.xb && l.xt == r.xt) continue;  // no area
    while (k < no && (open_[k].xl < l.xb ||
                      (open_[k].xl == l.xb && open_[k].xr < r.xb))) {
      spare_.push(k++);
    }
    if (k < no && open_[k].xl == l.xb && open_[k].xr == r.xb &&
        open_[k].xr > open_[k].xl) {
      const Open& o = open_[k++];
      if (o.idl != l.id || o.idr != r.id) row(o.strip, o.xl, o.xr, yb);
      next_.push(Open{l.xt, r.xt, l.id, r.id, o.strip});
    } else {
      fresh_.push(Fresh{next_.size(), l.xb, r.xb});
      next_.push(Open{l.xt, r.xt, l.id, r.id, -1});
    }
  }
  while (k < no) spare_.push(k++);
  // A strip that ends on this level and a span that starts on it go on as
  // one strip: its rows run (a, d) then (a', e), and the two triangles in
  // between lie on the level with no area. Both rows need two vertices, or
  // a joining triangle would leave the level.
  int next_spare = 0;
  for (int f = 0; f < fresh_.size(); ++f) {
    const Fresh& span = fresh_[f];
    int s = -1;
    if (span.xr > span.xl) {
      while (next_spare < spare_.size() &&
             !(open_[spare_[next_spare]].xr > open_[spare_[next_spare]].xl)) {
        close(open_[spare_[next_spare++]], yb);
      }
      if (next_spare < spare_.size()) {
        const Open& o = open_[spare_[next_spare++]];
        s = o.strip;
        row(s, o.xl, o.xr, yb);
      }
    }
    if (s < 0) s = new_tristrip();
    row(s, span.xl, span.xr, yb);
    next_[span.open].strip = s;
  }
  while (next_spare < spare_.size()) close(open_[spare_[next_spare++]], yb);
  open_.swap(next_);
}

void StripBuilder::finish(float y) {
  for (int k = 0; k < open_.size(); ++k) close(open_[k], y);
  open_.clear();
}

void StripBuilder::output(gpc_strip_set* result) {
  int kept = 0;
  for (int s = 0; s < strips_.size(); ++s) kept += strips_[s].count > 2;
  if (kept == 0) return;
  result->strip = static_cast<gpc_contour*>(
      checked_malloc(sizeof(gpc_contour) * static_cast<size_t>(kept),
                     "tristrip list creation"));
  memset(result->strip, 0, sizeof(gpc_contour) * static_cast<size_t>(kept));
  result->num_strips = kept;
  int o = 0;
  for (int s = 0; s < strips_.size(); ++s) {
    const Strip& st = strips_[s];
    if (st.count <= 2) continue;
    gpc_point* v = static_cast<gpc_point*>(checked_malloc(
        sizeof(gpc_point) * static_cast<size_t>(st.count), "tristrip creation"));
    int m = 0;
    for (int i = st.head; i >= 0 && m < st.count; i = verts_[i].next) {
      v[m++] = gpc_point{verts_[i].x, verts_[i].y};
    }
    result->strip[o].num_vertices = m;
    result->strip[o].vertex = v;
    ++o;
  }
}

const gpc_shape kEmpty = {0, nullptr, nullptr};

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

}  // namespace gpc_impl

using gpc_impl::AllocFailure;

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
    gpc_impl::StripBuilder sb;
    if (gpc_impl::sweep(op, s, c, sb)) sb.output(result);
  } catch (const AllocFailure& f) {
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
