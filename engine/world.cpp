// Engine lifecycle and render host.
//
// Start-up builds the engine's objects in a fixed order and then the Wayland
// window; every step that can fail is checked, and a failure unwinds what was
// made (in reverse), so that nothing runs and no window is left open and
// wd_init may be called again. Shutdown waits for the render thread only
// when one was started.
//
// Both go through the call gate (engine/call_gate.h): one start-up or
// shutdown at a time, and the shutdown frees nothing until every exported
// call that reached the objects has left; calls arriving from then on are
// refused.
#include "engine/world.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

// The generated protocol header first: it names `struct simple_window`,
// which world.h also declares as a variable.
#include "simple-client-client-protocol.h"

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include "data/cache_charge.h"
#include "data/cachecourse.h"
#include "data/data_provider.h"
#include "data/assistinfo.h"
#include "engine/call_gate.h"
#include <worldmap/worldmap.h>
#include "engine/tevra_wrapper.h"
#include "engine/wd_timeline.h"
#include "engine/world_test_control.h"
#include <worldmap/pgl.h>
#include "render/utils_atlas.h"
#include "themes/wd_font_provider.h"
#include "ground/wd_stance.h"
#include "themes/wd_theme.h"

extern "C" {

tevraWrapper* g_tevraWrapper[2];
CDataProvider* g_map_dataprovider;
CacheCharge* g_cache_charge;
WdTimeLine* g_tevra_animate;
BS_HANDLE g_egl_evt;
BS_HANDLE g_egl_thr;
int g_iap_has_connected;
struct wl_display* display;
struct wl_compositor* compositor;
struct wl_shell* shell;
struct simple_client* simple_shell;
struct simple_window* simple_window;
void* egl_display;
struct window g_window;

const struct wl_registry_listener registry_listener = {registry_add_object, registry_remove_object};
const struct wl_shell_surface_listener shell_surface_listener = {shell_surface_ping, shell_surface_configure,
                                                                 shell_surface_popup_done};

}  // extern "C"

