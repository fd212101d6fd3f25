// GL map layer functions called by the view controller's paint passes.
//
// Each takes the pass's parameter block first (built from the frame's view
// snapshot) and runs on the painting thread with the widget's GL context
// current, the perspective projection and the view camera loaded. They are
// listed in the order one frame calls them:
//   background: ground, face_line, subway
//   set_pickup_link(null, 0)
//   road: road, tmc_triangle (traffic on), course, pickup_link (whole zoom,
//         not following), course_charge (per stored course), lamp
//   text: exist_display_text, new_display_text, get_road_name
//   set_pickup_link(null, 0)
//   poi (scale step below 4 with POIs shown)
//   building
//   charge (per visible pile mesh)
//   points: mark, way_point, guide_point, tour_point, common_point, eeye,
//           user_eeye, avoid_area, search_point (screen projection),
//           guide_line, moving_line, moving_point, car
//   distance_text (screen projection)
//   special_link (tilted views only)
// The background and road layers (ground, face_line, subway, road,
// tmc_triangle) draw the provider's pre-triangulated geometry; the text
// layers (exist_display_text, new_display_text) place background texts and
// road names through the label grid (gldraw_text.cpp, gldraw_roadname.cpp);
// the route (gldraw_route.cpp), the points and icons (gldraw_points.cpp,
// gldraw_icon.cpp) and the highlights (gldraw_highlight.cpp) draw over them.
// user_eeye only reads its switch.
#pragma once

#include <stdint.h>

#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include "render/gl_draw_param.h"
#include <worldmap/pickup.h>
#include <worldmap/types.h>
#include "platform/sdb/sdb_types.h"
#include "render/utils_atlas.h"

struct CMapIterObj_t;
struct CPoiIterObj_t;
struct SdbChangingPileSpl_t;
struct wd_search_point_t;
struct PolylineTriangle_t;
struct wdLineTriangleInfo_t;
class CMapIter;
class PolylineMaker;

// The shared polyline maker of the route and search-point layers (painting
// thread only). The view controller creates and deletes it; null draws no
// route bands.
extern PolylineMaker* g_polyline_maker;

