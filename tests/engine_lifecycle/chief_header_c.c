/* The chief header must stay usable from C hosts. */
#include "engine/worldmap.h"

int wm_chief_header_compiles_as_c(void) { return WD_EVT_REPAINT + (int)sizeof(struct window); }
