// The thick lines' GL side: the drawing backend that hands each vertex array
// to GL ES 1 client arrays, and VASEr::renderer, the GL state set-up and
// frame read-back a host may use around its own thick-line drawing.
#pragma once

#include <stdint.h>

#include <worldmap/export.h>

namespace VASEr {

// An RGBA image, rows from the top; pixels from malloc (the caller frees
// them), null when they could not be allocated.
struct renderer_image {
  uint8_t* pixels;
  int16_t width;
  int16_t height;
};

class WM_EXPORT renderer {
 public:
  static void init();  // nothing to do
  // Vertex and colour client arrays on, normal and texture-coordinate arrays
  // off, blending (source alpha, one minus source alpha) on.
  static void before();
  // Vertex and colour client arrays and blending off.
  static void after();
  // The current viewport read back (sizes clamped to 0..32767).
  static renderer_image get_image();
};

namespace VASErin {
// Swaps the 4-byte pixels at (x1, y1) and (x2, y2) of an RGBA buffer.
void swap_pixel(uint8_t* img, int width, int x1, int y1, int x2, int y2);
}  // namespace VASErin

}  // namespace VASEr

// Makes the thick lines draw through GL (glVertexPointer, glColorPointer,
// glDrawArrays on the current context). Done once at load; layers call it
// again before drawing so that a static link keeps it.
void wd_vaser_gl_install();
