// Records of the software renderer and the helpers every rasterizer shares:
// the pool, the row rule and the drawable box.
//
// Rasterizers read the context and write only the pixels of its draw surface
// (the polygon fill also its scratch block). They find pixels with
// pgl_pixel_address and keep inside pgl_draw_box, which is the scissor box
// intersected with the draw surface, so no family can write outside the
// surface's pixels whatever box the host set.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <worldmap/pgl.h>

#ifdef __cplusplus
extern "C" {
#endif

// A pixel surface. Fields in this order.
struct PGLSURFACE {
  unsigned char* pixels;     // lowest address of height x |stride| bytes
  int32_t stride;            // bytes from row y to row y + 1; < 0: bottom-up rows
  uint32_t bytes_per_pixel;  // 2 (RGB565, R5G5B5A1), 3 (R8G8B8), 4 (ARGB8888)
  PGLPFMT format;            // 0..3
  uint16_t width, height;    // pixels; both 0 for an empty surface
  unsigned char owns_pixels; // 1: pixels came from the pool and are freed with it
};

// A 1 x 1 mask bitmap (a dot) as pglDrawPixels last validated it: the state
// it was checked against, and what a set dot then writes. While none of the
// state differs, a further dot skips the validation. put null: none yet.
typedef void (*PGLDotPut)(unsigned char* pixel, uint32_t colour, uint32_t alpha);
typedef struct PGLDotState {
  const PGLSURFACE* surface;
  const unsigned char* pixels;
  int32_t stride;
  uint16_t width, height;
  PGLPFMT format;
  int16_t scissor_x, scissor_y, scissor_w, scissor_h;
  uint32_t flags, color;
  int32_t box_x0, box_y0, box_x1, box_y1;  // drawable box, x1 and y1 exclusive
  uint32_t colour, alpha;                  // the pixel value and blend alpha
  uint32_t store_bytes;                    // 2 or 4: the value is stored as it is; 0: put
  PGLDotPut put;
} PGLDotState;

// A rendering context. The named fields come first, in this order; the ones
// after scratch_size are bookkeeping of this build.
struct PGLCTX {
  PGLSURFACE* draw_surface;  // not owned
  uint32_t color;            // ARGB8888 surface: 0xAARRGGBB; else RGB565 in bits 0-15,
                             // alpha in bits 24-31
  uint16_t stipple;          // line stipple pattern
  uint16_t stipple_phase;    // running mask of the dashed line routines
  uint16_t line_width;
  int16_t raster_x, raster_y;  // added to every vertex; bitmap origin
  void* color_table;           // entries in the draw surface's format (uint16_t for RGB565,
                               // uint32_t for ARGB8888); owned, in the pool
  PGLSURFACE* texture;         // not owned; PF_R5G5B5A1 expected
  int16_t scissor_x, scissor_y, scissor_w, scissor_h;
  uint16_t point_size;  // always 1
  int32_t error;        // sticky: 0 none, 1 after a rejected call
  uint32_t flags;       // bit n for capability n
  void* scratch;        // scratch block of the polygon fill; owned, in the pool
  int32_t scratch_size; // 20480
  // Bookkeeping.
  int32_t color_table_size;  // number of entries in color_table (0 without one)
  int32_t color_table_bytes; // bytes per entry of color_table (2 or 4)
  PGLCTX* next_ctx;          // registry of live contexts (unbinding on surface deletion)
  PGLDotState dot;           // the last validated dot
};

enum {
  PGL_POOL_SIZE = 0x500000,
  PGL_SCRATCH_SIZE = 20480,
};

// Pool: "MODULE_ID_PGL", 5 MiB. pgl_alloc returns NULL when the pool is
// absent or full.
void pgl_alloc_init(void);
void pgl_alloc_uninit(void);
void* pgl_alloc(size_t size);
void* pgl_realloc(void* block, size_t size);
void pgl_free(void* block);
// The pool handle (-1 when absent), for tests and benchmarks.
intptr_t pgl_pool_handle(void);

// Inner steps of the creation calls.
PGLCTX* pgl_create_ctx(void);
int pgl_init_ctx(PGLCTX* ctx);  // 1 done, 0 failed
void pgl_delete_ctx(PGLCTX* ctx);
PGLSURFACE* pgl_create_surface(PGLPFMT format, int width, int height, void* pixels, int stride);
// 1 done, 0 refused or out of pool memory (nothing stays allocated).
int pgl_init_surface(PGLSURFACE* surface, int width, int height, PGLPFMT format, void* pixels,
                     int stride);
void pgl_delete_surface(PGLSURFACE* surface);

// Copies the rectangle {sx, sy, w, h} of source to {dx, dy} of destination,
// clipped to both surfaces (negative positions on either side included).
// 0 when it refused: a NULL or empty surface, a start at or past the last
// row or column of either surface, formats that differ; else 1 (also when
// nothing was left to copy after clipping).
int pgl_blit_surface(PGLSURFACE* destination, const short position[2], PGLSURFACE* source,
                     const short rectangle[4]);

// The drawable box: the scissor box, read in int arithmetic as columns
// x .. x + w - 1 and rows y .. y + h - 1, intersected with the draw surface.
// w and h are 0 when nothing can be drawn (no surface, an empty surface or a
// box outside it). Each family keeps to its own rows and columns of it.
typedef struct PGLBOX {
  int x, y, w, h;
} PGLBOX;

static inline PGLBOX pgl_draw_box(const PGLCTX* ctx) {
  PGLBOX b = {0, 0, 0, 0};
  const PGLSURFACE* s = ctx ? ctx->draw_surface : NULL;
  if (!s || !s->pixels || s->width == 0 || s->height == 0) return b;
  int x0 = ctx->scissor_x, y0 = ctx->scissor_y;
  int x1 = x0 + ctx->scissor_w, y1 = y0 + ctx->scissor_h;  // exclusive
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > (int)s->width) x1 = s->width;
  if (y1 > (int)s->height) y1 = s->height;
  if (x1 <= x0 || y1 <= y0) return b;
  b.x = x0;
  b.y = y0;
  b.w = x1 - x0;
  b.h = y1 - y0;
  return b;
}

// Row rule: start of image row y (0 <= y < height).
static inline unsigned char* pgl_row_address(const PGLSURFACE* s, int y) {
  if (s->stride >= 0) return s->pixels + (ptrdiff_t)s->stride * y;
  return s->pixels + (ptrdiff_t)(-(ptrdiff_t)s->stride) * ((ptrdiff_t)s->height - 1 - y);
}

// Address of pixel (x, y) (0 <= x < width, 0 <= y < height).
static inline unsigned char* pgl_pixel_address(const PGLSURFACE* s, int x, int y) {
  return pgl_row_address(s, y) + (ptrdiff_t)x * s->bytes_per_pixel;
}

// Number of colour-table entries of entry_bytes bytes (2 for RGB565, 4 for
// ARGB8888) that can be read: the table keeps the packing of the surface bound
// when it was set, so a later surface of another format reads fewer or more
// entries than were given. 0 without a table. An index at or past this count
// must not be read (draw it as a transparent entry).
static inline int pgl_color_table_entries(const PGLCTX* ctx, int entry_bytes) {
  if (!ctx || !ctx->color_table || entry_bytes <= 0) return 0;
  return (int)(((int64_t)ctx->color_table_size * ctx->color_table_bytes) / entry_bytes);
}

// Alpha byte of the packed colour, for either format.
static inline uint32_t pgl_color_alpha(uint32_t color) { return color >> 24; }

#ifdef __cplusplus
}
#endif
