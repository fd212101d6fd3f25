// Heap calls of the thick-line tessellator and the highlight generator, with
// the test knob of thickline_test_control.h in front of them.
#pragma once

#include <stddef.h>

namespace thickline_alloc {

void* tl_malloc(size_t bytes);
void* tl_realloc(void* old, size_t bytes);
// True while the test knob has a failure armed.
bool failure_armed();

}  // namespace thickline_alloc
