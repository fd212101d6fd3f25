// wm-linkunit: one unit of the map link, for a two-process example with
// worldmap-linkhost between a service unit and a terminal unit.
//
//   wm-linkunit service  --link SOCKET [--region FILE.mapdb]
//   wm-linkunit terminal --link SOCKET --centre LON LAT [--out F.png]
//
// Each unit runs the whole engine against an in-process test compositor and
// attaches the link host's endpoint to SOCKET (retried until the link host
// listens there). The service answers the terminal's map requests from its
// region store (default: the synthetic city) until the link host hangs up.
// The terminal has no region store of its own (its map database falls back
// to the built-in synthetic city, whose meshes it still fetches over the
// link): it shows what arrives over the link at the centre, writes the settled frame as PNG and reports how
// many link results its engine accepted; it fails when none arrived, no
// frame settled or the frame is blank.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ground/map_scale.h"
#include "data/link_protocol.h"
#include <worldmap/worldmap.h>
#include "engine/world.h"
#include "platform/nit/nit_test_control.h"
#include "platform/sdb/sdb_build.h"
#include "tools/compositor/frame_settle.h"
#include "tools/compositor/test_compositor.h"
#include "tools/linkhost/linkhost.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kConnectMs = 20000;  // the link host may start later
constexpr int kServeMs = 120000;   // a service gives up after this long
constexpr int kQuietMs = 2000;
constexpr int kMapWaitMs = 60000;

const char kUsage[] =
    "usage: %s service  --link SOCKET [--region FILE.mapdb]\n"
    "       %s terminal --link SOCKET --centre LON LAT [--out F.png]\n";

void usage(FILE* f, const char* prog) { std::fprintf(f, kUsage, prog, prog); }

struct Options {
  std::string role, link, region, out = "out/terminal.png";
  bool has_centre = false;
  double lon = 0, lat = 0;
};

bool parse_double(const char* s, double lo, double hi, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// 0 parsed, 1 help, 2 usage error.
int parse(int argc, char** argv, Options* o) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return 1;
  if (argc < 2) return 2;
  o->role = argv[1];
  if (o->role != "service" && o->role != "terminal") return 2;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--link" && i + 1 < argc) {
      o->link = argv[++i];
    } else if (a == "--region" && i + 1 < argc && o->role == "service") {
      o->region = argv[++i];
    } else if (a == "--out" && i + 1 < argc && o->role == "terminal") {
      o->out = argv[++i];
    } else if (a == "--centre" && i + 2 < argc && o->role == "terminal") {
      if (!parse_double(argv[i + 1], -180, 180, &o->lon) || !parse_double(argv[i + 2], -85, 85, &o->lat)) return 2;
      o->has_centre = true;
      i += 2;
    } else {
      return 2;
    }
  }
  if (o->link.empty() || (o->role == "terminal" && !o->has_centre)) return 2;
  return 0;
}

