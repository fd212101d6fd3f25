// Fuzzes triangulation and the boolean operations with arbitrary polygons
// (self-intersecting, degenerate, coincident): no crash, no hang, and the
// strip area of every result matches the independent even-odd integration.
//
// Input: byte 0 = operation (low 2 bits); then contours, each a count byte
// (vertices, up to 15) with a subject/clip bit, followed by 3-byte vertices
// (12-bit x and y). A low coordinate resolution makes coincidences likely.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include <worldmap/clipper.h>
#include "tests/geometry/clipper/clip_reference.h"

namespace {

void parse(const uint8_t* d, size_t n, clipref::Poly& subj, clipref::Poly& clip) {
  size_t i = 1;
  int total = 0;
  while (i < n && total < 96) {
    const int count = d[i] & 15;
    clipref::Poly& p = (d[i] & 16) ? clip : subj;
    const bool fine = d[i] & 32;  // fractional coordinates
    ++i;
    clipref::Contour c;
    for (int k = 0; k < count && i + 3 <= n; ++k, i += 3) {
      const int x = d[i] | ((d[i + 1] & 15) << 8);
      const int y = (d[i + 1] >> 4) | (d[i + 2] << 4);
      const float s = fine ? 1.0f / 16 : 1.0f;
      c.push_back(gpc_point{static_cast<float>(x) * s, static_cast<float>(y) * s});
    }
    total += static_cast<int>(c.size());
    p.contours.push_back(c);
  }
}

double extent(const gpc_shape& a, const gpc_shape& b) {
  double e = 1;
  for (const gpc_shape* s : {&a, &b}) {
    for (int c = 0; c < s->num_contours; ++c) {
      for (int k = 0; k < s->contour[c].num_vertices; ++k) {
        e = fmax(e, fabs(s->contour[c].vertex[k].x));
        e = fmax(e, fabs(s->contour[c].vertex[k].y));
      }
    }
  }
  return e;
}

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  clipref::Poly ps, pc;
  parse(data, size, ps, pc);
  gpc_shape s = ps.shape(), c = pc.shape();
  const gpc_clip_op op = static_cast<gpc_clip_op>(data[0] & 3);
  const double e = extent(s, c);
  // f32 rounding at crossings and cut points, over a drawing of size e.
  const double tol = 1e-4 * e * e + 1e-3;

  gpc_strip_set t{-1, nullptr};
  check(gpc_polygon_to_tristrip(&s, &t) == 0);
  for (int k = 0; k < t.num_strips; ++k) check(t.strip[k].num_vertices >= 3);
  check(fabs(clipref::strip_area(t) - clipref::evenodd_area(s)) <= tol);
  gpc_free_tristrip(&t);

  check(gpc_tristrip_clip(op, &s, &c, &t) == 0);
  for (int k = 0; k < t.num_strips; ++k) check(t.strip[k].num_vertices >= 3);
  const double strips = clipref::strip_area(t);
  check(fabs(strips - clipref::op_area(op, s, c)) <= tol);
  gpc_free_tristrip(&t);

  gpc_shape r{-1, nullptr, nullptr};
  check(gpc_polygon_clip(op, &s, &c, &r) == 0);
  for (int k = 0; k < r.num_contours; ++k) check(r.contour[k].num_vertices >= 3);
  check(fabs(clipref::evenodd_area(r) - strips) <= tol);
  gpc_free_polygon(&r);
  return 0;
}
