// Seeded property tests of the line rasterizers over random segments, strips,
// widths, variants, dash patterns, scissor boxes and raster positions:
//  - nothing outside the drawable box (scissor within the surface) changes,
//    and no byte outside the pixels (guards, row padding) is touched;
//  - the RGB565 and ARGB8888 twins write the same pixel set;
//  - a bottom-up surface holds the same image as a top-down one;
//  - a plain solid segment drawn a->b equals b->a.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using pgltest::PglTest;

// One complete line call, state and vertices together, so that the same drawing can be replayed on
// two surfaces and the results compared. The defaults describe an opaque white, solid line one
// pixel wide with no vertices yet.
struct Drawing {
  int mode = PGL_LINES;
  uint32_t flags = 0;
  int width = 1;
  uint16_t pattern = 0xFFFF;
  int rx = 0, ry = 0;
  int sx = 0, sy = 0, sw = 0, sh = 0;
  bool scissor = false;
  unsigned char r = 255, g = 255, b = 255, a = 255;
  std::vector<short> v;

  // Replaces the whole flag word, width, pattern, raster position and colour, so these settings do
  // not carry over from the previous drawing. The scissor is set only on request, so the caller
  // must bind the surface first: binding resets the scissor to the full surface, and pglColor
  // packs for the surface that is bound.
  void apply(PGLCTX* ctx) const {
    ctx->flags = flags;
    pglLineWidth(ctx, width);
    pglLineStipple(ctx, 1, pattern);
    pglRasterPos(ctx, rx, ry);
    if (scissor) pglScissor(ctx, sx, sy, sw, sh);
    pglColor(ctx, r, g, b, a);
    // The count is in vertices, two shorts each, so eight values in v draw four vertices.
    pglDrawArrays(ctx, mode, 0, (int)v.size() / 2, v.data());
  }
};

class Gen {
 public:
  // Fixed seeds make every run repeat the same sequence, so the iteration number in a failure
  // message is enough to find the drawing again.
  explicit Gen(uint32_t seed) : rng_(seed) {}
  int uniform(int lo, int hi) {  // inclusive
    // Needs lo <= hi. The widest span used here, -32768 to 32767, gives a modulus of 65536, which
    // fits easily.
    return lo + (int)(rng_() % (uint32_t)(hi - lo + 1));
  }
  bool chance(int percent) { return uniform(0, 99) < percent; }

  // Mixes four kinds of value: one in ten from the full 16-bit range, one in ten exactly at a
  // limit, two in ten around the surface and six in ten on it. For an extent of 100 the third kind
  // runs from -100 to 200, which yields segments that cross an edge.
  short coordinate(int extent) {
    switch (uniform(0, 9)) {
      case 0:
        return (short)uniform(-32768, 32767);
      case 1:
        // Two opposite limits differ by 65535, which no longer fits in a short, so such segments
        // exercise the width of the rasterizer's arithmetic.
        return chance(50) ? -32768 : 32767;
      case 2:
      case 3:
        return (short)uniform(-extent, 2 * extent);
      default:
        return (short)uniform(0, extent - 1);
    }
  }

