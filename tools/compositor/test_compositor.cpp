// Test compositor: libwayland-server with the globals a Mesa EGL client and
// the engine's window need, recording what the client commits.
#include "tools/compositor/test_compositor.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <png.h>
#include <wayland-server-protocol.h>
#include <wayland-server.h>

#include "simple-client-server-protocol.h"

namespace wm_tools {

// Coordinates outside the frame give 0 instead of reading past pixels, which is stored row by row
// without padding.
uint32_t Frame::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// Only ARGB8888 carries alpha. For the other formats write_png ignores the top byte of a pixel and
// writes it opaque.
bool Frame::has_alpha() const { return format == WL_SHM_FORMAT_ARGB8888; }

namespace {

// record() drops the oldest frame beyond this number, so frame() cannot find a seq that lies eight
// or more commits back.
constexpr size_t kKeptFrames = 8;

struct Surface;

// Linked both ways with its Surface. Whichever goes first clears the other's pointer, because a
// client's resources may be destroyed in either order.
struct ShellSurface {
  wl_resource* res = nullptr;
  Surface* surface = nullptr;
};

struct Surface {
  wl_resource* res = nullptr;
  wl_resource* pending_buffer = nullptr;
  // Linked into the destroy signal of pending_buffer exactly while that pointer is set, so a
  // buffer destroyed before the commit leaves no dangling pointer.
  wl_listener buffer_destroy{};
  std::vector<wl_resource*> pending_callbacks;  // asked with frame, not yet committed
  std::string app_id;
  ShellSurface* shell = nullptr;
};

// Cut to the 32 bits that the callback event carries, so it wraps after about 49.7 days; clients
// should use differences only.
uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// One thread runs the Wayland event loop and owns the surface lists, since libwayland objects are
// not made for use from several threads. Other threads read results under m, or pass work in
// through call().
struct TestCompositor::Impl {
  // Fixed after start.
  CompositorOptions options;
  wl_display* display = nullptr;
  wl_event_loop* loop = nullptr;
  wl_event_source* wake_source = nullptr;
  int wake_fd = -1;
  std::thread thread;

  // Compositor thread only.
  std::vector<Surface*> surfaces;
  std::vector<ShellSurface*> shells;
  std::vector<wl_resource*> held;  // committed callbacks kept while holding
  bool holding = false;
  wl_listener client_destroy{};

  // Guarded by m.
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::deque<Frame> frames;
  CompositorStats st;
  bool quit = false;
  std::chrono::steady_clock::time_point last_frame_time = std::chrono::steady_clock::now();

  // A second shutdown after stop() does nothing harmful, as each step checks or clears its own
  // handle.
  ~Impl() { shutdown(); }

  // On failure the parts already made stay in the members, and shutdown() releases them. The
  // options leave out single globals, so a client can be run against a compositor that lacks them.
  bool create() {
    display = wl_display_create();
    if (!display) return false;
    loop = wl_display_get_event_loop(display);
    if (options.shm) {
      if (wl_display_init_shm(display) != 0) return false;
      // wl_display_init_shm already offers ARGB8888 and XRGB8888; only the 16-bit format has to be
      // added.
      wl_display_add_shm_format(display, WL_SHM_FORMAT_RGB565);
    }
    if (options.compositor && !wl_global_create(display, &wl_compositor_interface, 4, this, &Impl::bind_compositor))
      return false;
    if (options.shell && !wl_global_create(display, &wl_shell_interface, 1, this, &Impl::bind_shell)) return false;
    if (options.simple_client &&
        !wl_global_create(display, &simple_client_interface, 1, this, &Impl::bind_simple_client))
      return false;
    // Non-blocking, so on_wake cannot hang on an empty counter. Several writes may merge into one
    // wake, which loses nothing because run_tasks empties the whole queue.
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) return false;
    wake_source = wl_event_loop_add_fd(loop, wake_fd, WL_EVENT_READABLE, &Impl::on_wake, this);
    return wake_source != nullptr;
  }

