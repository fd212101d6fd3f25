// Cost of the labels per frame on dense views, on a 960 x 960 pbuffer with
// one llvmpipe thread:
//   passes     CPU time of one frame's two label passes (background texts
//              and road names: placement, grid, batches, the glyph atlas
//              rebuilt twice) with GL draws and uploads made no-ops, for
//              100 and 500 candidate labels and 40 named roads; the view
//              pans a few pixels a frame
//   atlas      CPU time of one glyph atlas rebuild for 50, 150 and 256 codes,
//              with the codes of the frame before and with new ones
//   upload     one upload of the 512 x 512 RGBA5551 glyph atlas into a new
//              texture each time (finished): the best and the first
//   frame      a whole frame of the view controller through the data
//              provider (map layers, and labels or not), side by side:
//              frame time (paint and glFinish) and engine CPU (draws as
//              no-ops)
// No outside peer does this work: the table at the end prints the measured
// figures, and the frame with labels beside the same frame without them
// (their ratio: what the labels add). The passes for 500 candidates are
// compared with 1 ms of CPU, an atlas rebuild with 2 ms.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/bs/bs_test_control.h"
#include "tests/render/labels/label_fixture.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/support/map_scene.h"
#include "themes/wd_theme.h"

#include "bench/support/gl_draw_count.h"
#include "render/gldraw_textures.h"

namespace {
long g_uploads = 0;
}  // namespace
extern "C" void __real_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                    GLenum format, GLenum type, const void* pixels) {
  ++g_uploads;
  if (!gl_draw_count::noop) __real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}

namespace {

using namespace label_test;

constexpr int kSize = 960;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Results {
  double passes_ms[2] = {1e9, 1e9};  // 100, 500 candidates
  int placed[2] = {0, 0};
  double atlas_ms[2][3] = {{1e9, 1e9, 1e9}, {1e9, 1e9, 1e9}};  // warm, cold; 50, 150, 256 codes
  double upload_ms = 1e9, upload_first_ms = -1;
  double frame_ms[2] = {1e9, 1e9}, engine_ms[2] = {1e9, 1e9};  // without, with labels
};
Results& results() {
  static Results r;
  return r;
}

// A GBK name of n characters from a pool of common ones.
std::string cjk_name(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int c = (int)(rng() % 400);
    s.push_back((char)(0xB0 + c / 94));
    s.push_back((char)(0xA1 + c % 94));
  }
  return s;
}

// The dense view: candidates texts over the view and beyond it, some with
// icons, and a grid of 40 named roads with an entry every 240 pixels.
struct DenseView {
  Region region;
  Block block;
  std::unique_ptr<CMapIter> iter;
  std::list<CMapIterObj_t> list;
  explicit DenseView(int candidates) {
    std::mt19937 rng(11);
    const MPt c = {8000, 8000};
    static const uint16_t kTypes[] = {0, 0, 0x1000, 0x1800, 0x2000, 0x3000, 0x4800, 0x5020};
    for (int i = 0; i < candidates; ++i) {
      MPt at = {c.x - 560 + (double)(rng() % 1120), c.y - 560 + (double)(rng() % 1120)};
      block.add_text(at, cjk_name(rng, 2 + (int)(rng() % 7)), kTypes[rng() % 8], (int16_t)(rng() % 2000));
    }
    for (int i = 0; i < 20; ++i) {
      for (int dir = 0; dir < 2; ++dir) {
        const double o = -570 + i * 60.0;
        MPt a = dir ? MPt{c.x + o, c.y - 600} : MPt{c.x - 600, c.y + o};
        MPt b = dir ? MPt{c.x + o, c.y + 600} : MPt{c.x + 600, c.y + o};
        std::vector<Entry> entries;
        for (int k = 0; k < 5; ++k) {
          Entry e;
          e.f0 = (uint32_t)(k * 12 + (i % 3) * 3);
          e.dir = bearing(a, b);
          entries.push_back(e);
        }
        block.add_road(3 + (i % 5), {a, b}, cjk_name(rng, 3 + (int)(rng() % 3)), false, entries);
      }
    }
    iter.reset(block.make_iter());
    list = lend(iter.get(), block);
  }
};

void init_labels() {
  static bool done = false;
  if (done) return;
  done = true;
  bs_assert_set_quiet(1);
}

EglPbuffer* gl() {
  static EglPbuffer* g = [] {
    EglPbuffer* p = new EglPbuffer;
    if (!p->init(kSize, kSize)) {
      delete p;
      return (EglPbuffer*)nullptr;
    }
    return p;
  }();
  return g;
}

