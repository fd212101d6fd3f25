// Web-Mercator tile mathematics and the scale-step table.
#include "ground/map_utils.h"

#include <math.h>

extern "C" const double g_scaletable[16] = {
    20, 19, 18, 17, 16, 15, 13.5, 12.5, 11.5, 10.5, 9.5, 8.5, 7.5, 6.5, 5.5, 4.5};

namespace {

const double kPi = 3.141592653589793;
const double kLatLimit = 85.0511;
const int kSteps = 16;

// Reduces |x| below a few turns in one step so the wrap loops below stay
// short for any finite input; values already in range are untouched.
double reduce(double x, double period) {
  if (fabs(x) > 64 * period) return fmod(x, period);
  return x;
}

// Index i of the first bracket t[i] > z >= t[i+1], or -1 when none holds.
int bracket(double z) {
  for (int i = 0; i + 1 < kSteps; ++i) {
    if (g_scaletable[i] > z && z >= g_scaletable[i + 1]) return i;
  }
  return -1;
}

}  // namespace

double MapUtils::toRadians(double degrees) const { return degrees / 180 * kPi; }

double MapUtils::checkLongitude(double x) const {
  if (x > -180 && x <= 180) return x;
  if (!isfinite(x)) return 0;
  x = reduce(x, 360);
  while (x < -180 || x > 180) x += (x >= 0) ? -360 : 360;
  return x;
}

double MapUtils::checkLatitude(double x) const {
  if (x > -80 && x <= 80) return x;
  if (!isfinite(x)) return 0;
  x = reduce(x, 180);
  while (x < -90 || x > 90) x += (x >= 0) ? -180 : 180;
  if (x > kLatLimit) return kLatLimit;
  if (x < -kLatLimit) return -kLatLimit;
  return x;
}

double MapUtils::getPowZoom(double zoom) const { return pow(2.0, zoom); }

double MapUtils::getTileNumberX(float zoom, double longitude) const {
  double n = getPowZoom(zoom);
  double x = n * (checkLongitude(longitude) + 180) / 360;
  if (x >= n) x = n - 0.01;
  return x;
}

double MapUtils::getTileNumberY(float zoom, double latitude) const {
  double n = getPowZoom(zoom);
  double r = toRadians(checkLatitude(latitude));
  double l = log(tan(r) + 1 / cos(r));
  return (1 - l / kPi) * 0.5 * n;
}

double MapUtils::getLongitudeFromTile(float zoom, double tile_x) const {
  return tile_x / getPowZoom(zoom) * 360 - 180;
}

double MapUtils::getLatitudeFromTile(float zoom, double tile_y) const {
  // The plain inverse Mercator; its sign is right on both sides of the
  // square's northern edge.
  double n = getPowZoom(zoom);
  return atan(sinh((1 - 2 * tile_y / n) * kPi)) * 180 / kPi;
}

double MapUtils::scaleToZoom(double s) const {
  if (!(s > 0)) s = 0;  // also catches NaN
  if (s >= kSteps - 1) return g_scaletable[kSteps - 1];
  int i = static_cast<int>(floor(s));
  return g_scaletable[i] + (s - i) * (g_scaletable[i + 1] - g_scaletable[i]);
}

// Outside the table: zoom 20 and above is drawn with the data of step 1 (no
// level holds data of its own for step 0); below zoom 4.5 (and NaN) the
// least detailed step 15, so a view of the whole world never asks for the
// most detailed data.
int MapUtils::zoomToScale(double z, bool) const {
  int i = bracket(z);
  if (i >= 0) return i + 1;
  if (z >= g_scaletable[0]) return 1;
  return kSteps - 1;
}

double MapUtils::zoomToFloatScale(double z) const {
  int i = bracket(z);
  if (i >= 0) return i + (g_scaletable[i] - z) / (g_scaletable[i] - g_scaletable[i + 1]);
  if (z >= g_scaletable[0]) return 1.0;
  return kSteps - 1;
}

bool MapUtils::isScaling(double z) const {
  for (int i = 0; i + 1 < kSteps; ++i) {
    if (g_scaletable[i] > z && z > g_scaletable[i + 1]) return true;
  }
  return false;
}

bool MapUtils::isScaleHigher(int step, float zoom) const { return step >= zoomToScale(zoom); }

void MapUtils::pixelXYToTileXY(int px, int py, int& tx, int& ty) const {
  tx = px / 256;
  ty = py / 256;
}

void MapUtils::tileXYToPixelXY(int tx, int ty, int& px, int& py) const {
  px = tx * 256;
  py = ty * 256;
}