// Background.
int wd_gldraw_ground(glDrawParam_t* param, glm::tvec3<float> colour);
int wd_gldraw_face_line(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_subway(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
// Roads and route.
int wd_gldraw_road(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_tmc_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
int wd_gldraw_course(glDrawParam_t* param, std::list<CMapIterObj_t>* list, wd_pick_up_info* pickup, int traffic);
int wd_gldraw_pickup_link(glDrawParam_t* param, std::list<CMapIterObj_t>* list, wd_pick_up_info* pickup);
int wd_gldraw_set_pickup_link(CMapIter* iter, int road_index);
int wd_gldraw_course_charge(glDrawParam_t* param, uint32_t* course_id, int count);
int wd_gldraw_lamp(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
// Texts and road names.
int wd_gldraw_exist_display_text(glDrawParam_t* param, std::list<CMapIterObj_t>* roads,
                                 std::list<CMapIterObj_t>* texts, bgtext_pickup_info_t* info);
int wd_gldraw_new_display_text(glDrawParam_t* param, std::list<CMapIterObj_t>* roads,
                               std::list<CMapIterObj_t>* texts, bgtext_pickup_info_t* info);
// Copies the picked road's name (at most 65 bytes with the terminator).
int wd_gldraw_get_road_name(char* name);
// One label pass over the texts of priority [first_prio, end_prio): pass 0
// places the texts shown last frame, any other pass the new and rejected
// ones; first_call with pass 0 empties the label batches; draw draws them.
int wd_gldraw_bg_texts(glDrawParam_t* param, std::list<CMapIterObj_t>* list, short first_prio, short end_prio,
                       int pass, bool first_call, bgtext_pickup_info_t* info, bool draw);
// The road names and numbers of a pass (exist: the ones shown last frame);
// the new pass draws the road-name batches. -1 for an empty list.
int wd_gldraw_road_name(glDrawParam_t* param, std::list<CMapIterObj_t>* list, bool exist);
// 0 when (iter, road) is the picked link stored by wd_gldraw_set_pickup_link.
int wd_gldraw_is_puckup_link(CMapIter* iter, int road_index);
// POIs, buildings, charging piles.
int wd_gldraw_poi(glDrawParam_t* param, std::list<CPoiIterObj_t>* list, poi_pickup_info_t* info);
int wd_gldraw_building(glDrawParam_t* param);
int wd_gldraw_charge(glDrawParam_t* param, std::vector<SdbChangingPileSpl_t>* piles, wd_pickup_charge_info_t* info);
// Points and icons.
int wd_gldraw_mark(glDrawParam_t* param);
int wd_gldraw_way_point(glDrawParam_t* param);
int wd_gldraw_guide_point(glDrawParam_t* param);
int wd_gldraw_tour_point(glDrawParam_t* param);
int wd_gldraw_common_point(glDrawParam_t* param);
int wd_gldraw_eeye(glDrawParam_t* param);
int wd_gldraw_user_eeye(glDrawParam_t* param);
int wd_gldraw_avoid_area(glDrawParam_t* param);
int wd_gldraw_search_point(glDrawParam_t* param, wd_search_point_t* point, bool& hit);
int wd_gldraw_guide_line(glDrawParam_t* param);
int wd_gldraw_moving_line(glDrawParam_t* param);
int wd_gldraw_moving_point(glDrawParam_t* param);
int wd_gldraw_car(glDrawParam_t* param);
int wd_gldraw_distance_text(glDrawParam_t* param);
int wd_gldraw_special_link(glDrawParam_t* param);
// Textures of the atlases (GL initialisation of a context, day/night switch).
// Both act on the calling thread's current table (see
// wd_gldraw_use_textures): the names are generated and the atlases uploaded,
// or the day/night atlases uploaded again.
int wd_gldraw_texture_resource_init();
int wd_gldraw_textrue_resource_rebind();

// ---------------------------------------------------------------------------
// Drawing base shared by the layers.

// Vertex-coloured (or glColor4f-coloured) geometry: blending on (source
// alpha, one minus source alpha), culling off, vertex and colour arrays on,
// normal and texture-coordinate arrays off. disable_glstates: colour array
// off, culling on, blending off (the vertex array stays on).
void enable_glstates();
void disable_glstates();
// Textured icons and texts: lighting and logic-op off, 2D texturing on,
// alpha test (not equal 0) on, depth test only with depth, blending on,
// vertex and texture-coordinate arrays on. The disable call turns the
// texture-coordinate array, texturing, blending, alpha and depth test off.
int wd_glconfig_enable_icon_text(bool depth);
int wd_glconfig_disable_icon_text();

// Model-view set-ups (identity first): screen texts in view pixels around
// the centre, and the 3D map camera (eye distance, tilt, rotation).
int wd_gldraw_config_text_camera(glDrawParam_t* param);
int wd_gldraw_config_3d_camera(glDrawParam_t* param);

// Texture names of the atlases. GL names belong to one GL context, so each
// view controller owns a table of its own, fills it in its own context
// (wd_gldraw_texture_resource_init(table)) and makes it current for its
// paint (wd_gldraw_use_textures); the layers then bind by slot. A thread
// that made no table current uses g_texture_id, which the argument-less
// init fills.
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
// Deletes the current table's names (no caller in the library).
int wd_gldraw_texture_resource_uninit();

// Strings. Splits a zero-terminated GBK string into character codes (a byte
// with bit 7 set leads a two-byte code: lead | trail << 8); a lead byte
// right before the terminator is a one-byte code. The second form writes at
// most capacity codes. Both return the number of codes written.
int get_gbk_string_code(char* str, uint32_t* codes);
int get_gbk_string_code(const char* str, uint32_t* codes, uint32_t capacity);
// iconv conversion; the output is zeroed first and always ends with a zero
// byte. 0, or -1 when the conversion cannot be opened, fails or does not
// fit with its terminator.
int _code_convert(char* from, char* to, char* in, uint32_t in_len, char* out, uint32_t out_size);
int _g2u(char* in, uint32_t in_len, char* out, uint32_t out_size);
int _u2g(char* in, int in_len, char* out, int out_size);
extern char g_gldraw_roadname[65];

// Conservative visibility tests (Rect_t inclusive, x0 <= x1, y0 <= y1).
int _wd_location_translate(Location_t* loc, glm::tvec2<double>& centre, float scale, Location_t& origin);
// The view's bounding rectangle in a frame of world pixels at another zoom
// (scale = 2^(that zoom - view zoom)) relative to origin.
int _wd_rect_transform(Rect_t& rect, glDrawParam_t* param, float scale, Location_t& origin);
// 1 when both points lie strictly beyond the same edge of r.
int _wd_line_is_on_one_side(SdbMdlPos_t* a, SdbMdlPos_t* b, Rect_t* r);
int _wd_points_is_on_one_side(Point2D_t* a, Point2D_t* b, Point2D_t* c, Rect_t* r);
// 1 as soon as one triangle is not wholly beyond one edge; 0 otherwise
// (also for fewer than 3 vertices).
int _wd_triangles_check(Point2D_t* v, int n, Rect_t* r);
int _wd_triangle_strip_check(Point2D_t* v, int n, Rect_t* r);
int _wd_triangle_fan_check(Point2D_t* v, int n, Rect_t* r);
// By GL mode (4, 5, 6); any other mode is not visible.
int _wd_check_triangle_display(PolylineTriangle_t* prim, Rect_t* r);

// Dormant helpers.
glm::tvec2<double> _calc_tile_center(const glm::tvec2<double>* lonlat, double zoom);
int wd_frustum_to_ortho(glDrawParam_t* param, glm::tvec2<double>* p);
int wd_bind_test_alpha();
int wd_gldraw_test_alpha(glDrawParam_t* param);

// Placement of pre-triangulated lines (current model-view = map camera).
// road_triangle draws one stroke without a visibility test; line_triangle
// tests each primitive against rect (null: the view rectangle), clears the
// drawn word on stroke 0, sets it when a primitive was drawn, and draws
// stroke 1 only when it is set. A null info draws nothing.
int wd_gldraw_road_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info);
int wd_gldraw_line_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info, Rect_t* rect);
int _draw_road_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list, int layer);
// Empty hooks.
int wd_gldraw_course_in_out(glDrawParam_t* param);
int wd_gldraw_3dbuilding(glDrawParam_t* param);
int wd_gldraw_roadno(glDrawParam_t* param);
int _road_draw_cb(const void* user, const PolylineTriangle_t* prim);
// Polyline-maker sink of the route and the search-point frame: draws the
// primitive (2-float vertices) in the current colour; 0.
int _course_draw_cb(const void* user, const PolylineTriangle_t* prim);
