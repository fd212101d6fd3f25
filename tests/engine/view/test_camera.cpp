// Camera maths: quads, rectangle and the screen <-> ground conversions.
#include <gtest/gtest.h>
#include <math.h>

#include <glm/ext/matrix_transform.hpp>

#include "tests/engine/view/camera_fixture.h"

namespace {

::testing::AssertionResult near2(glm::dvec2 got, double x, double y, double tol) {
  // The tolerance applies to each axis separately and its limit counts as a pass. A NaN coordinate
  // makes the comparison false, so it ends in the failure branch and is printed.
  if (fabs(got.x - x) <= tol && fabs(got.y - y) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ") vs (" << x << ", " << y << ")";
}

// Eye-space depth of a model point.
double eye_z(const stMapStatus_t& s, glm::dvec2 p) { return (s.view * glm::dvec4(p, 0, 1)).z; }

// The z part of (b - a) x (c - a). Its sign tells which way the path a, b, c turns, and it is 0
// when the three points lie on one line; the convexity check compares these signs.
double cross(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// With no tilt the eye is 700 units above the map and one model unit covers one pixel, so half of
// 960 gives corners at 480. The corners run top left, bottom left, bottom right, top right
// (negative y is the upper, far side), and the fifth entry closes the ring.
TEST(Camera, FlatQuadIsTheViewport) {
  TestCamera c = make_camera(960, 960, 0, 0);
  ViewQuads q;
  ASSERT_EQ(camera_calc_quads(c.s, c.v, &q), 0);
  const double g[5][2] = {{-480, -480}, {-480, 480}, {480, 480}, {480, -480}, {-480, -480}};
  for (int i = 0; i < 5; ++i) {
    // 400/700 is taken in single precision: the frustum is 2e-5 px wider.
    EXPECT_TRUE(near2(q.ground_quad[i], g[i][0], g[i][1], 1e-4)) << i;
    // The wide quad reaches 100 pixels past each side of the view: 480 + 100 = 580, hence the
    // factor 580 / 480.
    EXPECT_TRUE(near2(q.wide_quad[i], g[i][0] * 580 / 480, g[i][1] * 580 / 480, 1e-4)) << i;
  }
}

// For a row s pixels from the centre, y = 700 s / (700 cos t - s sin t) when s is measured upward.
// At s = 480 and 35 degrees that is 336000 / 298.09 = 1127.18 to the far side, at a depth of 700 +
// 1127.18 * 0.5736 = 1346.5. The half width there is 480 * 1346.5 / 700 = 923.33. The bottom row
// has 848.72 as its divisor, which gives 395.89 and 324.29.
TEST(Camera, TiltedQuadCorners) {
  TestCamera c = make_camera(960, 960, 35, 0);
  ViewQuads q;
  ASSERT_EQ(camera_calc_quads(c.s, c.v, &q), 0);
  EXPECT_TRUE(near2(q.ground_quad[0], -923.33, -1127.18, 0.01));
  EXPECT_TRUE(near2(q.ground_quad[1], -324.29, 395.89, 0.01));
  EXPECT_TRUE(near2(q.ground_quad[2], 324.29, 395.89, 0.01));
  EXPECT_TRUE(near2(q.ground_quad[3], 923.33, -1127.18, 0.01));
}

TEST(Camera, ProjectionMirrorAndViewportOrigin) {
  TestCamera c = make_camera(960, 960, 0, 0);
  // 2 * 400 / (960 * 400 / 700) is 1.458333; the digits after that come from the single-precision
  // quotient. The y entry has the opposite sign because the frustum's bottom and top are swapped.
  EXPECT_NEAR(c.s.proj[0][0], 1.458333268, 1e-8);
  EXPECT_NEAR(c.s.proj[1][1], -1.458333268, 1e-8);
  // With near 400 and far 1350 this is -(1350 + 400) / (1350 - 400), and the entry below is -2 *
  // 1350 * 400 / 950.
  EXPECT_DOUBLE_EQ(c.s.proj[2][2], -1.8421052631578947);
  EXPECT_DOUBLE_EQ(c.s.proj[3][2], -1136.842105263158);
  EXPECT_DOUBLE_EQ(c.s.proj[2][3], -1);
  EXPECT_DOUBLE_EQ(kCameraFrustumScale, 0.5714285969734192);
  struct { int w, h; float tilt, angle; double ox, oy; } rows[] = {
      {960, 960, 0, 0, 0, 0}, {800, 480, 35, 20, 120, -40}, {961, 7, 50, -90, -3.5, 2}};
  for (const auto& r : rows) {
    TestCamera t = make_camera(r.w, r.h, r.tilt, r.angle, r.ox, r.oy);
    // The model origin is sent through both matrices and then from the -1..1 range to window
    // pixels, so the stored origin is checked against the matrices as well as against its formula.
    glm::dvec4 clip = t.s.proj * t.s.view * glm::dvec4(0, 0, 0, 1);
    double wx = (clip.x / clip.w * 0.5 + 0.5) * r.w;
    double wy = (clip.y / clip.w * 0.5 + 0.5) * r.h;
    EXPECT_NEAR(t.s.viewport_origin_x, wx, 1e-6);
    EXPECT_NEAR(t.s.viewport_origin_y, wy, 1e-6);
    // r.w / 2 is an integer division, so an odd size loses its half pixel before the offset is
    // added: 961 / 2 - 3.5 = 476.5. Working in doubles here would expect 477.
    EXPECT_DOUBLE_EQ(t.s.viewport_origin_x, r.w / 2 + r.ox);
    // The stored y counts from the bottom of the window while the offset moves the centre down the
    // screen, hence the subtraction. For the 480 px row it is 480 - (240 - 40) = 280.
    EXPECT_DOUBLE_EQ(t.s.viewport_origin_y, r.h - (r.h / 2 + r.oy));
  }
}

// Above ~35 degrees the top of a 960 px view lies beyond the far plane and
// above 55.56 degrees its ray points away from the map; above ~47.6 degrees
// the bottom rows show the map nearer than 400, and the near plane moves in
// front of it. The quads are cut at the far plane, stay convex and never
// flip.
TEST(Camera, QuadsStayWithinTheFarPlaneAtEveryTilt) {
  for (float tilt = -85; tilt <= 85; tilt += 2.5f) {
    for (float angle : {0.0f, 33.0f, -120.0f}) {
      TestCamera c = make_camera(960, 960, tilt, angle, 40, -60);
      ViewQuads q;
      ASSERT_EQ(camera_calc_quads(c.s, c.v, &q), 0) << tilt;
      for (const glm::dvec2* quad : {q.ground_quad, q.wide_quad}) {
        // The first corner sets the turning direction and the others have to share it. If the
        // first cross product is 0, sign stays 0 and the strict comparison fails, so a collapsed
        // corner does not pass.
        double sign = 0;
        for (int i = 0; i < 4; ++i) {
          double z = eye_z(c.s, quad[i]);
          // Eye-space z is negative in front of the camera, so the far plane is the lower bound
          // and the near plane the upper one. The small slack is for corners that were cut exactly
          // on a plane.
          EXPECT_GE(z, -1350 - 1e-6) << "tilt " << tilt << " corner " << i;
          EXPECT_LE(z, -camera_near_plane(c.s, c.v) + 1e-6) << "tilt " << tilt << " corner " << i;
          // At i = 3 the points are 3, 4 and 1. Entry 4 repeats entry 0, so the modulo has to step
          // over it to reach the next distinct corner.
          double cr = cross(quad[i], quad[i + 1], quad[(i + 2) % 4]);
          if (sign == 0) sign = cr;
          EXPECT_GT(cr * sign, 0) << "tilt " << tilt << " corner " << i;
        }
        EXPECT_EQ(quad[4], quad[0]);
      }
      // Without offsets nothing is cut up to 35 degrees either way.
      TestCamera centred = make_camera(960, 960, tilt, angle);
      double lo, hi, wlo, whi;
      camera_ground_rows(centred.s, centred.v, &lo, &hi, &wlo, &whi);
      // 35 degrees is close to the limit for this view height: the top row then lies at a depth of
      // about 1346.5, just short of the far plane at 1350.
      if (fabs(tilt) <= 35) {
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 960);
      }
    }
  }
}

TEST(Camera, RowsAreCutWhereTheMapMeetsTheFarPlane) {
  TestCamera c = make_camera(960, 960, 60, 10);
  double lo, hi, wlo, whi;
  // Rows count upward from the bottom of the view. At 60 degrees the map reaches depth 1350 at 650
  // / sin 60 = 750.6 units from the centre, which is drawn 750.6 * 0.5 * 700 / 1350 = 194.6 pixels
  // above it, so hi is about 674.6. The angle turns the map under the view and leaves this row
  // alone.
  camera_ground_rows(c.s, c.v, &lo, &hi, &wlo, &whi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(wlo, -100);
  EXPECT_LT(hi, 960);
  // The extra 100 rows add nothing at the top, because the far plane already ends the map inside
  // the view.
  EXPECT_EQ(whi, hi);
  glm::dvec2 g;
  // The conversion takes y from the top of the screen, so a row counted from the bottom is passed
  // as height minus row.
  ASSERT_EQ(camera_screen_to_ground(c.s, c.v, 480, 960 - hi, &g), 0);
  EXPECT_NEAR(eye_z(c.s, g), -1350, 1e-6);
  // Rows beyond the far line show nothing of the map.
  EXPECT_EQ(camera_screen_to_ground(c.s, c.v, 480, 960 - hi - 2, &g), -1);
}

// Regression: at 50 degrees the map ended about 35 rows above the bottom of
// a 960 px view, cut by a near plane fixed at 400. The near plane now lies in
// front of the map under the bottom row (and the widened rows below it) at
// every tilt and offset, and stays 400 for flat and gently tilted views.
TEST(Camera, GroundReachesTheBottomRowAtEveryTilt) {
  // An offset of -60 raises the view centre and leaves 540 rows below it instead of 480, which
  // brings the nearest visible ground closer to the eye. An offset of 200 in a 480 px view leaves
  // only 40.
  struct { int w, h; double ox, oy; } views[] = {{960, 960, 0, 0}, {480, 960, 0, 0}, {960, 960, 40, -60},
                                                 {800, 480, 0, 200}};
  for (const auto& v : views) {
    for (float tilt = 0; tilt <= 88; tilt += 2) {
      TestCamera c = make_camera(v.w, v.h, tilt, 30, v.ox, v.oy);
      double n = camera_near_plane(c.s, c.v);
      EXPECT_LE(n, 400);
      EXPECT_GE(n, 1);
      // Up to 30 degrees even the widened bottom row stays beyond 400. In the worst view here it
      // is 640 px below the centre, where y = 448000 / (606.2 + 320) = 483.7 and the depth is 700
      // - 241.8 = 458.
      if (tilt <= 30) {
        EXPECT_EQ(n, 400) << tilt;
      }
      double lo, hi, wlo, whi;
      camera_ground_rows(c.s, c.v, &lo, &hi, &wlo, &whi);
      EXPECT_EQ(lo, 0) << "tilt " << tilt << " view " << v.w << "x" << v.h;
      EXPECT_EQ(wlo, -100) << "tilt " << tilt;
      // Row -100 is the lowest widened row. It becomes screen y = height + 100, below the visible
      // window, and still has to meet the map behind the near plane.
      for (double row : {0.0, -100.0}) {
        glm::dvec2 g;
        ASSERT_EQ(camera_screen_to_ground(c.s, c.v, v.w / 2, v.h - row, &g), 0) << tilt;
        EXPECT_LT(eye_z(c.s, g), -n) << "tilt " << tilt << " row " << row;
      }
    }
  }
  TestCamera flat = make_camera(960, 960, 0, 0);
  EXPECT_DOUBLE_EQ(flat.s.proj[2][2], -1.8421052631578947);
  EXPECT_DOUBLE_EQ(flat.s.proj[3][2], -1136.842105263158);
}

TEST(Camera, ScreenGroundRoundTrips) {
  // Each sampled pixel must hit the map for the asserts to hold. The centre sits at y = 410, so
  // the top row is 410 px above it and stays inside the far plane at 35 degrees; a much steeper
  // tilt would make the top samples return -1.
  for (float tilt : {0.0f, 35.0f}) {
    for (float angle : {0.0f, 30.0f, -135.0f}) {
      TestCamera c = make_camera(960, 720, tilt, angle, 100, 50);
      for (int sx = 0; sx <= 960; sx += 96) {
        for (int sy = 0; sy <= 720; sy += 72) {
          glm::dvec2 g, back;
          ASSERT_EQ(camera_screen_to_ground(c.s, c.v, sx, sy, &g), 0) << sx << "," << sy;
          ASSERT_EQ(camera_ground_to_screen(c.s, c.v, g.x, g.y, &back), 0);
          EXPECT_TRUE(near2(back, sx, sy, 1e-6)) << "tilt " << tilt << " angle " << angle;
        }
      }
      // The view centre sits at its screen position.
      glm::dvec2 centre;
      ASSERT_EQ(camera_ground_to_screen(c.s, c.v, 0, 0, &centre), 0);
      EXPECT_TRUE(near2(centre, 480 + 100, 360 + 50, 1e-9));
    }
  }
}

TEST(Camera, VisibleRectangleContainsEveryShownGroundPoint) {
  struct { float tilt, angle, zoom; double lon, lat; } rows[] = {
      {0, 0, 16, 116.4, 39.9},    {0, 47, 16, 116.4, 39.9},   {35, 0, 13.5, -73.9, 40.7},
      {35, 200, 20, 151.2, -33.8}, {50, -30, 9.5, 2.35, 48.85}, {70, 15, 4.5, -0.1, 51.5},
      {-40, 90, 17, -58.4, -34.6},
  };
  MapUtils mu;
  for (const auto& r : rows) {
    TestCamera c = make_camera(960, 640, r.tilt, r.angle, -30, 20, r.zoom, r.lon, r.lat);
    // The rectangle is in integer units of 1/2560 arc second, 9216000 to the degree. The samples
    // below are converted to the same units and get one unit of slack for the rounding to
    // integers.
    GeoRect_t rect = camera_calc_geo_rect(c.s, c.v);
    ASSERT_LT(rect.min_lon, rect.max_lon);
    ASSERT_LT(rect.min_lat, rect.max_lat);
    int shown = 0;
    for (int sx = 0; sx <= 960; sx += 40) {
      for (int sy = 0; sy <= 640; sy += 16) {
        glm::dvec2 g;
        if (camera_screen_to_ground(c.s, c.v, sx, sy, &g) != 0) continue;  // beyond the far plane
        ++shown;
        // Ground points are pixel offsets from the view centre. Adding the centre's world pixel
        // and dividing by 256 gives the tile number that the inverse projection expects.
        double lon = mu.getLongitudeFromTile(r.zoom, (g.x + c.s.tile_center_x) / 256);
        double lat = mu.getLatitudeFromTile(r.zoom, (g.y + c.s.tile_center_y) / 256);
        double ulon = lon * 3600 * 2560, ulat = lat * 3600 * 2560;
        EXPECT_GE(ulon, rect.min_lon - 1.0) << "tilt " << r.tilt << " " << sx << "," << sy;
        EXPECT_LE(ulon, rect.max_lon + 1.0) << "tilt " << r.tilt << " " << sx << "," << sy;
        EXPECT_GE(ulat, rect.min_lat - 1.0) << "tilt " << r.tilt << " " << sx << "," << sy;
        EXPECT_LE(ulat, rect.max_lat + 1.0) << "tilt " << r.tilt << " " << sx << "," << sy;
      }
    }
    // The grid has 25 * 41 = 1025 samples and those without ground are skipped. This floor keeps
    // the test from passing when almost nothing was compared.
    EXPECT_GT(shown, 100) << r.tilt;
  }
}

TEST(Camera, FailedUnprojectionKeepsQuadsAndZeroesRectangle) {
  TestCamera c = make_camera(960, 960, 0, 0);
  c.s.viewport = glm::dvec4(0.0);  // viewport never configured
  ViewQuads q;
  // Marker values: a failed calculation must leave the caller's quads as they were, so that these
  // come back unchanged. The rectangle behaves differently and is returned as zeros.
  q.ground_quad[2] = glm::dvec2(7, 8);
  q.wide_quad[1] = glm::dvec2(9, 10);
  EXPECT_EQ(camera_calc_quads(c.s, c.v, &q), -1);
  EXPECT_EQ(q.ground_quad[2], glm::dvec2(7, 8));
  EXPECT_EQ(q.wide_quad[1], glm::dvec2(9, 10));
  GeoRect_t r = camera_calc_geo_rect(c.s, c.v);
  // The OR of the four fields is 0 only if each of them is 0.
  EXPECT_EQ(r.min_lon | r.min_lat | r.max_lon | r.max_lat, 0);
}

TEST(Camera, UnprojectReportsARayParallelToTheMap) {
  // Model space that swaps y and z: every window ray runs along model y.
  glm::dmat4 model(1.0);
  // With the two columns swapped, moving along the window ray changes model y and leaves model z
  // constant, so the ray never crosses the plane z = 0. The call reports -1 and overwrites the 5.0
  // in out with zeros.
  model[1] = glm::dvec4(0, 0, 1, 0);
  model[2] = glm::dvec4(0, 1, 0, 0);
  glm::dvec3 out(5.0);
  EXPECT_EQ(glm::unproject(glm::dvec3(10, 10, 0), model, glm::dmat4(1.0), glm::dvec4(0, 0, 100, 100), out), -1);
  EXPECT_EQ(out, glm::dvec3(0.0));
  TestCamera c = make_camera(960, 960, 0, 0);
  // An ordinary camera for contrast: the ray through the window centre meets the map at the model
  // origin, so out is the point on the plane z = 0.
  EXPECT_EQ(glm::unproject(glm::dvec3(480, 480, 0), c.s.view, c.s.proj, c.s.viewport, out), 0);
  EXPECT_NEAR(out.x, 0, 1e-9);
  EXPECT_NEAR(out.y, 0, 1e-9);
  EXPECT_NEAR(out.z, 0, 1e-9);
}

TEST(Camera, GeolocationToScreenKeepsWholePixelsAtZoom20) {
  MapUtils mu;
  for (float tilt : {0.0f, 35.0f}) {
    TestCamera c = make_camera(960, 960, tilt, 0, 0, 0, 20, 121.47, 31.23);
    // At zoom 20 a degree of longitude spans 2^28 / 360 = 745654 pixels, so one unit is about 0.08
    // pixel. Truncating to units therefore uses little of the one-pixel tolerance.
    GeoLocation_t centre = {camera_degrees_to_units(c.s.center_lon), camera_degrees_to_units(c.s.center_lat)};
    Location_t p = {0, 0};
    ASSERT_EQ(camera_geolocation_to_screen(c.s, c.v, centre, &p), 0);
    EXPECT_NEAR(p.x, 480, 1);
    EXPECT_NEAR(p.y, 480, 1);
    // A point 7.5 px east and 5.5 px south of the centre (the world pixels
    // are near 2^28, where single precision steps by 16).
    double lon = mu.getLongitudeFromTile(20, (c.s.tile_center_x + 7.5) / 256);
    double lat = mu.getLatitudeFromTile(20, (c.s.tile_center_y + 5.5) / 256);
    GeoLocation_t g = {camera_degrees_to_units(lon), camera_degrees_to_units(lat)};
    ASSERT_EQ(camera_geolocation_to_screen(c.s, c.v, g, &p), 0);
    glm::dvec2 want;
    ASSERT_EQ(camera_ground_to_screen(c.s, c.v, 7.5, 5.5, &want), 0);
    EXPECT_NEAR(p.x, want.x, 1.0);
    EXPECT_NEAR(p.y, want.y, 1.0);
  }
}

TEST(Camera, GeolocationBeyondTheFarPlaneIsRejected) {
  MapUtils mu;
  TestCamera c = make_camera(960, 960, 60, 0);
  // At 60 degrees, 3000 pixels north lies at a depth of 700 + 3000 * 0.866 = 3298, well past 1350.
  // The values preset in p must survive the rejection.
  double lat = mu.getLatitudeFromTile(16, (c.s.tile_center_y - 3000) / 256);  // far north
  GeoLocation_t g = {camera_degrees_to_units(c.s.center_lon), camera_degrees_to_units(lat)};
  Location_t p = {123, 456};
  EXPECT_EQ(camera_geolocation_to_screen(c.s, c.v, g, &p), -1);
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 456);
}

TEST(Camera, CentreConversionsTruncate) {
  MapUtils mu;
  glm::dvec2 t = camera_calc_tile_center(116.4, 39.9, 16);
  EXPECT_EQ(t.x, trunc(mu.getTileNumberX(16, 116.4) * 256));
  EXPECT_EQ(t.y, trunc(mu.getTileNumberY(16, 39.9) * 256));
  glm::dvec2 g = camera_calc_geolocation_center(t.x, t.y, 16);
  // Dropping the fraction of a pixel costs up to 2.1e-5 degrees of longitude at zoom 16. This
  // longitude loses only 0.17 pixel, about 4e-6 degrees, so it meets the 1e-5 tolerance; another
  // centre might need a wider one.
  EXPECT_NEAR(g.x, 116.4, 1e-5);
  EXPECT_NEAR(g.y, 39.9, 1e-5);
  EXPECT_EQ(camera_degrees_to_units(1.0), 9216000);
  // The product is about -9216000.9 and is cut toward zero; rounding down would give -9216001.
  // Values too large for 32 bits stop at the integer limit, and NaN becomes 0.
  EXPECT_EQ(camera_degrees_to_units(-1.0000001), -9216000);
  EXPECT_EQ(camera_degrees_to_units(1e9), INT32_MAX);
  EXPECT_EQ(camera_degrees_to_units(NAN), 0);
}

}  // namespace
