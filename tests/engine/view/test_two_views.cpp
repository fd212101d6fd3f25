// Two view controllers, each painting the synthetic city with every layer
// into a GL context of its own on a thread of its own, at the same time
// (as the render thread paints the main widget and a host thread the minor
// one): each keeps the texture names it made in its context, and both draw
// their labels. Run under ThreadSanitizer too.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "data/data_provider.h"
#include "engine/tevra_wrapper.h"
#include "platform/bs/bs_test_control.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "ground/wd_stance.h"
#include "tests/support/egl_pbuffer.h"
#include "tests/support/map_data_dir.h"
#include "tests/support/view_peer.h"

namespace {

using Peer = tevraWrapperTestPeer;

constexpr int kW = 320, kH = 320;

// Pixels of a frame that are text: near black (the day theme draws names
// black on their halos; roads, faces and icons are lighter).
int text_pixels(const std::vector<uint8_t>& px) {
  int n = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4) n += px[i] < 40 && px[i + 1] < 40 && px[i + 2] < 40;
  return n;
}

class TwoViews : public ::testing::Test {
 protected:
  void SetUp() override {
    bs_assert_set_quiet(1);
    bs_test_set_local_time(12, 0);  // day, whatever the machine's clock
    dir_.reset(new test_support::MapDataDir("two_views"));  // no region store: the built-in synthetic city
    ASSERT_TRUE(dir_->made());
    utils_common_font_init();
    utils_distance_font_init();
    utils_poi_icon_graph_init();
    utils_roadno_font_init();
    utils_sky_bmp_graph_init();
    wd_stance_init();
    provider_ = new CDataProvider();
    saved_ = g_map_dataprovider;
    g_map_dataprovider = provider_;
    provider_->start();
  }
  void TearDown() override {
    provider_->stop();
    bs_test_set_local_time(-1, 0);
    g_map_dataprovider = saved_;
    delete provider_;
    wd_stance_uninit();
    utils_common_font_uninit();
    utils_distance_font_uninit();
    utils_poi_icon_graph_uninit();
    utils_roadno_font_uninit();
    utils_sky_bmp_graph_uninit();
    dir_.reset();
  }

  std::unique_ptr<test_support::MapDataDir> dir_;
  CDataProvider* provider_ = nullptr;
  CDataProvider* saved_ = nullptr;
};

struct Widget {
  tevraWrapper* view = nullptr;
  wd_texture_table names{};
  bool names_valid = false;
  int text = 0;
  int frames = 0;
  std::string error;
};

// One widget's thread: its own context, its GL set-up (a few textures of
// its own first, so that its names differ from the other context's), then
// frames until the data is in and the labels are up.
void paint_widget(Widget* w, int extra_textures, float rotation, std::atomic<int>* ready) {
  EglPbuffer gl;
  if (!gl.init(kW, kH)) {
    w->error = gl.error();
    ready->fetch_add(1);
    return;
  }
  std::vector<GLuint> extra(extra_textures + 1);
  glGenTextures(extra_textures, extra.data());
  w->view->resize(kW, kH);
  w->view->init();
  ready->fetch_add(1);
  while (ready->load() < 2) std::this_thread::yield();
  std::vector<uint8_t> px((size_t)kW * kH * 4);
  for (int f = 0; f < 400 && (f < 30 || w->text < 200); ++f) {
    Peer::locked(*w->view, [&] { Peer::status(*w->view).angle_z = rotation + f * 0.25f; });
    w->view->do_paint();
    glFinish();
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    w->text = text_pixels(px);
    w->frames = f + 1;
    if (f >= 30 && w->text < 200) usleep(5000);
  }
  w->names = Peer::textures(*w->view);
  w->names_valid = true;
  for (int i = 0; i < WD_TEXTURE_SLOTS; ++i) {
    if (i == 5) continue;  // never used, never bound
    if (!glIsTexture(w->names.id[i])) w->names_valid = false;
  }
  gl.release();
}

TEST_F(TwoViews, EachKeepsItsTexturesWhileBothPaint) {
  Widget a, b;
  a.view = new tevraWrapper;
  b.view = new tevraWrapper;
  for (Widget* w : {&a, &b})
    Peer::locked(*w->view, [&] {
      Peer::status(*w->view).follow = false;
      Peer::status(*w->view).center_lon = 116.3724;
      Peer::status(*w->view).center_lat = 39.9289;
      Peer::scale_value(*w->view) = 4;
    });
  std::atomic<int> ready{0};
  std::thread ta(paint_widget, &a, 0, 0.0f, &ready);
  std::thread tb(paint_widget, &b, 17, 15.0f, &ready);
  ta.join();
  tb.join();
  ASSERT_TRUE(a.error.empty()) << a.error;
  ASSERT_TRUE(b.error.empty()) << b.error;
  EXPECT_TRUE(a.names_valid);
  EXPECT_TRUE(b.names_valid);
  for (int i = 0; i < WD_TEXTURE_SLOTS; ++i) EXPECT_NE(a.names.id[i], b.names.id[i]) << i;
  EXPECT_GT(a.text, 200) << a.frames << " frames";
  EXPECT_GT(b.text, 200) << b.frames << " frames";
  delete a.view;
  delete b.view;
}

}  // namespace
