// The frame's passes (see frame_passes.h): the default table and the rows'
// bookkeeping.
#include "render/frame_passes.h"

#include <math.h>
#include <string.h>

#include <atomic>

#include "data/data_provider.h"
#include "ground/map_scale.h"
#include "data/mesh_ids.h"
#include "render/gldraw.h"

namespace {

// ---- conditions ------------------------------------------------------------------------

bool show_tmc(const wd_frame& f) { return f.show_tmc; }
// The picked link is looked for at whole zooms only, and not while the view
// follows the car.
bool pick_link(const wd_frame& f) { return f.zoom == floorf(f.zoom) && !f.follow; }
// POIs from step 3 down, when the provider exists and the user shows them.
bool show_poi(const wd_frame& f) { return f.provider && f.step < 4 && f.sv->has_disp_poi() != 0; }
// Charging piles from step 8 down, when switched on.
bool show_piles(const wd_frame& f) { return f.show_charge && f.step <= 8; }
// The special link of a tilted view (the untruncated tilt).
bool tilted(const wd_frame& f) { return f.tilt != 0; }

// ---- projections ----------------------------------------------------------------------

void map_camera(const wd_frame& f, wd_frame_picks*) { f.camera.map(f.camera.view); }
// The projection a camera row loads stays in force for the rows after it, so the table follows
// search_point and distance_text with a map camera row.
void skybmp_camera(const wd_frame& f, wd_frame_picks*) { f.camera.skybmp(f.camera.view); }
void distance_camera(const wd_frame& f, wd_frame_picks*) { f.camera.distance_text(f.camera.view); }

// ---- layers -----------------------------------------------------------------------------

// A layer of the parameter block alone.
template <int (*layer)(glDrawParam_t*)>
void plain(const wd_frame& f, wd_frame_picks*) {
  // The layer takes a writable block, so it gets a copy: what it changes there can't reach the
  // next row. Its result is dropped, so a failing layer doesn't stop the frame.
  glDrawParam_t dp = f.param;
  layer(&dp);
}

// A layer of the parameter block and the frame's meshes.
template <int (*layer)(glDrawParam_t*, std::list<CMapIterObj_t>*)>
void on_meshes(const wd_frame& f, wd_frame_picks*) {
  glDrawParam_t dp = f.param;
  layer(&dp, f.map_list);
}

void ground(const wd_frame& f, wd_frame_picks*) {
  glDrawParam_t dp = f.param;
  uint8_t c[4];
  f.sv->background_colour(c);
  // No earlier row loads a camera, so this call serves the following rows too, up to the first
  // skybmp camera row. A table without this row has to load the map camera some other way.
  f.camera.map(f.camera.view);
  // The 8-bit channels are scaled to 0..1, so 51 becomes 0.2; the fourth byte, alpha, is not
  // passed on.
  wd_gldraw_ground(&dp, glm::tvec3<float>(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f));
}

// Runs twice in a frame: before the road rows, so they start without a stored link, and again
// after the text rows, before the POIs.
void set_pickup_link(const wd_frame&, wd_frame_picks*) { wd_gldraw_set_pickup_link(nullptr, 0); }

void course(const wd_frame& f, wd_frame_picks* out) {
  glDrawParam_t dp = f.param;
  wd_gldraw_course(&dp, f.map_list, &out->pickup, f.show_tmc);
}

void pickup_link(const wd_frame& f, wd_frame_picks* out) {
  glDrawParam_t dp = f.param;
  wd_gldraw_pickup_link(&dp, f.map_list, &out->pickup);
}

void course_charge(const wd_frame& f, wd_frame_picks*) { wd_frame_each_course(f, wd_gldraw_course_charge); }

void exist_display_text(const wd_frame& f, wd_frame_picks* out) {
  glDrawParam_t dp = f.param;
  // Cleared in this row only. new_display_text adds to the same record, and clearing it there
  // would lose a pick made here before text_pick reads it.
  memset(&out->text, 0, sizeof out->text);
  wd_gldraw_exist_display_text(&dp, f.map_list, f.map_list, &out->text);
}

void new_display_text(const wd_frame& f, wd_frame_picks* out) {
  glDrawParam_t dp = f.param;
  wd_gldraw_new_display_text(&dp, f.map_list, f.map_list, &out->text);
}

void road_name(const wd_frame&, wd_frame_picks* out) { wd_frame_road_name(out, wd_gldraw_get_road_name); }

// The picked background text, measured from the view centre of the
// snapshot (its tile centre back to a map position, truncated).
void text_pick(const wd_frame& f, wd_frame_picks* out) {
  const bgtext_pickup_info_t& text = out->text;
  // Without a pick the host's text fields keep whatever the caller put in them.
  if (!text.picked) return;
  wd_pick_up_info& p = out->pickup;
  // The tile centre is in world pixels at the frame's zoom, so it must be converted back with that
  // same zoom; another one would move the centre and falsify the distance.
  GeoLocation_t c = {map_degrees_to_units(map_lon_of_world_x(f.zoom, f.param.tile_center_x)),
                     map_degrees_to_units(map_lat_of_world_y(f.zoom, f.param.tile_center_y))};
  p.text_distance = static_cast<int32_t>(f.sv->calc_distance(&c, &text.position));
  p.text_type = text.type;
  // The text's name field is longer than the host's: cut it, terminated.
  size_t len = strnlen(text.name, sizeof text.name);
  // One byte is kept for the terminator: with a 32-byte target, a 40-byte name is cut to 31 bytes
  // and the zero goes to index 31.
  if (len > sizeof p.text_name - 1) len = sizeof p.text_name - 1;
  memcpy(p.text_name, text.name, len);
  p.text_name[len] = 0;
}

void poi(const wd_frame& f, wd_frame_picks* out) { wd_frame_poi(f, out, wd_gldraw_poi); }

void charge(const wd_frame& f, wd_frame_picks* out) { wd_frame_each_pile_mesh(f, out, wd_gldraw_charge); }

void search_point(const wd_frame& f, wd_frame_picks* out) { wd_frame_search_point(f, out, wd_gldraw_search_point); }

// In the order of the frame.
const wd_frame_pass kRows[] = {
    {"_draw_bg", "ground", nullptr, ground},
    {"_draw_bg", "face_line", nullptr, on_meshes<wd_gldraw_face_line>},
    {"_draw_bg", "subway", nullptr, on_meshes<wd_gldraw_subway>},
    {"do_paint", "set_pickup_link", nullptr, set_pickup_link},
    {"_draw_road", "road", nullptr, on_meshes<wd_gldraw_road>},
    {"_draw_road", "tmc_triangle", show_tmc, on_meshes<wd_gldraw_tmc_triangle>},
    {"_draw_road", "course", nullptr, course},
    {"_draw_road", "pickup_link", pick_link, pickup_link},
    {"_draw_road", "course_charge", nullptr, course_charge},
    {"_draw_road", "lamp", nullptr, on_meshes<wd_gldraw_lamp>},
    {"_draw_text", "exist_display_text", nullptr, exist_display_text},
    {"_draw_text", "new_display_text", nullptr, new_display_text},
    {"_draw_text", "get_road_name", nullptr, road_name},
    {"_draw_text", "text_pick", nullptr, text_pick},
    {"do_paint", "set_pickup_link", nullptr, set_pickup_link},
    {"_draw_poi", "poi", show_poi, poi},
    {"do_paint", "building", nullptr, plain<wd_gldraw_building>},
    {"_draw_charge", "charge", show_piles, charge},
    {"_draw_texture", "mark", nullptr, plain<wd_gldraw_mark>},
    {"_draw_texture", "way_point", nullptr, plain<wd_gldraw_way_point>},
    {"_draw_texture", "guide_point", nullptr, plain<wd_gldraw_guide_point>},
    {"_draw_texture", "tour_point", nullptr, plain<wd_gldraw_tour_point>},
    {"_draw_texture", "common_point", nullptr, plain<wd_gldraw_common_point>},
    {"_draw_texture", "eeye", nullptr, plain<wd_gldraw_eeye>},
    {"_draw_texture", "user_eeye", nullptr, plain<wd_gldraw_user_eeye>},
    {"_draw_texture", "avoid_area", nullptr, plain<wd_gldraw_avoid_area>},
    {"_draw_texture", "skybmp camera", nullptr, skybmp_camera},
    {"_draw_texture", "search_point", nullptr, search_point},
    {"_draw_texture", "map camera", nullptr, map_camera},
    {"_draw_texture", "guide_line", nullptr, plain<wd_gldraw_guide_line>},
    {"_draw_texture", "moving_line", nullptr, plain<wd_gldraw_moving_line>},
    {"_draw_texture", "moving_point", nullptr, plain<wd_gldraw_moving_point>},
    {"_draw_texture", "car", nullptr, plain<wd_gldraw_car>},
    {"_draw_distance_text", "distance camera", nullptr, distance_camera},
    {"_draw_distance_text", "distance_text", nullptr, plain<wd_gldraw_distance_text>},
    {"_draw_distance_text", "map camera", nullptr, map_camera},
    {"_draw_sky_bmp", "skybmp camera", tilted, skybmp_camera},
    {"_draw_sky_bmp", "map camera", tilted, map_camera},
    {"_draw_sky_bmp", "special_link", tilted, plain<wd_gldraw_special_link>},
};

const wd_frame_pass_table kDefault = {kRows, sizeof kRows / sizeof kRows[0]};

// Starts at the default table, so a paint that comes before any wd_frame_set_passes call still
// finds one.
std::atomic<const wd_frame_pass_table*> g_table{&kDefault};

}  // namespace

