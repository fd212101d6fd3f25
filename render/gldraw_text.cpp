// Background texts: place, POI and district names with their icons, from
// the text records of the lent blocks, placed on screen without overlaps
// through the label grid, in two passes per frame:
//
//   exist pass (labels shown last frame, state 3)   new pass (state 0 or 2)
//     texts of priority 0-1000                        texts of priority 0-1000
//     road names shown last frame                     new road names
//     texts of priority 1001-2000                     texts of priority 1001-2000, then draw
//
// Earlier placements win the grid, so a label shown in one frame keeps its
// place in the next while the view pans. A label's display state lives in
// its text record in the block: 3 shown, 2 rejected (its place was taken),
// 0 not yet placed. A rejected label is tried again in every new pass, after
// the shown ones: it comes back as soon as its place is free.
//
// Each label is anchored at its map position under the paint's own camera
// and drawn as screen-aligned quads there (the text camera); its grid boxes
// are projected with the same matrices, so what is reserved is what is
// drawn. The picked label is the one under the view centre nearest to it.
#include <GLES/gl.h>
#include <math.h>
#include <string.h>

#include "ground/map_scale.h"
#include "render/gldraw.h"
#include "render/gldraw_glstate.h"
#include "render/gldraw_label.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas_impl.h"
#include "render/utils_hittest.h"
#include "ground/wd_stance.h"
#include "data/cmap_iter.h"
#include "data/data_provider.h"

using wd_label::ScreenBox;

