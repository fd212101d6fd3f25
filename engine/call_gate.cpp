// The call gate (see call_gate.h). The gate word counts the calls inside
// in its low bits and has kClosed set while closed; entering is one atomic
// add, so the exported calls stay cheap. The lifecycle state and the wait
// for the calls to drain use a mutex and a condition variable.
#include "engine/call_gate.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr uint32_t kClosed = 0x80000000u;

enum State { kIdle, kStarting, kRunning, kStopping, kStopped };

std::atomic<uint32_t> g_word{0};
std::mutex g_mutex;
std::condition_variable g_changed;
State g_state = kIdle;       // guarded by g_mutex
State g_before_start = kIdle;  // guarded by g_mutex: where a failed start-up returns
thread_local int t_depth = 0;

void leave() {
  const uint32_t now = g_word.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The last call out of a closed gate wakes the waiting start-up or
  // shutdown (which holds the mutex from its test to its wait).
  if (now == kClosed) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_changed.notify_all();
  }
}

// REQUIRES: g_mutex held (as lk).
void close_and_drain(std::unique_lock<std::mutex>& lk) {
  g_word.fetch_or(kClosed, std::memory_order_acq_rel);
  g_changed.wait(lk, [] { return (g_word.load(std::memory_order_acquire) & ~kClosed) == 0; });
}

void open_gate() { g_word.fetch_and(~kClosed, std::memory_order_acq_rel); }

}  // namespace

wd_call_scope::wd_call_scope() {
  const uint32_t was = g_word.fetch_add(1, std::memory_order_acq_rel);
  entered_ = (was & kClosed) == 0;
  if (entered_) {
    ++t_depth;
  } else {
    leave();
  }
}

wd_call_scope::~wd_call_scope() {
  if (!entered_) return;
  --t_depth;
  leave();
}

bool wd_gate_inside_call() { return t_depth > 0; }

bool wd_gate_begin_start() {
  std::unique_lock<std::mutex> lk(g_mutex);
  if (g_state != kIdle && g_state != kStopped) return false;
  g_before_start = g_state;
  g_state = kStarting;
  close_and_drain(lk);
  return true;
}

void wd_gate_started(bool ok) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_state = ok ? kRunning : g_before_start;
  if (g_state != kStopped) open_gate();
  g_changed.notify_all();
}

bool wd_gate_begin_stop() {
  std::unique_lock<std::mutex> lk(g_mutex);
  g_changed.wait(lk, [] { return g_state != kStarting; });
  if (g_state != kRunning) {
    g_changed.wait(lk, [] { return g_state != kStopping; });
    return false;
  }
  g_state = kStopping;
  close_and_drain(lk);
  return true;
}

void wd_gate_stopped() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_state = kStopped;  // the gate stays closed
  g_changed.notify_all();
}
