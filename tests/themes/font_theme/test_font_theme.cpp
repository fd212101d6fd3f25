// Font themes: records matched to the map database's fontsets, the latched
// style, label layouts and colours.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/sdb/sdb.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"

namespace {

using namespace world_map;

// Gives the pixel size of the fontset that the database matches to a request, so the tests expect
// what its fonts really offer and not the number asked for. The request is narrowed to uint8_t and
// must therefore lie within 0 to 255.
int real_size(int requested, const char* face) {
  int fs = sdb_pdata_match_fontset(static_cast<uint8_t>(requested), static_cast<uint8_t>(requested), face);
  SdbFontSet_t rec;
  std::memset(&rec, 0, sizeof rec);
  EXPECT_EQ(sdb_pdata_get_fontset(static_cast<uint8_t>(fs), &rec), 0);
  return rec.pixel_size;
}

// Runs first: the records start with their built-in sizes.
TEST(FontTheme, InitWithoutSettingMatchesEveryRecordToItsFontset) {
  // The name and the expected sizes are taken before init, because init writes the matched results
  // into the same records.
  char name_before[WD_FONT_NAME_SIZE];
  std::memcpy(name_before, road_font_name, sizeof name_before);
  const int want_road1 = real_size(22, road_font_name);
  const int want_poi0 = real_size(18, poi_font_name);
  const int want_no_max = real_size(22, road_no_font_name);
  ASSERT_EQ(wd_font_theme_init(nullptr), 0);
  EXPECT_EQ(std::memcmp(name_before, road_font_name, sizeof name_before), 0) << "built-in names kept";
  EXPECT_EQ(wd_road_kind_theme_style1[4].size, want_road1);
  EXPECT_EQ(wd_road_kind_theme_style1[4].fontset, sdb_pdata_match_fontset(22, 22, road_font_name));
  EXPECT_EQ(wd_poi_font_theme_style0.size, want_poi0);
  EXPECT_EQ(wd_font_no_max_theme.size, want_no_max);

  // With style 1 latched, a road name of kind 4 gets the style-1 record.
  wd_font_provider::set_font_style(1);
  // set_font_style only requests a style; the getters go by it once this call has latched it.
  wd_font_provider::lock_font_theme();
  wd_font_theme t{};
  wd_font_provider::get_road_font_theme(4, &t);
  EXPECT_EQ(t.size, want_road1);
  EXPECT_EQ(t.halo, 1);
  EXPECT_EQ(t.halo_style, 2);
  EXPECT_EQ(t.max_chars, 255);
  EXPECT_EQ(t.h_align, 0);
  EXPECT_EQ(t.v_align, 1);
  agg::rgba8 text, halo;
  // The expected colours come from the colour theme itself, so this check doesn't depend on day or
  // night.
  wd_theme::get_road_font_color_theme(&text, &halo);
  EXPECT_EQ(t.color.r, text.r);
  EXPECT_EQ(t.halo_color.g, halo.g);
}

TEST(FontTheme, SettingReplacesNamesAndSizesBeforeMatching) {
  wd_font_setting s;
  std::memset(&s, 0, sizeof s);
  std::strcpy(s.road_font, "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA");
  std::strcpy(s.poi_font, "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA");
  std::strcpy(s.district_font, "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA");
  std::strcpy(s.roadno_font, "\xCE\xA2\xC8\xED\xD1\xC5\xBA\xDA");
  // Entries 1 and 2 hold 22, the size expected below for kind 12 of style 2.
  const uint8_t sizes[9] = {18, 22, 22, 18, 18, 18, 18, 18, 18};
  std::memcpy(s.road_size, sizes, 9);
  ASSERT_EQ(wd_font_theme_init(&s), 0);
  EXPECT_STREQ(road_font_name, s.road_font);
  EXPECT_STREQ(road_no_font_name, s.roadno_font);
  EXPECT_EQ(wd_road_kind_theme_style2[12].size, real_size(22, s.road_font));
  EXPECT_EQ(wd_poi_font_theme_style2.size, real_size(18, s.poi_font));
}

TEST(FontTheme, TheStyleTakesEffectAtTheNextLatch) {
  wd_font_provider::set_font_style(0);
  wd_font_provider::lock_font_theme();
  wd_font_theme t;
  wd_font_provider::get_poi_font_theme(&t);
  const int small = t.size;
  // The return value reports the new request at once, while the getter still answers with the
  // latched style 0. Unlocking lets the request through without another lock.
  EXPECT_EQ(wd_font_provider::set_font_style(2), 2);
  wd_font_provider::get_poi_font_theme(&t);
  EXPECT_EQ(t.size, small) << "this frame keeps its style";
  wd_font_provider::unlock_font_theme();
  wd_font_provider::get_poi_font_theme(&t);
  EXPECT_EQ(t.size, wd_poi_font_theme_style2.size);
  EXPECT_EQ(t.max_chars, 7);
  EXPECT_EQ(t.halo, 0);
}

TEST(FontTheme, OutOfRangeStyleOrKindKeepsTheCallersSize) {
  wd_font_theme t{};
  // 99 and 77 are markers: a getter that rejects its index must leave them standing. Road kinds
  // run from 0 to 12, so 13 and -1 lie just outside.
  t.size = 99;
  t.fontset = 77;
  wd_font_provider::set_font_style(0);
  wd_font_provider::lock_font_theme();
  wd_font_provider::get_road_font_theme(13, &t);
  EXPECT_EQ(t.size, 99);
  wd_font_provider::get_road_font_theme(-1, &t);
  EXPECT_EQ(t.fontset, 77);
  // A style out of range keeps the size from being set, yet the layout and the colours are still
  // filled in, as max_chars and the halo show.
  wd_font_provider::set_font_style(5);
  wd_font_provider::lock_font_theme();
  wd_font_provider::get_district_font_theme(&t);
  EXPECT_EQ(t.size, 99);
  EXPECT_EQ(t.max_chars, 5);
  EXPECT_EQ(t.halo_color.r, 255);
  // The latched style is shared by the process, so it goes back to 0 for the tests that follow.
  wd_font_provider::set_font_style(0);
  wd_font_provider::lock_font_theme();
}

TEST(FontTheme, FixedLookLabels) {
  // Pairs a getter with the record it has to read. Two getters share the 18 record, and the 26
  // getter reads a district record.
  struct Row {
    void (*get)(wd_font_theme*);
    const wd_font_size_no_t* rec;
  } rows[] = {
      {wd_font_provider::get_font_no_min_theme, &wd_font_no_min_theme},
      {wd_font_provider::get_font_no_max_theme, &wd_font_no_max_theme},
      {wd_font_provider::get_font_14_theme, &wd_font_14_theme},
      {wd_font_provider::get_font_16_theme, &wd_font_16_theme},
      {wd_font_provider::get_font_18_theme, &wd_font_18_theme},
      {wd_font_provider::get_font_msya_18_theme, &wd_font_18_theme},
      {wd_font_provider::get_font_20_theme, &wd_font_20_theme},
      {wd_font_provider::get_font_26_theme, &wd_district_font_theme_style2},
  };
  for (const Row& r : rows) {
    // t starts uninitialised, so these checks rely on the getter writing each field they look at.
    wd_font_theme t;
    r.get(&t);
    EXPECT_EQ(t.size, r.rec->size);
    EXPECT_EQ(t.fontset, r.rec->fontset);
    EXPECT_EQ(t.color.r, 0);
    EXPECT_EQ(t.color.a, 255);
    EXPECT_EQ(t.halo, 0);
    EXPECT_EQ(t.max_chars, 255);
  }
  wd_font_theme t;
  // Unlike the labels above, the distance text changes with day and night, so the colour theme has
  // to be switched and latched before each read.
  wd_theme::switch_day_or_night(0);
  wd_theme::lock_theme();
  wd_font_provider::get_distance_text_font_theme(&t);
  EXPECT_EQ(t.color.r, 230);
  EXPECT_EQ(t.halo_color.r, 16);
  wd_theme::switch_day_or_night(1);
  wd_theme::lock_theme();
  wd_font_provider::get_distance_text_font_theme(&t);
  EXPECT_EQ(t.color.r, 40);
  EXPECT_EQ(wd_font_theme_fixed_mem_size(), 620);
}

}  // namespace
