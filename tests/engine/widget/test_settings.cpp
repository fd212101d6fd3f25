// View controller lifecycle: settings in the user-data store (defaults,
// read back after a restart and after a crash between write and rename),
// day and night by the local time, the day/night timer, the position intake
// and the polyline makers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/settings_writer.h"
#include "engine/tevra_test_control.h"
#include "geometry/polyline_maker.h"
#include "render/gldraw.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_test_control.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/engine/widget/widget_fixture.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"
#include "themes/wd_theme_test_control.h"

namespace {

using namespace wm_widget_test;

// Each test on an empty data directory of its own ("restart" reopens it).
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wm-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(sdb_open(dir_.c_str()), 0);
    world_map::wd_theme_restore_builtin();
    bs_test_set_local_time(12, 0);
    saved_provider_ = g_map_dataprovider;
    g_map_dataprovider = nullptr;
  }
  void TearDown() override {
    bs_test_set_local_time(-1, 0);
    sdb_test_ud_fail_before_rename(0);
    g_map_dataprovider = saved_provider_;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  void restart() { ASSERT_EQ(sdb_open(dir_.c_str()), 0); }
  // A data directory where nothing can be written: read-only, and (as root
  // may write anyway) the store's lock file a directory.
  std::string lock_path() const { return dir_ + "/userdata.lock"; }
  void make_unwritable() {
    unlink(lock_path().c_str());
    ASSERT_EQ(mkdir(lock_path().c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  }
  void make_writable() {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(rmdir(lock_path().c_str()), 0);
  }

  template <typename T>
  bool stored(const char* key, T* v) {
    return sdb_ud_single_get(2, key, v, sizeof *v) == 0;
  }
  template <typename T>
  void store(const char* key, const T& v) {
    ASSERT_EQ(sdb_ud_single_put(2, key, &v, sizeof v, 1), 0);
  }

  std::string dir_;
  CDataProvider* saved_provider_ = nullptr;
};

// The user settings a view controller has in force, read through its
// getters; each field starts at a value no getter gives.
struct UserSettings {
  wd_map_font_size font_size = -1;
  NaviMap_MapColorScheme scheme = static_cast<NaviMap_MapColorScheme>(7);  // none of the schemes
  NaviMap_MapDayTime day_time{};
  int user_eeye = -1;
  NaviMapControl_MapAttribute_t attribute{};
};

UserSettings user_settings(tevraWrapper& t) {
  UserSettings u;
  t.get_map_font_size(&u.font_size);
  t.get_map_color(&u.scheme);
  t.get_map_daytime(&u.day_time);
  t.get_enable_user_eeye(&u.user_eeye);
  t.get_map_status(&u.attribute);
  return u;
}

TEST_F(Settings, AFreshStoreGetsTheDefaultsExceptAzimuthAndScale) {
  tevraWrapper t;
  int32_t i = -1;
  EXPECT_FALSE(stored("mp_maj_azth", &i));
  EXPECT_FALSE(stored("mp_maj_scale", &i));
  struct Row {
    const char* key;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"mp_fnt_siz", {2, 0, 0, 0}},
      {"mp_car_style", {0, 0, 0, 0}},
      {"mp_day_time", {0x00, 0x07, 0x00, 0x13}},  // 07:00 and 19:00
      {"mp_clor_scheme", {10, 0, 0, 0}},
      {"mp_usr_eeye_opt", {1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    uint8_t got[8];
    memset(got, 0xee, sizeof got);
    ASSERT_EQ(sdb_ud_single_get(2, r.key, got, sizeof got), 0);
    EXPECT_EQ(std::vector<uint8_t>(got, got + r.bytes.size()), r.bytes);
    if (r.bytes.size() < sizeof got) {
      EXPECT_EQ(got[r.bytes.size()], 0xee) << "longer than " << r.bytes.size();
    }
  }
  NaviMapControl_MapAttribute_t a{};
  t.get_map_status(&a);
  EXPECT_EQ(a.scale, 4);
  EXPECT_EQ(a.azimuth, NaviMapControl_AzimuthNorthUp);
}

TEST_F(Settings, StoredValuesAreUsed) {
  store("mp_maj_azth", int32_t(2));
  store("mp_maj_scale", uint32_t(9));
  store("mp_fnt_siz", int32_t(0));
  store("mp_car_style", int32_t(3));
  store("mp_day_time", NaviMap_MapDayTime{0x0600, 0x1200});
  store("mp_clor_scheme", int32_t(1));
  store("mp_usr_eeye_opt", uint8_t(0));
  restart();
  tevraWrapper t;
  const UserSettings u = user_settings(t);
  EXPECT_EQ(u.attribute.scale, 9);
  EXPECT_EQ(u.attribute.azimuth, NaviMapControl_Azimuth3D);
  EXPECT_EQ(u.attribute.tilt, 35);
  EXPECT_EQ(u.font_size, 0);
  EXPECT_EQ(world_map::g_style, 0);
  EXPECT_EQ(world_map::wd_theme::car_style(), 3);
  EXPECT_EQ(u.day_time.day_start, 0x0600);
  EXPECT_EQ(u.day_time.night_start, 0x1200);
  EXPECT_EQ(u.scheme, NaviMap_MapColorNight);
  EXPECT_EQ(wd_get_map_color(), 1);
  EXPECT_EQ(u.user_eeye, 0);
}

// A stored scale step indexes the scale table: one out of range is not used.
TEST_F(Settings, AStoredScaleOutOfRangeReadsAsTheDefault) {
  for (uint32_t bad : {16u, 77u, 0xffffffffu}) {
    SCOPED_TRACE(bad);
    store("mp_maj_scale", bad);
    restart();
    tevraWrapper t;
    NaviMapControl_MapAttribute_t a{};
    t.get_map_status(&a);
    EXPECT_EQ(a.scale, 4);
    float v = 0;
    Peer::locked(t, [&] { v = Peer::scale_value(t); });
    EXPECT_EQ(v, 4);
  }
}

// ---- values out of range ------------------------------------------------------------------

// What a refused call must leave as it was: the view's state, the settings
// it keeps and the process-wide theme state they select.
struct ViewValues {
  stMapStatus_t status;
  float scale_value;
  int32_t color_scheme;
  NaviMap_MapDayTime day_time;
  wd_map_font_size font_size;
  wd_search_point_t search_point;
  int font_style, night;
};

ViewValues values_of(tevraWrapper& t) {
  ViewValues v{};
  Peer::locked(t, [&] {
    v.status = Peer::status(t);
    v.scale_value = Peer::scale_value(t);
    v.color_scheme = Peer::color_scheme(t);
    v.day_time = Peer::day_time(t);
    v.search_point = Peer::search_point(t);
  });
  t.get_map_font_size(&v.font_size);
  v.font_style = world_map::g_style;
  v.night = wd_get_map_color();
  return v;
}

// Field by field: the record's padding bytes are not part of the state.
bool same_status(const stMapStatus_t& a, const stMapStatus_t& b) {
  return a.user_rotated == b.user_rotated && a.tilt == b.tilt && a.angle_y == b.angle_y && a.angle_z == b.angle_z &&
         a.zoom == b.zoom && a.azimuth == b.azimuth && a.origin_offset_x == b.origin_offset_x &&
         a.origin_offset_y == b.origin_offset_y && a.viewport_origin_x == b.viewport_origin_x &&
         a.viewport_origin_y == b.viewport_origin_y && a.tile_center_x == b.tile_center_x &&
         a.tile_center_y == b.tile_center_y && a.center_lon == b.center_lon && a.center_lat == b.center_lat &&
         a.view == b.view && a.proj == b.proj && a.viewport == b.viewport && a.obj2model.tx == b.obj2model.tx &&
         a.obj2model.ty == b.obj2model.ty && a.obj2model.sx == b.obj2model.sx && a.obj2model.sy == b.obj2model.sy &&
         a.obj2model.shx == b.obj2model.shx && a.obj2model.shy == b.obj2model.shy && a.follow == b.follow &&
         a.save_compass == b.save_compass && a.save_scale == b.save_scale &&
         a.compass_change_all == b.compass_change_all;
}

void expect_same(const ViewValues& a, const ViewValues& b) {
  EXPECT_TRUE(same_status(a.status, b.status)) << "the view state changed";
  EXPECT_EQ(a.scale_value, b.scale_value);
  EXPECT_EQ(a.color_scheme, b.color_scheme);
  EXPECT_EQ(a.day_time.day_start, b.day_time.day_start);
  EXPECT_EQ(a.day_time.night_start, b.day_time.night_start);
  EXPECT_EQ(a.font_size, b.font_size);
  EXPECT_EQ(memcmp(&a.search_point, &b.search_point, sizeof a.search_point), 0);
  EXPECT_EQ(a.font_style, b.font_style);
  EXPECT_EQ(a.night, b.night);
}

constexpr int32_t kIntMin = INT32_MIN, kIntMax = INT32_MAX;

struct BadValue {
  const char* name;
  const char* key;  // the setting the call would write, or null
  int (*call)(tevraWrapper&);
};

GeoLocation_t degrees(double lon, double lat) { return units(lon, lat); }

// Each call hands one value outside its range; every one must be refused.
const BadValue kBadValues[] = {
    {"font size 3", "mp_fnt_siz", [](tevraWrapper& t) { return t.set_map_font_size(3); }},
    {"font size -1", "mp_fnt_siz", [](tevraWrapper& t) { return t.set_map_font_size(-1); }},
    {"font size 100", "mp_fnt_siz", [](tevraWrapper& t) { return t.set_map_font_size(100); }},
    {"font size INT_MIN", "mp_fnt_siz", [](tevraWrapper& t) { return t.set_map_font_size(kIntMin); }},
    {"font size INT_MAX", "mp_fnt_siz", [](tevraWrapper& t) { return t.set_map_font_size(kIntMax); }},
    {"colour scheme -1", "mp_clor_scheme",
     [](tevraWrapper& t) { return t.switch_map_color(NaviMap_MapColorScheme(-1)); }},
    {"colour scheme 2", "mp_clor_scheme", [](tevraWrapper& t) { return t.switch_map_color(NaviMap_MapColorScheme(2)); }},
    {"colour scheme 11", "mp_clor_scheme",
     [](tevraWrapper& t) { return t.switch_map_color(NaviMap_MapColorScheme(11)); }},
    {"azimuth mode 3", "mp_maj_azth", [](tevraWrapper& t) { return t.azimuth(NaviMapControl_AzimuthEnum(3), nullptr); }},
    {"azimuth mode 100", "mp_maj_azth",
     [](tevraWrapper& t) { return t.azimuth(NaviMapControl_AzimuthEnum(100), nullptr); }},
    {"azimuth mode INT_MAX", "mp_maj_azth",
     [](tevraWrapper& t) { return t.azimuth(NaviMapControl_AzimuthEnum(kIntMax), nullptr); }},
    {"azimuth mode -1", "mp_maj_azth",
     [](tevraWrapper& t) { return t.azimuth(NaviMapControl_AzimuthEnum(-1), nullptr); }},
    {"3D tilt -90", "mp_maj_azth",
     [](tevraWrapper& t) {
       double tilt = -90;
       return t.azimuth(NaviMapControl_Azimuth3D, &tilt);
     }},
    {"3D tilt 720", "mp_maj_azth",
     [](tevraWrapper& t) {
       double tilt = 720;
       return t.azimuth(NaviMapControl_Azimuth3D, &tilt);
     }},
    {"3D tilt NaN", "mp_maj_azth",
     [](tevraWrapper& t) {
       double tilt = NAN;
       return t.azimuth(NaviMapControl_Azimuth3D, &tilt);
     }},
    {"tilt -90", nullptr, [](tevraWrapper& t) { return t.rotate_x(-90); }},
    {"tilt 720", nullptr, [](tevraWrapper& t) { return t.rotate_x(720); }},
    {"tilt -3600", nullptr, [](tevraWrapper& t) { return t.rotate_x(-3600); }},
    {"tilt 60.5", nullptr, [](tevraWrapper& t) { return t.rotate_x(60.5); }},
    {"tilt -0.1", nullptr, [](tevraWrapper& t) { return t.rotate_x(-0.1); }},
    {"scale step 0", "mp_maj_scale", [](tevraWrapper& t) { return t.scale_to(0); }},
    {"scale step -3", "mp_maj_scale", [](tevraWrapper& t) { return t.scale_to(-3); }},
    {"scale step 16", "mp_maj_scale", [](tevraWrapper& t) { return t.scale_to(16); }},
    {"scale step NaN", "mp_maj_scale", [](tevraWrapper& t) { return t.scale_to(NAN); }},
    {"day starts 24:00", "mp_day_time",
     [](tevraWrapper& t) { return t.set_map_daytime(NaviMap_MapDayTime{0x1800, 0x1300}); }},
    {"night starts 19:60", "mp_day_time",
     [](tevraWrapper& t) { return t.set_map_daytime(NaviMap_MapDayTime{0x0700, 0x133c}); }},
    {"day time 0xffff", "mp_day_time",
     [](tevraWrapper& t) { return t.set_map_daytime(NaviMap_MapDayTime{0xffff, 0xffff}); }},
    {"open 233, 233",
     nullptr, [](tevraWrapper& t) {
       GeoLocation_t p = degrees(233, 233);
       return t.open(&p);
     }},
    {"open latitude 91", nullptr,
     [](tevraWrapper& t) {
       GeoLocation_t p = degrees(0, 91);
       return t.open(&p);
     }},
    {"open longitude -181", nullptr,
     [](tevraWrapper& t) {
       GeoLocation_t p = degrees(-181, 0);
       return t.open(&p);
     }},
    {"open INT_MIN", nullptr,
     [](tevraWrapper& t) {
       GeoLocation_t p = {kIntMin, kIntMin};
       return t.open(&p);
     }},
    {"open with latitude -90.1", nullptr,
     [](tevraWrapper& t) {
       GeoLocation_t p = degrees(10, -90.1);
       return t.open(&p, nullptr, nullptr, nullptr, nullptr);
     }},
    {"open with mode 3", nullptr,
     [](tevraWrapper& t) {
       NaviMapControl_AzimuthEnum m = NaviMapControl_AzimuthEnum(3);
       return t.open(nullptr, nullptr, &m, nullptr, nullptr);
     }},
    {"open with tilt 90", nullptr,
     [](tevraWrapper& t) {
       NaviMapControl_AzimuthEnum m = NaviMapControl_Azimuth3D;
       double tilt = 90;
       return t.open(nullptr, nullptr, &m, nullptr, &tilt);
     }},
    {"open an inverted rectangle", nullptr,
     [](tevraWrapper& t) {
       GeoRect_t r = {units(kCityLon + 0.1, 0).lon, units(0, kCityLat).lat, units(kCityLon, 0).lon,
                      units(0, kCityLat + 0.1).lat};
       return t.open(&r, nullptr, nullptr);
     }},
    {"open a rectangle upside down", nullptr,
     [](tevraWrapper& t) {
       GeoRect_t r = {units(kCityLon, 0).lon, units(0, kCityLat + 0.1).lat, units(kCityLon + 0.1, 0).lon,
                      units(0, kCityLat).lat};
       return t.open(&r, nullptr, nullptr);
     }},
    {"open a rectangle off the Earth", nullptr,
     [](tevraWrapper& t) {
       GeoRect_t r = {units(170, 0).lon, units(0, 10).lat, units(190, 0).lon, units(0, 20).lat};
       return t.open(&r, nullptr, nullptr);
     }},
    {"open a rectangle about a centre off the Earth", nullptr,
     [](tevraWrapper& t) {
       GeoRect_t r = {units(kCityLon, 0).lon, units(0, kCityLat).lat, units(kCityLon + 0.1, 0).lon,
                      units(0, kCityLat + 0.1).lat};
       GeoLocation_t c = degrees(233, 233);
       return t.open(&r, &c, nullptr);
     }},
    {"follow 233, 233", nullptr,
     [](tevraWrapper& t) {
       GeoLocation_t p = degrees(233, 233);
       return t.follow(&p);
     }},
    {"search point 233, 233", nullptr,
     [](tevraWrapper& t) {
       wd_search_point_t sp;
       memset(&sp, 0, sizeof sp);
       sp.pos = degrees(233, 233);
       return t.set_search_point(&sp);
     }},
};

// Refused (-1), nothing changed, nothing stored; and after a restart the
// view starts as it would have without the call.
TEST_F(Settings, ValuesOutOfRangeAreRefusedAndNeverStored) {
  for (const BadValue& r : kBadValues) {
    SCOPED_TRACE(r.name);
    ViewValues fresh;
    {
      tevraWrapper t;
      t.resize(960, 960);
      t.enable_save_compass(true);
      t.enable_save_scale(true);
      fresh = values_of(t);
      uint8_t before[8], after[8];
      memset(before, 0xa5, sizeof before);
      memset(after, 0xa5, sizeof after);
      const bool had = r.key && sdb_ud_single_get(2, r.key, before, sizeof before) == 0;
      EXPECT_EQ(r.call(t), -1);
      expect_same(values_of(t), fresh);
      if (r.key) {
        EXPECT_EQ(sdb_ud_single_get(2, r.key, after, sizeof after) == 0, had) << r.key;
        EXPECT_EQ(memcmp(before, after, sizeof before), 0) << r.key << " was written";
      }
    }
    restart();
    tevraWrapper t;
    t.resize(960, 960);
    t.enable_save_compass(true);
    t.enable_save_scale(true);
    expect_same(values_of(t), fresh);
  }
}

// The exported forwarders and theme selector give the refusal to the host.
TEST_F(Settings, TheHostIsToldOfARefusal) {
  tevraWrapper* saved = g_tevraWrapper[0];
  g_tevraWrapper[0] = new tevraWrapper;
  EXPECT_EQ(wd_mapwrapper_set_map_font_size(3), -1);
  EXPECT_EQ(wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorScheme(2)), -1);
  EXPECT_EQ(wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime{0x1800, 0}), -1);
  EXPECT_EQ(wd_mapwrapper_set_map_font_size(1), 0);
  EXPECT_EQ(wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorNight), 0);
  const int style = world_map::g_style;
  EXPECT_EQ(wd_map_font_size_select(3), -1);
  EXPECT_EQ(wd_map_font_size_select(-1), -1);
  EXPECT_EQ(world_map::g_style, style);
  delete g_tevraWrapper[0];
  g_tevraWrapper[0] = saved;
}

