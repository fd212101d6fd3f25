// Inside of the thick-line tessellator: the vertex holder, the per-point
// tessellation state, the geometric primitives (width table, offsets,
// intersection, arcs, quads) and the two-point segment, the joint and the
// knife cuts. Nothing here draws or keeps state between calls; every result
// lands in a vertex_array_holder.
//
// Angles: the point at angle a on the circle of radius r around P is
// P + r (cos a, -sin a) (screen y grows downward).
//
// Geometry is computed in f64 and stored as f32, the form GL arrays take.
// Inner code trusts its inputs: the public entry points (vaser.h) refuse
// non-finite and out-of-range coordinates and widths before they get here.
#pragma once

#include <stdint.h>
#include <string.h>

#include "geometry/vaser_types.h"
#include <worldmap/export.h>

namespace VASEr {
namespace VASErin {

struct Point {
  double x = 0;
  double y = 0;

  Point() = default;
  Point(double x_, double y_) : x(x_), y(y_) {}
  Point(const Vec2& v) : x(v.x), y(v.y) {}  // NOLINT: implicit by design
  Vec2 vec() const { return Vec2{x, y}; }

  Point operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
  Point operator-(const Point& o) const { return Point(x - o.x, y - o.y); }
  Point operator-() const { return Point(-x, -y); }
  Point operator*(double k) const { return Point(x * k, y * k); }
  Point& operator+=(const Point& o) { x += o.x; y += o.y; return *this; }
  Point& operator-=(const Point& o) { x -= o.x; y -= o.y; return *this; }
  Point& operator*=(double k) { x *= k; y *= k; return *this; }
  bool is_zero() const { return x == 0 && y == 0; }

  double length() const;
  // Divides by the length when it exceeds 1e-11; returns the length.
  double normalize();
  // (-y, x): the left normal in screen coordinates.
  Point perpen() const { return Point(-y, x); }
  // Copies the sign of each component of o (copysign per component).
  void follow_signs(const Point& o);
  static double dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; }
  static double cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }

  // Intersection of line AB with line GH. Results: 0 parallel (out (0, 0)),
  // 2 coincident (out = midpoint of A and B), else out = A + ua (B - A) and
  // 1 when ua and ub both lie in [0, 1], 3 when only ub does, 4 when only ua
  // does, 5 when neither. ua and ub are written for results 1, 3, 4, 5.
  static int8_t intersect(const Point& A, const Point& B, const Point& G, const Point& H, Point& out,
                          double* ua = nullptr, double* ub = nullptr);
};

// Growable pair of f32 arrays (xy, rgba) with a GL primitive mode. Hosts
// make one to receive tessellate-only results (polyline_tess_opt).
// REQUIRES: used by one thread. Growth failure drops the vertex (or the
// appended holder) and leaves the holder as it was.
class WM_EXPORT vertex_array_holder {
 public:
  enum { kInitialCapacity = 5000 };

  int32_t count = 0;
  int32_t mode = 4;  // 4 GL_TRIANGLES, 5 GL_TRIANGLE_STRIP
  bool jump_next = false;
  int32_t capacity = 0;
  float* xy = nullptr;    // 2 per vertex, owned
  float* rgba = nullptr;  // 4 per vertex, owned

  explicit vertex_array_holder(int32_t mode_ = 4);
  ~vertex_array_holder();
  vertex_array_holder(const vertex_array_holder&) = delete;
  vertex_array_holder& operator=(const vertex_array_holder&) = delete;

  void set_mode(int32_t m) { mode = m; }
  void clear() { count = 0; jump_next = false; }

