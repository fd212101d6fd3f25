// Label pass fixtures: one map block with texts and named roads at chosen
// model positions, the draw parameters of a view onto it, and a frame of
// the two label passes. Shared by the label tests and benchmarks.
//
// The view is w x h pixels at the block's zoom (one model unit is one
// pixel), centred on a model position; GL window pixel (x, y) of a flat,
// unrotated view shows model point (cx + x - w / 2, cy + h / 2 - y).
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/ext/matrix_clip_space.hpp>

#include "data/cmap_iter.h"
#include "data/data_provider.h"
#include "ground/map_utils.h"
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_model.h"
#include "render/gldraw.h"
#include "render/gldraw_label.h"
#include "ground/wd_stance.h"
#include "tests/data/iter/iter_fixture.h"
#include "tests/support/map_data_dir.h"
#include "themes/wd_font_provider.h"

namespace label_test {

using iter_test::kUnits;
using iter_test::MPt;
using iter_test::test_centre;

// A data directory with a region store holding the built-in icons (and any
// further resources); the map database is opened on it for the object's
// life.
class Region : public test_support::MapDataDir {
 public:
  explicit Region(const std::map<uint32_t, std::string>& extra = {})
      : MapDataDir("label_test", with_resources(extra)) {}

 private:
  static sdb::RegionData with_resources(const std::map<uint32_t, std::string>& extra) {
    sdb::RegionData r = test_support::test_area_region("labels");
    sdb::add_builtin_resources(&r);
    for (const auto& kv : extra) r.resources[kv.first] = kv.second;
    return r;
  }
};

// A placement entry as the map database keeps it.
struct Entry {
  uint32_t start = 0, count = 1, f0 = 0, f1 = 0, scale = 0, dir = 16, name = 0;
};

inline SdbRoadNamePos_t pack_entry(const Entry& e) {
  SdbRoadNamePos_t p;
  memset(&p, 0, sizeof p);
  p.b[0] = (uint8_t)(e.start & 0xFF);
  p.b[1] = (uint8_t)(((e.start >> 8) & 0x3F) | ((e.count & 3) << 6));
  p.b[2] = (uint8_t)(((e.count >> 2) & 3) | ((e.f0 & 0x3F) << 2));
  p.b[3] = (uint8_t)(e.f1 & 0x3F);
  p.b[4] = (uint8_t)((e.scale & 3) | ((e.dir & 63) << 2));
  p.b[5] = (uint8_t)((e.name & 0xF) << 2);
  return p;
}

// Bearing of a segment on the map (64 steps per turn, clockwise from north).
inline uint32_t bearing(MPt a, MPt b) {
  double ang = atan2(b.x - a.x, -(b.y - a.y));
  return (uint32_t)lround(ang / (2 * M_PI) * 64.0) & 63;
}

// One block of a level with texts and named roads.
class Block : public iter_test::BlockPlace {
 public:
  explicit Block(int level = 1, uint16_t blk_no = 1) : BlockPlace(level, test_centre(), blk_no) {}

  // A text; returns its index among the block's texts (priority order).
  void add_text(MPt at, const std::string& gbk, uint16_t type = 0, int16_t priority = 500, uint8_t mask = 7) {
    sdb::TextIn t;
    GeoLocation_t g = geo(at);
    t.lon = g.lon;
    t.lat = g.lat;
    t.scale_mask = mask;
    t.priority = priority;
    t.type = type;
    t.name = gbk;
    texts_.push_back(t);
  }

  // A road with a name (or a number) and placement entries on its points.
  int add_road(int cls, const std::vector<MPt>& pts, const std::string& name, bool number,
               const std::vector<Entry>& entries, uint8_t extra = 0) {
    Road r;
    r.cls = cls;
    r.pts = pts;
    r.name = name;
    r.number = number;
    r.entries = entries;
    r.extra = extra;
    roads_.push_back(r);
    return (int)roads_.size() - 1;
  }

