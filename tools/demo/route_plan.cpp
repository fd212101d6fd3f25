// The demo's course along the roads (see route_plan.h).
#include "tools/demo/route_plan.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>

#include "ground/map_scale.h"
#include "platform/sdb/sdb_model.h"

namespace wm_demo {

namespace {

// Turns the road shapes of a map region into a graph and picks cheapest paths out of it. load
// fills nodes_ and adj_, where adj_[i] holds the edges leaving nodes_[i]; the other methods just
// read them, so load comes first and a new load makes old node numbers meaningless. course and
// course_through run search from one node, rebuild a list of nodes from its predecessor array with
// path_to, and pass that list to make_course, which writes the points, links and length.
constexpr double kMetresPerDegree = 111195.0;
constexpr int32_t kJoinUnits = 200;  // dead ends this near another road point meet it (about 2 m)
constexpr int kMaxCoursePoints = 65535;

// Cost per metre by road class; 0: not driven (paths, ferries).
const double kClassCost[SDB_ROAD_CLASS_COUNT] = {0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.2, 1.3, 1.6, 0, 3.0, 0, 1.5};

// The casts to uint32_t keep a negative latitude from spreading its sign bits over the longitude
// half: lat -1 fills just the low 32 bits. Two points get the same key only if both coordinates
// are identical.
uint64_t key_of(const GeoLocation_t& p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.lon)) << 32) | static_cast<uint32_t>(p.lat);
}

