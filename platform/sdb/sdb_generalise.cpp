#include "platform/sdb/sdb_generalise.h"

#include <math.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"

namespace sdb {
namespace {

// Screen-proportional x of a longitude near latitude lat (units): the
// longitude scaled by the cosine of the latitude.
double lon_scale(int32_t lat) { return cos((double)lat / kUnitsPerDegree * M_PI / 180.0); }

// Douglas-Peucker over in[first..last] in screen-proportional units. The
// ranges still to split wait on a stack of their own: a long line never
// runs deep on the call stack.
void dp(const std::vector<GeoLocation_t>& in, double tol, size_t first, size_t last, double kx,
        std::vector<char>& keep) {
  std::vector<std::pair<size_t, size_t>> todo = {{first, last}};
  while (!todo.empty()) {
    const size_t a = todo.back().first, b = todo.back().second;
    todo.pop_back();
    if (b <= a + 1) continue;
    double ax = in[a].lon * kx, ay = in[a].lat, bx = in[b].lon * kx, by = in[b].lat;
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double best = -1;
    size_t bi = a;
    for (size_t i = a + 1; i < b; ++i) {
      double px = in[i].lon * kx - ax, py = in[i].lat - ay, d;
      if (len2 <= 0) {
        d = px * px + py * py;
      } else {
        double t = (px * dx + py * dy) / len2;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        double qx = px - t * dx, qy = py - t * dy;
        d = qx * qx + qy * qy;
      }
      if (d > best) {
        best = d;
        bi = i;
      }
    }
    if (best > tol * tol) {
      keep[bi] = 1;
      todo.push_back({bi, b});
      todo.push_back({a, bi});
    }
  }
}

// What roads must share to be joined.
using JoinKey = std::tuple<int, bool, int, int, std::string, std::string>;

uint64_t node_of(const GeoLocation_t& p) { return ((uint64_t)(uint32_t)p.lon << 32) | (uint32_t)p.lat; }

bool same(const GeoLocation_t& a, const GeoLocation_t& b) { return a.lon == b.lon && a.lat == b.lat; }

}  // namespace

double units_per_px_at(double zoom) { return 360.0 * kUnitsPerDegree / (256.0 * pow(2.0, zoom)); }

std::vector<GeoLocation_t> simplify(const std::vector<GeoLocation_t>& in, double tol_px, double zoom) {
  std::vector<GeoLocation_t> out;
  for (const GeoLocation_t& p : in)
    if (out.empty() || !same(p, out.back())) out.push_back(p);
  if (out.size() <= 2 || tol_px <= 0) return out;
  // A pixel is units_per_px of longitude, which is kx times that on the
  // scaled axes (the latitude's pixels shrink with the same cosine).
  const double kx = lon_scale(out[0].lat);
  const double tol = tol_px * units_per_px_at(zoom) * kx;
  std::vector<char> keep(out.size(), 0);
  keep.front() = keep.back() = 1;
  dp(out, tol, 0, out.size() - 1, kx, keep);
  std::vector<GeoLocation_t> r;
  for (size_t i = 0; i < out.size(); ++i)
    if (keep[i]) r.push_back(out[i]);
  return r;
}

double box_px(const GeoRect_t& b, double zoom) {
  const double upp = units_per_px_at(zoom);
  const double kx = lon_scale((int32_t)(((int64_t)b.min_lat + b.max_lat) / 2));
  // In 64 bits: a box may span more longitude than 32 bits hold.
  const double w = (double)((int64_t)b.max_lon - b.min_lon) / upp;
  const double h = (double)((int64_t)b.max_lat - b.min_lat) / (upp * kx);
  return std::max(w, h);
}

uint8_t face_scale_mask(int level, const GeoRect_t& b) {
  BDB_SCALE_en first = 0, last = 0;
  if (sdb_get_level_scale((SDB_LEVEL_en)level, &first, &last) != 0) return 7;
  uint8_t mask = 7;
  for (int k = 1; k < 3 && first + k <= last; ++k)
    if (box_px(b, step_zoom(first + k)) < kMinFacePx) mask &= (uint8_t) ~(1u << k);
  return mask;
}

const std::vector<GeoLocation_t>& JoinedRoad::points(const std::vector<Road>& roads) const {
  return whole ? roads[src].pts : pts;
}

std::vector<JoinedRoad> join_roads(const std::vector<Road>& roads, const std::vector<uint32_t>& tmc_ids) {
  const size_t n = roads.size();
  // Each road's join group (-1: keeps its own record).
  std::vector<int> group(n, -1);
  std::map<JoinKey, int> groups;
  for (size_t i = 0; i < n; ++i) {
    const Road& r = roads[i];
    if ((i < tmc_ids.size() && tmc_ids[i]) || r.lamps || r.pts.size() < 2 || same(r.pts.front(), r.pts.back()))
      continue;
    const JoinKey k{r.road_class, r.oneway, r.lanes, r.speed, r.name, r.ref};
    group[i] = groups.emplace(k, (int)groups.size()).first->second;
  }

  // Road ends: 2 * road + 0 its start, + 1 its end.
  std::unordered_map<uint64_t, std::vector<size_t>> at;
  for (size_t i = 0; i < n; ++i) {
    if (group[i] < 0) continue;
    at[node_of(roads[i].pts.front())].push_back(2 * i);
    at[node_of(roads[i].pts.back())].push_back(2 * i + 1);
  }
  // The direction a road leaves its end in (screen-proportional).
  auto away = [&](size_t end, double* dx, double* dy) {
    const std::vector<GeoLocation_t>& p = roads[end / 2].pts;
    const bool start = (end & 1) == 0;
    const GeoLocation_t& o = start ? p.front() : p.back();
    const GeoLocation_t* q = nullptr;
    if (start) {
      for (size_t j = 1; j < p.size() && !q; ++j)
        if (!same(p[j], o)) q = &p[j];
    } else {
      for (size_t j = p.size() - 1; j-- > 0 && !q;)
        if (!same(p[j], o)) q = &p[j];
    }
    if (!q) return false;
    const double kx = lon_scale(o.lat);
    const double x = ((double)q->lon - o.lon) * kx, y = (double)q->lat - o.lat, len = hypot(x, y);
    *dx = x / len;
    *dy = y / len;
    return true;
  };

  std::vector<size_t> partner(2 * n, SIZE_MAX);
  struct Pair {
    double dot;
    size_t a, b;
  };
  std::vector<Pair> pairs;
  std::vector<uint64_t> nodes;
  // A point where more road ends meet than any junction has (a damaged or
  // hostile file) joins nothing there: pairing is quadratic in them.
  constexpr size_t kMaxEndsAtAPoint = 16;
  for (const auto& kv : at)
    if (kv.second.size() >= 2 && kv.second.size() <= kMaxEndsAtAPoint) nodes.push_back(kv.first);
  std::sort(nodes.begin(), nodes.end());  // the same pairs on every run
  for (uint64_t node : nodes) {
    const std::vector<size_t>& ends = at[node];
    pairs.clear();
    for (size_t x = 0; x < ends.size(); ++x) {
      for (size_t y = x + 1; y < ends.size(); ++y) {
        const size_t a = ends[x], b = ends[y];
        if (a / 2 == b / 2 || group[a / 2] != group[b / 2]) continue;
        // A one-way road joins only the one it leads into.
        if (roads[a / 2].oneway && (a & 1) == (b & 1)) continue;
        double ax, ay, bx, by;
        if (!away(a, &ax, &ay) || !away(b, &bx, &by)) continue;
        const double dot = ax * bx + ay * by;
        if (dot < -0.7071) pairs.push_back({dot, a, b});
      }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) {
      return p.dot != q.dot ? p.dot < q.dot : std::make_pair(p.a, p.b) < std::make_pair(q.a, q.b);
    });
    for (const Pair& p : pairs) {
      if (partner[p.a] != SIZE_MAX || partner[p.b] != SIZE_MAX) continue;
      partner[p.a] = p.b;
      partner[p.b] = p.a;
    }
  }

