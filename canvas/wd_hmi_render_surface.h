// Host render surface: the host wraps pixel memory of its own in an
// anti-aliased canvas and draws map icons (icon record formats 3 and 4)
// into it with clipping and alpha blending.
//
//   wd_render_context* s = wd_attach_hmi_render_surface(pixels, w, h, stride);
//   wd_hmi_render_surface_draw_icon(s, icon, rect);  // any number, one thread
//   wd_release_hmi_render_surface(s);                  // before freeing pixels
//
// The buffer stays the host's. Its bytes per pixel are |stride / width|:
// 2 for RGB565 pixels, 4 for 32-bit pixels stored as the bytes red, green,
// blue, alpha. Row y starts at pixels + stride * y, or for a negative stride
// at pixels + |stride| * (height - 1 - y) (pixels is the lowest address).
#pragma once

#include <worldmap/export.h>
#include "canvas/wd_render_context.h"

extern "C" {

// A canvas over the rows, or null (reported through bs_assert) when the
// bytes per pixel are neither 2 nor 4 or the width is 0. A negative width,
// a height below 1 or null pixels give a canvas without rows, which draws
// nothing.
WM_EXPORT world_map::wd_render_context* wd_attach_hmi_render_surface(void* pixels, int width,
                                                                     int height, int stride);
// Destroys the canvas; null is ignored.
WM_EXPORT void wd_release_hmi_render_surface(world_map::wd_render_context* surface);
// Draws the icon record with its lower-left corner on (left, bottom) of the
// rectangle {x1 left, y1 top, x2 right, y2 bottom} (top and right unused): it
// covers columns left .. left + width - 1 and rows bottom - height ..
// bottom - 1, clipped to the surface. A 4-byte surface is cleared to 0
// first. Format 1 is refused (bs_assert); other formats but 3 and 4 draw
// nothing. The record is only read.
WM_EXPORT void wd_hmi_render_surface_draw_icon(world_map::wd_render_context* surface,
                                               const BdbResIcon_t* icon, agg::rect_base<int> rect);

}  // extern "C"
