// Start-up, render loop and shutdown of the engine against the in-process
// test compositor. One engine start per process: every case forks.
#include <dirent.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tevra_wrapper.h"
#include "engine/world.h"
#include "engine/world_test_control.h"
#include <worldmap/worldmap.h>
#include "platform/nit/nit_test_control.h"
#include "tests/engine/lifecycle/fork_child.h"
#include "tools/compositor/test_compositor.h"

namespace {

using wm_test::run_in_child;
using wm_tools::Frame;
using wm_tools::TestCompositor;

constexpr int kWait = 10000;   // bound of every wait for something expected
constexpr int kQuiet = 300;    // no frame for this long: nothing more comes

int thread_count() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// What the compositor saw, for failure messages.
std::string state(const TestCompositor& comp) {
  wm_tools::CompositorStats st = comp.stats();
  return "frames " + std::to_string(st.frames) + ", held callbacks " + std::to_string(st.held_callbacks) +
         ", windows " + std::to_string(st.windows);
}

// Threads that were joined or are just ending may linger briefly in /proc;
// waits (bounded) until the count is back at `expected`.
int thread_count_settled(int expected) {
  int n = thread_count();
  for (int i = 0; i < 200 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = thread_count();
  }
  return n;
}

// The swaps the render thread has begun (a test hook of the render host).
struct SwapLog {
  std::mutex m;
  std::condition_variable cv;
  int begun = 0;
};
SwapLog& swaps() {
  static SwapLog log;
  return log;
}
void on_swap() {
  SwapLog& s = swaps();
  std::lock_guard<std::mutex> g(s.m);
  ++s.begun;
  s.cv.notify_all();
}

// Waits (bounded) until the render thread has begun the swap of frame n: it
// has taken that frame's wake and painted it, so a request made from now on
// is one more frame. While the compositor holds the frame callbacks the
// swap then waits in the driver.
bool wait_swap_begun(int n) {
  SwapLog& s = swaps();
  std::unique_lock<std::mutex> g(s.m);
  return s.cv.wait_for(g, std::chrono::milliseconds(kWait), [&] { return s.begun >= n; });
}

// Blank: transparent black everywhere sampled. Painted: the paint's
// background (whatever the theme gives, never black) in the sampled pixels.
void expect_frame(const Frame& f, bool painted, const char* what) {
  ASSERT_GT(f.width, 0) << what;
  const int xs[] = {0, f.width / 2, f.width - 1};
  const int ys[] = {0, f.height / 2, f.height - 1};
  for (int y : ys)
    for (int x : xs) {
      if (painted) {
        EXPECT_NE(f.rgb(x, y), 0u) << what << " at " << x << "," << y;
      } else {
        EXPECT_EQ(f.rgb(x, y), 0u) << what << " at " << x << "," << y << " pixel 0x" << std::hex << f.at(x, y);
        if (f.has_alpha()) {
          EXPECT_EQ(f.at(x, y) >> 24, 0u) << what << " alpha";
        }
      }
    }
}

// The compositor started in this process and the engine on it (the minor
// view controller too when minor is given), its first frame shown.
void start_engine(TestCompositor& comp, int* minor = nullptr) {
  ASSERT_TRUE(comp.start_inprocess());
  ASSERT_EQ(wd_init(minor), 0);
  ASSERT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
}

// As start_engine with the frame callbacks withheld, and frame 2 asked for:
// it is painted and its swap waits in the driver.
void start_engine_with_frame_2_in_swap(TestCompositor& comp) {
  ASSERT_TRUE(comp.start_inprocess());
  comp.hold_frame_callbacks(true);
  wd_test_set_swap_hook(&on_swap);
  ASSERT_EQ(wd_init(nullptr), 0);
  ASSERT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
  egl_refresh(nullptr, nullptr);
  ASSERT_TRUE(wait_swap_begun(2)) << state(comp);
}

// Asks for one more frame and waits until the compositor has it.
void next_frame(TestCompositor& comp) {
  const int n = comp.frame_count();
  egl_refresh(nullptr, nullptr);
  ASSERT_TRUE(comp.wait_frames(n + 1, kWait)) << state(comp);
}

// The threads of the process once the positioning library's delivery
// thread (which runs on its own) is up.
void count_threads_with_positioning(int* threads) {
  NIT_Test_FeedPosition(0, 0, 0);
  ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
  *threads = thread_count();
}

TEST(EngineLifecycle, StartupOpensTheWindowAndPaintsTheFirstFrameUnasked) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 1) << "frames come only on request after the first";
    wm_tools::CompositorStats st = comp.stats();
    EXPECT_EQ(st.compositor_version, 1u);
    EXPECT_EQ(st.shell_version, 1u);
    EXPECT_EQ(st.simple_client_version, 1u);
    EXPECT_EQ(st.windows, 1);
    EXPECT_EQ(st.toplevels, 1);
    EXPECT_EQ(st.app_id, "app-Varlo-Link");
    Frame f = comp.last_frame();
    EXPECT_EQ(f.app_id, "app-Varlo-Link");
    EXPECT_EQ(f.width, 960);
    EXPECT_EQ(f.height, 960);
    EXPECT_EQ(wd_init(nullptr), -1) << "a second start-up while running";
    EXPECT_EQ(comp.stats().windows, 1);
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