  void start_thread() {
    thread = std::thread([this] { run(); });
  }

  void run() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lk(m);
        if (quit) break;
      }
      // The 100 ms limit lets the loop look at quit even if no event or wake arrives.
      wl_event_loop_dispatch(loop, 100);
      run_tasks();
      // Events sent by handlers and tasks only sit in the client buffers until this flush. Without
      // it a done or ping event could stay there while the client waits for it.
      wl_display_flush_clients(display);
    }
  }

  // Joins the thread first, so that everything after runs without a rival on the Wayland objects.
  // It must therefore not be called from the compositor thread itself. quit stays set, and later
  // call()s fail at once.
  void shutdown() {
    {
      std::lock_guard<std::mutex> lk(m);
      quit = true;
    }
    wake();
    if (thread.joinable()) thread.join();
    if (display) {
      // Runs the destroy handlers of all client resources, which still use the surface and shell
      // lists of this object.
      wl_display_destroy_clients(display);
      std::vector<wl_resource*> rest;
      // callback_destroyed erases from held, so the loop walks a swapped-out copy.
      rest.swap(held);
      for (wl_resource* cb : rest) wl_resource_destroy(cb);
      // The source goes before the display, which owns the event loop, and the descriptor is
      // closed only once nothing watches it.
      if (wake_source) wl_event_source_remove(wake_source);
      wake_source = nullptr;
      wl_display_destroy(display);
      display = nullptr;
    }
    if (wake_fd >= 0) close(wake_fd);
    wake_fd = -1;
  }

  void wake() {
    if (wake_fd < 0) return;
    uint64_t one = 1;
    ssize_t r = write(wake_fd, &one, sizeof one);
    (void)r;
  }

  static int on_wake(int fd, uint32_t, void* data) {
    uint64_t v;
    ssize_t r = read(fd, &v, sizeof v);
    (void)r;
    static_cast<Impl*>(data)->run_tasks();
    return 0;
  }

  // Called both from on_wake and from each round of run(). The lock is dropped before a task runs,
  // because the tasks queued by call() take m themselves.
  void run_tasks() {
    for (;;) {
      std::function<void()> t;
      {
        std::lock_guard<std::mutex> lk(m);
        if (tasks.empty()) return;
        t = std::move(tasks.front());
        tasks.pop_front();
      }
      t();
    }
  }

  // Runs fn on the compositor thread and waits for it (at most 2 s).
  bool call(std::function<void()> fn) {
    // Shared with the queued task, which may still run after the caller has given up waiting. A
    // false result after the 2 s therefore does not mean that fn will never run.
    auto done = std::make_shared<bool>(false);
    {
      std::lock_guard<std::mutex> lk(m);
      // Refuses before start_thread and after shutdown, when nobody would run the task. Calling
      // from the compositor thread would wait out the full time, since only that thread empties
      // the queue.
      if (quit || !thread.joinable()) return false;
      tasks.push_back([this, fn, done] {
        fn();
        std::lock_guard<std::mutex> lk2(m);
        *done = true;
        // The condition variable is shared with the frame and pong waiters, so all are woken and
        // each checks its own condition.
        cv.notify_all();
      });
    }
    wake();
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(2), [&] { return *done; });
  }

  // ---- clients ----------------------------------------------------------

  void client_added(wl_client* client) {
    std::lock_guard<std::mutex> lk(m);
    ++st.clients;
    (void)client;
  }

  // ---- wl_compositor --------------------------------------------------------

  static Impl* self(wl_resource* r) { return static_cast<Impl*>(wl_resource_get_user_data(r)); }

  // version is what the client asked for; libwayland refuses one above the advertised 4. The stats
  // keep the version of the latest bind.
  static void bind_compositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* impl = static_cast<Impl*>(data);
    wl_resource* r = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct wl_compositor_interface iface = {&Impl::create_surface, &Impl::create_region};
    wl_resource_set_implementation(r, &iface, impl, nullptr);
    std::lock_guard<std::mutex> lk(impl->m);
    impl->st.compositor_version = version;
  }

  static void create_region(wl_client* client, wl_resource* res, uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_region_interface, wl_resource_get_version(res), id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    // Static because libwayland keeps the pointer, not a copy, for the life of the resource. Each
    // call fills in the same functions again. Regions are accepted and ignored, and they carry no
    // user data, so self() must not be used on them.
    static struct wl_region_interface iface;
    iface.destroy = [](wl_client*, wl_resource* rr) { wl_resource_destroy(rr); };
    iface.add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {};
    iface.subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {};
    wl_resource_set_implementation(r, &iface, nullptr, nullptr);
  }

  // The Surface is owned by the surfaces list and freed in surface_destroyed. Its resource takes
  // over the version of the client's wl_compositor.
  static void create_surface(wl_client* client, wl_resource* res, uint32_t id) {
    Impl* impl = self(res);
    wl_resource* r = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(res), id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    auto* s = new Surface;
    s->res = r;
    s->buffer_destroy.notify = &Impl::pending_buffer_gone;
    impl->surfaces.push_back(s);
    // Covers the requests up to version 4. As the global is offered at 4, a request from a later
    // version stays null here and cannot be sent.
    static struct wl_surface_interface iface;
    iface.destroy = [](wl_client*, wl_resource* rr) { wl_resource_destroy(rr); };
    iface.attach = &Impl::surface_attach;
    iface.damage = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {};
    iface.frame = &Impl::surface_frame;
    iface.set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {};
    iface.set_input_region = [](wl_client*, wl_resource*, wl_resource*) {};
    iface.commit = &Impl::surface_commit;
    iface.set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {};
    iface.set_buffer_scale = [](wl_client*, wl_resource*, int32_t) {};
    iface.damage_buffer = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {};
    wl_resource_set_implementation(r, &iface, impl, &Impl::surface_destroyed);
  }

  // The user data of a surface resource is the Impl, so the Surface is searched by its resource.
  // Null means it is not in the list, and callers must check.
  Surface* find_surface(wl_resource* r) {
    for (Surface* s : surfaces)
      if (s->res == r) return s;
    return nullptr;
  }

  static void pending_buffer_gone(wl_listener* l, void*) {
    // The macro uses s only for its type and steps back from the listener to the Surface that
    // contains it.
    Surface* s = wl_container_of(l, s, buffer_destroy);
    wl_list_remove(&s->buffer_destroy.link);
    wl_list_init(&s->buffer_destroy.link);
    s->pending_buffer = nullptr;
  }

  // A list node can be in one list only, so the listener leaves the old buffer before it joins the
  // new one. A null buffer just detaches.
  static void set_pending_buffer(Surface* s, wl_resource* buffer) {
    if (s->pending_buffer) {
      wl_list_remove(&s->buffer_destroy.link);
      wl_list_init(&s->buffer_destroy.link);
    }
    s->pending_buffer = buffer;
    if (buffer) wl_resource_add_destroy_listener(buffer, &s->buffer_destroy);
  }

  // Runs for the client's destroy request and for a disconnect alike. The buffer listener is
  // unlinked before the Surface is freed, or the buffer's signal would later reach freed memory.
  static void surface_destroyed(wl_resource* r) {
    Impl* impl = self(r);
    Surface* s = impl->find_surface(r);
    if (!s) return;
    set_pending_buffer(s, nullptr);
    std::vector<wl_resource*> cbs;
    // Destroying a callback calls callback_destroyed, which erases from this same vector, so the
    // loop uses a copy.
    cbs.swap(s->pending_callbacks);
    for (wl_resource* cb : cbs) wl_resource_destroy(cb);
    if (s->shell) s->shell->surface = nullptr;
    impl->surfaces.erase(std::find(impl->surfaces.begin(), impl->surfaces.end(), s));
    delete s;
  }

  // Only remembers the buffer; nothing is recorded until the commit. Attaching null and committing
  // records no frame.
  static void surface_attach(wl_client*, wl_resource* res, wl_resource* buffer, int32_t, int32_t) {
    Surface* s = self(res)->find_surface(res);
    if (s) set_pending_buffer(s, buffer);
  }

  // Keeps the lists free of dead callbacks, for instance when a client disconnects while its
  // callbacks are held. During send_done the lists were already emptied, so nothing is found.
  static void callback_destroyed(wl_resource* cb) {
    Impl* impl = self(cb);
    for (Surface* s : impl->surfaces) {
      auto it = std::find(s->pending_callbacks.begin(), s->pending_callbacks.end(), cb);
      if (it != s->pending_callbacks.end()) s->pending_callbacks.erase(it);
    }
    auto it = std::find(impl->held.begin(), impl->held.end(), cb);
    if (it != impl->held.end()) impl->held.erase(it);
    impl->update_held_count();
  }

  static void surface_frame(wl_client* client, wl_resource* res, uint32_t id) {
    Impl* impl = self(res);
    Surface* s = impl->find_surface(res);
    wl_resource* cb = wl_resource_create(client, &wl_callback_interface, 1, id);
    if (!cb) {
      wl_client_post_no_memory(client);
      return;
    }
    // No request table is given, as wl_callback has no requests. The callback then waits in the
    // surface until its next commit.
    wl_resource_set_implementation(cb, nullptr, impl, &Impl::callback_destroyed);
    if (s) s->pending_callbacks.push_back(cb);
  }

  void update_held_count() {
    std::lock_guard<std::mutex> lk(m);
    st.held_callbacks = static_cast<int>(held.size());
  }

  static void send_done(std::vector<wl_resource*>& cbs) {
    std::vector<wl_resource*> list;
    // The swap comes first because each wl_resource_destroy erases from the original list. A
    // callback fires once, so it is destroyed right after its done event.
    list.swap(cbs);
    uint32_t t = now_ms();
    for (wl_resource* cb : list) {
      wl_callback_send_done(cb, t);
      wl_resource_destroy(cb);
    }
  }

  static void surface_commit(wl_client*, wl_resource* res) {
    Impl* impl = self(res);
    Surface* s = impl->find_surface(res);
    if (!s) return;
    if (s->pending_buffer) {
      wl_resource* buffer = s->pending_buffer;
      // Cleared so that a commit without a fresh attach records no second frame; its callbacks are
      // still answered.
      set_pending_buffer(s, nullptr);
      impl->record(s, buffer);
      // record() has copied the pixels by now, so the client may reuse the buffer at once.
      wl_buffer_send_release(buffer);
    }
    std::vector<wl_resource*> cbs;
    cbs.swap(s->pending_callbacks);
    // While holding, the callbacks are collected instead of answered, which stalls a client that
    // waits for one before it draws again.
    if (impl->holding) {
      impl->held.insert(impl->held.end(), cbs.begin(), cbs.end());
      impl->update_held_count();
    } else {
      send_done(cbs);
    }
  }

  // Copies a shared-memory buffer into 32-bit pixels and publishes the frame. Another kind of
  // buffer gives shm null; that commit still counts and wakes waiters, but its frame has no
  // pixels.
  void record(Surface* s, wl_resource* buffer) {
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    Frame f;
    f.app_id = s->app_id;
    if (shm) {
      f.width = wl_shm_buffer_get_width(shm);
      f.height = wl_shm_buffer_get_height(shm);
      f.format = wl_shm_buffer_get_format(shm);
      int stride = wl_shm_buffer_get_stride(shm);
      f.pixels.assign(static_cast<size_t>(f.width) * static_cast<size_t>(f.height), 0);
      // The client could shrink its memory file during the copy. Between begin and end libwayland
      // catches the resulting bus error and turns it into a protocol error for that client.
      wl_shm_buffer_begin_access(shm);
      const auto* base = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
      for (int y = 0; y < f.height; ++y) {
        // Rows start stride bytes apart, which may exceed the width's bytes, so each row is copied
        // on its own.
        const uint8_t* row = base + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint32_t* out = &f.pixels[static_cast<size_t>(y) * static_cast<size_t>(f.width)];
        if (f.format == WL_SHM_FORMAT_RGB565) {
          for (int x = 0; x < f.width; ++x) {
            uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // The top bits are repeated below to reach the full range: green 63 becomes 252 | 3 =
            // 255, and red 16 becomes 128 | 4 = 132.
            out[x] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
          }
        } else {
          // The 32-bit formats are copied unchanged, including the unused top byte of XRGB8888.
          std::memcpy(out, row, static_cast<size_t>(f.width) * 4);
        }
      }
      wl_shm_buffer_end_access(shm);
    }
    std::lock_guard<std::mutex> lk(m);
    // seq equals the frame count after this commit, so the value from frame_count() can be passed
    // to frame(). Count, picture and time change under one lock, and waiters see them together.
    f.seq = static_cast<uint64_t>(++st.frames);
    frames.push_back(std::move(f));
    while (frames.size() > kKeptFrames) frames.pop_front();
    last_frame_time = std::chrono::steady_clock::now();
    cv.notify_all();
  }

  // ---- wl_shell ------------------------------------------------------------------

  static void bind_shell(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* impl = static_cast<Impl*>(data);
    wl_resource* r = wl_resource_create(client, &wl_shell_interface, static_cast<int>(version), id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct wl_shell_interface iface = {&Impl::get_shell_surface};
    wl_resource_set_implementation(r, &iface, impl, nullptr);
    std::lock_guard<std::mutex> lk(impl->m);
    impl->st.shell_version = version;
  }

  static void get_shell_surface(wl_client* client, wl_resource* res, uint32_t id, wl_resource* surface) {
    Impl* impl = self(res);
    wl_resource* r = wl_resource_create(client, &wl_shell_surface_interface, 1, id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    auto* ss = new ShellSurface;
    ss->res = r;
    // Null when the surface is not in the list; the shell surface is then kept without a partner.
    ss->surface = impl->find_surface(surface);
    if (ss->surface) ss->surface->shell = ss;
    // send_ping and send_configure go to the last entry, the newest shell surface still alive.
    impl->shells.push_back(ss);
    static struct wl_shell_surface_interface iface;
    iface.pong = [](wl_client*, wl_resource* rr, uint32_t serial) {
      Impl* i = self(rr);
      std::lock_guard<std::mutex> lk(i->m);
      i->st.last_pong = serial;
      // The counter lets wait_pong tell a real answer to serial 0 from no answer yet.
      ++i->st.pongs;
      i->cv.notify_all();
    };
    iface.move = [](wl_client*, wl_resource*, wl_resource*, uint32_t) {};
    iface.resize = [](wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {};
    iface.set_toplevel = [](wl_client*, wl_resource* rr) {
      Impl* i = self(rr);
      std::lock_guard<std::mutex> lk(i->m);
      ++i->st.toplevels;
    };
    iface.set_transient = [](wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, uint32_t) {};
    iface.set_fullscreen = [](wl_client*, wl_resource*, uint32_t, uint32_t, wl_resource*) {};
    iface.set_popup = [](wl_client*, wl_resource*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t,
                         uint32_t) {};
    iface.set_maximized = [](wl_client*, wl_resource*, wl_resource*) {};
    iface.set_title = [](wl_client*, wl_resource*, const char*) {};
    iface.set_class = [](wl_client*, wl_resource*, const char*) {};
    wl_resource_set_implementation(r, &iface, impl, &Impl::shell_surface_destroyed);
  }

  static void shell_surface_destroyed(wl_resource* r) {
    Impl* impl = self(r);
    for (auto it = impl->shells.begin(); it != impl->shells.end(); ++it) {
      if ((*it)->res == r) {
        // Stops the Surface from later writing through a pointer to the freed shell surface.
        if ((*it)->surface) (*it)->surface->shell = nullptr;
        delete *it;
        impl->shells.erase(it);
        return;
      }
    }
  }

  // ---- simple_client ------------------------------------------------------------------

  static void bind_simple_client(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* impl = static_cast<Impl*>(data);
    wl_resource* r = wl_resource_create(client, &simple_client_interface, static_cast<int>(version), id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct simple_client_interface iface = {&Impl::create_window};
    wl_resource_set_implementation(r, &iface, impl, nullptr);
    std::lock_guard<std::mutex> lk(impl->m);
    impl->st.simple_client_version = version;
  }

  // Nothing is stored per window, so the window resource needs no destroy handler. The name goes
  // to the surface, and record() copies it into the frames committed from then on.
  static void create_window(wl_client* client, wl_resource* res, uint32_t id, wl_resource* surface,
                            const char* app_id) {
    Impl* impl = self(res);
    wl_resource* r = wl_resource_create(client, &simple_window_interface, 1, id);
    if (!r) {
      wl_client_post_no_memory(client);
      return;
    }
    static struct simple_window_interface iface;
    iface.destroy = [](wl_client*, wl_resource* rr) { wl_resource_destroy(rr); };
    iface.set_title = [](wl_client*, wl_resource*, const char*) {};
    iface.set_position = [](wl_client*, wl_resource* rr, int32_t x, int32_t y) {
      Impl* i = self(rr);
      std::lock_guard<std::mutex> lk(i->m);
      i->st.has_position = true;
      i->st.pos_x = x;
      i->st.pos_y = y;
      i->cv.notify_all();
    };
    wl_resource_set_implementation(r, &iface, impl, nullptr);
    Surface* s = impl->find_surface(surface);
    // A std::string must not be built from a null pointer, so a missing name becomes empty.
    if (s) s->app_id = app_id ? app_id : "";
    std::lock_guard<std::mutex> lk(impl->m);
    ++impl->st.windows;
    impl->st.app_id = app_id ? app_id : "";
  }
};

TestCompositor::TestCompositor(const CompositorOptions& options) : impl_(new Impl) { impl_->options = options; }

TestCompositor::~TestCompositor() { stop(); }

// Serves one client within the same process over a socket pair. The client end is passed as a
// descriptor number in WAYLAND_SOCKET, which libwayland-client reads when it connects and then
// removes, so the variable works for one connection.
bool TestCompositor::start_inprocess() {
  if (!impl_->create()) return false;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  // On success the wl_client owns sv[0]; on failure both ends are still ours to close. It is
  // created before the thread starts, while no other thread uses the display.
  wl_client* client = wl_client_create(impl_->display, sv[0]);
  if (!client) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  impl_->client_added(client);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", sv[1]);
  setenv("WAYLAND_SOCKET", buf, 1);
  impl_->start_thread();
  return true;
}

bool TestCompositor::start_socket(const std::string& path) {
  if (!impl_->create()) return false;
  if (wl_display_add_socket(impl_->display, path.c_str()) != 0) return false;
  // Started last, once the socket exists, because the thread then has the display to itself.
  impl_->start_thread();
  return true;
}

void TestCompositor::stop() {
  if (impl_) impl_->shutdown();
}

CompositorStats TestCompositor::stats() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->st;
}

int TestCompositor::frame_count() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  return impl_->st.frames;
}

// n is a total since the start, not a number of new frames: to wait for the next one, pass
// frame_count() + 1. It returns true at once if the total has been reached.
bool TestCompositor::wait_frames(int n, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(impl_->m);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return impl_->st.frames >= n; });
}

