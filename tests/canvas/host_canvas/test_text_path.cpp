// Text along a path and arrow heads: the integer path, the glyph pixmap
// (alpha union, gradient, growth), text that follows a curve, refusals,
// and arrow runs.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/canvas/host_canvas/text_canvas_fixture.h"
#include "canvas/pattern_pixmap_argb32.h"
#include "canvas/wd_trans_single_path.h"

namespace {

using namespace canvastest;
using world_map::pattern_pixmap_argb32;
using world_map::pixmap_ref;
using world_map::wd_trans_single_path;

TEST(TransSinglePath, LengthsAndPoints) {
  wd_trans_single_path p;
  p.move_to(0, 0);
  p.line_to(3, 4);
  p.line_to(3, 4);  // the same point twice: kept once
  p.line_to(3, 10);
  p.finalize_path();
  EXPECT_EQ(p.point_count(), 3);
  EXPECT_EQ(p.total_length(), 11);
  struct Row {
    int d, ok, x, y;
  } rows[] = {{0, 1, 0, 0}, {5, 1, 3, 4}, {8, 1, 3, 7}, {11, 1, 3, 10}, {3, 1, 1, 2},
              {12, 0, 12, -7}, {-1, 0, -1, -7}};
  for (const Row& r : rows) {
    int x = r.d, y = -7;
    EXPECT_EQ(p.transform(&x, &y), r.ok) << r.d;
    EXPECT_EQ(x, r.x) << r.d;
    EXPECT_EQ(y, r.y) << r.d;
  }
}

TEST(TransSinglePath, DegeneratePathsAndLimits) {
  wd_trans_single_path p;
  p.move_to(5, 5);
  p.finalize_path();
  EXPECT_EQ(p.total_length(), 0);
  int x = 0, y = 0;
  EXPECT_EQ(p.transform(&x, &y), 0) << "fewer than 2 points is no success";
  // The table square root: 1,000,000 gives 999.
  wd_trans_single_path q;
  q.move_to(0, 0);
  q.line_to(1000, 0);
  q.finalize_path();
  EXPECT_EQ(q.total_length(), 999);
  // Points past the 20th are ignored.
  wd_trans_single_path r;
  r.move_to(0, 0);
  for (int i = 1; i < 40; ++i) r.line_to(i * 3, 0);
  r.finalize_path();
  EXPECT_EQ(r.point_count(), 20);
  EXPECT_EQ(r.total_length(), 57);
  // Squared lengths beyond 32 bits.
  wd_trans_single_path big;
  big.move_to(-2000000000, 0);
  big.line_to(2000000000, 0);
  big.line_to(2000000000, 100000);
  big.finalize_path();
  EXPECT_EQ(big.total_length(), INT32_MAX) << "saturated, not wrapped";
  wd_trans_single_path mid;
  mid.move_to(0, 0);
  mid.line_to(60000, 80000);
  mid.finalize_path();
  EXPECT_EQ(mid.total_length(), 100000);
  x = 50000;
  EXPECT_EQ(mid.transform(&x, &y), 1);
  EXPECT_EQ(x, 30000);
  EXPECT_EQ(y, 40000);
}

TEST(TransSinglePath, WordBoxes) {
  wd_trans_single_path p;
  p.move_to(10, 10);
  p.line_to(40, 10);
  p.finalize_path();
  agg::rect_base<int> boxes[8];
  int n = -1;
  p.transform_words_rect(0, 50, 10, 2, boxes, &n);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(boxes[0].x1, 8);
  EXPECT_EQ(boxes[0].y2, 12);
  EXPECT_EQ(boxes[2].x1, 28);
  EXPECT_EQ(boxes[3].x1, 38) << "distance 30: the path's end";
  EXPECT_EQ(boxes[3].y1, 8);
  EXPECT_EQ(boxes[4].x1, 38) << "distance 40 is off the path: the point (40, 0)";
  EXPECT_EQ(boxes[4].y1, -2);
  p.transform_words_rect(0, 40, 0, 2, boxes, &n);
  EXPECT_EQ(n, 0) << "step 0 gives no boxes instead of looping";
  p.transform_words_rect(0, 40, -5, 2, boxes, &n);
  EXPECT_EQ(n, 0);
}

// A one-pixel glyph record at pixmap (x0 + x, size - y0 + y) = (x, y).
std::vector<uint8_t> dot(unsigned nibble, int size) {
  const char hex[] = "0123456789ABCDEF";
  return glyph_record(0, size, 1, 1, {std::string(1, hex[nibble])});
}

TEST(GlyphPixmap, AlphaUnionAndGradient) {
  std::thread([] {
    pattern_pixmap_argb32* pm = pixmap_ref();
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->width(), 30);
    EXPECT_EQ(pm->capacity_width(), 30);
    // Halo red, text blue (0x00BBGGRR words): the gradient runs between.
    pm->set_colours(0x0000FF, 0xFF0000);
    const uint32_t* g = pm->gradient();
    EXPECT_EQ(g[0], 0x0000FFu);
    EXPECT_EQ(g[1], 0x0700F7u) << "red falls, with arithmetic shifts";
    EXPECT_EQ(g[16], 0x7F007Fu);
    EXPECT_EQ(g[31], 0xF70007u);
    pm->set_colours(0xFFFFFF, 0x000000);
    EXPECT_EQ(pm->gradient()[1], 0xF7F7F7u);
    pm->set_colours(0x123456, 0x654321);
    EXPECT_EQ(pm->gradient()[16], 0x3B3B3Bu);
    EXPECT_EQ(pm->fill(), 0x123456u);
    ASSERT_TRUE(pm->resize_and_clear(12));
    wd_font_theme t = plain_theme(2, 4);
    auto a17 = dot(1, 4), a255 = dot(15, 4), a136 = dot(8, 4);
    // Alpha union: 17 over 0 is 17, 17 over 17 is 33; the colour bits stay.
    world_map::wd_blend_bg_color_pixel(&t, 2, 3, (SdbGlyph_t*)a17.data(), 0);
    EXPECT_EQ(pm->data()[3 * 12 + 2], 0x11123456u);
    world_map::wd_blend_bg_color_pixel(&t, 2, 3, (SdbGlyph_t*)a17.data(), 0);
    EXPECT_EQ(pm->data()[3 * 12 + 2] >> 24, 33u);
    world_map::wd_blend_bg_color_pixel(&t, 2, 3, (SdbGlyph_t*)a255.data(), 0);
    EXPECT_EQ(pm->data()[3 * 12 + 2] >> 24, 255u);
    // Text over a full halo takes gradient[(a * 31) / u]; over nothing the
    // text colour's end of it.
    world_map::wd_blend_char_pixel(&t, agg::rgba8(), 2, 3, (SdbGlyph_t*)a136.data(), 0);
    EXPECT_EQ(pm->data()[3 * 12 + 2], 0xFF000000u | pm->gradient()[136 * 31 / 255]);
    world_map::wd_blend_char_pixel(&t, agg::rgba8(), 5, 5, (SdbGlyph_t*)a136.data(), 0);
    EXPECT_EQ(pm->data()[5 * 12 + 5], (136u << 24) | pm->gradient()[31]);
    // Outside the pixmap: nothing, and transparent black when read.
    world_map::wd_blend_char_pixel(&t, agg::rgba8(), 40, 3, (SdbGlyph_t*)a136.data(), 0);
    EXPECT_EQ(pm->pixel(40, 3).a, 0);
    EXPECT_EQ(pm->pixel(-1, 0).a, 0);
    const agg::rgba8 px = pm->pixel(2, 3);
    EXPECT_EQ(px.a, 255);
  }).join();
}

