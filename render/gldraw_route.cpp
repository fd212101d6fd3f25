// Route layer: every stored course as a three-layer band (edge, middle,
// inner) in its colour pattern or, with traffic on, in the traffic colour of
// each run of links; white direction arrows along the band; the highway
// entry and exit markers.
//
// Per course: cursor -> course display record of the view's level (course
// cache) -> pieces of points -> runs (consecutive segments in the ground quad
// on links of one traffic state) -> bands. Each band layer of a course goes
// out in one draw (colours per vertex), all arrows of all courses in one
// more. Runs on the painting thread; the course cache and the assist
// store lock themselves. Points are converted to view pixels per paint into
// this layer's own buffers: the display records are shared by both widgets'
// paints and are only read here.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "data/assistinfo.h"
#include "data/cachecourse.h"
#include "geometry/polyline_maker.h"
#include "ground/map_scale.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_icon.h"
#include "render/gldraw_route.h"
#include "render/gldraw_textures.h"
#include "render/gldraw_triangles.h"
#include "render/utils_atlas.h"
#include "render/utils_hittest.h"

PolylineMaker* g_polyline_maker = nullptr;

namespace {

using glm::dvec2;

constexpr int kGroups = 3;    // traffic colour groups
constexpr int kPatterns = 5;  // course colour patterns
constexpr int kLayers = 3;    // edge, middle, inner
constexpr int kWidths[kLayers] = {11, 7, 3};
constexpr int kWidthExtra = 5;  // bands 16, 12 and 8 px wide
constexpr uint8_t kEdge[3] = {90, 158, 107};
// Middle and inner colour by group, for pattern 0 and for patterns 1 to 4.
constexpr uint8_t kFill[kGroups][2][3] = {
    {{49, 202, 90}, {181, 227, 181}},
    {{255, 172, 0}, {230, 227, 197}},
    {{239, 89, 58}, {247, 215, 206}},
};
constexpr float kArrowPhase = 6.0f;  // first arrow of a run, px along it
constexpr double kArrowReach = 9.0;  // px from an arrow's base to its farthest corner, and a pixel
constexpr int kIconEntry = 0x78, kIconExit = 0x79;

struct RouteColour {
  uint8_t rgb[kLayers][3];
};

RouteColour route_colour(int group, uint32_t pattern) {
  RouteColour c;
  memcpy(c.rgb[0], kEdge, 3);
  const int col = pattern == 0 ? 0 : 1;
  memcpy(c.rgb[1], kFill[group][col], 3);
  memcpy(c.rgb[2], kFill[group][col], 3);
  return c;
}

struct LinkKey {
  uint32_t inid;
  uint32_t dir;
  bool operator!=(const LinkKey& o) const { return inid != o.inid || dir != o.dir; }
};

LinkKey link_key(const SdbCusLink_t& l) { return {sdb_cuslink_inid(&l), sdb_cuslink_dir(&l)}; }

int traffic_state(const LinkKey& k) {
  if (k.inid == 0) return 0;
  uint32_t key = k.inid | (k.dir << 20);
  uint16_t state = 0;
  if (sdb_tmc_road_get_by_inid(&key, &state) != 0) return 0;
  return state & 3;
}

// A band layer's primitives gathered into one triangle list with a colour
// per vertex: the polyline maker hands a course's runs over as many small
// strips and fans, and one draw per layer gives the same triangles in the
// same order and colours.
struct BandBatch {
  std::vector<float> tri;      // x, y per vertex, 3 vertices a triangle
  std::vector<uint32_t> rgba;  // per vertex, the bytes r, g, b, a in memory order
  uint32_t colour = 0;

  void set_colour(const uint8_t rgb[3]) {
    const uint8_t c[4] = {rgb[0], rgb[1], rgb[2], 255};
    memcpy(&colour, c, 4);
  }
  void flush() {
    if (tri.empty()) return;
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
    glVertexPointer(2, GL_FLOAT, 0, tri.data());
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)rgba.size());
    glDisableClientState(GL_COLOR_ARRAY);
    tri.clear();
    rgba.clear();
  }
  // Room for n more vertices; returns where their x, y go.
  float* grow(int n) {
    const size_t at = tri.size();
    tri.resize(at + 2 * (size_t)n);
    rgba.resize(rgba.size() + (size_t)n, colour);
    return tri.data() + at;
  }
};

