// The paint's per-frame copies (internal to the view controller; the tests
// and benchmarks build one to run single steps of a frame).
#pragma once

#include "render/gl_draw_param.h"
#include "engine/paint_services.h"
#include "render/frame_passes.h"
#include "engine/tevra_wrapper.h"
#include "engine/view_state.h"

struct tevraWrapper::Frame {
  const wd_paint_services* sv = nullptr;
  CDataProvider* provider = nullptr;
  stMapStatus_t s;  // the snapshot S
  ViewSize size;
  ViewQuads quads;
  double car_lon = 0, car_lat = 0, car_heading = 0;
  bool show_tmc = false, show_charge = false, show_special_link = false, erase_route = false;
  bool rebuild_atlases = false;
  wd_search_point_t search_point{};
  SdbCusCursor_t cursors[WD_DRAW_CURSOR_COUNT] = {};
  GeoRect_t rect = {0, 0, 0, 0};  // visible rectangle R
  glDrawParam_t param;            // the block every pass starts from
  wd_frame_picks out{};           // what the passes hand back
};

