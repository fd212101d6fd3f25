/*
 * Drives PolylineMaker with short point lists and checks the triangles it hands to its callback.
 * Each test that inspects geometry passes a sink made from a Recorder, which copies the delivered
 * primitives so they can be examined once the call is over. Simple shapes are compared float by
 * float with golden arrays, round fans are checked by angle and radius, and larger shapes are
 * rasterised onto a pixel grid and compared with the distance to the polyline. The remaining tests
 * feed in repeated, non-finite or extreme input, leave out the sink, and reuse one maker for
 * several calls.
 */
#include "geometry/polyline_maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One delivered primitive. xy is flat, x then y, so it holds two floats per vertex. rasterise()
// reads mode 4 as separate triangles, 5 as a strip and 6 as a fan around vertex 0.
struct Prim {
  int mode;
  std::vector<float> xy;
};

// Collects primitives in delivery order. The sink carries the address of this object, so a
// Recorder must stay alive and in place for as long as its sink is in use. Prims pile up over
// calls, which is why tests that compare two calls use two Recorders.
struct Recorder {
  std::vector<Prim> prims;
  static int cb(const void* user, const PolylineTriangle_t* p) {
    // The user pointer is const in the callback type, so constness is cast away to append. That is
    // valid only while the Recorder itself is not declared const.
    auto* self = static_cast<Recorder*>(const_cast<void*>(user));
    Prim q;
    q.mode = p->mode;
    // count is in vertices, hence the factor 2. Taking a copy keeps the record independent of how
    // long the delivered buffer stays valid or whether a later call overwrites it.
    q.xy.assign(p->data, p->data + 2 * p->count);
    self->prims.push_back(q);
    return 1;  // ignored by the maker
  }
  PolylineMakerCb_t sink() const { return PolylineMakerCb_t{this, &Recorder::cb}; }
};

// Formats primitives for failure messages as {mode, vertex count: (x,y) ...}; the first golden
// strip prints as {5, 4: (0,1) (0,-1) (10,1) (10,-1)}.
std::string dump(const std::vector<Prim>& prims) {
  std::ostringstream os;
  for (const Prim& p : prims) {
    os << "{" << p.mode << ", " << p.xy.size() / 2 << ":";
    for (size_t i = 0; i + 1 < p.xy.size(); i += 2) os << " (" << p.xy[i] << "," << p.xy[i + 1] << ")";
    os << "} ";
  }
  return os.str();
}

// The first field switches joint fans and the second cap fans. A field counts only when it equals
// 1; the golden row with {2, 2} expects no fans.
constexpr PolylineOpt_t kNoFans = {0, 0};
constexpr PolylineOpt_t kCapFans = {0, 1};
constexpr PolylineOpt_t kJointFans = {1, 0};
constexpr PolylineOpt_t kAllFans = {1, 1};

// ---- golden table: exact vertex arrays -------------------------------------

struct GoldenRow {
  const char* name;
  // Kept as int so that rows can hold values outside the enum, such as 2 and -1, and check that
  // they return 0 and deliver nothing.
  int pattern;
  std::vector<Point2D_t> pts;
  double width;
  // May be null, which must give the same output as both fans off.
  const PolylineOpt_t* opt;
  // Expected return code: -1 for fewer than two points, otherwise 0, even when nothing is drawn.
  int result;
  std::vector<Prim> expect;
};

