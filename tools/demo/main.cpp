// wm-demo: loads the engine library, runs it against the test compositor in
// this process, opens the iAP session, shows a region and writes the frame
// the engine's window showed as PNG. One line per step on stdout.
//
// Which region: --region FILE (a region store), else the data directory of
// WM_MAP_DATA_DIR with WM_MAP_REGION (or its first store), else --data DIR,
// else the synthetic city written into a scratch directory of the demo's
// own (removed at exit). The user's files are only read: a named store is
// linked into the demo's scratch directory, and the synthetic city is
// written into --data DIR only when DIR holds no region store yet.
//
// The view is centred on the region's centre (or --centre) through the
// positioning stand-in (the view follows the car). The host asks for
// repaints until the meshes have arrived and two frames agree; it fails
// when no frame settles or the frame shows one colour only.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/nit/nit_test_control.h"
#include "platform/sdb/sdb_build.h"
#include "tools/compositor/frame_settle.h"
#include "tools/compositor/test_compositor.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kMapWaitMs = 30000;  // for the meshes and a settled frame
constexpr int kQuietMs = 1500;     // no frame for this long: the data is in
constexpr int kCarBox = 200;       // the car's icons at the centre, px square
constexpr double kUnits = 3600.0 * 2560.0;

struct Options {
  std::string out = "out/frame.png";
  std::string lib = WM_LIBRARY_PATH;
  std::string data;    // --data
  std::string region;  // --region
  bool has_centre = false;
  double lon = 0, lat = 0;
};

// The option table: each entry takes its arguments from argv.
struct OptionDef {
  const char* name;
  const char* args;
  const char* help;
  int nargs;
  std::function<bool(Options&, char**)> set;
};

bool parse_double(const char* s, double lo, double hi, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

const std::vector<OptionDef>& option_table() {
  static const std::vector<OptionDef> t = {
      {"--out", "FILE.png", "where the frame is written (its directory is made; default out/frame.png)", 1,
       [](Options& o, char** a) { o.out = a[0]; return true; }},
      {"--region", "FILE.mapdb", "the region store to show (read only)", 1,
       [](Options& o, char** a) { o.region = a[0]; return true; }},
      {"--data", "DIR", "data directory to use when WM_MAP_DATA_DIR is not set; the synthetic city is written into it "
                        "when it holds no region store",
       1, [](Options& o, char** a) { o.data = a[0]; return true; }},
      {"--centre", "LON LAT", "view centre in degrees (default: the region's centre)", 2,
       [](Options& o, char** a) {
         o.has_centre = true;
         return parse_double(a[0], -180, 180, &o.lon) && parse_double(a[1], -85, 85, &o.lat);
       }},
      {"--lib", "PATH", "the engine library to load", 1, [](Options& o, char** a) { o.lib = a[0]; return true; }},
  };
  return t;
}

void usage(FILE* f, const char* prog) {
  std::fprintf(f, "usage: %s [options]\n", prog);
  for (const OptionDef& d : option_table()) std::fprintf(f, "  %-9s %-11s %s\n", d.name, d.args, d.help);
  std::fprintf(f, "  --help              this text\n"
                  "environment: WM_MAP_DATA_DIR, WM_MAP_REGION choose the region as for any host\n");
}

// 0 parsed, 1 --help, 2 usage error.
int parse_args(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return 1;
    const OptionDef* def = nullptr;
    for (const OptionDef& d : option_table())
      if (!std::strcmp(argv[i], d.name)) def = &d;
    if (!def) {
      std::fprintf(stderr, "wm-demo: unknown option %s\n", argv[i]);
      return 2;
    }
    if (i + def->nargs >= argc || !def->set(*o, argv + i + 1)) {
      std::fprintf(stderr, "wm-demo: %s wants %s\n", def->name, def->args);
      return 2;
    }
    i += def->nargs;
  }
  return 0;
}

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

std::string dir_of(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? std::string(".") : s == 0 ? std::string("/") : path.substr(0, s);
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The store the map database opens in dir (as it chooses it), or "".
std::string store_in(const std::string& dir, const char* want) {
  if (want && *want) return dir + "/" + want + (ends_with(want, ".mapdb") ? "" : ".mapdb");
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 6 && ends_with(n, ".mapdb")) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : dir + "/" + names[0];
}

// The demo's own scratch directory and what it put there.
struct Scratch {
  std::string dir;
  std::vector<std::string> files;
  ~Scratch() {
    for (const std::string& f : files) unlink(f.c_str());
    if (!dir.empty()) {
      // The engine's user-data store, written while the demo ran.
      if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
          if (!std::strncmp(e->d_name, "userdata", 8)) unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
      }
      rmdir(dir.c_str());
    }
  }
  bool make() {
    const char* tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/wm-demo-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return false;
    dir = buf.data();
    return true;
  }
};

