// Point and icon layers: traffic lamps, POIs and charging piles with their
// pick-up, charging stations along the routes, the host's points (avoid,
// guide, way, traffic camera, common-use, tour, marks), the search point
// with its outline, the car, the moving point and the distance label.
//
// Every icon is a textured quad of the icon atlas (slot 6). Runs on the
// painting thread inside the paint's passes, which set the projection and
// camera of each pass. Counts, kinds and indexes that come from the host
// (assist store, marks, search point) or from map files (lamp offsets,
// course sections) are checked here before they index anything; every
// layer leaves the model-view stack as it found it.
#include <GLES/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "data/assistinfo.h"
#include "data/cmap_iter.h"
#include "data/cpoi_iter.h"
#include "data/data_provider.h"
#include "geometry/polyline_maker.h"
#include "ground/map_scale.h"
#include "platform/bs/bs.h"
#include "platform/poimark/poimark.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_gbk.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_icon.h"
#include "render/gldraw_points.h"
#include "render/gldraw_textures.h"
#include "render/gldraw_triangles.h"
#include "render/utils_atlas.h"
#include "themes/wd_font_provider.h"
#include "themes/wd_theme.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two helpers differ in the first argument of the id, 3 here and 2 in poi_icon, so a number
// has to go through the helper of its own table.
BdbResId_t map_icon(uint32_t number) { return utils_res_id(3, number); }
BdbResId_t poi_icon(uint32_t number) { return utils_res_id(2, number); }

int view_step(const glDrawParam_t* p) { return MapUtils().zoomToScale(p->zoom); }

// Icon state without depth test, icon atlas bound.
void begin_icons() {
  wd_glconfig_enable_icon_text(false);
  wd_gldraw_bind_slot(WD_TEX_ICONS);
}
// Pairs with begin_icons. A layer does its early returns before begin_icons, since a return
// between the two would leave the icon state on for the next layer.
void end_icons() { wd_glconfig_disable_icon_text(); }

void draw_at(glDrawParam_t* p, BdbResId_t id, const GeoLocation_t& pos) {
  GeoLocation_t g = pos;
  wd_gldraw_icon(p, &id, &g);
}

// A fixed quad (x0..x1, y0..y1 at height z) around a view position, turned
// like a billboard; nothing without an atlas entry.
void draw_quad(glDrawParam_t* p, BdbResId_t id, const icon_detail::IconBox& box, float z, double x, double y) {
  // The size comes from the given box, not from the icon's resource; the atlas supplies just the
  // texture coordinates. The twelve floats are four corners of x, y, z in strip order.
  TextureInfo_t uv;
  if (utils_poi_icon_get(&id, &uv) != 0) return;
  float v[12];
  icon_detail::billboard(p, box, z, x, y, v);
  icon_detail::draw_strip(v, uv);
}