  // A random line drawing on a w x h surface. Without free_variant the
  // drawing is a plain solid one.
  Drawing drawing(int w, int h, bool free_variant, bool free_scissor) {
    // Each draw advances the generator, so adding, removing or reordering one below changes all
    // later drawings of a seeded test.
    Drawing d;
    d.mode = chance(50) ? PGL_LINES : PGL_LINE_STRIP;
    if (free_variant) {
      const int kind = uniform(0, 2);
      d.flags = kind == 1 ? (1u << PGL_LINE_SMOOTH) : kind == 2 ? (1u << PGL_BLEND) : 0;
      if (chance(40)) {
        d.flags |= 1u << PGL_LINE_STIPPLE;
        d.pattern = (uint16_t)rng_();
      }
      if (chance(20)) d.flags |= 1u << PGL_LINE_SMOOTH;  // with Blend: Blend wins
    }
    const int wk = uniform(0, 9);
    // Seven in ten widths are 0 to 6, zero included. The last branch reaches 70000, past what 16
    // bits hold.
    d.width = wk < 7    ? wk
              : wk == 7 ? uniform(7, 16)
              : wk == 8 ? uniform(17, 40)
                        : uniform(0, 70000);
    if (chance(30)) {
      d.rx = chance(50) ? uniform(-40, 40) : uniform(-32768, 32767);
      d.ry = chance(50) ? uniform(-40, 40) : uniform(-32768, 32767);
    }
    if (free_scissor && chance(70)) {
      d.scissor = true;
      d.sx = uniform(-20, w + 5);
      d.sy = uniform(-20, h + 5);
      // One box in ten has a zero or negative side and must let nothing through. The others may
      // start off the surface or run past its far edge.
      d.sw = chance(10) ? uniform(-5, 0) : uniform(1, w + 40);
      d.sh = chance(10) ? uniform(-5, 0) : uniform(1, h + 40);
    }
    // A faint colour could round a mixed pixel back to the background value, and the pixel set
    // comparisons would then take it for unwritten.
    d.a = (unsigned char)uniform(128, 255);
    // Covers no vertices, a lone vertex, and odd counts that leave a PGL_LINES vertex without a
    // partner.
    const int n = uniform(0, 9);
    for (int i = 0; i < n; ++i) {
      d.v.push_back(coordinate(w));
      d.v.push_back(coordinate(h));
    }
    return d;
  }

  int size() { return uniform(16, 120); }

 private:
  std::mt19937 rng_;
};

class LineProperties : public PglTest {};

TEST_F(LineProperties, NothingOutsideTheBoxChanges) {
  for (const auto& var : pgltest::all_variants()) {
    Gen gen(1234u + (uint32_t)var.format * 7 + var.bottom_up);
    const int w = gen.size(), h = gen.size();
    Canvas& c = canvas(var, w, h);
    const uint32_t bg = pgltest::default_background(var.format);
    for (int iter = 0; iter < 400; ++iter) {
      const Drawing d = gen.drawing(w, h, true, true);
      // Refilled on every pass, because changed_outside compares with the background and leftovers
      // of an earlier drawing would count as changes.
      c.fill(bg);
      pglBindDrawSurface(ctx, c.surface());
      d.apply(ctx);
      // Asked after drawing, while the context still holds the surface and scissor the drawing
      // used. An empty box means that no pixel at all may have changed.
      const PGLBOX box = pgl_draw_box(ctx);
      ASSERT_TRUE(c.canaries_intact()) << pgltest::variant_name(var) << " iteration " << iter;
      ASSERT_EQ(c.changed_outside(box, bg), 0)
          << pgltest::variant_name(var) << " iteration " << iter << "\n"
          << c.picture(bg);
    }
  }
}

TEST_F(LineProperties, FormatTwinsWriteTheSamePixels) {
  for (int bottom_up = 0; bottom_up < 2; ++bottom_up) {
    Gen gen(99u + bottom_up);
    const int w = gen.size(), h = gen.size();
    // Black backgrounds, white colour: every written pixel differs from the
    // background in both formats (mixed RGB565 pixels are never 0, ARGB8888
    // writes carry a non-zero alpha).
    Canvas& c565 = canvas(PF_R5G6B5, w, h, bottom_up, 0);
    Canvas& c8888 = canvas(PF_A8R8G8B8, w, h, bottom_up, 0);
    for (int iter = 0; iter < 300; ++iter) {
      const Drawing d = gen.drawing(w, h, true, true);
      c565.fill(0);
      c8888.fill(0);
      pglBindDrawSurface(ctx, c565.surface());
      d.apply(ctx);
      // Both drawings run on the same context, so the phase must be copied before the second one
      // overwrites it.
      const uint16_t phase565 = ctx->stipple_phase;
      pglBindDrawSurface(ctx, c8888.surface());
      d.apply(ctx);
      ASSERT_EQ(c565.changed_mask(0), c8888.changed_mask(0))
          << "iteration " << iter << "\nRGB565:\n"
          << c565.picture(0) << "ARGB8888:\n"
          << c8888.picture(0);
      // The dash pattern must advance equally in both formats, clipped parts included, or a later
      // strip would start at a different dash.
      ASSERT_EQ(phase565, ctx->stipple_phase);
    }
  }
}

