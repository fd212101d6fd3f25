// wm_render_runner CASE_DIR OUT_DIR: draws one render case through the
// engine and compares the frame with CASE_DIR/expected.png.
//
// The engine starts once per process (one process per case). Its region
// store is written into OUT_DIR/data, the runner's own scratch directory.
// A minor-widget case paints the minor view controller on a pbuffer of the
// runner's own; a window case paints the engine's window through the test
// compositor (in-process) and takes the frame the compositor received.
// Frames are painted until the map has settled: no repaint was asked for
// during a quiet spell and two frames in a row agree.
//
// Exit status: 0 match (or expectation written), 1 mismatch or failure,
// 77 skipped (the case's map file is not on this machine). On a mismatch
// OUT_DIR/actual.png and OUT_DIR/diff.png are written. With
// WM_RENDER_UPDATE=1 the frame is written to CASE_DIR/expected.png instead.
#include <GLES/gl.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/assistinfo.h"
#include <worldmap/worldmap.h>
#include "engine/tevra_wrapper.h"
#include "engine/world.h"
#include "platform/bs/bs_test_control.h"
#include "platform/nit/nit_test_control.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_model.h"
#include "tests/render-cases/runner/render_case.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/support/png_image.h"
#include "tests/support/view_peer.h"
#include "data/data_provider_test_control.h"
#include "tools/compositor/frame_settle.h"
#include "tools/compositor/test_compositor.h"

extern char** environ;

namespace {

using render_test::RenderCase;
using render_test::Widget;
using Clock = std::chrono::steady_clock;
using Peer = tevraWrapperTestPeer;

constexpr int kExitSkip = 77;
constexpr int kWaitMs = 10000;  // bound of each wait for a frame
constexpr int kQuietMs = 1500;  // no repaint asked for this long: the data is in
constexpr double kUnitsPerDegree = 3600.0 * 2560.0;
constexpr uint32_t kFirstCourse = 101;  // course id of the case's first route

int fail(const std::string& what) {
  std::fprintf(stderr, "render: %s\n", what.c_str());
  return 1;
}

bool make_dir(const std::string& path, std::string* error) {
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = cur + ": " + strerror(errno);
        return false;
      }
    }
    if (i < path.size()) cur += path[i];
  }
  return true;
}

// Empties the runner's scratch data directory (files only).
void clear_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

// Runs the map-content tool; its output goes to log.
bool run_tool(const std::vector<std::string>& args, const std::string& log, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    *error = args[0] + ": " + strerror(rc);
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "\"" + args[0] + " " + args[1] + "\" failed, see " + log;
    return false;
  }
  return true;
}

// The link of the road that passes nearest to (lon, lat) among the roads of
// the region's most detailed (level 0) blocks; false when there is none.
bool nearest_link(const sdb::RegionData& r, double lon, double lat, LinkId_t* out) {
  const double x = lon * kUnitsPerDegree, y = lat * kUnitsPerDegree;
  double best = -1;
  for (const auto& kv : r.blocks) {
    if (kv.second.empty()) continue;
    const uint32_t raw = static_cast<uint32_t>(kv.first >> 16);  // the link's mesh word
    const SdbMeshBlkId_t blk = sdb::block_id_of(kv.first);
    if (blk.mesh.level != 0) continue;
    SdbMapIter_t it;
    memset(&it, 0, sizeof it);
    const std::string& l0 = kv.second[0];
    if (sdb::unpack_layer(reinterpret_cast<const uint8_t*>(l0.data()), l0.size(), blk, &it) != sdb::kUnpackOk) continue;
    const SdbRoadData_t* rd = it.road;
    for (uint32_t i = 0; rd && i < rd->road_count; ++i) {
      const SdbRDRec_t& rec = rd->recs[i];
      for (uint32_t j = 0; j + 1 < rec.shape_count && rec.shape_first + j + 1 < rd->point_count; ++j) {
        const GeoLocation_t a = rd->shape[rec.shape_first + j], b = rd->shape[rec.shape_first + j + 1];
        const double dx = b.lon - a.lon, dy = b.lat - a.lat, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - a.lon) * dx + (y - a.lat) * dy) / l2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = a.lon + t * dx - x, ey = a.lat + t * dy - y, d = ex * ex + ey * ey;
        if (best < 0 || d < best) {
          best = d;
          out->mesh = raw;
          out->road = rec.link_no;
          out->blk = blk.blk;
        }
      }
    }
    sdb::release_iter(&it);
  }
  return best >= 0;
}

