// Test and benchmark knobs of the map layers' GL feeding (never included
// by the engine).
#pragma once

#include "render/gldraw_vbuf.h"

namespace wd_vbuf {

// Chooses the path for the following frames; -1 returns to the
// environment's (or the default) choice. Set it while no paint runs.
void set_path(int path);

}  // namespace wd_vbuf