int connect_retry(const std::string& path) {
  for (int waited = 0; waited < kConnectMs; waited += 100) {
    int fd = lh_connect_unix(path.c_str());
    if (fd >= 0) return fd;
    usleep(100 * 1000);
  }
  return -1;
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

// A scratch data directory; with a store, the store linked into it.
struct Scratch {
  std::string dir, link;
  ~Scratch() {
    if (!link.empty()) unlink(link.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  bool make(const std::string& store, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/wm-linkunit-XXXXXX";
    char buf[PATH_MAX];
    std::snprintf(buf, sizeof buf, "%s", t.c_str());
    if (!mkdtemp(buf)) {
      *error = std::string("scratch directory: ") + strerror(errno);
      return false;
    }
    dir = buf;
    if (!store.empty()) {
      char real[PATH_MAX];
      if (!realpath(store.c_str(), real)) {
        *error = store + ": " + strerror(errno);
        return false;
      }
      link = dir + "/region.mapdb";
      if (symlink(real, link.c_str()) != 0) {
        *error = link + ": " + strerror(errno);
        link.clear();
        return false;
      }
    }
    setenv("WM_MAP_DATA_DIR", dir.c_str(), 1);
    if (link.empty()) {
      unsetenv("WM_MAP_REGION");
    } else {
      setenv("WM_MAP_REGION", "region", 1);
    }
    return true;
  }
};

int fail(const char* role, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", role, what.c_str());
  return 1;
}

int run_service(const Options& o) {
  Scratch scratch;
  std::string error;
  std::string store = o.region;
  // Without a store named, the engine serves its built-in synthetic city.
  if (!scratch.make(store, &error)) return fail("service", error);
  wm_tools::TestCompositor comp;
  if (!comp.start_inprocess()) return fail("service", "cannot start the test compositor");
  if (wd_init(nullptr) != 0) return fail("service", "wd_init failed");
  int fd = connect_retry(o.link);
  if (fd < 0) {
    wd_uninit();
    return fail("service", "cannot connect to the link host at " + o.link + ": " + strerror(errno));
  }
  LnkSvcMap_EnableAnswer(1);
  lh_service_attach(fd);
  std::printf("service: serving %s over %s\n", store.empty() ? "the synthetic city" : store.c_str(), o.link.c_str());
  std::fflush(stdout);
  for (int waited = 0; waited < kServeMs && !lh_closed(); waited += 50) usleep(50 * 1000);
  bool closed = lh_closed();
  lh_detach();
  wd_uninit();
  comp.stop();
  std::printf("service: %s\n", closed ? "the link host hung up; done" : "stopped serving (time limit)");
  return 0;
}

int run_terminal(const Options& o) {
  Scratch scratch;
  std::string error;
  // An empty data directory: nothing of the map is local.
  if (!scratch.make("", &error)) return fail("terminal", error);
  size_t slash = o.out.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(o.out.substr(0, slash)))
    return fail("terminal", "cannot make the directory of " + o.out + ": " + strerror(errno));
  int fd = connect_retry(o.link);
  if (fd < 0) return fail("terminal", "cannot connect to the link host at " + o.link + ": " + strerror(errno));
  LnkServiceMode_t mode = {{1, 0, 0}};  // terminal
  LnkMap_SetMode(&mode);
  lh_terminal_attach(fd);
  LnkTermMap_EnableReq(1, 0);

  wm_tools::TestCompositor comp;
  if (!comp.start_inprocess()) return fail("terminal", "cannot start the test compositor");
  if (wd_init(nullptr) != 0) return fail("terminal", "wd_init failed");
  if (!comp.wait_frames(1, kWaitMs)) return fail("terminal", "no first frame");
  wd_iap_session_open();
  NIT_Test_FeedPosition(static_cast<int32_t>(std::lround(o.lon * kMapUnitsPerDegree)),
                        static_cast<int32_t>(std::lround(o.lat * kMapUnitsPerDegree)),
                        0);
  NIT_Test_WaitIdle(kWaitMs);
  std::printf("terminal: view centred on (%.6f, %.6f); fetching over %s\n", o.lon, o.lat, o.link.c_str());
  std::fflush(stdout);
  wm_tools::Frame frame;
  bool settled = wm_tools::settle_frame(
      comp, [] { wd_mapwrapper_refresh(WD_FRAME_PROVIDER_MAIN); }, kQuietMs, kMapWaitMs, &frame);
  size_t results = lh_accepted_results().size();
  size_t colours = wm_tools::colour_count(frame);
  wd_uninit();
  lh_detach();  // the link host sees the terminal hang up and ends
  comp.stop();
  frame.format = 1;  // WL_SHM_FORMAT_XRGB8888: the picture is opaque
  if (!wm_tools::write_png(frame, o.out)) return fail("terminal", "cannot write " + o.out + ": " + strerror(errno));
  std::printf("terminal: %zu link results accepted, frame %dx%d with %zu colours, wrote %s\n", results, frame.width,
              frame.height, colours, o.out.c_str());
  if (results == 0) return fail("terminal", "no map data arrived over the link");
  if (!settled) return fail("terminal", "the frame did not settle");
  if (colours < 2) return fail("terminal", "the frame is blank");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int p = parse(argc, argv, &o);
  if (p == 1) {
    usage(stdout, argv[0]);
    std::printf("Run worldmap-linkhost T.sock S.sock first (or at the same time), then\n"
                "wm-linkunit service --link S.sock and wm-linkunit terminal --link T.sock --centre LON LAT.\n");
    return 0;
  }
  if (p == 2) {
    usage(stderr, argv[0]);
    return 2;
  }
  return o.role == "service" ? run_service(o) : run_terminal(o);
}
