// Polygon clipper: heap helpers, polygon records and the text format.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "geometry/gpc_impl.h"
#include "geometry/gpc_test_control.h"

// Record layouts callers rely on: strip vertices are tightly packed (x, y)
// f32 pairs, the operation is a 32-bit value, counts come first.
static_assert(sizeof(gpc_point) == 8 && offsetof(gpc_point, y) == 4, "gpc_point");
static_assert(sizeof(gpc_clip_op) == 4 && GPC_DIFF == 0 && GPC_INT == 1 &&
                  GPC_XOR == 2 && GPC_UNION == 3,
              "gpc_clip_op");
// The count is an int, so on a platform with 8-byte pointers it fills bytes 0 to 3, padding
// follows, and the pointer starts at byte 8.
static_assert(offsetof(gpc_contour, num_vertices) == 0 &&
                  offsetof(gpc_contour, vertex) == sizeof(void*),
              "gpc_contour");
static_assert(offsetof(gpc_shape, num_contours) == 0 &&
                  offsetof(gpc_shape, hole) == sizeof(void*) &&
                  offsetof(gpc_shape, contour) == 2 * sizeof(void*),
              "gpc_shape");
static_assert(offsetof(gpc_strip_set, num_strips) == 0 &&
                  offsetof(gpc_strip_set, strip) == sizeof(void*),
              "gpc_strip_set");

namespace gpc_impl {
namespace {

// Zero-based index of the allocation to fail; negative turns injection off.
std::atomic<int> g_fail_at{-1};
// Allocations counted since the last gpc_test_fail_allocation call; it advances only while a
// failure is armed.
std::atomic<int> g_count{0};

// With g_fail_at at 2, the calls draw k = 0, 1 and 2; the third matches, returns true and puts
// g_fail_at back to -1, so one arming fails one allocation and later ones are neither failed nor
// counted.
bool injected_failure() {
  if (g_fail_at.load(std::memory_order_relaxed) < 0) return false;
  const int k = g_count.fetch_add(1, std::memory_order_relaxed);
  // The exchange overwrites its expected argument when it does not match, so it gets a copy of k.
  int expected = k;
  return g_fail_at.compare_exchange_strong(expected, -1);
}

}  // namespace

void report_failure(const char* step) {
  fprintf(stderr, "gpc malloc failure: %s\n", step);
}

// malloc may return null for 0 bytes, which would count as a failure here, so callers in this file
// ask for at least one element.
void* checked_malloc(size_t bytes, const char* step) {
  void* p = injected_failure() ? nullptr : malloc(bytes);
  if (p == nullptr) throw AllocFailure{step};
  return p;
}

// On a throw the old block is still allocated and still belongs to the caller; Buf relies on this
// by storing the new pointer only after the return.
void* checked_realloc(void* old, size_t bytes, const char* step) {
  void* p = injected_failure() ? nullptr : realloc(old, bytes);
  if (p == nullptr) throw AllocFailure{step};
  return p;
}

}  // namespace gpc_impl

extern "C" int gpc_test_fail_allocation(int n) {
  // The count restarts before the new index is armed, so n = 0 fails the very next allocation. If
  // the previous failure fired at index n, the value returned is n + 1.
  const int made = gpc_impl::g_count.exchange(0);
  gpc_impl::g_fail_at.store(n < 0 ? -1 : n);
  return made;
}

// Also accepts a half-filled result: gpc_polygon_clip calls it after a failed allocation, when
// later contours still have null vertex pointers. The record itself is not freed, and its cleared
// fields make a second call do nothing.
extern "C" void gpc_free_polygon(gpc_shape* p) {
  if (p == nullptr) return;
  if (p->contour != nullptr) {
    for (int c = 0; c < p->num_contours; ++c) {
      free(p->contour[c].vertex);
      p->contour[c].vertex = nullptr;
    }
  }
  free(p->hole);
  free(p->contour);
  p->hole = nullptr;
  p->contour = nullptr;
  p->num_contours = 0;
}

extern "C" void gpc_free_tristrip(gpc_strip_set* t) {
  if (t == nullptr) return;
  if (t->strip != nullptr) {
    for (int s = 0; s < t->num_strips; ++s) {
      free(t->strip[s].vertex);
      t->strip[s].vertex = nullptr;
    }
  }
  free(t->strip);
  t->strip = nullptr;
  t->num_strips = 0;
}

extern "C" int gpc_add_contour(gpc_shape* p, gpc_contour* c, int hole) {
  using gpc_impl::checked_malloc;
  // INT_MAX contours are refused because the new count, one higher, would not fit an int.
  if (p == nullptr || c == nullptr || c->num_vertices < 0 ||
      (c->num_vertices > 0 && c->vertex == nullptr) || p->num_contours < 0 ||
      p->num_contours == INT_MAX ||
      (p->num_contours > 0 && p->contour == nullptr)) {
    return -1;
  }
  const size_t n = static_cast<size_t>(p->num_contours);
  // Null from the start, so the handler can free both whichever allocation failed. verts is
  // allocated last and so never needs freeing there. p is untouched until all three have
  // succeeded.
  int* flags = nullptr;
  gpc_contour* contours = nullptr;
  gpc_point* verts = nullptr;
  try {
    flags = static_cast<int*>(
        checked_malloc((n + 1) * sizeof(int), "contour hole addition"));
    contours = static_cast<gpc_contour*>(
        checked_malloc((n + 1) * sizeof(gpc_contour), "contour addition"));
    if (c->num_vertices > 0) {
      verts = static_cast<gpc_point*>(checked_malloc(
          static_cast<size_t>(c->num_vertices) * sizeof(gpc_point),
          "contour addition"));
    }
  } catch (const gpc_impl::AllocFailure& f) {
    gpc_impl::report_failure(f.step);
    free(flags);
    free(contours);
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    flags[i] = p->hole != nullptr ? p->hole[i] : 0;
    // Copies the record only: the existing vertex arrays move to the new table, which is why just
    // the two old tables are freed below.
    contours[i] = p->contour[i];
  }
  flags[n] = hole;
  contours[n].num_vertices = c->num_vertices;
  contours[n].vertex = verts;
  if (verts != nullptr) {
    // Done before the old tables are freed, so c may point into p->contour.
    memcpy(verts, c->vertex,
           static_cast<size_t>(c->num_vertices) * sizeof(gpc_point));
  }
  free(p->hole);
  free(p->contour);
  p->hole = flags;
  p->contour = contours;
  p->num_contours = static_cast<int>(n + 1);
  return 0;
}

