// Service requests as a remote terminal may send them, then the service's
// handling and answers.
#include <stdint.h>

#include "fuzz/link/fuzz_link_common.h"

namespace {

int answer_fn(uint32_t, uint32_t, int32_t, SdbBufPtr_t* a, uint32_t) {
  lnk_buf_release(a);
  return 0;
}

struct Setup {
  CDataProvider* dp;
  SdbMeshId_t mesh;
  uint64_t serial = 1;
  Setup() {
    link_fuzz::open_builtin_region();
    dp = new CDataProvider();
    LnkSvcMap_PutAnsFunc(&answer_fn);
    mesh = link_fuzz::mesh_with_blocks();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup();
  if (size < 1) return 0;
  std::vector<uint8_t> pkt(data + 1, data + size);
  // Most inputs name a mesh the store holds, so they reach the handler.
  if ((data[0] & 0x80) && pkt.size() >= 6) lnk_wr32(pkt.data() + 2, lnk_mesh_word(s->mesh));
  void* heap = malloc(pkt.empty() ? 1 : pkt.size());
  if (!pkt.empty()) memcpy(heap, pkt.data(), pkt.size());
  SdbBufPtr_t b = {heap, (int32_t)pkt.size(), [](void* p, int32_t) { free(p); }};
  uint32_t code = 0;
  const uint64_t sn = (data[0] & 0x40) ? 7 : s->serial++;
  if (LnkSvcMap_PutWork(LnkNativeReqSn_t{(uint32_t)sn, (uint32_t)(sn >> 32)}, &b, &code) != 0) free(heap);
  if (data[0] & 0x20) LnkSvcMap_CancelWork(LnkNativeReqSn_t{(uint32_t)sn, (uint32_t)(sn >> 32)});
  g_dataprovider_impl.load()->run_queue();
  return 0;
}
