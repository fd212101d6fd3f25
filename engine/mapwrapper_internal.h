// Shared by the exported forwarders: the view controller of a widget index.
#pragma once

#include <worldmap/worldmap.h>
#include "engine/tevra_wrapper.h"
#include "engine/world.h"

// The view controller in slot 0 or 1; null for an empty slot or any other
// index (host input: never used to index before it is checked).
inline tevraWrapper* wd_widget_of(int widget) {
  if (widget < 0 || widget > 1) return nullptr;
  return g_tevraWrapper[widget];
}
