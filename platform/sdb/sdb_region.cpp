// The open region: blocks by mesh, POI meshes, charging piles, resources,
// road links and traffic states; opening from the data directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_model.h"

namespace sdb {
void userdata_reset();
void glyphs_reset();
void courses_reset();
}  // namespace sdb

namespace {

struct PoiRec {
  uint16_t type;
  GeoLocation_t pos;
};

// All of this is read and written under mtx. The region stays null after a directory is chosen,
// until the first call that needs data loads it. The mutex is not recursive, and region() and
// data_dir() both take it, so neither may be called with it held.
struct State {
  std::mutex mtx;
  bool open = false;
  std::string dir;
  // The same name, interned: sdb_data_dir() lends it, and it stays valid
  // while another thread opens another directory.
  const char* dir_name = "";
  std::shared_ptr<const sdb::RegionData> region;
  std::string region_file;  // the store read, empty for the built-in region
  // Blocks of this region already reported as refused (and how many).
  std::set<uint64_t> refused;
  // A copy of the region's table: sdb_tmc_set_state changes this one, while the RegionData is
  // shared and const. Changes last until the next sdb_open or sdb_close.
  std::map<uint32_t, uint16_t> tmc;
  // Decoded records by handle, shared so that a travel under way keeps its records when the handle
  // is released or the region is closed.
  std::map<uint32_t, std::shared_ptr<std::vector<PoiRec>>> poi_iters;
  uint32_t next_handle = 1;
};

State& state() {
  // Never destroyed, so a call made while static objects are torn down at exit still finds a live
  // mutex.
  static State* s = new State;
  return *s;
}

// A variable that is set but empty counts as unset. With neither variable usable the result is
// relative to the working directory: "./.local/share/worldmap".
std::string default_dir() {
  const char* env = getenv("WM_MAP_DATA_DIR");
  if (env && *env) return env;
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/worldmap";
}

// Built once, on first need, and then shared by each load that falls back to it, so it must stay
// unmodified.
std::shared_ptr<const sdb::RegionData> builtin_region() {
  static std::once_flag once;
  static std::shared_ptr<const sdb::RegionData> r;
  std::call_once(once, [] { r = std::make_shared<const sdb::RegionData>(sdb::synthetic_region()); });
  return r;
}

// Every data directory name ever opened, never freed (a process opens few).
const char* intern_dir(const std::string& dir) {
  static std::set<std::string>* names = new std::set<std::string>;
  // Set nodes do not move when others are inserted, so the pointer stays good; opening the same
  // name twice gives the same pointer.
  return names->insert(dir).first->c_str();
}

// Chooses the data directory; the region itself is read on first use.
// REQUIRES: st.mtx held.
void open_locked(State& st, const char* dir) {
  st.dir = dir && *dir ? dir : default_dir();
  st.dir_name = intern_dir(st.dir);
  // Drops only the reference held here: callers that got the old region from region() keep it
  // alive until they let go. The null pointer makes the next region() call load from the new
  // directory.
  st.region.reset();
  st.tmc.clear();
  st.open = true;
}

// Reads the first store of the directory that can be read (each one that
// cannot is named once with the reason), else serves the built-in region.
// REQUIRES: st.mtx held.
void load_locked(State& st) {
  const std::vector<std::string> stores = sdb::region_candidates(st.dir, getenv("WM_MAP_REGION"));
  st.region_file.clear();
  st.refused.clear();
  // Counts the stores not yet tried, so the message can tell what comes next. With two unreadable
  // stores, the first report sees 1 left and says "trying the next", the second sees 0 and names
  // the built-in region.
  size_t left = stores.size();
  auto r = std::make_shared<sdb::RegionData>();
  const std::string file = sdb::read_first_region(stores, r.get(), [&](const std::string& path, const std::string& why) {
    --left;
    fprintf(stderr, "sdb: cannot read region store %s: %s; %s\n", path.c_str(), why.c_str(),
            left ? "trying the next" : "using the built-in region");
  });
  if (!file.empty()) {
    st.region = r;
    st.region_file = file;
  } else {
    st.region = builtin_region();
  }
  st.tmc = st.region->tmc;
}

// Says once per opened store which block the unpacker refused and why;
// the first few refusals are named, then their count now and then.
void report_refused(const sdb::RegionData* region, uint64_t key, size_t layer, int reason) {
  enum { kNamed = 10 };
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  // A refusal from a region that has since been replaced is dropped, so it cannot count against
  // the new store. The caller still holds a reference to its region, so the address cannot have
  // been reused. The insert fails for a block already reported, which keeps repeated requests
  // quiet.
  if (st.region.get() != region || !st.refused.insert(key).second) return;
  const std::string store = st.region_file.empty() ? std::string("the built-in region") : st.region_file;
  const size_t n = st.refused.size();
  if (n <= kNamed) {
    fprintf(stderr, "sdb: %s: %s refused, layer %zu: %s\n", store.c_str(),
            sdb::block_name(sdb::block_id_of(key)).c_str(), layer, sdb::unpack_reason(reason));
    if (n == kNamed) fprintf(stderr, "sdb: %s: further refused blocks are counted, not named\n", store.c_str());
  } else if ((n & (n - 1)) == 0) {
    // Reached only when the count is a power of two above kNamed: 16, 32, 64 and so on, so the log
    // grows slowly however many blocks are bad.
    fprintf(stderr, "sdb: %s: %zu blocks refused so far\n", store.c_str(), n);
  }
}

// Opens the default directory if none is open and loads the region if needed, all under the lock,
// so concurrent first callers wait for one load. Hold the returned pointer for as long as anything
// inside the region is used; another thread may open or close meanwhile.
std::shared_ptr<const sdb::RegionData> region() {
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  if (!st.open) open_locked(st, nullptr);
  if (!st.region) load_locked(st);
  return st.region;
}

// The block number fills the low 16 bits, so the blocks of one mesh are neighbours in key order.
// Mesh key 5 with block 3 gives 0x50003.
uint64_t block_key(const SdbMeshId_t& m, uint16_t blk) { return ((uint64_t)sdb::mesh_key(m) << 16) | blk; }

void lnkbuf_free(void* data, int32_t) { free(data); }

// Reads a little-endian record count, then for each record type, longitude and latitude (4 bytes
// each), a length byte and that many bytes, which are skipped. One record with 3 such bytes takes
// 4 + 12 + 1 + 3 = 20 bytes. On false, out may hold the records read so far, so the caller must
// discard it.
bool decode_pois(const std::string& s, std::vector<PoiRec>* out) {
  size_t off = 0;
  auto u32 = [&](uint32_t* v) {
    // The first test keeps the subtraction in the second from wrapping round on strings shorter
    // than 4 bytes.
    if (s.size() < 4 || off > s.size() - 4) return false;
    *v = (uint32_t)(uint8_t)s[off] | ((uint32_t)(uint8_t)s[off + 1] << 8) | ((uint32_t)(uint8_t)s[off + 2] << 16) |
         ((uint32_t)(uint8_t)s[off + 3] << 24);
    off += 4;
    return true;
  };
  uint32_t n = 0;
  // Each record needs at least 13 bytes, so a count above the byte size is certainly corrupt and
  // is rejected before the loop.
  if (!u32(&n) || n > s.size()) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t type, lon, lat;
    if (!u32(&type) || !u32(&lon) || !u32(&lat) || off >= s.size()) return false;
    size_t len = (uint8_t)s[off++];
    if (len > s.size() - off) return false;
    off += len;
    out->push_back(PoiRec{(uint16_t)type, GeoLocation_t{(int32_t)lon, (int32_t)lat}});
  }
  return true;
}

