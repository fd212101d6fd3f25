// Fuzz target of the anti-aliased canvas and the host render surface:
// canvases over fenced caller memory (2 or 4 bytes a pixel, random size,
// row padding and stride sign), glyph records with random metrics and
// coverage served by the map database stand-in, then a script of labels,
// road numbers, text along paths, arrow heads, filled paths, copies and
// icon records (formats 1, 3, 4 and others) with coordinates over the
// 16-bit range. Any write outside the pixel rows traps.
//
// Input: 4 header bytes (pixel size and stride sign, width, height,
// padding), 8 glyph records, then operations of one opcode byte plus their
// argument bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/support/expected_assert.h"
#include "fuzz/support/fenced_surface.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/sdb/sdb_test_control.h"
#include "canvas/wd_hmi_render_surface.h"
#include "canvas/wd_render_context.h"
#include "canvas/wd_trans_single_path.h"

namespace {

using fuzz_support::FencedSurface;
using Input = fuzz_support::FuzzInput;
using world_map::wd_font_theme;
using world_map::wd_render_context;

uint8_t canary(size_t i) { return (uint8_t)(0xA5 ^ (i * 7)); }

constexpr int kFontset = 3;

// Glyph records for codes 'a' .. 'h' (and 9, 10, 13 as 'a' .. 'c').
void put_glyphs(Input& in) {
  sdb_test_glyph_fixtures_clear();
  sdb_test_glyph_put((uint32_t)kFontset << 24 | 'z', nullptr, 0);  // a missing glyph
  for (unsigned k = 0; k < 8; ++k) {
    SdbGlyph_t h;
    h.x0 = (int8_t)in.u8();
    h.y0 = (int8_t)in.u8();
    h.advance = (int8_t)in.u8();
    h.y1 = (int8_t)in.u8();
    h.width = (uint8_t)(in.u8() % 40);
    h.rows = (uint8_t)(in.u8() % 40);
    std::vector<uint8_t> rec(sizeof h + (size_t)((h.width + 1) / 2) * h.rows);
    memcpy(rec.data(), &h, sizeof h);
    const uint8_t fill = in.u8();
    for (size_t i = sizeof h; i < rec.size(); ++i) rec[i] = (uint8_t)(fill * (i + 1));
    sdb_test_glyph_put((uint32_t)kFontset << 24 | ('a' + k), rec.data(), (int)rec.size());
    if (k < 3) {
      const unsigned control[3] = {9, 10, 13};
      sdb_test_glyph_put((uint32_t)kFontset << 24 | control[k], rec.data(), (int)rec.size());
    }
  }
}

wd_font_theme theme_of(Input& in) {
  wd_font_theme t{};
  t.size = (int8_t)in.u8();
  t.fontset = in.u8() & 1 ? kFontset : in.u8();
  t.h_align = in.u8() % 5;
  t.v_align = in.u8() % 5;
  t.orientation = in.u8() % 6;
  t.halo = in.u8() & 1;
  t.halo_style = in.u8() % 4;
  t.max_chars = (int8_t)in.u8();
  t.color = agg::rgba8(in.u8(), in.u8(), in.u8(), 255);
  t.halo_color = agg::rgba8(in.u8(), in.u8(), in.u8(), 255);
  return t;
}

std::vector<unsigned> codes_of(Input& in) {
  std::vector<unsigned> c(in.u8() % 12);
  const unsigned pool[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 9, 10, 13, 'z'};
  for (unsigned& v : c) v = pool[in.u8() % 12];
  return c;
}

struct Target {
  Target(Input& in, uint8_t h0)
      : bpp(h0 & 1 ? 4 : 2),
        width(1 + in.u8() % 80),
        height(1 + in.u8() % 80),
        mem(bpp == 4 ? PF_A8R8G8B8 : PF_R5G6B5, width, height, (h0 & 2) != 0,
            (size_t)(in.u8() % 4) * bpp, 64, canary) {
    mem.fill_rows([](int r, size_t b) { return (uint8_t)(r * 3 + b); });
    // Narrow rows with padding give another pixel size (|stride / width|):
    // refused when it is neither 2 nor 4 (a broken precondition, reported
    // through bs_assert: part of what is tested); when it is the other one,
    // the whole pitch holds pixels for the canvas, so such a target is not
    // used.
    const int stride = (int)mem.abs_stride() * ((h0 & 2) ? -1 : 1);
    const int size = (int)(mem.abs_stride() / (size_t)width);
    if (size == 2 || size == 4) {
      canvas = wd_attach_hmi_render_surface(mem.pixels(), width, height, stride);
      if (canvas && canvas->bytes_per_pixel() != bpp) {
        wd_release_hmi_render_surface(canvas);
        canvas = nullptr;
      }
    } else {
      fuzz_support::ExpectedAssertions expected;
      canvas = wd_attach_hmi_render_surface(mem.pixels(), width, height, stride);
      if (canvas || expected.count() != 1) __builtin_trap();
    }
  }
  ~Target() { wd_release_hmi_render_surface(canvas); }
  int bpp, width, height;
  FencedSurface mem;
  wd_render_context* canvas = nullptr;
};

void run(Input& in) {
  const uint8_t h0 = in.u8();
  Target a(in, h0), b(in, h0 ^ 2);
  put_glyphs(in);
  for (int ops = 0; !in.empty() && ops < 48; ++ops) {
    wd_render_context* c = (in.u8() & 1) ? b.canvas : a.canvas;
    if (!c) c = a.canvas ? a.canvas : b.canvas;
    if (!c) return;
    switch (in.u8() % 9) {
      case 0: {
        wd_font_theme t = theme_of(in);
        std::vector<unsigned> codes = codes_of(in);
        agg::point_base<int> anchor(in.s16(), in.s16());
        c->render_text(codes.data(), (unsigned)codes.size(), &t, &anchor);
        break;
      }
      case 1: {
        std::vector<unsigned> codes = codes_of(in);
        agg::point_base<int> centre(in.s16(), in.s16());
        c->render_no(codes.data(), (unsigned)codes.size(), &centre);
        break;
      }
      case 2: {
        wd_font_theme t = theme_of(in);
        std::vector<unsigned> codes = codes_of(in);
        world_map::wd_trans_single_path p;
        const int n = in.u8() % 24;
        for (int i = 0; i < n; ++i) {
          const int x = in.s16(), y = in.s16();
          if (i == 0)
            p.move_to(x, y);
          else
            p.line_to(x, y);
        }
        p.finalize_path();
        c->render_text_on_path(codes.data(), (unsigned)codes.size(), &t, p, in.u8() & 1);
        break;
      }
      case 3: {
        agg::path_storage ps;
        const int n = 1 + in.u8() % 6;
        for (int i = 0; i < n; ++i) {
          const double x = in.s16() % 4096, y = in.s16() % 4096;
          if (i == 0)
            ps.move_to(x, y);
          else
            ps.line_to(x, y);
        }
        agg::trans_single_path tp;
        tp.add_path(ps);
        const int spacing = (int)(in.u8() % 2 ? -(int)in.u8() : 64 + in.u16() % 512);
        c->make_arrow_and_render(tp, in.s16(), spacing, agg::rgba8(in.u8(), in.u8(), in.u8(), in.u8()));
        break;
      }
      case 4: {
        world_map::wd_float_path p;
        const int n = in.u8() % 12;
        for (int i = 0; i < n; ++i) {
          float xy[2];
          uint32_t bits[2] = {in.u32(), in.u32()};
          if (in.u8() & 1) {
            memcpy(xy, bits, sizeof xy);  // any float, NaN and infinities included
          } else {
            xy[0] = (float)(int16_t)bits[0];
            xy[1] = (float)(int16_t)bits[1];
          }
          if (i == 0)
            p.move_to(xy[0], xy[1]);
          else
            p.line_to(xy[0], xy[1]);
        }
        p.close_polygon();
        c->render_fill_path(p, agg::rgba8(in.u8(), in.u8(), in.u8(), in.u8()));
        break;
      }
      case 5: {
        wd_render_context* other = c == a.canvas ? b.canvas : a.canvas;
        agg::rect_base<int> r(in.s16(), in.s16(), in.s16(), in.s16());
        c->copy_from(other, (in.u8() & 1) ? &r : nullptr, 0, 0);
        break;
      }
      case 6:
        c->render_clear(agg::rgba8(in.u8(), in.u8(), in.u8(), 255));
        break;
      case 7: {
        c->base_renderer().clip_box(in.s16(), in.s16(), in.s16(), in.s16());
        break;
      }
      default: {
        const uint16_t w = in.u8() % 48, h = in.u8() % 48;
        const uint8_t kinds[] = {1, 3, 4, 0};
        BdbResIcon_t head{w, h, kinds[in.u8() % 4], in.u16(), in.u16()};
        const size_t px = head.format == 3 ? 3 : 4;
        std::vector<uint8_t> icon(sizeof head + (size_t)w * h * px);
        memcpy(icon.data(), &head, sizeof head);
        for (size_t i = sizeof head; i < icon.size(); ++i) icon[i] = in.u8();
        agg::rect_base<int> r(in.s16(), in.s16(), in.s16(), in.s16());
        const BdbResIcon_t* rec = reinterpret_cast<const BdbResIcon_t*>(icon.data());
        if (head.format == 1) {
          // Format 1 is not drawn (a broken precondition, reported).
          fuzz_support::ExpectedAssertions expected;
          wd_hmi_render_surface_draw_icon(c, rec, r);
          if (expected.count() != (c->rendering_buffer().width() && c->rendering_buffer().height() ? 1u : 0u))
            __builtin_trap();
        } else {
          wd_hmi_render_surface_draw_icon(c, rec, r);
        }
        break;
      }
    }
    if (!a.mem.canaries_intact() || !b.mem.canaries_intact()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::init_pgl();
  Input in(data, size);
  run(in);
  if (sdb_test_glyph_leases() != 0) __builtin_trap();
  return 0;
}
