// Scale steps and mesh levels, the mesh grid, distances and segment tests.
#include <math.h>
#include <string.h>

#include <atomic>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace {

// The first and last scale step of each level: at most three consecutive
// steps per level, and no level spans the zoom gap between steps 5 and 6.
const int kLevelSteps[SDB_LEVEL_COUNT][2] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 8}, {9, 11}, {12, 13}, {14, 15},
};

// Mesh size of each level in 1/2560 arc-second. Sized so that a mesh spans
// at most 11 651 pixels of width at the zoom of the level's first step,
// which keeps every model position of a block (mesh height grows with
// 1 / cos(latitude)) within 16 bits up to the latitude limit below.
const int32_t kMeshSize[SDB_LEVEL_COUNT] = {
    144000,           // 1/64 degree (zoom 20)
    576000,           // 1/16 degree (zoom 18)
    2304000,          // 1/4 degree (zoom 16)
    9216000,          // 1 degree (zoom 13.5)
    46080000,         // 5 degrees (zoom 10.5)
    414720000,        // 45 degrees (zoom 7.5)
    1658880000,       // 180 degrees (zoom 5.5)
};

const int64_t kLon180 = 180LL * sdb::kUnitsPerDegree;
const int64_t kLat90 = 90LL * sdb::kUnitsPerDegree;

// Column and row counts of the whole-world grid of a level.
int64_t world_cols(int level) { return (2 * kLon180 + kMeshSize[level] - 1) / kMeshSize[level]; }
int64_t world_rows(int level) { return (2 * kLat90 + kMeshSize[level] - 1) / kMeshSize[level]; }

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The 13-bit index fields wrap; at level 0 the world has more columns and
// rows than 13 bits hold, so an index names several meshes. The one meant
// is the one nearest the centre of the open region.
int64_t unwrap_index(int64_t idx13, int64_t centre_idx) {
  int64_t k = floor_div(centre_idx - idx13 + 4096, 8192);
  return idx13 + k * 8192;
}

double to_rad(int32_t v) { return (double)v / sdb::kUnitsPerDegree * M_PI / 180.0; }

// The position of the latest mesh look-up: the area the engine works on.
// Level-0 ids are resolved near it (near the region's centre before any).
std::atomic<uint64_t> g_focus{0};

void set_focus(int32_t lon, int32_t lat) {
  // The latitude's sign bit is flipped so that no position stores as 0 (unset).
  g_focus.store(((uint64_t)(uint32_t)lon << 32) | ((uint32_t)lat ^ 0x80000000u), std::memory_order_relaxed);
}

}  // namespace

