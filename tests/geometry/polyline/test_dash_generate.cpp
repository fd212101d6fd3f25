/*
 * Checks a dash generator by walking known paths with 16-bit patterns and comparing the returned
 * runs of points with expected ones. A test builds a path, asks for the first dash with a pattern,
 * then asks for further dashes until the answer is -1. The generator keeps its position between
 * these calls, and a new first call starts the walk afresh. The closing -1 may still bring a dash
 * cut short by the end of the path, and runs are appended to the caller's array, so loops use the
 * run before they stop and clear it before they ask again.
 */
#include "geometry/dash_generate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/polyline_maker.h"

namespace {

// What one request gave back: 0 with a dash after which the walk goes on, or -1 at the end, when
// pts holds a last dash that reaches the end of the path, or nothing.
struct Call {
  int result;
  std::vector<Point2D_t> pts;
};

std::string dump(const std::vector<Call>& calls) {
  std::ostringstream os;
  for (const Call& c : calls) {
    os << "[" << c.result << ":";
    for (const Point2D_t& p : c.pts) os << " (" << p.x << "," << p.y << ")";
    os << "] ";
  }
  return os.str();
}

void build_path(DashGenerate& g, const std::vector<Point2D_t>& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (i == 0) {
      g.move_to(path[i].x, path[i].y);
    } else {
      g.line_to(path[i].x, path[i].y);
    }
  }
  g.finalize_path();
}

// Runs the generator to its first -1 and records every call.
std::vector<Call> walk(const std::vector<Point2D_t>& path, unsigned short pattern) {
  DashGenerate g;
  build_path(g, path);
  std::vector<Call> calls;
  std::vector<Point2D_t> run;
  int r = g.dash_gap_first(pattern, run);
  calls.push_back({r, run});
  // The cap of 1000 calls turns a walk that fails to end into a failed comparison instead of a
  // hang.
  while (r == 0 && calls.size() < 1000) {
    run.clear();
    r = g.dash_gap_next(run);
    calls.push_back({r, run});
  }
  // Once the end is reached every later call answers -1 with nothing.
  for (int i = 0; i < 2; ++i) {
    run.clear();
    EXPECT_EQ(g.dash_gap_next(run), -1);
    EXPECT_TRUE(run.empty());
  }
  return calls;
}

struct DashRow {
  const char* name;
  std::vector<Point2D_t> path;
  unsigned short pattern;
  std::vector<Call> expect;
};

// Rounds a double product to float once, so the diagonal row can be compared for exact equality
// with the returned coordinates.
float f(double v) { return static_cast<float>(v); }