int band_sink(const void* user, const PolylineTriangle_t* prim) {
  if (!prim || !prim->data || prim->count < 3) return 0;
  BandBatch* b = static_cast<BandBatch*>(const_cast<void*>(user));
  const float* v = prim->data;
  const int n = prim->count;
  auto put = [](float*& out, const float* p) {
    out[0] = p[0];
    out[1] = p[1];
    out += 2;
  };
  switch (prim->mode) {
    case GL_TRIANGLES: {
      float* out = b->grow(n - n % 3);
      memcpy(out, v, sizeof(float) * 2 * (size_t)(n - n % 3));
      break;
    }
    case GL_TRIANGLE_STRIP: {
      float* out = b->grow(3 * (n - 2));
      for (int i = 0; i + 2 < n; ++i) {
        put(out, v + 2 * i);
        put(out, v + 2 * (i + 1));
        put(out, v + 2 * (i + 2));
      }
      break;
    }
    case GL_TRIANGLE_FAN: {
      float* out = b->grow(3 * (n - 2));
      for (int i = 1; i + 1 < n; ++i) {
        put(out, v);
        put(out, v + 2 * i);
        put(out, v + 2 * (i + 1));
      }
      break;
    }
    default: {  // not a filled primitive: drawn as it comes, in its colour
      b->flush();
      uint8_t c[4];
      memcpy(c, &b->colour, 4);
      glColor4ub(c[0], c[1], c[2], c[3]);
      _course_draw_cb(nullptr, prim);
      break;
    }
  }
  return 0;
}

// World pixels at one zoom as MapUtils gives them, with the zoom's power of
// two taken once rather than per point.
struct WorldPx {
  MapUtils mu;
  double n;
  explicit WorldPx(float zoom) : n(mu.getPowZoom(zoom)) {}
  double x(double lon) const {
    const double v = n * (mu.checkLongitude(lon) + 180) / 360;
    return v >= n ? n - 0.01 : v;
  }
  double y(double lat) const {
    const double r = mu.toRadians(mu.checkLatitude(lat));
    return (1 - log(tan(r) + 1 / cos(r)) / M_PI) * 0.5 * n;
  }
};

// Per-paint scratch of the layer (one course at a time).
struct RouteWalk {
  std::vector<Point2D_t> points;  // of all runs of the course
  std::vector<route_detail::Run> runs;
  std::vector<float> arrows;  // 3 vertices x 3 floats per arrow, all courses
  std::vector<HighInOut_t> markers;
  BandBatch batch;
};

}  // namespace

