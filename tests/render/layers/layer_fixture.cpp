/*
 * Gives layer tests a kW x kH canvas in a known GL state and records the draw calls made on it.
 * One region directory serves the whole suite, while the canvas, day theme and block builder are
 * set up per test. The draw list is emptied after the clear, so counts start from zero. Tests draw
 * with a flat view, then check pixels and leftover GL state.
 */
#include "tests/render/layers/layer_fixture.h"

#include "ground/map_utils.h"
#include "platform/bs/bs_test_control.h"
#include "themes/wd_theme.h"

extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
// Needs linking with --wrap=glDrawArrays, which routes calls here and binds the __real_ name to
// GL's own function.
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  layer_test::g_draws.push_back({mode, count});
  __real_glDrawArrays(mode, first, count);
}

namespace layer_test {

std::vector<DrawCall> g_draws;

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

iter_test::RegionDir* LayerView::region_ = nullptr;

void LayerView::SetUpTestSuite() {
  region_ = new iter_test::RegionDir();
  bs_assert_set_quiet(1);
}

void LayerView::TearDownTestSuite() {
  delete region_;
  region_ = nullptr;
}

void LayerView::SetUp() {
  ASSERT_TRUE(gl_.init(kW, kH)) << gl_.error();
  world_map::wd_theme::switch_day_or_night(1);
  world_map::wd_theme::lock_theme();
  gl_layer_entry_state(kW, kH);
  // clear_ packs red, green, blue from the high byte down: 0xFF8000 gives 1, 0.502, 0.
  glClearColor((clear_ >> 16 & 255) / 255.0f, (clear_ >> 8 & 255) / 255.0f, (clear_ & 255) / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  g_draws.clear();
  b_.reset(new iter_test::BlockBuilder(1, iter_test::test_centre()));
}

glDrawParam_t LayerView::flat_view(float zoom, double world_x, double world_y) {
  glDrawParam_t p;
  MapUtils mu;
  p.zoom = zoom;
  p.tile_center_x = world_x;
  p.tile_center_y = world_y;
  // World pixels become tile units at 256 per tile: 640 is tile 2.5.
  p.center_lon = mu.getLongitudeFromTile(zoom, world_x / 256.0);
  p.center_lat = mu.getLatitudeFromTile(zoom, world_y / 256.0);
  p.eye_distance = 700;
  const double hx = kW / 2, hy = kH / 2;
  // The fifth corner repeats the first, closing the ring.
  const glm::dvec2 q[5] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
  for (int i = 0; i < 5; ++i) p.ground_quad[i] = p.wide_quad[i] = q[i];
  return p;
}

Rgb LayerView::px(int x, int y) {
  // GL counts rows from the bottom, so y = 0 reads row kH - 1.
  unsigned char c[4] = {0, 0, 0, 0};
  glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
  return {c[0], c[1], c[2]};
}

void expect_clean_state(int depth_before) {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, depth_before);
  // Errors stay pending until read, so one raised before the layer drew also fails here.
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
}

}  // namespace layer_test
