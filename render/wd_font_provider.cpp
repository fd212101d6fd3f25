// Font themes (placeholder: the style flags only; no font records yet).
#include "render/wd_font_provider.h"

namespace world_map {

int g_style = 2;
int g_lock_style = 2;

int wd_font_provider::set_font_style(int style) {
  g_style = style;
  return g_style;
}

void wd_font_provider::lock_font_theme() { g_lock_style = g_style; }

void wd_font_provider::unlock_font_theme() { g_lock_style = g_style; }

int wd_font_theme_init(wd_font_setting*) { return 0; }

}  // namespace world_map
