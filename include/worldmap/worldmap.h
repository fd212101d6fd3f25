// The map engine's interface for a host program: the lifecycle (start-up,
// shutdown, the iAP session switch) and the widget functions with the records
// they exchange. C linkage, except the few widget functions with C++
// signatures at the end; usable from C.
//
// Lifecycle (one start-up and one shutdown per process):
//   wd_init(minor, ...)  builds the engine's objects, opens the 960 x 960
//                        window "app-Varlo-Link" and starts the render thread;
//                        0, or -1 with nothing left running and no window
//                        (it may then be called again)
//   wd_iap_session_open / close, wd_mapwrapper_* ...   any host thread
//   wd_uninit()          stops the render thread and frees the objects
// Without an open iAP session every painted frame of the engine's window is
// cleared to transparent black.
//
// Widgets: the host drives a map widget (0 main, 1 minor)
// through these functions, which forward to that widget's view controller.
//
// Results: 0 on success; -1 for an empty widget slot, a widget index other
// than 0 and 1, or an argument the view refuses (noted per function). The
// functions without a widget index act on the main widget. Any host thread
// may call them; wd_mapwrapper_dopaint runs on the thread whose GL context
// is current (the engine's render thread for widget 0, the host's GL thread
// for widget 1).
//
// Callbacks (NotifyParam_t) are called on the thread of the operation that
// fires them (a host thread, the animation thread, the positioning thread or
// the painting thread), most with the widget's view lock held: a callback
// may call back into the widget, but must not wait for another thread that
// needs the widget, and must not start gestures (their lock comes first).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <worldmap/assist.h>
#include <worldmap/export.h>
#include <worldmap/pickup.h>
#include <worldmap/scale.h>
#include <worldmap/types.h>

// The enumerations a host passes are ints: in C++ they keep int as their
// underlying type, so any value a host sends is a value of the type (and is
// then checked), never undefined.
#ifdef __cplusplus
#define WM_HOST_ENUM(name) enum name : int
#else
#define WM_HOST_ENUM(name) enum name
#endif

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

// Widget index of the exported functions.
typedef WM_HOST_ENUM(wdFrameProviderType) {
  WD_FRAME_PROVIDER_MAIN = 0,   // the engine's own window
  WD_FRAME_PROVIDER_MINOR = 1,  // painted by the host in a GL context of its own
} wdFrameProviderType;

// A host callback: func(user, arg); a null func means no callback.
typedef struct NotifyParam_t {
  int (*func)(void* user, void* arg);
  void* user;
} NotifyParam_t;

// Event slots of the table handed to wd_mapwrapper_set_notify_function
// (12 entries; the others never fire).
enum {
  WD_NOTIFY_SLOTS = 12,
  WD_NOTIFY_MOVE_BEGIN = 2,  // a drag or a programmatic move begins (arg null)
  WD_NOTIFY_MOVE_END = 4,    // a programmatic move ends, or a tilted drag's
                             // release misses the map (arg null)
  WD_NOTIFY_ATTRIBUTE = 10,  // scale, azimuth, tilt or rotation changed (arg:
                             // NaviMapControl_MapAttribute_t*, valid during the call)
  WD_NOTIFY_SETTLED = 11,    // the first paint after an open, a drag release
                             // or a move end (painting thread, no lock held)
};

// Azimuth modes.
typedef WM_HOST_ENUM(NaviMapControl_AzimuthEnum) {
  NaviMapControl_AzimuthHeadingUp = 0,  // flat, turned by the car heading
  NaviMapControl_AzimuthNorthUp = 1,    // flat, north up
  NaviMapControl_Azimuth3D = 2,         // tilted (35 degrees unless given), heading up
} NaviMapControl_AzimuthEnum;

// Passed to the attribute-change callback (event slot 10), 32 bytes.
typedef struct NaviMapControl_MapAttribute_t {
  int32_t scale;       // scale step of the zoom
  int32_t azimuth;     // NaviMapControl_AzimuthEnum
  double tilt;         // degrees
  int32_t always_one;  // 1
  uint8_t pad[4];
  double rotation;  // the map's angle in degrees: minus what rotate_z takes
} NaviMapControl_MapAttribute_t;

// Colour schemes (persisted as "mp_clor_scheme").
typedef WM_HOST_ENUM(NaviMap_MapColorScheme) {
  NaviMap_MapColorDay = 0,
  NaviMap_MapColorNight = 1,
  NaviMap_MapColorAuto = 10,  // day or night by the local time
} NaviMap_MapColorScheme;

// Start of the day and of the night, each (hour << 8) | minute, 4 bytes.
typedef struct NaviMap_MapDayTime {
  uint16_t day_start;
  uint16_t night_start;
} NaviMap_MapDayTime;

