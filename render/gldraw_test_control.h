// Test and benchmark knobs of the map layers' GL feeding (never included
// by the engine).
#pragma once

#include <stdint.h>

#include "render/gldraw_vbuf.h"

// The user traffic-camera list: its count, and entry index's fields when
// index is below it. Clearing empties it.
int wd_test_user_eeye(int index, int32_t* x, int32_t* y, uint32_t* value);
void wd_test_user_eeye_clear();

namespace wd_vbuf {

// Chooses the path for the following frames; -1 returns to the
// environment's (or the default) choice. Set it while no paint runs.
void set_path(int path);

}  // namespace wd_vbuf
