#include "platform/bs/bs.h"
#include "platform/bs/bs_test_control.h"
#include "ground/cbs_mutex.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

// The scheduler state of a thread of this process ('S' while it sleeps in a
// blocking call such as a contended lock); '?' once it has gone.
char task_state(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return '?';
  char buf[512] = {0};
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  const char* close = n ? strrchr(buf, ')') : nullptr;  // the name may hold spaces
  return close && close[1] == ' ' ? close[2] : '?';
}

// Bounded wait for a condition, polling without sleeping.
bool wait_until(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(BsMutex, IsRecursiveAndExcludesOtherThreads) {
  BS_HANDLE m = 0;
  ASSERT_EQ(0, bs_mutex_create("opengl_mtx", &m));
  ASSERT_EQ(0, bs_mutex_lock(m));
  ASSERT_EQ(0, bs_mutex_lock(m));  // the holder re-enters
  std::atomic<pid_t> tid{0};
  std::atomic<bool> other_got_it{false};
  std::thread t([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    bs_mutex_lock(m);
    other_got_it = true;
    bs_mutex_unlock(m);
  });
  // The other thread has asked for the mutex and sleeps in the lock (or,
  // with a mutex that excludes nobody, has got it).
  ASSERT_TRUE(wait_until([&] { return tid.load() != 0; }));
  ASSERT_TRUE(wait_until([&] { return other_got_it.load() || task_state(tid) == 'S'; }));
  EXPECT_FALSE(other_got_it.load());
  // An unlock that freed the mutex would wake the sleeper before returning:
  // it would then run and take it instead of sleeping on.
  bs_mutex_unlock(m);
  ASSERT_TRUE(wait_until([&] { return other_got_it.load() || task_state(tid) == 'S'; }));
  EXPECT_FALSE(other_got_it.load());  // still held once
  bs_mutex_unlock(m);
  t.join();
  EXPECT_TRUE(other_got_it.load());
  bs_mutex_destroy(m);
}

TEST(BsBitEvent, CoalescesBitsAndClearsOnlyWhatWoke) {
  BS_HANDLE e = 0;
  ASSERT_EQ(0, bs_bitevent_create("", &e));
  uint32_t scratch = 0, bits = 0;
  bs_bitevent_set(0, &scratch, e, 0x1);
  bs_bitevent_set(0, &scratch, e, 0x1);
  bs_bitevent_set(0, &scratch, e, 0x4);
  EXPECT_EQ(0, bs_bitevent_wait(6, &bits, e, 0x3, -1));
  EXPECT_EQ(0x1u, bits);  // two sets of bit 1 give one wake
  EXPECT_EQ(BS_WAIT_TIMEOUT, bs_bitevent_wait(6, &bits, e, 0x3, 20));
  EXPECT_EQ(0u, bits);
  EXPECT_EQ(0, bs_bitevent_wait(6, &bits, e, 0x4, 0));  // bit 4 was kept
  EXPECT_EQ(0x4u, bits);
  bs_bitevent_destory(e);
}

TEST(BsBitEvent, WakesAWaiterOnAnotherThread) {
  BS_HANDLE e = 0;
  ASSERT_EQ(0, bs_bitevent_create("", &e));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t s;
    bs_bitevent_set(0, &s, e, 0x2);
  });
  uint32_t bits = 0;
  EXPECT_EQ(0, bs_bitevent_wait(6, &bits, e, 0x3, 5000));
  EXPECT_EQ(0x2u, bits);
  t.join();
  bs_bitevent_destory(e);
}

