// The canvases as a host uses them: through libworldmap.so's exports only.
#include <gtest/gtest.h>

#include <vector>

#include <worldmap/pgl.h>
#include "platform/sdb/sdb_test_control.h"
#include "canvas/wd_pgl_surface.h"
#include "canvas/wd_hmi_render_surface.h"
#include "canvas/wd_render_context.h"
#include "canvas/wd_trans_single_path.h"

namespace {

TEST(CanvasHost, LineCanvasThroughTheLibrary) {
  pglInit();
  std::vector<uint16_t> px(64 * 32, 0);
  {
    // The inner block destroys the surface before pglUninit; px is declared outside it, so the
    // pixels can still be counted afterwards.
    world_map::wd_pgl_surface s;
    ASSERT_EQ(s.create_surface(PF_R5G6B5, 64, 32, px.data(), 128), 0);
    s.color(255, 255, 255, 255);
    s.set_draw_line_width(5);
    s.draw_line(4, 4, 60, 28);
    s.draw_bresenham_line(4, 28, 60, 4);
    // Width 1 takes another route: draw_line hands it to the renderer instead of the canvas's own
    // wide-line code.
    s.line_width(1);
    s.draw_line(0, 16, 63, 16);
    s.stance_init(64, 32);
    s.stance_do(0, 0, 10, 10);
    EXPECT_EQ(s.stance_check(2, 2, 4, 4), -1);
    // The previous grid was never sized here. The copy gives it the current grid's size as well as
    // its marks; without that the check would return -2.
    s.stance_copy_to_pre();
    EXPECT_EQ(s.stance_check_pre(2, 2, 4, 4), -1);
  }
  pglUninit();
  int lit = 0;
  for (uint16_t v : px) lit += v != 0;
  // The one-pixel line can light at most 64 pixels, so passing 300 needs the wide lines too.
  EXPECT_GT(lit, 300);
}

TEST(CanvasHost, RenderSurfaceThroughTheLibrary) {
  std::vector<uint16_t> px(80 * 40, 0);
  world_map::wd_render_context* c = wd_attach_hmi_render_surface(px.data(), 80, 40, 160);
  ASSERT_NE(c, nullptr);
  c->render_clear(agg::rgba8(0, 0, 0, 255));
  // A solid glyph for 'a' in font set 2.
  std::vector<uint8_t> rec = {0, 5, 6, 8, 6, 8};
  rec.resize(6 + 3 * 8, 0xFF);
  // The top byte of the key is the font set, so it has to match t.fontset, and the low part the
  // codes passed below.
  sdb_test_glyph_put(2u << 24 | 'a', rec.data(), (int)rec.size());
  world_map::wd_font_theme t{};
  t.size = 10;
  t.fontset = 2;
  t.max_chars = 9;
  t.color = agg::rgba8(255, 0, 0, 255);
  world_map::wd_trans_single_path p;
  p.move_to(4, 12);
  p.line_to(70, 20);
  p.finalize_path();
  unsigned codes[3] = {'a', 'a', 'a'};
  EXPECT_EQ(c->render_text_on_path(codes, 3, &t, p, true), 0);
  agg::point_base<int> anchor(10, 24);
  c->render_text(codes, 3, &t, &anchor);
  agg::path_storage ps;
  ps.move_to(4, 34);
  ps.line_to(76, 34);
  agg::trans_single_path tp;
  tp.add_path(ps);
  c->make_arrow_and_render(tp, 0, 16, agg::rgba8(0, 255, 0, 255));
  wd_release_hmi_render_surface(c);
  sdb_test_glyph_fixtures_clear();
  int red = 0, green = 0;
  for (uint16_t v : px) {
    // Only full-strength red counts; blended edge pixels hold other values.
    red += v == 0xF800;
    green += v == 0x07E0;
  }
  EXPECT_GT(red, 100);
  EXPECT_GT(green, 10);
  EXPECT_NEAR(world_map::wd_get_angle({0, 0}, {1, 0}, {0, 1}), 90.0, 1e-9);
}

}  // namespace