// Font style: 0 small, 1 medium, 2 large.
typedef int wd_map_font_size;

// A search-result mark (the view keeps up to WD_SEARCH_MARK_MAX).
enum { WD_SEARCH_MARK_MAX = 5 };
typedef struct wd_search_points_mark_t {
  GeoLocation_t pos;
  int32_t index;  // the host's
} wd_search_points_mark_t;

// A screen rectangle; accepted by wd_mapwrapper_open_point_with_rect and
// not used.
typedef struct MapRect {
  int32_t left, top, right, bottom;
} MapRect;

// ---- lifecycle ------------------------------------------------------------------------

int wd_init(void* minor, ...);
int wd_uninit(void);
// GL state of the widget's view controller in the current GL context; -1 for
// an empty slot.
int wd_opengl_init(int widget);
int wd_start(void);
int wd_stop(void);
int wd_set_pelto_path(const char* path);
// iAP session: while closed, painted frames are blanked. Each switch asks
// for one repaint.
int wd_iap_session_open(void);
int wd_iap_session_close(void);

// Kept for hosts; nothing in the engine calls them.
struct window;
void setNaviPositon(struct window* w, int x, int y);
int db_request_ready(void* user);
int egl_proc(void* arg);

// ---- widget, paint and notifications -------------------------------------------

// Sets the widget's size from {left, top, right, bottom} (x0, y0, x1, y1);
// -1 for a negative size or one above 8192.
int wd_mapwrapper_widget_set_geometry(wdFrameProviderType widget, const Rect_t* geometry);
// Sets the callback the widget calls to ask for a repaint (copied; null
// changes nothing). Widget 0's is the engine's render thread's.
int wd_mapwrapper_set_widget_update_notify(wdFrameProviderType widget, const NotifyParam_t* notify);
// The table of 12 event callbacks (copied); fires the attribute callback.
int wd_mapwrapper_set_notify_function(wdFrameProviderType widget, NotifyParam_t* notify);
int wd_mapwrapper_widget_visiable(wdFrameProviderType widget, int visible);
// Paints the widget into the GL context current on the calling thread.
int wd_mapwrapper_dopaint(wdFrameProviderType widget);
// Asks the widget for a repaint.
int wd_mapwrapper_refresh(wdFrameProviderType widget);

// Pick-up results of the widget's last paint, with pick_pos the view centre
// now; 0 (also for an empty slot, which writes nothing).
int wd_mapwrapper_get_pickup_info(wdFrameProviderType widget, wd_pick_up_info* out);
int wd_mapwrapper_get_pickup_charge_info(wdFrameProviderType widget, wd_pickup_charge_info_t* out);

// ---- moving the view ----------------------------------------------------------------

// Drag (wd_mapwrapper_mouse_down / _move / _up, declared below with C++
// signatures): the grabbed map point follows the pointer (screen pixels).
// A programmatic move: begin, any number of offsets in window pixels (y up)
// from the centre point, end. move_to returns -1 when the offset misses the
// map; a move that would leave the map data is refused (0, nothing moves).
int wd_mapwrapper_move_begin(wdFrameProviderType widget);
int wd_mapwrapper_move_to(wdFrameProviderType widget, float x, float y);
int wd_mapwrapper_move_end(wdFrameProviderType widget);

// Centres the view on the car and follows it.
int wd_mapwrapper_follow_car(wdFrameProviderType widget);
// Sets the fractional scale step (0, 15]; other values are refused (-1).
int wd_mapwrapper_scale_change(wdFrameProviderType widget, double scale);
// Azimuth mode (0, 1 or 2); the tilt (0 to 60 degrees, may be null) for
// mode 2. -1 for any other mode or tilt.
int wd_mapwrapper_azimuth_change(wdFrameProviderType widget, NaviMapControl_AzimuthEnum mode, double* tilt);
// Tilt about x, 0 to 60 degrees; -1 when unchanged or out of range.
int wd_mapwrapper_azimuth_angle_change(wdFrameProviderType widget, double tilt);
// Rotation (degrees, the map turns by minus it); -1 when unchanged.
int wd_mapwrapper_rotate_z(wdFrameProviderType widget, double angle);

// Positions are on the Earth (longitude within +-180 degrees, latitude
// within +-90) and rectangles not inverted: others are refused (-1), and
// nothing changes.
// Opens a point (the view stops following the car).
int wd_mapwrapper_open_point_with_geolocation(wdFrameProviderType widget, const GeoLocation_t* pos);
// Opens a point with a scale step (0 to 15), an azimuth mode, a rotation
// and a tilt, each optional (null). The rotation and tilt apply only with a
// mode that differs from the current one. -1 for a scale outside 0..15.
int wd_mapwrapper_open_point_with_params(wdFrameProviderType widget, const GeoLocation_t* pos, double* scale,
                                         NaviMapControl_AzimuthEnum* mode, double* rotation, double* tilt);
