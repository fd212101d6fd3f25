// Pictures of the canvases against expected images beside this file
// (tests/canvas/host_canvas/pictures/): the line canvas's lines, outlines and
// rectangles; the text canvas's label with a halo, road number, text along
// a curve, arrow heads, filled path and icons, with the map database
// stand-in's real glyphs. WM_RENDER_UPDATE=1 rewrites the expectations
// (look at them before committing); a failure writes the actual picture
// and a diff next to the test binary.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <worldmap/pgl.h>
#include "platform/sdb/sdb.h"
#include "canvas/wd_pgl_surface.h"
#include "tests/render-cases/runner/render_case.h"
#include "tests/support/png_image.h"
#include "canvas/wd_hmi_render_surface.h"
#include "canvas/wd_render_context.h"
#include "canvas/wd_trans_single_path.h"

#ifndef WM_CANVAS_PICTURES
#error "WM_CANVAS_PICTURES names the directory of the expected pictures"
#endif

namespace {

// Moves the 565 fields to the top of their bytes and leaves the low bits zero, so 0xFFFF becomes
// (248, 252, 248). The expected pictures are written from these values, so another expansion would
// shift them. Rows are read without padding, which matches the w * 2 stride both tests pass.
RgbImage to_rgb(const std::vector<uint16_t>& px, int w, int h) {
  RgbImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t v = px[(size_t)y * w + x];
      uint8_t* p = img.at(x, y);
      p[0] = (uint8_t)((v >> 8) & 0xF8);
      p[1] = (uint8_t)((v >> 3) & 0xFC);
      p[2] = (uint8_t)((v << 3) & 0xF8);
    }
  return img;
}

// The ASSERT lines return from this helper only, not from the calling test, so both tests call it
// last. In update mode it returns after writing, without comparing anything.
void check_picture(const std::string& name, const RgbImage& actual) {
  const std::string expected_path = std::string(WM_CANVAS_PICTURES) + "/" + name + ".png";
  std::string err;
  const char* update = getenv("WM_RENDER_UPDATE");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(write_png(expected_path, actual, &err)) << err;
    return;
  }
  RgbImage expected;
  ASSERT_TRUE(read_png(expected_path, &expected, &err)) << err << " (WM_RENDER_UPDATE=1 writes it)";
  RgbImage diff;
  const render_test::CompareResult r = render_test::compare_images(expected, actual, 0.05, 0.0005, &diff);
  // The two files go to the current directory, since their names carry no path.
  if (!r.pass) {
    write_png(name + "-actual.png", actual, &err);
    write_png(name + "-diff.png", diff, &err);
  }
  EXPECT_TRUE(r.pass) << name << ": " << r.differing << " of " << r.total
                      << " pixels differ (largest channel difference " << r.max_channel_diff
                      << "); wrote " << name << "-actual.png and -diff.png";
}

// GBK codes as the engine splits strings: lead byte in bits 0-7.
std::vector<unsigned> gbk(const char* utf8) {
  // iconv advances ip and op and counts il and ol down, so afterwards op points just past the last
  // converted byte. The loop below ends there; out gets no terminator.
  iconv_t cd = iconv_open("gbk", "utf-8");
  char out[256];
  char* ip = const_cast<char*>(utf8);
  char* op = out;
  size_t il = strlen(utf8), ol = sizeof out;
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  std::vector<unsigned> codes;
  for (char* p = out; p < op;) {
    const unsigned char c = (unsigned char)*p;
    if (c < 0x80) {
      codes.push_back(c), ++p;
    } else {
      // The bytes 0xB0 0xA1 give the code 0xA1B0. Both bytes are taken in one step, so the second
      // is never tested as a lead byte.
      codes.push_back(c | unsigned((unsigned char)p[1]) << 8), p += 2;  // lead byte low
    }
  }
  return codes;
}

TEST(CanvasPictures, LineCanvas) {
  pglInit();
  const int w = 160, h = 120;
  std::vector<uint16_t> px((size_t)w * h);
  {
    world_map::wd_pgl_surface s;
    ASSERT_EQ(s.create_surface(PF_R5G6B5, w, h, px.data(), w * 2), 0);
    s.set_draw_line_color(30, 34, 40, 255);
    // fill_rect excludes its right and bottom bounds, so w and h are needed to reach the last
    // column and row. It uses the current draw colour, set just before.
    s.fill_rect(-1, -1, w, h);
    const unsigned char colours[][3] = {{240, 200, 60}, {90, 200, 250}, {250, 110, 90}, {150, 240, 120}};
    for (int i = 0; i < 8; ++i) {
      // Eight directions 22.5 degrees apart, with widths growing from 2 to 9. Rows count
      // downwards, so subtracting the sine turns the left fan upwards: i = 4 ends at (40, 26).
      const double a = i * M_PI / 8;
      const unsigned char* c = colours[i % 4];
      s.set_draw_line_color(c[0], c[1], c[2], 255);
      s.set_draw_line_width((unsigned short)(2 + i));
      s.draw_line(40, 60, 40 + (int)(34 * std::cos(a)), 60 - (int)(34 * std::sin(a)));
      s.draw_bresenham_line(118, 60, 118 + (int)(34 * std::cos(a + M_PI)), 60 - (int)(34 * std::sin(a + M_PI)));
    }
    s.set_draw_line_color(255, 255, 255, 255);
    s.set_draw_line_width(7);
    s.draw_outline(10, 108, 70, 96);
    s.draw_rect(84, 94, 150, 114);
    s.set_draw_line_color(200, 60, 200, 255);
    s.fill_rect(88, 98, 100, 111);
  }
  pglUninit();
  check_picture("line_canvas", to_rgb(px, w, h));
}

