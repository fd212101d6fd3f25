// worldmap-mapdb: builds region stores for the map database.
//   worldmap-mapdb synth OUT.mapdb             the built-in synthetic region
//   worldmap-mapdb import IN OUT.mapdb [NAME]   an OpenStreetMap file (.osm, .osm.bz2, .pbf)
//   worldmap-mapdb info FILE.mapdb              what a store holds
//   worldmap-mapdb add-res FILE.mapdb ID DATA   adds (or replaces) a resource, e.g. a
//                                               theme table 0x04000001, from a file
// Put the store in the data directory (WM_MAP_DATA_DIR) for the engine to use it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "platform/sdb/sdb_build.h"
#include "tools/mapdb/osm_import.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: worldmap-mapdb synth OUT.mapdb\n"
          "       worldmap-mapdb import IN.osm|IN.osm.bz2|IN.pbf OUT.mapdb [NAME]\n"
          "       worldmap-mapdb info FILE.mapdb\n"
          "       worldmap-mapdb add-res FILE.mapdb ID DATAFILE\n");
  return 2;
}

void print_info(const sdb::RegionData& r) {
  std::map<int, int> per_level;
  size_t bytes = 0;
  for (const auto& kv : r.blocks) {
    per_level[(int)((kv.first >> 16) & 7)]++;
    for (const auto& l : kv.second) bytes += l.size();
  }
  printf("region %s: range %d %d %d %d, %zu blocks (%zu bytes), %zu POI meshes, %zu piles, %zu resources\n",
         r.name.c_str(), r.range.min_lon, r.range.min_lat, r.range.max_lon, r.range.max_lat, r.blocks.size(), bytes,
         r.poi_meshes.size(), r.piles.size(), r.resources.size());
  for (const auto& kv : per_level) printf("  level %d: %d blocks\n", kv.first, kv.second);
  printf("  hash %016llx\n", (unsigned long long)sdb::region_hash(r));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "synth") {
    sdb::RegionData r = sdb::synthetic_region();
    if (sdb::save_region(r, argv[2]) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot write %s\n", argv[2]);
      return 1;
    }
    print_info(r);
    return 0;
  }
  if (cmd == "import") {
    if (argc < 4) return usage();
    std::string name = argc > 4 ? argv[4] : "imported";
    sdb::RegionBuilder b(name);
    mapdb::ImportStats st;
    std::string err;
    if (mapdb::import_osm(argv[2], &b, &st, true, &err) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot import %s: %s\n", argv[2], err.c_str());
      return 1;
    }
    fprintf(stderr, "worldmap-mapdb: %zu roads, %d faces, %d lines, %d texts, %d POIs, %d piles; building blocks\n",
            b.road_count(), st.areas, st.lines, st.texts, st.pois, st.piles);
    sdb::RegionData r = b.build([](size_t done, size_t total) {
      if (total > 200000 && done % 200000 < 4096)
        fprintf(stderr, "worldmap-mapdb: blocks %.0f%%\n", 100.0 * (double)done / (double)total);
    });
    if (sdb::save_region(r, argv[3]) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot write %s\n", argv[3]);
      return 1;
    }
    print_info(r);
    return 0;
  }
  if (cmd == "info") {
    sdb::RegionData r;
    if (sdb::load_region(argv[2], &r) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot read %s\n", argv[2]);
      return 1;
    }
    print_info(r);
    return 0;
  }
  if (cmd == "add-res") {
    if (argc < 5) return usage();
    sdb::RegionData r;
    if (sdb::load_region(argv[2], &r) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot read %s\n", argv[2]);
      return 1;
    }
    char* end = nullptr;
    unsigned long id = strtoul(argv[3], &end, 0);
    if (!end || *end || id > 0xFFFFFFFFul) return usage();
    FILE* f = fopen(argv[4], "rb");
    if (!f) {
      fprintf(stderr, "worldmap-mapdb: cannot read %s\n", argv[4]);
      return 1;
    }
    std::string data;
    char buf[4096];
    size_t n;
    bool too_big = false;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
      if (data.size() + n > (16u << 20)) {
        too_big = true;
        break;
      }
      data.append(buf, n);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (too_big || failed) {
      fprintf(stderr, "worldmap-mapdb: %s %s\n", argv[4], too_big ? "is larger than 16 MiB" : "cannot be read");
      return 1;
    }
    r.resources[(uint32_t)id] = data;
    if (sdb::save_region(r, argv[2]) != 0) {
      fprintf(stderr, "worldmap-mapdb: cannot write %s\n", argv[2]);
      return 1;
    }
    print_info(r);
    return 0;
  }
  return usage();
}
