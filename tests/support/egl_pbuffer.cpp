// Surfaceless EGL pbuffer with a GLES 1.x context, for GL tests.
#include "tests/support/egl_pbuffer.h"

#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <stdio.h>
#include <stdlib.h>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Fallback for EGL headers that lack this platform token.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// Unbinds first, because EGL puts off destroying a context or surface while it is current. This
// unbinds on the calling thread only. After an init that stopped halfway, handles still at their
// EGL_NO_ values are skipped.
EglPbuffer::~EglPbuffer() {
  if (display_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // No eglTerminate: every fixture of the process shares the one display,
  // and terminating it would destroy the other fixtures' contexts.
}

// Must run straight after the failing call, since eglGetError reports the latest EGL call on this
// thread and resets the code.
bool EglPbuffer::fail(const char* what) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, eglGetError());
  error_ = buf;
  return false;
}

bool EglPbuffer::init(int width, int height) {
  // The final 0 keeps a value already set in the environment. It is set before eglInitialize so
  // that Mesa sees it when choosing its driver.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  width_ = width;
  height_ = height;
  display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY) return fail("eglGetPlatformDisplay(surfaceless)");
  if (!eglInitialize(display_, nullptr, nullptr)) return fail("eglInitialize");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
  const EGLint with_depth[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                               EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 16,
                               EGL_NONE};
  const EGLint plain[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                          EGL_OPENGL_ES_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                          EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so count is checked too before falling back to a
  // config without a depth request.
  if (!eglChooseConfig(display_, with_depth, &config, 1, &count) || count < 1) {
    if (!eglChooseConfig(display_, plain, &config, 1, &count) || count < 1)
      return fail("eglChooseConfig");
  }
  const EGLint surface_attr[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, surface_attr);
  if (surface_ == EGL_NO_SURFACE) return fail("eglCreatePbufferSurface");
  const EGLint context_attr[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attr);
  if (context_ == EGL_NO_CONTEXT) return fail("eglCreateContext");
  return make_current();
}

bool EglPbuffer::make_current() {
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) return fail("eglMakeCurrent");
  return true;
}

// Affects only the calling thread, so call it on the thread that holds the context.
void EglPbuffer::release() {
  if (display_ != EGL_NO_DISPLAY)
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Packs red into the top byte and alpha into the lowest: opaque red gives 0xFF0000FF.
unsigned EglPbuffer::read_rgba(int x, int y) const {
  unsigned char px[4] = {0, 0, 0, 0};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return unsigned(px[0]) << 24 | unsigned(px[1]) << 16 | unsigned(px[2]) << 8 | px[3];
}

glm::dmat4 gl_layer_entry_projection(int w, int h) {
  // Scales the view's half size from eye distance 700 to the near plane: for w = 200, 100 becomes
  // about 57.1. Passing bottom as positive and top as negative turns y downwards.
  const double k = 400.0 / 700.0;
  return glm::frustum(-w / 2 * k, w / 2 * k, h / 2 * k, -h / 2 * k, 400.0, 1350.0);
}

void gl_layer_entry_state(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  // glFrustumf multiplies the current matrix, so it needs an identity to start from.
  glLoadIdentity();
  const float k = 400.0f / 700.0f;
  glFrustumf(-w / 2 * k, w / 2 * k, h / 2 * k, -h / 2 * k, 400, 1350);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  // Sets the comparison only; depth testing is not switched on here.
  glDepthFunc(GL_LEQUAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glMatrixMode(GL_MODELVIEW);
}
