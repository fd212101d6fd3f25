// The painting thread's polyline maker (see polyline_maker.h).
#include "geometry/polyline_maker.h"

thread_local PolylineMaker* g_polyline_maker = nullptr;
