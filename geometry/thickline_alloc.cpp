/*
 * Passes heap calls through a shared atomic counter, so that a test can make one chosen allocation
 * return null.
 */
#include "geometry/thickline_alloc.h"

#include <stdlib.h>

#include <atomic>

#include "geometry/thickline_test_control.h"

namespace {

std::atomic<int> g_fail_at{-1};
std::atomic<int> g_made{0};

// The exchange disarms the knob, so only one caller sees the failure.
bool injected_failure() {
  const int n = g_made.fetch_add(1, std::memory_order_relaxed);
  int at = g_fail_at.load(std::memory_order_relaxed);
  return at >= 0 && n == at && g_fail_at.compare_exchange_strong(at, -1);
}

}  // namespace

namespace thickline_alloc {

void* tl_malloc(size_t bytes) { return injected_failure() ? nullptr : malloc(bytes); }
// An injected failure leaves old allocated and still the caller's, as a failed realloc does.
void* tl_realloc(void* old, size_t bytes) { return injected_failure() ? nullptr : realloc(old, bytes); }
bool failure_armed() { return g_fail_at.load(std::memory_order_relaxed) >= 0; }

}  // namespace thickline_alloc

int thickline_test_fail_allocation(int n) {
  const int made = g_made.exchange(0);
  g_fail_at.store(n < 0 ? -1 : n);
  return made;
}
