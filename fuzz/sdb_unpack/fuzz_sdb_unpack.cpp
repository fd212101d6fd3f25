// Fuzzes the layer unpacker, the gate for map data from a remote unit: raw
// buffers, and byte patches of valid layers of the built-in region. After
// an accepted layer every range it describes is walked, as the engine does.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"

namespace {

struct Base {
  SdbMeshBlkId_t blk;
  std::vector<std::string> layers;
};

const Base& base() {
  static Base* b = [] {
    auto* x = new Base;
    setenv("WM_MAP_DATA_DIR", "/nonexistent-sdb-fuzz", 1);
    sdb::RegionData r = sdb::synthetic_region();
    // The block with the most layer bytes.
    size_t best = 0;
    for (auto& kv : r.blocks) {
      size_t n = kv.second[0].size() + kv.second[1].size() + kv.second[2].size();
      if (n > best) {
        best = n;
        x->blk = sdb::block_id_of(kv.first);
        x->layers = kv.second;
      }
    }
    return x;
  }();
  return *b;
}

volatile uint32_t g_sink;

// The engine's model position of a point (world pixels at the level's
// zoom minus the rounded top-left corner of the mesh) must fit 16 bits.
struct ModelCheck {
  double zoom = 0, ox = 0, oy = 0;
  explicit ModelCheck(const SdbMeshBlkId_t& blk) {
    SdbMeshId_t m = blk.mesh;
    GeoRect_t r;
    if (sdb_get_mesh_rect(&m, &r) != 0) abort();
    zoom = sdb::level_zoom((int)m.level);
    ox = floor(sdb::world_px_x(zoom, r.min_lon) + 0.5);
    oy = floor(sdb::world_px_y(zoom, r.max_lat) + 0.5);
  }
  void operator()(const GeoLocation_t& p) const {
    double x = floor(sdb::world_px_x(zoom, p.lon) + 0.5) - ox, y = floor(sdb::world_px_y(zoom, p.lat) + 0.5) - oy;
    if (!(x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767)) abort();
  }
};

void walk(SdbMapIter_t* it) {
  uint32_t acc = 0;
  ModelCheck model(it->blk);
  if (const SdbRoadData_t* rd = it->road) {
    for (int k = 0; k < SDB_ROAD_CLASS_COUNT; ++k)
      for (uint32_t i = rd->cls[k].first; i < (uint32_t)rd->cls[k].first + rd->cls[k].count; ++i) {
        const SdbRDRec_t& r = rd->recs[i];
        for (uint32_t p = r.name_first; p < r.name_first + r.name_count; ++p) {
          model(rd->shape[p]);
          acc += (uint32_t)rd->shape[p].lon + rd->attr[2 * p + 1] + (uint32_t)rd->mdl[p].x;
        }
        SdbRoadNameHead_t head;
        SdbRoadNamePos_t* pos;
        if (sdb_map_road_get_name_ptr(it, (uint16_t)i, &head, &pos) == 0) {
          acc += (uint32_t)strlen(head.names[0].text) + (uint32_t)strlen(head.names[1].text);
          for (uint32_t q = 0; q < (head.count & 0xFFFu); ++q) acc += sdb_namepos_start(&pos[q]);
        }
        const uint8_t* lamps;
        int32_t n;
        if (sdb_map_road_get_lamp(it, (uint16_t)i, &lamps, &n) == 0)
          for (int32_t q = 0; q < n; ++q) acc += lamps[2 * q] + lamps[2 * q + 1];
        SdbTmcInid_t tmc;
        if (sdb_map_road_get_tmc_inid(it, (uint16_t)i, &tmc, nullptr) == 0) acc += sdb_tmc_inid(&tmc);
      }
  }
  if (const SdbBgData_t* bg = it->bg) {
    for (int k = 0; k < SDB_BG_CLASS_COUNT; ++k)
      for (uint32_t i = bg->cls[k].first; i < (uint32_t)bg->cls[k].first + bg->cls[k].count; ++i) {
        const SdbBgRec_t& r = bg->recs[i];
        for (uint32_t p = (uint32_t)r.first; p < (uint32_t)(r.first + r.count); ++p) {
          model(bg->shape[p]);
          acc += (uint32_t)bg->shape[p].lat + bg->attr[p] + (uint32_t)bg->mdl[p].y;
        }
      }
  }
  SdbMapText_t t;
  for (int rc = sdb_map_text_first(it, &t, 0, 2001); rc == 0; rc = sdb_map_text_next(it, &t))
    acc += t.type + (uint32_t)strlen(t.name);
  g_sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Base& b = base();
  std::string buf;
  if (size >= 1 && (data[0] & 0x80)) {
    // Patches of a valid layer: {u16 offset, u8 value} triples.
    buf = b.layers[data[0] % 3];
    for (size_t i = 1; i + 2 < size; i += 3) {
      size_t off = ((size_t)data[i] | ((size_t)data[i + 1] << 8)) % (buf.size() + 1);
      if (off == buf.size())
        buf.resize(buf.size() > 16 ? buf.size() - (data[i + 2] % 8) : buf.size());
      else
        buf[off] = (char)data[i + 2];
    }
  } else {
    buf.assign((const char*)data, size);
  }
  std::vector<uint8_t> heap(buf.begin(), buf.end());
  SdbBufPtr_t bp = {heap.empty() ? nullptr : heap.data(), (int32_t)heap.size(), nullptr};
  uint8_t id[10] = {0};
  memcpy(id, &b.blk, 6);
  SdbMapIter_t it;
  memset(&it, 0, sizeof it);
  if (LnkTermSdb_UnPackMapData(&bp, nullptr, 4, id, &it) == 0) walk(&it);
  // Again over an iterator that holds the block's text layer.
  SdbBufPtr_t text = {(void*)b.layers[2].data(), (int32_t)b.layers[2].size(), nullptr};
  SdbMapIter_t held;
  memset(&held, 0, sizeof held);
  if (LnkTermSdb_UnPackMapData(&text, nullptr, 4, id, &held) == 0) {
    if (LnkTermSdb_UnPackMapData(&bp, nullptr, 4, id, &held) == 0) walk(&held);
    sdb_map_release(&held);
  }
  sdb_map_release(&it);
  return 0;
}
