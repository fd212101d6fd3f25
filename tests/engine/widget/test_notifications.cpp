// Which operation fires which callback, on which thread, and whether the
// view's lock is held: one row per operation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <worldmap/worldmap.h>
#include "engine/wd_timeline.h"
#include "platform/nit/nit_test_control.h"
#include "tests/engine/widget/widget_fixture.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/support/suite_pbuffer.h"

namespace {

using namespace wm_widget_test;

// Runs view operations one at a time and checks which callbacks fire, how often, on which thread
// and with the view's lock held or free. A Recorder is registered in the notify slots and as the
// repaint callback; it logs an Event per callback and probes the lock from a second thread. The
// table test builds a new view for each Row, runs the setup unprobed, drops what that recorded,
// then turns probing on, runs the operation and compares counts. Setup, discard, probing and
// operation must stay in that order, or setup callbacks end up in the counts.
enum { kRepaint = 12 };  // index of the repaint callback beside slots 0..11
constexpr int kMany = -1;  // at least one, as many as the other kMany column

struct Event {
  int slot;
  std::thread::id thread;
  bool locked;
  NaviMapControl_MapAttribute_t attr;
};

// Records every callback of a view; for each, probes from another thread
// whether the view's lock is held (a view call that does not come back
// within the wait is blocked by it).
class Recorder {
 public:
  // Each context holds a pointer back to this object and its own slot number, so one static
  // function can serve all 13 callbacks. The recorder must stay at its address while callbacks can
  // still arrive.
  explicit Recorder(tevraWrapper* t) : t_(t) {
    for (int i = 0; i <= kRepaint; ++i) ctx_[i] = {this, i};
  }
  // Destroying a std::thread that is still joinable ends the process, so leftover probes are
  // joined here.
  ~Recorder() { join(); }

  // Registering is itself an operation with an effect: set_notify fires the attribute callback
  // once, as the first table row expects.
  void install() {
    NotifyParam_t slots[WD_NOTIFY_SLOTS];
    for (int i = 0; i < WD_NOTIFY_SLOTS; ++i) slots[i] = {&Recorder::on, &ctx_[i]};
    t_->set_notify(slots);
    NotifyParam_t r = {&Recorder::on, &ctx_[kRepaint]};
    t_->set_refresh_notify(&r);
  }
  // Probe wait: short when the lock is expected (the probe then blocks),
  // long when it is not (the probe must get through).
  void expect_locked(bool locked) {
    // Set before probing_, because record() reads wait_ms_ on the firing thread after it has seen
    // probing_ true; the atomic store then makes the new wait visible there.
    wait_ms_ = locked ? 20 : 3000;
    probing_ = true;
  }

  // Call it without the view's lock, which a blocked probe still needs in order to finish.
  void join() {
    std::vector<std::thread> probes;
    {
      // The list is swapped out so that the joins run without mu_. Joining under it could
      // deadlock: a callback holding the view's lock would wait for mu_, while the probe being
      // joined waits for the view's lock.
      std::lock_guard<std::mutex> lk(mu_);
      probes.swap(probes_);
    }
    for (std::thread& p : probes) p.join();
  }
  // Hands over the events so far and leaves the log empty, so a second call returns what came
  // after the first.
  std::vector<Event> take() {
    join();
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<Event> out;
    out.swap(events_);
    return out;
  }

 private:
  struct Ctx {
    Recorder* r;
    int slot;
  };

  static int on(void* user, void* arg) {
    Ctx* c = static_cast<Ctx*>(user);
    c->r->record(c->slot, arg);
    return 0;
  }

