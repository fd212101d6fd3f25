// The host's calls into a widget:
//  - a drag step from the host's call to its painted frame: the exported
//    mouse_move and one paint, the layers replaced by stand-ins that draw
//    nothing and the frame a 16 x 16 pbuffer, so the time is the engine's
//    CPU (camera, snapshot, draw parameters, brackets), not GL's;
//  - each exported setter alone, and while a render thread paints the same
//    widget without pause (the setter then waits for the view lock the
//    paint takes for its snapshot and results).
// No outside peer does this work, so no ratio table follows the runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ground/map_scale.h"
#include <worldmap/worldmap.h>
#include "engine/paint_services.h"
#include "engine/tevra_wrapper.h"
#include "engine/world.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/engine/view/paint_fakes.h"

namespace {

using Peer = tevraWrapperTestPeer;

const GeoLocation_t kCity = {static_cast<int32_t>(116.3724 * kMapUnitsPerDegree),
                             static_cast<int32_t>(39.9289 * kMapUnitsPerDegree)};

// The main widget's slot holds a view over the synthetic city, sized for
// the engine's window, painted with stand-in layers and no provider.
class Widget {
 public:
  explicit Widget(float tilt) {
    saved_provider_ = g_map_dataprovider;
    g_map_dataprovider = nullptr;
    fake_state() = FakeServiceState();
    wd_paint_set_services(fake_services());
    wd_frame_set_passes(fake_passes());
    view_ = new tevraWrapper;
    view_->resize(960, 960);
    g_tevraWrapper[0] = view_;
    double step = 4;
    view_->open(&kCity, &step, nullptr, nullptr, nullptr);
    if (tilt != 0) view_->rotate_x(tilt);
  }
  ~Widget() {
    g_tevraWrapper[0] = nullptr;
    delete view_;
    wd_frame_set_passes(nullptr);
    wd_paint_set_services(nullptr);
    g_map_dataprovider = saved_provider_;
  }
  tevraWrapper* view() { return view_; }

 private:
  tevraWrapper* view_ = nullptr;
  CDataProvider* saved_provider_ = nullptr;
};

void BM_DragStepToPaintedFrame(benchmark::State& state) {
  EglPbuffer gl;
  if (!gl.init(16, 16)) {
    state.SkipWithError("no GLES 1.x pbuffer");
    return;
  }
  Widget w(static_cast<float>(state.range(0)));
  w.view()->init();
  wd_mapwrapper_mouse_down(WD_FRAME_PROVIDER_MAIN, 480, 600);
  int i = 0;
  for (auto _ : state) {
    const float d = static_cast<float>(i++ % 64);
    wd_mapwrapper_mouse_move(WD_FRAME_PROVIDER_MAIN, 480 + d, 600 - d);
    wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MAIN);
  }
  wd_mapwrapper_mouse_up(WD_FRAME_PROVIDER_MAIN, 480, 600);
}
BENCHMARK(BM_DragStepToPaintedFrame)->Arg(0)->Arg(35)->ArgName("tilt")->Unit(benchmark::kMicrosecond);

void BM_DragStepOnly(benchmark::State& state) {
  Widget w(static_cast<float>(state.range(0)));
  wd_mapwrapper_mouse_down(WD_FRAME_PROVIDER_MAIN, 480, 600);
  int i = 0;
  for (auto _ : state) {
    const float d = static_cast<float>(i++ % 64);
    wd_mapwrapper_mouse_move(WD_FRAME_PROVIDER_MAIN, 480 + d, 600 - d);
  }
}
BENCHMARK(BM_DragStepOnly)->Arg(0)->Arg(35)->ArgName("tilt")->Unit(benchmark::kMicrosecond);

// The setters, by name.
struct Setter {
  const char* name;
  std::function<void(int)> call;
};

const Setter kSetters[] = {
    // A whole step is persisted (the settings store writes it through to
    // disk); a fractional one, as the animations set, is not.
    {"scale_change whole step", [](int i) { wd_mapwrapper_scale_change(WD_FRAME_PROVIDER_MAIN, 3 + (i & 3)); }},
    {"scale_change fraction", [](int i) { wd_mapwrapper_scale_change(WD_FRAME_PROVIDER_MAIN, 3.25 + (i & 3)); }},
    {"rotate_z", [](int i) { wd_mapwrapper_rotate_z(WD_FRAME_PROVIDER_MAIN, i % 360); }},
    {"azimuth_angle_change", [](int i) { wd_mapwrapper_azimuth_angle_change(WD_FRAME_PROVIDER_MAIN, i % 40); }},
    {"set_origin_offset", [](int i) { wd_mapwrapper_set_origin_offset(WD_FRAME_PROVIDER_MAIN, i % 7, 0); }},
    {"open_point", [](int i) {
       GeoLocation_t p = {kCity.lon + (i & 15) * 100, kCity.lat};
       wd_mapwrapper_open_point_with_geolocation(WD_FRAME_PROVIDER_MAIN, &p);
     }},
    {"enable_tmc", [](int i) { wd_mapwrapper_enable_tmc(i & 1); }},
    {"get_center_geolocation", [](int) {
       GeoLocation_t c;
       wd_mapwrapper_get_center_geolocation(WD_FRAME_PROVIDER_MAIN, &c);
       benchmark::DoNotOptimize(c);
     }},
};

// range(0): the setter; range(1): 1 with a render thread painting.
void BM_Setter(benchmark::State& state) {
  const Setter& s = kSetters[state.range(0)];
  state.SetLabel(std::string(s.name) + (state.range(1) ? " while painting" : " alone"));
  Widget w(0);
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::atomic<int> ready{0};
  std::thread painter;
  if (state.range(1)) {
    painter = std::thread([&] {
      EglPbuffer gl;
      if (!gl.init(16, 16)) {
        ready = -1;
        return;
      }
      w.view()->init();
      ready = 1;
      while (!stop.load(std::memory_order_relaxed)) {
        wd_mapwrapper_dopaint(WD_FRAME_PROVIDER_MAIN);
        frames++;
      }
    });
    while (ready.load() == 0) std::this_thread::yield();
    if (ready.load() < 0) {
      painter.join();
      state.SkipWithError("no GLES 1.x pbuffer");
      return;
    }
  }
  int i = 0;
  for (auto _ : state) s.call(i++);
  stop = true;
  if (painter.joinable()) painter.join();
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames.load()), benchmark::Counter::kIsRate);
}

void setter_args(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < static_cast<int>(sizeof kSetters / sizeof kSetters[0]); ++s)
    for (int painting = 0; painting <= 1; ++painting) b->Args({s, painting});
}
BENCHMARK(BM_Setter)->Apply(setter_args)->ArgNames({"setter", "painting"})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