TEST(DashGenerateGolden, DashRunsAlongPaths) {
  // Each pattern bit covers one unit of length, from bit 15 down, with 1 for dash. 0xFF00 on a
  // length of 20 draws 0 to 8, skips 8 to 16 and starts again at 16; the end at 20 cuts that dash,
  // so it arrives with -1. Distance carries on round corners: after a leg of 10, the dash at 16
  // begins 6 up the second leg. A length of 16.5 is walked as 16, so its half unit draws nothing.
  const DashRow rows[] = {
      {"straight_20", {{0, 0}, {20, 0}}, 0xFF00, {{0, {{0, 0}, {8, 0}}}, {-1, {{16, 0}, {20, 0}}}}},
      {"corner_in_gap_then_end", {{0, 0}, {10, 0}, {10, 10}}, 0xFF00,
       {{0, {{0, 0}, {8, 0}}}, {-1, {{10, 6}, {10, 10}}}}},
      {"dash_over_corner", {{0, 0}, {5, 0}, {5, 10}}, 0xFF00,
       {{0, {{0, 0}, {5, 0}, {5, 3}}}, {-1, {}}}},
      {"dash_ends_exactly_at_end", {{0, 0}, {8, 0}}, 0xFF00, {{-1, {{0, 0}, {8, 0}}}}},
      {"fractional_tail_draws_nothing", {{0, 0}, {16.5f, 0}}, 0xFF00,
       {{0, {{0, 0}, {8, 0}}}, {-1, {}}}},
      {"pattern_all_gap", {{0, 0}, {20, 0}}, 0x0000, {{-1, {}}}},
      {"pattern_solid", {{0, 0}, {40, 0}}, 0xFFFF,
       {{0, {{0, 0}, {16, 0}}}, {0, {{16, 0}, {32, 0}}}, {-1, {{32, 0}, {40, 0}}}}},
      {"pattern_0f0f_starts_with_gap", {{0, 0}, {20, 0}}, 0x0F0F,
       {{0, {{4, 0}, {8, 0}}}, {0, {{12, 0}, {16, 0}}}, {-1, {}}}},
      {"one_point", {{3, 3}}, 0xFF00, {{-1, {}}}},
      {"zero_length_path", {{3, 3}, {3, 3}}, 0xFF00, {{-1, {}}}},
      {"no_points", {}, 0xFF00, {{-1, {}}}},
      {"diagonal", {{0, 0}, {30, 40}}, 0xFF00,
       {{0, {{0, 0}, {f(8 * 0.6), f(8 * 0.8)}}},
        {0, {{f(16 * 0.6), f(16 * 0.8)}, {f(24 * 0.6), f(24 * 0.8)}}},
        {0, {{f(32 * 0.6), f(32 * 0.8)}, {f(40 * 0.6), f(40 * 0.8)}}},
        {-1, {{f(48 * 0.6), f(48 * 0.8)}, {30, 40}}}}},
      // Patterns with more runs than the compiled-in ones: 16 runs.
      {"alternating_5555", {{0, 0}, {6, 0}}, 0x5555,
       {{0, {{1, 0}, {2, 0}}}, {0, {{3, 0}, {4, 0}}}, {-1, {{5, 0}, {6, 0}}}}},
      {"alternating_aaaa", {{0, 0}, {4, 0}}, 0xAAAA,
       {{0, {{0, 0}, {1, 0}}}, {0, {{2, 0}, {3, 0}}}, {-1, {}}}},
      {"six_runs_ff44", {{0, 0}, {40, 0}}, 0xFF44,
       {{0, {{0, 0}, {8, 0}}},
        {0, {{9, 0}, {10, 0}}},
        {0, {{13, 0}, {14, 0}}},
        {0, {{16, 0}, {24, 0}}},
        {0, {{25, 0}, {26, 0}}},
        {0, {{29, 0}, {30, 0}}},
        {-1, {{32, 0}, {40, 0}}}}},
      // Regression: a dash ending exactly on a corner gave the corner twice.
      {"dash_ends_on_corner_no_duplicate", {{0, 0}, {8, 0}, {8, 10}}, 0xFF00,
       {{0, {{0, 0}, {8, 0}}}, {-1, {{8, 8}, {8, 10}}}}},
      {"dash_starts_on_corner", {{0, 0}, {16, 0}, {16, 10}}, 0xFF00,
       {{0, {{0, 0}, {8, 0}}}, {0, {{16, 0}, {16, 8}}}, {-1, {}}}},
      // Regression: a repeated last point hid the path's end from the walk.
      {"repeated_last_point", {{0, 0}, {20, 0}, {20, 0}}, 0xFF00,
       {{0, {{0, 0}, {8, 0}}}, {-1, {{16, 0}, {20, 0}}}}},
      {"repeated_inner_point", {{0, 0}, {5, 0}, {5, 0}, {5, 10}}, 0xFF00,
       {{0, {{0, 0}, {5, 0}, {5, 3}}}, {-1, {}}}},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const DashRow& r = rows[i];
    const std::vector<Call> got = walk(r.path, r.pattern);
    SCOPED_TRACE(testing::Message() << "row " << i << " " << r.name << "\n  got:    " << dump(got)
                                    << "\n  expect: " << dump(r.expect));
    ASSERT_EQ(got.size(), r.expect.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].result, r.expect[k].result) << "call " << k;
      ASSERT_EQ(got[k].pts.size(), r.expect[k].pts.size()) << "call " << k;
      for (size_t j = 0; j < got[k].pts.size(); ++j) {
        EXPECT_EQ(got[k].pts[j].x, r.expect[k].pts[j].x) << "call " << k << " point " << j;
        EXPECT_EQ(got[k].pts[j].y, r.expect[k].pts[j].y) << "call " << k << " point " << j;
      }
    }
  }
}