TEST(GlyphPixmap, GrowsOnlyWhenNeededAndSurvivesDestroy) {
  std::thread([] {
    pattern_pixmap_argb32* pm = pixmap_ref();
    EXPECT_TRUE(pm->resize_and_clear(22 + 8));
    EXPECT_EQ(pm->capacity_width(), 30) << "size 22 fits the first buffer";
    EXPECT_TRUE(pm->resize_and_clear(23 + 8));
    EXPECT_EQ(pm->capacity_width(), 31);
    EXPECT_EQ(pm->width(), 31);
    world_map::pixmap_destroy();
    EXPECT_EQ(pm->data(), nullptr);
    EXPECT_EQ(pixmap_ref()->pixel(0, 0).a, 0);
    EXPECT_TRUE(pm->resize_and_clear(12)) << "allocates again after a destroy";
    EXPECT_NE(pm->data(), nullptr);
  }).join();
}

// Glyphs for text along paths: solid blocks 6 wide and 8 high, centred
// across the line (pixmap rows 5 .. 12 of 18 for size 10).
class TextOnPath : public TextCanvasTest {
 protected:
  static constexpr int kSize = 10;
  void SetUp() override {
    TextCanvasTest::SetUp();
    const std::vector<std::string> block(8, "FFFFFF");
    for (unsigned code = 'a'; code <= 'h'; ++code) put_glyph(2, code, glyph_record(0, 5, 6, 8, block));
    put_glyph(2, 9, glyph_record(0, 5, 10, 1, {"0"}));
  }
  wd_font_theme theme(agg::rgba8 text, bool halo = false, agg::rgba8 halo_c = agg::rgba8(0, 0, 255, 255)) {
    wd_font_theme t = plain_theme(2, kSize);
    t.color = text;
    t.halo = halo;
    t.halo_style = 2;
    t.halo_color = halo_c;
    return t;
  }
};
INSTANTIATE_TEST_SUITE_P(Strides, TextOnPath, testing::Bool(), StrideName2());