// Values another program (or a damaged store) left out of range are not
// used: each setting starts at its default, and each such value is named
// once on stderr.
TEST_F(Settings, StoredValuesOutOfRangeReadAsTheDefaults) {
  store("mp_maj_azth", int32_t(7));
  store("mp_maj_scale", uint32_t(16));
  store("mp_fnt_siz", int32_t(3));
  store("mp_day_time", NaviMap_MapDayTime{0x1900, 0x0a3c});
  store("mp_clor_scheme", int32_t(2));
  restart();
  testing::internal::CaptureStderr();
  ViewValues v;
  {
    tevraWrapper t;
    v = values_of(t);
    NaviMapControl_MapAttribute_t a{};
    t.get_map_status(&a);
    EXPECT_EQ(a.azimuth, NaviMapControl_AzimuthNorthUp);
    EXPECT_EQ(a.scale, 4);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v.font_size, 2);
  EXPECT_EQ(v.font_style, 2);
  EXPECT_EQ(v.color_scheme, NaviMap_MapColorAuto);
  EXPECT_EQ(v.day_time.day_start, 0x0700);
  EXPECT_EQ(v.day_time.night_start, 0x1300);
  for (const char* key : {"mp_maj_azth", "mp_maj_scale", "mp_fnt_siz", "mp_day_time", "mp_clor_scheme"}) {
    const std::string line = std::string("\"") + key + "\" in the user data is out of range";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << key << " in: " << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << key << " said more than once";
  }
  // The defaults of the keys that are written back replace the bad values.
  int32_t i = -1;
  ASSERT_TRUE(stored("mp_fnt_siz", &i));
  EXPECT_EQ(i, 2);
  ASSERT_TRUE(stored("mp_clor_scheme", &i));
  EXPECT_EQ(i, 10);
}

