// wm-demo: loads the engine library, runs it against the test compositor in
// this process, opens the iAP session, asks for one repaint, captures the
// frame the engine's window showed and writes it as PNG. One line per step.
//
// Before the engine starts, the synthetic city's region store is written
// into a fresh data directory that the engine is pointed at; the view is
// centred on the city through the positioning stand-in (the view follows
// the car), at the default scale step. The host then asks for repaints
// until the provider's meshes have arrived and the frame has settled.
//
//   wm-demo [--out out/frame.png] [--lib path/to/libworldmap.so]
//           [--data build/demo-data]
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/nit/nit_test_control.h"
#include "platform/sdb/sdb_build.h"
#include "tools/compositor/test_compositor.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kMapWaitMs = 20000;  // for the meshes and a settled frame
constexpr double kUnits = 3600.0 * 2560.0;
// The synthetic city's centre, and the view's centre in metres east and
// north of it: where the river meets the lake, with streets and a park
// corner around, so that faces show at the default scale.
constexpr double kCityLon = 116.39, kCityLat = 39.91;
constexpr double kViewEastM = -1500, kViewNorthM = 2100;

bool make_dirs(const std::string& path) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) cur += path[i];
  }
  return true;
}

// Writes the synthetic region store into a fresh data directory (without
// the user-data store, so the view starts from its defaults).
bool prepare_data(const std::string& dir) {
  if (!make_dirs(dir)) return false;
  unlink((dir + "/userdata.bin").c_str());
  sdb::RegionData r = sdb::synthetic_region();
  return sdb::save_region(r, dir + "/city.mapdb") == 0;
}

// Distinct colours of a frame (capped).
size_t colour_count(const wm_tools::Frame& f) {
  std::unordered_set<uint32_t> seen;
  for (uint32_t p : f.pixels) {
    seen.insert(p & 0x00FFFFFFu);
    if (seen.size() > 4096) break;
  }
  return seen.size();
}

using InitFn = int (*)(void*, ...);
using VoidFn = int (*)(void);
using RefreshFn = int (*)(int);  // wd_mapwrapper_refresh(widget)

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
  std::string data_dir = "build/demo-data";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "--lib") && i + 1 < argc) {
      lib_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--out frame.png] [--lib libworldmap.so] [--data dir]\n", argv[0]);
      return 2;
    }
  }

  if (!prepare_data(data_dir)) {
    std::fprintf(stderr, "demo: cannot write the region store into %s\n", data_dir.c_str());
    return 1;
  }
  setenv("WM_MAP_DATA_DIR", data_dir.c_str(), 1);
  unsetenv("WM_MAP_REGION");
  std::printf("demo: synthetic region store in %s\n", data_dir.c_str());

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
  auto refresh = symbol<RefreshFn>(lib, "wd_mapwrapper_refresh");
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
  refresh(0);  // the main widget
  bool got = comp.wait_frames(before + 1, kWaitMs);
  wm_tools::Frame frame = comp.last_frame();
  std::printf("demo: repaint requested, frame %llu (%dx%d)%s\n", static_cast<unsigned long long>(frame.seq),
              frame.width, frame.height, got ? "" : " [no new frame]");

  // The view follows the car: one position at the city's centre moves it
  // there, and the provider's data-read notifications repaint as meshes
  // arrive. Repaint until the frame shows more than the ground and two
  // frames in a row agree.
  const double view_lat = kCityLat + kViewNorthM / 111195.0;
  const double view_lon = kCityLon + kViewEastM / (111195.0 * std::cos(kCityLat * M_PI / 180.0));
  NIT_Test_FeedPosition(static_cast<int32_t>(std::lround(view_lon * kUnits)),
                        static_cast<int32_t>(std::lround(view_lat * kUnits)), 0);
  NIT_Test_WaitIdle(kWaitMs);
  std::printf("demo: view centred on the synthetic city at (%.4f, %.4f)\n", view_lon, view_lat);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMapWaitMs);
  bool settled = false;
  size_t colours = colour_count(frame);
  while (std::chrono::steady_clock::now() < deadline) {
    usleep(200 * 1000);
    before = comp.frame_count();
    refresh(0);  // the main widget
    if (!comp.wait_frames(before + 1, kWaitMs)) continue;
    wm_tools::Frame next = comp.last_frame();
    colours = colour_count(next);
    bool same = next.pixels == frame.pixels;
    frame = std::move(next);
    if (colours > 8 && same) {
      settled = true;
      break;
    }
  }
  std::printf("demo: map frame %llu, %zu colours%s\n", static_cast<unsigned long long>(frame.seq), colours,
              settled ? "" : " [not settled]");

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
