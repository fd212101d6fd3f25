// The demo's course along the roads of a region: a graph of the drivable
// roads of the region's most detailed blocks around a position, joined
// where roads share a point, shortest paths over it, and the course as the
// map database's course calls take it: the points and, per point, the link
// record of the road to the next point (its traffic id and direction, and
// the highway entry and exit flags).
//
// Every road counts as two-way: the course is a picture, not a guidance.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"

namespace wm_demo {

struct PlannedCourse {
  std::vector<GeoLocation_t> points;
  std::vector<SdbCusLink_t> links;  // of each point: the link to the next one
  double metres = 0;
};

class RoadGraph {
 public:
  // Reads the roads of the level-0 blocks of r that come within radius_m
  // of centre. Roads meet where they share a point; with join_crossings
  // also where they cross (for maps whose roads are drawn as lines that
  // cross without a common point; in map data a crossing without one is a
  // bridge or a tunnel). Returns the number of road points taken.
  size_t load(const sdb::RegionData& r, const GeoLocation_t& centre, double radius_m, bool join_crossings = false);
  size_t node_count() const { return nodes_.size(); }
  // The road point nearest pos; -1 without any.
  int nearest(const GeoLocation_t& pos) const;
  const GeoLocation_t& node(int i) const { return nodes_[static_cast<size_t>(i)]; }
  // The course from road point a to b; false when no road joins them.
  bool course(int a, int b, PlannedCourse* out) const;
  // A course through road point via: from the reachable point west of it
  // farthest along the roads (at most max_m) to the one north-east of it
  // (east when there is none), the same way; *via_index is via's index in
  // the course. False when via reaches nothing on either side.
  bool course_through(int via, double max_m, PlannedCourse* out, size_t* via_index) const;

 private:
  struct Segment {
    GeoLocation_t a, b;
    uint32_t inid;
    uint8_t road_class;
  };
  // Cuts crossing segments at their crossing point.
  static void split_crossings(std::vector<Segment>* segs);
  struct Edge {
    int to;
    float metres;
    float cost;        // metres weighted by the road's class
    uint32_t inid;     // traffic inner id, 0 none
    uint8_t against;   // 1: from `to`'s side of the road's point order
    uint8_t highway;   // motorway or trunk
  };
  // Costs from `from` to every point, with the edge each was reached by.
  void search(int from, std::vector<double>* cost, std::vector<int>* via_node, std::vector<int>* via_edge) const;
  // The points of the path to `to` from the search's start, start first.
  static std::vector<int> path_to(int to, const std::vector<int>& via_node);
  // Fills out from a path of points.
  void make_course(const std::vector<int>& path, PlannedCourse* out) const;
  const Edge* edge(int a, int b) const;

  std::vector<GeoLocation_t> nodes_;
  std::vector<std::vector<Edge>> adj_;
};

// Heading in degrees (0 north, clockwise) from a to b.
double heading_of(const GeoLocation_t& a, const GeoLocation_t& b);

}  // namespace wm_demo