double distance_to(const std::vector<std::pair<double, double>>& pts, double x, double y) {
  double best = 1e9;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double ax = pts[i].first, ay = pts[i].second, bx = pts[i + 1].first, by = pts[i + 1].second;
    const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
  }
  return best;
}

TEST_P(TextOnPath, TextFollowsACurvedPath) {
  wd_render_context* c = attach(100, 80, PF_R5G6B5, 0);
  wd_trans_single_path p;
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < 20; ++i) {
    const double a = (200 + i * 140.0 / 19) * M_PI / 180;
    const int x = (int)std::lround(50 + 40 * std::cos(a)), y = (int)std::lround(65 + 40 * std::sin(a));
    if (i == 0)
      p.move_to(x, y);
    else
      p.line_to(x, y);
    pts.push_back({(double)x, (double)y});
  }
  p.finalize_path();
  ASSERT_GT(p.total_length(), 60);
  wd_font_theme t = theme(agg::rgba8(255, 0, 0, 255));
  std::vector<unsigned> codes = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  for (bool nearest : {true, false}) {
    c->render_clear(agg::rgba8(0, 0, 0, 255));
    ASSERT_EQ(c->render_text_on_path(codes.data(), 8, &t, p, nearest), 0);
    int changed = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        if (mem().get(x, y) == 0) continue;
        ++changed;
        EXPECT_LT(distance_to(pts, x, y), 8.0) << x << "," << y << (nearest ? " nn" : " bilinear");
      }
    EXPECT_GT(changed, 8 * 6 * 6);
    // The middle of each glyph (6 along) lies on the path.
    for (int d = 3; d < 48; d += 6) {
      int x = d, y = 0;
      ASSERT_EQ(p.transform(&x, &y), 1);
      EXPECT_EQ(mem().get(x, y) >> 11, 31u) << "distance " << d << (nearest ? " nn" : " bilinear");
    }
    // Beyond the text the path is bare.
    int x = 60, y = 0;
    p.transform(&x, &y);
    EXPECT_EQ(mem().get(x, y), 0u);
  }
  EXPECT_TRUE(mem().canaries_intact());
}

