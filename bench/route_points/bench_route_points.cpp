// CPU per frame of the route and point layers on a 960 x 960 pbuffer (one
// llvmpipe thread), each layer called as the paint calls it:
//   route     a 300 km course (6000 points, a link every 4 points, a third
//             of them slow or jammed) at scale steps 3 (a city view the
//             course runs through), 6 and 9 (the whole course in view)
//   POIs      500 POIs in view at step 3 (POIs show below step 4)
//   points    the car, the search point, 10 way points, 3 avoid points,
//             10 guide points, 6 common-use points, the traffic camera, the
//             tour point, 50 charging piles in view, the moving point and
//             the distance label, at step 3
//   together  route, POIs and points in one frame at step 3
// Columns: engine = the layers' own CPU time with every glDrawArrays a
// no-op; with GL = the same with the draws going to Mesa (its CPU on this
// thread included); draws and vertices per frame. Each figure is the best
// of interleaved repetitions. No outside peer does this work, so there is no
// ratio table: the last line gives the engine CPU of the slowest route view
// plus the POIs, and of one frame with all three layers, the figures that
// are compared with 1 ms a frame.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "ground/map_scale.h"
#include "data/assistinfo.h"
#include "data/cachecourse.h"
#include "data/cpoi_iter.h"
#include "data/data_provider.h"
#include "data/sdb_list_adapters.h"
#include "geometry/polyline_maker.h"
#include "ground/map_utils.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_points.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "tests/support/egl_pbuffer.h"


#include "bench/support/gl_draw_count.h"