// Expected vertices follow from the half width. With width 2, a beauty segment from (0,0) to
// (10,0) gives the pair (0,1), (0,-1) at its start and (10,1), (10,-1) at its end: left side
// first, seen along the direction of travel. Each further segment adds four vertices of its own,
// so inner points appear twice.
const std::vector<GoldenRow>& golden_rows() {
  // Static because the rows store its address and outlive this call.
  static const PolylineOpt_t kTwos = {2, 2};
  // Ugly rows expect one strip pair per point after the first segment's start, then a list of tip
  // triangles. The offset is along one axis only: y for mostly horizontal segments, x for mostly
  // vertical ones and for the diagonal tie. A tip lies one half width beyond its point, so
  // ugly_two_points has tips at (-1,0) and (11,0), and ugly_reversal has one more at (4,0) for its
  // last point.
  static const std::vector<GoldenRow> rows = {
      {"beauty_two_points", 0, {{0, 0}, {10, 0}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}}},
      {"beauty_vertical", 0, {{0, 0}, {0, 10}}, 2, &kNoFans, 0,
       {{5, {-1, 0, 1, 0, -1, 10, 1, 10}}}},
      {"beauty_null_options_no_fans", 0, {{0, 0}, {10, 0}}, 2, nullptr, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}}},
      {"beauty_option_fields_count_only_when_1", 0, {{0, 0}, {10, 0}}, 2, &kTwos, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}}},
      {"beauty_two_segments", 0, {{0, 0}, {10, 0}, {20, 0}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1, 10, 1, 10, -1, 20, 1, 20, -1}}}},
      {"beauty_zero_length_segment_skipped", 0, {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, 2, &kNoFans,
       0, {{5, {0, 1, 0, -1, 10, 1, 10, -1, 10, 1, 10, -1, 20, 1, 20, -1}}}},
      {"beauty_leading_repeat_skipped", 0, {{0, 0}, {0, 0}, {10, 0}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}}},
      {"beauty_all_points_equal_nothing", 0, {{3, 3}, {3, 3}, {3, 3}}, 2, &kAllFans, 0, {}},
      {"ugly_two_points", 1, {{0, 0}, {10, 0}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}, {4, {-1, 0, 0, -1, 0, 1, 11, 0, 10, -1, 10, 1}}}},
      {"ugly_ignores_options", 1, {{0, 0}, {10, 0}}, 2, &kAllFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1}}, {4, {-1, 0, 0, -1, 0, 1, 11, 0, 10, -1, 10, 1}}}},
      {"ugly_reversal", 1, {{0, 0}, {10, 0}, {5, 0}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1, 5, 1, 5, -1}},
        {4, {-1, 0, 0, -1, 0, 1, 11, 0, 10, -1, 10, 1, 4, 0, 5, -1, 5, 1}}}},
      {"ugly_corner", 1, {{0, 0}, {10, 0}, {10, 10}}, 2, &kNoFans, 0,
       {{5, {0, 1, 0, -1, 10, 1, 10, -1, 9, 0, 11, 0, 9, 10, 11, 10}},
        {4, {-1, 0, 0, -1, 0, 1, 10, 11, 11, 10, 9, 10}}}},
      {"ugly_right_to_left", 1, {{10, 0}, {0, 0}}, 2, &kNoFans, 0,
       {{5, {10, -1, 10, 1, 0, -1, 0, 1}}, {4, {11, 0, 10, -1, 10, 1, -1, 0, 0, -1, 0, 1}}}},
      {"ugly_diagonal_tie_is_vertical", 1, {{0, 0}, {5, 5}}, 2, &kNoFans, 0,
       {{5, {-1, 0, 1, 0, 4, 5, 6, 5}}, {4, {0, -1, 1, 0, -1, 0, 5, 6, 6, 5, 4, 5}}}},
      {"ugly_repeated_point_is_class_4", 1, {{0, 0}, {0, 0}}, 2, &kNoFans, 0,
       {{5, {1, 0, -1, 0, 1, 0, -1, 0}}, {4, {0, 1, 1, 0, -1, 0, 0, -1, 1, 0, -1, 0}}}},
      {"ugly_vertical_reversal", 1, {{0, 0}, {0, 10}, {0, 4}}, 4, &kNoFans, 0,
       {{5, {-2, 0, 2, 0, -2, 10, 2, 10, -2, 4, 2, 4}},
        {4, {0, -2, 2, 0, -2, 0, 0, 12, 2, 10, -2, 10, 0, 2, 2, 4, -2, 4}}}},
      {"one_point", 0, {{1, 1}}, 2, &kAllFans, -1, {}},
      {"no_points", 1, {}, 2, &kNoFans, -1, {}},
      {"unknown_pattern", 2, {{0, 0}, {10, 0}}, 2, &kAllFans, 0, {}},
      {"negative_pattern", -1, {{0, 0}, {10, 0}}, 2, &kAllFans, 0, {}},
  };
  return rows;
}

TEST(PolylineMakerGolden, ExactVertexArrays) {
  PolylineMaker maker;
  const auto& rows = golden_rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const GoldenRow& r = rows[i];
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    // An empty row passes a null pointer with count 0, so the count check has to come before any
    // read of the points.
    const int res = maker.makePolyline(static_cast<enPattern_t>(r.pattern),
                                       r.pts.empty() ? nullptr : r.pts.data(),
                                       static_cast<int>(r.pts.size()), r.width, r.opt, &sink);
    // Set up after the call because the message is built here and must already contain the
    // recorded output.
    SCOPED_TRACE(testing::Message() << "row " << i << " " << r.name << "\n  got:    "
                                    << dump(rec.prims) << "\n  expect: " << dump(r.expect));
    EXPECT_EQ(res, r.result);
    // Must be an ASSERT: the loop below indexes both lists by the expected size.
    ASSERT_EQ(rec.prims.size(), r.expect.size());
    for (size_t k = 0; k < r.expect.size(); ++k) {
      EXPECT_EQ(rec.prims[k].mode, r.expect[k].mode);
      // Exact comparison works because the coordinates and half widths in the table are small
      // whole numbers that float holds exactly. Since 0 equals -0 here, the sign of a zero is not
      // checked.
      EXPECT_EQ(rec.prims[k].xy, r.expect[k].xy);  // exact floats
    }
  }
}