// Texture parameters belong to the texture bound at the time, so call this after the atlas is
// bound.
void linear_filters() {
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The view centre as a map position (the centre world pixel back through
// the tile maths), as the distances are measured from it.
GeoLocation_t centre_geo(const glDrawParam_t* p) {
  const double lon = map_lon_of_world_x(p->zoom, p->tile_center_x);
  const double lat = map_lat_of_world_y(p->zoom, p->tile_center_y);
  return {map_degrees_to_units(lon), map_degrees_to_units(lat)};
}

// Carried through the POI walk as the callback's context. While picked is 0 the fields id, pos and
// d2 mean nothing; d2 is a squared distance in view units, cut to a whole number.
struct PoiVisit {
  glDrawParam_t* param;
  uint8_t picked;
  SdbPoiId_t id;
  GeoLocation_t pos;
  uint32_t d2;
};

}  // namespace

namespace points_detail {

// Returns 0 for a kind outside 0 to 5, which the caller takes as nothing to draw. The flagged
// numbers are not a plain run: kind 4 gives 0x72 and kind 5 gives 0x74, because 0x73 is the icon
// of the avoid points.
BdbResId_t way_point_icon(int kind, bool flag) {
  static const uint32_t plain[6] = {0x6E, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};
  static const uint32_t flagged[6] = {0x6E, 0x6F, 0x70, 0x71, 0x72, 0x74};
  if (kind < 0 || kind > 5) return 0;
  return map_icon(flag ? flagged[kind] : plain[kind]);
}

// A type above 5 trips the assertion; where that returns, the icon numbered 0 is asked for, so the
// table is not read past its end.
BdbResId_t common_point_icon(uint32_t type) {
  static const uint32_t t[6] = {0xD0, 0xD1, 0xB0, 0xB1, 0xB2, 0xB3};
  if (type > 5) {
    bs_assert(type <= 5);
    return map_icon(0);
  }
  return map_icon(t[type]);
}

// Types 5 to 10 repeat the common_point_icon table in its order, so type 7 here and type 2 there
// both give 0xB0. Type 4 shows the POI's own icon, and the 0 in its slot is a filler that is not
// read. A type above 11 asserts, then also falls back to the POI icon.
BdbResId_t search_point_icon(uint32_t type, uint32_t poi_type) {
  static const uint32_t t[12] = {0x6E, 0x75, 0x96, 0xF0, 0, 0xD0, 0xD1, 0xB0, 0xB1, 0xB2, 0xB3, 0x90};
  if (type > 11) bs_assert(type <= 11);
  if (type == 4 || type > 11) return poi_icon(poi_type);
  return map_icon(t[type]);
}

// Callers pass the top byte of a 32-bit word, so the bit tested is bit 29 of that word: 0x20000001
// shifted right by 24 gives 0x20 and icon 0x50E1.
BdbResId_t pile_icon(uint32_t flag_bits) { return poi_icon(flag_bits & 0x20 ? 0x50E1 : 0x50E2); }

// Returns the text length without the terminator, or -1 when there is no buffer or the text does
// not fit.
int format_distance(uint32_t d, char* out, size_t size) {
  if (!out || size == 0) return -1;
  int n;
  if (d < 100) {
    n = snprintf(out, size, "%dm", (int)d);
  } else if (d < 1000) {
    // Rounds to the nearest 10 m: 994 gives "990m". From 995 up the result is 1000, which is
    // written "1km" rather than "1000m".
    const uint32_t r = ((d + 5) / 10) * 10;
    n = r == 1000 ? snprintf(out, size, "1km") : snprintf(out, size, "%dm", (int)r);
  } else if (d <= 99999) {
    // Rounds to the nearest 100 m and drops a zero tenth: 1049 gives "1km", 1050 gives "1.1km",
    // and 99950 already gives "100km".
    const uint32_t r = ((d + 50) / 100) * 100;
    // Tenths of a kilometre written with a point whatever the host's
    // locale says: the distance atlas holds digits, '.', 'm' and 'k'.
    n = r % 1000 == 0 ? snprintf(out, size, "%dkm", (int)(r / 1000))
                      : snprintf(out, size, "%d.%dkm", (int)(r / 1000), (int)(r % 1000 / 100));
  } else {
    // From 100000 m on, the kilometres are cut, not rounded: 100999 gives "100km".
    n = snprintf(out, size, "%dkm", (int)(d / 1000));
  }
  // snprintf returns the length it needed, so a result equal to size means the last character was
  // lost to the terminator; that counts as a failure too.
  return n < 0 || (size_t)n >= size ? -1 : n;
}

// Offsets of the pile from the view centre. The pile's quad spans x -12 to 12 and y -25 to 0
// around its point, so an unturned icon covers the centre when x is within 12 and y is 0 to 25.
// The window widens that by 3 units at the sides and 5 at the top and bottom.
bool pile_pick_window(double x, double y) { return x >= -15 && x <= 15 && y > -5 && y < 30; }

// Accepts a point less than 5 units from the view centre and nearer than the best so far. best is
// ignored until something is picked, so a zeroed context is a valid start. d2 is written only on
// success.
bool poi_pick(double x, double y, uint8_t picked, uint32_t best, uint32_t* d2) {
  const double dd = x * x + y * y;
  // The negated form also turns away a NaN, which must not reach the cast below. The offset (3, 4)
  // gives exactly 25 and is out.
  if (!(dd < 25)) return false;
  const uint32_t v = (uint32_t)dd;
  // Both values are whole numbers, so 2.1 and 2.9 tie at 2 and the point visited first stays
  // picked.
  if (picked && best <= v) return false;
  *d2 = v;
  return true;
}

// Does on the CPU what the camera would do to the point: turns it by the map rotation, then tilts
// it. The icon's box is added afterwards, so it stays upright and keeps its size. With rotation 0,
// tilt 60 and y 100, the box sits around y 50 and depth is about 86.6.
SearchBox search_box(const glDrawParam_t* p, double x, double y, const icon_detail::IconBox& icon) {
  const double a = -(double)p->rotation * kPi / 180.0, t = (double)p->tilt * kPi / 180.0;
  const double xr = x * cos(a) - y * sin(a), yr = x * sin(a) + y * cos(a);
  SearchBox b;
  b.x0 = xr + icon.x0;
  b.x1 = xr + icon.x1;
  b.y0 = yr * cos(t) + icon.y0;
  b.y1 = yr * cos(t) + icon.y1;
  b.depth = yr * sin(t);
  // Tests whether the view centre lies in the box. Truncation toward zero makes it up to one unit
  // generous on each side: a box starting at x0 = 0.9 still counts as a hit.
  b.hit = trunc(b.x0) <= 0 && trunc(b.x1) >= 0 && trunc(b.y0) <= 0 && trunc(b.y1) >= 0;
  return b;
}

}  // namespace points_detail

// ---------------------------------------------------------------------------
// Lamps.

int wd_gldraw_lamp(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  if (!param || !list) return 0;
  MapUtils mu;
  begin_icons();
  const BdbResId_t id = map_icon(0x82);
  for (CMapIterObj_t& e : *list) {
    for (auto& kv : e.blocks) {
      CMapPair_t& p = kv.second;
      if (!p.iter || !p.iter->hasData()) continue;
      SdbRoadData_t* rd = p.db_iter.road;
      if (!rd || !rd->recs || !rd->mdl) continue;
      Location_t origin;
      p.iter->get_origin_tile(&origin);
      // The centre is projected at the block's own zoom, the level of its points, so the offsets
      // can be taken there first and then scaled by s to the view's zoom.
      const float bz = p.iter->get_zoom();
      const double cx = map_world_x(bz, param->center_lon);
      const double cy = map_world_y(bz, param->center_lat);
      const double s = mu.getPowZoom((double)param->zoom - bz);
      // Icons are drawn without a depth test, so later ones cover earlier ones; going down to
      // class 0 puts its lamps on top, as the road pass does with its roads.
      for (int k = SDB_ROAD_CLASS_COUNT - 1; k >= 0; --k) {
        const uint32_t first = rd->cls[k].first, end = (uint32_t)rd->cls[k].first + rd->cls[k].count;
        // A class whose range runs past the record array is skipped whole, and the other classes
        // are still drawn.
        if (end > rd->road_count) continue;
        for (uint32_t i = first; i < end; ++i) {
          const SdbRDRec_t& rec = rd->recs[i];
          if (!(rec.flags & SDB_RD_FLAG_LAMPS)) continue;
          const uint8_t* lamps = nullptr;
          int32_t count = 0;
          if (sdb_map_road_get_lamp(&p.db_iter, (uint16_t)i, &lamps, &count) != 0 || !lamps || count <= 0) continue;
          for (int32_t j = 0; j < count; ++j) {
            // Each lamp is two bytes, low byte first, and the top two bits of the second are not
            // part of the offset. Bytes 0x05 and 0x41 give 5 + (1 << 8) = 261.
            const uint32_t off = lamps[2 * j] | ((uint32_t)(lamps[2 * j + 1] & 0x3F) << 8);
            // The offset must stay on the road's drawn shape.
            if (off >= rec.shape_count || (uint64_t)rec.shape_first + off >= rd->point_count) continue;
            const SdbMdlPos_t& m = rd->mdl[rec.shape_first + off];
            const glm::tvec2<double> v((m.x + origin.x - cx) * s, (m.y + origin.y - cy) * s);
            BdbResId_t icon = id;
            wd_gldraw_icon(param, &icon, &v);
          }
        }
      }
    }
  }
  end_icons();
  return 0;
}

// ---------------------------------------------------------------------------
// POIs.

int CB_poi_visit(void* ctx, const SdbPoiId_t* id, const GeoLocation_t* pos) {
  // Draws one POI and offers it for the pick-up. The pick test comes after the ground and icon
  // checks, so a POI that shows nothing cannot be picked. Returns 0 in all cases, also when the
  // POI is skipped.
  PoiVisit* c = static_cast<PoiVisit*>(ctx);
  if (!c || !id || !pos) return 0;
  const glm::tvec2<double> v = wd_view_pos(c->param, *pos);
  if (!icon_detail::in_ground(c->param, v)) return 0;
  // The low 16 bits of the id's first word are the icon number.
  BdbResId_t icon = poi_icon(id->words[0] & 0xFFFF);
  icon_detail::IconBox box;
  if (!icon_detail::icon_box(icon, &box)) return 0;
  icon_detail::draw_icon(c->param, icon, box, v);
  uint32_t d2 = 0;
  if (points_detail::poi_pick(v.x, v.y, c->picked, c->d2, &d2)) {
    c->picked = 1;
    c->id = *id;
    c->pos = *pos;
    c->d2 = d2;
  }
  return 0;
}

int wd_gldraw_poi(glDrawParam_t* param, std::list<CPoiIterObj_t>* list, poi_pickup_info_t* info) {
  if (!param || !list) return 0;
  // From step 4 up, or with the POI display off, this leaves before info is touched, so the
  // caller's record keeps its old contents.
  if (view_step(param) >= 4 || !sdb_ud_has_disp_poi()) return 0;
  PoiVisit ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.param = param;
  begin_icons();
  for (CPoiIterObj_t& e : *list) {
    if (!e.iter || !e.iter->hasData()) continue;
    // One context serves all blocks, so the pick is the nearest POI over the whole list and not
    // one per block.
    sdb_poimsh_travel(e.iter->get_db_iter(), &param->view_rect, CB_poi_visit, &ctx);
  }
  end_icons();
  if (info) {
    // Cleared once the walk is done, so a frame without a pick reports picked as 0.
    memset(info, 0, sizeof *info);
    if (ctx.picked) {
      const GeoLocation_t c = centre_geo(param);
      info->picked = 1;
      info->id = ctx.id;
      info->position = ctx.pos;
      // The reported distance is measured between map positions; d2 served just to rank the
      // candidates in view units.
      info->distance = (int32_t)sdb_calc_distance(&c, &ctx.pos);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Charging piles.

int wd_gldraw_charge(glDrawParam_t* param, std::vector<SdbChangingPileSpl_t>* piles, wd_pickup_charge_info_t* info) {
  if (!param || !piles) return 0;
  MapUtils mu;
  // Pile coordinates are used as world pixels at the zoom of scale entry 1, so the centre is
  // projected at that zoom before the difference is scaled to the view.
  const float z1 = (float)g_scaletable[1];
  const double cx = map_world_x(z1, param->center_lon);
  const double cy = map_world_y(z1, param->center_lat);
  const double s = mu.getPowZoom((double)param->zoom - z1);
  const double vw = param->viewport[2], vh = param->viewport[3];
  uint32_t best = 0xFFFFFFFFu;
  int picked = -1;
  uint32_t picked_d2 = 0;
  begin_icons();
  const icon_detail::IconBox quad = {-12, -25, 12, 0};
  for (size_t i = 0; i < piles->size(); ++i) {
    const SdbChangingPileSpl_t& pile = (*piles)[i];
    const double x = (pile.x - cx) * s, y = (pile.y - cy) * s;
    // Screen offset from the viewport centre.
    const glm::dvec4 c = param->mvp * glm::dvec4(x, y, 0, 1);
    // A zero w cannot be divided by. Such a pile is left out of the pick but may still be drawn.
    if (c.w != 0) {
      // Clip coordinates become pixels: x / w of 0.5 in a viewport 800 wide gives 600, which is
      // 200 right of the centre.
      const double sx = (c.x / c.w * 0.5 + 0.5) * vw, sy = (c.y / c.w * 0.5 + 0.5) * vh;
      const double dx = sx - vw / 2, dy = sy - vh / 2;
      const double dd = dx * dx + dy * dy;
      // Casting a double beyond the range of uint32_t is undefined, so large values and NaN become
      // the maximum. That equals the start value of best and so never wins the pick.
      const uint32_t d2 = dd < 4294967295.0 ? (uint32_t)dd : 0xFFFFFFFFu;
      // Two measures work together: the window limits the offset in view units, and the squared
      // pixel distance ranks the piles inside it. This runs before the ground test, so the pick
      // does not depend on the pile being drawn.
      if (d2 < best && points_detail::pile_pick_window(x, y)) {
        best = d2;
        picked = (int)i;
        picked_d2 = d2;
      }
    }
    if (!icon_detail::in_ground(param, {x, y})) continue;
    draw_quad(param, points_detail::pile_icon(pile.id >> 24), quad, 1.0f, x, y);
  }
  end_icons();
  // info is written only when a pile was picked; otherwise it keeps the caller's values. The last
  // value is the squared pixel distance, not a map distance as in wd_gldraw_poi.
  if (picked >= 0 && info) *info = {1, (int32_t)(*piles)[picked].id, (int32_t)picked_d2};
  return 0;
}

int wd_gldraw_course_charge(glDrawParam_t* param, uint32_t* course_id, int count) {
  if (!param || !course_id || count <= 0) return 0;
  begin_icons();
  for (int c = 0; c < count; ++c) {
    SdbCusAttr_t attr;
    if (SDB_CUS_GetAttr(&course_id[c], &attr) != 0) continue;
    // The record holds 42 section counts, whatever its count byte says.
    const int sections = attr.sect_count < 42 ? attr.sect_count : 42;
    for (int sct = 0; sct < sections; ++sct) {
      const int n = attr.sect_points[sct];
      // Asks for one part fewer than the section has points: 3 points give indexes 0 and 1, and a
      // section of 0 or 1 point gives none.
      for (int idx = 0; idx + 1 < n; ++idx) {
        SdbCusSectPnt_t pt;
        if (SDB_CUS_GetSectPartPnt(&course_id[c], (uint8_t)sct, (uint16_t)idx, &pt) != 0) continue;
        // Points of type 4 are the ones shown as piles. Their flag sits in the top byte of flags,
        // as it does in the id of a pile.
        if (pt.type == 4) draw_at(param, points_detail::pile_icon(pt.flags >> 24), pt.pos);
      }
    }
  }
  end_icons();
  return 0;
}

// ---------------------------------------------------------------------------
// The host's points.

int wd_gldraw_avoid_area(glDrawParam_t* param) {
  if (!param) return 0;
  // The getter is given no size, so the array must have room for the full maximum; the loop then
  // holds the returned count to the same limit.
  wd_way_point pts[WD_AVOID_POINT_MAX];
  int n = 0;
  if (wd_avoid_point_get(pts, &n) != 0) return 0;
  begin_icons();
  for (int i = 0; i < n && i < WD_AVOID_POINT_MAX; ++i) draw_at(param, map_icon(0x73), pts[i].pos);
  end_icons();
  return 0;
}

int wd_gldraw_guide_point(glDrawParam_t* param) {
  if (!param) return 0;
  wd_guide_point_info pts[WD_GUIDE_POINT_MAX];
  unsigned n = 0;
  if (wd_guide_point_get(pts, &n) != 0) return 0;
  begin_icons();
  for (unsigned i = 0; i < n && i < WD_GUIDE_POINT_MAX; ++i)
    if (pts[i].flag) draw_at(param, map_icon(0x131), pts[i].pos);
  end_icons();
  return 0;
}

int wd_gldraw_way_point(glDrawParam_t* param) {
  if (!param) return 0;
  wd_way_point pts[WD_WAY_POINT_MAX];
  int n = 0;
  if (wd_way_point_get(pts, &n) != 0) return 0;
  begin_icons();
  for (int i = 0; i < n && i < WD_WAY_POINT_MAX; ++i) {
    const BdbResId_t id = points_detail::way_point_icon(pts[i].kind, pts[i].flag != 0);
    if (id) draw_at(param, id, pts[i].pos);  // a kind outside the table shows nothing
  }
  end_icons();
  return 0;
}

int wd_gldraw_eeye(glDrawParam_t* param) {
  if (!param) return 0;
  wd_Eeye_info_t e;
  // A position of exactly 0, 0 is taken as not set. Both parts must be zero, so a point on the
  // equator or on the zero meridian is still shown.
  if (wd_Eeye_get(&e) != 0 || (e.pos.lon == 0 && e.pos.lat == 0)) return 0;
  begin_icons();
  draw_at(param, map_icon(0xF0), e.pos);
  end_icons();
  return 0;
}

int wd_gldraw_common_point(glDrawParam_t* param) {
  if (!param || view_step(param) >= 10) return 0;
  wd_common_use_point_info_t pts[WD_COMMON_USE_POINT_MAX];
  int n = 0;
  if (wd_common_use_point_get(pts, &n) != 0) return 0;
  begin_icons();
  for (int i = 0; i < n && i < WD_COMMON_USE_POINT_MAX; ++i)
    draw_at(param, points_detail::common_point_icon(pts[i].type), pts[i].pos);
  end_icons();
  return 0;
}

int wd_gldraw_mark(glDrawParam_t* param) {
  if (!param || view_step(param) >= 10) return 0;
  // One buffer per painting thread, allocated on its first call and kept, so a frame needs neither
  // a large stack array nor a new allocation. Entries from n on may be left from an earlier frame.
  static thread_local std::vector<POI_MARK_REC_t> marks(POI_MARK_MAX);
  int n = 0;
  if (poi_mark_get_rec(POI_MARK_MAX, marks.data(), &n) != 0) return 0;
  if (n > POI_MARK_MAX) n = POI_MARK_MAX;
  begin_icons();
  for (int i = 0; i < n; ++i) draw_at(param, map_icon(0x96), marks[i].pos);
  end_icons();
  return 0;
}

int wd_gldraw_tour_point(glDrawParam_t* param) {
  if (!param) return 0;
  // The whole list is fetched because the getter takes no limit, although just the first point is
  // drawn.
  static thread_local std::vector<wd_tour_point> pts(WD_TOUR_POINT_MAX);
  int n = 0;
  if (wd_tour_point_get(pts.data(), &n) != 0 || n <= 0) return 0;
  begin_icons();
  draw_at(param, map_icon(0x90), pts[0].pos);
  end_icons();
  return 0;
}

// ---------------------------------------------------------------------------
// Search point, car, moving point, distance label, sky.

int wd_gldraw_search_point(glDrawParam_t* param, wd_search_point_t* point, bool& hit) {
  // Set before any return, so the caller never reads a stale hit.
  hit = false;
  // A longitude of 0 stands for no search point and gives -1, while a point that is merely out of
  // view gives 0.
  if (!param || !point || point->pos.lon == 0) return -1;
  const double x = map_world_x(param->zoom, map_units_to_degrees(point->pos.lon)) - param->tile_center_x;
  const double y = map_world_y(param->zoom, map_units_to_degrees(point->pos.lat)) - param->tile_center_y;
  if (!icon_detail::in_ground(param, {x, y})) return 0;
  const BdbResId_t id = points_detail::search_point_icon(point->type, point->poi_type & 0xFFFF);
  icon_detail::IconBox icon;
  if (!icon_detail::icon_box(id, &icon)) return 0;
  const points_detail::SearchBox b = points_detail::search_box(param, x, y, icon);
  // Reported before the depth test below, so a point can count as hit although it is not drawn.
  hit = b.hit;
  // Leaves out a point beyond the far plane. With the eye at 500 and the far plane at 800, the
  // depth must be above -300.
  if (!((double)(param->eye_distance - param->far_plane) < b.depth)) return 0;
  TextureInfo_t uv;
  begin_icons();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // search_box has already turned and tilted the corners, so the camera's model-view must not be
  // applied again. The identity also holds for the outline, hence the pop after it.
  glLoadIdentity();
  if (utils_poi_icon_get(&id, &uv) == 0) {
    const float v[12] = {(float)b.x0, (float)b.y0, 0, (float)b.x1, (float)b.y0, 0,
                         (float)b.x0, (float)b.y1, 0, (float)b.x1, (float)b.y1, 0};
    icon_detail::draw_strip(v, uv);
  }
  // Ends the icon state before the outline sets up its own. The outline does not depend on the
  // atlas entry, so it appears even when the icon quad was skipped.
  end_icons();
  if (g_polyline_maker) {
    enable_glstates();
    // With the colour array off, the red set by glColor4f applies to all the outline's vertices.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1, 0, 0, 1);
    // The first corner is repeated as the fifth point to close the frame.
    const Point2D_t frame[5] = {{(float)b.x0, (float)b.y0}, {(float)b.x1, (float)b.y0}, {(float)b.x1, (float)b.y1},
                                {(float)b.x0, (float)b.y1}, {(float)b.x0, (float)b.y0}};
    const PolylineOpt_t opt = {0, 0};
    const PolylineMakerCb_t sink = {nullptr, _course_draw_cb};
    g_polyline_maker->makePolyline(PL_PATTERN_BEAUTY, frame, 5, 2, &opt, &sink);
    disable_glstates();
  }
  glPopMatrix();
  return 0;
}

int wd_gldraw_car(glDrawParam_t* param) {
  if (!param) return 0;
  double X, Y;
  // When the car is the view centre its world position is already known, and using it as it stands
  // keeps the car exactly on the centre without a second projection.
  if (param->car_lon == param->center_lon && param->car_lat == param->center_lat) {
    X = param->tile_center_x;
    Y = param->tile_center_y;
  } else {
    X = map_world_x(param->zoom, param->car_lon);
    Y = map_world_y(param->zoom, param->car_lat);
  }
  const agg::trans_affine& a = param->obj2model;
  // The affine transform takes the car from world pixels to the model frame in which both quads
  // are built.
  const double x = X * a.sx + Y * a.shx + a.tx, y = X * a.shy + Y * a.sy + a.ty;
  begin_icons();
  linear_filters();
  TextureInfo_t uv;
  const BdbResId_t dir = map_icon(0x140);
  if (utils_poi_icon_get(&dir, &uv) == 0) {
    // A fixed square of 160 units that does not turn with the heading; its middle lies 4 units
    // above the car's point, from -76 to +84.
    const float v[12] = {(float)(x - 80), (float)(y - 76), 0, (float)(x + 80), (float)(y - 76), 0,
                         (float)(x - 80), (float)(y + 84), 0, (float)(x + 80), (float)(y + 84), 0};
    icon_detail::draw_strip(v, uv);
  }
  const BdbResId_t arrow = map_icon(0xC0);
  BdbResIcon_t h;
  if (utils_icon_res_header(&arrow, &h) == 0 && utils_poi_icon_get(&arrow, &uv) == 0) {
    // The arrow turns about its hot spot; its y is 40 whatever the
    // resource says.
    const double hd = (double)param->car_heading * kPi / 180.0, c = cos(hd), s = sin(hd);
    // Corner offsets from the hot spot, in strip order: low left, low right, high left, high
    // right. A width of 60 with hot_x 30 gives -30 and 30.
    const double cx[4] = {-(double)h.hot_x, (double)h.width - h.hot_x, -(double)h.hot_x, (double)h.width - h.hot_x};
    const double cy[4] = {-40.0, -40.0, h.height - 40.0, h.height - 40.0};
    float v[12];
    // Turns each corner counter-clockwise by the heading, then moves it to the car. At 90 degrees
    // the corner (-30, -40) becomes (40, -30).
    for (int i = 0; i < 4; ++i) {
      v[i * 3 + 0] = (float)(cx[i] * c - cy[i] * s + x);
      v[i * 3 + 1] = (float)(cx[i] * s + cy[i] * c + y);
      v[i * 3 + 2] = 1.0f;
    }
    icon_detail::draw_strip(v, uv);
  }
  end_icons();
  return 0;
}

int wd_gldraw_moving_point(glDrawParam_t* param) {
  // The marker shows where the view centre is against the car: without a
  // car position there is nothing to show it against.
  if (!param || param->follow || !wd_draw_has_car(param)) return 0;
  begin_icons();  // binds the icon atlas itself rather than trusting the last layer's
  linear_filters();
  TextureInfo_t uv;
  const BdbResId_t id = map_icon(0x160);
  if (utils_poi_icon_get(&id, &uv) == 0) {
    // The corners surround the origin of the current model-view, so no position is computed here.
    const float v[12] = {-40, -40, 1, 40, -40, 1, -40, 40, 1, 40, 40, 1};
    icon_detail::draw_strip(v, uv);
  }
  end_icons();
  return 0;
}

int wd_gldraw_distance_text(glDrawParam_t* param) {
  if (!param || param->follow) return 0;
  const GeoLocation_t car = {map_degrees_to_units(param->car_lon), map_degrees_to_units(param->car_lat)};
  const GeoLocation_t ctr = {map_degrees_to_units(param->center_lon), map_degrees_to_units(param->center_lat)};
  // Without a car position the distance would be the one from 0 N 0 E.
  const uint32_t d = wd_draw_has_car(param) ? sdb_calc_distance(&car, &ctr) : 0;
  // Zero means either no car or a car at the centre, and no label is drawn. The filters are still
  // set, as on the normal way out.
  if (d == 0) {
    linear_filters();
    return 0;
  }
  char text[32];
  const int len = points_detail::format_distance(d, text, sizeof text);
  world_map::wd_font_theme theme = {};
  world_map::wd_font_provider::get_distance_text_font_theme(&theme);
  uint32_t codes[32];
  // A text that failed to format gives n = 0, which skips the drawing but not the filters at the
  // end.
  const int n = len > 0 ? get_gbk_string_code(text, codes, 32) : 0;
  int w = 0, h = 0;
  // The measured width and height are not used for placing; the call just has to succeed.
  if (n > 0 && utils_get_text_rect(theme.fontset, codes, n, &w, &h) == 0) {
    wd_glconfig_enable_icon_text(false);
    wd_gldraw_bind_slot(WD_TEX_DISTANCE);
    float x = (float)theme.size;
    for (int i = 0; i < n; ++i) {
      // The font set fills the top byte above the character code: set 2 and code 0x35 give
      // 0x02000035.
      const uint32_t key = ((uint32_t)(theme.fontset & 0xFF) << 24) | codes[i];
      void* glyph = nullptr;
      int32_t aux = 0;
      // Without the glyph there is no advance to place the next character by, so the rest of the
      // text is dropped.
      if (sdb_pdata_get_font(&key, &glyph, &aux) != 0 || !glyph) break;
      // Read before the release, after which the glyph must not be touched.
      const int advance = static_cast<const SdbGlyph_t*>(glyph)->advance;
      sdb_pdata_release_font(&glyph);
      TextureInfo_t uv;
      // The quad is 32 units whatever the glyph, and only the advance varies. A character missing
      // from the atlas leaves a gap, because x still moves on.
      if (utils_distance_get(codes[i], &uv) == 0) {
        const float v[12] = {x, 0, 0, x + 32, 0, 0, x, 32, 0, x + 32, 32, 0};
        icon_detail::draw_strip(v, uv);
      }
      x += (float)advance;
    }
    wd_gldraw_bind_slot(WD_TEX_ICONS);
    wd_glconfig_disable_icon_text();
  }
  linear_filters();
  return 0;
}

int wd_gldraw_sky_bmp(glDrawParam_t* param, glm::tvec3<double> pos, double scale) {
  if (!param) return 0;
  const BdbResId_t id = map_icon(world_map::wd_theme::theme_is_day() ? 0xA0 : 0xA1);
  void* data = nullptr;
  int32_t size = 0;
  if (sdb_pdata_get_res(&id, &data, &size) != 0 || !data) return 0;
  BdbResIcon_t h;
  // The header is copied only when the resource is large enough to hold it. The resource is
  // released on both outcomes, before the result is checked.
  const bool ok = size >= (int32_t)sizeof h;
  if (ok) memcpy(&h, data, sizeof h);
  sdb_pdata_release_res(&data);
  TextureInfo_t uv;
  if (!ok || utils_sky_bmp_get(&id, &uv) != 0) return 0;
  wd_glconfig_enable_icon_text(true);
  wd_gldraw_bind_slot(WD_TEX_SKY);
  // Each edge is scaled about the hot spot and cut to a whole unit before pos is added. Width 100,
  // hot_x 33 and scale 1.5 give -49 and 100, so the quad is 149 wide.
  const double x0 = trunc(-(double)h.hot_x * scale) + pos.x, x1 = trunc(((double)h.width - h.hot_x) * scale) + pos.x;
  const double y0 = trunc(-(double)h.hot_y * scale) + pos.y, y1 = trunc(((double)h.height - h.hot_y) * scale) + pos.y;
  const float z = (float)pos.z;
  const float v[12] = {(float)x0, (float)y0, z, (float)x1, (float)y0, z, (float)x0, (float)y1, z, (float)x1, (float)y1, z};
  icon_detail::draw_strip(v, uv);
  wd_glconfig_disable_icon_text();
  return 0;
}