// Requests made while a frame is in progress (the render thread held in its
// swap by a withheld frame callback) coalesce into exactly one more frame.
class RepaintDuringPaint : public ::testing::TestWithParam<int> {};

TEST_P(RepaintDuringPaint, GivesExactlyOneMoreFrame) {
  const int requests = GetParam();
  EXPECT_TRUE(run_in_child([requests] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine_with_frame_2_in_swap(comp));
    EXPECT_EQ(comp.frame_count(), 1);
    for (int i = 0; i < requests; ++i) egl_refresh(nullptr, nullptr);
    comp.hold_frame_callbacks(false);
    ASSERT_TRUE(comp.wait_frames(3, kWait)) << state(comp);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 3) << requests << " requests during the paint";
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

INSTANTIATE_TEST_SUITE_P(Requests, RepaintDuringPaint, ::testing::Values(1, 3));

TEST(EngineLifecycle, QuitAndRepaintTogetherEndTheLoopWithoutAnotherPaint) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine_with_frame_2_in_swap(comp));
    uint32_t scratch = 0;
    bs_bitevent_set(0, &scratch, g_egl_evt, WD_EVT_REPAINT | WD_EVT_QUIT);
    comp.hold_frame_callbacks(false);
    ASSERT_TRUE(comp.wait_frames(2, kWait)) << state(comp);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 2);
    EXPECT_EQ(wd_uninit(), 0);
    EXPECT_EQ(comp.frame_count(), 2);
  }));
}

TEST(EngineLifecycle, FramesAreBlankWithoutIapSessionAndEachSwitchPaintsOnce) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    expect_frame(comp.last_frame(), false, "first frame, no session");

    wd_iap_session_open();
    ASSERT_TRUE(comp.wait_frames(2, kWait)) << state(comp);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 2);
    expect_frame(comp.last_frame(), true, "session open");

    egl_refresh(nullptr, nullptr);
    ASSERT_TRUE(comp.wait_frames(3, kWait)) << state(comp);
    expect_frame(comp.last_frame(), true, "repaint with the session open");

    wd_iap_session_close();
    ASSERT_TRUE(comp.wait_frames(4, kWait)) << state(comp);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 4);
    expect_frame(comp.last_frame(), false, "session closed");
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