// ---- round fans -------------------------------------------------------------

float angle_of(float x, float y, float cx, float cy) { return std::atan2(y - cy, x - cx); }

// Both caps are half circles walked counter-clockwise: the start fan goes from pi/2 through pi to
// -pi/2, the end fan from -pi/2 through 0 to pi/2. Steps of 0.6 reach 3.0 after five, and the
// sixth is cut to about 0.14 so that the arc ends exactly at pi, giving seven points.
TEST(PolylineMakerFans, CapFansHalfDiscsBeforeAndAfterStrip) {
  PolylineMaker maker;
  Recorder rec;
  const PolylineMakerCb_t sink = rec.sink();
  const Point2D_t pts[] = {{0, 0}, {10, 0}};
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, pts, 2, 2.0, &kCapFans, &sink), 0);
  ASSERT_EQ(rec.prims.size(), 3u) << dump(rec.prims);
  EXPECT_EQ(rec.prims[0].mode, 6);
  EXPECT_EQ(rec.prims[1].mode, 5);
  EXPECT_EQ(rec.prims[2].mode, 6);
  EXPECT_EQ(rec.prims[1].xy, (std::vector<float>{0, 1, 0, -1, 10, 1, 10, -1}));

  // Centre plus 7 arc points at step 0.6 (hw 1), the last clamped to the end.
  const struct {
    // Points into rec.prims, so nothing may be recorded while this table is in use.
    const Prim* fan;
    float cx;
    float first_angle;  // of the arc, atan2 convention
  } fans[] = {{&rec.prims[0], 0, 1.5707964f}, {&rec.prims[2], 10, -1.5707964f}};
  for (const auto& f : fans) {
    const std::vector<float>& v = f.fan->xy;
    // 16 floats are 8 vertices: the centre and 7 arc points. The loop below relies on this size.
    ASSERT_EQ(v.size(), 16u) << dump(rec.prims);
    EXPECT_EQ(v[0], f.cx);
    EXPECT_EQ(v[1], 0.0f);
    float prev = 0;
    for (int k = 1; k < 8; ++k) {
      const float x = v[2 * k];
      const float y = v[2 * k + 1];
      EXPECT_NEAR(std::hypot(x - f.cx, y), 1.0, 1e-6);
      float a = angle_of(x, y, f.cx, 0);
      if (k == 1) {
        EXPECT_NEAR(a, f.first_angle, 1e-6);
      } else {
        float d = a - prev;
        // atan2 jumps from pi to -pi, which the start fan crosses between its third and fourth arc
        // points: 2.77 is followed by -2.91. The difference of -5.68 plus 2 pi gives back the step
        // of 0.6.
        if (d < 0) d += 6.2831853f;
        EXPECT_NEAR(d, k < 7 ? 0.6 : 3.14159265 - 5 * 0.6, 1e-5) << "arc point " << k;
      }
      prev = a;
    }
    // The start fan ends straight down from p0, the end fan straight up.
    EXPECT_NEAR(v[14], f.cx, 1e-6);
    EXPECT_NEAR(v[15], f.cx == 0 ? -1.0 : 1.0, 1e-6);
  }
  // Start fan lies behind p0, end fan beyond p1.
  for (int k = 1; k < 8; ++k) {
    EXPECT_LE(rec.prims[0].xy[2 * k], 1e-6f);
    EXPECT_GE(rec.prims[2].xy[2 * k], 10 - 1e-6f);
  }
}

struct JointRow {
  const char* name;
  Point2D_t p0, p1, p2;
  // Arc points only; the fan's centre vertex is added when the size is checked.
  int arc_points;
  // Signs of x and y on the outer side of the turn. Multiplying an offset by its sign makes it
  // non-negative inside the quadrant, so one comparison per axis serves all rows.
  float sx, sy;  // the quadrant the fan must stay in, relative to p1
};