struct EncodeRow {
  unsigned short pattern;
  std::vector<std::pair<int, int>> runs;  // {length, kind}
};

TEST(DashGenerateEncoding, RunsFromBit15Down) {
  std::vector<std::pair<int, int>> alt0, alt1;
  for (int i = 0; i < 8; ++i) {
    alt0.push_back({1, 0});
    alt0.push_back({1, 1});
    alt1.push_back({1, 1});
    alt1.push_back({1, 0});
  }
  // 0xFF44 is 1111 1111 0100 0100, read from the left as 8 on, 1 off, 1 on, 3 off, 1 on, 2 off. In
  // 0x8001 the last and first bits are both set but stay separate runs: the table is not joined
  // across the end of the pattern.
  const EncodeRow rows[] = {
      {0xFF00, {{8, 1}, {8, 0}}},
      {0x0F0F, {{4, 0}, {4, 1}, {4, 0}, {4, 1}}},
      {0xFFFF, {{16, 1}}},
      {0x0000, {{16, 0}}},
      {0xFF44, {{8, 1}, {1, 0}, {1, 1}, {3, 0}, {1, 1}, {2, 0}}},
      {0x3939, {{2, 0}, {3, 1}, {2, 0}, {1, 1}, {2, 0}, {3, 1}, {2, 0}, {1, 1}}},
      {0x8001, {{1, 1}, {14, 0}, {1, 1}}},
      {0x5555, alt0},
      {0xAAAA, alt1},
  };
  for (const EncodeRow& r : rows) {
    DashGenerate g;
    g.move_to(0, 0);
    g.line_to(100, 0);
    std::vector<Point2D_t> run;
    g.dash_gap_first(r.pattern, run);
    ASSERT_EQ(g.run_count(), static_cast<int>(r.runs.size())) << std::hex << r.pattern;
    int total = 0;
    for (int i = 0; i < g.run_count(); ++i) {
      EXPECT_EQ(g.run(i).length, r.runs[i].first) << std::hex << r.pattern << " run " << i;
      EXPECT_EQ(g.run(i).kind, r.runs[i].second) << std::hex << r.pattern << " run " << i;
      total += g.run(i).length;
    }
    EXPECT_EQ(total, 16);
  }
}

TEST(DashGenerateEncoding, SecondFirstCallTakesItsOwnPattern) {
  DashGenerate g;
  g.move_to(0, 0);
  g.line_to(20, 0);
  std::vector<Point2D_t> run;
  ASSERT_EQ(g.dash_gap_first(0x5555, run), 0);
  EXPECT_EQ(g.run_count(), 16);
  run.clear();
  // Restarts the walk with the new pattern only (no table growth).
  ASSERT_EQ(g.dash_gap_first(0xFF00, run), 0);
  EXPECT_EQ(g.run_count(), 2);
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[1].x, 8.0f);
}