namespace {

constexpr int kSize = 960;
constexpr double kLon0 = 116.39, kLat0 = 39.91;
constexpr uint32_t kCourse = 300;
constexpr int kPoiCount = 500;

GeoLocation_t at(double east_m, double north_m) {
  const double lat = kLat0 + north_m / 111195.0;
  const double lon = kLon0 + east_m / (111195.0 * std::cos(kLat0 * M_PI / 180.0));
  return {static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
          static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
}

double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The scene: a region of 500 POIs around the centre, opened from a scratch
// directory; the course; the GL context with the atlases.
struct Scene {
  std::string dir;
  EglPbuffer gl;
  PolylineMaker maker;
  std::vector<CPoiIter*> poi_iters;
  std::vector<SdbChangingPileSpl_t> piles;
  bool ok = false;
  std::string error;

  Scene() {
    char tmpl[] = "/tmp/bench_route_points_XXXXXX";
    if (!mkdtemp(tmpl)) {
      error = "no scratch directory";
      return;
    }
    dir = tmpl;
    sdb::RegionBuilder b("bench");
    uint32_t s = 7;
    auto unit = [&] {
      s = s * 1103515245u + 12345u;
      return ((s >> 8) & 0xFFFFFF) / 16777216.0;
    };
    const uint16_t types[] = {0x1000, 0x1060, 0x1080, 0x10A0, 0x1800, 0x1820, 0x2000, 0x2020};
    for (int i = 0; i < kPoiCount; ++i) {
      sdb::Poi p;
      p.pos = at(-380 + unit() * 760, -380 + unit() * 760);  // inside the step-3 view (880 m across)
      p.type = types[i % 8];
      p.name = "poi";
      b.add_poi(p);
    }
    sdb::Road r;  // something to draw besides the POIs
    r.road_class = sdb::kPrimary;
    r.pts = {at(-5000, 0), at(5000, 0)};
    b.add_road(r);
    if (sdb::save_region(b.build(), dir + "/bench.mapdb") != 0 || sdb_open(dir.c_str()) != 0) {
      error = "cannot write or open the region";
      return;
    }
    bs_assert_set_quiet(1);
    wd_assistinfo_init();
    wd_cache_cus_init();
    if (!gl.init(kSize, kSize)) {
      error = "no GLES 1.x pbuffer: " + gl.error();
      return;
    }
    utils_poi_icon_graph_init();
    utils_distance_font_init();
    wd_gldraw_texture_resource_init();
    g_polyline_maker = &maker;
    // The course: 5 rows of 60 km, 2 km apart, joined at their ends.
    std::vector<GeoLocation_t> pts;
    for (int row = 0; row < 5; ++row) {
      const double y = -4000 + row * 2000.0;
      for (int k = 0; k < 1200; ++k) {
        const double x = (row % 2 == 0) ? -30000 + k * 50.0 : 30000 - k * 50.0;
        pts.push_back(at(x, y));
      }
    }
    if (sdb_cus_set_course(kCourse, pts.data(), static_cast<int32_t>(pts.size())) != 0) {
      error = "the course was refused";
      return;
    }
    // Links of 4 points each: every third slow, every third jammed.
    for (uint32_t l = 0; l < pts.size() / 4 + 1; ++l) {
      const uint32_t inid = (kCourse * 64u + l) & 0xFFFFF;
      sdb_tmc_set_state(inid, static_cast<uint16_t>(l % 3 == 0 ? 2 : l % 3 == 1 ? 3 : 1));
    }
    const wd_cus_info c = {kCourse, 0};
    wd_set_course(&c, 1);
    // POI meshes of the view.
    GeoRect_t rect = {at(-600, -600).lon, at(-600, -600).lat, at(600, 600).lon, at(600, 600).lat};
    std::vector<SdbPoiMeshId_t> ids;
    SdbList_t list = sdb_list_over(&ids);
    sdb_poimsh_get_idlist(&rect, &list);
    for (const SdbPoiMeshId_t& id : ids) {
      DBIterID_un u;
      memset(&u, 0, sizeof u);
      u.poi = id;
      CPoiIter* it = new CPoiIter(DBITER_TYPE_POI, u);
      if (sdb_poimsh_get_data(&id, it->get_db_iter()) == 0) {
        it->updateIter();
        poi_iters.push_back(it);
      } else {
        delete it;
      }
    }
    // Host points and piles in view.
    const float z1 = static_cast<float>(g_scaletable[1]);
    for (int i = 0; i < 50; ++i) {
      const GeoLocation_t g = at(-350 + (i % 10) * 70.0, -300 + (i / 10) * 150.0);
      piles.push_back({static_cast<uint32_t>(0x1000 + i), 0,
                       static_cast<int32_t>(map_world_x(z1, map_units_to_degrees(g.lon))),
                       static_cast<int32_t>(map_world_y(z1, map_units_to_degrees(g.lat)))});
    }
    wd_way_point way[10], avoid[3];
    wd_guide_point_info guide[10];
    wd_common_use_point_info_t common[6];
    for (int i = 0; i < 10; ++i) {
      way[i] = {at(-300 + i * 60.0, 200), static_cast<int8_t>(i % 6), static_cast<int8_t>(i & 1)};
      guide[i] = {1, at(-300 + i * 60.0, -200)};
    }
    for (int i = 0; i < 3; ++i) avoid[i] = {at(-100 + i * 100.0, 300), 0, 0};
    for (int i = 0; i < 6; ++i) common[i] = {static_cast<uint32_t>(i), at(-250 + i * 100.0, -300)};
    wd_way_point_set(way, 10);
    wd_avoid_point_set(avoid, 3);
    wd_guide_point_set(guide, 10);
    wd_common_use_point_set(common, 6);
    wd_Eeye_info_t eeye;
    memset(&eeye, 0, sizeof eeye);
    eeye.pos = at(150, 150);
    wd_Eeye_set(&eeye);
    wd_tour_point tour;
    memset(&tour, 0, sizeof tour);
    tour.pos = at(-150, 150);
    wd_tour_point_set(&tour, 1);
    ok = true;
  }
  ~Scene() {
    for (CPoiIter* it : poi_iters) delete it;
    g_polyline_maker = nullptr;
    if (!dir.empty()) {
      std::string cmd = "rm -rf '" + dir + "'";
      if (system(cmd.c_str()) != 0) {
      }
    }
  }
};

Scene& scene() {
  static Scene* s = new Scene;
  return *s;
}

// The flat view at a scale step, centred on the scene, as the paint hands it
// to the layers (map camera loaded).
glDrawParam_t view(int step) {
  glDrawParam_t p;
  p.zoom = static_cast<float>(g_scaletable[step]);
  p.center_lon = kLon0;
  p.center_lat = kLat0 + 0.0001;
  p.car_lon = kLon0 + 0.001;
  p.car_lat = kLat0;
  p.car_heading = 30;
  p.tile_center_x = map_world_x(p.zoom, p.center_lon);
  p.tile_center_y = map_world_y(p.zoom, p.center_lat);
  p.obj2model = agg::trans_affine_translation(-p.tile_center_x, -p.tile_center_y);
  p.eye_distance = 700;
  p.far_plane = p.eye_far = 1350;
  p.viewport = glm::dvec4(0, 0, kSize, kSize);
  const double h = kSize / 2.0;
  const glm::dvec2 q[5] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}, {-h, -h}};
  for (int i = 0; i < 5; ++i) p.ground_quad[i] = p.wide_quad[i] = q[i];
  p.bbox_min_x = p.bbox_min_y = -h;
  p.bbox_max_x = p.bbox_max_y = h;
  const double lon0 = map_lon_of_world_x(p.zoom, p.tile_center_x - h);
  const double lon1 = map_lon_of_world_x(p.zoom, p.tile_center_x + h);
  const double lat0 = map_lat_of_world_y(p.zoom, p.tile_center_y + h);
  const double lat1 = map_lat_of_world_y(p.zoom, p.tile_center_y - h);
  p.view_rect = {map_degrees_to_units(lon0), map_degrees_to_units(lat0), map_degrees_to_units(lon1),
                 map_degrees_to_units(lat1)};
  gl_layer_entry_state(kSize, kSize);
  wd_gldraw_config_3d_camera(&p);
  // The projection of gl_layer_entry_state for the pile pick: one view pixel
  // per screen pixel at the eye distance.
  const glm::dmat4 proj = gl_layer_entry_projection(kSize, kSize);
  glm::dmat4 cam(1.0);
  cam[3][2] = -700;
  p.mvp = proj * cam;
  return p;
}

