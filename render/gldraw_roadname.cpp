// Road names and road numbers, placed inside the two label passes of the
// background texts (gldraw_text.cpp), from the placement entries the map
// database keeps per road.
//
// A name is written glyph by glyph along its entry's stretch of the road's
// name shape (a single-path transform), in the order that reads left to
// right (or top to bottom) on screen whatever the view's rotation; a name
// is committed to the grid only when none of its glyphs is taken, so a
// partly blocked name marks nothing. A number is an upright shield with
// its digits. An entry's display state (3 shown, 2 rejected, 0 not yet
// placed) lives in the entry; shown entries claim the grid first in the
// next frame, rejected ones are tried again after them.
//
// Directions are bearings on screen: 64 steps per turn, 0 towards the top
// of the map, growing clockwise. CJK names run along roads that lie across
// the screen (octants 1, 2, 5, 6) and stack down roads that run up and down
// it (octants 0, 3, 4, 7). Latin names run along the road in every
// direction, read from the road's left end on screen (upward on a road
// straight up it), their glyphs spaced by their own advances and
// the font's kerning.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include <agg2/agg_trans_single_path.h>

#include "data/cmap_iter.h"
#include "data/data_provider.h"
#include "ground/map_scale.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_label.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas_impl.h"
#include "render/utils_hittest.h"
#include "ground/wd_stance.h"

using wd_label::ScreenBox;