namespace {

// Reads one coordinate pair; false unless both are numbers that fit a float.
bool read_point(FILE* f, gpc_point* out) {
  double x, y;
  if (fscanf(f, "%lf %lf", &x, &y) != 2) return false;
  // Written as negated comparisons so that NaN, which fscanf accepts, is rejected too. The test
  // precedes the casts because converting a double outside the float range is undefined.
  if (!(fabs(x) <= FLT_MAX) || !(fabs(y) <= FLT_MAX)) return false;
  out->x = static_cast<float>(x);
  out->y = static_cast<float>(y);
  return true;
}

// Buf frees only its own table, so the vertex arrays its records point to must be freed here
// first.
void free_contours(gpc_impl::Buf<gpc_contour>& cs) {
  for (int i = 0; i < cs.size(); ++i) free(cs[i].vertex);
  cs.clear();
}

}  // namespace

// Every count is checked against what the stream really holds: arrays grow
// as contours and vertices arrive, so a forged count cannot make a large
// allocation, and a stream that ends early is an error.
extern "C" int gpc_read_polygon(FILE* f, int read_hole_flags, gpc_shape* p) {
  using gpc_impl::Buf;
  if (p == nullptr) return -1;
  // Cleared before any other check, so a failed read leaves an empty polygon. Earlier contents are
  // overwritten, not freed.
  p->num_contours = 0;
  p->hole = nullptr;
  p->contour = nullptr;
  if (f == nullptr) return -1;
  int nc;
  if (fscanf(f, "%d", &nc) != 1 || nc < 0) return -1;
  Buf<gpc_contour> contours("contour creation");
  Buf<int> holes("hole flag array creation");
  try {
    Buf<gpc_point> pts("vertex creation");
    for (int c = 0; c < nc; ++c) {
      int nv, h = 0;
      // An int is thrown for malformed input, apart from AllocFailure, so that it returns -1
      // without printing an allocation message.
      if (fscanf(f, "%d", &nv) != 1 || nv < 0) throw 0;
      if (read_hole_flags && fscanf(f, "%d", &h) != 1) throw 0;
      pts.clear();
      for (int v = 0; v < nv; ++v) {
        gpc_point q;
        if (!read_point(f, &q)) throw 0;
        pts.push(q);
      }
      holes.push(h != 0);
      // The record goes in with a null vertex before the points are released: if push threw after
      // release(), the array would have no owner. If release() throws, pts still holds the points
      // and frees them.
      contours.push(gpc_contour{nv, nullptr});
      contours.back().vertex = pts.release();
    }
    p->hole = holes.release();
    // If this release throws, p already owns the hole array, hence the handler's free of p->hole;
    // contours still holds its records for free_contours.
    p->contour = contours.release();
  } catch (const gpc_impl::AllocFailure& e) {
    gpc_impl::report_failure(e.step);
    free_contours(contours);
    free(p->hole);
    p->hole = nullptr;
    return -1;
  } catch (int) {
    free_contours(contours);
    return -1;
  }
  p->num_contours = nc;
  return 0;
}

extern "C" int gpc_write_polygon(FILE* f, int write_hole_flags, gpc_shape* p) {
  if (f == nullptr || p == nullptr) return -1;
  // A missing contour table is written as 0 contours, and a missing vertex array below as 0
  // vertices, so the counts match the lines that follow.
  const int nc = p->num_contours > 0 && p->contour != nullptr ? p->num_contours : 0;
  bool ok = fprintf(f, "%d\n", nc) >= 0;
  for (int c = 0; c < nc && ok; ++c) {
    const gpc_contour& ct = p->contour[c];
    const int nv = ct.num_vertices > 0 && ct.vertex != nullptr ? ct.num_vertices : 0;
    ok = fprintf(f, "%d\n", nv) >= 0;
    if (ok && write_hole_flags) {
      ok = fprintf(f, "%d\n", p->hole != nullptr ? p->hole[c] : 0) >= 0;
    }
    for (int v = 0; v < nv && ok; ++v) {
      // The space flag puts a blank where a minus sign would go, and DBL_DIG gives 15 decimals:
      // 1.5 is written as " 1.500000000000000".
      ok = fprintf(f, "% .*lf % .*lf\n", DBL_DIG,
                   static_cast<double>(ct.vertex[v].x), DBL_DIG,
                   static_cast<double>(ct.vertex[v].y)) >= 0;
    }
  }
  return ok ? 0 : -1;
}
