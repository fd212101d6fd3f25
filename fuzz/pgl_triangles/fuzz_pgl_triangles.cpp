// Fuzzes the triangle, strip, fan, quad, quad-strip and point entries through
// pglDrawArrays: random surface (format, size, stride sign, row padding),
// scissor box (also beyond the surface), raster position, capability bits,
// colour, mode and vertices up to the 16-bit limits.
//
// Oracles (abort on failure): the canary bytes around the block and after each
// row are intact; no pixel outside the part of the drawable box that the
// family may reach changed; the vertex array is unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/support/fenced_surface.h"
#include "fuzz/support/fuzz_input.h"
#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"

namespace {

constexpr int kGuard = 32;
uint8_t canary(size_t i) { return uint8_t(0x5A ^ (i * 29u)); }

void fail(const char* what) {
  fprintf(stderr, "pgl_triangles fuzz: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    pglInit();
    return true;
  }();
  (void)init;
  fuzz_support::FuzzInput in(data, size);

  const uint8_t shape = in.u8();
  const PGLPFMT format = (shape & 1) ? PF_A8R8G8B8 : PF_R5G6B5;
  const bool bottom_up = shape & 2;
  const int pad = ((shape >> 2) & 3) * 4;
  const int width = 1 + in.u8() % 64;
  const int height = 1 + in.u8() % 64;
  fuzz_support::FencedSurface fenced(format, width, height, bottom_up, pad, kGuard, canary);
  fenced.fill_rows([](int, size_t) { return (uint8_t)0; });
  const std::vector<uint8_t> before_pixels = fenced.bytes();

  PGLCTX* ctx = nullptr;
  PGLSURFACE* surf = fenced.surface();
  if (!surf) return 0;
  if (pglCreateCtx(&ctx) != 0) return 0;
  pglBindDrawSurface(ctx, surf);

  const uint8_t sel = in.u8();
  if (sel & 1) {
    // Anything, surface-sized or far beyond.
    if (sel & 2) {
      pglScissor(ctx, in.s16(), in.s16(), in.s16(), in.s16());
    } else {
      pglScissor(ctx, int8_t(in.u8()), int8_t(in.u8()), in.u8(), in.u8());
    }
  }
  if (sel & 4) pglRasterPos(ctx, in.s16(), in.s16());
  const uint8_t caps = in.u8();
  for (int cap = 0; cap < 6; ++cap) {
    if (caps & (1 << cap)) pglEnable(ctx, cap);
  }
  pglColor(ctx, in.u8(), in.u8(), in.u8(), in.u8());
  static const int kModes[] = {PGL_POINTS, PGL_TRIANGLES, PGL_TRIANGLE_STRIP, PGL_TRIANGLE_FAN,
                               PGL_QUADS, PGL_QUAD_STRIP};
  const int mode = kModes[in.u8() % 6];
  const bool wide = sel & 8;

  std::vector<short> v;
  while (in.left() >= 2 && v.size() < 2 * 4096) {
    if (wide) {
      v.push_back(in.s16());
    } else {
      v.push_back(short(int8_t(in.u8()) + 16));
    }
  }
  if (v.size() & 1) v.pop_back();
  const std::vector<short> before = v;
  const int count = int(v.size() / 2);
  pglDrawArrays(ctx, mode, 0, count, v.empty() ? nullptr : v.data());

  // The part of the box the family may change.
  PGLBOX b = pgl_draw_box(ctx);
  const bool smooth_tri = mode != PGL_POINTS && !(caps & (1 << PGL_BLEND)) &&
                          (caps & (1 << PGL_POLYGON_SMOOTH)) &&
                          !(caps & (1 << PGL_NO_POLYGON_SMOOTH));
  int x0 = b.x, y0 = b.y, x1 = b.x + b.w, y1 = b.y + b.h;  // exclusive ends
  if (mode == PGL_POINTS) {
    x1 -= 1, y1 -= 1;
  } else if (!smooth_tri) {
    x1 -= 1, y0 += 1, y1 -= 1;
  }
  if (!fenced.unchanged_outside(before_pixels, x0, y0, x1, y1)) fail("pixel outside the box changed");
  if (!fenced.canaries_intact()) fail("canary overwritten");
  if (v != before) fail("vertex array changed");

  pglDeleteCtx(ctx);
  return 0;
}
