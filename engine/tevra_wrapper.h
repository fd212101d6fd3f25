// The view controller of one map widget (main or minor): view state and
// camera, interaction and notifications, persisted settings and day/night,
// the paint pipeline, pick-up results and the position and data-read
// intakes.
//
// Lifecycle: constructed by wd_init (reads the settings, registers with the
// data provider, starts its day/night timer), init() sets up GL in the
// widget's context, do_paint() paints one frame in the context current on
// the calling thread, destroyed by wd_uninit (the timer is stopped first).
//
// Threads: host threads and the animation thread call the view operations;
// the positioning library calls update_gps on its own thread; the provider's
// worker calls update_data; the day/night timer calls autoswitch_map_color
// on a base-services thread; the painting thread (the render thread for the
// main widget, the host's GL thread for the minor widget) calls do_paint.
// Only do_paint and init touch GL: the operations keep the double mirrors
// of the camera (status.view, status.proj, the quads), and each paint loads
// the GL matrices and viewport from its own snapshot. Each widget draws in
// a GL context of its own and keeps the texture names it made there; the
// two paints take the paint lock (render/gldraw_paint_lock.h) from the
// atlas rebuild to the return of the meshes, as the layers' frame state is
// process-wide.
//
// Locks: view_mutex ("opengl_mtx", recursive) guards every view field;
// pos_mutex ("BSMutex") guards latest_match. Order: view_mutex, then
// pos_mutex, then the provider's mutex. The paint holds view_mutex only to
// take its snapshot and to publish its results at the end; it draws without
// it.
#pragma once

#include <stdint.h>

#include <deque>
#include <list>

#include "data/data_provider.h"
#include "ground/map_utils.h"
#include <worldmap/worldmap.h>
#include <worldmap/pickup.h>
#include "engine/view_state.h"
#include <worldmap/export.h>
#include <worldmap/types.h>
#include "platform/bs/bs.h"
#include "platform/nit/nit.h"
#include "platform/sdb/sdb_types.h"
#include "render/gldraw.h"
#include "render/gldraw_textures.h"
#include "ground/wd_stance.h"

struct glDrawParam_t;
struct wd_frame;
struct tevraWrapperTestPeer;

// Saved views kept by save_status; the oldest goes beyond this.
enum { WD_STATUS_STACK_MAX = 64 };


class tevraWrapper {
 public:
  typedef ::stMapStatus_t stMapStatus_t;

  tevraWrapper();
  ~tevraWrapper();
  tevraWrapper(const tevraWrapper&) = delete;
  tevraWrapper& operator=(const tevraWrapper&) = delete;

  // GL state of the current context and this widget's texture names in
  // it (made under the paint lock, since the atlases are read); 0.
  int init();

  // View state and camera. Each holds view_mutex for its whole duration.
  // Viewport size in pixels; a height of 0 is stored as 1. Sizes below 0 or
  // above WD_VIEW_MAX_SIZE are refused with -1.
  int resize(int w, int h);
  // Screen position of the view centre.
  Location_t get_center_point();
  int get_center_geolocation(GeoLocation_t* out);
  // Minus angle_z.
  int get_z_angle(double* out);
  int set_viewport_origin_offset(float x, float y);
  int set_center_in_right_half_map(bool on);
  int set_visiable(bool visible);
  int set_viewport_origin(int x, int y);
  // Angles in degrees and offsets in pixels from the host; values that are
  // not finite or beyond 1e6 are refused with -1.
  // 0 when the angle changed, -1 when it already had that value.
  int rotate_x(double tilt);
  int rotate_y(double angle);
  // Marks the rotation as user-chosen even when nothing changes.
  int rotate_z(double angle);
  // 0, or -1 beyond the far plane (out untouched).
  int geolocation_to_screen_pos(const GeoLocation_t* pos, Location_t* out);

  // Paint (painting thread only): one frame in the current GL context; 0.
  int do_paint();
  // A consistent copy of the last paint's results; pick_pos is the view
  // centre now. 0.
  int get_pickup_info(wd_pick_up_info* out);
  int get_pickup_charge(wd_pickup_charge_info_t* out);
  // Data-read notification (provider worker, provider lock released):
  // requests a repaint when the data is visible at the current scale; 0.
  int update_data(bool is_map, int level, const GeoRect_t* rect);
  static int _sdb_data_read_notify(void* user, unsigned char kind, int level, const GeoRect_t* rect);

  // Notifications.
  // The repaint-request callback (copied; null changes nothing); 0.
  int set_refresh_notify(const NotifyParam_t* notify);
  // The 12 event callbacks (copied), then the attribute event; 0.
  int set_notify(const NotifyParam_t* notify);
  // Asks for a repaint under the lock; 0.
  int refresh();
  // New map data is ready: asks for a repaint without taking the lock; 0.
  int mesh_db_ready();
  int get_map_status(NaviMapControl_MapAttribute_t* out);
  // zoomToFloatScale of the zoom.
  double get_scale();
  // The step the view is at, for stepping from it: 0 at step 0's zoom and
  // above (where the attribute record reports 1, the step whose data it
  // draws), else zoomToScale of the zoom.
  int get_step();

