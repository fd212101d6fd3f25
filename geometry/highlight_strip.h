// Highlight strips: a polyline, a colour and a width become anti-aliased GL
// geometry, a solid core band with a feathered edge whose alpha falls from
// the colour's alpha to 0. Offsets run along the x or the y axis only: each
// segment is classed as horizontal or vertical (as the polyline maker's ugly
// pattern does), which is cheap and reads well on a picked road.
//
// Call order: polyline() appends records to the caller's vector (never
// clears it); the vector's owner releases them with free_polyline(). A
// generator keeps its work arrays between calls and serves one thread.
//
// Output per call:
//   2 points: core {5, 6} (a band with pointed ends), fade ring {5, 14};
//   3 or more: core strip {5}, fade bands A and B {5}, caps {4, 15 per cap}
//              (at the start, at every reversal, at the end).
#pragma once

#include <stdint.h>

#include <vector>

#include <glm/gtc/type_precision.hpp>

#include "geometry/polyline_maker.h"

namespace PlGen {

// count (x, y) f32 pairs, then count (r, g, b, a) f32 quadruples, in one
// block from malloc.
struct polyline_record {
  int32_t mode;  // 5 triangle strip, 4 triangles
  int32_t count;
  float* data;
};

class polylinegenerate {
 public:
  using LineDir_en = ::LineDir_en;
  enum { kCoreReserve = 1000, kCapPointReserve = 2000, kCapColourReserve = 4000, kFadeReserve = 1000 };
  // Beyond these the f32 output loses its meaning.
  static constexpr double kMaxCoordinate = 1e8;
  static constexpr double kMaxWidth = 1e5;

  polylinegenerate();

  // Results: -1 for null points or records, for a negative, non-finite or
  // too large width, for non-finite or out-of-range points, and when an
  // output block cannot be allocated (nothing of the call is added); 0 with
  // no output for fewer than 2 points; otherwise 0.
  int polyline(const glm::fvec2* points, glm::fvec4 colour, double width, int count,
               std::vector<polyline_record>* records);
  // Frees every data block and empties the vector. Returns 0.
  static int free_polyline(std::vector<polyline_record>* records);

  // Direction class of a -> b with the differences truncated to integers:
  // x dominating gives 1 (growing) or 2, else 3 (y growing) or 4.
  static int check_dir(const glm::fvec2& a, const glm::fvec2& b);

 private:
  int segment(const glm::fvec2& p0, const glm::fvec2& p1, const glm::fvec4& colour,
              std::vector<polyline_record>* records);
  int strip_line(const glm::fvec2* points, int count, const glm::fvec4& colour,
                 std::vector<polyline_record>* records);
  void build_line(const glm::fvec2* points, int count, const glm::fvec4& colour);
  void build_point(const glm::fvec2& p, int dir, int flip);
  void build_cap(const glm::fvec2& p, int dir, const glm::fvec4& colour);

  double t_ = 0;  // core half width
  double r_ = 0;  // fade width
  std::vector<float> core_;
  std::vector<glm::fvec2> cap_points_;
  std::vector<glm::fvec4> cap_colours_;
  std::vector<float> fade_a_;
  std::vector<float> fade_b_;
};

}  // namespace PlGen
