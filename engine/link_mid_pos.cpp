// The middle of a road link, from the map database's shape and length.
#include "engine/link_mid_pos.h"

#include <math.h>
#include <string.h>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

int wd_link_walk(const std::vector<GeoLocation_t>& points, float half,
                 uint32_t (*distance)(const GeoLocation_t*, const GeoLocation_t*), GeoLocation_t* out) {
  if (!out || !distance) return -1;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const GeoLocation_t& a = points[i];
    const GeoLocation_t& b = points[i + 1];
    const float d = static_cast<float>(distance(&a, &b));
    if (half - d > 0) {
      half -= d;
      continue;
    }
    if (!(d > 0)) {
      // Nothing left to walk on a segment of no length: this is the middle.
      *out = a;
      return 0;
    }
    const float t = half / d;
    // The offset in single precision, added to the node in whole units.
    out->lon = a.lon + static_cast<int32_t>(t * static_cast<float>(static_cast<int64_t>(b.lon) - a.lon));
    out->lat = a.lat + static_cast<int32_t>(t * static_cast<float>(static_cast<int64_t>(b.lat) - a.lat));
    return 0;
  }
  return -1;
}

int wdlib_calc_mid_pos(const LinkId_t* link, std::vector<GeoLocation_t>& points, GeoLocation_t* out) {
  if (!link || !out) return -1;
  SdbList_t list = sdb_list_over(&points);
  if (SDB_GetShapeNodeList(link, &list) != 0) return -1;
  SdbLink_t record;
  memset(&record, 0, sizeof record);
  if (SDB_GetLink(link, &record) != 0) return -1;
  const float half = static_cast<float>(SDB_Link_GetLength(&record)) / 2;
  return wd_link_walk(points, half, sdb_calc_distance, out);
}

int wd_lib_calc_link_mid_pos(const LinkId_t* link, GeoLocation_t* out) {
  std::vector<GeoLocation_t> points;
  return wdlib_calc_mid_pos(link, points, out);
}
