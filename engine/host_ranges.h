// The ranges of the values a host hands the view (and of the settings read
// back from the user-data store): a value outside them is refused where it
// enters, so the view and the layers never see one.
#pragma once

#include <math.h>
#include <stdint.h>

#include <worldmap/worldmap.h>
#include "ground/map_scale.h"
#include "platform/sdb/sdb_types.h"

// Map positions in 1/2560 arc-seconds: longitude within +-180 degrees,
// latitude within +-90.
constexpr int64_t kWdMaxLonUnits = 180 * kMapUnitsPerDegreeInt;
constexpr int64_t kWdMaxLatUnits = 90 * kMapUnitsPerDegreeInt;
// Tilt of the view in degrees.
constexpr double kWdMaxTilt = 60;

inline bool wd_valid_position(const GeoLocation_t& p) {
  return p.lon >= -kWdMaxLonUnits && p.lon <= kWdMaxLonUnits && p.lat >= -kWdMaxLatUnits && p.lat <= kWdMaxLatUnits;
}

// Corners on the Earth and not inverted (a single point is a rectangle).
inline bool wd_valid_rect(const GeoRect_t& r) {
  const GeoLocation_t lo = {r.min_lon, r.min_lat}, hi = {r.max_lon, r.max_lat};
  return wd_valid_position(lo) && wd_valid_position(hi) && r.min_lon <= r.max_lon && r.min_lat <= r.max_lat;
}

inline bool wd_valid_azimuth(int mode) {
  return mode == NaviMapControl_AzimuthHeadingUp || mode == NaviMapControl_AzimuthNorthUp ||
         mode == NaviMapControl_Azimuth3D;
}

inline bool wd_valid_tilt(double tilt) { return isfinite(tilt) && tilt >= 0 && tilt <= kWdMaxTilt; }

// Font styles 0 small, 1 medium, 2 large.
inline bool wd_valid_font_style(int style) { return style >= 0 && style <= 2; }

inline bool wd_valid_color_scheme(int scheme) {
  return scheme == NaviMap_MapColorDay || scheme == NaviMap_MapColorNight || scheme == NaviMap_MapColorAuto;
}

// (hour << 8) | minute of a time of day.
inline bool wd_valid_hhmm(uint16_t v) { return (v >> 8) <= 23 && (v & 0xff) <= 59; }

inline bool wd_valid_day_time(NaviMap_MapDayTime t) { return wd_valid_hhmm(t.day_start) && wd_valid_hhmm(t.night_start); }

// Scale steps of the scale table.
inline bool wd_valid_scale_step(double s) { return isfinite(s) && s >= 0 && s <= 15; }
