// Recording services table for the paint tests.
#include "tests/engine/view/paint_fakes.h"

#include <string.h>

namespace {

// Stands in for the layer draws and paint services, logging calls and answering from canned
// results. Everything goes through this one global state: a test sets results and a log through
// fake_state(), hands out fake_passes() and fake_services(), then reads the log. The rows and the
// services table both start as copies of the defaults, with entries replaced. The state outlives a
// single test, and charge_index only grows here, so a test that counts on it must reset it first.
FakeServiceState g_state;

// Without a log, or with record off, nothing is logged, but the fakes still fill in their results.
void rec(const char* name) {
  if (g_state.log && g_state.record) g_state.log->add(name);
}

// ---- fake rows: a record of each layer call, with the rows' own bookkeeping --------

#define WD_FAKE_ROW(n) \
  void n(const wd_frame&, wd_frame_picks*) { rec(#n); }
// The macro argument is both the function name and, through #n, the logged text, so the two cannot
// drift apart.
WD_FAKE_ROW(face_line)
WD_FAKE_ROW(subway)
WD_FAKE_ROW(set_pickup_link)
WD_FAKE_ROW(road)
WD_FAKE_ROW(tmc_triangle)
WD_FAKE_ROW(pickup_link)
WD_FAKE_ROW(lamp)
WD_FAKE_ROW(building)
WD_FAKE_ROW(mark)
WD_FAKE_ROW(way_point)
WD_FAKE_ROW(guide_point)
WD_FAKE_ROW(tour_point)
WD_FAKE_ROW(common_point)
WD_FAKE_ROW(eeye)
WD_FAKE_ROW(user_eeye)
WD_FAKE_ROW(avoid_area)
WD_FAKE_ROW(guide_line)
WD_FAKE_ROW(moving_line)
WD_FAKE_ROW(moving_point)
WD_FAKE_ROW(car)
WD_FAKE_ROW(distance_text)
WD_FAKE_ROW(special_link)
#undef WD_FAKE_ROW

void ground(const wd_frame& f, wd_frame_picks*) {
  rec("ground");
  g_state.ground_param = f.param;
}
void course(const wd_frame& f, wd_frame_picks*) { rec(f.show_tmc ? "course traffic" : "course"); }
// Logs one entry per course visited rather than one per row call: id 100 with count 3 gives
// "course_charge 100 3".
void course_charge(const wd_frame& f, wd_frame_picks*) {
  wd_frame_each_course(f, [](glDrawParam_t*, uint32_t* id, int count) {
    if (g_state.log && g_state.record)
      g_state.log->add("course_charge " + std::to_string(*id) + " " + std::to_string(count));
    return 0;
  });
}
void exist_display_text(const wd_frame&, wd_frame_picks* out) {
  rec("exist_display_text");
  // Clears the whole text result. new_display_text leaves it alone when text_name is empty, so
  // after this row the result then stays unpicked.
  memset(&out->text, 0, sizeof out->text);
}
void new_display_text(const wd_frame&, wd_frame_picks* out) {
  rec("new_display_text");
  bgtext_pickup_info_t* info = &out->text;
  if (!g_state.text_name.empty()) {
    info->picked = 1;
    info->type = g_state.text_type;
    info->position = g_state.text_pos;
    // Fills the whole 262-byte field, terminated only at its end.
    memset(info->name, 0, sizeof info->name);
    // Stops one byte short of the field, so the zero from the memset survives: a longer name is
    // cut to 261 bytes.
    strncpy(info->name, g_state.text_name.c_str(), sizeof info->name - 1);
  }
}
void get_road_name(const wd_frame&, wd_frame_picks* out) {
  wd_frame_road_name(out, [](char* name) {
    rec("get_road_name");
    // Copies 65 bytes, as the layer does, terminated or not.
    memset(name, 0, 65);
    // A name of 64 bytes keeps one zero at name[64]; one of 65 or more fills all 65 bytes and
    // leaves no terminator.
    memcpy(name, g_state.road_name.c_str(), g_state.road_name.size() < 65 ? g_state.road_name.size() : 65);
    return 0;
  });
}
void poi(const wd_frame& f, wd_frame_picks* out) {
  wd_frame_poi(f, out, [](glDrawParam_t*, wd_poi_list*, poi_pickup_info_t* info) {
    rec("poi");
    if (g_state.poi_picked) {
      info->picked = 1;
      info->id.words[0] = 77;
      info->id.words[1] = 78;
      info->position = {111, 222};
      info->distance = 33;
    }
    return 0;
  });
}
void charge(const wd_frame& f, wd_frame_picks* out) {
  wd_frame_each_pile_mesh(f, out, [](glDrawParam_t*, wd_pile_list*, wd_pickup_charge_info_t* info) {
    rec("charge");
    // charge_refer has already advanced the index, so one less is the latest refer: the first
    // refer leaves 1, and charge_results[0] is used. Failed refers take an index too, so results
    // line up with attempts, not successes.
    int i = g_state.charge_index - 1;
    // An index outside the canned results leaves info as the caller passed it.
    if (i >= 0 && i < static_cast<int>(g_state.charge_results.size())) *info = g_state.charge_results[i];
    return 0;
  });
}
void search_point(const wd_frame& f, wd_frame_picks* out) {
  wd_frame_search_point(f, out, [](glDrawParam_t*, wd_search_point_t*, bool& hit) {
    rec("search_point");
    hit = g_state.search_hit;
    return 0;
  });
}

int texture_rebind() { return rec("texture_rebind"), 0; }
int common_font_init() { return rec("common_font_init"), 0; }
int sky_bmp_init() { return rec("sky_bmp_init"), 0; }
int distance_font_init() { return rec("distance_font_init"), 0; }
void lock_theme() {
  rec("lock_theme");
  // The hook runs after the entry is logged, so whatever it logs follows "lock_theme".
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
  // Only level 2 with a non-zero mesh_rows has meshes; otherwise the outputs stay unwritten. The
  // rectangle plays no part.
  if (level != 2 || g_state.mesh_rows == 0) return -1;
  *first = g_state.first_mesh;
  *nx = static_cast<uint16_t>(g_state.mesh_cols);
  *ny = static_cast<uint16_t>(g_state.mesh_rows);
  return 0;
}
// Scale steps per level for the tests: 0: 0-2, 1: 3-4, 2: 5-7, 3: 8-9,
// 4: 10-11, 5: 12-13, 6: 14-15.
const int kFirst[7] = {0, 3, 5, 8, 10, 12, 14};
// Each entry is one below the next kFirst, so every step from 0 to 15 belongs to exactly one
// level. Change both arrays together.
const int kLast[7] = {2, 4, 7, 9, 11, 13, 15};
// Both ends of a range count: step 7 gives level 2 and step 8 level 3. A step below 0 or above 15
// returns -1 and leaves level unwritten.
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
// A fixed distance keeps expected values independent of the positions passed in.
uint32_t calc_distance(const GeoLocation_t*, const GeoLocation_t*) { return 4242; }
int has_disp_poi() { return g_state.has_disp_poi; }
int charge_refer(uint32_t mesh, wd_pile_list** piles) {
  int i = g_state.charge_index++;
  // Fails the last call of each group: with charge_fail_every 3, indices 2, 5 and 8 fail. With 1
  // every call fails, with 0 or less none does.
  if (g_state.charge_fail_every > 0 && i % g_state.charge_fail_every == g_state.charge_fail_every - 1) {
    if (g_state.log && g_state.record) g_state.log->add("charge_refer " + std::to_string(mesh) + " failed");
    return -1;
  }
  // Static, so the pointer handed out stays valid after the return; all meshes share it, and
  // charge_release has nothing to free.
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
  // Never writes past max: a course_count of 5 with max 3 gives ids 100, 101 and 102 and returns
  // 3.
  int n = g_state.course_count < max ? g_state.course_count : max;
  for (int i = 0; i < n; ++i) ids[i] = 100 + i;
  return n;
}

wd_paint_services make_table() {
  // Entries not replaced below keep the default service.
  wd_paint_services t = *wd_paint_default_services();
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

// Built during static initialisation, so wd_paint_default_services() must be usable before main.
const wd_paint_services g_table = make_table();

// The default rows, each layer row in the fake of the same name; the
// projection rows and the text pick stay the default ones.
std::vector<wd_frame_pass> make_rows() {
  struct Fake {
    const char* name;
    void (*draw)(const wd_frame&, wd_frame_picks*);
  };
  const Fake fakes[] = {
      {"ground", ground}, {"face_line", face_line}, {"subway", subway}, {"set_pickup_link", set_pickup_link},
      {"road", road}, {"tmc_triangle", tmc_triangle}, {"course", course}, {"pickup_link", pickup_link},
      {"course_charge", course_charge}, {"lamp", lamp}, {"exist_display_text", exist_display_text},
      {"new_display_text", new_display_text}, {"get_road_name", get_road_name}, {"poi", poi},
      {"building", building}, {"charge", charge}, {"mark", mark}, {"way_point", way_point},
      {"guide_point", guide_point}, {"tour_point", tour_point}, {"common_point", common_point}, {"eeye", eeye},
      {"user_eeye", user_eeye}, {"avoid_area", avoid_area}, {"search_point", search_point},
      {"guide_line", guide_line}, {"moving_line", moving_line}, {"moving_point", moving_point}, {"car", car},
      {"distance_text", distance_text}, {"special_link", special_link},
  };
  const wd_frame_pass_table* d = wd_frame_default_passes();
  // Works on a copy, which keeps the default order and leaves the default table untouched.
  std::vector<wd_frame_pass> rows(d->rows, d->rows + d->count);
  // Matching is by name: a row without a fake keeps its default draw, and a fake whose name
  // matches no row is silently unused.
  for (wd_frame_pass& r : rows)
    for (const Fake& k : fakes)
      if (strcmp(r.name, k.name) == 0) r.draw = k.draw;
  return rows;
}

}  // namespace

// Builds the rows on the first call. The table points into the vector's storage, so rows must be
// declared first and never resized afterwards.
const wd_frame_pass_table* fake_passes() {
  static const std::vector<wd_frame_pass> rows = make_rows();
  static const wd_frame_pass_table table = {rows.data(), rows.size()};
  return &table;
}

FakeServiceState& fake_state() { return g_state; }
const wd_paint_services* fake_services() { return &g_table; }
