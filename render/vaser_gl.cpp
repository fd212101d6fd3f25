#include "render/vaser_gl.h"

#include <GLES/gl.h>
#include <stdlib.h>
#include <string.h>

#include "geometry/vaser.h"
#include "geometry/vaser_core.h"

namespace {

// The backend leaves client states and blending as the caller set them.
void gl_draw(const VASEr::VASErin::vertex_array_holder& h) {
  glVertexPointer(2, GL_FLOAT, 0, h.xy);
  glColorPointer(4, GL_FLOAT, 0, h.rgba);
  glDrawArrays((GLenum)h.mode, 0, h.count);
}

struct Install {
  Install() { wd_vaser_gl_install(); }
} g_install;

}  // namespace

void wd_vaser_gl_install() { VASEr::backend::set_draw(gl_draw); }

namespace VASEr {

void renderer::init() {}

void renderer::before() {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void renderer::after() {
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisable(GL_BLEND);
}

renderer_image renderer::get_image() {
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  // The record keeps 16-bit sizes: a larger viewport is clamped, never
  // wrapped to a negative size.
  auto clamp16 = [](GLint v) { return (int16_t)(v < 0 ? 0 : v > 32767 ? 32767 : v); };
  renderer_image im = {nullptr, clamp16(vp[2]), clamp16(vp[3])};
  const size_t bytes = (size_t)im.width * (size_t)im.height * 4;
  if (bytes == 0) return im;
  im.pixels = static_cast<uint8_t*>(malloc(bytes));
  if (!im.pixels) return im;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, im.width, im.height, GL_RGBA, GL_UNSIGNED_BYTE, im.pixels);
  // GL rows run from the bottom.
  for (int y = 0; y < im.height / 2; ++y)
    for (int x = 0; x < im.width; ++x) VASErin::swap_pixel(im.pixels, im.width, x, y, x, im.height - 1 - y);
  return im;
}

namespace VASErin {

void swap_pixel(uint8_t* img, int width, int x1, int y1, int x2, int y2) {
  uint8_t* a = img + ((size_t)y1 * width + x1) * 4;
  uint8_t* b = img + ((size_t)y2 * width + x2) * 4;
  uint8_t t[4];
  memcpy(t, a, 4);
  memcpy(a, b, 4);
  memcpy(b, t, 4);
}

}  // namespace VASErin
}  // namespace VASEr