// Writes the case's region store into dir; its centre in *lon, *lat, and
// the tour link the case asks for in *tour.
bool prepare_region(const RenderCase& c, const std::string& dir, const std::string& out_dir, double* lon,
                    double* lat, LinkId_t* tour, std::string* error) {
  const std::string store = dir + "/region.mapdb";
  sdb::RegionData r;
  if (c.region == "synth") {
    r = sdb::synthetic_region();
    if (sdb::save_region(r, store) != 0) {
      *error = "cannot write " + store;
      return false;
    }
  } else {
    if (!run_tool({WM_MAPDB_TOOL, "import", c.osm_file, store}, out_dir + "/import.log", error)) return false;
    if (sdb::load_region(store, &r) != 0) {
      *error = "cannot read " + store;
      return false;
    }
  }
  *lon = (static_cast<double>(r.range.min_lon) + r.range.max_lon) / 2 / kUnitsPerDegree;
  *lat = (static_cast<double>(r.range.min_lat) + r.range.max_lat) / 2 / kUnitsPerDegree;
  if (c.has_tour && !nearest_link(r, c.tour_lon, c.tour_lat, tour)) {
    *error = "no road near the tour position";
    return false;
  }
  return true;
}

// The case's routes as a host stores them: each a course of the map
// database (ids from kFirstCourse) whose segment k runs on a link of its
// own with the case's traffic state, then selected for drawing.
void set_courses(const RenderCase& c) {
  wd_cus_info courses[render_test::kMaxRoutes];
  int n = 0;
  for (const render_test::RouteSpec& r : c.routes) {
    const uint32_t id = kFirstCourse + static_cast<uint32_t>(n);
    std::vector<GeoLocation_t> pts;
    std::vector<SdbCusLink_t> links;
    for (size_t k = 0; k < r.points.size(); ++k) {
      pts.push_back({static_cast<int32_t>(lround(r.points[k].first * kUnitsPerDegree)),
                     static_cast<int32_t>(lround(r.points[k].second * kUnitsPerDegree))});
      // Inner traffic ids no map content uses: 0xF0000 up, 4096 per course.
      const uint32_t inid = 0xF0000u | (static_cast<uint32_t>(n) << 12) | static_cast<uint32_t>(k);
      links.push_back(sdb_cuslink_make(inid, 0, 0));
      const int state = k < r.traffic.size() ? r.traffic[k] : 0;
      sdb_tmc_set_state(inid, static_cast<uint16_t>(state));
    }
    if (sdb_cus_set_course_links(id, pts.data(), links.data(), static_cast<int32_t>(pts.size())) != 0) continue;
    courses[n++] = {id, static_cast<uint32_t>(r.pattern)};
  }
  if (n > 0) wd_mapwrapper_set_cus_info(courses, n);
}

// The case's view on a view controller: centre and scale through the peer
// (the view no longer follows the car), angles and switches through the
// view controller's own operations.
void apply_view(const RenderCase& c, double lon, double lat, tevraWrapper* t) {
  // Every view controller switches the shared theme by its own colour
  // scheme: fix them all, so no automatic switch follows the clock.
  for (tevraWrapper* v : g_tevraWrapper)
    if (v) v->switch_map_color(c.night ? NaviMap_MapColorNight : NaviMap_MapColorDay);
  // Following the car centres the view on it.
  if (c.follow && c.has_car) {
    lon = c.car_lon;
    lat = c.car_lat;
  }
  Peer::locked(*t, [&] {
    Peer::status(*t).follow = c.follow;
    Peer::status(*t).center_lon = lon;
    Peer::status(*t).center_lat = lat;
    Peer::scale_value(*t) = static_cast<float>(c.step);
    Peer::color_changed(*t) = true;
  });
  t->rotate_x(c.tilt);
  t->rotate_z(c.azimuth);
  if (c.mode >= 0) {
    double tilt = c.tilt;
    t->azimuth(static_cast<NaviMapControl_AzimuthEnum>(c.mode), c.has_tilt ? &tilt : nullptr);
  }
  for (const auto& kv : c.switches) {
    if (kv.first == "tmc") t->enable_tmc(kv.second);
    if (kv.first == "charge") t->enable_charge(kv.second);
    if (kv.first == "special_link") t->enable_display_special_link(kv.second);
    if (kv.first == "erase_route") t->enable_erase_route(kv.second);
  }
}

