// Test knobs for the base services. Engine code never includes this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of false bs_assert conditions reported since start (or reset).
unsigned bs_assert_failures(void);
void bs_assert_reset(void);
// 0 keeps the report on stderr; non-zero silences it (the count goes on).
void bs_assert_set_quiet(int quiet);
// Non-zero: a false condition is reported (quiet or not) and aborts the
// process, for fuzz targets, where a failed assertion is a finding.
void bs_assert_set_abort(int abort_on_failure);

// Replace the tick source; null restores the monotonic clock.
void bs_test_set_tick_source(uint32_t (*tick)(void));
// Fix the local time's hour and minute; hour < 0 restores the real clock.
void bs_test_set_local_time(int hour, int minute);

// Make the next n pool allocations (any pool) fail; 0 disables.
void bs_test_fail_allocations(int n);
// Bytes currently allocated from a pool.
size_t bs_test_pool_used(intptr_t pool);

#ifdef __cplusplus
}
#endif
