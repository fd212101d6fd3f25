// Texture names of the atlases the layers bind. GL names belong to one GL
// context, so each view controller owns a table of its own, fills it in its
// own context (wd_gldraw_texture_resource_init(table)) and makes it current
// for its paint (wd_gldraw_use_textures); the layers then bind by slot. A
// thread that made no table current uses g_texture_id, which the
// argument-less init fills.
#pragma once

#include <worldmap/export.h>
#include <stdint.h>

#include "render/utils_atlas.h"

enum { WD_TEXTURE_SLOTS = 11 };
enum wd_texture_slot {
  WD_TEX_TEXT_GLYPHS = 0,   // dynamic glyph atlas of the background texts
  WD_TEX_DISTANCE = 1,      // distance atlas ("0123456789.km")
  WD_TEX_COMMON_TEXT = 2,   // common display-text atlas (storage only)
  WD_TEX_COMMON_ROAD = 3,   // common road-name atlas (storage only)
  WD_TEX_ROAD_GLYPHS = 4,   // dynamic glyph atlas of the road names
  WD_TEX_ICONS = 6,         // icon atlas (POI and map icons, built-in images)
  WD_TEX_ROAD_NUMBERS = 8,  // road-number atlas (0-9, A-Z)
  WD_TEX_SKY = 9,           // sky atlas
  WD_TEX_ALPHA_GLYPHS = 10, // alpha glyph atlas
};
struct wd_texture_table {
  uint32_t id[WD_TEXTURE_SLOTS];
  uint32_t generation;  // utils_atlas_generation() when last uploaded
};
extern uint32_t g_texture_id[WD_TEXTURE_SLOTS];
// Makes table the calling thread's current one (null: g_texture_id), with
// its GL context current. A table made before the day/night atlases were
// last rebuilt (by another widget's paint) gets them uploaded again first.
void wd_gldraw_use_textures(wd_texture_table* table);
// The name of a slot in the calling thread's current table (0 for a slot
// outside 0..10).
uint32_t wd_gldraw_texture_name(int slot);
// Binds a slot's texture of the current table to GL_TEXTURE_2D.
void wd_gldraw_bind_slot(int slot);
// Binds name; with a graph uploads it in format 0..4 (RGBA8888, RGBA5551,
// RGB565, ALPHA8, RGBA4444); sets GL_REPLACE and the format's filters and
// wrap modes (format 3 keeps the default wrap; above 4 only the
// environment mode). Returns 0.
int wd_gldraw_bind_texture(uint32_t name, int format, texture_graph_t* graph);
// Generates the 11 names into the table (null: the calling thread's current
// one) in the current GL context and uploads the atlases. 0.
int wd_gldraw_texture_resource_init(wd_texture_table* table);
// GL initialisation of a context and the day/night switch. Both act on the
// calling thread's current table: the names are generated and the atlases
// uploaded, or the day/night atlases uploaded again.
int wd_gldraw_texture_resource_init();
int wd_gldraw_textrue_resource_rebind();
// Deletes the current table's names (no caller in the library).
WM_EXPORT int wd_gldraw_texture_resource_uninit();
