/*
 * Keeps one process-wide repaint log and one fake link host, whose request and cancel callbacks
 * record what they are given under the host's mutex for tests to read back.
 */
#include "tests/data/provider/dp_fixture.h"

namespace dp_test {

RepaintLog& repaints() {
  static RepaintLog r;
  return r;
}

FakeHost& host() {
  static FakeHost h;
  return h;
}

int host_request(int32_t kind, SdbBufPtr_t* request, uint32_t* serial, uint32_t* error) {
  FakeHost& h = host();
  std::lock_guard<std::mutex> g(h.m);
  h.calls++;
  EXPECT_EQ(kind, 4);
  const uint8_t* p = static_cast<const uint8_t*>(request->data);
  h.packets.emplace_back(p, p + request->size);
  // A refused packet is already counted and recorded, but it gets no serial and stays unreleased.
  if (h.refuse > 0) {
    h.refuse--;
    *error = 7;
    return -1;
  }
  *serial = h.reuse_serial ? h.next_serial : h.next_serial++;
  *error = 0;
  h.serials.push_back(*serial);
  // Accepted: the host owns and releases the packet.
  lnk_buf_release(request);
  return 0;
}

int host_cancel(uint32_t serial) {
  std::lock_guard<std::mutex> g(host().m);
  host().cancelled.push_back(serial);
  return 0;
}

}  // namespace dp_test
