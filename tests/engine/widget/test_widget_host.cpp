// The exported widget interface as a host uses it: the shipped library
// loaded with dlopen, every function looked up by its symbol and called,
// the main widget in the engine's window (test compositor, in-process) and
// the minor widget painted by the host on a pbuffer of its own. One engine
// start per process: every case forks.
#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <worldmap/worldmap.h>
#include "engine/world.h"
#include "platform/nit/nit_test_control.h"
#include "tests/engine/lifecycle/fork_child.h"
#include "tests/support/egl_pbuffer.h"
#include "tools/compositor/test_compositor.h"

namespace {

using wm_test::run_in_child;
using Clock = std::chrono::steady_clock;

// Map units in one degree, 3600 x 2560 = 9,216,000. An int32 then reaches about 233 degrees, so
// longitudes up to 180 either way fit (180 degrees is 1,658,880,000).
constexpr double kUnits = 3600.0 * 2560.0;
constexpr double kCityLon = 116.3724, kCityLat = 39.9289;
// In milliseconds where wait_until uses it, so a poll gives up after 10 seconds by default.
constexpr int kWait = 10000;

GeoLocation_t units(double lon, double lat) {
  return GeoLocation_t{static_cast<int32_t>(lon * kUnits), static_cast<int32_t>(lat * kUnits)};
}

using PointerFn = int (*)(wdFrameProviderType, float, float);
using AnimateFn = int (*)(wdFrameProviderType, double, double);

// The widget functions the cases call, by the names they are exported
// under (the pointer and animation functions go by their C++ symbols).
#define WM_WIDGET_FUNCTIONS(X) X(wd_init) X(wd_uninit) X(wd_opengl_init) X(wd_mapwrapper_widget_set_geometry) \
  X(wd_mapwrapper_set_widget_update_notify) X(wd_mapwrapper_set_notify_function) X(wd_mapwrapper_widget_visiable) \
  X(wd_mapwrapper_move_begin) X(wd_mapwrapper_move_end) X(wd_mapwrapper_move_to) X(wd_mapwrapper_dopaint) \
  X(wd_mapwrapper_refresh) X(wd_mapwrapper_get_center_geolocation) X(wd_mapwrapper_get_pickup_info) \
  X(wd_mapwrapper_get_pickup_charge_info) X(wd_mapwrapper_follow_car) X(wd_mapwrapper_scale_change) \
  X(wd_mapwrapper_azimuth_change) X(wd_mapwrapper_azimuth_angle_change) X(wd_mapwrapper_rotate_z) \
  X(wd_mapwrapper_open_point_with_geolocation) X(wd_mapwrapper_open_point_with_params) \
  X(wd_mapwrapper_open_point_with_link_mid_pos) X(wd_mapwrapper_open_point_with_rect) \
  X(wd_mapwrapper_get_double_scale) X(wd_mapwrapper_get_scale) X(wd_mapwrapper_get_azimuth) \
  X(wd_mapwrapper_get_rotate_angle) X(wd_mapwrapper_get_azimuth_angle) X(wd_mapwrapper_enable_erase_route) \
  X(wd_mapwrapper_set_origin_offset) X(wd_mapwrapper_geolocation_to_pos) X(wd_mapwrapper_charge_data_update) \
  X(wd_mapwrapper_refresh_charge_data) X(wd_mapwrapper_enable_tmc) X(wd_mapwrapper_enable_charge) \
  X(wd_mapwrapper_set_search_point) X(wd_mapwrapper_set_search_points_mark) X(wd_mapwrapper_set_map_day_time) \
  X(wd_mapwrapper_get_map_day_time) X(wd_mapwrapper_set_user_eeye_enable) X(wd_mapwrapper_get_user_eeye_enable) \
  X(wd_mapwrapper_set_map_font_size) X(wd_mapwrapper_get_map_font_size) X(wd_mapwrapper_set_map_color_scheme) \
  X(wd_mapwrapper_get_map_color_scheme) X(wd_mapwrapper_enable_display_cursor_animate) \
  X(wd_mapwrapper_enable_pickup_link) X(wd_mapwrapper_enable_save_compass) X(wd_mapwrapper_enable_save_scale) \
  X(wd_mapwrapper_enable_display_special_link) X(wd_mapwrapper_save_map_status) X(wd_mapwrapper_restore_map_status) \
  X(wd_mapwrapper_enable_half_mode) X(wd_mapwrapper_set_cus_info) X(wd_mapwrapper_set_guide_point) \
  X(wd_set_way_points) X(wd_set_avoid_points) X(wd_set_tour_point) X(wd_set_common_use_point) X(wd_set_Eeye) \
  X(wd_set_guide_line_pos) X(wd_set_guide_line_option) X(wd_car_style_select) X(wd_map_color_select) \
  X(wd_get_map_color) X(wd_map_font_size_select) X(wd_mapwrapper_mouse_long_press_begin) \
  X(wd_mapwrapper_mouse_long_press_move) X(wd_mapwrapper_mouse_long_press_end) X(wd_mapwrapper_set_scale) \
  X(wd_mapwrapper_gesture_scale) X(wd_mapwrapper_gesture_exit) X(wd_mapwrapper_follow_car_with_scale) \
  X(start_scale_animate) X(interrupt_scale_animate) X(wd_mapwrapper_set_tour_selected_course_idx) \
  X(wd_mapwrapper_set_poi_disp_kind_change) X(wd_mapwrapper_set_car_style) X(wd_mapwrapper_get_car_style) \
  X(wd_mapwrapper_get_map_attribute) X(wd_mapwrapper_enable_compass_change_all_mappage) \
  X(wd_mapwrapper_minor_widget_open_point_with_bird_eeye) X(wd_mapwrapper_travel_play) X(wd_mapwrapper_travel_speed) \
  X(wd_mapwrapper_travel_pause) X(wd_mapwrapper_travel_continue) X(wd_mapwrapper_travel_stop) X(wd_get_nearest_poi) \
  X(wd_debug_mem_allocate) X(wd_debug_mem_release) X(wd_set_disp_3D_buildingID)

// The library and its functions, each looked up by name into the member
// of that name; the names not found are listed in `missing`.
struct Api {
  // Never closed here, so the function pointers below stay valid until the process ends.
  void* lib = nullptr;
  // Filled by get() during open(). A name in it means that the member of that name is still null
  // and must not be called.
  std::vector<std::string> missing;

// The type comes from the header's declaration through decltype, which does not use the function
// itself, so the test needs no link to the library. The leading :: picks the global function, as
// the member has the same name.
#define WM_FN_MEMBER(name) decltype(&::name) name = nullptr;
  WM_WIDGET_FUNCTIONS(WM_FN_MEMBER)
#undef WM_FN_MEMBER
  PointerFn mouse_down = nullptr, mouse_move = nullptr, mouse_up = nullptr;
  // Unlike the pointer functions it takes doubles, which is why it has an alias of its own and a
  // symbol ending in dd instead of ff.
  AnimateFn scale_animate_to = nullptr;

