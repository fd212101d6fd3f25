// Single-path transformer: the segment search, transforms on a known path
// and on a circle, against AGG's transformer inside the path.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include <agg_trans_single_path.h>

#include "geometry/single_path_tran.h"

namespace {

TEST(SinglePath, KnownCorner) {
  wdSinglePathTran p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.line_to(10, 0);  // a repeated point is not stored
  p.line_to(10, 10);
  p.finalize_path();
  EXPECT_FLOAT_EQ(p.total_length(), 20);
  struct Row {
    float x, y, ex, ey;
  } rows[] = {
      {5, 2, 5, 2}, {15, 1, 9, 5}, {20, 0, 10, 10}, {10, 0, 10, 0},  // an inner length starts the next segment
      {25, 0, 25, 0}, {-1, 0, -1, 0},                                  // outside: unchanged
      {0, -3, 0, -3},
  };
  for (const Row& r : rows) {
    float x = r.x, y = r.y;
    p.transform(&x, &y);
    EXPECT_FLOAT_EQ(x, r.ex) << r.x << "," << r.y;
    EXPECT_FLOAT_EQ(y, r.ey) << r.x << "," << r.y;
  }
}

TEST(SinglePath, FinalizeTwiceKeepsOneSetOfLengths) {
  // Regression: a second finalize appended a second, non-ascending set of
  // lengths, and transform then read points past the end.
  wdSinglePathTran p;
  p.move_to(0, 0);
  p.line_to(10, 0);
  p.line_to(10, 10);
  p.finalize_path();
  p.finalize_path();
  EXPECT_FLOAT_EQ(p.total_length(), 20);
  for (float d = -5; d <= 45; d += 0.5f) {
    float x = d, y = 1;
    p.transform(&x, &y);
    if (d < 0 || d > 20) {
      EXPECT_EQ(x, d);
    } else {
      EXPECT_LE(x, 10.0f + 1e-4f);
    }
  }
  // Copies keep the path; reset and a lone point transform nothing.
  wdSinglePathTran q(p);
  float x = 15, y = 0;
  q.transform(&x, &y);
  EXPECT_FLOAT_EQ(y, 5);
  q.reset();
  EXPECT_EQ(q.total_length(), 0);
  q.move_to(3, 3);
  q.finalize_path();
  x = 0, y = 0;
  q.transform(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // line_to before move_to is ignored.
  wdSinglePathTran e;
  e.line_to(1, 1);
  e.finalize_path();
  EXPECT_EQ(e.total_length(), 0);
}

TEST(SinglePath, FindscopeAgainstALinearSearch) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> step(0.1f, 5);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + trial % 17;
    std::vector<float> L(static_cast<size_t>(n));
    L[0] = 0;
    for (int i = 1; i < n; ++i) L[size_t(i)] = L[size_t(i - 1)] + step(rng);
    std::uniform_real_distribution<float> v(-1, L.back() + 1);
    for (int q = 0; q < 50; ++q) {
      float x = q < n ? L[size_t(q)] : v(rng);
      int want = -1;
      for (int i = 0; i + 1 < n; ++i)
        if (x >= L[size_t(i)] && (x < L[size_t(i + 1)] || (i + 2 == n && x == L[size_t(i + 1)]))) want = i;
      ASSERT_EQ(findscope(x, L.data(), n), want) << "n " << n << " x " << x;
    }
  }
  EXPECT_EQ(findscope(0, nullptr, 0), -1);
  const float one = 0;
  EXPECT_EQ(findscope(0, &one, 1), -1);
}

TEST(SinglePath, CircleMatchesAgg) {
  wdSinglePathTran p;
  agg::trans_single_path a;
  for (int i = 0; i <= 64; ++i) {
    const double ang = i * M_PI / 64;
    const float x = float(100 + 50 * cos(ang)), y = float(100 + 50 * sin(ang));
    if (i == 0) {
      p.move_to(x, y);
      a.move_to(x, y);
    } else {
      p.line_to(x, y);
      a.line_to(x, y);
    }
  }
  p.finalize_path();
  a.finalize_path();
  EXPECT_NEAR(p.total_length(), a.total_length(), 1e-3);
  for (double d = 0.5; d < p.total_length() - 0.5; d += 3.7) {
    for (double off : {-4.0, 0.0, 6.0}) {
      float x = float(d), y = float(off);
      p.transform(&x, &y);
      double ax = d, ay = off;
      a.transform(&ax, &ay);
      EXPECT_NEAR(x, ax, 2e-3) << d << " " << off;
      EXPECT_NEAR(y, ay, 2e-3) << d << " " << off;
    }
  }
}

}  // namespace