void TestCompositor::wait_quiet(int quiet_ms, int timeout_ms) const {
  using namespace std::chrono;
  auto end = steady_clock::now() + milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lk(impl_->m);
  for (;;) {
    // Worked out again after each wake, since a new frame moves it. With quiet_ms 100, a frame at
    // 0 and another at 60 move the return from 100 to 160. Before the first frame the time counts
    // from construction.
    auto quiet_until = impl_->last_frame_time + milliseconds(quiet_ms);
    auto now = steady_clock::now();
    if (now >= quiet_until || now >= end) return;
    impl_->cv.wait_until(lk, std::min(quiet_until, end));
  }
}

// Returns a copy, so the caller can read it while the compositor goes on recording; with no frame
// yet it is a default Frame.
Frame TestCompositor::last_frame() const {
  std::lock_guard<std::mutex> lk(impl_->m);
  if (impl_->frames.empty()) return Frame{};
  return impl_->frames.back();
}

bool TestCompositor::frame(uint64_t seq, Frame* out) const {
  std::lock_guard<std::mutex> lk(impl_->m);
  for (const Frame& f : impl_->frames) {
    if (f.seq == seq) {
      if (out) *out = f;
      return true;
    }
  }
  return false;
}

// True means that the ping was queued for the newest shell surface, not that it was answered;
// wait_pong waits for that.
bool TestCompositor::send_ping(uint32_t serial) {
  auto sent = std::make_shared<bool>(false);
  Impl* impl = impl_.get();
  bool ran = impl->call([impl, serial, sent] {
    if (impl->shells.empty()) return;
    wl_shell_surface_send_ping(impl->shells.back()->res, serial);
    *sent = true;
  });
  // sent is read only if the task has finished; after a timeout the task might still be writing
  // it.
  return ran && *sent;
}

