// Gestures and scale animations (see wd_gesture.h).
//
// Long press: the map scrolls by the pressed point's offset from the centre
// point, (dx, -dy) in window pixels, over a first phase of 1500 ms that
// accelerates (quadratic), then by the same offset every 500 ms (linear),
// phase after phase until the end call. Scale step animation: 500 ms,
// linear, from one step to the next. Fractional animation: the timeline's
// current duration.
#include "engine/wd_gesture.h"

#include <math.h>

#include "engine/call_gate.h"
#include "engine/host_ranges.h"
#include "engine/mapwrapper_internal.h"

int g_gesture_type = WD_GESTURE_NONE;
float g_gesture_scale_prev = 0;
wd_longpress_delta_t g_longpress_delta = {0, 0};

namespace {

const int kLongPressFirstMs = 1500;
const int kLongPressPhaseMs = 500;
const int kScaleStepMs = 500;

// Holds the shared timeline's mutex for one gesture step.
class TimelineLock {
 public:
  TimelineLock() : t_(g_tevra_animate) {
    if (t_) t_->lock();
  }
  ~TimelineLock() {
    if (t_) t_->unlock();
  }
  TimelineLock(const TimelineLock&) = delete;
  TimelineLock& operator=(const TimelineLock&) = delete;

  WdTimeLine* get() const { return t_; }

 private:
  WdTimeLine* t_;
};

bool running(WdTimeLine* t) { return t->state() == WdTimeLine::kRunning; }

// Screen coordinates that fit an int (the offsets are whole pixels).
bool screen_ok(float v) { return isfinite(v) && fabsf(v) < 1e9f; }

// The offset of (x, y) from the widget's centre point, truncated.
void set_longpress_delta(tevraWrapper* v, float x, float y) {
  Location_t c = v->get_center_point();
  g_longpress_delta.dx = static_cast<int>(x - static_cast<float>(c.x));
  g_longpress_delta.dy = static_cast<int>(y - static_cast<float>(c.y));
}

// The step a scale gesture starts from. Not the attribute record's step:
// that reports step 0's zoom as 1, and a view at step 0 would then jump to
// step 1 when a pinch begins, and take a request for step 1 as done.
int current_step(tevraWrapper* v) { return v->get_step(); }

// REQUIRES: the timeline's mutex held.
int run_scale_animation(WdTimeLine* t, tevraWrapper* v, float from, float to) {
  t->setTargetRange(from, to);
  t->setDuration(kScaleStepMs);
  t->setEasingCurve(WdEasingCurveLinear);
  WdTimeLineParam_t p = {v, wdScaleChanged, wdScaleFinished};
  t->setParam(&p);
  return t->start();
}

}  // namespace

int wd_gesture_type() {
  TimelineLock tl;
  return g_gesture_type;
}

// ---- timeline callbacks --------------------------------------------------------------

int wdScaleChanged(void* user, WdTimeLine* timeline, double value, double) {
  if (!user || !timeline) return 0;
  float from = 0, to = 0;
  timeline->getTargetRange(from, to);
  const float diff = to - from;
  return static_cast<tevraWrapper*>(user)->scale_to(static_cast<float>(from + diff * value));
}

int wdScaleFinished(void*, WdTimeLine* timeline) {
  if (timeline) timeline->stop();
  g_gesture_type = WD_GESTURE_NONE;
  return 0;
}

int wdLongPressValueChanged(void* user, WdTimeLine*, double, double delta) {
  if (!user) return 0;
  return static_cast<tevraWrapper*>(user)->move_to(static_cast<float>(g_longpress_delta.dx * delta),
                                                   static_cast<float>(-g_longpress_delta.dy * delta));
}

int wdLongPressFinished(void*, WdTimeLine* timeline) {
  if (!timeline) return -1;
  timeline->setDuration(kLongPressPhaseMs);
  timeline->setEasingCurve(WdEasingCurveLinear);
  return timeline->start();
}

// ---- exported -------------------------------------------------------------------------------

extern "C" {

int wd_mapwrapper_mouse_long_press_begin(wdFrameProviderType widget, float x, float y) {
  wd_call_scope call;
  if (!call) return -1;
  // The slot is checked before the gesture is claimed: a refused begin
  // must not leave the process locked in a long press.
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || !screen_ok(x) || !screen_ok(y)) return -1;
  TimelineLock tl;
  WdTimeLine* t = tl.get();
  if (!t) return -1;
  if (g_gesture_type != WD_GESTURE_NONE && g_gesture_type != WD_GESTURE_LONG_PRESS) return -1;
  g_gesture_type = WD_GESTURE_LONG_PRESS;
  v->move_begin();
  set_longpress_delta(v, x, y);
  t->stop();
  WdTimeLineParam_t p = {v, wdLongPressValueChanged, wdLongPressFinished};
  t->setParam(&p);
  t->setDuration(kLongPressFirstMs);
  t->setEasingCurve(WdEasingCurveQuad);
  t->start();
  return 0;
}

