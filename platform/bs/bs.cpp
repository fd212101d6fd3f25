// Base services over pthreads and the C++ standard library.
#include "platform/bs/bs.h"
#include "platform/bs/bs_test_control.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

// ---- mutexes ---------------------------------------------------------------

struct BsMutex {
  std::recursive_mutex m;
  std::string name;
};

// ---- bit events --------------------------------------------------------------

struct BsBitEvent {
  std::mutex m;
  std::condition_variable cv;
  uint32_t bits = 0;  // Guarded by m.
};

// ---- threads ----------------------------------------------------------------

struct BsThread {
  pthread_t tid{};
  int (*entry)(void*) = nullptr;
  void* arg = nullptr;
};

// Fits the int-returning entry to the signature pthreads expects; the entry's result is dropped.
// Nothing here reads t once the entry has returned, so bs_thread_destroy may delete it from inside
// the entry.
void* thread_trampoline(void* p) {
  auto* t = static_cast<BsThread*>(p);
  t->entry(t->arg);
  return nullptr;
}

// ---- timers -------------------------------------------------------------------

// State machine of a timer thread:
//   stopped --run--> running --stop--> stopped      destroy: any -> gone
// The thread sleeps on cv until the next due time, then releases the lock
// and runs the callback with in_callback set; stop waits while it is set.
struct BsTimer {
  bs_timer_opt opt{};
  std::mutex m;
  std::condition_variable cv;
  bool running = false;       // Guarded by m.
  bool quit = false;          // Guarded by m.
  bool in_callback = false;   // Guarded by m.
  std::thread::id cb_thread;  // Guarded by m; the thread running callbacks.
  std::thread th;
};

// Holds m at all times except while sleeping on cv or running the callback, so run, stop and
// destroy can change the flags only at those points. Each pass tests quit and running afresh,
// which makes spurious wake-ups harmless.
void timer_loop(BsTimer* t) {
  std::unique_lock<std::mutex> lk(t->m);
  // Recorded by the thread itself under m, because the creator may still be assigning t->th at
  // this moment.
  t->cb_thread = std::this_thread::get_id();
  while (!t->quit) {
    if (!t->running) {
      t->cv.wait(lk);
      continue;
    }
    // The due time is taken anew after each callback, so the callback's own duration adds to the
    // period: with an interval of 100 ms and a callback of 30 ms, calls start about 130 ms apart.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(t->opt.interval_ms);
    // Returns true when the timer was stopped or is being destroyed, in which case no callback is
    // due; false means the full interval passed with the timer still running.
    bool woke_early = t->cv.wait_until(lk, due, [&] { return t->quit || !t->running; });
    if (woke_early) continue;
    // Set before the unlock, so a stop that gets the lock during the callback sees it and waits.
    t->in_callback = true;
    lk.unlock();
    if (t->opt.callback) t->opt.callback(reinterpret_cast<BS_HANDLE>(t), t->opt.user);
    lk.lock();
    t->in_callback = false;
    // Wakes a bs_timer_stop that waits for in_callback to clear.
    t->cv.notify_all();
  }
}

// ---- pools ----------------------------------------------------------------------

struct BsPool {
  std::mutex m;
  std::string name;
  size_t cap = 0;
  size_t used = 0;  // Guarded by m.
};

// Every block carries this header in front of it (16 bytes keep alignment).
struct alignas(16) BlockHeader {
  // Bytes the caller asked for, without this header; the same number is charged to the pool.
  size_t size;
  // The pool that was charged, so freeing and resizing credit the right one.
  BsPool* pool;
};
static_assert(sizeof(BlockHeader) == 16, "pool block header must keep 16-byte alignment");

std::atomic<int> g_fail_allocs{0};

