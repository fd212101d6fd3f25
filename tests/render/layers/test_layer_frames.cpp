// The map layers feed GL in two ways (record by record, and batched from
// client arrays or buffer objects): whole frames of the built-in synthetic
// city and of a dense generated city, painted by the view controller
// through the real data provider, must be equal byte for byte.
#include <GLES/gl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "render/gldraw_test_control.h"
#include "tests/support/map_scene.h"

static long g_draw_calls = 0;
extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++g_draw_calls;
  __real_glDrawArrays(mode, first, count);
}

namespace {

struct View {
  double east_deg, north_deg;  // from the region's centre
  float scale, tilt, rotation;
};

// Steps 1 to 4, flat and tilted, between steps, turned.
const View kViews[] = {
    {0, 0, 1, 0, 0},          {0, 0, 1, 35, 0},      {0.0005, -0.0004, 2, 0, 0}, {0.0005, -0.0004, 2, 35, 20},
    {-0.01, 0.01, 3, 0, 0},   {-0.01, 0.01, 3, 35, 0}, {0, 0, 4, 0, 0},        {0, 0, 4, 35, 0},
    {0.002, 0.001, 2.5f, 20, 45}, {0.02, -0.02, 3.5f, 35, 300},
};

struct Frame {
  std::vector<uint8_t> pixels;
  long draws;
};

// A frame of one path, once two in a row are equal in pixels and in draws
// (the provider may still deliver or drop blocks, or finish a block's
// batches, between frames on a loaded machine; a block not yet batched is
// drawn record by record with the same pixels but more draws).
Frame paint(MapScene& s, int path) {
  wd_vbuf::set_path(path);
  s.paint();  // the drawn words and buffers of this path
  Frame f{{}, 0};
  for (int i = 0; i < 20; ++i) {
    g_draw_calls = 0;
    s.paint();
    Frame g{s.read(), g_draw_calls};
    const bool same = g.pixels == f.pixels && g.draws == f.draws;
    f = std::move(g);
    if (same) break;
  }
  wd_vbuf::set_path(-1);
  return f;
}

// WM_FRAMES_DUMP=dir writes each compared frame as a PPM (rows top first).
void dump(const std::vector<uint8_t>& rgba, int w, int h, const std::string& name) {
  const char* dir = getenv("WM_FRAMES_DUMP");
  if (!dir) return;
  FILE* f = fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6 %d %d 255\n", w, h);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) fwrite(&rgba[((size_t)y * w + x) * 4], 1, 3, f);
  fclose(f);
}

// Index of the first differing pixel, or -1.
long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return (long)(i / 4);
  return -1;
}

void compare_views(const sdb::RegionData& region, const char* name) {
  MapScene s;
  std::string err;
  ASSERT_TRUE(s.open(region, 480, 480, &err)) << err;
  double lon = 0, lat = 0;
  s.region_centre(&lon, &lat);
  long records_draws = 0, batched_draws = 0;
  for (const View& v : kViews) {
    SCOPED_TRACE(testing::Message() << name << " scale " << v.scale << " tilt " << v.tilt << " rotation "
                                    << v.rotation);
    s.set_view(lon + v.east_deg, lat + v.north_deg, v.scale, v.tilt, v.rotation);
    ASSERT_TRUE(s.settle());
    Frame records = paint(s, wd_vbuf::kRecords);
    Frame client = paint(s, wd_vbuf::kBatchedClient);
    Frame vbo = paint(s, wd_vbuf::kBatched);
    // The data under the view may have changed between the three: the
    // first way again must give its own frame, and both batched ways must
    // have seen the same blocks.
    auto changed = [&] {
      const Frame again = paint(s, wd_vbuf::kRecords);
      return again.pixels != records.pixels || again.draws != records.draws || client.draws != vbo.draws;
    };
    for (int retry = 0; retry < 3 && changed(); ++retry) {
      ASSERT_TRUE(s.settle());
      records = paint(s, wd_vbuf::kRecords);
      client = paint(s, wd_vbuf::kBatchedClient);
      vbo = paint(s, wd_vbuf::kBatched);
    }
    EXPECT_EQ(first_difference(records.pixels, client.pixels), -1) << "client arrays";
    EXPECT_EQ(first_difference(records.pixels, vbo.pixels), -1) << "buffer objects";
    EXPECT_EQ(client.draws, vbo.draws);
    EXPECT_LE(vbo.draws, records.draws);
    dump(records.pixels, 480, 480,
         std::string(name) + "_" + std::to_string(&v - kViews) + "_records");
    dump(vbo.pixels, 480, 480, std::string(name) + "_" + std::to_string(&v - kViews) + "_batched");
    records_draws += records.draws;
    batched_draws += vbo.draws;
    // Something of the map is on screen.
    int differing = 0;
    for (size_t i = 4; i < records.pixels.size(); i += 4)
      differing += records.pixels[i] != records.pixels[0] || records.pixels[i + 1] != records.pixels[1];
    EXPECT_GT(differing, 1000);
  }
  EXPECT_LT(batched_draws * 2, records_draws) << records_draws << " draws record by record, " << batched_draws
                                              << " batched";
  // GLES 1.1 has buffer objects: the batched way drew from them.
  const wd_vbuf::Stats st = wd_vbuf::stats();
  EXPECT_GT(st.uploads, 0u);
  EXPECT_GT(st.live, 0u);
}

TEST(LayerFrames, SyntheticCityFramesAreEqualBothWays) { compare_views(sdb::synthetic_region(), "synthetic"); }

TEST(LayerFrames, DenseCityFramesAreEqualBothWays) {
  compare_views(dense_city_region(116.39, 39.91), "dense");
}

}  // namespace