  // Appends (x, y) and (r, g, b, transparent ? 0 : a); returns the index the
  // vertex went to, or -1 when it could not be stored.
  int push(const Point& p, const Color& c, bool transparent = false) {
    if (count >= capacity - 1 && !reserve_for(1)) return -1;
    const int at = count;
    float* v = xy + 2 * at;
    v[0] = float(p.x);
    v[1] = float(p.y);
    float* k = rgba + 4 * at;
    k[0] = c.r;
    k[1] = c.g;
    k[2] = c.b;
    k[3] = transparent ? 0.0f : c.a;
    count = at + 1;
    if (jump_next) {
      jump_next = false;
      repeat_last_push();
    }
    return at;
  }
  // Room for extra more vertices (grows when needed); false when the holder
  // cannot grow.
  bool reserve(int64_t extra) { return count + extra < capacity || reserve_for(extra); }
  // REQUIRES: reserve() made room and no jump is pending.
  void put_unchecked(const Point& p, const Color& c, bool transparent = false) {
    float* v = xy + 2 * count;
    v[0] = float(p.x);
    v[1] = float(p.y);
    float* k = rgba + 4 * count;
    memcpy(k, &c, sizeof c);
    if (transparent) k[3] = 0.0f;
    ++count;
  }
  // Appends other: as it stands when the modes agree; a strip of 3 or more
  // vertices into a triangle holder as separate triangles; otherwise nothing.
  void push(const vertex_array_holder& other);
  // Appends a copy of the last vertex (nothing when empty).
  void repeat_last_push();
  // Copies vertex and colour of slot source onto slot target.
  void move(int target, int source);
  Point get(int i) const { return Point(xy[2 * i], xy[2 * i + 1]); }
  Color get_color(int i) const;
  void replace(int i, const Point& p, const Color& c);
  // Outlines every triangle through the public polyline (wireframe).
  void draw_triangles() const;

 private:
  bool reserve_for(int64_t extra);
};

// On a strip holder: repeats the last vertex and sets jump_next (a
// degenerate join inside the strip); on a triangle holder: nothing.
void jump(vertex_array_holder& holder);

struct polyline_inopt {
  bool one_color;
  bool one_width;
  bool skip_first_cap;
  bool skip_last_cap;
  bool joined_at_start;  // the run begins at the midpoint of its first segment
  bool joined_at_end;    // the run ends at the midpoint of its last segment
};

// Tessellation state of one point.
struct st_polyline {
  Point corner;       // joint point -> outer corner of the two core edges
  Point corner_fade;  // fade vector at that corner
  Point core;         // core offset (length t, perpendicular to the segment)
  Point fade;         // fade offset (length r, along core)
  Point along;        // unit direction of the segment, or times 0.01
  Point core_in;      // core of the incoming segment at this point
  Point fade_in;      // fade of the incoming segment at this point
  float core_w = 0;   // t
  float fade_w = 0;   // r
  bool core_degen = false;
  bool fade_degen = false;
  bool prev_full = false;
  Point degen_core_pt;
  Point degen_fade_pt;
  float degen_param = 0;
  bool fade_gone = false;
  int8_t kind = 0;
};

// Working record of one segment or joint; one anchor serves a whole run.
struct st_anchor {
  Point points[3];
  Color colors[3] = {};
  double widths[3] = {};
  Point start_cap;
  Point end_cap;
  st_polyline lines[3];
  vertex_array_holder triangles{4};
};

// One row of the round-cap table: a ring pair precomputed for core width t.
struct roundcap_row {
  float t;
  float t_r;      // t + 1.08
  float dangle;   // angle step
  int32_t inner;  // start of the inner ring in g_roundcap_ver (floats)
  int32_t outer;  // start of the outer ring
  int32_t n;      // vertices per ring
};
enum { kRoundCapRows = 17, kRoundCapFloats = 1056 };
extern const roundcap_row (&g_roundCap_Mng)[kRoundCapRows];
extern const float (&g_roundcap_ver)[kRoundCapFloats];

// Arcs never push more than this many vertex pairs; a wider sweep takes a
// proportionally larger step so the arc still reaches its end angle.
enum { kMaxArcPairs = 102 };

// Width table: core half-width t and fade width r of a line of width w.
// A negative or NaN w leaves t and r as they were.
void determine_t_r(double w, double& t, double& r);
float get_PLJ_round_dangle(float t, float r);

// Offsets of segment p1 -> p2 for width w: core t (-d.y, d.x), fade
// r (-d.y, d.x), unit direction d. Any output may be null. In segment mode
// thin axis-aligned lines on whole pixels snap to pixel centres (the points
// are moved). opt may be null.
void make_T_R_C(Point& p1, Point& p2, Point* T, Point* R, Point* C, double w, const polyline_opt* opt,
                double* rr, double* tt, float* dist, bool seg_mode);

// Same side: negates V when a + V and a + ref lie on different sides of the
// line a -> b (zero counts as the non-negative side).
void same_side_of_line(Point& V, const Point& ref, const Point& a, const Point& b);

void inner_arc(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2, float dangle,
               float angle1, float angle2, float r, float r2, bool ignor_ends, const Point* apparent_P);
