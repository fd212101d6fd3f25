// Test fixture: rasterises coloured triangles into a small alpha grid the way
// GL does (pixel-centre samples, a top-left fill rule, alpha interpolated
// across each triangle, source-over blending), at a few samples per pixel,
// so that geometry can be judged by what it covers: spikes, cracks, the
// fringe and the band's width.
#pragma once

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

namespace thickline_test {

struct Tri {
  float x[3], y[3], a[3];
};

class CoverageGrid {
 public:
  // Covers [x0, x0 + w) x [y0, y0 + h) pixels with s x s samples each.
  CoverageGrid(double x0, double y0, int w, int h, int s)
      : x0_(x0), y0_(y0), s_(s), nx_(w * s), ny_(h * s), alpha_(size_t(nx_) * ny_, 0.0f) {}

  void add(const Tri& t) {
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = (t.x[i] - x0_) * s_;
      y[i] = (t.y[i] - y0_) * s_;
    }
    double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0 || !std::isfinite(area)) return;
    int o[3] = {0, 1, 2};
    if (area < 0) {
      std::swap(o[1], o[2]);
      area = -area;
    }
    const double minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
    const double miny = std::min({y[0], y[1], y[2]}), maxy = std::max({y[0], y[1], y[2]});
    const int i0 = std::max(0, int(floor(minx - 0.5))), i1 = std::min(nx_ - 1, int(ceil(maxx + 0.5)));
    const int j0 = std::max(0, int(floor(miny - 0.5))), j1 = std::min(ny_ - 1, int(ceil(maxy + 0.5)));
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) {
        const double px = i + 0.5, py = j + 0.5;
        double w[3];
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
          const int a = o[(e + 1) % 3], b = o[(e + 2) % 3];
          const double ex = x[b] - x[a], ey = y[b] - y[a];
          const double f = ex * (py - y[a]) - ey * (px - x[a]);
          // Top-left rule: a sample on an edge belongs to one triangle only.
          const bool top_left = (ey == 0 && ex > 0) || ey < 0;
          inside = f > 0 || (f == 0 && top_left);
          w[o[e]] = f;
        }
        if (!inside) continue;
        const double src = (w[0] * t.a[0] + w[1] * t.a[1] + w[2] * t.a[2]) / area;
        float& d = alpha_[size_t(j) * nx_ + i];
        d = float(src + d * (1 - src));
      }
    }
  }

  void add_triangles(const float* xy, const float* rgba, int count) {
    for (int v = 0; v + 2 < count; v += 3) {
      Tri t;
      for (int k = 0; k < 3; ++k) {
        t.x[k] = xy[2 * (v + k)];
        t.y[k] = xy[2 * (v + k) + 1];
        t.a[k] = rgba[4 * (v + k) + 3];
      }
      add(t);
    }
  }
  void add_strip(const float* xy, const float* rgba, int count) {
    for (int v = 2; v < count; ++v) {
      Tri t;
      for (int k = 0; k < 3; ++k) {
        t.x[k] = xy[2 * (v - 2 + k)];
        t.y[k] = xy[2 * (v - 2 + k) + 1];
        t.a[k] = rgba[4 * (v - 2 + k) + 3];
      }
      add(t);
    }
  }
  void add_primitive(int mode, const float* xy, const float* rgba, int count) {
    if (mode == 4) add_triangles(xy, rgba, count);
    if (mode == 5) add_strip(xy, rgba, count);
  }

  int samples_x() const { return nx_; }
  int samples_y() const { return ny_; }
  int scale() const { return s_; }
  // Position of sample (i, j) in pixels.
  double sx(int i) const { return x0_ + (i + 0.5) / s_; }
  double sy(int j) const { return y0_ + (j + 0.5) / s_; }
  float at(int i, int j) const { return alpha_[size_t(j) * nx_ + i]; }
  // Alpha at a position (nearest sample; 0 outside the grid).
  float at_point(double x, double y) const {
    const int i = int(floor((x - x0_) * s_)), j = int(floor((y - y0_) * s_));
    if (i < 0 || j < 0 || i >= nx_ || j >= ny_) return 0;
    return at(i, j);
  }

 private:
  double x0_, y0_;
  int s_, nx_, ny_;
  std::vector<float> alpha_;
};

// Distance from (px, py) to segment a-b.
inline double seg_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  const double qx = ax + t * dx - px, qy = ay + t * dy - py;
  return sqrt(qx * qx + qy * qy);
}

}  // namespace thickline_test