TEST(DashGenerateFaults, ManyRunPatternsOnLongPathStayInTable) {
  // Every pattern, on a path long enough to cycle each one several times.
  for (unsigned p = 0; p <= 0xFFFF; p += 0x0101) {
    DashGenerate g;
    g.move_to(0, 0);
    g.line_to(50, 0);
    g.line_to(50, 50);
    std::vector<Point2D_t> run;
    int r = g.dash_gap_first(static_cast<unsigned short>(p), run);
    ASSERT_LE(g.run_count(), DashGenerate::kMaxRuns);
    int calls = 0;
    // The path is 100 units long and the densest pattern draws one dash every 2 units, about 50 in
    // all, so 200 calls are reached only if the walk does not end.
    while (r == 0 && ++calls < 200) {
      for (size_t i = 1; i < run.size(); ++i) {
        EXPECT_FALSE(run[i].x == run[i - 1].x && run[i].y == run[i - 1].y) << std::hex << p;
      }
      run.clear();
      r = g.dash_gap_next(run);
    }
    EXPECT_EQ(r, -1);
    EXPECT_LT(calls, 200);
  }
}

TEST(DashGenerateFaults, HugeOrNanPathLengthEndsQuickly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  {
    DashGenerate g;
    g.move_to(0, 0);
    g.line_to(nan, 0);
    std::vector<Point2D_t> run;
    // The NaN point is passed over, which leaves a single point and so no dash.
    EXPECT_EQ(g.dash_gap_first(0xFF00, run), -1);
  }
  {
    DashGenerate g;
    g.move_to(0, 0);
    g.line_to(1e12, 0);  // beyond the int32 walk
    EXPECT_GT(g.total_length(), 0);
    std::vector<Point2D_t> run;
    // Just one dash is requested: even 2^31 units at 16 a cycle would take over 130 million calls
    // to walk to the end.
    EXPECT_EQ(g.dash_gap_first(0xFF00, run), 0);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1].x, 8.0f);
  }
}

// Points with a coordinate that is not finite or lies beyond the float
// range are passed over like repeated points: the dashes are those of the
// remaining path, and every point handed out is finite.
TEST(DashGenerateFaults, NonFinitePointsArePassedOver) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Coordinates stay double here so that values such as 1e300 reach the generator as they are; a
  // path of Point2D_t could not hold them. With move_first false even the first point goes through
  // line_to.
  auto dashes = [](const std::vector<std::pair<double, double>>& path, bool move_first) {
    DashGenerate g;
    for (size_t i = 0; i < path.size(); ++i) {
      if (i == 0 && move_first)
        g.move_to(path[i].first, path[i].second);
      else
        g.line_to(path[i].first, path[i].second);
    }
    g.finalize_path();
    std::vector<std::vector<Point2D_t>> out;
    std::vector<Point2D_t> run;
    int r = g.dash_gap_first(0xF0F0, run);
    for (int calls = 0; calls < 100; ++calls) {
      // Stored before r is tested, since the last dash arrives together with -1.
      if (!run.empty()) out.push_back(run);
      if (r != 0) break;
      run.clear();
      r = g.dash_gap_next(run);
    }
    EXPECT_EQ(r, -1);
    for (const auto& d : out)
      for (const Point2D_t& p : d) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    return out;
  };
  auto same = [](const std::vector<std::vector<Point2D_t>>& a, const std::vector<std::vector<Point2D_t>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].size() != b[i].size()) return false;
      for (size_t k = 0; k < a[i].size(); ++k)
        if (a[i][k].x != b[i][k].x || a[i][k].y != b[i][k].y) return false;
    }
    return true;
  };
  const auto clean = dashes({{0, 0}, {20, 0}, {20, 15}}, true);
  // The path is 35 long and 0xF0F0 draws 4 of every 8 units, so dashes start at 0, 8, 16, 24 and
  // 32; the last is cut at 35.
  ASSERT_EQ(clean.size(), 5u);
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> path;
  } rows[] = {
      {"infinite point inside", {{0, 0}, {inf, 0}, {20, 0}, {20, 15}}},
      {"minus infinite y inside", {{0, 0}, {20, 0}, {7, -inf}, {20, 15}}},
      {"NaN point inside", {{0, 0}, {20, 0}, {nan, nan}, {20, 15}}},
      {"infinite first point", {{inf, inf}, {0, 0}, {20, 0}, {20, 15}}},
      {"beyond the float range", {{0, 0}, {1e300, 0}, {20, 0}, {-4e38, 1}, {20, 15}}},
      {"infinite last point", {{0, 0}, {20, 0}, {20, 15}, {inf, 15}}},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(same(dashes(r.path, true), clean)) << r.name;
    EXPECT_TRUE(same(dashes(r.path, false), clean)) << r.name << ", no move_to";
  }
  // Nothing usable: no dash at all.
  EXPECT_TRUE(dashes({{inf, 0}, {nan, 1}, {0, -inf}}, true).empty());
}

