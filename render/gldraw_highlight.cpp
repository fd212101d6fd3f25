// Line layers tessellated at draw time: the picked road link under the view
// centre (anti-aliased highlight strips), the special (tour) link as thick
// red segments, the moving line from the car to the view centre while the
// user pans, and the guide line from the car to the guide position while the
// view follows the car.
//
// Model coordinates are the map camera's: world pixels at the view zoom
// minus the view centre (obj2model); blocks are placed by scale and
// translation like the road layers. Painting thread only.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "data/assistinfo.h"
#include "data/cmap_iter.h"
#include "data/data_provider.h"
#include "data/sdb_list_adapters.h"
#include "geometry/highlight_strip.h"
#include "geometry/vaser.h"
#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_highlight.h"
#include "render/utils_hittest.h"
#include "render/vaser_gl.h"
#include "themes/wd_theme.h"

CMapIter* g_pickup_link_object = nullptr;
int g_pickup_link_rd_idx = 0;

namespace {

using namespace wd_highlight;

constexpr int kPickBox = 20;  // half side of the pick square, view pixels

// The name-shape points of a road that also lie in its drawn shape, or
// false when the range does not fit the block's points.
bool shape_range(const SdbRDRec_t& rec, const SdbRoadData_t* rd, uint32_t* first, uint32_t* end) {
  const uint64_t s0 = rec.shape_first, s1 = s0 + rec.shape_count;
  const uint64_t n0 = rec.name_first, n1 = n0 + rec.name_count;
  const uint64_t a = n0 > s0 ? n0 : s0, b = n1 < s1 ? n1 : s1;
  if (b > rd->point_count || a >= b) return false;
  *first = (uint32_t)a;
  *end = (uint32_t)b;
  return true;
}

bool class_range(const SdbClassRange_t& c, uint32_t records, uint32_t* first, uint32_t* end) {
  *first = c.first;
  *end = (uint32_t)c.first + c.count;
  return *end <= records;
}

struct Pick {
  int64_t best = kPickDistance2;
  CMapPair_t pair = {};
  int kind = -1;
  int road = -1;
};

// One block of the pick: the roads of the kinds the step shows, nearest
// segment to the view centre (model origin).
void pick_block(const glDrawParam_t* param, CMapPair_t& p, int step, int min_step, uint32_t road_mask, Pick* pick) {
  const SdbRoadData_t* rd = p.db_iter.road;
  CMapIter* it = p.iter;
  if (!rd || !rd->recs || !rd->mdl) return;
  // Blocks are drawn at their level's zoom or coarser: the shift from block
  // pixels to view pixels is a whole number of halvings, never negative.
  const double shift_f = (double)it->get_zoom() - param->zoom;
  if (!(shift_f >= 0) || shift_f != floor(shift_f) || shift_f > 30) return;
  const int shift = (int)shift_f;
  Location_t origin;
  it->get_origin_tile(&origin);
  for (int k = SDB_ROAD_CLASS_COUNT - 1; k >= 0; --k) {
    if (!((road_mask >> k) & 1u)) continue;
    uint32_t first, end;
    if (!class_range(rd->cls[k], rd->road_count, &first, &end)) continue;
    for (uint32_t i = first; i < end; ++i) {
      const SdbRDRec_t& rec = rd->recs[i];
      if (step > min_step + (int)rec.extra_steps) continue;
      uint32_t j0, j1;
      if (!shape_range(rec, rd, &j0, &j1)) continue;
      int px = 0, py = 0;
      for (uint32_t j = j0; j < j1; ++j) {
        double x = (double)(((int64_t)rd->mdl[j].x + origin.x) >> shift);
        double y = (double)(((int64_t)rd->mdl[j].y + origin.y) >> shift);
        param->obj2model.transform(&x, &y);
        const int ix = (int)x, iy = (int)y;
        if (j > j0) {
          const bool away = (px < -kPickBox && ix < -kPickBox) || (px > kPickBox && ix > kPickBox) ||
                            (py < -kPickBox && iy < -kPickBox) || (py > kPickBox && iy > kPickBox);
          if (!away) {
            int nx = 0, ny = 0;
            utils_find_nearest_pos(px, py, ix, iy, 0, 0, nx, ny);
            const int64_t d2 = (int64_t)nx * nx + (int64_t)ny * ny;
            if (d2 < pick->best) {
              pick->best = d2;
              pick->pair = p;
              pick->kind = k;
              pick->road = (int)i;
              wd_gldraw_set_pickup_link(it, (int)i);
            }
          }
        }
        px = ix;
        py = iy;
      }
    }
  }
}

// Highlight strips of the picked road, split where it leaves the view.
void draw_highlight(const glDrawParam_t* param, const Pick& pick, int step) {
  CMapIter* it = pick.pair.iter;
  const SdbRoadData_t* rd = pick.pair.db_iter.road;
  if (!it || !rd || pick.road < 0 || (uint32_t)pick.road >= rd->road_count) return;
  const wdLineTriangleInfo_t* const* tri = it->road_triangles((uint32_t)pick.road);
  if (!tri) return;  // no triangle data: nothing to highlight
  const SdbRDRec_t& rec = rd->recs[pick.road];
  uint32_t j0, j1;
  if (!shape_range(rec, rd, &j0, &j1)) return;

  MapUtils mu;
  const float bz = it->get_zoom();
  const double s = mu.getPowZoom((double)param->zoom - bz);
  Location_t origin;
  it->get_origin_tile(&origin);
  const double X = map_world_x(bz, param->center_lon), Y = map_world_y(bz, param->center_lat);
  glm::dvec2 quad[5];
  for (int i = 0; i < 5; ++i)
    quad[i] = glm::dvec2(X + param->ground_quad[i].x / s - origin.x, Y + param->ground_quad[i].y / s - origin.y);
  const int st = step > 13 ? 13 : step;
  const double w =
      (world_map::wd_theme::get_road_theme(pick.kind, st, 0).width + 2) * mu.getPowZoom((double)bz - g_scaletable[st]);

  static thread_local PlGen::polylinegenerate gen;  // each painting thread has its own
  static thread_local std::vector<glm::fvec2> run;
  std::vector<PlGen::polyline_record> records;
  const glm::fvec4 blue(0, 0, 1, 1);
  run.clear();
  auto flush = [&]() {
    if (run.size() >= 2) gen.polyline(run.data(), blue, w, (int)run.size(), &records);
    run.clear();
  };
  for (uint32_t j = j0 + 1; j < j1; ++j) {
    const SdbMdlPos_t a = rd->mdl[j - 1], b = rd->mdl[j];
    if (a.x == b.x && a.y == b.y) continue;
    if (utils_is_line_cross_quad(glm::dvec2(a.x, a.y), glm::dvec2(b.x, b.y), quad)) {
      if (run.empty()) run.push_back(glm::fvec2(a.x, a.y));
      run.push_back(glm::fvec2(b.x, b.y));
    } else {
      flush();
    }
  }
  flush();
  if (records.empty()) return;

  enable_glstates();  // the strips carry their colours
  glPushMatrix();
  glScalef((GLfloat)s, (GLfloat)s, 1);
  glTranslatef((GLfloat)(origin.x - X), (GLfloat)(origin.y - Y), 0);
  for (const PlGen::polyline_record& r : records) {
    glVertexPointer(2, GL_FLOAT, 0, r.data);
    glColorPointer(4, GL_FLOAT, 0, r.data + 2 * r.count);
    glDrawArrays((GLenum)r.mode, 0, r.count);
  }
  PlGen::polylinegenerate::free_polyline(&records);
  glPopMatrix();
  disable_glstates();
}

// A world position at the view zoom in model coordinates.
VASEr::Vec2 to_model(const glDrawParam_t* param, double wx, double wy) {
  param->obj2model.transform(&wx, &wy);
  return VASEr::Vec2{wx, wy};
}

VASEr::Vec2 geo_to_model(const glDrawParam_t* param, double lon, double lat) {
  return to_model(param, map_world_x(param->zoom, lon), map_world_y(param->zoom, lat));
}

const VASEr::polyline_opt& round_opts() {
  static const VASEr::polyline_opt o = [] {
    VASEr::polyline_opt v{};
    v.joint = VASEr::PLJ_bevel;
    v.cap = VASEr::PLC_round;
    return v;
  }();
  return o;
}

void thick_line(const VASEr::Vec2& a, const VASEr::Vec2& b, const VASEr::Color& c) {
  const VASEr::Vec2 P[2] = {a, b};
  wd_vaser_gl_install();
  enable_glstates();
  VASEr::polyline(P, c, kGuideWidth, 2, &round_opts());
  disable_glstates();
}

}  // namespace

