// Cutting features at mesh edges. A line's segments are walked column by
// column through the grid; in each mesh a segment may touch, it is clipped
// exactly as clip_line clips it, so a mesh gets the pieces clip_line would
// give it, at a cost that grows with the meshes crossed. A ring is clipped
// directly per mesh when its box holds few meshes; otherwise blocks of
// meshes are halved, each half clipping what the parent kept, so that only
// the meshes the ring reaches are visited.
#include "platform/sdb/sdb_cut.h"

#include <math.h>

#include <algorithm>

#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"

namespace sdb {
namespace {

const int64_t kLon180 = 180LL * kUnitsPerDegree;
const int64_t kLat90 = 90LL * kUnitsPerDegree;

int64_t world_cols(int64_t s) { return (2 * kLon180 + s - 1) / s; }
int64_t world_rows(int64_t s) { return (2 * kLat90 + s - 1) / s; }

// The mesh column (row) of a world coordinate, clamped to the grid.
int64_t col_of(double lon, int64_t s) {
  double c = floor((lon + (double)kLon180) / (double)s);
  return (int64_t)std::max(0.0, std::min(c, (double)(world_cols(s) - 1)));
}
int64_t row_of(double lat, int64_t s) {
  double r = floor((lat + (double)kLat90) / (double)s);
  return (int64_t)std::max(0.0, std::min(r, (double)(world_rows(s) - 1)));
}

// A polyline piece being cut into one rectangle, segment by segment.
struct Cutter {
  std::vector<GeoLocation_t> cur;
  std::vector<std::vector<GeoLocation_t>> pieces;
  void flush() {
    if (cur.size() >= 2) pieces.push_back(cur);
    cur.clear();
  }
  // One segment a-b against the closed rectangle (Liang-Barsky).
  void segment(const GeoLocation_t& pa, const GeoLocation_t& pb, const GeoRect_t& r) {
    double x0 = pa.lon, y0 = pa.lat, x1 = pb.lon, y1 = pb.lat;
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {x0 - r.min_lon, r.max_lon - x0, y0 - r.min_lat, r.max_lat - y0};
    bool vis = true;
    for (int k = 0; k < 4 && vis; ++k) {
      if (p[k] == 0) {
        if (q[k] < 0) vis = false;
      } else {
        double t = q[k] / p[k];
        if (p[k] < 0) {
          if (t > t1) vis = false;
          else if (t > t0) t0 = t;
        } else {
          if (t < t0) vis = false;
          else if (t < t1) t1 = t;
        }
      }
    }
    if (!vis) {
      flush();
      return;
    }
    GeoLocation_t a = {(int32_t)llround(x0 + t0 * dx), (int32_t)llround(y0 + t0 * dy)};
    GeoLocation_t b = {(int32_t)llround(x0 + t1 * dx), (int32_t)llround(y0 + t1 * dy)};
    if (t0 > 0) flush();
    if (cur.empty() || cur.back().lon != a.lon || cur.back().lat != a.lat) cur.push_back(a);
    if (cur.back().lon != b.lon || cur.back().lat != b.lat) cur.push_back(b);
    if (t1 < 1) flush();
  }
};

double ring_area(const std::vector<GeoLocation_t>& ring) {
  double a = 0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
    a += ((double)ring[j].lon + ring[i].lon) * ((double)ring[j].lat - ring[i].lat);
  return fabs(a) / 2;
}

// The rectangle of the block of meshes [c0, c1] x [r0, r1].
GeoRect_t block_rect(int64_t s, int64_t c0, int64_t c1, int64_t r0, int64_t r1) {
  GeoRect_t g;
  g.min_lon = (int32_t)(c0 * s - kLon180);
  g.max_lon = (int32_t)std::min<int64_t>((c1 + 1) * s - kLon180, kLon180);
  g.min_lat = (int32_t)(r0 * s - kLat90);
  g.max_lat = (int32_t)std::min<int64_t>((r1 + 1) * s - kLat90, kLat90);
  return g;
}

struct RingCut {
  int level;
  int64_t s;
  size_t max_meshes, max_points;
  RingPieces* out;
  bool over = false;

  void keep(int64_t c, int64_t r, const std::vector<GeoLocation_t>& piece) {
    const GeoRect_t mr = world_mesh_rect(level, c, r);
    if (rect_empty(mr)) return;
    std::vector<GeoLocation_t> p = clip_ring(piece, mr);
    if (p.size() < 3 || p.size() > max_points) return;
    (*out)[{c, r}] = std::move(p);
    over = out->size() > max_meshes;
  }