TEST(DashGenerateApi, LineToWithoutMoveToStartsThePath) {
  DashGenerate g;
  g.line_to(0, 0);
  g.line_to(20, 0);
  EXPECT_EQ(g.total_length(), 20);
  std::vector<Point2D_t> run;
  EXPECT_EQ(g.dash_gap_first(0xFF00, run), 0);
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].x, 0.0f);
  EXPECT_EQ(run[1].x, 8.0f);
}

TEST(DashGenerateApi, TotalLengthTruncates) {
  DashGenerate g;
  g.move_to(0, 0);
  g.line_to(3, 4);
  g.line_to(3, 4.75);
  // The legs are 5 and 0.75, together 5.75, and the fraction is dropped.
  EXPECT_EQ(g.total_length(), 5);
}

TEST(DashGenerateApi, AppendsToCallerArray) {
  DashGenerate g;
  g.move_to(0, 0);
  g.line_to(20, 0);
  std::vector<Point2D_t> run = {{8, 0}};  // left over; never merged with the run
  ASSERT_EQ(g.dash_gap_first(0xFF00, run), 0);
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[1].x, 0.0f);
  EXPECT_EQ(run[2].x, 8.0f);
}

// The documented caller loop draws the final cut dash too: a dashed path
// shorter than one dash still shows.
TEST(DashGenerateWithMaker, FinalCutDashIsDrawn) {
  // The Count comes back through the user pointer as const and has to be cast before its counter
  // can change. data holds x and y in turn, so count points are 2 * count values.
  struct Count {
    int strips = 0;
    static int cb(const void* user, const PolylineTriangle_t* p) {
      auto* self = static_cast<Count*>(const_cast<void*>(user));
      if (p->mode == 5) ++self->strips;
      for (int i = 0; i < 2 * p->count; ++i) EXPECT_TRUE(std::isfinite(p->data[i]));
      return 0;
    }
  };
  // The strip counts follow from the dash positions. For 0x0F0F on a length of 6 the gap covers 0
  // to 4 and the dash 4 to 6, one strip; on a length of 3 the path ends inside the gap. The path
  // of 18 with a corner has dashes at 0 to 8 and 16 to 18.
  const struct {
    std::vector<Point2D_t> path;
    unsigned short pattern;
    int strips;
  } rows[] = {
      {{{0, 0}, {5, 0}}, 0xFF00, 1},            // shorter than the first dash
      {{{0, 0}, {20, 0}}, 0xFF00, 2},           // second dash cut at the end
      {{{0, 0}, {8, 0}, {8, 10}}, 0xFF00, 2},   // dash ends on the corner
      {{{0, 0}, {6, 0}}, 0x0F0F, 1},            // gap first, then a cut dash
      {{{0, 0}, {3, 0}}, 0x0F0F, 0},            // inside the first gap
  };
  PolylineMaker maker;
  for (const auto& r : rows) {
    DashGenerate g;
    build_path(g, r.path);
    Count count;
    const PolylineMakerCb_t sink = {&count, &Count::cb};
    const PolylineOpt_t opt = {0, 0};
    std::vector<Point2D_t> run;
    int res = g.dash_gap_first(r.pattern, run);
    // Draws before it looks at res. On the path of length 5 the very first call already answers -1
    // and carries the only dash, so leaving the loop first would draw nothing. Runs of fewer than
    // two points, such as an empty one at the end, are not passed on.
    for (;;) {
      if (run.size() >= 2) {
        maker.makePolyline(PL_PATTERN_BEAUTY, run.data(), static_cast<int>(run.size()), 2.0, &opt,
                           &sink);
      }
      if (res != 0) break;
      run.clear();
      res = g.dash_gap_next(run);
    }
    EXPECT_EQ(count.strips, r.strips);
  }
}

}  // namespace

