// Pieces of the point and icon layers that tests reach directly.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <glm/vec3.hpp>

#include <worldmap/export.h>
#include "platform/sdb/sdb.h"
#include "render/gl_draw_param.h"
#include "render/gldraw_icon.h"

// The POI traversal callback of wd_gldraw_poi (ctx: the pass's context).
int CB_poi_visit(void* ctx, const SdbPoiId_t* id, const GeoLocation_t* pos);
// The sky image at a position and scale (no caller in the paint).
WM_EXPORT int wd_gldraw_sky_bmp(glDrawParam_t* param, glm::tvec3<double> pos, double scale);

namespace points_detail {

// Icons by the host's kinds; 0 (no icon) for a way-point kind outside 0..5.
BdbResId_t way_point_icon(int kind, bool flag);
// A type outside 0..5 raises the soft assertion and gives map icon 0.
BdbResId_t common_point_icon(uint32_t type);
// Type 4 (and, after the soft assertion, any type above 11) is the POI
// icon of poi_type.
BdbResId_t search_point_icon(uint32_t type, uint32_t poi_type);
// The charging-pile icon by a pile's flag byte (bit 0x20: the second icon).
BdbResId_t pile_icon(uint32_t flag_bits);

// The car-to-centre distance label for d metres ("99m", "990m", "1km",
// "1.1km", "123km"); its length, or -1 when it does not fit.
int format_distance(uint32_t d, char* out, size_t size);

// The charging-pile pick window around the view centre (view pixels).
bool pile_pick_window(double x, double y);
// A POI at view position (x, y) is picked when within 5 pixels of the
// centre and nearer than the one picked so far (the first of equal
// distances stays); d2 receives its squared distance.
bool poi_pick(double x, double y, uint8_t picked, uint32_t best, uint32_t* d2);

// The search point's screen-aligned icon box (view position x, y turned by
// the rotation and foreshortened by the tilt), its depth and whether the box
// covers the view centre.
struct SearchBox {
  double x0, y0, x1, y1;
  double depth;
  bool hit;
};
SearchBox search_box(const glDrawParam_t* param, double x, double y, const icon_detail::IconBox& icon);

}  // namespace points_detail
