// Map geometry layers: the ground, background faces and lines, subway
// lines, roads (edge pass, then fill pass) and the traffic overlay. All
// geometry comes pre-triangulated from the mesh iterators; these layers
// choose what to draw, colour it from the themes, place it with the matrix
// stack and skip what lies outside the view.
//
// Placement is computed in double and only the small offset between a
// geometry's origin and the view centre goes to GL, so high zooms keep
// their precision.
//
// Two ways feed GL (render/gldraw_vbuf.h): record by record, one draw per
// primitive, as written here; or batched (gldraw_map_batch.cpp), where the
// worker has joined each block's records by class, step and stroke, and a
// run of consecutive visible records is one draw. Both draw the same
// triangles in the same order with the same colours, so frames are equal.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "data/cmap_iter.h"
#include "data/data_provider.h"
#include "ground/map_scale.h"
#include "platform/bs/bs.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_dormant.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_map_impl.h"
#include "render/gldraw_triangles.h"
#include "render/gldraw_vbuf.h"
#include "themes/wd_theme.h"

using world_map::wd_theme;

namespace wd_map {

// Leaves one matrix pushed, on the early return too; the caller must match it with glPopMatrix.
// The geometry's points are offsets from (ox, oy) in world pixels at its own zoom.
void push_placement(const glDrawParam_t* p, float zoom, double ox, double oy) {
  glPushMatrix();
  double s = pow2((double)p->zoom - zoom);
  // At equal zooms no scale is needed, and the view centre already held in the parameters serves
  // directly.
  if (s == 1.0 && zoom == p->zoom) {
    glTranslatef((GLfloat)(ox - p->tile_center_x), (GLfloat)(oy - p->tile_center_y), 0);
    return;
  }
  // GL applies the last call to the points first, so the shift happens in the geometry's own
  // pixels and the centre has to be worked out at that zoom. With s = 2, an origin at 1000 and a
  // centre at 950 there, the origin lands at 2 x 50 = 100 view pixels.
  glScalef((GLfloat)s, (GLfloat)s, 1);
  glTranslatef((GLfloat)(ox - world_x(zoom, p->center_lon)), (GLfloat)(oy - world_y(zoom, p->center_lat)), 0);
}

void push_block_transform(const glDrawParam_t* p, CMapIter* it) {
  Location_t origin;
  it->get_origin_tile(&origin);
  glPushMatrix();
  double s = pow2((double)p->zoom - it->get_zoom());
  // Here the shift is applied after the scale, in view pixels, so the origin is scaled by s before
  // the centre is taken off: 1000 x 2 - 1900 = 100. The result matches push_placement apart from
  // rounding. The caller pops the matrix.
  glTranslatef((GLfloat)(origin.x * s - p->tile_center_x), (GLfloat)(origin.y * s - p->tile_center_y), 0);
  glScalef((GLfloat)s, (GLfloat)s, 1);
}

// The ground quad is relative to the view centre. Its upright bounding box is moved by the centre
// into world pixels at the view zoom, so for a turned view it covers more than the quad itself.
Rect_t view_box(const glDrawParam_t* p) {
  int32_t x0 = (int32_t)p->ground_quad[0].x, x1 = x0;
  int32_t y0 = (int32_t)p->ground_quad[0].y, y1 = y0;
  for (int i = 1; i < 4; ++i) {
    int32_t x = (int32_t)p->ground_quad[i].x, y = (int32_t)p->ground_quad[i].y;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  Rect_t r;
  r.x0 = (int32_t)trunc(x0 + p->tile_center_x);
  r.y0 = (int32_t)trunc(y0 + p->tile_center_y);
  r.x1 = (int32_t)trunc(x1 + p->tile_center_x);
  r.y1 = (int32_t)trunc(y1 + p->tile_center_y);
  return r;
}

Rect_t box_at_zoom(const glDrawParam_t* p, const Rect_t& b, float zoom) {
  if (zoom == p->zoom) return b;
  // Goes through longitude and latitude rather than a plain factor, using the same projection
  // helpers in both directions; the results are truncated to whole pixels.
  auto cx = [&](int32_t x) { return (int32_t)world_x(zoom, map_lon_of_world_x(p->zoom, x)); };
  auto cy = [&](int32_t y) { return (int32_t)world_y(zoom, map_lat_of_world_y(p->zoom, y)); };
  Rect_t r = {cx(b.x0), cy(b.y0), cx(b.x1), cy(b.y1)};
  return r;
}

// Cohen-Sutherland style trivial reject of a face's shape points.
bool face_visible(const SdbMdlPos_t* pts, uint32_t n, const Rect_t& r) {
  if (n == 0) return false;
  // Starts with all four side bits set so that the AND below keeps only the sides that every point
  // lies beyond.
  uint32_t all = 15;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t code = 0;
    if (pts[i].x > r.x1) code |= 1;
    if (pts[i].x < r.x0) code |= 4;
    if (pts[i].y > r.y1) code |= 2;
    if (pts[i].y < r.y0) code |= 8;
    // One point inside or on the edge of the box settles it.
    if (code == 0) return true;
    all &= code;
  }
  // Points all left of the box leave bit 4 set and the face is skipped. One point left (4) and one
  // right (1) give 4 & 1 = 0, so the face is drawn: it may cross the box, and a needless draw
  // costs less than a missing face.
  return all == 0;
}

bool road_visible(const SdbRDRec_t& rec, const SdbRoadData_t* rd, const Rect_t& local) {
  const uint32_t n = rec.shape_count;
  // The range is checked against the point count before the pointer is formed, and a road needs
  // two points to have a segment.
  if (!rd->mdl || n < 2 || !points_fit(rec.shape_first, n, rd->point_count)) return false;
  SdbMdlPos_t* pts = rd->mdl + rec.shape_first;
  Rect_t r = local;
  for (uint32_t j = 0; j + 1 < n; ++j)
    if (!_wd_line_is_on_one_side(&pts[j], &pts[j + 1], &r)) return true;
  return false;
}

// Collects the blocks that meet the view once, so the class loops of the road passes need not test
// them again. The result keeps each pair by address, so the pairs must outlive it.
void road_blocks(const glDrawParam_t* param, std::list<CMapIterObj_t>* list, std::vector<RoadBlock>* out) {
  out->clear();
  const Rect_t box = view_box(param);
  const int view = view_step(param);
  for_each_block(list, [&](CMapPair_t& p) {
    const SdbRoadData_t* rd = p.db_iter.road;
    CMapIter* it = p.iter;
    if (!rd || !rd->recs) return;
    // The view's step is limited to what this block offers, so the zoom used below may differ from
    // block to block.
    int s = clamp_step(view, it);
    Rect_t tile;
    it->get_tile_rect(s, &tile);
    float zs = it->get_zoom(s);
    Rect_t b = box_at_zoom(param, box, zs);
    // Touching edges count as overlap. The box was converted to the step's zoom first because the
    // tile rectangle is given there.
    if (!(b.x0 <= tile.x1 && b.x1 >= tile.x0 && b.y0 <= tile.y1 && b.y1 >= tile.y0)) return;
    // Turns pixels at the step's zoom into the block's own units, in which the road points are
    // stored. If the block lies two zooms above the step, f is 4 and a view edge 50 pixels into
    // the tile becomes 200 in the local box.
    double f = pow2((double)it->get_zoom() - zs);
    RoadBlock rb;
    rb.pair = &p;
    rb.step = s;
    rb.local = {(int32_t)((b.x0 - tile.x0) * f), (int32_t)((b.y0 - tile.y0) * f), (int32_t)((b.x1 - tile.x0) * f),
                (int32_t)((b.y1 - tile.y0) * f)};
    out->push_back(rb);
  });
}

// ---------------------------------------------------------------------------
// Record by record.

void records_faces(glDrawParam_t*, CMapPair_t& pair, int k, uint32_t step_bit, const Rect_t& rect) {
  const SdbBgData_t* bg = pair.db_iter.bg;
  CMapIter* it = pair.iter;
  uint32_t first, end;
  if (!class_range(bg->cls[k], bg->rec_count, &first, &end)) return;
  for (uint32_t i = first; i < end; ++i) {
    const SdbBgRec_t& rec = bg->recs[i];
    // Each record carries a bit for every step it appears at; step_bit is the one for the current
    // step.
    if (!(rec.scale_mask & step_bit)) continue;
    const wdFaceTriangleMng_t* face = it->face_triangles(i);
    if (!face || !face->strips) continue;
    // Keeps the reads of face_visible inside the block's point array when a record's range does
    // not fit it.
    if (!points_fit((uint32_t)rec.first, (uint32_t)rec.count, bg->point_count)) continue;
    if (!face_visible(bg->mdl + rec.first, (uint32_t)rec.count, rect)) continue;
    for (int32_t s = 0; s < face->count; ++s) {
      const PolylineTriangle_t& prim = face->strips[s];
      if (!prim.data || prim.count <= 0) continue;
      glVertexPointer(2, GL_FLOAT, 0, prim.data);
      glDrawArrays((GLenum)prim.mode, 0, prim.count);
    }
  }
}

// verts is only a work buffer, passed in so that its memory is reused from record to record.
void records_lines(CMapPair_t& pair, int k, uint32_t step_bit, std::vector<GLfloat>* verts) {
  const SdbBgData_t* bg = pair.db_iter.bg;
  uint32_t first, end;
  if (!class_range(bg->cls[k], bg->rec_count, &first, &end)) return;
  for (uint32_t i = first; i < end; ++i) {
    const SdbBgRec_t& rec = bg->recs[i];
    if (!(rec.scale_mask & step_bit)) continue;
    // The theme depends on the record's sub kind, so the colour is looked up and set per record,
    // unlike for faces. The width only decides whether the line is drawn; it is not passed to GL
    // here.
    world_map::wd_theme_style_t th = wd_theme::get_line_theme(k, (int)rec.sub_kind, 0);
    if (th.width <= 0) continue;
    if (!points_fit((uint32_t)rec.first, (uint32_t)rec.count, bg->point_count)) continue;
    const SdbMdlPos_t* pts = bg->mdl + rec.first;
    verts->clear();
    for (uint32_t j = 0; j < rec.count; ++j) {
      // Drops a point equal to its predecessor, so no zero-length segment enters the strip.
      if (j > 0 && pts[j].x == pts[j - 1].x && pts[j].y == pts[j - 1].y) continue;
      verts->push_back(pts[j].x);
      verts->push_back(pts[j].y);
    }
    // Four floats are two points, the least a line strip needs.
    if (verts->size() < 4) continue;
    set_colour(th.color);
    glVertexPointer(2, GL_FLOAT, 0, verts->data());
    glDrawArrays(GL_LINE_STRIP, 0, (GLsizei)(verts->size() / 2));
  }
}

// Layer 0 must run before layer 1 in the same frame: it tests each road against the view and
// stores the answer in the triangle info, and layer 1 only reads it. Both layers therefore draw
// the same set of roads.
void records_road(glDrawParam_t* param, const RoadBlock& b, int k, int layer) {
  const SdbRoadData_t* rd = b.pair->db_iter.road;
  CMapIter* it = b.pair->iter;
  const int s = b.step;
  uint32_t first, end;
  if (!class_range(rd->cls[k], rd->road_count, &first, &end)) return;
  // The colour is the same for a whole class and step, so it is set once, and only when a road is
  // really drawn.
  bool coloured = false;
  for (uint32_t i = first; i < end; ++i) {
    const wdLineTriangleInfo_t* const* tri = it->road_triangles(i);
    if (!tri || !tri[s]) continue;
    const wdLineTriangleInfo_t* info = tri[s];
    if (layer == 0) set_drawn(info, road_visible(rd->recs[i], rd, b.local) ? 1 : 0);
    if (!info->drawn) continue;
    if (!coloured) {
      set_colour(wd_theme::get_road_theme(k, s, layer).color);
      coloured = true;
    }
    wd_gldraw_road_triangle(param, layer, info);
  }
}

void records_subway(glDrawParam_t* param, CMapPair_t& p, int view, int stroke) {
  const SdbBgData_t* bg = p.db_iter.bg;
  int step = clamp_step(view, p.iter);
  uint32_t first, end;
  if (!class_range(bg->cls[SDB_BG_SUBWAY], bg->rec_count, &first, &end)) return;
  for (uint32_t i = first; i < end; ++i) {
    const wdLineTriangleInfo_t* const* lines = p.iter->subway_triangles(i);
    // The step is checked against the size of the per-record table before it is used as an index.
    if (!lines || step < 0 || step >= WD_SUBWAY_TRI_ENTRIES || !lines[step]) continue;
    // Without a rectangle the callee works out the visible box itself. Stroke 0 has to come first,
    // as it records which lines stroke 1 may draw.
    wd_gldraw_line_triangle(param, stroke, lines[step], nullptr);
  }
}

// Indexed by the result of traffic_state. Row 0 is only a filler, since records_traffic skips
// state 0.
const uint8_t kTrafficColours[4][3] = {{0, 0, 0}, {140, 215, 115}, {255, 255, 3}, {230, 138, 107}};

// Returns 0 when the road has no traffic record or no state under either key, otherwise the low
// two bits of the state.
int traffic_state(CMapPair_t& p, uint32_t i) {
  SdbTmcInid_t rec;
  int32_t aux = 0;
  memset(&rec, 0, sizeof rec);
  if (sdb_map_road_get_tmc_inid(&p.db_iter, (uint16_t)i, &rec, &aux) != 0) return 0;
  uint32_t key = sdb_tmc_inid(&rec);
  uint16_t state = 0;
  if (sdb_tmc_road_get_by_inid(&key, &state) != 0) {
    // A second try with bit 20 set, made only when the plain key is not found.
    key |= 1u << 20;
    state = 0;
    if (sdb_tmc_road_get_by_inid(&key, &state) != 0) return 0;
  }
  // Only two bits select the colour: a state of 6 gives 2. The caller still skips a 0 if the
  // assertion lets it through.
  int c = state & 3;
  bs_assert(c != 0);
  return c;
}

void records_traffic(glDrawParam_t* param, CMapPair_t& p, int view) {
  SdbRoadData_t* rd = p.db_iter.road;
  int s = clamp_step(view, p.iter);
  for (int k = 0; k < SDB_ROAD_CLASS_COUNT; ++k) {
    uint32_t first, end;
    if (!class_range(rd->cls[k], rd->road_count, &first, &end)) continue;
    // traffic_state narrows the index to 16 bits, so 65536 would read the record of road 0; the
    // loop stops before that.
    for (uint32_t i = first; i < end && i <= 0xFFFF; ++i) {
      if (!(rd->recs[i].flags & SDB_RD_FLAG_TMC)) continue;
      int c = traffic_state(p, i);
      if (c == 0) continue;
      const wdLineTriangleInfo_t* const* tri = p.iter->road_triangles(i);
      // The traffic geometry shares the road's table and starts at WD_TRAFFIC_TRI_FIRST, with one
      // entry per step after it.
      if (!tri || !tri[WD_TRAFFIC_TRI_FIRST + s]) continue;
      glColor4f(kTrafficColours[c][0] / 255.0f, kTrafficColours[c][1] / 255.0f, kTrafficColours[c][2] / 255.0f, 1.0f);
      // Only stroke 0 is drawn, and with no rectangle given its primitives are tested against the
      // view one by one.
      wd_gldraw_line_triangle(param, 0, tri[WD_TRAFFIC_TRI_FIRST + s], nullptr);
    }
  }
}

}  // namespace wd_map