namespace {

std::vector<Call> walk(DashGenerate& g, unsigned short pattern) {
  std::vector<Call> calls;
  std::vector<Point2D_t> run;
  int r = g.dash_gap_first(pattern, run);
  for (int guard = 0; guard < 100000; ++guard) {
    calls.push_back({r, run});
    if (r != 0) break;
    run.clear();
    r = g.dash_gap_next(run);
  }
  return calls;
}

// The whole-path builder gives exactly the dashes of move_to and line_to:
// seeded paths with repeated points, points that are not finite, paths
// that start with unusable points, and empty and one-point paths.
TEST(DashGenerateApi, AddPathGivesTheDashesOfPointByPoint) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t s = 99;
  auto rnd = [&] {
    // Unsigned arithmetic wraps at 2^32, which gives the same sequence everywhere. Dropping the
    // low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 gives values from 0
    // up to but not including 1.
    s = s * 1664525u + 1013904223u;
    return (float)(s >> 8) / 16777216.0f;
  };
  std::vector<std::vector<Point2D_t>> paths = {{}, {{5, 5}}, {{nan, 1}, {inf, 2}, {0, 0}, {10, 0}}, {{nan, nan}}};
  for (int k = 0; k < 40; ++k) {
    std::vector<Point2D_t> p;
    const int n = 2 + (int)(rnd() * 60);
    float x = rnd() * 100, y = rnd() * 100;
    for (int i = 0; i < n; ++i) {
      const float u = rnd();
      // About one point in ten repeats the last one. While p is still empty such a draw falls
      // through to the next branch instead, so a path can begin with a point that is not finite.
      if (u < 0.1f && !p.empty()) {
        p.push_back(p.back());  // repeated
      } else if (u < 0.13f) {
        p.push_back({k % 2 ? nan : inf, y});  // passed over
      } else {
        x += (rnd() - 0.5f) * 37;
        y += (rnd() - 0.5f) * 37;
        p.push_back({x, y});
      }
    }
    paths.push_back(p);
  }
  for (size_t k = 0; k < paths.size(); ++k) {
    for (unsigned short pattern : {0xFF00, 0x0F0F, 0xF0C3}) {
      DashGenerate a, b;
      build_path(a, paths[k]);
      b.add_path(paths[k].data(), (int)paths[k].size());
      b.finalize_path();
      EXPECT_EQ(a.total_length(), b.total_length()) << "path " << k;
      const std::vector<Call> ca = walk(a, pattern), cb = walk(b, pattern);
      ASSERT_EQ(ca.size(), cb.size()) << "path " << k << " pattern " << pattern;
      // Equal means the same bits, so 0 and -0 would differ although == accepts them. Empty runs
      // skip memcmp, as data() may then be null.
      for (size_t i = 0; i < ca.size(); ++i) {
        // Bit for bit, not as printed.
        const bool same = ca[i].result == cb[i].result && ca[i].pts.size() == cb[i].pts.size() &&
                          (ca[i].pts.empty() ||
                           memcmp(ca[i].pts.data(), cb[i].pts.data(), ca[i].pts.size() * sizeof(Point2D_t)) == 0);
        EXPECT_TRUE(same) << "path " << k << " pattern " << pattern << " run " << i << ": " << dump({ca[i]})
                          << "vs " << dump({cb[i]});
      }
    }
  }
}

}  // namespace
