// Holes bridged into the outer ring, rightmost hole first: from the hole's
// rightmost vertex M a ray runs east to the nearest edge of the ring; the
// bridge goes to that edge's eastern end P, or, when vertices of the ring
// that turn against it lie in the triangle of M, the hit and P, to the one
// of them nearest the ray's direction (nothing of the ring can then lie
// across the bridge). Arithmetic in double: coordinates span 2^32 units,
// their products 2^64.
#include "platform/sdb/sdb_holes.h"

#include <math.h>

#include <algorithm>

namespace sdb {
namespace {

double cross(const GeoLocation_t& a, const GeoLocation_t& b, const GeoLocation_t& c) {
  return ((double)b.lon - a.lon) * ((double)c.lat - a.lat) - ((double)b.lat - a.lat) * ((double)c.lon - a.lon);
}

double signed_area2(const std::vector<GeoLocation_t>& r) {
  double a = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
    a += ((double)r[j].lon - r[i].lon) * ((double)r[j].lat + r[i].lat);
  return a;
}

bool same(const GeoLocation_t& a, const GeoLocation_t& b) { return a.lon == b.lon && a.lat == b.lat; }

// The ring without its closing point and without repeated points.
std::vector<GeoLocation_t> clean(const std::vector<GeoLocation_t>& in) {
  std::vector<GeoLocation_t> r;
  for (const GeoLocation_t& p : in)
    if (r.empty() || !same(r.back(), p)) r.push_back(p);
  while (r.size() > 1 && same(r.front(), r.back())) r.pop_back();
  return r;
}

bool in_triangle(const GeoLocation_t& p, const GeoLocation_t& a, const GeoLocation_t& b, const GeoLocation_t& c) {
  const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

}  // namespace

std::vector<GeoLocation_t> bridge_holes(const std::vector<GeoLocation_t>& outer,
                                        const std::vector<std::vector<GeoLocation_t>>& holes, size_t max_work,
                                        size_t* joined) {
  if (joined) *joined = 0;
  std::vector<GeoLocation_t> ring = clean(outer);
  if (ring.size() < 3 || holes.empty()) return ring;
  const double turn = signed_area2(ring) > 0 ? 1.0 : -1.0;

  struct Hole {
    std::vector<GeoLocation_t> pts;
    size_t m;  // rightmost vertex
  };
  std::vector<Hole> hs;
  for (const std::vector<GeoLocation_t>& h : holes) {
    Hole x{clean(h), 0};
    if (x.pts.size() < 3) continue;
    const double a = signed_area2(x.pts);
    if (a == 0) continue;
    if ((a > 0 ? 1.0 : -1.0) == turn) std::reverse(x.pts.begin(), x.pts.end());
    for (size_t i = 1; i < x.pts.size(); ++i)
      if (x.pts[i].lon > x.pts[x.m].lon || (x.pts[i].lon == x.pts[x.m].lon && x.pts[i].lat < x.pts[x.m].lat)) x.m = i;
    hs.push_back(std::move(x));
  }
  std::stable_sort(hs.begin(), hs.end(),
                   [](const Hole& a, const Hole& b) { return a.pts[a.m].lon > b.pts[b.m].lon; });

  size_t work = 0;
  for (const Hole& h : hs) {
    const size_t n = ring.size();
    work += 2 * n + h.pts.size();
    if (work > max_work) break;
    const GeoLocation_t M = h.pts[h.m];
    // The nearest edge east of M on the ray (edges taken half-open in y).
    double best = INFINITY;
    size_t edge = n;
    for (size_t i = 0; i < n; ++i) {
      const GeoLocation_t& a = ring[i];
      const GeoLocation_t& b = ring[(i + 1) % n];
      if ((a.lat <= M.lat) == (b.lat <= M.lat)) continue;
      const double x = a.lon + ((double)M.lat - a.lat) * ((double)b.lon - a.lon) / ((double)b.lat - a.lat);
      if (x >= M.lon && x < best) {
        best = x;
        edge = i;
      }
    }
    if (edge == n) continue;  // nothing east of it: not inside the ring
    const size_t ia = edge, ib = (edge + 1) % n;
    size_t p = ring[ia].lon > ring[ib].lon ? ia : ib;
    const GeoLocation_t I = {(int32_t)llround(best), M.lat};
    if (same(I, ring[ia])) p = ia;
    else if (same(I, ring[ib])) p = ib;
    else {
      // Vertices turning against the ring inside (M, I, P) would hide P;
      // the one at the smallest angle from the ray is seen.
      double best_tan = INFINITY, best_d = INFINITY;
      size_t pick = n;
      for (size_t i = 0; i < n; ++i) {
        if (i == p) continue;
        const GeoLocation_t& r = ring[i];
        const double c = cross(ring[(i + n - 1) % n], r, ring[(i + 1) % n]) * turn;
        if (c >= 0) continue;  // turns with the ring
        if (!in_triangle(r, M, I, ring[p])) continue;
        const double dx = (double)r.lon - M.lon, dy = fabs((double)r.lat - M.lat);
        if (dx <= 0) continue;
        const double t = dy / dx, d = dx * dx + dy * dy;
        if (t < best_tan || (t == best_tan && d < best_d)) {
          best_tan = t;
          best_d = d;
          pick = i;
        }
      }
      if (pick != n) p = pick;
    }
    // ring[0..p], the hole from M round to M, P again, the rest.
    std::vector<GeoLocation_t> out;
    out.reserve(n + h.pts.size() + 2);
    out.insert(out.end(), ring.begin(), ring.begin() + (long)p + 1);
    for (size_t k = 0; k <= h.pts.size(); ++k) out.push_back(h.pts[(h.m + k) % h.pts.size()]);
    out.push_back(ring[p]);
    out.insert(out.end(), ring.begin() + (long)p + 1, ring.end());
    ring.swap(out);
    if (joined) ++*joined;
  }
  return ring;
}

}  // namespace sdb
