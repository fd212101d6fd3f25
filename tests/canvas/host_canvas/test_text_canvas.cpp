// Anti-aliased text canvas: glyph placement and the coverage blend, labels
// (lines, alignment, halos), road numbers, clearing, copying, filled paths
// and angles, on fenced memory in both stride signs.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/canvas/host_canvas/text_canvas_fixture.h"

namespace {

using namespace canvastest;
using world_map::wd_blend_char;

class TextCanvas : public TextCanvasTest {};
INSTANTIATE_TEST_SUITE_P(Strides, TextCanvas, testing::Bool(), StrideName2());

const agg::rgba8 kRedC(255, 0, 0, 255);
const uint16_t kRed = 0xF800, kBlue = 0x001F;

TEST_P(TextCanvas, GlyphPixelsAndTheCoverageBlend) {
  wd_render_context* c = attach(20, 16);
  // x0 1, y0 3, size 10: bitmap (bx, by) lands on (x + 1 + bx, y + 7 + by).
  const auto rec = glyph_record(1, 3, 4, 2, {"018", "F4E"});
  wd_font_theme t = plain_theme(2, 10);
  wd_blend_char(c->base_renderer(), &t, kRedC, 5, 2, (SdbGlyph_t*)rec.data(), 0);
  struct Px {
    int x, y;
    unsigned nibble;
  } px[] = {{6, 9, 0}, {7, 9, 1}, {8, 9, 8}, {6, 10, 15}, {7, 10, 4}, {8, 10, 14}};
  for (const Px& p : px) {
    uint16_t want = kBg565;
    if (p.nibble == 15) want = kRed;
    else if (p.nibble) want = spread_blend(kRed, kBg565, p.nibble * 17);
    EXPECT_EQ(mem().get(p.x, p.y), want) << "nibble " << p.nibble;
  }
  EXPECT_EQ(mem().count_changed(kBg565), 5);
}

TEST_P(TextCanvas, TurnedOrientations) {
  wd_render_context* c = attach(40, 30);
  // One covered pixel at bitmap (1, 0) of a 2 x 2 glyph: x0 2, y0 5,
  // advance 7, y1 2; size 10, so o = (30 - 10) / 2 = 10.
  const auto rec = glyph_record(2, 5, 7, 2, {"0F", "00"});
  wd_font_theme t = plain_theme(2, 10);
  struct Row {
    int orientation, x, y;
  } rows[] = {
      {0, 4 + 2 + 1, 3 + 10 - 5},       // (x + x0 + bx, y + size - y0 + by)
      {1, 4 + 2 - 1 - 0, 3 + 10 + 2 + 1},  // (x + y1 - 1 - by, y + o + x0 + bx)
      {2, 4 + 7 - 2 - 1, 3 + 10 + 5 - 0},  // (x + advance - x0 - bx, y + o + y0 - by)
      {3, 4 + 10 - 5 + 0, 3 + 10 + 7 - 2 - 1},  // (x + size - y0 + by, y + o + advance - x0 - bx)
  };
  for (const Row& r : rows) {
    c->render_clear(agg::rgba8(0x48, 0x4C, 0x48, 255));  // 0x4A69
    wd_blend_char(c->base_renderer(), &t, kRedC, 4, 3, (SdbGlyph_t*)rec.data(), r.orientation);
    EXPECT_EQ(mem().get(r.x, r.y), kRed) << "orientation " << r.orientation;
    EXPECT_EQ(mem().count_changed(kBg565), 1) << "orientation " << r.orientation;
  }
  wd_blend_char(c->base_renderer(), &t, kRedC, 4, 3, (SdbGlyph_t*)rec.data(), 4);
  EXPECT_EQ(mem().count_changed(kBg565), 1) << "orientation 4 draws nothing";
}

TEST_P(TextCanvas, GlyphsStayInsideTheClipBox) {
  wd_render_context* c = attach(24, 20);
  const auto rec = glyph_record(-3, 12, 10, 14,
                                {"FFFFFFFFFFFFFF", "F88888888888FF", "FFFFFFFFFFFFFF", "FFFFFFFFFFFFFF",
                                 "FFFFFFFFFFFFFF", "FFFFFFFFFFFFFF", "FFFFFFFFFFFFFF", "FFFFFFFFFFFFFF"});
  wd_font_theme t = plain_theme(2, 10);
  c->base_renderer().clip_box(4, 3, 15, 12);
  for (int o = 0; o < 4; ++o)
    for (int x = -20; x < 30; x += 3)
      for (int y = -20; y < 30; y += 4) wd_blend_char(c->base_renderer(), &t, kRedC, x, y, (SdbGlyph_t*)rec.data(), o);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x)
      if (x < 4 || x > 15 || y < 3 || y > 12) {
        EXPECT_EQ(mem().get(x, y), kBg565) << x << "," << y;
      }
  EXPECT_GT(mem().count_changed(kBg565), 50);
  EXPECT_TRUE(mem().canaries_intact());
}