namespace {

// The provider worker's repaint request after a cache drop or a link switch.
void repaint_main_widget() { wd_mapwrapper_refresh(WD_FRAME_PROVIDER_MAIN); }

constexpr int kWindowSize = 960;
constexpr const char* kAppId = "app-Varlo-Link";
constexpr uint16_t kRenderThreadValue = 3;
// The render thread reports its start with this line number.
constexpr int kRenderTraceLine = 1385;

// What the start-up has made, so that a failed start-up and the shutdown
// undo exactly that. Touched only by the thread that owns the start-up or
// the shutdown at the gate.
struct Made {
  bool engine = false;   // the object part of the start-up ran
  bool pgl = false;
  bool assist = false;
  bool course = false;
  bool stance = false;
  bool atlases = false;
  bool nit = false;
  bool wayland = false;  // a display connection exists (released only on failure)
  bool egl = false;      // eglInitialize succeeded
  bool render_thread = false;
};

Made g_made;
int g_fail_main_gl_init = 0;
bool g_said_no_msaa = false;

void (*g_swap_hook)(void) = nullptr;  // test knob: told as each swap begins
int g_config_samples = 4;  // the window's multisampling; a test knob may raise it

const EGLint kConfigAttribsNoSamples[] = {EGL_RED_SIZE,  5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5,
                                          EGL_ALPHA_SIZE, 0, EGL_NONE};

int iap_connected() { return __atomic_load_n(&g_iap_has_connected, __ATOMIC_ACQUIRE); }

void set_iap_connected(int v) { __atomic_store_n(&g_iap_has_connected, v, __ATOMIC_RELEASE); }

void set_event(uint32_t bits) {
  if (!g_egl_evt) return;
  uint32_t scratch = 0;
  bs_bitevent_set(0, &scratch, g_egl_evt, bits);
}

// Chooses the window's configuration; without a 4-sample match it retries
// without multisampling and says so once per process.
bool choose_config(EGLDisplay dpy, EGLConfig* config) {
  const EGLint attribs[] = {EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 6, EGL_BLUE_SIZE, 5, EGL_ALPHA_SIZE, 0,
                            EGL_SAMPLES,  g_config_samples, EGL_NONE};
  EGLint count = 0;
  if (eglChooseConfig(dpy, attribs, config, 1, &count) && count > 0) return true;
  count = 0;
  if (eglChooseConfig(dpy, kConfigAttribsNoSamples, config, 1, &count) && count > 0) {
    if (!g_said_no_msaa) {
      fprintf(stderr, "worldmap: no EGL configuration with %d samples; using one without multisampling\n",
              g_config_samples);
      g_said_no_msaa = true;
    }
    return true;
  }
  return false;
}

// ---- window ------------------------------------------------------------------

// Releases whatever part of a window record exists (only after a failed
// start-up, or by the self-contained render thread).
void destroy_window(struct window* w, struct simple_window** win) {
  EGLDisplay dpy = static_cast<EGLDisplay>(egl_display);
  if (w->egl_surface) {
    eglDestroySurface(dpy, static_cast<EGLSurface>(w->egl_surface));
    w->egl_surface = nullptr;
  }
  if (w->egl_window) {
    wl_egl_window_destroy(w->egl_window);
    w->egl_window = nullptr;
  }
  if (w->egl_context) {
    eglDestroyContext(dpy, static_cast<EGLContext>(w->egl_context));
    w->egl_context = nullptr;
  }
  if (win && *win) {
    simple_window_destroy(*win);
    *win = nullptr;
  }
  if (w->shell_surface) {
    wl_shell_surface_destroy(w->shell_surface);
    w->shell_surface = nullptr;
  }
  if (w->surface) {
    wl_surface_destroy(w->surface);
    w->surface = nullptr;
  }
}

// Releases the connection and the bound globals.
void disconnect() {
  if (g_made.egl) {
    eglTerminate(static_cast<EGLDisplay>(egl_display));
    g_made.egl = false;
  }
  egl_display = nullptr;
  if (simple_shell) {
    simple_client_destroy(simple_shell);
    simple_shell = nullptr;
  }
  if (shell) {
    wl_shell_destroy(shell);
    shell = nullptr;
  }
  if (compositor) {
    wl_compositor_destroy(compositor);
    compositor = nullptr;
  }
  if (display) {
    wl_display_disconnect(display);
    display = nullptr;
  }
  g_made.wayland = false;
}

// Connects, binds the three globals and initialises EGL.
bool connect_display() {
  display = wl_display_connect(nullptr);
  if (!display) {
    fprintf(stderr, "worldmap: cannot connect to the Wayland compositor\n");
    return false;
  }
  g_made.wayland = true;
  struct wl_registry* registry = wl_display_get_registry(display);
  if (!registry) return false;
  wl_registry_add_listener(registry, &registry_listener, nullptr);
  int rt = wl_display_roundtrip(display);
  // The globals hold what they bound; the registry itself is not needed.
  wl_registry_destroy(registry);
  if (rt < 0) {
    fprintf(stderr, "worldmap: the Wayland connection failed during start-up\n");
    return false;
  }
  if (!compositor || !shell || !simple_shell) {
    fprintf(stderr, "worldmap: the compositor lacks %s\n",
            !compositor ? "wl_compositor" : !shell ? "wl_shell" : "simple_client");
    return false;
  }
  egl_display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
  if (egl_display == EGL_NO_DISPLAY) {
    egl_display = nullptr;
    fprintf(stderr, "worldmap: no EGL display for the Wayland connection\n");
    return false;
  }
  if (!eglInitialize(static_cast<EGLDisplay>(egl_display), nullptr, nullptr)) {
    fprintf(stderr, "worldmap: eglInitialize failed (0x%x)\n", static_cast<unsigned>(eglGetError()));
    return false;
  }
  g_made.egl = true;
  return true;
}

// Surface, shell surface, window object, context and EGL window surface;
// the shell surface listener gets the record.
bool create_window(struct window* w, struct simple_window** win) {
  EGLDisplay dpy = static_cast<EGLDisplay>(egl_display);
  w->surface = wl_compositor_create_surface(compositor);
  if (!w->surface) return false;
  w->shell_surface = wl_shell_get_shell_surface(shell, w->surface);
  if (!w->shell_surface) return false;
  wl_shell_surface_add_listener(w->shell_surface, &shell_surface_listener, w);
  *win = simple_client_create_window(simple_shell, w->surface, kAppId);
  if (!*win) return false;
  wl_shell_surface_set_toplevel(w->shell_surface);
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return false;
  EGLConfig config = nullptr;
  if (!choose_config(dpy, &config)) {
    fprintf(stderr, "worldmap: no EGL configuration for the window\n");
    return false;
  }
  w->egl_context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr);
  if (w->egl_context == EGL_NO_CONTEXT) {
    w->egl_context = nullptr;
    fprintf(stderr, "worldmap: eglCreateContext failed (0x%x)\n", static_cast<unsigned>(eglGetError()));
    return false;
  }
  w->egl_window = wl_egl_window_create(w->surface, kWindowSize, kWindowSize);
  if (!w->egl_window) return false;
  w->egl_surface = eglCreateWindowSurface(dpy, config, reinterpret_cast<EGLNativeWindowType>(w->egl_window), nullptr);
  if (w->egl_surface == EGL_NO_SURFACE) {
    w->egl_surface = nullptr;
    fprintf(stderr, "worldmap: eglCreateWindowSurface failed (0x%x)\n", static_cast<unsigned>(eglGetError()));
    return false;
  }
  return true;
}