TEST_P(TextOnPath, HaloColoursAndTheGradient) {
  wd_trans_single_path p;
  p.move_to(5, 20);
  p.line_to(90, 20);
  p.finalize_path();
  std::vector<unsigned> codes = {'a', 'b', 'c'};
  auto only_green = [&]() {
    for (uint32_t v : mem().image())
      if ((v & 0xF81F) != 0) return false;
    return true;
  };
  // A label with halo blue and text red builds that gradient.
  wd_render_context* c = attach(100, 40, PF_R5G6B5, 0);
  wd_font_theme rb = theme(agg::rgba8(255, 0, 0, 255), true, agg::rgba8(0, 0, 255, 255));
  ASSERT_EQ(c->render_text_on_path(codes.data(), 3, &rb, p, true), 0);
  EXPECT_FALSE(only_green());
  // Halo on with the halo colour equal to the text colour: all green (the
  // gradient used to stay the earlier one).
  c = attach(100, 40, PF_R5G6B5, 0);
  wd_font_theme gg = theme(agg::rgba8(0, 255, 0, 255), true, agg::rgba8(0, 255, 0, 255));
  ASSERT_EQ(c->render_text_on_path(codes.data(), 3, &gg, p, true), 0);
  EXPECT_GT(mem().count_changed(0), 50);
  EXPECT_TRUE(only_green());
  // Halo off with another halo colour: the text colour alone.
  c = attach(100, 40, PF_R5G6B5, 0);
  wd_font_theme g_off = theme(agg::rgba8(0, 255, 0, 255), false, agg::rgba8(255, 0, 0, 255));
  ASSERT_EQ(c->render_text_on_path(codes.data(), 3, &g_off, p, false), 0);
  EXPECT_GT(mem().count_changed(0), 50);
  EXPECT_TRUE(only_green());
}

TEST_P(TextOnPath, Refusals) {
  wd_render_context* c = attach(60, 30);
  wd_trans_single_path p;
  p.move_to(2, 15);
  p.line_to(20, 15);  // 18 long
  p.finalize_path();
  wd_font_theme t = theme(agg::rgba8(255, 0, 0, 255));
  std::vector<unsigned> three = {'a', 'b', 'c'};  // 18 along: not shorter
  EXPECT_EQ(c->render_text_on_path(three.data(), 3, &t, p, true), -1);
  std::vector<unsigned> two = {'a', 'b'};
  put_missing(2, 'z');
  std::vector<unsigned> missing = {'a', 'z'};
  EXPECT_EQ(c->render_text_on_path(missing.data(), 2, &t, p, true), -1);
  // A tab adds nothing to the measured extent but takes its 10 pixels of
  // the path: 22 are laid on 18, refused rather than drawn off the end.
  std::vector<unsigned> tab = {'a', 9, 'b'};
  EXPECT_EQ(c->render_text_on_path(tab.data(), 3, &t, p, true), -1);
  EXPECT_EQ(mem().count_changed(kBg565), 0);
  EXPECT_EQ(sdb_test_glyph_leases(), 0);
  EXPECT_EQ(c->render_text_on_path(two.data(), 2, &t, p, true), 0);
  EXPECT_GT(mem().count_changed(kBg565), 0);
  EXPECT_EQ(c->render_text_on_path(two.data(), 0, &t, p, true), 0) << "count 0";
}

