// Recording fakes for the paint tests: a services table whose look-up
// entries log their calls, a pass table whose layer rows log theirs, a data
// provider that lends a chosen number of meshes and checks its brackets
// (the peer that reaches the view controller's private state is in
// tests/support/view_peer.h).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_provider.h"
#include "render/gl_draw_param.h"
#include "engine/paint_services.h"
#include "render/frame_passes.h"
#include "engine/tevra_frame.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "engine/world.h"
#include "tests/support/view_peer.h"

// Call log shared by the fake layers and the fake provider.
struct PaintLog {
  std::mutex mu;
  std::vector<std::string> calls;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> lk(mu);
    calls.push_back(s);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lk(mu);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

// Steering of the fake services (set before a paint, read after).
struct FakeServiceState {
  PaintLog* log = nullptr;
  bool record = true;
  glDrawParam_t ground_param;
  int course_count = 0;
  int mesh_cols = 0, mesh_rows = 0;
  uint32_t first_mesh = 0;
  int charge_fail_every = 0;  // charge_refer fails for mesh index % n == n - 1
  int charge_index = 0;
  std::vector<wd_pickup_charge_info_t> charge_results;
  std::string text_name;  // picked background text when not empty
  uint16_t text_type = 0;
  GeoLocation_t text_pos = {0, 0};
  std::string road_name;
  bool poi_picked = false;
  bool search_hit = false;
  uint8_t background[4] = {10, 20, 30, 255};
  uint8_t face0[4] = {200, 100, 50, 255};
  int has_disp_poi = 1;
  std::function<void()> on_lock_theme;
};

FakeServiceState& fake_state();
const wd_paint_services* fake_services();
// The frame's pass table with each layer row recording its call instead
// (install with wd_frame_set_passes beside fake_services).
const wd_frame_pass_table* fake_passes();

// A provider that lends `lend` meshes per map request and checks that every
// bracket is balanced and every lent list comes back.
class RecordingProvider : public CDataProvider {
 public:
  explicit RecordingProvider(PaintLog* log) : log_(log) {}

  int plugin_notify(void* user, CDataProviderNotify_t cb) override {
    user_ = user;
    cb_ = cb;
    return 0;
  }
  int plugin_unnotify(void* user) override {
    if (user == user_) {
      user_ = nullptr;
      cb_ = nullptr;
    }
    unregistered.push_back(user);
    return 0;
  }
  int prepare_begin() override { return begin("prepare_begin"); }
  int prepare_map(int scale, const GeoRect_t* rect) override {
    check_open("prepare_map");
    last_prepare_rect = *rect;
    if (log_ && record) log_->add("prepare_map " + std::to_string(scale));
    return 0;
  }
  int prepare_end() override { return end("prepare_end"); }
  int request_begin() override { return begin("request_begin"); }
  int request_map(int scale, const GeoRect_t* rect, std::list<CMapIterObj_t>* list) override {
    check_open("request_map");
    last_rect = *rect;
    if (log_ && record) log_->add("request_map " + std::to_string(scale));
    for (int i = 0; i < lend; ++i) {
      CMapIterObj_t o;
      o.meshid = static_cast<uint32_t>(i + 1);
      list->push_back(o);
    }
    lent_map += lend;
    last_map_list = list;
    return 0;
  }
  int request_poi(const GeoRect_t*, std::list<CPoiIterObj_t>* list) override {
    check_open("request_poi");
    if (log_ && record) log_->add("request_poi");
    list->push_back(CPoiIterObj_t());
    lent_poi += 1;
    last_poi_list = list;
    return 0;
  }
  int request_end() override { return end("request_end"); }
  int release_begin() override { return begin("release_begin"); }
  int release_db(std::list<CMapIterObj_t>* list) override {
    check_open("release_db");
    if (log_ && record) log_->add("release_db map");
    if (list != last_map_list) errors++;
    lent_map -= static_cast<int>(list->size());
    return 0;
  }
  int release_db(std::list<CPoiIterObj_t>* list) override {
    check_open("release_db");
    if (log_ && record) log_->add("release_db poi");
    if (list != last_poi_list) errors++;
    lent_poi -= static_cast<int>(list->size());
    return 0;
  }
  int release_end() override { return end("release_end"); }

  // Delivers a data-read notification as the worker would.
  void notify(int level, const GeoRect_t& rect, unsigned char kind = 1) {
    if (cb_) cb_(user_, kind, level, &rect);
  }

  std::atomic<int> depth{0};
  std::atomic<int> errors{0};
  std::atomic<int> lent_map{0};
  std::atomic<int> lent_poi{0};
  std::atomic<int> brackets{0};
  int lend = 0;
  bool record = true;
  std::vector<void*> unregistered;
  GeoRect_t last_rect = {0, 0, 0, 0};
  GeoRect_t last_prepare_rect = {0, 0, 0, 0};
  std::list<CMapIterObj_t>* last_map_list = nullptr;
  std::list<CPoiIterObj_t>* last_poi_list = nullptr;

 private:
  int begin(const char* what) {
    if (depth.fetch_add(1) != 0) errors++;
    if (log_ && record) log_->add(what);
    return 0;
  }
  int end(const char* what) {
    if (depth.fetch_sub(1) != 1) errors++;
    brackets++;
    if (log_ && record) log_->add(what);
    return 0;
  }
  void check_open(const char*) {
    if (depth.load() != 1) errors++;
  }

  PaintLog* log_;
  void* user_ = nullptr;
  CDataProviderNotify_t cb_ = nullptr;
};