const wd_frame_pass_table* wd_frame_passes() { return g_table.load(std::memory_order_acquire); }

const wd_frame_pass_table* wd_frame_default_passes() { return &kDefault; }

// Only the pointer is stored, so the table and its rows must outlive their use. The release store
// pairs with the acquire load in wd_frame_passes: a thread that sees the new pointer also sees the
// rows written before it.
void wd_frame_set_passes(const wd_frame_pass_table* table) {
  g_table.store(table ? table : &kDefault, std::memory_order_release);
}

// Nothing here clears the picks as a whole, and several rows write their fields only on a hit. The
// caller must therefore pass an initialised record, or old picks would show up as this frame's.
void wd_frame_run(const wd_frame_pass_table& table, const wd_frame& f, wd_frame_picks* out) {
  for (size_t i = 0; i < table.count; ++i) {
    const wd_frame_pass& r = table.rows[i];
    if (!r.runs || r.runs(f)) r.draw(f, out);
  }
}

// ---- the rows' bookkeeping --------------------------------------------------------------

void wd_frame_each_course(const wd_frame& f, wd_course_charge_fn layer) {
  glDrawParam_t dp = f.param;
  uint32_t ids[WD_PAINT_MAX_COURSES];
  int n = f.sv->get_course_ids(ids, WD_PAINT_MAX_COURSES);
  // Keeps the loop inside the array should the service report more courses than fit: a count of 7
  // becomes 5. Zero or a negative count draws nothing.
  if (n > WD_PAINT_MAX_COURSES) n = WD_PAINT_MAX_COURSES;
  for (int i = 0; i < n; ++i) layer(&dp, &ids[i], 1);
}

