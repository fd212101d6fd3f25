// Render cases: the case file, and the comparison of a drawn frame with the
// expected image.
//
// A case file holds "key = value" lines; '#' starts a comment. Keys (all
// optional; README.md beside the cases lists them with their defaults):
//   region    synth | osm FILE      the map data the case draws
//   centre    LON LAT               degrees (default: the region's centre)
//   step      S                     scale value, 0 <= S <= 15 (default 4; 0 with driver host)
//   azimuth   DEG                   rotation as the host gives it (default 0)
//   tilt      DEG                   (default 0)
//   mode      heading | north | 3d  the azimuth mode, switched to after
//                                   the view is set, with the tilt above
//                                   when given (default: none)
//   time      day | night           (default day)
//   switches  NAME=on|off ...       tmc, charge, special_link, erase_route
//   size      W H                   pixels (default 256 256)
//   widget    minor | window        the path the frame is drawn on
//   driver    direct | host         how the view is set: on the view
//                                   controller, or through the exported
//                                   widget functions as a host sets it
//   threshold T                     per-channel difference, 0..1
//   allowed   F                     fraction of pixels that may differ
//   timeout   SECONDS               bound of the wait for a settled frame
//   car       LON LAT [HEADING [REACHED]]  the car's position, heading
//                                   (degrees) and the point of the first
//                                   route it has reached (default: none)
//   follow    on | off              the view follows the car (default off)
//   guide     LON LAT               the guide line's far end (option on)
//   tour      LON LAT               one tour point on the road nearest there
//   route     LON LAT LON LAT ...   a course through these points (up to 5
//                                   route lines, one course each)
//   traffic   S ...                 traffic state (0..3) of each segment of
//                                   the route above
//   pattern   N                     colour pattern (0..4) of the route above
//   pois      on | off              the user's POI display setting
//   search    LON LAT TYPE [POI]    the search point: its kind 0..11 and,
//                                   for kind 4, its POI type
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/png_image.h"

namespace render_test {

enum class Widget { kMinor, kWindow };

// A course of the case: its points in degrees, the traffic state of each
// segment (empty: none) and its colour pattern.
struct RouteSpec {
  std::vector<std::pair<double, double>> points;
  std::vector<int> traffic;
  int pattern = 0;
};
enum { kMaxRoutes = 5 };
enum class Driver { kDirect, kHost };

struct RenderCase {
  std::string region = "synth";  // "synth" or "osm"
  std::string osm_file;          // absolute, for region osm
  bool has_centre = false;
  double lon = 0, lat = 0;
  double step = 4;
  double azimuth = 0;
  double tilt = 0;
  bool has_tilt = false;
  int mode = -1;  // NaviMapControl_AzimuthEnum; -1 none
  bool night = false;
  std::map<std::string, bool> switches;
  int width = 256, height = 256;
  Widget widget = Widget::kMinor;
  Driver driver = Driver::kDirect;
  double threshold = 0.1285;
  double allowed = 0.00015;
  int timeout_s = 60;
  bool has_car = false;
  double car_lon = 0, car_lat = 0;
  double car_heading = 0;
  int car_reached = -1;  // point of routes[0] the car has reached; -1 none
  std::vector<RouteSpec> routes;
  int pois = -1;  // -1: the store's setting, 0 off, 1 on
  bool has_search = false;
  double search_lon = 0, search_lat = 0;
  int search_type = 0;
  int search_poi_type = 0;
  bool follow = false;
  bool has_guide = false;
  double guide_lon = 0, guide_lat = 0;
  bool has_tour = false;
  double tour_lon = 0, tour_lat = 0;
};

// Parses the text of a case file; relative file names are taken from
// case_dir. False with "line N: reason" in *error.
bool parse_case(const std::string& text, const std::string& case_dir, RenderCase* out, std::string* error);
bool load_case(const std::string& path, const std::string& case_dir, RenderCase* out, std::string* error);

struct CompareResult {
  bool same_size = false;
  long differing = 0;      // pixels with a channel beyond the threshold
  long total = 0;
  int max_channel_diff = 0;  // 0..255
  bool pass = false;
};

// Per pixel: a pixel differs when one of its channels differs by more than
// threshold x 255. The images match when they have one size and at most
// allowed x total pixels differ. With diff, a picture of the differences:
// differing pixels red, the rest the expected image faded.
CompareResult compare_images(const RgbImage& expected, const RgbImage& actual, double threshold,
                             double allowed, RgbImage* diff);

}  // namespace render_test