// Treats the ground as flat between the points and shrinks the east-west part by the cosine of
// their mean latitude: a degree of longitude at 60 degrees counts as about 55.6 km, half of one at
// the equator.
double metres(const GeoLocation_t& a, const GeoLocation_t& b) {
  const double lat = (a.lat + b.lat) / 2.0 / kMapUnitsPerDegree * M_PI / 180.0;
  const double dx = (b.lon - a.lon) / kMapUnitsPerDegree * kMetresPerDegree * std::cos(lat);
  const double dy = (b.lat - a.lat) / kMapUnitsPerDegree * kMetresPerDegree;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

double heading_of(const GeoLocation_t& a, const GeoLocation_t& b) {
  const double lat = (a.lat + b.lat) / 2.0 / kMapUnitsPerDegree * M_PI / 180.0;
  const double dx = (b.lon - a.lon) * std::cos(lat), dy = static_cast<double>(b.lat - a.lat);
  double h = std::atan2(dx, dy) * 180.0 / M_PI;
  // atan2 with the eastward part first gives 0 for north and 90 for east, but -90 for west, which
  // becomes 270 here.
  return h < 0 ? h + 360.0 : h;
}

// Collects the cuts of all segments first and rebuilds the list afterwards, so the indices in the
// grid and in cuts stay valid during the pair tests. Both segments of a crossing are cut at the
// very same integer point, which is what lets load merge them into one node.
void RoadGraph::split_crossings(std::vector<Segment>* segs) {
  // Segments by the grid cells their boxes cover (cells of 4096 units,
  // about 50 m); each pair sharing a cell is tested once.
  constexpr int kCellShift = 12;
  constexpr int64_t kMaxCells = 4096;  // a longer segment is left as it is
  std::unordered_map<uint64_t, std::vector<size_t>> grid;
  for (size_t i = 0; i < segs->size(); ++i) {
    const Segment& g = (*segs)[i];
    // The shift rounds down for negative coordinates too, so -1 falls in cell -1 and not in cell 0
    // with the small positive ones.
    const int64_t x0 = std::min(g.a.lon, g.b.lon) >> kCellShift, x1 = std::max(g.a.lon, g.b.lon) >> kCellShift;
    const int64_t y0 = std::min(g.a.lat, g.b.lat) >> kCellShift, y1 = std::max(g.a.lat, g.b.lat) >> kCellShift;
    // The limit counts the cells of the bounding box, not those the line touches: 64 by 64 cells
    // still pass, 65 by 64 do not. A segment skipped here is in no cell, so it does not cut others
    // either.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) continue;
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t y = y0; y <= y1; ++y)
        grid[(static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y)].push_back(i);
  }
  std::vector<std::vector<std::pair<double, GeoLocation_t>>> cuts(segs->size());
  std::unordered_map<uint64_t, bool> tested;
  for (const auto& cell : grid) {
    const std::vector<size_t>& in = cell.second;
    for (size_t p = 0; p < in.size(); ++p) {
      for (size_t q = p + 1; q < in.size(); ++q) {
        const size_t i = std::min(in[p], in[q]), j = std::max(in[p], in[q]);
        // With i < j < size the number i * size + j is unique to the pair: of 10 segments, 2 and 7
        // give 27. Neighbours often share several cells, and without this test each shared cell
        // would add the same cut again.
        if (!tested.emplace(i * segs->size() + j, true).second) continue;
        const Segment &s1 = (*segs)[i], &s2 = (*segs)[j];
        const double ax = s1.a.lon, ay = s1.a.lat, bx = s1.b.lon - ax, by = s1.b.lat - ay;
        const double cx = s2.a.lon, cy = s2.a.lat, dx = s2.b.lon - cx, dy = s2.b.lat - cy;
        const double den = bx * dy - by * dx;
        // Parallel segments and those of zero length have no single crossing point, and the
        // division below would fail.
        if (den == 0) continue;
        // t and u are the fractions along s1 and s2 at which their lines meet. For s1 from (0,0)
        // to (10,0) and s2 from (4,-2) to (4,6), den is 80, t is 0.4 and u is 0.25, so they meet
        // at (4,0).
        const double t = ((cx - ax) * dy - (cy - ay) * dx) / den, u = ((cx - ax) * by - (cy - ay) * bx) / den;
        // A segment is cut where the other crosses it or ends on it; at
        // an end of both they already share the point.
        constexpr double e = 1e-9;
        const bool in_t = t > e && t < 1 - e, in_u = u > e && u < 1 - e;
        const bool on_t = t > -e && t < 1 + e, on_u = u > -e && u < 1 + e;
        if (!(in_t && on_u) && !(in_u && on_t)) continue;
        GeoLocation_t at = {static_cast<int32_t>(std::lround(ax + t * bx)),
                            static_cast<int32_t>(std::lround(ay + t * by))};
        // When the contact is at an end of one segment, that end's exact coordinates replace the
        // rounded ones. A cut one unit off would have another key and leave the roads unjoined.
        if (!in_u) at = u < 0.5 ? s2.a : s2.b;
        if (!in_t) at = t < 0.5 ? s1.a : s1.b;
        if (in_t) cuts[i].push_back({t, at});
        if (in_u) cuts[j].push_back({u, at});
      }
    }
  }
  std::vector<Segment> out;
  for (size_t i = 0; i < segs->size(); ++i) {
    const Segment& g = (*segs)[i];
    std::vector<std::pair<double, GeoLocation_t>>& c = cuts[i];
    // Cuts were found in the order of the hash grid; sorted by their fraction, they give pieces
    // that run from a to b. Cuts at 0.7 and 0.2 become the pieces 0 to 0.2, 0.2 to 0.7 and 0.7 to
    // 1.
    std::sort(c.begin(), c.end(), [](const std::pair<double, GeoLocation_t>& x,
                                      const std::pair<double, GeoLocation_t>& y) { return x.first < y.first; });
    GeoLocation_t from = g.a;
    for (const auto& cut : c) {
      out.push_back({from, cut.second, g.inid, g.road_class});
      from = cut.second;
    }
    out.push_back({from, g.b, g.inid, g.road_class});
  }
  segs->swap(out);
}