// ---- values that cannot be saved ------------------------------------------------------

int lines_of(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// On a data directory that cannot be written, a setter reports -1 with one
// message, and the value stays in force for the session; the next session
// finds the old value.
TEST_F(Settings, AValueThatCannotBeSavedIsReportedAndStaysInForce) {
  struct Row {
    const char* name;
    int (*set)(tevraWrapper&);
    bool (*in_force)(tevraWrapper&);
  } rows[] = {
      {"font size", [](tevraWrapper& t) { return t.set_map_font_size(1); },
       [](tevraWrapper& t) {
         wd_map_font_size fs = -1;
         t.get_map_font_size(&fs);
         return fs == 1 && world_map::g_style == 1;
       }},
      {"colour scheme", [](tevraWrapper& t) { return t.switch_map_color(NaviMap_MapColorNight); },
       [](tevraWrapper& t) {
         NaviMap_MapColorScheme cs = NaviMap_MapColorAuto;
         t.get_map_color(&cs);
         return cs == NaviMap_MapColorNight && wd_get_map_color() == 1;
       }},
      {"day time", [](tevraWrapper& t) { return t.set_map_daytime(NaviMap_MapDayTime{0x0800, 0x1400}); },
       [](tevraWrapper& t) {
         // The automatic scheme reads the store's times again: the
         // session's stay.
         t.autoswitch_map_color();
         NaviMap_MapDayTime dt{};
         t.get_map_daytime(&dt);
         return dt.day_start == 0x0800 && dt.night_start == 0x1400;
       }},
      {"user traffic cameras", [](tevraWrapper& t) { return t.enable_user_eeye(false); },
       [](tevraWrapper& t) {
         int on = -1;
         t.get_enable_user_eeye(&on);
         return on == 0;
       }},
  };
  {
    tevraWrapper t;
    make_unwritable();
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      testing::internal::CaptureStderr();
      const int rc = r.set(t);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(lines_of(err), 1) << err;
      EXPECT_TRUE(r.in_force(t));
    }
  }
  make_writable();
  restart();
  tevraWrapper t;
  const UserSettings u = user_settings(t);
  EXPECT_EQ(u.font_size, 2);
  EXPECT_EQ(u.scheme, NaviMap_MapColorAuto);
  EXPECT_EQ(u.day_time.day_start, 0x0700);
  EXPECT_EQ(u.user_eeye, 1);
}

