// Edge sort: order and permutation over sizes and patterns, the comparator
// contract, extreme keys, records larger than the swap buffer.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pgl/raster/polygons/edge_sort.h"

namespace {

namespace es = pgl::edge_sort;

// Kinds 2 and 3 stay within int16_t because the largest n used here is 20000. Only kinds 0 and 1
// draw from rng, so changing the order of the calls changes the data that later cases sort.
std::vector<int16_t> pattern(int kind, int n, std::mt19937& rng) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      // The full 16-bit range, where kind 1 has just four distinct keys and so many duplicates.
      case 0: v[i] = (int16_t)std::uniform_int_distribution<int>(-32768, 32767)(rng); break;
      case 1: v[i] = (int16_t)std::uniform_int_distribution<int>(0, 3)(rng); break;
      case 2: v[i] = (int16_t)i; break;
      case 3: v[i] = (int16_t)(n - i); break;
      case 4: v[i] = 7; break;
      default: v[i] = (int16_t)((i & 1) ? 32767 : -32768); break;  // extremes
    }
  }
  return v;
}

TEST(EdgeSort, TwoByteRecordsSortAndPermute) {
  std::mt19937 rng(42);
  for (int n : {0, 1, 2, 3, 11, 12, 13, 100, 2559, 20000}) {
    for (int kind = 0; kind < 6; ++kind) {
      std::vector<int16_t> v = pattern(kind, n, rng), want = v;
      std::sort(want.begin(), want.end());
      // The arguments after the pointer are the record count and the record size in bytes. Equal
      // two-byte records are identical, so std::sort gives the one correct result whatever order
      // ties take.
      es::quick_sort(reinterpret_cast<unsigned char*>(v.data()), n, 2, es::CompareY2{});
      EXPECT_EQ(v, want) << "n=" << n << " kind=" << kind;
    }
  }
}

// Edge records {top, index}: sorted by top; each index appears once.
TEST(EdgeSort, FourByteRecordsKeepTheirPayload) {
  std::mt19937 rng(7);
  for (int n : {2, 11, 12, 50, 2559}) {
    std::vector<int16_t> rec(2 * n);
    for (int i = 0; i < n; ++i) {
      // Only 81 distinct keys exist, so n = 2559 must contain ties; their relative order is not
      // checked.
      rec[2 * i] = (int16_t)std::uniform_int_distribution<int>(-40, 40)(rng);
      rec[2 * i + 1] = (int16_t)i;
    }
    const std::vector<int16_t> orig = rec;
    es::quick_sort(reinterpret_cast<unsigned char*>(rec.data()), n, 4, es::CompareY4{});
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; ++i) {
      if (i) {
        EXPECT_LE(rec[2 * (i - 1)], rec[2 * i]);
      }
      const int idx = rec[2 * i + 1];
      // These two checks abort the test because idx is used as a subscript into orig and seen just
      // below.
      ASSERT_GE(idx, 0);
      ASSERT_LT(idx, n);
      EXPECT_EQ(orig[2 * idx], rec[2 * i]);
      ++seen[idx];
    }
    for (int s : seen) EXPECT_EQ(s, 1);
  }
}

TEST(EdgeSort, ShortArraysNeverCompare) {
  int calls = 0;
  // Capturing by reference keeps one shared count even if the comparator object is copied.
  auto counting = [&](const unsigned char* a, const unsigned char* b) {
    ++calls;
    return es::CompareY2{}(a, b);
  };
  int16_t one = 5;
  es::quick_sort(reinterpret_cast<unsigned char*>(&one), 0, 2, counting);
  es::quick_sort(reinterpret_cast<unsigned char*>(&one), 1, 2, counting);
  es::insert_sort(reinterpret_cast<unsigned char*>(&one), 1, 2, counting);
  EXPECT_EQ(calls, 0);
}

TEST(EdgeSort, ExtremeKeysDoNotWrap) {
  // The difference -32768 - 32767 is -65535, which cut to 16 bits would become 1 and reverse the
  // order.
  int16_t a = -32768, b = 32767;
  EXPECT_LT(es::CompareY2{}(reinterpret_cast<unsigned char*>(&a), reinterpret_cast<unsigned char*>(&b)), 0);
  EXPECT_GT(es::CompareY4{}(reinterpret_cast<unsigned char*>(&b), reinterpret_cast<unsigned char*>(&a)), 0);
}

// Records of 300 bytes go through the swap buffer in two chunks.
TEST(EdgeSort, LargeRecordsSwapWhole) {
  const int size = 300, n = 40;
  std::vector<unsigned char> buf((size_t)size * n);
  std::mt19937 rng(3);
  for (int i = 0; i < n; ++i) {
    const int16_t key = (int16_t)std::uniform_int_distribution<int>(-100, 100)(rng);
    unsigned char* r = buf.data() + (size_t)i * size;
    memcpy(r, &key, 2);
    // The tail is computed from the key, so each record can be verified after it has moved: key 10
    // gives byte 2 the value 72. Keys span fewer than 256 values and 7 is odd, so different keys
    // give different tails, and a record swapped only in part shows up.
    for (int k = 2; k < size; ++k) r[k] = (unsigned char)(key * 7 + k);
  }
  es::quick_sort(buf.data(), n, size, es::CompareY2{});
  // Starting at the lowest int16_t lets the first key pass.
  int16_t prev = -32768;
  for (int i = 0; i < n; ++i) {
    const unsigned char* r = buf.data() + (size_t)i * size;
    int16_t key;
    memcpy(&key, r, 2);
    EXPECT_LE(prev, key);
    prev = key;
    for (int k = 2; k < size; ++k) ASSERT_EQ(r[k], (unsigned char)(key * 7 + k));
  }
  // A record swapped with itself stays as it was.
  std::vector<unsigned char> copy(buf.begin(), buf.begin() + size);
  es::swap_mem(buf.data(), buf.data(), size);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), buf.begin()));
}

}  // namespace
