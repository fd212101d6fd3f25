// A view controller over the synthetic city, sized 960 x 960, north up,
// not following the car, without a data provider; and the conversions the
// interaction tests check with.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "engine/tevra_wrapper.h"
#include "engine/view_camera.h"
#include "engine/world.h"
#include "platform/bs/bs_test_control.h"
#include "tests/engine/view/paint_fakes.h"

namespace wm_widget_test {

using Peer = tevraWrapperTestPeer;

constexpr double kUnits = 3600.0 * 2560.0;
constexpr double kCityLon = 116.39, kCityLat = 39.91;

inline GeoLocation_t units(double lon, double lat) {
  GeoLocation_t g = {static_cast<int32_t>(lon * kUnits), static_cast<int32_t>(lat * kUnits)};
  return g;
}

// The map position under screen point (sx, sy); false when it misses.
inline bool geo_under(tevraWrapper& t, double sx, double sy, double* lon, double* lat) {
  bool ok = false;
  Peer::locked(t, [&] {
    glm::dvec2 g;
    if (camera_screen_to_ground(Peer::status(t), Peer::size(t), sx, sy, &g) != 0) return;
    double x = g.x, y = g.y;
    Peer::status(t).obj2model.inverse_transform(&x, &y);
    glm::dvec2 c = camera_calc_geolocation_center(x, y, Peer::status(t).zoom);
    *lon = c.x;
    *lat = c.y;
    ok = true;
  });
  return ok;
}

// Screen position (not truncated) of a map position in degrees.
inline bool screen_of(tevraWrapper& t, double lon, double lat, double* sx, double* sy) {
  bool ok = false;
  Peer::locked(t, [&] {
    const stMapStatus_t& s = Peer::status(t);
    MapUtils mu;
    double x = mu.getTileNumberX(s.zoom, lon) * 256, y = mu.getTileNumberY(s.zoom, lat) * 256;
    s.obj2model.transform(&x, &y);
    glm::dvec2 p;
    if (camera_ground_to_screen(s, Peer::size(t), x, y, &p) != 0) return;
    *sx = p.x;
    *sy = p.y;
    ok = true;
  });
  return ok;
}

class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    wd_paint_set_services(nullptr);
    saved_provider_ = g_map_dataprovider;
    g_map_dataprovider = nullptr;
    bs_test_set_local_time(12, 0);  // day, whatever the machine's clock
    tw_ = new tevraWrapper;
    ASSERT_EQ(tw_->resize(960, 960), 0);
    NaviMapControl_AzimuthEnum north = NaviMapControl_AzimuthNorthUp;
    double step = 4;
    GeoLocation_t c = units(kCityLon, kCityLat);
    tw_->azimuth(north, nullptr);
    tw_->open(&c, &step, &north, nullptr, nullptr);
  }
  void TearDown() override {
    delete tw_;
    tw_ = nullptr;
    g_map_dataprovider = saved_provider_;
    bs_test_set_local_time(-1, 0);
  }

  stMapStatus_t status() {
    stMapStatus_t s;
    Peer::locked(*tw_, [&] { s = Peer::status(*tw_); });
    return s;
  }

  tevraWrapper* tw_ = nullptr;
  CDataProvider* saved_provider_ = nullptr;
};

}  // namespace wm_widget_test