// Labels of one-pixel glyphs: each code draws one solid pixel at the pen
// (x0 0, y0 = size, so the pixel sits on the pen's row).
class Labels : public TextCanvasTest {
 protected:
  static constexpr int kSize = 10;
  void SetUp() override {
    TextCanvasTest::SetUp();
    // 'a': advance 3, height 1 + 10 - 10 = 1; 'b': line height 19; 'c': 20.
    put_glyph(2, 'a', glyph_record(0, kSize, 3, 1, {"F"}));
    put_glyph(2, 'b', glyph_record(0, kSize, 3, 19, {"F"}));
    put_glyph(2, 'c', glyph_record(0, kSize, 3, 20, {"F"}));
    for (unsigned code : {9u, 10u, 13u}) put_glyph(2, code, glyph_record(0, kSize, 2, 1, {"0"}));
  }
  // Pixels that the label drew (red), in reading order.
  std::vector<std::pair<int, int>> red_pixels() {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < mem().height(); ++y)
      for (int x = 0; x < mem().width(); ++x)
        if (mem().get(x, y) == kRed) out.push_back({x, y});
    return out;
  }
};
INSTANTIATE_TEST_SUITE_P(Strides, Labels, testing::Bool(), StrideName2());

TEST_P(Labels, LinesAndAlignment) {
  typedef std::vector<std::pair<int, int>> Pixels;
  struct Row {
    const char* what;
    std::string text;
    int max_chars, h_align, v_align;
    int ax, ay;
    Pixels want;
  } rows[] = {
      {"one line at the anchor", "aaa", 6, 0, 0, 10, 5, {{10, 5}, {13, 5}, {16, 5}}},
      {"centred", "aaa", 6, 1, 0, 20, 5, {{16, 5}, {19, 5}, {22, 5}}},  // 20 - 9 / 2
      {"right end", "aa", 6, 2, 0, 20, 5, {{14, 5}, {17, 5}}},
      {"7 codes at 6 a line: 4 then 3, h[0] lower",
       "aaaaaaa", 6, 0, 0, 2, 4,
       {{2, 4}, {5, 4}, {8, 4}, {11, 4}, {2, 5}, {5, 5}, {8, 5}}},
      {"centred lines each by its width", "aaaaa", 4, 1, 0, 20, 4,
       {{16, 4}, {19, 4}, {22, 4}, {17, 5}, {20, 5}}},
      {"vertical 1 with heights 19 and 20 moves up by 19", "bbcc", 2, 0, 1, 3, 30,
       {{3, 11}, {6, 11}, {3, 30}, {6, 30}}},
      {"vertical 2 by the whole height", "aa", 6, 0, 2, 3, 30, {{3, 29}, {6, 29}}},
      {"other vertical alignment: y 0", "aa", 6, 0, 7, 3, 30, {{3, 0}, {6, 0}}},
      {"other horizontal alignment starts at x 0", "aa", 6, 3, 0, 20, 5, {{0, 5}, {3, 5}}},
      {"tab moves the pen by 4 advances", "a\ta", 6, 0, 0, 1, 5, {{1, 5}, {14, 5}}},
      // The control glyph is drawn too and moves the pen by its advance (2).
      {"line feed: next row, back to the line start", "aa\na", 6, 0, 0, 4, 2,
       {{4, 2}, {7, 2}, {6, 12}}},
      {"carriage return: back to the line start", "aa\ra", 6, 0, 0, 4, 2,
       {{4, 2}, {6, 2}, {7, 2}}},
  };
  for (const Row& r : rows) {
    wd_render_context* c = attach(32, 40);
    wd_font_theme t = plain_theme(2, kSize);
    t.max_chars = r.max_chars;
    t.h_align = r.h_align;
    t.v_align = r.v_align;
    std::vector<unsigned> codes(r.text.begin(), r.text.end());
    agg::point_base<int> anchor(r.ax, r.ay);
    c->render_text(codes.data(), (unsigned)codes.size(), &t, &anchor);
    Pixels got = red_pixels();
    Pixels want = r.want;
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(got, want) << r.what;
  }
}

