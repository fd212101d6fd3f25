// Host render surface: attaching host rows of 2 or 4 bytes a pixel, and
// drawing icon records of formats 3 and 4 with placement, clipping and
// blending, on fenced memory in both stride signs.
#include <gtest/gtest.h>

#include <array>

#include "platform/bs/bs_test_control.h"
#include "tests/canvas/host_canvas/text_canvas_fixture.h"

namespace {

using namespace canvastest;

class HmiSurface : public TextCanvasTest {};
INSTANTIATE_TEST_SUITE_P(Strides, HmiSurface, testing::Bool(), StrideName2());

// An icon record: header, then pixel bytes.
struct Icon {
  std::vector<uint8_t> bytes;
  const BdbResIcon_t* rec() const { return reinterpret_cast<const BdbResIcon_t*>(bytes.data()); }
};

// Format 3: every pixel alpha a(x, y) and colour c(x, y).
template <class A, class C>
Icon icon3(int w, int h, A&& a, C&& c, int hot_x = 7, int hot_y = 3) {
  Icon i;
  BdbResIcon_t hd{(uint16_t)w, (uint16_t)h, 3, (uint16_t)hot_x, (uint16_t)hot_y};
  i.bytes.resize(sizeof hd + (size_t)w * h * 3);
  memcpy(i.bytes.data(), &hd, sizeof hd);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = i.bytes.data() + sizeof hd + (size_t)(y * w + x) * 3;
      const uint16_t v = c(x, y);
      p[0] = (uint8_t)a(x, y);
      p[1] = (uint8_t)(v & 0xFF);
      p[2] = (uint8_t)(v >> 8);
    }
  return i;
}

// Format 4: blue, green, red, alpha of f(x, y) = {r, g, b, a}.
template <class F>
Icon icon4(int w, int h, F&& f) {
  Icon i;
  BdbResIcon_t hd{(uint16_t)w, (uint16_t)h, 4, 3, 3};
  i.bytes.resize(sizeof hd + (size_t)w * h * 4);
  memcpy(i.bytes.data(), &hd, sizeof hd);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = i.bytes.data() + sizeof hd + (size_t)(y * w + x) * 4;
      const std::array<uint8_t, 4> v = f(x, y);
      p[0] = v[2];
      p[1] = v[1];
      p[2] = v[0];
      p[3] = v[3];
    }
  return i;
}

agg::rect_base<int> at(int left, int bottom) { return agg::rect_base<int>(left, -999, 999, bottom); }

TEST(HmiAttach, BytesPerPixelFromStrideAndWidth) {
  bs_assert_set_quiet(1);
  std::vector<uint32_t> buf(960 * 4);
  struct Row {
    const char* what;
    int width, height, stride, bpp;  // bpp 0: refused
  } rows[] = {
      {"bottom-up RGB565", 960, 2, -1920, 2},
      {"32-bit pixels", 960, 2, 3840, 4},
      {"1 byte a pixel", 960, 2, 1000, 0},
      {"3 bytes a pixel", 960, 2, 2880, 0},
      {"width 0", 0, 2, 1920, 0},
  };
  for (const Row& r : rows) {
    bs_assert_reset();
    world_map::wd_render_context* c = wd_attach_hmi_render_surface(buf.data(), r.width, r.height, r.stride);
    EXPECT_EQ(c != nullptr, r.bpp != 0) << r.what;
    EXPECT_EQ(bs_assert_failures(), r.bpp ? 0u : 1u) << r.what;
    if (c) {
      EXPECT_EQ(c->bytes_per_pixel(), r.bpp);
      EXPECT_EQ(c->base_renderer().xmax(), r.width - 1);
      EXPECT_EQ(c->base_renderer().ymax(), r.height - 1);
    }
    wd_release_hmi_render_surface(c);
  }
  // A negative width or no rows: a canvas that draws nothing.
  for (auto wh : {std::make_pair(-960, 2), std::make_pair(960, 0)}) {
    world_map::wd_render_context* c = wd_attach_hmi_render_surface(buf.data(), wh.first, wh.second, 1920);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rendering_buffer().width(), 0u);
    const Icon i = icon3(4, 4, [](int, int) { return 255; }, [](int, int) { return 0xFFFF; });
    wd_hmi_render_surface_draw_icon(c, i.rec(), at(0, 4));
    wd_release_hmi_render_surface(c);
  }
  EXPECT_EQ(buf[0], 0u);
  wd_release_hmi_render_surface(nullptr);
  wd_hmi_render_surface_draw_icon(nullptr, nullptr, at(0, 0));
}

TEST_P(HmiSurface, Format3On2BytesBlendsAndClips) {
  world_map::wd_render_context* c = attach(24, 16);
  // Columns: alpha 0, 255, 128, then 255; colour by row.
  const unsigned alphas[4] = {0, 255, 128, 255};
  const Icon i = icon3(4, 20, [&](int x, int) { return alphas[x]; },
                       [](int, int y) { return (uint16_t)(0x0800 * (y % 8) + 0x1F); });
  const std::vector<uint8_t> before = i.bytes;
  // Height 20 with bottom 15: icon rows 5 .. 19 land on rows 0 .. 14.
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(3, 15));
  EXPECT_EQ(i.bytes, before) << "the caller's record is only read";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      uint16_t want = kBg565;
      if (x >= 3 && x < 7 && y < 15) {
        const int iy = y + 5;
        const uint16_t col = (uint16_t)(0x0800 * (iy % 8) + 0x1F);
        const unsigned a = alphas[x - 3];
        if (a == 255) want = col;
        else if (a) want = spread_blend(col, kBg565, a);
      }
      ASSERT_EQ(mem().get(x, y), want) << x << "," << y;
    }
  // Overhangs on the left and right are cut.
  // At (-2, 16): icon column 3 on x 1, icon row 14 on y 10. At (22, 12):
  // icon column 1 on x 23, icon row 13 on y 5; columns 2 and 3 are cut.
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(-2, 16));
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(22, 12));
  EXPECT_EQ(mem().get(1, 10), (uint16_t)(0x0800 * 6 + 0x1F));
  EXPECT_EQ(mem().get(23, 5), (uint16_t)(0x0800 * 5 + 0x1F));
  EXPECT_TRUE(mem().canaries_intact());
}

