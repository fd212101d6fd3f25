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

#include "pgl/pgl.h"
#include "pgl/pgl_internal.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
  int16_t s16() { return int16_t(u16()); }
};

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
  Input in{data, size};

  const uint8_t shape = in.u8();
  const PGLPFMT format = (shape & 1) ? PF_A8R8G8B8 : PF_R5G6B5;
  const bool bottom_up = shape & 2;
  const int pad = ((shape >> 2) & 3) * 4;
  const int width = 1 + in.u8() % 64;
  const int height = 1 + in.u8() % 64;
  const int bpp = format == PF_A8R8G8B8 ? 4 : 2;
  const int abs_stride = width * bpp + pad;
  const size_t block = size_t(abs_stride) * height;

  std::vector<uint8_t> buf(kGuard + block + kGuard);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = canary(i);
  uint8_t* pixels = buf.data() + kGuard;
  for (int y = 0; y < height; ++y) memset(pixels + size_t(y) * abs_stride, 0, size_t(width) * bpp);

  PGLCTX* ctx = nullptr;
  PGLSURFACE* surf = nullptr;
  if (pglCreateCtx(&ctx) != 0) return 0;
  if (pglCreateSurface(&surf, format, width, height, pixels, bottom_up ? -abs_stride : abs_stride) !=
      0) {
    pglDeleteCtx(ctx);
    return 0;
  }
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
  while (in.n >= 2 && v.size() < 2 * 4096) {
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
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(bottom_up ? height - 1 - y : y) * abs_stride;
    for (int x = 0; x < width; ++x) {
      const bool inside = b.w > 0 && x >= x0 && x < x1 && y >= y0 && y < y1;
      if (inside) continue;
      for (int k = 0; k < bpp; ++k) {
        if (row[x * bpp + k] != 0) fail("pixel outside the box changed");
      }
    }
  }
  for (size_t i = 0; i < buf.size(); ++i) {
    const bool in_pixels = i >= size_t(kGuard) && i < kGuard + block &&
                           int((i - kGuard) % abs_stride) < width * bpp;
    if (!in_pixels && buf[i] != canary(i)) fail("canary overwritten");
  }
  if (v != before) fail("vertex array changed");

  pglDeleteSurface(surf);
  pglDeleteCtx(ctx);
  return 0;
}
