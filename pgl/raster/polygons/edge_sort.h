// In-place sort of fixed-size records, used by the polygon fills for the edge
// list (4-byte records, by top row) and for each row's crossings (2-byte
// records, by x).
//
// A non-recursive quicksort with a middle pivot that leaves ranges of up to
// 11 records unsorted, then one insertion pass over the whole array finishes
// the order. The work stack holds 32 pending ranges; deferring the larger part
// keeps at most log2(count / 12) + 1 of them pending (8 for 2559 records).
// Should the stack ever fill, the partition phase stops and the insertion pass
// alone completes the order. Nothing is allocated.
//
// Compare(a, b) takes two record addresses and returns < 0, 0 or > 0; the
// comparators below read the first signed 16-bit value of each record.
//
// Internal header: everything lives in an anonymous namespace.
#pragma once

#include <stdint.h>
#include <string.h>

namespace pgl {
namespace {
namespace edge_sort {

// Key of a record: its first signed 16-bit value.
inline int32_t key16(const unsigned char* r) {
  int16_t k;
  memcpy(&k, r, sizeof k);
  return k;
}

// 2-byte records (bare x values).
struct CompareY2 {
  int32_t operator()(const unsigned char* a, const unsigned char* b) const {
    return key16(a) - key16(b);
  }
};

// 4-byte records (top row, then edge index).
struct CompareY4 {
  int32_t operator()(const unsigned char* a, const unsigned char* b) const {
    return key16(a) - key16(b);
  }
};

// Exchanges size bytes at a and b, in chunks of at most 256 bytes.
inline void swap_mem(unsigned char* a, unsigned char* b, int32_t size) {
  if (a == b || size <= 0) return;
  unsigned char buf[256];
  while (size > 0) {
    const int32_t n = size < 256 ? size : 256;
    memcpy(buf, a, static_cast<size_t>(n));
    memcpy(a, b, static_cast<size_t>(n));
    memcpy(b, buf, static_cast<size_t>(n));
    a += n;
    b += n;
    size -= n;
  }
}

// Middle record of the range first..last (both inclusive).
inline unsigned char* search_center(unsigned char* first, unsigned char* last, int32_t size) {
  return first + static_cast<ptrdiff_t>(size) * (((last - first) / size) / 2);
}

// Straight insertion sort; stable (a record moves only past greater ones).
template <class Compare>
void insert_sort(unsigned char* base, int32_t count, int32_t size, Compare compare) {
  if (count <= 1) return;
  unsigned char* const end = base + static_cast<ptrdiff_t>(count) * size;
  for (unsigned char* c = base + size; c < end; c += size) {
    for (unsigned char* d = c - size; d >= base; d -= size) {
      if (compare(d + size, d) >= 0) break;
      swap_mem(d, d + size, size);
      if (d == base) break;
    }
  }
}

template <class Compare>
void quick_sort(unsigned char* base, int32_t count, int32_t size, Compare compare) {
  if (count <= 1 || size <= 0) return;
  struct Range {
    unsigned char* lo;
    unsigned char* hi;
  };
  Range stack[32];
  int depth = 0;
  unsigned char* lo = base;
  unsigned char* hi = base + static_cast<ptrdiff_t>(count - 1) * size;
  for (;;) {
    if ((hi - lo) / size <= 10) {
      if (depth == 0) break;
      --depth;
      lo = stack[depth].lo;
      hi = stack[depth].hi;
    }
    unsigned char* m = search_center(lo, hi, size);
    swap_mem(m, hi, size);
    unsigned char* p = hi;
    unsigned char* i = lo;
    unsigned char* j = hi;
    for (;;) {
      while (compare(i, p) < 0) i += size;
      while (compare(j, p) > 0) j -= size;
      if (i >= j) break;
      if (p == j) p = i;  // the swap below moves the pivot record to i
      swap_mem(i, j, size);
      i += size;
      j -= size;
    }
    // Left part lo .. i - size, right part j + size .. hi.
    const ptrdiff_t left_bytes = i - lo;
    const ptrdiff_t right_bytes = hi - j;
    if (left_bytes > right_bytes) {
      if (left_bytes / size > 10) stack[depth++] = Range{lo, i - size};
      lo = j + size;
    } else {
      if (right_bytes / size > 10) stack[depth++] = Range{j + size, hi};
      hi = i - size;
    }
    if (depth == 32) break;
  }
  insert_sort(base, count, size, compare);
}

}  // namespace edge_sort
}  // namespace
}  // namespace pgl
