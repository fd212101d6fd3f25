// Terminal results as a peer may send them: each input answers one sent
// layer request of a cached mesh; accepted layers are merged and
// triangulated as the worker would.
#include <stdint.h>

#include "fuzz/link/fuzz_link_common.h"

namespace {

uint32_t g_serial = 1;
uint32_t g_sent[3] = {0, 0, 0};

int request_fn(int32_t, SdbBufPtr_t* req, uint32_t* serial, uint32_t* error) {
  const uint8_t* p = static_cast<const uint8_t*>(req->data);
  uint32_t layer = req->size >= 10 ? lnk_rd32(p + 6) : 0;
  *serial = g_serial++;
  *error = 0;
  if (layer < 3) g_sent[layer] = *serial;
  lnk_buf_release(req);
  return 0;
}

struct Setup {
  CDataProvider* dp;
  SdbMeshId_t mesh;
  std::list<CMapIterObj_t> list;
  Setup() {
    link_fuzz::open_builtin_region();
    LnkServiceMode_t t = {{1, 0, 0}};
    g_map_lnk_mode = t;
    g_map_lnkterm_can_use = 1;
    dp = new CDataProvider();
    LnkTermMap_PutReqFunc(&request_fn, nullptr);
    mesh = link_fuzz::mesh_with_blocks();
  }
  // The mesh cached with its three layers sent.
  void prepare() {
    for (int round = 0; round < 3; ++round) {
      GeoRect_t r = link_fuzz::inner_rect(mesh);
      dp->request_begin();
      dp->request_map(0, &r, &list);
      dp->request_end();
      dp->release_begin();
      dp->release_db(&list);
      dp->release_end();
      list.clear();
      g_dataprovider_impl.load()->run_queue();
      auto s = g_dataprovider_impl.load()->mesh_state(0, mesh);
      if (s.layer_state[0] == LAYER_SENT || s.layer_state[1] == LAYER_SENT || s.layer_state[2] == LAYER_SENT) return;
    }
  }
};

void count_free(void* p, int32_t) { free(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup();
  if (size < 1) return 0;
  s->prepare();
  const uint32_t layer = data[0] % 3;
  std::vector<uint8_t> pkt(data + 1, data + size);
  // Most inputs name the expected mesh, so the fuzzer reaches the entries.
  if ((data[0] & 0x80) && pkt.size() >= 6) lnk_wr32(pkt.data() + 2, lnk_mesh_word(s->mesh));
  void* heap = malloc(pkt.empty() ? 1 : pkt.size());
  if (!pkt.empty()) memcpy(heap, pkt.data(), pkt.size());
  SdbBufPtr_t b = {heap, (int32_t)pkt.size(), &count_free};
  if (LnkTermMap_PutResult(g_sent[layer], &b, (data[0] & 0x40) ? 1 : 0) != 0) free(heap);
  g_dataprovider_impl.load()->run_queue();
  // Back to a clean cache now and then, so new blocks keep arriving.
  if ((data[0] & 0x30) == 0x30) {
    LnkTermMap_EnableReq(0, 1);
    LnkTermMap_EnableReq(1, 0);
  }
  return 0;
}
