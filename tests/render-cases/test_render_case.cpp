// The render cases' file format and image comparison.
#include <gtest/gtest.h>

#include "tests/render-cases/runner/render_case.h"

namespace {

using render_test::compare_images;
using render_test::parse_case;
using render_test::RenderCase;
using render_test::Widget;

// Nearly every value here differs from its RenderCase default, so a key that is accepted but not
// stored fails the test; widget = minor is the exception. The route, traffic, pattern, pois and
// search keys are tested further down.
TEST(RenderCaseFile, ReadsEveryKey) {
  RenderCase c;
  std::string err;
  ASSERT_TRUE(parse_case("# a comment\n"
                         "region = osm block.osm   # kept in the case\n"
                         "centre = -122.29 37.81\n"
                         "step = 1.5\n"
                         "azimuth = 30\n"
                         "tilt = 55\n"
                         "time = night\n"
                         "switches = tmc=off special_link=on\n"
                         "size = 320 200\n"
                         "widget = minor\n"
                         "driver = host\n"
                         "threshold = 0.2\n"
                         "allowed = 0.001\n"
                         "timeout = 30\n"
                         "car = -122.3 37.8\n"
                         "follow = on\n"
                         "guide = -122.28 37.82\n"
                         "tour = -122.295 37.805\n",
                         "/cases/x", &c, &err))
      << err;
  EXPECT_EQ(c.region, "osm");
  // The relative name is joined to case_dir, and the trailing comment with the blanks before it is
  // cut off first: "block.osm   # kept in the case" becomes /cases/x/block.osm.
  EXPECT_EQ(c.osm_file, "/cases/x/block.osm");
  EXPECT_TRUE(c.has_centre);
  EXPECT_DOUBLE_EQ(c.lon, -122.29);
  EXPECT_DOUBLE_EQ(c.lat, 37.81);
  EXPECT_DOUBLE_EQ(c.step, 1.5);
  EXPECT_DOUBLE_EQ(c.azimuth, 30);
  EXPECT_DOUBLE_EQ(c.tilt, 55);
  EXPECT_TRUE(c.night);
  // The size is checked before the look-ups because operator[] on a std::map inserts a missing
  // name as false, which would let an unread tmc=off pass.
  EXPECT_EQ(c.switches.size(), 2u);
  EXPECT_FALSE(c.switches["tmc"]);
  EXPECT_TRUE(c.switches["special_link"]);
  EXPECT_EQ(c.width, 320);
  EXPECT_EQ(c.height, 200);
  EXPECT_EQ(c.widget, Widget::kMinor);
  EXPECT_EQ(c.driver, render_test::Driver::kHost);
  EXPECT_DOUBLE_EQ(c.threshold, 0.2);
  EXPECT_DOUBLE_EQ(c.allowed, 0.001);
  EXPECT_EQ(c.timeout_s, 30);
  EXPECT_TRUE(c.has_car);
  EXPECT_DOUBLE_EQ(c.car_lon, -122.3);
  EXPECT_DOUBLE_EQ(c.car_lat, 37.8);
  EXPECT_TRUE(c.follow);
  EXPECT_TRUE(c.has_guide);
  EXPECT_DOUBLE_EQ(c.guide_lat, 37.82);
  EXPECT_TRUE(c.has_tour);
  EXPECT_DOUBLE_EQ(c.tour_lon, -122.295);
}

// Step 0 is legal only with driver host, and here the driver line comes after the step line. The
// pair can therefore be judged only once the whole text is read, not while the step line is
// parsed.
TEST(RenderCaseFile, StepZeroThroughTheHost) {
  RenderCase c;
  std::string err;
  ASSERT_TRUE(parse_case("step = 0\ndriver = host\n", "/", &c, &err)) << err;
  EXPECT_DOUBLE_EQ(c.step, 0);
  EXPECT_EQ(c.driver, render_test::Driver::kHost);
}

// An absolute osm name is kept as it is and case_dir plays no part. The other checks pin the
// defaults: changing one alters every case file that leaves the key out.
TEST(RenderCaseFile, DefaultsAndAbsolutePaths) {
  RenderCase c;
  std::string err;
  ASSERT_TRUE(parse_case("region = osm /data/a.osm.bz2\n", "/cases/x", &c, &err)) << err;
  EXPECT_EQ(c.osm_file, "/data/a.osm.bz2");
  EXPECT_FALSE(c.has_centre);
  EXPECT_DOUBLE_EQ(c.step, 4);
  EXPECT_FALSE(c.night);
  EXPECT_EQ(c.width, 256);
  EXPECT_EQ(c.widget, Widget::kMinor);
  EXPECT_EQ(c.driver, render_test::Driver::kDirect);
  EXPECT_DOUBLE_EQ(c.threshold, 0.1285);
  EXPECT_DOUBLE_EQ(c.allowed, 0.00015);
}

// A traffic or pattern line belongs to the nearest route line above it. The first route has 3
// points, so 2 segments and 2 states; pattern 2 goes to the second route and leaves the first at
// 0.
TEST(RenderCaseFile, RoutesWithTheirTrafficAndPatternAndThePoints) {
  RenderCase c;
  std::string err;
  ASSERT_TRUE(parse_case("route = 116.38 39.91 116.39 39.91 116.40 39.92\n"
                         "traffic = 1 3\n"
                         "route = 116.39 39.90 116.39 39.92\n"
                         "pattern = 2\n"
                         "car = 116.385 39.91 90 1\n"
                         "pois = off\n"
                         "search = 116.39 39.91 4 0x1000\n",
                         "/", &c, &err))
      << err;
  ASSERT_EQ(c.routes.size(), 2u);
  EXPECT_EQ(c.routes[0].points.size(), 3u);
  EXPECT_DOUBLE_EQ(c.routes[0].points[2].second, 39.92);
  EXPECT_EQ(c.routes[0].traffic, (std::vector<int>{1, 3}));
  EXPECT_EQ(c.routes[0].pattern, 0);
  EXPECT_TRUE(c.routes[1].traffic.empty());
  EXPECT_EQ(c.routes[1].pattern, 2);
  EXPECT_TRUE(c.has_car);
  EXPECT_DOUBLE_EQ(c.car_heading, 90);
  EXPECT_EQ(c.car_reached, 1);
  EXPECT_EQ(c.pois, 0);
  EXPECT_TRUE(c.has_search);
  EXPECT_EQ(c.search_type, 4);
  // The POI type may be written in hexadecimal.
  EXPECT_EQ(c.search_poi_type, 0x1000);
  // Without the optional words: heading 0, nothing reached.
  ASSERT_TRUE(parse_case("car = 1 2\n", "/", &c, &err)) << err;
  // The same RenderCase is parsed into twice. Heading 90, reached point 1 and pois 0 from the
  // first text must be gone, so parse_case has to start from the defaults and not add to what *out
  // holds.
  EXPECT_DOUBLE_EQ(c.car_heading, 0);
  EXPECT_EQ(c.car_reached, -1);
  EXPECT_EQ(c.pois, -1);
}

TEST(RenderCaseFile, RefusesWithTheLine) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {"step = 0\n", "line 1"},
      {"driver = direct\n\nstep = 0\n", "line 3"},
      {"\nstep = 16\n", "line 2"},
      {"tilt = abc\n", "tilt"},
      {"centre = 1\n", "centre"},
      {"colour = red\n", "unknown key"},
      {"switches = tmc=maybe\n", "switch"},
      {"switches = lights=on\n", "switch"},
      {"size = 10 10\n", "size"},
      {"no equals sign\n", "key = value"},
      {"widget = window\n", "960"},
      {"driver = peer\n", "driver"},
      {"region = somewhere\n", "region"},
      {"car = 200 0\n", "car"},
      {"follow = yes\n", "follow"},
      {"car = 1 2 400\n", "heading"},
      {"car = 1 2 90 1.5\n", "reached"},
      {"route = 1 2\n", "route"},
      {"route = 1 2 3\n", "route"},
      {"traffic = 1\n", "route line above"},
      {"route = 1 2 3 4\ntraffic = 1 2\n", "one state per segment"},
      {"route = 1 2 3 4\ntraffic = 4\n", "0..3"},
      {"route = 1 2 3 4\npattern = 5\n", "pattern"},
      {"route = 1 2 3 4\nroute = 1 2 3 4\nroute = 1 2 3 4\nroute = 1 2 3 4\nroute = 1 2 3 4\nroute = 1 2 3 4\n",
       "line 6: at most 5"},
      {"pois = maybe\n", "pois"},
      {"search = 1 2 12\n", "search"},
      {"search = 1 2\n", "search"},
  };
  for (const auto& r : rows) {
    // A new case and message for each row keep an earlier row's error from satisfying a later one.
    RenderCase c;
    std::string err;
    EXPECT_FALSE(parse_case(r.text, "/", &c, &err)) << r.text;
    EXPECT_NE(err.find(r.want), std::string::npos) << r.text << " gave: " << err;
  }
}

