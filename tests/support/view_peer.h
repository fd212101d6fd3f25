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

// Reaches the view controller's private state.
struct tevraWrapperTestPeer {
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
  // Sets a field under the view lock, as a host thread would.
  template <typename F>
  static void locked(tevraWrapper& t, F f) {
    bs_mutex_lock(t.view_mutex);
    f();
    bs_mutex_unlock(t.view_mutex);
  }
  // The mesh request bracket of one frame and its release, on a snapshot
  // of the view.
  static void mesh_bracket(tevraWrapper& t) {
    tevraWrapper::Frame f;
    f.sv = wd_paint_services_get();
    f.provider = g_map_dataprovider;
    t._snapshot(&f);
    camera_config_viewport(f.s, f.size);
    camera_config_perspective(f.s, f.size);
    camera_config_view(f.s);
    f.rect = camera_calc_geo_rect(f.s, f.size);
    t._calc_draw_mesh(f, f.rect);
    if (f.provider) {
      f.provider->release_begin();
      f.provider->release_db(&t.map_list);
      f.provider->release_end();
    }
    t.map_list.clear();
  }
};
