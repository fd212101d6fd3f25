// Internals of the polygon clipper, shared by its source files and hidden
// from the library's exported symbols.
//
// One call builds, in order: the local minima table (lmt, one node per
// distinct minimum y, each holding the bounds that start there: chains of
// edges going up from a local minimum to the next local maximum), ordered
// through the scanbeam tree (every minimum y once) that is flattened into
// the scanbeam table, and then sweeps the scanbeams bottom-up with the
// active edge table (aet). Only the local minima are sorted: the other
// scanbeam boundaries are the tops of the active edges, each bound being
// already ordered by y.
// At each scanbeam bottom coincident edges are bundled and every bundle is
// classified by the operation's quadrant occupancies; inside a beam the
// crossings come from the sorted edge table as an intersection table
// ordered by y. The output (strips or contours) acts on those vertex
// classes; gpc_sweep.h holds the sweep as a template over the output.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <worldmap/clipper.h>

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
// never shrinks.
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
  void resize(int n) {
    if (n > cap_) grow(n);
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

// Node store of one kind of working record: nodes never move (records link
// to each other by pointer), come from blocks that double in size, and all
// go back at once, by reset() for reuse or with the pool.
template <class T>
class Pool {
 public:
  explicit Pool(const char* step) : step_(step) {}
  ~Pool() {
    for (int b = 0; b < blocks_.size(); ++b) free(blocks_[b]);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  T* get() {
    if (used_ == cap_) next_block();
    return &cur_[used_++];
  }
  // Every node handed out so far is free again; the blocks are kept.
  void reset() {
    block_ = -1;
    used_ = cap_ = 0;
  }

 private:
  void next_block() {
    ++block_;
    if (block_ == blocks_.size()) {
      const int n = block_ < 10 ? 64 << block_ : 65536;
      blocks_.push(nullptr);  // grow the list first: no block is ever lost
      blocks_.back() = static_cast<T*>(
          checked_malloc(static_cast<size_t>(n) * sizeof(T), step_));
    }
    cur_ = blocks_[block_];
    cap_ = block_ < 10 ? 64 << block_ : 65536;
    used_ = 0;
  }

  const char* step_;
  Buf<T*> blocks_{step_};
  T* cur_ = nullptr;
  int block_ = -1;
  int used_ = 0;
  int cap_ = 0;
};

enum { kAbove = 0, kBelow = 1 };
enum { kClip = 0, kSubj = 1 };
enum { kLeft = 0, kRight = 1 };
enum { kUnbundled = 0, kBundleHead = 1, kBundleTail = 2 };
enum { kNoH = 0, kBottomH = 1, kTopH = 2 };  // horizontal-edge states

// Vertex classes: the four quadrant occupancies around a point as bits
// tr + 2 tl + 4 br + 8 bl (see classify()).
enum {
  kNul,  // empty, not a vertex
  kEmx,  // external maximum
  kEli,  // external left intermediate
  kTed,  // top edge
  kEri,  // external right intermediate
  kRed,  // right edge
  kImm,  // internal maximum and minimum
  kImn,  // internal minimum
  kEmn,  // external minimum
  kEmm,  // external maximum and minimum
  kLed,  // left edge
  kIli,  // internal left intermediate
  kBed,  // bottom edge
  kIri,  // internal right intermediate
  kImx,  // internal maximum
  kFul   // full, not a vertex
};

struct VertexNode {
  float x, y;
  VertexNode* next;
};

// A strip (two vertex chains, left and right) or a partial polygon (one
// chain from v[kLeft] to v[kRight]). `active` counts the vertices; 0 when
// the node was merged into another (its proxy).
struct OutNode {
  int active;
  int hole;
  VertexNode* v[2];
  OutNode* next;
  OutNode* proxy;
  VertexNode* tail[2];  // strips: last vertex of each chain
};

struct Edge {
  gpc_point vertex;  // scratch while the edge table is built
  gpc_point bot;
  gpc_point top;
  float xb;  // x at the scanbeam bottom
  float xt;  // x at the scanbeam top
  float dx;  // x change per unit of y
  int type;  // kClip or kSubj
  int bundle[2][2];  // [above, below][clip, subject]: edge present
  int bside[2];      // [clip, subject]: parity side
  int bstate[2];     // [above, below]
  OutNode* outp[2];  // [above, below]
  Edge* prev;        // active edge table
  Edge* next;
  Edge* pred;        // along the bound
  Edge* succ;
  Edge* next_bound;
};

struct LmtNode {
  float y;
  Edge* first_bound;
  LmtNode* next;
};

struct SbTree {
  float y;
  SbTree* less;
  SbTree* more;
  LmtNode* lmt;  // the local minimum at y
  uint32_t priority;
};

struct ItNode {
  Edge* ie[2];
  gpc_point point;  // y relative to the scanbeam bottom
  ItNode* next;
};

struct StNode {
  Edge* edge;
  float xb, xt, dx;
  StNode* prev;
};

// Tables of one call: the edge tables of both polygons, the local minima
// table and the scanbeam table of the minima's y values, with their node
// stores.
class Tables {
 public:
  Tables()
      : lmt_pool("LMT insertion"),
        sb_pool("scanbeam tree insertion"),
        sbt("sbt creation") {}
  ~Tables() {
    free(s_heap);
    free(c_heap);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // Builds everything for op; false when no contour contributes an edge.
  bool build(gpc_clip_op op, const gpc_shape* subj, const gpc_shape* clip);

  LmtNode* lmt = nullptr;
  Pool<LmtNode> lmt_pool;
  Pool<SbTree> sb_pool;
  Buf<float> sbt;
  Edge* s_heap = nullptr;  // edge table of the subject
  Edge* c_heap = nullptr;  // edge table of the clip polygon
};

// The result is empty without a sweep: both operands empty, an empty
// subject for difference or intersection, an empty clip for intersection.
bool trivially_empty(gpc_clip_op op, const gpc_shape* subj,
                     const gpc_shape* clip);

// Crossings of the active edges inside one scanbeam of height dy, in
// ascending y (relative to the beam's bottom). Built per beam: reset_it(),
// then add_st_edge() for each edge with something above the beam's bottom
// (a bundle head or an edge of either polygon) in table order, then
// intersections().
class IntersectionTable {
 public:
  IntersectionTable() : it_pool_("IT insertion"), st_pool_("ST insertion") {}
  void reset_it();
  void add_st_edge(Edge* edge, float dy);
  ItNode* intersections();

 private:
  void add_intersection(Edge* e0, Edge* e1, float x, float y);

  Pool<ItNode> it_pool_;
  Pool<StNode> st_pool_;
  ItNode* it_ = nullptr;
  ItNode* it_tail_ = nullptr;
  StNode* st_ = nullptr;
};

}  // namespace gpc_impl