int wd_gldraw_set_pickup_link(CMapIter* iter, int road_index) {
  g_pickup_link_object = iter;
  g_pickup_link_rd_idx = road_index;
  memset(g_gldraw_roadname, 0, sizeof g_gldraw_roadname);
  return 0;
}

int wd_gldraw_is_puckup_link(CMapIter* iter, int road_index) {
  return iter == g_pickup_link_object && road_index == g_pickup_link_rd_idx ? 0 : -1;
}

int wd_gldraw_pickup_link(glDrawParam_t* param, std::list<CMapIterObj_t>* list, wd_pick_up_info*) {
  if (!param || !list) return 0;
  MapUtils mu;
  const int step = mu.zoomToScale(param->zoom);
  if (step > 13) return 0;
  SDB_LEVEL_en level = 0;
  BDB_SCALE_en min_step = 0, max_step = 0;
  if (sdb_get_scale_level(step, &level) != 0 || sdb_get_level_scale(level, &min_step, &max_step) != 0) return 0;
  const world_map::wd_map_fill_policy_t* policy = world_map::wd_get_map_fill_policy(step);
  const uint32_t road_mask = policy ? policy->road_mask : 0;

  // The view centre as a map position, from its world pixel.
  const double lon = map_lon_of_world_x(param->zoom, param->tile_center_x);
  const double lat = map_lat_of_world_y(param->zoom, param->tile_center_y);
  const GeoLocation_t centre = {map_degrees_to_units(lon), map_degrees_to_units(lat)};

  Pick pick;
  int element = 0;
  for (CMapIterObj_t& e : *list) {
    if (element++ >= kPickElements) break;
    for (auto& kv : e.blocks) {
      CMapPair_t& p = kv.second;
      if (!p.iter || !p.iter->hasData() || !p.db_iter.road) continue;
      GeoRect_t r;
      p.iter->get_mesh_rect(&r);
      if (centre.lon < r.min_lon || centre.lon > r.max_lon || centre.lat < r.min_lat || centre.lat > r.max_lat)
        continue;
      pick_block(param, p, step, min_step, road_mask, &pick);
    }
  }
  if (pick.road >= 0) draw_highlight(param, pick, step);
  return 0;
}

