// Animation timeline: while running, a worker thread hands an eased value
// from 0 to 1 to a value callback every update interval and calls a finished
// callback when the value reaches 1. One shared instance, g_tevra_animate
// (1000 ms, no callbacks), lives from wd_init to wd_uninit.
//
// Call order: construct (starts the worker) -> setParam / setDuration /
// setEasingCurve / setTargetRange -> start -> stop -> destroy (joins).
// Callbacks run on the worker with the timeline's recursive mutex held and
// may call the timeline's own methods.
#pragma once

#include <stdint.h>

#include "engine/cbs_thread.h"
#include "platform/bs/bs.h"

class WdTimeLine;

struct WdTimeLineParam_t {
  void* user;
  int (*valueChanged)(void* user, WdTimeLine* timeline, double value, double delta);
  int (*finished)(void* user, WdTimeLine* timeline);
};

// 0 linear (value = progress), 1 quadratic (value = progress squared); any
// other value keeps the value at 0.
enum enWdEasingCurve {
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
  static int TheadProc(void* timeline);

 private:
  int work();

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
