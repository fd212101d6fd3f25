// The tessellator's growable vertex arrays.
#include <stdlib.h>
#include <string.h>

#include "geometry/thickline_alloc.h"
#include "geometry/vaser_core.h"

namespace VASEr {
namespace VASErin {

using thickline_alloc::tl_malloc;
using thickline_alloc::tl_realloc;

namespace {
// Far beyond any input the entry points accept; keeps the byte counts of
// the arrays well inside size_t and int32_t.
constexpr int64_t kMaxCapacity = int64_t(1) << 26;

// Every call makes and drops several holders; their first arrays (120 KB a
// pair) are kept per thread for the next holder instead of going back to the
// heap, whose top would otherwise be trimmed and regrown on every call.
struct ArrayCache {
  enum { kPairs = 8 };
  float* xy[kPairs];
  float* rgba[kPairs];
  int n = 0;
  ~ArrayCache() {
    for (int i = 0; i < n; ++i) {
      free(xy[i]);
      free(rgba[i]);
    }
  }
};
thread_local ArrayCache t_cache;

}  // namespace

vertex_array_holder::vertex_array_holder(int32_t mode_) : mode(mode_) {
  if (t_cache.n > 0 && !thickline_alloc::failure_armed()) {
    --t_cache.n;
    xy = t_cache.xy[t_cache.n];
    rgba = t_cache.rgba[t_cache.n];
    capacity = kInitialCapacity;
    return;
  }
  xy = static_cast<float*>(tl_malloc(sizeof(float) * 2 * kInitialCapacity));
  rgba = static_cast<float*>(tl_malloc(sizeof(float) * 4 * kInitialCapacity));
  if (xy && rgba) {
    capacity = kInitialCapacity;
  } else {
    // Without both arrays the holder starts empty and tries again on the
    // first push.
    free(xy);
    free(rgba);
    xy = nullptr;
    rgba = nullptr;
  }
}

vertex_array_holder::~vertex_array_holder() {
  if (capacity == kInitialCapacity && t_cache.n < ArrayCache::kPairs) {
    t_cache.xy[t_cache.n] = xy;
    t_cache.rgba[t_cache.n] = rgba;
    ++t_cache.n;
    return;
  }
  free(xy);
  free(rgba);
}

// Makes room for extra more vertices: count + extra < capacity afterwards,
// so count < capacity always holds.
bool vertex_array_holder::reserve_for(int64_t extra) {
  const int64_t need = int64_t(count) + extra;
  if (need < int64_t(capacity)) return true;
  int64_t cap = 2 * (int64_t(capacity) + need);
  if (cap < kInitialCapacity) cap = kInitialCapacity;
  if (cap > kMaxCapacity) cap = kMaxCapacity;
  if (need >= cap) return false;
  float* nxy = static_cast<float*>(tl_realloc(xy, sizeof(float) * 2 * size_t(cap)));
  if (!nxy) return false;
  xy = nxy;  // same contents, larger; capacity moves only when both grew
  float* nrgba = static_cast<float*>(tl_realloc(rgba, sizeof(float) * 4 * size_t(cap)));
  if (!nrgba) return false;
  rgba = nrgba;
  capacity = int32_t(cap);
  return true;
}

void vertex_array_holder::repeat_last_push() {
  if (count < 1 || !reserve_for(1)) return;
  memcpy(xy + 2 * count, xy + 2 * (count - 1), 2 * sizeof(float));
  memcpy(rgba + 4 * count, rgba + 4 * (count - 1), 4 * sizeof(float));
  ++count;
  if (jump_next) {
    jump_next = false;
    repeat_last_push();
  }
}

void vertex_array_holder::push(const vertex_array_holder& other) {
  // Grow for what is actually written: a strip converted to triangles
  // writes 3 (n - 2) vertices, not n.
  if (other.mode == mode) {
    if (other.count <= 0 || !reserve_for(other.count)) return;
    memcpy(xy + 2 * count, other.xy, sizeof(float) * 2 * size_t(other.count));
    memcpy(rgba + 4 * count, other.rgba, sizeof(float) * 4 * size_t(other.count));
    count += other.count;
  } else if (mode == 4 && other.mode == 5 && other.count >= 3) {
    const int64_t add = 3 * (int64_t(other.count) - 2);
    if (!reserve_for(add)) return;
    float* v = xy + 2 * count;
    float* k = rgba + 4 * count;
    for (int b = 2; b < other.count; ++b) {
      for (int j = b - 2; j <= b; ++j) {
        memcpy(v, other.xy + 2 * j, 2 * sizeof(float));
        memcpy(k, other.rgba + 4 * j, 4 * sizeof(float));
        v += 2;
        k += 4;
      }
    }
    count += int32_t(add);
  }
}

void vertex_array_holder::move(int target, int source) {
  memcpy(xy + 2 * target, xy + 2 * source, 2 * sizeof(float));
  memcpy(rgba + 4 * target, rgba + 4 * source, 4 * sizeof(float));
}

Color vertex_array_holder::get_color(int i) const {
  const float* k = rgba + 4 * i;
  return Color{k[0], k[1], k[2], k[3]};
}

void vertex_array_holder::replace(int i, const Point& p, const Color& c) {
  xy[2 * i] = float(p.x);
  xy[2 * i + 1] = float(p.y);
  float* k = rgba + 4 * i;
  k[0] = c.r;
  k[1] = c.g;
  k[2] = c.b;
  k[3] = c.a;
}

void jump(vertex_array_holder& holder) {
  if (holder.mode != 5) return;
  holder.repeat_last_push();
  holder.jump_next = true;
}

}  // namespace VASErin
}  // namespace VASEr
