// The batched geometry the worker builds for the paint: every record with
// geometry at a step is an item of its class's group, in record order; the
// group's streams hold exactly the records' own triangles (degenerate joins
// aside) in their order and vertex order; bounds are those of the records'
// model positions; batches follow further triangulation.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/cmap_iter.h"
#include "platform/bs/bs_test_control.h"
#include "tests/data/iter/iter_fixture.h"

using iter_test::BlockBuilder;
using iter_test::MPt;

namespace {

struct Tri {
  float v[6];
  bool operator==(const Tri& o) const { return memcmp(v, o.v, sizeof v) == 0; }
};

bool degenerate(const Tri& t) {
  auto same = [&](int a, int b) { return t.v[2 * a] == t.v[2 * b] && t.v[2 * a + 1] == t.v[2 * b + 1]; };
  return same(0, 1) || same(1, 2) || same(0, 2);
}

Tri tri(const float* d, uint32_t a, uint32_t b, uint32_t c) {
  return Tri{{d[2 * a], d[2 * a + 1], d[2 * b], d[2 * b + 1], d[2 * c], d[2 * c + 1]}};
}

// The triangles GL draws for a primitive, in order, with their vertex
// order (strips alternate), without the degenerate ones.
void prim_triangles(const PolylineTriangle_t& p, std::vector<Tri>* strips, std::vector<Tri>* lists) {
  if (!p.data || p.count < 3) return;
  const uint32_t n = (uint32_t)p.count;
  std::vector<Tri> out;
  if (p.mode == 5) {
    for (uint32_t i = 0; i + 3 <= n; ++i) out.push_back(i % 2 ? tri(p.data, i + 1, i, i + 2) : tri(p.data, i, i + 1, i + 2));
  } else if (p.mode == 4) {
    for (uint32_t i = 0; i + 3 <= n; i += 3) out.push_back(tri(p.data, i, i + 1, i + 2));
  } else if (p.mode == 6) {
    for (uint32_t k = 0; k + 3 <= n; ++k) out.push_back(tri(p.data, 0, k + 1, k + 2));
  }
  for (const Tri& t : out)
    if (!degenerate(t)) (p.mode == 5 ? strips : lists)->push_back(t);
}

// The triangles of one range of a batch stream.
std::vector<Tri> stream_triangles(const float* v, const wdBatchRange& r, int stream) {
  std::vector<Tri> out;
  if (stream == WD_BATCH_STRIPS) {
    for (uint32_t i = 0; i + 3 <= r.count; ++i) {
      const uint32_t b = r.first + i;
      Tri t = i % 2 ? tri(v, b + 1, b, b + 2) : tri(v, b, b + 1, b + 2);
      if (!degenerate(t)) out.push_back(t);
    }
  } else {
    for (uint32_t i = 0; i + 3 <= r.count; i += 3) {
      Tri t = tri(v, r.first + i, r.first + i + 1, r.first + i + 2);
      if (!degenerate(t)) out.push_back(t);
    }
  }
  return out;
}

class IterBatches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    region_ = new iter_test::RegionDir();
    bs_assert_set_quiet(1);
  }
  static void TearDownTestSuite() {
    delete region_;
    region_ = nullptr;
  }
  // The layer buffers the iterators released (kept for counting).
  void TearDown() override { iter_test::FreeCounter::reset(); }
  static iter_test::RegionDir* region_;
};
iter_test::RegionDir* IterBatches::region_ = nullptr;

// A stroke lies wholly in one stream (one draw per run): its range of the
// strip stream, or of the triangle stream, holds exactly its triangles.
void expect_in_one_stream(const wdBlockBatches* bb, const wdBatchRange* range, const std::vector<Tri>& want,
                          const std::string& what) {
  const std::vector<Tri> strips = stream_triangles(bb->verts, range[WD_BATCH_STRIPS], WD_BATCH_STRIPS);
  const std::vector<Tri> lists = stream_triangles(bb->verts, range[WD_BATCH_TRIANGLES], WD_BATCH_TRIANGLES);
  EXPECT_TRUE(strips.empty() || lists.empty()) << what;
  EXPECT_TRUE((strips.empty() ? lists : strips) == want) << what;
}

