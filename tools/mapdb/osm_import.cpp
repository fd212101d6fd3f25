// OpenStreetMap import through libosmium: a first pass collects the
// multipolygon relations; the second keeps node locations in memory and
// turns ways and nodes into roads, faces, lines, names, POIs, traffic lamps
// and charging piles. Closed ways with area tags become faces, and so do the
// outer rings of multipolygons (a face record has no holes, so inner rings
// are left out).
#include "tools/mapdb/osm_import.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "ground/map_scale.h"

namespace mapdb {
namespace {

using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
using LocationHandler = osmium::handler::NodeLocationsForWays<Index>;


// lon() and lat() throw on a location that is not valid, so every caller tests valid() first. The
// casts drop the fraction toward zero.
GeoLocation_t geo(const osmium::Location& l) {
  return GeoLocation_t{(int32_t)(l.lon() * kMapUnitsPerDegree), (int32_t)(l.lat() * kMapUnitsPerDegree)};
}

// The ferry test comes first, so a way tagged route=ferry is a ferry even if it also has a highway
// tag. Either argument may be null, which is how a missing tag arrives.
int road_class(const char* hw, const char* route) {
  if (route && !strcmp(route, "ferry")) return sdb::kFerry;
  if (!hw) return -1;
  static const struct {
    const char* tag;
    int cls;
  } kMap[] = {{"motorway", sdb::kMotorway},       {"trunk", sdb::kTrunk},           {"primary", sdb::kPrimary},
              {"secondary", sdb::kSecondary},     {"tertiary", sdb::kTertiary},     {"motorway_link", sdb::kMajorLink},
              {"trunk_link", sdb::kMajorLink},    {"primary_link", sdb::kMinor},    {"secondary_link", sdb::kMinor},
              {"tertiary_link", sdb::kMinor},     {"unclassified", sdb::kMinor},    {"residential", sdb::kResidential},
              {"living_street", sdb::kService},   {"service", sdb::kService},       {"footway", sdb::kPath},
              {"path", sdb::kPath},               {"cycleway", sdb::kPath},         {"steps", sdb::kPath},
              {"pedestrian", sdb::kPath},         {"bridleway", sdb::kPath},        {"track", sdb::kTrack},
              {"road", sdb::kOtherRoad},          {"busway", sdb::kOtherRoad},      {"raceway", sdb::kOtherRoad},
              {"construction", sdb::kOtherRoad}};
  // Whole strings are compared, so "motorway_link" can't match "motorway" and row order doesn't
  // matter. A value with no row, such as "proposed", gives -1 and the way is not taken as a road.
  for (const auto& m : kMap)
    if (!strcmp(hw, m.tag)) return m.cls;
  return -1;
}

// The number a tag value starts with ("50 mph" is 50), within 0 .. max;
// 0 when it starts with none.
int leading_number(const char* v, long max) {
  // strtol sets errno on overflow but doesn't clear it on success; without this reset an old
  // ERANGE would turn a good number into max.
  errno = 0;
  char* end = nullptr;
  long n = strtol(v, &end, 10);
  // "none" has no digits and gives 0, as does "-5". A number too negative for long comes back
  // negative as well, so it ends here and not at the clamp below.
  if (end == v || n < 0) return 0;
  if (errno == ERANGE || n > max) return (int)max;
  return (int)n;
}

// A missing tag is a null value and matches nothing, so tag lookups can be passed in without a
// test.
bool any_of(const char* v, std::initializer_list<const char*> list) {
  if (!v) return false;
  for (const char* s : list)
    if (!strcmp(v, s)) return true;
  return false;
}

// Face kind of a closed way, -1 when it is not an area.
int area_kind(const osmium::TagList& t) {
  const char* natural = t["natural"];
  const char* landuse = t["landuse"];
  const char* leisure = t["leisure"];
  // The tests run from most to least preferred, and the first match wins: natural=water with
  // landuse=grass is water, and building=yes with amenity=school is a building, not kOtherArea.
  if (any_of(natural, {"water", "bay"}) || any_of(t["waterway"], {"riverbank", "dock"}) ||
      any_of(landuse, {"reservoir", "basin"}))
    return sdb::kWater;
  if (any_of(leisure, {"park", "garden", "pitch", "golf_course", "playground", "nature_reserve"}) ||
      any_of(landuse, {"grass", "forest", "meadow", "recreation_ground", "cemetery", "village_green"}) ||
      any_of(natural, {"wood", "scrub", "grassland", "heath"}))
    return sdb::kGreen;
  if (t["building"]) return sdb::kBuilding;
  if (any_of(landuse, {"residential", "commercial", "industrial", "retail", "railway"})) return sdb::kBuiltUp;
  if (any_of(t["amenity"], {"parking", "school", "hospital", "university"})) return sdb::kOtherArea;
  return -1;
}

// Line kind of an administrative boundary by its level: 2 national, 3-4
// province, 5-6 city, any other (or none) district.
int boundary_kind(const char* admin_level) {
  // A missing level becomes 0 and falls through to the district kind. Only the leading number
  // counts: "4" is a province, "8" a district.
  const int n = admin_level ? leading_number(admin_level, 99) : 0;
  if (n >= 1 && n <= 2) return sdb::kNationalBoundary;
  if (n >= 3 && n <= 4) return sdb::kProvinceBoundary;
  if (n >= 5 && n <= 6) return sdb::kCityBoundary;
  return sdb::kBoundary;
}

// Returns 0 when the node is no POI. Rows are tried in order, so amenity=restaurant with
// tourism=hotel gives 0x1000. The broad fallbacks must stay after the table, or they would hide
// its finer types.
uint16_t poi_type(const osmium::TagList& t) {
  static const struct {
    const char* key;
    const char* value;
    uint16_t type;
  } kMap[] = {{"amenity", "restaurant", 0x1000}, {"amenity", "cafe", 0x1060},       {"amenity", "fast_food", 0x1080},
              {"amenity", "bar", 0x10A0},        {"amenity", "pub", 0x10A0},        {"tourism", "hotel", 0x1800},
              {"tourism", "motel", 0x1820},      {"amenity", "bank", 0x2800},       {"amenity", "atm", 0x2820},
              {"amenity", "post_office", 0x2840}, {"amenity", "hospital", 0x3000},  {"amenity", "pharmacy", 0x3020},
              {"amenity", "school", 0x3800},     {"amenity", "university", 0x3820}, {"amenity", "fuel", 0x4000},
              {"amenity", "parking", 0x4800},    {"railway", "station", 0x4832},    {"public_transport", "station", 0x4832},
              {"tourism", "museum", 0x5020},     {"leisure", "park", 0x5061}};
  for (const auto& m : kMap)
    if (any_of(t[m.key], {m.value})) return m.type;
  if (t["shop"]) return 0x2000;
  if (t["amenity"] || t["tourism"]) return 0x2020;
  return 0;
}

// libosmium's area assembler computes in 64-bit integers of 1e-7 degrees
// (cross products of two coordinate differences, and sums of them), which
// a ring of nearly the world's extent overflows. A ring whose box is
// larger than this (width times height, in those units) is refused before
// it is handed over: a quarter of what the products may reach, so a ring
// of 360 by 60 degrees still passes.
const double kMaxRingExtent = 2305843009213693952.0;  // 2^61

// The extent of the rings of ways, in libosmium's units.
double ring_extent(const std::vector<const osmium::Way*>& ways) {
  // The box starts inside out, so the first valid node sets all four sides. If it is still inside
  // out at the end, there was no valid node and the extent is 0, which passes the limit.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const osmium::Way* w : ways) {
    if (!w) continue;
    for (const osmium::NodeRef& r : w->nodes()) {
      // An undefined location holds an out-of-range marker as its coordinates, which would stretch
      // the box and get a good ring refused.
      if (!r.location().valid()) continue;
      x0 = std::min<int64_t>(x0, r.x());
      x1 = std::max<int64_t>(x1, r.x());
      y0 = std::min<int64_t>(y0, r.y());
      y1 = std::max<int64_t>(y1, r.y());
    }
  }
  // 360 by 60 degrees is 3.6e9 * 6e8 = 2.16e18, under the limit of about 2.31e18; 360 by 65
  // degrees is 2.34e18 and is refused. The differences are 64-bit because 3.6e9 doesn't fit in 32
  // bits.
  return x0 > x1 ? 0.0 : (double)(x1 - x0) * (double)(y1 - y0);
}

// libosmium's assembler behind a check of each ring's extent. The
// multipolygon manager makes one per relation or closed way.
class CheckedAssembler {
 public:
  // The manager looks for a type of this name and passes it to each assembler it makes. As those
  // are short-lived, the count lives outside them, behind the pointer.
  struct config_type {
    osmium::area::Assembler::config_type assembler;
    uint64_t* refused = nullptr;  // rings refused, counted here
  };
  explicit CheckedAssembler(const config_type& c) : refused_(c.refused), a_(c.assembler) {}
  // A closed way becomes a face without the assembler (Handler::way); its
  // assembly is only skipped.
  bool operator()(const osmium::Way& way, osmium::memory::Buffer& out) {
    if (ring_extent({&way}) > kMaxRingExtent) return false;
    return a_(way, out);
  }
  bool operator()(const osmium::Relation& relation, const std::vector<const osmium::Way*>& ways,
                  osmium::memory::Buffer& out) {
    if (ring_extent(ways) > kMaxRingExtent) return refuse();
    return a_(relation, ways, out);
  }
  // The manager adds these figures to its own totals after each assembly, so the wrapper has to
  // offer them too.
  const osmium::area::area_stats& stats() const noexcept { return a_.stats(); }

