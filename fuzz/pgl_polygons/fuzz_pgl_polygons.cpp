// Fuzzes the polygon fills (pglDrawArrays mode PGL_POLYGON, every variant)
// and the bitmap dispatchers (every code from -1 to 45, sizes up to 65535,
// palettes, colour tables of any length) on a surface fenced with canary
// bytes. Oracles: the sanitizers, the canaries, nothing changed outside the
// drawable box, the vertex array unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz/support/fenced_surface.h"
#include "fuzz/support/fuzz_input.h"
#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster.h"

namespace {

constexpr int kGuard = 32, kPad = 8;
uint8_t canary(size_t) { return 0xA5; }

void check(bool ok) {
  if (!ok) abort();
}

size_t source_row(int code, int w) {
  const size_t n = (size_t)w;
  switch (code) {
    case 1: case 2: return (n + 7) / 8;
    case 4: case 34: return (n + 1) / 2;
    case 8: case 33: return n;
    case 16: return 2 * n;
    case 24: return 3 * n;
    case 32: return 4 * n;
    case 35: return (n + 3) / 4;
    default: return 4 * n;  // codes without a member read nothing
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::init_pgl();
  fuzz_support::FuzzInput in(data, size);
  PGLCTX* ctx = nullptr;
  if (pglCreateCtx(&ctx) != 0) return 0;

  const PGLPFMT format = (in.u8() & 1) ? PF_A8R8G8B8 : PF_R5G6B5;
  const int w = 1 + in.u8() % 48, h = 1 + in.u8() % 48;
  const bool bottom_up = in.u8() & 1;
  fuzz_support::FencedSurface fenced(format, w, h, bottom_up, kPad, kGuard, canary);
  fenced.fill_rows([](int r, size_t b) { return (unsigned char)(r * 31 + (int)b); });
  const std::vector<unsigned char> before = fenced.bytes();
  PGLSURFACE* surface = fenced.surface();
  if (!surface) {
    pglDeleteCtx(ctx);
    return 0;
  }
  pglBindDrawSurface(ctx, surface);

  // Texture: none, too small, wrong format or a full tile.
  std::vector<uint16_t> texels(32 * 32);
  uint32_t seed = in.u32() | 1;
  for (auto& t : texels) {
    seed = seed * 1103515245u + 12345u;
    t = (uint16_t)(seed >> 8);
  }
  PGLSURFACE* texture = nullptr;
  const int tex_kind = in.u8() % 4;
  if (tex_kind) {
    const int tw = tex_kind == 1 ? 8 : 16 + in.u8() % 16;
    pglCreateSurface(&texture, tex_kind == 2 ? PF_R5G6B5 : PF_R5G5B5A1, tw, tw, texels.data(),
                     (in.u8() & 1) ? -tw * 2 : tw * 2);
    pglBindTexture(ctx, texture);
  }

  // State.
  if (in.u8() & 1) pglScissor(ctx, (int16_t)in.u16(), (int16_t)in.u16(), (int16_t)in.u16(), (int16_t)in.u16());
  else if (in.u8() & 1) pglScissor(ctx, in.u8() % w, in.u8() % h, in.u8() % (w + 2), in.u8() % (h + 2));
  pglRasterPos(ctx, (int16_t)in.u16(), (int16_t)in.u16());
  const uint8_t flags = in.u8();
  for (int cap = 0; cap < 6; ++cap)
    if (flags & (1 << cap)) pglEnable(ctx, cap);
  pglColor(ctx, in.u8(), in.u8(), in.u8(), in.u8());
  const int table_len = in.u8() % 40;
  std::vector<unsigned> table(table_len);
  for (auto& e : table) e = in.u32();
  if (table_len) {
    // Now and then the table is packed for a surface of the other format and
    // read after rebinding (fewer or more entries of the drawn width).
    PGLSURFACE* other = nullptr;
    std::vector<uint32_t> other_pixels(4);
    if ((in.u8() & 3) == 0 &&
        pglCreateSurface(&other, format == PF_A8R8G8B8 ? PF_R5G6B5 : PF_A8R8G8B8, 1, 1,
                         other_pixels.data(), 0) == 0) {
      const int sx = ctx->scissor_x, sy = ctx->scissor_y, sw = ctx->scissor_w, sh = ctx->scissor_h;
      pglBindDrawSurface(ctx, other);
      pglColorTable(ctx, table_len, table.data());
      pglBindDrawSurface(ctx, surface);
      pglScissor(ctx, sx, sy, sw, sh);  // binding reset the box
      pglDeleteSurface(other);
    } else {
      pglColorTable(ctx, table_len, table.data());
    }
  }
  const PGLBOX box = pgl_draw_box(ctx);

  const int ops = 1 + in.u8() % 4;
  for (int op = 0; op < ops && !in.empty(); ++op) {
    if (in.u8() & 1) {
      // Polygon: the array holds exactly first + count vertices.
      const int first = in.u8() % 4;
      int count = in.u8() % 8 == 0 ? (int)(in.u16() % 2700) : (int)(in.u8() % 24);
      if (in.u8() % 16 == 0) count = -(int)(in.u8());
      const size_t n = (size_t)first + (size_t)(count > 0 ? count : 0);
      std::vector<short> v(2 * n);
      const bool small = in.u8() & 1;
      for (auto& c : v) c = small ? (short)((int8_t)in.u8()) : (short)in.u16();
      const std::vector<short> copy = v;
      pglDrawArrays(ctx, PGL_POLYGON, first, count, v.data());
      check(v == copy);
    } else {
      // Bitmap through a dispatcher: every code, sizes up to 65535.
      // Through pglDrawPixels (its kinds map to codes) or a dispatcher.
      const int which = in.u8() % 3;
      const int kind = in.u8() % 11;
      const int code = which == 2 ? (kind <= 9 ? PixelParam[kind] : -1) : (int)(in.u8() % 47) - 1;
      int bw = in.u16(), bh = in.u16();
      if (in.u8() & 3) {
        bw %= 40;
        bh %= 40;
      }
      const int sw = (int16_t)bw, sh = (int16_t)bh;
      size_t bytes = 16;
      if (sw > 0 && sh > 0) {
        const size_t row = source_row(code, sw);
        size_t rows = (size_t)sh;
        if (row * rows > (1u << 20)) {
          rows = (1u << 20) / row;
          if (rows == 0) rows = 1;
          bh = (int)rows;
        }
        bytes = row * rows;
      }
      std::vector<uint8_t> src(bytes);
      for (auto& b : src) b = in.u8();
      unsigned palette[2] = {in.u32(), in.u32()};
      if (in.u8() & 1) {
        palette[0] %= 48;
        palette[1] %= 48;
      }
      short pos[2] = {(short)in.u16(), (short)in.u16()};
      if (in.u8() & 1) {
        pos[0] = (short)((int8_t)pos[0] % 64);
        pos[1] = (short)((int8_t)pos[1] % 64);
      }
      const short sz[2] = {(short)bw, (short)bh};
      const unsigned* pal = which == 0 ? nullptr : palette;
      PGLPixelFunc f = PixelTable[format][in.u8() & 1];
      if (which == 2) {
        pglDrawPixels(ctx, (unsigned short)bw, (unsigned short)bh, (PGLPFMT)kind, src.data());
      } else {
        f(ctx, code, pos, sz, src.data(), pal);
      }
    }
  }

  // Canaries and row padding untouched; nothing outside the drawable box.
  check(fenced.canaries_intact());
  check(fenced.unchanged_outside(before, box.x, box.y, box.x + box.w, box.y + box.h));

  pglBindTexture(ctx, nullptr);
  if (texture) pglDeleteSurface(texture);
  pglDeleteCtx(ctx);
  return 0;
}