RgbImage filled(int w, int h, uint8_t v) {
  RgbImage img(w, h);
  for (uint8_t& b : img.rgb) b = v;
  return img;
}

// The threshold works out as 0.1285 x 255 = 32.77, so a channel difference of 32 is within it and
// 33 is beyond. The rows sit on both sides of this limit and of the one-pixel allowance.
TEST(RenderCompare, ThresholdPerChannelAndAllowedFraction) {
  // 100 x 100: 0.00015 of the pixels is 1.5, so one pixel may differ.
  RgbImage e = filled(100, 100, 100);
  struct {
    const char* name;
    int pixels;   // pixels changed
    int channel;  // which channel
    int delta;
    bool pass;
    long differing;
  } rows[] = {
      {"identical", 0, 0, 0, true, 0},
      {"within the threshold (32 of 255)", 50, 1, 32, true, 0},
      {"one pixel beyond it", 1, 2, 33, true, 1},
      {"two pixels beyond it", 2, 0, 33, false, 2},
      {"many pixels, one channel each", 40, 2, 90, false, 40},
  };
  for (const auto& r : rows) {
    RgbImage a = e;
    // The changed pixels run down the diagonal from (0, 0), so they are distinct and (0, 0) is
    // among them whenever a row changes anything. The largest value, 100 + 90, still fits in a
    // byte.
    for (int i = 0; i < r.pixels; ++i) a.at(i, i)[r.channel] = static_cast<uint8_t>(100 + r.delta);
    RgbImage diff;
    render_test::CompareResult res = compare_images(e, a, 0.1285, 0.00015, &diff);
    EXPECT_TRUE(res.same_size) << r.name;
    EXPECT_EQ(res.pass, r.pass) << r.name;
    EXPECT_EQ(res.differing, r.differing) << r.name;
    // The maximum also counts differences within the threshold: the second row reports 32 although
    // no pixel differs.
    EXPECT_EQ(res.max_channel_diff, r.delta) << r.name;
    ASSERT_EQ(diff.width, 100);
    if (r.differing) {
      EXPECT_EQ(diff.at(0, 0)[0], 255);
      EXPECT_EQ(diff.at(0, 0)[1], 0);
    }
    // (99, 0) is off the diagonal and so never changed. Green tells the two kinds of pixel apart:
    // it is 0 in a red one and above 0 in the faded grey.
    EXPECT_NE(diff.at(99, 0)[1], 0) << "unchanged pixels are not red";
  }
}

// An allowed fraction of 1 would let every pixel differ, so only the size can fail these
// comparisons. The diff picture is optional and may be null.
TEST(RenderCompare, SizesMustAgree) {
  render_test::CompareResult r = compare_images(filled(10, 10, 0), filled(10, 11, 0), 0.1285, 1, nullptr);
  EXPECT_FALSE(r.same_size);
  EXPECT_FALSE(r.pass);
  // Two empty images do not match, although no pixel in them differs.
  EXPECT_FALSE(compare_images(RgbImage(), RgbImage(), 0.1285, 1, nullptr).pass);
}

}  // namespace