// The setter's last touch of the event is inside bs_bitevent_set, so the
// waiter may destroy the event as soon as its wait returns (the render
// thread's ended bit relies on it). Under ThreadSanitizer a notify after the
// unlock shows up here as a race with the destroy.
TEST(BsBitEvent, WaiterMayDestroyTheEventOnceItsBitsArrive) {
  for (int round = 0; round < 50; ++round) {
    BS_HANDLE e = 0;
    ASSERT_EQ(0, bs_bitevent_create("", &e));
    std::thread t([e] {
      uint32_t s;
      bs_bitevent_set(0, &s, e, 0x4);
    });
    uint32_t bits = 0;
    EXPECT_EQ(0, bs_bitevent_wait(6, &bits, e, 0x4, 5000));
    EXPECT_EQ(0x4u, bits);
    bs_bitevent_destory(e);
    t.join();
  }
}

int thread_entry(void* arg) {
  static_cast<std::atomic<int>*>(arg)->store(42);
  return 0;
}

TEST(BsThread, RunsAndJoins) {
  std::atomic<int> v{0};
  bs_thread_rec rec{thread_entry, 65536, 4, &v};
  BS_HANDLE h = 0;
  ASSERT_EQ(0, bs_thread_create(&rec, &h));
  ASSERT_NE(0, h);
  EXPECT_EQ(0, bs_thread_destroy(h));  // joins
  EXPECT_EQ(42, v.load());
}

struct TimerProbe {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> released_while_inside{false};
};

void slow_callback(BS_HANDLE, void* user) {
  auto* p = static_cast<TimerProbe*>(user);
  p->inside = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  p->calls++;
  p->inside = false;
}

TEST(BsTimer, StopWaitsForTheCallbackInFlight) {
  TimerProbe probe;
  bs_timer_opt opt{10, 1, &probe, slow_callback};
  BS_HANDLE t = 0;
  ASSERT_EQ(0, bs_timer_create(&opt, &t));
  ASSERT_EQ(0, bs_timer_run(t));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!probe.inside && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(probe.inside.load());
  bs_timer_stop(t);
  EXPECT_FALSE(probe.inside.load());  // stop returned only after the callback
  int calls = probe.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(calls, probe.calls.load());  // and no callback runs after it
  bs_timer_destory(t);
}

TEST(BsPool, EnforcesItsByteCapAndGivesBytesBack) {
  BS_HANDLE p = BS_New_Normal_Allocator("MODULE_ID_PGL", 1000);
  ASSERT_NE(-1, p);
  void* a = BS_Malloc(p, 600);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
  EXPECT_EQ(nullptr, BS_Malloc(p, 401));
  void* b = BS_Malloc(p, 400);
  EXPECT_NE(nullptr, b);
  EXPECT_EQ(1000u, bs_test_pool_used(p));
  // A realloc that does not fit keeps the old block.
  EXPECT_EQ(nullptr, BS_Realloc(p, b, 500));
  BS_Free(p, a);
  void* c = BS_Realloc(p, b, 900);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(900u, bs_test_pool_used(p));
  BS_Free(p, c);
  EXPECT_EQ(0u, bs_test_pool_used(p));
  bs_test_fail_allocations(1);
  EXPECT_EQ(nullptr, BS_Malloc(p, 1));
  void* d = BS_Malloc(p, 1);
  EXPECT_NE(nullptr, d);
  BS_Free(p, d);
  BS_Delete_Allocator(p);
}

TEST(BsConfig, FileThenEnvironmentAndUntouchedWhenAbsent) {
  std::string path = ::testing::TempDir() + "wm_cfg_test.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("# cache sizes\nLOCAL_MCNUM = 33\nBROKEN=12x\n", f);
  std::fclose(f);
  setenv("WM_CONFIG", path.c_str(), 1);
  setenv("TERM_PCNUM", "7", 1);
  setenv("LOCAL_MCNUM", "99", 1);  // the file wins
  int v = -5;
  EXPECT_EQ(0, bs_get_config_int("LOCAL_MCNUM", &v));
  EXPECT_EQ(33, v);
  EXPECT_EQ(0, bs_get_config_int("TERM_PCNUM", &v));
  EXPECT_EQ(7, v);
  v = 20;
  EXPECT_NE(0, bs_get_config_int("BROKEN", &v));
  EXPECT_NE(0, bs_get_config_int("SVC_MCNUM", &v));
  EXPECT_EQ(20, v);
  unsetenv("WM_CONFIG");
  unsetenv("TERM_PCNUM");
  unsetenv("LOCAL_MCNUM");
}