// The scale step and the azimuth mode are saved off the caller's thread:
// the calls return while the store's lock is held elsewhere (a write would
// wait for it), and the values reach the store once it is free.
TEST_F(Settings, ScaleStepsAndAzimuthModesAreSavedOffTheCallersThread) {
  tevraWrapper t;
  t.resize(960, 960);
  t.enable_save_scale(true);
  t.enable_save_compass(true);
  const int fd = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  auto calls = std::async(std::launch::async, [&] {
    return std::make_pair(t.scale_to(7), t.azimuth(NaviMapControl_Azimuth3D, nullptr));
  });
  const bool returned = calls.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the caller waited for the store";
  ASSERT_EQ(flock(fd, LOCK_UN), 0);
  close(fd);
  const std::pair<int, int> rc = calls.get();
  EXPECT_EQ(rc.first, 0);
  EXPECT_EQ(rc.second, 0);
  wd_settings_flush();
  uint32_t step = 0;
  int32_t mode = -1;
  ASSERT_TRUE(stored("mp_maj_scale", &step));
  EXPECT_EQ(step, 7u);
  ASSERT_TRUE(stored("mp_maj_azth", &mode));
  EXPECT_EQ(mode, NaviMapControl_Azimuth3D);
}

// A background save that cannot be made leaves the step in force and says
// so once (the call itself has returned 0 long before).
TEST_F(Settings, AScaleStepThatCannotBeSavedIsSaidOnceAndStaysInForce) {
  tevraWrapper t;
  t.resize(960, 960);
  t.enable_save_scale(true);
  make_unwritable();
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.scale_to(6), 0);
  wd_settings_flush();
  EXPECT_EQ(t.scale_to(8), 0);
  wd_settings_flush();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "setting \"mp_maj_scale\" could not be saved";
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said more than once: " << err;
  NaviMapControl_MapAttribute_t a{};
  t.get_map_status(&a);
  EXPECT_EQ(a.scale, 8);
  make_writable();
  EXPECT_EQ(t.scale_to(9), 0);
  wd_settings_flush();
  uint32_t step = 0;
  ASSERT_TRUE(stored("mp_maj_scale", &step));
  EXPECT_EQ(step, 9u);
}

