// Gestures and scale animations through the shared timeline, with an
// injected tick: every frame sees exactly 40 ms more than the one before,
// so the positions and scales of each frame are known exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <worldmap/worldmap.h>
#include "engine/wd_gesture.h"
#include "engine/wd_timeline.h"
#include "platform/bs/bs_test_control.h"
#include "tests/engine/widget/widget_fixture.h"

namespace {

using namespace wm_widget_test;

// Each read of the tick is 40 ms after the one before (only the timeline's
// worker reads it: when it restarts its clock and once per frame).
std::atomic<uint32_t> g_tick{1000};
uint32_t fake_tick() { return g_tick.fetch_add(40) + 40; }

// What each frame did to the view: its tile centre and scale value after
// the frame, recorded from the repaint request the frame makes (on the
// timeline's thread only).
struct Frames {
  std::mutex m;
  std::condition_variable cv;
  std::vector<glm::dvec2> centre;
  std::vector<float> scale;
  std::thread::id host;
  tevraWrapper* view = nullptr;

  static int on_repaint(void* user, void*) {
    Frames* f = static_cast<Frames*>(user);
    if (std::this_thread::get_id() == f->host) return 0;
    glm::dvec2 c;
    float s = 0;
    Peer::locked(*f->view, [&] {
      c = glm::dvec2(Peer::status(*f->view).tile_center_x, Peer::status(*f->view).tile_center_y);
      s = Peer::scale_value(*f->view);
    });
    std::lock_guard<std::mutex> lk(f->m);
    f->centre.push_back(c);
    f->scale.push_back(s);
    f->cv.notify_all();
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lk(m);
    return centre.size();
  }
  bool wait_for(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return centre.size() >= n; });
  }
};

class Gestures : public ViewFixture {
 protected:
  void SetUp() override {
    bs_test_set_tick_source(fake_tick);
    ViewFixture::SetUp();
    g_tevraWrapper[0] = tw_;
    g_tevra_animate = new WdTimeLine(1000, nullptr);
    frames_.host = std::this_thread::get_id();
    frames_.view = tw_;
    NotifyParam_t n = {&Frames::on_repaint, &frames_};
    tw_->set_refresh_notify(&n);
  }
  void TearDown() override {
    delete g_tevra_animate;
    g_tevra_animate = nullptr;
    g_tevraWrapper[0] = nullptr;
    g_gesture_type = 0;
    ViewFixture::TearDown();
    bs_test_set_tick_source(nullptr);
  }

  bool running() { return g_tevra_animate->state() == WdTimeLine::kRunning; }
  bool wait_stopped(int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  int step() {
    NaviMapControl_MapAttribute_t a{};
    tw_->get_map_status(&a);
    return a.scale;
  }

  Frames frames_;
};

// The eased values of a run of `duration` ms, frame after frame (40 ms).
std::vector<double> eased(int duration, bool quadratic) {
  std::vector<double> v;
  for (int k = 1;; ++k) {
    double p = 40.0 * k / duration;
    double x = quadratic ? p * p : p;
    if (x > 1.0 || std::fabs(x - 1.0) < 0.001) x = 1.0;
    v.push_back(x);
    if (x == 1.0) return v;
  }
}

// World pixels: each frame's ground point comes from an unprojection in
// double precision, good to about 1e-7 px.
constexpr double kExact = 1e-4;

// Long press 100 px right of and 50 px above the centre point: the map
// moves (100, -50) world pixels over the first 1500 ms, accelerating, then
// the same every 500 ms; each frame moves it by the offset times the
// frame's value increment.
TEST_F(Gestures, LongPressMovesByTheOffsetPerPhaseFrameByFrame) {
  const glm::dvec2 start(status().tile_center_x, status().tile_center_y);
  ASSERT_EQ(wd_mapwrapper_mouse_long_press_begin(WD_FRAME_PROVIDER_MAIN, 580, 430), 0);
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_LONG_PRESS);
  std::vector<double> first = eased(1500, true), phase = eased(500, false);
  ASSERT_EQ(first.size(), 38u);
  ASSERT_EQ(phase.size(), 13u);
  const size_t want = first.size() + 2 * phase.size();
  ASSERT_TRUE(frames_.wait_for(want));
  ASSERT_EQ(wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN), 0);
  EXPECT_FALSE(running());
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_NONE);
  std::vector<double> values = first;
  values.insert(values.end(), phase.begin(), phase.end());
  values.insert(values.end(), phase.begin(), phase.end());
  glm::dvec2 expect = start;
  double previous = 0;
  std::lock_guard<std::mutex> lk(frames_.m);
  for (size_t k = 0; k < want; ++k) {
    const double delta = values[k] - previous;
    previous = values[k] == 1.0 ? 0.0 : values[k];
    // move_to(dx * delta, -dy * delta) in window pixels (y up): the screen
    // offset (dx, dy) times delta, on a north-up flat map one world pixel
    // per screen pixel.
    expect.x += static_cast<float>(100 * delta);
    expect.y -= static_cast<float>(50 * delta);
    EXPECT_NEAR(frames_.centre[k].x, expect.x, kExact) << "frame " << k;
    EXPECT_NEAR(frames_.centre[k].y, expect.y, kExact) << "frame " << k;
  }
  EXPECT_NEAR(frames_.centre[first.size() - 1].x, start.x + 100, 1e-4);
  EXPECT_NEAR(frames_.centre[want - 1].y, start.y - 150, 1e-4);
}

