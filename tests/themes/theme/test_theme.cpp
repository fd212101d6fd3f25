// Colour and width themes: getters for day and night, the frame latch, the
// fill policy, range checks on indexes from map data, and the map
// database's theme resources (present, absent, short, long).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "tests/support/map_data_dir.h"
#include "themes/wd_theme.h"
#include "themes/wd_theme_test_control.h"

using world_map::wd_theme;
using world_map::wd_theme_style_t;

namespace {

// A colour as plain ints, so that expected values can be written in braces and a failure prints
// numbers rather than characters.
struct Rgba {
  int r, g, b, a;
};

Rgba rgba(const agg::rgba8& c) { return {c.r, c.g, c.b, c.a}; }

// EXPECT_EQ needs this to compare two colours, and the stream operator below to print them.
bool operator==(const Rgba& x, const Rgba& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }

std::ostream& operator<<(std::ostream& o, const Rgba& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Requests a theme and latches it in one go. The getters read the latched theme, so the switch
// alone would leave their answers unchanged.
void set_day(bool day) {
  wd_theme::switch_day_or_night(day ? 1 : 0);
  wd_theme::lock_theme();
}

// A data directory with a region store holding only the given resources;
// the database is opened on it.
class ResourceDir : public test_support::MapDataDir {
 public:
  // Checks that the store was written. Otherwise a failed write would look the same to the tests
  // as a store without resources.
  explicit ResourceDir(const std::map<uint32_t, std::string>& res) : MapDataDir("theme_test", region(res)) {
    EXPECT_EQ(0, saved());
  }

 private:
  // Static because it builds the argument for the base class, before this object's own part
  // exists.
  static sdb::RegionData region(const std::map<uint32_t, std::string>& res) {
    sdb::RegionData r;
    r.name = "theme";
    // One degree each way, at 2560 * 3600 units to the degree.
    r.range = {0, 0, 2560 * 3600, 2560 * 3600};
    r.resources = res;
    return r;
  }
};

// Builds a string from byte values. Zeros are kept, as push_back doesn't stop at them, and values
// above 127 keep their bit pattern when cast to char.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back((char)b);
  return s;
}

// The theme tables are process-wide, so the built-in ones are restored on both sides of each test;
// a test that loads resources then can't affect the next one.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { world_map::wd_theme_restore_builtin(); }
  void TearDown() override { world_map::wd_theme_restore_builtin(); }
};

// ---------------------------------------------------------------------------
// Getters as a table, day and night.

struct StyleRow {
  // One expected style. get is a function and not a value, because the same row is read twice,
  // after the day theme and after the night theme has been latched.
  const char* name;
  std::function<wd_theme_style_t()> get;
  Rgba day;
  Rgba night;
  int pattern;
  int width;
};

