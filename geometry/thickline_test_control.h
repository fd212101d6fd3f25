// Test knob of the thick-line tessellator and the highlight strip generator.
// Engine code never includes this.
#pragma once

// Makes allocation number n (counted from 0, from this call on) of the
// thick-line and highlight code fail once, as if the heap were exhausted;
// a negative n disarms it. Returns the number of allocations made since the
// previous call.
int thickline_test_fail_allocation(int n);