TEST_P(Labels, HaloStyles) {
  struct Row {
    int style;
    std::vector<std::pair<int, int>> halo;  // offsets
    bool text;
  } rows[] = {
      {0, {{0, 1}, {0, 2}}, true},
      {1, {{1, 0}, {0, 1}, {1, 1}}, true},
      {2, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}, true},
      {5, {}, false},
  };
  for (const auto& r : rows) {
    wd_render_context* c = attach(16, 16);
    wd_font_theme t = plain_theme(2, kSize);
    t.halo = 1;
    t.halo_style = r.style;
    unsigned code = 'a';
    agg::point_base<int> anchor(6, 6);
    c->render_text(&code, 1, &t, &anchor);
    EXPECT_EQ(mem().get(6, 6), r.text ? kRed : kBg565) << "style " << r.style;
    for (auto& o : r.halo) EXPECT_EQ(mem().get(6 + o.first, 6 + o.second), kBlue) << "style " << r.style;
    EXPECT_EQ(mem().count_changed(kBg565), (int)r.halo.size() + (r.text ? 1 : 0)) << "style " << r.style;
  }
}

TEST_P(Labels, AMissingGlyphDrawsNothingAndReleasesTheRest) {
  wd_render_context* c = attach(32, 16);
  put_missing(2, 'z');
  wd_font_theme t = plain_theme(2, kSize);
  t.max_chars = 2;
  std::vector<unsigned> codes = {'a', 'a', 'a', 'z'};  // the missing one on the second line
  agg::point_base<int> anchor(2, 2);
  c->render_text(codes.data(), 4, &t, &anchor);
  EXPECT_EQ(mem().count_changed(kBg565), 0);
  EXPECT_EQ(sdb_test_glyph_leases(), 0);
}

// Road numbers: the large theme's fontset has glyphs only for '1' .. '3'
// and the small theme's only for '4' .. '9', so a number draws only when
// each code is looked up in the theme its position takes.
class RoadNumbers : public TextCanvasTest {
 protected:
  void SetUp() override {
    TextCanvasTest::SetUp();
    max_ = world_map::wd_font_no_max_theme;
    min_ = world_map::wd_font_no_min_theme;
    world_map::wd_font_no_max_theme.fontset = 5;
    world_map::wd_font_no_max_theme.size = 22;
    world_map::wd_font_no_min_theme.fontset = 3;
    world_map::wd_font_no_min_theme.size = 18;
    // One pixel at the pen (x0 0, y0 size), advance 6, width 2: each code
    // moves the pen (6 + 2) / 2 = 4. Two rows, y1 20 for the small ones.
    for (unsigned code = '1'; code <= '9'; ++code) {
      const bool large = code <= '3';
      put_glyph(large ? 5 : 3, code, glyph_record(0, large ? 22 : 18, 6, large ? 2 : 20, {"F0", "00"}));
      put_missing(large ? 3 : 5, code);
    }
  }
  void TearDown() override {
    world_map::wd_font_no_max_theme = max_;
    world_map::wd_font_no_min_theme = min_;
    TextCanvasTest::TearDown();
  }
  int draw(const char* digits) {
    wd_render_context* c = attach(48, 40);
    std::vector<unsigned> codes(digits, digits + strlen(digits));
    agg::point_base<int> centre(24, 20);
    c->render_no(codes.data(), (unsigned)codes.size(), &centre);
    return mem().count_changed(kBg565);
  }
  world_map::wd_font_size_no_t max_, min_;
};
INSTANTIATE_TEST_SUITE_P(Strides, RoadNumbers, testing::Bool(), StrideName2());

