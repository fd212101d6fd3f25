// worldmap-mapdb: builds region stores for the map database.
//   worldmap-mapdb synth OUT.mapdb             the built-in synthetic region
//   worldmap-mapdb import IN OUT.mapdb [NAME]   an OpenStreetMap file (.osm, .osm.bz2, .pbf);
//                                               the region is named after OUT's stem by default
//   worldmap-mapdb info FILE.mapdb              what a store holds
//   worldmap-mapdb add-res FILE.mapdb ID DATA   adds (or replaces) a resource, e.g. a
//                                               theme table 0x04000001, from a file
// Put the store in the data directory (WM_MAP_DATA_DIR) for the engine to use it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "themes/wd_theme.h"
#include "tools/mapdb/osm_import.h"

namespace {

// Goes to stderr when the arguments are wrong, and to stdout ahead of kHelp for --help.
const char kUsage[] =
    "usage: worldmap-mapdb synth OUT.mapdb\n"
    "       worldmap-mapdb import IN.osm|IN.osm.bz2|IN.pbf OUT.mapdb [NAME]\n"
    "       worldmap-mapdb info FILE.mapdb\n"
    "       worldmap-mapdb add-res FILE.mapdb ID DATAFILE\n"
    "       worldmap-mapdb --help\n";

// The resource ids and sizes given here are typed by hand, while check_resource enforces its own,
// so a change to one needs the same change in the other.
const char kHelp[] =
    "\n"
    "  synth    writes the built-in synthetic city\n"
    "  import   imports an OpenStreetMap file; the region is named NAME, or after OUT's\n"
    "           file name without .mapdb; a file without map elements, or with nothing\n"
    "           the map can draw (all beyond latitude 85.05), is refused; nodes off the\n"
    "           Earth and multipolygons too large to assemble are refused and counted\n"
    "  info     checks the store with SQLite's quick_check, prints the region's name,\n"
    "           range in degrees and contents, and runs every block through the\n"
    "           unpacker (status 1 when the store is damaged or any block is refused)\n"
    "  add-res  stores a resource (ID as a number, e.g. 0x04000001) read from DATAFILE;\n"
    "           its size and format are checked against the resource kind:\n"
    "             0x02xxxxxx, 0x03xxxxxx  icons and sky bitmaps (10-byte header, format 3 or 4)\n"
    "             0x04000001, 0x04000002  day / night road themes (13 x 42 bytes)\n"
    "             0x04000011, 0x04000012  day / night background colour (4 bytes)\n"
    "             0x04000013, 0x04000021..24  colour pairs (8 bytes)\n"
    "Put the store into the data directory (WM_MAP_DATA_DIR) for the engine to use it.\n";

// Returns 2 so that a caller can write "return usage()"; status 1 is kept for work that was tried
// and failed or was refused.
int usage() {
  fputs(kUsage, stderr);
  return 2;
}


// Sums up the region held in memory, so synth, import and add-res print it only once the store has
// been saved.
void print_info(const sdb::RegionData& r) {
  std::map<int, int> per_level;
  size_t bytes = 0;
  for (const auto& kv : r.blocks) {
    // Bits 16 to 18 of a block id hold its level: an id of 0x00050012 shifts to 5 and counts under
    // level 5. The mask drops the bits above, so the level stays within 0 to 7.
    per_level[(int)((kv.first >> 16) & 7)]++;
    for (const auto& l : kv.second) bytes += l.size();
  }
  // The range is kept in map units; dividing by kMapUnitsPerDegree gives the degrees printed.
  printf("region %s: range %.6f %.6f .. %.6f %.6f (lon lat, degrees), %zu blocks (%zu bytes), %zu POI meshes, "
         "%zu piles, %zu resources\n",
         sdb::printable(r.name, 64).c_str(), r.range.min_lon / kMapUnitsPerDegree, r.range.min_lat / kMapUnitsPerDegree,
         r.range.max_lon / kMapUnitsPerDegree, r.range.max_lat / kMapUnitsPerDegree, r.blocks.size(), bytes,
         r.poi_meshes.size(), r.piles.size(), r.resources.size());
  // The map is ordered, so levels print in ascending order, and a level without blocks has no
  // entry and no line.
  for (const auto& kv : per_level) printf("  level %d: %d blocks\n", kv.first, kv.second);
  printf("  hash %016llx\n", (unsigned long long)sdb::region_hash(r));
}

// The file name without its directory and without ".mapdb".
std::string stem(const std::string& path) {
  // "out/city.mapdb" gives "city"; a path without a slash is taken whole.
  size_t slash = path.rfind('/');
  std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name must be longer than the six characters of the suffix, so a file called just ".mapdb"
  // keeps its name instead of becoming empty.
  if (n.size() > 6 && n.compare(n.size() - 6, 6, ".mapdb") == 0) n.resize(n.size() - 6);
  // Nothing is left when the path is empty or ends in a slash; the region then gets a fixed name.
  return n.empty() ? std::string("region") : n;
}

// Returns 1, the exit status of a failed command, so that a caller can report and leave in one
// statement.
int cannot(const char* what, const std::string& path, const std::string& why) {
  fprintf(stderr, "worldmap-mapdb: cannot %s %s: %s\n", what, path.c_str(), why.c_str());
  return 1;
}

// A store is written beside OUT and renamed over it: a directory there
// would only give the rename's "Directory not empty". 0 when OUT may be
// written, else 1 with the reason printed.
int check_out(const char* path) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory is refused too. A path that does not
  // exist passes, as does an existing file, which the save replaces.
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "worldmap-mapdb: error: %s is a directory; OUT names the store file to write\n", path);
    return 1;
  }
  return 0;
}