TEST_P(HmiSurface, Format4On2Bytes) {
  world_map::wd_render_context* c = attach(16, 12);
  const Icon i = icon4(3, 2, [](int x, int y) -> std::array<uint8_t, 4> {
    const uint8_t a = (uint8_t)(x == 0 ? 0 : x == 1 ? 255 : 100);
    return {(uint8_t)(200 + y), 100, 50, a};
  });
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(5, 8));  // rows 6 and 7
  const uint16_t c0 = (uint16_t)(((200 & 0xF8) << 8) | ((100 & 0xFC) << 3) | (50 >> 3));
  EXPECT_EQ(mem().get(5, 6), kBg565) << "alpha 0 passed over";
  EXPECT_EQ(mem().get(6, 6), c0) << "alpha 255 stored";
  EXPECT_EQ(mem().get(7, 7), spread_blend(c0, kBg565, 100)) << "(201 packs like 200)";
  EXPECT_EQ(mem().count_changed(kBg565), 4);
}

TEST_P(HmiSurface, On4BytesTheSurfaceIsClearedAndPixelsStoredWhole) {
  world_map::wd_render_context* c = attach(12, 10, PF_A8R8G8B8, 0x11223344);
  const Icon i3 = icon3(2, 2, [](int x, int) { return x == 0 ? 0 : 77; }, [](int, int) { return 0xF81F; });
  wd_hmi_render_surface_draw_icon(c, i3.rec(), at(4, 5));  // rows 3 and 4
  auto bytes = [&](int x, int y) {
    uint32_t v = mem().get(x, y);
    uint8_t b[4];
    memcpy(b, &v, 4);
    return std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]};
  };
  // Format 3: red (p & 0xF800) >> 8, green (p & 0x07E0) >> 3, blue
  // (p << 3) & 0xFF, alpha, the alpha-0 pixel's colour included.
  EXPECT_EQ(bytes(4, 3), (std::array<uint8_t, 4>{0xF8, 0x00, 0xF8, 0}));
  EXPECT_EQ(bytes(5, 4), (std::array<uint8_t, 4>{0xF8, 0x00, 0xF8, 77}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      if (!(x >= 4 && x < 6 && y >= 3 && y < 5)) {
        EXPECT_EQ(mem().get(x, y), 0u) << x << "," << y;
      }
  // Format 4: red, green, blue, alpha bytes; alpha 0 passed over (left 0
  // by the clear); everything outside is 0 again.
  const Icon i4 = icon4(3, 1, [](int x, int) -> std::array<uint8_t, 4> {
    return {10, 20, 30, (uint8_t)(x == 1 ? 0 : 200)};
  });
  wd_hmi_render_surface_draw_icon(c, i4.rec(), at(-1, 10));  // row 9, columns -1 .. 1
  EXPECT_EQ(bytes(1, 9), (std::array<uint8_t, 4>{10, 20, 30, 200}));
  EXPECT_EQ(mem().get(0, 9), 0u);
  EXPECT_EQ(mem().count_changed(0), 1);
  EXPECT_TRUE(mem().canaries_intact());
}

TEST_P(HmiSurface, PlacementIgnoresTheRecordsAnchor) {
  for (int hot : {0, 5, 40000}) {
    world_map::wd_render_context* c = attach(16, 16);
    const Icon i = icon3(2, 3, [](int, int) { return 255; }, [](int, int) { return 0xFFFF; }, hot, hot);
    wd_hmi_render_surface_draw_icon(c, i.rec(), at(6, 9));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(mem().get(x, y) == 0xFFFF, x >= 6 && x < 8 && y >= 6 && y < 9) << hot << ":" << x << "," << y;
    EXPECT_EQ(i.rec()->hot_x, hot);
    EXPECT_EQ(i.rec()->hot_y, hot);
  }
}

TEST_P(HmiSurface, Format1IsRefusedAndOthersDrawNothing) {
  bs_assert_reset();
  world_map::wd_render_context* c = attach(10, 10);
  Icon i = icon3(2, 2, [](int, int) { return 255; }, [](int, int) { return 0xFFFF; });
  reinterpret_cast<BdbResIcon_t*>(i.bytes.data())->format = 1;
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(2, 5));
  EXPECT_EQ(bs_assert_failures(), 1u);
  reinterpret_cast<BdbResIcon_t*>(i.bytes.data())->format = 7;
  wd_hmi_render_surface_draw_icon(c, i.rec(), at(2, 5));
  EXPECT_EQ(bs_assert_failures(), 1u);
  EXPECT_EQ(mem().count_changed(kBg565), 0);
}

}  // namespace