void bm_passes(benchmark::State& st) {
  init_labels();
  if (!gl()) {
    st.SkipWithError("no GLES 1.x pbuffer");
    return;
  }
  const int candidates = (int)st.range(0);
  DenseView v(candidates);
  world_map::wd_font_theme_init(nullptr);
  world_map::wd_theme::lock_theme();
  world_map::wd_font_provider::lock_font_theme();
  utils_poi_icon_graph_init();
  wd_gldraw_texture_resource_init();
  wd_stance_init();
  int frame_no = 0;
  double best = 1e9;
  for (auto _ : st) {
    glDrawParam_t p = view_param(v.block, {8000.0 + (frame_no % 40) * 3.0, 8000.0 + (frame_no % 40)}, kSize, kSize);
    ++frame_no;
    gl_draw_count::noop = true;
    const double t0 = now_ms();
    frame(&p, &v.list);
    const double t = now_ms() - t0;
    gl_draw_count::noop = false;
    best = std::min(best, t);
    st.SetIterationTime(t / 1000.0);
  }
  const std::vector<int> s = text_states(v.iter.get());
  const int placed = (int)std::count(s.begin(), s.end(), 3);
  const std::vector<int> e = entry_states(v.iter.get());
  st.counters["texts_shown"] = placed;
  st.counters["names_shown"] = (double)std::count(e.begin(), e.end(), 3);
  const int i = candidates >= 500 ? 1 : 0;
  results().passes_ms[i] = best;
  results().placed[i] = placed;
  wd_stance_uninit();
  utils_poi_icon_graph_uninit();
}

void bm_atlas(benchmark::State& st) {
  init_labels();
  Region region;
  world_map::wd_font_theme_init(nullptr);
  world_map::wd_font_theme theme = {};
  world_map::wd_font_provider::get_poi_font_theme(&theme);
  const int n = (int)st.range(0);
  const bool cold = st.range(1) != 0;
  int round = 0;
  double best = 1e9;
  for (auto _ : st) {
    // Cold: codes no pass drew before (their glyphs fetched and drawn);
    // warm: the frame before's codes again (their cells copied).
    std::vector<uint32_t> codes;
    const int base = cold ? (round++ % 24) * 256 : 0;
    for (int i = base; i < base + n; ++i) codes.push_back((uint32_t)(0xB0 + i / 94) | (uint32_t)(0xA1 + i % 94) << 8);
    const double t0 = now_ms();
    utils_generate_font_texture_begin(theme);
    for (uint32_t c : codes) utils_generate_font_texture(c);
    utils_generate_font_end();
    const double t = now_ms() - t0;
    best = std::min(best, t);
    st.SetIterationTime(t / 1000.0);
  }
  results().atlas_ms[cold][n <= 50 ? 0 : n <= 150 ? 1 : 2] = best;
}

void bm_upload(benchmark::State& st) {
  if (!gl()) {
    st.SkipWithError("no GLES 1.x pbuffer");
    return;
  }
  texture_graph_t g;
  utils_font_texture_info(&g);
  // Every iteration uploads into a texture of its own (made and deleted
  // outside the timing), so none can be skipped as already there; the
  // first upload is kept apart from the best.
  double best = 1e9, first = -1;
  // Manual time: only the upload between t0 and t counts.
  for (auto _ : st) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glFinish();
    const long uploads = g_uploads;
    const double t0 = now_ms();
    wd_gldraw_bind_texture(name, 1, &g);
    glFinish();
    const double t = now_ms() - t0;
    if (g_uploads != uploads + 1) st.SkipWithError("the atlas was not uploaded");
    glDeleteTextures(1, &name);
    glFinish();
    if (first < 0) first = t;
    best = std::min(best, t);
    st.SetIterationTime(t / 1000.0);
  }
  results().upload_first_ms = first;
  results().upload_ms = best;
}

