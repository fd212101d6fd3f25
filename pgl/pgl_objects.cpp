// Pool, contexts, surfaces, state setters and queries of the software
// renderer.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include <worldmap/pgl.h>
#include "pgl/pgl_internal.h"
#include "pgl/raster/raster_format.h"
#include "platform/bs/bs.h"

// Creates and destroys the renderer's contexts and surfaces, and sets the state that the drawing
// calls read. Records, scratch blocks, colour tables and pixels the caller does not supply come
// from one pool, so pglInit comes before the create calls and pglUninit ends the life of all that
// memory. Live contexts form a linked list under a mutex, which surface deletion walks to clear
// bindings. Colours and colour tables are packed for the draw surface bound at the time of the
// call, so the surface is bound first.
extern "C" const PGLPFMTDESC _pixelFormats[4] = {
    {"PF_R5G6B5", 2, PF_R5G6B5, 3, 5, 6, 5, 0, 0xF800, 0x07E0, 0x001F, 0, 11, 5, 0, 0},
    {"PF_R8G8B8", 3, PF_R8G8B8, 3, 8, 8, 8, 0, 0xFF0000, 0x00FF00, 0x0000FF, 0, 16, 8, 0, 0},
    {"PF_A8R8G8B8", 4, PF_A8R8G8B8, 4, 8, 8, 8, 8, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u,
     16, 8, 0, 24},
    {"PF_R5G5B5A1", 2, PF_R5G5B5A1, 4, 5, 5, 5, 1, 0x7C00, 0x03E0, 0x001F, 0x8000, 10, 5, 0, 15},
};

static_assert(sizeof(PGLPFMT) == 4, "PGLPFMT is a 32-bit value");

namespace {

// The renderer's pool; -1 when absent.
BS_HANDLE AllocHandle = -1;

// Live contexts, so that deleting a surface can unbind it everywhere.
// Guarded by g_registry_mutex (contexts may be made on different threads).
std::mutex g_registry_mutex;
PGLCTX* g_contexts = nullptr;

// Pushes at the head. A context may be registered only once: linking the head again would make it
// its own successor and the walks below would not end.
void register_ctx(PGLCTX* ctx) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  ctx->next_ctx = g_contexts;
  g_contexts = ctx;
}

void unregister_ctx(PGLCTX* ctx) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  // p points at the link, not the node, so removing the head and removing a later context are the
  // same assignment.
  for (PGLCTX** p = &g_contexts; *p; p = &(*p)->next_ctx) {
    if (*p == ctx) {
      *p = ctx->next_ctx;
      break;
    }
  }
  ctx->next_ctx = nullptr;
}

void unbind_everywhere(const PGLSURFACE* surface) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  for (PGLCTX* c = g_contexts; c; c = c->next_ctx) {
    if (c->draw_surface == surface) {
      c->draw_surface = nullptr;
      // An empty box goes with the missing surface; pglBindDrawSurface sets a full one again.
      c->scissor_x = c->scissor_y = c->scissor_w = c->scissor_h = 0;
    }
    // Tested apart from the draw surface, since one surface can be bound as both.
    if (c->texture == surface) c->texture = nullptr;
  }
}

// Drops only the head pointer. The contexts live in the pool that is about to go, and a list kept
// past that would lead unbind_everywhere into released memory.
void forget_all_contexts() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  g_contexts = nullptr;
}

// Alpha sits in bits 24-31 for either packing, which is what pgl_color_alpha relies on. Red 255
// with alpha 128 gives 0x80FF0000 for ARGB8888 and 0x8000F800 otherwise.
uint32_t pack_color(PGLPFMT format, unsigned char r, unsigned char g, unsigned char b,
                    unsigned char a) {
  if (format == PF_A8R8G8B8) return pgl::FormatARGB8888::pack_argb(a, r, g, b);
  return (uint32_t)a << 24 | pgl::FormatRGB565::pack(r, g, b);
}

}  // namespace