// Works in stages: gather segments from the blocks, optionally cut them at crossings, turn them
// into nodes and edges, then tie up dead ends. The dead-end stage has to be last because it judges
// a node by its number of edges.
size_t RoadGraph::load(const sdb::RegionData& r, const GeoLocation_t& centre, double radius_m, bool join_crossings) {
  nodes_.clear();
  adj_.clear();
  const double lat_r = map_units_to_degrees(centre.lat) * M_PI / 180.0;
  const double dlat = radius_m / kMetresPerDegree * kMapUnitsPerDegree;
  // A degree of longitude gets shorter away from the equator, so the box needs more units that
  // way: twice as many at 60 degrees. The floor of 0.01 keeps the divisor from reaching zero at
  // the poles.
  const double dlon = dlat / std::max(0.01, std::cos(lat_r));
  // Tests a box, not a circle, so a point in a corner passes at up to about 1.4 times radius_m.
  auto near = [&](const GeoLocation_t& p) {
    return std::fabs(static_cast<double>(p.lon) - centre.lon) <= dlon &&
           std::fabs(static_cast<double>(p.lat) - centre.lat) <= dlat;
  };
  // The most detailed meshes' ids repeat around the world: the map
  // database resolves them (the unpacker too) near the latest position it
  // was asked about.
  SdbMeshId_t focus;
  // focus is not read afterwards; the call is made for its effect on the database.
  sdb_get_mesh_id(0, &centre, &focus);
  std::vector<Segment> segs;
  for (const auto& kv : r.blocks) {
    if (kv.second.empty()) continue;
    const SdbMeshBlkId_t blk = sdb::block_id_of(kv.first);
    if (blk.mesh.level != 0) continue;
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    const std::string& l0 = kv.second[0];
    if (sdb::unpack_layer(reinterpret_cast<const uint8_t*>(l0.data()), l0.size(), blk, &it) != sdb::kUnpackOk) continue;
    const SdbRoadData_t* rd = it.road;
    for (uint32_t i = 0; rd && i < rd->road_count; ++i) {
      const SdbRDRec_t& rec = rd->recs[i];
      if (rec.road_class >= SDB_ROAD_CLASS_COUNT || kClassCost[rec.road_class] == 0) continue;
      // Added in 64 bits, since in 32 bits 4294967295 + 2 would wrap to 1 and pass. The check
      // keeps every pts[j] below inside the block's shape array.
      if (static_cast<uint64_t>(rec.shape_first) + rec.shape_count > rd->point_count) continue;
      const GeoLocation_t* pts = rd->shape + rec.shape_first;
      bool in = false;
      // One point inside the box is enough to take the whole road, including the parts that lie
      // outside.
      for (uint32_t j = 0; j < rec.shape_count && !in; ++j) in = near(pts[j]);
      if (!in) continue;
      uint32_t inid = 0;
      SdbTmcInid_t t;
      if (sdb_map_road_get_tmc_inid(&it, static_cast<uint16_t>(i), &t, nullptr) == 0) inid = sdb_tmc_inid(&t);
      for (uint32_t j = 0; j + 1 < rec.shape_count; ++j)
        segs.push_back({pts[j], pts[j + 1], inid, rec.road_class});
    }
    // The segments hold copies of the points and ids, so the block can be released before the
    // graph is built.
    sdb::release_iter(&it);
  }
  if (join_crossings) split_crossings(&segs);
  std::unordered_map<uint64_t, int> index;
  // Roads become joined here: a point with known coordinates gets its existing node. A new node
  // adds to nodes_ and adj_ together, which keeps their indices matched.
  auto node_of = [&](const GeoLocation_t& p) {
    auto it = index.find(key_of(p));
    if (it != index.end()) return it->second;
    const int n = static_cast<int>(nodes_.size());
    index.emplace(key_of(p), n);
    nodes_.push_back(p);
    adj_.emplace_back();
    return n;
  };
  for (const Segment& g : segs) {
    const int a = node_of(g.a), b = node_of(g.b);
    // Repeated shape points or coinciding cuts give a segment of no length. Its node already
    // exists by now, so a node may have no edges at all.
    if (a == b) continue;
    const float m = static_cast<float>(metres(g.a, g.b));
    // 100 m of class 0 cost 60 and 100 m of class 10 cost 300, so a longer way on a big road can
    // win. Classes with factor 0 were left out above, so no edge is free.
    const float cost = static_cast<float>(m * kClassCost[g.road_class]);
    const uint8_t highway = g.road_class <= 1 ? 1 : 0;
    adj_[a].push_back({b, m, cost, g.inid, 0, highway});
    adj_[b].push_back({a, m, cost, g.inid, 1, highway});
  }
  // Roads cut where blocks meet, or drawn to a point beside a crossing
  // road, end a hair away from the point they meet: a dead end joins the
  // nearest point within kJoinUnits.
  std::unordered_map<uint64_t, std::vector<int>> cells;
  // Cells are 256 units wide, more than kJoinUnits, so the cell of a point and its eight
  // neighbours hold everything in reach. A kJoinUnits above 256 would need a wider search.
  auto cell = [](int32_t lon, int32_t lat) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(lon >> 8)) << 32) | static_cast<uint32_t>(lat >> 8);
  };
  for (size_t n = 0; n < nodes_.size(); ++n) cells[cell(nodes_[n].lon, nodes_[n].lat)].push_back(static_cast<int>(n));
  const size_t count = nodes_.size();
  for (size_t n = 0; n < count; ++n) {
    // Links added earlier in this loop count too: when two dead ends face each other, the first
    // joins them and the second then has two edges and is passed over.
    if (adj_[n].size() > 1) continue;
    const GeoLocation_t p = nodes_[n];
    int best = -1;
    double best_d = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        auto c = cells.find(cell(p.lon + dx * 256, p.lat + dy * 256));
        if (c == cells.end()) continue;
        for (int o : c->second) {
          // Besides itself, a dead end skips its one neighbour; otherwise a short last piece would
          // be linked back to its own road.
          if (o == static_cast<int>(n) || (!adj_[n].empty() && adj_[n][0].to == o)) continue;
          const double ex = static_cast<double>(nodes_[o].lon) - p.lon, ey = static_cast<double>(nodes_[o].lat) - p.lat;
          const double d = ex * ex + ey * ey;
          // Compares squares in map units: offsets of 120 and 160 give 40000, exactly the limit,
          // and still join.
          if (d <= static_cast<double>(kJoinUnits) * kJoinUnits && (best < 0 || d < best_d)) {
            best = o;
            best_d = d;
          }
        }
      }
    }
    if (best < 0) continue;
    const float m = static_cast<float>(metres(p, nodes_[best]));
    adj_[n].push_back({best, m, m, 0, 0, 0});
    adj_[best].push_back({static_cast<int>(n), m, m, 0, 1, 0});
  }
  return nodes_.size();
}

