// Atlas uploads on a GLES 1.x pbuffer: what each texture slot received
// (recorded on the way to Mesa), the slot parameters, the pixels that come
// back when a cell is drawn, and one texture table per GL context.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <thread>
#include <vector>

#include "platform/bs/bs_test_control.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas_impl.h"
#include "tests/render/atlas/atlas_fixture.h"
#include "tests/support/egl_pbuffer.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"

using namespace atlas_test;

struct Upload {
  GLuint name;
  GLenum format, type;
  GLsizei w, h;
  const void* pixels;
};
static std::vector<Upload> g_uploads;
extern "C" void __real_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                    GLenum format, GLenum type, const void* pixels) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  g_uploads.push_back({(GLuint)bound, format, type, w, h, pixels});
  __real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}

namespace {

class AtlasGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bs_assert_set_quiet(1); }
  void SetUp() override {
    std::map<uint32_t, std::string> res;
    res[poi(0x800)] = bgra_icon(16, 16, 250, 10, 10, 255);
    res[SDB_RES_SKY_DAY] = bgra_icon(64, 32, 1, 2, 3, 255);
    res[SDB_RES_SKY_NIGHT] = bgra_icon(64, 32, 4, 5, 6, 255);
    region_.reset(new ResourceRegion(res));
    world_map::wd_font_theme_init(nullptr);
    world_map::wd_theme::switch_day_or_night(1);
    ASSERT_EQ(utils_common_font_init(), 0);
    ASSERT_EQ(utils_distance_font_init(), 0);
    ASSERT_EQ(utils_poi_icon_graph_init(), 0);
    ASSERT_EQ(utils_roadno_font_init(), 0);
    ASSERT_EQ(utils_sky_bmp_graph_init(), 0);
    ASSERT_TRUE(gl_.init(64, 64)) << gl_.error();
    g_uploads.clear();
  }
  void TearDown() override {
    wd_gldraw_use_textures(nullptr);
    utils_common_font_uninit();
    utils_distance_font_uninit();
    utils_poi_icon_graph_uninit();
    utils_roadno_font_uninit();
    utils_sky_bmp_graph_uninit();
    region_.reset();
  }

  const Upload* upload_of(GLuint name) const {
    const Upload* last = nullptr;
    for (const Upload& u : g_uploads)
      if (u.name == name) last = &u;
    return last;
  }

  // Draws the whole viewport with the texture of a slot, sampling the given
  // cell with nearest filtering; returns the RGBA of pixel (x, y).
  unsigned draw_cell(int slot, const TextureInfo_t& t, int x, int y) {
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    wd_glconfig_enable_icon_text(false);
    wd_gldraw_bind_slot(slot);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const GLfloat v[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};  // top row first, as the cell's rows
    glVertexPointer(3, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, t.uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    wd_glconfig_disable_icon_text();
    glFinish();
    return gl_.read_rgba(x, 63 - y);
  }

  std::unique_ptr<ResourceRegion> region_;
  EglPbuffer gl_;
};