TEST_F(Gestures, LongPressFollowsTheMovedPointAndAtTheCentreStaysPut) {
  const glm::dvec2 start(status().tile_center_x, status().tile_center_y);
  ASSERT_EQ(wd_mapwrapper_mouse_long_press_begin(WD_FRAME_PROVIDER_MAIN, 480, 480), 0);
  ASSERT_TRUE(frames_.wait_for(10));
  {
    std::lock_guard<std::mutex> lk(frames_.m);
    for (const glm::dvec2& c : frames_.centre) EXPECT_EQ(c, start);
  }
  ASSERT_EQ(wd_mapwrapper_mouse_long_press_move(WD_FRAME_PROVIDER_MAIN, 480, 380), 0);
  const size_t n = frames_.count();
  ASSERT_TRUE(frames_.wait_for(n + 5));
  ASSERT_EQ(wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN), 0);
  std::lock_guard<std::mutex> lk(frames_.m);
  EXPECT_EQ(frames_.centre.back().x, start.x);
  EXPECT_LT(frames_.centre.back().y, start.y) << "moves north, toward the point above the centre";
}

// A step animation: 500 ms, linear, frame k at from + (to - from) * 0.08 k,
// exactly `to` at the end, which also ends the scale gesture.
TEST_F(Gestures, SetScaleAnimatesStepByStepExactly) {
  ASSERT_EQ(step(), 4);
  ASSERT_EQ(wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 6), 0);
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_SCALE);
  ASSERT_TRUE(wait_stopped());
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_NONE);
  std::vector<double> v = eased(500, false);
  std::lock_guard<std::mutex> lk(frames_.m);
  ASSERT_EQ(frames_.scale.size(), v.size());
  for (size_t k = 0; k < v.size(); ++k)
    EXPECT_EQ(frames_.scale[k], static_cast<float>(4.0f + 2.0f * v[k])) << "frame " << k;
  EXPECT_EQ(frames_.scale.back(), 6.0f);
}

// The fractional animation runs for the timeline's current duration: 1000
// ms before any gesture, 500 after a step animation set it.
TEST_F(Gestures, ScaleAnimateToTakesTheTimelinesDuration) {
  // Ends outside the scale table are refused before anything runs.
  for (double bad : {-2.0, 15.5, 100.0, double(NAN)}) {
    EXPECT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, 4.0, bad), -1) << bad;
    EXPECT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, bad, 4.0), -1) << bad;
    EXPECT_EQ(start_scale_animate(WD_FRAME_PROVIDER_MAIN, 4.0f, static_cast<float>(bad)), -1) << bad;
  }
  ASSERT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, 4.0, 2.5), 0);
  EXPECT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, 4.0, 2.5), -1) << "while it runs";
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_NONE);
  ASSERT_TRUE(wait_stopped());
  {
    std::lock_guard<std::mutex> lk(frames_.m);
    EXPECT_EQ(frames_.scale.size(), eased(1000, false).size());
    EXPECT_EQ(frames_.scale.back(), 2.5f);
  }
  ASSERT_EQ(wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 4), 0);
  ASSERT_TRUE(wait_stopped());
  {
    std::lock_guard<std::mutex> lk(frames_.m);
    frames_.scale.clear();
    frames_.centre.clear();
  }
  ASSERT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, 4.0, 3.0), 0);
  ASSERT_TRUE(wait_stopped());
  std::lock_guard<std::mutex> lk(frames_.m);
  EXPECT_EQ(frames_.scale.size(), eased(500, false).size());
}

TEST_F(Gestures, PinchStepsOneStepPerAnimation) {
  ASSERT_EQ(step(), 4);
  EXPECT_EQ(wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, 1.0f), 0);  // records the reference
  EXPECT_FALSE(running());
  EXPECT_EQ(wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, 1.2f), 0);  // spread: one step finer
  EXPECT_TRUE(running());
  EXPECT_EQ(wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, 1.4f), -1);  // while it runs
  ASSERT_TRUE(wait_stopped());
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_NONE);
  // A new pinch, closing: one step coarser.
  EXPECT_EQ(wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, 1.0f), 0);
  EXPECT_EQ(wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, 0.8f), 0);
  ASSERT_TRUE(wait_stopped());
  EXPECT_EQ(step(), 4);
}