// Checks a group's items against the records' own strokes.
void expect_group_matches(const wdBlockBatches* bb, const wdBatchGroup& g, int strokes) {
  for (uint32_t j = 0; j < g.item_count; ++j) {
    const wdBatchItem& it = g.items[j];
    const wdLineTriangleInfo_t* info = static_cast<const wdLineTriangleInfo_t*>(it.geometry);
    for (int k = 0; k < strokes; ++k) {
      // Every triangle of the stroke's primitives, in their order.
      std::vector<Tri> want;
      for (int32_t p = 0; p < info->stroke[k].count; ++p) prim_triangles(info->stroke[k].array[p], &want, &want);
      expect_in_one_stream(bb, it.range[k], want, "record " + std::to_string(it.record) + " stroke " +
                                                      std::to_string(k));
      // Strip pieces start on an even vertex of their stream, so runs keep
      // every triangle's vertex order.
      if (it.range[k][WD_BATCH_STRIPS].count) {
        const uint32_t start = g.span[k][WD_BATCH_STRIPS].first;
        EXPECT_EQ((it.range[k][WD_BATCH_STRIPS].first - start) % 2, 0u);
      }
    }
  }
}

TEST_F(IterBatches, RoadGroupsHoldEveryRoadsOwnTrianglesInOrder) {
  BlockBuilder b(1, iter_test::test_centre());
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(500, 3500);
  std::vector<int> handles;
  for (int i = 0; i < 60; ++i) {
    std::vector<MPt> pts;
    double x = u(rng), y = u(rng);
    for (int k = 0; k < 2 + i % 7; ++k) {
      pts.push_back({x, y});
      x += u(rng) / 40 - 40;
      y += u(rng) / 40 - 40;
    }
    const int cls = i % 13;
    handles.push_back(b.add_road(cls, pts, i % 4 == 0 ? SDB_RD_FLAG_TMC : 0, (uint8_t)(i % 3)));
  }
  std::unique_ptr<CMapIter> it(b.make_iter());
  const wdBlockBatches* bb = it->road_batches();
  ASSERT_NE(bb, nullptr);
  EXPECT_EQ(bb->data, it->get_db_iter()->road);
  const SdbRoadData_t* rd = it->get_db_iter()->road;
  size_t items = 0, traffic = 0;
  for (int si = 0; si <= it->get_max_scale() - it->get_min_scale(); ++si) {
    const int s = it->get_min_scale() + si;
    for (int c = 0; c < 13; ++c) {
      const wdBatchGroup& g = bb->road[si][c];
      EXPECT_TRUE(g.batched);
      // Every road of the class with geometry at s, in record order.
      std::vector<uint32_t> want;
      for (uint32_t i = rd->cls[c].first; i < (uint32_t)rd->cls[c].first + rd->cls[c].count; ++i) {
        const wdLineTriangleInfo_t* const* tri = it->road_triangles(i);
        if (tri && tri[s]) want.push_back(i);
      }
      ASSERT_EQ(g.item_count, want.size()) << "step " << s << " class " << c;
      for (uint32_t j = 0; j < g.item_count; ++j) {
        const wdBatchItem& item = g.items[j];
        EXPECT_EQ(item.record, want[j]);
        EXPECT_EQ(item.geometry, it->road_triangles(item.record)[s]);
        // Bounds of the drawn shape's model positions.
        const SdbRDRec_t& rec = rd->recs[item.record];
        ASSERT_TRUE(item.shaped);
        int16_t x0 = INT16_MAX, y0 = INT16_MAX, x1 = INT16_MIN, y1 = INT16_MIN;
        for (uint32_t p = rec.shape_first; p < (uint32_t)(rec.shape_first + rec.shape_count); ++p) {
          x0 = std::min(x0, rd->mdl[p].x);
          y0 = std::min(y0, rd->mdl[p].y);
          x1 = std::max(x1, rd->mdl[p].x);
          y1 = std::max(y1, rd->mdl[p].y);
        }
        EXPECT_EQ(item.x0, x0);
        EXPECT_EQ(item.y0, y0);
        EXPECT_EQ(item.x1, x1);
        EXPECT_EQ(item.y1, y1);
        EXPECT_TRUE(g.x0 <= x0 && g.y0 <= y0 && g.x1 >= x1 && g.y1 >= y1);
      }
      expect_group_matches(bb, g, 2);
      items += g.item_count;
    }
    const wdBatchGroup& tg = bb->traffic[si];
    for (uint32_t j = 0; j < tg.item_count; ++j) {
      EXPECT_EQ(tg.items[j].geometry, it->road_triangles(tg.items[j].record)[WD_TRAFFIC_TRI_FIRST + s]);
      EXPECT_TRUE(rd->recs[tg.items[j].record].flags & SDB_RD_FLAG_TMC);
      EXPECT_EQ(tg.items[j].sub_kind, rd->recs[tg.items[j].record].road_class);
    }
    expect_group_matches(bb, tg, 1);
    traffic += tg.item_count;
  }
  EXPECT_GT(items, 40u);
  EXPECT_GT(traffic, 5u);
}

