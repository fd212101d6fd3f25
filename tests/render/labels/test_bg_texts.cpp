// Background texts in their label passes: text states, label grid and batch
// contents after the passes of a frame (on a GLES 1.x pbuffer, no pixels
// read), across frames while the view pans.
#include <random>
#include <set>

#include "tests/render/labels/label_pass_test.h"

using namespace label_test;

namespace {

class BgTexts : public LabelPassTest {
 protected:
  void SetUp() override {
    LabelPassTest::SetUp();
    if (HasFatalFailure()) return;
    world_map::wd_font_provider::get_poi_font_theme(&font_);
    ASSERT_EQ(font_.size, 18);
  }

  bgtext_pickup_info_t run(const Block& b, MPt c = kC, double rotation = 0, double tilt = 0) {
    return frame_at(b, c, rotation, tilt);
  }
  // y of the quads of a code (top edge, text camera frame).
  std::vector<float> tops(uint32_t code) {
    std::vector<float> y;
    for (const Vertices_t& q : quads(_text_map, code)) y.push_back(q.v[1]);
    return y;
  }

  world_map::wd_font_theme font_;
};

// 7 codes make one line; 8 make two lines of 4 and 4; 9 make 4 and 5 (the
// CJK rule, which names without a letter follow too). A Latin name goes on
// two lines only at a space, which neither line takes; one word stays on
// one line however long.
TEST_F(BgTexts, LinesOf7_8And9Codes) {
  struct Row {
    const char* name;
    int first_line;  // codes on the first line
    int skipped;     // codes between the lines
  } rows[] = {{"1234567", 7, 0}, {"12345678", 4, 0}, {"123456789", 4, 0},
              {"ABCDEFGH", 8, 0}, {"ABC DEFGH", 3, 1}, {"ABCDEFG HI", 7, 1}};
  for (const Row& r : rows) {
    Block b;
    b.add_text(kC, r.name);
    make(b);
    run(b);
    const int n = (int)strlen(r.name);
    ASSERT_EQ((int)_text_map.size(), n - r.skipped) << r.name;
    const float y0 = tops((uint32_t)r.name[0])[0];
    for (int i = 0; i < n; ++i) {
      if (i >= r.first_line && i < r.first_line + r.skipped) continue;
      std::vector<float> y = tops((uint32_t)r.name[i]);
      ASSERT_EQ(y.size(), 1u) << r.name << " " << r.name[i];
      EXPECT_FLOAT_EQ(y[0], i < r.first_line ? y0 : y0 + font_.size) << r.name << " " << r.name[i];
    }
    EXPECT_EQ(text_states(iter_.get()), std::vector<int>{3}) << r.name;
  }
}

// A label shown in one frame keeps its place in the next against a new
// label of a higher priority that overlaps it; the new one is rejected, and
// comes back as soon as its place is free.
TEST_F(BgTexts, ShownLabelsKeepTheirPlace) {
  // A level of three steps; OLD shows at the first two, NEW at the last two.
  Block b(3);
  b.add_text(kC, "OLD", 0, 900, 0x3);
  b.add_text({kC.x + 6, kC.y + 2}, "NEW", 0, 100, 0x6);
  make(b);
  MapUtils mu;
  auto at_step = [&](int step) {
    glDrawParam_t p = view_param(b, kC, kW, kH, 0, 0, (float)mu.scaleToZoom(step));
    frame(&p, &list_);
  };
  at_step(6);
  EXPECT_EQ(text_states(iter_.get()), (std::vector<int>{0, 3}));  // priority order: NEW, OLD
  // Both show at step 7: OLD was shown, it wins the grid over NEW.
  at_step(7);
  EXPECT_EQ(text_states(iter_.get()), (std::vector<int>{2, 3}));
  EXPECT_EQ(quads(_text_map, 'N').size(), 0u);
  EXPECT_EQ(quads(_text_map, 'O').size(), 1u);
  at_step(7);
  EXPECT_EQ(text_states(iter_.get()), (std::vector<int>{2, 3}));
  // At step 8 OLD is gone: NEW is placed again.
  at_step(8);
  EXPECT_EQ(text_states(iter_.get())[0], 3);
  EXPECT_EQ(quads(_text_map, 'N').size(), 1u);
  EXPECT_EQ(quads(_text_map, 'O').size(), 0u);
}

// Labels stay put from frame to frame while the view pans: a label shown in
// one frame that is still well inside the view in the next is shown again.
TEST_F(BgTexts, LabelsAreStableWhilePanning) {
  Block b;
  std::mt19937 rng(7);
  std::vector<MPt> at;
  const char* words[] = {"PARK", "BANK", "CAFE", "HOTEL", "MALL", "CLUB", "INN", "BAR"};
  for (int i = 0; i < 120; ++i) {
    MPt m = {kC.x - 700 + (double)(rng() % 1400), kC.y - 400 + (double)(rng() % 800)};
    at.push_back(m);
    b.add_text(m, words[i % 8], 0, (int16_t)(i * 7 % 1000));
  }
  make(b);
  std::vector<int> before;
  int compared = 0, shown_total = 0;
  for (int f = 0; f < 40; ++f) {
    const MPt c = {kC.x - 200 + f * 9.0, kC.y + f * 3.0};
    run(b, c);
    std::vector<int> now = text_states(iter_.get());
    for (size_t i = 0; i < now.size(); ++i) shown_total += now[i] == 3;
    if (!before.empty()) {
      // Texts come back in priority order; their positions in that order.
      for (size_t i = 0; i < now.size(); ++i) {
        if (before[i] != 3) continue;
        ++compared;
        EXPECT_EQ(now[i], 3) << "frame " << f << " label " << i;
      }
    }
    before = now;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(shown_total, 200);
}

// A label whose icon's place is taken is rejected; one wholly off the
// canvas is neither drawn nor marked.
TEST_F(BgTexts, IconTakenRejectsAndOffCanvasLeavesAlone) {
  Block b;
  b.add_text(kC, "FIRST", 0, 10);
  b.add_text({kC.x, kC.y - 10}, "SECOND", 0x1000, 20);  // its icon sits on FIRST's line
  b.add_text({kC.x + kW / 2 + 70, kC.y}, "AWAY", 0, 30);  // inside the widened quad, off the canvas
  make(b);
  run(b);
  EXPECT_EQ(text_states(iter_.get()), (std::vector<int>{3, 2, 0}));
  EXPECT_TRUE(_icon_map.empty());
  EXPECT_EQ(quads(_text_map, 'W').size(), 0u);
  // AWAY left no mark: the grid right of the canvas edge is free.
  EXPECT_EQ(wd_stance_check_rect(kW - 1, 0, kW + 39, kH), 0);
}

// 0x5061 and 0x5063 are drawn where their text overlaps others; 0x5063
// also skips the icon test; types above 0x50FF skip every test but still
// mark the grid.
TEST_F(BgTexts, TypesThatOverlap) {
  Block b;
  b.add_text(kC, "BASE", 0, 10);
  b.add_text({kC.x, kC.y + 56}, "OVER", 0x5061, 20);  // its text on BASE, its icon clear of it
  b.add_text({kC.x - 5, kC.y - 20}, "ICON", 0x5063, 30);
  b.add_text({kC.x + 120, kC.y}, "FREE", 0x5100, 40);
  b.add_text({kC.x + 124, kC.y + 3}, "LATE", 0, 50);  // on FREE's marks
  make(b);
  run(b);
  EXPECT_EQ(text_states(iter_.get()), (std::vector<int>{3, 3, 3, 3, 2}));
  EXPECT_EQ(quads(_icon_map, utils_res_id(2, 0x5063)).size(), 1u);
  EXPECT_EQ(quads(_icon_map, utils_res_id(2, 0x5061)).size(), 1u);
  EXPECT_EQ(quads(_text_map, 'L').size(), 0u);
}

// The pick-up record keeps the label under the view centre nearest to it
// in world pixels; equal distances keep the first.
TEST_F(BgTexts, PickUpKeepsTheNearest) {
  {
    Block b;
    b.add_text({kC.x + 6, kC.y}, "FAR", 0x5063, 10);
    b.add_text({kC.x - 2, kC.y + 1}, "NEAR", 0x5063, 20);
    make(b);
    bgtext_pickup_info_t info = run(b);
    ASSERT_EQ(info.picked, 1);
    EXPECT_STREQ(info.name, "NEAR");
    EXPECT_EQ(info.type, 0x5063);
    EXPECT_EQ(info.position.lon, b.geo({kC.x - 2, kC.y + 1}).lon);
  }
  {
    Block b;
    b.add_text({kC.x + 3, kC.y}, "ONE", 0x5063, 10);
    b.add_text({kC.x - 3, kC.y}, "TWO", 0x5063, 20);
    make(b);
    bgtext_pickup_info_t info = run(b);
    ASSERT_EQ(info.picked, 1);
    EXPECT_STREQ(info.name, "ONE");
  }
  {
    Block b;
    b.add_text({kC.x + 150, kC.y}, "ASIDE", 0, 10);
    make(b);
    EXPECT_EQ(run(b).picked, 0);
  }
}

// At scale step 14 the two special regions move apart: 10 pixels in x in
// opposite directions, 5 down; at other steps they stay.
TEST_F(BgTexts, SpecialRegionsAtStep14) {
  const char* names[] = {"\xCF\xE3\xB8\xDB", "\xB0\xC4\xC3\xC5", "\xB1\xB1\xBE\xA9"};  // two regions, a city
  const uint32_t first_code[] = {0xE3CF, 0xC4B0, 0xB1B1};
  struct Row {
    int level, step;
    double dx[3], dy;
  } rows[] = {{6, 14, {10, -10, 0}, 5}, {5, 13, {0, 0, 0}, 0}};
  for (const Row& r : rows) {
    std::vector<float> x0, y0;
    for (int i = 0; i < 3; ++i) {
      Block b(r.level);
      b.add_text(kC, names[i]);
      make(b);
      glDrawParam_t p = view_param(b, kC, kW, kH, 0, 0, (float)MapUtils().scaleToZoom(r.step));
      frame(&p, &list_);
      ASSERT_EQ(quads(_text_map, first_code[i]).size(), 1u) << r.step << " " << i;
      x0.push_back(quads(_text_map, first_code[i])[0].v[0]);
      y0.push_back(quads(_text_map, first_code[i])[0].v[1]);
    }
    // Same cell widths for two CJK characters: the city is the reference.
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(x0[i] - x0[2], r.dx[i], 1.01) << "step " << r.step << " " << i;
      EXPECT_FLOAT_EQ(y0[i] - y0[2], (float)r.dy) << "step " << r.step << " " << i;
    }
  }
}

// Icons and glyphs are sampled with nearest filtering in a flat view and
// with linear filtering in a tilted one.
TEST_F(BgTexts, FiltersFollowTheTilt) {
  Block b;
  b.add_text(kC, "LABEL", 0x1000);
  make(b);
  for (double tilt : {0.0, 20.0}) {
    run(b, kC, 0, tilt);
    ASSERT_FALSE(_icon_map.empty()) << tilt;
    for (int slot : {(int)WD_TEX_ICONS, (int)WD_TEX_TEXT_GLYPHS}) {
      wd_gldraw_bind_slot(slot);
      GLint min = 0, mag = 0;
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
      EXPECT_EQ(min, tilt == 0 ? GL_NEAREST : GL_LINEAR) << "slot " << slot << " tilt " << tilt;
      EXPECT_EQ(mag, tilt == 0 ? GL_NEAREST : GL_LINEAR) << "slot " << slot << " tilt " << tilt;
    }
  }
}

// The passes leave the paint's own camera loaded, with its fractional
// angles (not whole degrees), and the boxes they mark are where the glyphs
// are drawn under it.
TEST_F(BgTexts, CameraAndGridAgreeWithTheDrawing) {
  Block b;
  b.add_text(kC, "MARK");
  make(b);
  glDrawParam_t p = view_param(b, kC, kW, kH, 17.6, 12.4);
  frame(&p, &list_);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], (&p.view[0][0])[i], 1e-4) << i;
  // The glyph quads are drawn under the text camera (the eye distance
  // only): project their corners and find the grid marked there.
  ASSERT_EQ(quads(_text_map, 'M').size(), 1u);
  const Vertices_t& q = quads(_text_map, 'M')[0];
  glm::dvec2 c = wd_label::project_eye(&p, glm::dvec3((q.v[0] + q.v[3]) / 2, (q.v[1] + q.v[7]) / 2, q.v[2] - 700));
  EXPECT_EQ(wd_stance_check_rect((int)c.x, (int)c.y, (int)c.x, (int)c.y), -1);
  EXPECT_EQ(wd_stance_check_rect(0, 0, 20, 20), 0);
}