namespace sdb {

float step_zoom(int step) {
  static const float kZoom[BDB_SCALE_COUNT] = {20.0f, 19.0f, 18.0f, 17.0f, 16.0f, 15.0f, 13.5f, 12.5f,
                                              11.5f, 10.5f, 9.5f,  8.5f,  7.5f,  6.5f,  5.5f,  4.5f};
  if (step < 0) step = 0;
  if (step >= BDB_SCALE_COUNT) step = BDB_SCALE_COUNT - 1;
  return kZoom[step];
}

float level_zoom(int level) { return step_zoom(kLevelSteps[level][0]); }

uint64_t focus_word() { return g_focus.load(std::memory_order_relaxed); }
void set_focus_word(uint64_t w) { g_focus.store(w, std::memory_order_relaxed); }
void focus_at(int32_t lon, int32_t lat) { set_focus(lon, lat); }

int32_t mesh_size(int level) { return kMeshSize[level]; }

double world_px_scale(double zoom) { return pow(2.0, zoom) * 256.0; }

double world_px_x_at(double scale, int32_t lon) {
  double deg = (double)lon / kUnitsPerDegree;
  return (deg + 180.0) / 360.0 * scale;
}

double world_px_y_at(double scale, int32_t lat) {
  double deg = (double)lat / kUnitsPerDegree;
  if (deg > 85.0511) deg = 85.0511;
  if (deg < -85.0511) deg = -85.0511;
  double r = deg * M_PI / 180.0;
  double l = log(tan(r) + 1.0 / cos(r));
  return (1.0 - l / M_PI) * 0.5 * scale;
}

double world_px_x(double zoom, int32_t lon) { return world_px_x_at(world_px_scale(zoom), lon); }

double world_px_y(double zoom, int32_t lat) { return world_px_y_at(world_px_scale(zoom), lat); }

bool mesh_of(int level, int32_t lon, int32_t lat, int64_t* col, int64_t* row) {
  if (level < 0 || level >= SDB_LEVEL_COUNT) return false;
  if (lon < -kLon180 || lon > kLon180 || lat < -kLat90 || lat > kLat90) return false;
  int64_t c = ((int64_t)lon + kLon180) / kMeshSize[level];
  int64_t r = ((int64_t)lat + kLat90) / kMeshSize[level];
  if (c >= world_cols(level)) c = world_cols(level) - 1;
  if (r >= world_rows(level)) r = world_rows(level) - 1;
  *col = c;
  *row = r;
  return true;
}

SdbMeshId_t make_mesh_id(int level, int64_t col, int64_t row) {
  SdbMeshId_t id;
  id.level = (uint32_t)level;
  id.sub = 0;
  id.x = (uint32_t)(col & 0x1FFF);
  id.y = (uint32_t)(row & 0x1FFF);
  return id;
}

bool mesh_rect(const SdbMeshId_t& id, GeoRect_t* rect) {
  int level = (int)id.level;
  if (level >= SDB_LEVEL_COUNT) return false;
  int64_t cc = 0, cr = 0;
  int32_t clon, clat;
  uint64_t focus = g_focus.load(std::memory_order_relaxed);
  if (focus != 0) {
    clon = (int32_t)(uint32_t)(focus >> 32);
    clat = (int32_t)((uint32_t)focus ^ 0x80000000u);
  } else {
    GeoRect_t range;
    region_range(&range);
    clon = (int32_t)(((int64_t)range.min_lon + range.max_lon) / 2);
    clat = (int32_t)(((int64_t)range.min_lat + range.max_lat) / 2);
  }
  mesh_of(level, clon, clat, &cc, &cr);
  int64_t col = unwrap_index(id.x, cc);
  int64_t row = unwrap_index(id.y, cr);
  if (col < 0 || row < 0 || col >= world_cols(level) || row >= world_rows(level)) return false;
  int64_t minx = col * kMeshSize[level] - kLon180;
  int64_t miny = row * kMeshSize[level] - kLat90;
  int64_t maxx = minx + kMeshSize[level];
  int64_t maxy = miny + kMeshSize[level];
  if (maxx > kLon180) maxx = kLon180;
  if (maxy > kLat90) maxy = kLat90;
  rect->min_lon = (int32_t)minx;
  rect->min_lat = (int32_t)miny;
  rect->max_lon = (int32_t)maxx;
  rect->max_lat = (int32_t)maxy;
  return true;
}

uint32_t mesh_raw(const SdbMeshId_t& id) {
  uint32_t v;
  memcpy(&v, &id, 4);
  return v;
}

SdbMeshId_t mesh_from_raw(uint32_t v) {
  SdbMeshId_t id;
  memcpy(&id, &v, 4);
  return id;
}

}  // namespace sdb