const int64_t kPoiCell = sdb::kUnitsPerDegree / 32;

// Decoded layer 0 of the block of a link (the last one asked is kept).
struct LinkCache {
  std::mutex mtx;
  uint64_t key = ~0ULL;
  const void* region = nullptr;
  SdbMapIter_t it = {};
};

LinkCache& link_cache() {
  static LinkCache* c = new LinkCache;
  return *c;
}

// Calls fn with the road record and shape of a link; false when absent.
template <typename Fn>
bool with_link(const LinkId_t* link, Fn fn) {
  if (!link) return false;
  auto r = region();
  SdbMeshId_t m = sdb::mesh_from_raw(link->mesh);
  uint64_t key = block_key(m, link->blk);
  auto b = r->blocks.find(key);
  if (b == r->blocks.end() || b->second.empty()) return false;
  LinkCache& c = link_cache();
  // Held through the unpacking and through fn, because another link request may replace the cached
  // layer. So fn must not ask for a link itself, which would deadlock, and must not keep the
  // record or shape pointers after it returns.
  std::lock_guard<std::mutex> g(c.mtx);
  if (c.key != key || c.region != r.get()) {
    sdb::release_iter(&c.it);
    // Forgets the old block before unpacking, so that a refused block leaves no key claiming that
    // the released iterator is valid.
    c.key = ~0ULL;
    SdbMeshBlkId_t blk;
    blk.mesh = m;
    blk.blk = link->blk;
    const std::string& l0 = b->second[0];
    const int rc = sdb::unpack_layer((const uint8_t*)l0.data(), l0.size(), blk, &c.it);
    if (rc != sdb::kUnpackOk) {
      report_refused(r.get(), key, 0, rc);
      return false;
    }
    c.key = key;
    c.region = r.get();
  }
  const SdbRoadData_t* rd = c.it.road;
  // Only the low 15 bits index the road table: 0x8003 selects road 3.
  uint32_t road = link->road & 0x7FFFu;
  if (!rd || road >= rd->road_count) return false;
  const SdbRDRec_t& rec = rd->recs[road];
  fn(rec, rd->shape + rec.shape_first, (uint32_t)rec.shape_count);
  return true;
}

}  // namespace