// Opens the middle of a road link at a scale step and marks the link as the
// tour point (name up to 255 bytes, may be null); special selects the tilted
// special-link drawing. A null link clears the tour point and the special
// link. -1 when the link's middle cannot be found (nothing changes).
int wd_mapwrapper_open_point_with_link_mid_pos(wdFrameProviderType widget, const LinkId_t* link, char* name, int special,
                                               double scale);
// Opens a rectangle at the most detailed step that shows all of it, centred
// on *centre when given, else on the rectangle's middle. -1 for a widget
// that has no size yet.
int wd_mapwrapper_open_point_with_rect(wdFrameProviderType widget, const GeoRect_t* rect, GeoLocation_t* centre,
                                       MapRect* map_rect);

// Viewport offset of the view centre (screen pixels).
int wd_mapwrapper_set_origin_offset(wdFrameProviderType widget, int x, int y);
int wd_mapwrapper_enable_erase_route(wdFrameProviderType widget, int flag);

// ---- reading the view ---------------------------------------------------------------

int wd_mapwrapper_get_center_geolocation(wdFrameProviderType widget, GeoLocation_t* out);
// Screen position of a map position; -1 beyond the far plane.
int wd_mapwrapper_geolocation_to_pos(wdFrameProviderType widget, const GeoLocation_t* pos, Location_t* out);
// The fractional scale step of the zoom drawn.
int wd_mapwrapper_get_double_scale(wdFrameProviderType widget, double* out);
// The scale step, azimuth mode, rotation and tilt (the last two truncated to
// whole degrees in 16 bits). 0.
int wd_mapwrapper_get_scale(wdFrameProviderType widget, int* out);
int wd_mapwrapper_get_azimuth(wdFrameProviderType widget, int* out);
int wd_mapwrapper_get_rotate_angle(wdFrameProviderType widget, short* out);
int wd_mapwrapper_get_azimuth_angle(wdFrameProviderType widget, short* out);

// ---- gestures and scale animations (the shared animation timeline) ------------
//
// One gesture runs at a time in the process: a long press (scrolls the map
// toward the pressed point, faster after 1.5 s) or a scale gesture (a pinch
// or wd_mapwrapper_set_scale, one step per 500 ms animation).

int wd_mapwrapper_mouse_long_press_begin(wdFrameProviderType widget, float x, float y);
int wd_mapwrapper_mouse_long_press_move(wdFrameProviderType widget, float x, float y);
int wd_mapwrapper_mouse_long_press_end(wdFrameProviderType widget);
// Animates to a scale step; -1 while another gesture or animation runs.
int wd_mapwrapper_set_scale(wdFrameProviderType widget, BDB_SCALE_en step);
// One pinch report: a factor above the pinch's first one zooms in one step,
// below it zooms out; -1 while another gesture or animation runs.
int wd_mapwrapper_gesture_scale(wdFrameProviderType widget, float unused, float factor);
// Ends the gesture (a running scale animation finishes first). 0.
int wd_mapwrapper_gesture_exit(void);
// Follows the car at a scale step (0 to 15, else -1).
int wd_mapwrapper_follow_car_with_scale(wdFrameProviderType widget, BDB_SCALE_en step);
// Animates the scale from one step to another in 500 ms; the timeline's
// result (-1 without a timeline or widget, or for ends outside 0..15).
int start_scale_animate(wdFrameProviderType widget, float from, float to);
// Stops a running scale gesture's animation.
void interrupt_scale_animate(void);

// ---- main widget: switches, settings and host data --------------------------