namespace {

// Names of the two regions shifted apart at scale step 14 (GBK).
const char kRegionA[] = "\xCF\xE3\xB8\xDB";
const char kRegionB[] = "\xB0\xC4\xC3\xC5";

enum {
  kMaxCodes = 255,   // codes of one name
  kCell = UTILS_GLYPH_CELL,
  kPickMargin = 5,
  kStateNone = SDB_DISP_NONE,
  kStateRejected = SDB_DISP_REJECTED,
  kStateShown = SDB_DISP_SHOWN,
};

// What one call of the pass works with.
struct Pass {
  glDrawParam_t* p;
  int step;              // the view's scale step
  int mask_bit;          // bit of a text's scale mask; -1: no text shows
  bool exist;            // matches shown texts, else new and rejected ones
  world_map::wd_font_theme font;
  int s;                 // font size
  double centre_x1, centre_y1;  // view centre in tiles at the zoom of step 1
  double z1, k1;         // that zoom and 2^(view zoom - z1)
  glm::dvec2 box[2];     // visibility box widened by the font size
  glm::dvec2 pick;       // screen point under the view centre
  bgtext_pickup_info_t* info;
};

bool strictly_inside(const ScreenBox& b, int margin, const glm::dvec2& pt) {
  return b.x0 - margin < pt.x && pt.x < b.x1 + margin && b.y0 - margin < pt.y && pt.y < b.y1 + margin;
}

// The screen box of a rectangle in the text camera's frame (x0..x1,
// y0..y1 at depth z): its two corners projected.
ScreenBox rect_box(const Pass& ps, double x0, double y0, double x1, double y1, double z) {
  const double e = ps.p->eye_distance;
  glm::dvec2 c[2] = {wd_label::project_eye(ps.p, glm::dvec3(x0, y0, z - e)),
                     wd_label::project_eye(ps.p, glm::dvec3(x1, y1, z - e))};
  return wd_label::box_of(c, 2);
}

int stance_check(const ScreenBox& b) { return wd_stance_check_rect(b.x0, b.y0, b.x1, b.y1); }
void stance_do(const ScreenBox& b) { wd_stance_do(b.x0, b.y0, b.x1, b.y1); }

Vertices_t quad(double x0, double y0, double x1, double y1, double z) {
  Vertices_t q = {{(float)x0, (float)y0, (float)z, (float)x1, (float)y0, (float)z, (float)x0, (float)y1, (float)z,
                   (float)x1, (float)y1, (float)z}};
  return q;
}

// Places one text just delivered by the block copy `it`.
void place(Pass& ps, SdbMapIter_t* it, const SdbMapText_t& rec) {
  const glDrawParam_t* p = ps.p;
  const int s = ps.s;
  if (ps.mask_bit < 0 || !((rec.flags >> ps.mask_bit) & 1)) return;
  const int state = (rec.flags >> 5) & 3;
  if (ps.exist ? state != kStateShown : (state != kStateNone && state != kStateRejected)) return;

  // Position in world pixels at the view zoom relative to the centre.
  MapUtils mu;
  const double X = (mu.getTileNumberX((float)ps.z1, map_units_to_degrees(rec.lon)) - ps.centre_x1) * 256.0 * ps.k1;
  const double Y = (mu.getTileNumberY((float)ps.z1, map_units_to_degrees(rec.lat)) - ps.centre_y1) * 256.0 * ps.k1;
  if (utils_is_point_in_quad(glm::dvec2(X, Y), p->wide_quad, ps.box) != 0) return;

  // Anchor in the text camera's frame: the paint's camera applied to the
  // ground point, less the eye distance the text camera translates by.
  const glm::dvec4 a = p->view * glm::dvec4(X, Y, 0.0, 1.0);
  double ax = a.x, ay = a.y;
  const double az = a.z + p->eye_distance;
  char name[sizeof rec.name + 1];
  memcpy(name, rec.name, sizeof rec.name);
  name[sizeof rec.name] = 0;
  int region = 0;
  if (ps.step == 14) {
    if (strcmp(name, kRegionA) == 0) region = 1;
    if (strcmp(name, kRegionB) == 0) region = 2;
    if (region) ay += 5;
  }

  // Icon: the POI icon numbered by the type, when it and its cell exist.
  const BdbResId_t icon_id = utils_res_id(BDB_RES_POI_ICON, rec.type);
  BdbResIcon_t ih;
  TextureInfo_t icon_uv;
  const bool has_icon = utils_icon_res_header(&icon_id, &ih) == 0 && utils_poi_icon_get(&icon_id, &icon_uv) == 0;
  int below = 0;
  bool picked = false;
  ScreenBox icon_box = {0, 0, 0, 0};
  Vertices_t icon_quad = {};
  if (has_icon) {
    below = ih.height - ih.hot_y;
    const double x0 = ax - ih.hot_x, y0 = ay - ih.hot_y, x1 = x0 + ih.width, y1 = y0 + ih.height;
    icon_quad = quad(x0, y0, x1, y1, az);
    const double e = p->eye_distance;
    glm::dvec2 c[4] = {wd_label::project_eye(p, glm::dvec3(x0, y0, az - e)),
                       wd_label::project_eye(p, glm::dvec3(x1, y0, az - e)),
                       wd_label::project_eye(p, glm::dvec3(x0, y1, az - e)),
                       wd_label::project_eye(p, glm::dvec3(x1, y1, az - e))};
    icon_box = wd_label::box_of(c, 4);
    if (rec.type < 0x5100 && rec.type != 0x5063 && stance_check(icon_box) == -1) {
      sdb_map_text_set_flag1(it, kStateRejected);
      return;
    }
    if (rec.type < 0x5100 && strictly_inside(icon_box, kPickMargin, ps.pick)) picked = true;
  }

  // Lines: up to 7 codes on one line, more on two (CJK: n / 2 and the
  // rest; Latin: at the space nearest that, whole words only).
  uint32_t codes[kMaxCodes];
  const int n = wd_label::split_codes(rec.name, sizeof rec.name, codes, kMaxCodes);
  const bool latin = wd_label::is_latin(codes, n);
  const wd_label::LineSplit split = wd_label::split_lines(codes, n, latin);
  const int lines = split.second_n > 0 ? 2 : 1;
  const int line_n[2] = {split.first_n, split.second_n};
  const int line_first[2] = {0, split.second};
  bool accepted = false;
  for (int i = 0; i < lines; ++i) {
    const int half = line_n[i] * s / 2;
    const ScreenBox b = rect_box(ps, ax - half, ay + below - 2 * s, ax + half, ay + below + 2 * s, az);
    if (rec.type > 0x50FF) {
      accepted = true;
      continue;
    }
    const int r = stance_check(b);
    if (r == 0 || rec.type == 0x5061 || rec.type == 0x5063) {
      accepted = true;
    } else if (r == -1) {
      sdb_map_text_set_flag1(it, kStateRejected);
      return;
    }
    if (strictly_inside(b, kPickMargin, ps.pick)) picked = true;
  }
  if (!accepted) return;
  // The frame's glyph atlas holds a fixed number of codes: a label whose
  // codes do not all fit waits for a later frame, as it is (no grid marks).
  if ((int)_text_map.size() + wd_label::new_codes(_text_map, codes, n) > UTILS_FONT_ATLAS_CELLS) return;

  if (region == 1) ax += 10;
  if (region == 2) ax -= 10;
  bool icon_added = false;
  for (int i = 0; i < lines; ++i) {
    const int below_i = below + i * s;
    const uint32_t* lc = codes + line_first[i];
    int width = 0, height = 0;
    if (utils_get_text_rect(ps.font.fontset, lc, line_n[i], &width, &height) != 0) continue;
    // A Latin line is spaced by kerning too, and centred on that width.
    if (latin) width += wd_label::kerning_sum(ps.font.fontset, lc, line_n[i]);
    sdb_map_text_set_flag1(it, kStateShown);
    int x = -((kCell - s) / 2) - width / 2;
    const int y = below_i - (kCell - s) / 2;
    for (int k = 0; k < line_n[i]; ++k) {
      utils_atlas::GlyphMetrics m;
      if (!utils_atlas::glyph_metrics(ps.font.fontset, lc[k], &m)) break;
      _text_map[lc[k]].push_back(quad(ax + x, ay + y, ax + x + kCell, ay + y + kCell, az));
      x += m.advance;
      if (latin && k + 1 < line_n[i]) x += wd_label::kerning(ps.font.fontset, lc[k], lc[k + 1]);
    }
    if (has_icon && !icon_added) {
      _icon_map[icon_id].push_back(icon_quad);
      icon_added = true;
    }
    const int half = line_n[i] * s / 2;
    if (has_icon) stance_do(icon_box);
    stance_do(rect_box(ps, ax - half, ay + below_i - 2 * s, ax + half, ay + below_i + 2 * s, az));
    if (picked && ps.info) {
      const uint32_t d2 = (uint32_t)(X * X + Y * Y);
      if (!ps.info->picked || d2 < ps.info->distance_sq) {
        ps.info->picked = 1;
        ps.info->position = {rec.lon, rec.lat};
        ps.info->type = rec.type;
        memset(ps.info->name, 0, sizeof ps.info->name);
        memcpy(ps.info->name, name, strnlen(name, sizeof ps.info->name - 1));
        ps.info->distance_sq = d2;
      }
    }
  }
}

}  // namespace

