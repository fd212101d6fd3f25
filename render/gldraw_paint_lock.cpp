// The paint lock (see gldraw_paint_lock.h).
#include "render/gldraw_paint_lock.h"

BS_HANDLE wd_gldraw_paint_mutex() {
  // Created once, on the first paint or GL initialisation of the process,
  // and kept to its end: a paint may run while the engine shuts down.
  static const BS_HANDLE m = [] {
    BS_HANDLE h = 0;
    if (bs_mutex_create("wd_paint", &h) != 0) h = 0;
    return h;
  }();
  return m;
}