int wd_gldraw_special_link(glDrawParam_t* param) {
  if (!param) return 0;
  wd_tour_point tour[WD_TOUR_POINT_MAX];
  int count = 0;
  if (wd_tour_point_get(tour, &count) != 0 || count <= 0 || !param->special_link) return 0;

  const float z0 = (float)g_scaletable[0];
  static thread_local std::vector<GeoLocation_t> shape;  // world pixels at z0 in lon, lat
  shape.clear();
  if (wd_tour_shapelist_get(&tour[0].link, &shape) != 0) {
    shape.clear();
    SdbList_t l = sdb_list_over(&shape);
    if (SDB_GetShapeNodeList(&tour[0].link, &l) != 0) return -1;
    for (GeoLocation_t& g : shape) {
      g.lon = (int32_t)map_world_x(z0, map_units_to_degrees(g.lon));
      g.lat = (int32_t)map_world_y(z0, map_units_to_degrees(g.lat));
    }
    wd_tour_shapelist_set(&tour[0].link, &shape);
  }
  if (shape.size() < 2) return 0;

  const double d = (double)z0 - param->zoom;
  const double s = MapUtils().getPowZoom(d);
  const bool halvings = d >= 0 && d == floor(d) && d < 31;
  auto at_view = [&](const GeoLocation_t& g) {
    if (halvings) return to_model(param, (double)(g.lon >> (int)d), (double)(g.lat >> (int)d));
    return to_model(param, g.lon / s, g.lat / s);
  };
  const VASEr::Color red = {1, 0, 0, 1};
  wd_vaser_gl_install();
  enable_glstates();
  VASEr::Vec2 prev = at_view(shape[0]);
  for (size_t i = 1; i < shape.size(); ++i) {
    const VASEr::Vec2 cur = at_view(shape[i]);
    VASEr::segment(prev, cur, red, kSpecialWidth, &round_opts());
    prev = cur;
  }
  disable_glstates();
  return 0;
}

int wd_gldraw_moving_line(glDrawParam_t* param) {
  if (!param || param->follow || !wd_draw_has_car(param)) return 0;
  thick_line(geo_to_model(param, param->car_lon, param->car_lat), VASEr::Vec2{0, 0}, VASEr::Color{1, 0, 0, 1});
  return 0;
}

int wd_gldraw_guide_line(glDrawParam_t* param) {
  if (!param || !param->follow || !wd_draw_has_car(param) || wd_guide_line_option_get() == 0) return 0;
  GeoLocation_t g = {0, 0};
  if (wd_guide_line_pos_get(&g) != 0 || g.lon == 0 || g.lat == 0) return 0;
  const VASEr::Color c = world_map::wd_theme::is_day() ? VASEr::Color{0, 0, 0, 1} : VASEr::Color{1, 1, 1, 1};
  thick_line(geo_to_model(param, param->car_lon, param->car_lat),
             geo_to_model(param, map_units_to_degrees(g.lon), map_units_to_degrees(g.lat)), c);
  return 0;
}
