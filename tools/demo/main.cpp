// wm-demo: a host of the engine's exported interface. It loads the engine
// library, runs it against the test compositor in this process, opens the
// iAP session, shows a region in one or more views set through the widget
// functions (centre, scale step or zoom, azimuth mode, rotation, tilt, day
// or night, colour scheme, output size), writes each view's frame as PNG,
// and can run a scripted gesture (drag, pinch, rotate, ...) written as a
// numbered PNG sequence. One line per step on stdout.
//
// Which region: --region FILE (a region store), else the data directory of
// WM_MAP_DATA_DIR with WM_MAP_REGION (or its first store), else --data DIR,
// else the synthetic city written into a scratch directory of the demo's
// own (removed at exit). The user's files are only read: a named store is
// linked into the demo's scratch directory (where the engine also keeps
// the settings it writes), and the synthetic city is written into --data
// DIR only when DIR holds no region store yet.
//
// The host sets a course along the region's roads (through the road point
// nearest the centre, or between two positions given with --route): it
// stores it through the map database's course calls and selects it through
// the widget functions. The car is put on the course (at the region's
// centre with --no-route or when no course can be made) through the
// positioning stand-in (the platform's part); the view is opened through
// the widget functions and, on a course, follows the car.
// For each view the host asks for repaints until the meshes have arrived and
// two frames agree; it fails when no frame settles or the frame shows
// nothing of the map.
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

#include "ground/map_scale.h"
#include "platform/nit/nit_test_control.h"
#include "platform/sdb/sdb_build.h"
#include "tools/compositor/frame_settle.h"
#include "tools/compositor/test_compositor.h"
#include "tools/demo/demo_host.h"
#include "tools/demo/route_plan.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kMapWaitMs = 30000;  // for the meshes and a settled frame
constexpr int kQuietMs = 1500;     // no frame for this long: the data is in
constexpr int kCarBox = 200;       // the car's icons at the centre, px square
constexpr uint32_t kCourseId = 1;        // the host's course
constexpr double kCourseReachM = 2000;  // of the default course, each way from the centre

struct Options {
  std::string lib = WM_LIBRARY_PATH;
  std::string data;    // --data
  std::string region;  // --region
  int width = 960, height = 960;
  std::vector<wm_demo::GestureStep> gesture;  // --gesture SCRIPT, read
  std::string frames = "out/gesture-";    // --frames PREFIX
  std::vector<wm_demo::ViewOptions> views = {wm_demo::ViewOptions()};
  bool route = true;                     // --no-route clears it
  bool has_route_ends = false;           // --route
  double route_ends[4] = {0, 0, 0, 0};   // from LON LAT, to LON LAT
  wm_demo::ViewOptions& view() { return views.back(); }
};

// The option table: each entry takes its arguments from argv. Options
// marked per view apply to the view being described; --next starts another.
struct OptionDef {
  const char* name;
  const char* args;
  const char* help;
  int nargs;
  std::function<bool(Options&, char**)> set;
};

// Why the last value was refused ("99 is outside 0..15"); the option's
// name goes before it.
std::string g_refused;

bool refuse(const std::string& why) {
  g_refused = why;
  return false;
}

std::string number_text(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

bool parse_double(const char* s, double lo, double hi, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(v)) return refuse("\"" + std::string(s) + "\" is not a number");
  if (v < lo || v > hi) return refuse(std::string(s) + " is outside " + number_text(lo) + ".." + number_text(hi));
  *out = v;
  return true;
}

bool parse_int(const char* s, int lo, int hi, int* out) {
  double v = 0;
  if (!parse_double(s, lo, hi, &v)) return false;
  if (v != std::floor(v)) return refuse(std::string(s) + " is not a whole number");
  *out = static_cast<int>(v);
  return true;
}