// A label-rich region for the whole frame: a street grid of 120 m with
// names (and numbers on the avenues), 600 named POIs within 2 km.
sdb::RegionData label_city() {
  sdb::RegionBuilder b("labelcity");
  std::mt19937 rng(5);
  const double lon0 = 116.39, lat0 = 39.91, m_lon = 1 / (111195.0 * cos(lat0 * M_PI / 180)), m_lat = 1 / 111195.0;
  auto at = [&](double e, double n) {
    return GeoLocation_t{(int32_t)lround((lon0 + e * m_lon) * kUnits), (int32_t)lround((lat0 + n * m_lat) * kUnits)};
  };
  const char* stems[] = {"人民", "解放", "建设", "和平", "中山", "长安", "朝阳", "复兴", "光明", "胜利"};
  for (int i = -16; i <= 16; ++i)
    for (int dir = 0; dir < 2; ++dir) {
      sdb::Road r;
      r.road_class = i % 4 == 0 ? sdb::kPrimary : sdb::kResidential;
      const double o = i * 120.0;
      r.pts = dir ? std::vector<GeoLocation_t>{at(o, -2000), at(o, 2000)} : std::vector<GeoLocation_t>{at(-2000, o), at(2000, o)};
      r.name = std::string(stems[(i + 16) % 10]) + (dir ? "路" : "街");
      if (i % 4 == 0) r.ref = "S" + std::to_string(100 + i + 16);
      b.add_road(r);
    }
  const char* words[] = {"饭店", "银行", "医院", "学校", "超市", "加油站", "公园", "宾馆"};
  static const uint16_t kTypes[] = {0x1000, 0x1060, 0x1800, 0x2000, 0x2800, 0x3000, 0x3800, 0x4800};
  for (int i = 0; i < 600; ++i) {
    sdb::Text t;
    t.pos = at(-2000 + (double)(rng() % 4000), -2000 + (double)(rng() % 4000));
    t.kind = sdb::kTextPoi;
    t.priority = 1001 + i % 900;
    t.type = kTypes[i % 8];
    t.name = std::string(stems[rng() % 10]) + words[i % 8];
    t.max_level = 2;
    b.add_text(t);
  }
  sdb::RegionData r = b.build();
  sdb::add_builtin_resources(&r);
  return r;
}

void bm_frame(benchmark::State& st) {
  const bool labels = st.range(0) != 0;
  MapScene s;
  std::string err;
  if (!s.open(label_city(), kSize, kSize, &err, labels)) {
    st.SkipWithError(err.c_str());
    return;
  }
  s.set_view(116.39, 39.91, 4, 0, 0);
  if (!s.settle(30000, 3)) {
    st.SkipWithError("the view's blocks did not settle");
    return;
  }
  double frame = 1e9, engine = 1e9;
  for (auto _ : st) {
    const double t0 = now_ms();
    s.paint();
    const double t = now_ms() - t0;
    gl_draw_count::noop = true;
    const double t1 = now_ms();
    s.paint_unfinished();
    engine = std::min(engine, now_ms() - t1);
    gl_draw_count::noop = false;
    glFinish();
    frame = std::min(frame, t);
    st.SetIterationTime(t / 1000.0);
  }
  results().frame_ms[labels] = frame;
  results().engine_ms[labels] = engine;
}

void print_table() {
  const Results& r = results();
  printf("\nLabels per frame, %dx%d, one llvmpipe thread (best of the repetitions)\n", kSize, kSize);
  printf("label passes, 100 candidates: %7.3f ms CPU (%d texts shown)\n", r.passes_ms[0], r.placed[0]);
  printf("label passes, 500 candidates: %7.3f ms CPU (%d texts shown)\n", r.passes_ms[1], r.placed[1]);
  printf("glyph atlas rebuild, 50 / 150 / 256 codes: %.3f / %.3f / %.3f ms CPU (the frame before's codes), "
         "%.3f / %.3f / %.3f ms (new codes)\n",
         r.atlas_ms[0][0], r.atlas_ms[0][1], r.atlas_ms[0][2], r.atlas_ms[1][0], r.atlas_ms[1][1], r.atlas_ms[1][2]);
  printf("glyph atlas upload (512 x 512 RGBA5551, finished, a new texture each time): %.3f ms best, %.3f ms the "
         "first\n",
         r.upload_ms, r.upload_first_ms);
  printf("frame without / with labels: %.2f / %.2f ms (engine CPU %.3f / %.3f ms)\n", r.frame_ms[0], r.frame_ms[1],
         r.engine_ms[0], r.engine_ms[1]);
  // Ratios only where both sides ran (a skipped side keeps its 1e9).
  auto ratio = [](double with, double without) { return with < 1e9 && without < 1e9 && without > 0 ? with / without : 0; };
  printf("with labels / without: frame %.2fx, engine CPU %.2fx\n", ratio(r.frame_ms[1], r.frame_ms[0]),
         ratio(r.engine_ms[1], r.engine_ms[0]));
  printf("compared with 1 ms and 2 ms: label passes for 500 candidates %.3f ms, glyph atlas rebuild of 256 new codes "
         "%.3f ms\n",
         r.passes_ms[1], r.atlas_ms[1][2]);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  benchmark::RegisterBenchmark("labels/passes", bm_passes)->Arg(100)->Arg(500)->ArgName("candidates")
      ->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("labels/atlas", bm_atlas)
      ->ArgsProduct({{50, 150, 256}, {0, 1}})->ArgNames({"codes", "cold"})
      ->Iterations(24)->UseManualTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("labels/upload", bm_upload)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("labels/frame", bm_frame)->Arg(0)->Arg(1)->ArgName("labels")
      ->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  print_table();
  benchmark::Shutdown();
  return 0;
}