// The same view set as a host sets it, through the exported widget
// functions only: the colour scheme, the point opened at the step, the
// tilt, the rotation and the switches.
void apply_view_host(const RenderCase& c, double lon, double lat, wdFrameProviderType w) {
  wd_mapwrapper_set_map_color_scheme(c.night ? NaviMap_MapColorNight : NaviMap_MapColorDay);
  GeoLocation_t pos = {static_cast<int32_t>(lon * kUnitsPerDegree), static_cast<int32_t>(lat * kUnitsPerDegree)};
  double step = c.step;
  wd_mapwrapper_open_point_with_params(w, &pos, &step, nullptr, nullptr, nullptr);
  if (c.tilt != 0) wd_mapwrapper_azimuth_angle_change(w, c.tilt);
  if (c.azimuth != 0) wd_mapwrapper_rotate_z(w, c.azimuth);
  if (c.mode >= 0) {
    double tilt = c.tilt;
    wd_mapwrapper_azimuth_change(w, static_cast<NaviMapControl_AzimuthEnum>(c.mode), c.has_tilt ? &tilt : nullptr);
  }
  for (const auto& kv : c.switches) {
    if (kv.first == "tmc") wd_mapwrapper_enable_tmc(kv.second);
    if (kv.first == "charge") wd_mapwrapper_enable_charge(kv.second);
    if (kv.first == "special_link") wd_mapwrapper_enable_display_special_link(kv.second);
    if (kv.first == "erase_route") wd_mapwrapper_enable_erase_route(w, kv.second);
  }
}

void set_view(const RenderCase& c, double lon, double lat, wdFrameProviderType w) {
  if (c.driver == render_test::Driver::kHost) {
    apply_view_host(c, lon, lat, w);
  } else {
    apply_view(c, lon, lat, g_tevraWrapper[w]);
  }
}

RgbImage read_pbuffer(int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgb_from_gl_rows(rgba.data(), w, h);
}

RgbImage from_frame(const wm_tools::Frame& f) {
  RgbImage img(f.width, f.height);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      uint32_t p = f.at(x, y);
      uint8_t* d = img.at(x, y);
      d[0] = static_cast<uint8_t>(p >> 16);
      d[1] = static_cast<uint8_t>(p >> 8);
      d[2] = static_cast<uint8_t>(p);
    }
  }
  return img;
}

std::atomic<int> g_minor_requests{0};

int on_minor_refresh(void*, void*) {
  g_minor_requests.fetch_add(1);
  return 0;
}