namespace route_detail {

int arrow_spacing(int step) {
  // Steps 14 and 15 draw as 13; step 0 (the most detailed) spaces as 1 to 12.
  return step >= 13 ? 30 : 50;
}

int traffic_group(int state, bool traffic) {
  if (!traffic) return 0;
  return state == 2 ? 1 : (state == 3 ? 2 : 0);
}

ArrowClip arrow_clip(const dvec2 quad[5]) {
  ArrowClip c = {quad[0].x, quad[0].y, quad[0].x, quad[0].y};
  for (int i = 1; i < 4; ++i) {
    c.x0 = fmin(c.x0, quad[i].x);
    c.y0 = fmin(c.y0, quad[i].y);
    c.x1 = fmax(c.x1, quad[i].x);
    c.y1 = fmax(c.y1, quad[i].y);
  }
  c.x0 -= kArrowReach;
  c.y0 -= kArrowReach;
  c.x1 += kArrowReach;
  c.y1 += kArrowReach;
  return c;
}

float add_arrows(float phase, const Point2D_t& a, const Point2D_t& b, float spacing, const ArrowClip* clip,
                 std::vector<float>* out) {
  const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
  const double len = sqrt(dx * dx + dy * dy);
  if (!(len > 0) || !(spacing > 0)) return phase;
  const double ux = dx / len, uy = dy / len;  // along
  const double nx = -uy, ny = ux;             // across
  const double e = spacing, p0 = phase;
  // The part of the segment inside the clip box (distances lo..hi along
  // it): a segment reaching far beyond the view makes arrows only where
  // they can be seen.
  double lo = 0, hi = len;
  if (clip) {
    const double d[2] = {ux, uy}, o[2] = {a.x, a.y};
    const double mn[2] = {clip->x0, clip->y0}, mx[2] = {clip->x1, clip->y1};
    for (int k = 0; k < 2 && lo <= hi; ++k) {
      if (d[k] == 0) {
        if (o[k] < mn[k] || o[k] > mx[k]) hi = -1;
        continue;
      }
      double t0 = (mn[k] - o[k]) / d[k], t1 = (mx[k] - o[k]) / d[k];
      if (t0 > t1) std::swap(t0, t1);
      lo = fmax(lo, t0);
      hi = fmin(hi, t1);
    }
  }
  if (lo <= hi) {
    // The first arrow of the sequence p0, p0 + e, ... at or past lo.
    double at = p0;
    if (at < lo) at += ceil((lo - at) / e) * e;
    for (; at < len && at <= hi; at += e) {
      if (at <= 0) continue;  // only positive distances
      const double px = a.x + ux * at, py = a.y + uy * at;
      const float tri[9] = {(float)(px + 4 * nx), (float)(py + 4 * ny), 0, (float)(px - 4 * nx), (float)(py - 4 * ny),
                            0, (float)(px + 8 * ux), (float)(py + 8 * uy), 0};
      out->insert(out->end(), tri, tri + 9);
    }
  }
  // The next segment goes on where this one stopped: the first distance
  // of the sequence at or past the end, from the end. It stays within one
  // spacing, so a long route never walks an ever longer negative run.
  if (p0 >= len) return (float)(p0 - len);
  return (float)(p0 + ceil((len - p0) / e) * e - len);
}

void walk_piece(const SdbCusDispPiece_t& piece, const std::vector<Point2D_t>& view_pos, const Point2D_t* start,
                const dvec2 quad[5], float spacing, std::vector<Point2D_t>* points, std::vector<Run>* runs,
                std::vector<float>* arrows, std::vector<HighInOut_t>* markers) {
  const int n = piece.count;
  if (n < 1 || (!start && n < 2)) return;
  // The walk: from the start position to point 0 on the link before the
  // piece, or from point 0 on its own link.
  Point2D_t prev = start ? *start : view_pos[0];
  LinkKey cur = link_key(start ? piece.links[-1] : piece.links[0]);
  int first = start ? 0 : 1;
  const ArrowClip clip = arrow_clip(quad);
  bool open = false;
  float phase = kArrowPhase;
  auto close = [&]() {
    if (open && runs->back().count < 2) {
      points->resize(points->size() - runs->back().count);
      runs->pop_back();
    }
    open = false;
  };
  auto mark = [&](int i) {
    const uint8_t f = piece.links[i].b[0];
    if (f & 0x04) markers->push_back({piece.points[i], 1});
    if (f & 0x08) markers->push_back({piece.points[i], 0});
  };
  if (!start) mark(0);
  for (int i = first; i < n; ++i) {
    const Point2D_t p = view_pos[i];
    const LinkKey next = link_key(piece.links[i]);
    mark(i);
    if (p.x == prev.x && p.y == prev.y) {
      // Nothing to draw; a link change here still ends the run.
      if (next != cur) close();
      cur = next;
      continue;
    }
    const dvec2 a(prev.x, prev.y), b(p.x, p.y);
    if (utils_is_line_cross_quad(a, b, quad)) {
      if (!open) {
        runs->push_back({(int)points->size(), 1, traffic_state(cur)});
        points->push_back(prev);
        open = true;
        phase = kArrowPhase;
      }
      points->push_back(p);
      runs->back().count += 1;
      phase = add_arrows(phase, prev, p, spacing, &clip, arrows);
      if (next != cur) close();
    } else {
      close();
    }
    cur = next;
    prev = p;
  }
  close();
}

void draw_markers(glDrawParam_t* param, const std::vector<HighInOut_t>& markers, int entry_icon, int exit_icon) {
  if (markers.empty()) return;
  wd_glconfig_enable_icon_text(false);
  wd_gldraw_bind_slot(WD_TEX_ICONS);
  for (const HighInOut_t& m : markers) {
    BdbResId_t id = utils_res_id(3, (uint32_t)(m.entry ? entry_icon : exit_icon));
    GeoLocation_t pos = m.pos;
    wd_gldraw_icon(param, &id, &pos);
  }
  wd_glconfig_disable_icon_text();
}

}  // namespace route_detail

int _course_draw_cb(const void*, const PolylineTriangle_t* prim) {
  if (!prim || !prim->data || prim->count <= 0) return 0;
  glVertexPointer(2, GL_FLOAT, 0, prim->data);
  glDrawArrays((GLenum)prim->mode, 0, prim->count);
  return 0;
}