// ---- object part ----------------------------------------------------------------

// Undoes the object part of the start-up, in the shutdown's order; each step
// only for what exists.
void release_objects() {
  if (g_tevra_animate) {
    delete g_tevra_animate;
    g_tevra_animate = nullptr;
  }
  if (g_made.nit) {
    for (tevraWrapper* t : g_tevraWrapper)
      if (t) NIT_PlugOutMatchInfo(t, nit_matchnotify);
    g_made.nit = false;
  }
  if (g_made.render_thread) {
    set_event(WD_EVT_QUIT);
    uint32_t bits = 0;
    bs_bitevent_wait(6, &bits, g_egl_evt, WD_EVT_RENDER_ENDED, -1);
  }
  if (g_map_dataprovider) g_map_dataprovider->stop();
  for (tevraWrapper*& t : g_tevraWrapper) {
    delete t;
    t = nullptr;
  }
  delete g_map_dataprovider;
  g_map_dataprovider = nullptr;
  delete g_cache_charge;
  g_cache_charge = nullptr;
  if (g_made.stance) wd_stance_uninit();
  if (g_made.pgl) pglUninit();
  if (g_made.atlases) {
    utils_common_font_uninit();
    utils_poi_icon_graph_uninit();
    utils_roadno_font_uninit();
  }
  if (g_made.assist) wd_assistinfo_uninit();
  if (g_made.atlases) {
    utils_sky_bmp_graph_uninit();
    utils_building_uninit();
    utils_distance_font_uninit();
  }
  if (g_made.course) wd_cache_cus_uninit();
  g_made.pgl = g_made.assist = g_made.course = g_made.stance = g_made.atlases = false;
  // Join the render thread before its event goes: it may still be inside the
  // set of its ended bit when the wait above returns.
  if (g_made.render_thread) {
    bs_thread_destroy(g_egl_thr);
    g_egl_thr = 0;
    g_made.render_thread = false;
  }
  if (g_egl_evt) {
    bs_bitevent_destory(g_egl_evt);
    g_egl_evt = 0;
  }
  g_made.engine = false;
}

// The engine's objects, in start-up order. False when the charging-pile cache,
// a view controller or the render event could not be made.
bool make_objects(void* minor) {
  g_made.engine = true;
  pglInit();
  g_made.pgl = true;
  wd_assistinfo_init();
  g_made.assist = true;
  wd_cache_cus_init();
  g_made.course = true;
  dp_set_main_repaint(repaint_main_widget);
  g_map_dataprovider = new (std::nothrow) CDataProvider;
  if (g_map_dataprovider) g_map_dataprovider->start();
  if (bs_bitevent_create("", &g_egl_evt) != 0) {
    g_egl_evt = 0;
    return false;
  }
  g_cache_charge = new (std::nothrow) CacheCharge;
  if (!g_cache_charge) return false;
  wd_stance_init();
  g_made.stance = true;
  g_tevraWrapper[0] = new (std::nothrow) tevraWrapper;
  g_tevra_animate = new (std::nothrow) WdTimeLine(1000, nullptr);
  if (!g_tevraWrapper[0]) return false;
  if (minor) {
    g_tevraWrapper[1] = new (std::nothrow) tevraWrapper;
    if (!g_tevraWrapper[1]) return false;
  }
  world_map::wd_theme::lock_theme();
  world_map::wd_font_provider::unlock_font_theme();
  g_made.atlases = true;
  utils_building_init();
  utils_common_font_init();
  utils_distance_font_init();
  utils_poi_icon_graph_init();
  utils_roadno_font_init();
  utils_sky_bmp_graph_init();
  // Both views take the car position: the minor map shows and follows the
  // car as the main one does.
  for (tevraWrapper* t : g_tevraWrapper)
    if (t) NIT_PlugInMatchInfo(t, nit_matchnotify);
  g_made.nit = true;
  world_map::wd_font_provider::unlock_font_theme();
  world_map::wd_theme::unlock_theme();
  return true;
}

}  // namespace

