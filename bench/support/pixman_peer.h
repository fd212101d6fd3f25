// pixman inputs shared by the software renderer's benchmarks: a solid
// source of a colour and triangles from a list of corners.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <vector>

#include "bench/support/pgl_bench.h"

namespace pgl_bench {

// Solid source of a colour, premultiplied 16-bit channels.
inline pixman_image_t* solid_of(const Colour& c) {
  auto ch = [&](uint8_t v) { return uint16_t(uint32_t(v) * c.a / 255 * 257); };
  pixman_color_t pc = {ch(c.r), ch(c.g), ch(c.b), uint16_t(c.a * 257)};
  return pixman_image_create_solid_fill(&pc);
}

// pixman triangles of corners x, y, x, y, x, y per triangle (whole pixels).
template <class T>
std::vector<pixman_triangle_t> triangles_of(const std::vector<T>& c) {
  std::vector<pixman_triangle_t> tris;
  for (size_t i = 0; i + 5 < c.size(); i += 6) {
    tris.push_back({{pixman_int_to_fixed(c[i]), pixman_int_to_fixed(c[i + 1])},
                    {pixman_int_to_fixed(c[i + 2]), pixman_int_to_fixed(c[i + 3])},
                    {pixman_int_to_fixed(c[i + 4]), pixman_int_to_fixed(c[i + 5])}});
  }
  return tris;
}

}  // namespace pgl_bench
