// Recording services table for the paint tests.
#include "tests/engine/view/paint_fakes.h"

#include <string.h>

namespace {

FakeServiceState g_state;

void rec(const char* name) {
  if (g_state.log && g_state.record) g_state.log->add(name);
}

int ground(glDrawParam_t* dp, glm::tvec3<float>) {
  rec("ground");
  g_state.ground_param = *dp;
  return 0;
}
int face_line(glDrawParam_t*, wd_map_list*) { return rec("face_line"), 0; }
int subway(glDrawParam_t*, wd_map_list*) { return rec("subway"), 0; }
int set_pickup_link(CMapIter*, int) { return rec("set_pickup_link"), 0; }
int road(glDrawParam_t*, wd_map_list*) { return rec("road"), 0; }
int tmc_triangle(glDrawParam_t*, wd_map_list*) { return rec("tmc_triangle"), 0; }
int course(glDrawParam_t*, wd_map_list*, wd_pick_up_info*, int traffic) {
  rec(traffic ? "course traffic" : "course");
  return 0;
}
int pickup_link(glDrawParam_t*, wd_map_list*, wd_pick_up_info*) { return rec("pickup_link"), 0; }
int course_charge(glDrawParam_t*, uint32_t* id, int count) {
  if (g_state.log && g_state.record)
    g_state.log->add("course_charge " + std::to_string(*id) + " " + std::to_string(count));
  return 0;
}
int lamp(glDrawParam_t*, wd_map_list*) { return rec("lamp"), 0; }
int exist_display_text(glDrawParam_t*, wd_map_list* a, wd_map_list* b, bgtext_pickup_info_t*) {
  rec(a == b ? "exist_display_text" : "exist_display_text (two lists)");
  return 0;
}
int new_display_text(glDrawParam_t*, wd_map_list*, wd_map_list*, bgtext_pickup_info_t* info) {
  rec("new_display_text");
  if (!g_state.text_name.empty()) {
    info->picked = 1;
    info->type = g_state.text_type;
    info->position = g_state.text_pos;
    // Fills the whole 262-byte field, terminated only at its end.
    memset(info->name, 0, sizeof info->name);
    strncpy(info->name, g_state.text_name.c_str(), sizeof info->name - 1);
  }
  return 0;
}
int get_road_name(char* name) {
  rec("get_road_name");
  // Copies 65 bytes, as the layer does, terminated or not.
  memset(name, 0, 65);
  memcpy(name, g_state.road_name.c_str(), g_state.road_name.size() < 65 ? g_state.road_name.size() : 65);
  return 0;
}
int poi(glDrawParam_t*, wd_poi_list*, poi_pickup_info_t* info) {
  rec("poi");
  if (g_state.poi_picked) {
    info->picked = 1;
    info->id.words[0] = 77;
    info->id.words[1] = 78;
    info->position = {111, 222};
    info->distance = 33;
  }
  return 0;
}
int building(glDrawParam_t*) { return rec("building"), 0; }
int charge(glDrawParam_t*, wd_pile_list*, wd_pickup_charge_info_t* info) {
  rec("charge");
  int i = g_state.charge_index - 1;
  if (i >= 0 && i < static_cast<int>(g_state.charge_results.size())) *info = g_state.charge_results[i];
  return 0;
}
int mark(glDrawParam_t*) { return rec("mark"), 0; }
int way_point(glDrawParam_t*) { return rec("way_point"), 0; }
int guide_point(glDrawParam_t*) { return rec("guide_point"), 0; }
int tour_point(glDrawParam_t*) { return rec("tour_point"), 0; }
int common_point(glDrawParam_t*) { return rec("common_point"), 0; }
int eeye(glDrawParam_t*) { return rec("eeye"), 0; }
int user_eeye(glDrawParam_t*) { return rec("user_eeye"), 0; }
int avoid_area(glDrawParam_t*) { return rec("avoid_area"), 0; }
int search_point(glDrawParam_t*, wd_search_point_t*, bool& hit) {
  rec("search_point");
  hit = g_state.search_hit;
  return 0;
}
int guide_line(glDrawParam_t*) { return rec("guide_line"), 0; }
int moving_line(glDrawParam_t*) { return rec("moving_line"), 0; }
int moving_point(glDrawParam_t*) { return rec("moving_point"), 0; }
int car(glDrawParam_t*) { return rec("car"), 0; }
int distance_text(glDrawParam_t*) { return rec("distance_text"), 0; }
int special_link(glDrawParam_t*) { return rec("special_link"), 0; }
int texture_rebind() { return rec("texture_rebind"), 0; }
int common_font_init() { return rec("common_font_init"), 0; }
int sky_bmp_init() { return rec("sky_bmp_init"), 0; }
int distance_font_init() { return rec("distance_font_init"), 0; }
void lock_theme() {
  rec("lock_theme");
  if (g_state.on_lock_theme) g_state.on_lock_theme();
}
void unlock_theme() { rec("unlock_theme"); }
void lock_font_theme() { rec("lock_font_theme"); }
void unlock_font_theme() { rec("unlock_font_theme"); }
void background_colour(uint8_t c[4]) { memcpy(c, g_state.background, 4); }
void face_colour(int, uint8_t c[4]) { memcpy(c, g_state.face0, 4); }
void stance_clear(int w, int h) {
  if (g_state.log && g_state.record)
    g_state.log->add("stance_clear " + std::to_string(w) + "x" + std::to_string(h));
}
int get_mesh_id_list(int level, const GeoRect_t*, uint32_t* first, uint16_t* nx, uint16_t* ny) {
  if (level != 2 || g_state.mesh_rows == 0) return -1;
  *first = g_state.first_mesh;
  *nx = static_cast<uint16_t>(g_state.mesh_cols);
  *ny = static_cast<uint16_t>(g_state.mesh_rows);
  return 0;
}
// Scale steps per level for the tests: 0: 0-2, 1: 3-4, 2: 5-7, 3: 8-9,
// 4: 10-11, 5: 12-13, 6: 14-15.
const int kFirst[7] = {0, 3, 5, 8, 10, 12, 14};
const int kLast[7] = {2, 4, 7, 9, 11, 13, 15};
int get_scale_level(int step, int* level) {
  for (int l = 0; l < 7; ++l) {
    if (step >= kFirst[l] && step <= kLast[l]) {
      *level = l;
      return 0;
    }
  }
  return -1;
}
int get_level_scale(int level, int* first, int* last) {
  if (level < 0 || level > 6) return -1;
  *first = kFirst[level];
  *last = kLast[level];
  return 0;
}
uint32_t calc_distance(const GeoLocation_t*, const GeoLocation_t*) { return 4242; }
int has_disp_poi() { return g_state.has_disp_poi; }
int charge_refer(uint32_t mesh, wd_pile_list** piles) {
  int i = g_state.charge_index++;
  if (g_state.charge_fail_every > 0 && i % g_state.charge_fail_every == g_state.charge_fail_every - 1) {
    if (g_state.log && g_state.record) g_state.log->add("charge_refer " + std::to_string(mesh) + " failed");
    return -1;
  }
  static wd_pile_list empty;
  *piles = &empty;
  if (g_state.log && g_state.record) g_state.log->add("charge_refer " + std::to_string(mesh));
  return 0;
}
int charge_release(uint32_t mesh) {
  if (g_state.log && g_state.record) g_state.log->add("charge_release " + std::to_string(mesh));
  return 0;
}
int get_course_ids(uint32_t* ids, int max) {
  int n = g_state.course_count < max ? g_state.course_count : max;
  for (int i = 0; i < n; ++i) ids[i] = 100 + i;
  return n;
}

wd_paint_services make_table() {
  wd_paint_services t = *wd_paint_default_services();
  t.ground = ground;
  t.face_line = face_line;
  t.subway = subway;
  t.set_pickup_link = set_pickup_link;
  t.road = road;
  t.tmc_triangle = tmc_triangle;
  t.course = course;
  t.pickup_link = pickup_link;
  t.course_charge = course_charge;
  t.lamp = lamp;
  t.exist_display_text = exist_display_text;
  t.new_display_text = new_display_text;
  t.get_road_name = get_road_name;
  t.poi = poi;
  t.building = building;
  t.charge = charge;
  t.mark = mark;
  t.way_point = way_point;
  t.guide_point = guide_point;
  t.tour_point = tour_point;
  t.common_point = common_point;
  t.eeye = eeye;
  t.user_eeye = user_eeye;
  t.avoid_area = avoid_area;
  t.search_point = search_point;
  t.guide_line = guide_line;
  t.moving_line = moving_line;
  t.moving_point = moving_point;
  t.car = car;
  t.distance_text = distance_text;
  t.special_link = special_link;
  t.texture_rebind = texture_rebind;
  t.common_font_init = common_font_init;
  t.sky_bmp_init = sky_bmp_init;
  t.distance_font_init = distance_font_init;
  t.lock_theme = lock_theme;
  t.unlock_theme = unlock_theme;
  t.lock_font_theme = lock_font_theme;
  t.unlock_font_theme = unlock_font_theme;
  t.background_colour = background_colour;
  t.face_colour = face_colour;
  t.stance_clear = stance_clear;
  t.get_scale_level = get_scale_level;
  t.get_level_scale = get_level_scale;
  t.get_mesh_id_list = get_mesh_id_list;
  t.calc_distance = calc_distance;
  t.has_disp_poi = has_disp_poi;
  t.charge_refer = charge_refer;
  t.charge_release = charge_release;
  t.get_course_ids = get_course_ids;
  return t;
}

const wd_paint_services g_table = make_table();

}  // namespace

FakeServiceState& fake_state() { return g_state; }
const wd_paint_services* fake_services() { return &g_table; }
