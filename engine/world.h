// The render host behind the lifecycle functions (worldmap.h): start-up and shutdown, the engine's
// Wayland window with its EGL context, the render thread, the iAP session
// switch and the map-matching callback.
//
// Call order (one start-up and one shutdown per process):
//   wd_init(minor, ...)  builds the engine's objects, opens the 960 x 960
//                        window "app-Varlo-Link" and starts the render thread;
//                        0, or -1 with nothing left running and no window
//                        (it may then be called again)
//   wd_iap_session_open / close, wd_mapwrapper_* ...   any host thread
//   wd_uninit()          stops the render thread and frees the objects; the
//                        Wayland and EGL objects stay until the process ends
//
// One start-up at a time: wd_init while the engine runs or starts on another
// thread returns -1. wd_uninit waits until no exported call is inside the
// engine; calls that arrive during or after it return -1 and touch nothing.
// wd_uninit from inside an engine call (a host callback) returns -1 and
// changes nothing; otherwise it returns 0 (also with nothing to take down).
//
// The render thread paints widget 0 once when it has set up and then once per
// wake of the render event; repaint requests made before it waits again
// coalesce into one frame. Without an open iAP session every painted frame is
// cleared to transparent black before the swap.
#pragma once

#include <stdint.h>
#include <worldmap/worldmap.h>

#include "platform/bs/bs.h"
#include "platform/nit/nit.h"

#ifdef __cplusplus
extern "C" {
#endif

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct wl_compositor;
struct wl_shell;
struct wl_surface;
struct wl_shell_surface;
struct wl_shell_surface_listener;
struct wl_egl_window;
struct simple_client;
struct simple_window;

// Render event bits (g_egl_evt).
enum {
  WD_EVT_REPAINT = 0x1,       // paint and swap one frame
  WD_EVT_QUIT = 0x2,          // leave the render loop
  WD_EVT_RENDER_ENDED = 0x4,  // set by the render thread whenever it returns
};

// The window record. The EGL handles are EGLContext / EGLSurface.
struct window {
  void* egl_context;
  struct wl_surface* surface;
  struct wl_shell_surface* shell_surface;
  struct wl_egl_window* egl_window;
  void* egl_surface;
};

// The main widget's repaint callback: sets WD_EVT_REPAINT.
int egl_refresh(void* user, void* arg);
int egl_swap(struct window* w);
// Map-matching callback registered with the positioning library, once for
// each view controller (user).
int nit_matchnotify(void* user, NIT_MatchResult_t* result);
// The render thread.
int wl_egl_proc(void* arg);

// Wayland listeners.
void registry_add_object(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
void registry_remove_object(void* data, struct wl_registry* registry, uint32_t name);
void shell_surface_ping(void* data, struct wl_shell_surface* shell_surface, uint32_t serial);
void shell_surface_configure(void* data, struct wl_shell_surface* shell_surface, uint32_t edges, int32_t width,
                             int32_t height);
void shell_surface_popup_done(void* data, struct wl_shell_surface* shell_surface);
extern const struct wl_registry_listener registry_listener;
extern const struct wl_shell_surface_listener shell_surface_listener;

// Engine globals (zero at load, made by wd_init).
extern BS_HANDLE g_egl_evt;
extern BS_HANDLE g_egl_thr;
extern int g_iap_has_connected;  // read and written atomically
extern struct wl_display* display;
extern struct wl_compositor* compositor;
extern struct wl_shell* shell;
extern struct simple_client* simple_shell;
extern struct simple_window* simple_window;
extern void* egl_display;  // EGLDisplay
extern struct window g_window;

#ifdef __cplusplus
}

class tevraWrapper;
class CDataProvider;
class CacheCharge;
class WdTimeLine;

extern "C" {
extern tevraWrapper* g_tevraWrapper[2];
extern CDataProvider* g_map_dataprovider;
extern CacheCharge* g_cache_charge;
extern WdTimeLine* g_tevra_animate;
}
#endif
