// Internals of the map geometry layers shared by the record-by-record path
// (gldraw_map.cpp) and the batched path (gldraw_map_batch.cpp).
#pragma once

#include <GLES/gl.h>
#include <stdint.h>

#include <list>
#include <vector>

#include "data/cmap_iter.h"
#include "data/data_provider.h"
#include "ground/map_scale.h"
#include "render/gldraw.h"
#include "themes/wd_theme.h"

namespace wd_map {

inline void set_colour(const agg::rgba8& c) { glColor4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

inline double world_x(float zoom, double lon) { return map_world_x(zoom, lon); }
inline double world_y(float zoom, double lat) { return map_world_y(zoom, lat); }
inline double pow2(double e) { return MapUtils().getPowZoom(e); }
inline int view_step(const glDrawParam_t* p) { return MapUtils().zoomToScale(p->zoom); }

inline int clamp_step(int step, const CMapIter* it) {
  if (step < it->get_min_scale()) step = it->get_min_scale();
  if (step > it->get_max_scale()) step = it->get_max_scale();
  return step;
}

// Calls f(pair) for every lent block whose iterator has data.
template <class F>
void for_each_block(std::list<CMapIterObj_t>* list, F f) {
  if (!list) return;
  for (CMapIterObj_t& e : *list)
    for (auto& kv : e.blocks) {
      CMapPair_t& p = kv.second;
      if (p.iter && p.iter->hasData()) f(p);
    }
}

// The records of a class, or false when the table does not fit the record
// array (the class is then skipped).
inline bool class_range(const SdbClassRange_t& c, uint32_t records, uint32_t* first, uint32_t* end) {
  *first = c.first;
  *end = (uint32_t)c.first + c.count;
  return *end <= records;
}

inline bool points_fit(uint32_t first, uint32_t count, uint32_t points) {
  return (uint64_t)first + count <= points;
}

// The drawn word is the one field the layers write in the iterator's line
// records (the provider pins them for the frame; only the paint touches it).
inline void set_drawn(const wdLineTriangleInfo_t* info, uint32_t v) {
  const_cast<wdLineTriangleInfo_t*>(info)->drawn = v;
}

// Pushes the placement of geometry in world pixels at `zoom` relative to
// (ox, oy) under the map camera.
void push_placement(const glDrawParam_t* p, float zoom, double ox, double oy);
// Pushes the model-view of a block's records under the map camera: its
// origin tile scaled from the block's level to the view's zoom, less the
// tile centre.
void push_block_transform(const glDrawParam_t* p, CMapIter* it);
// The background line classes a frame draws (k from 15 down to 8): those of
// the policy's line mask, classes 14 and 15 only above step 10.
inline bool line_class_drawn(uint32_t line_mask, int k, int step) {
  if (k == 16 || !(line_mask & (1u << k))) return false;
  return !((k == 14 || k == 15) && step <= 10);
}
// Integer bounding box of the first four ground-quad corners, in world
// pixels at the view zoom.
Rect_t view_box(const glDrawParam_t* p);
// A box of world pixels at the view zoom moved to another zoom through
// longitude and latitude.
Rect_t box_at_zoom(const glDrawParam_t* p, const Rect_t& b, float zoom);
// Trivial reject of a face's shape points against a rectangle.
bool face_visible(const SdbMdlPos_t* pts, uint32_t n, const Rect_t& r);
// A road's shape against the local view rectangle, segment by segment.
bool road_visible(const SdbRDRec_t& rec, const SdbRoadData_t* rd, const Rect_t& local);

// The road pass's view of one block at this frame.
struct RoadBlock {
  CMapPair_t* pair;
  int step;
  Rect_t local;  // the view rectangle in the block's model frame
};
// The blocks of the road passes that overlap the view, in list order.
void road_blocks(const glDrawParam_t* param, std::list<CMapIterObj_t>* list, std::vector<RoadBlock>* out);

// Record by record, as the first way (also the batched path's fallback).
void records_faces(glDrawParam_t* param, CMapPair_t& pair, int kind, uint32_t step_bit, const Rect_t& rect);
void records_lines(CMapPair_t& pair, int kind, uint32_t step_bit, std::vector<GLfloat>* verts);
void records_road(glDrawParam_t* param, const RoadBlock& b, int kind, int layer);
void records_subway(glDrawParam_t* param, CMapPair_t& pair, int view_step, int stroke);
void records_traffic(glDrawParam_t* param, CMapPair_t& pair, int view_step);
// The traffic state colour of a road: 1..3, or 0 when nothing is drawn
// (no answer, or state 0, which is reported).
int traffic_state(CMapPair_t& pair, uint32_t road);
extern const uint8_t kTrafficColours[4][3];

// The batched path (gldraw_map_batch.cpp).
void batched_face_line(glDrawParam_t* param, std::list<CMapIterObj_t>* list, int step, uint32_t step_bit,
                       const world_map::wd_map_fill_policy_t* policy);
void batched_subway(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
void batched_road(glDrawParam_t* param, std::list<CMapIterObj_t>* list);
void batched_traffic(glDrawParam_t* param, std::list<CMapIterObj_t>* list);

}  // namespace wd_map
