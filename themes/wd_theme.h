// Colour, dash and width themes for day and night, and the per-scale fill
// policy.
//
// The values are compiled-in tables (below); init_theme() lets the map
// database's theme resources replace the road colours and dash patterns, the
// background colours, the label text colours, the road-name halo and the
// route colour. Road widths, background lines and faces, the POI halo and the
// fill policy are never replaced.
//
// Day/night: switch_day_or_night() only sets the requested flag. A frame
// latches it with lock_theme() at its start and unlock_theme() at its end;
// every colour getter reads the latched flag, so a frame draws wholly in one
// theme. is_day() reads the requested flag. The flags are single bytes read
// and written without a lock from the host, timer, render and worker threads
// (relaxed atomics).
//
// Threads: init_theme() runs once at start-up before any frame; the getters
// run on the render thread and on the data provider's worker.
//
// Indexes that come from map data (road kind, line kind and sub-kind, face
// kind, scale step) are range-checked: a road step above 14 reads step 14;
// any other index outside its table gives an empty style (colour 0,0,0,0,
// pattern 0, width 0), which draws nothing.
#pragma once

#include <stdint.h>

#include <atomic>

#include <agg2/agg_color_rgba.h>

namespace world_map {

// The result of the road and line getters. A width of 0 or below draws
// nothing; callers read it sign-extended.
struct wd_theme_style_t {
  agg::rgba8 color;
  uint16_t pattern;  // 0xFFFF solid; bit 15 first (see the dash generator)
  int8_t width;      // pixels
};

#pragma pack(push, 1)
// One road kind; also the byte layout of the road theme resources
// (little-endian, 42 bytes).
struct wd_link_theme_t {
  agg::rgba8 edge_color;
  agg::rgba8 fill_color;
  uint16_t edge_pattern;
  uint16_t fill_pattern;
  uint8_t width[15][2];  // {edge, fill} per scale step; carried, not read (theme_width is)
};
#pragma pack(pop)

// One background-line sub-kind: index 0 the main stroke, 1 a second stroke
// (a single-stroke entry has colour 0,0,0,0, pattern 0 and width 0 there).
struct wd_line_theme_t {
  agg::rgba8 color[2];
  uint16_t pattern[2];
  uint8_t width[2];
};

// Which kinds exist at a scale step: bit k of a mask is kind k.
struct wd_map_fill_policy_t {
  uint32_t face_mask;
  uint32_t line_mask;
  uint32_t road_mask;
};

// A route pattern record (legacy; nothing in the engine draws with it).
struct wd_cus_pattern_t {
  agg::rgba8 color[3];
  uint8_t width[3];
  int32_t count;
};

// An interrupt check: func(user) non-zero means interrupted.
struct wd_interrupt_t {
  void* user;
  int (*func)(void* user);
};

enum {
  WD_ROAD_KIND_COUNT = 13,
  WD_THEME_STEP_COUNT = 15,  // rows of theme_width: scale steps 0..14
  WD_LINE_KIND_FIRST = 8,
  WD_LINE_KIND_LAST = 26,
  WD_LINE_SUB_COUNT = 7,
  WD_FACE_KIND_COUNT = 7,
  WD_SCALE_STEP_COUNT = 16,
};

// Theme state (process-wide, no lock).
extern std::atomic<uint8_t> g_is_day;       // requested: 1 day, 0 night
extern std::atomic<uint8_t> g_lock_is_day;  // latched for the frame
extern std::atomic<uint8_t> g_is_user_EEye_enable;
extern std::atomic<int> g_car_style;
extern uint8_t g_is_course_theme_changed;  // nothing sets it

// Tables.
extern wd_link_theme_t link_theme[WD_ROAD_KIND_COUNT];
extern wd_link_theme_t link_night_theme[WD_ROAD_KIND_COUNT];
extern int theme_width[WD_THEME_STEP_COUNT][WD_ROAD_KIND_COUNT];
extern wd_line_theme_t bgline_sea_day[7], bgline_sea_night[7];
extern wd_line_theme_t bgline_river_day[7], bgline_river_night[7];
extern wd_line_theme_t bgline_green_day[7], bgline_green_night[7];
extern wd_line_theme_t bgline_square_day[7], bgline_square_night[7];
extern wd_line_theme_t bgline_zone_country_day[7], bgline_zone_country_night[7];
extern wd_line_theme_t bgline_city_day[7], bgline_city_night[7];
extern wd_line_theme_t bgline_zone_special_day[7], bgline_zone_special_night[7];
extern wd_line_theme_t bgline_province_day[7], bgline_province_night[7];
extern wd_line_theme_t bgline_seaboard_day[7], bgline_seaboard_night[7];
extern wd_line_theme_t bgline_national_day[7], bgline_national_night[7];
extern wd_line_theme_t bgline_none_day[7], bgline_none_night[7];
extern wd_line_theme_t bgline_pedestraian_day[7], bgline_pedestraian_night[7];
extern wd_line_theme_t bgline_railway_day[7], bgline_railway_night[7];
extern wd_line_theme_t bgline_highway_day[7], bgline_highway_night[7];
extern wd_line_theme_t bgline_urbnae_highway_day[7], bgline_urbnae_highway_night[7];
extern wd_line_theme_t bgline_road_national_day[7], bgline_road_national_night[7];
extern wd_line_theme_t bgline_road_province_day[7], bgline_road_province_night[7];
extern wd_line_theme_t bgline_city_main_trunk_day[7], bgline_city_main_trunk_night[7];
// Line kinds 8..26 (kinds 18 and 19 share the "none" tables).
extern wd_line_theme_t* const bg_line_themes_day[19];
extern wd_line_theme_t* const bg_line_themes_night[19];
extern agg::rgba8 bg_face_theme[WD_FACE_KIND_COUNT];
extern agg::rgba8 bg_face_night_theme[WD_FACE_KIND_COUNT];
// Pairs: [0] day, [1] night.
extern agg::rgba8 background_color[2];
extern agg::rgba8 road_font_color[2];
extern agg::rgba8 poi_font_color[2];
extern agg::rgba8 poi_shadow_font_color[2];
extern agg::rgba8 district_font_color[2];
extern agg::rgba8 road_edge_font_color[2];
extern agg::rgba8 course_color[2];
extern const wd_map_fill_policy_t map_fill_open_policy[WD_SCALE_STEP_COUNT];
// Legacy tables, read only by getters nothing in the engine calls.
extern wd_line_theme_t bg_line_theme[21];  // line kinds 8..28
extern wd_line_theme_t bg_line_night_theme[21];
extern const wd_cus_pattern_t cus_pattern[5];
extern const uint32_t map_draw_open_policys[WD_SCALE_STEP_COUNT][5];
extern const uint32_t map_draw_scroll_policys[WD_SCALE_STEP_COUNT][5];

class wd_theme {
 public:
  wd_theme() {}

