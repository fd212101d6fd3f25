// wm-demo: loads the engine library, runs it against the test compositor in
// this process, opens the iAP session, asks for one repaint, captures the
// frame the engine's window showed and writes it as PNG. One line per step.
//
//   wm-demo [--out out/frame.png] [--lib path/to/libworldmap.so]
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/compositor/test_compositor.h"

namespace {

constexpr int kWaitMs = 10000;

using InitFn = int (*)(void*, ...);
using VoidFn = int (*)(void);
using RefreshFn = int (*)(void*, void*);

template <typename T>
T symbol(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) std::fprintf(stderr, "demo: %s missing from the library\n", name);
  return reinterpret_cast<T>(p);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "out/frame.png";
  std::string lib_path = WM_LIBRARY_PATH;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "--lib") && i + 1 < argc) {
      lib_path = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--out frame.png] [--lib libworldmap.so]\n", argv[0]);
      return 2;
    }
  }

  wm_tools::TestCompositor comp;
  if (!comp.start_inprocess()) {
    std::fprintf(stderr, "demo: cannot start the test compositor\n");
    return 1;
  }
  std::printf("demo: test compositor running in-process\n");

  void* lib = dlopen(lib_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "demo: cannot load %s: %s\n", lib_path.c_str(), dlerror());
    return 1;
  }
  std::printf("demo: loaded %s\n", lib_path.c_str());
  auto wd_init = symbol<InitFn>(lib, "wd_init");
  auto wd_uninit = symbol<VoidFn>(lib, "wd_uninit");
  auto iap_open = symbol<VoidFn>(lib, "wd_iap_session_open");
  auto refresh = symbol<RefreshFn>(lib, "egl_refresh");
  if (!wd_init || !wd_uninit || !iap_open || !refresh) return 1;

  int rc = wd_init(nullptr);
  std::printf("demo: wd_init -> %d\n", rc);
  if (rc != 0) return 1;
  if (!comp.wait_frames(1, kWaitMs)) {
    std::fprintf(stderr, "demo: no first frame\n");
    wd_uninit();
    return 1;
  }
  wm_tools::CompositorStats st = comp.stats();
  std::printf("demo: first frame committed by window \"%s\"\n", st.app_id.c_str());

  iap_open();
  std::printf("demo: iAP session open\n");
  if (!comp.wait_frames(2, kWaitMs)) {
    std::fprintf(stderr, "demo: no frame after opening the session\n");
    wd_uninit();
    return 1;
  }
  int before = comp.frame_count();
  refresh(nullptr, nullptr);
  bool got = comp.wait_frames(before + 1, kWaitMs);
  wm_tools::Frame frame = comp.last_frame();
  std::printf("demo: repaint requested, frame %llu (%dx%d)%s\n", static_cast<unsigned long long>(frame.seq),
              frame.width, frame.height, got ? "" : " [no new frame]");

  rc = wd_uninit();
  std::printf("demo: wd_uninit -> %d\n", rc);

  if (!wm_tools::write_png(frame, out)) {
    std::fprintf(stderr, "demo: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("demo: wrote %s\n", out.c_str());
  comp.stop();
  return got ? 0 : 1;
}
