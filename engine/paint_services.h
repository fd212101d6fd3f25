// What the view controller's paint calls outside itself besides the layers
// (the frame's passes, render/frame_passes.h): the theme and font latches
// and colours, the atlas rebuild, the label grid, the map database
// look-ups, the charging-pile cache and the stored courses. The table type
// is render's (the passes use its look-ups); its default is here.
//
// The default table calls the engine's own functions. A test can install a
// table of its own (recording fakes) with wd_paint_set_services; null puts
// the default back. Install it while no paint runs.
#pragma once

#include "render/frame_passes.h"

// The table the paint uses (never null).
const wd_paint_services* wd_paint_services_get();
void wd_paint_set_services(const wd_paint_services* services);
// The default table.
const wd_paint_services* wd_paint_default_services();
