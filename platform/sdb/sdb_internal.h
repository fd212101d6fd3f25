// Internal interfaces of the map database library (not for the engine).
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/sdb/sdb.h"

namespace sdb {

constexpr int64_t kUnitsPerDegree = 3600LL * 2560LL;
// Columns and rows of a mesh id list are each capped at this many.
constexpr int kMeshListCapSide = 64;

// The Web-Mercator zoom of a scale step, and of the first step of a level.
float step_zoom(int step);
float level_zoom(int level);
int32_t mesh_size(int level);
// World pixels (tile number x 256) at a zoom, not rounded.
double world_px_x(double zoom, int32_t lon);
double world_px_y(double zoom, int32_t lat);
// World pixels per world width at a zoom (256 * 2^zoom), and the same
// conversions for a caller that keeps it: no pow per point.
double world_px_scale(double zoom);
double world_px_x_at(double scale, int32_t lon);
double world_px_y_at(double scale, int32_t lat);

bool mesh_of(int level, int32_t lon, int32_t lat, int64_t* col, int64_t* row);
// The position level-0 ids are resolved near (see sdb_get_mesh_id): moved
// to a position, and saved and restored whole (0: not set).
void focus_at(int32_t lon, int32_t lat);
uint64_t focus_word();
void set_focus_word(uint64_t w);
SdbMeshId_t make_mesh_id(int level, int64_t col, int64_t row);
bool mesh_rect(const SdbMeshId_t& id, GeoRect_t* rect);
uint32_t mesh_raw(const SdbMeshId_t& id);
SdbMeshId_t mesh_from_raw(uint32_t v);
// The mesh id without its sub-index, as a key.
inline uint32_t mesh_key(const SdbMeshId_t& id) { return mesh_raw(id) & ~0x38u; }

// Opens path for reading when it is a regular file (a symbolic link to one
// is fine): opened without blocking and checked with fstat, so a FIFO, a
// directory or a device is refused at once. The descriptor (blocking
// again), or -1 with errno set and the reason in *why ("not a regular file
// (a FIFO)", or the system's message; *not_regular tells the two apart).
int open_regular(const std::string& path, std::string* why, bool* not_regular = nullptr);
// "a FIFO", "a directory", ... for a file mode.
const char* file_kind(unsigned mode);

// The data directory in use, copied under the database's lock.
std::string data_dir();
// The extent of the open region.
void region_range(GeoRect_t* rect);
// The id of a charging pile within max_m metres of a position.
bool pile_near(const GeoLocation_t& pos, uint32_t max_m, uint32_t* id);
struct RegionData;
// The open region (read on first use); a holder keeps it as it is.
std::shared_ptr<const RegionData> current_region();
// The same look-up in a region held.
bool pile_near(const RegionData& r, const GeoLocation_t& pos, uint32_t max_m, uint32_t* id);

}  // namespace sdb