// A joint fan must lie on the outer side of the corner, where the two segment bands leave a gap.
// The rows turn both ways and from different headings, so a fan on the inner side or one swept the
// long way round would leave its quadrant or have too many points.
TEST(PolylineMakerFans, JointFanFillsOuterSideOfTurn) {
  const JointRow rows[] = {
      // Left turn: outer side is down-right; span pi/2 at step 0.6 -> 4 points.
      {"left_turn", {0, 0}, {10, 0}, {10, 10}, 4, +1, -1},
      {"right_turn", {0, 0}, {10, 0}, {10, -10}, 4, +1, +1},
      // Down then left: the angles straddle zero and are wrapped the short way.
      {"wrapped_right_turn", {0, 0}, {0, -10}, {-10, -10}, 4, +1, -1},
      {"down_then_left_turn", {0, 0}, {0, -10}, {10, -10}, 4, -1, -1},
  };
  PolylineMaker maker;
  for (const JointRow& r : rows) {
    SCOPED_TRACE(r.name);
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    const Point2D_t pts[] = {r.p0, r.p1, r.p2};
    ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, pts, 3, 2.0, &kJointFans, &sink), 0);
    ASSERT_EQ(rec.prims.size(), 2u) << dump(rec.prims);
    EXPECT_EQ(rec.prims[0].mode, 6);
    EXPECT_EQ(rec.prims[1].mode, 5);
    // Two segments of four vertices with two floats each; the joint fan does not change the strip.
    EXPECT_EQ(rec.prims[1].xy.size(), 16u);
    const std::vector<float>& v = rec.prims[0].xy;
    ASSERT_EQ(v.size() / 2, static_cast<size_t>(1 + r.arc_points)) << dump(rec.prims);
    EXPECT_EQ(v[0], r.p1.x);
    EXPECT_EQ(v[1], r.p1.y);
    for (size_t k = 1; k < v.size() / 2; ++k) {
      const float dx = v[2 * k] - r.p1.x;
      const float dy = v[2 * k + 1] - r.p1.y;
      EXPECT_NEAR(std::hypot(dx, dy), 1.0, 1e-6);
      // The wrap constant is a little more than 2 pi: allow its 2e-5 rad.
      EXPECT_GE(dx * r.sx, -1e-4f) << "arc point " << k;
      EXPECT_GE(dy * r.sy, -1e-4f) << "arc point " << k;
    }
  }
}

// Pins the delivery order: start cap, one fan per inner point in path order, the strip for the
// whole line, then the end cap. Four points therefore give five primitives.
TEST(PolylineMakerFans, DeliveryOrderStartJointsStripEnd) {
  PolylineMaker maker;
  Recorder rec;
  const PolylineMakerCb_t sink = rec.sink();
  const Point2D_t pts[] = {{0, 0}, {10, 0}, {10, 10}, {20, 10}};
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, pts, 4, 4.0, &kAllFans, &sink), 0);
  ASSERT_EQ(rec.prims.size(), 5u);
  const int modes[] = {6, 6, 6, 5, 6};
  // Centres are compared only for fans, so the entry at index 3, where the strip comes, is just a
  // placeholder that keeps the indexes aligned.
  const float centres[][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {20, 10}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rec.prims[i].mode, modes[i]) << i;
    if (modes[i] == 6) {
      EXPECT_EQ(rec.prims[i].xy[0], centres[i][0]) << i;
      EXPECT_EQ(rec.prims[i].xy[1], centres[i][1]) << i;
    }
  }
  // Three segments, each with four vertices of two floats.
  EXPECT_EQ(rec.prims[3].xy.size(), 3u * 8u);
}

// True for an empty list too, so tests that expect geometry must also check the number of
// primitives.
bool all_finite(const std::vector<Prim>& prims) {
  for (const Prim& p : prims)
    for (float f : p.xy)
      if (!std::isfinite(f)) return false;
  return true;
}

// ---- coverage fixture: rasterise the delivered triangles --------------------

constexpr int kGrid = 40;

// Adds one to each pixel whose centre lies in the triangle or on its edge. Pixels on a shared edge
// are counted more than once, so callers test for a count above zero rather than for one.
void raster_triangle(std::vector<int>& grid, const float* a, const float* b, const float* c) {
  const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  // Needed because strips contain degenerate triangles. With three equal points all edge values
  // would be 0 and the whole grid would be marked.
  if (area == 0) return;
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double w0 = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
      const double w1 = (c[0] - b[0]) * (py - b[1]) - (c[1] - b[1]) * (px - b[0]);
      const double w2 = (a[0] - c[0]) * (py - c[1]) - (a[1] - c[1]) * (px - c[0]);
      // Neighbouring triangles in a strip alternate in winding, so the required sign of the edge
      // values follows the sign of the area.
      const bool in = area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
      if (in) ++grid[y * kGrid + x];
    }
  }
}