 private:
  bool refuse() {
    if (refused_) ++*refused_;
    return false;
  }
  // Not owned, and may be null, in which case refusals go uncounted.
  uint64_t* refused_;
  osmium::area::Assembler a_;
};

// Turns OSM objects into builder records. One instance serves the whole second pass, because way()
// relies on the signal nodes that node() collected; nodes therefore have to come before the ways
// that use them, the usual order in OSM files.
class Handler : public osmium::handler::Handler {
 public:
  Handler(sdb::RegionBuilder* b, ImportStats* s) : b_(b), s_(s) {}

  void node(const osmium::Node& n) {
    ++s_->nodes;
    if (!n.location().valid()) {
      // A node with no position at all is skipped without being counted here.
      if (n.location().is_defined()) ++s_->off_earth;  // a position, but off the Earth
      return;
    }
    const osmium::TagList& t = n.tags();
    if (t.empty()) return;
    // No return here: a signal node can still yield a record from its other tags.
    if (any_of(t["highway"], {"traffic_signals"})) signals_.insert(n.positive_id());
    const char* name = t["name"];
    if (any_of(t["amenity"], {"charging_station"})) {
      sdb::Pile p;
      // Ids run on from the pile count: the first is 0x100000, the third 0x100002. They restart
      // with fresh stats, so imports into one builder need the same ImportStats to keep ids
      // distinct.
      p.id = (uint32_t)(0x100000 + s_->piles++);
      p.pos = geo(n.location());
      p.name = name ? name : "";
      b_->add_pile(p);
      // Stops here, or poi_type() would also make the pile a POI through its general amenity
      // fallback.
      return;
    }
    // A place node ends in this branch, named or not, so its other tags never make it a POI. From
    // city down to the smallest places the priority number rises (0, 50, 150, 400) while max_level
    // falls (5, 4, 3, 1).
    if (const char* place = t["place"]) {
      if (!name) return;
      sdb::Text x;
      x.pos = geo(n.location());
      x.kind = sdb::kTextPlace;
      x.name = name;
      if (any_of(place, {"city"})) {
        x.priority = 0;
        x.max_level = 5;
      } else if (any_of(place, {"town"})) {
        x.priority = 50;
        x.max_level = 4;
      } else if (any_of(place, {"suburb", "quarter", "village"})) {
        x.kind = sdb::kTextDistrict;
        x.priority = 150;
        x.max_level = 3;
      } else {
        x.priority = 400;
        x.max_level = 1;
      }
      b_->add_text(x);
      ++s_->texts;
      return;
    }
    uint16_t type = poi_type(t);
    // A named node with a type yields two records at the same position: the POI and its label.
    // Without a name it yields neither.
    if (type && name) {
      sdb::Poi p;
      p.pos = geo(n.location());
      p.type = type;
      p.name = name;
      b_->add_poi(p);
      sdb::Text x;
      x.pos = p.pos;
      x.kind = sdb::kTextPoi;
      // Cycles through 1001 to 1900: the first POI gets 1001, the 900th 1900 and the 901st 1001
      // again. This keeps the number above those of the place labels, which end at 400. It reads
      // pois before the increment below.
      x.priority = 1001 + (int)(s_->pois % 900);
      x.type = type;
      x.name = name;
      x.max_level = 0;
      b_->add_text(x);
      ++s_->pois;
    }
  }

