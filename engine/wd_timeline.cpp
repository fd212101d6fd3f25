// Animation timeline (placeholder: stores its settings; no worker thread yet, so start returns -1).
#include "engine/wd_timeline.h"

WdTimeLine::WdTimeLine(int duration_ms, const WdTimeLineParam_t* param) : duration_(duration_ms) {
  if (param) param_ = *param;
  start_thread();
}

WdTimeLine::~WdTimeLine() { stop_thread(); }

void WdTimeLine::setParam(WdTimeLineParam_t* param) {
  if (param) param_ = *param;
}

void WdTimeLine::setFrameRange(int first, int last) {
  frame_first_ = first;
  frame_last_ = last;
}

void WdTimeLine::setTargetRange(float from, float to) {
  target_from_ = from;
  target_to_ = to;
}

void WdTimeLine::getTargetRange(float& from, float& to) {
  from = target_from_;
  to = target_to_;
}

void WdTimeLine::setDuration(int ms) { duration_ = ms; }

void WdTimeLine::setUpdateInterval(int ms) { interval_ = ms < 0 ? 40 : ms; }

int WdTimeLine::setEasingCurve(enWdEasingCurve curve) {
  curve_ = curve;
  return 0;
}

int WdTimeLine::state() { return state_; }

int WdTimeLine::start() {
  if (!thread_running_) return -1;
  state_ = kRunning;
  return 0;
}

int WdTimeLine::stop() {
  if (thread_running_ && state_ == kRunning) state_ = kStopped;
  return 0;
}

int WdTimeLine::start_thread() { return -1; }

int WdTimeLine::stop_thread() {
  thread_running_ = 0;
  return 0;
}

int WdTimeLine::TheadProc(void* timeline) {
  if (timeline) static_cast<WdTimeLine*>(timeline)->work();
  return 0;
}

int WdTimeLine::work() { return 0; }