  void block(const std::vector<GeoLocation_t>& piece, int64_t c0, int64_t c1, int64_t r0, int64_t r1) {
    if (over) return;
    std::vector<GeoLocation_t> p = clip_ring(piece, block_rect(s, c0, c1, r0, r1));
    if (p.size() < 3) return;
    if (c0 == c1 && r0 == r1) {
      keep(c0, r0, p);
    } else if (c1 - c0 >= r1 - r0) {
      const int64_t cm = c0 + (c1 - c0) / 2;
      block(p, c0, cm, r0, r1);
      block(p, cm + 1, c1, r0, r1);
    } else {
      const int64_t rm = r0 + (r1 - r0) / 2;
      block(p, c0, c1, r0, rm);
      block(p, c0, c1, rm + 1, r1);
    }
  }
};

// Rings whose box holds at most this many meshes times points are clipped
// mesh by mesh, the whole ring each time.
const double kDirectWork = 4.0 * (1 << 20);

}  // namespace

GeoRect_t bbox(const std::vector<GeoLocation_t>& pts) {
  GeoRect_t r = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const GeoLocation_t& p : pts) {
    r.min_lon = std::min(r.min_lon, p.lon);
    r.min_lat = std::min(r.min_lat, p.lat);
    r.max_lon = std::max(r.max_lon, p.lon);
    r.max_lat = std::max(r.max_lat, p.lat);
  }
  return r;
}

GeoRect_t world_mesh_rect(int level, int64_t c, int64_t r) {
  int64_t s = mesh_size(level);
  int64_t x0 = c * s - kLon180, y0 = r * s - kLat90;
  int64_t top = std::min<int64_t>(y0 + s, kLat90);
  GeoRect_t g;
  g.min_lon = (int32_t)x0;
  g.min_lat = (int32_t)std::max<int64_t>(y0, -kMaxLat);
  g.max_lon = (int32_t)std::min<int64_t>(x0 + s, kLon180);
  g.max_lat = (int32_t)std::min<int64_t>(top, kMaxLat);
  if (g.min_lat > g.max_lat) return g;
  const double kRoom = 32000.0;  // under the unpacker's limit, for rounding
  double z = level_zoom(level), oy = floor(world_px_y(z, (int32_t)top) + 0.5);
  if (world_px_y(z, g.min_lat) - oy > kRoom) {
    if (world_px_y(z, g.max_lat) - oy > kRoom) {
      g.min_lat = g.max_lat + 1;
      return g;
    }
    int64_t lo = g.min_lat, hi = g.max_lat;  // y(lo) too far, y(hi) within
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      if (world_px_y(z, (int32_t)mid) - oy > kRoom)
        lo = mid;
      else
        hi = mid;
    }
    g.min_lat = (int32_t)hi;
  }
  return g;
}

std::vector<std::vector<GeoLocation_t>> clip_line(const std::vector<GeoLocation_t>& pts, const GeoRect_t& r) {
  Cutter cut;
  for (size_t i = 0; i + 1 < pts.size(); ++i) cut.segment(pts[i], pts[i + 1], r);
  cut.flush();
  return std::move(cut.pieces);
}

std::vector<GeoLocation_t> clip_ring(const std::vector<GeoLocation_t>& ring, const GeoRect_t& r) {
  std::vector<GeoLocation_t> cur = ring;
  for (int edge = 0; edge < 4 && !cur.empty(); ++edge) {
    auto inside = [&](const GeoLocation_t& p) {
      switch (edge) {
        case 0: return p.lon >= r.min_lon;
        case 1: return p.lon <= r.max_lon;
        case 2: return p.lat >= r.min_lat;
        default: return p.lat <= r.max_lat;
      }
    };
    auto cross = [&](const GeoLocation_t& a, const GeoLocation_t& b) {
      double t;
      GeoLocation_t o;
      if (edge < 2) {
        double x = edge == 0 ? r.min_lon : r.max_lon;
        t = (x - a.lon) / ((double)b.lon - a.lon);
        o.lon = (int32_t)x;
        o.lat = (int32_t)llround(a.lat + t * ((double)b.lat - a.lat));
      } else {
        double y = edge == 2 ? r.min_lat : r.max_lat;
        t = (y - a.lat) / ((double)b.lat - a.lat);
        o.lat = (int32_t)y;
        o.lon = (int32_t)llround(a.lon + t * ((double)b.lon - a.lon));
      }
      return o;
    };
    std::vector<GeoLocation_t> next;
    for (size_t i = 0; i < cur.size(); ++i) {
      const GeoLocation_t& a = cur[i];
      const GeoLocation_t& b = cur[(i + 1) % cur.size()];
      bool ia = inside(a), ib = inside(b);
      if (ia) next.push_back(a);
      if (ia != ib) next.push_back(cross(a, b));
    }
    cur.swap(next);
  }
  std::vector<GeoLocation_t> out;
  for (const GeoLocation_t& p : cur)
    if (out.empty() || p.lon != out.back().lon || p.lat != out.back().lat) out.push_back(p);
  while (out.size() > 1 && out.front().lon == out.back().lon && out.front().lat == out.back().lat) out.pop_back();
  return out;
}

