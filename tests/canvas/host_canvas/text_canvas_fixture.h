// Text canvas tests: fixture glyphs served by the map database stand-in
// and a canvas attached to fenced caller memory (the raster suites'
// fixture) through the host render surface.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_test_control.h"
#include "tests/pgl/api/pgl_fixture.h"
#include "canvas/wd_hmi_render_surface.h"
#include "canvas/wd_render_context.h"

namespace canvastest {

using world_map::wd_font_theme;
using world_map::wd_render_context;

// A glyph record: header, then rows of 4-bit coverage given as strings of
// hex digits (one per pixel, high nibble first).
inline std::vector<uint8_t> glyph_record(int x0, int y0, int advance, int y1,
                                         const std::vector<std::string>& rows) {
  SdbGlyph_t h;
  h.x0 = (int8_t)x0;
  h.y0 = (int8_t)y0;
  h.advance = (int8_t)advance;
  h.y1 = (int8_t)y1;
  h.width = rows.empty() ? 0 : (uint8_t)rows[0].size();
  h.rows = (uint8_t)rows.size();
  const size_t row_bytes = (h.width + 1) / 2;
  std::vector<uint8_t> rec(sizeof h + row_bytes * h.rows, 0);
  memcpy(rec.data(), &h, sizeof h);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const unsigned v = (unsigned)std::stoul(std::string(1, rows[y][x]), nullptr, 16);
      rec[sizeof h + y * row_bytes + x / 2] |= (uint8_t)((x & 1) ? v : v << 4);
    }
  return rec;
}

inline uint32_t key_of(int fontset, unsigned code) { return (uint32_t)fontset << 24 | (code & 0xFFFFFF); }

inline void put_glyph(int fontset, unsigned code, const std::vector<uint8_t>& rec) {
  sdb_test_glyph_put(key_of(fontset, code), rec.data(), (int)rec.size());
}
inline void put_missing(int fontset, unsigned code) {
  sdb_test_glyph_put(key_of(fontset, code), nullptr, 0);
}

inline uint16_t pack565(agg::rgba8 c) {
  return (uint16_t)(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
}

// The 0x07E0F81F blend at weight (alpha >> 3) / 32, in wide arithmetic.
inline uint16_t spread_blend(uint16_t src, uint16_t dst, unsigned alpha) {
  const int64_t s = (src | (int64_t)src << 16) & 0x07E0F81F;
  const int64_t d = (dst | (int64_t)dst << 16) & 0x07E0F81F;
  const uint32_t r = (uint32_t)(d + (((s - d) * (int64_t)(alpha >> 3)) >> 5)) & 0x07E0F81F;
  return (uint16_t)(r | (r >> 16));
}

inline wd_font_theme plain_theme(int fontset, int size) {
  wd_font_theme t{};
  t.size = size;
  t.fontset = fontset;
  t.max_chars = 100;
  t.color = agg::rgba8(255, 0, 0, 255);
  t.halo_color = agg::rgba8(0, 0, 255, 255);
  return t;
}

constexpr uint16_t kBg565 = 0x4A69;

// A canvas over fenced memory (2- or 4-byte pixels, rows top-down or
// bottom-up by the parameter).
class TextCanvasTest : public pgltest::PglParamTest<bool> {
 protected:
  void SetUp() override {
    PglParamTest<bool>::SetUp();
    sdb_test_glyph_fixtures_clear();
  }
  void TearDown() override {
    for (wd_render_context* c : made_) wd_release_hmi_render_surface(c);
    made_.clear();
    EXPECT_EQ(sdb_test_glyph_leases(), 0) << "every glyph fetched is released";
    sdb_test_glyph_fixtures_clear();
    PglParamTest<bool>::TearDown();
  }
  bool bottom_up() const { return GetParam(); }
  wd_render_context* attach(int w, int h, PGLPFMT f = PF_R5G6B5, int64_t bg = kBg565) {
    mem_ = &canvas(f, w, h, bottom_up(), bg);
    const int stride = bottom_up() ? -mem_->abs_stride() : mem_->abs_stride();
    wd_render_context* c = wd_attach_hmi_render_surface(mem_->block(), w, h, stride);
    EXPECT_NE(c, nullptr);
    made_.push_back(c);
    return c;
  }
  pgltest::Canvas& mem() { return *mem_; }

 private:
  pgltest::Canvas* mem_ = nullptr;
  std::vector<wd_render_context*> made_;
};

struct StrideName2 {
  std::string operator()(const testing::TestParamInfo<bool>& info) const {
    return info.param ? "BottomUp" : "TopDown";
  }
};

}  // namespace canvastest
