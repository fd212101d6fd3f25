// Colour and width themes for day and night. The theme state is
// process-wide and unlocked: setters change the requested day flag, and each
// frame latches it (lock_theme at its start, unlock_theme at its end) so the
// whole frame draws with one flag.
#pragma once

namespace world_map {

extern int g_is_day;       // requested flag: 1 day, 0 night
extern int g_lock_is_day;  // latched flag the frame draws with
extern int g_car_style;
extern bool g_is_user_EEye_enable;

class wd_theme {
 public:
  wd_theme() {}

  // Sets the requested flag (non-zero day); returns the stored flag.
  static int switch_day_or_night(int day);
  static int is_day();
  static int theme_is_day();
  // Both copy the requested flag into the latched one.
  static void lock_theme();
  static void unlock_theme();
  // Loads the map database's theme resources over the compiled-in tables.
  static int init_theme();
  static int car_style(int style);
  static int car_style();
  static bool is_user_EEye_enable();
  static void set_user_EEye_enable(bool enable);
};

}  // namespace world_map