  // Position intake (positioning thread): -1 for a record without a
  // position, else 0; a changed record asks for a repaint.
  int update_gps(NIT_MatchResult_t* result);

  // Display switches handed to the layers (or only stored); each asks for
  // a repaint; 0.
  int enable_tmc(bool on);
  int enable_charge(bool on);
  int enable_erase_route(bool on);
  int enable_display_special_link(bool on);
  int enable_display_cursor(bool on);
  int enable_pickup(bool on);

  // ---- Interaction (tevra_interact.cpp). Each holds view_mutex throughout.
  //
  // Drag, in host screen pixels: the map point grabbed at mouse_down stays
  // under the pointer (flat or tilted, at any rotation). A step whose
  // pointer misses the map changes nothing; mouse_up then fires the move-end
  // event instead of asking for a repaint. All return 0.
  int mouse_down(float x, float y);
  int mouse_move(float x, float y);
  int mouse_up(float x, float y);
  // Programmatic move: move_to takes window offsets (y up) from the centre
  // point; -1 when that point misses the map; a centre outside the map
  // data's extent is refused (0, nothing moves).
  int move_begin();
  int move_to(float dx, float dy);
  int move_end();

  // Opening. The optional arguments may be null. Scale steps outside 0..15
  // (or not finite) are refused with -1 and nothing changes.
  int open(const GeoLocation_t* pos);
  int open(const GeoLocation_t* pos, double* scale, NaviMapControl_AzimuthEnum* mode, double* z, double* tilt);
  // The most detailed step (1 to 15) whose view holds the whole rectangle,
  // centred on *centre or the rectangle's middle. -1 for a null rectangle
  // or while the view has no size (nothing to fit it in).
  int open(const GeoRect_t* rect, GeoLocation_t* centre, MapRect* unused);
  // The link's middle at a scale step, with the link as the tour point;
  // -1 when the middle cannot be found (nothing changes). A null link
  // clears the tour point and the special-link switch (0).
  int openByLinkMidPos(const LinkId_t* link, char* name, bool special, double scale);
  // Centres on pos (null: the car) and follows the car.
  int follow(const GeoLocation_t* pos);
  // Follows the car at a scale step; -1 outside 0..15.
  int follow(BDB_SCALE_en step);
  // Fractional scale step in (0, 15]; other values change nothing (0).
  int scale_to(float s);

  int azimuth(NaviMapControl_AzimuthEnum mode, double* tilt);
  int enable_save_compass(bool on);
  int enable_save_scale(bool on);
  int enable_compass_change_all_status(bool on);

  // View states (centre, angles, modes, offsets, follow state, scale).
  int save_status();
  int restore_status(bool first);

  // Host data held by the view.
  int set_search_point(const wd_search_point_t* point);
  int set_search_mark(const wd_search_points_mark_t* marks, int count, const GeoLocation_t* centre);
  int set_guide_points(const wd_guide_point_info* points, unsigned count);
  int set_course(const wd_cus_info* courses, unsigned count);

  // ---- Settings, day/night and charging piles (tevra_settings.cpp).
  // Each holds view_mutex for its work; setters persist changed values in
  // the user-data store, and return -1 when a value could not be saved (it
  // stays in force for the session). The scale step and azimuth mode are
  // persisted off the caller's thread (engine/settings_writer.h).
  int switch_map_color(NaviMap_MapColorScheme scheme);
  int set_map_daytime(NaviMap_MapDayTime times);
  // Timer body: re-evaluates the automatic scheme; 0.
  int autoswitch_map_color();
  int get_map_color(NaviMap_MapColorScheme* out);
  int get_map_daytime(NaviMap_MapDayTime* out);
  int get_map_font_size(wd_map_font_size* out);
  int get_enable_user_eeye(int* out);
  int set_map_font_size(wd_map_font_size size);
  int enable_user_eeye(bool on);
  int charge_data_refresh(const GeoLocation_t* pos);
  int charge_data_add(const uint32_t* ids, int count);

  // Day/night timer callback (base-services timer thread).
  static void _map_color_autoswitch_on_timeout(BS_HANDLE timer, void* user);

 private:
  friend struct tevraWrapperTestPeer;

  // The paint's per-frame copies, taken under view_mutex.
  struct Frame;

  // A saved view: the state and the scale value drawn with it.
  struct SavedStatus {
    stMapStatus_t status;
    float scale_value;
  };

