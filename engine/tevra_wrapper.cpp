// View controller (placeholder: keeps size, repaint callback and position; paints a cleared frame).
#include "engine/tevra_wrapper.h"

#include <string.h>

#include <GLES/gl.h>

#include "data/data_provider.h"
#include "engine/world.h"

namespace {

class Lock {
 public:
  explicit Lock(BS_HANDLE m) : m_(m) { bs_mutex_lock(m_); }
  ~Lock() { bs_mutex_unlock(m_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  BS_HANDLE m_;
};

}  // namespace

tevraWrapper::tevraWrapper() {
  bs_mutex_create("opengl_mtx", &view_mutex);
  bs_mutex_create("BSMutex", &pos_mutex);
  if (g_map_dataprovider) g_map_dataprovider->plugin_notify(this, &tevraWrapper::_sdb_data_read_notify);
  NIT_GetEstimatedData(&latest_match);
}

tevraWrapper::~tevraWrapper() {
  bs_mutex_destroy(pos_mutex);
  bs_mutex_destroy(view_mutex);
}

int tevraWrapper::init() {
  glClearColor(245.0f / 255.0f, 245.0f / 255.0f, 240.0f / 255.0f, 0.0f);
  glClearDepthf(1.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  return 0;
}

int tevraWrapper::do_paint() {
  // The render host blanks with its own clear colour; set ours each frame.
  glClearColor(245.0f / 255.0f, 245.0f / 255.0f, 240.0f / 255.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return 0;
}

int tevraWrapper::update_gps(NIT_MatchResult_t* result) {
  if (!result) return -1;
  bool changed = false;
  {
    Lock lk(pos_mutex);
    if (result->lon == 0 && result->lat == 0) return -1;
    // The first word numbers the deliveries; it is not a change.
    const size_t skip = sizeof(result->serial);
    if (memcmp(reinterpret_cast<const char*>(result) + skip, reinterpret_cast<const char*>(&latest_match) + skip,
               sizeof latest_match - skip) != 0) {
      latest_match = *result;
      changed = true;
    }
  }
  // Outside pos_mutex: the repaint request takes view_mutex, which comes
  // first in the lock order.
  if (changed) _request_render();
  return 0;
}

int tevraWrapper::mesh_db_ready() { return _request_render(); }

int tevraWrapper::set_refresh_notify(const NotifyParam_t* notify) {
  Lock lk(view_mutex);
  if (notify) {
    refresh_notify = *notify;
  } else {
    refresh_notify = NotifyParam_t{};
  }
  return 0;
}

int tevraWrapper::resize(int w, int h) {
  Lock lk(view_mutex);
  width = w;
  height = h == 0 ? 1 : h;
  half_width = w / 2;
  half_height = h / 2;
  return 0;
}

int tevraWrapper::refresh() {
  Lock lk(view_mutex);
  return _request_render();
}

Location_t tevraWrapper::get_center_point() {
  Lock lk(view_mutex);
  Location_t p;
  p.x = static_cast<int32_t>(half_width);
  p.y = static_cast<int32_t>(half_height);
  return p;
}

int tevraWrapper::_sdb_data_read_notify(void* user, unsigned char kind, int level, const GeoRect_t* rect) {
  if (user) static_cast<tevraWrapper*>(user)->update_data(kind == 1, level, rect);
  return 0;
}

int tevraWrapper::update_data(bool, int, const GeoRect_t*) { return 0; }

int tevraWrapper::_request_render() {
  NotifyParam_t n;
  {
    Lock lk(view_mutex);
    n = refresh_notify;
  }
  if (n.func) n.func(n.user, nullptr);
  return 0;
}
