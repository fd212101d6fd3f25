// Frame cost of the map layers, painted by the view controller through the
// real data provider on a 960 x 960 pbuffer with one llvmpipe thread
// (LP_NUM_THREADS=1), the way they fed GL before (record by record, one
// draw per primitive, blending on) and batched (runs of visible records
// from vertex buffers, blending off), side by side:
//   engine  CPU time of one paint with the draw calls made no-ops (ms)
//   draws   glDrawArrays calls per frame
//   verts   vertices submitted per frame
//   frame   one paint and glFinish (ms)
// Scenes: the built-in synthetic city; the West Oakland extract of the
// python-osmnx-doc package (imported; skipped where it is missing); a dense
// generated city. Views at the region's centre, scale steps 1 to 4, flat
// and tilted 35 degrees, and the dense city flat at steps 5 to 8. Each row is the best of interleaved repetitions
// (old, new, old, new, ...). The table at the end gives each view's
// measured figures for both ways and their ratios old / new.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/frame_passes.h"
#include "render/gldraw_test_control.h"
#include "tests/support/map_scene.h"
#include "tests/support/png_image.h"
#include "tools/mapdb/osm_import.h"


#include "bench/support/gl_draw_count.h"

namespace {

// Loop mode's vertices by pass: the default pass table with each row's
// function wrapped in one that counts what the row submits. A row's wrapper
// knows its row by a template index.
constexpr int kMaxRows = 48;
const wd_frame_pass_table* g_default_rows = nullptr;
long g_row_vertices[kMaxRows];
wd_frame_pass g_counting_rows[kMaxRows];
wd_frame_pass_table g_counting_table;

template <int I>
void counted_row(const wd_frame& f, wd_frame_picks* out) {
  const long v0 = gl_draw_count::vertices;
  g_default_rows->rows[I].draw(f, out);
  g_row_vertices[I] += gl_draw_count::vertices - v0;
}
template <int... I>
void wrap_rows(std::integer_sequence<int, I...>) {
  ((I < (int)g_default_rows->count ? (void)(g_counting_rows[I] = g_default_rows->rows[I],
                                            g_counting_rows[I].draw = counted_row<I>)
                                   : (void)0),
   ...);
}
bool count_vertices_by_row() {
  g_default_rows = wd_frame_default_passes();
  if (g_default_rows->count > (size_t)kMaxRows) return false;
  wrap_rows(std::make_integer_sequence<int, kMaxRows>());
  g_counting_table = {g_counting_rows, g_default_rows->count};
  wd_frame_set_passes(&g_counting_table);
  return true;
}
void print_vertices_by_row(int frames) {
  for (size_t i = 0; i < g_default_rows->count && frames > 0; ++i)
    if (g_row_vertices[i])
      printf("  %-12s %-24s %8ld vertices\n", g_default_rows->rows[i].pass, g_default_rows->rows[i].name,
             g_row_vertices[i] / frames);
  wd_frame_set_passes(nullptr);
}

const char kOakland[] = "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2";
constexpr int kSize = 960;

struct Scene {
  std::string name;
  std::unique_ptr<sdb::RegionData> region;
};

std::vector<Scene>& scenes() {
  static std::vector<Scene> v = [] {
    std::vector<Scene> s;
    s.push_back({"synthetic", std::unique_ptr<sdb::RegionData>(new sdb::RegionData(sdb::synthetic_region()))});
    struct stat st;
    if (stat(kOakland, &st) == 0) {
      sdb::RegionBuilder b("west-oakland");
      mapdb::ImportStats is;
      std::string err;
      if (mapdb::import_osm(kOakland, &b, &is, false, &err) == 0)
        s.push_back({"oakland", std::unique_ptr<sdb::RegionData>(new sdb::RegionData(b.build()))});
      else
        fprintf(stderr, "bench_frame: %s: %s\n", kOakland, err.c_str());
    } else {
      fprintf(stderr, "bench_frame: %s missing (python-osmnx-doc): the extract is left out\n", kOakland);
    }
    s.push_back({"dense", std::unique_ptr<sdb::RegionData>(new sdb::RegionData(dense_city_region(116.39, 39.91)))});
    return s;
  }();
  return v;
}

// The scene being painted (one at a time: the map database is global).
struct Current {
  std::string name;
  std::unique_ptr<MapScene> scene;
};
Current& current() {
  static Current c;
  return c;
}

MapScene* open_scene(const Scene& s, std::string* err, bool labels = false) {
  Current& c = current();
  if (c.name == s.name && c.scene) return c.scene.get();
  c.scene.reset();
  c.scene.reset(new MapScene);
  if (!c.scene->open(*s.region, kSize, kSize, err, labels)) {
    c.scene.reset();
    c.name.clear();
    return nullptr;
  }
  c.name = s.name;
  return c.scene.get();
}

struct Cost {
  double engine_ms = 1e9, frame_ms = 1e9;
  long draws = 0, verts = 0;
};

struct Row {
  std::string scene;
  int step;
  int tilt;
  double floor_ms = 1e9;
  Cost old_way, new_way;
};
std::vector<Row>& rows() {
  static std::vector<Row> v;
  return v;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One repetition of one way: a frame to settle its drawn words and
// buffers; engine frames (draws as no-ops, not finished) back to back, the
// best of them; then a timed real frame.
void measure(MapScene* s, int path, Cost* c) {
  wd_vbuf::set_path(path);
  s->paint();
  gl_draw_count::noop = true;
  for (int i = 0; i < 3; ++i) {
    gl_draw_count::draws = gl_draw_count::vertices = 0;
    const double t0 = now_ms();
    s->paint_unfinished();
    c->engine_ms = std::min(c->engine_ms, now_ms() - t0);
  }
  gl_draw_count::noop = false;
  c->draws = gl_draw_count::draws;
  c->verts = gl_draw_count::vertices;
  glFinish();  // the clears the engine asked for (not its own time)
  const double t0 = now_ms();
  s->paint();
  c->frame_ms = std::min(c->frame_ms, now_ms() - t0);
  wd_vbuf::set_path(-1);
}

// What every frame costs the driver whatever the layers do: the engine's
// frame with draws as no-ops, finished (the clear of colour and depth).
double floor_ms(MapScene* s) {
  double best = 1e9;
  gl_draw_count::noop = true;
  for (int i = 0; i < 5; ++i) {
    const double t0 = now_ms();
    s->paint();
    best = std::min(best, now_ms() - t0);
  }
  gl_draw_count::noop = false;
  return best;
}

void bm_frame(benchmark::State& st, int scene, int step, int tilt) {
  const Scene& sc = scenes()[scene];
  std::string err;
  MapScene* s = open_scene(sc, &err);
  if (!s) {
    st.SkipWithError(err.c_str());
    return;
  }
  double lon = 0, lat = 0;
  s->region_centre(&lon, &lat);
  s->set_view(lon, lat, (float)step, (float)tilt, 0);
  if (!s->settle(30000, 3)) {
    st.SkipWithError("the view's blocks did not settle");
    return;
  }
  Row r;
  r.scene = sc.name;
  r.step = step;
  r.tilt = tilt;
  for (auto _ : st) {
    // Interleaved: the two ways meet the same machine load.
    const double t0 = now_ms();
    measure(s, wd_vbuf::kRecords, &r.old_way);
    measure(s, wd_vbuf::kBatched, &r.new_way);
    r.floor_ms = std::min(r.floor_ms, floor_ms(s));
    st.SetIterationTime((now_ms() - t0) / 1000.0);
  }
  st.counters["old_frame_ms"] = r.old_way.frame_ms;
  st.counters["new_frame_ms"] = r.new_way.frame_ms;
  st.counters["old_draws"] = (double)r.old_way.draws;
  st.counters["new_draws"] = (double)r.new_way.draws;
  st.counters["new_engine_ms"] = r.new_way.engine_ms;
  rows().push_back(r);
}

void print_table() {
  if (rows().empty()) return;
  printf("\nMap layer frames, %dx%d, one llvmpipe thread; old = record by record, new = batched.\n"
         "floor: the frame with every draw a no-op (the clears); ratios old / new: cut = draws, x = frame,\n"
         "draw x = (old frame - floor) / (new frame - floor)\n",
         kSize, kSize);
  printf("%-9s %4s %4s | %5s %5s %5s | %6s %6s | %6s %6s | %6s %6s %6s %5s %6s\n", "scene", "step", "tilt", "draws",
         "draws", "cut", "verts", "verts", "engine", "engine", "frame", "frame", "floor", "x", "draw x");
  printf("%-9s %4s %4s | %5s %5s %5s | %6s %6s | %6s %6s | %6s %6s %6s %5s %6s\n", "", "", "", "old", "new", "",
         "old", "new", "old ms", "new ms", "old ms", "new ms", "ms", "", "");
  for (const Row& r : rows()) {
    const double cut = r.new_way.draws ? (double)r.old_way.draws / r.new_way.draws : 0;
    const double speed = r.new_way.frame_ms > 0 ? r.old_way.frame_ms / r.new_way.frame_ms : 0;
    const double dn = r.new_way.frame_ms - r.floor_ms, d_old = r.old_way.frame_ms - r.floor_ms;
    const double draw_speed = dn > 0 ? d_old / dn : 0;
    printf("%-9s %4d %4d | %5ld %5ld %5.1f | %6ld %6ld | %6.3f %6.3f | %6.2f %6.2f %6.2f %5.2f %6.2f\n",
           r.scene.c_str(), r.step, r.tilt, r.old_way.draws, r.new_way.draws, cut, r.old_way.verts,
           r.new_way.verts, r.old_way.engine_ms, r.new_way.engine_ms, r.old_way.frame_ms, r.new_way.frame_ms,
           r.floor_ms, speed, draw_speed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before Mesa starts: one rasterizer thread, software rendering.
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  for (size_t i = 0; i < scenes().size(); ++i) {
    // The dense city also from farther out, flat: steps 5 to 8 draw the
    // shapes of its far levels.
    const int last_step = scenes()[i].name == "dense" ? 8 : 4;
    for (int step = 1; step <= last_step; ++step) {
      for (int tilt : {0, 35}) {
        if (step > 4 && tilt) continue;
        std::string n = "frame/" + scenes()[i].name + "/step" + std::to_string(step) + "/tilt" + std::to_string(tilt);
        benchmark::RegisterBenchmark(n.c_str(), bm_frame, (int)i, step, tilt)
            ->Iterations(7)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // WM_BENCH_FRAME_LOOP="scene step tilt path noop frames labels" paints one view
  // over and over (for a profiler), prints what a frame submits (and by
  // pass row) and exits; WM_BENCH_FRAME_PNG=path writes its last frame too.
  if (const char* loop = getenv("WM_BENCH_FRAME_LOOP")) {
    char name[32] = {0};
    int step = 4, tilt = 0, path = 2, noop = 0, frames = 200, labels = 0;
    sscanf(loop, "%31s %d %d %d %d %d %d", name, &step, &tilt, &path, &noop, &frames, &labels);
    for (const Scene& sc : scenes()) {
      if (sc.name != name) continue;
      std::string err;
      MapScene* s = open_scene(sc, &err, labels != 0);
      if (!s) return 1;
      double lon = 0, lat = 0;
      s->region_centre(&lon, &lat);
      s->set_view(lon, lat, (float)step, (float)tilt, 0);
      s->settle(30000, 3);
      wd_vbuf::set_path(path);
      const bool by_row = count_vertices_by_row();
      gl_draw_count::noop = noop != 0;
      gl_draw_count::draws = gl_draw_count::vertices = 0;
      const double t0 = now_ms();
      for (int i = 0; i < frames; ++i) {
        if (noop)
          s->paint_unfinished();
        else
          s->paint();
      }
      const double ms = (now_ms() - t0) / frames;
      printf("%.3f ms a frame, %ld draws and %ld vertices a frame\n", ms, frames ? gl_draw_count::draws / frames : 0,
             frames ? gl_draw_count::vertices / frames : 0);
      if (by_row) print_vertices_by_row(frames);
      gl_draw_count::noop = false;
      if (const char* png = getenv("WM_BENCH_FRAME_PNG")) {
        s->paint();
        const std::vector<uint8_t> px = s->read();
        if (!write_png(png, rgb_from_gl_rows(px.data(), kSize, kSize), &err)) fprintf(stderr, "bench_frame: %s\n", err.c_str());
      }
    }
    current().scene.reset();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  current().scene.reset();
  benchmark::Shutdown();
  return 0;
}