TEST_P(RoadNumbers, ThemeByCount) {
  EXPECT_GT(draw("123"), 0) << "3 codes: the large theme for all";
  EXPECT_EQ(draw("124"), 0) << "3 codes never use the small theme";
  EXPECT_GT(draw("4567"), 0) << "4 codes: the small theme for all";
  EXPECT_EQ(draw("1234"), 0);
  EXPECT_GT(draw("12345"), 0) << "5 codes: large for the first three, small for the last two";
  EXPECT_EQ(draw("12367"), draw("12345"));
  EXPECT_EQ(draw("12456"), 0);
  EXPECT_EQ(draw(""), 0);
  EXPECT_EQ(draw("123123"), 0) << "more than five codes: nothing";
}

TEST_P(RoadNumbers, Placement) {
  // The glyphs' halo is off in the road-number themes (plain black text).
  // 3 codes: total 12, start x = 24 - 6; y = 20 - 22 / 2.
  draw("123");
  for (int k = 0; k < 3; ++k) EXPECT_NE(mem().get(18 + 4 * k, 9), kBg565) << k;
  EXPECT_EQ(mem().count_changed(kBg565), 3);
  // 5 codes: total 20, start x 14, y 9; the 4th and 5th glyphs at y =
  // 9 + rows 2 - rows 2 + y1 20 - y0 18 = 11.
  draw("12345");
  for (int k = 0; k < 3; ++k) EXPECT_NE(mem().get(14 + 4 * k, 9), kBg565) << k;
  EXPECT_NE(mem().get(26, 11), kBg565);
  EXPECT_NE(mem().get(30, 11), kBg565);
  EXPECT_EQ(mem().count_changed(kBg565), 5);
}

TEST_P(TextCanvas, ClearFillsEverythingAndCopyStaysOnBothCanvases) {
  wd_render_context* c = attach(20, 12);
  c->base_renderer().clip_box(5, 5, 6, 6);
  c->render_clear(agg::rgba8(255, 0, 0, 255));
  EXPECT_EQ(mem().count_changed(kRed), 0) << "the clip box does not limit clearing";
  EXPECT_TRUE(mem().canaries_intact());
  pgltest::Canvas& dst_mem = mem();
  // A smaller source: only what lies on both is copied, whole or by a
  // rectangle reaching past it.
  wd_render_context* src = attach(11, 9);
  src->render_clear(agg::rgba8(0, 0, 255, 255));
  pgltest::Canvas& src_mem = mem();
  src_mem.set(3, 2, 0x07E0);
  c->copy_from(src, nullptr, 0, 0);
  EXPECT_EQ(dst_mem.get(3, 2), 0x07E0u);
  EXPECT_EQ(dst_mem.get(10, 8), kBlue);
  EXPECT_EQ(dst_mem.get(11, 8), kRed);
  EXPECT_EQ(dst_mem.get(10, 9), kRed);
  c->render_clear(agg::rgba8(255, 0, 0, 255));
  agg::rect_base<int> r(2, 1, 40, 0);  // rows from 1, columns 2 .. 39 asked
  c->copy_from(src, &r, 0, 0);
  EXPECT_EQ(dst_mem.get(1, 1), 0x07E0u) << "source (3, 2)";
  EXPECT_EQ(dst_mem.get(8, 7), kBlue) << "source column 10, row 8";
  EXPECT_EQ(dst_mem.get(9, 7), kRed) << "past the source's columns";
  EXPECT_EQ(dst_mem.get(0, 8), kRed) << "past the source's rows";
  c->render_clear(agg::rgba8(255, 0, 0, 255));
  agg::rect_base<int> neg(-3, -2, 5, 0);  // row y from source row y - 2, column i from i - 3
  c->copy_from(src, &neg, 0, 0);
  EXPECT_EQ(dst_mem.get(3, 2), kBlue) << "source column 0, row 0";
  EXPECT_EQ(dst_mem.get(6, 4), 0x07E0u) << "source (3, 2)";
  EXPECT_EQ(dst_mem.get(2, 2), kRed) << "left of the source";
  EXPECT_EQ(dst_mem.get(8, 2), kRed) << "past the rectangle";
  EXPECT_EQ(dst_mem.get(3, 1), kRed) << "above the source";
  EXPECT_TRUE(dst_mem.canaries_intact());
  EXPECT_TRUE(src_mem.canaries_intact());
}

