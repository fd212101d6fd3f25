// Exported widget interface: the host drives a map widget (0 main, 1 minor)
// through these functions, which forward to that widget's view controller.
// Functions return 0 on success and -1 for an empty widget slot or a widget
// index other than 0 and 1.
#pragma once

#include "ground/wm_export.h"

#include <stddef.h>
#include <stdint.h>

#include "ground/pickup_info.h"
#include "ground/wd_types.h"

#ifdef __cplusplus
extern "C" {
#endif
WM_EXPORT_BEGIN

// Widget index of the exported functions.
typedef enum wdFrameProviderType {
  WD_FRAME_PROVIDER_MAIN = 0,   // the engine's own window
  WD_FRAME_PROVIDER_MINOR = 1,  // painted by the host in a GL context of its own
} wdFrameProviderType;

// A host callback: func(user, arg); a null func means no callback.
typedef struct NotifyParam_t {
  int (*func)(void* user, void* arg);
  void* user;
} NotifyParam_t;

// Azimuth modes.
typedef enum NaviMapControl_AzimuthEnum {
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

// The search point the view draws (272 bytes): its position first; the rest
// is the host's.
typedef struct wd_search_point_t {
  GeoLocation_t pos;
  uint8_t data[264];
} wd_search_point_t;

// Sets the widget's size from {left, top, right, bottom} (x0, y0, x1, y1).
int wd_mapwrapper_widget_set_geometry(wdFrameProviderType widget, const Rect_t* geometry);
// Sets the callback the widget calls to ask for a repaint (copied).
int wd_mapwrapper_set_widget_update_notify(wdFrameProviderType widget, const NotifyParam_t* notify);
// Paints the widget into the GL context current on the calling thread.
int wd_mapwrapper_dopaint(wdFrameProviderType widget);
// Asks the widget for a repaint.
int wd_mapwrapper_refresh(wdFrameProviderType widget);
// The table of 12 event callbacks (copied); fires the attribute callback.
int wd_mapwrapper_set_notify_function(wdFrameProviderType widget, NotifyParam_t* notify);
int wd_mapwrapper_widget_visiable(wdFrameProviderType widget, int visible);

// Pick-up results of the widget's last paint, with pick_pos the view centre
// now; 0 (also for an empty slot, which writes nothing).
int wd_mapwrapper_get_pickup_info(wdFrameProviderType widget, wd_pick_up_info* out);
int wd_mapwrapper_get_pickup_charge_info(wdFrameProviderType widget, wd_pickup_charge_info_t* out);

// View centre and conversions.
int wd_mapwrapper_get_center_geolocation(wdFrameProviderType widget, GeoLocation_t* out);
// Screen position of a map position; -1 beyond the far plane.
int wd_mapwrapper_geolocation_to_pos(wdFrameProviderType widget, const GeoLocation_t* pos, Location_t* out);
// Screen offset of the view centre from the viewport middle.
int wd_mapwrapper_set_origin_offset(wdFrameProviderType widget, int x, int y);
// Centre in the right half of the main widget (x offset width / 4) or not.
int wd_mapwrapper_enable_half_mode(int on);

// Angles: tilt about x; rotation (degrees, the map turns by minus it).
int wd_mapwrapper_azimuth_angle_change(wdFrameProviderType widget, double tilt);
int wd_mapwrapper_rotate_z(wdFrameProviderType widget, double angle);
// The rotation rotate_z took, truncated to an int and then to 16 bits; 0.
int wd_mapwrapper_get_rotate_angle(wdFrameProviderType widget, short* out);

WM_EXPORT_END
#ifdef __cplusplus
}
static_assert(sizeof(NaviMapControl_MapAttribute_t) == 32, "NaviMapControl_MapAttribute_t is 32 bytes");
static_assert(offsetof(NaviMapControl_MapAttribute_t, rotation) == 24, "rotation at 24");
static_assert(sizeof(wd_search_point_t) == 272, "wd_search_point_t is 272 bytes");
#endif