  // Returns false only when the library cannot be loaded. A symbol that is not found still gives
  // true, so a caller that is going to use the members has to check `missing` as well, as open_api
  // does.
  bool open() {
    // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one fails here
    // and not in the middle of a case. RTLD_LOCAL keeps its symbols out of the global scope, so
    // they are reached through this handle.
    lib = dlopen(WM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
// One name serves as the member, as the type and, through #name, as the string looked up, so a
// function added to the list above is declared and loaded with no other edit.
#define WM_FN_LOOKUP(name) name = get<decltype(&::name)>(#name);
    WM_WIDGET_FUNCTIONS(WM_FN_LOOKUP)
#undef WM_FN_LOOKUP
    mouse_down = get<PointerFn>("_Z24wd_mapwrapper_mouse_down19wdFrameProviderTypeff");
    // In the mangled name 24 is the length of the function name, 19 that of wdFrameProviderType,
    // and ff stands for the two floats. A changed parameter type changes the symbol and the lookup
    // fails. The return type is not part of it, so the int rests on the alias alone.
    mouse_move = get<PointerFn>("_Z24wd_mapwrapper_mouse_move19wdFrameProviderTypeff");
    mouse_up = get<PointerFn>("_Z22wd_mapwrapper_mouse_up19wdFrameProviderTypeff");
    scale_animate_to = get<AnimateFn>("_Z30wd_mapwrapper_scale_animate_to19wdFrameProviderTypedd");
    return true;
  }

 private:
  // Records a failed lookup and carries on, so one run of open() collects the full list of missing
  // names.
  template <typename F>
  F get(const char* name) {
    // Searches by handle, so lib must be open: open() returns before its first lookup when dlopen
    // fails.
    void* p = dlsym(lib, name);
    if (!p) missing.push_back(name);
    // Nothing checks F against the real function. For the C names it is right as long as the
    // header matches the library that was loaded.
    return reinterpret_cast<F>(p);
  }
};

// The symbols of the export list, as the nm check reads them.
std::vector<std::string> export_list() {
  // A file that cannot be opened gives an empty list and no error. The caller has to check the
  // size, or a loop over the result would pass without testing anything.
  std::vector<std::string> out;
  std::ifstream in(WM_WIDGET_EXPORTS);
  std::string line;
  // One symbol per line, kept whole: blanks around a name would become part of it and make its
  // lookup fail.
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

// Compares each axis on its own, so the accepted area is a square. A tolerance of 50 units is 50 /
// 9,216,000 of a degree, about 0.6 m of latitude. The difference is taken in int32, so the two
// points must lie less than about 233 degrees apart.
bool near_units(const GeoLocation_t& a, const GeoLocation_t& b, int32_t tolerance) {
  return std::abs(a.lon - b.lon) <= tolerance && std::abs(a.lat - b.lat) <= tolerance;
}

// Atomic, so the counts hold whichever thread the library calls back on. A forked case works on
// its own copy, so counts from one case do not reach the next.
std::atomic<int> g_minor_repaints{0};
std::atomic<int> g_attribute_events{0};

int on_minor_repaint(void*, void*) {
  g_minor_repaints++;
  return 0;
}
// The first argument is no real pointer: it is the slot index that was stored as the parameter at
// registration, cast back here to tell which notification came in.
int on_event(void* slot, void*) {
  if (reinterpret_cast<intptr_t>(slot) == WD_NOTIFY_ATTRIBUTE) g_attribute_events++;
  return 0;
}

// Polls every 5 ms. The condition is tested before the clock, so one that already holds returns at
// once, and one that comes true during the last sleep still counts. The time limit does not cut
// short a condition that itself takes long.
bool wait_until(const std::function<bool()>& done, int ms = kWait) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The library opened and every function found.
void open_api(Api* api) {
  // A failed ASSERT returns from this helper and not from the case, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. Without that they would go on to call null pointers.
  ASSERT_TRUE(api->open()) << dlerror();
  // The message is built only when the check fails, so front() is never called on an empty vector.
  ASSERT_TRUE(api->missing.empty()) << "missing: " << api->missing.front();
}

// The compositor started in this process and the engine on it, with the
// minor view controller when asked.
void start_engine(const Api& api, wm_tools::TestCompositor& comp, bool minor) {
  // The compositor has to run before wd_init, because the engine opens its window on it.
  ASSERT_TRUE(comp.start_inprocess());
  // Static, so the address handed over outlives this helper. Passing null instead is what leaves
  // the minor slot empty.
  static int minor_tag = 1;
  ASSERT_EQ(api.wd_init(minor ? &minor_tag : nullptr), 0);
}

// The minor widget initialised in a w x h pbuffer made current on this
// thread, its geometry the whole pbuffer.
void open_minor_widget(const Api& api, EglPbuffer& gl, int w, int h) {
  // The order matters: init makes the context current, wd_opengl_init then works in that context,
  // and the geometry follows. The caller owns gl, has to keep it alive as long as the widget is
  // painted, and has to paint on this same thread.
  ASSERT_TRUE(gl.init(w, h)) << gl.error();
  ASSERT_EQ(api.wd_opengl_init(1), 0);
  Rect_t geometry = {0, 0, w, h};
  EXPECT_EQ(api.wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry), 0);
}

TEST(WidgetHost, EveryExportListedIsFoundByName) {
  Api api;
  // No engine is started, so this case needs no child process. It ignores `missing`, since it
  // checks the names of the export list and not those of the macro.
  ASSERT_TRUE(api.open()) << dlerror();
  std::vector<std::string> names = export_list();
  // Guards against an empty or truncated list, with which the loop below would pass while checking
  // little or nothing.
  ASSERT_GT(names.size(), 90u);
  // EXPECT and not ASSERT, so one run reports each name that is missing.
  for (const std::string& n : names) EXPECT_NE(dlsym(api.lib, n.c_str()), nullptr) << n;
}

// Every function of the interface once, with its result and its effect.
TEST(WidgetHost, EveryFunctionThroughTheLibrary) {
  // The ASSERTs inside return from the lambda only. Its steps build on each other: scale, angle,
  // offset and scheme set by one call are read by later ones, so they cannot be reordered freely.
  EXPECT_TRUE(run_in_child([] {
    Api api;
    ASSERT_NO_FATAL_FAILURE(open_api(&api));

    wm_tools::TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(api, comp, true));
    // The main widget has painted once before the calls begin.
    ASSERT_TRUE(comp.wait_frames(1, kWait));
    const wdFrameProviderType M = WD_FRAME_PROVIDER_MINOR, W0 = WD_FRAME_PROVIDER_MAIN;

    // The minor widget in the host's own GL context.
    EglPbuffer gl;
    ASSERT_NO_FATAL_FAILURE(open_minor_widget(api, gl, 320, 240));
    // Taken as left and right edges, these are 4,000,000,000 apart, which is more than an int32
    // can hold (2,147,483,647). The geometry must be refused, and the later position checks show
    // that 320 x 240 still applies.
    Rect_t huge = {-2000000000, 0, 2000000000, 10};
    EXPECT_EQ(api.wd_mapwrapper_widget_set_geometry(M, &huge), -1);
    NotifyParam_t repaint = {&on_minor_repaint, nullptr};
    EXPECT_EQ(api.wd_mapwrapper_set_widget_update_notify(M, &repaint), 0);
    NotifyParam_t slots[WD_NOTIFY_SLOTS];
    // Each slot gets its own index as parameter, so a single callback can serve them all and still
    // tell them apart.
    for (int i = 0; i < WD_NOTIFY_SLOTS; ++i) slots[i] = {&on_event, reinterpret_cast<void*>(intptr_t(i))};
    EXPECT_EQ(api.wd_mapwrapper_set_notify_function(M, slots), 0);
    // Registering the callbacks reports the attribute once by itself. The count is read without
    // waiting, so the report has to come before the call returns.
    EXPECT_EQ(g_attribute_events.load(), 1);
    EXPECT_EQ(api.wd_mapwrapper_widget_visiable(M, 1), 0);

    const GeoLocation_t city = units(kCityLon, kCityLat);
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_geolocation(M, &city), 0);
    // Painted on this thread, where open_minor_widget made the context current.
    EXPECT_EQ(api.wd_mapwrapper_dopaint(M), 0);
    GeoLocation_t c{};
    EXPECT_EQ(api.wd_mapwrapper_get_center_geolocation(M, &c), 0);
    EXPECT_TRUE(near_units(c, city, 2));

    // Drag 40 px to the right: the centre moves west.
    EXPECT_EQ(api.mouse_down(M, 100, 100), 0);
    EXPECT_EQ(api.mouse_move(M, 120, 100), 0);
    // The release point counts as part of the drag: 20 px by the move and 20 more here make the
    // 40.
    EXPECT_EQ(api.mouse_up(M, 140, 100), 0);
    api.wd_mapwrapper_get_center_geolocation(M, &c);
    EXPECT_LT(c.lon, city.lon);
    // A horizontal drag keeps the latitude only while the map is not turned, so this comes before
    // the rotate_z calls.
    EXPECT_NEAR(c.lat, city.lat, 2);
    EXPECT_EQ(api.wd_mapwrapper_move_begin(M), 0);
    EXPECT_EQ(api.wd_mapwrapper_move_to(M, 10, 0), 0);
    EXPECT_EQ(api.wd_mapwrapper_move_end(M), 0);

    EXPECT_EQ(api.wd_mapwrapper_scale_change(M, 6), 0);
    // The outputs start at -1, a value none of the checks expects, so a reader that returns 0
    // without writing is caught.
    int step = -1;
    double dscale = -1;
    EXPECT_EQ(api.wd_mapwrapper_get_scale(M, &step), 0);
    EXPECT_EQ(step, 6);
    EXPECT_EQ(api.wd_mapwrapper_get_double_scale(M, &dscale), 0);
    EXPECT_DOUBLE_EQ(dscale, 6.0);
    double tilt = 30;
    EXPECT_EQ(api.wd_mapwrapper_azimuth_change(M, NaviMapControl_Azimuth3D, &tilt), 0);
    int mode = -1;
    short angle = -1;
    EXPECT_EQ(api.wd_mapwrapper_get_azimuth(M, &mode), 0);
    EXPECT_EQ(mode, NaviMapControl_Azimuth3D);
    EXPECT_EQ(api.wd_mapwrapper_get_azimuth_angle(M, &angle), 0);
    EXPECT_EQ(angle, 30);
    // The reader gives a whole number and drops the fraction: 20.7 reads as 20, not 21.
    EXPECT_EQ(api.wd_mapwrapper_azimuth_angle_change(M, 20.7), 0);
    api.wd_mapwrapper_get_azimuth_angle(M, &angle);
    EXPECT_EQ(angle, 20);
    // Negative angles are cut toward zero and keep their sign: -37.9 reads as -37, where rounding
    // down would give -38 and a wrap into 0 to 359 would give 322.
    EXPECT_EQ(api.wd_mapwrapper_rotate_z(M, -37.9), 0);
    EXPECT_EQ(api.wd_mapwrapper_get_rotate_angle(M, &angle), 0);
    EXPECT_EQ(angle, -37);
    // Just below a full turn the fraction is dropped too, so the result is 359 and never 360.
    EXPECT_EQ(api.wd_mapwrapper_rotate_z(M, 359.99), 0);
    api.wd_mapwrapper_get_rotate_angle(M, &angle);
    EXPECT_EQ(angle, 359);

    double scale = 3;
    NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp;
    // The two null parameters are optional. Scale and mode differ from what was set before (6 and
    // 3D), so the checks below prove that both were taken over.
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_params(M, &city, &scale, &north, nullptr, nullptr), 0);
    api.wd_mapwrapper_get_azimuth(M, &mode);
    EXPECT_EQ(mode, NaviMapControl_AzimuthNorthUp);
    api.wd_mapwrapper_get_scale(M, &step);
    EXPECT_EQ(step, 3);
    // Outside the accepted scales: the whole call is expected to fail although the point itself is
    // valid.
    double bad = 99;
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_params(M, &city, &bad, nullptr, nullptr, nullptr), -1);
    // Without a link the call still succeeds. A link that is given but cannot be found, as below,
    // makes it fail.
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_link_mid_pos(M, nullptr, nullptr, 1, 2), 0);
    LinkId_t nowhere = {0x7fffffffu, 1, 99};
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_link_mid_pos(M, &nowhere, nullptr, 1, 2), -1);
    // A box of 0.01 degrees, or 92,160 units, to each side of the city. units() converts a pair,
    // so the coordinate that is not wanted is passed as 0 and dropped.
    GeoRect_t rect = {units(kCityLon - 0.01, 0).lon, units(0, kCityLat - 0.01).lat, units(kCityLon + 0.01, 0).lon,
                      units(0, kCityLat + 0.01).lat};
    EXPECT_EQ(api.wd_mapwrapper_open_point_with_rect(M, &rect, nullptr, nullptr), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_erase_route(M, 0), 0);
    EXPECT_EQ(api.wd_mapwrapper_set_origin_offset(M, 10, 20), 0);
    // Read again, because opening the rectangle moved the centre since the last reading.
    api.wd_mapwrapper_get_center_geolocation(M, &c);
    Location_t at{};
    EXPECT_EQ(api.wd_mapwrapper_geolocation_to_pos(M, &c, &at), 0);
    // The offset is added to the middle of the 320 x 240 widget: 160 + 10 = 170 across and 120 +
    // 20 = 140 down. The centre location is thus the one shown at the shifted origin.
    EXPECT_NEAR(at.x, 170, 1);
    EXPECT_NEAR(at.y, 140, 1);
    EXPECT_EQ(api.wd_mapwrapper_dopaint(M), 0);
    wd_pick_up_info info;
    // A fill pattern, so that a pick_pos left unwritten would not match the centre by chance.
    memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(api.wd_mapwrapper_get_pickup_info(M, &info), 0);
    EXPECT_EQ(info.pick_pos.lon, c.lon);
    wd_pickup_charge_info_t charge{};
    EXPECT_EQ(api.wd_mapwrapper_get_pickup_charge_info(M, &charge), 0);
    EXPECT_EQ(api.wd_mapwrapper_follow_car(M), 0);
    // Compared with a count taken just before, as earlier calls may have asked for repaints too.
    // The notification has to arrive before refresh returns.
    const int before = g_minor_repaints.load();
    EXPECT_EQ(api.wd_mapwrapper_refresh(M), 0);
    EXPECT_GT(g_minor_repaints.load(), before);

    // The main widget's switches and settings.
    uint32_t piles[2] = {1, 2};
    EXPECT_EQ(api.wd_mapwrapper_charge_data_update(piles, 2), 0);
    EXPECT_EQ(api.wd_mapwrapper_refresh_charge_data(&city), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_tmc(0), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_charge(1), 0);
    wd_search_point_t sp{};
    sp.pos = city;
    EXPECT_EQ(api.wd_mapwrapper_set_search_point(&sp), 0);
    wd_search_points_mark_t marks[3] = {{city, 1}, {city, 2}, {city, 3}};
    EXPECT_EQ(api.wd_mapwrapper_set_search_points_mark(marks, 3, &c), 0);
    EXPECT_EQ(api.wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime{0x0630, 0x1200}), 0);
    NaviMap_MapDayTime dt{};
    EXPECT_EQ(api.wd_mapwrapper_get_map_day_time(&dt), 0);
    EXPECT_EQ(dt.day_start, 0x0630);
    EXPECT_EQ(dt.night_start, 0x1200);
    EXPECT_EQ(api.wd_mapwrapper_set_user_eeye_enable(0), 0);
    EXPECT_EQ(api.wd_mapwrapper_get_user_eeye_enable(), 0);
    // A value other than 0 and 1 is accepted and read back as 1, so hosts cannot use the switch to
    // store a number.
    EXPECT_EQ(api.wd_mapwrapper_set_user_eeye_enable(5), 0);
    EXPECT_EQ(api.wd_mapwrapper_get_user_eeye_enable(), 1);
    EXPECT_EQ(api.wd_mapwrapper_set_map_font_size(1), 0);
    wd_map_font_size fs = -1;
    EXPECT_EQ(api.wd_mapwrapper_get_map_font_size(&fs), 0);
    EXPECT_EQ(fs, 1);
    EXPECT_EQ(api.wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorNight), 0);
    // Starts at a value other than the expected one, so the reader must really write it.
    NaviMap_MapColorScheme cs = NaviMap_MapColorAuto;
    EXPECT_EQ(api.wd_mapwrapper_get_map_color_scheme(&cs), 0);
    EXPECT_EQ(cs, NaviMap_MapColorNight);
    // The older colour function reads the same setting that the scheme call has just changed:
    // night is 1 here.
    EXPECT_EQ(api.wd_get_map_color(), 1);
    EXPECT_EQ(api.wd_mapwrapper_enable_display_cursor_animate(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_pickup_link(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_save_compass(0), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_save_scale(0), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_display_special_link(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_scale_change(W0, 9), 0);
    EXPECT_EQ(api.wd_mapwrapper_save_map_status(), 0);
    // The step in between proves the restore: without it, 9 could simply be left over from before
    // the save.
    EXPECT_EQ(api.wd_mapwrapper_scale_change(W0, 2), 0);
    EXPECT_EQ(api.wd_mapwrapper_restore_map_status(0), 0);
    api.wd_mapwrapper_get_scale(W0, &step);
    EXPECT_EQ(step, 9);
    EXPECT_EQ(api.wd_mapwrapper_enable_half_mode(1), 0);
    Location_t centre_point{};
    api.wd_mapwrapper_get_center_geolocation(W0, &c);
    api.wd_mapwrapper_geolocation_to_pos(W0, &c, &centre_point);
    // In half mode the centre moves to the middle of the right half of a window 960 wide: 480 +
    // 240 = 720.
    EXPECT_NEAR(centre_point.x, 960 / 2 + 960 / 4, 1);
    // Switched off again so the calls that follow run in the normal layout.
    EXPECT_EQ(api.wd_mapwrapper_enable_half_mode(0), 0);

    // Assist information: stored, and the main widget repaints.
    wd_cus_info course = {7, 1};
    EXPECT_EQ(api.wd_mapwrapper_set_cus_info(&course, 1), 0);
    wd_guide_point_info gp = {1, city};
    EXPECT_EQ(api.wd_mapwrapper_set_guide_point(&gp, 1), 0);
    wd_way_point wp = {city, 0, 0};
    EXPECT_EQ(api.wd_set_way_points(&wp, 1), 0);
    EXPECT_EQ(api.wd_set_avoid_points(&wp, 1), 0);
    wd_tour_point tp{};
    tp.pos = city;
    EXPECT_EQ(api.wd_set_tour_point(&tp, 1), 0);
    wd_common_use_point_info_t cu = {2, city};
    EXPECT_EQ(api.wd_set_common_use_point(&cu, 1), 0);
    wd_Eeye_info_t eye = {city};
    EXPECT_EQ(api.wd_set_Eeye(&eye), 0);
    GeoLocation_t line = city;
    EXPECT_EQ(api.wd_set_guide_line_pos(&line), 0);
    EXPECT_EQ(api.wd_set_guide_line_option(1), 0);

    // Themes.
    EXPECT_EQ(api.wd_car_style_select(2), 0);
    EXPECT_EQ(api.wd_map_color_select(0), 0);
    EXPECT_EQ(api.wd_get_map_color(), 0);
    api.wd_mapwrapper_get_map_color_scheme(&cs);
    EXPECT_EQ(cs, NaviMap_MapColorDay);
    // The select call and the readers number the colours differently: 0 reads back as 0 and day,
    // but 2 reads back as 1 and night.
    EXPECT_EQ(api.wd_map_color_select(2), 0);
    EXPECT_EQ(api.wd_get_map_color(), 1);
    api.wd_mapwrapper_get_map_color_scheme(&cs);
    EXPECT_EQ(cs, NaviMap_MapColorNight);
    EXPECT_EQ(api.wd_map_font_size_select(2), 0);

    // Gestures and animations on the minor widget.
    EXPECT_EQ(api.wd_mapwrapper_mouse_long_press_begin(M, 200, 100), 0);
    EXPECT_EQ(api.wd_mapwrapper_mouse_long_press_move(M, 210, 100), 0);
    // Gives the press time to act while held before it is ended. How far it changes the map
    // depends on timing, so no position or scale is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(api.wd_mapwrapper_mouse_long_press_end(M), 0);
    api.wd_mapwrapper_get_scale(M, &step);
    // Chosen to differ from the current step, which the press may have changed. Otherwise the wait
    // below could succeed without the scale moving at all.
    const int target = step == 5 ? 6 : 5;
    EXPECT_EQ(api.wd_mapwrapper_set_scale(M, target), 0);
    // set_scale only starts the change, so the result is polled. scale_change earlier and
    // follow_car_with_scale below are read back straight away.
    EXPECT_TRUE(wait_until([&] {
      int s = -1;
      api.wd_mapwrapper_get_scale(M, &s);
      return s == target;
    }));
    // Repeated until accepted: the step may already read as the target while the scale animation
    // is still finishing.
    EXPECT_TRUE(wait_until([&] { return api.wd_mapwrapper_gesture_scale(M, 0, 1.0f) == 0; }));
    EXPECT_EQ(api.wd_mapwrapper_gesture_exit(), 0);
    EXPECT_EQ(api.wd_mapwrapper_follow_car_with_scale(M, 4), 0);
    api.wd_mapwrapper_get_scale(M, &step);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(api.scale_animate_to(M, 4, 5), 0);
    // An exact comparison on purpose: the animation has to end on 5.0 itself, and values on the
    // way such as 4.5 keep the wait going.
    EXPECT_TRUE(wait_until([&] {
      double s = 0;
      api.wd_mapwrapper_get_double_scale(M, &s);
      return s == 5.0;
    }));
    EXPECT_TRUE(wait_until([&] { return api.start_scale_animate(M, 5, 4) == 0; }));
    // Stops the run from 5 to 4 at a point that depends on timing, so the scale is not checked
    // afterwards.
    api.interrupt_scale_animate();

    // Kept for hosts, with fixed results.
    EXPECT_EQ(api.wd_mapwrapper_set_tour_selected_course_idx(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_set_poi_disp_kind_change(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_set_car_style(1), 0);
    // An arbitrary value that has to survive: the reader reports success but leaves its output
    // alone.
    int style = 77;
    EXPECT_EQ(api.wd_mapwrapper_get_car_style(&style), 0);
    EXPECT_EQ(style, 77);
    EXPECT_EQ(api.wd_mapwrapper_get_map_attribute(nullptr), 0);
    EXPECT_EQ(api.wd_mapwrapper_enable_compass_change_all_mappage(1), 0);
    EXPECT_EQ(api.wd_mapwrapper_minor_widget_open_point_with_bird_eeye(&city), -1);
    EXPECT_EQ(api.wd_mapwrapper_travel_play(), -1);
    EXPECT_EQ(api.wd_mapwrapper_travel_speed(2), -1);
    EXPECT_EQ(api.wd_mapwrapper_travel_pause(), -1);
    EXPECT_EQ(api.wd_mapwrapper_travel_continue(), -1);
    EXPECT_EQ(api.wd_mapwrapper_travel_stop(), -1);
    EXPECT_EQ(api.wd_get_nearest_poi(&city, nullptr), -1);
    // These three give no result to check; the case shows that they can be called and return.
    api.wd_debug_mem_allocate();
    api.wd_debug_mem_release();
    api.wd_set_disp_3D_buildingID(5);

    // The reverse of start_engine: the engine is shut down while its compositor still runs. The
    // pbuffer is released after both, when the lambda ends.
    EXPECT_EQ(api.wd_uninit(), 0);
    comp.stop();
  }));
}

// Without a minor widget, and for indexes other than 0 and 1, the indexed
// functions return -1 (the pick-up readers 0, writing nothing).
TEST(WidgetHost, EmptySlotsAndBadIndexes) {
  EXPECT_TRUE(run_in_child([] {
    Api api;
    ASSERT_NO_FATAL_FAILURE(open_api(&api));

    wm_tools::TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(api, comp, false));
    // The table below captures these by reference, and its readers would write into them. They
    // have to outlive the table, and a refused call should leave them as they are.
    GeoLocation_t g = units(kCityLon, kCityLat);
    GeoRect_t r = {g.lon, g.lat, g.lon + 100, g.lat + 100};
    Rect_t geo = {0, 0, 100, 100};
    NotifyParam_t n[WD_NOTIFY_SLOTS] = {};
    double d = 0, s = 4;
    int i = 0;
    short sh = 0;
    Location_t loc{};
    NaviMapControl_AzimuthEnum mode = NaviMapControl_AzimuthNorthUp;
    using Fn = std::function<int(wdFrameProviderType)>;
    // Each entry fixes the other arguments and leaves the widget index open, so the same call can
    // be tried on each bad index. The name goes into the failure message, as a lambda cannot say
    // which function it wraps.
    const std::vector<std::pair<const char*, Fn>> indexed = {
        {"widget_set_geometry", [&](wdFrameProviderType w) { return api.wd_mapwrapper_widget_set_geometry(w, &geo); }},
        {"set_widget_update_notify", [&](wdFrameProviderType w) { return api.wd_mapwrapper_set_widget_update_notify(w, n); }},
        {"set_notify_function", [&](wdFrameProviderType w) { return api.wd_mapwrapper_set_notify_function(w, n); }},
        {"widget_visiable", [&](wdFrameProviderType w) { return api.wd_mapwrapper_widget_visiable(w, 1); }},
        {"mouse_down", [&](wdFrameProviderType w) { return api.mouse_down(w, 1, 1); }},
        {"mouse_move", [&](wdFrameProviderType w) { return api.mouse_move(w, 1, 1); }},
        {"mouse_up", [&](wdFrameProviderType w) { return api.mouse_up(w, 1, 1); }},
        {"move_begin", [&](wdFrameProviderType w) { return api.wd_mapwrapper_move_begin(w); }},
        {"move_to", [&](wdFrameProviderType w) { return api.wd_mapwrapper_move_to(w, 1, 1); }},
        {"move_end", [&](wdFrameProviderType w) { return api.wd_mapwrapper_move_end(w); }},
        {"dopaint", [&](wdFrameProviderType w) { return api.wd_mapwrapper_dopaint(w); }},
        {"refresh", [&](wdFrameProviderType w) { return api.wd_mapwrapper_refresh(w); }},
        {"get_center_geolocation", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_center_geolocation(w, &g); }},
        {"follow_car", [&](wdFrameProviderType w) { return api.wd_mapwrapper_follow_car(w); }},
        {"scale_change", [&](wdFrameProviderType w) { return api.wd_mapwrapper_scale_change(w, 3); }},
        {"azimuth_change", [&](wdFrameProviderType w) { return api.wd_mapwrapper_azimuth_change(w, mode, nullptr); }},
        {"azimuth_angle_change", [&](wdFrameProviderType w) { return api.wd_mapwrapper_azimuth_angle_change(w, 10); }},
        {"rotate_z", [&](wdFrameProviderType w) { return api.wd_mapwrapper_rotate_z(w, 10); }},
        {"open_point_with_geolocation",
         [&](wdFrameProviderType w) { return api.wd_mapwrapper_open_point_with_geolocation(w, &g); }},
        {"open_point_with_params",
         [&](wdFrameProviderType w) { return api.wd_mapwrapper_open_point_with_params(w, &g, &s, nullptr, nullptr, nullptr); }},
        {"open_point_with_link_mid_pos",
         [&](wdFrameProviderType w) { return api.wd_mapwrapper_open_point_with_link_mid_pos(w, nullptr, nullptr, 0, 2); }},
        {"open_point_with_rect",
         [&](wdFrameProviderType w) { return api.wd_mapwrapper_open_point_with_rect(w, &r, nullptr, nullptr); }},
        {"get_double_scale", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_double_scale(w, &d); }},
        {"get_scale", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_scale(w, &i); }},
        {"get_azimuth", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_azimuth(w, &i); }},
        {"get_rotate_angle", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_rotate_angle(w, &sh); }},
        {"get_azimuth_angle", [&](wdFrameProviderType w) { return api.wd_mapwrapper_get_azimuth_angle(w, &sh); }},
        {"enable_erase_route", [&](wdFrameProviderType w) { return api.wd_mapwrapper_enable_erase_route(w, 1); }},
        {"set_origin_offset", [&](wdFrameProviderType w) { return api.wd_mapwrapper_set_origin_offset(w, 1, 1); }},
        {"geolocation_to_pos", [&](wdFrameProviderType w) { return api.wd_mapwrapper_geolocation_to_pos(w, &g, &loc); }},
        {"mouse_long_press_begin", [&](wdFrameProviderType w) { return api.wd_mapwrapper_mouse_long_press_begin(w, 1, 1); }},
        {"mouse_long_press_move", [&](wdFrameProviderType w) { return api.wd_mapwrapper_mouse_long_press_move(w, 1, 1); }},
        {"set_scale", [&](wdFrameProviderType w) { return api.wd_mapwrapper_set_scale(w, 3); }},
        {"gesture_scale", [&](wdFrameProviderType w) { return api.wd_mapwrapper_gesture_scale(w, 0, 1); }},
        {"follow_car_with_scale", [&](wdFrameProviderType w) { return api.wd_mapwrapper_follow_car_with_scale(w, 3); }},
        {"scale_animate_to", [&](wdFrameProviderType w) { return api.scale_animate_to(w, 3, 4); }},
        {"start_scale_animate", [&](wdFrameProviderType w) { return api.start_scale_animate(w, 3, 4); }},
    };
    // Four kinds of refusal: a valid index whose widget was never created, the first index past
    // the end, a negative one that an upper bound alone would let through, and the largest int.
    const wdFrameProviderType bad[] = {WD_FRAME_PROVIDER_MINOR, static_cast<wdFrameProviderType>(2),
                                       static_cast<wdFrameProviderType>(-1),
                                       static_cast<wdFrameProviderType>(0x7fffffff)};
    for (wdFrameProviderType w : bad) {
      for (const auto& f : indexed) EXPECT_EQ(f.second(w), -1) << f.first << " widget " << static_cast<int>(w);
      wd_pick_up_info info;
      // The pick-up readers return 0 even for a bad index, so the result says nothing. The pattern
      // shows that the struct was not touched.
      memset(&info, 0x5a, sizeof info);
      EXPECT_EQ(api.wd_mapwrapper_get_pickup_info(w, &info), 0);
      EXPECT_EQ(info.reserved1, 0x5a5a5a5a) << "nothing written";
      wd_pickup_charge_info_t charge;
      memset(&charge, 0x5a, sizeof charge);
      EXPECT_EQ(api.wd_mapwrapper_get_pickup_charge_info(w, &charge), 0);
      // The first byte stands for the whole struct here; the fill makes it 0x5a unless the reader
      // writes there.
      EXPECT_EQ(reinterpret_cast<uint8_t*>(&charge)[0], 0x5a);
    }
    // A refused long press leaves no gesture behind: one on the main
    // widget still starts.
    EXPECT_EQ(api.wd_mapwrapper_mouse_long_press_begin(WD_FRAME_PROVIDER_MAIN, 500, 500), 0);
    EXPECT_EQ(api.wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN), 0);
    EXPECT_EQ(api.wd_uninit(), 0);
    comp.stop();
  }));
}