// Looks at every node and passes over those without edges, since no course could start there. On a
// tie the lower index wins.
int RoadGraph::nearest(const GeoLocation_t& pos) const {
  int best = -1;
  double best_d = 0;
  for (size_t n = 0; n < nodes_.size(); ++n) {
    if (adj_[n].empty()) continue;
    const double d = metres(pos, nodes_[n]);
    if (best < 0 || d < best_d) {
      best = static_cast<int>(n);
      best_d = d;
    }
  }
  return best;
}

// Dijkstra's algorithm; from must be a valid node. via_edge[x] is an index into the edges of
// via_node[x], not into those of x. Nodes out of reach keep an infinite cost and via_node -1, and
// the start has -1 as well, so callers must tell these two apart.
void RoadGraph::search(int from, std::vector<double>* cost, std::vector<int>* via_node,
                       std::vector<int>* via_edge) const {
  const double inf = std::numeric_limits<double>::infinity();
  cost->assign(nodes_.size(), inf);
  via_node->assign(nodes_.size(), -1);
  via_edge->assign(nodes_.size(), -1);
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  (*cost)[static_cast<size_t>(from)] = 0;
  open.push({0, from});
  while (!open.empty()) {
    const Item top = open.top();
    open.pop();
    const int n = top.second;
    // A cheaper way to a node is pushed as a second entry and the old one stays queued. If a node
    // was queued at 9 and then at 7, the 7 is handled first and the 9 is dropped here.
    if (top.first > (*cost)[static_cast<size_t>(n)]) continue;
    const std::vector<Edge>& out = adj_[static_cast<size_t>(n)];
    for (size_t e = 0; e < out.size(); ++e) {
      const double c = top.first + out[e].cost;
      const size_t to = static_cast<size_t>(out[e].to);
      if (c < (*cost)[to]) {
        (*cost)[to] = c;
        (*via_node)[to] = n;
        (*via_edge)[to] = static_cast<int>(e);
        open.push({c, out[e].to});
      }
    }
  }
}

