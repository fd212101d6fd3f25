// Default table of the paint's outward calls.
#include "engine/paint_services.h"

#include <string.h>

#include <atomic>

#include "data/cache_charge.h"
#include "data/assistinfo.h"
#include "engine/world.h"
#include "platform/sdb/sdb.h"
#include "render/gldraw.h"
#include "render/gldraw_textures.h"
#include "render/utils_atlas.h"
#include "themes/wd_font_provider.h"
#include "ground/wd_stance.h"
#include "themes/wd_theme.h"

namespace {

// Supplies the functions through which the paint reaches the themes, fonts, map database,
// charging-pile cache and stored courses. Small adapters turn the engine's own types into the
// plain integers and byte arrays of the table. An atomic pointer names the table in force and
// starts at kDefault. Tables are held by pointer, not copied, so an installed one must outlive its
// use.
void to_rgba(const agg::rgba8& c, uint8_t rgba[4]) {
  rgba[0] = c.r;
  rgba[1] = c.g;
  rgba[2] = c.b;
  rgba[3] = c.a;
}
void background_colour(uint8_t rgba[4]) { to_rgba(world_map::wd_theme::get_back_ground_theme(), rgba); }
void face_colour(int face_class, uint8_t rgba[4]) { to_rgba(world_map::wd_theme::get_face_theme(face_class), rgba); }

int get_scale_level(int step, int* level) {
  // The look-up fills an SDB_LEVEL_en, so a local takes it; level is written only on success.
  SDB_LEVEL_en l = 0;
  if (!level || sdb_get_scale_level(step, &l) != 0) return -1;
  *level = l;
  return 0;
}

int get_level_scale(int level, int* first, int* last) {
  BDB_SCALE_en f = 0, l = 0;
  // Both ends are written or neither.
  if (!first || !last || sdb_get_level_scale(level, &f, &l) != 0) return -1;
  *first = f;
  *last = l;
  return 0;
}

int get_mesh_id_list(int level, const GeoRect_t* rect, uint32_t* first, uint16_t* nx, uint16_t* ny) {
  SdbMeshId_t id;
  // Zeroed so that the copy below, which also runs when the look-up fails, reads defined bytes.
  // Only the leading 32 bits of the id are handed out.
  memset(&id, 0, sizeof id);
  int rc = sdb_get_mesh_id_list(level, rect, &id, nx, ny);
  memcpy(first, &id, sizeof *first);
  return rc;
}

uint32_t calc_distance(const GeoLocation_t* a, const GeoLocation_t* b) { return sdb_calc_distance(a, b); }
int has_disp_poi() { return sdb_ud_has_disp_poi(); }
int charge_refer(uint32_t mesh, wd_pile_list** piles) {
  CacheCharge* cache = g_cache_charge;
  return cache ? cache->charge_refer(mesh, piles) : -1;
}
int charge_release(uint32_t mesh) {
  CacheCharge* cache = g_cache_charge;
  // Without a cache charge_refer has failed, so there is nothing to release and 0 is right.
  return cache ? cache->charge_release(mesh) : 0;
}
int get_course_ids(uint32_t* ids, int max) {
  wd_cus_info courses[WD_PAINT_MAX_COURSES];
  unsigned n = 0;
  if (wd_get_course(courses, &n) != 0) return 0;
  const unsigned cap = WD_PAINT_MAX_COURSES;
  // Clamped while still unsigned, so a huge n cannot turn negative in the cast or run past the
  // array.
  int count = static_cast<int>(n < cap ? n : cap);
  if (count > max) count = max;
  for (int i = 0; i < count; ++i) ids[i] = courses[i].id;
  return count;
}

void lock_theme() { world_map::wd_theme::lock_theme(); }
void unlock_theme() { world_map::wd_theme::unlock_theme(); }
void lock_font_theme() { world_map::wd_font_provider::lock_font_theme(); }
void unlock_font_theme() { world_map::wd_font_provider::unlock_font_theme(); }

// Filled by position: the order must match wd_paint_services. Swapping lock_theme and unlock_theme
// would still compile.
const wd_paint_services kDefault = {
    wd_gldraw_textrue_resource_rebind,
    utils_common_font_init,
    utils_sky_bmp_graph_init,
    utils_distance_font_init,
    lock_theme,
    unlock_theme,
    lock_font_theme,
    unlock_font_theme,
    background_colour,
    face_colour,
    wd_stance_clear,
    get_scale_level,
    get_level_scale,
    get_mesh_id_list,
    calc_distance,
    has_disp_poi,
    charge_refer,
    charge_release,
    get_course_ids,
};

std::atomic<const wd_paint_services*> g_services{&kDefault};

}  // namespace

const wd_paint_services* wd_paint_services_get() { return g_services.load(std::memory_order_acquire); }

void wd_paint_set_services(const wd_paint_services* services) {
  // The release store pairs with the acquire load in the getter, so a reader sees the table's
  // contents as written before it was installed.
  g_services.store(services ? services : &kDefault, std::memory_order_release);
}

const wd_paint_services* wd_paint_default_services() { return &kDefault; }