// The frame's glyph atlas takes 225 codes: labels are admitted while their
// codes fit; the others wait, unmarked and in their state, for a frame with
// room (no label loses glyphs).
TEST_F(BgTexts, LabelsWaitWhenTheGlyphAtlasIsFull) {
  Block b;
  int code = 0;
  for (int i = 0; i < 60; ++i) {
    std::string name;
    for (int k = 0; k < 6; ++k, ++code) {
      name.push_back((char)(0xB0 + code / 94));
      name.push_back((char)(0xA1 + code % 94));
    }
    b.add_text({kC.x - 900 + (i % 8) * 240.0, kC.y - 450 + (i / 8) * 120.0}, name, 0, (int16_t)i);
  }
  make(b);
  glDrawParam_t p = view_param(b, kC, 2000, 1000);
  wd_stance_clear(2000, 1000);
  frame(&p, &list_);
  std::vector<int> s = text_states(iter_.get());
  const int shown = (int)std::count(s.begin(), s.end(), 3);
  EXPECT_EQ(shown, 225 / 6);
  EXPECT_EQ((int)_text_map.size(), shown * 6);
  EXPECT_EQ(std::count(s.begin(), s.end(), 2), 0);
  for (int i = shown; i < 60; ++i) EXPECT_EQ(s[i], 0) << i;
  for (const auto& kv : _text_map) {
    TextureInfo_t t;
    EXPECT_EQ(utils_font_texture_find(kv.first, &t), 0) << std::hex << kv.first;
  }
}

}  // namespace