// Turns vertex lists into pixel counts the way each primitive type is assembled. Modes other than
// 4, 5 and 6 add nothing.
std::vector<int> rasterise(const std::vector<Prim>& prims) {
  std::vector<int> grid(kGrid * kGrid, 0);
  for (const Prim& p : prims) {
    const float* v = p.xy.data();
    const int n = static_cast<int>(p.xy.size() / 2);
    if (p.mode == 4) {
      for (int i = 0; i + 2 < n; i += 3) raster_triangle(grid, v + 2 * i, v + 2 * i + 2, v + 2 * i + 4);
    } else if (p.mode == 5) {
      // The strip runs on from one segment to the next without a break, so the triangles that
      // bridge two segments fill the bevel at the joint.
      for (int i = 0; i + 2 < n; ++i) raster_triangle(grid, v + 2 * i, v + 2 * i + 2, v + 2 * i + 4);
    } else if (p.mode == 6) {
      // Starts at 1 because vertex 0 is the shared centre: 8 vertices give 6 triangles.
      for (int i = 1; i + 1 < n; ++i) raster_triangle(grid, v, v + 2 * i, v + 2 * i + 2);
    }
  }
  return grid;
}

// Distance from (px, py) to the polyline: Euclidean or L1 (the ugly pattern
// on axis-aligned segments is the polyline widened by a diamond).
double polyline_distance(const std::vector<Point2D_t>& pts, double px, double py, bool l1) {
  // Returned unchanged when there are fewer than two points, which makes every pixel count as far
  // away.
  double best = 1e30;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double ax = pts[i].x, ay = pts[i].y, bx = pts[i + 1].x, by = pts[i + 1].y;
    const double dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the segment, clamped below to its ends. Two equal
    // neighbours would give 0/0, a NaN distance that never beats best, so callers pass lists
    // without consecutive repeats.
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double qx = ax + t * dx - px, qy = ay + t * dy - py;
    // The L1 case still uses the Euclidean projection. On axis-aligned segments both measures
    // share the same nearest point; on slanted ones they may not, so l1 suits axis-aligned rows
    // only.
    const double d = l1 ? std::fabs(qx) + std::fabs(qy) : std::hypot(qx, qy);
    if (d < best) best = d;
  }
  return best;
}

struct CoverageRow {
  const char* name;
  enPattern_t pattern;
  std::vector<Point2D_t> pts;
  double width;
  bool l1;
  double tolerance;  // band edge left undecided (fan chords sag inside the arc)
};

// Judges the drawn area rather than single vertices, so it holds however the band is split into
// triangles. With width 6 and tolerance 0.4, pixels closer than 2.6 must be covered, those beyond
// 3.4 must not, and those between may be either.
TEST(PolylineMakerCoverage, RasterisedBandMatchesExpected) {
  const CoverageRow rows[] = {
      {"beauty_with_fans_is_round_band", PL_PATTERN_BEAUTY,
       {{6, 6}, {30, 7}, {31, 31}, {12, 24}, {20, 14}}, 6.0, false, 0.4},
      {"ugly_axis_aligned_is_diamond_band", PL_PATTERN_UGLY,
       {{6, 6}, {30, 6}, {20, 6}, {20, 30}, {8, 30}, {8, 20}}, 6.0, true, 0.01},
  };
  for (const CoverageRow& r : rows) {
    SCOPED_TRACE(r.name);
    PolylineMaker maker;
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    ASSERT_EQ(maker.makePolyline(r.pattern, r.pts.data(), static_cast<int>(r.pts.size()), r.width,
                                 &kAllFans, &sink),
              0);
    const std::vector<int> grid = rasterise(rec.prims);
    const double hw = r.width / 2;
    std::string art;
    int wrong = 0;
    // Goes from the top row down so that y points upwards in the printed picture.
    for (int y = kGrid - 1; y >= 0; --y) {
      for (int x = 0; x < kGrid; ++x) {
        const double d = polyline_distance(r.pts, x + 0.5, y + 0.5, r.l1);
        const bool covered = grid[y * kGrid + x] > 0;
        char ch = covered ? '#' : '.';
        if (d < hw - r.tolerance && !covered) ch = 'o', ++wrong;   // hole
        if (d > hw + r.tolerance && covered) ch = 'X', ++wrong;    // spill
        art += ch;
      }
      art += '\n';
    }
    EXPECT_EQ(wrong, 0) << "o = hole, X = spill\n" << art;
  }
}

