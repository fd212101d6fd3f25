// Fuzz target of the software renderer's drawing calls: random surfaces
// (format, size, stride sign and padding) in caller memory fenced with canary
// bytes, then a script of state calls and pglDrawArrays / pglDrawPixels /
// pglDrawSurface / pglClear with random modes, counts, first vertices,
// coordinates, scissor boxes, raster positions, widths, patterns and
// capability bits. Any write outside the pixel rows traps.
//
// Input: 4 header bytes (format and stride sign, width, height, padding),
// then operations of one opcode byte plus their argument bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/support/fenced_surface.h"
#include "fuzz/support/fuzz_input.h"
#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"

namespace {

using fuzz_support::FencedSurface;
using Input = fuzz_support::FuzzInput;

constexpr size_t kGuard = 64;
uint8_t canary(size_t) { return 0xA7; }

// A surface in fenced caller memory, its pixels 0x3C.
struct Fenced : FencedSurface {
  Fenced(PGLPFMT f, int w, int h, bool bottom_up, int pad)
      : FencedSurface(f, w, h, bottom_up, (size_t)pad * (f == PF_A8R8G8B8 ? 4 : 2), kGuard, canary) {
    fill_rows([](int, size_t) { return (uint8_t)0x3C; });
  }
  void check() const {
    if (!canaries_intact()) __builtin_trap();
  }
};

void run(Input& in) {
  const uint8_t h0 = in.u8();
  const PGLPFMT format = (h0 & 1) ? PF_A8R8G8B8 : PF_R5G6B5;
  const bool bottom_up = (h0 & 2) != 0;
  const int width = 1 + in.u8() % 120;
  const int height = 1 + in.u8() % 120;
  const int pad = in.u8() % 8;
  Fenced target(format, width, height, bottom_up, pad);
  // A second surface of the same format as a copy source, the other way up.
  Fenced source(format, 1 + (width * 7) % 64, 1 + (height * 5) % 64, !bottom_up, pad / 2);
  // A 16 x 16 texture.
  std::vector<uint16_t> texels(16 * 16, 0x7C1F);
  PGLSURFACE* texture = nullptr;
  pglCreateSurface(&texture, PF_R5G5B5A1, 16, 16, texels.data(), 0);
  PGLCTX* ctx = nullptr;
  if (!target.surface() || pglCreateCtx(&ctx) != 0) {
    if (texture) pglDeleteSurface(texture);
    return;
  }
  pglBindDrawSurface(ctx, target.surface());
  std::vector<short> vertices;
  std::vector<uint8_t> bitmap;
  std::vector<unsigned> table;

  for (int ops = 0; ops < 64 && !in.empty(); ++ops) {
    switch (in.u8() % 12) {
      case 0:
      case 1: {  // draw arrays
        const int mode = (int)(in.u8() % 12) - 1;
        const int first = in.u8() % 4;
        const int count = in.u8() % 48;
        vertices.resize(2 * (size_t)(first + count));
        const uint8_t kind = in.u8();
        for (short& v : vertices) {
          v = (kind & 1) ? in.s16() : (short)((int)(in.u8() % 160) - 20);
        }
        pglDrawArrays(ctx, mode, first, count, vertices.data());
        break;
      }
      case 2: {  // draw pixels
        const unsigned short w = (unsigned short)(in.u8() % 70);
        const unsigned short h = (unsigned short)(in.u8() % 70);
        const PGLPFMT kind = (PGLPFMT)(in.u8() % 12);
        bitmap.assign((size_t)w * h * 4 + 4, 0);  // enough for any kind
        in.bytes(bitmap.data(), bitmap.size() < 64 ? bitmap.size() : 64);
        for (size_t k = 64; k < bitmap.size(); ++k) bitmap[k] = bitmap[k % 64];
        pglDrawPixels(ctx, w, h, kind, bitmap.data());
        break;
      }
      case 3:
        pglScissor(ctx, in.s16() % 200, in.s16() % 200, in.s16(), in.s16());
        break;
      case 4:
        pglRasterPos(ctx, (in.u8() & 1) ? in.s16() : in.s16() % 64, in.s16() % 64);
        break;
      case 5: {
        const uint8_t w = in.u8();
        pglLineWidth(ctx, w < 200 ? w % 40 : in.u16());
        break;
      }
      case 6:
        pglLineStipple(ctx, in.u8(), in.u16());
        break;
      case 7: {
        const uint8_t cap = in.u8();
        if (cap & 0x80) {
          pglDisable(ctx, cap & 0x3F);
        } else {
          pglEnable(ctx, cap & 0x3F);
        }
        break;
      }
      case 8:
        pglColor(ctx, in.u8(), in.u8(), in.u8(), in.u8());
        break;
      case 9: {
        const int count = 1 + in.u8() % 32;
        table.resize(count);
        for (unsigned& t : table) t = in.u32();
        pglColorTable(ctx, count, table.data());
        break;
      }
      case 10:
        pglDrawSurface(ctx, in.s16() % 150, in.s16() % 150, source.surface(), in.s16() % 80,
                       in.s16() % 80, in.s16() % 150, in.s16() % 150);
        break;
      case 11: {
        const uint8_t what = in.u8() % 3;
        if (what == 0) pglClear(ctx, in.u8(), in.u8(), in.u8(), in.u8());
        if (what == 1) pglBindTexture(ctx, texture);
        if (what == 2) pglBindTexture(ctx, nullptr);
        break;
      }
    }
    target.check();
  }
  source.check();
  pglDeleteCtx(ctx);
  if (texture) pglDeleteSurface(texture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::init_pgl();
  Input in(data, size);
  run(in);
  return 0;
}
