// Colour and width themes (placeholder: the day/night flags and car style only; no tables yet).
#include "render/wd_theme.h"

namespace world_map {

int g_is_day = 1;
int g_lock_is_day = 1;
int g_car_style = 0;
bool g_is_user_EEye_enable = true;

int wd_theme::switch_day_or_night(int day) {
  g_is_day = day ? 1 : 0;
  return g_is_day;
}

int wd_theme::is_day() { return g_is_day; }

int wd_theme::theme_is_day() { return g_lock_is_day; }

void wd_theme::lock_theme() { g_lock_is_day = g_is_day; }

void wd_theme::unlock_theme() { g_lock_is_day = g_is_day; }

int wd_theme::init_theme() { return 0; }

int wd_theme::car_style(int style) {
  g_car_style = style;
  return g_car_style;
}

int wd_theme::car_style() { return g_car_style; }

bool wd_theme::is_user_EEye_enable() { return g_is_user_EEye_enable; }

void wd_theme::set_user_EEye_enable(bool enable) { g_is_user_EEye_enable = enable; }

}  // namespace world_map
