// wm-compositor: the test compositor as a program. Listens on an absolute
// socket path until SIGINT or SIGTERM; prints one line per committed frame
// count change and writes the last frame as PNG on exit when asked.
//
//   wm-compositor --socket /abs/path [--out frame.png]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/compositor/test_compositor.h"

namespace {

// A signal handler may portably write only a flag of this type; the main loop polls it.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

}  // namespace


const char kUsage[] = "usage: %s --socket /abs/path [--out frame.png]\n";

int main(int argc, char** argv) {
  std::string socket_path, out;
  // Arguments are taken in order, so an early --help wins over a later mistake. An option without
  // its value falls to the last branch and ends with status 2.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf(kUsage, argv[0]);
      std::printf("Serves wl_compositor, wl_shm, wl_shell and \"simple_client\" on the socket until SIGINT or\n"
                  "SIGTERM; prints a line per frame; with --out writes the last frame as PNG on exit.\n"
                  "A client connects with WAYLAND_DISPLAY=/abs/path.\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--socket") && i + 1 < argc) {
      socket_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    }
  }
  if (socket_path.empty() || socket_path[0] != '/') {
    std::fprintf(stderr, "wm-compositor: --socket needs an absolute path\n");
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  wm_tools::TestCompositor comp;
  if (!comp.start_socket(socket_path)) {
    std::fprintf(stderr, "wm-compositor: cannot listen on %s\n", socket_path.c_str());
    return 1;
  }
  std::printf("wm-compositor: listening on %s\n", socket_path.c_str());
  // Flushed at once, so a program reading through a pipe learns without delay that clients can
  // connect.
  std::fflush(stdout);
  int seen = 0;
  while (!g_stop) {
    // Returns when the count passes seen or after 200 ms, which bounds how long a signal goes
    // unnoticed.
    comp.wait_frames(seen + 1, 200);
    // Several commits between two wakes give one line: a count going from 3 to 6 prints frame 6
    // only. The picture is fetched by a separate call and may be newer than n.
    int n = comp.frame_count();
    if (n != seen) {
      wm_tools::Frame f = comp.last_frame();
      std::printf("wm-compositor: frame %d %dx%d app \"%s\"\n", n, f.width, f.height, f.app_id.c_str());
      std::fflush(stdout);
      seen = n;
    }
  }
  if (!out.empty()) {
    wm_tools::Frame f = comp.last_frame();
    // Without any committed pixels write_png refuses, and the program ends with status 1.
    if (!wm_tools::write_png(f, out)) {
      std::fprintf(stderr, "wm-compositor: no frame written to %s\n", out.c_str());
      return 1;
    }
    std::printf("wm-compositor: wrote %s\n", out.c_str());
  }
  comp.stop();
  return 0;
}
