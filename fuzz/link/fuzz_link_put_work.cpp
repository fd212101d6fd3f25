// Service requests as a remote terminal may send them, then the service's
// handling and its answers through the host's answer function, which takes
// or refuses each (a refused answer waits for the next send).
//
// Input: a control byte, then the request packet.
//   bit 7  the packet names a mesh the store holds (most reach the handler)
//   bit 6  reuse one serial (a repeated request)
//   bit 5  cancel the work right after it is put
//   bit 4  the host refuses the answers of this round
//   bit 3  answers are switched off for this round
//   bits 0-2  worker rounds run after the request (1 to 8)
#include <stdint.h>

#include "fuzz/link/fuzz_link_common.h"

namespace {

bool g_refuse = false;

int answer_fn(uint32_t, uint32_t, int32_t, SdbBufPtr_t* a, uint32_t) {
  if (g_refuse) return -1;  // not taken: still the provider's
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
    LnkSvcMap_EnableAnswer(1);
    mesh = link_fuzz::mesh_with_blocks();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* s = new Setup();
  if (size < 1) return 0;
  const uint8_t ctl = data[0];
  std::vector<uint8_t> pkt(data + 1, data + size);
  if ((ctl & 0x80) && pkt.size() >= 6) lnk_wr32(pkt.data() + 2, lnk_mesh_word(s->mesh));
  void* heap = malloc(pkt.empty() ? 1 : pkt.size());
  if (!pkt.empty()) memcpy(heap, pkt.data(), pkt.size());
  SdbBufPtr_t b = {heap, (int32_t)pkt.size(), [](void* p, int32_t) { free(p); }};
  uint32_t code = 0;
  const uint64_t sn = (ctl & 0x40) ? 7 : s->serial++;
  g_refuse = (ctl & 0x10) != 0;
  LnkSvcMap_EnableAnswer((ctl & 0x08) ? 0 : 1);
  if (LnkSvcMap_PutWork(LnkNativeReqSn_t{(uint32_t)sn, (uint32_t)(sn >> 32)}, &b, &code) != 0) free(heap);
  if (ctl & 0x20) LnkSvcMap_CancelWork(LnkNativeReqSn_t{(uint32_t)sn, (uint32_t)(sn >> 32)});
  for (int round = 0; round <= (ctl & 7); ++round) g_dataprovider_impl.load()->run_queue();
  // Whatever is still queued goes out before the next input.
  g_refuse = false;
  LnkSvcMap_EnableAnswer(1);
  g_dataprovider_impl.load()->run_queue();
  return 0;
}
