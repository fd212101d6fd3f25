// Colour, dash and width themes for day and night, and the fill policy.
#include "themes/wd_theme.h"

#include <string.h>

#include "platform/bs/bs.h"
#include "platform/sdb/sdb.h"
#include "themes/wd_theme_test_control.h"

// init_theme copies resource bytes straight over arrays of these types, so their memory layout is
// the resource format. An added field or padding would shift the entries after it; the asserts
// turn that into a build error.
static_assert(sizeof(agg::rgba8) == 4, "a theme colour is four bytes r, g, b, a");
// Two colours of 4 bytes, two 16-bit patterns and 15 steps of two width bytes make 8 + 4 + 30 =
// 42.
static_assert(sizeof(world_map::wd_link_theme_t) == 42, "road theme resource layout");
static_assert(sizeof(world_map::wd_map_fill_policy_t) == 12, "three masks");

namespace world_map {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

agg::rgba8 c3(Rgb c) { return agg::rgba8(c.r, c.g, c.b, 255); }
agg::rgba8 c4(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return agg::rgba8(r, g, b, a); }

// Road kinds: day edge, day fill, night edge, night fill.
const Rgb kRoadColors[WD_ROAD_KIND_COUNT][4] = {
    {{248, 177, 53}, {255, 194, 66}, {127, 81, 19}, {125, 53, 16}},
    {{231, 203, 96}, {251, 224, 91}, {147, 99, 32}, {190, 124, 39}},
    {{254, 219, 138}, {246, 248, 165}, {156, 97, 16}, {123, 73, 8}},
    {{254, 219, 138}, {246, 248, 165}, {99, 89, 57}, {82, 73, 41}},
    {{254, 219, 138}, {246, 248, 165}, {156, 97, 16}, {123, 73, 8}},
    {{214, 211, 204}, {255, 255, 255}, {51, 58, 60}, {79, 78, 65}},
    {{254, 219, 138}, {246, 248, 165}, {156, 97, 16}, {123, 73, 8}},
    {{214, 211, 204}, {255, 255, 255}, {51, 58, 60}, {79, 78, 65}},
    {{214, 211, 204}, {255, 255, 255}, {51, 58, 60}, {79, 78, 65}},
    {{214, 211, 204}, {163, 208, 247}, {40, 64, 80}, {40, 64, 80}},
    {{214, 211, 204}, {188, 187, 182}, {69, 79, 82}, {69, 79, 82}},
    {{214, 211, 204}, {188, 187, 182}, {69, 79, 82}, {69, 79, 82}},
    {{214, 211, 204}, {188, 187, 182}, {69, 79, 82}, {69, 79, 82}},
};

// Rows are steps and columns are road kinds, so the kind is the second index here but the first in
// kRoadColors. The values are edge widths; the fill is derived as 2 less.
const int kThemeWidth[WD_THEME_STEP_COUNT][WD_ROAD_KIND_COUNT] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {34, 34, 32, 32, 30, 30, 30, 20, 18, 16, 16, 16, 12},
    {24, 24, 22, 22, 20, 20, 20, 18, 16, 14, 14, 14, 10},
    {22, 22, 20, 20, 18, 18, 18, 14, 12, 10, 10, 10, 6},
    {20, 20, 18, 18, 14, 14, 14, 10, 10, 8, 8, 8, 6},
    {16, 16, 14, 14, 12, 12, 12, 8, 8, 8, 8, 8, 6},
    {14, 14, 12, 12, 10, 10, 10, 8, 8, 8, 8, 8, 6},
    {12, 12, 10, 10, 6, 6, 6, 4, 4, 4, 4, 4, 4},
    {10, 10, 8, 8, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {7, 7, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {6, 6, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
};

// Kind 9's (ferries') fill colour, fixed by the getter.
const Rgb kFerryFillDay = {115, 153, 217};
const Rgb kFerryFillNight = {22, 44, 80};

// Builds one road record from the built-in tables. The kind is used as an index without a check,
// so the caller must keep it below WD_ROAD_KIND_COUNT.
wd_link_theme_t make_link(int kind, bool day) {
  wd_link_theme_t t;
  memset((void*)&t, 0, sizeof t);
  t.edge_color = c3(kRoadColors[kind][day ? 0 : 2]);
  t.fill_color = c3(kRoadColors[kind][day ? 1 : 3]);
  t.edge_pattern = 0xFFFF;
  t.fill_pattern = 0xFFFF;
  for (int s = 0; s < WD_THEME_STEP_COUNT; ++s) {
    int w = kThemeWidth[s][kind];
    t.width[s][0] = (uint8_t)w;
    // The fill is narrower so that the edge shows beside it: 34 gives 32. Widths of 2 or less,
    // such as the 0 of step 0, give 0, because a negative value would wrap in an unsigned byte.
    t.width[s][1] = (uint8_t)(w > 2 ? w - 2 : 0);
  }
  return t;
}

// Describes a line with a single stroke. The second stroke is transparent with pattern 0 and width
// 0, so a caller asking for stroke 1 gets an empty style.
wd_line_theme_t one(Rgb c, uint16_t pattern, uint8_t width) {
  wd_line_theme_t t;
  t.color[0] = c3(c);
  t.color[1] = c4(0, 0, 0, 0);
  t.pattern[0] = pattern;
  t.pattern[1] = 0;
  t.width[0] = width;
  t.width[1] = 0;
  return t;
}

// A line table of one kind, built from its description.
struct LineTable {
  wd_line_theme_t sub[WD_LINE_SUB_COUNT];
};

// Starting point for many of the tables: it fills the seven sub-kinds alike, and the builders then
// overwrite those that differ.
LineTable all7(Rgb c, uint16_t pattern, uint8_t width) {
  LineTable t;
  for (int i = 0; i < WD_LINE_SUB_COUNT; ++i) t.sub[i] = one(c, pattern, width);
  return t;
}

LineTable sea() {
  LineTable t = all7({155, 190, 220}, 0xFFFF, 2);
  t.sub[0] = one({166, 194, 222}, 0xFFFF, 2);
  return t;
}

LineTable zone_special() {
  LineTable t = all7({179, 179, 179}, 0xFE38, 1);
  // Sub-kinds 0 to 3 become dark grey, while 4 to 6 keep the lighter grey from all7.
  for (int i = 0; i <= 3; ++i) t.sub[i] = one({76, 76, 76}, 0xFE38, 1);
  return t;
}

LineTable province() {
  // The width 0 remains for sub-kinds 3 to 6 only; the first three get widths of their own below.
  LineTable t = all7({160, 160, 160}, 0x3939, 0);
  t.sub[0] = one({179, 179, 179}, 0xFF44, 2);
  t.sub[1] = one({76, 76, 76}, 0x3939, 1);
  t.sub[2] = one({76, 76, 76}, 0xFF00, 1);
  return t;
}

LineTable seaboard() {
  LineTable t = all7({155, 190, 220}, 0xFFFF, 1);
  t.sub[0] = one({155, 190, 220}, 0xFFFF, 2);
  t.sub[1] = one({155, 190, 220}, 0xFFFF, 2);
  t.sub[2] = one({247, 239, 231}, 0xFFFF, 0);
  return t;
}

LineTable national() {
  // No all7 call fills this table first, so the assignments must cover all seven sub-kinds; one
  // left out would hold indeterminate values.
  LineTable t;
  t.sub[0] = one({160, 160, 160}, 0xFFFF, 1);
  t.sub[1] = t.sub[3] = t.sub[5] = one({147, 85, 15}, 0xFFFF, 2);
  t.sub[2] = one({147, 85, 15}, 0xFF00, 2);
  t.sub[4] = t.sub[6] = one({160, 160, 160}, 0xFFE4, 0);
  return t;
}

// Uses both strokes: a solid grey one of width 3 and a light one of width 1, whose pattern 0xFF00
// has eight of its sixteen bits set, for a banded line.
wd_line_theme_t railway_entry() {
  wd_line_theme_t t;
  t.color[0] = c3({157, 157, 157});
  t.color[1] = c3({243, 243, 243});
  t.pattern[0] = 0xFFFF;
  t.pattern[1] = 0xFF00;
  t.width[0] = 3;
  t.width[1] = 1;
  return t;
}

LineTable railway() {
  LineTable t;
  for (int i = 0; i < WD_LINE_SUB_COUNT; ++i) t.sub[i] = railway_entry();
  return t;
}

// The built-in line tables by kind 8..26 (18 and 19 share one).
struct BuiltinLines {
  // The index is the kind minus 8. It must match the order of the pointer tables, since
  // load_builtin_tables copies entry by entry.
  LineTable kind[19];
  BuiltinLines() {
    kind[0] = sea();                                   // 8 sea
    kind[1] = sea();                                   // 9 river
    kind[2] = all7({181, 217, 163}, 0xFFFF, 1);        // 10 green
    kind[3] = kind[2];                                 // 11 square
    kind[4] = all7({179, 179, 179}, 0x6DB6, 2);        // 12 zone country
    kind[5] = kind[4];                                 // 13 city
    kind[6] = zone_special();                          // 14
    kind[7] = province();                              // 15
    kind[8] = seaboard();                              // 16
    kind[9] = national();                              // 17
    kind[10] = all7({160, 160, 160}, 0xFFFF, 1);       // 18 none
    // Must stay equal to the entry before it: both kinds lead to the same array, so the copy made
    // for 19 lands on top of the one for 18.
    kind[11] = kind[10];                               // 19 none
    kind[12] = all7({0, 0, 0}, 0xFFFF, 1);             // 20 pedestrian
    kind[13] = railway();                              // 21
    for (int k = 14; k < 19; ++k) kind[k] = all7({255, 194, 66}, 0xFFFF, 1);  // 22..26
  }
};

const BuiltinLines& builtin_lines() {
  // Built on the first call, which C++ runs once even with several threads, and so ready in time
  // for the constructor of g_table_init.
  static const BuiltinLines b;
  return b;
}

// Legacy two-argument line table, kinds 8..28.
wd_line_theme_t legacy_line(int kind) {
  // The tests go upwards, so each needs only its upper bound: kind 12 fails the first two and gets
  // pattern 0x6DB6.
  if (kind <= 9) return one({166, 194, 222}, 0xFFFF, 1);
  if (kind <= 11) return one({181, 217, 163}, 0xFFFF, 1);
  if (kind <= 13) return one({160, 160, 160}, 0x6DB6, 1);
  // Kind 19 is named here because it shares this style with 14 to 16, while 17 and 18 in between
  // go on to the next test.
  if (kind <= 16 || kind == 19) return one({160, 160, 160}, 0xFF44, 1);
  if (kind <= 18) return one({160, 160, 160}, 0xFFE4, 1);
  if (kind == 20) return one({0, 0, 0}, 0xFFFF, 1);
  if (kind <= 24) return railway_entry();
  if (kind <= 27) return one({255, 194, 66}, 0xFFFF, 1);
  // Of the kinds 8 to 28 only 28 gets this far, and its style is all zero.
  wd_line_theme_t t;
  memset((void*)&t, 0, sizeof t);
  return t;
}

const Rgb kFaceDay[WD_FACE_KIND_COUNT] = {{154, 221, 246}, {154, 221, 246}, {184, 244, 181}, {244, 243, 240},
                                          {246, 244, 235}, {246, 244, 235}, {255, 255, 255}};
const Rgb kFaceNight[WD_FACE_KIND_COUNT] = {{13, 68, 123},   {13, 68, 123},   {129, 129, 129}, {186, 180, 160},
                                            {127, 127, 127}, {127, 127, 127}, {255, 255, 255}};

// Index 0 is day and index 1 is night, the order the getters rely on.
void set_pair(agg::rgba8* p, Rgb day, Rgb night) {
  p[0] = c3(day);
  p[1] = c3(night);
}

// The road and line getters return this for arguments out of range. They have no error code, so
// the caller simply gets a transparent style of width 0.
wd_theme_style_t empty_style() {
  wd_theme_style_t s;
  s.color = c4(0, 0, 0, 0);
  s.pattern = 0;
  s.width = 0;
  return s;
}

// The getters that depend on day or night ask here, so they follow the value latched for the frame
// and not the latest request.
bool latched_day() { return g_lock_is_day.load(std::memory_order_relaxed) != 0; }

// Copies a resource over a table: at most the table's size, a shorter
// resource replaces only the leading bytes. Returns the result for the
// resource (that of the release when present, else that of the look-up).
int load_res(BdbResId_t id, void* table, size_t table_size, size_t expected, bool* present) {
  void* data = nullptr;
  int32_t length = 0;
  int r = sdb_pdata_get_res(&id, &data, &length);
  *present = (r == 0);
  // A missing resource leaves the table untouched, so the values already there stay in use.
  if (r != 0) return r;
  bs_assert(length == (int32_t)expected);
  if (data && length > 0) {
    // The length comes from the database, so the copy is limited to the table. After a shorter
    // resource the rest keeps its former values: 42 bytes for a road table would replace kind 0
    // alone.
    size_t n = (size_t)length < table_size ? (size_t)length : table_size;
    memcpy(table, data, n);
  }
  // The look-up succeeded, so its data is handed back even when nothing was copied.
  return sdb_pdata_release_res(&data);
}

void load_builtin_tables();

}  // namespace

// ---------------------------------------------------------------------------
// State and tables.

std::atomic<uint8_t> g_is_day{1};
// The latched copy of g_is_day. Relaxed access is enough for these flags, because each is a value
// of its own and no other data is published through it.
std::atomic<uint8_t> g_lock_is_day{1};
std::atomic<uint8_t> g_is_user_EEye_enable{1};
std::atomic<int> g_car_style{0};
uint8_t g_is_course_theme_changed = 0;

wd_link_theme_t link_theme[WD_ROAD_KIND_COUNT];
wd_link_theme_t link_night_theme[WD_ROAD_KIND_COUNT];
// Edge widths by step, then kind. get_road_theme takes its widths from here and not from the link
// records.
int theme_width[WD_THEME_STEP_COUNT][WD_ROAD_KIND_COUNT];

// Lists the names once so that each gets a day and a night array. There are 18 names for 19 kinds,
// as kinds 18 and 19 share one. The spellings become part of the identifiers in the pointer tables
// below.
#define WD_LINE_TABLES(X)                                                                                 \
  X(sea) X(river) X(green) X(square) X(zone_country) X(city) X(zone_special) X(province) X(seaboard)     \
  X(national) X(none) X(pedestraian) X(railway) X(highway) X(urbnae_highway) X(road_national) \
  X(road_province) X(city_main_trunk)
#define WD_DEFINE_LINE(name) wd_line_theme_t bgline_##name##_day[7], bgline_##name##_night[7];
WD_LINE_TABLES(WD_DEFINE_LINE)
#undef WD_DEFINE_LINE

wd_line_theme_t* const bg_line_themes_day[19] = {
    bgline_sea_day,         bgline_river_day,          bgline_green_day,         bgline_square_day,
    bgline_zone_country_day, bgline_city_day,          bgline_zone_special_day,  bgline_province_day,
    bgline_seaboard_day,    bgline_national_day,       bgline_none_day,          bgline_none_day,
    bgline_pedestraian_day, bgline_railway_day,        bgline_highway_day,       bgline_urbnae_highway_day,
    bgline_road_national_day, bgline_road_province_day, bgline_city_main_trunk_day};
// Must match the day list entry for entry and keep the order of the kinds, because get_line_theme
// indexes either list with kind - WD_LINE_KIND_FIRST.
wd_line_theme_t* const bg_line_themes_night[19] = {
    bgline_sea_night,         bgline_river_night,          bgline_green_night,        bgline_square_night,
    bgline_zone_country_night, bgline_city_night,          bgline_zone_special_night, bgline_province_night,
    bgline_seaboard_night,    bgline_national_night,       bgline_none_night,         bgline_none_night,
    bgline_pedestraian_night, bgline_railway_night,        bgline_highway_night,      bgline_urbnae_highway_night,
    bgline_road_national_night, bgline_road_province_night, bgline_city_main_trunk_night};

agg::rgba8 bg_face_theme[WD_FACE_KIND_COUNT];
agg::rgba8 bg_face_night_theme[WD_FACE_KIND_COUNT];
agg::rgba8 background_color[2];
agg::rgba8 road_font_color[2];
agg::rgba8 poi_font_color[2];
agg::rgba8 poi_shadow_font_color[2];
agg::rgba8 district_font_color[2];
agg::rgba8 road_edge_font_color[2];
agg::rgba8 course_color[2];

// 21 entries, for kinds 8 to 28, serve the get_line_theme overload that has no sub-kind.
wd_line_theme_t bg_line_theme[21];
wd_line_theme_t bg_line_night_theme[21];

// The numbers in the macro names are the scale steps that share a row. Step 0 has a row of zeros.
#define P1_7 {0xFF, 0x7DFDE0, 0x1FFF}
#define P8_11 {0xFF, 0x2C300, 0x1FFF}
#define P12_13 {0xFF, 0x3C300, 0x1FFF}
#define P14_15 {0xFF, 0x30300, 0x1FFF}
const wd_map_fill_policy_t map_fill_open_policy[WD_SCALE_STEP_COUNT] = {
    {0, 0, 0}, P1_7,  P1_7,   P1_7,   P1_7,   P1_7,   P1_7,   P1_7,
    P8_11,     P8_11, P8_11,  P8_11,  P12_13, P12_13, P14_15, P14_15};
#undef P1_7
#undef P8_11
#undef P12_13
#undef P14_15

#define O1_5 {0xFFFFFFFFu, 0x3E01E0u, 0x3E01E0u, 0x1FFFu, 0x1FFFu}
#define O6_7 {0xFFFFFFFFu, 0x3E01E0u, 0x3E01E0u, 0xFFu, 0xFFu}
#define O8_15 {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFu, 0xFFu}
// The rows for a moving map equal the O rows except for the second and fifth masks, which are 0.
#define S1_5 {0xFFFFFFFFu, 0u, 0x3E01E0u, 0x1FFFu, 0u}
#define S6_7 {0xFFFFFFFFu, 0u, 0x3E01E0u, 0xFFu, 0u}
#define S8_15 {0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0xFFu, 0u}
const uint32_t map_draw_open_policys[WD_SCALE_STEP_COUNT][5] = {
    {0, 0, 0, 0, 0}, O1_5, O1_5, O1_5, O1_5, O1_5, O6_7, O6_7,
    O8_15,           O8_15, O8_15, O8_15, O8_15, O8_15, O8_15, O8_15};
const uint32_t map_draw_scroll_policys[WD_SCALE_STEP_COUNT][5] = {
    {0, 0, 0, 0, 0}, S1_5, S1_5, S1_5, S1_5, S1_5, S6_7, S6_7,
    S8_15,           S8_15, S8_15, S8_15, S8_15, S8_15, S8_15, S8_15};
#undef O1_5
#undef O6_7
#undef O8_15
#undef S1_5
#undef S6_7
#undef S8_15

const wd_cus_pattern_t cus_pattern[5] = {
    {{c3({132, 134, 0}), c3({198, 195, 0}), c3({255, 255, 0})}, {11, 7, 3}, 3},
    {{c3({214, 16, 16}), c3({231, 93, 99}), c3({239, 142, 140})}, {11, 7, 3}, 3},
    {{c3({239, 0, 231}), c3({239, 142, 222}), c3({239, 217, 234})}, {11, 7, 3}, 3},
    {{c3({74, 8, 231}), c3({115, 93, 222}), c3({148, 150, 222})}, {11, 7, 3}, 3},
    {{c3({162, 21, 158}), c3({255, 0, 255}), c3({255, 0, 255})}, {11, 7, 3}, 3},
};

namespace {

// Writes all the tables that init_theme can load over, so a later call also removes loaded
// colours.
void load_builtin_tables() {
  for (int k = 0; k < WD_ROAD_KIND_COUNT; ++k) {
    link_theme[k] = make_link(k, true);
    link_night_theme[k] = make_link(k, false);
  }
  memcpy(theme_width, kThemeWidth, sizeof theme_width);
  const BuiltinLines& b = builtin_lines();
  for (int k = 0; k < 19; ++k) {
    // Copies all seven sub-kinds at once. The size is taken from the source, because the
    // destination is only a pointer and its sizeof would be that of the pointer.
    memcpy(bg_line_themes_day[k], b.kind[k].sub, sizeof b.kind[k].sub);
    memcpy(bg_line_themes_night[k], b.kind[k].sub, sizeof b.kind[k].sub);
  }
  for (int k = 0; k < WD_FACE_KIND_COUNT; ++k) {
    bg_face_theme[k] = c3(kFaceDay[k]);
    bg_face_night_theme[k] = c3(kFaceNight[k]);
  }
  set_pair(background_color, {255, 255, 240}, {147, 147, 147});
  set_pair(road_font_color, {0, 0, 0}, {0, 0, 0});
  set_pair(poi_font_color, {0, 0, 0}, {0, 0, 0});
  set_pair(poi_shadow_font_color, {247, 247, 239}, {40, 34, 34});
  set_pair(district_font_color, {0, 0, 0}, {0, 0, 0});
  set_pair(road_edge_font_color, {254, 219, 138}, {255, 255, 255});
  set_pair(course_color, {255, 96, 255}, {255, 96, 255});
  for (int k = 0; k < 21; ++k) {
    bg_line_theme[k] = legacy_line(k + WD_LINE_KIND_FIRST);
    // As with the tables by sub-kind above, the built-in lines look the same by day and by night.
    bg_line_night_theme[k] = bg_line_theme[k];
  }
}

// Fills the tables before main (and before any getter can run).
struct TableInit {
  TableInit() { load_builtin_tables(); }
};
// Must stay below the tables. Globals of one source file are initialised in order of definition,
// so a table defined later could have its colour constructors run after the fill and lose the
// values.
const TableInit g_table_init;

}  // namespace

// ---------------------------------------------------------------------------
// Getters.

wd_theme_style_t wd_theme::get_road_theme(int kind, int step, int layer) {
  if (kind < 0 || kind >= WD_ROAD_KIND_COUNT || layer < 0 || layer > 1) return empty_style();
  // Rows exist for steps 0..14; the top step draws like step 14.
  if (step < 0) step = 0;
  if (step >= WD_THEME_STEP_COUNT) step = WD_THEME_STEP_COUNT - 1;
  bool day = latched_day();
  const wd_link_theme_t& t = (day ? link_theme : link_night_theme)[kind];
  wd_theme_style_t s;
  s.color = layer == 0 ? t.edge_color : t.fill_color;
  s.pattern = layer == 0 ? t.edge_pattern : t.fill_pattern;
  // The width comes from theme_width, so a loaded road resource changes colours and patterns but
  // not widths. Kind 0 at step 1 gives 34 for the edge and 32 for the fill; at step 0 the fill
  // gives -2, which the signed width can hold.
  int w = theme_width[step][kind] - (layer == 1 ? 2 : 0);
  // Limits the value to the range of int8_t, as the cast below would otherwise turn 130 into -126.
  if (w > 127) w = 127;
  if (w < -128) w = -128;
  s.width = (int8_t)w;
  // Comes last so that it overrides the fill colour of the record, including a loaded one.
  // Pattern, width and edge colour are not affected.
  if (kind == 9 && layer == 1) s.color = c3(day ? kFerryFillDay : kFerryFillNight);
  return s;
}

wd_theme_style_t wd_theme::get_line_theme(int kind, int sub_kind, int stroke) {
  if (kind < WD_LINE_KIND_FIRST || kind > WD_LINE_KIND_LAST || sub_kind < 0 || sub_kind >= WD_LINE_SUB_COUNT ||
      stroke < 0 || stroke > 1)
    return empty_style();
  // The kind picks an array through the pointer table of the latched theme, and the sub-kind picks
  // the entry in it.
  const wd_line_theme_t& t =
      (latched_day() ? bg_line_themes_day : bg_line_themes_night)[kind - WD_LINE_KIND_FIRST][sub_kind];
  wd_theme_style_t s;
  s.color = t.color[stroke];
  s.pattern = t.pattern[stroke];
  s.width = (int8_t)t.width[stroke];
  return s;
}

wd_theme_style_t wd_theme::get_line_theme(int kind, int stroke) {
  // Accepts two kinds more than the overload with sub-kinds: 28 - 8 = 20 is the last index of the
  // legacy table.
  if (kind < WD_LINE_KIND_FIRST || kind > 28 || stroke < 0 || stroke > 1) return empty_style();
  const wd_line_theme_t& t = (latched_day() ? bg_line_theme : bg_line_night_theme)[kind - WD_LINE_KIND_FIRST];
  wd_theme_style_t s;
  s.color = t.color[stroke];
  s.pattern = t.pattern[stroke];
  s.width = (int8_t)t.width[stroke];
  return s;
}

agg::rgba8 wd_theme::get_face_theme(int kind) {
  // Faces have no style struct, so an unknown kind is answered with a fully transparent colour.
  if (kind < 0 || kind >= WD_FACE_KIND_COUNT) return c4(0, 0, 0, 0);
  return (latched_day() ? bg_face_theme : bg_face_night_theme)[kind];
}

agg::rgba8 wd_theme::get_back_ground_theme() { return background_color[latched_day() ? 0 : 1]; }

void wd_theme::get_poi_font_color_theme(agg::rgba8* text, agg::rgba8* halo) {
  // The flag is read once for both colours, so text and halo belong to the same theme even if the
  // latch changes in between. Either pointer may be null.
  int i = latched_day() ? 0 : 1;
  if (text) *text = poi_font_color[i];
  if (halo) *halo = poi_shadow_font_color[i];
}

void wd_theme::get_road_font_color_theme(agg::rgba8* text, agg::rgba8* halo) {
  int i = latched_day() ? 0 : 1;
  if (text) *text = road_font_color[i];
  if (halo) *halo = road_edge_font_color[i];
}

void wd_theme::get_district_font_color_theme(agg::rgba8* text) {
  if (text) *text = district_font_color[latched_day() ? 0 : 1];
}

agg::rgba8 wd_theme::get_road_edge_font_theme() { return road_edge_font_color[latched_day() ? 0 : 1]; }

agg::rgba8 wd_theme::get_course_theme() { return course_color[latched_day() ? 0 : 1]; }

// Clamps the index, so the result is never null: -3 gives pattern 0 and 9 gives pattern 4. The
// pointer leads into a constant table and must not be freed.
const wd_cus_pattern_t* wd_theme::get_cus_theme(int index) {
  if (index < 0) index = 0;
  if (index > 4) index = 4;
  return &cus_pattern[index];
}

// ---------------------------------------------------------------------------
// Flags and resources.

int wd_theme::switch_day_or_night(int day) {
  uint8_t v = day ? 1 : 0;
  g_is_day.store(v, std::memory_order_relaxed);
  return v;
}

int wd_theme::is_day() { return g_is_day.load(std::memory_order_relaxed); }

// Unlike is_day, this gives the latched value. After switch_day_or_night(0) in the middle of a day
// frame, is_day returns 0 while this still returns 1.
int wd_theme::theme_is_day() { return g_lock_is_day.load(std::memory_order_relaxed); }

void wd_theme::lock_theme() { g_lock_is_day.store(g_is_day.load(std::memory_order_relaxed), std::memory_order_relaxed); }

// Latches once more, so that a switch requested during the frame takes effect as soon as the frame
// ends.
void wd_theme::unlock_theme() { lock_theme(); }

// Lays resources over the tables that were filled before main. Each load stands alone, so a
// missing resource does not stop those after it, and the value returned is that of the last one,
// the course colour.
int wd_theme::init_theme() {
  bool present = false;
  load_res(0x04000001, link_theme, sizeof link_theme, sizeof link_theme, &present);
  load_res(0x04000002, link_night_theme, sizeof link_night_theme, sizeof link_night_theme, &present);
  load_res(0x04000011, &background_color[0], 4, 4, &present);
  // The day background is fixed once a day background resource exists.
  if (present) background_color[0] = c4(247, 244, 237, 255);
  // Day and night backgrounds are separate resources of one colour each, whereas the font and
  // course resources below hold a day and night pair of 8 bytes.
  load_res(0x04000012, &background_color[1], 4, 4, &present);
  load_res(0x04000021, road_font_color, sizeof road_font_color, 8, &present);
  load_res(0x04000022, poi_font_color, sizeof poi_font_color, 8, &present);
  load_res(0x04000023, district_font_color, sizeof district_font_color, 8, &present);
  load_res(0x04000024, road_edge_font_color, sizeof road_edge_font_color, 8, &present);
  return load_res(0x04000013, course_color, sizeof course_color, 8, &present);
}

int wd_theme::is_course_theme_changed() { return g_is_course_theme_changed; }

// The overload with an argument stores the style without a range check and hands it back; the one
// without reads it.
int wd_theme::car_style(int style) {
  g_car_style.store(style, std::memory_order_relaxed);
  return style;
}

int wd_theme::car_style() { return g_car_style.load(std::memory_order_relaxed); }

bool wd_theme::is_user_EEye_enable() { return g_is_user_EEye_enable.load(std::memory_order_relaxed) != 0; }

void wd_theme::set_user_EEye_enable(bool enable) {
  g_is_user_EEye_enable.store(enable ? 1 : 0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Policies.

const wd_map_fill_policy_t* wd_get_map_fill_policy(int step) {
  // Clamping makes the pointer valid for any step: -1 gives row 0 and 20 gives row 15.
  if (step < 0) step = 0;
  if (step >= WD_SCALE_STEP_COUNT) step = WD_SCALE_STEP_COUNT - 1;
  return &map_fill_open_policy[step];
}

// Returns a pointer to the first of five masks in a constant table; the caller has to know the
// count. Steps are clamped as for the fill policy.
const uint32_t* wd_get_map_draw_policy(bool moving, int step) {
  if (step < 0) step = 0;
  if (step >= WD_SCALE_STEP_COUNT) step = WD_SCALE_STEP_COUNT - 1;
  return moving ? map_draw_scroll_policys[step] : map_draw_open_policys[step];
}

int wd_drawable_check_is_interrupted(const wd_interrupt_t* rec) {
  // A null record or a null function counts as not interrupted. The function gets the record's own
  // user value, and any non-zero answer becomes 1.
  return rec && rec->func && rec->func(rec->user) ? 1 : 0;
}

int wd_theme_fixed_mem_size() { return 1800; }

int wd_drawable_fixed_mem_size() { return 832; }

// Sets both the requested and the latched flag, so the getters return day colours at once, without
// a lock_theme call. Car style and the EEye flag keep their values. The tables are plain arrays
// without a lock, so no getter may run on another thread meanwhile.
void wd_theme_restore_builtin() {
  load_builtin_tables();
  g_is_day.store(1, std::memory_order_relaxed);
  g_lock_is_day.store(1, std::memory_order_relaxed);
}

}  // namespace world_map