namespace sdb {

void region_range(GeoRect_t* rect) { *rect = region()->range; }

std::string data_dir() {
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  if (!st.open) open_locked(st, nullptr);
  return st.dir;
}

// Returns the first pile in list order within max_m, limit included, which need not be the
// nearest. id is written only on success.
bool pile_near(const RegionData& r, const GeoLocation_t& pos, uint32_t max_m, uint32_t* id) {
  for (const Pile& p : r.piles) {
    if (sdb_calc_distance(&pos, &p.pos) <= max_m) {
      *id = p.id;
      return true;
    }
  }
  return false;
}

bool pile_near(const GeoLocation_t& pos, uint32_t max_m, uint32_t* id) { return pile_near(*region(), pos, max_m, id); }

std::shared_ptr<const RegionData> current_region() { return region(); }

}  // namespace sdb

extern "C" {

// Succeeds whatever the directory holds, since the stores are read later by region(). POI handles
// given out before this call stop working.
int sdb_open(const char* data_dir) {
  State& st = state();
  {
    std::lock_guard<std::mutex> g(st.mtx);
    open_locked(st, data_dir);
    st.poi_iters.clear();
  }
  // Runs after the lock is released, since a reset that asked for data_dir() would otherwise
  // deadlock.
  sdb::userdata_reset();
  return 0;
}

// Not final: a later call that needs the region opens the default directory, not the one that was
// open before.
void sdb_close(void) {
  State& st = state();
  {
    std::lock_guard<std::mutex> g(st.mtx);
    st.open = false;
    st.region.reset();
    st.poi_iters.clear();
    st.tmc.clear();
  }
  // The state lock is released before the cache lock is taken. with_link takes them the other way
  // round when it reports a refusal, so nesting them here could deadlock.
  LinkCache& c = link_cache();
  {
    std::lock_guard<std::mutex> g(c.mtx);
    sdb::release_iter(&c.it);
    c.key = ~0ULL;
  }
  sdb::userdata_reset();
}

const char* sdb_data_dir(void) {
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  if (!st.open) open_locked(st, nullptr);
  return st.dir_name;
}

int sdb_get_mesh_blkid_list(const SdbMeshId_t* mesh, SdbList_t* list) {
  if (!mesh || !list || !list->push_back) return -1;
  auto r = region();
  // Both ends are inclusive and span all 16-bit block numbers, so the walk over the ordered map
  // visits just this mesh.
  uint64_t lo = block_key(*mesh, 0), hi = block_key(*mesh, 0xFFFF);
  for (auto it = r->blocks.lower_bound(lo); it != r->blocks.end() && it->first <= hi; ++it) {
    SdbMeshBlkId_t b;
    b.mesh = *mesh;
    b.blk = (uint16_t)(it->first & 0xFFFF);
    list->push_back(list->container, &b);
  }
  return 0;
}

int sdb_map_refer(const SdbMeshBlkId_t* blk, int32_t kind, SdbMapIter_t* iter) {
  (void)kind;
  // iter must be zeroed before its first use and released before it is used again; one that still
  // has a store is refused, as the memset below would lose it.
  if (!blk || !iter || iter->store) return -1;
  // Copied before iter is cleared, so blk may point into iter.
  SdbMeshBlkId_t id = *blk;
  auto r = region();
  SdbMeshId_t m = id.mesh;
  auto b = r->blocks.find(block_key(m, id.blk));
  if (b == r->blocks.end()) return -1;
  memset(iter, 0, sizeof *iter);
  size_t layer = 0;
  const int rc = sdb::unpack_block(id, b->second, iter, &layer);
  if (rc != sdb::kUnpackOk) {
    report_refused(r.get(), b->first, layer, rc);
    return -1;
  }
  return iter->store ? 0 : -1;
}

int LnkSvcSdb_PackMapData(const SdbMeshBlkId_t* blk, SdbBufPtr_t layers[3], int32_t* layer_count,
                          uint32_t* flags) {
  if (layer_count) *layer_count = 0;
  if (flags) *flags = 0;
  if (!blk || !layers || !layer_count) return -1;
  SdbMeshBlkId_t id = *blk;
  auto r = region();
  SdbMeshId_t m = id.mesh;
  auto b = r->blocks.find(block_key(m, id.blk));
  if (b == r->blocks.end()) return -1;
  int n = (int)std::min<size_t>(3, b->second.size());
  for (int l = 0; l < n; ++l) {
    const std::string& s = b->second[(size_t)l];
    // At least one byte is requested, so a null result means failure even for an empty layer.
    void* p = malloc(s.size() ? s.size() : 1);
    if (!p) {
      // All or nothing: the layers already copied are freed and cleared, and the count is still 0
      // from the start.
      for (int k = 0; k < l; ++k) {
        free(layers[k].data);
        layers[k] = SdbBufPtr_t{nullptr, 0, nullptr};
      }
      return -1;
    }
    memcpy(p, s.data(), s.size());
    layers[l].data = p;
    layers[l].size = (int32_t)s.size();
    layers[l].free_func = &lnkbuf_free;
  }
  *layer_count = n;
  return 0;
}

int sdb_tmc_road_get_by_inid(const uint32_t* key, uint16_t* state_out) {
  if (!key || !state_out) return -1;
  State& st = state();
  // Called for its effect: it loads the region and so fills st.tmc. It must come before the lock,
  // which it takes itself.
  region();
  std::lock_guard<std::mutex> g(st.mtx);
  auto it = st.tmc.find(*key & 0x1FFFFFu);
  if (it == st.tmc.end()) return -1;
  *state_out = it->second;
  return 0;
}

int sdb_tmc_set_state(uint32_t key, uint16_t value) {
  State& st = state();
  region();
  std::lock_guard<std::mutex> g(st.mtx);
  // A value of 0 removes the entry, after which a lookup returns -1 rather than a state of 0.
  if (value)
    st.tmc[key & 0x1FFFFFu] = value;
  else
    st.tmc.erase(key & 0x1FFFFFu);
  return 0;
}

// POI meshes.

int sdb_poimsh_get_idlist(const GeoRect_t* rect, SdbList_t* list) {
  if (!rect || !list || !list->push_back) return -1;
  if (rect->min_lon == 0 && rect->min_lat == 0 && rect->max_lon == 0 && rect->max_lat == 0) return -1;
  if (rect->min_lon > rect->max_lon || rect->min_lat > rect->max_lat) return -1;
  auto r = region();
  // The offset makes the dividend non-negative for valid positions, so the division rounds down on
  // both sides of zero. With kUnitsPerDegree a multiple of 32, longitude -1 falls in cell -1,
  // where plain division would give 0.
  int64_t x0 = ((int64_t)rect->min_lon + 180LL * sdb::kUnitsPerDegree) / kPoiCell - 180 * 32;
  int64_t x1 = ((int64_t)rect->max_lon + 180LL * sdb::kUnitsPerDegree) / kPoiCell - 180 * 32;
  int64_t y0 = ((int64_t)rect->min_lat + 90LL * sdb::kUnitsPerDegree) / kPoiCell - 90 * 32;
  int64_t y1 = ((int64_t)rect->max_lat + 90LL * sdb::kUnitsPerDegree) / kPoiCell - 90 * 32;
  // A 64 x 64 cell view is 4096 and still uses the grid; 65 x 64 is 4160 and takes the walk.
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) {
    // Far views: walk the meshes the region has instead of the grid.
    for (auto& kv : r->poi_meshes) {
      int16_t x = (int16_t)(kv.first >> 16), y = (int16_t)(kv.first & 0xFFFF);
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      SdbPoiMeshId_t id = {x, y, 0, {0, 0, 0, 0}};
      list->push_back(list->container, &id);
    }
    return 0;
  }
  for (int64_t x = x0; x <= x1; ++x)
    for (int64_t y = y0; y <= y1; ++y) {
      // Negative cells are narrowed to 16 bits so that the sign does not spill into the other
      // half: x = -1, y = 5 gives 0xFFFF0005.
      uint64_t key = ((uint64_t)(uint16_t)(int16_t)x << 16) | (uint16_t)(int16_t)y;
      if (!r->poi_meshes.count(key)) continue;
      SdbPoiMeshId_t id = {(int16_t)x, (int16_t)y, 0, {0, 0, 0, 0}};
      list->push_back(list->container, &id);
    }
  return 0;
}