int wd_gldraw_bg_texts(glDrawParam_t* p, std::list<CMapIterObj_t>* list, short first_prio, short end_prio, int pass,
                       bool first_call, bgtext_pickup_info_t* info, bool draw) {
  if (!p) return 0;
  wd_gldraw_config_text_camera(p);
  wd_glconfig_enable_icon_text(false);

  MapUtils mu;
  Pass ps;
  ps.p = p;
  ps.step = mu.zoomToScale(p->zoom);
  int filter_step = ps.step == 14 ? 13 : ps.step == 15 ? 14 : ps.step;
  SDB_LEVEL_en level = 0;
  BDB_SCALE_en first = 0, last = 0;
  ps.mask_bit = -1;
  if (sdb_get_scale_level(filter_step, &level) == 0 && sdb_get_level_scale(level, &first, &last) == 0) {
    const int bit = filter_step - (int)first;
    if (bit >= 0 && bit < 3) ps.mask_bit = bit;
  }
  ps.exist = pass == 0;
  if (ps.exist && first_call) {
    _text_map.clear();
    _icon_map.clear();
  }
  world_map::wd_font_provider::get_poi_font_theme(&ps.font);
  ps.s = ps.font.size;
  ps.z1 = mu.scaleToZoom(1);
  ps.k1 = mu.getPowZoom(p->zoom - ps.z1);
  ps.centre_x1 = mu.getTileNumberX((float)ps.z1, p->center_lon);
  ps.centre_y1 = mu.getTileNumberY((float)ps.z1, p->center_lat);
  ps.box[0] = glm::dvec2(p->bbox_min_x - 7.0 * ps.s, p->bbox_min_y - 4.0 * ps.s);
  ps.box[1] = glm::dvec2(p->bbox_max_x + 7.0 * ps.s, p->bbox_max_y + 2.0 * ps.s);
  ps.pick = wd_label::project_eye(p, glm::dvec3(0, 0, -(double)p->eye_distance));
  ps.info = info;

  if (list) {
    for (CMapIterObj_t& e : *list)
      for (auto& kv : e.blocks) {
        SdbMapIter_t* it = &kv.second.db_iter;
        if (!it->text) continue;
        SdbMapText_t rec;
        memset(&rec, 0, sizeof rec);
        for (int rc = sdb_map_text_first(it, &rec, first_prio, end_prio); rc == 0; rc = sdb_map_text_next(it, &rec)) {
          place(ps, it, rec);
          memset(&rec, 0, sizeof rec);
        }
      }
  }

  if (draw) {
    const int filter = p->tilt == 0 ? GL_NEAREST : GL_LINEAR;
    if (!_icon_map.empty()) wd_label::draw_batch(_icon_map, WD_TEX_ICONS, true, filter, wd_label::icon_coords);
    wd_label::draw_glyphs(_text_map, ps.font, false, true, filter);
  }
  wd_glconfig_disable_icon_text();
  wd_label::load_view_camera(p);
  return 0;
}

int wd_gldraw_exist_display_text(glDrawParam_t* p, std::list<CMapIterObj_t>* roads, std::list<CMapIterObj_t>* texts,
                                 bgtext_pickup_info_t* info) {
  wd_gldraw_bg_texts(p, texts, 0, 1001, 0, true, info, false);
  wd_gldraw_road_name(p, roads, true);
  wd_gldraw_bg_texts(p, texts, 1001, 2001, 0, false, info, false);
  return 0;
}

int wd_gldraw_new_display_text(glDrawParam_t* p, std::list<CMapIterObj_t>* roads, std::list<CMapIterObj_t>* texts,
                               bgtext_pickup_info_t* info) {
  wd_gldraw_bg_texts(p, texts, 0, 1001, 1, true, info, false);
  wd_gldraw_road_name(p, roads, false);
  wd_gldraw_bg_texts(p, texts, 1001, 2001, 1, false, info, true);
  return 0;
}