  std::vector<JoinedRoad> out;
  std::vector<char> done(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    JoinedRoad jr;
    jr.src = i;
    if (group[i] < 0 || (partner[2 * i] == SIZE_MAX && partner[2 * i + 1] == SIZE_MAX)) {
      done[i] = 1;
      out.push_back(std::move(jr));
      continue;
    }
    // Back to the chain's first road: the one entered at an end without a
    // partner (for one-way roads, at its start), or this one in a loop.
    const size_t own = roads[i].oneway || partner[2 * i] == SIZE_MAX ? 2 * i : 2 * i + 1;
    size_t entry = own;
    while (partner[entry] != SIZE_MAX) {
      const size_t prev_entry = partner[entry] ^ 1;  // the previous road's other end
      if (prev_entry / 2 == i) {  // a loop: it starts here
        entry = own;
        break;
      }
      entry = prev_entry;
    }
    // Forward from the entry end.
    jr.whole = false;
    for (size_t e = entry; e != SIZE_MAX && !done[e / 2];) {
      const size_t r = e / 2;
      done[r] = 1;
      const std::vector<GeoLocation_t>& p = roads[r].pts;
      const bool forward = (e & 1) == 0;
      const size_t skip = jr.pts.empty() ? 0 : 1;  // the shared point once
      if (forward)
        jr.pts.insert(jr.pts.end(), p.begin() + (long)skip, p.end());
      else
        jr.pts.insert(jr.pts.end(), p.rbegin() + (long)skip, p.rend());
      const size_t exit = e ^ 1;
      e = partner[exit];
    }
    out.push_back(std::move(jr));
  }
  return out;
}

}  // namespace sdb
