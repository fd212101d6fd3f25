// One paint at a time.
//
// The layers keep process-wide state for the frame they draw: the label
// occupancy grid, the label batches, the dynamic glyph atlas and its pen,
// the picked road and its name, the atlases that a day/night switch
// rebuilds. The main widget paints on the render thread and the minor
// widget on a host thread, each in a GL context of its own, so the paint
// pipeline holds this lock from the atlas rebuild to the return of the
// meshes (and a widget's GL initialisation holds it while it uploads the
// atlases). The two paints then follow one another; each binds the texture
// names of its own context (render/gldraw.h, wd_gldraw_use_textures).
//
// Lock order: a view controller's "opengl_mtx" (a host may paint from its
// repaint callback, which runs under it) before the paint lock; the paint
// lock before the provider's mutex, "wd_assist", the charging-pile and the
// course display mutexes that the passes take. Nothing holding it takes an
// "opengl_mtx" or calls out to the host. The mutex is recursive.
#pragma once

#include "platform/bs/bs.h"

// The paint lock ("wd_paint"), created on first use.
BS_HANDLE wd_gldraw_paint_mutex();
