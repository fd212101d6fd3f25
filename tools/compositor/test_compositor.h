// A small Wayland compositor for tests and the demo: wl_compositor, wl_shm,
// wl_shell and the head unit's "simple_client" window protocol.
//
// It records every committed shm frame (pixels, size, format, the app id of
// the surface's window), releases each buffer after copying it and answers
// frame callbacks at commit (unless they are held), so a Mesa EGL client
// never starves of buffers. Ping and configure are sent on request.
//
// Threads: the compositor runs its event loop on a thread of its own; every
// public method may be called from any other thread. Requests that touch
// Wayland objects are run on the compositor thread and waited for (bounded).
//
// Use in-process: start_inprocess() makes a socketpair, hands one end to the
// server and sets WAYLAND_SOCKET to the other, so the next
// wl_display_connect(NULL) of this process connects to it.
// Use as a program: start_socket(path) listens on an absolute socket path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wm_tools {

struct Frame {
  uint64_t seq = 0;        // 1 for the first committed frame
  int width = 0;
  int height = 0;
  uint32_t format = 0;     // WL_SHM_FORMAT_*
  std::string app_id;      // of the window made for the surface ("" if none)
  std::vector<uint32_t> pixels;  // width * height words, row 0 at the top

  // The pixel word (0xAARRGGBB); 0 outside the frame.
  uint32_t at(int x, int y) const;
  // The pixel's colour with the alpha byte dropped (XRGB's X byte is junk).
  uint32_t rgb(int x, int y) const { return at(x, y) & 0x00FFFFFFu; }
  bool has_alpha() const;
};

struct CompositorStats {
  int frames = 0;            // committed frames with a buffer
  int clients = 0;           // clients connected so far
  int windows = 0;           // simple_window objects made
  int toplevels = 0;         // set_toplevel requests
  uint32_t compositor_version = 0;  // version the client bound (0 = not bound)
  uint32_t shell_version = 0;
  uint32_t simple_client_version = 0;
  std::string app_id;        // of the last window made
  bool has_position = false; // a set_position arrived
  int pos_x = 0, pos_y = 0;
  uint32_t last_pong = 0;    // serial of the last pong
  int pongs = 0;
  int held_callbacks = 0;    // frame callbacks waiting for release
};

// Which globals the compositor announces (all by default).
struct CompositorOptions {
  bool shm = true;  // without it Mesa's EGL cannot initialise
  bool compositor = true;
  bool shell = true;
  bool simple_client = true;
};

class TestCompositor {
 public:
  explicit TestCompositor(const CompositorOptions& options = CompositorOptions());
  ~TestCompositor();  // stops the thread and destroys the display
  TestCompositor(const TestCompositor&) = delete;
  TestCompositor& operator=(const TestCompositor&) = delete;

  // Starts with one pre-connected client; sets WAYLAND_SOCKET for this
  // process. Returns false when the display or the thread cannot be made.
  bool start_inprocess();
  // Starts listening on an absolute socket path.
  bool start_socket(const std::string& path);
  void stop();

  CompositorStats stats() const;
  int frame_count() const;
  // Waits until at least n frames were committed; false after timeout_ms.
  bool wait_frames(int n, int timeout_ms) const;
  // Waits until no frame arrived for quiet_ms (at most timeout_ms overall).
  void wait_quiet(int quiet_ms, int timeout_ms) const;
  // The last committed frame (seq 0 when there is none).
  Frame last_frame() const;
  // Frame number seq (1-based) if it is still kept (the last 8 are).
  bool frame(uint64_t seq, Frame* out) const;

  // Sends wl_shell_surface.ping to the shell surface; false without one.
  bool send_ping(uint32_t serial);
  bool wait_pong(uint32_t serial, int timeout_ms) const;
  // Sends wl_shell_surface.configure(edges 0, width, height).
  bool send_configure(int width, int height);
  // While held, frame callbacks are kept instead of answered at commit;
  // releasing answers every kept one.
  void hold_frame_callbacks(bool hold);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the frame as an 8-bit RGBA PNG (alpha 255 for formats without
// alpha). Returns false on an empty frame or a write error.
bool write_png(const Frame& frame, const std::string& path);

}  // namespace wm_tools