  // A network iterator of the block with its three layers merged and its
  // roads triangulated.
  CMapIter* make_iter() {
    CMapIter* it = new CMapIter(DBITER_TYPE_MAP, id());
    it->setNetwork();
    it->set_layer_buf(buf(layer0()), 0);
    it->set_layer_buf(buf(sdb::pack_layer1(blk, sdb::Layer1())), 1);
    sdb::Layer2 l2;
    std::vector<sdb::TextIn> sorted = texts_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const sdb::TextIn& a, const sdb::TextIn& b) { return a.priority < b.priority; });
    l2.texts = sorted;
    it->set_layer_buf(buf(sdb::pack_layer2(blk, l2)), 2);
    it->mergeLayer();
    it->updateShape();
    it->make_triangle();
    return it;
  }

  // Record index of a road after packing (roads are ordered by class).
  uint32_t road_index(int handle) const {
    std::vector<int> order = road_order();
    return (uint32_t)(std::find(order.begin(), order.end(), handle) - order.begin());
  }

 private:
  struct Road {
    int cls = 0;
    std::vector<MPt> pts;
    std::string name;
    bool number = false;
    std::vector<Entry> entries;
    uint8_t extra = 0;
  };

  static void release(void* data, int32_t) { free(data); }
  static SdbBufPtr_t buf(const std::string& bytes) { return iter_test::make_buf(bytes, &Block::release); }

  std::vector<int> road_order() const {
    std::vector<int> order;
    for (int i = 0; i < (int)roads_.size(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return roads_[a].cls < roads_[b].cls; });
    return order;
  }

  std::string layer0() const {
    sdb::Layer0 l;
    for (int h : road_order()) {
      const Road& r = roads_[h];
      sdb::RoadIn d;
      d.link_no = (uint16_t)l.roads.size();
      d.road_class = (uint8_t)r.cls;
      d.flags = SDB_RD_FLAG_NAMES;
      d.extra_steps = r.extra;
      d.shape_first = d.name_first = (uint32_t)l.pts.size();
      d.shape_count = d.name_count = (uint32_t)r.pts.size();
      for (const MPt& p : r.pts) l.pts.push_back(geo(p));
      const int slot = r.number ? 1 : 0;
      d.name_idx[slot] = (uint16_t)l.names.size();
      d.is_number[slot] = r.number ? 1 : 0;
      l.names.push_back(r.name);
      d.pos_first = (uint32_t)l.pos.size();
      d.pos_count = (uint16_t)r.entries.size();
      for (Entry e : r.entries) {
        e.name = (uint32_t)slot;
        l.pos.push_back(pack_entry(e));
      }
      l.roads.push_back(d);
    }
    std::vector<int> classes;
    for (const Road& r : roads_) classes.push_back(r.cls);
    iter_test::fill_class_table(l.cls, classes);
    return sdb::pack_layer0(blk, l);
  }

  std::vector<sdb::TextIn> texts_;
  std::vector<Road> roads_;
};