extern "C" {

int wd_init(void* minor, ...) {
  if (!wd_gate_begin_start()) return -1;  // running, or another start-up or shutdown
  if (!make_objects(minor)) {
    release_objects();
    wd_gate_started(false);
    return -1;
  }
  if (!connect_display() || !create_window(&g_window, &simple_window)) {
    release_objects();
    destroy_window(&g_window, &simple_window);
    disconnect();
    wd_gate_started(false);
    return -1;
  }
  // Open before the render thread starts: its first calls set up the main
  // widget through the exported functions.
  wd_gate_started(true);
  bs_thread_rec rec;
  rec.entry = wl_egl_proc;
  rec.stack_size = 0;
  rec.value = kRenderThreadValue;
  rec.arg = nullptr;
  if (bs_thread_create(&rec, &g_egl_thr) != 0 || g_egl_thr == 0 || g_egl_thr == -1) {
    g_egl_thr = 0;
    // A shutdown from another thread may have taken the engine down since
    // the gate opened; then it is gone already.
    if (wd_gate_begin_stop()) {
      release_objects();
      destroy_window(&g_window, &simple_window);
      disconnect();
      wd_gate_stopped();
    }
    return -1;
  }
  g_made.render_thread = true;
  return 0;
}

int wd_uninit(void) {
  // From inside a call (a host callback): the call that runs it would come
  // back to freed objects, and the wait for it would never end.
  if (wd_gate_inside_call()) {
    fprintf(stderr, "worldmap: wd_uninit called from inside an engine call (a callback); refused\n");
    return -1;
  }
  if (!wd_gate_begin_stop()) return 0;  // not running: nothing to take down
  release_objects();
  wd_gate_stopped();
  return 0;
}

int wd_opengl_init(int widget) {
  wd_call_scope call;
  if (!call) return -1;
  if (widget < 0 || widget > 1 || !g_tevraWrapper[widget]) return -1;
  if (widget == 0 && __atomic_load_n(&g_fail_main_gl_init, __ATOMIC_ACQUIRE)) return -1;
  return g_tevraWrapper[widget]->init();
}

int wd_start(void) { return 0; }

int wd_stop(void) { return 0; }

int wd_set_pelto_path(const char* path) {
  utils_set_pelto_path(path);
  return 0;
}

// The flag may be set at any time; the repaint goes only to a running
// engine (the render event is freed by the shutdown).
int wd_iap_session_open(void) {
  set_iap_connected(1);
  wd_call_scope call;
  if (call) egl_refresh(nullptr, nullptr);
  return 0;
}

int wd_iap_session_close(void) {
  set_iap_connected(0);
  wd_call_scope call;
  if (call) egl_refresh(nullptr, nullptr);
  return 0;
}

int egl_refresh(void*, void*) {
  set_event(WD_EVT_REPAINT);
  return 0;
}

int egl_swap(struct window* w) {
  if (!w) return EGL_FALSE;
  if (void (*hook)(void) = __atomic_load_n(&g_swap_hook, __ATOMIC_ACQUIRE)) hook();
  return eglSwapBuffers(static_cast<EGLDisplay>(egl_display), static_cast<EGLSurface>(w->egl_surface));
}

int nit_matchnotify(void* user, NIT_MatchResult_t* result) {
  if (!user) return 0;
  return static_cast<tevraWrapper*>(user)->update_gps(result);
}

int wl_egl_proc(void*) {
  EGLDisplay dpy = static_cast<EGLDisplay>(egl_display);
  EGLSurface surf = static_cast<EGLSurface>(g_window.egl_surface);
  bool current = eglMakeCurrent(dpy, surf, surf, static_cast<EGLContext>(g_window.egl_context));
  if (!current) fprintf(stderr, "worldmap: eglMakeCurrent failed (0x%x)\n", static_cast<unsigned>(eglGetError()));
  printf("%s:%d\n", __FILE__, kRenderTraceLine);
  fflush(stdout);
  NotifyParam_t repaint = {egl_refresh, nullptr};
  wd_mapwrapper_set_widget_update_notify(WD_FRAME_PROVIDER_MAIN, &repaint);
  // Without a current context GL cannot be set up either.
  if (!current || wd_opengl_init(0) != 0) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    set_event(WD_EVT_RENDER_ENDED);
    return -1;
  }
  Rect_t geometry = {0, 0, kWindowSize, kWindowSize};
  wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MAIN, &geometry);
  for (;;) {
    wl_display_dispatch_pending(display);
    wl_display_flush(display);
    wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MAIN);
    if (!iap_connected()) {
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    egl_swap(&g_window);
    uint32_t bits = 0;
    bs_bitevent_wait(6, &bits, g_egl_evt, WD_EVT_REPAINT | WD_EVT_QUIT, -1);
    if (bits & WD_EVT_QUIT) break;
  }
  // Leave the context free: the objects outlive this thread.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  set_event(WD_EVT_RENDER_ENDED);
  return 0;
}

