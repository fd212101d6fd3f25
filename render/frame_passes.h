// The passes of one frame, as one table: each row names its layer call, the
// pass it belongs to, the condition it runs under and its function. The
// view controller's paint builds one read-only description of the frame
// (wd_frame) from its snapshot and walks the rows in order; the rows hand
// their pick-up results back in a wd_frame_picks.
//
// A new layer is one file (its wd_gldraw_* function) and one row here.
//
// A test can put a table of its own in place (wd_frame_set_passes, null puts
// the default back); install it while no paint runs. A fake row that
// stands in for a layer keeps the row's bookkeeping by calling the same
// helper the default row calls (wd_frame_each_course and the others below)
// with a layer function of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <vector>

#include <glm/vec3.hpp>

#include <worldmap/pickup.h>
#include "render/gl_draw_param.h"

struct CMapIterObj_t;
struct CPoiIterObj_t;
struct SdbChangingPileSpl_t;
struct wd_search_point_t;
class CDataProvider;
class CMapIter;

typedef std::list<CMapIterObj_t> wd_map_list;
typedef std::list<CPoiIterObj_t> wd_poi_list;
typedef std::vector<SdbChangingPileSpl_t> wd_pile_list;

enum { WD_PAINT_MAX_COURSES = 5 };

// What the paint calls outside the layers: the theme and font latches and
// colours, the atlas rebuild, the label grid, the map database look-ups,
// the charging-pile cache and the stored courses (the default table is the
// view controller's, engine/paint_services.h).
struct wd_paint_services {
  int (*texture_rebind)();

  // Atlases rebuilt after a day/night change.
  int (*common_font_init)();
  int (*sky_bmp_init)();
  int (*distance_font_init)();

  // Theme and font latches; colours as 8-bit r, g, b, a.
  void (*lock_theme)();
  void (*unlock_theme)();
  void (*lock_font_theme)();
  void (*unlock_font_theme)();
  void (*background_colour)(uint8_t rgba[4]);
  void (*face_colour)(int face_class, uint8_t rgba[4]);

  // The global label grid.
  void (*stance_clear)(int w, int h);

  // Map database: scale step <-> mesh level (0 = found), mesh ids of a
  // rectangle (first id, columns, rows; 0 = found), distance in metres,
  // whether POIs are shown.
  int (*get_scale_level)(int step, int* level);
  int (*get_level_scale)(int level, int* first, int* last);
  int (*get_mesh_id_list)(int level, const GeoRect_t* rect, uint32_t* first, uint16_t* nx, uint16_t* ny);
  uint32_t (*calc_distance)(const GeoLocation_t* a, const GeoLocation_t* b);
  int (*has_disp_poi)();

  // Charging-pile cache: lend a mesh's piles (0 = lent) and return them.
  int (*charge_refer)(uint32_t mesh, wd_pile_list** piles);
  int (*charge_release)(uint32_t mesh);

  // Ids of the stored route courses (at most max); returns the count.
  int (*get_course_ids)(uint32_t* ids, int max);
};

// The projections a frame switches between, set by the view controller
// from its snapshot.
struct wd_frame_camera {
  const void* view;
  void (*map)(const void* view);            // projection and camera of the snapshot
  void (*skybmp)(const void* view);         // screen projection of the sky band
  void (*distance_text)(const void* view);  // screen projection of the distance text
};

// One frame, built by the paint from its snapshot; the rows only read it.
// The lists are the view's: the layers take them as they are, the POI row
// fills and empties its list within the row.
struct wd_frame {
  const wd_paint_services* sv = nullptr;
  CDataProvider* provider = nullptr;  // null: no mesh or POI requests
  wd_frame_camera camera = {nullptr, nullptr, nullptr, nullptr};
  glDrawParam_t param;  // every row draws with a copy of it
  GeoRect_t rect = {0, 0, 0, 0};  // visible rectangle
  float zoom = 0;
  int step = 0;      // zoomToScale of the zoom
  float tilt = 0;    // degrees, untruncated
  bool follow = false;
  bool show_tmc = false, show_charge = false;
  const wd_search_point_t* search_point = nullptr;
  wd_map_list* map_list = nullptr;
  wd_poi_list* poi_list = nullptr;
};

// What the rows hand back: the host's pick-up records, and the background
// text record the two text rows fill for the row that takes it over.
struct wd_frame_picks {
  wd_pick_up_info pickup;
  wd_pickup_charge_info_t charge_pickup;
  bgtext_pickup_info_t text;
};

struct wd_frame_pass {
  const char* pass;  // the view controller's pass the row belongs to
  const char* name;  // the layer call (or step) of the row
  bool (*runs)(const wd_frame& f);  // null: every frame
  void (*draw)(const wd_frame& f, wd_frame_picks* out);
};

struct wd_frame_pass_table {
  const wd_frame_pass* rows;
  size_t count;
};

// The table the paint walks (never null), the default one, and the test
// substitution.
const wd_frame_pass_table* wd_frame_passes();
const wd_frame_pass_table* wd_frame_default_passes();
void wd_frame_set_passes(const wd_frame_pass_table* table);

// Runs every row of the table whose condition holds, in order.
void wd_frame_run(const wd_frame_pass_table& table, const wd_frame& f, wd_frame_picks* out);

// The rows' bookkeeping around their layer call, for the default rows and
// for fakes that stand in for a layer.
typedef int (*wd_course_charge_fn)(glDrawParam_t*, uint32_t*, int);
typedef int (*wd_road_name_fn)(char*);
typedef int (*wd_poi_fn)(glDrawParam_t*, wd_poi_list*, poi_pickup_info_t*);
typedef int (*wd_charge_fn)(glDrawParam_t*, wd_pile_list*, wd_pickup_charge_info_t*);
typedef int (*wd_search_point_fn)(glDrawParam_t*, wd_search_point_t*, bool&);
// The route charging piles: the layer once per stored course, in order.
void wd_frame_each_course(const wd_frame& f, wd_course_charge_fn layer);
// The road under the centre: the name field zeroed, filled, terminated.
void wd_frame_road_name(wd_frame_picks* out, wd_road_name_fn layer);
// The POIs: requested, drawn, the pick taken over, returned.
void wd_frame_poi(const wd_frame& f, wd_frame_picks* out, wd_poi_fn layer);
// The charging piles: the layer for each mesh of the visible rectangle
// whose piles the cache lends; the nearest picked pile is kept.
void wd_frame_each_pile_mesh(const wd_frame& f, wd_frame_picks* out, wd_charge_fn layer);
// The search point: drawn, its hit taken over.
void wd_frame_search_point(const wd_frame& f, wd_frame_picks* out, wd_search_point_fn layer);