TEST_F(AtlasGl, EachSlotGetsItsAtlas) {
  wd_texture_table table{};
  ASSERT_EQ(wd_gldraw_texture_resource_init(&table), 0);
  struct Row {
    int slot;
    GLenum format, type;
    int w, h;
    const void* pixels;
  } rows[] = {
      {WD_TEX_COMMON_TEXT, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 1024, 1024, nullptr},
      {WD_TEX_DISTANCE, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 512, 32, g_font_distance_graph},
      {WD_TEX_COMMON_ROAD, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 1024, 1024, nullptr},
      {WD_TEX_ICONS, GL_RGBA, GL_UNSIGNED_BYTE, 1024, 512, g_poi_icon_graph},
      {WD_TEX_ROAD_NUMBERS, GL_RGBA, GL_UNSIGNED_BYTE, 1024, 64, g_font_roadno_graph},
      {WD_TEX_SKY, GL_RGBA, GL_UNSIGNED_BYTE, 1024, 256, g_sky_bmp_graph},
  };
  for (const Row& r : rows) {
    const Upload* u = upload_of(table.id[r.slot]);
    ASSERT_NE(u, nullptr) << "slot " << r.slot;
    EXPECT_EQ(u->format, r.format) << "slot " << r.slot;
    EXPECT_EQ(u->type, r.type) << "slot " << r.slot;
    EXPECT_EQ(u->w, r.w) << "slot " << r.slot;
    EXPECT_EQ(u->h, r.h) << "slot " << r.slot;
    EXPECT_EQ(u->pixels, r.pixels) << "slot " << r.slot;
  }
  // The glyph slots get their parameters only: the text layers upload.
  for (int slot : {(int)WD_TEX_TEXT_GLYPHS, (int)WD_TEX_ROAD_GLYPHS, (int)WD_TEX_ALPHA_GLYPHS, 7})
    EXPECT_EQ(upload_of(table.id[slot]), nullptr) << "slot " << slot;
  for (int i = 0; i < WD_TEXTURE_SLOTS; ++i) {
    if (i == 5) continue;  // slot 5 is never used
    EXPECT_TRUE(glIsTexture(table.id[i])) << i;
  }
  // Filters and wrap: linear and repeat for the image slots; the alpha slot
  // keeps the default wrap.
  glBindTexture(GL_TEXTURE_2D, table.id[WD_TEX_ICONS]);
  GLint v = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(v, GL_REPEAT);
}

TEST_F(AtlasGl, DayNightRebindUploadsTheRebuiltAtlases) {
  wd_texture_table table{};
  ASSERT_EQ(wd_gldraw_texture_resource_init(&table), 0);
  wd_gldraw_use_textures(&table);
  g_uploads.clear();
  world_map::wd_theme::switch_day_or_night(0);
  ASSERT_EQ(utils_sky_bmp_graph_init(), 0);
  ASSERT_EQ(utils_distance_font_init(), 0);
  ASSERT_EQ(wd_gldraw_textrue_resource_rebind(), 0);
  world_map::wd_theme::switch_day_or_night(1);
  const GLuint order[] = {table.id[WD_TEX_COMMON_TEXT], table.id[WD_TEX_COMMON_ROAD], table.id[WD_TEX_DISTANCE],
                          table.id[WD_TEX_SKY], table.id[WD_TEX_ALPHA_GLYPHS]};
  ASSERT_EQ(g_uploads.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_uploads[i].name, order[i]) << i;
  EXPECT_EQ(g_uploads[3].pixels, g_sky_bmp_graph);
  EXPECT_EQ(g_uploads[4].format, (GLenum)GL_ALPHA);
  // The night sky is what the sky slot now shows.
  TextureInfo_t t;
  BdbResId_t night = SDB_RES_SKY_NIGHT;
  ASSERT_EQ(utils_sky_bmp_get(&night, &t), 0);
  EXPECT_EQ(draw_cell(WD_TEX_SKY, t, 32, 32) & 0xFFFFFF00u, 0x04050600u);
}

// A day/night rebuild made by one widget's paint reaches the other
// widget's textures: a table uploaded before the rebuild uploads the
// day/night atlases again when it is made current, once.
TEST_F(AtlasGl, TablesCatchUpWithADayNightRebuild) {
  wd_texture_table a{}, b{};
  ASSERT_EQ(wd_gldraw_texture_resource_init(&a), 0);
  ASSERT_EQ(wd_gldraw_texture_resource_init(&b), 0);
  g_uploads.clear();
  wd_gldraw_use_textures(&a);
  wd_gldraw_use_textures(&b);
  EXPECT_TRUE(g_uploads.empty());
  // Widget a's paint after a switch to night: rebuild, then its rebind.
  world_map::wd_theme::switch_day_or_night(0);
  wd_gldraw_use_textures(&a);
  ASSERT_EQ(utils_common_font_init(), 0);
  ASSERT_EQ(utils_sky_bmp_graph_init(), 0);
  ASSERT_EQ(utils_distance_font_init(), 0);
  ASSERT_EQ(wd_gldraw_textrue_resource_rebind(), 0);
  world_map::wd_theme::switch_day_or_night(1);
  ASSERT_EQ(g_uploads.size(), 5u);
  // Widget b's next paint takes the new images before it draws.
  g_uploads.clear();
  wd_gldraw_use_textures(&b);
  ASSERT_EQ(g_uploads.size(), 5u);
  EXPECT_EQ(g_uploads[2].name, b.id[WD_TEX_DISTANCE]);
  EXPECT_EQ(g_uploads[3].name, b.id[WD_TEX_SKY]);
  g_uploads.clear();
  wd_gldraw_use_textures(&b);
  wd_gldraw_use_textures(&a);
  EXPECT_TRUE(g_uploads.empty());
}