// Both widgets take the car position: the minor map follows the car too.
TEST(WidgetHost, BothWidgetsFollowTheCar) {
  EXPECT_TRUE(run_in_child([] {
    Api api;
    ASSERT_NO_FATAL_FAILURE(open_api(&api));
    wm_tools::TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(api, comp, true));
    EglPbuffer gl;
    ASSERT_NO_FATAL_FAILURE(open_minor_widget(api, gl, 64, 64));
    // 0.003 degrees is 27,648 units and 0.002 is 18,432, both far above the tolerance of 50, so a
    // map still centred on the city would fail.
    const GeoLocation_t car = units(kCityLon + 0.003, kCityLat - 0.002);
    NIT_Test_FeedPosition(car.lon, car.lat, 45);
    // The position has to be worked through before the minor widget is painted, because its centre
    // is read right after a single paint with no retry.
    ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
    api.wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
    GeoLocation_t c{};
    api.wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MINOR, &c);
    EXPECT_TRUE(near_units(c, car, 50)) << c.lon << "," << c.lat;
    // The main widget's render thread paints on the position's repaint.
    EXPECT_TRUE(wait_until([&] {
      GeoLocation_t m{};
      api.wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MAIN, &m);
      return near_units(m, car, 50);
    }));
    EXPECT_EQ(api.wd_uninit(), 0);
    comp.stop();
  }));
}

