// Polyline maker: turns a polyline of 2D float points and a band width into
// GL ES primitives and hands each one to a caller-supplied sink.
//
// Two patterns:
//   beauty (0): a band offset along the true normal of each segment, one
//               triangle strip for the whole body, optional round fans at the
//               joints and at both ends (PolylineOpt_t).
//   ugly   (1): a cheaper band offset along the x or the y axis only, one
//               triangle per cap; options are ignored.
// Any other pattern value draws nothing.
//
// Call order per polyline: makePolyline() empties the two work buffers, builds
// and delivers. Delivery order, beauty: start fan, joint fans, strip, end fan
// (fans only when switched on); ugly: strip, then all cap triangles.
//
// The vertex data handed to the sink are lent for the length of the call only:
// the buffers are reused (and may move) afterwards. A maker keeps no lock and
// serves one thread at a time.
//
// Degenerate input: fewer than 2 points gives -1 and no delivery. Points with
// a coordinate that is not finite, or that would overflow when offset by the
// half width, are passed over in both patterns, so no vertex delivered is
// ever infinite or NaN; a width that is not finite passes over every point
// and delivers nothing. In the beauty pattern, segments of zero length (or
// of a length beyond the float range) are passed over too (their normal is
// undefined); a polyline with no such segment left delivers nothing, and an
// ugly polyline with fewer than 2 usable points neither. Fans whose radius
// is not positive and finite, or whose angles are not finite, are not built.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <worldmap/types.h>

// Which band the maker builds. Stored in 32 bits; values other than the two
// below are accepted and draw nothing.
enum enPattern_t : int32_t {
  PL_PATTERN_BEAUTY = 0,
  PL_PATTERN_UGLY = 1,
};

// Round fans of the beauty pattern. A field switches its fans on only when it
// equals exactly 1.
struct PolylineOpt_t {
  int32_t fan_joint;
  int32_t fan_cap;
};

// One GL ES primitive: mode 4 (triangles), 5 (triangle strip) or 6 (triangle
// fan); count (x, y) float pairs, tightly packed, at data.
struct PolylineTriangle_t {
  int32_t mode;
  int32_t count;
  float* data;
};

// The sink: function(user, primitive) is called for each primitive; its result
// is ignored. A null sink or a null function builds without delivering.
struct PolylineMakerCb_t {
  const void* user;
  int (*function)(const void* user, const PolylineTriangle_t* primitive);
};

// Direction class of a segment a -> b, used by the ugly pattern.
enum LineDir_en : int32_t {
  LINE_DIR_L2R = 1,  // x dominates and grows
  LINE_DIR_R2L = 2,  // x dominates and falls
  LINE_DIR_D2U = 3,  // y dominates (or ties) and grows
  LINE_DIR_U2D = 4,  // y dominates (or ties) and falls or stays
};

static_assert(sizeof(enPattern_t) == 4, "enPattern_t is 32 bits");
static_assert(sizeof(PolylineOpt_t) == 8, "PolylineOpt_t layout");
static_assert(offsetof(PolylineTriangle_t, mode) == 0, "PolylineTriangle_t layout");
static_assert(offsetof(PolylineTriangle_t, count) == 4, "PolylineTriangle_t layout");
static_assert(offsetof(PolylineTriangle_t, data) == 8, "PolylineTriangle_t layout");
static_assert(offsetof(PolylineMakerCb_t, user) == 0, "PolylineMakerCb_t layout");

// Workers over explicit buffers; PolylineMaker wraps them with its own.
// REQUIRES: for count >= 2, points holds count points. opt may be null
// (no fans). Results: -1 when count < 2, else 0.
int _makePolyline(std::vector<float>& strip, std::vector<float>& extra, enPattern_t pattern,
                  const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                  const PolylineMakerCb_t* sink);
int makeBeautyPolyline(std::vector<float>& strip, std::vector<float>& extra,
                       const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                       const PolylineMakerCb_t* sink);
int makeUglyPolyline(std::vector<float>& strip, std::vector<float>& extra,
                     const Point2D_t* points, int count, double width, const PolylineOpt_t* opt,
                     const PolylineMakerCb_t* sink);

class PolylineMaker {
 public:
  enum { kStripReserve = 2000, kExtraReserve = 6000 };  // floats

  PolylineMaker();
  ~PolylineMaker();
  PolylineMaker(const PolylineMaker&) = delete;
  PolylineMaker& operator=(const PolylineMaker&) = delete;

  // Empties both work buffers; their storage stays allocated.
  void reset();

  // Builds the band of width `width` (full width) along points[0..count) and
  // delivers it to sink. Returns -1 when count < 2 (nothing delivered), else 0.
  int makePolyline(enPattern_t pattern, const Point2D_t* points, int count, double width,
                   const PolylineOpt_t* opt, const PolylineMakerCb_t* sink);

 private:
  std::vector<float> strip_;  // triangle strip of the body
  std::vector<float> extra_;  // fans (beauty) or cap triangles (ugly)
};

