// Font themes over the map database's fontsets.
#include "themes/wd_font_provider.h"

#include <string.h>

#include "platform/sdb/sdb.h"
#include "themes/wd_theme.h"

namespace world_map {

namespace {

// The built-in face: a two-character GBK name (hei ti); the view
// controller's setting replaces it at start-up.
#define WD_DEFAULT_FACE "\xBA\xDA\xCC\xE5"

}  // namespace

// The size records below point at these four arrays instead of holding copies, so
// wd_font_theme_init can switch faces by overwriting the bytes in place. Bytes after the default
// name are zero.
char road_font_name[WD_FONT_NAME_SIZE] = WD_DEFAULT_FACE;
char poi_font_name[WD_FONT_NAME_SIZE] = WD_DEFAULT_FACE;
char district_font_name[WD_FONT_NAME_SIZE] = WD_DEFAULT_FACE;
char road_no_font_name[WD_FONT_NAME_SIZE] = WD_DEFAULT_FACE;

// Expands to thirteen records, one for each of the WD_ROAD_FONT_KINDS entries. If that count
// grows, the list must grow too, because C++ fills missing trailing entries with a null name and
// size 0. The fontset stays 0 until wd_font_theme_init has matched it.
#define WD_ROAD_RECORDS(sz)                                                                                    \
  {                                                                                                            \
    {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0},       \
        {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0},   \
        {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0}, {road_font_name, sz, 0},   \
        {road_font_name, sz, 0}                                                                                \
  }

// 18, 22 and 26 are the requested sizes for styles 0, 1 and 2. wd_font_theme_init replaces them
// first by the setting's sizes, if there is a setting, and then by the real size of the matched
// fontset.
wd_font_size_no_t wd_road_kind_theme_style0[WD_ROAD_FONT_KINDS] = WD_ROAD_RECORDS(18);
wd_font_size_no_t wd_road_kind_theme_style1[WD_ROAD_FONT_KINDS] = WD_ROAD_RECORDS(22);
wd_font_size_no_t wd_road_kind_theme_style2[WD_ROAD_FONT_KINDS] = WD_ROAD_RECORDS(26);
wd_font_size_no_t wd_poi_font_theme_style0 = {poi_font_name, 18, 0};
wd_font_size_no_t wd_poi_font_theme_style1 = {poi_font_name, 22, 0};
wd_font_size_no_t wd_poi_font_theme_style2 = {poi_font_name, 26, 0};
wd_font_size_no_t wd_district_font_theme_style0 = {district_font_name, 18, 0};
wd_font_size_no_t wd_district_font_theme_style1 = {district_font_name, 22, 0};
wd_font_size_no_t wd_district_font_theme_style2 = {district_font_name, 26, 0};
// From here on the records have no style variants: the setting can change their face through the
// shared name array, but not the size they request.
wd_font_size_no_t wd_distance_text_theme = {road_font_name, 18, 0};
wd_font_size_no_t wd_font_no_min_theme = {road_no_font_name, 18, 0};
wd_font_size_no_t wd_font_no_max_theme = {road_no_font_name, 22, 0};
wd_font_size_no_t wd_font_14_theme = {road_font_name, 14, 0};
wd_font_size_no_t wd_font_16_theme = {road_font_name, 18, 0};
wd_font_size_no_t wd_font_18_theme = {road_font_name, 18, 0};
wd_font_size_no_t wd_font_20_theme = {road_font_name, 22, 0};

int g_style = 0;
// Both styles start at 0, so getters called before the first lock_font_theme read the style 0
// records.
int g_lock_style = 0;

namespace {

const agg::rgba8 kBlack(0, 0, 0, 255);
const agg::rgba8 kWhite(255, 255, 255, 255);

// Copies size and fontset only. The face name stays behind, since the matched fontset already
// stands for the face.
void take(const wd_font_size_no_t& rec, wd_font_theme* t) {
  t->size = rec.size;
  t->fontset = rec.fontset;
}

// Sets all fields that are neither part of a size record nor a colour, so after take and this call
// a getter has only the two colours left to fill in.
void layout(wd_font_theme* t, uint8_t halo, int halo_style, int max_chars) {
  t->h_align = 0;
  t->v_align = 1;
  t->orientation = 0;
  t->halo = halo;
  t->halo_style = halo_style;
  t->max_chars = max_chars;
}

// A record of the latched style, or null outside 0 to 2.
const wd_font_size_no_t* by_style(const wd_font_size_no_t& s0, const wd_font_size_no_t& s1,
                                  const wd_font_size_no_t& s2) {
  switch (__atomic_load_n(&g_lock_style, __ATOMIC_RELAXED)) {
    case 0:
      return &s0;
    case 1:
      return &s1;
    case 2:
      return &s2;
    // set_font_style stores its argument unchecked, so a style such as 3 can be latched and ends
    // here. The getters then skip take and leave the caller's size and fontset.
    default:
      return nullptr;
  }
}

// Shared body of the getters without styles. The halo is off, yet its colour is still written so
// that no field of the caller's struct stays unset.
void plain_black(const wd_font_size_no_t& rec, wd_font_theme* t) {
  if (!t) return;
  take(rec, t);
  layout(t, 0, 0, 255);
  t->color = kBlack;
  t->halo_color = kBlack;
}

void copy_name(char* dst, const char* src) {
  memcpy(dst, src, WD_FONT_NAME_SIZE);
  // A name that fills all 32 bytes arrives without a terminator; this keeps its first 31 bytes and
  // makes the result a valid C string.
  dst[WD_FONT_NAME_SIZE - 1] = '\0';
}

}  // namespace

void wd_font_provider::get_road_font_theme(int kind, wd_font_theme* theme) {
  if (!theme) return;
  const wd_font_size_no_t* table = nullptr;
  switch (__atomic_load_n(&g_lock_style, __ATOMIC_RELAXED)) {
    case 0:
      table = wd_road_kind_theme_style0;
      break;
    case 1:
      table = wd_road_kind_theme_style1;
      break;
    case 2:
      table = wd_road_kind_theme_style2;
      break;
    default:
      break;
  }
  // The kind comes from map data.
  if (table && kind >= 0 && kind < WD_ROAD_FONT_KINDS) take(table[kind], theme);
  // Runs even when no record was taken, so an unknown kind still gets a defined layout and
  // colours.
  layout(theme, 1, 2, 255);
  wd_theme::get_road_font_color_theme(&theme->color, &theme->halo_color);
}

void wd_font_provider::get_poi_font_theme(wd_font_theme* theme) {
  if (!theme) return;
  // The style decides only size and fontset; the colours below follow the separately latched day
  // or night flag.
  const wd_font_size_no_t* rec = by_style(wd_poi_font_theme_style0, wd_poi_font_theme_style1, wd_poi_font_theme_style2);
  if (rec) take(*rec, theme);
  // Seven characters fit on a line, so a ten-character name wraps while a seven-character one does
  // not.
  layout(theme, 0, 0, 7);
  wd_theme::get_poi_font_color_theme(&theme->color, &theme->halo_color);
}

void wd_font_provider::get_district_font_theme(wd_font_theme* theme) {
  if (!theme) return;
  const wd_font_size_no_t* rec =
      by_style(wd_district_font_theme_style0, wd_district_font_theme_style1, wd_district_font_theme_style2);
  if (rec) take(*rec, theme);
  layout(theme, 0, 0, 5);
  wd_theme::get_district_font_color_theme(&theme->color);
  // The colour theme supplies only the text colour for districts, so the halo colour is set here,
  // white by day and by night.
  theme->halo_color = kWhite;
}

void wd_font_provider::get_distance_text_font_theme(wd_font_theme* theme) {
  if (!theme) return;
  take(wd_distance_text_theme, theme);
  layout(theme, 0, 0, 255);
  // Tests the latched flag and not the requested one, so a switch during a frame does not give
  // this text other colours than the labels around it.
  if (wd_theme::theme_is_day()) {
    theme->color = agg::rgba8(40, 40, 40, 255);
    theme->halo_color = kWhite;
  } else {
    theme->color = agg::rgba8(230, 230, 230, 255);
    theme->halo_color = agg::rgba8(16, 16, 16, 255);
  }
}

void wd_font_provider::get_font_no_min_theme(wd_font_theme* theme) { plain_black(wd_font_no_min_theme, theme); }
void wd_font_provider::get_font_no_max_theme(wd_font_theme* theme) { plain_black(wd_font_no_max_theme, theme); }
void wd_font_provider::get_font_14_theme(wd_font_theme* theme) { plain_black(wd_font_14_theme, theme); }
void wd_font_provider::get_font_16_theme(wd_font_theme* theme) { plain_black(wd_font_16_theme, theme); }
void wd_font_provider::get_font_18_theme(wd_font_theme* theme) { plain_black(wd_font_18_theme, theme); }
void wd_font_provider::get_font_msya_18_theme(wd_font_theme* theme) { plain_black(wd_font_18_theme, theme); }
void wd_font_provider::get_font_20_theme(wd_font_theme* theme) { plain_black(wd_font_20_theme, theme); }
// Borrows the large district record, so it follows the district face and the setting's
// district_size[2]; 26 is only the built-in request.
void wd_font_provider::get_font_26_theme(wd_font_theme* theme) { plain_black(wd_district_font_theme_style2, theme); }

// Leaves the latched style alone, so a frame in progress keeps its sizes until the next
// lock_font_theme or unlock_font_theme.
int wd_font_provider::set_font_style(int style) {
  __atomic_store_n(&g_style, style, __ATOMIC_RELAXED);
  return style;
}

void wd_font_provider::lock_font_theme() {
  __atomic_store_n(&g_lock_style, __atomic_load_n(&g_style, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
}

// Copying again at the frame's end lets a style requested during the frame reach getters called
// between frames.
void wd_font_provider::unlock_font_theme() { lock_font_theme(); }

int wd_font_theme_font_set_init(wd_font_size_no_t* table, int count) {
  if (!table) return 0;
  for (int i = 0; i < count; ++i) {
    wd_font_size_no_t& rec = table[i];
    const uint8_t size = static_cast<uint8_t>(rec.size);
    rec.fontset = sdb_pdata_match_fontset(size, size, rec.name);
    SdbFontSet_t fs;
    memset(&fs, 0, sizeof fs);
    // A result of 0 means the fontset was read. Its pixel size replaces the request, so 18 matched
    // to a 16-pixel fontset leaves 16, and a second pass would then ask for 16. On failure the
    // requested size stays.
    if (sdb_pdata_get_fontset(static_cast<uint8_t>(rec.fontset), &fs) == 0) rec.size = fs.pixel_size;
  }
  return 0;
}

int wd_font_theme_init(wd_font_setting* setting) {
  // Names and sizes must be in place before the matching below, which reads both. A null setting
  // skips this block and matches what the records already hold.
  if (setting) {
    copy_name(road_font_name, setting->road_font);
    copy_name(poi_font_name, setting->poi_font);
    copy_name(district_font_name, setting->district_font);
    copy_name(road_no_font_name, setting->roadno_font);
    wd_font_size_no_t* roads[3] = {wd_road_kind_theme_style0, wd_road_kind_theme_style1, wd_road_kind_theme_style2};
    wd_font_size_no_t* pois[3] = {&wd_poi_font_theme_style0, &wd_poi_font_theme_style1, &wd_poi_font_theme_style2};
    wd_font_size_no_t* districts[3] = {&wd_district_font_theme_style0, &wd_district_font_theme_style1,
                                       &wd_district_font_theme_style2};
    for (int s = 0; s < 3; ++s) {
      // The setting has one road size per style, so all thirteen kinds of a style get the same
      // request.
      for (int k = 0; k < WD_ROAD_FONT_KINDS; ++k) roads[s][k].size = setting->road_size[s];
      pois[s]->size = setting->poi_size[s];
      districts[s]->size = setting->district_size[s];
    }
  }
  wd_font_theme_font_set_init(wd_road_kind_theme_style0, WD_ROAD_FONT_KINDS);
  wd_font_theme_font_set_init(wd_road_kind_theme_style1, WD_ROAD_FONT_KINDS);
  wd_font_theme_font_set_init(wd_road_kind_theme_style2, WD_ROAD_FONT_KINDS);
  // The records without styles are matched too, because the setting may have changed the faces
  // they point to.
  wd_font_size_no_t* singles[] = {&wd_poi_font_theme_style0,      &wd_poi_font_theme_style1,
                                  &wd_poi_font_theme_style2,      &wd_district_font_theme_style0,
                                  &wd_district_font_theme_style1, &wd_district_font_theme_style2,
                                  &wd_font_20_theme,              &wd_font_18_theme,
                                  &wd_font_16_theme,              &wd_font_14_theme,
                                  &wd_font_no_max_theme,          &wd_font_no_min_theme,
                                  &wd_distance_text_theme};
  for (wd_font_size_no_t* rec : singles) wd_font_theme_font_set_init(rec, 1);
  return 0;
}

int wd_font_theme_uninit() { return 0; }

int wd_font_theme_fixed_mem_size() { return 620; }

}  // namespace world_map
