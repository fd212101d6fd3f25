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

constexpr double kUnits = 3600.0 * 2560.0;
constexpr double kCityLon = 116.3724, kCityLat = 39.9289;
constexpr int kWait = 10000;

GeoLocation_t units(double lon, double lat) {
  return GeoLocation_t{static_cast<int32_t>(lon * kUnits), static_cast<int32_t>(lat * kUnits)};
}

using PointerFn = int (*)(wdFrameProviderType, float, float);
using AnimateFn = int (*)(wdFrameProviderType, double, double);

// The library and its functions, each looked up by name.
struct Host {
  void* lib = nullptr;
  std::vector<std::string> missing;

  bool open() {
    lib = dlopen(WM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return lib != nullptr;
  }
  template <typename F>
  F get(const char* name) {
    void* p = lib ? dlsym(lib, name) : nullptr;
    if (!p) missing.push_back(name);
    return reinterpret_cast<F>(p);
  }
};

#define WM_FN(name) auto name = host.get<decltype(&::name)>(#name)

// The symbols of the export list, as the nm check reads them.
std::vector<std::string> export_list() {
  std::vector<std::string> out;
  std::ifstream in(WM_WIDGET_EXPORTS);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

bool near_units(const GeoLocation_t& a, const GeoLocation_t& b, int32_t tolerance) {
  return std::abs(a.lon - b.lon) <= tolerance && std::abs(a.lat - b.lat) <= tolerance;
}

std::atomic<int> g_minor_repaints{0};
std::atomic<int> g_attribute_events{0};

int on_minor_repaint(void*, void*) {
  g_minor_repaints++;
  return 0;
}
int on_event(void* slot, void*) {
  if (reinterpret_cast<intptr_t>(slot) == WD_NOTIFY_ATTRIBUTE) g_attribute_events++;
  return 0;
}

bool wait_until(const std::function<bool()>& done, int ms = kWait) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(WidgetHost, EveryExportListedIsFoundByName) {
  Host host;
  ASSERT_TRUE(host.open()) << dlerror();
  std::vector<std::string> names = export_list();
  ASSERT_GT(names.size(), 90u);
  for (const std::string& n : names) EXPECT_NE(dlsym(host.lib, n.c_str()), nullptr) << n;
}

// Every function of the interface once, with its result and its effect.
TEST(WidgetHost, EveryFunctionThroughTheLibrary) {
  EXPECT_TRUE(run_in_child([] {
    Host host;
    ASSERT_TRUE(host.open()) << dlerror();
    WM_FN(wd_init);
    WM_FN(wd_uninit);
    WM_FN(wd_opengl_init);
    WM_FN(wd_mapwrapper_widget_set_geometry);
    WM_FN(wd_mapwrapper_set_widget_update_notify);
    WM_FN(wd_mapwrapper_set_notify_function);
    WM_FN(wd_mapwrapper_widget_visiable);
    auto mouse_down = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_down19wdFrameProviderTypeff");
    auto mouse_move = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_move19wdFrameProviderTypeff");
    auto mouse_up = host.get<PointerFn>("_Z22wd_mapwrapper_mouse_up19wdFrameProviderTypeff");
    auto scale_animate_to = host.get<AnimateFn>("_Z30wd_mapwrapper_scale_animate_to19wdFrameProviderTypedd");
    WM_FN(wd_mapwrapper_move_begin);
    WM_FN(wd_mapwrapper_move_end);
    WM_FN(wd_mapwrapper_move_to);
    WM_FN(wd_mapwrapper_dopaint);
    WM_FN(wd_mapwrapper_refresh);
    WM_FN(wd_mapwrapper_get_center_geolocation);
    WM_FN(wd_mapwrapper_get_pickup_info);
    WM_FN(wd_mapwrapper_get_pickup_charge_info);
    WM_FN(wd_mapwrapper_follow_car);
    WM_FN(wd_mapwrapper_scale_change);
    WM_FN(wd_mapwrapper_azimuth_change);
    WM_FN(wd_mapwrapper_azimuth_angle_change);
    WM_FN(wd_mapwrapper_rotate_z);
    WM_FN(wd_mapwrapper_open_point_with_geolocation);
    WM_FN(wd_mapwrapper_open_point_with_params);
    WM_FN(wd_mapwrapper_open_point_with_link_mid_pos);
    WM_FN(wd_mapwrapper_open_point_with_rect);
    WM_FN(wd_mapwrapper_get_double_scale);
    WM_FN(wd_mapwrapper_get_scale);
    WM_FN(wd_mapwrapper_get_azimuth);
    WM_FN(wd_mapwrapper_get_rotate_angle);
    WM_FN(wd_mapwrapper_get_azimuth_angle);
    WM_FN(wd_mapwrapper_enable_erase_route);
    WM_FN(wd_mapwrapper_set_origin_offset);
    WM_FN(wd_mapwrapper_geolocation_to_pos);
    WM_FN(wd_mapwrapper_charge_data_update);
    WM_FN(wd_mapwrapper_refresh_charge_data);
    WM_FN(wd_mapwrapper_enable_tmc);
    WM_FN(wd_mapwrapper_enable_charge);
    WM_FN(wd_mapwrapper_set_search_point);
    WM_FN(wd_mapwrapper_set_search_points_mark);
    WM_FN(wd_mapwrapper_set_map_day_time);
    WM_FN(wd_mapwrapper_get_map_day_time);
    WM_FN(wd_mapwrapper_set_user_eeye_enable);
    WM_FN(wd_mapwrapper_get_user_eeye_enable);
    WM_FN(wd_mapwrapper_set_map_font_size);
    WM_FN(wd_mapwrapper_get_map_font_size);
    WM_FN(wd_mapwrapper_set_map_color_scheme);
    WM_FN(wd_mapwrapper_get_map_color_scheme);
    WM_FN(wd_mapwrapper_enable_display_cursor_animate);
    WM_FN(wd_mapwrapper_enable_pickup_link);
    WM_FN(wd_mapwrapper_enable_save_compass);
    WM_FN(wd_mapwrapper_enable_save_scale);
    WM_FN(wd_mapwrapper_enable_display_special_link);
    WM_FN(wd_mapwrapper_save_map_status);
    WM_FN(wd_mapwrapper_restore_map_status);
    WM_FN(wd_mapwrapper_enable_half_mode);
    WM_FN(wd_mapwrapper_set_cus_info);
    WM_FN(wd_mapwrapper_set_guide_point);
    WM_FN(wd_set_way_points);
    WM_FN(wd_set_avoid_points);
    WM_FN(wd_set_tour_point);
    WM_FN(wd_set_common_use_point);
    WM_FN(wd_set_Eeye);
    WM_FN(wd_set_guide_line_pos);
    WM_FN(wd_set_guide_line_option);
    WM_FN(wd_car_style_select);
    WM_FN(wd_map_color_select);
    WM_FN(wd_get_map_color);
    WM_FN(wd_map_font_size_select);
    WM_FN(wd_mapwrapper_mouse_long_press_begin);
    WM_FN(wd_mapwrapper_mouse_long_press_move);
    WM_FN(wd_mapwrapper_mouse_long_press_end);
    WM_FN(wd_mapwrapper_set_scale);
    WM_FN(wd_mapwrapper_gesture_scale);
    WM_FN(wd_mapwrapper_gesture_exit);
    WM_FN(wd_mapwrapper_follow_car_with_scale);
    WM_FN(start_scale_animate);
    WM_FN(interrupt_scale_animate);
    WM_FN(wd_mapwrapper_set_tour_selected_course_idx);
    WM_FN(wd_mapwrapper_set_poi_disp_kind_change);
    WM_FN(wd_mapwrapper_set_car_style);
    WM_FN(wd_mapwrapper_get_car_style);
    WM_FN(wd_mapwrapper_get_map_attribute);
    WM_FN(wd_mapwrapper_enable_compass_change_all_mappage);
    WM_FN(wd_mapwrapper_minor_widget_open_point_with_bird_eeye);
    WM_FN(wd_mapwrapper_travel_play);
    WM_FN(wd_mapwrapper_travel_speed);
    WM_FN(wd_mapwrapper_travel_pause);
    WM_FN(wd_mapwrapper_travel_continue);
    WM_FN(wd_mapwrapper_travel_stop);
    WM_FN(wd_get_nearest_poi);
    WM_FN(wd_debug_mem_allocate);
    WM_FN(wd_debug_mem_release);
    WM_FN(wd_set_disp_3D_buildingID);
    ASSERT_TRUE(host.missing.empty()) << "missing: " << host.missing.front();

    wm_tools::TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    static int minor_tag = 1;
    ASSERT_EQ(wd_init(&minor_tag), 0);
    ASSERT_TRUE(comp.wait_frames(1, kWait));
    const wdFrameProviderType M = WD_FRAME_PROVIDER_MINOR, W0 = WD_FRAME_PROVIDER_MAIN;

    // The minor widget in the host's own GL context.
    EglPbuffer gl;
    ASSERT_TRUE(gl.init(320, 240)) << gl.error();
    ASSERT_EQ(wd_opengl_init(1), 0);
    Rect_t geometry = {0, 0, 320, 240};
    EXPECT_EQ(wd_mapwrapper_widget_set_geometry(M, &geometry), 0);
    Rect_t huge = {-2000000000, 0, 2000000000, 10};
    EXPECT_EQ(wd_mapwrapper_widget_set_geometry(M, &huge), -1);
    NotifyParam_t repaint = {&on_minor_repaint, nullptr};
    EXPECT_EQ(wd_mapwrapper_set_widget_update_notify(M, &repaint), 0);
    NotifyParam_t slots[WD_NOTIFY_SLOTS];
    for (int i = 0; i < WD_NOTIFY_SLOTS; ++i) slots[i] = {&on_event, reinterpret_cast<void*>(intptr_t(i))};
    EXPECT_EQ(wd_mapwrapper_set_notify_function(M, slots), 0);
    EXPECT_EQ(g_attribute_events.load(), 1);
    EXPECT_EQ(wd_mapwrapper_widget_visiable(M, 1), 0);

    const GeoLocation_t city = units(kCityLon, kCityLat);
    EXPECT_EQ(wd_mapwrapper_open_point_with_geolocation(M, &city), 0);
    EXPECT_EQ(wd_mapwrapper_dopaint(M), 0);
    GeoLocation_t c{};
    EXPECT_EQ(wd_mapwrapper_get_center_geolocation(M, &c), 0);
    EXPECT_TRUE(near_units(c, city, 2));

    // Drag 40 px to the right: the centre moves west.
    EXPECT_EQ(mouse_down(M, 100, 100), 0);
    EXPECT_EQ(mouse_move(M, 120, 100), 0);
    EXPECT_EQ(mouse_up(M, 140, 100), 0);
    wd_mapwrapper_get_center_geolocation(M, &c);
    EXPECT_LT(c.lon, city.lon);
    EXPECT_NEAR(c.lat, city.lat, 2);
    EXPECT_EQ(wd_mapwrapper_move_begin(M), 0);
    EXPECT_EQ(wd_mapwrapper_move_to(M, 10, 0), 0);
    EXPECT_EQ(wd_mapwrapper_move_end(M), 0);

    EXPECT_EQ(wd_mapwrapper_scale_change(M, 6), 0);
    int step = -1;
    double dscale = -1;
    EXPECT_EQ(wd_mapwrapper_get_scale(M, &step), 0);
    EXPECT_EQ(step, 6);
    EXPECT_EQ(wd_mapwrapper_get_double_scale(M, &dscale), 0);
    EXPECT_DOUBLE_EQ(dscale, 6.0);
    double tilt = 30;
    EXPECT_EQ(wd_mapwrapper_azimuth_change(M, NaviMapControl_Azimuth3D, &tilt), 0);
    int mode = -1;
    short angle = -1;
    EXPECT_EQ(wd_mapwrapper_get_azimuth(M, &mode), 0);
    EXPECT_EQ(mode, NaviMapControl_Azimuth3D);
    EXPECT_EQ(wd_mapwrapper_get_azimuth_angle(M, &angle), 0);
    EXPECT_EQ(angle, 30);
    EXPECT_EQ(wd_mapwrapper_azimuth_angle_change(M, 20.7), 0);
    wd_mapwrapper_get_azimuth_angle(M, &angle);
    EXPECT_EQ(angle, 20);
    EXPECT_EQ(wd_mapwrapper_rotate_z(M, -37.9), 0);
    EXPECT_EQ(wd_mapwrapper_get_rotate_angle(M, &angle), 0);
    EXPECT_EQ(angle, -37);
    EXPECT_EQ(wd_mapwrapper_rotate_z(M, 359.99), 0);
    wd_mapwrapper_get_rotate_angle(M, &angle);
    EXPECT_EQ(angle, 359);

    double scale = 3;
    NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp;
    EXPECT_EQ(wd_mapwrapper_open_point_with_params(M, &city, &scale, &north, nullptr, nullptr), 0);
    wd_mapwrapper_get_azimuth(M, &mode);
    EXPECT_EQ(mode, NaviMapControl_AzimuthNorthUp);
    wd_mapwrapper_get_scale(M, &step);
    EXPECT_EQ(step, 3);
    double bad = 99;
    EXPECT_EQ(wd_mapwrapper_open_point_with_params(M, &city, &bad, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(wd_mapwrapper_open_point_with_link_mid_pos(M, nullptr, nullptr, 1, 2), 0);
    LinkId_t nowhere = {0x7fffffffu, 1, 99};
    EXPECT_EQ(wd_mapwrapper_open_point_with_link_mid_pos(M, &nowhere, nullptr, 1, 2), -1);
    GeoRect_t rect = {units(kCityLon - 0.01, 0).lon, units(0, kCityLat - 0.01).lat, units(kCityLon + 0.01, 0).lon,
                      units(0, kCityLat + 0.01).lat};
    EXPECT_EQ(wd_mapwrapper_open_point_with_rect(M, &rect, nullptr, nullptr), 0);
    EXPECT_EQ(wd_mapwrapper_enable_erase_route(M, 0), 0);
    EXPECT_EQ(wd_mapwrapper_set_origin_offset(M, 10, 20), 0);
    wd_mapwrapper_get_center_geolocation(M, &c);
    Location_t at{};
    EXPECT_EQ(wd_mapwrapper_geolocation_to_pos(M, &c, &at), 0);
    EXPECT_NEAR(at.x, 170, 1);
    EXPECT_NEAR(at.y, 140, 1);
    EXPECT_EQ(wd_mapwrapper_dopaint(M), 0);
    wd_pick_up_info info;
    memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(wd_mapwrapper_get_pickup_info(M, &info), 0);
    EXPECT_EQ(info.pick_pos.lon, c.lon);
    wd_pickup_charge_info_t charge{};
    EXPECT_EQ(wd_mapwrapper_get_pickup_charge_info(M, &charge), 0);
    EXPECT_EQ(wd_mapwrapper_follow_car(M), 0);
    const int before = g_minor_repaints.load();
    EXPECT_EQ(wd_mapwrapper_refresh(M), 0);
    EXPECT_GT(g_minor_repaints.load(), before);

    // The main widget's switches and settings.
    uint32_t piles[2] = {1, 2};
    EXPECT_EQ(wd_mapwrapper_charge_data_update(piles, 2), 0);
    EXPECT_EQ(wd_mapwrapper_refresh_charge_data(&city), 0);
    EXPECT_EQ(wd_mapwrapper_enable_tmc(0), 0);
    EXPECT_EQ(wd_mapwrapper_enable_charge(1), 0);
    wd_search_point_t sp{};
    sp.pos = city;
    EXPECT_EQ(wd_mapwrapper_set_search_point(&sp), 0);
    wd_search_points_mark_t marks[3] = {{city, 1}, {city, 2}, {city, 3}};
    EXPECT_EQ(wd_mapwrapper_set_search_points_mark(marks, 3, &c), 0);
    EXPECT_EQ(wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime{0x0630, 0x1200}), 0);
    NaviMap_MapDayTime dt{};
    EXPECT_EQ(wd_mapwrapper_get_map_day_time(&dt), 0);
    EXPECT_EQ(dt.day_start, 0x0630);
    EXPECT_EQ(dt.night_start, 0x1200);
    EXPECT_EQ(wd_mapwrapper_set_user_eeye_enable(0), 0);
    EXPECT_EQ(wd_mapwrapper_get_user_eeye_enable(), 0);
    EXPECT_EQ(wd_mapwrapper_set_user_eeye_enable(5), 0);
    EXPECT_EQ(wd_mapwrapper_get_user_eeye_enable(), 1);
    EXPECT_EQ(wd_mapwrapper_set_map_font_size(1), 0);
    wd_map_font_size fs = -1;
    EXPECT_EQ(wd_mapwrapper_get_map_font_size(&fs), 0);
    EXPECT_EQ(fs, 1);
    EXPECT_EQ(wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorNight), 0);
    NaviMap_MapColorScheme cs = NaviMap_MapColorAuto;
    EXPECT_EQ(wd_mapwrapper_get_map_color_scheme(&cs), 0);
    EXPECT_EQ(cs, NaviMap_MapColorNight);
    EXPECT_EQ(wd_get_map_color(), 1);
    EXPECT_EQ(wd_mapwrapper_enable_display_cursor_animate(1), 0);
    EXPECT_EQ(wd_mapwrapper_enable_pickup_link(1), 0);
    EXPECT_EQ(wd_mapwrapper_enable_save_compass(0), 0);
    EXPECT_EQ(wd_mapwrapper_enable_save_scale(0), 0);
    EXPECT_EQ(wd_mapwrapper_enable_display_special_link(1), 0);
    EXPECT_EQ(wd_mapwrapper_scale_change(W0, 9), 0);
    EXPECT_EQ(wd_mapwrapper_save_map_status(), 0);
    EXPECT_EQ(wd_mapwrapper_scale_change(W0, 2), 0);
    EXPECT_EQ(wd_mapwrapper_restore_map_status(0), 0);
    wd_mapwrapper_get_scale(W0, &step);
    EXPECT_EQ(step, 9);
    EXPECT_EQ(wd_mapwrapper_enable_half_mode(1), 0);
    Location_t centre_point{};
    wd_mapwrapper_get_center_geolocation(W0, &c);
    wd_mapwrapper_geolocation_to_pos(W0, &c, &centre_point);
    EXPECT_NEAR(centre_point.x, 960 / 2 + 960 / 4, 1);
    EXPECT_EQ(wd_mapwrapper_enable_half_mode(0), 0);

    // Assist information: stored, and the main widget repaints.
    wd_cus_info course = {7, 1};
    EXPECT_EQ(wd_mapwrapper_set_cus_info(&course, 1), 0);
    wd_guide_point_info gp = {1, city};
    EXPECT_EQ(wd_mapwrapper_set_guide_point(&gp, 1), 0);
    wd_way_point wp = {city, 0, 0};
    EXPECT_EQ(wd_set_way_points(&wp, 1), 0);
    EXPECT_EQ(wd_set_avoid_points(&wp, 1), 0);
    wd_tour_point tp{};
    tp.pos = city;
    EXPECT_EQ(wd_set_tour_point(&tp, 1), 0);
    wd_common_use_point_info_t cu = {2, city};
    EXPECT_EQ(wd_set_common_use_point(&cu, 1), 0);
    wd_Eeye_info_t eye = {city};
    EXPECT_EQ(wd_set_Eeye(&eye), 0);
    GeoLocation_t line = city;
    EXPECT_EQ(wd_set_guide_line_pos(&line), 0);
    EXPECT_EQ(wd_set_guide_line_option(1), 0);

    // Themes.
    EXPECT_EQ(wd_car_style_select(2), 0);
    EXPECT_EQ(wd_map_color_select(0), 0);
    EXPECT_EQ(wd_get_map_color(), 0);
    wd_mapwrapper_get_map_color_scheme(&cs);
    EXPECT_EQ(cs, NaviMap_MapColorDay);
    EXPECT_EQ(wd_map_color_select(2), 0);
    EXPECT_EQ(wd_get_map_color(), 1);
    wd_mapwrapper_get_map_color_scheme(&cs);
    EXPECT_EQ(cs, NaviMap_MapColorNight);
    EXPECT_EQ(wd_map_font_size_select(2), 0);

    // Gestures and animations on the minor widget.
    EXPECT_EQ(wd_mapwrapper_mouse_long_press_begin(M, 200, 100), 0);
    EXPECT_EQ(wd_mapwrapper_mouse_long_press_move(M, 210, 100), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(wd_mapwrapper_mouse_long_press_end(M), 0);
    wd_mapwrapper_get_scale(M, &step);
    const int target = step == 5 ? 6 : 5;
    EXPECT_EQ(wd_mapwrapper_set_scale(M, target), 0);
    EXPECT_TRUE(wait_until([&] {
      int s = -1;
      wd_mapwrapper_get_scale(M, &s);
      return s == target;
    }));
    EXPECT_TRUE(wait_until([&] { return wd_mapwrapper_gesture_scale(M, 0, 1.0f) == 0; }));
    EXPECT_EQ(wd_mapwrapper_gesture_exit(), 0);
    EXPECT_EQ(wd_mapwrapper_follow_car_with_scale(M, 4), 0);
    wd_mapwrapper_get_scale(M, &step);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(scale_animate_to(M, 4, 5), 0);
    EXPECT_TRUE(wait_until([&] {
      double s = 0;
      wd_mapwrapper_get_double_scale(M, &s);
      return s == 5.0;
    }));
    EXPECT_TRUE(wait_until([&] { return start_scale_animate(M, 5, 4) == 0; }));
    interrupt_scale_animate();

    // Kept for hosts, with fixed results.
    EXPECT_EQ(wd_mapwrapper_set_tour_selected_course_idx(1), 0);
    EXPECT_EQ(wd_mapwrapper_set_poi_disp_kind_change(1), 0);
    EXPECT_EQ(wd_mapwrapper_set_car_style(1), 0);
    int style = 77;
    EXPECT_EQ(wd_mapwrapper_get_car_style(&style), 0);
    EXPECT_EQ(style, 77);
    EXPECT_EQ(wd_mapwrapper_get_map_attribute(nullptr), 0);
    EXPECT_EQ(wd_mapwrapper_enable_compass_change_all_mappage(1), 0);
    EXPECT_EQ(wd_mapwrapper_minor_widget_open_point_with_bird_eeye(&city), -1);
    EXPECT_EQ(wd_mapwrapper_travel_play(), -1);
    EXPECT_EQ(wd_mapwrapper_travel_speed(2), -1);
    EXPECT_EQ(wd_mapwrapper_travel_pause(), -1);
    EXPECT_EQ(wd_mapwrapper_travel_continue(), -1);
    EXPECT_EQ(wd_mapwrapper_travel_stop(), -1);
    EXPECT_EQ(wd_get_nearest_poi(&city, nullptr), -1);
    wd_debug_mem_allocate();
    wd_debug_mem_release();
    wd_set_disp_3D_buildingID(5);

    EXPECT_EQ(wd_uninit(), 0);
    comp.stop();
  }));
}

// Without a minor widget, and for indexes other than 0 and 1, the indexed
// functions return -1 (the pick-up readers 0, writing nothing).
TEST(WidgetHost, EmptySlotsAndBadIndexes) {
  EXPECT_TRUE(run_in_child([] {
    Host host;
    ASSERT_TRUE(host.open()) << dlerror();
    WM_FN(wd_init);
    WM_FN(wd_uninit);
    WM_FN(wd_mapwrapper_widget_set_geometry);
    WM_FN(wd_mapwrapper_set_widget_update_notify);
    WM_FN(wd_mapwrapper_set_notify_function);
    WM_FN(wd_mapwrapper_widget_visiable);
    WM_FN(wd_mapwrapper_move_begin);
    WM_FN(wd_mapwrapper_move_end);
    WM_FN(wd_mapwrapper_move_to);
    WM_FN(wd_mapwrapper_dopaint);
    WM_FN(wd_mapwrapper_refresh);
    WM_FN(wd_mapwrapper_get_center_geolocation);
    WM_FN(wd_mapwrapper_get_pickup_info);
    WM_FN(wd_mapwrapper_get_pickup_charge_info);
    WM_FN(wd_mapwrapper_follow_car);
    WM_FN(wd_mapwrapper_scale_change);
    WM_FN(wd_mapwrapper_azimuth_change);
    WM_FN(wd_mapwrapper_azimuth_angle_change);
    WM_FN(wd_mapwrapper_rotate_z);
    WM_FN(wd_mapwrapper_open_point_with_geolocation);
    WM_FN(wd_mapwrapper_open_point_with_params);
    WM_FN(wd_mapwrapper_open_point_with_link_mid_pos);
    WM_FN(wd_mapwrapper_open_point_with_rect);
    WM_FN(wd_mapwrapper_get_double_scale);
    WM_FN(wd_mapwrapper_get_scale);
    WM_FN(wd_mapwrapper_get_azimuth);
    WM_FN(wd_mapwrapper_get_rotate_angle);
    WM_FN(wd_mapwrapper_get_azimuth_angle);
    WM_FN(wd_mapwrapper_enable_erase_route);
    WM_FN(wd_mapwrapper_set_origin_offset);
    WM_FN(wd_mapwrapper_geolocation_to_pos);
    WM_FN(wd_mapwrapper_mouse_long_press_begin);
    WM_FN(wd_mapwrapper_mouse_long_press_move);
    WM_FN(wd_mapwrapper_set_scale);
    WM_FN(wd_mapwrapper_gesture_scale);
    WM_FN(wd_mapwrapper_follow_car_with_scale);
    WM_FN(start_scale_animate);
    WM_FN(wd_mapwrapper_mouse_long_press_end);
    auto mouse_down = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_down19wdFrameProviderTypeff");
    auto mouse_move = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_move19wdFrameProviderTypeff");
    auto mouse_up = host.get<PointerFn>("_Z22wd_mapwrapper_mouse_up19wdFrameProviderTypeff");
    auto scale_animate_to = host.get<AnimateFn>("_Z30wd_mapwrapper_scale_animate_to19wdFrameProviderTypedd");
    ASSERT_TRUE(host.missing.empty()) << "missing: " << host.missing.front();

    wm_tools::TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    ASSERT_EQ(wd_init(nullptr), 0);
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
    const std::vector<std::pair<const char*, Fn>> indexed = {
        {"widget_set_geometry", [&](wdFrameProviderType w) { return wd_mapwrapper_widget_set_geometry(w, &geo); }},
        {"set_widget_update_notify", [&](wdFrameProviderType w) { return wd_mapwrapper_set_widget_update_notify(w, n); }},
        {"set_notify_function", [&](wdFrameProviderType w) { return wd_mapwrapper_set_notify_function(w, n); }},
        {"widget_visiable", [&](wdFrameProviderType w) { return wd_mapwrapper_widget_visiable(w, 1); }},
        {"mouse_down", [&](wdFrameProviderType w) { return mouse_down(w, 1, 1); }},
        {"mouse_move", [&](wdFrameProviderType w) { return mouse_move(w, 1, 1); }},
        {"mouse_up", [&](wdFrameProviderType w) { return mouse_up(w, 1, 1); }},
        {"move_begin", [&](wdFrameProviderType w) { return wd_mapwrapper_move_begin(w); }},
        {"move_to", [&](wdFrameProviderType w) { return wd_mapwrapper_move_to(w, 1, 1); }},
        {"move_end", [&](wdFrameProviderType w) { return wd_mapwrapper_move_end(w); }},
        {"dopaint", [&](wdFrameProviderType w) { return wd_mapwrapper_dopaint(w); }},
        {"refresh", [&](wdFrameProviderType w) { return wd_mapwrapper_refresh(w); }},
        {"get_center_geolocation", [&](wdFrameProviderType w) { return wd_mapwrapper_get_center_geolocation(w, &g); }},
        {"follow_car", [&](wdFrameProviderType w) { return wd_mapwrapper_follow_car(w); }},
        {"scale_change", [&](wdFrameProviderType w) { return wd_mapwrapper_scale_change(w, 3); }},
        {"azimuth_change", [&](wdFrameProviderType w) { return wd_mapwrapper_azimuth_change(w, mode, nullptr); }},
        {"azimuth_angle_change", [&](wdFrameProviderType w) { return wd_mapwrapper_azimuth_angle_change(w, 10); }},
        {"rotate_z", [&](wdFrameProviderType w) { return wd_mapwrapper_rotate_z(w, 10); }},
        {"open_point_with_geolocation",
         [&](wdFrameProviderType w) { return wd_mapwrapper_open_point_with_geolocation(w, &g); }},
        {"open_point_with_params",
         [&](wdFrameProviderType w) { return wd_mapwrapper_open_point_with_params(w, &g, &s, nullptr, nullptr, nullptr); }},
        {"open_point_with_link_mid_pos",
         [&](wdFrameProviderType w) { return wd_mapwrapper_open_point_with_link_mid_pos(w, nullptr, nullptr, 0, 2); }},
        {"open_point_with_rect",
         [&](wdFrameProviderType w) { return wd_mapwrapper_open_point_with_rect(w, &r, nullptr, nullptr); }},
        {"get_double_scale", [&](wdFrameProviderType w) { return wd_mapwrapper_get_double_scale(w, &d); }},
        {"get_scale", [&](wdFrameProviderType w) { return wd_mapwrapper_get_scale(w, &i); }},
        {"get_azimuth", [&](wdFrameProviderType w) { return wd_mapwrapper_get_azimuth(w, &i); }},
        {"get_rotate_angle", [&](wdFrameProviderType w) { return wd_mapwrapper_get_rotate_angle(w, &sh); }},
        {"get_azimuth_angle", [&](wdFrameProviderType w) { return wd_mapwrapper_get_azimuth_angle(w, &sh); }},
        {"enable_erase_route", [&](wdFrameProviderType w) { return wd_mapwrapper_enable_erase_route(w, 1); }},
        {"set_origin_offset", [&](wdFrameProviderType w) { return wd_mapwrapper_set_origin_offset(w, 1, 1); }},
        {"geolocation_to_pos", [&](wdFrameProviderType w) { return wd_mapwrapper_geolocation_to_pos(w, &g, &loc); }},
        {"mouse_long_press_begin", [&](wdFrameProviderType w) { return wd_mapwrapper_mouse_long_press_begin(w, 1, 1); }},
        {"mouse_long_press_move", [&](wdFrameProviderType w) { return wd_mapwrapper_mouse_long_press_move(w, 1, 1); }},
        {"set_scale", [&](wdFrameProviderType w) { return wd_mapwrapper_set_scale(w, 3); }},
        {"gesture_scale", [&](wdFrameProviderType w) { return wd_mapwrapper_gesture_scale(w, 0, 1); }},
        {"follow_car_with_scale", [&](wdFrameProviderType w) { return wd_mapwrapper_follow_car_with_scale(w, 3); }},
        {"scale_animate_to", [&](wdFrameProviderType w) { return scale_animate_to(w, 3, 4); }},
        {"start_scale_animate", [&](wdFrameProviderType w) { return start_scale_animate(w, 3, 4); }},
    };
    const wdFrameProviderType bad[] = {WD_FRAME_PROVIDER_MINOR, static_cast<wdFrameProviderType>(2),
                                       static_cast<wdFrameProviderType>(-1),
                                       static_cast<wdFrameProviderType>(0x7fffffff)};
    for (wdFrameProviderType w : bad) {
      for (const auto& f : indexed) EXPECT_EQ(f.second(w), -1) << f.first << " widget " << static_cast<int>(w);
      wd_pick_up_info info;
      memset(&info, 0x5a, sizeof info);
      EXPECT_EQ(wd_mapwrapper_get_pickup_info(w, &info), 0);
      EXPECT_EQ(info.reserved1, 0x5a5a5a5a) << "nothing written";
      wd_pickup_charge_info_t charge;
      memset(&charge, 0x5a, sizeof charge);
      EXPECT_EQ(wd_mapwrapper_get_pickup_charge_info(w, &charge), 0);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(&charge)[0], 0x5a);
    }
    // A refused long press leaves no gesture behind: one on the main
    // widget still starts.
    EXPECT_EQ(wd_mapwrapper_mouse_long_press_begin(WD_FRAME_PROVIDER_MAIN, 500, 500), 0);
    EXPECT_EQ(wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN), 0);
    EXPECT_EQ(wd_uninit(), 0);
    comp.stop();
  }));
}

// Both widgets take the car position: the minor map follows the car too.
TEST(WidgetHost, BothWidgetsFollowTheCar) {
  EXPECT_TRUE(run_in_child([] {
    Host host;
    ASSERT_TRUE(host.open()) << dlerror();
    WM_FN(wd_init);
    WM_FN(wd_uninit);
    WM_FN(wd_opengl_init);
    WM_FN(wd_mapwrapper_widget_set_geometry);
    WM_FN(wd_mapwrapper_dopaint);
    WM_FN(wd_mapwrapper_get_center_geolocation);
    ASSERT_TRUE(host.missing.empty());
    wm_tools::TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    static int minor_tag = 1;
    ASSERT_EQ(wd_init(&minor_tag), 0);
    EglPbuffer gl;
    ASSERT_TRUE(gl.init(64, 64)) << gl.error();
    ASSERT_EQ(wd_opengl_init(1), 0);
    Rect_t geometry = {0, 0, 64, 64};
    wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry);
    const GeoLocation_t car = units(kCityLon + 0.003, kCityLat - 0.002);
    NIT_Test_FeedPosition(car.lon, car.lat, 45);
    ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
    wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
    GeoLocation_t c{};
    wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MINOR, &c);
    EXPECT_TRUE(near_units(c, car, 50)) << c.lon << "," << c.lat;
    // The main widget's render thread paints on the position's repaint.
    EXPECT_TRUE(wait_until([&] {
      GeoLocation_t m{};
      wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MAIN, &m);
      return near_units(m, car, 50);
    }));
    EXPECT_EQ(wd_uninit(), 0);
    comp.stop();
  }));
}