using namespace wd_map;

namespace {

// Without a rectangle everything is drawn and the drawn mark is left alone. With one, each
// primitive is tested by itself, and the first visible one marks the whole line as drawn.
void draw_prims(const wdTriangles_t& stroke, Rect_t* rect, const wdLineTriangleInfo_t* info) {
  for (int32_t i = 0; i < stroke.count; ++i) {
    PolylineTriangle_t* prim = &stroke.array[i];
    if (!prim->data || prim->count <= 0) continue;
    if (rect) {
      if (!_wd_check_triangle_display(prim, rect)) continue;
      set_drawn(info, 1);
    }
    glVertexPointer(2, GL_FLOAT, 0, prim->data);
    glDrawArrays((GLenum)prim->mode, 0, prim->count);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Pre-triangulated lines.

int wd_gldraw_road_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info) {
  if (!param || !info || stroke < 0 || stroke > 1) return 0;
  push_placement(param, info->zoom, info->origin_x, info->origin_y);
  // No rectangle is passed because records_road has already decided on visibility for the whole
  // road.
  draw_prims(info->stroke[stroke], nullptr, info);
  glPopMatrix();
  return 0;
}

int wd_gldraw_line_triangle(glDrawParam_t* param, int stroke, const wdLineTriangleInfo_t* info, Rect_t* rect) {
  if (!param || !info || stroke < 0 || stroke > 1) return 0;
  // Stroke 0 clears the mark and draw_prims sets it again when something is visible. Calling
  // stroke 1 without stroke 0 before it would act on an outdated mark.
  if (stroke == 0) set_drawn(info, 0);
  if (stroke == 1 && info->drawn == 0) return 0;
  Rect_t own;
  if (!rect) {
    Location_t origin = {info->origin_x, info->origin_y};
    // Brings the view box into the line's own units around its origin, where the primitives lie: a
    // line stored one zoom above the view gets a factor of 2.
    _wd_rect_transform(own, param, (float)pow2((double)info->zoom - param->zoom), origin);
    rect = &own;
  }
  // Pushed only after the early returns, so the matrix stack stays balanced.
  push_placement(param, info->zoom, info->origin_x, info->origin_y);
  draw_prims(info->stroke[stroke], rect, info);
  glPopMatrix();
  return 0;
}

// ---------------------------------------------------------------------------
// Ground.

// Margins of the zoomed-out ground around the map range, pixels.
constexpr GLfloat kGroundMarginNorth = 300, kGroundMarginSouth = 10, kGroundMarginEast = 10;

int wd_gldraw_ground(glDrawParam_t* param, glm::tvec3<float> colour) {
  if (!param) return 0;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  wd_gldraw_config_3d_camera(param);
  GLfloat v[12];
  MapUtils mu;
  GeoRect_t range = {0, 0, 0, 0};
  // Close in, or when the map range cannot be read, the ground is a fixed square reaching 1000
  // units to each side of the view centre. Only further out are the real limits of the map drawn.
  if (param->zoom > mu.scaleToZoom(10) || sdb_get_map_range(&range) != 0) {
    const GLfloat q[12] = {-1000, -1000, 0, -1000, 1000, 0, 1000, -1000, 0, 1000, 1000, 0};
    memcpy(v, q, sizeof v);
  } else {
    // Edges are taken relative to the centre in double before they are narrowed to float, which
    // keeps the large world coordinates from losing pixels.
    double cx = world_x(param->zoom, param->center_lon), cy = world_y(param->zoom, param->center_lat);
    GLfloat west = (GLfloat)(world_x(param->zoom, map_units_to_degrees(range.min_lon)) - cx);
    GLfloat east = (GLfloat)(world_x(param->zoom, map_units_to_degrees(range.max_lon)) - cx);
    GLfloat south = (GLfloat)(world_y(param->zoom, map_units_to_degrees(range.min_lat)) - cy);
    GLfloat north = (GLfloat)(world_y(param->zoom, map_units_to_degrees(range.max_lat)) - cy);
    // The map range with its margins around it: 300 pixels beyond the north
    // edge, 10 beyond the south and east edges (world pixels grow
    // southward). Taken inward, as margins they would show the clear colour
    // over the map's own land and turn a range smaller than them inside out.
    south += kGroundMarginSouth;
    north -= kGroundMarginNorth;
    east += kGroundMarginEast;
    const GLfloat q[12] = {west, south, 0, west, north, 0, east, south, 0, east, north, 0};
    memcpy(v, q, sizeof v);
  }
  enable_glstates();
  // With the colour array off, the single glColor4f below applies to all four vertices.
  glDisableClientState(GL_COLOR_ARRAY);
  // The ground is opaque: blending would give the same pixels, slower.
  if (wd_vbuf::batched()) {
    glDisable(GL_BLEND);
    wd_vbuf::frame_tick();
  }
  glColor4f(colour.x, colour.y, colour.z, 1.0f);
  glVertexPointer(3, GL_FLOAT, 0, v);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  disable_glstates();
  glPopMatrix();
  return 0;
}

// ---------------------------------------------------------------------------
// Background faces and lines.

int wd_gldraw_face_line(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  if (!param || !list) return 0;
  const int step = map_mesh_request_step(view_step(param));
  SDB_LEVEL_en level = 0;
  BDB_SCALE_en lo = 0, hi = 0;
  // If the level or its range of steps cannot be found, nothing is drawn; the depth test is not
  // yet enabled at this point, so there is no state to undo.
  if (sdb_get_scale_level(step, &level) != 0 || sdb_get_level_scale(level, &lo, &hi) != 0) return 0;
  // Record masks count steps from the lowest of their level: step 13 in a level starting at 10
  // uses bit 3, a mask of 8.
  const uint32_t step_bit = 1u << (step - lo);
  const world_map::wd_map_fill_policy_t* policy = world_map::wd_get_map_fill_policy(step);
  if (!policy) return 0;
  glEnable(GL_DEPTH_TEST);
  enable_glstates();
  glDisableClientState(GL_COLOR_ARRAY);
  if (wd_vbuf::batched()) {
    batched_face_line(param, list, step, step_bit, policy);
  } else {
    // Faces of all blocks are issued before the first line, hence two walks over the list.
    for_each_block(list, [&](CMapPair_t& p) {
      const SdbBgData_t* bg = p.db_iter.bg;
      CMapIter* it = p.iter;
      if (!bg || !bg->recs || !bg->mdl) return;
      Location_t origin;
      it->get_origin_tile(&origin);
      Rect_t rect;
      // The same origin and zoom are used for this box and for the placement below, so the
      // visibility test and the drawing agree.
      _wd_rect_transform(rect, param, (float)pow2((double)it->get_zoom() - param->zoom), origin);
      push_placement(param, it->get_zoom(), origin.x, origin.y);
      for (int k = 3; k >= 0; --k) {  // kind 4 is never drawn
        // Bit k of the mask admits kind k: a mask of 5 draws kind 2, then kind 0.
        if (!(policy->face_mask & (1u << k))) continue;
        set_colour(wd_theme::get_face_theme(k));
        records_faces(param, p, k, step_bit, rect);
      }
      glPopMatrix();
    });
    // Declared outside the walk so that its memory serves every block.
    std::vector<GLfloat> verts;
    for_each_block(list, [&](CMapPair_t& p) {
      const SdbBgData_t* bg = p.db_iter.bg;
      CMapIter* it = p.iter;
      if (!bg || !bg->recs || !bg->mdl) return;
      push_block_transform(param, it);
      // Classes run from 16 down to 8, so lower numbers are issued later.
      for (int k = 16; k >= 8; --k) {
        if (!line_class_drawn(policy->line_mask, k, step)) continue;
        records_lines(p, k, step_bit, &verts);
      }
      glPopMatrix();
    });
  }
  disable_glstates();
  glDisable(GL_DEPTH_TEST);
  return 0;
}

// ---------------------------------------------------------------------------
// Subway.

int wd_gldraw_subway(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  if (!param || !list) return 0;
  enable_glstates();
  glDisableClientState(GL_COLOR_ARRAY);
  if (wd_vbuf::batched()) {
    batched_subway(param, list);
  } else {
    int view = view_step(param);
    // A view step of 15 is drawn with the geometry of step 14.
    if (view == 15) view = 14;
    // The stroke loop is outermost: stroke 0 of all blocks is finished before stroke 1 begins, so
    // a neighbouring block's stroke 0 is never issued over a finished stroke 1.
    for (int stroke = 0; stroke < 2; ++stroke) {
      set_colour(wd_theme::get_line_theme(SDB_BG_SUBWAY, 1, stroke).color);
      for_each_block(list, [&](CMapPair_t& p) {
        const SdbBgData_t* bg = p.db_iter.bg;
        if (!bg || !bg->recs) return;
        records_subway(param, p, view, stroke);
      });
    }
  }
  disable_glstates();
  return 0;
}

// ---------------------------------------------------------------------------
// Roads.

int _draw_road_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list, int layer) {
  if (!param || !list || layer < 0 || layer > 1) return 0;
  std::vector<RoadBlock> blocks;
  // Rebuilt for each layer from the same parameters, so both passes walk the same blocks.
  road_blocks(param, list, &blocks);
  for (int k = SDB_ROAD_CLASS_COUNT - 1; k >= 0; --k)  // class 0 last, on top
    for (const RoadBlock& b : blocks) records_road(param, b, k, layer);
  return 0;
}

int wd_gldraw_road(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  enable_glstates();
  glDisableClientState(GL_COLOR_ARRAY);
  if (wd_vbuf::batched() && param && list) {
    batched_road(param, list);
  } else {
    // The order is required: the edge pass stores which roads are visible and the fill pass relies
    // on it. Null arguments end up here too and draw nothing.
    _draw_road_triangle(param, list, 0);
    _draw_road_triangle(param, list, 1);
  }
  disable_glstates();
  return 0;
}

// ---------------------------------------------------------------------------
// Traffic.

int wd_gldraw_tmc_triangle(glDrawParam_t* param, std::list<CMapIterObj_t>* list) {
  if (!param || !list || list->empty()) return 0;
  enable_glstates();
  glDisableClientState(GL_COLOR_ARRAY);
  if (wd_vbuf::batched()) {
    batched_traffic(param, list);
  } else {
    const int view = view_step(param);
    for_each_block(list, [&](CMapPair_t& p) {
      SdbRoadData_t* rd = p.db_iter.road;
      // records_traffic reads the records without a check of its own, so blocks without them are
      // left out here.
      if (!rd || !rd->recs) return;
      records_traffic(param, p, view);
    });
  }
  disable_glstates();
  return 0;
}

// ---------------------------------------------------------------------------
// Empty hooks.

int wd_gldraw_course_in_out(glDrawParam_t*) { return 0; }
int wd_gldraw_building(glDrawParam_t*) { return 0; }
int wd_gldraw_3dbuilding(glDrawParam_t*) { return 0; }
int wd_gldraw_roadno(glDrawParam_t*) { return 0; }

// Draws one primitive under whatever matrix and colour are current; the first argument is ignored,
// and an empty primitive is skipped with the same result of 0.
int _road_draw_cb(const void*, const PolylineTriangle_t* prim) {
  if (!prim || !prim->data || prim->count <= 0) return 0;
  glVertexPointer(2, GL_FLOAT, 0, prim->data);
  glDrawArrays((GLenum)prim->mode, 0, prim->count);
  return 0;
}