int wd_mapwrapper_charge_data_update(uint32_t* ids, int count);
int wd_mapwrapper_refresh_charge_data(const GeoLocation_t* pos);
int wd_mapwrapper_enable_tmc(int flag);
int wd_mapwrapper_enable_charge(int flag);
int wd_mapwrapper_set_search_point(wd_search_point_t* point);
// Up to WD_SEARCH_MARK_MAX marks are kept.
int wd_mapwrapper_set_search_points_mark(wd_search_points_mark_t* marks, int count, GeoLocation_t* centre);
// Settings of the main widget, persisted. Out of range (times other than
// 00:00 to 23:59, font styles other than 0 to 2, schemes other than 0, 1
// and 10) they are refused with -1, and nothing is stored. A value that
// could not be saved (a read-only data directory) gives -1 too, and stays
// in force for the session. The scale step and azimuth mode persisted by
// the save switches below are written in the background: their calls never
// wait for the disk, and a failure is reported on stderr only.
int wd_mapwrapper_set_map_day_time(NaviMap_MapDayTime times);
int wd_mapwrapper_get_map_day_time(NaviMap_MapDayTime* out);
int wd_mapwrapper_set_user_eeye_enable(int flag);
// 1 when the user traffic cameras are on, else 0.
int wd_mapwrapper_get_user_eeye_enable(void);
int wd_mapwrapper_set_map_font_size(wd_map_font_size size);
int wd_mapwrapper_get_map_font_size(wd_map_font_size* out);
int wd_mapwrapper_set_map_color_scheme(NaviMap_MapColorScheme scheme);
int wd_mapwrapper_get_map_color_scheme(NaviMap_MapColorScheme* out);
int wd_mapwrapper_enable_display_cursor_animate(int flag);
int wd_mapwrapper_enable_pickup_link(int flag);
// While on, azimuth changes and whole scale steps are persisted.
int wd_mapwrapper_enable_save_compass(int flag);
int wd_mapwrapper_enable_save_scale(int flag);
int wd_mapwrapper_enable_display_special_link(int flag);
// A stack of saved views (the oldest is dropped beyond 64): restore with
// all = 0 takes the latest and pops it, with all != 0 the first and empties
// the stack.
int wd_mapwrapper_save_map_status(void);
int wd_mapwrapper_restore_map_status(int all);
// Centre in the right half of the main widget (x offset width / 4) or not.
int wd_mapwrapper_enable_half_mode(int on);

// ---- assist information (stored, then the main widget repaints) ---------------

int wd_mapwrapper_set_cus_info(wd_cus_info* courses, int count);
int wd_mapwrapper_set_guide_point(wd_guide_point_info* points, unsigned count);
int wd_set_way_points(wd_way_point* points, int count);
int wd_set_avoid_points(wd_way_point* points, int count);
int wd_set_tour_point(wd_tour_point* points, int count);
int wd_set_common_use_point(wd_common_use_point_info_t* points, int count);
int wd_set_Eeye(wd_Eeye_info_t* point);
int wd_set_guide_line_pos(GeoLocation_t* pos);
int wd_set_guide_line_option(int option);

// ---- themes (process-wide) ------------------------------------------------------------

int wd_car_style_select(int style);
// Night for any non-zero argument, and the matching fixed colour scheme.
int wd_map_color_select(int night);
// 1 at night, 0 by day.
int wd_get_map_color(void);
// Font style 0 to 2; -1 for others.
int wd_map_font_size_select(int style);

// ---- kept for hosts: no effect, fixed results --------------------------------------

int wd_mapwrapper_set_tour_selected_course_idx(int index);
int wd_mapwrapper_set_poi_disp_kind_change(int kind);
int wd_mapwrapper_set_car_style(int style);
int wd_mapwrapper_get_car_style(int* out);
int wd_mapwrapper_get_map_attribute(void* out);
int wd_mapwrapper_enable_compass_change_all_mappage(int flag);
int wd_mapwrapper_minor_widget_open_point_with_bird_eeye(const GeoLocation_t* pos);
int wd_mapwrapper_travel_play(void);
int wd_mapwrapper_travel_speed(int speed);
int wd_mapwrapper_travel_pause(void);
int wd_mapwrapper_travel_continue(void);
int wd_mapwrapper_travel_stop(void);
int wd_get_nearest_poi(const GeoLocation_t* pos, void* out);
void wd_debug_mem_allocate(void);
void wd_debug_mem_release(void);
void wd_set_disp_3D_buildingID(uint32_t id);

WM_EXPORT_END
#ifdef __cplusplus
}

// The drag and the fractional scale animation keep C++ signatures (their
// symbols carry the parameter types).
WM_EXPORT int wd_mapwrapper_mouse_down(wdFrameProviderType widget, float x, float y);
WM_EXPORT int wd_mapwrapper_mouse_move(wdFrameProviderType widget, float x, float y);
WM_EXPORT int wd_mapwrapper_mouse_up(wdFrameProviderType widget, float x, float y);
// Animates the scale between two fractional steps (0 to 15) with the
// timeline's current duration; -1 while the timeline runs.
WM_EXPORT int wd_mapwrapper_scale_animate_to(wdFrameProviderType widget, double from, double to);

static_assert(sizeof(NaviMapControl_MapAttribute_t) == 32, "NaviMapControl_MapAttribute_t is 32 bytes");
static_assert(offsetof(NaviMapControl_MapAttribute_t, rotation) == 24, "rotation at 24");
static_assert(sizeof(NaviMap_MapDayTime) == 4, "NaviMap_MapDayTime is 4 bytes");
static_assert(sizeof(NaviMap_MapColorScheme) == 4, "NaviMap_MapColorScheme is an int");
#endif
