// Building region stores: map features in, per-level mesh blocks with
// their packed layers out, saved as one SQLite file per region. Used by the
// worldmap-mapdb tool and by the library itself for the built-in synthetic
// region.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sdb/sdb.h"

namespace sdb {

// Road classes, numbered as the road themes draw them: 0 motorway, 1 trunk,
// 2 primary, 3 secondary, 4 tertiary, 5 motorway and trunk links, 6 other
// links and unclassified roads, 7 residential, 8 service and living
// streets, 9 ferries (the themes' thin dashed blue line), 10 tracks,
// 11 paths, footways and cycleways, 12 others.
enum RoadClass { kMotorway = 0, kTrunk, kPrimary, kSecondary, kTertiary, kMajorLink, kMinor, kResidential,
                 kService, kFerry, kTrack, kPath, kOtherRoad };

// Background kinds, numbered as the face and line themes draw them. Faces:
// 0 water (sea, lakes, river areas), 2 green (parks, forest, grass), 3
// built-up land use; 4 land, 5 buildings and 6 other areas are kept but
// never drawn (the face layer draws kinds 3 to 0, bottom to top). Lines:
// 8 water lines (sub-kind 0 rivers and streams, 1 coastlines), drawn at
// every step; 12 district and 13 city boundaries (near views); 14 special
// borders and 15 province boundaries (far views); 17 national boundaries
// (middle and far views); 21 rail lines (sub-kind 0 railways, 1 subways,
// 2 trams), which the subway layer draws.
enum BgKind { kWater = 0, kGreen = 2, kBuiltUp = 3, kLand = 4, kBuilding = 5, kOtherArea = 6, kWaterLine = 8,
              kBoundary = 12, kCityBoundary = 13, kBorder = 14, kProvinceBoundary = 15, kNationalBoundary = 17,
              kRail = 21 };
enum WaterLineSub { kRiverSub = 0, kCoastSub = 1 };
enum RailSub { kRailwaySub = 0, kSubwaySub = 1, kTramSub = 2 };
// Kinds by feature (a line's sub-kind tells those of one kind apart).
constexpr int kRiver = kWaterLine, kCoast = kWaterLine;
constexpr int kRailway = kRail, kSubway = kRail, kTram = kRail;

// Text kinds.
enum TextKind { kTextPlace = 0, kTextPoi = 1, kTextDistrict = 2 };

struct Road {
  int road_class = kResidential;
  std::vector<GeoLocation_t> pts;
  std::string name;  // UTF-8
  std::string ref;   // UTF-8 road number
  bool oneway = false;
  int lanes = 0;
  int speed = 0;
  bool lamps = false;  // traffic lamps at both ends
  bool tmc = false;    // carries traffic states
  uint16_t tmc_state = 0;  // its state at build time (1 free, 2 slow, 3 jammed)
};

struct Area {
  int kind = kGreen;
  int sub_kind = 0;
  std::vector<GeoLocation_t> ring;  // outer ring, not repeated at the end
  std::vector<std::vector<GeoLocation_t>> holes = {};  // inner rings (islands), joined into the ring when built
};

struct Line {
  int kind = kRiver;
  int sub_kind = 0;
  std::vector<GeoLocation_t> pts;
};

struct Text {
  GeoLocation_t pos = {0, 0};
  int kind = kTextPlace;
  int priority = 500;    // 0 .. 2000, smaller first
  uint16_t type = 0;     // icon: POI icon number, 0 none
  std::string name;      // UTF-8
  int max_level = 2;     // shown at levels 0 .. max_level
};

struct Poi {
  GeoLocation_t pos = {0, 0};
  uint16_t type = 0x1000;  // POI icon number
  std::string name;        // UTF-8
};

struct Pile {
  uint32_t id = 0;
  uint32_t kind = 0;
  GeoLocation_t pos = {0, 0};
  std::string name;  // UTF-8
  uint16_t fast = 0, slow = 0;
};

// A built region: packed layers by block, POI meshes, charging piles and
// resources, as the store keeps them.
struct RegionData {
  std::string name;
  GeoRect_t range = {0, 0, 0, 0};
  // key: mesh id without sub-index << 16 | block number; three layers each
  std::map<uint64_t, std::vector<std::string>> blocks;
  // POI mesh key (level << 32 | (u16)x << 16 | (u16)y) -> packed POIs
  std::map<uint64_t, std::string> poi_meshes;
  std::vector<Pile> piles;
  std::map<uint32_t, std::string> resources;
  // Traffic states by inner id (bit 20 the direction) at build time.
  std::map<uint32_t, uint16_t> tmc;
};

class RegionBuilder {
 public:
  explicit RegionBuilder(std::string name) { data_.name = std::move(name); }
  void add_road(const Road& r) { roads_.push_back(r); }
  void add_area(const Area& a) { areas_.push_back(a); }
  void add_line(const Line& l) { lines_.push_back(l); }
  void add_text(const Text& t) { texts_.push_back(t); }
  void add_poi(const Poi& p) { pois_.push_back(p); }
  void add_pile(const Pile& p) { piles_.push_back(p); }
  size_t road_count() const { return roads_.size(); }
  // Builds without the built-in icon and sky resources (drawn at each
  // build), for callers that look only at the blocks.
  void skip_builtin_resources() { builtin_resources_ = false; }
  // Features left out of a level by the last build because they cross
  // more meshes of it than one feature may (counted once per level).
  size_t left_out() const { return left_out_; }
  // Distinct names (roads, road numbers, texts, POIs, piles) whose
  // characters GBK cannot all hold, so that the last build spelt them
  // otherwise (to_gbk).
  size_t respelt_names() const { return respelt_; }
  // Level-0 meshes the last build left out because a mesh nearer the
  // region's centre has the same id (the region is over 128 degrees across).
  size_t shared_ids() const { return shared_ids_; }
  // Most meshes of one level that one feature is cut into (by default).
  static const size_t kMaxMeshesPerFeature = 1u << 18;
  void set_max_meshes_per_feature(size_t n) { max_meshes_ = n; }
  // Cuts every feature into the meshes of every level it shows at and packs
  // the blocks; progress(done, total) is called now and then.
  RegionData build(const std::function<void(size_t, size_t)>& progress = nullptr);

