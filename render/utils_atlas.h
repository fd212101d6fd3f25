// Glyph, icon and sky texture atlases, started by wd_init and released by
// wd_uninit. For now each init only reports success and builds nothing (the
// map draws no names, icons or sky yet); each uninit returns 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int utils_building_init(void);
int utils_common_font_init(void);  // direction and destination icon records
int utils_distance_font_init(void);
int utils_poi_icon_graph_init(void);
int utils_roadno_font_init(void);
int utils_sky_bmp_graph_init(void);

int utils_building_uninit(void);
int utils_common_font_uninit(void);
int utils_distance_font_uninit(void);
int utils_poi_icon_graph_uninit(void);
int utils_roadno_font_uninit(void);
int utils_sky_bmp_graph_uninit(void);

enum { UTILS_PELTO_PATH_SIZE = 256 };

// Stores the path (cut to UTILS_PELTO_PATH_SIZE - 1 bytes); null clears it.
int utils_set_pelto_path(const char* path);
// The stored path ("" when none).
const char* utils_get_pelto_path(void);

#ifdef __cplusplus
}
#endif