  // Makes at most one record per way, trying road, then face, then line. The node locations must
  // already be filled in by the location handler, which runs earlier on the same object.
  void way(const osmium::Way& w) {
    ++s_->ways;
    const osmium::TagList& t = w.tags();
    std::vector<GeoLocation_t> pts;
    bool lamps = false;
    for (const osmium::NodeRef& r : w.nodes()) {
      // A node without a usable position is left out, and its neighbours are joined directly.
      if (!r.location().valid()) continue;
      pts.push_back(geo(r.location()));
      // positive_ref() matches the positive_id() stored by node(). One signal node is enough to
      // mark the whole way.
      if (signals_.count(r.positive_ref())) lamps = true;
    }
    if (pts.size() < 2) return;
    int cls = road_class(t["highway"], t["route"]);
    // A highway tagged area=yes is a surface, not a line of travel, so it goes on to the face and
    // line tests.
    if (cls >= 0 && !any_of(t["area"], {"yes"})) {
      sdb::Road r;
      r.road_class = cls;
      // pts is empty after the move, which is fine only because this branch returns. The face and
      // line branches do the same.
      r.pts = std::move(pts);
      if (const char* n = t["name"]) r.name = n;
      if (const char* ref = t["ref"]) r.ref = ref;
      r.oneway = any_of(t["oneway"], {"yes", "1", "true"});
      if (const char* l = t["lanes"]) r.lanes = leading_number(l, 255);
      if (const char* m = t["maxspeed"]) r.speed = leading_number(m, 65535);
      r.lamps = lamps;
      // Compares class numbers, so it depends on the order of the road classes in sdb; renumbering
      // them changes which roads get the flag.
      r.tmc = cls <= sdb::kTertiary;
      // Adds one per road with signals, not per signal: a way through three signal nodes counts
      // once.
      s_->lamps += lamps;
      s_->roads_by_class[cls]++;
      if (!r.name.empty()) s_->road_names.insert(r.name);
      b_->add_road(r);
      return;
    }
    // The smallest ring is a triangle of four references, A B C A. The size test goes first so
    // that is_closed() has nodes to compare.
    bool closed = w.nodes().size() >= 4 && w.is_closed();
    int ak = closed ? area_kind(t) : -1;
    if (ak >= 0) {
      pts.pop_back();  // the ring is not repeated at the end
      sdb::Area a;
      a.kind = ak;
      a.ring = std::move(pts);
      b_->add_area(a);
      ++s_->areas;
      return;
    }
    // Reached by open ways and by closed ones without an area kind. The first match decides, so a
    // river that is also an administrative boundary becomes a water line. Boundary lines keep
    // sub-kind 0.
    int lk = -1, sub = 0;
    if (any_of(t["waterway"], {"river", "stream", "canal", "drain"})) lk = sdb::kWaterLine, sub = sdb::kRiverSub;
    else if (any_of(t["railway"], {"subway"})) lk = sdb::kRail, sub = sdb::kSubwaySub;
    else if (any_of(t["railway"], {"rail", "light_rail", "narrow_gauge"})) lk = sdb::kRail, sub = sdb::kRailwaySub;
    else if (any_of(t["railway"], {"tram"})) lk = sdb::kRail, sub = sdb::kTramSub;
    else if (any_of(t["boundary"], {"administrative"})) lk = boundary_kind(t["admin_level"]);
    else if (any_of(t["natural"], {"coastline"})) lk = sdb::kWaterLine, sub = sdb::kCoastSub;
    if (lk >= 0) {
      s_->lines_by_kind[{lk, sub}]++;
      sdb::Line l;
      l.kind = lk;
      l.sub_kind = sub;
      l.pts = std::move(pts);
      b_->add_line(l);
      ++s_->lines;
    }
  }