// A process that dies with a step queued (its write held up by another
// writer of the store) leaves the last complete store: the step saved
// before.
TEST_F(Settings, ACrashWithAStepQueuedKeepsTheLastCompleteStore) {
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sdb_open(dir_.c_str());
    tevraWrapper* t = new tevraWrapper;
    t->enable_save_scale(true);
    t->scale_to(9);
    wd_settings_flush();
    const int fd = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
    t->scale_to(11);
    _exit(0);  // no clean-up: as if killed here
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  restart();
  testing::internal::CaptureStderr();
  tevraWrapper t;
  const std::string err = testing::internal::GetCapturedStderr();
  NaviMapControl_MapAttribute_t a{};
  t.get_map_status(&a);
  EXPECT_EQ(a.scale, 9);
  EXPECT_EQ(err.find("corrupt"), std::string::npos) << err;
}

void change_everything(tevraWrapper& t) {
  t.set_map_font_size(1);
  t.switch_map_color(NaviMap_MapColorNight);
  t.set_map_daytime(NaviMap_MapDayTime{0x0800, 0x1400});
  t.enable_user_eeye(false);
  t.azimuth(NaviMapControl_Azimuth3D, nullptr);
  t.scale_to(6);
}

void expect_changed(tevraWrapper& t) {
  const UserSettings u = user_settings(t);
  EXPECT_EQ(u.font_size, 1);
  EXPECT_EQ(u.scheme, NaviMap_MapColorNight);
  EXPECT_EQ(u.day_time.day_start, 0x0800);
  EXPECT_EQ(u.day_time.night_start, 0x1400);
  EXPECT_EQ(u.user_eeye, 0);
  EXPECT_EQ(u.attribute.azimuth, NaviMapControl_Azimuth3D);
  EXPECT_EQ(u.attribute.scale, 6);
}

