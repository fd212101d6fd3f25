#include "tools/compositor/frame_settle.h"

#include <chrono>
#include <unordered_set>
#include <utility>

namespace wm_tools {

bool settle_frame(TestCompositor& comp, const std::function<void()>& repaint, int quiet_ms, int timeout_ms,
                  Frame* out) {
  const int kFrameWaitMs = 10000;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Frame prev = comp.last_frame();
  bool have_prev = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int before = comp.frame_count();
    repaint();
    if (!comp.wait_frames(before + 1, kFrameWaitMs)) continue;
    comp.wait_quiet(quiet_ms, kFrameWaitMs);
    Frame next = comp.last_frame();
    bool same = have_prev && next.pixels == prev.pixels && next.width == prev.width;
    prev = std::move(next);
    have_prev = true;
    if (same) {
      *out = std::move(prev);
      return true;
    }
  }
  *out = std::move(prev);
  return false;
}

size_t colour_count(const Frame& f, size_t cap) {
  std::unordered_set<uint32_t> seen;
  for (uint32_t p : f.pixels) {
    seen.insert(p & 0x00FFFFFFu);
    if (seen.size() >= cap) break;
  }
  return seen.size();
}

}  // namespace wm_tools