// Empty when data is a well-formed resource of the kind its id names;
// otherwise why not.
std::string check_resource(uint32_t id, const std::string& data) {
  // The top byte of the id is the kind: 0x04000011 gives 4, a theme resource.
  const uint32_t kind = id >> 24;
  if (kind == BDB_RES_POI_ICON || kind == BDB_RES_MAP_ICON) {
    BdbResIcon_t h;
    // This must come before the copy below, which would otherwise read past the end of a short
    // file.
    if (data.size() < sizeof h) return "an icon resource starts with a 10-byte header";
    memcpy(&h, data.data(), sizeof h);
    // Format 3 takes one alpha byte and two colour bytes a pixel, format 4 takes four bytes; 0
    // marks a format that is refused on the next line.
    size_t bpp = h.format == SDB_ICON_FORMAT_A8_RGB565 ? 3 : h.format == SDB_ICON_FORMAT_BGRA ? 4 : 0;
    if (!bpp) return "icon format " + std::to_string(h.format) + " (3 A8 + RGB565 or 4 BGRA expected)";
    if (h.width == 0 || h.height == 0) return "an icon of zero size";
    // The cast makes the product a size_t before it can outgrow an int. A 16 x 16 icon of format 3
    // needs 10 + 16 * 16 * 3 = 778 bytes.
    size_t want = sizeof h + (size_t)h.width * h.height * bpp;
    // The size must match exactly, so trailing bytes are refused as well as missing ones.
    if (data.size() != want)
      return std::to_string(data.size()) + " bytes; a " + std::to_string(h.width) + " x " + std::to_string(h.height) +
             " icon of format " + std::to_string(h.format) + " has " + std::to_string(want);
    return "";
  }
  if (kind == BDB_RES_THEME) {
    size_t want = 0;
    switch (id) {
      case 0x04000001:
      case 0x04000002:
        want = world_map::WD_ROAD_KIND_COUNT * sizeof(world_map::wd_link_theme_t);
        // Taken from the engine's own types, so the size accepted follows a change of the road
        // kinds or of the theme struct.
        break;
      case 0x04000011:
      case 0x04000012:
        want = 4;
        break;
      case 0x04000013:
      case 0x04000021:
      case 0x04000022:
      case 0x04000023:
      case 0x04000024:
        want = 8;
        break;
      default:
        // Leaves the function, so want is never still 0 at the size test below.
        return "no theme resource has this id";
    }
    if (data.size() != want) return std::to_string(data.size()) + " bytes; this theme resource has " + std::to_string(want);
    return "";
  }
  return "resource kind " + std::to_string(kind) + " is none the engine reads (2, 3 or 4)";
}