// Two host threads drive the two widgets while both paint: the render
// thread paints the main widget, the second host thread paints the minor
// one in its own context, and a gesture runs on the timeline meanwhile.
TEST(WidgetHost, TwoHostThreadsDriveBothWidgetsWhileTheyPaint) {
  EXPECT_TRUE(run_in_child(
      [] {
        Api api;
        ASSERT_NO_FATAL_FAILURE(open_api(&api));
        wm_tools::TestCompositor comp;
        ASSERT_NO_FATAL_FAILURE(start_engine(api, comp, true));
        ASSERT_TRUE(comp.wait_frames(1, kWait));
        const GeoLocation_t city = units(kCityLon, kCityLat);
        std::atomic<bool> stop{false};
        // minor_ready has three states: 0 while setting up, 1 when the widget can be used, -1 when
        // its context could not be made. The last one keeps the wait below from running forever.
        std::atomic<int> minor_frames{0}, minor_ready{0};
        // Results are ignored on purpose: other threads change the same widget between a call and
        // its reading, so no value is certain. The seed keeps the two drivers from running in
        // step.
        auto drive = [&](wdFrameProviderType w, int seed) {
          for (int i = 0; !stop.load(); ++i) {
            // Spreads the points over x 50 to 249 and y 60 to 209. With seed 7 and i = 6, x is 50
            // + 229 % 200 = 79 and y is 60 + 318 % 150 = 78. On the 160 x 120 minor widget many of
            // them lie outside, which is exercised as well.
            const float x = static_cast<float>(50 + (i * 37 + seed) % 200), y = static_cast<float>(60 + (i * 53) % 150);
            api.mouse_down(w, x, y);
            api.mouse_move(w, x + 5, y + 3);
            api.mouse_up(w, x + 9, y + 7);
            // Steps through the scales 3 to 8.
            api.wd_mapwrapper_scale_change(w, 3 + (i + seed) % 6);
            api.wd_mapwrapper_rotate_z(w, (i * 11) % 360);
            api.wd_mapwrapper_azimuth_angle_change(w, (i * 7) % 40);
            api.wd_mapwrapper_set_origin_offset(w, i % 9, i % 5);
            // Brings the map back every tenth round, so the drags do not carry it ever further
            // from the city.
            if (i % 10 == 0) api.wd_mapwrapper_open_point_with_geolocation(w, &city);
            GeoLocation_t c;
            api.wd_mapwrapper_get_center_geolocation(w, &c);
            int s;
            api.wd_mapwrapper_get_scale(w, &s);
            wd_pick_up_info info;
            api.wd_mapwrapper_get_pickup_info(w, &info);
          }
        };
        // The minor widget's host thread: its own context, paints as it goes.
        std::thread minor([&] {
          // Made inside the thread because an EGL context is current on one thread, and this is
          // the thread that paints.
          EglPbuffer gl;
          if (!gl.init(160, 120)) {
            ADD_FAILURE() << gl.error();
            minor_ready = -1;
            return;
          }
          api.wd_opengl_init(1);
          Rect_t geometry = {0, 0, 160, 120};
          api.wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry);
          // Set only after the geometry is in place, so neither the main thread nor the driver
          // below uses a half-prepared widget.
          minor_ready = 1;
          // Input comes from a second thread while this one keeps painting, so calls and paints of
          // the same widget overlap.
          std::thread painter_driver([&] { drive(WD_FRAME_PROVIDER_MINOR, 7); });
          while (!stop.load()) {
            api.wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
            minor_frames++;
          }
          // The driver is joined before gl goes out of scope with this thread.
          painter_driver.join();
        });
        while (minor_ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(minor_ready.load(), 1);
        // Taken once the minor widget is ready, so frames painted during the setup do not count
        // toward the three required.
        const int frames_before = comp.frame_count();
        std::thread main_driver([&] { drive(WD_FRAME_PROVIDER_MAIN, 0); });
        // At least 1.5 s, and until both widgets have painted a few frames
        // (a loaded machine paints slowly), within a minute.
        const auto start = Clock::now();
        // The one-minute limit is tested first and ends the loop even if too few frames were
        // painted; the checks after the joins then report it.
        auto busy = [&] {
          const auto t = Clock::now() - start;
          if (t > std::chrono::seconds(60)) return false;
          return t < std::chrono::milliseconds(1500) || minor_frames.load() < 5 ||
                 comp.frame_count() < frames_before + 3;
        };
        // The main thread takes part as another driver: it starts scale animations and ends
        // gestures while main_driver sets the scale of the same widget directly.
        for (int i = 0; busy(); ++i) {
          api.wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 2 + i % 5);
          api.wd_mapwrapper_gesture_exit();
          wd_way_point wp = {city, 0, 0};
          api.wd_set_way_points(&wp, 1);
          // Alternates on each round, so the colours change while both widgets paint.
          api.wd_mapwrapper_set_map_color_scheme(i % 2 ? NaviMap_MapColorNight : NaviMap_MapColorDay);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Ends the loops of both drivers and of the painter. They have to be joined before
        // wd_uninit, or a thread could still call into an engine that is shutting down.
        stop = true;
        main_driver.join();
        minor.join();
        // The same thresholds as in busy(), so they can fail only when the loop was ended by the
        // one-minute limit.
        EXPECT_GE(minor_frames.load(), 5);
        EXPECT_GE(comp.frame_count(), frames_before + 3) << "the main widget kept painting";
        EXPECT_EQ(api.wd_uninit(), 0);
        comp.stop();
      },
      120000));
}

}  // namespace
