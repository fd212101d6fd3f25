// Font themes of the labels. The font style (0 small, 1 medium, 2 large) is
// process-wide and unlocked: set_font_style changes the requested style and
// each frame latches it (lock_font_theme / unlock_font_theme).
#pragma once

#include <stdint.h>

// Face names and sizes the view controller hands to the font themes once per
// process: four 32-byte zero-padded GBK face names (road, POI, district, road
// number), then road, POI and district sizes for styles 0, 1, 2.
struct wd_font_setting {
  char road_font[32];
  char poi_font[32];
  char district_font[32];
  char roadno_font[32];
  uint8_t road_size[3];
  uint8_t poi_size[3];
  uint8_t district_size[3];
};
static_assert(sizeof(wd_font_setting) == 137, "wd_font_setting is 137 bytes");

namespace world_map {

extern int g_style;       // requested font style
extern int g_lock_style;  // latched style the frame draws with

class wd_font_provider {
 public:
  wd_font_provider() {}
  ~wd_font_provider() {}

  static int set_font_style(int style);
  // Both copy the requested style into the latched one.
  static void lock_font_theme();
  static void unlock_font_theme();
};

// Builds the label font records from the setting (null: keep the defaults).
int wd_font_theme_init(wd_font_setting* setting);

}  // namespace world_map