// Seeded sweep: random turns in every direction (with repeated points mixed
// in) must still rasterise to the round band. Segments are at least a band
// wide, where the bevel-plus-fan joint covers the whole disc at the corner.
TEST(PolylineMakerCoverage, RandomPolylinesRasteriseToRoundBand) {
  // Fixed start value, so a failing case comes back on each run. Adding or removing a rnd call
  // shifts all the values after it.
  uint32_t seed = 20261227u;
  auto rnd = [&seed](double lo, double hi) {
    // Unsigned arithmetic wraps modulo 2^32 as intended. The upper 24 bits divided by 2^24 give a
    // fraction from 0 up to but not including 1.
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(seed >> 8) / 16777216.0;
  };
  PolylineMaker maker;
  int failures = 0;
  for (int c = 0; c < 120 && failures < 3; ++c) {
    const double hw = rnd(3.0, 4.2);
    // The cast truncates 0 to 4.99 down to 0 to 4, so a line has 2 to 6 points.
    const int n = 2 + static_cast<int>(rnd(0, 5));
    std::vector<Point2D_t> pts, with_repeats;
    while (static_cast<int>(pts.size()) < n) {
      // Points between 7 and 33 with a half width below 4.2 keep the band within 2.8 to 37.2,
      // inside the grid.
      const Point2D_t p = {static_cast<float>(rnd(7, 33)), static_cast<float>(rnd(7, 33))};
      // Draws again when the new point is closer than one full band width to the last, which keeps
      // the joint condition stated above.
      if (!pts.empty() && std::hypot(p.x - pts.back().x, p.y - pts.back().y) < 2 * hw) continue;
      pts.push_back(p);
      with_repeats.push_back(p);
      // Repeats go only into the list given to the maker; pts stays free of them for
      // polyline_distance().
      if (rnd(0, 1) < 0.3) with_repeats.push_back(p);
    }
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, with_repeats.data(),
                                 static_cast<int>(with_repeats.size()), 2 * hw, &kAllFans, &sink),
              0);
    ASSERT_TRUE(all_finite(rec.prims));
    const std::vector<int> grid = rasterise(rec.prims);
    int wrong = 0;
    for (int y = 0; y < kGrid; ++y) {
      for (int x = 0; x < kGrid; ++x) {
        const double d = polyline_distance(pts, x + 0.5, y + 0.5, false);
        const bool covered = grid[y * kGrid + x] > 0;
        if ((d < hw - 0.45 && !covered) || (d > hw + 0.45 && covered)) ++wrong;
      }
    }
    if (wrong != 0) {
      ++failures;
      std::ostringstream os;
      for (const Point2D_t& p : with_repeats) os << " (" << p.x << "," << p.y << ")";
      ADD_FAILURE() << "case " << c << " hw " << hw << " points" << os.str() << ": " << wrong
                    << " pixels wrong";
    }
  }
}

// ---- faults: degenerate input stays finite and terminates -------------------

TEST(PolylineMakerFaults, ZeroLengthSegmentsGiveFiniteGeometry) {
  PolylineMaker maker;
  // Repeats at the start, in the middle (three in a row) and at the end. The output must equal
  // that of the clean line exactly, so a skipped point may not add a fan or alter a direction.
  const std::vector<Point2D_t> with_repeats = {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0},
                                               {10, 10}, {10, 10}};
  const std::vector<Point2D_t> clean = {{0, 0}, {10, 0}, {10, 10}};
  Recorder a, b;
  const PolylineMakerCb_t sa = a.sink(), sb = b.sink();
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, with_repeats.data(), 7, 3.0, &kAllFans, &sa), 0);
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, clean.data(), 3, 3.0, &kAllFans, &sb), 0);
  EXPECT_TRUE(all_finite(a.prims)) << dump(a.prims);
  ASSERT_EQ(a.prims.size(), b.prims.size());
  for (size_t i = 0; i < a.prims.size(); ++i) {
    EXPECT_EQ(a.prims[i].mode, b.prims[i].mode);
    EXPECT_EQ(a.prims[i].xy, b.prims[i].xy);
  }
}

TEST(PolylineMakerFaults, NanPointIsPassedOver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PolylineMaker maker;
  Recorder rec;
  const PolylineMakerCb_t sink = rec.sink();
  const Point2D_t pts[] = {{0, 0}, {nan, nan}, {10, 0}};
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, pts, 3, 2.0, &kAllFans, &sink), 0);
  EXPECT_TRUE(all_finite(rec.prims));
  // Start fan, strip and end fan. A joint fan would mean that the NaN point still counted as a
  // corner.
  ASSERT_EQ(rec.prims.size(), 3u);
  EXPECT_EQ(rec.prims[1].xy, (std::vector<float>{0, 1, 0, -1, 10, 1, 10, -1}));
}