// Consumes one forced failure if any is left. A failed exchange reloads n, so concurrent callers
// each take a distinct count and the counter stops at 0: with 2 set, exactly two allocations fail.
bool take_forced_failure() {
  int n = g_fail_allocs.load();
  while (n > 0) {
    if (g_fail_allocs.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// ---- clock and assertions -------------------------------------------------------

std::atomic<uint32_t (*)(void)> g_tick_source{nullptr};
// Negative selects the real clock; g_fixed_minute counts only when this is 0 or more.
std::atomic<int> g_fixed_hour{-1};
std::atomic<int> g_fixed_minute{0};
std::atomic<unsigned> g_assert_failures{0};
std::atomic<int> g_assert_quiet{0};
std::atomic<int> g_assert_abort{0};

}  // namespace

extern "C" {

int bs_mutex_create(const char* name, BS_HANDLE* handle) {
  if (!handle) return -1;
  auto* m = new (std::nothrow) BsMutex;
  if (!m) return -1;
  m->name = name ? name : "";
  *handle = reinterpret_cast<BS_HANDLE>(m);
  return 0;
}

int bs_mutex_lock(BS_HANDLE handle) {
  if (!handle) return -1;
  reinterpret_cast<BsMutex*>(handle)->m.lock();
  return 0;
}

int bs_mutex_unlock(BS_HANDLE handle) {
  if (!handle) return -1;
  reinterpret_cast<BsMutex*>(handle)->m.unlock();
  return 0;
}

int bs_mutex_destroy(BS_HANDLE handle) {
  delete reinterpret_cast<BsMutex*>(handle);
  return 0;
}

int bs_bitevent_create(const char*, BS_HANDLE* handle) {
  if (!handle) return -1;
  auto* e = new (std::nothrow) BsBitEvent;
  if (!e) return -1;
  *handle = reinterpret_cast<BS_HANDLE>(e);
  return 0;
}

int bs_bitevent_destory(BS_HANDLE handle) {
  delete reinterpret_cast<BsBitEvent*>(handle);
  return 0;
}

// Bits accumulate until a waiter takes them: setting 4 on a word of 1 leaves 5, and scratch
// receives 5. All waiters are woken because their masks may differ.
int bs_bitevent_set(int, uint32_t* scratch, BS_HANDLE handle, uint32_t bits) {
  if (!handle) return -1;
  auto* e = reinterpret_cast<BsBitEvent*>(handle);
  // Notify under the lock: a waiter that sees the bits may destroy the event
  // as soon as it can take the lock, so nothing may touch it after unlock.
  std::lock_guard<std::mutex> lk(e->m);
  e->bits |= bits;
  if (scratch) *scratch = e->bits;
  e->cv.notify_all();
  return 0;
}

// A time-out of 0 only polls, and a negative one waits without limit. A mask of 0 never matches,
// so such a call can end only by time-out.
int bs_bitevent_wait(int, uint32_t* bits, BS_HANDLE handle, uint32_t mask, int32_t timeout_ms) {
  if (!handle) return -1;
  auto* e = reinterpret_cast<BsBitEvent*>(handle);
  std::unique_lock<std::mutex> lk(e->m);
  auto ready = [&] { return (e->bits & mask) != 0; };
  if (timeout_ms < 0) {
    e->cv.wait(lk, ready);
  } else if (!e->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), ready)) {
    if (bits) *bits = 0;
    return BS_WAIT_TIMEOUT;
  }
  // Only the requested bits are consumed: with bits 6 and mask 3, got is 2 and the event keeps 4
  // for another waiter.
  uint32_t got = e->bits & mask;
  e->bits &= ~got;
  if (bits) *bits = got;
  return 0;
}

int bs_thread_create(const bs_thread_rec* rec, BS_HANDLE* handle) {
  if (!rec || !rec->entry || !handle) return -1;
  *handle = 0;
  auto* t = new (std::nothrow) BsThread;
  if (!t) return -1;
  t->entry = rec->entry;
  t->arg = rec->arg;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthreads refuses a stack below its minimum, so smaller values, 0 included, keep the default
  // size.
  if (rec->stack_size >= PTHREAD_STACK_MIN) pthread_attr_setstacksize(&attr, rec->stack_size);
  // From here the new thread may already run, even before *handle is written; the entry must not
  // count on its creator having seen the handle.
  int rc = pthread_create(&t->tid, &attr, thread_trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return -1;
  }
  *handle = reinterpret_cast<BS_HANDLE>(t);
  return 0;
}

int bs_thread_destroy(BS_HANDLE handle) {
  if (handle == 0 || handle == -1) return -1;
  auto* t = reinterpret_cast<BsThread*>(handle);
  // A thread cannot join itself, so one that destroys its own handle is detached and its resources
  // go when it ends. Either way the handle is dead afterwards.
  if (pthread_equal(t->tid, pthread_self())) {
    pthread_detach(t->tid);
  } else {
    pthread_join(t->tid, nullptr);
  }
  delete t;
  return 0;
}

// The timer's thread starts here but stays idle until bs_timer_run. The options are copied before
// it starts and do not change later, so the loop reads them without the lock.
int bs_timer_create(const bs_timer_opt* opt, BS_HANDLE* handle) {
  if (!opt || !handle || opt->interval_ms == 0) return -1;
  auto* t = new (std::nothrow) BsTimer;
  if (!t) return -1;
  t->opt = *opt;
  // std::thread reports failure by throwing, and the exception must not leave a C function.
  try {
    t->th = std::thread(timer_loop, t);
  } catch (...) {
    delete t;
    return -1;
  }
  *handle = reinterpret_cast<BS_HANDLE>(t);
  return 0;
}

int bs_timer_run(BS_HANDLE handle) {
  if (!handle) return -1;
  auto* t = reinterpret_cast<BsTimer*>(handle);
  std::lock_guard<std::mutex> lk(t->m);
  t->running = true;
  t->cv.notify_all();
  return 0;
}

int bs_timer_stop(BS_HANDLE handle) {
  if (!handle) return -1;
  auto* t = reinterpret_cast<BsTimer*>(handle);
  std::unique_lock<std::mutex> lk(t->m);
  t->running = false;
  t->cv.notify_all();
  // Called from the callback, the wait would block the very thread that has to clear in_callback.
  // Before the first callback in_callback is false, so the wait ends at once.
  if (t->cb_thread != std::this_thread::get_id()) {
    t->cv.wait(lk, [&] { return !t->in_callback; });
  }
  return 0;
}

int bs_timer_destory(BS_HANDLE handle) {
  if (!handle) return -1;
  auto* t = reinterpret_cast<BsTimer*>(handle);
  {
    // The lock must be released before the join, since the loop needs it to see quit and return.
    std::lock_guard<std::mutex> lk(t->m);
    t->quit = true;
    t->running = false;
    t->cv.notify_all();
  }
  // Joining would mean waiting for itself, and the loop locks t->m once more after the callback,
  // so t has to outlive this call.
  if (t->th.get_id() == std::this_thread::get_id()) {
    t->th.detach();  // destroyed from its own callback: the loop ends on return
    return 0;
  }
  t->th.join();
  delete t;
  return 0;
}

uint32_t bs_get_tick_count(void) {
  if (auto src = g_tick_source.load()) return src();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened before the multiplication; 5 s and 250000000 ns give 5250. The result
  // wraps to 0 after 2^32 ms, about 49.7 days, so compare ticks by unsigned subtraction.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

int bs_get_local_time(bs_local_time* out) {
  if (!out) return -1;
  time_t now = time(nullptr);
  tm lt;
  localtime_r(&now, &lt);
  out->year = static_cast<uint16_t>(lt.tm_year + 1900);
  out->month = static_cast<uint8_t>(lt.tm_mon + 1);
  out->day = static_cast<uint8_t>(lt.tm_mday);
  out->weekday = static_cast<uint8_t>(lt.tm_wday);
  out->hour = static_cast<uint8_t>(lt.tm_hour);
  out->minute = static_cast<uint8_t>(lt.tm_min);
  out->second = static_cast<uint8_t>(lt.tm_sec);
  // Only hour and minute are overridden; date, weekday and second still come from the real clock.
  int fh = g_fixed_hour.load();
  if (fh >= 0) {
    out->hour = static_cast<uint8_t>(fh);
    out->minute = static_cast<uint8_t>(g_fixed_minute.load());
  }
  return 0;
}

// Sets a limit only and reserves no memory: blocks come from malloc one by one. Failure is -1, not
// 0, hence the pool calls test for both.
BS_HANDLE BS_New_Normal_Allocator(const char* name, size_t size) {
  auto* p = new (std::nothrow) BsPool;
  if (!p) return -1;
  p->name = name ? name : "";
  p->cap = size;
  return reinterpret_cast<BS_HANDLE>(p);
}

void* BS_Malloc(BS_HANDLE pool, size_t size) {
  if (pool == 0 || pool == -1) return nullptr;
  auto* p = reinterpret_cast<BsPool*>(pool);
  // Comes before the cap test, so a request that is too big also uses up a forced failure.
  if (take_forced_failure()) return nullptr;
  // Keeps a huge size from wrapping the sum below: with cap 1000 and used 100, a size of SIZE_MAX
  // - 50 would give 49 and pass.
  if (size > p->cap) return nullptr;
  {
    std::lock_guard<std::mutex> lk(p->m);
    if (p->used + size > p->cap) return nullptr;
    // Charged before malloc, so concurrent callers cannot jointly pass the cap while the lock is
    // free; a failed malloc gives the bytes back.
    p->used += size;
  }
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!h) {
    std::lock_guard<std::mutex> lk(p->m);
    p->used -= size;
    return nullptr;
  }
  h->size = size;
  h->pool = p;
  return h + 1;
}

void BS_Free(BS_HANDLE pool, void* block) {
  if (!block || pool == 0 || pool == -1) return;
  auto* h = static_cast<BlockHeader*>(block) - 1;
  auto* p = reinterpret_cast<BsPool*>(pool);
  // The assertion only reports; the header's pool is credited even when the caller names another.
  bs_assert(h->pool == p);
  {
    std::lock_guard<std::mutex> lk(h->pool->m);
    h->pool->used -= h->size;
  }
  std::free(h);
}

// Works on the pool in the block's header. As in BS_Malloc the new size is charged first and
// restored on failure.
void* BS_Realloc(BS_HANDLE pool, void* block, size_t size) {
  if (!block) return BS_Malloc(pool, size);
  if (size == 0) {
    BS_Free(pool, block);
    return nullptr;
  }
  auto* h = static_cast<BlockHeader*>(block) - 1;
  BsPool* p = h->pool;
  if (take_forced_failure()) return nullptr;
  size_t old = h->size;
  {
    // The block's own bytes count towards the cap only once.
    std::lock_guard<std::mutex> lk(p->m);
    // With cap 100, used 80 and a block of 50, growing to 70 adds 20 and just fits, while 71 is
    // refused. Shrinking skips the test.
    if (size > old && (size - old > p->cap || p->used + (size - old) > p->cap)) return nullptr;
    p->used = p->used - old + size;
  }
  auto* nh = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
  if (!nh) {
    std::lock_guard<std::mutex> lk(p->m);
    p->used = p->used - size + old;
    return nullptr;  // the old block stays valid
  }
  nh->size = size;
  return nh + 1;
}

// Blocks must be freed first: BS_Free and BS_Realloc lock the pool through the block's header.
void BS_Delete_Allocator(BS_HANDLE pool) {
  if (pool == 0 || pool == -1) return;
  delete reinterpret_cast<BsPool*>(pool);
}

void bs_assert_report(int ok, const char* expr, const char* file, int line) {
  if (ok) return;
  g_assert_failures.fetch_add(1);
  if (!g_assert_quiet.load() || g_assert_abort.load())
    std::fprintf(stderr, "bs_assert failed: %s at %s:%d\n", expr, file, line);
  if (g_assert_abort.load()) std::abort();
}

// ---- test control ---------------------------------------------------------------

unsigned bs_assert_failures(void) { return g_assert_failures.load(); }
void bs_assert_reset(void) { g_assert_failures.store(0); }
void bs_assert_set_quiet(int quiet) { g_assert_quiet.store(quiet); }
void bs_assert_set_abort(int abort_on_failure) { g_assert_abort.store(abort_on_failure); }
void bs_test_set_tick_source(uint32_t (*tick)(void)) { g_tick_source.store(tick); }
void bs_test_set_local_time(int hour, int minute) {
  // The minute goes first because readers load the hour first: one that finds a fixed hour after
  // the real clock also finds its minute.
  g_fixed_minute.store(minute);
  g_fixed_hour.store(hour);
}
void bs_test_fail_allocations(int n) { g_fail_allocs.store(n); }
// Counts requested bytes; the headers are not included.
size_t bs_test_pool_used(intptr_t pool) {
  if (pool == 0 || pool == -1) return 0;
  auto* p = reinterpret_cast<BsPool*>(pool);
  std::lock_guard<std::mutex> lk(p->m);
  return p->used;
}

}  // extern "C"