TEST_F(Settings, ChangesAreReadBackAfterARestart) {
  {
    tevraWrapper t;
    change_everything(t);
  }
  restart();
  tevraWrapper t;
  expect_changed(t);
}

// A process that dies between writing the new settings and renaming them
// into place leaves the previous settings, whole.
TEST_F(Settings, ACrashBetweenWriteAndRenameKeepsThePreviousSettings) {
  {
    tevraWrapper t;
    change_everything(t);
  }
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sdb_open(dir_.c_str());
    tevraWrapper* t = new tevraWrapper;
    sdb_test_ud_fail_before_rename(1);
    t->set_map_font_size(2);
    t->switch_map_color(NaviMap_MapColorDay);
    t->scale_to(11);
    _exit(0);  // no clean-up: as if killed here
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  restart();
  {
    tevraWrapper t;
    expect_changed(t);
    // The store takes writes again.
    t.set_map_font_size(0);
  }
  restart();
  tevraWrapper t;
  wd_map_font_size fs = -1;
  t.get_map_font_size(&fs);
  EXPECT_EQ(fs, 0);
}

TEST_F(Settings, UnchangedValuesAreNotWritten) {
  tevraWrapper t;
  // Sentinels in the store: a write would replace them.
  store("mp_usr_eeye_opt", uint8_t(7));
  t.enable_user_eeye(true);
  uint8_t b = 0;
  ASSERT_TRUE(stored("mp_usr_eeye_opt", &b));
  EXPECT_EQ(b, 7);
  store("mp_fnt_siz", int32_t(77));
  t.set_map_font_size(2);
  int32_t i = 0;
  ASSERT_TRUE(stored("mp_fnt_siz", &i));
  EXPECT_EQ(i, 77);
  // The same scheme again: applied and marked, not written.
  t.switch_map_color(NaviMap_MapColorNight);
  store("mp_clor_scheme", int32_t(55));
  world_map::wd_theme::switch_day_or_night(1);
  Peer::locked(t, [&] { Peer::color_changed(t) = false; });
  t.switch_map_color(NaviMap_MapColorNight);
  ASSERT_TRUE(stored("mp_clor_scheme", &i));
  EXPECT_EQ(i, 55);
  EXPECT_EQ(wd_get_map_color(), 1);
  bool changed = false;
  Peer::locked(t, [&] { changed = Peer::color_changed(t); });
  EXPECT_TRUE(changed);
  // The same day times: nothing written, the theme not evaluated again.
  NaviMap_MapDayTime dt{};
  t.get_map_daytime(&dt);
  store("mp_day_time", NaviMap_MapDayTime{0x0101, 0x0202});
  world_map::wd_theme::switch_day_or_night(1);
  t.set_map_daytime(dt);
  NaviMap_MapDayTime got{};
  ASSERT_TRUE(stored("mp_day_time", &got));
  EXPECT_EQ(got.day_start, 0x0101);
  EXPECT_EQ(wd_get_map_color(), 0);
}

// ---- day and night ----------------------------------------------------------------------

