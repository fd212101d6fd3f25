// 3D building records and the model cache. Nothing in the engine fills the
// records or asks for a model; the map database serves no buildings.
#include <stdlib.h>
#include <string.h>

#include "platform/bs/bs.h"
#include "render/utils_atlas_impl.h"

std::list<BuildingRec_t> g_building_rec;

namespace {

struct ModelEntry {
  int32_t id;  // -1 free
  uint32_t tick;
  uint8_t* data;
  int32_t size;
  wd_model_desc_t desc;
};

ModelEntry g_model_cache[UTILS_MODEL_CACHE_ENTRIES];

struct ModelCacheInit {
  ModelCacheInit() {
    for (ModelEntry& e : g_model_cache) e = ModelEntry{-1, 0, nullptr, 0, {}};
  }
} g_model_cache_init;

uint32_t word_at(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Converts a loaded model in place: n vertices of three ints at the offset
// in the word at byte 12 and n pairs at the offset in the word at byte 16
// become floats (value / 65535). false when either array does not lie
// inside the model.
bool convert(ModelEntry* e) {
  if (e->size < 20) return false;
  uint16_t n;
  memcpy(&n, e->data + 4, sizeof n);
  const uint64_t vo = word_at(e->data + 12), to = word_at(e->data + 16);
  if (vo % 4 || to % 4 || vo + (uint64_t)n * 12 > (uint64_t)e->size || to + (uint64_t)n * 8 > (uint64_t)e->size)
    return false;
  auto to_float = [&](uint64_t off, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      int32_t v;
      memcpy(&v, e->data + off + 4 * i, sizeof v);
      float f = (float)(v / 65535.0);
      memcpy(e->data + off + 4 * i, &f, sizeof f);
    }
  };
  to_float(vo, (uint64_t)n * 3);
  to_float(to, (uint64_t)n * 2);
  e->desc.data = e->data;
  e->desc.size = e->size;
  e->desc.vertex_count = n;
  e->desc.vertices = reinterpret_cast<float*>(e->data + vo);
  e->desc.tex_coords = reinterpret_cast<float*>(e->data + to);
  return true;
}

}  // namespace

extern "C" int utils_building_init(void) { return 0; }

extern "C" int utils_building_uninit(void) {
  for (BuildingRec_t& b : g_building_rec)
    for (int32_t i = 0; b.models && i < b.model_count; ++i) free(b.models[i].data);
  g_building_rec.clear();
  for (ModelEntry& e : g_model_cache) {
    free(e.data);
    e = ModelEntry{-1, 0, nullptr, 0, {}};
  }
  return 0;
}

int utils_building_get(const GeoRect_t* rect, std::list<BuildingRec_t>* out) {
  if (!rect || !out) return -1;
  for (const BuildingRec_t& b : g_building_rec)
    if (b.min_x < rect->max_lon && rect->min_lon < b.max_x && b.min_y < rect->max_lat && rect->min_lat < b.max_y)
      out->push_back(b);
  return 0;
}

int utils_get_3db_model(const SdbMeshBlkId_t* block, int model, int size, wd_model_desc_t** out) {
  if (!block || !out || size <= 0) return -1;
  const uint32_t now = bs_get_tick_count();
  for (ModelEntry& e : g_model_cache)
    if (e.id == model && e.data) {
      e.tick = now;
      if (e.size != size) return -1;
      *out = &e.desc;
      return 0;
    }
  ModelEntry* slot = nullptr;
  for (ModelEntry& e : g_model_cache)
    if (e.id == -1) {
      slot = &e;
      break;
    }
  if (!slot) {
    slot = &g_model_cache[0];
    for (ModelEntry& e : g_model_cache)
      if (e.tick < slot->tick) slot = &e;
    free(slot->data);
    *slot = ModelEntry{-1, 0, nullptr, 0, {}};
  }
  uint8_t* buf = static_cast<uint8_t*>(malloc((size_t)size));
  if (!buf) return -1;
  int32_t got = 0;
  if (sdb_bg_get_3d_building_model_data(block, model, buf, size, &got) != 0 || got != size) {
    free(buf);
    return -1;
  }
  *slot = ModelEntry{model, now, buf, size, {}};
  if (!convert(slot)) {
    free(buf);
    *slot = ModelEntry{-1, 0, nullptr, 0, {}};
    return -1;
  }
  *out = &slot->desc;
  return 0;
}