// Waits (at most timeout_ms) until the provider's worker has nothing left
// to do: no queue run and no request waiting. The quiet spell after it then
// only has to cover the repaint the last run asked for, however slow the
// machine is.
void wait_provider_idle(int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (dp_test_pending_work() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits until `counter` moves away from `seen` or quiet_ms pass; true when
// it stayed.
bool quiet(const std::atomic<int>& counter, int seen, int quiet_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(quiet_ms);
  while (Clock::now() < end) {
    if (counter.load() != seen) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return counter.load() == seen;
}

bool draw_minor(const RenderCase& c, double lon, double lat, RgbImage* out, std::string* error) {
  EglPbuffer gl;
  if (!gl.init(c.width, c.height)) {
    *error = "pbuffer: " + gl.error();
    return false;
  }
  if (wd_opengl_init(1) != 0) {
    *error = "wd_opengl_init(1) failed";
    return false;
  }
  Rect_t geometry = {0, 0, c.width, c.height};
  NotifyParam_t notify = {&on_minor_refresh, nullptr};
  wd_mapwrapper_widget_set_geometry(WD_FRAME_PROVIDER_MINOR, &geometry);
  wd_mapwrapper_set_widget_update_notify(WD_FRAME_PROVIDER_MINOR, &notify);
  set_view(c, lon, lat, WD_FRAME_PROVIDER_MINOR);
  auto deadline = Clock::now() + std::chrono::seconds(c.timeout_s);
  RgbImage prev;
  while (Clock::now() < deadline) {
    wait_provider_idle(kWaitMs);
    int seen = g_minor_requests.load();
    wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MINOR);
    glFinish();
    RgbImage img = read_pbuffer(c.width, c.height);
    bool still = quiet(g_minor_requests, seen, kQuietMs);
    bool settled = still && img == prev;
    prev = std::move(img);
    if (settled) {
      *out = std::move(prev);
      return true;
    }
  }
  *error = "no settled frame within " + std::to_string(c.timeout_s) + " s";
  return false;
}

bool draw_window(const RenderCase& c, double lon, double lat, wm_tools::TestCompositor* comp, RgbImage* out,
                 std::string* error) {
  wd_iap_session_open();
  if (!comp->wait_frames(2, kWaitMs)) {
    *error = "no frame after opening the session";
    return false;
  }
  set_view(c, lon, lat, WD_FRAME_PROVIDER_MAIN);
  wm_tools::Frame f;
  auto repaint = [] {
    wait_provider_idle(kWaitMs);
    egl_refresh(nullptr, nullptr);
  };
  if (!wm_tools::settle_frame(*comp, repaint, kQuietMs, c.timeout_s * 1000, &f)) {
    *error = "no settled frame within " + std::to_string(c.timeout_s) + " s";
    return false;
  }
  *out = from_frame(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CASE_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string case_dir = argv[1], out_dir = argv[2];
  const char* update_env = getenv("WM_RENDER_UPDATE");
  const bool update = update_env && !strcmp(update_env, "1");
  std::string error;
  RenderCase c;
  if (!render_test::load_case(case_dir + "/case", case_dir, &c, &error)) return fail(error);
  if (c.region == "osm" && access(c.osm_file.c_str(), R_OK) != 0) {
    std::printf("render: skipped: %s: %s\n", c.osm_file.c_str(), strerror(errno));
    return kExitSkip;
  }
  const std::string data_dir = out_dir + "/data";
  if (!make_dir(data_dir, &error)) return fail(error);
  clear_dir(data_dir);
  unlink((out_dir + "/actual.png").c_str());
  unlink((out_dir + "/diff.png").c_str());
  double lon = 0, lat = 0;
  LinkId_t tour_link = {0, 0, 0};
  if (!prepare_region(c, data_dir, out_dir, &lon, &lat, &tour_link, &error)) return fail(error);
  if (c.has_centre) {
    lon = c.lon;
    lat = c.lat;
  }
  setenv("WM_MAP_DATA_DIR", data_dir.c_str(), 1);
  setenv("WM_MAP_REGION", "region", 1);

  // The clock agrees with the case's time of day (noon or midnight), so that
  // a colour scheme left automatic (the minor widget's, when the host sets
  // only the main widget's) picks the same theme whenever its timer runs.
  bs_test_set_local_time(c.night ? 0 : 12, 0);
  wm_tools::TestCompositor comp;
  if (!comp.start_inprocess()) return fail("cannot start the test compositor");
  // The car's position is there before the view controllers read it.
  if (c.has_car) {
    NIT_MatchResult_t car;
    memset(&car, 0, sizeof car);
    car.lon = static_cast<int32_t>(c.car_lon * kUnitsPerDegree);
    car.lat = static_cast<int32_t>(c.car_lat * kUnitsPerDegree);
    car.heading = static_cast<int16_t>(lround(c.car_heading));
    if (c.car_reached >= 0 && !c.routes.empty()) {
      // The match record's cursor on the first course: the map database
      // keeps the point reached after the course id.
      uint8_t* cursor = NIT_MatchCourseCursor(&car, 0);
      const uint32_t id = kFirstCourse, reached = static_cast<uint32_t>(c.car_reached);
      memcpy(cursor, &id, 4);
      memcpy(cursor + 4, &reached, 4);
    }
    NIT_Test_SetEstimate(&car);
  }
  static int minor_tag = 1;
  if (wd_init(c.widget == Widget::kMinor ? &minor_tag : nullptr) != 0) return fail("wd_init failed");
  if (c.has_guide) {
    const GeoLocation_t g = {static_cast<int32_t>(c.guide_lon * kUnitsPerDegree),
                             static_cast<int32_t>(c.guide_lat * kUnitsPerDegree)};
    wd_guide_line_pos_set(&g);
    wd_guide_line_option_set(1);
  }
  if (c.has_tour) {
    wd_tour_point tp;
    memset(&tp, 0, sizeof tp);
    tp.link = tour_link;
    tp.pos = {static_cast<int32_t>(c.tour_lon * kUnitsPerDegree), static_cast<int32_t>(c.tour_lat * kUnitsPerDegree)};
    wd_tour_point_set(&tp, 1);
  }
  set_courses(c);
  if (c.pois >= 0) sdb_ud_set_disp_poi(c.pois);
  if (c.has_search) {
    wd_search_point_t sp;
    memset(&sp, 0, sizeof sp);
    sp.pos = {static_cast<int32_t>(c.search_lon * kUnitsPerDegree),
              static_cast<int32_t>(c.search_lat * kUnitsPerDegree)};
    sp.type = static_cast<uint32_t>(c.search_type);
    sp.poi_type = static_cast<uint32_t>(c.search_poi_type);
    // The host's call reaches the main widget; the minor one is set on its
    // view controller.
    if (c.widget == Widget::kWindow)
      wd_mapwrapper_set_search_point(&sp);
    else
      g_tevraWrapper[WD_FRAME_PROVIDER_MINOR]->set_search_point(&sp);
  }
  if (!comp.wait_frames(1, kWaitMs)) return fail("the engine's window showed no first frame");
  RgbImage actual;
  bool drawn = c.widget == Widget::kMinor ? draw_minor(c, lon, lat, &actual, &error)
                                          : draw_window(c, lon, lat, &comp, &actual, &error);
  wd_uninit();
  comp.stop();
  if (!drawn) return fail(error);

  const std::string expected_path = case_dir + "/expected.png";
  if (update) {
    if (!write_png(expected_path, actual, &error)) return fail(error);
    std::printf("render: wrote %s (look at it before committing)\n", expected_path.c_str());
    return 0;
  }
  RgbImage expected;
  std::string read_error;
  bool have = read_png(expected_path, &expected, &read_error);
  RgbImage diff;
  render_test::CompareResult r;
  if (have) r = render_test::compare_images(expected, actual, c.threshold, c.allowed, &diff);
  if (have && r.pass) {
    std::printf("render: match (%ld of %ld pixels differ, largest channel difference %d)\n", r.differing, r.total,
                r.max_channel_diff);
    return 0;
  }
  write_png(out_dir + "/actual.png", actual, &error);
  if (!have) {
    return fail(read_error + "; the frame is in " + out_dir + "/actual.png (WM_RENDER_UPDATE=1 writes it as the expectation)");
  }
  if (!r.same_size) {
    return fail("expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height) + ", drew " +
                std::to_string(actual.width) + "x" + std::to_string(actual.height) + "; see " + out_dir +
                "/actual.png");
  }
  write_png(out_dir + "/diff.png", diff, &error);
  return fail(std::to_string(r.differing) + " of " + std::to_string(r.total) + " pixels differ (allowed " +
              std::to_string(static_cast<long>(c.allowed * r.total)) + ", largest channel difference " +
              std::to_string(r.max_channel_diff) + "); see " + out_dir + "/actual.png and " + out_dir + "/diff.png");
}
