/*
 * Paints a region store through the real view controller and data provider, and reads the frames
 * back as bytes or as a hash. Opening a scene replaces process-wide state: the paint services, the
 * frame passes, the provider pointer and the local time. The destructor undoes this, taking the
 * view down before the things it draws with. In between, the view is placed under its lock and
 * painted until successive frames hash alike. The city generator at the end doesn't touch the
 * scene; it fills a region builder from a fixed seed.
 */
#include "tests/support/map_scene.h"

#include <GLES/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <random>
#include <thread>

#include "data/data_provider.h"
#include "engine/paint_services.h"
#include "engine/tevra_wrapper.h"
#include "engine/world.h"
#include "data/data_provider_test_control.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "render/frame_passes.h"
#include "render/utils_atlas.h"
#include "ground/wd_stance.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/engine/view/paint_fakes.h"

namespace {

using Peer = tevraWrapperTestPeer;

// The default rows but those named in drop (the rows kept in store).
wd_frame_pass_table default_passes_without(std::vector<wd_frame_pass>* store, const std::vector<const char*>& drop) {
  // The returned table points into store, so the vector has to outlive the table and must not
  // change afterwards. Rows that stay keep their relative order.
  const wd_frame_pass_table* d = wd_frame_default_passes();
  store->clear();
  for (size_t i = 0; i < d->count; ++i) {
    bool keep = true;
    for (const char* n : drop) keep = keep && strcmp(d->rows[i].name, n) != 0;
    if (keep) store->push_back(d->rows[i]);
  }
  return {store->data(), store->size()};
}

// The default look-ups without POIs, courses or charging piles.
const wd_paint_services* map_only_services() {
  // Built once from a copy, so the shared default table stays as it is and the returned address is
  // valid for later calls too.
  static wd_paint_services s = [] {
    wd_paint_services t = *wd_paint_default_services();
    t.has_disp_poi = [] { return 0; };
    t.get_course_ids = [](uint32_t*, int) { return 0; };
    t.charge_refer = [](uint32_t, wd_pile_list**) { return -1; };
    return t;
  }();
  return &s;
}

// The map geometry layers alone (with the label passes when asked): the
// default rows but the route, the picked link, the lamps, the texts, the
// POIs, the buildings, the piles and the points.
const wd_frame_pass_table* map_passes(bool labels) {
  // The first call builds both tables, whichever is asked for. The row vectors are static because
  // the tables hold pointers into them.
  static std::vector<wd_frame_pass> only_rows, label_rows;
  static const std::vector<const char*> not_map = {
      "course", "pickup_link", "course_charge", "lamp", "poi", "building", "charge", "mark", "way_point",
      "guide_point", "tour_point", "common_point", "eeye", "user_eeye", "avoid_area", "search_point", "guide_line",
      "moving_line", "moving_point", "car", "distance_text", "special_link"};
  static const wd_frame_pass_table with_labels = default_passes_without(&label_rows, not_map);
  static const wd_frame_pass_table only = [] {
    std::vector<const char*> drop = not_map;
    drop.push_back("exist_display_text");
    drop.push_back("new_display_text");
    return default_passes_without(&only_rows, drop);
  }();
  return labels ? &with_labels : &only;
}

// Xors each byte in before multiplying, modulo 2^64, so the position of a byte matters as well as
// its value.
uint64_t fnv(const std::vector<uint8_t>& v) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace

// Takes things down roughly against the order of open. The GL context goes last, because releasing
// textures and buffers needs a current context.
MapScene::~MapScene() {
  delete view_;
  if (view_) bs_test_set_local_time(-1, 0);
  if (labels_) {
    wd_stance_uninit();
    utils_poi_icon_graph_uninit();
    utils_roadno_font_uninit();
    utils_distance_font_uninit();
    utils_common_font_uninit();
  }
  // The provider is stopped while it is still installed, and deleted only once the global pointer
  // no longer names it.
  if (provider_) provider_->stop();
  g_map_dataprovider = saved_provider_;
  delete provider_;
  wd_paint_set_services(nullptr);
  wd_frame_set_passes(nullptr);
  // dir_ is filled only from a successful mkdtemp, so the removal can't run on an empty path.
  if (!dir_.empty()) {
    sdb_close();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  delete gl_;
}

// The order follows the dependencies: a context before the atlases, the store on disk before the
// database opens its directory, the reduced tables and the provider before the view. A failure
// returns false at once and leaves cleaning up to the destructor. error may be null.
bool MapScene::open(const sdb::RegionData& region, int width, int height, std::string* error, bool labels) {
  width_ = width;
  height_ = height;
  labels_ = labels;
  gl_ = new EglPbuffer;
  if (!gl_->init(width, height)) {
    if (error) *error = gl_->error();
    return false;
  }
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a string literal.
  char tmpl[] = "/tmp/map_scene_XXXXXX";
  const char* d = mkdtemp(tmpl);
  if (!d) {
    if (error) *error = "mkdtemp";
    return false;
  }
  dir_ = d;
  if (sdb::save_region(region, dir_ + "/" + region.name + ".mapdb") != 0) {
    if (error) *error = "cannot write the region store";
    return false;
  }
  bs_assert_set_quiet(1);
  sdb_open(dir_.c_str());
  sdb_get_map_range(&range_);
  wd_paint_set_services(map_only_services());
  wd_frame_set_passes(map_passes(labels));
  if (labels) {
    utils_common_font_init();
    utils_distance_font_init();
    utils_poi_icon_graph_init();
    utils_roadno_font_init();
    wd_stance_init();
  }
  provider_ = new CDataProvider();
  saved_provider_ = g_map_dataprovider;
  g_map_dataprovider = provider_;
  provider_->start();
  // Midday, so the automatic colour scheme keeps the day theme at any hour.
  bs_test_set_local_time(12, 0);
  view_ = new tevraWrapper;
  view_->resize(width, height);
  view_->init();
  return true;
}

// The fields are written directly, with no clamping here, and under one hold of the lock, so that
// another thread taking it can't see a half-changed view.
void MapScene::set_view(double lon, double lat, float scale, float tilt, float rotation) {
  Peer::locked(*view_, [&] {
    Peer::status(*view_).follow = false;
    Peer::status(*view_).center_lon = lon;
    Peer::status(*view_).center_lat = lat;
    Peer::status(*view_).tilt = tilt;
    Peer::status(*view_).angle_z = rotation;
    Peer::scale_value(*view_) = scale;
  });
}

// glFinish waits until the frame has been executed, so a time measured around this call includes
// the drawing itself.
void MapScene::paint() {
  view_->do_paint();
  glFinish();
}

void MapScene::paint_unfinished() { view_->do_paint(); }

std::vector<uint8_t> MapScene::read() const {
  // Four bytes a pixel keep each row a multiple of 4, GL's default pack alignment, so the rows
  // have no padding and this size is exact.
  std::vector<uint8_t> v((size_t)width_ * height_ * 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
  return v;
}

uint64_t MapScene::frame_hash() const { return fnv(read()); }

// With stable at 4, four equal frames take same through 0, 1, 2, 3 and the fourth returns true.
// The time limit is checked between frames, so a slow paint can overrun it.
bool MapScene::settle(int max_ms, int stable) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  uint64_t last = 0;
  int same = 0;
  while (std::chrono::steady_clock::now() < until) {
    paint();
    uint64_t h = frame_hash();
    // Frames count as equal only once the worker has nothing left to do for
    // them, however slow the machine is.
    if (dp_test_pending_work()) h = 0;
    // A hash of 0 marks a frame that doesn't count. It ends the run, and the next idle frame
    // starts a new one.
    same = h == last && h != 0 ? same + 1 : 0;
    last = h;
    if (same + 1 >= stable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// One degree is 3600 * 2560 units: a range from 0 to 9216000 has its centre at 0.5 degrees. The
// sum is made in double, where it can't overflow.
void MapScene::region_centre(double* lon, double* lat) const {
  const double k = 1.0 / 3600 / 2560;
  *lon = ((double)range_.min_lon + range_.max_lon) / 2 * k;
  *lat = ((double)range_.min_lat + range_.max_lat) / 2 * k;
}

// ---------------------------------------------------------------------------

sdb::RegionData dense_city_region(double lon0, double lat0) {
  // With the seed fixed, the order of the uni calls is part of the map: adding or removing one
  // changes the random shapes after it.
  sdb::RegionBuilder b("dense");
  std::mt19937 rng(4242);
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const double kUnits = 3600.0 * 2560.0;
  // Metres to map units. A degree of longitude shrinks with the cosine of lat0: at 60 degrees,
  // 1000 m is about 0.009 degrees north but 0.018 east. lat0 must stay clear of the poles.
  auto at = [&](double east_m, double north_m) {
    double lat = lat0 + north_m / 111195.0;
    double lon = lon0 + east_m / (111195.0 * cos(lat0 * M_PI / 180.0));
    return GeoLocation_t{(int32_t)llround(lon * kUnits), (int32_t)llround(lat * kUnits)};
  };
  const double half = 3000, cell = 60;
  const int n = (int)(2 * half / cell);
  // The street grid: every tenth line a primary, every fifth a secondary,
  // the rest tertiary, residential, service and minor streets, cut at
  // every crossing into short roads as map data has them.
  for (int dir = 0; dir < 2; ++dir) {
    for (int i = 0; i <= n; ++i) {
      const double v = -half + i * cell;
      int cls = i % 10 == 0 ? sdb::kPrimary : i % 5 == 0 ? sdb::kSecondary : i % 2 ? sdb::kResidential : sdb::kTertiary;
      if (i % 7 == 3) cls = sdb::kService;
      if (i % 11 == 4) cls = sdb::kMinor;
      // Each road spans two cells with three points, so a line of 100 cells gives 50 roads of 120
      // m.
      for (int j = 0; j < n; j += 2) {
        sdb::Road r;
        r.road_class = cls;
        for (int k = 0; k <= 2; ++k) {
          double t = -half + (j + k) * cell;
          double wob = cls >= sdb::kResidential ? uni(-3, 3) : 0;
          r.pts.push_back(dir ? at(v + wob, t) : at(t, v + wob));
        }
        r.tmc = cls <= sdb::kSecondary && (i + j) % 5 == 0;
        r.tmc_state = (uint16_t)(1 + (i + j) % 3);
        b.add_road(r);
      }
    }
  }
  // A diagonal trunk, a motorway ring and its links, dashed paths.
  sdb::Road trunk;
  trunk.road_class = sdb::kTrunk;
  for (double t = -half; t <= half; t += 100) trunk.pts.push_back(at(t, t * 0.8));
  trunk.tmc = true;
  trunk.tmc_state = 3;
  b.add_road(trunk);
  sdb::Road ring;
  ring.road_class = sdb::kMotorway;
  // Steps of 5 degrees; k = 72 repeats the starting point, which closes the ring.
  for (int k = 0; k <= 72; ++k) {
    double a = 2 * M_PI * k / 72;
    ring.pts.push_back(at(2200 * cos(a), 2200 * sin(a)));
  }
  ring.tmc = true;
  ring.tmc_state = 1;
  b.add_road(ring);
  for (int k = 0; k < 8; ++k) {
    double a = 2 * M_PI * k / 8;
    sdb::Road link;
    link.road_class = sdb::kMajorLink;
    link.pts = {at(2200 * cos(a), 2200 * sin(a)), at(2350 * cos(a + 0.05), 2350 * sin(a + 0.05)),
                at(2500 * cos(a), 2500 * sin(a))};
    b.add_road(link);
  }
  for (int k = 0; k < 150; ++k) {
    sdb::Road path;
    path.road_class = k % 3 ? sdb::kPath : sdb::kTrack;
    double x = uni(-half, half), y = uni(-half, half), a = uni(0, 6.283);
    for (int m = 0; m < 8; ++m) {
      path.pts.push_back(at(x, y));
      a += uni(-0.6, 0.6);
      x += 25 * cos(a);
      y += 25 * sin(a);
    }
    b.add_road(path);
  }
  // Buildings on every block (one or two), parks, a lake.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = -half + i * cell + 10, y0 = -half + j * cell + 10;
      const int count = (i * 7 + j * 3) % 4 == 0 ? 2 : 1;
      for (int c = 0; c < count; ++c) {
        sdb::Area a;
        a.kind = (i + j) % 13 == 0 ? sdb::kGreen : sdb::kBuiltUp;
        double w = uni(12, 36), h = uni(12, 36), ox = x0 + c * 20, oy = y0 + uni(0, 4);
        a.ring = {at(ox, oy), at(ox + w, oy), at(ox + w, oy + h), at(ox, oy + h)};
        // An L shape with the north-east quarter cut out, so that concave rings occur too.
        if ((i + j) % 3 == 0) {
          a.ring = {at(ox, oy), at(ox + w, oy), at(ox + w, oy + h / 2), at(ox + w / 2, oy + h / 2),
                    at(ox + w / 2, oy + h), at(ox, oy + h)};
        }
        b.add_area(a);
      }
    }
  }
  for (int k = 0; k < 12; ++k) {
    sdb::Area park;
    park.kind = k % 4 == 0 ? sdb::kWater : sdb::kGreen;
    double cx = uni(-2500, 2500), cy = uni(-2500, 2500), r = uni(120, 400), p1 = uni(0, 6.3);
    for (int m = 0; m < 120; ++m) {
      double t = 2 * M_PI * m / 120;
      // The two waves keep the radius within 0.75 to 1.25 of r.
      double rr = r * (1 + 0.2 * sin(3 * t + p1) + 0.05 * sin(11 * t));
      park.ring.push_back(at(cx + rr * cos(t), cy + rr * sin(t)));
    }
    b.add_area(park);
  }
  // A river, railways and subway lines.
  sdb::Line river;
  river.kind = sdb::kRiver;
  for (double t = -half; t <= half; t += 50) river.pts.push_back(at(t, 900 + 200 * sin(t / 400)));
  b.add_line(river);
  for (int k = 0; k < 3; ++k) {
    sdb::Line rail;
    rail.kind = sdb::kRailway;
    for (double t = -half; t <= half; t += 150) rail.pts.push_back(at(t, -1500 + k * 1400 + 100 * cos(t / 700)));
    b.add_line(rail);
    sdb::Line sub;
    sub.kind = sdb::kSubway;
    sub.sub_kind = 1;
    for (double t = -half; t <= half; t += 150) sub.pts.push_back(at(-1800 + k * 1500 + 80 * sin(t / 500), t));
    b.add_line(sub);
  }
  return b.build();
}