  // Only counts; the geometry of multipolygon relations arrives through area().
  void relation(const osmium::Relation&) { ++s_->relations; }

  // Areas assembled from multipolygon relations (closed ways are done above).
  void area(const osmium::Area& a) {
    if (a.from_way()) return;
    int kind = area_kind(a.tags());
    if (kind < 0) return;
    // Each outer ring becomes a face of its own with just the holes inside it, so a forest
    // relation with two outer rings adds two areas and raises multipolygons by two.
    for (const osmium::OuterRing& ring : a.outer_rings()) {
      sdb::Area out;
      out.kind = kind;
      for (const osmium::NodeRef& r : ring)
        if (r.location().valid()) out.ring.push_back(geo(r.location()));
      // Four points with the closing one are the least that leave a triangle after pop_back(). The
      // same limit drops degenerate holes below, while their face is kept.
      if (out.ring.size() >= 4) {
        out.ring.pop_back();  // the ring is not repeated at the end
        for (const osmium::InnerRing& inner : a.inner_rings(ring)) {
          std::vector<GeoLocation_t> hole;
          for (const osmium::NodeRef& r : inner)
            if (r.location().valid()) hole.push_back(geo(r.location()));
          if (hole.size() >= 4) {
            hole.pop_back();
            out.holes.push_back(std::move(hole));
            ++s_->holes;
          }
        }
        b_->add_area(out);
        ++s_->areas;
        ++s_->multipolygons;
      }
    }
  }

