// The built-in synthetic region: a small city of about 8 x 8 km with roads
// of every class, a river with a lake, parks and other faces, buildings, a
// railway and a subway line, place, district and POI names, traffic lamps,
// traffic states and charging piles. Everything comes from fixed tables and
// a fixed pseudo-random sequence, so the region is the same on every run.
#include <math.h>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"

namespace sdb {
namespace {

// City centre (in the sea of numbers: an invented place).
const double kLon0 = 116.3900, kLat0 = 39.9100;

struct Rng {
  uint32_t s = 12345;
  uint32_t next() {
    s = s * 1103515245u + 12345u;
    return (s >> 8) & 0xFFFFFF;
  }
  double unit() { return next() / 16777216.0; }
};

// Metres east / north of the centre to a position.
GeoLocation_t at(double east_m, double north_m) {
  double lat = kLat0 + north_m / 111195.0;
  double lon = kLon0 + east_m / (111195.0 * cos(kLat0 * M_PI / 180.0));
  return GeoLocation_t{(int32_t)llround(lon * (double)kUnitsPerDegree), (int32_t)llround(lat * (double)kUnitsPerDegree)};
}

std::vector<GeoLocation_t> line(std::initializer_list<std::pair<double, double>> m) {
  std::vector<GeoLocation_t> v;
  for (auto& p : m) v.push_back(at(p.first, p.second));
  return v;
}

std::vector<GeoLocation_t> rect_ring(double x0, double y0, double x1, double y1) {
  return line({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

const char* kStreetStems[] = {"人民", "解放", "建设", "和平", "中山", "长安", "朝阳", "复兴", "光明", "胜利",
                              "团结", "东风", "新华", "文化", "青年", "春风", "黄河", "长江", "泰山", "华山"};
const char* kDistricts[] = {"东城区", "西城区", "南湖区", "北山区", "中心区", "河滨区"};
const char* kPoiWords[] = {"饭店", "银行", "医院", "学校", "超市", "加油站", "公园", "宾馆", "书店", "药店",
                           "咖啡馆", "邮局", "体育馆", "博物馆", "电影院", "停车场"};
// POI icon numbers used for the synthetic POIs (all among the atlas's).
const uint16_t kPoiTypes[] = {0x1000, 0x1060, 0x1080, 0x10A0, 0x1800, 0x1820, 0x2000, 0x2020,
                              0x2800, 0x2820, 0x3000, 0x3020, 0x3800, 0x4000, 0x4800, 0x5020};

}  // namespace

RegionData synthetic_region() {
  RegionBuilder b("synthetic");
  Rng rng;

  // Ring motorway at +-4 km with ramps, and a trunk road crossing the city.
  Road ring;
  ring.road_class = kMotorway;
  ring.pts = line({{-4000, -4000}, {4000, -4000}, {4000, 4000}, {-4000, 4000}, {-4000, -4000}});
  ring.name = "环城高速";
  ring.ref = "G15";
  ring.lanes = 6;
  ring.speed = 100;
  ring.tmc = true;
  ring.tmc_state = 1;
  b.add_road(ring);
  Road trunk;
  trunk.road_class = kTrunk;
  trunk.pts = line({{-4600, -4300}, {-2000, -1500}, {0, 200}, {2500, 2100}, {4600, 4400}});
  trunk.name = "机场快速路";
  trunk.ref = "S12";
  trunk.tmc = true;
  trunk.tmc_state = 2;
  trunk.speed = 80;
  b.add_road(trunk);
  for (int i = 0; i < 4; ++i) {
    double sx = (i & 1) ? 4000 : -4000, sy = (i & 2) ? 4000 : -4000;
    Road ramp;
    ramp.road_class = kMajorLink;
    ramp.pts = line({{sx * 0.92, sy}, {sx * 0.96, sy * 0.98}, {sx, sy * 0.92}});
    ramp.oneway = true;
    b.add_road(ramp);
  }

  // Primary avenues every 2 km, secondary every 1 km between them, tertiary
  // at 500 m; lamps where the primaries cross; traffic states on the major ones.
  int stem = 0;
  for (int k = -3; k <= 3; ++k) {
    double v = k * 1000.0;
    int cls = (k % 2 == 0) ? kPrimary : kSecondary;
    for (int dir = 0; dir < 2; ++dir) {
      Road r;
      r.road_class = cls;
      std::vector<std::pair<double, double>> pts;
      for (double t = -3900; t <= 3900; t += 300) pts.push_back(dir ? std::make_pair(v, t) : std::make_pair(t, v));
      for (auto& p : pts) r.pts.push_back(at(p.first, p.second));
      r.name = std::string(kStreetStems[stem++ % 20]) + (dir ? "路" : "大街");
      r.lamps = cls == kPrimary;
      r.tmc = true;
      r.tmc_state = (uint16_t)(1 + (stem % 3));
      r.lanes = cls == kPrimary ? 4 : 2;
      b.add_road(r);
    }
  }
  for (int k = -7; k <= 7; k += 2) {
    double v = k * 500.0;
    for (int dir = 0; dir < 2; ++dir) {
      Road r;
      r.road_class = kTertiary;
      r.pts = dir ? line({{v, -3000}, {v, 3000}}) : line({{-3000, v}, {3000, v}});
      r.name = std::string(kStreetStems[stem++ % 20]) + (dir ? "北街" : "西街");
      b.add_road(r);
    }
  }
  // Minor, residential and service streets in the south-west quarter.
  for (int i = 0; i < 8; ++i) {
    double y = -3750 + i * 250.0;
    Road r;
    r.road_class = (i % 4 == 0) ? kMinor : kResidential;
    r.pts = line({{-3800, y}, {-2200, y + 30}, {-1100, y}});
    r.name = std::string(kStreetStems[(stem++) % 20]) + "胡同";
    b.add_road(r);
    Road s;
    s.road_class = kService;
    s.pts = line({{-3700 + i * 200.0, y}, {-3700 + i * 200.0, y + 200}});
    b.add_road(s);
  }
  // Paths in the park, a track outside the ring, a ferry over the lake and
  // one road of the "other" class.
  Road path;
  path.road_class = kPath;
  path.pts = line({{1200, -2900}, {1500, -2600}, {1900, -2700}, {2300, -2300}, {2700, -2500}});
  path.name = "滨湖步道";
  b.add_road(path);
  Road track;
  track.road_class = kTrack;
  track.pts = line({{4300, -3000}, {4700, -2000}, {4500, -800}});
  b.add_road(track);
  Road ferry;
  ferry.road_class = kFerry;
  ferry.pts = line({{-1700, 2600}, {-800, 3300}});
  ferry.name = "湖心渡口";
  b.add_road(ferry);
  Road other;
  other.road_class = kOtherRoad;
  other.pts = line({{2600, 3000}, {3300, 3100}});
  b.add_road(other);

  // A river from north-west to south-east with a lake, parks, built-up land,
  // downtown buildings and a land face.
  Line river;
  river.kind = kRiver;
  river.pts = line({{-5000, 3800}, {-3000, 3000}, {-1800, 2900}, {0, 1500}, {1500, 900}, {3000, -1000}, {5000, -1500}});
  b.add_line(river);
  Area riverband;
  riverband.kind = kWater;
  const int32_t half = (int32_t)(120.0 / 111195.0 * (double)kUnitsPerDegree);  // 120 m each side
  for (auto& p : river.pts) riverband.ring.push_back(GeoLocation_t{p.lon, p.lat + half});
  for (auto it = river.pts.rbegin(); it != river.pts.rend(); ++it)
    riverband.ring.push_back(GeoLocation_t{it->lon, it->lat - half});
  b.add_area(riverband);
  Area lake;
  lake.kind = kWater;
  for (int i = 0; i < 24; ++i) {
    double a = i * 2 * M_PI / 24;
    lake.ring.push_back(at(-1200 + 700 * cos(a), 3000 + 450 * sin(a)));
  }
  b.add_area(lake);
  b.add_area(Area{kGreen, 0, rect_ring(1000, -3000, 2900, -2100)});
  b.add_area(Area{kGreen, 1, rect_ring(-2900, 500, -2100, 1400)});
  b.add_area(Area{kBuiltUp, 0, rect_ring(-3800, -3800, -1000, -1800)});
  b.add_area(Area{kLand, 0, rect_ring(-5000, -5000, 5000, 5000)});
  b.add_area(Area{kOtherArea, 0, rect_ring(3200, 2700, 3800, 3400)});
  for (int i = 0; i < 40; ++i) {
    double x = -900 + (i % 8) * 230.0, y = -900 + (i / 8) * 230.0;
    double w = 60 + rng.unit() * 80, h = 60 + rng.unit() * 80;
    b.add_area(Area{kBuilding, 0, rect_ring(x, y, x + w, y + h)});
  }

  // Railway, a tram, the subway line (sub-kind 1) with its stations, a
  // boundary and a border line.
  b.add_line(Line{kRailway, 0, line({{-5000, -2500}, {-1000, -2600}, {2000, -3400}, {5000, -3600}})});
  b.add_line(Line{kTram, kTramSub, line({{-2000, 0}, {-500, 600}, {800, 700}})});
  Line subway;
  subway.kind = kSubway;
  subway.sub_kind = kSubwaySub;
  subway.pts = line({{-3500, -200}, {-2000, -250}, {-500, 100}, {800, -100}, {2200, 300}, {3600, 250}});
  b.add_line(subway);
  const char* stations[] = {"西站", "文化宫", "中心广场", "东门", "科技园", "东站"};
  for (size_t i = 0; i < subway.pts.size(); ++i) {
    Text t;
    t.pos = subway.pts[i];
    t.kind = kTextPlace;
    t.priority = 300 + (int)i;
    t.type = 0x4832;  // station icon
    t.name = stations[i];
    t.max_level = 1;
    b.add_text(t);
  }
  b.add_line(Line{kBoundary, 0, line({{0, -5000}, {0, 5000}})});
  b.add_line(Line{kBorder, 0, line({{-5000, 5000}, {5000, 5000}})});

  // Place and district names.
  Text city;
  city.pos = at(0, 0);
  city.kind = kTextPlace;
  city.priority = 0;
  city.name = "新城市";
  city.max_level = 5;
  b.add_text(city);
  for (int i = 0; i < 6; ++i) {
    Text d;
    d.pos = at(-2500 + (i % 3) * 2500.0, (i < 3) ? 1800 : -1800);
    d.kind = kTextDistrict;
    d.priority = 100 + i;
    d.name = kDistricts[i];
    d.max_level = 3;
    b.add_text(d);
  }

  // POIs with their name labels.
  for (int i = 0; i < 160; ++i) {
    Poi p;
    double px = -3600 + rng.unit() * 7200;  // in this order: argument order is unspecified
    double py = -3600 + rng.unit() * 7200;
    p.pos = at(px, py);
    p.type = kPoiTypes[i % 16];
    p.name = std::string(kStreetStems[rng.next() % 20]) + kPoiWords[i % 16];
    b.add_poi(p);
    Text t;
    t.pos = p.pos;
    t.kind = kTextPoi;
    t.priority = 1001 + (i % 900);
    t.type = p.type;
    t.name = p.name;
    t.max_level = 2;  // named down to scale step 5
    b.add_text(t);
  }

  // Charging piles.
  for (uint32_t i = 0; i < 24; ++i) {
    Pile p;
    p.id = 0x1000 + i;
    if (i % 5 == 0) p.id |= 0x20000000u;  // the alternative icon
    p.kind = i % 3;
    p.pos = at(-3000 + (i % 6) * 1200.0 + 40, -3000 + (i / 6) * 1500.0 + 40);
    p.name = std::string("充电站") + (char)('A' + i);
    p.fast = (uint16_t)(2 + i % 4);
    p.slow = (uint16_t)(4 + i % 3);
    b.add_pile(p);
  }
  return b.build();
}

}  // namespace sdb