// Compares with the latest pong only, so a later answer with another serial hides an earlier
// match.
bool TestCompositor::wait_pong(uint32_t serial, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(impl_->m);
  return impl_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                            [&] { return impl_->st.pongs > 0 && impl_->st.last_pong == serial; });
}

bool TestCompositor::send_configure(int width, int height) {
  auto sent = std::make_shared<bool>(false);
  Impl* impl = impl_.get();
  bool ran = impl->call([impl, width, height, sent] {
    if (impl->shells.empty()) return;
    // The 0 stands for no resize edge.
    wl_shell_surface_send_configure(impl->shells.back()->res, 0, width, height);
    *sent = true;
  });
  return ran && *sent;
}

void TestCompositor::hold_frame_callbacks(bool hold) {
  Impl* impl = impl_.get();
  impl->call([impl, hold] {
    // Holding affects later commits only. Switching it off answers all collected callbacks at
    // once, in the order they were committed.
    impl->holding = hold;
    if (!hold) {
      Impl::send_done(impl->held);
      impl->update_held_count();
    }
  });
}

bool write_png(const Frame& frame, const std::string& path) {
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.empty()) return false;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  // Built before setjmp, so after a jump the vector is still a live object and is freed by the
  // normal return.
  std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 4);
  bool alpha = frame.has_alpha();
  // libpng reports errors by longjmp; nothing here owns resources that a
  // jump would skip besides those released below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint32_t p = frame.at(x, y);
      // PNG wants the bytes in the order red, green, blue, alpha: the pixel 0xFF112233 is written
      // as 11 22 33 FF.
      row[4 * x + 0] = static_cast<uint8_t>(p >> 16);
      row[4 * x + 1] = static_cast<uint8_t>(p >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(p);
      row[4 * x + 3] = alpha ? static_cast<uint8_t>(p >> 24) : 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last buffered bytes are written here, so a full disk may show up only in this result.
  return std::fclose(fp) == 0;
}

}  // namespace wm_tools