  // Road kind 0..12, scale step 0..15 (15 reads row 14), layer 0 edge / 1
  // fill. The fill layer is 2 pixels narrower than the edge (so -2 at step
  // 0). Kind 9's fill colour is fixed (115,153,217 by day, 22,44,80 by
  // night) whatever the table or a resource holds.
  static wd_theme_style_t get_road_theme(int kind, int step, int layer);
  // Line kind 8..26, sub-kind 0..6, stroke 0 or 1.
  static wd_theme_style_t get_line_theme(int kind, int sub_kind, int stroke);
  // Legacy: line kind 8..28 from bg_line_theme / bg_line_night_theme.
  static wd_theme_style_t get_line_theme(int kind, int stroke);
  static agg::rgba8 get_face_theme(int kind);
  static agg::rgba8 get_back_ground_theme();
  // Null outputs are skipped.
  static void get_poi_font_color_theme(agg::rgba8* text, agg::rgba8* halo);
  static void get_road_font_color_theme(agg::rgba8* text, agg::rgba8* halo);
  static void get_district_font_color_theme(agg::rgba8* text);
  static agg::rgba8 get_road_edge_font_theme();
  static agg::rgba8 get_course_theme();
  // Index above 4 gives 4, below 0 gives 0.
  static const wd_cus_pattern_t* get_cus_theme(int index);

  // Sets the requested flag (non-zero day); returns the stored flag.
  static int switch_day_or_night(int day);
  static int is_day();
  static int theme_is_day();
  // Both copy the requested flag into the latched one.
  static void lock_theme();
  static void unlock_theme();
  // Loads the map database's theme resources over the tables (see above).
  // Returns the map database's result for the last resource (0x04000013).
  static int init_theme();
  static void modify_theme() {}
  static void uninit_theme() {}
  static int is_course_theme_changed();

  static int car_style(int style);
  static int car_style();
  static bool is_user_EEye_enable();
  static void set_user_EEye_enable(bool enable);
};

// The fill policy of a scale step (clamped to 0..15).
const wd_map_fill_policy_t* wd_get_map_fill_policy(int step);
// Five masks of a scale step (clamped): the moving table or the open one.
const uint32_t* wd_get_map_draw_policy(bool moving, int step);
// 1 when rec and its function exist and the function returns non-zero.
int wd_drawable_check_is_interrupted(const wd_interrupt_t* rec);
int wd_theme_fixed_mem_size();
int wd_drawable_fixed_mem_size();

}  // namespace world_map