// Inputs whose fan walk would never end: NaN angles, a radius that is not
// positive, a step below one float ulp. Each must return with bounded output.
TEST(PolylineMakerFaults, FanWalkIsBounded) {
  const float inf = std::numeric_limits<float>::infinity();
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<Point2D_t> pts;
    // Kept as double so that a row can hold 1e300, which is finite here but far beyond the float
    // range.
    double width;
    size_t fans;    // fan primitives expected
    size_t strips;  // strips expected: none where nothing is usable
  } rows[] = {
      {"nan_angles_from_infinite_point", {{0, 0}, {inf, inf}}, 2.0, 0, 0},
      {"zero_width", {{0, 0}, {10, 0}, {10, 10}}, 0.0, 0, 1},
      {"negative_width", {{0, 0}, {10, 0}, {10, 10}}, -2.0, 0, 1},
      {"nan_width", {{0, 0}, {10, 0}, {10, 10}}, dnan, 0, 0},
      {"infinite_width", {{0, 0}, {10, 0}, {10, 10}}, 1e300, 0, 0},
      {"huge_width_step_below_ulp", {{0, 0}, {10, 0}, {10, 10}}, 2e9, 3, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PolylineMaker maker;
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, r.pts.data(), static_cast<int>(r.pts.size()),
                                 r.width, &kAllFans, &sink),
              0);
    size_t fans = 0, strips = 0;
    for (const Prim& p : rec.prims) {
      if (p.mode == 6) {
        ++fans;
        // Upper bound on fan size, centre included. It matters for the 2e9 row, where the step
        // alone cannot bring the walk to its end.
        EXPECT_LE(p.xy.size() / 2, 1025u);
      }
      if (p.mode == 5) ++strips;
    }
    EXPECT_EQ(strips, r.strips);
    EXPECT_EQ(fans, r.fans);
    EXPECT_TRUE(all_finite(rec.prims)) << dump(rec.prims);
  }
}

// Coordinates that are not finite, or that would overflow when offset by
// the half width, are passed over in both patterns: the band is the one of
// the remaining points, and no vertex delivered is infinite or NaN.
TEST(PolylineMakerFaults, NonFinitePointsArePassedOver) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = 3.0e38f;  // finite, but big + 1e38 is not
  const std::vector<Point2D_t> clean = {{0, 0}, {10, 0}, {10, 10}};
  const struct {
    const char* name;
    std::vector<Point2D_t> pts;
    double width;
    // When true, the result must equal that of the clean line drawn with the same width, which
    // covers the overflow row too: half of 2e38 added to 3e38 exceeds the largest float, about
    // 3.4e38, while the clean points plus 1e38 still fit.
    bool like_clean;  // else: nothing delivered
  } rows[] = {
      {"infinite x inside", {{0, 0}, {inf, 0}, {10, 0}, {10, 10}}, 2.0, true},
      {"minus infinite y inside", {{0, 0}, {10, 0}, {5, -inf}, {10, 10}}, 2.0, true},
      {"infinite first point", {{inf, inf}, {0, 0}, {10, 0}, {10, 10}}, 2.0, true},
      {"NaN first point", {{nan, 0}, {0, 0}, {10, 0}, {10, 10}}, 2.0, true},
      {"infinite last point", {{0, 0}, {10, 0}, {10, 10}, {-inf, 3}}, 2.0, true},
      {"offset would overflow", {{0, 0}, {big, 0}, {10, 0}, {10, 10}}, 2e38, true},
      {"one usable point", {{0, 0}, {inf, 0}, {nan, nan}}, 2.0, false},
      {"infinite width", {{0, 0}, {10, 0}, {10, 10}}, std::numeric_limits<double>::infinity(), false},
  };
  for (int pattern : {PL_PATTERN_BEAUTY, PL_PATTERN_UGLY}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (pattern == PL_PATTERN_BEAUTY ? ", beauty" : ", ugly"));
      PolylineMaker maker;
      Recorder got, want;
      const PolylineMakerCb_t sg = got.sink(), sw = want.sink();
      ASSERT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), r.pts.data(),
                                   static_cast<int>(r.pts.size()), r.width, &kAllFans, &sg),
                0);
      EXPECT_TRUE(all_finite(got.prims)) << dump(got.prims);
      if (!r.like_clean) {
        EXPECT_TRUE(got.prims.empty()) << dump(got.prims);
        continue;
      }
      // The same maker draws the reference, so the comparison also relies on each call starting
      // with empty buffers. The first result is already copied into got.
      ASSERT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), clean.data(), 3, r.width, &kAllFans, &sw), 0);
      ASSERT_EQ(got.prims.size(), want.prims.size()) << dump(got.prims);
      for (size_t i = 0; i < got.prims.size(); ++i) {
        EXPECT_EQ(got.prims[i].mode, want.prims[i].mode) << i;
        EXPECT_EQ(got.prims[i].xy, want.prims[i].xy) << i;
      }
    }
  }
  // Two usable points so far apart that their distance overflows: no
  // normal in the beauty pattern (nothing built), an axis band in the ugly
  // one; finite either way.
  const std::vector<Point2D_t> far = {{-big, 0}, {big, 0}};
  for (int pattern : {PL_PATTERN_BEAUTY, PL_PATTERN_UGLY}) {
    PolylineMaker maker;
    Recorder rec;
    const PolylineMakerCb_t sink = rec.sink();
    ASSERT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), far.data(), 2, 2.0, &kAllFans, &sink), 0);
    EXPECT_TRUE(all_finite(rec.prims)) << dump(rec.prims);
    EXPECT_EQ(rec.prims.empty(), pattern == PL_PATTERN_BEAUTY) << pattern;
  }
}

