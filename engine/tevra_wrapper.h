// The view controller of one map widget (main or minor).
//
// Lifecycle: constructed by wd_init (registers with the data provider),
// init() sets up GL in the widget's context, do_paint() paints one frame in
// the context current on the calling thread, destroyed by wd_uninit.
// Threads: host threads call the setters; the positioning library calls
// update_gps on its own thread; the painting thread calls do_paint.
// Locks: view_mutex ("opengl_mtx") guards the view state, pos_mutex
// ("BSMutex") the latest match record; view_mutex before pos_mutex.
#pragma once

#include "engine/mapwrapper.h"
#include "engine/wd_types.h"
#include "platform/bs/bs.h"
#include "platform/nit/nit.h"
#include "platform/sdb/sdb_types.h"

class tevraWrapper {
 public:
  tevraWrapper();
  ~tevraWrapper();
  tevraWrapper(const tevraWrapper&) = delete;
  tevraWrapper& operator=(const tevraWrapper&) = delete;

  // GL state of the current context; 0.
  static int init();
  // Paints one frame in the current GL context; 0.
  int do_paint();
  // Map-matching intake (positioning thread): -1 for a record without a
  // position, else 0; a changed record asks for a repaint.
  int update_gps(NIT_MatchResult_t* result);
  // New map data is ready: asks for a repaint; 0.
  int mesh_db_ready();
  // The repaint-request callback (copied; null clears it); 0.
  int set_refresh_notify(const NotifyParam_t* notify);
  // Viewport size in pixels; a height of 0 is stored as 1; 0.
  int resize(int w, int h);
  // Asks for a repaint; 0.
  int refresh();
  // Screen position of the view centre.
  Location_t get_center_point();

  // Data-read notification of the provider (worker thread, no provider lock).
  static int _sdb_data_read_notify(void* user, unsigned char kind, int level, const GeoRect_t* rect);
  int update_data(bool is_map, int level, const GeoRect_t* rect);

 private:
  int _request_render();

  BS_HANDLE view_mutex = 0;
  BS_HANDLE pos_mutex = 0;
  // Guarded by view_mutex.
  double half_width = 0, half_height = 0;
  double width = 0, height = 0;
  NotifyParam_t refresh_notify{};
  // Guarded by pos_mutex.
  NIT_MatchResult_t latest_match{};
};