// A time of day as the settings keep it: (hour << 8) | minute.
constexpr uint16_t hm(int hour, int minute) { return static_cast<uint16_t>(hour << 8 | minute); }

struct DayRow {
  uint16_t day, night;
  int hour, minute;
  bool day_wanted;
};

const DayRow kDayRows[] = {
    {0x0700, 0x1300, 6, 59, false}, {0x0700, 0x1300, 7, 0, true},   {0x0700, 0x1300, 18, 59, true},
    {0x0700, 0x1300, 19, 0, false}, {0x0700, 0x1300, 0, 0, false},  {0x0700, 0x0100, 7, 0, true},
    {0x0700, 0x0100, 23, 59, true}, {0x0700, 0x0100, 0, 59, true},  {0x0700, 0x0100, 1, 0, false},
    {0x0700, 0x0100, 6, 59, false}, {0x0700, 0x0700, 7, 0, false},  {0x0700, 0x0700, 12, 0, false},
    {hm(0, 0), hm(12, 0), 0, 0, true},   {hm(0, 0), hm(12, 0), 12, 0, false}, {hm(17, 30), hm(6, 15), 17, 29, false},
    {hm(17, 30), hm(6, 15), 17, 30, true}, {hm(17, 30), hm(6, 15), 6, 14, true},  {hm(17, 30), hm(6, 15), 6, 15, false},
};

TEST(DayTime, DayIsFromDayStartUpToNightStartAroundTheClock) {
  for (const DayRow& r : kDayRows) {
    EXPECT_EQ(wd_daytime_is_day(NaviMap_MapDayTime{r.day, r.night}, r.hour, r.minute), r.day_wanted)
        << std::hex << r.day << "-" << r.night << std::dec << " at " << r.hour << ":" << r.minute;
  }
}

// Counts the view's repaint requests in *repaints.
void count_repaints(tevraWrapper& t, int* repaints) {
  NotifyParam_t n = {[](void* u, void*) {
                       ++*static_cast<int*>(u);
                       return 0;
                     },
                     repaints};
  t.set_refresh_notify(&n);
}

// Through the view with the injected local time: the automatic scheme
// switches the theme at the boundaries and marks the change.
TEST_F(Settings, AutomaticSchemeSwitchesAtTheBoundaries) {
  tevraWrapper t;
  int repaints = 0;
  count_repaints(t, &repaints);
  for (const DayRow& r : kDayRows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.day << "-" << r.night << std::dec << " " << r.hour << ":"
                                    << r.minute);
    t.set_map_daytime(NaviMap_MapDayTime{r.day, r.night});
    bs_test_set_local_time(r.hour, r.minute);
    const int night_before = wd_get_map_color();
    Peer::locked(t, [&] { Peer::color_changed(t) = false; });
    repaints = 0;
    ASSERT_EQ(t.autoswitch_map_color(), 0);
    EXPECT_EQ(wd_get_map_color(), r.day_wanted ? 0 : 1);
    const bool switched = night_before != wd_get_map_color();
    bool changed = false;
    Peer::locked(t, [&] { changed = Peer::color_changed(t); });
    EXPECT_EQ(changed, switched);
    EXPECT_EQ(repaints, switched ? 1 : 0);
  }
}

TEST_F(Settings, FixedSchemesAreNeverSwitchedByTheClock) {
  tevraWrapper t;
  t.switch_map_color(NaviMap_MapColorNight);
  bs_test_set_local_time(12, 0);
  t.autoswitch_map_color();
  EXPECT_EQ(wd_get_map_color(), 1);
  t.switch_map_color(NaviMap_MapColorDay);
  bs_test_set_local_time(23, 0);
  t.autoswitch_map_color();
  EXPECT_EQ(wd_get_map_color(), 0);
  // Back to automatic: evaluated at once.
  t.switch_map_color(NaviMap_MapColorAuto);
  EXPECT_EQ(wd_get_map_color(), 1);
}

