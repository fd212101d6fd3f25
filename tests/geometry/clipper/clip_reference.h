// Independent references for the clipper tests: seeded polygon generators,
// exact even-odd area by slab integration (double precision), a point test,
// and a top-left-rule triangle rasteriser.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include <worldmap/clipper.h>

namespace clipref {

using Contour = std::vector<gpc_point>;

// A polygon owned by the test; shape() lends it as a gpc_shape.
struct Poly {
  std::vector<Contour> contours;
  std::vector<gpc_contour> view;
  std::vector<int> holes;

  gpc_shape shape() {
    view.clear();
    holes.assign(contours.size(), 0);
    for (auto& c : contours) {
      view.push_back(gpc_contour{static_cast<int>(c.size()), c.data()});
    }
    return gpc_shape{static_cast<int>(view.size()), holes.data(), view.data()};
  }
};

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next() >> 11) / 9007199254740992.0);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Star-shaped simple contour around (cx, cy).
inline Contour star(Rng& r, int n, double cx, double cy, double rmin, double rmax) {
  std::vector<double> a(n);
  for (auto& v : a) v = r.uniform(0, 2 * M_PI);
  std::sort(a.begin(), a.end());
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double rad = r.uniform(rmin, rmax);
    c.push_back(gpc_point{static_cast<float>(cx + rad * cos(a[i])),
                          static_cast<float>(cy + rad * sin(a[i]))});
  }
  return c;
}

// Arbitrary (self-intersecting) contour of random points in a box.
inline Contour scribble(Rng& r, int n, double x0, double y0, double x1, double y1) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    c.push_back(gpc_point{static_cast<float>(r.uniform(x0, x1)),
                          static_cast<float>(r.uniform(y0, y1))});
  }
  return c;
}

// Random points on an integer grid: many shared vertices, collinear and
// horizontal edges.
inline Contour grid(Rng& r, int n, int size, int ox = 0, int oy = 0) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    c.push_back(gpc_point{static_cast<float>(ox + r.below(size + 1)),
                          static_cast<float>(oy + r.below(size + 1))});
  }
  return c;
}

inline Contour rect(double x0, double y0, double x1, double y1) {
  return Contour{{static_cast<float>(x0), static_cast<float>(y0)},
                 {static_cast<float>(x1), static_cast<float>(y0)},
                 {static_cast<float>(x1), static_cast<float>(y1)},
                 {static_cast<float>(x0), static_cast<float>(y1)}};
}

struct Seg {
  double x0, y0, x1, y1;  // y0 < y1
  int tag;
};

// Calls edge(a, b) for every edge of every contour of s, each contour
// closed from its last vertex back to its first.
template <class Edge>
void for_each_edge(const gpc_shape& s, Edge edge) {
  for (int c = 0; c < s.num_contours; ++c) {
    const gpc_contour& ct = s.contour[c];
    for (int i = 0; i < ct.num_vertices; ++i) edge(ct.vertex[i], ct.vertex[(i + 1) % ct.num_vertices]);
  }
}

inline void add_segments(const gpc_shape& s, int tag, std::vector<Seg>& out) {
  for_each_edge(s, [&](const gpc_point a, const gpc_point b) {
    if (a.y == b.y) return;
    if (a.y < b.y) {
      out.push_back(Seg{a.x, a.y, b.x, b.y, tag});
    } else {
      out.push_back(Seg{b.x, b.y, a.x, a.y, tag});
    }
  });
}

inline double seg_x(const Seg& s, double y) {
  return s.x0 + (s.x1 - s.x0) * (y - s.y0) / (s.y1 - s.y0);
}

inline bool op_inside(int op, bool a, bool b) {
  switch (op) {
    case GPC_DIFF: return a && !b;
    case GPC_INT: return a && b;
    case GPC_XOR: return a != b;
    default: return a || b;
  }
}

// Area of op(A, B) with both operands under the even-odd rule. Slabs are cut
// at every vertex and every crossing, so the inside length is linear in
// each slab and its midpoint value integrates it exactly.
inline double op_area(int op, const gpc_shape& a, const gpc_shape& b) {
  std::vector<Seg> segs;
  add_segments(a, 0, segs);
  add_segments(b, 1, segs);
  std::vector<double> ys;
  for (const Seg& s : segs) {
    ys.push_back(s.y0);
    ys.push_back(s.y1);
  }
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      const double lo = std::max(segs[i].y0, segs[j].y0);
      const double hi = std::min(segs[i].y1, segs[j].y1);
      if (!(lo < hi)) continue;
      const double dlo = seg_x(segs[i], lo) - seg_x(segs[j], lo);
      const double dhi = seg_x(segs[i], hi) - seg_x(segs[j], hi);
      if ((dlo < 0 && dhi > 0) || (dlo > 0 && dhi < 0)) {
        ys.push_back(lo + (hi - lo) * dlo / (dlo - dhi));
      }
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  double area = 0;
  std::vector<std::pair<double, int>> xs;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const double ym = 0.5 * (ys[k] + ys[k + 1]);
    xs.clear();
    for (const Seg& s : segs) {
      if (s.y0 < ym && ym < s.y1) xs.emplace_back(seg_x(s, ym), s.tag);
    }
    std::sort(xs.begin(), xs.end());
    bool ia = false, ib = false;
    double len = 0;
    for (size_t q = 0; q + 1 < xs.size(); ++q) {
      (xs[q].second == 0 ? ia : ib) ^= true;
      if (op_inside(op, ia, ib)) len += xs[q + 1].first - xs[q].first;
    }
    area += len * (ys[k + 1] - ys[k]);
  }
  return area;
}