int wd_gldraw_course(glDrawParam_t* param, std::list<CMapIterObj_t>*, wd_pick_up_info*, int traffic) {
  if (!param) return 0;
  wd_cus_info courses[WD_CUS_MAX];
  unsigned count = 0;
  if (wd_get_course(courses, &count) != 0 || count == 0) return 0;
  if (count > WD_CUS_MAX) count = WD_CUS_MAX;

  MapUtils mu;
  int step = mu.zoomToScale(param->zoom);
  if (step > 13) step = 13;
  SDB_LEVEL_en level = 0;
  BDB_SCALE_en lo = 0, hi = 0;
  if (sdb_get_scale_level(step, &level) != 0 || sdb_get_level_scale(level, &lo, &hi) != 0) return 0;
  if (lo < 0 || lo >= BDB_SCALE_COUNT || level < 0 || level >= WD_CUS_LEVELS) return 0;
  const float zl = (float)g_scaletable[lo];
  const double ref_x = map_world_x(zl, param->center_lon);
  const double ref_y = map_world_y(zl, param->center_lat);
  const double s = pow(2.0, (double)param->zoom - zl);
  const float spacing = (float)route_detail::arrow_spacing(step);
  const WorldPx world(zl);
  auto to_view = [&](const GeoLocation_t& g) {
    const double wx = floor(world.x(map_units_to_degrees(g.lon)) * 256.0);
    const double wy = floor(world.y(map_units_to_degrees(g.lat)) * 256.0);
    return Point2D_t{(float)((wx - ref_x) * s), (float)((wy - ref_y) * s)};
  };

  static thread_local RouteWalk walk;  // each painting thread has its own
  walk.arrows.clear();
  walk.markers.clear();
  std::vector<Point2D_t> view_pos;

  enable_glstates();
  glDisableClientState(GL_COLOR_ARRAY);
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t id = courses[i].id;
    const uint32_t pattern = courses[i].pattern < (uint32_t)kPatterns ? courses[i].pattern : 0;
    SdbCusCursor_t cursor;
    if (SDB_CUS_GetCursor(&id, &cursor) != 0) continue;
    if (i < (unsigned)WD_DRAW_CURSOR_COUNT && param->cursors[i].course_id == cursor.course_id)
      cursor = param->cursors[i];
    SdbCusDispIter_t iter;
    if (wd_cache_cus_refer(&id, (unsigned char)level, &param->view_rect, 12, &iter) != 0) continue;
    sdb_cus_disp_set_cursor(&iter, param->erase_route ? &cursor : nullptr);

    walk.points.clear();
    walk.runs.clear();
    SdbCusDispPiece_t piece;
    memset(&piece, 0, sizeof piece);
    for (int r = sdb_cus_disp_first(&iter, &piece); r == 0; r = sdb_cus_disp_next(&iter, &piece)) {
      if (!piece.points || !piece.links || piece.count == 0) continue;
      view_pos.resize(piece.count);
      for (int k = 0; k < piece.count; ++k) view_pos[k] = to_view(piece.points[k]);
      const bool has_start = piece.start.lon != 0 || piece.start.lat != 0;
      Point2D_t start_pos = has_start ? to_view(piece.start) : Point2D_t{0, 0};
      route_detail::walk_piece(piece, view_pos, has_start ? &start_pos : nullptr, param->ground_quad, spacing,
                               &walk.points, &walk.runs, &walk.arrows, &walk.markers);
    }

    if (g_polyline_maker) {
      const PolylineOpt_t opt = {0, 1};
      const PolylineMakerCb_t sink = {&walk.batch, band_sink};
      for (int layer = 0; layer < kLayers; ++layer) {
        for (const route_detail::Run& run : walk.runs) {
          const RouteColour c = route_colour(route_detail::traffic_group(run.state, traffic != 0), pattern);
          walk.batch.set_colour(c.rgb[layer]);
          g_polyline_maker->makePolyline(PL_PATTERN_UGLY, &walk.points[run.first], run.count,
                                         kWidths[layer] + kWidthExtra, &opt, &sink);
        }
        walk.batch.flush();
      }
    }
    wd_cache_cus_release(&id);
  }
  disable_glstates();

  if (!walk.arrows.empty()) {
    glColor4f(1, 1, 1, 1);
    glVertexPointer(3, GL_FLOAT, 0, walk.arrows.data());
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(walk.arrows.size() / 3));
  }
  route_detail::draw_markers(param, walk.markers, kIconEntry, kIconExit);
  return 0;
}