namespace {

enum {
  kCell = UTILS_GLYPH_CELL,
  kHalfCell = UTILS_GLYPH_CELL / 2,
  kNameCodes = 65,
  kStateNone = SDB_DISP_NONE,
  kStateRejected = SDB_DISP_REJECTED,
  kStateShown = SDB_DISP_SHOWN,
  kNoName = 0xFF,
};

struct Pass {
  glDrawParam_t* p;
  int step, min_step;
  bool exist;
  world_map::wd_font_theme font, number_font;
  // Upright shields: about X by minus the tilt, about Z by the rotation
  // (the paint's own angles).
  double tilt_cos, tilt_sin_neg, rot_cos, rot_sin;
};

struct Candidate {
  uint32_t code;
  ScreenBox box;
  Vertices_t quad;
};

bool matches(const Pass& ps, uint32_t state) {
  return ps.exist ? state == kStateShown : (state == kStateNone || state == kStateRejected);
}

// Block model points to view positions (world pixels at the view zoom
// relative to the centre).
struct BlockFrame {
  double ox, oy, k;
  glm::dvec2 at(const SdbMdlPos_t& m) const { return glm::dvec2((m.x + ox) * k, (m.y + oy) * k); }
};

ScreenBox project_box(const Pass& ps, const glm::dvec3* c, int n) {
  glm::dvec2 s[4];
  for (int i = 0; i < n; ++i) s[i] = wd_label::project_model(ps.p, c[i]);
  return wd_label::box_of(s, n);
}

Vertices_t quad_of(const glm::dvec3* c) {
  Vertices_t q;
  for (int i = 0; i < 4; ++i) {
    q.v[3 * i] = (float)c[i].x;
    q.v[3 * i + 1] = (float)c[i].y;
    q.v[3 * i + 2] = (float)c[i].z;
  }
  return q;
}

// A corner relative to a ground position, turned to face the viewer.
glm::dvec3 upright(const Pass& ps, const glm::dvec2& pos, double x, double y) {
  const double y1 = y * ps.tilt_cos, z1 = y * ps.tilt_sin_neg;
  const double cr = ps.rot_cos, sr = -ps.rot_sin;  // the rotation angle itself
  return glm::dvec3(pos.x + x * cr - y1 * sr, pos.y + x * sr + y1 * cr, z1);
}

double dot(const glm::dvec2& a, const glm::dvec2& b) { return a.x * b.x + a.y * b.y; }

// Octant of an entry's direction on the rotated view, 0..7.
int octant(uint32_t dir, int rotation) {
  int deg = (int)(dir * 360 / 64) - rotation;
  deg %= 360;
  if (deg < 0) deg += 360;
  return deg / 45;
}

// Tests a name's glyph quads against the grid and commits them all, or
// none when one is taken (the entry is then marked rejected).
struct NamePlacer {
  NamePlacer(const Pass& p, SdbRoadNamePos_t* entry) : ps(p), e(entry) {}
  const Pass& ps;
  SdbRoadNamePos_t* e;
  Candidate cand[kNameCodes];
  int kept = 0;
  // False when the name is dropped (a glyph's place is taken).
  bool add(uint32_t code, const glm::dvec2* v) {
    glm::dvec3 c[4];
    for (int i = 0; i < 4; ++i) c[i] = glm::dvec3(v[i], 0.0);
    const ScreenBox box = project_box(ps, c, 4);
    const int r = wd_stance_check_rect(box.x0, box.y0, box.x1, box.y1);
    if (r == -1) {
      sdb_namepos_set_state(e, kStateRejected);
      return false;
    }
    if (r == 0 && kept < kNameCodes) cand[kept++] = Candidate{code, box, quad_of(c)};
    return true;
  }
  void commit() {
    if (kept == 0) return;
    for (int i = 0; i < kept; ++i) {
      wd_stance_do(cand[i].box.x0, cand[i].box.y0, cand[i].box.x1, cand[i].box.y1);
      name_map[cand[i].code].push_back(cand[i].quad);
    }
    sdb_namepos_set_state(e, kStateShown);
  }
};

// The corners of a glyph cell whose left edge lies at P0 on a path running
// along u on the ground (the cell 32 pixels along it and across it), in
// strip order for a glyph upright on a path that runs left to right.
void cell_along(const glm::dvec2& P0, const glm::dvec2& u, glm::dvec2* v) {
  const glm::dvec2 nrm(-u.y, u.x);
  const glm::dvec2 L0 = P0 + (double)kHalfCell * nrm, R0 = P0 - (double)kHalfCell * nrm;
  v[0] = R0;
  v[1] = R0 + (double)kCell * u;
  v[2] = L0;
  v[3] = L0 + (double)kCell * u;
}

// The path along a way's points, from its first point or its last, in the
// one path object of the name passes (paint lock): reset keeps its vertex
// blocks, so placing names allocates nothing from frame to frame.
agg::trans_single_path& name_path(const std::vector<glm::dvec2>& pts, bool forward) {
  static agg::trans_single_path* const path_store = new agg::trans_single_path;
  agg::trans_single_path& path = *path_store;
  path.reset();
  for (size_t i = 0; i < pts.size(); ++i) {
    const glm::dvec2& p = pts[forward ? i : pts.size() - 1 - i];
    if (i == 0)
      path.move_to(p.x, p.y);
    else
      path.line_to(p.x, p.y);
  }
  path.finalize_path();
  return path;
}

// A Latin name: along its path whatever the road's direction, run the way
// it reads on screen: from the road's left end (so reading upward on a
// road leaning right, downward on one leaning left, never turned past a
// quarter), upward on a road straight up the screen, each glyph after the one before by its advance and the font's
// kerning, from the start of the path in the reading direction.
void latin_name(const Pass& ps, SdbRoadNamePos_t* e, const uint32_t* codes, int n,
                const std::vector<glm::dvec2>& pts) {
  const int s = ps.font.size;
  int adv[kNameCodes];
  bool have[kNameCodes];
  double width = 0;
  for (int k = 0; k < n; ++k) {
    utils_atlas::GlyphMetrics m;
    have[k] = utils_atlas::glyph_metrics(ps.font.fontset, codes[k], &m);
    adv[k] = have[k] ? m.advance : s;
    if (k + 1 < n) adv[k] += wd_label::kerning(ps.font.fontset, codes[k], codes[k + 1]);
    width += adv[k];
  }
  // Which way the path runs on screen (window y grows upward).
  const glm::dvec2 a = wd_label::project_model(ps.p, glm::dvec3(pts.front(), 0.0));
  const glm::dvec2 b = wd_label::project_model(ps.p, glm::dvec3(pts.back(), 0.0));
  const glm::dvec2 w = b - a;
  // From the left end (never turned past a quarter, so never upside
  // down); on a road straight up the screen, from its bottom.
  const bool forward = fabs(w.x) > 0.02 * sqrt(dot(w, w)) ? w.x > 0 : w.y > 0;
  agg::trans_single_path& path = name_path(pts, forward);
  const double total = path.total_length();
  if (!(width + s / 2 < total)) return;
  NamePlacer placer(ps, e);
  double d = 0;
  for (int k = 0; k < n; ++k) {
    double x0 = d, y0 = 0, x1 = d + kCell, y1 = 0;
    path.transform(&x0, &y0);
    path.transform(&x1, &y1);
    d += adv[k];
    glm::dvec2 P0(x0, y0), u(x1 - x0, y1 - y0);
    const double len = sqrt(dot(u, u));
    if (len <= 0 || !have[k] || codes[k] == ' ') continue;
    u /= len;
    glm::dvec2 v[4];
    cell_along(P0, u, v);
    if (!placer.add(codes[k], v)) return;
  }
  placer.commit();
}

void road_name_entry(const Pass& ps, SdbRoadNamePos_t* e, const char* text, const glm::dvec2* P, uint32_t npts) {
  const uint32_t start = sdb_namepos_start(e), count = sdb_namepos_count(e);
  const uint32_t stop = start + count;
  if (start + 1 >= npts || stop >= npts) return;
  const double f0 = sdb_namepos_f0(e) / 64.0, f1 = sdb_namepos_f1(e) / 64.0;

  // The path: from f0 along the start segment through the shape points to
  // f1 along the segment after the last, dropped at a turn of 90 degrees
  // or more (the glyphs would fold) and when it misses the view.
  static std::vector<glm::dvec2>* way = new std::vector<glm::dvec2>;  // paint lock
  way->clear();
  const glm::dvec2 A = P[start] + (P[start + 1] - P[start]) * f0;
  way->push_back(A);
  way->push_back(P[start + 1]);
  bool visible = utils_is_line_cross_quad(A, P[start + 1], ps.p->wide_quad) != 0;
  glm::dvec2 Z = A, B = P[start + 1];
  for (uint32_t i = start + 2; i <= stop; ++i) {
    if (dot(Z - B, P[i] - B) > -0.5) return;
    visible |= utils_is_line_cross_quad(B, P[i], ps.p->wide_quad) != 0;
    if (P[i] != B) way->push_back(P[i]);
    Z = B;
    B = P[i];
  }
  const bool at_end = stop + 1 >= npts;
  const glm::dvec2 E = at_end ? P[stop] : P[stop] + (P[stop + 1] - P[stop]) * f1;
  // An entry that ends on the road's last point has no segment to turn
  // into: it is not tested for a turn there.
  if (count > 1 && !at_end && dot(P[stop - 1] - P[stop], E - P[stop]) > -0.5) return;
  visible |= utils_is_line_cross_quad(P[stop], E, ps.p->wide_quad) != 0;
  if (E != P[stop]) way->push_back(E);
  if (!visible) return;

  uint32_t codes[kNameCodes];
  const int n = wd_label::split_codes(text, kNameCodes, codes, kNameCodes);
  if (n == 0) return;
  if ((int)name_map.size() + wd_label::new_codes(name_map, codes, n) > UTILS_FONT_ATLAS_CELLS) return;
  if (wd_label::is_latin(codes, n)) {
    latin_name(ps, e, codes, n, *way);
    return;
  }

  agg::trans_single_path& path = name_path(*way, true);
  const int s = ps.font.size;
  if (!(s * n + s / 2 < path.total_length())) return;

  const int o = octant(sdb_namepos_dir(e), ps.p->rotation);
  const bool forward = o >= 1 && o <= 4;
  const bool along = o == 1 || o == 2 || o == 5 || o == 6;

  NamePlacer placer(ps, e);
  double d = 0;
  for (int k = 0; k < n; ++k) {
    const uint32_t code = codes[forward ? k : n - 1 - k];
    utils_atlas::GlyphMetrics m;
    if (!utils_atlas::glyph_metrics(ps.font.fontset, code, &m)) {
      d += s;
      continue;
    }
    double x0 = d, y0 = 0, x1 = d + kCell, y1 = 0;
    path.transform(&x0, &y0);
    path.transform(&x1, &y1);
    glm::dvec2 P0(x0, y0), u(x1 - x0, y1 - y0);
    const double len = sqrt(dot(u, u));
    d += along ? m.advance : s + m.y1 - m.y0;
    if (len <= 0) continue;
    u /= len;
    const glm::dvec2 nrm(-u.y, u.x);
    const glm::dvec2 L0 = P0 + (double)kHalfCell * nrm, R0 = P0 - (double)kHalfCell * nrm;
    const glm::dvec2 L1 = L0 + (double)kCell * u, R1 = R0 + (double)kCell * u;
    glm::dvec2 v[4];
    switch (o) {
      case 1: case 2: v[0] = R0, v[1] = R1, v[2] = L0, v[3] = L1; break;
      case 3: case 4: v[0] = L0, v[1] = R0, v[2] = L1, v[3] = R1; break;
      case 5: case 6: v[0] = L1, v[1] = L0, v[2] = R1, v[3] = R0; break;
      default: v[0] = R1, v[1] = L1, v[2] = R0, v[3] = L0; break;
    }
    if (!placer.add(code, v)) return;
  }
  placer.commit();
}

void road_number_entry(const Pass& ps, SdbRoadNamePos_t* e, const char* text, const glm::dvec2* P, uint32_t npts) {
  const uint32_t start = sdb_namepos_start(e);
  if (start + 1 >= npts) return;
  const glm::dvec2 A = P[start] + (P[start + 1] - P[start]) * (sdb_namepos_f0(e) / 64.0);
  const glm::dvec2 box[2] = {glm::dvec2(ps.p->bbox_min_x, ps.p->bbox_min_y), glm::dvec2(ps.p->bbox_max_x, ps.p->bbox_max_y)};
  if (utils_is_point_in_quad(A, ps.p->ground_quad, box) != 0) return;
  uint32_t codes[kNameCodes];
  const int n = wd_label::split_codes(text, kNameCodes, codes, kNameCodes);
  if (n < 2 || n > 5) {
    sdb_namepos_set_state(e, kStateRejected);
    return;
  }
  uint32_t number = 0;
  if (codes[0] == 'G') number = n == 4 ? 0x66 : 0x67;
  if (codes[0] == 'S') number = n == 4 ? 0x6B : 0x6C;
  const BdbResId_t id = utils_res_id(BDB_RES_MAP_ICON, number);
  BdbResIcon_t h;
  TextureInfo_t t;
  if (utils_icon_res_header(&id, &h) != 0 || utils_poi_icon_get(&id, &t) != 0) return;
  const double x0 = -h.hot_x, y0 = -h.hot_y, x1 = x0 + h.width, y1 = y0 + h.height;
  glm::dvec3 c[4] = {upright(ps, A, x0, y0), upright(ps, A, x1, y0), upright(ps, A, x0, y1), upright(ps, A, x1, y1)};
  const ScreenBox b = project_box(ps, c, 4);
  const int r = wd_stance_check_rect(b.x0, b.y0, b.x1, b.y1);
  if (r == -1) sdb_namepos_set_state(e, kStateRejected);
  // Digits go only with a shield that was placed.
  if (r != 0) return;
  roadno_icon_map[id].push_back(quad_of(c));
  sdb_namepos_set_state(e, kStateShown);
  wd_stance_do(b.x0, b.y0, b.x1, b.y1);

  int width = 0, height = 0;
  const int s = ps.number_font.size;
  if (utils_get_text_rect(ps.number_font.fontset, codes, n, &width, &height) != 0) return;
  int x = s / 2 - kHalfCell - width / 2;
  for (int k = 0; k < n; ++k) {
    utils_atlas::GlyphMetrics m;
    if (!utils_atlas::glyph_metrics(ps.number_font.fontset, codes[k], &m)) break;
    glm::dvec3 d[4] = {upright(ps, A, x, -kHalfCell), upright(ps, A, x + kCell, -kHalfCell),
                       upright(ps, A, x, kHalfCell), upright(ps, A, x + kCell, kHalfCell)};
    roadno_name_map[codes[k]].push_back(quad_of(d));
    x += m.advance;
  }
}

// A name record's text, terminated within its field.
const char* name_text(const SdbRoadNameHead_t& head, uint32_t index, char* out) {
  memcpy(out, head.names[index].text, sizeof head.names[index].text);
  out[sizeof head.names[index].text - 1] = 0;
  return out;
}

void block(const Pass& ps, CMapPair_t& pair, std::vector<glm::dvec2>* pts) {
  SdbMapIter_t* it = &pair.db_iter;
  SdbRoadData_t* rd = it->road;
  if (!pair.iter || !rd || !rd->recs || !rd->mdl) return;
  const glDrawParam_t* p = ps.p;
  MapUtils mu;
  Location_t origin;
  pair.iter->get_origin_tile(&origin);
  const float bz = pair.iter->get_zoom();
  BlockFrame f;
  f.ox = origin.x - map_world_x(bz, p->center_lon);
  f.oy = origin.y - map_world_y(bz, p->center_lat);
  f.k = mu.getPowZoom((double)p->zoom - bz);
  for (int kind = SDB_ROAD_CLASS_COUNT - 1; kind >= 0; --kind) {
    if (kind > 7 && ps.step > 4) continue;
    const uint32_t first = rd->cls[kind].first, end = first + rd->cls[kind].count;
    if (end > rd->road_count) continue;
    for (uint32_t r = first; r < end; ++r) {
      const SdbRDRec_t& rec = rd->recs[r];
      if (!(rec.flags & SDB_RD_FLAG_NAMES) || ps.step > ps.min_step + rec.extra_steps) continue;
      SdbRoadNameHead_t head;
      memset(&head, 0, sizeof head);
      SdbRoadNamePos_t* entries = nullptr;
      if (sdb_map_road_get_name_ptr(it, (uint16_t)r, &head, &entries) != 0) continue;
      char text[sizeof head.names[0].text];
      if (wd_gldraw_is_puckup_link(pair.iter, (int)r) == 0) {
        const uint32_t idx = head.primary != kNoName ? head.primary : head.secondary;
        if (idx < 16) {
          name_text(head, idx, text);
          memcpy(g_gldraw_roadname, text, sizeof g_gldraw_roadname);
          g_gldraw_roadname[sizeof g_gldraw_roadname - 1] = 0;
        }
      }
      const uint32_t nentries = head.count & 0x0FFF;
      if (!entries || nentries == 0) continue;
      // The name shape's model positions exist once the road's geometry
      // does (the worker converts them first).
      if (!pair.iter->road_triangles(r)) continue;
      const uint32_t np = rec.name_count;
      if ((uint64_t)rec.name_first + np > rd->point_count || np < 2) continue;
      pts->resize(np);
      for (uint32_t i = 0; i < np; ++i) (*pts)[i] = f.at(rd->mdl[rec.name_first + i]);
      for (uint32_t k = 0; k < nentries; ++k) {
        SdbRoadNamePos_t* e = &entries[k];
        if (ps.min_step + (int)sdb_namepos_scale(e) != ps.step || !matches(ps, sdb_namepos_state(e))) continue;
        const uint32_t idx = sdb_namepos_name(e);
        name_text(head, idx, text);
        if (head.names[idx].is_number)
          road_number_entry(ps, e, text, pts->data(), np);
        else
          road_name_entry(ps, e, text, pts->data(), np);
      }
    }
  }
}

}  // namespace