  // REQUIRES: view_mutex held (all of these).
  int _request_render();
  void _attr_chg_notify();
  // Calls event slot `slot` with (user, null).
  void _fire(int slot);
  // The drag step toward pointer (x, y); 0 when the view moved.
  int _drag_step(float x, float y);
  // Centre and tile centre from a map position, at the current zoom.
  void _set_center(const GeoLocation_t& pos);
  void _set_center_degrees(double lon, double lat);
  // True while the view has a size to fit things in.
  bool _sized() const;
  // Settings read at construction.
  void _read_settings();
  // The automatic scheme's choice for the local time; 1 when it switched.
  int _handle_autoswitch_mapcolor();
  // Day/night timer start and stop (timer_mutex inside; not view_mutex).
  void _map_color_autoswitch_run(const bs_timer_opt* option);
  void _map_color_autoswitch_exit();
  // Recomputes the live camera mirrors and quads (no GL).
  void _config_camera();
  // Position intake of the paint and of move_begin; takes pos_mutex.
  void _handle_gps_update();
  // Prefetch of the levels around scale step k, on the live status.
  void _prepare_normal_scale_request(int k);
  void _prepare_request_scale(const stMapStatus_t& s, const int* steps, int n);
  ViewSize _size() const;

  // Painting thread only, without view_mutex.
  void _snapshot(Frame* f);
  void _config_gldrawparam(const Frame& f, glDrawParam_t* dp) const;
  void _calc_draw_mesh(const Frame& f, const GeoRect_t& rect);
  // The read-only description the frame's passes (render/frame_passes.h,
  // _draw_bg to _draw_sky_bmp in their order) are walked with.
  void _config_frame(Frame& f, wd_frame* out);
  // The projections the passes switch between (wd_frame_camera), on a Frame.
  static void _frame_camera_map(const void* frame);
  static void _frame_camera_skybmp(const void* frame);
  static void _frame_camera_distance_text(const void* frame);

  // Exported, with no caller in the engine. The building pass on its own
  // (a copy of the frame's parameter block); two empty text steps; and a
  // prefetch of the meshes S shows, at the integral scale step of its zoom
  // (nothing without a provider; takes view_mutex).
  WM_EXPORT void _draw_3dbuilding(Frame& f);
  WM_EXPORT void _draw_bg_text(bool on);
  WM_EXPORT void _draw_roadname(bool on);
  WM_EXPORT void _pre_request_db_when_scaling(const stMapStatus_t& s);

  // Fixed after construction.
  BS_HANDLE view_mutex = 0;
  BS_HANDLE pos_mutex = 0;
  MapUtils map_utils;

  // Guarded by view_mutex.
  double half_width = 0, half_height = 0;
  stMapStatus_t status;
  double car_lon = 0, car_lat = 0, car_heading = 0;
  double width = 0, height = 1;
  ViewQuads quads;  // ground_quad and wide_quad of the live status
  NotifyParam_t refresh_notify{};
  NotifyParam_t notify[WD_NOTIFY_SLOTS] = {};
  bool visible = false;
  wd_pick_up_info pickup{};
  wd_pickup_charge_info_t charge_pickup{};
  bool settle_pending = false;
  NIT_MatchResult_t drawn_match{};
  bool show_tmc = true;
  bool show_charge = true;
  bool show_special_link = false;
  bool erase_route = true;
  bool color_changed = false;
  int painted_day = 1;  // the requested day flag the atlases were last built for
  bool moving = false;
  bool show_cursor = false;
  bool pickup_enabled = false;
  bool save_compass_default = true;
  bool save_scale_default = true;
  bool show_user_eeye = true;
  int32_t color_scheme = NaviMap_MapColorAuto;
  NaviMap_MapDayTime day_time = {0x0700, 0x1300};
  bool day_time_unsaved = false;  // the store holds older times than day_time
  wd_map_font_size font_size = 2;
  int32_t car_style = 0;
  wd_search_point_t search_point{};
  wd_search_points_mark_t search_marks[WD_SEARCH_MARK_MAX] = {};
  GeoLocation_t search_mark_center = {0, 0};
  double drag_anchor_lon = 0, drag_anchor_lat = 0;
  double drag_x = 0, drag_y = 0;
  float scale_value = 4;
  std::deque<SavedStatus> status_stack;  // at most WD_STATUS_STACK_MAX

  // Guarded by pos_mutex.
  NIT_MatchResult_t latest_match{};

  // Guarded by timer_mutex (the handle is fixed after construction).
  BS_HANDLE timer_mutex = 0;
  BS_HANDLE timer = 0;

  // Painting thread only: the meshes lent for the running paint, and this
  // view's own label grid, which each paint sizes (resize leaves it to the
  // paint, as a grid belongs to one thread).
  std::list<CMapIterObj_t> map_list;
  std::list<CPoiIterObj_t> poi_list;
  world_map::wd_stance_check stance;
  // The texture names of this widget's GL context (made by init, in the
  // painting thread's context).
  wd_texture_table textures{};
};

enum { WD_VIEW_MAX_SIZE = 8192 };

// True when the local time hour:minute lies in the day of `t`: from the day
// start up to (not including) the night start, around the clock; never
// when the two are equal.
bool wd_daytime_is_day(NaviMap_MapDayTime t, int hour, int minute);