TEST_F(AtlasGl, CellsDrawTheirImages) {
  wd_texture_table table{};
  ASSERT_EQ(wd_gldraw_texture_resource_init(&table), 0);
  wd_gldraw_use_textures(&table);
  TextureInfo_t t;
  BdbResId_t id = poi(0x800);
  ASSERT_EQ(utils_poi_icon_get(&id, &t), 0);
  EXPECT_EQ(draw_cell(WD_TEX_ICONS, t, 32, 32), 0xFA0A0AFFu);
  id = UTILS_RES_DEST;
  ASSERT_EQ(utils_poi_icon_get(&id, &t), 0);
  EXPECT_EQ(draw_cell(WD_TEX_ICONS, t, 32, 32), 0xFFFFFFFFu);  // white centre of the target mark
  const unsigned edge = draw_cell(WD_TEX_ICONS, t, 12, 32);
  EXPECT_GT(edge >> 24, 200u);  // orange-red border
  EXPECT_LT((edge >> 8) & 0xFF, 80u);
  // A digit of the road-number atlas: white strokes on transparent.
  ASSERT_EQ(utils_roadno_font_get('1', &t), 0);
  int white = 0;
  for (int y = 0; y < 64; y += 2)
    for (int x = 0; x < 64; x += 2) white += draw_cell(WD_TEX_ROAD_NUMBERS, t, x, y) == 0xFFFFFFFFu;
  EXPECT_GT(white, 5);
}

// Texture names belong to a GL context. Two widgets, each with a context of
// its own on a thread of its own, make their own tables; each context draws
// the icon atlas from its own names. (The second context has more textures
// than the first, so that the names differ between them.)
TEST_F(AtlasGl, EachContextKeepsItsOwnTable) {
  wd_texture_table a{}, b{};
  ASSERT_EQ(wd_gldraw_texture_resource_init(&a), 0);
  gl_.release();
  TextureInfo_t t;
  BdbResId_t id = poi(0x800);
  ASSERT_EQ(utils_poi_icon_get(&id, &t), 0);
  unsigned seen_b = 0;
  std::thread other([&] {
    EglPbuffer gl2;
    ASSERT_TRUE(gl2.init(8, 8)) << gl2.error();
    GLuint extra[20];
    glGenTextures(20, extra);
    ASSERT_EQ(wd_gldraw_texture_resource_init(&b), 0);
    wd_gldraw_use_textures(&b);
    glViewport(0, 0, 8, 8);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    wd_glconfig_enable_icon_text(false);
    wd_gldraw_bind_slot(WD_TEX_ICONS);
    const GLfloat v[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
    glVertexPointer(3, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, t.uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    seen_b = gl2.read_rgba(4, 4);
    wd_gldraw_use_textures(nullptr);
  });
  other.join();
  ASSERT_TRUE(gl_.make_current());
  for (int i = 0; i < WD_TEXTURE_SLOTS; ++i) EXPECT_NE(a.id[i], b.id[i]) << i;
  wd_gldraw_use_textures(&a);
  EXPECT_EQ(draw_cell(WD_TEX_ICONS, t, 32, 32), 0xFA0A0AFFu);
  EXPECT_EQ(seen_b, 0xFA0A0AFFu);
  // A thread that made no table current binds from the process table.
  wd_gldraw_use_textures(nullptr);
  EXPECT_EQ(wd_gldraw_texture_name(WD_TEX_ICONS), g_texture_id[WD_TEX_ICONS]);
  wd_gldraw_use_textures(&a);
  EXPECT_EQ(wd_gldraw_texture_name(WD_TEX_ICONS), a.id[WD_TEX_ICONS]);
  EXPECT_EQ(wd_gldraw_texture_name(11), 0u);
}

}  // namespace