TEST_P(TextOnPath, PixmapPerThread) {
  // Two threads draw at once with different colours and sizes; each gets
  // the picture a single thread draws.
  wd_trans_single_path p;
  p.move_to(4, 30);
  p.line_to(50, 12);
  p.line_to(96, 30);
  p.finalize_path();
  std::vector<unsigned> codes = {'a', 'b', 'c', 'd', 'e', 'f'};
  wd_font_theme ta = theme(agg::rgba8(255, 0, 0, 255), true, agg::rgba8(0, 0, 255, 255));
  wd_font_theme tb = theme(agg::rgba8(0, 255, 0, 255), true, agg::rgba8(255, 255, 255, 255));
  tb.size = 14;
  wd_render_context* ref_a = attach(100, 44);
  ref_a->render_text_on_path(codes.data(), 6, &ta, p, false);
  const std::vector<uint32_t> want_a = mem().image();
  wd_render_context* ref_b = attach(100, 44);
  ref_b->render_text_on_path(codes.data(), 6, &tb, p, false);
  const std::vector<uint32_t> want_b = mem().image();
  wd_render_context* ca = attach(100, 44);
  pgltest::Canvas& ma = mem();
  wd_render_context* cb = attach(100, 44);
  pgltest::Canvas& mb = mem();
  std::thread x([&] {
    for (int i = 0; i < 30; ++i) ca->render_text_on_path(codes.data(), 6, &ta, p, false);
  });
  std::thread y([&] {
    for (int i = 0; i < 30; ++i) cb->render_text_on_path(codes.data(), 6, &tb, p, false);
  });
  x.join();
  y.join();
  // Drawing again over the same pixels blends further; compare single
  // draws on fresh pixels instead.
  ca->render_clear(agg::rgba8(0x48, 0x4C, 0x48, 255));
  cb->render_clear(agg::rgba8(0x48, 0x4C, 0x48, 255));
  std::thread x2([&] { ca->render_text_on_path(codes.data(), 6, &ta, p, false); });
  std::thread y2([&] { cb->render_text_on_path(codes.data(), 6, &tb, p, false); });
  x2.join();
  y2.join();
  EXPECT_EQ(ma.image(), want_a);
  EXPECT_EQ(mb.image(), want_b);
}

// Arrow heads along a straight path from (10, 20) to (10 + length, 20),
// found as runs of solid pixels on the axis row.
class Arrows : public TextCanvasTest {
 protected:
  std::vector<int> heads(double length, int start, int spacing) {
    wd_render_context* c = attach(120, 40);
    agg::path_storage ps;
    ps.move_to(10, 20);
    ps.line_to(10 + length, 20);
    agg::trans_single_path tp;
    tp.add_path(ps);
    c->make_arrow_and_render(tp, start, spacing, agg::rgba8(255, 0, 0, 255));
    std::vector<int> starts;
    for (int x = 1; x < 120; ++x)
      if (mem().get(x, 20) == 0xF800 && mem().get(x - 1, 20) != 0xF800) starts.push_back(x);
    return starts;
  }
};
INSTANTIATE_TEST_SUITE_P(Strides, Arrows, testing::Bool(), StrideName2());

TEST_P(Arrows, Runs) {
  const std::vector<int> on50 = heads(50, 0, 20);
  const std::vector<int> on48 = heads(48, 0, 20);
  ASSERT_EQ(on50.size(), 3u) << "heads at 0, 20 and 40 (the last ends at 48)";
  ASSERT_EQ(on48.size(), 2u) << "only at 0 and 20";
  EXPECT_EQ(on50[1] - on50[0], 20);
  EXPECT_EQ(on50[2] - on50[1], 20);
  EXPECT_GE(on50[0], 10);
  EXPECT_LE(on50[0], 14) << "the first head's solid middle starts behind its notch";
  EXPECT_EQ(heads(50, 0, 0).size(), 1u) << "spacing 0: one head";
  EXPECT_EQ(heads(50, 0, -5).size(), 1u);
  EXPECT_EQ(heads(50, 45, 20).size(), 0u) << "no whole head fits";
  EXPECT_TRUE(mem().canaries_intact());
}

}  // namespace
