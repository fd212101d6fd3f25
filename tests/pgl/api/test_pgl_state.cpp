// Pool, contexts, surfaces, state setters and queries of the software renderer.
#include <gtest/gtest.h>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "platform/bs/bs_test_control.h"
#include "tests/pgl/api/pgl_fixture.h"

namespace {

using pgltest::Canvas;
using pgltest::PglTest;

class PglState : public PglTest {};

TEST_F(PglState, NewContextDefaults) {
  EXPECT_EQ(ctx->draw_surface, nullptr);
  EXPECT_EQ(ctx->color, 0xFFFFFFFFu);
  EXPECT_EQ(ctx->stipple, 0xFFFF);
  // The phase starts equal to the full pattern, so the first dash begins at the pattern's start.
  EXPECT_EQ(ctx->stipple_phase, 0xFFFF);
  EXPECT_EQ(ctx->line_width, 1);
  EXPECT_EQ(ctx->raster_x, 0);
  EXPECT_EQ(ctx->raster_y, 0);
  EXPECT_EQ(ctx->color_table, nullptr);
  EXPECT_EQ(ctx->texture, nullptr);
  // Without a surface the scissor is empty; binding one opens it to the surface size.
  EXPECT_EQ(ctx->scissor_w, 0);
  EXPECT_EQ(ctx->point_size, 1);
  EXPECT_EQ(ctx->error, 0);
  EXPECT_EQ(ctx->flags, 0u);
  ASSERT_NE(ctx->scratch, nullptr);
  EXPECT_EQ(ctx->scratch_size, 20480);
}

TEST_F(PglState, CreationWithNullOutReturnsOne) {
  // The creation functions return 0 for success and 1 for failure, and the other tests rely on
  // that.
  EXPECT_EQ(pglCreateCtx(nullptr), 1);
  EXPECT_EQ(pglCreateSurface(nullptr, PF_R5G6B5, 4, 4, nullptr, 0), 1);
}

TEST_F(PglState, PoolExhaustionLeavesNothingAllocated) {
  const intptr_t pool = pgl_pool_handle();
  const size_t base = bs_test_pool_used(pool);
  // The record itself cannot be had.
  PGLCTX* c = reinterpret_cast<PGLCTX*>(1);
  bs_test_fail_allocations(1);
  // The pointer starts as a non-null dummy, so finding it null afterwards proves that the failing
  // call cleared it.
  EXPECT_EQ(pglCreateCtx(&c), 1);
  EXPECT_EQ(c, nullptr);
  bs_test_fail_allocations(0);
  EXPECT_EQ(bs_test_pool_used(pool), base);
  // The record fits, its scratch block does not: fill the pool up to that.
  {
    // Leaves sizeof(PGLCTX) + 1000 bytes free: enough for the record, far too little for its 20480
    // byte scratch block.
    void* filler = pgl_alloc(PGL_POOL_SIZE - base - sizeof(PGLCTX) - 1000);
    ASSERT_NE(filler, nullptr);
    const size_t full = bs_test_pool_used(pool);
    c = reinterpret_cast<PGLCTX*>(1);
    EXPECT_EQ(pglCreateCtx(&c), 1);
    EXPECT_EQ(c, nullptr);
    // Usage must return to the filled level, which shows that the record already obtained was
    // released when the scratch block failed.
    EXPECT_EQ(bs_test_pool_used(pool), full);
    pgl_free(filler);
  }
  EXPECT_EQ(bs_test_pool_used(pool), base);
  // Surface pixels larger than the pool.
  PGLSURFACE* s = reinterpret_cast<PGLSURFACE*>(1);
  // 2000 x 2000 x 4 is 16,000,000 bytes.
  EXPECT_EQ(pglCreateSurface(&s, PF_A8R8G8B8, 2000, 2000, nullptr, 0), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(bs_test_pool_used(pgl_pool_handle()), base);
  // One 960 x 960 ARGB8888 surface fits, a second does not.
  PGLSURFACE* a = nullptr;
  PGLSURFACE* b = nullptr;
  // Each surface takes 960 x 960 x 4 = 3,686,400 bytes of pixels, so this expectation depends on
  // PGL_POOL_SIZE lying between one and two of them.
  EXPECT_EQ(pglCreateSurface(&a, PF_A8R8G8B8, 960, 960, nullptr, 0), 0);
  EXPECT_EQ(pglCreateSurface(&b, PF_A8R8G8B8, 960, 960, nullptr, 0), 1);
  pglDeleteSurface(a);
  EXPECT_EQ(bs_test_pool_used(pgl_pool_handle()), base);
}

TEST_F(PglState, MisalignedCallerMemoryIsRefused) {
  alignas(16) static unsigned char memory[256];
  PGLSURFACE* s = nullptr;
  // The array is aligned to 16, so the offsets alone decide: two bytes off is wrong for a 4-byte
  // pixel but fine for a 2-byte one, and one byte off is wrong for both.
  EXPECT_EQ(pglCreateSurface(&s, PF_A8R8G8B8, 4, 4, memory + 2, 0), 1);
  EXPECT_EQ(pglCreateSurface(&s, PF_R5G6B5, 4, 4, memory + 1, 0), 1);
  EXPECT_EQ(pglCreateSurface(&s, PF_R5G6B5, 4, 4, memory + 2, 0), 0);
  pglDeleteSurface(s);
}

TEST_F(PglState, InitTwiceKeepsOnePool) {
  const intptr_t h = pgl_pool_handle();
  pglInit();
  EXPECT_EQ(pgl_pool_handle(), h);
  // After pglUninit the next pglInit makes a new, empty pool.
  pglDeleteCtx(ctx);
  // The context lived in the pool about to be destroyed. Clearing the fixture's pointer keeps it
  // from dangling if an assertion ends the test before a new context exists.
  ctx = nullptr;
  pglUninit();
  EXPECT_EQ(pgl_pool_handle(), -1);
  pglInit();
  ASSERT_NE(pgl_pool_handle(), -1);
  EXPECT_EQ(bs_test_pool_used(pgl_pool_handle()), 0u);
  ASSERT_EQ(pglCreateCtx(&ctx), 0);
}

TEST_F(PglState, OwnedSurfaceGeometry) {
  PGLSURFACE* s = nullptr;
  const size_t base = bs_test_pool_used(pgl_pool_handle());
  ASSERT_EQ(pglCreateSurface(&s, PF_R5G6B5, 100, 50, nullptr, 0), 0);
  // A stride of 0 asks for a tight row: 100 pixels x 2 bytes = 200, and 50 such rows give the
  // 10000 bytes counted below.
  EXPECT_EQ(s->stride, 200);
  EXPECT_EQ(s->bytes_per_pixel, 2u);
  EXPECT_EQ(s->owns_pixels, 1);
  EXPECT_EQ(bs_test_pool_used(pgl_pool_handle()), base + sizeof(PGLSURFACE) + 10000);
  int w = 0, h = 0, other = 77;
  pglGetSurParameteriv(s, PGL_SURFACE_WIDTH, &w);
  pglGetSurParameteriv(s, PGL_SURFACE_HEIGHT, &h);
  pglGetSurParameteriv(s, 2, &other);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // Parameter 2 is not a known query, so the output keeps the value it had.
  EXPECT_EQ(other, 77);
  pglDeleteSurface(s);
  EXPECT_EQ(bs_test_pool_used(pgl_pool_handle()), base);
}

TEST_F(PglState, BottomUpRowRule) {
  PGLSURFACE* s = nullptr;
  ASSERT_EQ(pglCreateSurface(&s, PF_R5G6B5, 100, 50, nullptr, -200), 0);
  // With a negative stride, row 0 is the last one in memory, 49 x 200 = 9800 bytes in, and each
  // following row lies 200 bytes lower. The pixels pointer still marks the lowest address.
  EXPECT_EQ(pgl_row_address(s, 0), s->pixels + 9800);
  EXPECT_EQ(pgl_row_address(s, 49), s->pixels);
  EXPECT_EQ(pgl_row_address(s, 1) - pgl_row_address(s, 0), -200);
  pglDeleteSurface(s);
}

// One pglCreateSurface call and its expected return value. The format is a plain int so that
// values outside the enum can be tried, and give_pixels chooses between caller memory and the
// pool.
struct SurfaceCase {
  const char* name;
  int format, width, height, stride;
  bool give_pixels;
  int result;
};

TEST_F(PglState, SurfaceCreationChecks) {
  // A stride must cover a row and, in 16 and 32-bit formats, be a multiple of the pixel size; its
  // sign only sets the row order. Eight RGB565 pixels need 16 bytes, so 15 is too short and 17 is
  // odd. For ARGB8888, -34 covers the 32 bytes but is no multiple of 4. Three 24-bit pixels need 9
  // bytes, and 11 is accepted.
  static const SurfaceCase cases[] = {
      {"format above 3", 4, 8, 8, 0, false, 1},
      {"format far above", 1000, 8, 8, 0, false, 1},
      {"negative width", PF_R5G6B5, -1, 8, 0, false, 1},
      {"width beyond 16 bits", PF_R5G6B5, 65536, 1, 0, true, 1},
      {"stride shorter than a row", PF_R5G6B5, 8, 8, 15, true, 1},
      {"negative stride shorter than a row", PF_A8R8G8B8, 8, 8, -31, true, 1},
      {"exact stride", PF_A8R8G8B8, 8, 8, 32, true, 0},
      {"negative exact stride", PF_A8R8G8B8, 8, 8, -32, true, 0},
      {"padded stride", PF_R5G6B5, 8, 8, 40, true, 0},
      {"odd stride of a 16-bit format", PF_R5G6B5, 8, 8, 17, true, 1},
      {"stride of a 32-bit format off by two", PF_A8R8G8B8, 8, 8, -34, true, 1},
      {"odd stride of the 24-bit format", PF_R8G8B8, 3, 3, 11, true, 0},
      {"R8G8B8 surface", PF_R8G8B8, 8, 8, 0, false, 0},
      {"texture format", PF_R5G5B5A1, 8, 8, 0, false, 0},
  };
  alignas(16) static unsigned char memory[64 * 64];
  for (const auto& c : cases) {
    PGLSURFACE* s = reinterpret_cast<PGLSURFACE*>(1);
    EXPECT_EQ(pglCreateSurface(&s, (PGLPFMT)c.format, c.width, c.height,
                               c.give_pixels ? memory : nullptr, c.stride),
              c.result)
        << c.name;
    if (c.result == 0) {
      ASSERT_NE(s, nullptr) << c.name;
      pglDeleteSurface(s);
    } else {
      EXPECT_EQ(s, nullptr) << c.name;
    }
  }
}

TEST_F(PglState, EmptySurfaceDrawsNothing) {
  PGLSURFACE* s = nullptr;
  // A zero width is not an error: the record is made without pixels, and its height becomes 0 too
  // although 10 was asked for.
  ASSERT_EQ(pglCreateSurface(&s, PF_R5G6B5, 0, 10, nullptr, 0), 0);
  EXPECT_EQ(s->pixels, nullptr);
  EXPECT_EQ(s->width, 0);
  EXPECT_EQ(s->height, 0);
  pglBindDrawSurface(ctx, s);
  EXPECT_EQ(ctx->scissor_w, 0);
  EXPECT_EQ(ctx->scissor_h, 0);
  pglClear(ctx, 1, 2, 3, 4);
  const short v[] = {0, 0, 5, 5};
  pglDrawArrays(ctx, PGL_LINES, 0, 2, v);
  // Drawing on a surface without pixels is reported through the assertion counter, and the calls
  // still return.
  EXPECT_GT(bs_assert_failures(), 0u);
  pglDeleteSurface(s);  // reports the missing pixels, frees the record
  EXPECT_EQ(ctx->draw_surface, nullptr);
}

TEST_F(PglState, ColourPacking) {
  Canvas& c565 = canvas(PF_R5G6B5, 4, 4);
  pglColor(ctx, 255, 0, 0, 128);
  // Alpha sits in the top byte and the packed RGB565 value in the low half, so full red at alpha
  // 128 becomes 0x80 above 0xF800.
  EXPECT_EQ(ctx->color, 0x8000F800u);
  // Creating a canvas also binds it, so the next pglColor packs for ARGB8888.
  Canvas& c8888 = canvas(PF_A8R8G8B8, 4, 4);
  (void)c565;
  // Rebinding does not repack.
  EXPECT_EQ(ctx->color, 0x8000F800u);
  pglColor(ctx, 255, 0, 0, 128);
  EXPECT_EQ(ctx->color, 0x80FF0000u);
  pglColor(ctx, 0x12, 0x34, 0x56, 0x78);
  EXPECT_EQ(ctx->color, 0x78123456u);
  (void)c8888;
}

TEST_F(PglState, ColourWithoutSurfaceIsReportedAndKept) {
  pglColor(ctx, 1, 2, 3, 4);
  // With no surface there is no format to pack for, so the default white stays. The table call
  // below fails for the same reason.
  EXPECT_EQ(ctx->color, 0xFFFFFFFFu);
  EXPECT_EQ(bs_assert_failures(), 1u);
  const unsigned t[] = {1};
  pglColorTable(ctx, 1, t);
  EXPECT_EQ(ctx->color_table, nullptr);
}

TEST_F(PglState, ColourTable) {
  canvas(PF_R5G6B5, 4, 4);
  const unsigned words[] = {0x00FF8040u, 0x00FFFFFFu, 0};
  pglColorTable(ctx, 3, words);
  ASSERT_NE(ctx->color_table, nullptr);
  const auto* t = static_cast<const uint16_t*>(ctx->color_table);
  // 0xFF, 0x80 and 0x40 shrink to 31, 32 and 8, and 0xF800 + 0x0400 + 0x0008 = 0xFC08. The top
  // byte of the word is dropped.
  EXPECT_EQ(t[0], 0xFC08);
  EXPECT_EQ(t[1], 0xFFFF);
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(ctx->color_table_size, 3);
  EXPECT_EQ(pgl_color_table_entries(ctx, 2), 3);
  // Read as 32-bit entries (an ARGB8888 surface bound later) it holds one.
  EXPECT_EQ(pgl_color_table_entries(ctx, 4), 1);

  canvas(PF_A8R8G8B8, 4, 4);
  const unsigned argb[] = {0x80FF8040u, 0x01020304u};
  pglColorTable(ctx, 2, argb);
  const auto* u = static_cast<const uint32_t*>(ctx->color_table);
  // For ARGB8888 the words are stored unchanged, alpha included.
  EXPECT_EQ(u[0], 0x80FF8040u);
  EXPECT_EQ(u[1], 0x01020304u);
  EXPECT_EQ(ctx->color_table_size, 2);

  // A zero count and a NULL array change nothing.
  pglColorTable(ctx, 0, argb);
  pglColorTable(ctx, 4, nullptr);
  EXPECT_EQ(ctx->color_table_size, 2);
  // A negative count drops the table and builds none.
  pglColorTable(ctx, -5, argb);
  EXPECT_EQ(ctx->color_table, nullptr);
  EXPECT_EQ(ctx->color_table_size, 0);
  pglColorTable(ctx, 2, argb);

  // A table the pool cannot supply leaves the context without one.
  bs_test_fail_allocations(1);
  pglColorTable(ctx, 2, argb);
  // The table built just above is gone as well: a failed replacement does not bring back the old
  // one, and the size drops to 0 with it.
  EXPECT_EQ(ctx->color_table, nullptr);
  EXPECT_EQ(ctx->color_table_size, 0);
  EXPECT_EQ(pgl_color_table_entries(ctx, 4), 0);
}

TEST_F(PglState, CapabilitiesAndQueries) {
  struct Row {
    int enable;
    unsigned query;
    int expected;
  };
  // A query returns the capability's bit value, not 0 or 1, so query 3 gives 8. The enable value
  // 0x104 acts on bit 4 and therefore reads back as 16.
  static const Row rows[] = {
      {PGL_BLEND, 0, 1},        {PGL_LINE_SMOOTH, 1, 2}, {PGL_POLYGON_SMOOTH, 2, 4},
      {PGL_LINE_STIPPLE, 3, 8}, {0x104, 4, 16},          {PGL_TEXTURE, 5, 32},
  };
  for (const auto& r : rows) {
    int v = -1;
    pglGetIntegerv(ctx, r.query, &v);
    EXPECT_EQ(v, 0) << r.query;
    pglEnable(ctx, r.enable);
    pglGetIntegerv(ctx, r.query, &v);
    EXPECT_EQ(v, r.expected) << r.query;
    pglDisable(ctx, r.enable);
    pglGetIntegerv(ctx, r.query, &v);
    EXPECT_EQ(v, 0) << r.query;
  }
  // 40 lies past the 32 flag bits and must be ignored, not wrapped round to bit 8. Bit 31 is the
  // highest that works.
  pglEnable(ctx, 40);
  EXPECT_EQ(ctx->flags, 0u);
  pglEnable(ctx, 31);
  EXPECT_EQ(ctx->flags, 0x80000000u);
  pglDisable(ctx, 31);

  pglLineWidth(ctx, 7);
  pglLineStipple(ctx, 7, 0x0F0F);
  int v = 0;
  pglGetIntegerv(ctx, PGL_LINE_WIDTH, &v);
  EXPECT_EQ(v, 7);
  pglGetIntegerv(ctx, PGL_LINE_STIPPLE_PATTERN, &v);
  EXPECT_EQ(v, 0x0F0F);
  EXPECT_EQ(ctx->error, 0);

  v = 1234;
  pglGetIntegerv(ctx, 10, &v);
  // An unknown query leaves the output alone and only records the error.
  EXPECT_EQ(v, 1234);
  EXPECT_EQ(pglGetError(ctx), 1);
  pglGetIntegerv(ctx, PGL_LINE_WIDTH, &v);
  // Neither a valid query nor reading the error clears it.
  EXPECT_EQ(pglGetError(ctx), 1);  // sticky
  EXPECT_EQ(pglGetError(nullptr), 0);
}

TEST_F(PglState, PointerQueries) {
  Canvas& c = canvas(PF_R5G6B5, 4, 4);
  PGLSURFACE* tex = nullptr;
  ASSERT_EQ(pglCreateSurface(&tex, PF_R5G5B5A1, 4, 4, nullptr, 0), 0);
  pglBindTexture(ctx, tex);
  void* p = nullptr;
  pglGetPointerv(ctx, PGL_DRAW_SURFACE, &p);
  EXPECT_EQ(p, c.surface());
  pglGetPointerv(ctx, PGL_TEXTURE_BINDING, &p);
  EXPECT_EQ(p, tex);
  int v = 0;
  pglGetIntegerv(ctx, PGL_TEXTURE_BINDING, &v);
  // An int cannot hold a 64-bit pointer, so there the query only says that a texture is bound.
  // Where the sizes match it returns the pointer itself; pglGetPointerv gives the full pointer in
  // both cases.
  if (sizeof(void*) > sizeof(int)) {
    EXPECT_EQ(v, 1);
  } else {
    EXPECT_EQ(v, (int)(intptr_t)tex);
  }
  EXPECT_EQ(ctx->error, 0);
  pglBindTexture(ctx, nullptr);
  pglGetIntegerv(ctx, PGL_TEXTURE_BINDING, &v);
  EXPECT_EQ(v, 0);
  pglGetPointerv(ctx, 7, &p);
  EXPECT_EQ(ctx->error, 1);
  pglDeleteSurface(tex);
}

TEST_F(PglState, ScissorRasterAndBind) {
  Canvas& c = canvas(PF_A8R8G8B8, 30, 20);
  EXPECT_EQ(ctx->scissor_w, 30);
  EXPECT_EQ(ctx->scissor_h, 20);
  pglScissor(ctx, 1, 2, 3, 4);
  pglRasterPos(ctx, 0x12345, -7);
  EXPECT_EQ(ctx->scissor_x, 1);
  EXPECT_EQ(ctx->scissor_h, 4);
  // Positions keep their low 16 bits, so 0x12345 becomes 0x2345.
  EXPECT_EQ(ctx->raster_x, (int16_t)0x2345);
  EXPECT_EQ(ctx->raster_y, -7);
  pglBindDrawSurface(ctx, c.surface());
  // Binding resets the scissor even when the surface was already bound, so a scissor must be set
  // after the bind.
  EXPECT_EQ(ctx->scissor_x, 0);
  EXPECT_EQ(ctx->scissor_w, 30);
  pglBindDrawSurface(ctx, nullptr);  // ignored
  EXPECT_EQ(ctx->draw_surface, c.surface());
}

TEST_F(PglState, DrawBoxIsScissorWithinSurface) {
  canvas(PF_R5G6B5, 30, 20);
  struct Row {
    int x, y, w, h;
    PGLBOX expected;
  };
  // Boxes are cut to the 30 x 20 surface: from (25, 15) only 30 - 25 = 5 columns and 20 - 15 = 5
  // rows remain. An empty result is all zeros, position included. The last box ends at -32768 +
  // 32767 = -1, left of the surface.
  static const Row rows[] = {
      {0, 0, 30, 20, {0, 0, 30, 20}},
      {-5, -5, 100, 100, {0, 0, 30, 20}},
      {10, 5, 5, 5, {10, 5, 5, 5}},
      {25, 15, 100, 100, {25, 15, 5, 5}},
      {40, 0, 10, 10, {0, 0, 0, 0}},
      {5, 5, -3, 4, {0, 0, 0, 0}},
      {-32768, -32768, 32767, 32767, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    pglScissor(ctx, r.x, r.y, r.w, r.h);
    const PGLBOX b = pgl_draw_box(ctx);
    EXPECT_EQ(b.x, r.expected.x);
    EXPECT_EQ(b.y, r.expected.y);
    EXPECT_EQ(b.w, r.expected.w);
    EXPECT_EQ(b.h, r.expected.h);
  }
}

TEST_F(PglState, DeletingBoundSurfaceUnbindsIt) {
  PGLCTX* other = nullptr;
  // The second context shows that deletion searches all contexts, and both the draw and the
  // texture binding of each.
  ASSERT_EQ(pglCreateCtx(&other), 0);
  PGLSURFACE* s = nullptr;
  ASSERT_EQ(pglCreateSurface(&s, PF_R5G6B5, 8, 8, nullptr, 0), 0);
  pglBindDrawSurface(ctx, s);
  pglBindTexture(other, s);
  pglBindDrawSurface(other, s);
  pglDeleteSurface(s);
  EXPECT_EQ(ctx->draw_surface, nullptr);
  EXPECT_EQ(other->draw_surface, nullptr);
  EXPECT_EQ(other->texture, nullptr);
  // The scissor closes together with the binding, as in a new context.
  EXPECT_EQ(ctx->scissor_w, 0);
  // Drawing now finds no surface: reported, nothing happens.
  const short v[] = {0, 0, 5, 5};
  pglDrawArrays(ctx, PGL_LINES, 0, 2, v);
  pglClear(ctx, 0, 0, 0, 0);
  pglDeleteCtx(other);
  // Deleting a null surface must return without a crash.
  pglDeleteSurface(nullptr);
}

}  // namespace
