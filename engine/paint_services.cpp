// Default table of the paint's outward calls.
//
// Entries whose owner has no interface yet (theme colour getters, map
// database look-ups, the charging-pile loan, the stored courses) are small
// stand-ins here; each says what it answers until it is wired.
#include "engine/paint_services.h"

#include <math.h>

#include <atomic>

#include "render/gldraw.h"
#include "render/utils_atlas.h"
#include "render/wd_font_provider.h"
#include "render/wd_stance.h"
#include "render/wd_theme.h"

namespace {

// Background colour of the compiled-in day theme until the theme exposes
// its getters.
void background_colour(uint8_t rgba[4]) {
  rgba[0] = 247;
  rgba[1] = 244;
  rgba[2] = 237;
  rgba[3] = 255;
}
void face_colour(int, uint8_t rgba[4]) { background_colour(rgba); }

// Scale steps per mesh level until the map database stand-in answers:
// level 0: 0-2, 1: 3-4, 2: 5-7, 3: 8-9, 4: 10-11, 5: 12-13, 6: 14-15.
const int kLevelFirst[7] = {0, 3, 5, 8, 10, 12, 14};
const int kLevelLast[7] = {2, 4, 7, 9, 11, 13, 15};

int get_scale_level(int step, int* level) {
  if (step < 0 || step > 15 || !level) return -1;
  for (int l = 0; l < 7; ++l) {
    if (step <= kLevelLast[l]) {
      *level = l;
      return 0;
    }
  }
  return -1;
}

int get_level_scale(int level, int* first, int* last) {
  if (level < 0 || level > 6 || !first || !last) return -1;
  *first = kLevelFirst[level];
  *last = kLevelLast[level];
  return 0;
}

// No mesh ids until the map database answers.
int get_mesh_id_list(int, const GeoRect_t*, uint32_t*, uint16_t*, uint16_t*) { return -1; }

// Equirectangular distance in metres.
uint32_t calc_distance(const GeoLocation_t* a, const GeoLocation_t* b) {
  const double k = 3.141592653589793 / 180 / 3600 / 2560;
  double lat = (a->lat + double(b->lat)) * 0.5 * k;
  double dx = (double(a->lon) - b->lon) * k * cos(lat);
  double dy = (double(a->lat) - b->lat) * k;
  return static_cast<uint32_t>(sqrt(dx * dx + dy * dy) * 6371000.0);
}

int has_disp_poi() { return 1; }
// The charging-pile cache lends nothing yet.
int charge_refer(uint32_t, wd_pile_list**) { return -1; }
int charge_release(uint32_t) { return 0; }
// No stored courses until the assist store exposes them.
int get_course_ids(uint32_t*, int) { return 0; }

void lock_theme() { world_map::wd_theme::lock_theme(); }
void unlock_theme() { world_map::wd_theme::unlock_theme(); }
void lock_font_theme() { world_map::wd_font_provider::lock_font_theme(); }
void unlock_font_theme() { world_map::wd_font_provider::unlock_font_theme(); }

const wd_paint_services kDefault = {
    wd_gldraw_ground,
    wd_gldraw_face_line,
    wd_gldraw_subway,
    wd_gldraw_set_pickup_link,
    wd_gldraw_road,
    wd_gldraw_tmc_triangle,
    wd_gldraw_course,
    wd_gldraw_pickup_link,
    wd_gldraw_course_charge,
    wd_gldraw_lamp,
    wd_gldraw_exist_display_text,
    wd_gldraw_new_display_text,
    wd_gldraw_get_road_name,
    wd_gldraw_poi,
    wd_gldraw_building,
    wd_gldraw_charge,
    wd_gldraw_mark,
    wd_gldraw_way_point,
    wd_gldraw_guide_point,
    wd_gldraw_tour_point,
    wd_gldraw_common_point,
    wd_gldraw_eeye,
    wd_gldraw_user_eeye,
    wd_gldraw_avoid_area,
    wd_gldraw_search_point,
    wd_gldraw_guide_line,
    wd_gldraw_moving_line,
    wd_gldraw_moving_point,
    wd_gldraw_car,
    wd_gldraw_distance_text,
    wd_gldraw_special_link,
    wd_gldraw_textrue_resource_rebind,
    utils_common_font_init,
    utils_sky_bmp_graph_init,
    utils_distance_font_init,
    lock_theme,
    unlock_theme,
    lock_font_theme,
    unlock_font_theme,
    background_colour,
    face_colour,
    wd_stance_clear,
    get_scale_level,
    get_level_scale,
    get_mesh_id_list,
    calc_distance,
    has_disp_poi,
    charge_refer,
    charge_release,
    get_course_ids,
};

std::atomic<const wd_paint_services*> g_services{&kDefault};

}  // namespace

const wd_paint_services* wd_paint_services_get() { return g_services.load(std::memory_order_acquire); }

void wd_paint_set_services(const wd_paint_services* services) {
  g_services.store(services ? services : &kDefault, std::memory_order_release);
}

const wd_paint_services* wd_paint_default_services() { return &kDefault; }
