// Exported widget interface: the host drives a map widget (0 main, 1 minor)
// through these functions, which forward to that widget's view controller.
// Functions return 0 on success and -1 for an empty widget slot or a widget
// index other than 0 and 1.
#pragma once

#include "engine/wd_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Widget index of the exported functions.
typedef enum wdFrameProviderType {
  WD_FRAME_PROVIDER_MAIN = 0,   // the engine's own window
  WD_FRAME_PROVIDER_MINOR = 1,  // painted by the host in a GL context of its own
} wdFrameProviderType;

// A host callback: func(user, arg); a null func means no callback.
typedef struct NotifyParam_t {
  int (*func)(void* user, void* arg);
  void* user;
} NotifyParam_t;

// Sets the widget's size from {left, top, right, bottom} (x0, y0, x1, y1).
int wd_mapwrapper_widget_set_geometry(wdFrameProviderType widget, const Rect_t* geometry);
// Sets the callback the widget calls to ask for a repaint (copied).
int wd_mapwrapper_set_widget_update_notify(wdFrameProviderType widget, const NotifyParam_t* notify);
// Paints the widget into the GL context current on the calling thread.
int wd_mapwrapper_dopaint(wdFrameProviderType widget);
// Asks the widget for a repaint.
int wd_mapwrapper_refresh(wdFrameProviderType widget);

#ifdef __cplusplus
}
#endif