TEST_P(TextCanvas, FilledPathInsideTheClipBox) {
  wd_render_context* c = attach(40, 40);
  world_map::wd_float_path p;
  p.move_to(5, 5);
  p.line_to(35, 8);
  p.line_to(12, 36);
  p.close_polygon();
  c->render_fill_path(p, kRedC);
  EXPECT_EQ(mem().get(15, 15), kRed) << "inside";
  EXPECT_EQ(mem().get(35, 35), kBg565) << "outside";
  EXPECT_EQ(mem().get(2, 2), kBg565);
  const int full = mem().count_changed(kBg565);
  EXPECT_GT(full, 300);
  c->render_clear(agg::rgba8(0x48, 0x4C, 0x48, 255));
  c->base_renderer().clip_box(10, 10, 20, 20);
  c->render_fill_path(p, kRedC);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (x < 10 || x > 20 || y < 10 || y > 20) {
        EXPECT_EQ(mem().get(x, y), kBg565) << x << "," << y;
      }
  // Coordinates far out of range are neither undefined nor drawn wrongly.
  world_map::wd_float_path far;
  far.move_to(-1e30f, 0);
  far.line_to(1e30f, 1e30f);
  far.line_to(NAN, 5);
  far.close_polygon();
  c->render_fill_path(far, kRedC);
  EXPECT_TRUE(mem().canaries_intact());
}

TEST(TextCanvasMath, Angles) {
  using world_map::TPoint;
  using world_map::wd_get_angle;
  const TPoint a{1, 1};
  EXPECT_DOUBLE_EQ(wd_get_angle(a, {4, 1}, {4, 1}), 0);
  EXPECT_DOUBLE_EQ(wd_get_angle(a, {4, 1}, {-2, 1}), 180);
  EXPECT_NEAR(wd_get_angle(a, {4, 1}, {1, 9}), 90, 1e-9);
  EXPECT_NEAR(wd_get_angle(a, {2, 2}, {1, 9}), 45, 1e-9);
  EXPECT_EQ(wd_get_angle(a, a, {1, 9}), 0) << "a zero-length arm gives 0, not NaN";
  EXPECT_EQ(wd_get_angle(a, {4, 1}, a), 0);
}

TEST(TextCanvasInstance, OnePerProcess) {
  world_map::wd_render_context* seen[2] = {nullptr, nullptr};
  std::thread t1([&] { seen[0] = world_map::wd_get_render_context_instance(); });
  std::thread t2([&] { seen[1] = world_map::wd_get_render_context_instance(); });
  t1.join();
  t2.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], world_map::wd_get_render_context_instance());
  EXPECT_EQ(seen[0]->rendering_buffer().width(), 0u) << "never attached";
}

}  // namespace