TEST(CanvasPictures, TextCanvas) {
  // With WM_FONT_FILE set, to whatever value, the test runs without looking for the default font.
  if (getenv("WM_FONT_FILE") == nullptr && access("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", R_OK) != 0)
    GTEST_SKIP() << "the map database stand-in's font is not installed";
  const int w = 240, h = 160;
  std::vector<uint16_t> px((size_t)w * h);
  world_map::wd_render_context* c = wd_attach_hmi_render_surface(px.data(), w, h, w * 2);
  ASSERT_NE(c, nullptr);
  c->render_clear(agg::rgba8(236, 232, 222, 255));
  // A filled triangle behind everything.
  world_map::wd_float_path tri;
  tri.move_to(150, 10);
  tri.line_to(232, 30);
  tri.line_to(180, 70);
  tri.close_polygon();
  c->render_fill_path(tri, agg::rgba8(170, 210, 240, 255));
  // A two-line label with a white halo, centred on (80, 30).
  world_map::wd_font_theme label{};
  label.size = 18;
  label.fontset = 4;  // the stand-in's 18-pixel font set
  label.h_align = 1;
  label.v_align = 1;
  label.halo = 1;
  label.halo_style = 2;
  // Six characters against a limit of four break the label into its two lines.
  label.max_chars = 4;
  label.color = agg::rgba8(30, 40, 120, 255);
  label.halo_color = agg::rgba8(255, 255, 255, 255);
  std::vector<unsigned> text = gbk("海淀区中关村");
  agg::point_base<int> anchor(80, 30);
  c->render_text(text.data(), (unsigned)text.size(), &label, &anchor);
  // A road number.
  world_map::wd_font_no_max_theme.fontset = 6;
  std::vector<unsigned> no = gbk("G107");
  agg::point_base<int> centre(200, 90);
  c->render_no(no.data(), (unsigned)no.size(), &centre);
  // Text along a curve, with a halo.
  world_map::wd_trans_single_path path;
  for (int i = 0; i < 20; ++i) {
    // Just over one sine period: x runs from 10 to 238 and y between 98 and 142, so the path bends
    // both ways.
    const int x = 10 + i * 12, y = (int)std::lround(120 - 22 * std::sin(i * 0.35));
    if (i == 0)
      path.move_to(x, y);
    else
      path.line_to(x, y);
  }
  path.finalize_path();
  // The copy keeps the white halo; only font set, size and colour change.
  world_map::wd_font_theme along = label;
  along.fontset = 5;
  along.size = 20;
  along.color = agg::rgba8(160, 30, 30, 255);
  std::vector<unsigned> road = gbk("长安街东段");
  EXPECT_EQ(c->render_text_on_path(road.data(), (unsigned)road.size(), &along, path, false), 0);
  // Arrow heads along the bottom.
  agg::path_storage ps;
  ps.move_to(8, 150);
  ps.line_to(120, 140);
  ps.line_to(232, 152);
  agg::trans_single_path arrows;
  arrows.add_path(ps);
  c->make_arrow_and_render(arrows, 0, 18, agg::rgba8(20, 130, 40, 255));
  // Icons: an alpha ramp in format 3 and a colour ramp in format 4.
  std::vector<uint8_t> i3(sizeof(BdbResIcon_t) + 16 * 16 * 3), i4(sizeof(BdbResIcon_t) + 16 * 16 * 4);
  const BdbResIcon_t h3{16, 16, 3, 0, 0}, h4{16, 16, 4, 0, 0};
  memcpy(i3.data(), &h3, sizeof h3);
  memcpy(i4.data(), &h4, sizeof h4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p3 = i3.data() + sizeof h3 + (y * 16 + x) * 3;
      // Red stays full while green climbs by 4 a row to 60 of 63, so the last row is 0xFF80. Alpha
      // runs across from 0 to 15 * 17 = 255, and the colour is stored low byte first.
      const uint16_t v = 0xF800 | (uint16_t)((y * 4) << 5);
      p3[0] = (uint8_t)(x * 17);
      p3[1] = (uint8_t)(v & 0xFF);
      p3[2] = (uint8_t)(v >> 8);
      uint8_t* p4 = i4.data() + sizeof h4 + (y * 16 + x) * 4;
      p4[0] = (uint8_t)(x * 16), p4[1] = (uint8_t)(y * 16), p4[2] = 200;
      // A disc about (8, 8): in column 1, row 8 gives 49 and is opaque, while row 7 gives 50 and
      // gets alpha 0.
      p4[3] = (uint8_t)((x - 8) * (x - 8) + (y - 8) * (y - 8) < 50 ? 255 : 0);
    }
  // Placement takes the first value as the left column and the last as the bottom bound, itself
  // excluded: this icon covers columns 10 to 25 and rows 64 to 79.
  wd_hmi_render_surface_draw_icon(c, reinterpret_cast<const BdbResIcon_t*>(i3.data()), {10, 0, 0, 80});
  wd_hmi_render_surface_draw_icon(c, reinterpret_cast<const BdbResIcon_t*>(i4.data()), {30, 0, 0, 80});
  wd_release_hmi_render_surface(c);
  check_picture("text_canvas", to_rgb(px, w, h));
}

}  // namespace
