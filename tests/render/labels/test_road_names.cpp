// Road names and numbers in the label passes: entry states, name and
// shield batches after a frame, the reading order under rotation, the
// picked road's name.
#include <algorithm>

#include "render/utils_atlas_impl.h"
#include "tests/render/labels/label_pass_test.h"

using namespace label_test;

namespace {

class RoadNames : public LabelPassTest {
 protected:
  RoadNames() : LabelPassTest(/*road_numbers=*/true) {}
  void SetUp() override {
    LabelPassTest::SetUp();
    if (HasFatalFailure()) return;
    wd_gldraw_set_pickup_link(nullptr, 0);
  }

  void run(const Block& b, double rotation = 0, double tilt = 0, MPt c = kC, float zoom = 0) {
    frame_at(b, c, rotation, tilt, zoom);
  }
  // Screen centre of a quad (GL window pixels).
  glm::dvec2 centre(const Vertices_t& q) {
    glm::dvec3 m((q.v[0] + q.v[9]) / 2, (q.v[1] + q.v[10]) / 2, 0);
    return wd_label::project_model(&param_, m);
  }
  size_t name_quads() {
    size_t n = 0;
    for (const auto& kv : name_map) n += kv.second.size();
    return n;
  }
};

Entry along(MPt a, MPt b, uint32_t count = 1, uint32_t f1 = 0) {
  Entry e;
  e.count = count;
  e.f1 = f1;
  e.dir = bearing(a, b);
  return e;
}

// A name reads left to right (or top to bottom) on screen with its glyphs
// upright, whatever the rotation: turning the view by 180 degrees reverses
// the order along the road. Rotations beyond a turn, either way, read the
// same as their remainder.
TEST_F(RoadNames, ReadingOrderUnderRotation) {
  const MPt a = {kC.x - 150, kC.y}, b = {kC.x + 150, kC.y};
  for (double rotation : {0.0, 180.0, 30.0, 200.0, -160.0, 540.0, -400.0, 1080.0 + 30}) {
    Block blk;
    blk.add_road(3, {a, b}, "ABCD", false, {along(a, b)});
    make(blk);
    run(blk, rotation);
    ASSERT_EQ(entry_states(iter_.get()), std::vector<int>{3}) << rotation;
    double prev = -1e9;
    for (char ch : std::string("ABCD")) {
      ASSERT_EQ(quads(name_map, (uint32_t)ch).size(), 1u) << rotation << " " << ch;
      const Vertices_t& q = quads(name_map, (uint32_t)ch)[0];
      const glm::dvec2 c = centre(q);
      EXPECT_GT(c.x, prev) << "rotation " << rotation << " at " << ch;
      prev = c.x;
      // Upright: the texture's top edge (vertices 0 -> 1) runs rightwards on
      // screen and its left edge (0 -> 2) downwards (GL y falls).
      glm::dvec2 v0 = wd_label::project_model(&param_, glm::dvec3(q.v[0], q.v[1], 0));
      glm::dvec2 v1 = wd_label::project_model(&param_, glm::dvec3(q.v[3], q.v[4], 0));
      glm::dvec2 v2 = wd_label::project_model(&param_, glm::dvec3(q.v[6], q.v[7], 0));
      EXPECT_GT(v1.x - v0.x, fabs(v1.y - v0.y)) << rotation << " " << ch;
      EXPECT_GT(v0.y - v2.y, fabs(v2.x - v0.x)) << rotation << " " << ch;
    }
  }
}

// A road running up the screen stacks a CJK name top to bottom; a Latin
// name runs along it, reading upward, its glyphs turned with the road.
TEST_F(RoadNames, StacksDownRoadsThatRunUpAndDown) {
  const char kCjk[] = "\xb1\xb1\xbe\xa9\xb7\xb9";  // 北京饭
  const uint32_t cjk[3] = {0xB1B1, 0xA9BE, 0xB9B7};
  for (bool north : {true, false}) {
    const MPt a = {kC.x, kC.y + (north ? 140 : -140)}, b = {kC.x, kC.y + (north ? -140 : 140)};
    for (bool latin : {false, true}) {
      Block blk;
      blk.add_road(3, {a, b}, latin ? "ABC" : kCjk, false, {along(a, b)});
      make(blk);
      run(blk);
      double prev = latin ? -1e9 : 1e9;
      for (int k = 0; k < 3; ++k) {
        const uint32_t code = latin ? (uint32_t)"ABC"[k] : cjk[k];
        ASSERT_EQ(quads(name_map, code).size(), 1u) << north << " " << latin << " " << k;
        const Vertices_t& q = quads(name_map, code)[0];
        const glm::dvec2 c = centre(q);
        // GL y grows upwards: CJK glyphs go down the screen, Latin up.
        if (latin)
          EXPECT_GT(c.y, prev) << north << " " << k;
        else
          EXPECT_LT(c.y, prev) << north << " " << k;
        prev = c.y;
        glm::dvec2 v0 = wd_label::project_model(&param_, glm::dvec3(q.v[0], q.v[1], 0));
        glm::dvec2 v1 = wd_label::project_model(&param_, glm::dvec3(q.v[3], q.v[4], 0));
        if (latin)  // the texture's top edge runs up the screen: turned a quarter left
          EXPECT_GT(v1.y - v0.y, fabs(v1.x - v0.x)) << north << " " << k;
        else  // upright
          EXPECT_GT(v1.x - v0.x, fabs(v1.y - v0.y)) << north << " " << k;
      }
    }
  }
}

// Latin glyphs follow one another by their own advances: a narrow glyph
// takes less room than a wide one, so "il" is shorter than "mw" along the
// road (a CJK-like fixed step would make them the same).
TEST_F(RoadNames, LatinGlyphsAdvanceByTheirOwnWidths) {
  auto span = [&](const char* name) {
    const MPt a = {kC.x - 150, kC.y}, b = {kC.x + 150, kC.y};
    Block blk;
    blk.add_road(3, {a, b}, name, false, {along(a, b)});
    make(blk);
    run(blk);
    EXPECT_EQ(quads(name_map, (uint32_t)name[0]).size(), 1u) << name;
    EXPECT_EQ(quads(name_map, (uint32_t)name[1]).size(), 1u) << name;
    return centre(quads(name_map, (uint32_t)name[1])[0]).x - centre(quads(name_map, (uint32_t)name[0])[0]).x;
  };
  utils_atlas::GlyphMetrics i, m;
  world_map::wd_font_theme font;
  world_map::wd_font_provider::get_road_font_theme(2, &font);
  ASSERT_TRUE(utils_atlas::glyph_metrics(font.fontset, 'i', &i));
  ASSERT_TRUE(utils_atlas::glyph_metrics(font.fontset, 'm', &m));
  EXPECT_NEAR(span("il"), i.advance, 1.0);
  EXPECT_NEAR(span("mw"), m.advance, 1.0);
  EXPECT_LT(span("il"), span("mw"));
}

// Turns and lengths: a turn of 90 degrees or more inside the entry drops
// it; a gentle bend is followed glyph by glyph; a name longer than its path
// is not drawn; a multi-segment entry ending at a point (end fraction 0) is
// not drawn, with an end fraction of 1 it is, and at the road's last point
// it is too.
TEST_F(RoadNames, TurnsLengthsAndEnds) {
  struct Row {
    const char* what;
    std::vector<MPt> pts;
    const char* name;
    uint32_t count, f1;
    int want;
  } rows[] = {
      {"right angle", {{1850, 2000}, {2000, 2000}, {2000, 2150}, {2000, 2300}}, "AB", 2, 1, 0},
      {"gentle bend", {{1850, 2000}, {2000, 2000}, {2150, 2040}, {2300, 2080}}, "ABCDEFG", 2, 1, 3},
      {"too short", {{1950, 2000}, {2050, 2000}}, "ABCDEFGHIJ", 1, 0, 0},
      {"end fraction 0", {{1850, 2000}, {1950, 2000}, {2050, 2010}, {2150, 2020}}, "ABC", 2, 0, 0},
      {"end fraction 1", {{1850, 2000}, {1950, 2000}, {2050, 2010}, {2150, 2020}}, "ABC", 2, 1, 3},
      {"at the last point", {{1850, 2000}, {1950, 2000}, {2050, 2010}}, "ABC", 2, 0, 3},
  };
  for (const Row& r : rows) {
    Block blk;
    Entry e = along(r.pts[0], r.pts[r.count]);
    e.count = r.count;
    e.f1 = r.f1;
    blk.add_road(3, r.pts, r.name, false, {e});
    make(blk);
    run(blk);
    EXPECT_EQ(entry_states(iter_.get()), std::vector<int>{r.want}) << r.what;
    EXPECT_EQ(name_quads(), r.want ? strlen(r.name) : 0u) << r.what;
  }
  // The bend is followed: the last glyph sits lower (further south) than the first.
  Block blk;
  Entry e = along({1900, 2000}, {2150, 2060});
  e.count = 2;
  e.f1 = 1;
  blk.add_road(3, {{1900, 2000}, {1950, 2000}, {2150, 2060}, {2300, 2100}}, "ABCDEFGHIJKL", false, {e});
  make(blk);
  run(blk);
  ASSERT_EQ(name_quads(), 12u);
  EXPECT_GT(centre(quads(name_map, 'A')[0]).y - centre(quads(name_map, 'L')[0]).y, 10);
}

// One glyph whose place is taken hides the whole name and marks it
// rejected, without marking the grid; glyphs off the canvas are only left
// out. A rejected name is tried again in the next frame.
TEST_F(RoadNames, TakenGlyphRejectsOffCanvasSkips) {
  Block blk;
  const MPt a = {kC.x - 150, kC.y}, b = {kC.x + 150, kC.y};
  blk.add_road(3, {a, b}, "ABCDE", false, {along(a, b)});
  blk.add_text({kC.x - 120, kC.y}, "X", 0, 10);  // placed before the road names, on C
  make(blk);
  run(blk);
  EXPECT_EQ(entry_states(iter_.get()), std::vector<int>{2});
  EXPECT_EQ(name_quads(), 0u);
  // Where A would have gone the grid is free.
  EXPECT_EQ(wd_stance_check_rect(kW / 2 - 148, kH / 2 - 4, kW / 2 - 144, kH / 2 + 4), 0);

  // Off the canvas: the road starts 40 pixels left of the view.
  Block edge;
  const MPt c = {kC.x - kW / 2 - 40, kC.y}, d = {kC.x + 100, kC.y};
  edge.add_road(3, {c, d}, "ABCDEFG", false, {along(c, d)});
  make(edge);
  run(edge);
  EXPECT_EQ(entry_states(iter_.get()), std::vector<int>{3});
  EXPECT_LT(name_quads(), 7u);
  EXPECT_GT(name_quads(), 3u);
  EXPECT_EQ(quads(name_map, 'A').size(), 0u);
}

// Road numbers: a shield by the first character and the count, digits on
// it, only where the shield was placed.
TEST_F(RoadNames, NumberShields) {
  struct Row {
    const char* number;
    uint32_t shield;  // 0: none placed
    int state;
  } rows[] = {{"G105", 0x66, 3}, {"G15", 0x67, 3}, {"S12", 0x6C, 3}, {"S123", 0x6B, 3}, {"G12345", 0, 2},
              {"G", 0, 2}, {"X12", 0, 0}};
  for (const Row& r : rows) {
    Block blk;
    const MPt a = {kC.x - 100, kC.y}, b = {kC.x + 100, kC.y};
    Entry e = along(a, b);
    e.f0 = 32;  // the middle of the segment
    blk.add_road(1, {a, b}, r.number, true, {e});
    make(blk);
    run(blk);
    EXPECT_EQ(entry_states(iter_.get()), std::vector<int>{r.state}) << r.number;
    if (r.shield) {
      ASSERT_EQ(roadno_icon_map.size(), 1u) << r.number;
      EXPECT_EQ(roadno_icon_map.begin()->first, utils_res_id(3, r.shield)) << r.number;
      // The shield stands on the road's middle, at the view centre.
      const Vertices_t& q = roadno_icon_map.begin()->second[0];
      EXPECT_NEAR((q.v[0] + q.v[9]) / 2, 0, 20) << r.number;
      size_t digits = 0;
      for (const auto& kv : roadno_name_map) digits += kv.second.size();
      EXPECT_EQ(digits, strlen(r.number)) << r.number;
    } else {
      EXPECT_TRUE(roadno_icon_map.empty()) << r.number;
      EXPECT_TRUE(roadno_name_map.empty()) << r.number;
    }
  }
  // A shield whose place is taken: rejected, and no digits.
  Block blk;
  const MPt a = {kC.x - 100, kC.y}, b = {kC.x + 100, kC.y};
  Entry e = along(a, b);
  e.f0 = 32;
  blk.add_road(1, {a, b}, "G15", true, {e});
  blk.add_text(kC, "TAKEN", 0, 10);
  make(blk);
  run(blk);
  EXPECT_EQ(entry_states(iter_.get()), std::vector<int>{2});
  EXPECT_TRUE(roadno_icon_map.empty());
  EXPECT_TRUE(roadno_name_map.empty());
}

// At scale step 5 and above roads of kinds 8 to 12 carry no names; at steps
// 14 and 15 nothing is placed at all.
TEST_F(RoadNames, KindsAndStepsWithoutNames) {
  MapUtils mu;
  struct Row {
    int level, step, cls;
    uint32_t scale;
    bool named;
  } rows[] = {{2, 4, 9, 0, true}, {2, 5, 9, 1, false}, {2, 5, 7, 1, true}, {6, 14, 3, 0, false}, {6, 15, 3, 1, false}};
  for (const Row& r : rows) {
    Block blk(r.level);
    const MPt a = {kC.x - 150, kC.y}, b = {kC.x + 150, kC.y};
    Entry e = along(a, b);
    e.scale = r.scale;
    blk.add_road(r.cls, {a, b}, "AB", false, {e}, 1);
    make(blk);
    glDrawParam_t p = view_param(blk, kC, kW, kH, 0, 0, (float)mu.scaleToZoom(r.step));
    param_ = p;
    frame(&p, &list_);
    EXPECT_EQ(name_quads(), r.named ? 2u : 0u) << "step " << r.step << " kind " << r.cls;
  }
  std::list<CMapIterObj_t> empty;
  glDrawParam_t p = view_param(Block(), kC, kW, kH);
  EXPECT_EQ(wd_gldraw_road_name(&p, &empty, false), -1);
}

// The picked road's primary name becomes the road name of the pick-up.
TEST_F(RoadNames, PickedRoadGivesItsName) {
  Block blk;
  const MPt a = {kC.x - 150, kC.y}, b = {kC.x + 150, kC.y};
  const int h = blk.add_road(4, {a, b}, "PICKED", false, {along(a, b)});
  blk.add_road(2, {{kC.x - 150, kC.y + 60}, {kC.x + 150, kC.y + 60}}, "OTHER", false, {});
  make(blk);
  run(blk);
  char name[65];
  wd_gldraw_get_road_name(name);
  EXPECT_STREQ(name, "");
  wd_gldraw_set_pickup_link(iter_.get(), (int)blk.road_index(h));
  run(blk);
  wd_gldraw_get_road_name(name);
  EXPECT_STREQ(name, "PICKED");
  wd_gldraw_set_pickup_link(nullptr, 0);
  wd_gldraw_get_road_name(name);
  EXPECT_STREQ(name, "");
}

// Every code of the road-name batch is drawn from the frame's glyph atlas,
// also when a name holds a character the font lacks (that glyph only is
// left out) and when many names share the frame.
TEST_F(RoadNames, EveryPlacedGlyphIsInTheAtlas) {
  Block blk;
  for (int i = 0; i < 6; ++i) {
    const MPt a = {kC.x - 180, kC.y - 120 + i * 48.0}, b = {kC.x + 180, kC.y - 120 + i * 48.0};
    std::string name;
    for (int k = 0; k < 8; ++k) {
      name.push_back((char)(0xB0 + i));
      name.push_back((char)(0xA1 + k));
    }
    if (i == 2) name += "\x80\x80";  // not a character of the font
    blk.add_road(3, {a, b}, name, false, {along(a, b)});
  }
  make(blk);
  run(blk);
  EXPECT_EQ(entry_states(iter_.get()), std::vector<int>(6, 3));
  EXPECT_EQ(name_map.size(), 48u);
  EXPECT_EQ(name_map.count(0x8080), 0u);
  for (const auto& kv : name_map) {
    TextureInfo_t t;
    EXPECT_EQ(utils_font_texture_find(kv.first, &t), 0) << std::hex << kv.first;
  }
}

}  // namespace
