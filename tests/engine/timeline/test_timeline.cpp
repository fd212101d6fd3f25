#include "engine/wd_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bs/bs_test_control.h"

namespace {

// Injected tick: every read returns the next scripted value, then advances
// by `step` ms. Only the timeline's worker reads the tick in this test, once
// when it (re)starts the clock and once per frame, so with step 40 each frame
// sees exactly 40 ms more than the last whatever the real timing.
struct FakeClock {
  static std::mutex m;
  static std::vector<uint32_t> script;
  static size_t next;
  static uint32_t now;
  static uint32_t step;

  static std::condition_variable cv;
  static size_t reads;

  static uint32_t tick() {
    std::lock_guard<std::mutex> lk(m);
    if (next < script.size()) {
      now = script[next++];
    } else {
      now += step;
    }
    ++reads;
    cv.notify_all();
    return now;
  }
  static void set(uint32_t start, uint32_t step_ms, std::vector<uint32_t> s = {}) {
    std::lock_guard<std::mutex> lk(m);
    now = start;
    step = step_ms;
    script = std::move(s);
    next = 0;
    reads = 0;
  }
  // Waits (bounded) until the tick has been read n times since set(): the
  // worker's (re)start and frames, also of a timeline without callbacks.
  static bool wait_reads(size_t n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(5), [n] { return reads >= n; });
  }
};
std::condition_variable FakeClock::cv;
size_t FakeClock::reads = 0;
std::mutex FakeClock::m;
std::vector<uint32_t> FakeClock::script;
size_t FakeClock::next = 0;
uint32_t FakeClock::now = 0;
uint32_t FakeClock::step = 40;

// Records the frames of a timeline; `on_finished` decides what the finished
// callback does (default: stop the timeline).
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<double, double>> frames;  // (value, delta)
  std::vector<size_t> finished_at;                // frame count at each finish
  std::function<void(WdTimeLine*, int finishes)> on_finished = [](WdTimeLine* tl, int) {
    tl->stop();
  };
  std::function<void(WdTimeLine*)> on_value;

  static int value_cb(void* user, WdTimeLine* tl, double value, double delta) {
    auto* r = static_cast<Recorder*>(user);
    if (r->on_value) r->on_value(tl);
    std::lock_guard<std::mutex> lk(r->m);
    r->frames.push_back({value, delta});
    r->cv.notify_all();
    return 0;
  }
  static int finished_cb(void* user, WdTimeLine* tl) {
    auto* r = static_cast<Recorder*>(user);
    int n;
    {
      std::lock_guard<std::mutex> lk(r->m);
      r->finished_at.push_back(r->frames.size());
      n = static_cast<int>(r->finished_at.size());
    }
    r->on_finished(tl, n);
    r->cv.notify_all();
    return 0;
  }
  WdTimeLineParam_t param() { return WdTimeLineParam_t{this, &value_cb, &finished_cb}; }

  // Waits (bounded) until pred holds under the recorder's lock.
  bool wait(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(3), pred);
  }
  std::vector<std::pair<double, double>> snapshot() {
    std::lock_guard<std::mutex> lk(m);
    return frames;
  }
  size_t finishes() {
    std::lock_guard<std::mutex> lk(m);
    return finished_at.size();
  }
};

class TimelineTest : public testing::Test {
 protected:
  void SetUp() override {
    FakeClock::set(100000, 40);
    bs_test_set_tick_source(&FakeClock::tick);
  }
  void TearDown() override { bs_test_set_tick_source(nullptr); }

  // A timeline whose frames come quickly in real time; the fake tick decides
  // their values.
  std::unique_ptr<WdTimeLine> make(int duration, Recorder& rec, enWdEasingCurve curve) {
    WdTimeLineParam_t p = rec.param();
    auto tl = std::make_unique<WdTimeLine>(duration, &p);
    tl->setEasingCurve(curve);
    tl->setUpdateInterval(1);
    return tl;
  }

  // Runs a timeline from the fake clock as set until it finishes: one
  // frame, value 1 and delta 1, and then no more.
  void expect_one_final_frame(int duration, enWdEasingCurve curve) {
    Recorder rec;
    auto tl = make(duration, rec, curve);
    ASSERT_EQ(tl->start(), 0);
    ASSERT_TRUE(rec.wait([&] { return !rec.finished_at.empty(); }));
    tl.reset();
    const auto frames = rec.snapshot();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 1.0);
    EXPECT_EQ(frames[0].second, 1.0);
  }
};

