// Waiting for a settled picture from the engine's window: the host asks for
// a repaint, waits until no frame came for a quiet spell (the render thread
// repaints by itself as map data arrives), and takes the last frame; the
// picture has settled when two such rounds give the same pixels.
#pragma once

#include <cstddef>
#include <functional>

#include "tools/compositor/test_compositor.h"

namespace wm_tools {

// True with the settled frame in *out; false after timeout_ms with the last
// frame seen in *out.
bool settle_frame(TestCompositor& comp, const std::function<void()>& repaint, int quiet_ms, int timeout_ms,
                  Frame* out);

// Distinct colours of a frame (alpha ignored), counted up to cap.
size_t colour_count(const Frame& f, size_t cap = 4096);
// Pixels outside a centred box x box square that differ from the frame's
// most common colour (the ground), not counting the moving line (pure red
// blended over the ground), which points to the car and is no map.
size_t pixels_off_ground(const Frame& f, int box);

}  // namespace wm_tools