// Chooses the data directory and region for the engine (environment) and
// returns the store it will open ("" for the built-in synthetic city).
bool choose_region(const Options& o, Scratch* scratch, std::string* store, std::string* error) {
  const char* env_dir = getenv("WM_MAP_DATA_DIR");
  if (!o.region.empty()) {
    char real[PATH_MAX];
    if (!realpath(o.region.c_str(), real)) {
      *error = o.region + ": " + strerror(errno);
      return false;
    }
    if (!scratch->make()) {
      *error = std::string("cannot make a scratch directory: ") + strerror(errno);
      return false;
    }
    std::string link = scratch->dir + "/region.mapdb";
    if (symlink(real, link.c_str()) != 0) {
      *error = link + ": " + strerror(errno);
      return false;
    }
    scratch->files.push_back(link);
    setenv("WM_MAP_DATA_DIR", scratch->dir.c_str(), 1);
    setenv("WM_MAP_REGION", "region", 1);
    *store = real;
    return true;
  }
  if (env_dir && *env_dir) {
    *store = store_in(env_dir, getenv("WM_MAP_REGION"));
    if (!store->empty() && access(store->c_str(), R_OK) != 0) {
      *error = *store + ": " + strerror(errno);
      return false;
    }
    return true;
  }
  std::string dir = o.data;
  if (dir.empty()) {
    if (!scratch->make()) {
      *error = std::string("cannot make a scratch directory: ") + strerror(errno);
      return false;
    }
    dir = scratch->dir;
  } else if (!make_dirs(dir)) {
    *error = dir + ": " + strerror(errno);
    return false;
  }
  unsetenv("WM_MAP_REGION");
  setenv("WM_MAP_DATA_DIR", dir.c_str(), 1);
  *store = store_in(dir, nullptr);
  if (store->empty()) {
    *store = dir + "/city.mapdb";
    if (sdb::save_region(sdb::synthetic_region(), *store) != 0) {
      *error = "cannot write " + *store;
      return false;
    }
    if (dir == scratch->dir) scratch->files.push_back(*store);
    std::printf("demo: synthetic region store written to %s\n", store->c_str());
  }
  return true;
}

using InitFn = int (*)(void*, ...);
using VoidFn = int (*)(void);
using RefreshFn = int (*)(int);

template <typename T>
T symbol(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) std::fprintf(stderr, "demo: %s missing from the library\n", name);
  return reinterpret_cast<T>(p);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int pr = parse_args(argc, argv, &o);
  if (pr == 1) {
    usage(stdout, argv[0]);
    return 0;
  }
  if (pr == 2) {
    usage(stderr, argv[0]);
    return 2;
  }

  Scratch scratch;
  std::string store, error;
  if (!choose_region(o, &scratch, &store, &error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  sdb::RegionData region;
  if (store.empty()) {
    region = sdb::synthetic_region();
    std::printf("demo: no region store; the built-in synthetic city\n");
  } else if (sdb::load_region(store, &region) != 0) {
    std::fprintf(stderr, "demo: cannot read the region store %s\n", store.c_str());
    return 1;
  } else {
    std::printf("demo: region \"%s\" from %s\n", region.name.c_str(), store.c_str());
  }
  double lon = (static_cast<double>(region.range.min_lon) + region.range.max_lon) / 2 / kUnits;
  double lat = (static_cast<double>(region.range.min_lat) + region.range.max_lat) / 2 / kUnits;
  if (o.has_centre) {
    lon = o.lon;
    lat = o.lat;
  }
  if (!make_dirs(dir_of(o.out))) {
    std::fprintf(stderr, "demo: cannot make the directory of %s: %s\n", o.out.c_str(), strerror(errno));
    return 1;
  }

  wm_tools::TestCompositor comp;
  if (!comp.start_inprocess()) {
    std::fprintf(stderr, "demo: cannot start the test compositor\n");
    return 1;
  }
  std::printf("demo: test compositor running in-process\n");

  void* lib = dlopen(o.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "demo: cannot load %s: %s\n", o.lib.c_str(), dlerror());
    return 1;
  }
  std::printf("demo: loaded %s\n", o.lib.c_str());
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
  std::printf("demo: first frame committed by window \"%s\"\n", comp.stats().app_id.c_str());

  iap_open();
  std::printf("demo: iAP session open\n");
  if (!comp.wait_frames(2, kWaitMs)) {
    std::fprintf(stderr, "demo: no frame after opening the session\n");
    wd_uninit();
    return 1;
  }

  // The view follows the car: one position at the centre moves it there,
  // and the provider's data-read notifications repaint as meshes arrive.
  // Once no frame came for a while, one more repaint must give the same
  // picture.
  NIT_Test_FeedPosition(static_cast<int32_t>(std::lround(lon * kUnits)), static_cast<int32_t>(std::lround(lat * kUnits)),
                        0);
  NIT_Test_WaitIdle(kWaitMs);
  std::printf("demo: view centred on (%.6f, %.6f)\n", lon, lat);
  wm_tools::Frame frame;
  bool settled = wm_tools::settle_frame(comp, [&] { refresh(0); }, kQuietMs, kMapWaitMs, &frame);
  size_t colours = wm_tools::colour_count(frame);
  // The car sits on the centre wherever the view is: the map is what shows
  // around it.
  const size_t map_pixels = wm_tools::pixels_off_ground(frame, kCarBox);
  std::printf("demo: map frame %llu (%dx%d), %zu colours, %zu map pixels%s\n",
              static_cast<unsigned long long>(frame.seq), frame.width, frame.height, colours, map_pixels,
              settled ? "" : " [not settled]");

  rc = wd_uninit();
  std::printf("demo: wd_uninit -> %d\n", rc);
  comp.stop();

  // The engine clears to alpha 0 under the map: the picture is opaque.
  frame.format = 1;  // WL_SHM_FORMAT_XRGB8888
  if (!wm_tools::write_png(frame, o.out)) {
    std::fprintf(stderr, "demo: cannot write %s: %s\n", o.out.c_str(), strerror(errno));
    return 1;
  }
  std::printf("demo: wrote %s\n", o.out.c_str());
  if (!settled) {
    std::fprintf(stderr, "demo: the frame did not settle within %d s\n", kMapWaitMs / 1000);
    return 1;
  }
  if (colours < 2 || map_pixels == 0) {
    std::fprintf(stderr, "demo: the frame is blank (ground colour around the car): is the centre inside the region?\n");
    return 1;
  }
  return 0;
}