void vectors_to_arc(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2, Point A,
                    Point B, float dangle, float r, float r2, bool ignor_ends, const Point* apparent_P);
// Table-driven inner_arc for radii that are keys of the round-cap table.
WM_EXPORT void inner_arc_optimization(vertex_array_holder& hold, const Point& P, const Color& c, const Color& c2,
                            float dangle, float angle1, float angle2, float r, float r2, bool ignor_ends,
                            const Point* apparent_P);
int roundcap_key_compare(float key, const roundcap_row& row);

// Six vertices: triangles P0 P1 P2 and P1 P2 P3 (P0..P3 read as a strip);
// push_quadf_ passes each corner's transparency flag to push.
inline void push_quadf_(vertex_array_holder& h, const Point& P0, const Point& P1, const Point& P2,
                        const Point& P3, const Color& c0, const Color& c1, const Color& c2, const Color& c3,
                        bool t0, bool t1, bool t2, bool t3) {
  if (!h.jump_next && h.reserve(6)) {
    h.put_unchecked(P0, c0, t0);
    h.put_unchecked(P1, c1, t1);
    h.put_unchecked(P2, c2, t2);
    h.put_unchecked(P1, c1, t1);
    h.put_unchecked(P2, c2, t2);
    h.put_unchecked(P3, c3, t3);
    return;
  }
  h.push(P0, c0, t0);
  h.push(P1, c1, t1);
  h.push(P2, c2, t2);
  h.push(P1, c1, t1);
  h.push(P2, c2, t2);
  h.push(P3, c3, t3);
}
inline void push_quad_(vertex_array_holder& h, const Point& P0, const Point& P1, const Point& P2, const Point& P3,
                       const Color& c0, const Color& c1, const Color& c2, const Color& c3) {
  push_quadf_(h, P0, P1, P2, P3, c0, c1, c2, c3, false, false, false, false);
}

Color Color_between(const Color& a, const Color& b, float f);
bool Color_valid_range(float f);

// Point, colour and width at f along segment at -> at + 1.
void poly_point_inter(const Vec2* P, const Color* C, const double* W, const polyline_inopt* inopt, Point& p,
                      Color& c, double& w, int at, double f);

// One two-point segment from the anchor's first two entries into its
// triangles. last_cap_type -1 means the options' cap code.
void segment(st_anchor& SA, const polyline_opt* options, bool cap_first, bool cap_last,
             int8_t last_cap_type = -1);
void segment_late(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                  Point cap2);
// Round cap around O into a strip holder: a fan from the core corner O + T
// over the half circle on the cap's side, a jump, then the fade ring.
void round_cap_strip(vertex_array_holder& strip, const Point& O, const Color& c, const Point& T,
                     const Point& along, const Point& cap, float t, float r);

// Joint of the anchor's three entries. Returns 1 when the joint was emitted,
// 0 when it fell back to segments (thin joint, exact reversal).
int anchor(st_anchor& SA, const polyline_opt* options, bool cap_first, bool cap_last);
void anchor_late(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                 Point cap2);
void anchor_cap(const Vec2* P, const Color* C, st_polyline* SL, vertex_array_holder& tris, Point cap1,
                Point cap2);

// Kept and cut-away parts of one triangle; a 4-point part is a strip
// (0, 1, 2), (1, 2, 3).
struct st_knife_cut {
  Point kept[4];
  Color kept_colors[4];
  Point cut[4];
  Color cut_colors[4];
  int32_t kept_count;
  int32_t cut_count;
};

// Cuts away the corners on k2's side of the line k0 -> k1; returns how many
// corners were cut (0..3). kc0 and kc1 (both or neither) colour the knife.
int triangle_knife_cut(const Point& k0, const Point& k1, const Point& k2, const Color* kc0, const Color* kc1,
                       st_knife_cut& ST);
// Cuts every triangle of a triangle holder in place (those from vertex
// `from` on, in the second form).
void vah_knife_cut(vertex_array_holder& core, const Point& k0, const Point& k1, const Point& k2);
void vah_knife_cut(vertex_array_holder& core, int from, const Point& k0, const Point& k1, const Point& k2);
// Up to 10 knives applied in turn; what every knife cuts away is dropped.
WM_EXPORT void vah_N_knife_cut(const vertex_array_holder& in, vertex_array_holder& out, const Point* k0, const Point* k1,
                     const Point* k2, const Color* kc0, const Color* kc1, int N);

}  // namespace VASErin
}  // namespace VASEr