extern "C" {

int sdb_get_scale_level(BDB_SCALE_en step, SDB_LEVEL_en* level) {
  if (!level) return -1;
  for (int l = 0; l < SDB_LEVEL_COUNT; ++l) {
    if (step >= kLevelSteps[l][0] && step <= kLevelSteps[l][1]) {
      *level = l;
      return 0;
    }
  }
  return -1;
}

int sdb_get_level_scale(SDB_LEVEL_en level, BDB_SCALE_en* first, BDB_SCALE_en* last) {
  if (level < 0 || level >= SDB_LEVEL_COUNT) return -1;
  if (first) *first = kLevelSteps[level][0];
  if (last) *last = kLevelSteps[level][1];
  return 0;
}

int sdb_get_mesh_id_list(SDB_LEVEL_en level, const GeoRect_t* rect, SdbMeshId_t* first, uint16_t* columns,
                         uint16_t* rows) {
  if (!rect || !first || !columns || !rows || level < 0 || level >= SDB_LEVEL_COUNT) return -1;
  if (rect->min_lon == 0 && rect->min_lat == 0 && rect->max_lon == 0 && rect->max_lat == 0) {
    *columns = 0;
    *rows = 0;
    return -1;
  }
  if (rect->min_lon > rect->max_lon || rect->min_lat > rect->max_lat) return -1;
  auto clampv = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  int32_t x0 = (int32_t)clampv(rect->min_lon, -kLon180, kLon180);
  int32_t x1 = (int32_t)clampv(rect->max_lon, -kLon180, kLon180);
  int32_t y0 = (int32_t)clampv(rect->min_lat, -kLat90, kLat90);
  int32_t y1 = (int32_t)clampv(rect->max_lat, -kLat90, kLat90);
  int64_t c0, r0, c1, r1;
  if (!sdb::mesh_of(level, x0, y0, &c0, &r0) || !sdb::mesh_of(level, x1, y1, &c1, &r1)) return -1;
  int64_t nc = c1 - c0 + 1, nr = r1 - r0 + 1;
  // A rectangle of more meshes than a view ever needs is cut to the cap,
  // keeping its south-west corner.
  if (nc > sdb::kMeshListCapSide) nc = sdb::kMeshListCapSide;
  if (nr > sdb::kMeshListCapSide) nr = sdb::kMeshListCapSide;
  *first = sdb::make_mesh_id(level, c0, r0);
  set_focus((int32_t)(((int64_t)x0 + x1) / 2), (int32_t)(((int64_t)y0 + y1) / 2));
  *columns = (uint16_t)nc;
  *rows = (uint16_t)nr;
  return 0;
}

int sdb_get_mesh_id(SDB_LEVEL_en level, const GeoLocation_t* pos, SdbMeshId_t* mesh) {
  if (!pos || !mesh) return -1;
  int64_t c, r;
  if (!sdb::mesh_of(level, pos->lon, pos->lat, &c, &r)) return -1;
  *mesh = sdb::make_mesh_id(level, c, r);
  set_focus(pos->lon, pos->lat);
  return 0;
}

int sdb_get_mesh_rect(const SdbMeshId_t* mesh, GeoRect_t* rect) {
  if (!mesh || !rect) return -1;
  return sdb::mesh_rect(*mesh, rect) ? 0 : -1;
}

int sdb_get_map_range(GeoRect_t* rect) {
  if (!rect) return -1;
  sdb::region_range(rect);
  return 0;
}

uint32_t sdb_calc_distance(const GeoLocation_t* a, const GeoLocation_t* b) {
  if (!a || !b) return 0;
  double la1 = to_rad(a->lat), la2 = to_rad(b->lat);
  double dla = la2 - la1, dlo = to_rad(b->lon) - to_rad(a->lon);
  double h = sin(dla / 2) * sin(dla / 2) + cos(la1) * cos(la2) * sin(dlo / 2) * sin(dlo / 2);
  if (h > 1.0) h = 1.0;
  double d = 2.0 * 6371008.8 * asin(sqrt(h));
  if (d > 4.0e9) d = 4.0e9;
  return (uint32_t)(d + 0.5);
}

int sdb_is_line_cross(const int a[4], const int b[4]) {
  if (!a || !b) return 0;
  auto orient = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    int64_t v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return (v > 0) - (v < 0);
  };
  auto on_seg = [](int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
    return cx >= (ax < bx ? ax : bx) && cx <= (ax > bx ? ax : bx) && cy >= (ay < by ? ay : by) &&
           cy <= (ay > by ? ay : by);
  };
  int o1 = orient(a[0], a[1], a[2], a[3], b[0], b[1]);
  int o2 = orient(a[0], a[1], a[2], a[3], b[2], b[3]);
  int o3 = orient(b[0], b[1], b[2], b[3], a[0], a[1]);
  int o4 = orient(b[0], b[1], b[2], b[3], a[2], a[3]);
  if (o1 != o2 && o3 != o4) return 1;
  if (o1 == 0 && on_seg(a[0], a[1], a[2], a[3], b[0], b[1])) return 1;
  if (o2 == 0 && on_seg(a[0], a[1], a[2], a[3], b[2], b[3])) return 1;
  if (o3 == 0 && on_seg(b[0], b[1], b[2], b[3], a[0], a[1])) return 1;
  if (o4 == 0 && on_seg(b[0], b[1], b[2], b[3], a[2], a[3])) return 1;
  return 0;
}

uint16_t sdb_get_word_linear_no(uint16_t code) {
  (void)code;
  return 0xFFFF;
}

int sdb_bg_get_3d_building_model_data(const SdbMeshBlkId_t* blk, int32_t model, void* buf, int32_t size,
                                      int32_t* length) {
  (void)blk;
  (void)model;
  (void)buf;
  (void)size;
  if (length) *length = 0;
  return -1;
}

}  // extern "C"