bool cut_line(int level, const std::vector<GeoLocation_t>& pts, size_t max_meshes, LinePieces* out) {
  out->clear();
  if (pts.size() < 2) return true;
  const int64_t s = mesh_size(level);
  // Meshes crossed, from above: a first bound before any work.
  double crossed = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    crossed += fabs((double)pts[i + 1].lon - pts[i].lon) / (double)s +
               fabs((double)pts[i + 1].lat - pts[i].lat) / (double)s + 2;
  if (crossed > 4.0 * (double)max_meshes) return false;

  struct Mesh {
    GeoRect_t rect;
    bool touched = false;
    size_t last_seg = 0;  // when touched
    Cutter cut;
  };
  std::map<Cell, Mesh> meshes;
  size_t with_pieces = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const GeoLocation_t& a = pts[i];
    const GeoLocation_t& b = pts[i + 1];
    const double x0 = a.lon, y0 = a.lat, dx = (double)b.lon - a.lon, dy = (double)b.lat - a.lat;
    // Every mesh the segment may touch, with a margin of a unit: the clip
    // decides, and a mesh the segment misses gets what clip_line gives it
    // for a segment outside (the piece ends).
    const int64_t c_lo = col_of(std::min(x0, x0 + dx) - 1, s), c_hi = col_of(std::max(x0, x0 + dx) + 1, s);
    for (int64_t c = c_lo; c <= c_hi; ++c) {
      const double cx0 = (double)(c * s - kLon180) - 1, cx1 = (double)std::min<int64_t>(c * s + s - kLon180, kLon180) + 1;
      double t_lo = 0, t_hi = 1;
      if (dx != 0) {
        double ta = (cx0 - x0) / dx, tb = (cx1 - x0) / dx;
        if (ta > tb) std::swap(ta, tb);
        t_lo = std::max(0.0, ta);
        t_hi = std::min(1.0, tb);
        if (t_lo > t_hi) continue;
      } else if (x0 < cx0 || x0 > cx1) {
        continue;
      }
      const double ya = y0 + t_lo * dy, yb = y0 + t_hi * dy;
      const int64_t r_lo = row_of(std::min(ya, yb) - 1, s), r_hi = row_of(std::max(ya, yb) + 1, s);
      for (int64_t r = r_lo; r <= r_hi; ++r) {
        auto it = meshes.find({c, r});
        if (it == meshes.end()) {
          it = meshes.emplace(Cell{c, r}, Mesh()).first;
          it->second.rect = world_mesh_rect(level, c, r);
        }
        Mesh& m = it->second;
        if (rect_empty(m.rect)) continue;
        // A segment between that missed the mesh ended its piece.
        if (m.touched && m.last_seg + 1 != i) m.cut.flush();
        m.touched = true;
        m.last_seg = i;
        const size_t had = m.cut.pieces.size();
        m.cut.segment(a, b, m.rect);
        if (had == 0 && !m.cut.pieces.empty() && ++with_pieces > max_meshes) {
          out->clear();
          return false;
        }
      }
    }
  }
  for (auto& kv : meshes) {
    kv.second.cut.flush();
    if (!kv.second.cut.pieces.empty()) (*out)[kv.first] = std::move(kv.second.cut.pieces);
  }
  if (out->size() > max_meshes) {
    out->clear();
    return false;
  }
  return true;
}

bool cut_ring(int level, const std::vector<GeoLocation_t>& ring, size_t max_meshes, size_t max_points,
              RingPieces* out) {
  out->clear();
  if (ring.size() < 3) return true;
  const int64_t s = mesh_size(level);
  if (ring_area(ring) / ((double)s * (double)s) > (double)max_meshes) return false;
  const GeoRect_t b = bbox(ring);
  int64_t c0, r0, c1, r1;
  if (!mesh_of(level, b.min_lon, b.min_lat, &c0, &r0) || !mesh_of(level, b.max_lon, b.max_lat, &c1, &r1))
    return true;  // beyond the world
  RingCut cut{level, s, max_meshes, max_points, out};
  if ((double)(c1 - c0 + 1) * (double)(r1 - r0 + 1) * (double)ring.size() <= kDirectWork) {
    for (int64_t r = r0; r <= r1 && !cut.over; ++r)
      for (int64_t c = c0; c <= c1 && !cut.over; ++c) cut.keep(c, r, ring);
  } else {
    cut.block(ring, c0, c1, r0, r1);
  }
  if (cut.over) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace sdb