// A configure resizes the window's buffers; the view keeps 960 x 960. Ping
// is answered too. Both are dispatched once per frame, so frames are asked
// for until they show.
TEST(EngineLifecycle, ConfigureResizesTheEglWindowOnlyAndPingIsAnswered) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    ASSERT_TRUE(comp.send_configure(800, 600));
    ASSERT_TRUE(comp.send_ping(4242));
    Frame f;
    bool pong = false;
    for (int i = 0; i < 5 && (f.width != 800 || !pong); ++i) {
      ASSERT_NO_FATAL_FAILURE(next_frame(comp));
      f = comp.last_frame();
      pong = comp.wait_pong(4242, 50);
    }
    EXPECT_EQ(f.width, 800);
    EXPECT_EQ(f.height, 600);
    EXPECT_TRUE(pong);
    ASSERT_NE(g_tevraWrapper[0], nullptr);
    Location_t c = g_tevraWrapper[0]->get_center_point();
    EXPECT_EQ(c.x, 480);
    EXPECT_EQ(c.y, 480);
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

// A configure of 0 x 0 leaves the size to the client: the window keeps its
// buffers' size.
TEST(EngineLifecycle, ConfigureWithoutASizeKeepsTheWindowSize) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    ASSERT_TRUE(comp.send_configure(0, 0));
    for (int i = 0; i < 3; ++i) {
      ASSERT_NO_FATAL_FAILURE(next_frame(comp));
      Frame f = comp.last_frame();
      EXPECT_EQ(f.width, 960);
      EXPECT_EQ(f.height, 960);
    }
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

TEST(EngineLifecycle, MatchRecordsWithANewPositionAskForOneFrame) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    NIT_Test_FeedPosition(116 * 3600 * 2560, 40 * 3600 * 2560, 90);
    ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
    ASSERT_TRUE(comp.wait_frames(2, kWait)) << state(comp);
    // The same position again (only the delivery number differs), and a
    // record without a position: neither asks for a frame.
    NIT_Test_FeedPosition(116 * 3600 * 2560, 40 * 3600 * 2560, 90);
    NIT_Test_FeedPosition(0, 0, 0);
    ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 2);
    EXPECT_EQ(wd_uninit(), 0);
    // After shutdown the callback is gone.
    unsigned calls = NIT_Test_DeliveryCount();
    NIT_Test_FeedPosition(1, 1, 0);
    ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
    EXPECT_EQ(NIT_Test_DeliveryCount(), calls);
  }));
}

// Shutdown while match records keep arriving: the callback is removed
// before the view controller goes, and the render thread ends normally.
TEST(EngineLifecycle, ShutdownDuringMatchTrafficCompletes) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    wd_iap_session_open();
    std::vector<NIT_TrackPoint_t> track;
    for (int i = 0; i < 2000; ++i)
      track.push_back(NIT_TrackPoint_t{116 * 3600 * 2560 + i * 100, 40 * 3600 * 2560, static_cast<int16_t>(i % 360)});
    ASSERT_EQ(NIT_Test_ReplayTrack(track.data(), static_cast<int>(track.size()), 1), 0);
    ASSERT_TRUE(comp.wait_frames(4, kWait)) << "moving positions ask for frames" << state(comp);
    EXPECT_EQ(wd_uninit(), 0);
    unsigned calls = NIT_Test_DeliveryCount();
    // The track goes on: wait (bounded) for 20 more of its records to be
    // delivered, or for the track's end.
    NIT_MatchResult_t est;
    memset(&est, 0, sizeof est);
    NIT_GetEstimatedData(&est);
    const uint32_t seen = est.serial;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (est.serial < seen + 20 && NIT_Test_WaitIdle(0) != 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      NIT_GetEstimatedData(&est);
    }
    EXPECT_EQ(NIT_Test_DeliveryCount(), calls) << "no callback after shutdown";
    NIT_Test_CancelPending();
  }));
}