  // Runs inside the callback, on the thread that fired it, and so delays the operation until the
  // probe returns or the wait is over.
  void record(int slot, void* arg) {
    Event e;
    e.slot = slot;
    e.thread = std::this_thread::get_id();
    e.attr = {};
    // Copied by value, so the event does not depend on the caller's record after the callback
    // returns. Other slots leave attr zeroed.
    if (slot == WD_NOTIFY_ATTRIBUTE && arg) e.attr = *static_cast<NaviMapControl_MapAttribute_t*>(arg);
    e.locked = false;
    if (!probing_) {
      std::lock_guard<std::mutex> lk(mu_);
      events_.push_back(e);
      return;
    }
    // Shared ownership, because a blocked probe outlives this call and stores into the flag after
    // the stack frame is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    tevraWrapper* t = t_;
    // A separate thread is needed: a call from the firing thread, which may itself own the lock,
    // could not tell whether others are shut out.
    std::thread probe([t, done] {
      t->get_scale();
      done->store(true);
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
    // Polls up to a deadline instead of joining. If the operation holds the lock, it is released
    // after this callback returns, so a join here would wait forever.
    while (!done->load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    e.locked = !done->load();
    std::lock_guard<std::mutex> lk(mu_);
    events_.push_back(e);
    // Kept for join(), which runs after the operation has let go of the lock.
    probes_.push_back(std::move(probe));
  }

  tevraWrapper* t_;
  Ctx ctx_[kRepaint + 1];
  int wait_ms_ = 3000;
  std::atomic<bool> probing_{false};  // off: callbacks are only recorded
  std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::thread> probes_;
};

// kOther is checked as "not the test's thread"; which thread it was is not compared.
enum Thread { kCaller, kOther };

// Lets a row's operation reach the recorder, since operations are handed just the view; the
// set_notify row uses it.
Recorder* g_rec = nullptr;  // the recorder of the running row

// The five counts are exact unless kMany. The thread and locked values apply to all callbacks of
// the row, and locked also selects the probe wait.
struct Row {
  const char* name;
  std::function<void(tevraWrapper&)> setup;  // before recording
  std::function<void(tevraWrapper&)> op;
  int repaint, move_begin, move_end, attribute, settled;
  Thread thread;
  bool locked;
  int settle_after;  // settle_pending after the operation; -1 any
};

class Notifications : public SuitePbuffer<ViewFixture, 960, 960> {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    g_tevraWrapper[0] = tw_;
    g_tevra_animate = new WdTimeLine(1000, nullptr);
  }
  // Undoes SetUp in reverse: the timeline goes first, while the view it animates still exists.
  void TearDown() override {
    delete g_tevra_animate;
    g_tevra_animate = nullptr;
    g_tevraWrapper[0] = nullptr;
    ViewFixture::TearDown();
  }
};

// Gives up after 1000 sleeps of 5 ms, about 5 seconds, and returns either way.
void wait_timeline_stopped() {
  for (int i = 0; i < 1000 && g_tevra_animate->state() != WdTimeLine::kStopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Starts from a fresh fake state and puts the null services and passes back afterwards, so later
// rows do not paint through the fakes.
void paint_with_fakes(tevraWrapper& t) {
  fake_state() = FakeServiceState();
  wd_paint_set_services(fake_services());
  wd_frame_set_passes(fake_passes());
  t.do_paint();
  wd_frame_set_passes(nullptr);
  wd_paint_set_services(nullptr);
}

TEST_F(Notifications, TableOfOperations) {
  auto none = [](tevraWrapper&) {};
  // At a tilt of 60 the top edge of the 960 by 960 view lies off the map, so a release at (480, 0)
  // has no map point: the row expects a move end and no repaint.
  auto tilt60 = [](tevraWrapper& t) {
    t.rotate_x(60);
    t.mouse_down(480, 900);
  };
  // The numbers follow the field order repaint, move_begin, move_end, attribute, settled. For
  // example, move_end has 1, 0, 1, 0, 0: one repaint and one move end, with a settle request left
  // pending (the final 1).
  const Row rows[] = {
      {"set_notify", none, [](tevraWrapper&) { g_rec->install(); }, 0, 0, 0, 1, 0, kCaller, true, -1},
      {"mouse_down", none, [](tevraWrapper& t) { t.mouse_down(100, 100); }, 0, 1, 0, 0, 0, kCaller, true, 0},
      {"mouse_move", [](tevraWrapper& t) { t.mouse_down(100, 100); },
       [](tevraWrapper& t) { t.mouse_move(140, 120); }, 1, 0, 0, 0, 0, kCaller, true, 0},
      {"mouse_up", [](tevraWrapper& t) { t.mouse_down(100, 100); },
       [](tevraWrapper& t) { t.mouse_up(150, 130); }, 1, 0, 0, 0, 0, kCaller, true, 1},
      {"mouse_up off the tilted map", tilt60, [](tevraWrapper& t) { t.mouse_up(480, 0); }, 0, 0, 1, 0, 0, kCaller,
       true, 1},
      {"move_begin", none, [](tevraWrapper& t) { t.move_begin(); }, 0, 1, 0, 0, 0, kCaller, true, 0},
      {"move_to", [](tevraWrapper& t) { t.move_begin(); }, [](tevraWrapper& t) { t.move_to(20, 10); }, 1, 0, 0,
       0, 0, kCaller, true, 0},
      {"move_end", [](tevraWrapper& t) { t.move_begin(); }, [](tevraWrapper& t) { t.move_end(); }, 1, 0, 1, 0, 0,
       kCaller, true, 1},
      {"open point", none, [](tevraWrapper& t) {
         GeoLocation_t p = units(kCityLon + 0.01, kCityLat);
         t.open(&p);
       },
       1, 0, 0, 0, 0, kCaller, true, 1},
      {"open point with a scale", none, [](tevraWrapper& t) {
         double s = 6;
         t.open(nullptr, &s, nullptr, nullptr, nullptr);
       },
       1, 0, 0, 1, 0, kCaller, true, 1},
      {"open rectangle", none, [](tevraWrapper& t) {
         // The order is west, south, east, north; each units() call converts a pair, of which one
         // coordinate is used.
         GeoRect_t r = {units(kCityLon, 0).lon, units(0, kCityLat).lat, units(kCityLon + 0.02, 0).lon,
                        units(0, kCityLat + 0.02).lat};
         t.open(&r, nullptr, nullptr);
       },
       1, 0, 0, 1, 0, kCaller, true, 1},
      {"follow the car", [](tevraWrapper& t) { t.open(nullptr, nullptr, nullptr, nullptr, nullptr); },
       [](tevraWrapper& t) { t.follow(static_cast<const GeoLocation_t*>(nullptr)); }, 1, 0, 0, 0, 0, kCaller, true,
       0},
      {"follow at a step", none, [](tevraWrapper& t) { t.follow(BDB_SCALE_en(5)); }, 1, 0, 0, 0, 0, kCaller, true,
       0},
      {"scale_to", none, [](tevraWrapper& t) { t.scale_to(3); }, 1, 0, 0, 1, 0, kCaller, true, -1},
      {"scale_to out of range", none, [](tevraWrapper& t) { t.scale_to(15.5f); }, 0, 0, 0, 0, 0, kCaller, true,
       -1},
      {"azimuth", none, [](tevraWrapper& t) { t.azimuth(NaviMapControl_Azimuth3D, nullptr); }, 1, 0, 0, 1, 0,
       kCaller, true, -1},
      {"rotate_x", none, [](tevraWrapper& t) { t.rotate_x(20); }, 1, 0, 0, 1, 0, kCaller, true, -1},
      {"rotate_z", none, [](tevraWrapper& t) { t.rotate_z(30); }, 1, 0, 0, 0, 0, kCaller, true, -1},
      {"restore_status", [](tevraWrapper& t) { t.save_status(); }, [](tevraWrapper& t) { t.restore_status(false); },
       1, 0, 0, 1, 0, kCaller, true, -1},
      {"restore_status with nothing saved", none, [](tevraWrapper& t) { t.restore_status(false); }, 0, 0, 0, 0, 0,
       kCaller, true, -1},
      {"refresh", none, [](tevraWrapper& t) { t.refresh(); }, 1, 0, 0, 0, 0, kCaller, true, -1},
      {"set_search_point", none, [](tevraWrapper& t) { t.set_search_point(nullptr); }, 1, 0, 0, 0, 0, kCaller,
       true, -1},
      {"enable_tmc", none, [](tevraWrapper& t) { t.enable_tmc(false); }, 1, 0, 0, 0, 0, kCaller, true, -1},
      {"mesh_db_ready", none, [](tevraWrapper& t) { t.mesh_db_ready(); }, 1, 0, 0, 0, 0, kCaller, false, -1},
      {"switch_map_color", none, [](tevraWrapper& t) { t.switch_map_color(NaviMap_MapColorNight); }, 1, 0, 0, 0, 0,
       kCaller, false, -1},
      {"position from the positioning library", none,
       [](tevraWrapper& t) {
         NIT_PlugInMatchInfo(&t, nit_matchnotify);
         NIT_Test_FeedPosition(units(kCityLon + 0.001, kCityLat).lon, units(0, kCityLat).lat, 10);
         // The callback comes from another thread, so the row waits for it before unplugging;
         // otherwise the events could be taken too early.
         NIT_Test_WaitIdle(5000);
         NIT_PlugOutMatchInfo(&t, nit_matchnotify);
       },
       1, 0, 0, 0, 0, kOther, false, -1},
      {"scale animation", none,
       [](tevraWrapper&) {
         // A failed ASSERT leaves this lambda, not the test, so the row's checks still run.
         ASSERT_EQ(wd_mapwrapper_scale_animate_to(WD_FRAME_PROVIDER_MAIN, 4, 3), 0);
         wait_timeline_stopped();
       },
       kMany, 0, 0, kMany, 0, kOther, true, -1},
      {"paint after an open", [](tevraWrapper& t) { t.open(nullptr, nullptr, nullptr, nullptr, nullptr); },
       paint_with_fakes, 0, 0, 0, 0, 1, kCaller, false, 0},
      {"paint without a settle request", paint_with_fakes, paint_with_fakes, 0, 0, 0, 0, 0, kCaller, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // gtest has already called SetUp once; this pair gives the row its own view, and gtest's final
    // TearDown matches the last SetUp.
    TearDown();
    SetUp();
    Recorder rec(tw_);
    g_rec = &rec;
    rec.install();
    row.setup(*tw_);
    // Drops the attribute event from install() along with whatever the setup fired.
    rec.take();
    rec.expect_locked(row.locked);
    row.op(*tw_);
    std::vector<Event> ev = rec.take();
    int count[kRepaint + 1] = {};
    for (const Event& e : ev) {
      count[e.slot]++;
      EXPECT_EQ(e.locked, row.locked) << "slot " << e.slot;
      if (row.thread == kCaller) {
        EXPECT_EQ(e.thread, std::this_thread::get_id()) << "slot " << e.slot;
      } else {
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "slot " << e.slot;
      }
    }
    const struct {
      int slot, want;
    } want[] = {{kRepaint, row.repaint},
                {WD_NOTIFY_MOVE_BEGIN, row.move_begin},
                {WD_NOTIFY_MOVE_END, row.move_end},
                {WD_NOTIFY_ATTRIBUTE, row.attribute},
                {WD_NOTIFY_SETTLED, row.settled}};
    for (const auto& w : want) {
      if (w.want == kMany) {
        EXPECT_GE(count[w.slot], 1) << "slot " << w.slot;
      } else {
        EXPECT_EQ(count[w.slot], w.want) << "slot " << w.slot;
      }
    }
    // Animation length varies with timing, so the totals are not fixed, but repaints and attribute
    // callbacks must come in equal number.
    if (row.repaint == kMany && row.attribute == kMany) {
      EXPECT_EQ(count[kRepaint], count[WD_NOTIFY_ATTRIBUTE]);
    }
    for (int s = 0; s < WD_NOTIFY_SLOTS; ++s) {
      if (s == WD_NOTIFY_MOVE_BEGIN || s == WD_NOTIFY_MOVE_END || s == WD_NOTIFY_ATTRIBUTE || s == WD_NOTIFY_SETTLED)
        continue;
      EXPECT_EQ(count[s], 0) << "slot " << s << " never fires";
    }
    if (row.settle_after >= 0) {
      bool settle = false;
      // Read under the view's lock, after the operation and its probes are done.
      Peer::locked(*tw_, [&] { settle = Peer::settle_pending(*tw_); });
      EXPECT_EQ(settle, row.settle_after != 0);
    }
    g_rec = nullptr;
  }
}

// The attribute record: the step of the zoom, the mode, the tilt, 1, and
// the map's angle (minus what rotate_z took).
TEST_F(Notifications, AttributeRecordCarriesTheView) {
  Recorder rec(tw_);
  rec.install();
  // The lock results are not compared here; this picks the 20 ms wait, as these calls fire with
  // the lock held.
  rec.expect_locked(true);
  tw_->rotate_z(-40);
  tw_->scale_to(6);
  tw_->rotate_x(25);
  std::vector<Event> ev = rec.take();
  ASSERT_FALSE(ev.empty());
  // Points into ev, which must stay unmodified while it is used. The last record comes from
  // rotate_x, so it shows the combined result of all three calls: rotate_z(-40) reads as rotation
  // 40, although rotate_z fires no attribute callback itself.
  const NaviMapControl_MapAttribute_t* last = nullptr;
  for (const Event& e : ev)
    if (e.slot == WD_NOTIFY_ATTRIBUTE) last = &e.attr;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->scale, 6);
  // Tilting by rotate_x leaves the azimuth mode alone: north up, even at 25 degrees.
  EXPECT_EQ(last->azimuth, NaviMapControl_AzimuthNorthUp);
  EXPECT_DOUBLE_EQ(last->tilt, 25);
  EXPECT_EQ(last->always_one, 1);
  EXPECT_DOUBLE_EQ(last->rotation, 40);
}

}  // namespace