// "HH:MM" as minutes of the day.
bool parse_clock(const char* s, int* minutes) {
  int h = -1, m = -1;
  char tail = 0;
  if (std::sscanf(s, "%d:%d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
    return refuse(std::string(s) + " is not a time of day 00:00..23:59");
  *minutes = h * 60 + m;
  return true;
}

// Picks one of names; its index in *out.
bool parse_word(const char* s, const std::vector<std::pair<const char*, int>>& names, int* out) {
  std::string all;
  for (const auto& n : names) {
    if (!std::strcmp(s, n.first)) {
      *out = n.second;
      return true;
    }
    all += (all.empty() ? "" : ", ") + std::string(n.first);
  }
  return refuse("\"" + std::string(s) + "\" is none of " + all);
}

const std::vector<OptionDef>& option_table() {
  static const std::vector<OptionDef> t = {
      {"--region", "FILE.mapdb", "the region store to show (read only)", 1,
       [](Options& o, char** a) { o.region = a[0]; return true; }},
      {"--data", "DIR", "data directory to use when WM_MAP_DATA_DIR is not set; the synthetic city is written into it "
                        "when it holds no region store",
       1, [](Options& o, char** a) { o.data = a[0]; return true; }},
      {"--size", "W H", "the window's size in pixels, 64..2048 each (default 960 960)", 2,
       [](Options& o, char** a) {
         return parse_int(a[0], 64, 2048, &o.width) && parse_int(a[1], 64, 2048, &o.height);
       }},
      {"--out", "FILE.png", "per view: where its frame is written (its directory is made; default out/frame.png, "
                            "then out/frame-2.png, ...)",
       1, [](Options& o, char** a) { o.view().out = a[0]; return true; }},
      {"--centre", "LON LAT", "per view: centre in degrees (default: the region's centre)", 2,
       [](Options& o, char** a) {
         o.view().has_centre = true;
         return parse_double(a[0], -180, 180, &o.view().lon) && parse_double(a[1], -85, 85, &o.view().lat);
       }},
      {"--scale", "STEP", "per view: scale step, 0 (most detailed) to 15, fractions allowed (default 4)", 1,
       [](Options& o, char** a) {
         o.view().has_scale = true;
         o.view().zoom = -1;
         return parse_double(a[0], 0, 15, &o.view().scale);
       }},
      {"--zoom", "Z", "per view: zoom level 4.5..20 instead of a scale step", 1,
       [](Options& o, char** a) {
         o.view().has_scale = true;
         return parse_double(a[0], 4.5, 20, &o.view().zoom);
       }},
      {"--azimuth", "MODE", "per view: north (north up), heading (the car's heading up) or 3d (tilted, heading up)", 1,
       [](Options& o, char** a) {
         return parse_word(a[0],
                           {{"north", NaviMapControl_AzimuthNorthUp},
                            {"heading", NaviMapControl_AzimuthHeadingUp},
                            {"3d", NaviMapControl_Azimuth3D}},
                           &o.view().azimuth);
       }},
      {"--rotate", "DEG", "per view: the map's rotation, as the host gives it (-360..360)", 1,
       [](Options& o, char** a) {
         o.view().has_rotation = true;
         return parse_double(a[0], -360, 360, &o.view().rotation);
       }},
      {"--tilt", "DEG", "per view: tilt in degrees, 0..60", 1,
       [](Options& o, char** a) {
         o.view().has_tilt = true;
         return parse_double(a[0], 0, 60, &o.view().tilt);
       }},
      {"--night", "", "per view: the night theme (the same as --scheme night)", 0,
       [](Options& o, char**) { o.view().scheme = NaviMap_MapColorNight; return true; }},
      {"--day", "", "per view: the day theme (the same as --scheme day)", 0,
       [](Options& o, char**) { o.view().scheme = NaviMap_MapColorDay; return true; }},
      {"--scheme", "NAME", "per view: colour scheme day (the default), night or auto (day or night by the local "
                           "time; see --clock)", 1,
       [](Options& o, char** a) {
         return parse_word(a[0],
                           {{"day", NaviMap_MapColorDay}, {"night", NaviMap_MapColorNight}, {"auto", NaviMap_MapColorAuto}},
                           &o.view().scheme);
       }},
      {"--clock", "HH:MM", "per view: the local time the automatic scheme sees (with --scheme auto; default the machine's clock)", 1,
       [](Options& o, char** a) { return parse_clock(a[0], &o.view().clock_minutes); }},
      {"--next", "", "starts another view (it keeps what the previous one set; its own options override that)", 0,
       [](Options& o, char**) {
         wm_demo::ViewOptions next = o.view();
         next.out.clear();
         o.views.push_back(next);
         return true;
       }},
      {"--gesture", "SCRIPT", "after the views, a scripted gesture run: \"demo\", or commands separated by ';': "
                              "drag DX DY [STEPS], pinch in|out, rotate DEG [STEPS], tilt DEG [STEPS], scale S, "
                              "longpress X Y MS",
       1, [](Options& o, char** a) {
         // The script is read now: a bad one is refused before the engine starts.
         o.gesture.clear();
         std::string why;
         if (!wm_demo::parse_gestures(a[0], &o.gesture, &why)) return refuse(why);
         return true;
       }},
      {"--frames", "PREFIX", "where the gesture's frames go: PREFIX0001.png, ... (default out/gesture-)", 1,
       [](Options& o, char** a) { o.frames = a[0]; return !o.frames.empty() || refuse("the prefix is empty"); }},
      {"--route", "LON LAT LON LAT", "the course to show, along the roads between the road points nearest these "
                                     "two positions (default: one through the road point nearest the region's "
                                     "centre, up to 2 km along the roads each way); the car stands on it",
       4, [](Options& o, char** a) {
         o.has_route_ends = true;
         o.route = true;
         for (int i = 0; i < 4; ++i)
           if (!parse_double(a[i], i % 2 ? -85 : -180, i % 2 ? 85 : 180, &o.route_ends[i])) return false;
         return true;
       }},
      {"--no-route", "", "shows no course (the car stands at the region's centre)", 0,
       [](Options& o, char**) { o.route = false; o.has_route_ends = false; return true; }},
      {"--lib", "PATH", "the engine library to load", 1, [](Options& o, char** a) { o.lib = a[0]; return true; }},
  };
  return t;
}

void usage(FILE* f, const char* prog) {
  std::fprintf(f, "usage: %s [options]\n", prog);
  for (const OptionDef& d : option_table()) std::fprintf(f, "  %-9s %-11s %s\n", d.name, d.args, d.help);
  std::fprintf(f, "  --help              this text\n"
                  "environment: WM_MAP_DATA_DIR, WM_MAP_REGION choose the region as for any host\n");
  std::fprintf(f, "example: %s --scale 3 --out out/a.png --next --tilt 40 --rotate 30 --out out/b.png "
                  "--next --night --out out/c.png --gesture demo\n", prog);
}

// 0 parsed, 1 --help, 2 usage error (the usage follows), 3 a refused value
// (its line said it all).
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
    if (i + def->nargs >= argc) {
      std::fprintf(stderr, "wm-demo: %s wants %s\n", def->name, def->args);
      return 2;
    }
    g_refused.clear();
    if (!def->set(*o, argv + i + 1)) {
      // One line: the option, the value given and what it takes.
      if (g_refused.empty()) g_refused = "wants " + std::string(def->args);
      std::fprintf(stderr, "wm-demo: %s: %s\n", def->name, g_refused.c_str());
      return 3;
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

// The store the map database opens in dir (as it chooses it: the first
// one that can be read, each skipped one said), or "".
std::string store_in(const std::string& dir, const char* want) {
  sdb::RegionData r;
  return sdb::read_first_region(sdb::region_candidates(dir, want), &r,
                                [](const std::string& path, const std::string& why) {
                                  std::printf("demo: skipping the region store %s: %s\n", path.c_str(), why.c_str());
                                });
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
    if (store->empty()) return true;
    // The engine runs on a scratch directory with the store linked in: the
    // settings the views change stay out of the user's directory.
    char real[PATH_MAX];
    if (!realpath(store->c_str(), real)) {
      *error = *store + ": " + strerror(errno);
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

// The host's course, planned along the region's roads before the engine
// starts: through the road point nearest the centre, or between the road
// points nearest the two ends asked for. *at is the point the car stands
// at. False (with the reason printed) when no course could be made.
bool plan_course(const Options& o, const sdb::RegionData& region, const GeoLocation_t& centre,
                 wm_demo::PlannedCourse* course, size_t* at) {
  const GeoLocation_t from = {static_cast<int32_t>(std::lround(o.route_ends[0] * kMapUnitsPerDegree)),
                              static_cast<int32_t>(std::lround(o.route_ends[1] * kMapUnitsPerDegree))};
  const GeoLocation_t to = {static_cast<int32_t>(std::lround(o.route_ends[2] * kMapUnitsPerDegree)),
                            static_cast<int32_t>(std::lround(o.route_ends[3] * kMapUnitsPerDegree))};
  const GeoLocation_t mid = {static_cast<int32_t>((static_cast<int64_t>(from.lon) + to.lon) / 2),
                             static_cast<int32_t>((static_cast<int64_t>(from.lat) + to.lat) / 2)};
  // The built-in city's roads are lines that cross without common points.
  const bool crossings = region.name == "synthetic";
  wm_demo::RoadGraph roads;
  if (o.has_route_ends)
    roads.load(region, mid, sdb_calc_distance(&from, &to) / 2.0 + 2000, crossings);
  else
    roads.load(region, centre, kCourseReachM + 1000, crossings);
  bool ok = false;
  if (o.has_route_ends) {
    ok = roads.course(roads.nearest(from), roads.nearest(to), course);
    // The car at the course point nearest the centre.
    double best = -1;
    for (size_t k = 0; ok && k < course->points.size(); ++k) {
      const double d = sdb_calc_distance(&course->points[k], &centre);
      if (best < 0 || d < best) {
        best = d;
        *at = k;
      }
    }
  } else {
    ok = roads.course_through(roads.nearest(centre), kCourseReachM, course, at);
  }
  if (!ok) {
    std::printf("demo: no course: %s\n", roads.node_count() ? "no road joins the ends" : "no roads near the centre");
    return false;
  }
  const GeoLocation_t& a = course->points.front();
  const GeoLocation_t& b = course->points.back();
  std::printf("demo: course of %zu points, %.1f km along the roads from (%.6f, %.6f) to (%.6f, %.6f)\n",
              course->points.size(), course->metres / 1000, map_units_to_degrees(a.lon), map_units_to_degrees(a.lat),
              map_units_to_degrees(b.lon), map_units_to_degrees(b.lat));
  return true;
}

// Stores the course through the map database's course calls and selects
// it through the widget functions.
bool set_course(const wm_demo::EngineApi& api, const wm_demo::PlannedCourse& course) {
  if (sdb_cus_set_course_links(kCourseId, course.points.data(), course.links.data(),
                               static_cast<int32_t>(course.points.size())) != 0) {
    std::printf("demo: no course: the map database refused it\n");
    return false;
  }
  wd_cus_info info = {kCourseId, 0};
  return api.set_courses(&info, 1) == 0;
}

// "out/frame.png" -> "out/frame-2.png": the n-th view's file after the one
// before it.
std::string numbered(const std::string& prev, int n) {
  std::string base = prev, ext;
  size_t slash = base.rfind('/'), dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    ext = base.substr(dot);
    base = base.substr(0, dot);
  }
  size_t dash = base.rfind('-');
  if (dash != std::string::npos && dash + 1 < base.size() &&
      base.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    base = base.substr(0, dash);
  return base + "-" + std::to_string(n) + ext;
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
  if (pr == 3) return 2;

  Scratch scratch;
  std::string store, error;
  if (!choose_region(o, &scratch, &store, &error)) {
    std::fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  sdb::RegionData region;
  std::string why;
  if (store.empty()) {
    region = sdb::synthetic_region();
    std::printf("demo: no region store; the built-in synthetic city\n");
  } else if (sdb::load_region(store, &region, &why) != 0) {
    std::fprintf(stderr, "demo: cannot read the region store %s: %s\n", store.c_str(), why.c_str());
    return 1;
  } else {
    std::printf("demo: region \"%s\" from %s\n", region.name.c_str(), store.c_str());
  }
  const double lon = (static_cast<double>(region.range.min_lon) + region.range.max_lon) / 2 / kMapUnitsPerDegree;
  const double lat = (static_cast<double>(region.range.min_lat) + region.range.max_lat) / 2 / kMapUnitsPerDegree;
  // Each view's output: given, or numbered after the previous one.
  for (size_t i = 0; i < o.views.size(); ++i) {
    wm_demo::ViewOptions& v = o.views[i];
    if (v.out.empty()) v.out = i == 0 ? "out/frame.png" : numbered(o.views[i - 1].out, static_cast<int>(i + 1));
    if (!make_dirs(dir_of(v.out))) {
      std::fprintf(stderr, "demo: cannot make the directory of %s: %s\n", v.out.c_str(), strerror(errno));
      return 1;
    }
  }
  if (!o.gesture.empty() && !make_dirs(dir_of(o.frames + "x"))) {
    std::fprintf(stderr, "demo: cannot make the directory of %s: %s\n", o.frames.c_str(), strerror(errno));
    return 1;
  }

  const GeoLocation_t centre = {static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
                                static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
  wm_demo::PlannedCourse course;
  size_t at = 0;
  const bool planned = o.route && plan_course(o, region, centre, &course, &at);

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
  wm_demo::EngineApi api;
  std::string missing;
  if (!api.load(lib, &missing)) {
    std::fprintf(stderr, "demo: %s missing from the library\n", missing.c_str());
    return 1;
  }

  int rc = api.init(nullptr);
  std::printf("demo: wd_init -> %d\n", rc);
  if (rc != 0) return 1;
  if (!comp.wait_frames(1, kWaitMs)) {
    std::fprintf(stderr, "demo: no first frame\n");
    api.uninit();
    return 1;
  }
  std::printf("demo: first frame committed by window \"%s\"\n", comp.stats().app_id.c_str());

  api.iap_open();
  std::printf("demo: iAP session open\n");
  if (!comp.wait_frames(2, kWaitMs)) {
    std::fprintf(stderr, "demo: no frame after opening the session\n");
    api.uninit();
    return 1;
  }
  if (o.width != 960 || o.height != 960) {
    // The compositor resizes the window; the host gives the widget the size.
    comp.send_configure(o.width, o.height);
    Rect_t geometry = {0, 0, o.width, o.height};
    api.set_geometry(WD_FRAME_PROVIDER_MAIN, &geometry);
    std::printf("demo: window %dx%d\n", o.width, o.height);
  }

  // The car stands on the course, or at the region's centre without one.
  GeoLocation_t car = centre;
  int16_t heading = 0;
  uint32_t reached = 0;
  const bool on_course = planned && set_course(api, course);
  if (on_course) {
    car = course.points[at];
    const bool last = at + 1 >= course.points.size();
    heading = static_cast<int16_t>(std::lround(last ? wm_demo::heading_of(course.points[at - 1], car)
                                                    : wm_demo::heading_of(car, course.points[at + 1])));
    reached = static_cast<uint32_t>(at);
    std::printf("demo: the car on the course at (%.6f, %.6f), its point %zu, heading %d\n",
                map_units_to_degrees(car.lon), map_units_to_degrees(car.lat), at, heading);
  }
  // The platform's part: the match record with the car's position and,
  // on the course, the cursor of the point reached (the map database's
  // cursor keeps it after the course id).
  NIT_MatchResult_t match;
  memset(&match, 0, sizeof match);
  match.lon = car.lon;
  match.lat = car.lat;
  match.heading = heading;
  if (on_course) {
    uint8_t* cursor = NIT_MatchCourseCursor(&match, 0);
    memcpy(cursor, &kCourseId, 4);
    memcpy(cursor + 4, &reached, 4);
  }
  const int frames_before = comp.frame_count();
  NIT_Test_Feed(&match);
  NIT_Test_WaitIdle(kWaitMs);
  // The paint takes the position in: the view's car is there from now on.
  comp.wait_frames(frames_before + 1, kWaitMs);
  const double car_lon = map_units_to_degrees(car.lon), car_lat = map_units_to_degrees(car.lat);

  int status = 0;
  for (size_t i = 0; i < o.views.size(); ++i) {
    const wm_demo::ViewOptions& v = o.views[i];
    // On a course the view follows the car unless it has a centre of its own.
    wm_demo::apply_view(api, v, on_course ? car_lon : lon, on_course ? car_lat : lat);
    if (on_course && !v.has_centre) api.follow_car(WD_FRAME_PROVIDER_MAIN);
    GeoLocation_t c{};
    api.get_centre(WD_FRAME_PROVIDER_MAIN, &c);
    double scale = 0;
    api.get_scale(WD_FRAME_PROVIDER_MAIN, &scale);
    short tilt = 0;
    api.get_tilt(WD_FRAME_PROVIDER_MAIN, &tilt);
    std::printf("demo: view %zu centred on (%.6f, %.6f) at scale %.2f, tilt %d\n", i + 1, map_units_to_degrees(c.lon),
                map_units_to_degrees(c.lat), scale, tilt);
    // The render thread repaints by itself as meshes arrive; once no frame
    // came for a while, one more repaint must give the same picture.
    wm_tools::Frame frame;
    bool settled =
        wm_tools::settle_frame(comp, [&] { api.refresh(WD_FRAME_PROVIDER_MAIN); }, kQuietMs, kMapWaitMs, &frame);
    size_t colours = wm_tools::colour_count(frame);
    // The car sits on the centre: the map is what shows around it.
    const size_t map_pixels = wm_tools::pixels_off_ground(frame, kCarBox);
    std::printf("demo: map frame %llu (%dx%d), %zu colours, %zu map pixels%s\n",
                static_cast<unsigned long long>(frame.seq), frame.width, frame.height, colours, map_pixels,
                settled ? "" : " [not settled]");
    // The engine clears to alpha 0 under the map: the picture is opaque.
    frame.format = 1;  // WL_SHM_FORMAT_XRGB8888
    if (!wm_tools::write_png(frame, v.out)) {
      std::fprintf(stderr, "demo: cannot write %s: %s\n", v.out.c_str(), strerror(errno));
      status = 1;
      continue;
    }
    std::printf("demo: wrote %s\n", v.out.c_str());
    if (!settled) {
      std::fprintf(stderr, "demo: the frame of %s did not settle within %d s\n", v.out.c_str(), kMapWaitMs / 1000);
      status = 1;
    } else if (colours < 2 || map_pixels == 0) {
      std::fprintf(stderr,
                   "demo: the frame of %s is blank (ground colour around the car): is the centre inside the region?\n",
                   v.out.c_str());
      status = 1;
    }
  }

  if (!o.gesture.empty()) {
    wm_demo::FrameSequence frames(&comp, o.frames);
    if (!wm_demo::run_gestures(api, o.gesture, o.width, o.height, &frames, &error)) {
      std::fprintf(stderr, "demo: --gesture: %s\n", error.c_str());
      status = status ? status : 2;
    }
    frames.grab();
    std::printf("demo: gesture run: %d frames as %s0001.png ...\n", frames.written(), o.frames.c_str());
    if (!frames.ok() || frames.written() == 0) {
      std::fprintf(stderr, "demo: the gesture frames could not be written\n");
      status = 1;
    }
  }

  rc = api.uninit();
  std::printf("demo: wd_uninit -> %d\n", rc);
  comp.stop();
  return status;
}