TEST(EngineLifecycle, NullFirstArgumentMakesNoMinorViewController) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    ASSERT_EQ(wd_init(nullptr), 0);
    EXPECT_NE(g_tevraWrapper[0], nullptr);
    EXPECT_EQ(g_tevraWrapper[1], nullptr);
    EXPECT_EQ(wd_opengl_init(1), -1);
    EXPECT_EQ(wd_opengl_init(2), -1);
    EXPECT_EQ(wd_opengl_init(-1), -1);
    EXPECT_EQ(wd_uninit(), 0);
    EXPECT_EQ(g_tevraWrapper[0], nullptr);
  }));
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    int minor = 1;
    ASSERT_EQ(wd_init(&minor), 0);
    EXPECT_NE(g_tevraWrapper[0], nullptr);
    EXPECT_NE(g_tevraWrapper[1], nullptr);
    EXPECT_EQ(wd_uninit(), 0);
    EXPECT_EQ(g_tevraWrapper[1], nullptr);
  }));
}

// Without a configuration of the listed multisampling the window takes one
// without it and says so once on stderr.
TEST(EngineLifecycle, WindowFallsBackToAConfigurationWithoutMultisampling) {
  EXPECT_TRUE(run_in_child([] {
    char path[] = "/tmp/wm_stderr_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    int saved = dup(2);
    dup2(fd, 2);
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    wd_test_set_window_samples(64);
    int rc = wd_init(nullptr);
    bool framed = comp.wait_frames(1, kWait);
    int rc_uninit = wd_uninit();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string err;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(framed);
    EXPECT_EQ(rc_uninit, 0);
    const std::string line = "no EGL configuration with 64 samples; using one without multisampling";
    size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said once";
  }));
}

TEST(EngineLifecycle, UninitCompletesWhenGlInitialisationFailed) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    wd_test_fail_main_gl_init(1);
    ASSERT_EQ(wd_init(nullptr), 0);
    comp.wait_quiet(kQuiet, kWait);
    EXPECT_EQ(comp.frame_count(), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(wd_uninit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  }));
}

// Without a compositor start-up fails, leaves no thread of its own running
// and can be retried once a compositor is there.
TEST(EngineLifecycle, WithoutCompositorInitFailsCleanlyAndCanBeRetried) {
  EXPECT_TRUE(run_in_child([] {
    unsetenv("WAYLAND_SOCKET");
    setenv("WAYLAND_DISPLAY", "/nonexistent/wm-no-compositor", 1);
    int threads = 0;
    ASSERT_NO_FATAL_FAILURE(count_threads_with_positioning(&threads));
    EXPECT_EQ(wd_init(nullptr), -1);
    EXPECT_EQ(g_tevraWrapper[0], nullptr);
    EXPECT_EQ(g_map_dataprovider, nullptr);
    EXPECT_EQ(display, nullptr);
    EXPECT_EQ(thread_count_settled(threads), threads);
    EXPECT_EQ(wd_uninit(), 0);

    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    ASSERT_EQ(wd_init(nullptr), 0);
    EXPECT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
    EXPECT_EQ(wd_uninit(), 0);
  }));
  EXPECT_TRUE(run_in_child([] {
    unsetenv("WAYLAND_SOCKET");
    setenv("WAYLAND_DISPLAY", "/nonexistent/wm-no-compositor", 1);
    EXPECT_EQ(wd_uninit(), 0) << "shutdown without any start-up";
  }));
}

// The exports the engine itself never calls.
TEST(EngineLifecycle, KeptExportsForTheHostWork) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    EXPECT_EQ(nit_matchnotify(nullptr, nullptr), 0);
    EXPECT_EQ(db_request_ready(nullptr), 0);
    EXPECT_EQ(wd_start(), 0);
    EXPECT_EQ(wd_stop(), 0);
    ASSERT_EQ(wd_init(nullptr), 0);
    ASSERT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
    // The position goes out with the render thread's next flush, which new
    // map data (a repaint of the main view) brings about.
    setNaviPositon(&g_window, 12, -34);
    int n = comp.frame_count();
    EXPECT_EQ(db_request_ready(g_tevraWrapper[0]), 0);
    EXPECT_TRUE(comp.wait_frames(n + 1, kWait)) << state(comp);
    wm_tools::CompositorStats st = comp.stats();
    EXPECT_TRUE(st.has_position);
    EXPECT_EQ(st.pos_x, 12);
    EXPECT_EQ(st.pos_y, -34);
    std::string long_path(1000, 'p');
    EXPECT_EQ(wd_set_pelto_path(long_path.c_str()), 0);
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

