// Animation timeline: while running, a worker thread hands an eased value
// from 0 to 1 to a value callback every update interval and calls a finished
// callback when the value reaches 1. One shared instance, g_tevra_animate
// (1000 ms, no callbacks), lives from wd_init to wd_uninit.
//
// Call order: construct (starts the worker) -> setParam / setDuration /
// setEasingCurve / setTargetRange -> start -> stop -> destroy (joins).
// Callbacks run on the worker with the timeline's recursive mutex held and
// may call the timeline's own methods (not the destructor). Lock order: the
// timeline's mutex before a view controller's "opengl_mtx".
//
// Frames: the first comes one update interval after start (none at progress
// 0); value = curve(elapsed / duration), snapped to 1 within 0.001; at 1 the
// finished callback runs, and unless it stops or restarts the timeline, (1, 0)
// frames and finished calls repeat every interval. A duration of 0 or less
// finishes at the first frame.
#pragma once

#include <stdint.h>

#include "ground/cbs_thread.h"
#include "platform/bs/bs.h"

class WdTimeLine;

struct WdTimeLineParam_t {
  void* user;
  int (*valueChanged)(void* user, WdTimeLine* timeline, double value, double delta);
  int (*finished)(void* user, WdTimeLine* timeline);
};

// 0 linear (value = progress), 1 quadratic (value = progress squared); any
// other value keeps the value at 0 (32 bits, so any value may be stored).
enum enWdEasingCurve : int32_t {
  WdEasingCurveLinear = 0,
  WdEasingCurveQuad = 1,
};

class WdTimeLine : private CBSThread {
 public:
  enum { kStopped = 0, kRunning = 2 };

  WdTimeLine(int duration_ms, const WdTimeLineParam_t* param);
  ~WdTimeLine() override;

  void setParam(WdTimeLineParam_t* param);
  void setFrameRange(int first, int last);
  void setTargetRange(float from, float to);
  void getTargetRange(float& from, float& to);
  void setDuration(int ms);
  void setUpdateInterval(int ms);
  int setEasingCurve(enWdEasingCurve curve);
  int state();
  int start();
  int stop();
  int start_thread();
  int stop_thread();
  // The timeline's (recursive) mutex, for callers that make several calls
  // as one step, as the gestures do; the callbacks run with it held.
  void lock();
  void unlock();
  static int TheadProc(void* timeline);

 private:
  int work();

  // All fields below are guarded by mutex_, except the three handles, which
  // are fixed after construction (thread_ until stop_thread).
  int duration_;
  int frame_first_ = 0;
  int frame_last_ = 25;
  int interval_ = 40;
  WdTimeLineParam_t param_{};
  BS_HANDLE thread_ = -1;
  BS_HANDLE mutex_ = -1;
  BS_HANDLE event_ = -1;
  int state_ = kStopped;
  uint8_t thread_running_ = 0;
  double previous_ = 0.0;
  double current_ = 0.0;
  enWdEasingCurve curve_ = WdEasingCurveLinear;
  uint32_t start_tick_ = 0;
  float target_from_ = 0.f;
  float target_to_ = 0.f;
};