void registry_add_object(void*, struct wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version) {
  // Version 1 of each: libwayland refuses version 0 and drops the client.
  if (!strcmp(interface, "wl_compositor")) {
    compositor = static_cast<struct wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (!strcmp(interface, "wl_shell")) {
    shell = static_cast<struct wl_shell*>(wl_registry_bind(registry, name, &wl_shell_interface, 1));
  } else if (!strcmp(interface, "simple_client") && version >= 1) {
    simple_shell = static_cast<struct simple_client*>(wl_registry_bind(registry, name, &simple_client_interface, 1));
    printf("interface is simple_client %p!!!!!!!!!!!!!!\n", static_cast<void*>(simple_shell));
  }
}

void registry_remove_object(void*, struct wl_registry*, uint32_t) {}

void shell_surface_ping(void*, struct wl_shell_surface* shell_surface, uint32_t serial) {
  wl_shell_surface_pong(shell_surface, serial);
}

void shell_surface_configure(void* data, struct wl_shell_surface*, uint32_t, int32_t width, int32_t height) {
  auto* w = static_cast<struct window*>(data);
  // A size of 0 leaves the choice to the client: keep the current one.
  if (!w || !w->egl_window || width <= 0 || height <= 0) return;
  wl_egl_window_resize(w->egl_window, width, height, 0, 0);
}

void shell_surface_popup_done(void*, struct wl_shell_surface*) {}

void setNaviPositon(struct window* w, int x, int y) {
  if (simple_window) simple_window_set_position(simple_window, x, y);
  if (w && w->surface) wl_surface_commit(w->surface);
}

int db_request_ready(void* user) {
  wd_call_scope call;
  if (!call || !user) return 0;
  // Only a view controller of the engine's: a stale pointer is not one.
  for (tevraWrapper* t : g_tevraWrapper)
    if (t == user) t->mesh_db_ready();
  return 0;
}

int egl_proc(void*) {
  printf("%s:%d\n", __FILE__, 1471);
  if (!g_egl_evt || !connect_display()) {
    disconnect();
    set_event(WD_EVT_RENDER_ENDED);
    return -1;
  }
  printf("%s:%d\n", __FILE__, 1480);
  struct window w;
  memset(&w, 0, sizeof w);
  struct simple_window* win = nullptr;
  EGLDisplay dpy = static_cast<EGLDisplay>(egl_display);
  bool ok = create_window(&w, &win);
  printf("%s:%d\n", __FILE__, 1484);
  ok = ok && eglMakeCurrent(dpy, static_cast<EGLSurface>(w.egl_surface), static_cast<EGLSurface>(w.egl_surface),
                            static_cast<EGLContext>(w.egl_context));
  int result = -1;
  if (ok) {
    wl_display_dispatch_pending(display);
    NotifyParam_t repaint = {egl_refresh, nullptr};
    wd_mapwrapper_set_widget_update_notify(WD_FRAME_PROVIDER_MAIN, &repaint);
    if (wd_opengl_init(0) == 0) {
      Rect_t geometry = {0, 0, kWindowSize, kWindowSize};
      wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MAIN, &geometry);
      for (;;) {
        wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MAIN);
        if (!iap_connected()) {
          glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
          glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        egl_swap(&w);
        wl_display_dispatch_pending(display);
        uint32_t bits = 0;
        bs_bitevent_wait(6, &bits, g_egl_evt, WD_EVT_REPAINT | WD_EVT_QUIT, -1);
        if (bits & WD_EVT_QUIT) break;
      }
      result = 0;
    }
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  destroy_window(&w, &win);
  disconnect();
  set_event(WD_EVT_RENDER_ENDED);
  return result;
}

void wd_test_set_window_samples(int samples) { g_config_samples = samples; }

void wd_test_set_swap_hook(void (*hook)(void)) { __atomic_store_n(&g_swap_hook, hook, __ATOMIC_RELEASE); }

void wd_test_fail_main_gl_init(int fail) { __atomic_store_n(&g_fail_main_gl_init, fail ? 1 : 0, __ATOMIC_RELEASE); }

}  // extern "C"