void expect_frames(const std::vector<std::pair<double, double>>& got,
                   const std::vector<double>& values) {
  ASSERT_EQ(got.size(), values.size());
  double prev = 0.0, sum = 0.0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].first, values[i]) << "frame " << i;
    EXPECT_DOUBLE_EQ(got[i].second, values[i] - prev) << "frame " << i;
    sum += got[i].second;
    prev = values[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

struct RunRow {
  const char* name;
  int duration;
  enWdEasingCurve curve;
  std::vector<double> values;
};

TEST_F(TimelineTest, LinearAndQuadraticRuns) {
  std::vector<double> linear, quad;
  for (int k = 1; k <= 12; ++k) linear.push_back(40.0 * k / 500.0);  // 0.08 .. 0.96
  linear.push_back(1.0);                                              // 1.04 clamps
  for (int k = 1; k <= 9; ++k) quad.push_back((40.0 * k / 400.0) * (40.0 * k / 400.0));
  quad.push_back(1.0);
  const RunRow rows[] = {
      {"linear_500", 500, WdEasingCurveLinear, linear},
      {"quadratic_400", 400, WdEasingCurveQuad, quad},
  };
  for (const RunRow& r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock::set(100000, 40);
    Recorder rec;
    auto tl = make(r.duration, rec, r.curve);
    ASSERT_EQ(tl->start(), 0);
    EXPECT_EQ(tl->state(), WdTimeLine::kRunning);
    ASSERT_TRUE(rec.wait([&] { return !rec.finished_at.empty(); }));
    EXPECT_EQ(tl->state(), WdTimeLine::kStopped);
    tl.reset();  // joins: no frame can follow
    expect_frames(rec.snapshot(), r.values);
    EXPECT_EQ(rec.finishes(), 1u);
  }
}

TEST_F(TimelineTest, ValueWithinThousandthOfOneIsOne) {
  // Start at 0, first frame at 1999 of 2000 ms: 0.9995 finishes the run.
  FakeClock::set(0, 40, {0, 1999});
  expect_one_final_frame(2000, WdEasingCurveLinear);
}

// Regression: 0 ms elapsed over a 0 ms duration gave NaN, and the run never
// finished.
TEST_F(TimelineTest, ZeroDurationFinishesAtFirstFrame) {
  const uint32_t steps[] = {0, 40};
  for (uint32_t step : steps) {
    SCOPED_TRACE(step);
    FakeClock::set(5000, step);
    expect_one_final_frame(0, WdEasingCurveQuad);
  }
}

TEST_F(TimelineTest, FinishedCallbackRestartsWithNewDuration) {
  Recorder rec;
  rec.on_finished = [](WdTimeLine* tl, int n) {
    if (n == 1) {
      tl->setDuration(200);
      tl->setEasingCurve(WdEasingCurveLinear);
      tl->start();
    } else {
      tl->stop();
    }
  };
  auto tl = make(100, rec, WdEasingCurveQuad);
  ASSERT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return rec.finished_at.size() >= 2; }));
  tl.reset();
  const auto frames = rec.snapshot();
  // Quadratic over 100 ms: 0.16, 0.64, then 1.44 -> 1; restarted linear over
  // 200 ms: the next frame is one interval in, at 40 / 200.
  const double values[] = {0.16, 0.64, 1.0, 0.2, 0.4, 0.6, 0.8, 1.0};
  const double deltas[] = {0.16, 0.48, 0.36, 0.2, 0.2, 0.2, 0.2, 0.2};
  ASSERT_EQ(frames.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(frames[i].first, values[i], 1e-12) << i;
    EXPECT_NEAR(frames[i].second, deltas[i], 1e-12) << i;
  }
  EXPECT_EQ(rec.finished_at, (std::vector<size_t>{3, 8}));
}

TEST_F(TimelineTest, RestartFromFinishedRunsAgainFromZero) {
  Recorder rec;
  auto tl = make(120, rec, WdEasingCurveLinear);
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(tl->start(), 0);
    ASSERT_TRUE(rec.wait([&] { return rec.finished_at.size() >= static_cast<size_t>(run); }));
    // stop() from finished has run once the callback returned; poll briefly.
    for (int i = 0; i < 1000 && tl->state() != WdTimeLine::kStopped; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(tl->state(), WdTimeLine::kStopped);
  }
  tl.reset();
  const auto frames = rec.snapshot();
  const double values[] = {40.0 / 120, 80.0 / 120, 1.0};
  ASSERT_EQ(frames.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(frames[i].first, values[i % 3]) << i;
  }
  // The second run starts from 0 again, not from the previous value.
  EXPECT_DOUBLE_EQ(frames[3].second, 40.0 / 120);
}

TEST_F(TimelineTest, UnstoppedTimelineRepeatsOneAndFinished) {
  Recorder rec;
  rec.on_finished = [](WdTimeLine* tl, int n) {
    if (n == 3) tl->stop();
  };
  auto tl = make(80, rec, WdEasingCurveLinear);
  ASSERT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return rec.finished_at.size() >= 3; }));
  tl.reset();
  const auto frames = rec.snapshot();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_DOUBLE_EQ(frames[0].first, 0.5);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(frames[i].first, 1.0);
    EXPECT_EQ(frames[i].second, i == 1 ? 0.5 : 0.0);
  }
}

