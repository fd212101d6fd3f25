// Tile mathematics against Web-Mercator values computed here by other
// formulas (asinh form of the forward projection, Gudermannian inverse).
#include <gtest/gtest.h>
#include <math.h>

#include "ground/map_utils.h"

namespace {

const double kPi = 3.141592653589793;

double ref_tile_x(double zoom, double lon) { return (lon + 180) / 360 * pow(2, zoom); }
// Rows grow southward: 0 is the northern edge of the square, half of 2^zoom is the equator and
// 2^zoom the southern edge.
double ref_tile_y(double zoom, double lat) {
  return (1 - asinh(tan(lat * kPi / 180)) / kPi) / 2 * pow(2, zoom);
}
// It takes rows outside 0..2^zoom as well and does not clamp, which lets it check latitudes north
// of the square.
double ref_lat(double zoom, double y) {
  return (2 * atan(exp(kPi * (1 - 2 * y / pow(2, zoom)))) - kPi / 2) * 180 / kPi;
}

TEST(MapUtils, ScaleTableHoldsTheZoomOfEachStep) {
  // Steps 0 to 5 are whole zooms. The gap from 15 to 13.5 is one and a half zooms, and from there
  // each step is one zoom again, so step and zoom are not related by a single offset.
  const double want[16] = {20, 19, 18, 17, 16, 15, 13.5, 12.5, 11.5, 10.5, 9.5, 8.5, 7.5, 6.5, 5.5, 4.5};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g_scaletable[i], want[i]) << "step " << i;
}

TEST(MapUtils, NormalisationTable) {
  MapUtils mu;
  struct { double in, lon, lat; } rows[] = {
      {0, 0, 0},         {-180, -180, 0},         {180, 180, 0},       {540, 180, 0},
      {-190, 170, -10},  {100, 100, -80},          {170, 170, -10},     {89, 89, 85.0511},
      {85.06, 85.06, 85.0511}, {82, 82, 82},      {-82, -82, -82},     {80, 80, 80},
      {-80, -80, -80},   {360, 0, 0},
  };
  for (const auto& r : rows) {
    // One input is checked both ways. Longitude wraps by 360, so -190 becomes 170. Latitude wraps
    // by 180 first and is then clamped to 85.0511 either way: 100 becomes -80, while 89 is only
    // clamped.
    EXPECT_DOUBLE_EQ(mu.checkLongitude(r.in), r.lon) << "lon " << r.in;
    EXPECT_NEAR(mu.checkLatitude(r.in), r.lat, 1e-9) << "lat " << r.in;
  }
}

TEST(MapUtils, NormalisationOfHugeOrNonFiniteValuesTerminates) {
  MapUtils mu;
  // At 1e300 adding or subtracting 360 leaves a double unchanged, so a loop that wraps one turn at
  // a time would never end.
  for (double v : {1e12, -1e12, 1e300, -1e300}) {
    double lon = mu.checkLongitude(v), lat = mu.checkLatitude(v);
    EXPECT_TRUE(lon >= -180 && lon <= 180) << v;
    EXPECT_TRUE(lat >= -85.0511 && lat <= 85.0511) << v;
  }
  EXPECT_EQ(mu.checkLongitude(INFINITY), 0);
  EXPECT_EQ(mu.checkLatitude(NAN), 0);
}

TEST(MapUtils, TileNumberXEdges) {
  MapUtils mu;
  // The eastern edge gives 0.01 less than 2^zoom, so its whole part is still the last column
  // rather than one past it. 181 degrees wraps to -179, which is 1/360 of the way across.
  EXPECT_DOUBLE_EQ(mu.getTileNumberX(0, 180), 0.99);
  EXPECT_NEAR(mu.getTileNumberX(0, 181), 1.0 / 360, 1e-12);
  EXPECT_DOUBLE_EQ(mu.getTileNumberX(1, 0), 1.0);
  EXPECT_DOUBLE_EQ(mu.getTileNumberX(0, -180), 0.0);
  EXPECT_DOUBLE_EQ(mu.getTileNumberX(20, 180), 1048576 - 0.01);
}

TEST(MapUtils, TileNumbersMatchWebMercator) {
  MapUtils mu;
  for (double zoom : {0.0, 4.5, 10.0, 13.5, 17.0, 20.0}) {
    for (double lon = -179.5; lon < 180; lon += 7.25) {
      double want = ref_tile_x(zoom, lon);
      // The tolerance scales with the tile number because a double's absolute error grows with its
      // size; at zoom 20 it reaches about 1e-3 tile.
      EXPECT_NEAR(mu.getTileNumberX(float(zoom), lon), want, 1e-9 * (1 + want)) << zoom << " " << lon;
      EXPECT_NEAR(mu.getLongitudeFromTile(float(zoom), want), lon, 1e-9);
    }
    for (double lat = -85; lat <= 85; lat += 3.4) {
      double want = ref_tile_y(zoom, lat);
      EXPECT_NEAR(mu.getTileNumberY(float(zoom), lat), want, 1e-9 * (1 + want)) << zoom << " " << lat;
      EXPECT_NEAR(mu.getLatitudeFromTile(float(zoom), want), lat, 1e-9) << zoom << " " << lat;
    }
  }
  // Clamped latitudes land on the square's edge.
  EXPECT_NEAR(mu.getTileNumberY(0, 89), ref_tile_y(0, 85.0511), 1e-12);
  // Unlike 89, a latitude of 100 is not clamped: it wraps to -80 and lands in the south.
  EXPECT_NEAR(mu.getTileNumberY(0, 100), ref_tile_y(0, -80), 1e-12);
}

