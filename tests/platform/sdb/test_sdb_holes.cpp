// Holes joined into the outer ring of a face: the joined ring encloses the
// outer area less the holes, and no two of its edges cross.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "platform/sdb/sdb_holes.h"

namespace {

using Ring = std::vector<GeoLocation_t>;

Ring rect(int x0, int y0, int x1, int y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
Ring reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

double area(const Ring& r) {
  double a = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
    a += ((double)r[j].lon - r[i].lon) * ((double)r[j].lat + r[i].lat);
  return fabs(a) / 2;
}

double cross(const GeoLocation_t& a, const GeoLocation_t& b, const GeoLocation_t& c) {
  return ((double)b.lon - a.lon) * ((double)c.lat - a.lat) - ((double)b.lat - a.lat) * ((double)c.lon - a.lon);
}

// Edges that cross at a point inside both (touching and overlapping edges,
// as the bridges are, do not count).
int proper_crossings(const Ring& r) {
  int n = 0;
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j) {
      const GeoLocation_t &a = r[i], &b = r[(i + 1) % r.size()], &c = r[j], &d = r[(j + 1) % r.size()];
      const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
      if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) ++n;
    }
  return n;
}

TEST(SdbHoles, JoinedRingEnclosesTheOuterAreaLessItsHoles) {
  // An outer ring with a notch cut in from the east between the hole and the
  // east edge: the ray from the hole's rightmost vertex meets the notch.
  const Ring notched = {{0, 0}, {1000, 0}, {1000, 400}, {500, 450}, {1000, 500}, {1000, 1000}, {0, 1000}};
  struct Case {
    const char* name;
    Ring outer;
    std::vector<Ring> holes;
    size_t joined;
    double area;
  } cases[] = {
      {"one hole", rect(0, 0, 1000, 1000), {rect(300, 300, 600, 600)}, 1, 1e6 - 9e4},
      {"hole turning with the ring", rect(0, 0, 1000, 1000), {reversed(rect(300, 300, 600, 600))}, 1, 1e6 - 9e4},
      {"outer ring turning the other way", reversed(rect(0, 0, 1000, 1000)), {rect(300, 300, 600, 600)}, 1,
       1e6 - 9e4},
      {"two holes side by side", rect(0, 0, 1000, 1000), {rect(100, 100, 300, 300), rect(600, 100, 800, 300)}, 2,
       1e6 - 8e4},
      {"two holes on one ray", rect(0, 0, 1000, 1000), {rect(100, 400, 300, 600), rect(600, 450, 800, 550)}, 2,
       1e6 - 4e4 - 2e4},
      {"hole behind a notch", notched, {rect(100, 300, 400, 600)}, 1, area(notched) - 9e4},
      {"hole outside", rect(0, 0, 1000, 1000), {rect(2000, 0, 2100, 100)}, 0, 1e6},
      {"degenerate hole", rect(0, 0, 1000, 1000), {{{100, 100}, {200, 200}}}, 0, 1e6},
      {"closed hole ring", rect(0, 0, 1000, 1000), {{{300, 300}, {600, 300}, {600, 600}, {300, 600}, {300, 300}}}, 1,
       1e6 - 9e4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t joined = 99;
    Ring r = sdb::bridge_holes(c.outer, c.holes, 1u << 20, &joined);
    EXPECT_EQ(joined, c.joined);
    EXPECT_NEAR(area(r), c.area, 1e-9 * c.area);
    EXPECT_EQ(proper_crossings(r), 0);
  }
}

TEST(SdbHoles, WorkPastItsLimitLeavesTheRemainingHolesOut) {
  std::vector<Ring> holes;
  for (int i = 0; i < 10; ++i) holes.push_back(rect(10 + 90 * i, 100, 60 + 90 * i, 200));
  size_t joined = 0;
  Ring r = sdb::bridge_holes(rect(0, 0, 1000, 1000), holes, 60, &joined);
  EXPECT_GT(joined, 0u);
  EXPECT_LT(joined, 10u);
  EXPECT_EQ(r.size(), 4 + joined * 6);  // each hole: its 4 points, M and P again
  EXPECT_EQ(proper_crossings(r), 0);
}

}  // namespace
