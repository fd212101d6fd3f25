// Fuzz target of the RGB565 line canvas's own drawing: a canvas over fenced
// caller memory (random size, row padding, stride sign), then a script of
// width, colour and scissor changes and draw_line / draw_outline /
// draw_rect / fill_rect / draw_bresenham_line / forwarded width-1 lines
// with coordinates over the whole 16-bit range. Any write outside the
// pixel rows traps.
//
// Input: 4 header bytes (stride sign, width, height, padding), then
// operations of one opcode byte plus their argument bytes.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/support/fenced_surface.h"
#include "fuzz/support/fuzz_input.h"
#include "canvas/wd_pgl_surface.h"

namespace {

using fuzz_support::FencedSurface;
using Input = fuzz_support::FuzzInput;

uint8_t canary(size_t i) { return (uint8_t)(0x5A ^ i); }

// Mostly small widths, now and then any 16-bit one.
unsigned short width_of(Input& in) {
  const uint8_t k = in.u8();
  if (k < 200) return (unsigned short)(k % 40);
  return in.u16();
}

// Coordinates near the surface or anywhere in the 16-bit range.
int coord(Input& in, int size) {
  const uint8_t k = in.u8();
  if (k & 1) return in.s16();
  return (int)(k >> 1) - 64 + (size * (k & 2) >> 1);
}

void run(Input& in) {
  const uint8_t h0 = in.u8();
  const bool bottom_up = h0 & 1;
  const int width = 1 + in.u8() % 96;
  const int height = 1 + in.u8() % 96;
  const int pad = in.u8() % 6;
  FencedSurface mem(PF_R5G6B5, width, height, bottom_up, (size_t)pad * 2, 64, canary);
  mem.fill_rows([](int r, size_t b) { return (uint8_t)(0x30 + r + b); });
  world_map::wd_pgl_surface s;
  const int stride = (int)mem.abs_stride() * (bottom_up ? -1 : 1);
  if (s.create_surface(PF_R5G6B5, width, height, mem.pixels(), stride) < 0) __builtin_trap();
  s.color(255, 64, 0, 255);
  for (int ops = 0; !in.empty() && ops < 64; ++ops) {
    const uint8_t op = in.u8() % 10;
    int x0, y0, x1, y1;
    switch (op) {
      case 0: s.set_draw_line_width(width_of(in)); break;
      case 1: s.line_width(width_of(in)); break;
      case 2: s.color(in.u8(), in.u8(), in.u8(), in.u8()); break;
      case 3: {
        const int sx = coord(in, width), sy = coord(in, height);
        const int sw = (int)in.s16(), sh = (int)in.s16();
        s.scissor(sx, sy, sw, sh);
        break;
      }
      default:
        x0 = coord(in, width), y0 = coord(in, height), x1 = coord(in, width), y1 = coord(in, height);
        if (op == 4) s.draw_line(x0, y0, x1, y1);
        if (op == 5) s.draw_outline(x0, y0, x1, y1);
        if (op == 6) s.draw_rect(x0, y0, x1, y1);
        if (op == 7) s.fill_rect(x0, y0, x1, y1);
        if (op == 8) s.draw_bresenham_line(x0, y0, x1, y1);
        if (op == 9) {
          world_map::tri_bline2(s.inner_draw_context(), x0, y0, x1, y1, coord(in, width),
                                coord(in, height), 0x1234);
        }
        break;
    }
    if (!mem.canaries_intact()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::init_pgl();
  Input in(data, size);
  run(in);
  return 0;
}