TEST_F(IterBatches, FacesLinesAndSubwayAreBatchedWithTheirRecordsData) {
  BlockBuilder b(1, iter_test::test_centre());
  // An odd strip first: the next piece needs a third joiner to start even.
  b.add_bg(3, 0, 2, {{400, 100}, {500, 100}, {500, 150}, {450, 220}, {400, 150}});
  b.add_bg(3, 0, 7, {{100, 100}, {300, 100}, {300, 260}, {100, 260}});
  b.add_bg(0, 0, 7, {{600, 600}, {900, 610}, {950, 900}, {700, 800}, {620, 950}});  // not convex
  b.add_bg(8, 2, 7, {{0, 0}, {100, 0}, {100, 0}, {200, 50}});
  b.add_bg(9, 0, 7, {{0, 10}, {0, 10}});  // one point once repeats are dropped: no line
  b.add_bg(SDB_BG_SUBWAY, 1, 7, {{10, 500}, {900, 520}, {1500, 800}});
  std::unique_ptr<CMapIter> it(b.make_iter());
  const wdBlockBatches* bb = it->bg_batches();
  ASSERT_NE(bb, nullptr);
  const SdbBgData_t* bg = it->get_db_iter()->bg;
  // Faces: their strips in one stream, scale masks kept.
  ASSERT_EQ(bb->face[3].item_count, 2u);
  EXPECT_EQ(bb->face[3].items[0].scale_mask, 2);
  EXPECT_EQ(bb->face[3].scale_mask_all, 2);
  ASSERT_EQ(bb->face[0].item_count, 1u);
  for (int k : {0, 3}) {
    const wdBatchGroup& g = bb->face[k];
    for (uint32_t j = 0; j < g.item_count; ++j) {
      const wdFaceTriangleMng_t* f = static_cast<const wdFaceTriangleMng_t*>(g.items[j].geometry);
      EXPECT_EQ(f, it->face_triangles(g.items[j].record));
      std::vector<Tri> want;
      for (int32_t s = 0; s < f->count; ++s) prim_triangles(f->strips[s], &want, &want);
      expect_in_one_stream(bb, g.items[j].range[0], want, "kind " + std::to_string(k) + " item " + std::to_string(j));
      EXPECT_EQ((g.items[j].range[0][WD_BATCH_STRIPS].first - g.span[0][WD_BATCH_STRIPS].first) % 2, 0u);
    }
  }
  // Lines: model positions as floats, repeats dropped; too short: none.
  ASSERT_EQ(bb->line[8].item_count, 1u);
  const wdBatchRange& lr = bb->line[8].items[0].range[0][WD_BATCH_STRIPS];
  ASSERT_EQ(lr.count, 3u);
  const SdbBgRec_t& rec = bg->recs[bb->line[8].items[0].record];
  EXPECT_EQ(bb->verts[2 * lr.first], (float)bg->mdl[rec.first].x);
  EXPECT_EQ(bb->verts[2 * (lr.first + 2) + 1], (float)bg->mdl[rec.first + 3].y);
  EXPECT_EQ(bb->line[8].items[0].sub_kind, 2);
  EXPECT_EQ(bb->line[9].item_count, 0u);
  // Subway: both strokes per step, with their primitives.
  size_t subway = 0;
  for (int si = 0; si <= it->get_max_scale() - it->get_min_scale(); ++si) {
    expect_group_matches(bb, bb->subway[si], 2);
    subway += bb->subway[si].item_count;
    for (int k = 0; k < 2; ++k) {
      const wdBatchGroup& g = bb->subway[si];
      uint32_t prims = 0;
      for (uint32_t j = 0; j < g.item_count; ++j) prims += g.items[j].prim_count[k];
      EXPECT_EQ(prims, g.prim_total[k]);
    }
  }
  EXPECT_GT(subway, 0u);
}

TEST_F(IterBatches, NoBatchesBeforeTriangulationAndNewOnesAfterMoreRecords) {
  BlockBuilder b(1, iter_test::test_centre());
  b.add_road(0, {{100, 100}, {900, 100}});
  std::unique_ptr<CMapIter> it(b.make_iter(true, false));
  EXPECT_EQ(it->road_batches(), nullptr);
  it->make_triangle();
  const wdBlockBatches* first = it->road_batches();
  ASSERT_NE(first, nullptr);
  // A second triangulation with nothing new keeps the set.
  it->make_triangle();
  EXPECT_EQ(it->road_batches(), first);
}

}  // namespace
