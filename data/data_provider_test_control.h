// Test knobs of the data provider. Engine code never includes this header.
#pragma once

#include <stdint.h>

// Replaces the repaint request made after a cache drop or a link switch
// (normally the engine's hook, see dp_set_main_repaint); null restores it.
void dp_test_set_repaint_hook(void (*hook)(void));
// Link timing: how long a sent request may wait for its result and the
// first retry delay (doubled per failed answer, at most 8 s). Zero keeps a
// value unchanged.
void dp_test_set_link_timing(uint32_t timeout_ms, uint32_t backoff_base_ms);
// 1 while the provider's worker has work whose repaint request is still to
// come (a queue run, or a request waiting to be run), else 0.
int dp_test_pending_work(void);
