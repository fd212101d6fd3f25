// Test knob of the themes: puts every table back to its compiled-in values
// (undoes init_theme) and sets both day flags to day.
#pragma once

namespace world_map {

void wd_theme_restore_builtin();

}  // namespace world_map
