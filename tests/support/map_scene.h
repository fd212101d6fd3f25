// Test and benchmark fixture: the view controller painting a region store
// through the real data provider on a GLES 1.x pbuffer, with only the map
// geometry layers (ground, faces and lines, subway, roads, traffic) drawn,
// and the labels when asked for.
//
// Call order: MapScene s; s.open(region, w, h) (writes the store into a
// fresh data directory, opens the map database on it, starts a provider
// and a view; the pbuffer's context is current on the calling thread);
// set_view(...); settle() (paints until the provider has delivered and
// triangulated the view's blocks and frames stop changing); paint() and
// read() as often as needed. The destructor stops and removes everything.
// One scene at a time per process (the map database and the provider are
// process-wide).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb_build.h"

class tevraWrapper;
class CDataProvider;
class EglPbuffer;

class MapScene {
 public:
  MapScene() = default;
  ~MapScene();
  MapScene(const MapScene&) = delete;
  MapScene& operator=(const MapScene&) = delete;

  // With labels, the label passes (background texts and road names) are
  // drawn too, with the atlases built as the engine's start-up builds them.
  bool open(const sdb::RegionData& region, int width, int height, std::string* error, bool labels = false);
  // Centre in degrees, scale value (a scale step; fractions zoom between
  // steps), tilt and rotation in degrees.
  void set_view(double lon, double lat, float scale, float tilt, float rotation);
  // Paints until max_ms have passed or `stable` frames in a row are equal.
  // True when they were.
  bool settle(int max_ms = 20000, int stable = 4);
  // One frame, finished (glFinish).
  void paint();
  // One frame as the engine issues it, without waiting for the driver to
  // execute it (the previous frame's work is finished first).
  void paint_unfinished();
  // The frame's RGBA bytes (GL rows, bottom row first).
  std::vector<uint8_t> read() const;
  uint64_t frame_hash() const;
  // The centre of the region's data range, in degrees.
  void region_centre(double* lon, double* lat) const;
  tevraWrapper* view() { return view_; }

 private:
  std::string dir_;
  EglPbuffer* gl_ = nullptr;
  CDataProvider* provider_ = nullptr;
  CDataProvider* saved_provider_ = nullptr;
  tevraWrapper* view_ = nullptr;
  GeoRect_t range_ = {0, 0, 0, 0};
  int width_ = 0, height_ = 0;
  bool labels_ = false;
};

// A dense generated inner city of about 6 x 6 km around (lon, lat): a
// street grid of 60 m blocks with every road class, a diagonal trunk, a
// ring, dashed paths, traffic states on one road in five, buildings on
// every block, parks, a lake, a river, railways and subway lines.
sdb::RegionData dense_city_region(double lon, double lat);
