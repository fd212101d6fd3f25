// Gestures and scale animations on the shared timeline g_tevra_animate: the
// long press, the pinch steps, animated scale steps and fractional scale
// animations. The exported functions are declared in mapwrapper.h; this
// header holds the process-wide gesture state and the timeline callbacks.
//
// Gesture kinds (g_gesture_type):
//
//            long_press_begin                 long_press_end / gesture_exit
//   none (0) ----------------> long press (3) -----------------------------> none
//      |
//      | set_scale / gesture_scale            animation finished, target reached,
//      +---------------------------> scale (1) -- gesture_exit while idle, -------> none
//                                                  interrupt_scale_animate
//
// Lock: the gesture state is guarded by the timeline's mutex. The exported
// functions take it for their whole step (check, then start), and the
// callbacks run with it held; the view's "opengl_mtx" comes after it.
#pragma once

#include "engine/wd_timeline.h"

struct wd_longpress_delta_t {
  int dx;  // pressed point minus the widget's centre point, screen pixels
  int dy;
};

enum { WD_GESTURE_NONE = 0, WD_GESTURE_SCALE = 1, WD_GESTURE_LONG_PRESS = 3 };

// Guarded by g_tevra_animate's mutex.
extern int g_gesture_type;
extern float g_gesture_scale_prev;
extern wd_longpress_delta_t g_longpress_delta;

// Timeline callbacks (timeline thread, timeline mutex held); user is the
// widget's view controller.
int wdScaleChanged(void* user, WdTimeLine* timeline, double value, double delta);
int wdScaleFinished(void* user, WdTimeLine* timeline);
int wdLongPressValueChanged(void* user, WdTimeLine* timeline, double value, double delta);
int wdLongPressFinished(void* user, WdTimeLine* timeline);

// The gesture kind, read under the timeline's mutex.
int wd_gesture_type();
