// Shared internals of the provider's source files.
#pragma once

#include <stdint.h>

namespace dp_detail {
extern void (*g_repaint_hook)(void);   // a test's override
extern void (*g_main_repaint)(void);   // installed by the engine
extern uint32_t g_link_timeout_ms;
extern uint32_t g_backoff_base_ms;
// Asks the main widget for a repaint (never with the provider mutex held).
void repaint_main_widget();
}  // namespace dp_detail
