// Texture atlases (placeholder: no atlas is built yet; only the stored path is real).
#include "render/utils_atlas.h"

#include <string.h>

extern "C" {

char g_pelto_path[UTILS_PELTO_PATH_SIZE];

int utils_building_init(void) { return 0; }
int utils_common_font_init(void) { return 0; }
int utils_distance_font_init(void) { return 0; }
int utils_poi_icon_graph_init(void) { return 0; }
int utils_roadno_font_init(void) { return 0; }
int utils_sky_bmp_graph_init(void) { return 0; }

int utils_building_uninit(void) { return 0; }
int utils_common_font_uninit(void) { return 0; }
int utils_distance_font_uninit(void) { return 0; }
int utils_poi_icon_graph_uninit(void) { return 0; }
int utils_roadno_font_uninit(void) { return 0; }
int utils_sky_bmp_graph_uninit(void) { return 0; }

int utils_set_pelto_path(const char* path) {
  memset(g_pelto_path, 0, sizeof g_pelto_path);
  if (path) strncpy(g_pelto_path, path, sizeof g_pelto_path - 1);
  return 0;
}

const char* utils_get_pelto_path(void) { return g_pelto_path; }

}  // extern "C"