int sdb_poimsh_get_data(const SdbPoiMeshId_t* id, SdbPoiMeshIter_t* iter) {
  if (!id || !iter) return -1;
  auto r = region();
  if (id->level != 0) return -1;
  uint64_t key = ((uint64_t)(uint16_t)id->x << 16) | (uint16_t)id->y;
  auto it = r->poi_meshes.find(key);
  if (it == r->poi_meshes.end()) return -1;
  auto recs = std::make_shared<std::vector<PoiRec>>();
  // Decoded before the lock is taken and before iter is touched, so a corrupt mesh leaves iter as
  // it was.
  if (!decode_pois(it->second, recs.get())) return -1;
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  memset(iter, 0, sizeof *iter);
  iter->id = *id;
  iter->handle = st.next_handle++;
  // Skips 0 on wrap-around, because a released iterator carries handle 0 and must not match a live
  // entry.
  if (st.next_handle == 0) st.next_handle = 1;
  iter->count = (uint32_t)recs->size();
  st.poi_iters[iter->handle] = recs;
  return 0;
}

int sdb_poimsh_release_data(SdbPoiMeshIter_t* iter) {
  if (!iter) return -1;
  State& st = state();
  std::lock_guard<std::mutex> g(st.mtx);
  st.poi_iters.erase(iter->handle);
  iter->handle = 0;
  iter->count = 0;
  return 0;
}