extern "C" {

// ---- pool ------------------------------------------------------------------

void pgl_alloc_init(void) {
  // Calls are not counted: a second init keeps the existing pool, and a single uninit deletes it.
  if (AllocHandle != -1) return;
  BS_HANDLE h = BS_New_Normal_Allocator("MODULE_ID_PGL", PGL_POOL_SIZE);
  bs_assert(h != -1 && h != 0);
  // A zero handle is stored as -1, so the other functions need to test only one value for an
  // absent pool.
  AllocHandle = (h == 0) ? -1 : h;
}

void pgl_alloc_uninit(void) {
  if (AllocHandle == -1) return;
  forget_all_contexts();
  BS_Delete_Allocator(AllocHandle);
  AllocHandle = -1;
}

void* pgl_alloc(size_t size) { return BS_Malloc(AllocHandle, size); }
void* pgl_realloc(void* block, size_t size) { return BS_Realloc(AllocHandle, block, size); }
void pgl_free(void* block) { BS_Free(AllocHandle, block); }
intptr_t pgl_pool_handle(void) { return AllocHandle; }

void pglInit(void) { pgl_alloc_init(); }
void pglUninit(void) { pgl_alloc_uninit(); }

// ---- contexts --------------------------------------------------------------

int pgl_init_ctx(PGLCTX* ctx) {
  ctx->draw_surface = nullptr;
  // All ones is opaque white in both packings.
  ctx->color = 0xFFFFFFFFu;
  ctx->stipple = 0xFFFF;
  ctx->stipple_phase = 0xFFFF;
  ctx->line_width = 1;
  ctx->raster_x = ctx->raster_y = 0;
  ctx->color_table = nullptr;
  ctx->texture = nullptr;
  ctx->scissor_x = ctx->scissor_y = ctx->scissor_w = ctx->scissor_h = 0;
  ctx->point_size = 1;
  ctx->error = 0;
  ctx->flags = 0;
  ctx->color_table_size = 0;
  ctx->color_table_bytes = 0;
  ctx->next_ctx = nullptr;
  // A zeroed dot has a null put, so dot_current fails until pglDrawPixels has validated a dot.
  memset(&ctx->dot, 0, sizeof ctx->dot);
  // The only step that can fail comes last, so on failure the caller has nothing to free but the
  // context itself.
  ctx->scratch = pgl_alloc(PGL_SCRATCH_SIZE);
  ctx->scratch_size = ctx->scratch ? PGL_SCRATCH_SIZE : 0;
  return ctx->scratch != nullptr;
}

PGLCTX* pgl_create_ctx(void) {
  auto* ctx = static_cast<PGLCTX*>(pgl_alloc(sizeof(PGLCTX)));
  if (!ctx) return nullptr;
  memset(ctx, 0, sizeof(*ctx));
  if (!pgl_init_ctx(ctx)) {
    pgl_free(ctx);
    return nullptr;
  }
  // Registered only after a successful init, which also clears next_ctx; in the other order the
  // rest of the list would be lost.
  register_ctx(ctx);
  return ctx;
}

void pgl_delete_ctx(PGLCTX* ctx) {
  // Leaves the list before anything is freed, so a surface deletion on another thread cannot walk
  // into a released context.
  unregister_ctx(ctx);
  pgl_free(ctx->scratch);
  if (ctx->color_table) pgl_free(ctx->color_table);
  pgl_free(ctx);
}

// Returns 0 for success and 1 for failure, the reverse of the inner init functions. On failure
// *out is null.
int pglCreateCtx(PGLCTX** out) {
  if (!out) return 1;
  *out = pgl_create_ctx();
  return *out ? 0 : 1;
}

void pglDeleteCtx(PGLCTX* ctx) {
  if (ctx) pgl_delete_ctx(ctx);
}

// ---- surfaces --------------------------------------------------------------

int pgl_init_surface(PGLSURFACE* surface, int width, int height, PGLPFMT format, void* pixels,
                     int stride) {
  if ((unsigned)format > PF_R5G5B5A1) {
    bs_assert((unsigned)format <= PF_R5G5B5A1);
    return 0;
  }
  // Both sizes are stored in 16-bit fields.
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  if (width == 0 || height == 0) {
    // An empty surface: it exists, holds no pixels and draws nothing.
    bs_assert(width != 0 && height != 0);
    return 1;
  }
  const uint32_t bpp = _pixelFormats[format].bytes_per_pixel;
  const int64_t row_bytes = (int64_t)width * bpp;
  // Stride 0 means packed rows. For 10 RGB565 pixels a row takes 20 bytes: 24 leaves 4 bytes of
  // padding, -24 is the same with bottom-up rows, and 18 is refused.
  const int64_t s = stride ? (int64_t)stride : row_bytes;
  const int64_t abs_stride = s < 0 ? -s : s;
  if (abs_stride < row_bytes) return 0;
  // Rows and pixels of the 16- and 32-bit formats are read and written as
  // whole words: the stride and the caller's memory keep their alignment.
  if (bpp == 2 || bpp == 4) {
    if (abs_stride % bpp != 0) return 0;
    if (pixels && (uintptr_t)pixels % bpp != 0) return 0;
  }
  surface->width = (uint16_t)width;
  surface->height = (uint16_t)height;
  surface->format = format;
  surface->bytes_per_pixel = bpp;
  surface->stride = (int32_t)s;
  if (!pixels) {
    // Multiplied in 64 bits so that the size cannot wrap below the pool limit: 65535 x 65535
    // pixels of 4 bytes is over 17 billion bytes, more than 32 bits hold.
    const uint64_t bytes = (uint64_t)abs_stride * (uint64_t)height;
    if (bytes > (uint64_t)PGL_POOL_SIZE) return 0;
    surface->pixels = static_cast<unsigned char*>(pgl_alloc((size_t)bytes));
    if (!surface->pixels) return 0;
    surface->owns_pixels = 1;
  } else {
    // The caller keeps ownership, and the memory must outlive the surface. The pointer is the
    // lowest address even when the stride is negative.
    surface->pixels = static_cast<unsigned char*>(pixels);
    surface->owns_pixels = 0;
  }
  return 1;
}

PGLSURFACE* pgl_create_surface(PGLPFMT format, int width, int height, void* pixels, int stride) {
  auto* s = static_cast<PGLSURFACE*>(pgl_alloc(sizeof(PGLSURFACE)));
  if (!s) return nullptr;
  // The zeros matter for an empty surface: init returns success without writing a field, leaving
  // null pixels, zero sizes and format 0 whatever was asked for.
  memset(s, 0, sizeof(*s));
  if (!pgl_init_surface(s, width, height, format, pixels, stride)) {
    pgl_free(s);
    return nullptr;
  }
  return s;
}

void pgl_delete_surface(PGLSURFACE* surface) {
  bs_assert(surface->pixels != nullptr);
  // Must precede the frees, or contexts would keep a pointer to a released record.
  unbind_everywhere(surface);
  if (surface->owns_pixels && surface->pixels) pgl_free(surface->pixels);
  pgl_free(surface);
}

int pglCreateSurface(PGLSURFACE** out, PGLPFMT format, int width, int height, void* pixels,
                     int stride) {
  if (!out) return 1;
  *out = pgl_create_surface(format, width, height, pixels, stride);
  return *out ? 0 : 1;
}

void pglDeleteSurface(PGLSURFACE* surface) {
  if (surface) pgl_delete_surface(surface);
}

// Resets the scissor box, so pglScissor belongs after this call. The colour and colour table are
// not repacked: red stored as 0x8000F800 for RGB565 would read as green on an ARGB8888 surface. A
// null surface is ignored and does not unbind.
void pglBindDrawSurface(PGLCTX* ctx, PGLSURFACE* surface) {
  if (!ctx || !surface) return;
  ctx->draw_surface = surface;
  ctx->scissor_x = 0;
  ctx->scissor_y = 0;
  // The box is signed 16-bit; wider surfaces keep their first 32767 columns.
  ctx->scissor_w = (int16_t)(surface->width > 0x7FFF ? 0x7FFF : surface->width);
  ctx->scissor_h = (int16_t)(surface->height > 0x7FFF ? 0x7FFF : surface->height);
}

// Unlike the draw surface, a null texture is accepted and unbinds.
void pglBindTexture(PGLCTX* ctx, PGLSURFACE* surface) {
  if (ctx) ctx->texture = surface;
}

// ---- state -----------------------------------------------------------------

void pglColor(PGLCTX* ctx, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  if (!ctx) return;
  const PGLSURFACE* s = ctx->draw_surface;
  bs_assert(s != nullptr);
  // Without a surface there is no format to pack for, so the earlier colour stays.
  if (!s) return;
  bs_assert(s->format == PF_R5G6B5 || s->format == PF_A8R8G8B8);
  ctx->color = pack_color(s->format, r, g, b, a);
}

void pglColorTable(PGLCTX* ctx, int count, const unsigned int* entries) {
  // A count of 0 keeps the present table, whereas a negative one drops it further down.
  if (!ctx || !entries || count == 0) return;
  const PGLSURFACE* s = ctx->draw_surface;
  bs_assert(s != nullptr);
  if (!s) return;
  bs_assert(s->format == PF_R5G6B5 || s->format == PF_A8R8G8B8);
  // Freed before the new allocation, so the pool never has to hold both tables. The fields are
  // cleared at once, so the early returns below leave no dangling pointer.
  if (ctx->color_table) pgl_free(ctx->color_table);
  ctx->color_table = nullptr;
  ctx->color_table_size = 0;
  ctx->color_table_bytes = 0;
  // A negative count asks for a table no pool can hold: the old table is gone
  // and the context is left without one.
  if (count < 0) return;
  const bool narrow = s->format == PF_R5G6B5;
  const size_t entry_bytes = narrow ? 2 : 4;
  void* table = pgl_alloc((size_t)count * entry_bytes);
  if (!table) return;  // the context is left without a table
  if (narrow) {
    auto* t = static_cast<uint16_t*>(table);
    for (int i = 0; i < count; ++i) {
      const unsigned v = entries[i];
      t[i] = pgl::FormatRGB565::from_argb(v);
    }
  } else {
    memcpy(table, entries, (size_t)count * 4);
  }
  ctx->color_table = table;
  ctx->color_table_size = count;
  // Kept so that pgl_color_table_entries can bound reads after a change of surface format: 256
  // entries of 2 bytes read as 4-byte entries give 128.
  ctx->color_table_bytes = (int32_t)entry_bytes;
}

void pglEnable(PGLCTX* ctx, int cap) {
  if (!ctx) return;
  // Only the low byte counts, so 0x103 acts as 3. Values from 32 up are ignored, as shifting a
  // 32-bit word that far is undefined.
  const unsigned n = (unsigned)cap & 0xFF;
  if (n < 32) ctx->flags |= 1u << n;
}

void pglDisable(PGLCTX* ctx, int cap) {
  if (!ctx) return;
  const unsigned n = (unsigned)cap & 0xFF;
  if (n < 32) ctx->flags &= ~(1u << n);
}

void pglLineWidth(PGLCTX* ctx, int width) {
  if (ctx) ctx->line_width = (uint16_t)width;
}

void pglLineStipple(PGLCTX* ctx, int factor, unsigned short pattern) {
  (void)factor;
  if (ctx) ctx->stipple = pattern;
}

// Values are cut to 16 bits, not clamped: a width of 40000 becomes -25536 and the box is empty.
// Nothing is compared with the surface here; pgl_draw_box intersects the two at draw time.
void pglScissor(PGLCTX* ctx, int x, int y, int w, int h) {
  if (!ctx) return;
  ctx->scissor_x = (int16_t)x;
  ctx->scissor_y = (int16_t)y;
  ctx->scissor_w = (int16_t)w;
  ctx->scissor_h = (int16_t)h;
}

// dot_current does not compare the raster position, so a run of dots can move it between draws and
// still skip validation.
void pglRasterPos(PGLCTX* ctx, int x, int y) {
  if (!ctx) return;
  ctx->raster_x = (int16_t)x;
  ctx->raster_y = (int16_t)y;
}

// ---- queries ---------------------------------------------------------------

int pglGetError(PGLCTX* ctx) { return ctx ? ctx->error : 0; }

void pglGetIntegerv(PGLCTX* ctx, unsigned int query, int* out) {
  if (!ctx || !out) return;
  // The result is the flag's own bit, not 1: bit 3 reads as 8 when set. Test it against zero.
  if (query <= PGL_TEXTURE) {
    *out = (int)(ctx->flags & (1u << query));
    return;
  }
  switch (query) {
    case PGL_LINE_WIDTH:
      *out = ctx->line_width;
      return;
    case PGL_LINE_STIPPLE_PATTERN:
      *out = ctx->stipple;
      return;
    case PGL_DRAW_SURFACE:
    case PGL_TEXTURE_BINDING: {
      const void* p = query == PGL_DRAW_SURFACE ? (const void*)ctx->draw_surface
                                                : (const void*)ctx->texture;
      if (sizeof(void*) <= sizeof(int)) {
        *out = (int)(intptr_t)p;
      } else {
        *out = p ? 1 : 0;  // the pointer itself comes from pglGetPointerv
      }
      return;
    }
    default:
      // Leaves *out unwritten. The error stays set, since pglGetError does not clear it.
      ctx->error = 1;
      return;
  }
}

void pglGetPointerv(PGLCTX* ctx, unsigned int query, void** out) {
  if (!ctx || !out) return;
  if (query == PGL_DRAW_SURFACE) {
    *out = ctx->draw_surface;
  } else if (query == PGL_TEXTURE_BINDING) {
    *out = ctx->texture;
  } else {
    ctx->error = 1;
  }
}

// An unknown query leaves *out as it was; with no context at hand, no error is recorded.
void pglGetSurParameteriv(PGLSURFACE* surface, int query, int* out) {
  if (!surface || !out) return;
  if (query == PGL_SURFACE_WIDTH) *out = surface->width;
  if (query == PGL_SURFACE_HEIGHT) *out = surface->height;
}

}  // extern "C"
