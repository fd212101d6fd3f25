/*
 * Drives a TestCompositor until two repaint rounds in a row give equal frames, and measures the
 * frames taken. settle_frame holds only the previous round's frame and compares the new one with
 * it. The counting functions need just a Frame and mask off the alpha byte, so pixels that differ
 * in alpha alone count as one colour.
 */
#include "tools/compositor/frame_settle.h"

#include <chrono>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace wm_tools {

bool settle_frame(TestCompositor& comp, const std::function<void()>& repaint, int quiet_ms, int timeout_ms,
                  Frame* out) {
  const int kFrameWaitMs = 10000;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Frame prev = comp.last_frame();
  bool have_prev = false;
  // The deadline is checked only between rounds, so the last round may overrun it by its two waits
  // of up to 10 s each.
  while (std::chrono::steady_clock::now() < deadline) {
    int before = comp.frame_count();
    repaint();
    if (!comp.wait_frames(before + 1, kFrameWaitMs)) continue;
    comp.wait_quiet(quiet_ms, kFrameWaitMs);
    Frame next = comp.last_frame();
    // The first round has nothing to compare with, so success takes at least two.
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

namespace {

// p is the ground blended with pure red by some alpha.
bool red_over_ground(uint32_t p, uint32_t ground) {
  const double r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  const double R = (ground >> 16) & 255, G = (ground >> 8) & 255, B = ground & 255;
  if (G < 16 || B < 16) return false;  // the blend cannot be told apart
  // Red lowers green and blue by the same share. Ground 240,240,240 and p 248,120,120 give ag = ab
  // = 0.5 and want = 247.5, so p passes.
  const double ag = 1 - g / G, ab = 1 - b / B;
  if (ag < 0 || ab < 0 || ag - ab > 0.03 || ab - ag > 0.03) return false;
  const double a = (ag + ab) / 2;
  const double want = R * (1 - a) + 255 * a;
  return r > want - 3 && r < want + 3;
}

}  // namespace

size_t pixels_off_ground(const Frame& f, int box) {
  if (f.pixels.empty()) return 0;
  std::unordered_map<uint32_t, size_t> n;
  uint32_t ground = 0;
  size_t best = 0;
  for (uint32_t p : f.pixels) {
    const size_t c = ++n[p & 0x00FFFFFFu];
    // On a tie the colour that reached the count first stays the ground.
    if (c > best) {
      best = c;
      ground = p & 0x00FFFFFFu;
    }
  }
  const int x0 = (f.width - box) / 2, y0 = (f.height - box) / 2;
  size_t off = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      if (x >= x0 && x < x0 + box && y >= y0 && y < y0 + box) continue;
      const uint32_t p = f.at(x, y) & 0x00FFFFFFu;
      off += p != ground && !red_over_ground(p, ground) ? 1 : 0;
    }
  return off;
}

}  // namespace wm_tools