TEST_F(LineProperties, BottomUpHoldsTheSameImage) {
  for (PGLPFMT f : {PF_R5G6B5, PF_A8R8G8B8}) {
    Gen gen(555u + f);
    const int w = gen.size(), h = gen.size();
    Canvas& down = canvas(f, w, h, false);
    Canvas& up = canvas(f, w, h, true);
    const uint32_t bg = pgltest::default_background(f);
    for (int iter = 0; iter < 300; ++iter) {
      const Drawing d = gen.drawing(w, h, true, true);
      down.fill(bg);
      up.fill(bg);
      pglBindDrawSurface(ctx, down.surface());
      d.apply(ctx);
      pglBindDrawSurface(ctx, up.surface());
      d.apply(ctx);
      // Compares by image row, whatever the order in memory; the loop below then checks the memory
      // order itself.
      ASSERT_EQ(down.image(), up.image()) << pgltest::format_name(f) << " iteration " << iter;
      // In memory, the bottom-up block is the top-down one flipped.
      const int bytes = w * pgltest::bytes_per_pixel(f);
      for (int m = 0; m < h; ++m) {
        // With h = 20, memory row 0 of one block must equal row 19 of the other. Only the w pixels
        // of a row are compared, not its padding.
        ASSERT_EQ(memcmp(down.raw_row(m), up.raw_row(h - 1 - m), bytes), 0);
      }
    }
  }
}

TEST_F(LineProperties, StipplePatternOfAllOnesIsSolid) {
  for (const auto& var : pgltest::all_variants()) {
    Gen gen(4242u + (uint32_t)var.format + var.bottom_up);
    const int w = gen.size(), h = gen.size();
    Canvas& dashed = canvas(var, w, h);
    Canvas& solid = canvas(var, w, h);
    const uint32_t bg = pgltest::default_background(var.format);
    for (int iter = 0; iter < 200; ++iter) {
      Drawing d = gen.drawing(w, h, true, true);
      d.flags |= 1u << PGL_LINE_STIPPLE;
      d.pattern = 0xFFFF;
      // The copy differs in the stipple bit alone, so smooth and blended drawings are compared
      // with their own undashed form.
      Drawing s = d;
      s.flags &= ~(1u << PGL_LINE_STIPPLE);
      dashed.fill(bg);
      solid.fill(bg);
      pglBindDrawSurface(ctx, dashed.surface());
      d.apply(ctx);
      pglBindDrawSurface(ctx, solid.surface());
      s.apply(ctx);
      ASSERT_EQ(dashed.image(), solid.image()) << pgltest::variant_name(var) << " " << iter;
    }
  }
}

TEST_F(LineProperties, PlainSegmentIsSymmetric) {
  for (const auto& var : pgltest::all_variants()) {
    Gen gen(31337u + (uint32_t)var.format + var.bottom_up);
    const int w = gen.size(), h = gen.size();
    Canvas& fwd = canvas(var, w, h);
    Canvas& rev = canvas(var, w, h);
    const uint32_t bg = pgltest::default_background(var.format);
    for (int iter = 0; iter < 400; ++iter) {
      Drawing d = gen.drawing(w, h, false, false);
      d.mode = PGL_LINES;
      // The generator may return anything from 0 to 18 values; exactly one segment is needed here,
      // and the next line replaces all four coordinates.
      d.v.resize(4);
      for (short& s : d.v) s = (short)gen.uniform(-10, 130);
      // Brings the huge widths down to 0 to 12, so this comparison covers widths up to 40.
      if (d.width > 40) d.width = gen.uniform(0, 12);
      Drawing r = d;
      // Swaps the endpoints and keeps everything else, raster position and width included.
      r.v = {d.v[2], d.v[3], d.v[0], d.v[1]};
      fwd.fill(bg);
      rev.fill(bg);
      pglBindDrawSurface(ctx, fwd.surface());
      d.apply(ctx);
      pglBindDrawSurface(ctx, rev.surface());
      r.apply(ctx);
      ASSERT_EQ(fwd.image(), rev.image())
          << pgltest::variant_name(var) << " iteration " << iter << " width " << d.width << " ("
          << d.v[0] << "," << d.v[1] << ")-(" << d.v[2] << "," << d.v[3] << ")";
    }
  }
}

}  // namespace