// The self-contained render thread makes, uses and tears down a window of
// its own.
TEST(EngineLifecycle, SelfContainedRenderThreadPaintsAndTearsDown) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_TRUE(comp.start_inprocess());
    ASSERT_EQ(bs_bitevent_create("", &g_egl_evt), 0);
    g_tevraWrapper[0] = new tevraWrapper;
    std::atomic<int> result{99};
    std::thread t([&] { result = egl_proc(nullptr); });
    EXPECT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
    EXPECT_EQ(comp.stats().app_id, "app-Varlo-Link");
    uint32_t scratch = 0;
    bs_bitevent_set(0, &scratch, g_egl_evt, WD_EVT_QUIT);
    uint32_t bits = 0;
    EXPECT_EQ(bs_bitevent_wait(6, &bits, g_egl_evt, WD_EVT_RENDER_ENDED, kWait), 0);
    t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(display, nullptr) << "the connection is closed again";
    delete g_tevraWrapper[0];
    g_tevraWrapper[0] = nullptr;
    bs_bitevent_destory(g_egl_evt);
    g_egl_evt = 0;
  }));
}

// A compositor without one of the three globals, or without shared memory
// (no EGL then): start-up fails before any window object exists, and nothing
// of the engine keeps running.
struct MissingGlobal {
  const char* name;
  wm_tools::CompositorOptions options;
};

class MissingGlobalCase : public ::testing::TestWithParam<MissingGlobal> {};

TEST_P(MissingGlobalCase, InitFailsWithoutAWindow) {
  const MissingGlobal c = GetParam();
  EXPECT_TRUE(run_in_child([c] {
    TestCompositor comp(c.options);
    ASSERT_TRUE(comp.start_inprocess());
    int threads = 0;
    ASSERT_NO_FATAL_FAILURE(count_threads_with_positioning(&threads));
    EXPECT_EQ(wd_init(nullptr), -1) << "without " << c.name;
    EXPECT_EQ(thread_count_settled(threads), threads);
    EXPECT_EQ(g_tevraWrapper[0], nullptr);
    EXPECT_EQ(display, nullptr);
    EXPECT_EQ(simple_window, nullptr);
    comp.wait_quiet(100, kWait);
    EXPECT_EQ(comp.stats().windows, 0);
    EXPECT_EQ(comp.frame_count(), 0);
    EXPECT_EQ(wd_uninit(), 0);
  }));
}

wm_tools::CompositorOptions without(bool compositor, bool shell, bool simple, bool shm = true) {
  wm_tools::CompositorOptions o;
  o.shm = shm;
  o.compositor = compositor;
  o.shell = shell;
  o.simple_client = simple;
  return o;
}

INSTANTIATE_TEST_SUITE_P(Globals, MissingGlobalCase,
                         ::testing::Values(MissingGlobal{"wl_compositor", without(false, true, true)},
                                           MissingGlobal{"wl_shell", without(true, false, true)},
                                           MissingGlobal{"simple_client", without(true, true, false)},
                                           MissingGlobal{"wl_shm", without(true, true, true, false)}),
                         [](const ::testing::TestParamInfo<MissingGlobal>& i) { return std::string(i.param.name); });

}  // namespace

// ---- the call gate: calls racing the start-up and the shutdown ------------------------------