// Two host threads drive the two widgets while both paint: the render
// thread paints the main widget, the second host thread paints the minor
// one in its own context, and a gesture runs on the timeline meanwhile.
TEST(WidgetHost, TwoHostThreadsDriveBothWidgetsWhileTheyPaint) {
  EXPECT_TRUE(run_in_child(
      [] {
        Host host;
        ASSERT_TRUE(host.open()) << dlerror();
        WM_FN(wd_init);
        WM_FN(wd_uninit);
        WM_FN(wd_opengl_init);
        WM_FN(wd_mapwrapper_widget_set_geometry);
        WM_FN(wd_mapwrapper_dopaint);
        WM_FN(wd_mapwrapper_scale_change);
        WM_FN(wd_mapwrapper_rotate_z);
        WM_FN(wd_mapwrapper_azimuth_angle_change);
        WM_FN(wd_mapwrapper_open_point_with_geolocation);
        WM_FN(wd_mapwrapper_get_center_geolocation);
        WM_FN(wd_mapwrapper_get_scale);
        WM_FN(wd_mapwrapper_set_origin_offset);
        WM_FN(wd_mapwrapper_set_map_color_scheme);
        WM_FN(wd_mapwrapper_get_pickup_info);
        WM_FN(wd_mapwrapper_set_scale);
        WM_FN(wd_mapwrapper_gesture_exit);
        WM_FN(wd_set_way_points);
        auto mouse_down = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_down19wdFrameProviderTypeff");
        auto mouse_move = host.get<PointerFn>("_Z24wd_mapwrapper_mouse_move19wdFrameProviderTypeff");
        auto mouse_up = host.get<PointerFn>("_Z22wd_mapwrapper_mouse_up19wdFrameProviderTypeff");
        ASSERT_TRUE(host.missing.empty());
        wm_tools::TestCompositor comp;
        ASSERT_TRUE(comp.start_inprocess());
        static int minor_tag = 1;
        ASSERT_EQ(wd_init(&minor_tag), 0);
        ASSERT_TRUE(comp.wait_frames(1, kWait));
        const GeoLocation_t city = units(kCityLon, kCityLat);
        std::atomic<bool> stop{false};
        std::atomic<int> minor_frames{0}, minor_ready{0};
        auto drive = [&](wdFrameProviderType w, int seed) {
          for (int i = 0; !stop.load(); ++i) {
            const float x = static_cast<float>(50 + (i * 37 + seed) % 200), y = static_cast<float>(60 + (i * 53) % 150);
            mouse_down(w, x, y);
            mouse_move(w, x + 5, y + 3);
            mouse_up(w, x + 9, y + 7);
            wd_mapwrapper_scale_change(w, 3 + (i + seed) % 6);
            wd_mapwrapper_rotate_z(w, (i * 11) % 360);
            wd_mapwrapper_azimuth_angle_change(w, (i * 7) % 40);
            wd_mapwrapper_set_origin_offset(w, i % 9, i % 5);
            if (i % 10 == 0) wd_mapwrapper_open_point_with_geolocation(w, &city);
            GeoLocation_t c;
            wd_mapwrapper_get_center_geolocation(w, &c);
            int s;
            wd_mapwrapper_get_scale(w, &s);
            wd_pick_up_info info;
            wd_mapwrapper_get_pickup_info(w, &info);
          }
        };
        // The minor widget's host thread: its own context, paints as it goes.
        std::thread minor([&] {
          EglPbuffer gl;
          if (!gl.init(160, 120)) {
            ADD_FAILURE() << gl.error();
            minor_ready = -1;
            return;
          }
          wd_opengl_init(1);
          Rect_t geometry = {0, 0, 160, 120};
          wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry);
          minor_ready = 1;
          std::thread painter_driver([&] { drive(WD_FRAME_PROVIDER_MINOR, 7); });
          while (!stop.load()) {
            wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
            minor_frames++;
          }
          painter_driver.join();
        });
        while (minor_ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(minor_ready.load(), 1);
        const int frames_before = comp.frame_count();
        std::thread main_driver([&] { drive(WD_FRAME_PROVIDER_MAIN, 0); });
        // At least 1.5 s, and until both widgets have painted a few frames
        // (a loaded machine paints slowly), within a minute.
        const auto start = Clock::now();
        auto busy = [&] {
          const auto t = Clock::now() - start;
          if (t > std::chrono::seconds(60)) return false;
          return t < std::chrono::milliseconds(1500) || minor_frames.load() < 5 ||
                 comp.frame_count() < frames_before + 3;
        };
        for (int i = 0; busy(); ++i) {
          wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 2 + i % 5);
          wd_mapwrapper_gesture_exit();
          wd_way_point wp = {city, 0, 0};
          wd_set_way_points(&wp, 1);
          wd_mapwrapper_set_map_color_scheme(i % 2 ? NaviMap_MapColorNight : NaviMap_MapColorDay);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        main_driver.join();
        minor.join();
        EXPECT_GE(minor_frames.load(), 5);
        EXPECT_GE(comp.frame_count(), frames_before + 3) << "the main widget kept painting";
        EXPECT_EQ(wd_uninit(), 0);
        comp.stop();
      },
      120000));
}

}  // namespace