// Road arguments are kind, step and layer, where layer 0 is the edge and 1 the fill; line
// arguments are kind, sub-kind and stroke. The fill is two narrower than the edge and isn't
// clamped: road 0 at step 0 has an edge of 0 and a fill of -2.
TEST_F(ThemeTest, StyleGettersDayAndNight) {
  const StyleRow rows[] = {
      {"road 3 step 1 fill", [] { return wd_theme::get_road_theme(3, 1, 1); }, {246, 248, 165, 255},
       {82, 73, 41, 255}, 0xFFFF, 30},
      {"road 3 step 1 edge", [] { return wd_theme::get_road_theme(3, 1, 0); }, {254, 219, 138, 255},
       {99, 89, 57, 255}, 0xFFFF, 32},
      {"road 0 step 0 edge", [] { return wd_theme::get_road_theme(0, 0, 0); }, {248, 177, 53, 255},
       {127, 81, 19, 255}, 0xFFFF, 0},
      {"road 0 step 0 fill", [] { return wd_theme::get_road_theme(0, 0, 1); }, {255, 194, 66, 255},
       {125, 53, 16, 255}, 0xFFFF, -2},
      {"road 12 step 3 edge", [] { return wd_theme::get_road_theme(12, 3, 0); }, {214, 211, 204, 255},
       {69, 79, 82, 255}, 0xFFFF, 6},
      {"road 9 fill (fixed colour)", [] { return wd_theme::get_road_theme(9, 4, 1); }, {115, 153, 217, 255},
       {22, 44, 80, 255}, 0xFFFF, 6},
      {"road 9 edge", [] { return wd_theme::get_road_theme(9, 4, 0); }, {214, 211, 204, 255}, {40, 64, 80, 255},
       0xFFFF, 8},
      // Step 15 has no row of its own: it draws like step 14.
      {"road 0 step 15 edge", [] { return wd_theme::get_road_theme(0, 15, 0); }, {248, 177, 53, 255},
       {127, 81, 19, 255}, 0xFFFF, 4},
      {"road 0 step 99 fill", [] { return wd_theme::get_road_theme(0, 99, 1); }, {255, 194, 66, 255},
       {125, 53, 16, 255}, 0xFFFF, 2},
      {"line 21/1 stroke 1", [] { return wd_theme::get_line_theme(21, 1, 1); }, {243, 243, 243, 255},
       {243, 243, 243, 255}, 0xFF00, 1},
      {"line 21/6 stroke 0", [] { return wd_theme::get_line_theme(21, 6, 0); }, {157, 157, 157, 255},
       {157, 157, 157, 255}, 0xFFFF, 3},
      {"line 8/0", [] { return wd_theme::get_line_theme(8, 0, 0); }, {166, 194, 222, 255}, {166, 194, 222, 255},
       0xFFFF, 2},
      {"line 9/5", [] { return wd_theme::get_line_theme(9, 5, 0); }, {155, 190, 220, 255}, {155, 190, 220, 255},
       0xFFFF, 2},
      {"line 12/3", [] { return wd_theme::get_line_theme(12, 3, 0); }, {179, 179, 179, 255}, {179, 179, 179, 255},
       0x6DB6, 2},
      {"line 14/3", [] { return wd_theme::get_line_theme(14, 3, 0); }, {76, 76, 76, 255}, {76, 76, 76, 255}, 0xFE38,
       1},
      {"line 14/4", [] { return wd_theme::get_line_theme(14, 4, 0); }, {179, 179, 179, 255}, {179, 179, 179, 255},
       0xFE38, 1},
      {"line 15/2", [] { return wd_theme::get_line_theme(15, 2, 0); }, {76, 76, 76, 255}, {76, 76, 76, 255}, 0xFF00,
       1},
      {"line 15/6", [] { return wd_theme::get_line_theme(15, 6, 0); }, {160, 160, 160, 255}, {160, 160, 160, 255},
       0x3939, 0},
      {"line 16/2", [] { return wd_theme::get_line_theme(16, 2, 0); }, {247, 239, 231, 255}, {247, 239, 231, 255},
       0xFFFF, 0},
      {"line 17/2", [] { return wd_theme::get_line_theme(17, 2, 0); }, {147, 85, 15, 255}, {147, 85, 15, 255},
       0xFF00, 2},
      {"line 17/6", [] { return wd_theme::get_line_theme(17, 6, 0); }, {160, 160, 160, 255}, {160, 160, 160, 255},
       0xFFE4, 0},
      {"line 19/0 (shares none)", [] { return wd_theme::get_line_theme(19, 0, 0); }, {160, 160, 160, 255},
       {160, 160, 160, 255}, 0xFFFF, 1},
      {"line 20/0", [] { return wd_theme::get_line_theme(20, 0, 0); }, {0, 0, 0, 255}, {0, 0, 0, 255}, 0xFFFF, 1},
      {"line 26/6", [] { return wd_theme::get_line_theme(26, 6, 0); }, {255, 194, 66, 255}, {255, 194, 66, 255},
       0xFFFF, 1},
      {"line 10/0 second stroke empty", [] { return wd_theme::get_line_theme(10, 0, 1); }, {0, 0, 0, 0},
       {0, 0, 0, 0}, 0, 0},
      // Indexes from map data outside the tables: an empty style.
      {"line sub-kind 7", [] { return wd_theme::get_line_theme(21, 7, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"line sub-kind 31", [] { return wd_theme::get_line_theme(21, 31, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"line sub-kind -1", [] { return wd_theme::get_line_theme(21, -1, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"line kind 7", [] { return wd_theme::get_line_theme(7, 0, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"line kind 27", [] { return wd_theme::get_line_theme(27, 0, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"line stroke 2", [] { return wd_theme::get_line_theme(21, 0, 2); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"road kind 13", [] { return wd_theme::get_road_theme(13, 1, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"road kind -1", [] { return wd_theme::get_road_theme(-1, 1, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"road layer 2", [] { return wd_theme::get_road_theme(0, 1, 2); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      {"legacy line 21 stroke 1", [] { return wd_theme::get_line_theme(21, 1); }, {243, 243, 243, 255},
       {243, 243, 243, 255}, 0xFF00, 1},
      {"legacy line 12", [] { return wd_theme::get_line_theme(12, 0); }, {160, 160, 160, 255},
       {160, 160, 160, 255}, 0x6DB6, 1},
      {"legacy line 28 empty", [] { return wd_theme::get_line_theme(28, 0); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
  };
  for (const StyleRow& row : rows) {
    // Pattern and width have one expected value for both passes, as the theme changes nothing but
    // the colour.
    for (int day = 1; day >= 0; --day) {
      set_day(day != 0);
      wd_theme_style_t s = row.get();
      SCOPED_TRACE(std::string(row.name) + (day ? " (day)" : " (night)"));
      EXPECT_EQ(day ? row.day : row.night, rgba(s.color));
      EXPECT_EQ(row.pattern, s.pattern);
      EXPECT_EQ(row.width, s.width);
    }
  }
}

// Like StyleRow, for getters that return a colour without a pattern or width.
struct ColorRow {
  const char* name;
  std::function<agg::rgba8()> get;
  Rgba day;
  Rgba night;
};

TEST_F(ThemeTest, ColourGettersDayAndNight) {
  // The font getters hand out text and halo together through pointers. These helpers pick one of
  // the two, so that each fits a table row.
  auto poi_text = [] {
    agg::rgba8 t, h;
    wd_theme::get_poi_font_color_theme(&t, &h);
    return t;
  };
  auto poi_halo = [] {
    agg::rgba8 t, h;
    wd_theme::get_poi_font_color_theme(&t, &h);
    return h;
  };
  auto road_text = [] {
    agg::rgba8 t, h;
    wd_theme::get_road_font_color_theme(&t, &h);
    return t;
  };
  auto road_halo = [] {
    agg::rgba8 t, h;
    wd_theme::get_road_font_color_theme(&t, &h);
    return h;
  };
  auto district = [] {
    agg::rgba8 t;
    wd_theme::get_district_font_color_theme(&t);
    return t;
  };
  // Faces 0 to 6 have a colour of their own; 7 is the first index past them and must give all
  // zeros.
  const ColorRow rows[] = {
      {"background", [] { return wd_theme::get_back_ground_theme(); }, {255, 255, 240, 255}, {147, 147, 147, 255}},
      {"face 0", [] { return wd_theme::get_face_theme(0); }, {154, 221, 246, 255}, {13, 68, 123, 255}},
      {"face 2", [] { return wd_theme::get_face_theme(2); }, {184, 244, 181, 255}, {129, 129, 129, 255}},
      {"face 3", [] { return wd_theme::get_face_theme(3); }, {244, 243, 240, 255}, {186, 180, 160, 255}},
      {"face 5", [] { return wd_theme::get_face_theme(5); }, {246, 244, 235, 255}, {127, 127, 127, 255}},
      {"face 6", [] { return wd_theme::get_face_theme(6); }, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {"face 7 (outside)", [] { return wd_theme::get_face_theme(7); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"poi text", poi_text, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"poi halo", poi_halo, {247, 247, 239, 255}, {40, 34, 34, 255}},
      {"road text", road_text, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"road halo", road_halo, {254, 219, 138, 255}, {255, 255, 255, 255}},
      {"road edge font", [] { return wd_theme::get_road_edge_font_theme(); }, {254, 219, 138, 255},
       {255, 255, 255, 255}},
      {"district", district, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"route", [] { return wd_theme::get_course_theme(); }, {255, 96, 255, 255}, {255, 96, 255, 255}},
  };
  for (const ColorRow& row : rows) {
    for (int day = 1; day >= 0; --day) {
      set_day(day != 0);
      SCOPED_TRACE(std::string(row.name) + (day ? " (day)" : " (night)"));
      EXPECT_EQ(day ? row.day : row.night, rgba(row.get()));
    }
  }
  // Null outputs are skipped.
  wd_theme::get_poi_font_color_theme(nullptr, nullptr);
  wd_theme::get_road_font_color_theme(nullptr, nullptr);
  wd_theme::get_district_font_color_theme(nullptr);
}

TEST_F(ThemeTest, WidthsFollowTheTableAndTheFillIsTwoNarrower) {
  for (int s = 0; s < 16; ++s) {
    for (int k = 0; k < 13; ++k) {
      // There are 15 width rows for 16 steps, so step 15 reads row 14. At step 1, kind 0 has an
      // edge of 34 and a fill of 32.
      int row = s > 14 ? 14 : s;
      EXPECT_EQ(world_map::theme_width[row][k], wd_theme::get_road_theme(k, s, 0).width) << s << "/" << k;
      EXPECT_EQ(world_map::theme_width[row][k] - 2, wd_theme::get_road_theme(k, s, 1).width) << s << "/" << k;
    }
  }
  // The loop compares the getters with the table itself and would still pass if a table entry
  // changed. These fixed numbers catch that.
  EXPECT_EQ(34, world_map::theme_width[1][0]);
  EXPECT_EQ(12, world_map::theme_width[7][0]);
  EXPECT_EQ(7, world_map::theme_width[9][0]);
  EXPECT_EQ(6, world_map::theme_width[3][12]);
}

TEST_F(ThemeTest, FrameLatchHoldsUntilTheNextLock) {
  set_day(true);
  // From here request and latch differ: is_day reports what was asked for, theme_is_day what the
  // getters draw with.
  wd_theme::switch_day_or_night(0);
  // Requested but not latched: the frame keeps drawing by day.
  EXPECT_EQ(0, wd_theme::is_day());
  EXPECT_EQ(1, wd_theme::theme_is_day());
  EXPECT_EQ((Rgba{255, 255, 240, 255}), rgba(wd_theme::get_back_ground_theme()));
  EXPECT_EQ((Rgba{246, 248, 165, 255}), rgba(wd_theme::get_road_theme(3, 1, 1).color));
  wd_theme::lock_theme();
  EXPECT_EQ(0, wd_theme::theme_is_day());
  EXPECT_EQ((Rgba{147, 147, 147, 255}), rgba(wd_theme::get_back_ground_theme()));
  EXPECT_EQ((Rgba{82, 73, 41, 255}), rgba(wd_theme::get_road_theme(3, 1, 1).color));
  wd_theme::switch_day_or_night(7);  // any non-zero value is day
  EXPECT_EQ(1, wd_theme::is_day());
  EXPECT_EQ(0, wd_theme::theme_is_day());
  // Without the latch, theme_is_day follows the request again, which is day since the switch to 7.
  wd_theme::unlock_theme();
  EXPECT_EQ(1, wd_theme::theme_is_day());
}

TEST_F(ThemeTest, FillPolicyMasksAndClamping) {
  // Spells a mask out as the numbers of its set bits, lowest first and each followed by a space,
  // so 0x30300 becomes "8 9 16 17 ". A failure then shows which kinds differ.
  auto kinds = [](uint32_t m) {
    std::string s;
    for (int k = 0; k < 32; ++k)
      if (m & (1u << k)) s += std::to_string(k) + " ";
    return s;
  };
  // The steps sit on both sides of each change in the line mask: 0 and 1, 7 and 8, 11 and 12, 13
  // and 14. The road mask 0x1FFF has one bit for each of the 13 road kinds.
  struct Row {
    int step;
    uint32_t face, line, road;
    const char* lines;
  } rows[] = {
      {0, 0, 0, 0, ""},
      {1, 0xFF, 0x7DFDE0, 0x1FFF, "5 6 7 8 10 11 12 13 14 15 16 18 19 20 21 22 "},
      {7, 0xFF, 0x7DFDE0, 0x1FFF, "5 6 7 8 10 11 12 13 14 15 16 18 19 20 21 22 "},
      {8, 0xFF, 0x2C300, 0x1FFF, "8 9 14 15 17 "},
      {11, 0xFF, 0x2C300, 0x1FFF, "8 9 14 15 17 "},
      {12, 0xFF, 0x3C300, 0x1FFF, "8 9 14 15 16 17 "},
      {13, 0xFF, 0x3C300, 0x1FFF, "8 9 14 15 16 17 "},
      {14, 0xFF, 0x30300, 0x1FFF, "8 9 16 17 "},
      {15, 0xFF, 0x30300, 0x1FFF, "8 9 16 17 "},
  };
  for (const Row& r : rows) {
    const world_map::wd_map_fill_policy_t* p = world_map::wd_get_map_fill_policy(r.step);
    EXPECT_EQ(r.face, p->face_mask) << r.step;
    EXPECT_EQ(r.line, p->line_mask) << r.step;
    EXPECT_EQ(r.road, p->road_mask) << r.step;
    // Checks the line mask a second time through its list of kinds, so the hex number and the list
    // in a row must agree.
    EXPECT_EQ(r.lines, kinds(p->line_mask)) << r.step;
  }
  // Compares addresses, not contents: a step above 15 gets the very entry of step 15, and a
  // negative step that of step 0.
  EXPECT_EQ(world_map::wd_get_map_fill_policy(15), world_map::wd_get_map_fill_policy(16));
  EXPECT_EQ(world_map::wd_get_map_fill_policy(0), world_map::wd_get_map_fill_policy(-3));
  // 0x3E01E0 has bits 5 to 8 and 17 to 21 set. With the flag true, the same entry at the same step
  // is empty.
  EXPECT_EQ(0x3E01E0u, world_map::wd_get_map_draw_policy(false, 3)[1]);
  EXPECT_EQ(0u, world_map::wd_get_map_draw_policy(true, 3)[1]);
  EXPECT_EQ(0xFFu, world_map::wd_get_map_draw_policy(false, 9)[3]);
}

TEST_F(ThemeTest, SmallSwitchesAndLegacyGetters) {
  // The call with a value stores and returns it; the call without one reads it back.
  EXPECT_EQ(3, wd_theme::car_style(3));
  EXPECT_EQ(3, wd_theme::car_style());
  EXPECT_TRUE(wd_theme::is_user_EEye_enable());
  wd_theme::set_user_EEye_enable(false);
  EXPECT_FALSE(wd_theme::is_user_EEye_enable());
  // Back to the value found at the start, since the switch outlives this test.
  wd_theme::set_user_EEye_enable(true);
  EXPECT_EQ(0, wd_theme::is_course_theme_changed());
  // Equal pointers: style 9 resolves to the same object as style 4.
  EXPECT_EQ(wd_theme::get_cus_theme(4), wd_theme::get_cus_theme(9));
  EXPECT_EQ((Rgba{214, 16, 16, 255}), rgba(wd_theme::get_cus_theme(1)->color[0]));
  EXPECT_EQ(11, wd_theme::get_cus_theme(1)->width[0]);
  EXPECT_EQ(3, wd_theme::get_cus_theme(1)->count);
  EXPECT_EQ(1800, world_map::wd_theme_fixed_mem_size());
  EXPECT_EQ(832, world_map::wd_drawable_fixed_mem_size());
  // Pairs a context pointer with a callback. A missing callback and a missing struct both count as
  // not interrupted, so a caller with nothing to check can pass null.
  world_map::wd_interrupt_t yes = {nullptr, [](void*) { return 1; }};
  world_map::wd_interrupt_t no = {nullptr, [](void*) { return 0; }};
  world_map::wd_interrupt_t none = {nullptr, nullptr};
  EXPECT_EQ(1, world_map::wd_drawable_check_is_interrupted(&yes));
  EXPECT_EQ(0, world_map::wd_drawable_check_is_interrupted(&no));
  EXPECT_EQ(0, world_map::wd_drawable_check_is_interrupted(&none));
  EXPECT_EQ(0, world_map::wd_drawable_check_is_interrupted(nullptr));
}

// ---------------------------------------------------------------------------
// Theme resources.

// A road theme resource: 13 records of 42 bytes; kind 0 and kind 9 get
// distinct colours and patterns.
std::string road_resource(int base) {
  // In each record, bytes 0 to 3 are the edge colour and 4 to 7 the fill, counting up from base +
  // 8 * kind. With base 1, kind 0 has the edge 1, 2, 3, 4 and kind 9 starts at 1 + 72 = 73. With
  // base 120 the highest value is 223, which still fits in a byte.
  std::string s;
  for (int k = 0; k < 13; ++k) {
    std::string rec(42, '\0');
    for (int i = 0; i < 8; ++i) rec[i] = (char)(base + k * 8 + i);
    // The pattern is stored low byte first: F0 F0 reads as 0xF0F0 for kind 0, and F0 FF as 0xFFF0
    // for the other kinds.
    rec[8] = (char)0xF0;
    rec[9] = (char)(k == 0 ? 0xF0 : 0xFF);  // edge pattern 0xF0F0 for kind 0
    rec[10] = (char)0xFF;
    rec[11] = (char)0xFF;
    for (int i = 12; i < 42; ++i) rec[i] = (char)99;  // widths: carried, never read
    s += rec;
  }
  return s;
}

TEST_F(ThemeTest, WithoutResourcesTheBuiltInsStay) {
  ResourceDir dir({});
  // Non-zero reports that resources were missing. The theme must still work afterwards, which the
  // checks below show for day and night.
  EXPECT_NE(0, wd_theme::init_theme());
  set_day(true);
  EXPECT_EQ((Rgba{255, 255, 240, 255}), rgba(wd_theme::get_back_ground_theme()));
  EXPECT_EQ((Rgba{248, 177, 53, 255}), rgba(wd_theme::get_road_theme(0, 1, 0).color));
  set_day(false);
  EXPECT_EQ((Rgba{147, 147, 147, 255}), rgba(wd_theme::get_back_ground_theme()));
}

TEST_F(ThemeTest, ResourcesReplaceWhatTheyMayAndNothingElse) {
  std::map<uint32_t, std::string> res;
  // Roads and background have separate resources for day and night. The eight-byte ones hold both:
  // the day colour in the first four bytes, the night colour in the last four. So 0x04000021 gives
  // the road text 1, 2, 3, 4 by day and 5, 6, 7, 8 by night.
  res[0x04000001] = road_resource(1);
  res[0x04000002] = road_resource(120);
  res[0x04000011] = bytes({10, 20, 30, 40});
  res[0x04000012] = bytes({50, 60, 70, 80});
  res[0x04000021] = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  res[0x04000022] = bytes({11, 12, 13, 14, 15, 16, 17, 18});
  res[0x04000023] = bytes({21, 22, 23, 24, 25, 26, 27, 28});
  res[0x04000024] = bytes({31, 32, 33, 34, 35, 36, 37, 38});
  res[0x04000013] = bytes({41, 42, 43, 44, 45, 46, 47, 48});
  ResourceDir dir(res);
  // The counter is compared before and after loading, because resources of the right length must
  // not raise an assertion.
  unsigned asserts = bs_assert_failures();
  EXPECT_EQ(0, wd_theme::init_theme());
  EXPECT_EQ(asserts, bs_assert_failures());

  // Rows for what a resource replaces stand next to rows for what must keep its built-in value
  // even though resources are loaded.
  struct Row {
    const char* name;
    std::function<agg::rgba8()> get;
    Rgba day, night;
  } rows[] = {
      {"road 0 edge", [] { return wd_theme::get_road_theme(0, 1, 0).color; }, {1, 2, 3, 4}, {120, 121, 122, 123}},
      {"road 0 fill", [] { return wd_theme::get_road_theme(0, 1, 1).color; }, {5, 6, 7, 8}, {124, 125, 126, 127}},
      {"road 9 edge", [] { return wd_theme::get_road_theme(9, 1, 0).color; }, {73, 74, 75, 76},
       {192, 193, 194, 195}},
      // Kind 9's fill stays fixed whatever the resource holds.
      {"road 9 fill", [] { return wd_theme::get_road_theme(9, 1, 1).color; }, {115, 153, 217, 255},
       {22, 44, 80, 255}},
      // The day background is fixed once its resource exists.
      {"background", [] { return wd_theme::get_back_ground_theme(); }, {247, 244, 237, 255}, {50, 60, 70, 80}},
      {"road text",
       [] {
         agg::rgba8 t, h;
         wd_theme::get_road_font_color_theme(&t, &h);
         return t;
       },
       {1, 2, 3, 4},
       {5, 6, 7, 8}},
      {"road halo", [] { return wd_theme::get_road_edge_font_theme(); }, {31, 32, 33, 34}, {35, 36, 37, 38}},
      {"poi text",
       [] {
         agg::rgba8 t, h;
         wd_theme::get_poi_font_color_theme(&t, &h);
         return t;
       },
       {11, 12, 13, 14},
       {15, 16, 17, 18}},
      // Never replaced: the POI halo, faces, lines.
      {"poi halo",
       [] {
         agg::rgba8 t, h;
         wd_theme::get_poi_font_color_theme(&t, &h);
         return h;
       },
       {247, 247, 239, 255},
       {40, 34, 34, 255}},
      {"district",
       [] {
         agg::rgba8 t;
         wd_theme::get_district_font_color_theme(&t);
         return t;
       },
       {21, 22, 23, 24},
       {25, 26, 27, 28}},
      {"route", [] { return wd_theme::get_course_theme(); }, {41, 42, 43, 44}, {45, 46, 47, 48}},
      {"face 0", [] { return wd_theme::get_face_theme(0); }, {154, 221, 246, 255}, {13, 68, 123, 255}},
      {"line 21/0", [] { return wd_theme::get_line_theme(21, 0, 0).color; }, {157, 157, 157, 255},
       {157, 157, 157, 255}},
  };
  // init_theme has run once before this loop; switching between day and night picks among the
  // loaded colours without loading again.
  for (const Row& row : rows) {
    for (int day = 1; day >= 0; --day) {
      set_day(day != 0);
      SCOPED_TRACE(std::string(row.name) + (day ? " (day)" : " (night)"));
      EXPECT_EQ(day ? row.day : row.night, rgba(row.get()));
    }
  }
  set_day(true);
  // Kinds 0 and 1 carry different edge patterns in the resource, which shows that the pattern is
  // read for each kind.
  EXPECT_EQ(0xF0F0, wd_theme::get_road_theme(0, 1, 0).pattern);
  EXPECT_EQ(0xFFF0, wd_theme::get_road_theme(1, 1, 0).pattern);
  // Widths stay compiled-in.
  EXPECT_EQ(34, wd_theme::get_road_theme(0, 1, 0).width);
  // The width bytes in the resource are all 99, so 32 shows that the fill is still the table's 34
  // less 2.
  EXPECT_EQ(32, wd_theme::get_road_theme(0, 1, 1).width);
  EXPECT_EQ(1, wd_theme::get_line_theme(21, 0, 1).width);
}

TEST_F(ThemeTest, ShortAndLongResourcesAreReportedAndBounded) {
  std::map<uint32_t, std::string> res;
  // Short: only the first colour of kind 0 is replaced.
  res[0x04000001] = bytes({9, 8, 7, 6});
  // Long: never more than the table is written.
  res[0x04000002] = road_resource(120) + std::string(4096, '\x55');
  // 64 bytes where 8 are expected.
  res[0x04000021] = std::string(64, '\x33');
  ResourceDir dir(res);
  // Three resources have the wrong length, and the counter must rise by exactly three. Those that
  // are absent altogether add nothing to it.
  unsigned asserts = bs_assert_failures();
  wd_theme::init_theme();
  EXPECT_EQ(asserts + 3, bs_assert_failures());
  set_day(true);
  EXPECT_EQ((Rgba{9, 8, 7, 6}), rgba(wd_theme::get_road_theme(0, 1, 0).color));
  // The four bytes end after the edge colour, so the fill of kind 0 keeps its built-in value.
  EXPECT_EQ((Rgba{255, 194, 66, 255}), rgba(wd_theme::get_road_theme(0, 1, 1).color));
  agg::rgba8 t, h;
  wd_theme::get_road_font_color_theme(&t, &h);
  EXPECT_EQ((Rgba{0x33, 0x33, 0x33, 0x33}), rgba(t));
  // The table after road_font_color is untouched.
  wd_theme::get_poi_font_color_theme(&t, &h);
  // A copy that ran on past the eight bytes would leave 0x33 here in place of the built-in black.
  EXPECT_EQ((Rgba{0, 0, 0, 255}), rgba(t));
  set_day(false);
  // The long night resource is used up to the table's size of 13 * 42 = 546 bytes; the 0x55 bytes
  // behind that are dropped.
  EXPECT_EQ((Rgba{120, 121, 122, 123}), rgba(wd_theme::get_road_theme(0, 1, 0).color));
  // The night text colour comes from bytes 4 to 7, so the second half of the table was filled too.
  EXPECT_EQ((Rgba{0x33, 0x33, 0x33, 0x33}), rgba([] {
              agg::rgba8 a, b;
              wd_theme::get_road_font_color_theme(&a, &b);
              return a;
            }()));
  // The day background without its resource stays built in.
  set_day(true);
  // Had resource 0x04000011 been in the store, this would read 247, 244, 237 as in the test
  // before.
  EXPECT_EQ((Rgba{255, 255, 240, 255}), rgba(wd_theme::get_back_ground_theme()));
}

}  // namespace