TEST(MapUtils, LatitudeFromTileKeepsItsSignNorthOfTheSquare) {
  MapUtils mu;
  EXPECT_NEAR(mu.getLatitudeFromTile(0, 0), 85.05112877980659, 1e-12);
  EXPECT_NEAR(mu.getLatitudeFromTile(0, 1), -85.05112877980659, 1e-12);
  // North of the northern edge the latitude grows further north.
  EXPECT_NEAR(mu.getLatitudeFromTile(0, -0.1), 87.3587, 1e-4);
  // The inverse goes on beyond the 85.0511 limit that the forward direction applies, so out here
  // the two are not inverses of each other.
  EXPECT_NEAR(mu.getLatitudeFromTile(0, -0.1), ref_lat(0, -0.1), 1e-9);
  EXPECT_NEAR(mu.getLatitudeFromTile(10, -300), ref_lat(10, -300), 1e-9);
  EXPECT_GT(mu.getLatitudeFromTile(0, -0.2), mu.getLatitudeFromTile(0, -0.1));
}

TEST(MapUtils, ScaleToZoomTable) {
  MapUtils mu;
  struct { double s, z; } rows[] = {
      {0, 20}, {0.5, 19.5}, {5, 15}, {5.5, 14.25}, {6, 13.5}, {10, 9.5}, {14.5, 5}, {15, 4.5},
      // Out of range is clamped to the table's ends.
      {-1, 20}, {15.5, 4.5}, {1e9, 4.5}, {-1e9, 20}, {NAN, 20},
  };
  // Between steps the zoom is interpolated linearly: 5.5 lies midway between 15 and 13.5 and gives
  // 14.25. NaN is treated like the low end, step 0.
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(mu.scaleToZoom(r.s), r.z) << "s " << r.s;
}

TEST(MapUtils, ZoomToScaleTable) {
  MapUtils mu;
  struct { double z; int step; double fs; } rows[] = {
      {19.5, 1, 0.5},  {19, 1, 1.0},       {15, 5, 5.0},   {14.25, 6, 5.5},
      {14, 6, 5 + 2.0 / 3}, {13.5, 6, 6.0}, {9.5, 10, 10.0},  {5, 15, 14.5},  {4.5, 15, 15.0},
      // Step 0's zoom and above: step 1, whose data step 0 draws.
      {20, 1, 1.0}, {20.5, 1, 1.0}, {25, 1, 1.0}, {INFINITY, 1, 1.0},
      // Below the table: the least detailed step, never the most detailed
      // data for a view of the whole world.
      {4.4, 15, 15.0}, {0, 15, 15.0}, {-3, 15, 15.0}, {NAN, 15, 15.0},
  };
  for (const auto& r : rows) {
    // The whole step is the fractional one rounded up: zoom 14 is 5 + (15 - 14) / 1.5 = 5.67 and
    // gives step 6. Step 0 is never returned, and NaN goes to step 15, the opposite end from
    // scaleToZoom.
    EXPECT_EQ(mu.zoomToScale(r.z, false), r.step) << "z " << r.z;
    EXPECT_NEAR(mu.zoomToFloatScale(r.z), r.fs, 1e-12) << "z " << r.z;
  }
  for (int k = 1; k < 16; ++k) EXPECT_EQ(mu.zoomToScale(g_scaletable[k]), k);
}

TEST(MapUtils, FloatScaleRoundTrip) {
  MapUtils mu;
  // The last value visited is about 19.97. Zoom 20 itself would break the round trip, since it
  // reads as step 1 and comes back as 19.
  for (double z = 4.5; z <= 20; z += 0.0371) {
    EXPECT_NEAR(mu.scaleToZoom(mu.zoomToFloatScale(z)), z, 1e-9) << z;
  }
  // Multiples of 1/8 are exact in binary, so the loop reaches 15 exactly.
  for (double s = 0.125; s <= 15; s += 0.125) EXPECT_NEAR(mu.zoomToFloatScale(mu.scaleToZoom(s)), s, 1e-9);
  // Step 0's zoom reads back as step 1.
  EXPECT_EQ(mu.zoomToFloatScale(mu.scaleToZoom(0)), 1.0);
}

TEST(MapUtils, IsScalingAndHelpers) {
  MapUtils mu;
  EXPECT_FALSE(mu.isScaling(20));
  EXPECT_FALSE(mu.isScaling(13.5));
  // True only strictly between two table zooms; the table's own values and zooms outside its range
  // give false.
  EXPECT_TRUE(mu.isScaling(19.5));
  EXPECT_TRUE(mu.isScaling(14));
  EXPECT_FALSE(mu.isScaling(4.4));
  EXPECT_FALSE(mu.isScaling(21));
  // Zoom 14 sits at 5.67 steps, between 5 and 6, so step 6 counts as higher and step 5 does not.
  EXPECT_TRUE(mu.isScaleHigher(6, 14.0f));
  EXPECT_FALSE(mu.isScaleHigher(5, 14.0f));
  int tx, ty, px, py;
  mu.pixelXYToTileXY(513, -300, tx, ty);
  EXPECT_EQ(tx, 2);
  // -300 / 256 is cut toward zero and gives -1; rounding down would give -2.
  EXPECT_EQ(ty, -1);
  mu.tileXYToPixelXY(3, 4, px, py);
  EXPECT_EQ(px, 768);
  EXPECT_EQ(py, 1024);
  EXPECT_DOUBLE_EQ(mu.toRadians(180), 3.141592653589793);
  EXPECT_DOUBLE_EQ(mu.getPowZoom(4.5), pow(2, 4.5));
}

}  // namespace
