// Where the open map database's map range lies.
#pragma once

#include <stdint.h>

#include "platform/sdb/sdb.h"

namespace test_support {

// The middle of the map range.
inline GeoLocation_t map_range_centre() {
  GeoRect_t r;
  sdb_get_map_range(&r);
  return GeoLocation_t{(int32_t)(((int64_t)r.min_lon + r.max_lon) / 2), (int32_t)(((int64_t)r.min_lat + r.max_lat) / 2)};
}

}  // namespace test_support