// The timer re-evaluates the scheme on its own thread; views come and go
// while it fires (its stop waits for a callback in flight).
TEST_F(Settings, TheTimerSwitchesAndStopsWithTheView) {
  wd_test_set_daynight_interval(2);
  bs_test_set_local_time(12, 0);
  {
    tevraWrapper t;
    EXPECT_NE(Peer::timer(t), 0);
    EXPECT_EQ(wd_get_map_color(), 0);
    bs_test_set_local_time(22, 0);
    bool night = false;
    for (int i = 0; i < 2000 && !night; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      night = wd_get_map_color() == 1;
    }
    EXPECT_TRUE(night);
  }
  for (int i = 0; i < 40; ++i) {
    tevraWrapper* t = new tevraWrapper;
    bs_test_set_local_time(i % 2 ? 6 : 13, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
    delete t;
  }
  wd_test_set_daynight_interval(0);
}

// A day/night switch through one view (or a theme selector) rebuilds the
// atlases of every view at its next frame, once.
TEST_F(Settings, ADayNightSwitchRebuildsTheAtlasesOfEveryView) {
  EglPbuffer gl;
  ASSERT_TRUE(gl.init(64, 64)) << gl.error();
  tevraWrapper a, b;
  a.resize(64, 64);
  b.resize(64, 64);
  PaintLog log;
  fake_state() = FakeServiceState();
  fake_state().log = &log;
  wd_paint_set_services(fake_services());
  wd_frame_set_passes(fake_passes());
  auto rebuilt = [&](tevraWrapper& t) {
    log.take();
    t.do_paint();
    std::vector<std::string> calls = log.take();
    return std::count(calls.begin(), calls.end(), "common_font_init") == 1;
  };
  a.do_paint();
  b.do_paint();
  EXPECT_FALSE(rebuilt(a));
  a.switch_map_color(NaviMap_MapColorNight);
  EXPECT_TRUE(rebuilt(a));
  EXPECT_TRUE(rebuilt(b)) << "switched through the other view";
  EXPECT_FALSE(rebuilt(a));
  EXPECT_FALSE(rebuilt(b));
  world_map::wd_theme::switch_day_or_night(1);
  EXPECT_TRUE(rebuilt(a));
  EXPECT_TRUE(rebuilt(b));
  wd_frame_set_passes(nullptr);
  wd_paint_set_services(nullptr);
}

// ---- position intake ----------------------------------------------------------------------

TEST_F(Settings, PositionRecordsAreTakenWhenTheyChange) {
  tevraWrapper t;
  int repaints = 0;
  count_repaints(t, &repaints);
  NIT_MatchResult_t r;
  memset(&r, 0, sizeof r);
  EXPECT_EQ(t.update_gps(&r), -1) << "no position";
  EXPECT_EQ(repaints, 0);
  r.lon = units(kCityLon, 0).lon;
  r.lat = units(0, kCityLat).lat;
  r.heading = 30;
  EXPECT_EQ(t.update_gps(&r), 0);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(Peer::latest_match(t).heading, 30);
  // Only the delivery number differs: not a change.
  r.serial += 5;
  EXPECT_EQ(t.update_gps(&r), 0);
  EXPECT_EQ(repaints, 1);
  EXPECT_NE(Peer::latest_match(t).serial, r.serial);
  r.heading = 31;
  EXPECT_EQ(t.update_gps(&r), 0);
  EXPECT_EQ(repaints, 2);
}

// Heading up and following: each intake turns the map to the car heading,
// until the user turns it; the azimuth mode gives the heading back.
TEST_F(Settings, HeadingUpTurnsWithTheCarUntilTheUserTurnsIt) {
  tevraWrapper t;
  t.resize(960, 960);
  t.azimuth(NaviMapControl_AzimuthHeadingUp, nullptr);
  t.follow(static_cast<const GeoLocation_t*>(nullptr));
  auto feed = [&](int16_t heading) {
    NIT_MatchResult_t r;
    memset(&r, 0, sizeof r);
    r.lon = units(kCityLon, 0).lon;
    r.lat = units(0, kCityLat).lat;
    r.heading = heading;
    t.update_gps(&r);
    Peer::gps_intake(t);
    stMapStatus_t s;
    Peer::locked(t, [&] { s = Peer::status(t); });
    return s;
  };
  EXPECT_EQ(feed(50).angle_z, 50);
  EXPECT_EQ(feed(60).angle_z, 60);
  t.rotate_z(10);
  EXPECT_EQ(feed(80).angle_z, -10);
  t.azimuth(NaviMapControl_AzimuthHeadingUp, nullptr);
  EXPECT_EQ(feed(90).angle_z, 90);
  t.azimuth(NaviMapControl_AzimuthNorthUp, nullptr);
  EXPECT_EQ(feed(100).angle_z, 0);
  stMapStatus_t s = feed(100);
  EXPECT_NEAR(s.center_lon, kCityLon, 1e-6);
}

// ---- polyline makers ------------------------------------------------------------------------

// One polyline maker for the layers, made with the first view and deleted
// with the last: a second view neither replaces it nor takes it away.
TEST_F(Settings, TheSharedPolylineMakerLivesAsLongAsAView) {
  ASSERT_EQ(g_polyline_maker, nullptr);
  tevraWrapper* a = new tevraWrapper;
  PolylineMaker* m = g_polyline_maker;
  ASSERT_NE(m, nullptr);
  tevraWrapper* b = new tevraWrapper;
  EXPECT_EQ(g_polyline_maker, m);
  delete a;
  ASSERT_EQ(g_polyline_maker, m);
  // Still alive and usable (a freed one fails under the address checker).
  const Point2D_t pts[2] = {{0, 0}, {10, 0}};
  PolylineMakerCb_t sink{};
  EXPECT_EQ(m->makePolyline(PL_PATTERN_UGLY, pts, 2, 2.0, nullptr, &sink), 0);
  delete b;
  EXPECT_EQ(g_polyline_maker, nullptr);
  tevraWrapper c;
  EXPECT_NE(g_polyline_maker, nullptr);
}

}  // namespace
