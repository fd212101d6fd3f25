// The two built-in images of the icon atlas, drawn once at first use: a
// 160 x 160 compass ring with the four cardinal letters (north in red) and
// an 80 x 80 orange-red target mark. Anti-aliased by distance to shapes.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "render/utils_atlas_impl.h"

namespace utils_atlas {
namespace {

// Paints two small RGBA images in memory by measuring, for every pixel centre, how far it lies
// from the edge of a shape and turning that distance into coverage. The shape methods of Painter
// hand fill() a distance function, and fill() passes each pixel on to blend(), so the order of the
// calls decides which shape ends up on top. The first call of either accessor builds both images,
// and later calls return pointers into the same object.
struct Rgba {
  uint8_t r, g, b, a;
};

class Painter {
 public:
  Painter(uint8_t* px, int size) : px_(px), size_(size) { memset(px, 0, (size_t)size * size * 4); }

  // Source-over of a colour with a coverage 0..1.
  void blend(int x, int y, Rgba c, double cover) {
    if (x < 0 || y < 0 || x >= size_ || y >= size_ || cover <= 0) return;
    if (cover > 1) cover = 1;
    uint8_t* d = px_ + ((size_t)y * size_ + x) * 4;
    // Colours are stored without alpha multiplied in, so the mix is divided by the resulting
    // alpha. White with alpha 150 at full coverage over an empty pixel gives sa = oa = 0.588 and
    // is stored as 255, 255, 255, 150.
    const double sa = c.a / 255.0 * cover, da = d[3] / 255.0, oa = sa + da * (1 - sa);
    if (oa <= 0) return;
    auto mix = [&](uint8_t s, uint8_t dd) { return (uint8_t)lround((s * sa + dd * da * (1 - sa)) / oa); };
    d[0] = mix(c.r, d[0]);
    d[1] = mix(c.g, d[1]);
    d[2] = mix(c.b, d[2]);
    d[3] = (uint8_t)lround(oa * 255);
  }

  // Everything whose signed distance (pixels, negative inside) is given.
  template <class Dist>
  void fill(Rgba c, Dist dist) {
    // Distances are taken at pixel centres, hence the + 0.5. A centre exactly on the edge gets
    // coverage 0.5, one half a pixel inside gets 1 and one half a pixel outside gets 0.
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x) blend(x, y, c, 0.5 - dist(x + 0.5, y + 0.5));
  }

  void disc(double cx, double cy, double r, Rgba c) {
    fill(c, [=](double x, double y) { return hypot(x - cx, y - cy) - r; });
  }
  void ring(double cx, double cy, double r, double w, Rgba c) {
    fill(c, [=](double x, double y) { return fabs(hypot(x - cx, y - cy) - r) - w / 2; });
  }
  void square(double cx, double cy, double half, Rgba c) {
    fill(c, [=](double x, double y) { return std::max(fabs(x - cx), fabs(y - cy)) - half; });
  }
  // A stroked polyline of width w.
  void stroke(const std::vector<std::pair<double, double>>& p, double w, Rgba c) {
    fill(c, [&](double x, double y) {
      double best = 1e9;
      // Taking the nearest segment blends a whole polyline once, so its joints are not painted
      // twice. With fewer than two points best stays at 1e9 and nothing is drawn.
      for (size_t i = 0; i + 1 < p.size(); ++i) best = std::min(best, seg(x, y, p[i], p[i + 1]));
      return best - w / 2;
    });
  }

 private:
  static double seg(double x, double y, std::pair<double, double> a, std::pair<double, double> b) {
    double dx = b.first - a.first, dy = b.second - a.second, l2 = dx * dx + dy * dy;
    // A segment of zero length would divide by zero, so it is treated as the point a.
    double t = l2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return hypot(x - a.first - t * dx, y - a.second - t * dy);
  }
  uint8_t* px_;
  int size_;
};

typedef std::vector<std::pair<double, double>> Line;

// A letter in a 12 x 18 box with its top-left at (x, y).
std::vector<Line> letter(char ch, double x, double y) {
  auto at = [&](double u, double v) { return std::make_pair(x + u, y + v); };
  switch (ch) {
    case 'N':
      return {{at(0, 18), at(0, 0), at(12, 18), at(12, 0)}};
    case 'E':
      return {{at(12, 0), at(0, 0), at(0, 18), at(12, 18)}, {at(0, 9), at(9, 9)}};
    case 'W':
      return {{at(0, 0), at(3, 18), at(6, 6), at(9, 18), at(12, 0)}};
    default:  // 'S'
      return {{at(11, 2), at(8, 0), at(4, 0), at(1, 2), at(1, 6), at(4, 8.5), at(8, 9.5), at(11, 12), at(11, 16),
               at(8, 18), at(4, 18), at(1, 16)}};
  }
}

struct Images {
  uint8_t compass[kCompassSize * kCompassSize * 4];
  uint8_t dest[kDestSize * kDestSize * 4];
  Images() {
    const Rgba white{255, 255, 255, 255}, dark{60, 60, 70, 255}, red{220, 40, 40, 255};
    Painter c(compass, kCompassSize);
    const double m = kCompassSize / 2.0;
    c.disc(m, m, 76, Rgba{255, 255, 255, 150});
    c.ring(m, m, 74, 4, dark);
    c.ring(m, m, 52, 2, dark);
    // The N box covers y 8 to 26, which is 72 down to 54 pixels from the centre and so between the
    // two rings.
    const struct {
      char ch;
      double x, y;
      Rgba col;
    } letters[] = {{'N', m - 6, 8, red}, {'S', m - 6, kCompassSize - 26, dark}, {'E', kCompassSize - 20, m - 9, dark},
                   {'W', 8, m - 9, dark}};
    for (const auto& l : letters)
      for (const Line& s : letter(l.ch, l.x, l.y)) c.stroke(s, 3, l.col);
    c.disc(m, m, 4, dark);

    Painter d(dest, kDestSize);
    const double n = kDestSize / 2.0;
    const Rgba orange{240, 80, 30, 255};
    // Painted from the back forwards: the orange square is 3 pixels smaller on each side, which
    // leaves the white one showing as a border.
    d.square(n, n, 36, white);
    d.square(n, n, 33, orange);
    d.ring(n, n, 20, 5, white);
    d.disc(n, n, 7, white);
  }
};

const Images& images() {
  // Built once and never freed, so the returned pointers stay valid until the process ends.
  static const Images* i = new Images;
  return *i;
}

}  // namespace

const uint8_t* compass_image() { return images().compass; }
const uint8_t* dest_image() { return images().dest; }

}  // namespace utils_atlas