 private:
  // Neither pointer is owned, and both are used without a null test, so they must be set and
  // outlive the handler.
  sdb::RegionBuilder* b_;
  ImportStats* s_;
  // Ids of the traffic signal nodes seen so far, looked up by way().
  std::unordered_set<osmium::unsigned_object_id_type> signals_;
};

}  // namespace

namespace {

// Reads the file twice, as the relations must be known before their member ways go by. On failure
// the builder and stats keep what was added before the error; nothing is rolled back.
int import_file(const osmium::io::File& file, sdb::RegionBuilder* builder, ImportStats* stats, bool progress,
                std::string* error) {
  // Stands in when the caller wants no stats, since Handler needs them for pile ids and label
  // priorities as well.
  ImportStats local;
  if (!stats) stats = &local;
  try {
    CheckedAssembler::config_type config;
    config.refused = &stats->too_wide_rings;
    osmium::area::MultipolygonManager<CheckedAssembler> multipolygons{config};
    // Also readies the manager for member lookups, so it has to finish before the second pass
    // starts.
    osmium::relations::read_relations(file, multipolygons);
    osmium::io::Reader reader(file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way |
                                        osmium::osm_entity_bits::relation);
    Index index;
    LocationHandler locations(index);
    // Without this, a way naming a node absent from the file, common in regional extracts, would
    // throw and end the import. Now that node just has no valid location and is skipped.
    locations.ignore_errors();
    Handler handler(builder, stats);
    // Finished areas come back in buffers and go through the same handler, reaching its area() and
    // sharing its stats.
    auto& areas = multipolygons.handler([&handler](osmium::memory::Buffer&& b) { osmium::apply(b, handler); });
    size_t total = reader.file_size();
    uint64_t next_report = 1000000;
    while (osmium::memory::Buffer buffer = reader.read()) {
      // The order matters for each object: locations stores node positions and fills them into the
      // ways, and only then can handler and areas use the geometry.
      osmium::apply(buffer, locations, handler, areas);
      // Tested once per buffer, so a line may come somewhat after the million mark, and at most
      // one is printed per buffer.
      if (progress && stats->nodes + stats->ways >= next_report) {
        fprintf(stderr, "worldmap-mapdb: %llu nodes, %llu ways (%.0f%% of the file read)\n",
                (unsigned long long)stats->nodes, (unsigned long long)stats->ways,
                total ? 100.0 * (double)reader.offset() / (double)total : 0.0);
        next_report += 1000000;
      }
    }
    // Closing here lets a late read error throw into the handlers below; the destructor would
    // swallow it.
    reader.close();
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too, so its handler must stay first to give this clearer
    // message.
    if (error) *error = "out of memory reading the file";
    return -1;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return -1;
  }
  if (progress)
    fprintf(stderr, "worldmap-mapdb: read %llu nodes, %llu ways, %llu relations\n", (unsigned long long)stats->nodes,
            (unsigned long long)stats->ways, (unsigned long long)stats->relations);
  return 0;
}

}  // namespace

int import_osm(const std::string& path, sdb::RegionBuilder* builder, ImportStats* stats, bool progress,
               std::string* error) {
  // The File is built before import_file() enters its own try block, so its exceptions need
  // catching here.
  try {
    return import_file(osmium::io::File(path), builder, stats, progress, error);
  } catch (const std::exception& e) {  // a file name osmium cannot place
    if (error) *error = e.what();
    return -1;
  }
}

int import_osm_buffer(const char* data, size_t size, const std::string& format, sdb::RegionBuilder* builder,
                      ImportStats* stats, std::string* error) {
  try {
    // The File only refers to the bytes, so data must stay valid until the call returns; both
    // passes read from it.
    return import_file(osmium::io::File(data, size, format), builder, stats, false, error);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return -1;
  }
}

}  // namespace mapdb