namespace gate {

// Calls of every kind that reach the engine's objects: view, settings,
// gestures, assist store, timeline. Each returns what the function returned.
using Call = int (*)();
const Call kCalls[] = {
    [] { return wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorNight); },
    [] { return wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorDay); },
    [] { return wd_mapwrapper_set_map_font_size(1); },
    [] { return wd_mapwrapper_scale_change(WD_FRAME_PROVIDER_MAIN, 5); },
    [] { return wd_mapwrapper_scale_change(WD_FRAME_PROVIDER_MINOR, 6.5); },
    [] { return wd_mapwrapper_rotate_z(WD_FRAME_PROVIDER_MAIN, 10); },
    [] { return wd_mapwrapper_azimuth_angle_change(WD_FRAME_PROVIDER_MINOR, 20); },
    [] {
      GeoLocation_t c = {116 * 3600 * 2560, 40 * 3600 * 2560};
      return wd_mapwrapper_open_point_with_geolocation(WD_FRAME_PROVIDER_MAIN, &c);
    },
    [] {
      GeoLocation_t c = {0, 0};
      return wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MINOR, &c);
    },
    [] {
      wd_pick_up_info p;
      return wd_mapwrapper_get_pickup_info(WD_FRAME_PROVIDER_MAIN, &p);
    },
    [] { return wd_mapwrapper_refresh(WD_FRAME_PROVIDER_MAIN); },
    [] { return wd_mapwrapper_enable_half_mode(1); },
    [] { return wd_mapwrapper_set_scale(WD_FRAME_PROVIDER_MAIN, 7); },
    [] { return wd_mapwrapper_gesture_exit(); },
    [] {
      wd_way_point w = {{116 * 3600 * 2560, 40 * 3600 * 2560}, 0, 0};
      return wd_set_way_points(&w, 1);
    },
    [] {
      NaviMap_MapDayTime t{};
      return wd_mapwrapper_get_map_day_time(&t);
    },
    [] { return wd_mapwrapper_widget_visiable(WD_FRAME_PROVIDER_MINOR, 1); },
};
constexpr int kCallCount = static_cast<int>(sizeof kCalls / sizeof kCalls[0]);

// Host callbacks that call back into the widget, as hosts do.
int attribute_changed(void*, void*) {
  int s = 0;
  wd_mapwrapper_get_scale(WD_FRAME_PROVIDER_MAIN, &s);
  wd_mapwrapper_refresh(WD_FRAME_PROVIDER_MINOR);
  return 0;
}
int minor_repaint(void*, void*) {
  double s = 0;
  wd_mapwrapper_get_double_scale(WD_FRAME_PROVIDER_MINOR, &s);
  return 0;
}

}  // namespace gate

// Host threads keep calling into both widgets (and their callbacks call
// back in) while another thread takes the engine down: the shutdown waits
// for the calls inside, frees nothing under them (the address checker
// watches), and every call made after it returned is refused.
TEST(CallGate, CallsRacingTheShutdownAreRefusedAndNeverReachFreedObjects) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    int minor = 1;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp, &minor));
    NotifyParam_t slots[WD_NOTIFY_SLOTS] = {};
    slots[WD_NOTIFY_ATTRIBUTE] = {gate::attribute_changed, nullptr};
    ASSERT_EQ(wd_mapwrapper_set_notify_function(WD_FRAME_PROVIDER_MAIN, slots), 0);
    NotifyParam_t repaint = {gate::minor_repaint, nullptr};
    ASSERT_EQ(wd_mapwrapper_set_widget_update_notify(WD_FRAME_PROVIDER_MINOR, &repaint), 0);

    constexpr int kThreads = 4;
    std::atomic<bool> down{false}, stop{false};
    std::atomic<int> calls{0}, accepted_after{0}, refused_after{0};
    std::vector<std::thread> hosts;
    for (int k = 0; k < kThreads; ++k) {
      hosts.emplace_back([&, k] {
        for (int i = k; !stop.load(); ++i) {
          const bool after = down.load();
          const int rc = gate::kCalls[i % gate::kCallCount]();
          calls.fetch_add(1);
          if (after) (rc == -1 ? refused_after : accepted_after).fetch_add(1);
        }
      });
    }
    while (calls.load() < 2000) std::this_thread::yield();
    EXPECT_EQ(wd_uninit(), 0);
    down = true;
    // Calls that began before the shutdown may still return after it; wait
    // for 400 that began after it.
    while (refused_after.load() + accepted_after.load() < 400) std::this_thread::yield();
    stop = true;
    for (std::thread& t : hosts) t.join();
    EXPECT_EQ(accepted_after.load(), 0) << "calls after the shutdown returned";
    EXPECT_GE(refused_after.load(), 400);
    EXPECT_EQ(g_tevraWrapper[0], nullptr);
    EXPECT_EQ(g_tevraWrapper[1], nullptr);
  }));
}