// Walks back until the -1 of the start. For a node out of reach the result is that node alone, so
// callers check via_node beforehand.
std::vector<int> RoadGraph::path_to(int to, const std::vector<int>& via_node) {
  std::vector<int> path;
  for (int n = to; n >= 0; n = via_node[static_cast<size_t>(n)]) path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

// Two nodes may be joined by several roads; the cheapest is the one the search went by. The
// pointer leads into adj_ and lasts until the next load.
const RoadGraph::Edge* RoadGraph::edge(int a, int b) const {
  const Edge* best = nullptr;
  for (const Edge& e : adj_[static_cast<size_t>(a)])
    if (e.to == b && (!best || e.cost < best->cost)) best = &e;
  return best;
}

void RoadGraph::make_course(const std::vector<int>& path_in, PlannedCourse* out) const {
  std::vector<int> path = path_in;
  if (path.size() > static_cast<size_t>(kMaxCoursePoints)) path.resize(kMaxCoursePoints);
  out->points.clear();
  out->links.clear();
  out->metres = 0;
  std::vector<const Edge*> edges;
  for (size_t k = 0; k + 1 < path.size(); ++k) edges.push_back(edge(path[k], path[k + 1]));
  for (size_t k = 0; k < path.size(); ++k) {
    out->points.push_back(nodes_[static_cast<size_t>(path[k])]);
    // There is one edge fewer than points, so the last point repeats the link of the edge that led
    // to it.
    const Edge* e = k < edges.size() ? edges[k] : (edges.empty() ? nullptr : edges.back());
    const bool on = k < edges.size() && edges[k] && edges[k]->highway;
    const bool before = k > 0 && edges[k - 1] && edges[k - 1]->highway;
    uint8_t flags = 0;
    // The flags sit on the point where the kind of road changes. For edges plain, highway,
    // highway, plain, point 1 gets the entry and point 3 the exit; a course that starts on a
    // highway gets no entry.
    if (on && !before && k > 0) flags |= SDB_CUSLINK_HWY_ENTRY;
    if (before && !on && k < edges.size()) flags |= SDB_CUSLINK_HWY_EXIT;  // not at the destination
    out->links.push_back(e ? sdb_cuslink_make(e->inid, e->against, flags) : sdb_cuslink_make(0, 0, flags));
    if (k < edges.size() && edges[k]) out->metres += edges[k]->metres;
  }
}

bool RoadGraph::course(int a, int b, PlannedCourse* out) const {
  // a == b has to be refused here, because the start of a search looks like a node out of reach in
  // via_node.
  if (a < 0 || b < 0 || a == b || static_cast<size_t>(a) >= nodes_.size() || static_cast<size_t>(b) >= nodes_.size())
    return false;
  std::vector<double> cost;
  std::vector<int> via_node, via_edge;
  search(a, &cost, &via_node, &via_edge);
  if (via_node[static_cast<size_t>(b)] < 0) return false;
  make_course(path_to(b, via_node), out);
  return out->points.size() >= 2;
}

// Edges run both ways at equal cost, so one search from via serves both halves: the western path
// is simply turned round to lead towards via.
bool RoadGraph::course_through(int via, double max_m, PlannedCourse* out, size_t* via_index) const {
  if (via < 0 || static_cast<size_t>(via) >= nodes_.size()) return false;
  std::vector<double> cost;
  std::vector<int> via_node, via_edge;
  search(via, &cost, &via_node, &via_edge);
  // Metres along the tree the search grew, from via.
  std::vector<double> along(nodes_.size(), -1);
  along[static_cast<size_t>(via)] = 0;
  std::vector<size_t> order;
  for (size_t n = 0; n < nodes_.size(); ++n)
    if (via_node[n] >= 0) order.push_back(n);
  // A node costs more than the one it was reached from, so in this order the predecessor's
  // distance in along is set before it is needed.
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return cost[x] < cost[y]; });
  for (size_t n : order) {
    const Edge& e = adj_[static_cast<size_t>(via_node[n])][static_cast<size_t>(via_edge[n])];
    along[n] = along[static_cast<size_t>(via_node[n])] + e.metres;
  }
  // The course comes from the west and leaves to the north-east (to the
  // east when nothing lies north-east), so that it turns somewhere.
  int west = -1, north_east = -1, east = -1;
  const GeoLocation_t v = nodes_[static_cast<size_t>(via)];
  auto farther = [&](int* side, size_t n) {
    if (*side < 0 || along[n] > along[static_cast<size_t>(*side)]) *side = static_cast<int>(n);
  };
  for (size_t n : order) {
    // The limit applies to real metres, not to the weighted cost that chose the paths.
    if (along[n] > max_m) continue;
    const GeoLocation_t& p = nodes_[n];
    if (p.lon < v.lon) {
      farther(&west, n);
    } else {
      farther(&east, n);
      if (p.lat > v.lat && p.lon > v.lon) farther(&north_east, n);
    }
  }
  if (north_east >= 0) east = north_east;
  if (west < 0 && east < 0) return false;
  std::vector<int> path;
  if (west >= 0) {
    path = path_to(west, via_node);
    std::reverse(path.begin(), path.end());
  } else {
    path.push_back(via);
  }
  *via_index = path.size() - 1;
  if (east >= 0) {
    // This path starts with via, which already ends the western half, so its first node is left
    // out when it is appended.
    std::vector<int> ahead = path_to(east, via_node);
    path.insert(path.end(), ahead.begin() + 1, ahead.end());
  }
  make_course(path, out);
  // make_course cuts very long paths, which may drop via itself; the index is then past the end
  // and the course is refused.
  return out->points.size() >= 2 && *via_index < out->points.size();
}

}  // namespace wm_demo
