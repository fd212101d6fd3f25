// The map engine's exported interface for the host: lifecycle and render
// host, widget functions, and the records they exchange. Every function has
// C linkage except the few widget functions with C++ signatures that
// mapwrapper.h marks as such.
#pragma once

#include "engine/mapwrapper.h"
#include "ground/wd_types.h"
#include "engine/world.h"