int wd_gldraw_road_name(glDrawParam_t* p, std::list<CMapIterObj_t>* list, bool exist) {
  if (!p || !list || list->empty()) return -1;
  MapUtils mu;
  Pass ps;
  ps.p = p;
  ps.step = mu.zoomToScale(p->zoom);
  ps.exist = exist;
  if (exist) {
    name_map.clear();
    roadno_name_map.clear();
    roadno_icon_map.clear();
  }
  // No road names or numbers at the two farthest steps.
  if (ps.step > 13) return 0;
  wd_glconfig_enable_icon_text(false);
  SDB_LEVEL_en level = 0;
  BDB_SCALE_en first = 0, last = 0;
  ps.min_step = 0;
  if (sdb_get_scale_level(ps.step, &level) == 0 && sdb_get_level_scale(level, &first, &last) == 0)
    ps.min_step = first;
  world_map::wd_font_provider::get_road_font_theme(2, &ps.font);
  world_map::wd_font_provider::get_font_no_min_theme(&ps.number_font);
  ps.tilt_cos = p->tilt_cos;
  ps.tilt_sin_neg = p->tilt_sin_neg;
  ps.rot_cos = p->rot_cos;
  ps.rot_sin = p->rot_sin;

  static std::vector<glm::dvec2>* pts = new std::vector<glm::dvec2>;  // paint lock
  for (CMapIterObj_t& e : *list)
    for (auto& kv : e.blocks) block(ps, kv.second, pts);

  if (!exist) {
    if (!roadno_icon_map.empty()) {
      wd_label::draw_batch(roadno_icon_map, WD_TEX_ICONS, false, 0, wd_label::icon_coords);
      wd_label::draw_batch(roadno_name_map, WD_TEX_ROAD_NUMBERS, false, 0, wd_label::roadno_coords);
    }
    wd_label::draw_glyphs(name_map, ps.font, true, false, 0);
  }
  wd_glconfig_disable_icon_text();
  return 0;
}
