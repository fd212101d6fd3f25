// Test fixture: an OpenGL ES 1.x context on a pbuffer of Mesa's surfaceless
// EGL platform (no window system, no GPU needed).
//
// Call order: EglPbuffer gl; gl.init(w, h) (makes the context current on the
// calling thread); draw and read back; the destructor releases and destroys
// everything. make_current()/release() move the context between threads
// (a context is current on at most one thread at a time). Several fixtures
// may live at once, on one thread or on several; they share the display.
// Mesa keeps allocations past exit: register GL tests with NO_LEAK_CHECK.
#pragma once

#include <EGL/egl.h>

#include <glm/mat4x4.hpp>

#include <string>

class EglPbuffer {
 public:
  EglPbuffer() = default;
  ~EglPbuffer();
  EglPbuffer(const EglPbuffer&) = delete;
  EglPbuffer& operator=(const EglPbuffer&) = delete;

  // Creates display, config (RGBA 8888, depth 16 when available), pbuffer
  // and GLES 1 context, and makes them current. Returns false and leaves a
  // reason in error() on failure.
  bool init(int width, int height);
  bool make_current();
  void release();

  // RGBA bytes of pixel (x, y), GL window coordinates (row 0 at the bottom).
  unsigned read_rgba(int x, int y) const;

  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& error() const { return error_; }
  EGLDisplay display() const { return display_; }
  EGLContext context() const { return context_; }
  EGLSurface surface() const { return surface_; }

 private:
  bool fail(const char* what);

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  int width_ = 0;
  int height_ = 0;
  std::string error_;
};

// The paint's GL state on entry to the map layers, for a w x h view: the
// viewport, the y-down frustum (near 400, far 1350) under which one view
// pixel at the eye distance 700 is one screen pixel, front face clockwise,
// back faces culled, depth function LEQUAL, the vertex array on. Loads the
// projection and leaves the model-view matrix mode selected.
void gl_layer_entry_state(int w, int h);
// The projection gl_layer_entry_state loads, in double precision (for the
// draw parameters' matrices).
glm::dmat4 gl_layer_entry_projection(int w, int h);