int sdb_poimsh_travel(const SdbPoiMeshIter_t* iter, const GeoRect_t* rect, SdbPoiTravelCb_t cb, void* ctx) {
  if (!iter || !rect || !cb) return -1;
  std::shared_ptr<std::vector<PoiRec>> recs;
  {
    State& st = state();
    std::lock_guard<std::mutex> g(st.mtx);
    auto it = st.poi_iters.find(iter->handle);
    if (it == st.poi_iters.end()) return -1;
    // The shared pointer lets the loop run without the lock, so cb may call other functions here,
    // even release this iterator's handle.
    recs = it->second;
  }
  for (size_t i = 0; i < recs->size(); ++i) {
    const PoiRec& p = (*recs)[i];
    if (p.pos.lon < rect->min_lon || p.pos.lon > rect->max_lon || p.pos.lat < rect->min_lat ||
        p.pos.lat > rect->max_lat)
      continue;
    SdbPoiId_t pid;
    // The identifier combines type and position in the mesh: type 0x0812 at index 2 gives
    // 0x00020812. The index counts all records, including those outside rect, so it does not
    // depend on the view.
    pid.words[0] = (uint32_t)p.type | ((uint32_t)(i & 0xFFFF) << 16);
    pid.words[1] = ((uint32_t)(uint16_t)iter->id.x << 16) | (uint16_t)iter->id.y;
    cb(ctx, &pid, &p.pos);
  }
  return 0;
}

// Resources: lent as a copy, released with free.