// Draw parameters of a w x h view at a zoom centred on model point c of a
// block, turned by rotation and tilted by tilt (degrees), as the paint
// builds them; the ground and widened quads are the flat view rectangle
// (widened by `wide` pixels), or a large square when tilted or turned.
inline glDrawParam_t view_param(const Block& b, MPt c, int w, int h, double rotation = 0, double tilt = 0,
                                float zoom = 0) {
  glDrawParam_t p;
  MapUtils mu;
  p.zoom = zoom == 0 ? b.zoom : zoom;
  const double k = mu.getPowZoom((double)p.zoom - b.zoom);
  p.tile_center_x = (b.origin.x + c.x) * k;
  p.tile_center_y = (b.origin.y + c.y) * k;
  p.center_lon = mu.getLongitudeFromTile(p.zoom, p.tile_center_x / 256.0);
  p.center_lat = mu.getLatitudeFromTile(p.zoom, p.tile_center_y / 256.0);
  p.eye_distance = 700;
  const double kPi = 3.141592653589793;
  glm::dmat4 v = glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, -700.0));
  v = glm::rotate(v, tilt * kPi / 180, glm::dvec3(1, 0, 0));
  v = glm::rotate(v, -rotation * kPi / 180, glm::dvec3(0, 0, 1));
  p.view = v;
  const double n = 400.0 / 700.0;
  p.proj = glm::frustum(-w / 2.0 * n, w / 2.0 * n, h / 2.0 * n, -h / 2.0 * n, 400.0, 1350.0 * 3);
  p.mvp = p.proj * p.view;
  p.mvp_inverse = glm::inverse(p.mvp);
  p.viewport = glm::dvec4(0, 0, w, h);
  const bool flat = rotation == 0 && tilt == 0;
  const double hx = flat ? w / 2.0 : 2.0 * w, hy = flat ? h / 2.0 : 2.0 * h;
  // The camera's order: top-left, bottom-left, bottom-right, top-right of
  // the screen (y grows southward), closed.
  const glm::dvec2 q[5] = {{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}, {-hx, -hy}};
  const double e = 100;
  const glm::dvec2 wq[5] = {{-hx - e, -hy - e}, {-hx - e, hy + e}, {hx + e, hy + e}, {hx + e, -hy - e}, {-hx - e, -hy - e}};
  for (int i = 0; i < 5; ++i) {
    p.ground_quad[i] = q[i];
    p.wide_quad[i] = wq[i];
  }
  p.bbox_min_x = -hx - e;
  p.bbox_min_y = -hy - e;
  p.bbox_max_x = hx + e;
  p.bbox_max_y = hy + e;
  p.rotation = (int32_t)rotation;
  p.tilt = (int32_t)tilt;
  p.rot_cos = cos(-rotation * kPi / 180);
  p.rot_sin = sin(-rotation * kPi / 180);
  p.tilt_cos = cos(tilt * kPi / 180);
  p.tilt_sin_neg = sin(-tilt * kPi / 180);
  return p;
}

// A list lending one iterator, as the provider lends a paint its meshes.
inline std::list<CMapIterObj_t> lend(CMapIter* it, const Block& b) {
  std::list<CMapIterObj_t> list;
  list.emplace_back();
  CMapPair_t pair;
  pair.iter = it;
  pair.db_iter = *it->get_db_iter();
  list.back().blocks[b.blk] = pair;
  return list;
}

// One frame of labels: the grid cleared, both passes run.
inline bgtext_pickup_info_t frame(glDrawParam_t* p, std::list<CMapIterObj_t>* list) {
  wd_stance_clear((int)p->viewport.z, (int)p->viewport.w);
  bgtext_pickup_info_t info;
  memset(&info, 0, sizeof info);
  wd_gldraw_exist_display_text(p, list, list, &info);
  wd_gldraw_new_display_text(p, list, list, &info);
  return info;
}

// Display states of the block's texts in priority order, and of its
// placement entries in record order.
inline std::vector<int> text_states(CMapIter* it) {
  std::vector<int> s;
  const SdbTextData_t* td = it->get_db_iter()->text;
  for (uint32_t i = 0; td && i < td->count; ++i) s.push_back((td->texts[i].flags >> 5) & 3);
  return s;
}
inline std::vector<int> entry_states(CMapIter* it) {
  std::vector<int> s;
  const SdbRoadData_t* rd = it->get_db_iter()->road;
  for (uint32_t i = 0; rd && i < rd->pos_count; ++i) s.push_back((int)sdb_namepos_state(&rd->pos[i]));
  return s;
}

// Quads of a batch key, and a quad's screen box under a view.
inline const wd_label_quads& quads(const wd_label_batch& b, uint32_t key) {
  static const wd_label_quads none;
  auto it = b.find(key);
  return it == b.end() ? none : it->second;
}

}  // namespace label_test
