// The view controller's own CPU time per frame: one paint of an empty view
// (stand-in layers, no provider), and the mesh request and release brackets
// for 1, 16 and 64 lent meshes. No outside peer does this work, so no
// ratio table follows the runs.
#include <benchmark/benchmark.h>

#include "data/data_provider.h"
#include "engine/paint_services.h"
#include "engine/tevra_frame.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "engine/world.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/engine/view/paint_fakes.h"

namespace {

using Peer = tevraWrapperTestPeer;

// Zoom and tilt of a view that does not follow the car, set under the view
// lock as a host thread would.
void set_view(tevraWrapper& t, float scale, float tilt) {
  Peer::locked(t, [&] {
    Peer::scale_value(t) = scale;
    Peer::status(t).tilt = tilt;
    Peer::status(t).follow = false;
  });
}

// A stand-in provider: each bracket takes and releases a recursive mutex as
// the provider's do, and the map request lends `lend` mesh records.
class LendingProvider : public CDataProvider {
 public:
  explicit LendingProvider(int lend) : lend_(lend) { bs_mutex_create("", &mutex_); }
  ~LendingProvider() override { bs_mutex_destroy(mutex_); }
  int request_begin() override { return bs_mutex_lock(mutex_); }
  int request_map(int, const GeoRect_t*, std::list<CMapIterObj_t>* list) override {
    for (int i = 0; i < lend_; ++i) {
      CMapIterObj_t o;
      o.meshid = static_cast<uint32_t>(i);
      list->push_back(o);
    }
    return 0;
  }
  int request_end() override { return bs_mutex_unlock(mutex_); }
  int release_begin() override { return bs_mutex_lock(mutex_); }
  int release_db(std::list<CMapIterObj_t>* list) override {
    benchmark::DoNotOptimize(list->size());
    return 0;
  }
  int release_end() override { return bs_mutex_unlock(mutex_); }

 private:
  int lend_;
  BS_HANDLE mutex_ = 0;
};

EglPbuffer* gl() {
  static EglPbuffer* g = [] {
    EglPbuffer* p = new EglPbuffer;
    if (!p->init(960, 960)) {
      delete p;
      return static_cast<EglPbuffer*>(nullptr);
    }
    return p;
  }();
  return g;
}

void BM_PaintEmptyView(benchmark::State& state) {
  if (!gl()) {
    state.SkipWithError("no GLES 1.x pbuffer");
    return;
  }
  CDataProvider* saved = g_map_dataprovider;
  g_map_dataprovider = nullptr;
  {
    tevraWrapper view;
    view.resize(960, 960);
    view.init();
    set_view(view, 4, static_cast<float>(state.range(0)));
    for (auto _ : state) view.do_paint();
  }
  g_map_dataprovider = saved;
}
BENCHMARK(BM_PaintEmptyView)->Arg(0)->Arg(35)->ArgName("tilt")->Unit(benchmark::kMicrosecond);

void BM_MeshRequestBracket(benchmark::State& state) {
  LendingProvider provider(static_cast<int>(state.range(0)));
  CDataProvider* saved = g_map_dataprovider;
  g_map_dataprovider = &provider;
  {
    tevraWrapper view;
    view.resize(960, 960);
    set_view(view, 4, 35);
    for (auto _ : state) Peer::mesh_bracket(view);
  }
  g_map_dataprovider = saved;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeshRequestBracket)->Arg(1)->Arg(16)->Arg(64)->ArgName("meshes")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
