/*
 * Turns the text of a render case into a RenderCase, and judges a drawn frame against the expected
 * one. load_case reads the file and hands its text to parse_case, which cuts each line into key
 * and value for apply. apply checks the value and stores it in the case being built; its error
 * text travels back up, gaining the line number and then the path. Lines take effect in file
 * order, which matters for traffic and pattern, as they change the latest route. compare_images
 * shares no state with the parser.
 */
#include "tests/render-cases/runner/render_case.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace render_test {
namespace {

// Carriage returns count as blanks, so a file with CRLF line ends parses the same. Text of blanks
// alone gives an empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// The whole word must be a finite number within lo..hi, both ends included: "12x" stops strtod
// early and leaves *end non-zero, and an overflow sets errno, which is why errno is cleared first.
// *out is written on success only.
bool number(const std::string& s, double lo, double hi, double* out) {
  errno = 0;
  char* end = nullptr;
  double v = strtod(s.c_str(), &end);
  if (s.empty() || *end || errno || !isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// apply_view and apply_view_host in main.cpp test for these same names, so a name added here has
// no effect until both handle it.
const char* const kSwitches[] = {"tmc", "charge", "special_link", "erase_route"};

// One key; an empty result is success.
std::string apply(const std::string& key, const std::string& value, const std::string& case_dir, RenderCase* c) {
  std::vector<std::string> w = words(value);
  auto one = [&](double lo, double hi, double* out) -> std::string {
    if (w.size() != 1 || !number(w[0], lo, hi, out)) return key + " wants one number in " + std::to_string(lo) + ".." + std::to_string(hi);
    return "";
  };
  if (key == "region") {
    if (w.size() == 1 && w[0] == "synth") {
      c->region = "synth";
      return "";
    }
    if (w.size() == 2 && w[0] == "osm") {
      c->region = "osm";
      // A relative map path is taken from the case directory, not from the working directory.
      // w[1][0] exists because words() never yields an empty word.
      c->osm_file = w[1][0] == '/' ? w[1] : case_dir + "/" + w[1];
      return "";
    }
    return "region is \"synth\" or \"osm FILE\"";
  }
  // A bad latitude can leave the longitude already stored. That does no harm, since parse_case
  // drops the whole case on an error; the flag is set once both numbers have passed.
  auto position = [&](bool* has, double* lon, double* lat) -> std::string {
    if (w.size() != 2 || !number(w[0], -180, 180, lon) || !number(w[1], -85, 85, lat))
      return key + " wants LON LAT in degrees";
    *has = true;
    return "";
  };
  if (key == "centre") return position(&c->has_centre, &c->lon, &c->lat);
  if (key == "car") {
    if (w.size() < 2 || w.size() > 4 || !number(w[0], -180, 180, &c->car_lon) ||
        !number(w[1], -85, 85, &c->car_lat))
      return "car wants LON LAT [HEADING [REACHED]]";
    // -1 stands for "no reached point given": main writes the course cursor only for a value of 0
    // or more.
    double heading = 0, reached = -1;
    if (w.size() >= 3 && !number(w[2], -360, 360, &heading)) return "car's heading is in -360..360 degrees";
    if (w.size() == 4 && (!number(w[3], 0, 65534, &reached) || reached != floor(reached)))
      return "car's reached point is a point index of the first route";
    c->has_car = true;
    c->car_heading = heading;
    c->car_reached = static_cast<int>(reached);
    return "";
  }
  if (key == "route") {
    // set_courses in main.cpp fills a fixed array of kMaxRoutes entries, so this limit also keeps
    // it within bounds.
    if (c->routes.size() >= kMaxRoutes) return "at most " + std::to_string(kMaxRoutes) + " routes";
    RouteSpec r;
    // Words come in pairs, so 4 words are the shortest route of 2 points. The upper limit matters
    // to set_courses, which puts the point index in the low 12 bits of a traffic id: the last
    // index, 4095, is 0xFFF and just fits.
    if (w.size() < 4 || w.size() % 2 != 0 || w.size() > 2 * 4096)
      return "route wants LON LAT LON LAT ... (2 to 4096 points)";
    for (size_t i = 0; i < w.size(); i += 2) {
      double lon = 0, lat = 0;
      if (!number(w[i], -180, 180, &lon) || !number(w[i + 1], -85, 85, &lat)) return "route wants points in degrees";
      r.points.push_back({lon, lat});
    }
    c->routes.push_back(r);
    return "";
  }
  if (key == "traffic" || key == "pattern") {
    if (c->routes.empty()) return key + " belongs to the route line above it";
    RouteSpec& r = c->routes.back();
    if (key == "pattern") {
      double p = 0;
      if (w.size() != 1 || !number(w[0], 0, 4, &p) || p != floor(p)) return "pattern wants one of 0..4";
      r.pattern = static_cast<int>(p);
      return "";
    }
    // A route of N points has N - 1 segments: 3 points want 2 states. The route line must
    // therefore be complete before its traffic line.
    if (w.size() + 1 != r.points.size()) return "traffic wants one state per segment of the route above";
    r.traffic.clear();
    for (const std::string& x : w) {
      double v = 0;
      if (!number(x, 0, 3, &v) || v != floor(v)) return "traffic states are 0..3";
      r.traffic.push_back(static_cast<int>(v));
    }
    return "";
  }
  if (key == "pois") {
    if (w.size() == 1 && (w[0] == "on" || w[0] == "off")) {
      c->pois = w[0] == "on" ? 1 : 0;
      return "";
    }
    return "pois is on or off";
  }
  if (key == "search") {
    double type = 0, poi = 0;
    if (w.size() < 3 || w.size() > 4 || !number(w[0], -180, 180, &c->search_lon) ||
        !number(w[1], -85, 85, &c->search_lat) || !number(w[2], 0, 11, &type) || type != floor(type) ||
        (w.size() == 4 && (!number(w[3], 0, 65535, &poi) || poi != floor(poi))))
      return "search wants LON LAT TYPE [POI_TYPE] (type 0..11, POI type 0..65535)";
    c->has_search = true;
    c->search_type = static_cast<int>(type);
    c->search_poi_type = static_cast<int>(poi);
    return "";
  }
  if (key == "guide") return position(&c->has_guide, &c->guide_lon, &c->guide_lat);
  if (key == "tour") return position(&c->has_tour, &c->tour_lon, &c->tour_lat);
  if (key == "follow") {
    if (w.size() == 1 && (w[0] == "on" || w[0] == "off")) {
      c->follow = w[0] == "on";
      return "";
    }
    return "follow is on or off";
  }
  if (key == "step") return one(0, 15, &c->step);
  if (key == "azimuth") return one(-360, 360, &c->azimuth);
  if (key == "tilt") {
    // Records that a tilt was given at all, so that an explicit 0 differs from no tilt line: main
    // passes the tilt along with a mode only when this is set.
    c->has_tilt = true;
    return one(0, 89, &c->tilt);
  }
  if (key == "mode") {
    const char* names[] = {"heading", "north", "3d"};  // the azimuth modes 0, 1, 2
    for (int m = 0; m < 3; ++m)
      if (w.size() == 1 && w[0] == names[m]) {
        // The index itself is stored and later cast to NaviMapControl_AzimuthEnum, so the order of
        // names must follow that enum.
        c->mode = m;
        return "";
      }
    return "mode is heading, north or 3d";
  }
  if (key == "time") {
    if (w.size() == 1 && (w[0] == "day" || w[0] == "night")) {
      c->night = w[0] == "night";
      return "";
    }
    return "time is day or night";
  }
  if (key == "switches") {
    for (const std::string& s : w) {
      // Each word must hold its own '=' without blanks: "tmc = on" arrives as three words, and
      // "tmc" alone gets an empty value and is refused. Switches not named stay out of the map,
      // and the view code leaves them alone.
      size_t eq = s.find('=');
      std::string name = s.substr(0, eq), v = eq == std::string::npos ? "" : s.substr(eq + 1);
      bool known = false;
      for (const char* k : kSwitches) known = known || name == k;
      if (!known || (v != "on" && v != "off")) return "switch \"" + s + "\": NAME=on|off with NAME tmc, charge, special_link or erase_route";
      c->switches[name] = v == "on";
    }
    return "";
  }
  if (key == "size") {
    double wd = 0, ht = 0;
    if (w.size() != 2 || !number(w[0], 16, 2048, &wd) || !number(w[1], 16, 2048, &ht) || wd != floor(wd) ||
        ht != floor(ht))
      return "size wants W H, whole pixels 16..2048";
    c->width = static_cast<int>(wd);
    c->height = static_cast<int>(ht);
    return "";
  }
  if (key == "widget") {
    if (w.size() == 1 && w[0] == "minor") {
      c->widget = Widget::kMinor;
      return "";
    }
    if (w.size() == 1 && w[0] == "window") {
      c->widget = Widget::kWindow;
      return "";
    }
    return "widget is minor or window";
  }
  if (key == "driver") {
    if (w.size() == 1 && (w[0] == "direct" || w[0] == "host")) {
      c->driver = w[0] == "host" ? Driver::kHost : Driver::kDirect;
      return "";
    }
    return "driver is direct or host";
  }
  if (key == "threshold") return one(0, 1, &c->threshold);
  if (key == "allowed") return one(0, 1, &c->allowed);
  if (key == "timeout") {
    double t = 0;
    std::string e = one(1, 600, &t);
    // A fraction is cut off, so 1.9 becomes 1 second; the lower bound of 1 keeps the result above
    // zero.
    c->timeout_s = static_cast<int>(t);
    return e;
  }
  return "unknown key \"" + key + "\"";
}

}  // namespace

// Builds the case in a local copy and assigns *out at the very end, so a failed parse leaves the
// caller's case untouched. Checks that involve two keys wait until all lines are read, because the
// keys may come in either order.
bool parse_case(const std::string& text, const std::string& case_dir, RenderCase* out, std::string* error) {
  RenderCase c;
  std::istringstream in(text);
  std::string line;
  int n = 0, step_line = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the file.
    ++n;
    // A '#' starts a comment wherever it stands, even inside a value, so a map file's path cannot
    // contain one.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    // The first '=' splits the line, so "switches = tmc=on" gives the key "switches" and the value
    // "tmc=on".
    size_t eq = line.find('=');
    std::string e = eq == std::string::npos ? "expected \"key = value\""
                                            : apply(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), case_dir, &c);
    if (!e.empty()) {
      *error = "line " + std::to_string(n) + ": " + e;
      return false;
    }
    if (eq != std::string::npos && trim(line.substr(0, eq)) == "step") step_line = n;
  }
  // The paint keeps the zoom of a scale value 0: only opening the point at
  // step 0, as a host does, puts the view there.
  if (c.step == 0 && c.driver != Driver::kHost) {
    *error = "line " + std::to_string(step_line) + ": step 0 needs driver = host (or a step above 0)";
    return false;
  }
  if (c.widget == Widget::kWindow && (c.width != 960 || c.height != 960)) {
    *error = "the window is 960 x 960: a window case has size 960 960";
    return false;
  }
  *out = c;
  return true;
}

