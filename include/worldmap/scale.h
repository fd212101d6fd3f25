// The map's scale steps: step 0 is the most detailed (zoom 20), step 15 the
// least (zoom 4.5); a fractional step lies between two zooms.
#pragma once

#include <worldmap/export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Zoom of each scale step 0..15 (strictly decreasing).
WM_EXPORT extern const double g_scaletable[16];

#ifdef __cplusplus
}
#endif
