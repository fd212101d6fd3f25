// The host side of the engine's link interface inside one unit's process.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "data/link_protocol.h"
#include "tools/linkhost/linkhost.h"

namespace {

// Moves packets between the engine and one socket, with a single shared state per process. Hooks
// called by the engine turn requests, cancels and answers into frames, while read_loop, on its own
// thread, hands incoming frames to the engine. Both the hooks and the reader send, so write_m
// keeps their frames from mixing; results_m guards the accepted packets. fd and terminal are read
// without a lock, so attach sets them before it installs the hooks and starts the reader.
struct Endpoint {
  int fd = -1;
  bool terminal = false;
  std::mutex write_m;
  std::mutex results_m;
  std::vector<std::vector<uint8_t>> accepted;
  std::thread reader;
  std::atomic<uint32_t> next_serial{1};
  std::atomic<bool> closed{false};
};

Endpoint& ep() {
  static Endpoint e;
  return e;
}

bool send(const LhFrame& f) {
  std::lock_guard<std::mutex> g(ep().write_m);
  return lh_write_frame(ep().fd, f);
}

void heap_free(void* p, int32_t) { free(p); }

// An empty packet still gets one byte, because malloc(0) may return null; its size stays 0.
SdbBufPtr_t heap_copy(const std::vector<uint8_t>& v) {
  SdbBufPtr_t b;
  b.data = malloc(v.empty() ? 1 : v.size());
  b.size = (int32_t)v.size();
  b.free_func = &heap_free;
  if (b.data && !v.empty()) memcpy(b.data, v.data(), v.size());
  return b;
}

// Terminal hooks, called on the engine's worker thread.
int term_request(int32_t, SdbBufPtr_t* request, uint32_t* serial, uint32_t* error) {
  LhFrame f;
  f.type = LH_REQ;
  f.a = ep().next_serial++;
  const uint8_t* p = static_cast<const uint8_t*>(request->data);
  f.payload.assign(p, p + request->size);
  // On failure the request is not released and stays with the caller; its serial is used up all
  // the same.
  if (!send(f)) {
    *error = 1;
    return -1;
  }
  *serial = f.a;
  *error = 0;
  lnk_buf_release(request);  // taken: ours to release
  return 0;
}

int term_cancel(uint32_t serial) {
  LhFrame f;
  f.type = LH_CANCEL;
  f.a = serial;
  send(f);
  return 0;
}

// low and high repeat the serial that came with the work. The answer is released only once it is
// fully written; on -1 it still belongs to the caller.
int svc_answer(uint32_t low, uint32_t high, int32_t, SdbBufPtr_t* answer, uint32_t flags) {
  LhFrame f;
  f.type = LH_ANSWER;
  f.a = low;
  f.b = high;
  f.c = flags;
  if (answer->data && answer->size > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(answer->data);
    f.payload.assign(p, p + answer->size);
  }
  if (!send(f)) return -1;
  lnk_buf_release(answer);
  return 0;
}

// The engine gets a copy of each payload, so f.payload is still whole when it is recorded as
// accepted. Frames that do not fit this endpoint's role are ignored.
void read_loop() {
  LhFrame f;
  while (lh_read_frame(ep().fd, &f)) {
    if (ep().terminal && f.type == LH_RESULT) {
      SdbBufPtr_t b = heap_copy(f.payload);
      if (LnkTermMap_PutResult(f.a, &b, f.b) == 0) {
        std::lock_guard<std::mutex> g(ep().results_m);
        ep().accepted.push_back(f.payload);
      } else {
        lnk_buf_release(&b);  // refused: still ours
      }
    } else if (!ep().terminal && f.type == LH_WORK) {
      SdbBufPtr_t b = heap_copy(f.payload);
      uint32_t code = 0;
      const int taken = LnkSvcMap_PutWork(LnkNativeReqSn_t{f.a, f.b}, &b, &code);
      if (taken != 0) lnk_buf_release(&b);
      // Refused, or taken with a code (a kind that is never answered, such
      // as a POI request): the terminal is told, so it never waits for an
      // answer that will not come.
      if (taken != 0 || code != 0) {
        LhFrame r;
        r.type = LH_REFUSED;
        r.a = f.a;
        r.b = f.b;
        r.c = code;
        send(r);
      }
    } else if (!ep().terminal && f.type == LH_CANCEL) {
      LnkSvcMap_CancelWork(LnkNativeReqSn_t{f.a, f.b});
    }
  }
  ep().closed = true;
}

// A reader not yet joined means an endpoint is in place, so a second attach is refused. Serials
// and accepted results carry over from an earlier attach.
int attach(int fd, bool terminal) {
  if (ep().reader.joinable()) return -1;
  ep().fd = fd;
  ep().terminal = terminal;
  ep().closed = false;
  if (terminal)
    LnkTermMap_PutReqFunc(&term_request, &term_cancel);
  else
    LnkSvcMap_PutAnsFunc(&svc_answer);
  ep().reader = std::thread(read_loop);
  return 0;
}

}  // namespace

int lh_terminal_attach(int fd) { return attach(fd, true); }
int lh_service_attach(int fd) { return attach(fd, false); }

void lh_detach() {
  if (ep().terminal)
    LnkTermMap_PutReqFunc(nullptr, nullptr);
  else
    LnkSvcMap_PutAnsFunc(nullptr);
  // The shutdown wakes a reader blocked in read; without it the join could wait forever. The
  // descriptor itself is not closed here.
  if (ep().fd >= 0) shutdown(ep().fd, SHUT_RDWR);
  if (ep().reader.joinable()) ep().reader.join();
}

std::vector<std::vector<uint8_t>> lh_accepted_results() {
  std::lock_guard<std::mutex> g(ep().results_m);
  return ep().accepted;
}

bool lh_closed() { return ep().closed.load(); }