enum Layers { kRoute = 1, kPois = 2, kPoints = 4 };

void draw(int layers, glDrawParam_t& p) {
  Scene& s = scene();
  if (layers & kRoute) {
    wd_gldraw_course(&p, nullptr, nullptr, 1);
    uint32_t id = kCourse;
    wd_gldraw_course_charge(&p, &id, 1);
  }
  if (layers & kPois) {
    std::list<CPoiIterObj_t> list;
    for (CPoiIter* it : s.poi_iters) list.push_back({it});
    poi_pickup_info_t info;
    wd_gldraw_poi(&p, &list, &info);
  }
  if (layers & kPoints) {
    wd_pickup_charge_info_t charge = {0, 0, 0};
    wd_gldraw_charge(&p, &s.piles, &charge);
    wd_gldraw_mark(&p);
    wd_gldraw_way_point(&p);
    wd_gldraw_guide_point(&p);
    wd_gldraw_tour_point(&p);
    wd_gldraw_common_point(&p);
    wd_gldraw_eeye(&p);
    wd_gldraw_avoid_area(&p);
    wd_search_point_t sp;
    memset(&sp, 0, sizeof sp);
    sp.pos = at(100, -100);
    bool hit = false;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrthof(-kSize / 2, kSize / 2, kSize / 2, -kSize / 2, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    wd_gldraw_search_point(&p, &sp, hit);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    wd_gldraw_config_3d_camera(&p);
    wd_gldraw_moving_point(&p);
    wd_gldraw_car(&p);
    wd_gldraw_distance_text(&p);
    wd_gldraw_config_3d_camera(&p);
  }
}

struct Row {
  std::string name;
  int step = 0;
  double engine_ms = 1e9, gl_ms = 1e9;
  long draws = 0, verts = 0;
};

std::vector<Row>& rows() {
  static std::vector<Row> v;
  return v;
}

void bm_layers(benchmark::State& st, const char* name, int layers, int step) {
  Scene& s = scene();
  if (!s.ok) {
    st.SkipWithError(s.error.c_str());
    return;
  }
  glDrawParam_t p = view(step);
  draw(layers, p);  // builds the course display record of the view
  glFinish();
  Row r;
  r.name = name;
  r.step = step;
  for (auto _ : st) {
    // Interleaved: the engine alone, then with GL.
    gl_draw_count::noop = true;
    gl_draw_count::draws = gl_draw_count::vertices = 0;
    double t0 = thread_cpu_ms();
    draw(layers, p);
    r.engine_ms = std::min(r.engine_ms, thread_cpu_ms() - t0);
    r.draws = gl_draw_count::draws;
    r.verts = gl_draw_count::vertices;
    gl_draw_count::noop = false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    t0 = thread_cpu_ms();
    draw(layers, p);
    glFlush();
    r.gl_ms = std::min(r.gl_ms, thread_cpu_ms() - t0);
    glFinish();
  }
  st.counters["engine_ms"] = r.engine_ms;
  st.counters["gl_ms"] = r.gl_ms;
  st.counters["draws"] = static_cast<double>(r.draws);
  // The library runs a case more than once (to size it): one row each.
  for (Row& o : rows()) {
    if (o.name == r.name && o.step == r.step) {
      o.engine_ms = std::min(o.engine_ms, r.engine_ms);
      o.gl_ms = std::min(o.gl_ms, r.gl_ms);
      return;
    }
  }
  rows().push_back(r);
}

void print_table() {
  if (rows().empty()) return;
  printf("\nRoute and point layers, %dx%d, flat; engine = draws as no-ops; best of the repetitions.\n", kSize, kSize);
  printf("%-10s %4s | %9s %9s | %6s %7s\n", "layers", "step", "engine ms", "w/ GL ms", "draws", "verts");
  double route_worst = 0, pois = 0, together = 0;
  for (const Row& r : rows()) {
    printf("%-10s %4d | %9.3f %9.3f | %6ld %7ld\n", r.name.c_str(), r.step, r.engine_ms, r.gl_ms, r.draws, r.verts);
    if (r.name == "route") route_worst = std::max(route_worst, r.engine_ms);
    if (r.name == "POIs") pois = r.engine_ms;
    if (r.name == "together") together = r.engine_ms;
  }
  const double sum = route_worst + pois;
  printf("\nEngine CPU of the route and POI layers: the slowest route view plus the 500 POIs %.3f ms; one frame "
         "with both at step 3 (and the points) %.3f ms\n",
         sum, together);
}

}  // namespace

int main(int argc, char** argv) {
  // Before Mesa starts: one rasterizer thread, software rendering.
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  for (int step : {3, 6, 9}) {
    const std::string n = "layers/route/step" + std::to_string(step);
    benchmark::RegisterBenchmark(n.c_str(), bm_layers, "route", kRoute, step)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("layers/POIs/step3", bm_layers, "POIs", kPois, 3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layers/points/step3", bm_layers, "points", kPoints, 3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layers/together/step3", bm_layers, "together", kRoute | kPois | kPoints, 3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
  return 0;
}
