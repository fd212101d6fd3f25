// Web-Mercator tile mathematics and the scale-step table.
//
// MapUtils is stateless: any thread may make one on the stack and use it
// without locking. Units:
//  - zoom: real; the world is 2^zoom tiles wide and high;
//  - tile x counts eastward from longitude -180, tile y southward from the
//    northern edge of the Mercator square; world pixels are tiles x 256;
//  - scale step: 0 (most detailed, zoom 20) to 15 (zoom 4.5); a scale value
//    is a fractional step used while scaling is animated.
#pragma once

#include <worldmap/export.h>
#include <worldmap/scale.h>

#ifdef __cplusplus

class MapUtils {
 public:
  MapUtils() {}

  double toRadians(double degrees) const;
  // Wraps into [-180, 180] (-180 stays -180).
  double checkLongitude(double longitude) const;
  // Folds into [-90, 90], then clamps to +-85.0511.
  double checkLatitude(double latitude) const;
  double getPowZoom(double zoom) const;

  // Tile numbers at a fractional zoom; x stays below 2^zoom.
  double getTileNumberX(float zoom, double longitude) const;
  double getTileNumberY(float zoom, double latitude) const;
  double getLongitudeFromTile(float zoom, double tile_x) const;
  // North of the square (y < 0) the latitude keeps its northern sign.
  double getLatitudeFromTile(float zoom, double tile_y) const;

  // Scale value (clamped to [0, 15]) to zoom, interpolating the table.
  double scaleToZoom(double scale_value) const;
  // Zoom to the scale step whose bracket t[i] > z >= t[i+1] holds (i + 1).
  // A table entry t[k] (k >= 1) gives k, zoom 20 and above gives 1 (step 0
  // draws the data of step 1), a zoom below 4.5 gives 15. The flag is not
  // used.
  int zoomToScale(double zoom, bool unused = false) const;
  // Inverse of scaleToZoom over [4.5, 20); 1.0 from zoom 20 up, 15.0 below
  // zoom 4.5, as zoomToScale.
  double zoomToFloatScale(double zoom) const;
  // True when the zoom lies strictly between two neighbouring entries.
  WM_EXPORT bool isScaling(double zoom) const;
  WM_EXPORT bool isScaleHigher(int step, float zoom) const;

  // Integer division truncating toward zero, and back.
  WM_EXPORT void pixelXYToTileXY(int px, int py, int& tx, int& ty) const;
  WM_EXPORT void tileXYToPixelXY(int tx, int ty, int& px, int& py) const;
};
#endif
