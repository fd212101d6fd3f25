// Test knob of the polygon clipper. Engine code never includes this.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes the clipper's allocation number `n` (counted from 0, from this call
// on) fail once, as if the heap were exhausted; a negative n disarms it.
// Returns the number of allocations made since the previous call.
int gpc_test_fail_allocation(int n);

#ifdef __cplusplus
}
#endif