inline double evenodd_area(const gpc_shape& s) {
  const gpc_shape none{0, nullptr, nullptr};
  return op_area(GPC_DIFF, s, none);
}

// Even-odd point test (crossings of a ray to +x).
inline bool inside(const gpc_shape& s, double px, double py) {
  bool in = false;
  for_each_edge(s, [&](const gpc_point a, const gpc_point b) {
    if ((a.y > py) != (b.y > py)) {
      const double x = a.x + (b.x - a.x) * (py - a.y) / (static_cast<double>(b.y) - a.y);
      if (x > px) in = !in;
    }
  });
  return in;
}

// Distance from (px, py) to the nearest edge of s.
inline double edge_distance(const gpc_shape& s, double px, double py) {
  double best = INFINITY;
  for_each_edge(s, [&](const gpc_point a, const gpc_point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    best = std::min(best, hypot(px - (a.x + t * dx), py - (a.y + t * dy)));
  });
  return best;
}

inline double strip_area(const gpc_strip_set& t) {
  double a = 0;
  for (int s = 0; s < t.num_strips; ++s) {
    const gpc_point* v = t.strip[s].vertex;
    for (int i = 0; i + 2 < t.strip[s].num_vertices; ++i) {
      a += 0.5 * fabs((static_cast<double>(v[i + 1].x) - v[i].x) * (v[i + 2].y - v[i].y) -
                      (static_cast<double>(v[i + 2].x) - v[i].x) * (v[i + 1].y - v[i].y));
    }
  }
  return a;
}

// Adds 1 to every pixel whose centre (i + 0.5, j + 0.5) a triangle covers,
// with a top-left fill rule. The edge function of a shared edge is evaluated
// from its canonically ordered ends, so two triangles meeting there agree
// exactly and each centre on it goes to one of them.
inline void raster_triangle(gpc_point a, gpc_point b, gpc_point c, int w, int h,
                            std::vector<int>& grid) {
  auto edge = [](gpc_point p, gpc_point q, double x, double y) {
    bool swapped = (q.y < p.y) || (q.y == p.y && q.x < p.x);
    if (swapped) std::swap(p, q);
    const double v = (static_cast<double>(q.x) - p.x) * (y - p.y) -
                     (static_cast<double>(q.y) - p.y) * (x - p.x);
    return swapped ? -v : v;
  };
  double area = (static_cast<double>(b.x) - a.x) * (c.y - a.y) -
                (static_cast<double>(c.x) - a.x) * (b.y - a.y);
  if (area == 0) return;
  if (area < 0) std::swap(b, c);  // counter-clockwise (y up)
  // Of the two directions of a shared edge exactly one owns the centres on
  // it: edges running down, and horizontal edges running left.
  auto owns = [](gpc_point p, gpc_point q) {
    const double dy = static_cast<double>(q.y) - p.y;
    const double dx = static_cast<double>(q.x) - p.x;
    return dy < 0 || (dy == 0 && dx < 0);
  };
  const double x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
  const double y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
  const int i0 = std::max(0, static_cast<int>(floor(x0 - 0.5)));
  const int i1 = std::min(w - 1, static_cast<int>(ceil(x1 - 0.5)));
  const int j0 = std::max(0, static_cast<int>(floor(y0 - 0.5)));
  const int j1 = std::min(h - 1, static_cast<int>(ceil(y1 - 0.5)));
  const gpc_point e[3][2] = {{a, b}, {b, c}, {c, a}};
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      const double px = i + 0.5, py = j + 0.5;
      bool in = true;
      for (int k = 0; k < 3 && in; ++k) {
        const double v = edge(e[k][0], e[k][1], px, py);
        in = v > 0 || (v == 0 && owns(e[k][0], e[k][1]));
      }
      if (in) ++grid[static_cast<size_t>(j) * w + i];
    }
  }
}

}  // namespace clipref
