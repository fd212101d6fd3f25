// Import of OpenStreetMap files (.osm, .osm.bz2, .pbf) into a region builder.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/sdb/sdb_build.h"

namespace mapdb {

struct ImportStats {
  uint64_t nodes = 0, ways = 0, relations = 0;
  std::map<int, int> roads_by_class;  // road class -> ways
  std::map<std::pair<int, int>, int> lines_by_kind;  // {line kind, sub-kind} -> ways
  std::set<std::string> road_names;
  int areas = 0, multipolygons = 0, holes = 0, lines = 0, texts = 0, pois = 0, piles = 0, lamps = 0;
  // Nodes refused for a position off the Earth (latitude beyond +-90 or
  // longitude beyond +-180); the ways that name them go without them.
  uint64_t off_earth = 0;
  // Multipolygons refused before area assembly because the extent of their
  // rings is too large for it.
  uint64_t too_wide_rings = 0;
};

// Reads the file into the builder; with progress, prints a line now and then
// on stderr. 0 on success; -1 with a message in *error.
int import_osm(const std::string& path, sdb::RegionBuilder* builder, ImportStats* stats, bool progress,
               std::string* error);
// The same from bytes in memory in the given format ("osm", "pbf", ...).
int import_osm_buffer(const char* data, size_t size, const std::string& format, sdb::RegionBuilder* builder,
                      ImportStats* stats, std::string* error);

}  // namespace mapdb