TEST_F(TimelineTest, UnknownCurveStaysAtZeroAndNeverFinishes) {
  Recorder rec;
  auto tl = make(40, rec, static_cast<enWdEasingCurve>(2));
  ASSERT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return rec.frames.size() >= 5; }));
  EXPECT_EQ(tl->stop(), 0);
  tl.reset();
  for (const auto& f : rec.snapshot()) {
    EXPECT_EQ(f.first, 0.0);
    EXPECT_EQ(f.second, 0.0);
  }
  EXPECT_EQ(rec.finishes(), 0u);
}

TEST_F(TimelineTest, CallbacksMayReenterTheTimeline) {
  Recorder rec;
  rec.on_value = [](WdTimeLine* tl) {
    float a, b;
    tl->getTargetRange(a, b);  // recursive lock on the worker
    tl->setTargetRange(a + 1, b);
    tl->state();
  };
  auto tl = make(200, rec, WdEasingCurveLinear);
  tl->setTargetRange(0.0f, 7.0f);
  ASSERT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return !rec.finished_at.empty(); }));
  float from = 0, to = 0;
  tl->getTargetRange(from, to);
  EXPECT_EQ(from, 5.0f);  // five frames: 0.2 .. 1.0
  EXPECT_EQ(to, 7.0f);
}

TEST_F(TimelineTest, StopWhileStoppedChangesNothing) {
  Recorder rec;
  auto tl = make(100, rec, WdEasingCurveLinear);
  EXPECT_EQ(tl->state(), WdTimeLine::kStopped);
  EXPECT_EQ(tl->stop(), 0);
  EXPECT_EQ(tl->stop(), 0);
  EXPECT_EQ(tl->state(), WdTimeLine::kStopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(rec.snapshot().empty());
  // Stop then start before the worker wakes: it runs.
  EXPECT_EQ(tl->start(), 0);
  EXPECT_EQ(tl->stop(), 0);
  EXPECT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return !rec.finished_at.empty(); }));
}

TEST_F(TimelineTest, DestroyWhileRunningEndsCallbacks) {
  for (int slow = 0; slow < 2; ++slow) {
    SCOPED_TRACE(slow ? "inside a slow callback" : "between frames");
    std::atomic<int> calls{0};
    struct Ctx {
      std::atomic<int>* calls;
      int slow;
    } ctx{&calls, slow};
    WdTimeLineParam_t p = {&ctx,
                           [](void* u, WdTimeLine*, double, double) {
                             auto* c = static_cast<Ctx*>(u);
                             c->calls->fetch_add(1);
                             if (c->slow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             return 0;
                           },
                           nullptr};
    auto* tl = new WdTimeLine(1000000, &p);
    tl->setUpdateInterval(1);
    ASSERT_EQ(tl->start(), 0);
    for (int i = 0; i < 3000 && calls.load() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(calls.load(), 3);
    delete tl;
    const int after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), after);
  }
}

TEST(TimelineRealClock, FirstFrameComesOneIntervalAfterStart) {
  // Real tick: the first frame is never at progress 0.
  Recorder rec;
  WdTimeLineParam_t p = rec.param();
  WdTimeLine tl(1000, &p);
  ASSERT_EQ(tl.start(), 0);
  ASSERT_TRUE(rec.wait([&] { return !rec.frames.empty(); }));
  tl.stop();
  const auto frames = rec.snapshot();
  EXPECT_GE(frames[0].first, 0.04 - 1e-9);
  EXPECT_DOUBLE_EQ(frames[0].second, frames[0].first);
}

TEST_F(TimelineTest, SharedEngineTimelineShape) {
  // As the engine creates it: 1000 ms, no callbacks. Its worker still runs
  // frames (each reads the tick) and keeps running, and stops on request.
  WdTimeLine tl(1000, nullptr);
  tl.setUpdateInterval(-5);  // negative: back to 40
  EXPECT_EQ(tl.setEasingCurve(WdEasingCurveQuad), 0);
  EXPECT_EQ(tl.start(), 0);
  ASSERT_TRUE(FakeClock::wait_reads(3));  // the start and two frames
  EXPECT_EQ(tl.state(), WdTimeLine::kRunning);
  EXPECT_EQ(tl.stop(), 0);
  EXPECT_EQ(tl.state(), WdTimeLine::kStopped);
}

TEST_F(TimelineTest, NullParamAndFrameRangeChangeNoFrame) {
  // A null parameter is ignored (the callbacks stay) and the frame range is
  // only stored: the run is the plain 200 ms linear one.
  Recorder rec;
  auto tl = make(200, rec, WdEasingCurveLinear);
  tl->setParam(nullptr);
  tl->setFrameRange(3, 4);
  ASSERT_EQ(tl->start(), 0);
  ASSERT_TRUE(rec.wait([&] { return !rec.finished_at.empty(); }));
  tl.reset();
  expect_frames(rec.snapshot(), {0.2, 0.4, 0.6, 0.8, 1.0});
  EXPECT_EQ(rec.finishes(), 1u);
}

}  // namespace