TEST(BsAssert, ReportsAndCountsButContinues) {
  bs_assert_reset();
  bs_assert_set_quiet(1);
  bs_assert(1 == 1);
  bs_assert(1 == 2);
  bs_assert(false);
  bs_assert_set_quiet(0);
  EXPECT_EQ(2u, bs_assert_failures());
}

TEST(BsAssertDeathTest, AbortsWhenAskedToEvenWhenQuiet) {
  EXPECT_DEATH(
      {
        bs_assert_set_quiet(1);
        bs_assert_set_abort(1);
        bs_assert(2 + 2 == 5);
      },
      "bs_assert failed: 2 \\+ 2 == 5");
  bs_assert_set_abort(1);
  bs_assert(true);  // a true condition goes on
  bs_assert_set_abort(0);
}

uint32_t fake_tick() { return 0xFFFFFFF0u; }

TEST(BsClock, TickAndLocalTimeCanBeSteered) {
  bs_test_set_tick_source(fake_tick);
  EXPECT_EQ(0xFFFFFFF0u, bs_get_tick_count());
  bs_test_set_tick_source(nullptr);
  bs_test_set_local_time(19, 45);
  bs_local_time lt{};
  ASSERT_EQ(0, bs_get_local_time(&lt));
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&lt);
  EXPECT_EQ(19, raw[5]);
  EXPECT_EQ(45, raw[6]);
  bs_test_set_local_time(-1, 0);
}

static_assert(sizeof(bs_local_time) == 8, "local time is an 8-byte record");

}  // namespace

// The scoped lock over one or two handles: both are held for the scope
// (the mutexes are recursive, so the owner may lock them again; another
// thread waits) and both are free for another thread after it; -1 as the second and a handle
// never created as the first are left alone.
TEST(CBSMutexGuard, HoldsOneOrTwoHandlesForItsScope) {
  BS_HANDLE a = 0, b = 0;
  ASSERT_EQ(bs_mutex_create("guard_a", &a), 0);
  ASSERT_EQ(bs_mutex_create("guard_b", &b), 0);
  auto other_thread_locks = [](BS_HANDLE m) {
    auto f = std::async(std::launch::async, [m] {
      bs_mutex_lock(m);
      bs_mutex_unlock(m);
    });
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  // A thread that asks for a handle while the guards hold it sleeps in the
  // lock until the scope ends (with a guard that locks nothing it would get
  // it at once).
  struct Contender {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> got{false};
    std::thread t;
    void start(BS_HANDLE m) {
      t = std::thread([this, m] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        bs_mutex_lock(m);
        got = true;
        bs_mutex_unlock(m);
      });
    }
    bool waits() {
      return wait_until([&] { return tid.load() != 0; }) &&
             wait_until([&] { return got.load() || task_state(tid) == 'S'; }) && !got.load();
    }
  } on_a, on_b;
  {
    CBSMutexGuard g(a, b);
    CBSMutexGuard again(a, b);
    on_a.start(a);
    on_b.start(b);
    EXPECT_TRUE(on_a.waits());
    EXPECT_TRUE(on_b.waits());
  }
  on_a.t.join();
  on_b.t.join();
  EXPECT_TRUE(on_a.got.load());
  EXPECT_TRUE(on_b.got.load());
  EXPECT_TRUE(other_thread_locks(a));
  EXPECT_TRUE(other_thread_locks(b));
  {
    CBSMutexGuard g(a);
    CBSMutexGuard none(0, -1);
    CBSMutexGuard second_only(-1, b);
  }
  EXPECT_TRUE(other_thread_locks(a));
  EXPECT_TRUE(other_thread_locks(b));
  bs_mutex_destroy(a);
  bs_mutex_destroy(b);
}