bool load_case(const std::string& path, const std::string& case_dir, RenderCase* out, std::string* error) {
  std::ifstream f(path);
  if (!f) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  if (!parse_case(ss.str(), case_dir, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

CompareResult compare_images(const RgbImage& expected, const RgbImage& actual, double threshold, double allowed,
                             RgbImage* diff) {
  CompareResult r;
  // An empty expected image counts as a size mismatch. The early return then leaves *diff as it
  // was.
  r.same_size = expected.width == actual.width && expected.height == actual.height && !expected.empty();
  if (!r.same_size) return r;
  r.total = static_cast<long>(expected.width) * expected.height;
  // The threshold is a share of the channel range, rounded down: 0.1 gives 25, so a difference of
  // 25 still agrees and 26 does not.
  const int limit = static_cast<int>(floor(threshold * 255));
  if (diff) *diff = RgbImage(expected.width, expected.height);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.at(x, y);
      const uint8_t* a = actual.at(x, y);
      int m = 0;
      // A pixel is judged by its worst channel, not by a sum or average.
      for (int k = 0; k < 3; ++k) m = std::max(m, abs(e[k] - a[k]));
      if (m > r.max_channel_diff) r.max_channel_diff = m;
      bool differs = m > limit;
      if (differs) ++r.differing;
      if (diff) {
        uint8_t* d = diff->at(x, y);
        if (differs) {
          d[0] = 255, d[1] = 0, d[2] = 0;
        } else {
          // Matching pixels become a pale grey picture of the expected frame, squeezed into
          // 192..255 (black gives 255 - 63 = 192), so the red ones stand out.
          int grey = (e[0] * 3 + e[1] * 6 + e[2]) / 10;
          d[0] = d[1] = d[2] = static_cast<uint8_t>(255 - (255 - grey) / 4);
        }
      }
    }
  }
  // The allowance is a share of all pixels, rounded down: 0.001 of 960 x 960 is 921.6, so 921
  // differing pixels pass and 922 fail.
  r.pass = r.differing <= static_cast<long>(floor(allowed * static_cast<double>(r.total)));
  return r;
}

}  // namespace render_test
