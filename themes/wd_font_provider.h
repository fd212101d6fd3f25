// Font themes: how each label class looks (map database fontset and pixel
// size, alignment, halo, characters per line, text and halo colours of the
// day/night theme). Sizes come in three font styles (0 small, 1 medium,
// 2 large); the requested style is process-wide and unlocked, and every
// getter reads the style latched for the frame (lock_font_theme at the
// frame's start, unlock_font_theme at its end).
//
// wd_font_theme_init runs once per process (the first view controller):
// it takes the face names and sizes of the setting and matches every size
// record to a fontset of the map database, whose real pixel size then
// replaces the requested one.
#pragma once

#include <stdint.h>

#include <agg2/agg_color_rgba.h>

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

enum { WD_FONT_NAME_SIZE = 32, WD_ROAD_FONT_KINDS = 13 };

// A label's font settings.
struct wd_font_theme {
  int size;         // pixel size, also the line step of wrapped text
  int fontset;      // the map database's fontset
  int h_align;      // 0 anchor at the left end, 1 centred, 2 at the right end
  int v_align;      // 0 anchor at the top, 1 centred, 2 at the bottom
  int orientation;  // always 0
  uint8_t halo;     // 1 draws a halo
  int halo_style;   // 0, 1 or 2
  int max_chars;    // per line; a longer text wraps into two lines
  agg::rgba8 color;
  agg::rgba8 halo_color;
};

// A size record: face name (one of the four below), size, fontset.
struct wd_font_size_no_t {
  const char* name;
  int size;
  int fontset;
};

extern char road_font_name[WD_FONT_NAME_SIZE];
extern char poi_font_name[WD_FONT_NAME_SIZE];
extern char district_font_name[WD_FONT_NAME_SIZE];
extern char road_no_font_name[WD_FONT_NAME_SIZE];

extern wd_font_size_no_t wd_road_kind_theme_style0[WD_ROAD_FONT_KINDS];
extern wd_font_size_no_t wd_road_kind_theme_style1[WD_ROAD_FONT_KINDS];
extern wd_font_size_no_t wd_road_kind_theme_style2[WD_ROAD_FONT_KINDS];
extern wd_font_size_no_t wd_poi_font_theme_style0, wd_poi_font_theme_style1, wd_poi_font_theme_style2;
extern wd_font_size_no_t wd_district_font_theme_style0, wd_district_font_theme_style1,
    wd_district_font_theme_style2;
extern wd_font_size_no_t wd_distance_text_theme;
extern wd_font_size_no_t wd_font_no_min_theme, wd_font_no_max_theme;
extern wd_font_size_no_t wd_font_14_theme, wd_font_16_theme, wd_font_18_theme, wd_font_20_theme;

extern int g_style;       // requested font style
extern int g_lock_style;  // latched style the frame draws with

class wd_font_provider {
 public:
  wd_font_provider() {}
  ~wd_font_provider() {}

  // Road names of a road kind (0 to 12). A latched style outside 0 to 2, or
  // a kind outside 0 to 12, leaves size and fontset as the caller set them.
  static void get_road_font_theme(int kind, wd_font_theme* theme);
  static void get_poi_font_theme(wd_font_theme* theme);  // POIs and background texts
  static void get_district_font_theme(wd_font_theme* theme);
  static void get_distance_text_font_theme(wd_font_theme* theme);
  static void get_font_no_min_theme(wd_font_theme* theme);  // small road numbers
  static void get_font_no_max_theme(wd_font_theme* theme);  // large road numbers
  static void get_font_14_theme(wd_font_theme* theme);
  static void get_font_16_theme(wd_font_theme* theme);
  static void get_font_18_theme(wd_font_theme* theme);
  static void get_font_msya_18_theme(wd_font_theme* theme);
  static void get_font_20_theme(wd_font_theme* theme);
  static void get_font_26_theme(wd_font_theme* theme);

  // Requests a style (0, 1 or 2) for the next latch; returns it.
  static int set_font_style(int style);
  // Both copy the requested style into the latched one.
  static void lock_font_theme();
  static void unlock_font_theme();
};

// Takes the setting's names and sizes (null keeps the built-in ones) and
// matches every size record; 0.
int wd_font_theme_init(wd_font_setting* setting);
// Matches count records to fontsets and takes their real sizes; 0.
int wd_font_theme_font_set_init(wd_font_size_no_t* table, int count);
int wd_font_theme_uninit();
int wd_font_theme_fixed_mem_size();

}  // namespace world_map