// The gesture state machine: sequences of calls, their results and the
// gesture kind after each.
TEST_F(Gestures, StateMachine) {
  using Call = std::function<int()>;
  const auto lp_begin = [](int w) -> Call {
    return [w] { return wd_mapwrapper_mouse_long_press_begin(static_cast<wdFrameProviderType>(w), 500, 500); };
  };
  const Call lp_end = [] { return wd_mapwrapper_mouse_long_press_end(WD_FRAME_PROVIDER_MAIN); };
  const auto pinch = [](float f) -> Call {
    return [f] { return wd_mapwrapper_gesture_scale(WD_FRAME_PROVIDER_MAIN, 0, f); };
  };
  const auto set_scale = [](int s) -> Call { return [s] { return wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, s); }; };
  const Call exit_ = [] { return wd_mapwrapper_gesture_exit(); };
  const Call interrupt = [] {
    interrupt_scale_animate();
    return 0;
  };
  const auto open_at = [this](double s) -> Call {
    return [this, s] {
      double v = s;
      return tw_->open(nullptr, &v, nullptr, nullptr, nullptr);
    };
  };
  const Call wait = [this] { return wait_stopped() ? 0 : -9; };
  const Call is_running = [this] { return running() ? 1 : 0; };
  const auto force = [](int kind) -> Call {
    return [kind] {
      g_tevra_animate->lock();
      g_gesture_type = kind;
      g_tevra_animate->unlock();
      return 0;
    };
  };
  struct Step {
    Call call;
    int result, kind;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"a long press blocks pinch and set_scale",
       {{lp_begin(0), 0, 3}, {pinch(1.0f), -1, 3}, {set_scale(6), -1, 3}, {lp_end, 0, 0}}},
      {"a scale gesture blocks a long press", {{set_scale(6), 0, 1}, {lp_begin(0), -1, 1}, {wait, 0, 0}}},
      {"set_scale to the current step leaves no gesture", {{set_scale(4), 0, 0}, {is_running, 0, 0}}},
      {"gesture_exit keeps a running step animation's gesture",
       {{set_scale(7), 0, 1}, {exit_, 0, 1}, {wait, 0, 0}}},
      {"gesture_exit ends an idle scale gesture", {{pinch(1.0f), 0, 1}, {exit_, 0, 0}}},
      {"gesture_exit ends a long press without stopping the timeline",
       {{lp_begin(0), 0, 3}, {exit_, 0, 0}, {is_running, 1, 0}, {lp_end, -1, 0}}},
      {"gesture_exit clears kinds 2 to 9, not 10", {{force(5), 0, 5}, {exit_, 0, 0}, {force(10), 0, 10}, {exit_, 0, 10}}},
      {"long_press_end without a long press", {{lp_end, -1, 0}}},
      {"a long press on an empty slot claims nothing", {{lp_begin(1), -1, 0}, {lp_begin(7), -1, 0}, {pinch(1.0f), 0, 1}}},
      {"at step 1 a spreading pinch does nothing",
       {{open_at(1), 0, 0}, {pinch(1.0f), 0, 1}, {pinch(1.5f), 0, 1}, {is_running, 0, 1}, {exit_, 0, 0}}},
      {"at step 0 set_scale to step 0 leaves no gesture", {{open_at(0), 0, 0}, {set_scale(0), 0, 0}, {is_running, 0, 0}}},
      {"at step 0 set_scale to step 1 animates", {{open_at(0), 0, 0}, {set_scale(1), 0, 1}, {wait, 0, 0}}},
      {"at step 0 a spreading pinch does nothing",
       {{open_at(0), 0, 0}, {pinch(1.0f), 0, 1}, {pinch(1.5f), 0, 1}, {is_running, 0, 1}, {exit_, 0, 0}}},
      {"at step 15 a closing pinch does nothing",
       {{open_at(15), 0, 0}, {pinch(1.0f), 0, 1}, {pinch(0.5f), 0, 1}, {is_running, 0, 1}, {exit_, 0, 0}}},
      {"interrupt stops a scale gesture's animation", {{set_scale(9), 0, 1}, {interrupt, 0, 0}, {is_running, 0, 0}}},
      {"interrupt leaves a long press alone", {{lp_begin(0), 0, 3}, {interrupt, 0, 3}, {is_running, 1, 3}, {lp_end, 0, 0}}},
      {"set_scale refuses steps outside the table", {{set_scale(16), -1, 0}, {set_scale(-1), -1, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    for (size_t i = 0; i < r.steps.size(); ++i) {
      EXPECT_EQ(r.steps[i].call(), r.steps[i].result) << "step " << i;
      EXPECT_EQ(wd_gesture_type(), r.steps[i].kind) << "step " << i;
    }
    g_tevra_animate->stop();
  }
}

TEST_F(Gestures, FollowWithAScaleInterruptsTheScaleAnimation) {
  ASSERT_EQ(wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 10), 0);
  ASSERT_TRUE(running());
  EXPECT_EQ(wd_mapwrapper_follow_car_with_scale(WD_FRAME_PROVIDER_MAIN, 5), 0);
  EXPECT_FALSE(running());
  EXPECT_EQ(wd_gesture_type(), WD_GESTURE_NONE);
  EXPECT_EQ(step(), 5);
  EXPECT_TRUE(status().follow);
  EXPECT_EQ(wd_mapwrapper_follow_car_with_scale(WD_FRAME_PROVIDER_MAIN, 99), -1);
  EXPECT_EQ(wd_mapwrapper_follow_car_with_scale(WD_FRAME_PROVIDER_MINOR, 5), -1) << "empty slot";
}

}  // namespace
