// Icons and sky bitmaps, drawn here into the resource formats the atlases
// read: POI icons (kind 2, 28 x 28, A8 + RGB565), map icons (kind 3,
// 32 x 32, BGRA) and the day and night skies (512 x 128, BGRA). Theme tables
// (kind 4) are optional and not added: the engine's built-in tables apply.
#include <math.h>
#include <string.h>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_icons.h"

namespace sdb {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// A small RGBA canvas with anti-aliased discs and polygons.
struct Canvas {
  int w, h;
  std::vector<Rgba> px;
  Canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, Rgba{0, 0, 0, 0}) {}
  void blend(int x, int y, Rgba c, double cover) {
    if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
    if (cover > 1) cover = 1;
    Rgba& d = px[(size_t)y * w + x];
    double sa = c.a / 255.0 * cover, da = d.a / 255.0, oa = sa + da * (1 - sa);
    if (oa <= 0) return;
    auto mix = [&](uint8_t s, uint8_t dd) { return (uint8_t)lround((s * sa + dd * da * (1 - sa)) / oa); };
    d = Rgba{mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), (uint8_t)lround(oa * 255)};
  }
  void disc(double cx, double cy, double r, Rgba c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double d = hypot(x + 0.5 - cx, y + 0.5 - cy);
        blend(x, y, c, r - d + 0.5);
      }
  }
  // Convex or concave polygon, even-odd, 4 x 4 supersampled.
  void poly(const std::vector<std::pair<double, double>>& p, Rgba c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            double px_ = x + (sx + 0.5) / 4, py_ = y + (sy + 0.5) / 4;
            bool in = false;
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
              if ((p[i].second > py_) != (p[j].second > py_) &&
                  px_ < (p[j].first - p[i].first) * (py_ - p[i].second) / (p[j].second - p[i].second) + p[i].first)
                in = !in;
            }
            hits += in;
          }
        blend(x, y, c, hits / 16.0);
      }
  }
  void rect(double x0, double y0, double x1, double y1, Rgba c) { poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, c); }
};

Rgba hue(uint32_t n) {
  static const Rgba kPalette[] = {{230, 80, 60, 255},  {240, 150, 40, 255}, {60, 160, 80, 255},
                                  {50, 120, 210, 255}, {150, 90, 200, 255}, {30, 160, 170, 255},
                                  {200, 60, 140, 255}, {120, 120, 120, 255}, {90, 140, 40, 255},
                                  {210, 170, 30, 255}, {40, 80, 160, 255}};
  return kPalette[n % (sizeof kPalette / sizeof kPalette[0])];
}

std::string head(int w, int h, int fmt, int hx, int hy) {
  BdbResIcon_t r;
  r.width = (uint16_t)w;
  r.height = (uint16_t)h;
  r.format = (uint16_t)fmt;
  r.hot_x = (uint16_t)hx;
  r.hot_y = (uint16_t)hy;
  return std::string((const char*)&r, sizeof r);
}

std::string encode_bgra(const Canvas& c, int hx, int hy) {
  std::string s = head(c.w, c.h, SDB_ICON_FORMAT_BGRA, hx, hy);
  for (const Rgba& p : c.px) {
    s.push_back((char)p.b);
    s.push_back((char)p.g);
    s.push_back((char)p.r);
    s.push_back((char)p.a);
  }
  return s;
}

