// Counts the draws a benchmark's frame makes and can turn them into no-ops
// (engine CPU without the driver). The program links with
// -Wl,--wrap=glDrawArrays; include this header in exactly one of its sources.
#pragma once

#include <GLES/gl.h>

namespace gl_draw_count {
inline bool noop = false;  // draws skipped when set
inline long draws = 0;
inline long vertices = 0;
}  // namespace gl_draw_count

extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  ++gl_draw_count::draws;
  gl_draw_count::vertices += count;
  if (!gl_draw_count::noop) __real_glDrawArrays(mode, first, count);
}
