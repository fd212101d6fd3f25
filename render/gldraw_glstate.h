// GL state of the layers' drawing: the array and blending set-ups of
// vertex-coloured geometry and of textured icons and texts, and the
// model-view set-ups of screen texts and of the 3D map camera. Painting
// thread, with the widget's GL context current.
#pragma once

#include "render/gl_draw_param.h"

// Vertex-coloured (or glColor4f-coloured) geometry: blending on (source
// alpha, one minus source alpha), culling off, vertex and colour arrays on,
// normal and texture-coordinate arrays off. disable_glstates: colour array
// off, culling on, blending off (the vertex array stays on).
void enable_glstates();
void disable_glstates();
// Textured icons and texts: lighting and logic-op off, 2D texturing on,
// alpha test (not equal 0) on, depth test only with depth, blending on,
// vertex and texture-coordinate arrays on. The disable call turns the
// texture-coordinate array, texturing, blending, alpha and depth test off.
int wd_glconfig_enable_icon_text(bool depth);
int wd_glconfig_disable_icon_text();

// Model-view set-ups (identity first): screen texts in view pixels around
// the centre, and the 3D map camera (eye distance, tilt, rotation).
int wd_gldraw_config_text_camera(glDrawParam_t* param);
int wd_gldraw_config_3d_camera(glDrawParam_t* param);