int wd_mapwrapper_mouse_long_press_move(wdFrameProviderType widget, float x, float y) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || !screen_ok(x) || !screen_ok(y)) return -1;
  TimelineLock tl;
  if (g_gesture_type != WD_GESTURE_LONG_PRESS) return -1;
  set_longpress_delta(v, x, y);
  return 0;
}

int wd_mapwrapper_mouse_long_press_end(wdFrameProviderType widget) {
  wd_call_scope call;
  if (!call) return -1;
  TimelineLock tl;
  if (g_gesture_type != WD_GESTURE_LONG_PRESS) return -1;
  // The scrolling stops whatever the index: a wrong one must not leave the
  // timeline moving the map.
  if (tl.get()) tl.get()->stop();
  if (tevraWrapper* v = wd_widget_of(widget)) v->move_end();
  g_gesture_type = WD_GESTURE_NONE;
  return 0;
}

int wd_mapwrapper_set_scale(wdFrameProviderType widget, BDB_SCALE_en target) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || target < 0 || target > 15) return -1;
  TimelineLock tl;
  WdTimeLine* t = tl.get();
  if (!t) return -1;
  if (g_gesture_type == WD_GESTURE_NONE) {
    g_gesture_type = WD_GESTURE_SCALE;
  } else if (g_gesture_type != WD_GESTURE_SCALE) {
    return -1;
  }
  if (running(t)) return -1;
  const int s = current_step(v);
  if (s == target) {
    g_gesture_type = WD_GESTURE_NONE;
    return 0;
  }
  run_scale_animation(t, v, static_cast<float>(s), static_cast<float>(target));
  return 0;
}

int wd_mapwrapper_gesture_scale(wdFrameProviderType widget, float, float factor) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || !isfinite(factor)) return -1;
  TimelineLock tl;
  WdTimeLine* t = tl.get();
  if (!t) return -1;
  if (g_gesture_type == WD_GESTURE_NONE) {
    g_gesture_type = WD_GESTURE_SCALE;
    g_gesture_scale_prev = factor;
  } else if (g_gesture_type != WD_GESTURE_SCALE) {
    return -1;
  }
  if (running(t)) {
    g_gesture_scale_prev = factor;
    return -1;
  }
  const int s = current_step(v);
  if (factor == g_gesture_scale_prev) return 0;
  if (factor > g_gesture_scale_prev) {
    if (s > 1) run_scale_animation(t, v, static_cast<float>(s), static_cast<float>(s - 1));
  } else if (s <= 14) {
    run_scale_animation(t, v, static_cast<float>(s), static_cast<float>(s + 1));
  }
  return 0;
}

int wd_mapwrapper_gesture_exit(void) {
  wd_call_scope call;
  if (!call) return -1;
  TimelineLock tl;
  if (g_gesture_type == WD_GESTURE_SCALE) {
    if (tl.get() && running(tl.get())) return 0;
    g_gesture_type = WD_GESTURE_NONE;
  } else if (g_gesture_type >= 2 && g_gesture_type <= 9) {
    g_gesture_type = WD_GESTURE_NONE;
  }
  return 0;
}

int wd_mapwrapper_follow_car_with_scale(wdFrameProviderType widget, BDB_SCALE_en step) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v) return -1;
  interrupt_scale_animate();
  return v->follow(step);
}

int start_scale_animate(wdFrameProviderType widget, float from, float to) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || !wd_valid_scale_step(from) || !wd_valid_scale_step(to)) return -1;
  TimelineLock tl;
  if (!tl.get()) return -1;
  return run_scale_animation(tl.get(), v, from, to);
}

void interrupt_scale_animate(void) {
  wd_call_scope call;
  if (!call) return;
  TimelineLock tl;
  WdTimeLine* t = tl.get();
  if (!t || g_gesture_type != WD_GESTURE_SCALE || !running(t)) return;
  t->stop();
  g_gesture_type = WD_GESTURE_NONE;
}

}  // extern "C"

int wd_mapwrapper_scale_animate_to(wdFrameProviderType widget, double from, double to) {
  wd_call_scope call;
  if (!call) return -1;
  tevraWrapper* v = wd_widget_of(widget);
  if (!v || !wd_valid_scale_step(from) || !wd_valid_scale_step(to)) return -1;
  TimelineLock tl;
  WdTimeLine* t = tl.get();
  if (!t || running(t)) return -1;
  t->setTargetRange(static_cast<float>(from), static_cast<float>(to));
  WdTimeLineParam_t p = {v, wdScaleChanged, wdScaleFinished};
  t->setParam(&p);
  t->setEasingCurve(WdEasingCurveLinear);
  t->start();
  return 0;
}