TEST(PolylineMakerFaults, HugeFanStillEndsAtItsEndAngle) {
  PolylineMaker maker;
  Recorder rec;
  const PolylineMakerCb_t sink = rec.sink();
  const Point2D_t pts[] = {{0, 0}, {10, 0}};
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_BEAUTY, pts, 2, 2e9, &kCapFans, &sink), 0);
  ASSERT_EQ(rec.prims.size(), 3u);
  // Start fan runs from straight up to straight down around p0.
  const std::vector<float>& v = rec.prims[0].xy;
  const size_t n = v.size() / 2;
  ASSERT_GE(n, 3u);
  // The last vertex must lie one radius straight below p0, so a walk that stops early at its size
  // limit would fail here. The tolerance of 1e3 is a millionth of the radius; floats near 1e9 are
  // 64 apart.
  EXPECT_NEAR(v[2 * n - 1], -1e9, 1e3);
  EXPECT_NEAR(v[2 * n - 2], 0, 1e3);
}

// Delivery is optional: a null sink and a sink without a function both return 0. Too few points
// still give -1, so the result depends on the input and not on the sink.
TEST(PolylineMakerFaults, NullSinkOrFunctionBuildsWithoutDelivery) {
  PolylineMaker maker;
  const Point2D_t pts[] = {{0, 0}, {10, 0}, {10, 10}};
  const PolylineMakerCb_t no_fn = {nullptr, nullptr};
  for (int pattern = 0; pattern < 2; ++pattern) {
    EXPECT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), pts, 3, 2.0, &kAllFans, nullptr), 0);
    EXPECT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), pts, 3, 2.0, &kAllFans, &no_fn), 0);
    EXPECT_EQ(maker.makePolyline(static_cast<enPattern_t>(pattern), pts, 1, 2.0, &kAllFans, nullptr), -1);
  }
}

// Draws 3000 points and then two with the same maker. Anything left over from the long line would
// show up in the second result, which must be one four-vertex strip and two tip triangles, 12
// floats.
TEST(PolylineMakerState, EachCallStartsEmptyAndBuffersAreReused) {
  PolylineMaker maker;
  std::vector<Point2D_t> longline;
  for (int i = 0; i < 3000; ++i) longline.push_back({static_cast<float>(i), static_cast<float>(i % 2)});
  const Point2D_t two[] = {{0, 0}, {10, 0}};
  Recorder big, small;
  const PolylineMakerCb_t sb = big.sink(), ss = small.sink();
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_UGLY, longline.data(), 3000, 2.0, &kNoFans, &sb), 0);
  ASSERT_EQ(maker.makePolyline(PL_PATTERN_UGLY, two, 2, 2.0, &kNoFans, &ss), 0);
  ASSERT_EQ(small.prims.size(), 2u);
  EXPECT_EQ(small.prims[0].xy, (std::vector<float>{0, 1, 0, -1, 10, 1, 10, -1}));
  EXPECT_EQ(small.prims[1].xy.size(), 12u);
  // The free worker appends to whatever the buffers hold; makePolyline resets.
  std::vector<float> strip = {42.0f}, extra;
  Recorder rec;
  const PolylineMakerCb_t sr = rec.sink();
  // Calls the worker directly with a strip that already holds 42. That value must come out first,
  // which shows that clearing the buffers is the caller's job.
  ASSERT_EQ(_makePolyline(strip, extra, PL_PATTERN_BEAUTY, two, 2, 2.0, &kNoFans, &sr), 0);
  ASSERT_EQ(rec.prims.size(), 1u);
  EXPECT_EQ(rec.prims[0].xy[0], 42.0f);
  // The point count is still checked when the buffers hold data from the call before.
  EXPECT_EQ(_makePolyline(strip, extra, PL_PATTERN_BEAUTY, two, 1, 2.0, &kNoFans, &sr), -1);
}

}  // namespace
