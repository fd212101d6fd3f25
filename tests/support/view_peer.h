// Test fixture: reaches a view controller's private state (tests only;
// tevraWrapper names this struct its friend).
#pragma once

#include <stddef.h>

#include "data/data_provider.h"
#include "engine/paint_services.h"
#include "engine/tevra_frame.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "engine/world.h"
#include "platform/bs/bs.h"
#include "render/gldraw_textures.h"

// Reaches the view controller's private state.
struct tevraWrapperTestPeer {
  // Accessors that return a reference or pointer take no lock. While other threads use the view,
  // writes through them belong inside locked().
  static float& scale_value(tevraWrapper& t) { return t.scale_value; }
  static tevraWrapper::stMapStatus_t& status(tevraWrapper& t) { return t.status; }
  static bool& color_changed(tevraWrapper& t) { return t.color_changed; }
  static bool& settle_pending(tevraWrapper& t) { return t.settle_pending; }
  static bool& moving(tevraWrapper& t) { return t.moving; }
  static bool& show_tmc(tevraWrapper& t) { return t.show_tmc; }
  static bool& show_charge(tevraWrapper& t) { return t.show_charge; }
  static bool& show_special_link(tevraWrapper& t) { return t.show_special_link; }
  static bool& erase_route(tevraWrapper& t) { return t.erase_route; }
  static NotifyParam_t* notify(tevraWrapper& t) { return t.notify; }
  static size_t map_list_size(tevraWrapper& t) { return t.map_list.size(); }
  static size_t poi_list_size(tevraWrapper& t) { return t.poi_list.size(); }
  static BS_HANDLE view_mutex(tevraWrapper& t) { return t.view_mutex; }
  static ViewSize size(tevraWrapper& t) { return t._size(); }
  static ViewQuads& quads(tevraWrapper& t) { return t.quads; }
  static size_t status_stack_size(tevraWrapper& t) { return t.status_stack.size(); }
  static bool& show_cursor(tevraWrapper& t) { return t.show_cursor; }
  static bool& pickup_enabled(tevraWrapper& t) { return t.pickup_enabled; }
  static wd_search_points_mark_t* search_marks(tevraWrapper& t) { return t.search_marks; }
  static GeoLocation_t& search_mark_center(tevraWrapper& t) { return t.search_mark_center; }
  static wd_search_point_t& search_point(tevraWrapper& t) { return t.search_point; }
  static double& car_heading(tevraWrapper& t) { return t.car_heading; }
  static int32_t& color_scheme(tevraWrapper& t) { return t.color_scheme; }
  static NaviMap_MapDayTime& day_time(tevraWrapper& t) { return t.day_time; }
  static int32_t& car_style(tevraWrapper& t) { return t.car_style; }
  static bool& show_user_eeye(tevraWrapper& t) { return t.show_user_eeye; }
  static wd_texture_table textures(tevraWrapper& t) { return t.textures; }
  // The handle is copied under timer_mutex, a different lock from the view's. It is a snapshot:
  // the timer may change as soon as the lock is released.
  static BS_HANDLE timer(tevraWrapper& t) {
    bs_mutex_lock(t.timer_mutex);
    BS_HANDLE h = t.timer;
    bs_mutex_unlock(t.timer_mutex);
    return h;
  }
  // The position intake of a paint.
  static void gps_intake(tevraWrapper& t) {
    // Runs the intake step alone, without a paint, and holds the view lock around it.
    bs_mutex_lock(t.view_mutex);
    t._handle_gps_update();
    bs_mutex_unlock(t.view_mutex);
  }
  static NIT_MatchResult_t latest_match(tevraWrapper& t) {
    // The match is guarded by pos_mutex, not view_mutex. It is returned by value, so the caller
    // keeps no reference to data that another thread may replace.
    bs_mutex_lock(t.pos_mutex);
    NIT_MatchResult_t m = t.latest_match;
    bs_mutex_unlock(t.pos_mutex);
    return m;
  }
  // The view's camera recomputed, as the operations leave it.
  static void config_camera(tevraWrapper& t) {
    bs_mutex_lock(t.view_mutex);
    t._config_camera();
    bs_mutex_unlock(t.view_mutex);
  }
  // Sets a field under the view lock, as a host thread would.
  template <typename F>
  static void locked(tevraWrapper& t, F f) {
    // f runs with the view lock held, so it must not call gps_intake or config_camera, which would
    // take the same mutex again on this thread. The unlock is a plain call, so f must not throw
    // either.
    bs_mutex_lock(t.view_mutex);
    f();
    bs_mutex_unlock(t.view_mutex);
  }
  // The mesh request bracket of one frame and its release, on a snapshot
  // of the view.
  static void mesh_bracket(tevraWrapper& t) {
    // Services and provider are set before the snapshot fills in the rest. The rectangle is
    // computed after the three camera calls, from the same f.s and f.size, and then decides which
    // mesh is requested.
    tevraWrapper::Frame f;
    f.sv = wd_paint_services_get();
    f.provider = g_map_dataprovider;
    t._snapshot(&f);
    camera_config_viewport(f.s, f.size);
    camera_config_perspective(f.s, f.size);
    camera_config_view(f.s);
    f.rect = camera_calc_geo_rect(f.s, f.size);
    t._calc_draw_mesh(f, f.rect);
    // Blocks go back between release_begin and release_end. Without a provider, this part is
    // skipped and the list is just emptied.
    if (f.provider) {
      f.provider->release_begin();
      f.provider->release_db(&t.map_list);
      f.provider->release_end();
    }
    // Emptied after the release, so a second bracket doesn't hand back the same blocks again.
    t.map_list.clear();
  }
  // The members with no caller in the engine, on a snapshot of the view.
  static void dormant_steps(tevraWrapper& t) {
    // The building step works on this frame, while the two text steps take no frame and work on
    // the view's own members.
    tevraWrapper::Frame f;
    f.sv = wd_paint_services_get();
    f.provider = g_map_dataprovider;
    t._snapshot(&f);
    t._draw_bg_text(true);
    t._draw_roadname(true);
    t._draw_3dbuilding(f);
  }
  static void pre_request_db_when_scaling(tevraWrapper& t, const tevraWrapper::stMapStatus_t& s) {
    t._pre_request_db_when_scaling(s);
  }
};
