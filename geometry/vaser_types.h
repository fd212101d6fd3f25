// Value types and options of the anti-aliased thick-line tessellator.
//
// A thick line is an opaque core band with a fade band (the anti-aliasing
// feather) on each side whose outer edge is fully transparent. Coordinates
// are screen pixels (f64); colours are r, g, b, a in 0..1 (f32).
//
// Options: all-zero means the defaults (miter joints, butt caps, no
// feathering, drawn through the installed drawing backend).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace VASEr {

struct Vec2 {
  double x;
  double y;
};

struct Color {
  float r;
  float g;
  float b;
  float a;
};

namespace VASErin {
class vertex_array_holder;
}

// Joint codes.
enum : int8_t {
  PLJ_miter = 0,
  PLJ_bevel = 1,
  PLJ_round = 2,
};

// Cap codes; adding a tens digit limits the caps to one end.
enum : int8_t {
  PLC_butt = 0,
  PLC_round = 1,
  PLC_square = 2,
  PLC_rect = 3,
  PLC_first = 10,  // cap at the first end only
  PLC_last = 20,   // cap at the last end only
  PLC_none = 30,   // no caps
};

// A result handed back instead of being drawn: count (x, y) f32 pairs
// followed by count (r, g, b, a) f32 quadruples in one heap array from
// malloc. The receiver owns the records and frees each data array.
struct polyline_record {
  float* data;
  int32_t mode;  // GL primitive: 4 triangles, 5 triangle strip
  int32_t count;
};

struct polyline_tess_opt {
  bool show_wireframe;   // also outline every produced triangle
  uint8_t reserved;      // never read
  bool tessellate_only;  // with target_holder: append there, neither draw nor store
  VASErin::vertex_array_holder* target_holder;
};

struct polyline_opt {
  polyline_tess_opt* tess_options;  // may be null
  int8_t joint;                     // PLJ_*
  int8_t cap;                       // PLC_* (+10, +20, +30)
  bool feather_on;                  // scale the fade band by feather_scale
  double feather_scale;
  bool feather_off_at_caps;  // do not scale the cap vectors
  bool feather_off_at_core;  // do not scale the fade width
  bool store_triangles;      // store the result in store_target instead of drawing it
  std::vector<polyline_record>* store_target;
};

// The records are handed to hosts as they stand: field order is fixed.
static_assert(offsetof(polyline_record, data) == 0, "polyline_record layout");
static_assert(offsetof(polyline_record, mode) == sizeof(float*), "polyline_record layout");
static_assert(offsetof(polyline_record, count) == sizeof(float*) + 4, "polyline_record layout");
static_assert(offsetof(polyline_opt, joint) == sizeof(void*), "polyline_opt layout");
static_assert(offsetof(polyline_opt, cap) == sizeof(void*) + 1, "polyline_opt layout");
static_assert(offsetof(polyline_opt, feather_on) == sizeof(void*) + 2, "polyline_opt layout");
static_assert(offsetof(polyline_tess_opt, tessellate_only) == 2, "polyline_tess_opt layout");
static_assert(sizeof(Vec2) == 16 && sizeof(Color) == 16, "value types");

}  // namespace VASEr