// Every block through the unpacker the engine reads them with: 0 when all
// pass, 1 (with the first refused named) when any is refused.
int print_block_check(const sdb::RegionData& r) {
  const std::vector<sdb::RefusedBlock> refused = sdb::check_blocks(r);
  if (refused.empty()) return 0;
  // Lists at most 20 refusals, while the total below counts them all: with 25 refused, 20 are
  // named, then "..." and the count of 25.
  for (size_t i = 0; i < refused.size() && i < 20; ++i)
    printf("  %s refused, layer %zu: %s\n", sdb::block_name(refused[i].id).c_str(), refused[i].layer,
           sdb::unpack_reason(refused[i].reason));
  if (refused.size() > 20) printf("  ...\n");
  printf("  %zu blocks refused by the unpacker (of %zu)\n", refused.size(), r.blocks.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    fputs(kUsage, stdout);
    fputs(kHelp, stdout);
    return 0;
  }
  // Every command takes at least one argument, so argv[2] exists from here on.
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "synth") {
    if (argc != 3) return usage();
    if (check_out(argv[2])) return 1;
    sdb::RegionData r = sdb::synthetic_region();
    std::string err;
    if (sdb::save_region(r, argv[2], &err) != 0) return cannot("write", argv[2], err);
    print_info(r);
    return 0;
  }
  if (cmd == "import") {
    if (argc < 4 || argc > 5) return usage();
    // Checked before the import, so that a wrong OUT is reported at once and not after the whole
    // file has been read and built.
    if (check_out(argv[3])) return 1;
    std::string name = argc > 4 ? argv[4] : stem(argv[3]);
    sdb::RegionBuilder b(name);
    mapdb::ImportStats st;
    std::string err;
    if (mapdb::import_osm(argv[2], &b, &st, true, &err) != 0) return cannot("import", argv[2], err);
    // Refused nodes and multipolygons are only reported; the import goes on with the rest.
    if (st.off_earth)
      fprintf(stderr, "worldmap-mapdb: %llu nodes refused: a position off the Earth (latitude beyond +-90 or "
              "longitude beyond +-180 degrees); their ways go without them\n", (unsigned long long)st.off_earth);
    if (st.too_wide_rings)
      fprintf(stderr, "worldmap-mapdb: %llu multipolygons refused: their rings are too large to assemble "
              "(nearly the world's extent)\n", (unsigned long long)st.too_wide_rings);
    // Catches a file with no elements at all. One that has nodes but no road or other feature
    // passes here and is stopped by the next test, with its own message.
    if (st.nodes + st.ways + st.relations == 0) {
      fprintf(stderr, "worldmap-mapdb: error: %s holds no OpenStreetMap elements; no store written\n", argv[2]);
      return 1;
    }
    if (b.road_count() == 0 && st.areas + st.lines + st.texts + st.pois + st.piles + st.lamps == 0) {
      fprintf(stderr, "worldmap-mapdb: error: %s holds nothing the map draws (no roads, faces, lines, names or "
              "POIs); no store written\n", argv[2]);
      return 1;
    }
    fprintf(stderr, "worldmap-mapdb: %zu roads, %d faces, %d lines, %d texts, %d POIs, %d piles; building blocks\n",
            b.road_count(), st.areas, st.lines, st.texts, st.pois, st.piles);
    sdb::RegionData r;
    // Building can run out of memory on a large region. Nothing has been written by then, so an
    // existing OUT stays as it was.
    try {
      r = b.build([](size_t done, size_t total) {
        // Only large builds report progress. The window of 4096 spares done from having to hit a
        // multiple of 200000 exactly: 401000 of 1000000 leaves 1000 and prints 40%.
        if (total > 200000 && done % 200000 < 4096)
          fprintf(stderr, "worldmap-mapdb: blocks %.0f%%\n", 100.0 * (double)done / (double)total);
      });
    } catch (const std::bad_alloc&) {
      fprintf(stderr, "worldmap-mapdb: out of memory building the blocks of %s\n", argv[2]);
      return 1;
    }
    // The counts tested earlier come from the import; this looks at the built region, since
    // features can be counted and still leave nothing to draw.
    if (!sdb::draws_anything(r)) {
      fprintf(stderr, "worldmap-mapdb: error: nothing of %s can be drawn (every feature lies beyond the map's "
              "latitude of 85.05 degrees); no store written\n", argv[2]);
      return 1;
    }
    // This notice and the two after it tell what was altered or left out; none of them keeps the
    // store from being written.
    if (b.respelt_names())
      fprintf(stderr, "worldmap-mapdb: %zu names spelt with the letters GBK holds (\xc3\x9f as ss, other accented "
              "letters without their accents, any other character GBK lacks as ?)\n", b.respelt_names());
    if (b.left_out())
      fprintf(stderr, "worldmap-mapdb: %zu times a feature crossed more than %zu meshes of a level and was left out of it\n",
              b.left_out(), sdb::RegionBuilder::kMaxMeshesPerFeature);
    if (b.shared_ids())
      fprintf(stderr, "worldmap-mapdb: the region is over 128 degrees across: %zu level-0 meshes share ids with meshes nearer its centre and were left out\n",
              b.shared_ids());
    // The save comes after every refusal, so a refused import never touches OUT.
    if (sdb::save_region(r, argv[3], &err) != 0) return cannot("write", argv[3], err);
    print_info(r);
    return 0;
  }
  if (cmd == "info") {
    if (argc != 3) return usage();
    sdb::RegionData r;
    std::string err;
    std::vector<std::string> damage;
    // Negative means the store could not be checked, positive that it is damaged, with the
    // findings in damage. Only a store that gave 0 is loaded.
    const int checked = sdb::check_store(argv[2], &damage, &err);
    if (checked < 0) return cannot("read", argv[2], err);
    if (checked > 0) {
      fprintf(stderr, "worldmap-mapdb: %s is damaged (SQLite's quick_check):\n", argv[2]);
      for (const std::string& d : damage) fprintf(stderr, "  %s\n", sdb::printable(d, 200).c_str());
      return 1;
    }
    if (sdb::load_region(argv[2], &r, &err) != 0) return cannot("read", argv[2], err);
    print_info(r);
    // The summary is printed first, so the contents are shown even when refused blocks make the
    // status 1.
    return print_block_check(r);
  }
  if (cmd == "add-res") {
    if (argc != 5) return usage();
    sdb::RegionData r;
    std::string err;
    // The whole store is loaded, changed in memory and saved again, so add-res needs a store that
    // already exists.
    if (sdb::load_region(argv[2], &r, &err) != 0) return cannot("read", argv[2], err);
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x04000001 and 67108865 name the same resource, and a
    // leading 0 means octal.
    unsigned long id = strtoul(argv[3], &end, 0);
    if (!end || *end || id > 0xFFFFFFFFul) return usage();
    FILE* f = fopen(argv[4], "rb");
    if (!f) return cannot("read", argv[4], strerror(errno));
    std::string data;
    char buf[4096];
    size_t n;
    bool too_big = false;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
      // Tested before the append, so data never grows past the limit; a file of exactly 16 MiB is
      // still read whole.
      if (data.size() + n > (16u << 20)) {
        too_big = true;
        break;
      }
      data.append(buf, n);
    }
    // errno is saved before fclose, which may overwrite it, so the message gives the reason the
    // read failed.
    int read_errno = ferror(f) ? errno : 0;
    bool failed = ferror(f) != 0;
    fclose(f);
    if (too_big) return cannot("read", argv[4], "larger than 16 MiB");
    if (failed) return cannot("read", argv[4], strerror(read_errno));
    std::string bad = check_resource((uint32_t)id, data);
    if (!bad.empty()) {
      fprintf(stderr, "worldmap-mapdb: %s is not resource 0x%08lx: %s\n", argv[4], id, bad.c_str());
      return 1;
    }
    // Adds the resource or replaces the one with this id. It is reached only after check_resource
    // has passed, so a refused file leaves the store unchanged.
    r.resources[(uint32_t)id] = data;
    if (sdb::save_region(r, argv[2], &err) != 0) return cannot("write", argv[2], err);
    print_info(r);
    return 0;
  }
  // Reached when the first argument names none of the four commands.
  return usage();
}
