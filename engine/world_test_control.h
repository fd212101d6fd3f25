// Test knob of the render host. Host and engine code never include this
// header.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero makes every later GL initialisation of the main widget
// (wd_opengl_init(0)) fail with -1, as a context that cannot be set up does.
void wd_test_fail_main_gl_init(int fail);
// The number of samples the window's EGL configuration asks for (4 by
// default); one the driver lacks exercises the fallback without them.
void wd_test_set_window_samples(int samples);
// Called on the render thread as each frame's swap begins, after the paint
// and before eglSwapBuffers (which may then wait for the compositor); null
// removes it.
void wd_test_set_swap_hook(void (*hook)(void));

#ifdef __cplusplus
}
#endif