 private:
  RegionData data_;
  std::vector<Road> roads_;
  std::vector<Area> areas_;
  std::vector<Line> lines_;
  std::vector<Text> texts_;
  std::vector<Poi> pois_;
  std::vector<Pile> piles_;
  size_t left_out_ = 0;
  size_t shared_ids_ = 0;
  size_t respelt_ = 0;
  bool builtin_resources_ = true;
  size_t max_meshes_ = kMaxMeshesPerFeature;
};

// The built-in synthetic region: a small city, the same on every run.
RegionData synthetic_region();
// Adds the icon and sky resources the atlases read (drawn here).
void add_builtin_resources(RegionData* r);
// Whether a built region holds anything the map can show: a block, or a
// POI or charging pile within the map's latitude (85.05 degrees).
bool draws_anything(const RegionData& r);
// A 64-bit hash of a region's contents.
uint64_t region_hash(const RegionData& r);
// Writes a region store (replacing the file) / reads one. On failure -1,
// with the reason (SQLite's message, the system's error) in *error when
// error is not null.
int save_region(const RegionData& r, const std::string& path, std::string* error = nullptr);
// A store is read whole or not at all: a damaged page (or any other
// failure of SQLite part way) fails the read with its reason.
int load_region(const std::string& path, RegionData* r, std::string* error = nullptr);
// The region stores of a data directory, in the order they are tried: the
// one `want` names ("<name>" or "<name>.mapdb") when it is set and not
// empty, else every "*.mapdb" of the directory in name order.
std::vector<std::string> region_candidates(const std::string& dir, const char* want);
// Reads the first of the stores that can be read into *r and returns its
// path; each one skipped is handed to skipped(path, why) before the next is
// tried. "" when none could be read (*r untouched).
std::string read_first_region(const std::vector<std::string>& stores, RegionData* r,
                              const std::function<void(const std::string&, const std::string&)>& skipped);
// SQLite's quick_check of a store: 0 sound; 1 damaged, with SQLite's
// findings in *damage; -1 when the store cannot be opened (why in *error).
int check_store(const std::string& path, std::vector<std::string>* damage, std::string* error = nullptr);

// A block of a store that the unpacker refuses: which, the first layer
// refused and why (an unpacker status).
struct RefusedBlock {
  SdbMeshBlkId_t id;
  size_t layer;
  int reason;
};
// Runs every layer of every block through the unpacker.
std::vector<RefusedBlock> check_blocks(const RegionData& r);
// The block of a RegionData::blocks key.
SdbMeshBlkId_t block_id_of(uint64_t key);
// "block B of mesh L/X/Y".
std::string block_name(const SdbMeshBlkId_t& b);
// An unpacker status in words.
const char* unpack_reason(int status);
// Text fit to print: the first max bytes, each byte outside printable
// ASCII as \xNN, "..." when cut.
std::string printable(const std::string& s, size_t max);
// UTF-8 to GBK. A Latin letter GBK lacks is spelt with the letters it
// holds (latin_in_gbk), any other character it lacks becomes '?'; with
// changed, whether any character was replaced.
std::string to_gbk(const std::string& utf8, bool* changed = nullptr);
// How a Latin character that GBK lacks is spelt in ASCII: "ss" for ß, the
// base letter for an accented one (é, which GBK holds, is never asked
// for), ASCII quotes and dashes for typographic ones; null when the
// character is none of those.
const char* latin_in_gbk(uint32_t code_point);
// The longest prefix of a GBK string of at most max bytes that does not end
// inside a two-byte character.
std::string gbk_cut(const std::string& gbk, size_t max);

}  // namespace sdb
