/* A host of the software raster kit: draws a road map sketch into an RGB565
 * buffer of its own and writes it as a PNG.
 *
 *   raster-host OUT.png
 */
#include <math.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <worldmap/pgl.h>

enum { W = 320, H = 200 };

/* Expands the 320 x 200 pixels into a temporary RGB buffer, which libpng then encodes. Returns 0,
   or -1 when the allocation or the write fails. */
static int write_png(const char* path, const uint16_t* rgb565) {
  unsigned char* rgb = malloc((size_t)W * H * 3);
  if (!rgb) return -1;
  for (int i = 0; i < W * H; ++i) {
    uint16_t p = rgb565[i];
    /* Multiplying before dividing maps the full channel range onto 0 to 255: red 31 gives 255, and
       red 16 gives 4080 / 31 = 131. */
    rgb[i * 3 + 0] = (unsigned char)(((p >> 11) & 0x1F) * 255 / 31);
    rgb[i * 3 + 1] = (unsigned char)(((p >> 5) & 0x3F) * 255 / 63);
    rgb[i * 3 + 2] = (unsigned char)((p & 0x1F) * 255 / 31);
  }
  /* libpng's simplified API needs the structure zeroed and its version set before the write call. */
  png_image img = {0};
  img.version = PNG_IMAGE_VERSION;
  img.width = W;
  img.height = H;
  img.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&img, path, 0, rgb, W * 3, NULL);
  free(rgb);
  return ok ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  /* Static storage keeps these 128000 bytes off the stack. The surface draws straight into this
     array, so the picture outlives the surface. */
  static uint16_t pixels[W * H];
  pglInit();
  PGLCTX* ctx = NULL;
  PGLSURFACE* surface = NULL;
  if (pglCreateCtx(&ctx) != 0 || pglCreateSurface(&surface, PF_R5G6B5, W, H, pixels, W * 2) != 0) {
    fprintf(stderr, "%s: the raster kit could not make a context and surface\n", argv[0]);
    return 1;
  }
  pglBindDrawSurface(ctx, surface);
  pglClear(ctx, 0xF2, 0xEF, 0xE9, 0xFF); /* land */

  /* A lake: an anti-aliased polygon. */
  short lake[2 * 24];
  for (int i = 0; i < 24; ++i) {
    /* The radius swings between 30 and 46 in three lobes, so around (90, 110) the lake stays
       inside the picture. */
    double a = i * 2 * M_PI / 24, r = 38 + 8 * sin(3 * a);
    lake[2 * i] = (short)(90 + r * cos(a));
    lake[2 * i + 1] = (short)(110 + r * sin(a));
  }
  pglEnable(ctx, PGL_POLYGON_SMOOTH);
  pglColor(ctx, 0xAA, 0xD3, 0xDF, 0xFF);
  /* The count is in vertices, not array elements: 24 for 48 shorts. */
  pglDrawArrays(ctx, PGL_POLYGON, 0, 24, lake);

  /* Roads: a wide avenue and a thin smooth street, then a dashed path. */
  short avenue[] = {10, 40, 150, 60, 310, 30};
  pglColor(ctx, 0xF7, 0xC3, 0x5A, 0xFF);
  pglLineWidth(ctx, 6);
  pglDrawArrays(ctx, PGL_LINE_STRIP, 0, 3, avenue);
  short street[] = {200, 190, 230, 20};
  pglEnable(ctx, PGL_LINE_SMOOTH);
  pglColor(ctx, 0x80, 0x80, 0x80, 0xFF);
  pglLineWidth(ctx, 2);
  pglDrawArrays(ctx, PGL_LINES, 0, 2, street);
  short path[] = {20, 180, 300, 150};
  /* Enabled modes stay on in the context, so the street's smoothing is switched off before the
     dashed path. */
  pglDisable(ctx, PGL_LINE_SMOOTH);
  pglEnable(ctx, PGL_LINE_STIPPLE);
  pglLineStipple(ctx, 2, 0xF0F0);
  pglColor(ctx, 0x60, 0x30, 0x20, 0xFF);
  pglLineWidth(ctx, 1);
  pglDrawArrays(ctx, PGL_LINES, 0, 2, path);

  /* Read while the context still exists; this one check covers the drawing calls above. */
  int error = pglGetError(ctx);
  pglDeleteSurface(surface);
  pglDeleteCtx(ctx);
  pglUninit();
  if (error != 0) {
    fprintf(stderr, "%s: the raster kit refused a call\n", argv[0]);
    return 1;
  }
  if (write_png(argv[1], pixels) != 0) {
    fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  printf("wrote %s (%dx%d)\n", argv[1], W, H);
  return 0;
}