void wd_frame_road_name(wd_frame_picks* out, wd_road_name_fn layer) {
  char* name = out->pickup.road_name;
  // If the layer writes nothing, the host gets an empty name instead of an older one.
  memset(name, 0, sizeof out->pickup.road_name);
  layer(name);
  // The layer isn't told the field's size, so the last byte is set here to end a name that fills
  // it.
  name[sizeof out->pickup.road_name - 1] = 0;
}

// Uses the provider without a test; in the default table show_poi guards this. A table that calls
// it under another condition must check for a null provider itself.
void wd_frame_poi(const wd_frame& f, wd_frame_picks* out, wd_poi_fn layer) {
  glDrawParam_t dp = f.param;
  f.provider->request_begin();
  f.provider->request_poi(&f.rect, f.poi_list);
  f.provider->request_end();
  poi_pickup_info_t poi;
  memset(&poi, 0, sizeof poi);
  layer(&dp, f.poi_list, &poi);
  if (poi.picked) {
    out->pickup.picked_poi_id = poi.id;
    out->pickup.poi_pos = poi.position;
    out->pickup.poi_distance = poi.distance;
  }
  f.provider->release_begin();
  // The release is given the list itself, so the list must still hold the requested entries; it is
  // emptied only afterwards, ready for the next frame's request.
  f.provider->release_db(f.poi_list);
  f.provider->release_end();
  f.poi_list->clear();
}

void wd_frame_each_pile_mesh(const wd_frame& f, wd_frame_picks* out, wd_charge_fn layer) {
  glDrawParam_t dp = f.param;
  uint32_t first = 0;
  uint16_t nx = 0, ny = 0;
  // A rectangle for which no meshes are found leaves the charge pick untouched.
  if (f.sv->get_mesh_id_list(2, &f.rect, &first, &nx, &ny) != 0) return;
  for (uint32_t row = 0; row < ny; ++row) {
    for (uint32_t col = 0; col < nx; ++col) {
      // Meshes are visited row by row from the first id: with nx 3 and ny 2, columns 0 to 2 of row
      // 0, then those of row 1.
      const uint32_t id = sdb_mesh_id_offset(first, col, row);
      wd_pile_list* piles = nullptr;
      // A mesh that wasn't lent is skipped before the release, so each release matches one
      // successful lend. Any new exit further down the loop must still reach charge_release.
      if (f.sv->charge_refer(id, &piles) != 0) continue;
      wd_pickup_charge_info_t c;
      // Cleared for each mesh, so a pick from the previous mesh isn't counted again when this one
      // has none or its list is null.
      memset(&c, 0, sizeof c);
      if (piles) layer(&dp, piles, &c);
      wd_pickup_charge_info_t& best = out->charge_pickup;
      // Squared distances order the same way as distances, so no root is needed. The comparison is
      // strict: picks at 90, 40 and 40 keep the first 40.
      if (c.picked && (!best.picked || c.distance_sq < best.distance_sq)) best = c;
      f.sv->charge_release(id);
    }
  }
}

void wd_frame_search_point(const wd_frame& f, wd_frame_picks* out, wd_search_point_fn layer) {
  glDrawParam_t dp = f.param;
  // The row has no condition, so search_point must be set in every frame. The layer works on a
  // copy because the frame is read-only.
  wd_search_point_t point = *f.search_point;
  bool hit = false;
  layer(&dp, &point, hit);
  // Written on every run, hit or not, so unlike the POI fields it can't keep an older value.
  out->pickup.search_hit = hit ? 1 : 0;
}