std::string encode_a565(const Canvas& c, int hx, int hy) {
  std::string s = head(c.w, c.h, SDB_ICON_FORMAT_A8_RGB565, hx, hy);
  for (const Rgba& p : c.px) {
    uint16_t v = (uint16_t)(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
    s.push_back((char)p.a);
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
  }
  return s;
}

// A POI icon: a disc in the colour of its category with a white ring and a
// mark of its own (bars chosen by the low bits of its number).
std::string poi_icon(uint16_t n) {
  Canvas c(28, 28);
  Rgba col = hue(n >> 11);
  c.disc(14, 14, 13, Rgba{255, 255, 255, 255});
  c.disc(14, 14, 11, col);
  uint32_t bits = (n >> 5) ^ n;
  for (int i = 0; i < 3; ++i) {
    double h = 4 + ((bits >> (2 * i)) & 3) * 2.0;
    c.rect(8 + i * 4.5, 19 - h, 11 + i * 4.5, 19, Rgba{255, 255, 255, 255});
  }
  return encode_a565(c, 14, 14);
}

// A road-number shield: a rounded plate with a white rim, red for national
// roads ("G"), green for provincial ones ("S"), wide enough for its digits
// (0x66 and 0x6B take four characters, 0x67 and 0x6C two, three or five),
// its hot spot in the middle.
std::string shield_icon(uint16_t n) {
  const bool national = n == 0x66 || n == 0x67;
  const int w = (n == 0x66 || n == 0x6B) ? 52 : 60, h = 26;
  Canvas c(w, h);
  const Rgba rim{255, 255, 255, 255}, plate = national ? Rgba{200, 40, 40, 255} : Rgba{30, 130, 70, 255};
  auto rounded = [&](double inset, Rgba col) {
    const double r = 6 - inset * 0.5;
    const double x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset;
    c.rect(x0 + r, y0, x1 - r, y1, col);
    c.rect(x0, y0 + r, x1, y1 - r, col);
    c.disc(x0 + r, y0 + r, r, col);
    c.disc(x1 - r, y0 + r, r, col);
    c.disc(x0 + r, y1 - r, r, col);
    c.disc(x1 - r, y1 - r, r, col);
  };
  rounded(0, rim);
  rounded(2, plate);
  return encode_bgra(c, w / 2, h / 2);
}

// A car arrow: a dart pointing up, its middle on the hot spot. The engine
// places a car arrow by its hot-spot x and row 40 whatever the record
// says, so the image is 80 rows high with the dart's middle on row 40: the
// car's position lies under it.
std::string car_arrow_icon(uint16_t n) {
  Canvas c(32, 80);
  const double y = 40 - 16;
  c.poly({{16, 1 + y}, {29, 29 + y}, {16, 22 + y}, {3, 29 + y}}, Rgba{255, 255, 255, 255});
  c.poly({{16, 5 + y}, {26, 27 + y}, {16, 20 + y}, {6, 27 + y}}, hue(n));
  return encode_bgra(c, 16, 40);
}

std::string map_icon(uint16_t n) {
  if (n == 0x66 || n == 0x67 || n == 0x6B || n == 0x6C) return shield_icon(n);
  if (n >= 0xC0 && n <= 0xC5) return car_arrow_icon(n);
  Canvas c(32, 32);
  const Rgba white{255, 255, 255, 255}, dark{40, 40, 40, 255};
  if (n == 0x82) {  // traffic lamp
    c.rect(10, 2, 22, 30, dark);
    c.disc(16, 8, 3.5, Rgba{230, 40, 40, 255});
    c.disc(16, 16, 3.5, Rgba{240, 200, 30, 255});
    c.disc(16, 24, 3.5, Rgba{40, 200, 70, 255});
    return encode_bgra(c, 16, 16);
  }
  if (n == 0x78 || n == 0x79) {  // highway entry / exit
    c.rect(2, 2, 30, 30, Rgba{30, 130, 60, 255});
    if (n == 0x78)
      c.poly({{16, 6}, {26, 18}, {20, 18}, {20, 26}, {12, 26}, {12, 18}, {6, 18}}, white);
    else
      c.poly({{16, 26}, {26, 14}, {20, 14}, {20, 6}, {12, 6}, {12, 14}, {6, 14}}, white);
    return encode_bgra(c, 16, 16);
  }
  // A map pin, hot spot at its tip.
  Rgba col = hue(n);
  c.poly({{16, 31}, {7, 16}, {25, 16}}, col);
  c.disc(16, 12, 10, col);
  c.disc(16, 12, 4, white);
  return encode_bgra(c, 16, 31);
}

std::string sky(bool day) {
  Canvas c(512, 128);
  for (int y = 0; y < c.h; ++y) {
    double t = y / (double)(c.h - 1);
    Rgba top = day ? Rgba{70, 130, 220, 255} : Rgba{10, 14, 40, 255};
    Rgba bot = day ? Rgba{200, 225, 250, 255} : Rgba{50, 40, 90, 255};
    Rgba m{(uint8_t)lround(top.r + (bot.r - top.r) * t), (uint8_t)lround(top.g + (bot.g - top.g) * t),
           (uint8_t)lround(top.b + (bot.b - top.b) * t), 255};
    for (int x = 0; x < c.w; ++x) c.px[(size_t)y * c.w + x] = m;
  }
  if (!day) {
    uint32_t s = 99;
    for (int i = 0; i < 120; ++i) {
      s = s * 1103515245u + 12345u;
      int x = (int)((s >> 8) % 512);
      s = s * 1103515245u + 12345u;
      int y = (int)((s >> 8) % 90);
      c.px[(size_t)y * c.w + x] = Rgba{255, 255, 230, 255};
    }
  }
  return encode_bgra(c, 0, 0);
}

}  // namespace

void add_builtin_resources(RegionData* r) {
  for (uint16_t n : sdb_icons::poi_id) r->resources[(BDB_RES_POI_ICON << 24) | n] = poi_icon(n);
  for (uint16_t n : sdb_icons::other_id) r->resources[(BDB_RES_MAP_ICON << 24) | n] = map_icon(n);
  r->resources[SDB_RES_SKY_DAY] = sky(true);
  r->resources[SDB_RES_SKY_NIGHT] = sky(false);
}

}  // namespace sdb