// After the shutdown every call is refused, also those that give 0 for an
// empty widget slot.
TEST(CallGate, EveryCallAfterTheShutdownIsRefused) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    EXPECT_EQ(wd_uninit(), 0);
    for (int i = 0; i < gate::kCallCount; ++i) EXPECT_EQ(gate::kCalls[i](), -1) << "call " << i;
    wd_pickup_charge_info_t ch;
    EXPECT_EQ(wd_mapwrapper_get_pickup_charge_info(WD_FRAME_PROVIDER_MINOR, &ch), -1);
    EXPECT_EQ(wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime{0x0700, 0x1300}), -1);
    EXPECT_EQ(start_scale_animate(WD_FRAME_PROVIDER_MAIN, 3, 4), -1);
    EXPECT_EQ(wd_uninit(), 0) << "a second shutdown has nothing to do";
  }));
}

// Two host threads start the engine at the same moment: one start-up runs,
// the other is refused at once; one window.
TEST(CallGate, TwoStartUpsAtOnceOneWins) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(run_in_child([] {
      TestCompositor comp;
      ASSERT_TRUE(comp.start_inprocess());
      std::atomic<int> ready{0};
      int rc[2] = {99, 99};
      std::vector<std::thread> starters;
      for (int k = 0; k < 2; ++k) {
        starters.emplace_back([&, k] {
          ready.fetch_add(1);
          while (ready.load() < 2) {
          }
          rc[k] = wd_init(nullptr);
        });
      }
      for (std::thread& t : starters) t.join();
      EXPECT_EQ(std::min(rc[0], rc[1]), -1) << rc[0] << " " << rc[1];
      EXPECT_EQ(std::max(rc[0], rc[1]), 0) << rc[0] << " " << rc[1];
      ASSERT_TRUE(comp.wait_frames(1, kWait)) << state(comp);
      EXPECT_EQ(comp.stats().windows, 1);
      // And two shutdowns at once: both return, one did the work.
      std::thread other([] { EXPECT_EQ(wd_uninit(), 0); });
      EXPECT_EQ(wd_uninit(), 0);
      other.join();
      EXPECT_EQ(g_tevraWrapper[0], nullptr);
    }));
  }
}

// A host callback that shuts the engine down from inside the call that
// fired it is refused (the call would return into freed objects); the
// engine runs on and a later shutdown works.
TEST(CallGate, ShutdownFromInsideACallbackIsRefused) {
  EXPECT_TRUE(run_in_child([] {
    TestCompositor comp;
    ASSERT_NO_FATAL_FAILURE(start_engine(comp));
    static int from_callback = 99;
    NotifyParam_t slots[WD_NOTIFY_SLOTS] = {};
    slots[WD_NOTIFY_MOVE_BEGIN] = {[](void*, void*) {
                                     from_callback = wd_uninit();
                                     return 0;
                                   },
                                   nullptr};
    ASSERT_EQ(wd_mapwrapper_set_notify_function(WD_FRAME_PROVIDER_MAIN, slots), 0);
    EXPECT_EQ(wd_mapwrapper_move_begin(WD_FRAME_PROVIDER_MAIN), 0);
    EXPECT_EQ(from_callback, -1);
    EXPECT_EQ(wd_mapwrapper_move_end(WD_FRAME_PROVIDER_MAIN), 0) << "still running";
    EXPECT_EQ(wd_uninit(), 0);
    EXPECT_EQ(g_tevraWrapper[0], nullptr);
  }));
}
