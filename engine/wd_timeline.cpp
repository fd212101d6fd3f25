// Animation timeline: one worker thread per timeline, eased frames every
// update interval while running, callbacks under the timeline's recursive
// mutex.
#include "engine/wd_timeline.h"

#include <cmath>

#include "ground/cbs_mutex.h"

namespace {

// Bits of a timeline's event.
enum : uint32_t {
  kBitStopped = 0x1,   // stop: wait without time-out
  kBitExited = 0x2,    // the worker has left (awaited by stop_thread)
  kBitStarted = 0x4,   // (re)start: restart the clock
  kBitQuit = 0x10,     // stop_thread: leave
  kWorkerMask = kBitStopped | kBitStarted | kBitQuit,
};

constexpr int kDefaultInterval = 40;  // ms
constexpr int32_t kNoTimeout = -1;

bool handle_ok(BS_HANDLE h) { return h != -1 && h != 0; }

double ease(enWdEasingCurve curve, double progress) {
  switch (curve) {
    case WdEasingCurveLinear: return progress;
    case WdEasingCurveQuad: return progress * progress;
    default: return 0.0;
  }
}

}  // namespace

WdTimeLine::WdTimeLine(int duration_ms, const WdTimeLineParam_t* param) : duration_(duration_ms) {
  BS_HANDLE h = -1;
  if (bs_mutex_create("", &h) == 0 && handle_ok(h)) mutex_ = h;
  h = -1;
  if (bs_bitevent_create("", &h) == 0 && handle_ok(h)) event_ = h;
  if (param) param_ = *param;
  start_thread();
}

WdTimeLine::~WdTimeLine() {
  stop_thread();
  if (handle_ok(mutex_)) bs_mutex_destroy(mutex_);
  if (handle_ok(event_)) bs_bitevent_destory(event_);
  mutex_ = -1;
  event_ = -1;
}

void WdTimeLine::setParam(WdTimeLineParam_t* param) {
  if (!param) return;
  CBSMutexGuard hold(mutex_);
  param_ = *param;
}

void WdTimeLine::setFrameRange(int first, int last) {
  CBSMutexGuard hold(mutex_);
  frame_first_ = first;
  frame_last_ = last;
}

void WdTimeLine::setTargetRange(float from, float to) {
  CBSMutexGuard hold(mutex_);
  target_from_ = from;
  target_to_ = to;
}

void WdTimeLine::getTargetRange(float& from, float& to) {
  CBSMutexGuard hold(mutex_);
  from = target_from_;
  to = target_to_;
}

void WdTimeLine::setDuration(int ms) {
  CBSMutexGuard hold(mutex_);
  duration_ = ms;
}

void WdTimeLine::setUpdateInterval(int ms) {
  CBSMutexGuard hold(mutex_);
  interval_ = ms < 0 ? kDefaultInterval : ms;
}

int WdTimeLine::setEasingCurve(enWdEasingCurve curve) {
  CBSMutexGuard hold(mutex_);
  curve_ = curve;
  return 0;
}

int WdTimeLine::state() {
  CBSMutexGuard hold(mutex_);
  return state_;
}

int WdTimeLine::start() {
  CBSMutexGuard hold(mutex_);
  if (!thread_running_) return -1;
  state_ = kRunning;
  uint32_t scratch = 0;
  bs_bitevent_set(0, &scratch, event_, kBitStarted);
  return 0;
}

int WdTimeLine::stop() {
  CBSMutexGuard hold(mutex_);
  if (thread_running_ && state_ == kRunning) {
    state_ = kStopped;
    uint32_t scratch = 0;
    bs_bitevent_set(0, &scratch, event_, kBitStopped);
  }
  return 0;
}

int WdTimeLine::start_thread() {
  CBSMutexGuard hold(mutex_);
  if (thread_running_) return 0;
  // Without its mutex and event the worker could neither be woken nor share
  // state safely: no thread then, and start() reports -1.
  if (!handle_ok(mutex_) || !handle_ok(event_)) return -1;
  bs_thread_rec rec;
  rec.entry = &WdTimeLine::TheadProc;
  rec.stack_size = 65536;
  rec.value = 4;
  rec.arg = this;
  BS_HANDLE h = 0;
  if (bs_thread_create(&rec, &h) != 0 || h == 0 || h == -1) return -1;
  thread_ = h;
  thread_running_ = 1;
  return 0;
}

// REQUIRES: not called on the worker thread (it waits for the worker).
int WdTimeLine::stop_thread() {
  {
    CBSMutexGuard hold(mutex_);
    if (!thread_running_) return 0;
    thread_running_ = 0;
  }
  // Never wait while holding the mutex: the worker takes it on every wake.
  uint32_t bits = 0;
  bs_bitevent_set(0, &bits, event_, kBitQuit);
  bs_bitevent_wait(3, &bits, event_, kBitExited, kNoTimeout);
  bs_thread_destroy(thread_);
  thread_ = -1;
  return 0;
}

void WdTimeLine::lock() {
  if (handle_ok(mutex_)) bs_mutex_lock(mutex_);
}

void WdTimeLine::unlock() {
  if (handle_ok(mutex_)) bs_mutex_unlock(mutex_);
}

int WdTimeLine::TheadProc(void* timeline) {
  if (timeline) static_cast<WdTimeLine*>(timeline)->work();
  return 0;
}

// Worker loop. T is the wait time-out; frames are computed only when a wait
// ends by time-out while running.
//
//            start (0x4)                 time-out: frame
//   stopped -------------> running  ------------------------+
//   (T none) <------------  (T = interval)  <---------------+
//            stop (0x1)                 quit (0x10) from any: set 0x2, leave
int WdTimeLine::work() {
  int32_t timeout = kNoTimeout;
  for (;;) {
    uint32_t bits = 0;
    const int res = bs_bitevent_wait(7, &bits, event_, kWorkerMask, timeout);
    if (bits & kBitQuit) {
      uint32_t scratch = 0;
      bs_bitevent_set(0, &scratch, event_, kBitExited);
      return 0;
    }
    CBSMutexGuard hold(mutex_);
    timeout = state_ == kRunning ? interval_ : kNoTimeout;
    if (bits & kBitStopped) timeout = kNoTimeout;
    if (bits & kBitStarted) {
      if (state_ == kRunning) {
        start_tick_ = bs_get_tick_count();
        previous_ = 0.0;
        timeout = interval_;
      } else {
        timeout = kNoTimeout;
      }
    }
    if (res != BS_WAIT_TIMEOUT || state_ != kRunning) continue;

    const uint32_t elapsed = bs_get_tick_count() - start_tick_;
    // A duration of 0 (or less) is over at once: finish at this frame rather
    // than divide by it.
    const double progress = duration_ > 0 ? static_cast<double>(elapsed) / duration_ : 1.0;
    double value = ease(curve_, progress);
    if (value > 1.0 || std::fabs(value - 1.0) < 0.001) value = 1.0;
    current_ = value;
    if (param_.valueChanged) param_.valueChanged(param_.user, this, value, value - previous_);
    previous_ = current_;
    if (value == 1.0) {
      if (param_.finished) param_.finished(param_.user, this);
      timeout = state_ == kRunning ? interval_ : kNoTimeout;
    }
  }
}
