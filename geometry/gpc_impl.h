// Internals of the polygon clipper, shared by its source files and hidden
// from the library's exported symbols.
//
// The sweep (gpc_sweep.cpp) walks the scanbeams bottom-up and hands the
// result boundaries to a sink: the strip builder (gpc_strip.cpp) takes
// sub-beams (a beam cut at every crossing), the contour builder
// (gpc_contour.cpp) takes levels and single crossings.
#pragma once

#include <stddef.h>
#include <stdlib.h>

#include "geometry/gpc.h"

namespace gpc_impl __attribute__((visibility("hidden"))) {

// Thrown by every allocation helper; caught at the exported functions.
struct AllocFailure {
  const char* step;
};

// malloc that throws AllocFailure (and honours the test knob).
void* checked_malloc(size_t bytes, const char* step);
void* checked_realloc(void* p, size_t bytes, const char* step);

// Prints "gpc malloc failure: <step>" on stderr.
void report_failure(const char* step);

// Growable array of trivially copyable T on the C heap. Grows by doubling,
// never shrinks, and is reused across scanbeams.
template <class T>
class Buf {
 public:
  explicit Buf(const char* step) : step_(step) {}
  ~Buf() { free(p_); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;

  T* data() { return p_; }
  const T* data() const { return p_; }
  int size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T& operator[](int i) { return p_[i]; }
  const T& operator[](int i) const { return p_[i]; }
  T& back() { return p_[n_ - 1]; }

  void clear() { n_ = 0; }
  void reserve(int need) {
    if (need > cap_) grow(need);
  }
  void resize(int n) {
    reserve(n);
    n_ = n;
  }
  void push(const T& v) {
    if (n_ == cap_) grow(n_ + 1);
    p_[n_++] = v;
  }
  // Hands the storage (trimmed to size, null when empty) to the caller.
  T* release() {
    T* p = nullptr;
    if (n_ > 0) {
      p = static_cast<T*>(
          checked_realloc(p_, static_cast<size_t>(n_) * sizeof(T), step_));
    } else {
      free(p_);
    }
    p_ = nullptr;
    n_ = cap_ = 0;
    return p;
  }
  void swap(Buf& o) {
    T* p = p_;
    p_ = o.p_;
    o.p_ = p;
    int t = n_;
    n_ = o.n_;
    o.n_ = t;
    t = cap_;
    cap_ = o.cap_;
    o.cap_ = t;
  }

 private:
  void grow(int need) {
    size_t cap = cap_ < 16 ? 16 : static_cast<size_t>(cap_) * 2;
    if (cap < static_cast<size_t>(need)) cap = static_cast<size_t>(need);
    if (cap > 0x7fffffffu / sizeof(T)) throw AllocFailure{step_};
    p_ = static_cast<T*>(checked_realloc(p_, cap * sizeof(T), step_));
    cap_ = static_cast<int>(cap);
  }

  T* p_ = nullptr;
  int n_ = 0;
  int cap_ = 0;
  const char* step_;
};

// One boundary of the result inside a sub-beam: the result changes between
// inside and outside across it. `left` is 1 when the result lies to its
// right (it opens an inside span), 0 when it closes one. `id` names the
// input edge it follows (the first edge of a bundle of coincident edges).
struct Boundary {
  float xb;  // x at the sub-beam bottom
  float xt;  // x at the sub-beam top
  int id;
  int left;
};

// Receives the result boundaries of a sweep, bottom-up. Boundaries come
// ordered by x (non-decreasing), alternating left/right starting with left.
//
// A sink that is not local() gets whole sub-beams without gaps (each beam's
// bottom is the previous beam's top; a beam is cut at every crossing) and
// then finish(). A local() sink gets, at every scanbeam level and at crossing
// cuts, the boundaries just below and just above the level (Boundary::xb is
// their x on the level), and in between single crossings of two neighbouring
// edges through crossing(), which keeps the cost of a crossing independent
// of the number of active edges.
class Sink {
 public:
  // Crossing flags: which of the two edges is a boundary below (left edge,
  // right edge) and above (the edges have swapped: the former right edge is
  // now on the left).
  enum : unsigned {
    kLeftBelow = 1,
    kRightBelow = 2,
    kLeftAbove = 4,   // the former right edge
    kRightAbove = 8,  // the former left edge
  };

  virtual bool local() const = 0;
  virtual void start(int edges) { (void)edges; }
  virtual void beam(float yb, float yt, const Boundary* b, int n) {
    (void)yb, (void)yt, (void)b, (void)n;
  }
  virtual void finish(float y) { (void)y; }
  virtual void level(float y, const Boundary* below, int nb,
                     const Boundary* above, int na) {
    (void)y, (void)below, (void)nb, (void)above, (void)na;
  }
  // Edges `left` and `right` (edge ids) cross at (x, y); in_left is the
  // result's inside state just left of the point.
  virtual void crossing(float x, float y, int left, int right, unsigned flags,
                        int in_left) {
    (void)x, (void)y, (void)left, (void)right, (void)flags, (void)in_left;
  }

 protected:
  ~Sink() = default;
};

// The result is empty without a sweep: both operands empty, an empty
// subject for difference or intersection, an empty clip for intersection.
bool trivially_empty(gpc_clip_op op, const gpc_shape* subj,
                     const gpc_shape* clip);

// Runs the sweep for op over subject and clip. Returns false when nothing
// contributes (the result is empty and the sink saw no beam).
bool sweep(gpc_clip_op op, const gpc_shape* subject, const gpc_shape* clip,
           Sink& sink);

}  // namespace gpc_impl