int sdb_pdata_get_res(const BdbResId_t* id, void** data, int32_t* length) {
  if (!id || !data) return -1;
  auto r = region();
  auto it = r->resources.find(*id);
  if (it == r->resources.end()) return -1;
  // Icon and sky resources come from the store file: one whose header does
  // not match its length or format, or that has no pixels, is treated as
  // absent.
  uint32_t kind = *id >> 24;
  if (kind == BDB_RES_POI_ICON || kind == BDB_RES_MAP_ICON) {
    const std::string& d = it->second;
    if (d.size() < sizeof(BdbResIcon_t)) return -1;
    BdbResIcon_t h;
    memcpy(&h, d.data(), sizeof h);
    size_t bpp = h.format == SDB_ICON_FORMAT_A8_RGB565 ? 3 : (h.format == SDB_ICON_FORMAT_BGRA ? 4 : 0);
    // A 28 x 28 icon at 3 bytes per pixel must have exactly 2352 bytes after the header. Widening
    // to size_t first keeps the product from overflowing int.
    if (bpp == 0 || h.width == 0 || h.height == 0 || d.size() != sizeof h + (size_t)h.width * h.height * bpp)
      return -1;
  }
  void* p = malloc(it->second.size() ? it->second.size() : 1);
  if (!p) return -1;
  memcpy(p, it->second.data(), it->second.size());
  *data = p;
  if (length) *length = (int32_t)it->second.size();
  return 0;
}

int sdb_pdata_release_res(void** data) {
  if (!data) return -1;
  free(*data);
  *data = nullptr;
  return 0;
}

// Road links.

int SDB_GetShapeNodeList(const LinkId_t* link, SdbList_t* list) {
  if (!list || !list->push_back) return -1;
  return with_link(link,
                   [&](const SdbRDRec_t&, const GeoLocation_t* pts, uint32_t n) {
                     // Runs under the link cache lock, so push_back must not call a link function.
                     for (uint32_t i = 0; i < n; ++i) list->push_back(list->container, &pts[i]);
                   })
             ? 0
             : -1;
}

int SDB_GetLink(const LinkId_t* link, SdbLink_t* record) {
  if (!record) return -1;
  return with_link(link,
                   [&](const SdbRDRec_t& rec, const GeoLocation_t* pts, uint32_t n) {
                     memset(record, 0, sizeof *record);
                     record->id = *link;
                     double len = 0;
                     // Written as i + 1 < n because n - 1 would wrap for an empty shape; with
                     // fewer than two points the length stays 0. The sum is rounded once at the
                     // end, so 20.8 becomes 21.
                     for (uint32_t i = 0; i + 1 < n; ++i) len += sdb_calc_distance(&pts[i], &pts[i + 1]);
                     record->length = (uint32_t)(len + 0.5);
                     record->road_class = rec.road_class;
                     record->flags = rec.flags;
                     record->point_count = (uint16_t)n;
                   })
             ? 0
             : -1;
}

uint32_t SDB_Link_GetLength(const SdbLink_t* record) { return record ? record->length : 0; }

// Charging piles.

int sdb_get_charging_pile_list_by_mesh(const SdbMeshId_t* mesh, int32_t kind, SdbList_t* list) {
  (void)kind;
  if (!mesh || !list || !list->push_back) return -1;
  auto r = region();
  for (const sdb::Pile& p : r->piles) {
    SdbMeshId_t m;
    // The pile's mesh is worked out at the level asked for, so the same pile can be found from
    // meshes of different levels. A position that yields no mesh is skipped.
    if (sdb_get_mesh_id((int)mesh->level, &p.pos, &m) != 0) continue;
    if (sdb::mesh_key(m) != sdb::mesh_key(*mesh)) continue;
    SdbChangingPileSpl_t s = {p.id, p.kind, p.pos.lon, p.pos.lat};
    list->push_back(list->container, &s);
  }
  return 0;
}

int sdb_get_charging_pile_detail(uint32_t id, SdbChargingPileDetail_t* detail) {
  if (!detail) return -1;
  auto r = region();
  for (const sdb::Pile& p : r->piles) {
    if (p.id != id) continue;
    memset(detail, 0, sizeof *detail);
    detail->id = p.id;
    detail->kind = p.kind;
    detail->lon = p.pos.lon;
    detail->lat = p.pos.lat;
    // The limit leaves the last byte of the name as the zero set by the memset, so the text stays
    // terminated.
    std::string n = sdb::gbk_cut(sdb::to_gbk(p.name), sizeof detail->name - 1);
    memcpy(detail->name, n.data(), n.size());
    detail->fast = p.fast;
    detail->slow = p.slow;
    return 0;
  }
  return -1;
}

}  // extern "C"
