// A small link host: carries the map link's request and answer packets
// between a terminal unit and a service unit over stream sockets (a
// socketpair or a Unix socket per unit).
//
// Each unit's process attaches an endpoint to its socket: the endpoint is
// the host side of the engine's link interface in that process (it installs
// the request, cancel and answer hooks and feeds results and requests back
// on a reader thread of its own). The relay joins the two sockets.
//
// Frames on a socket: five little-endian u32 words {type, a, b, c, length}
// followed by length bytes.
//   LH_REQ      terminal -> relay   a serial, payload the request packet
//   LH_CANCEL   terminal -> relay -> service   a serial
//   LH_WORK     relay -> service    a/b serial low/high, payload the request
//   LH_REFUSED  service -> relay    a/b serial, c the refusal code
//   LH_ANSWER   service -> relay    a/b serial, c status flags, payload
//   LH_RESULT   relay -> terminal   a serial, b error (0 with an answer)
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

enum LhFrameType : uint32_t {
  LH_REQ = 1,
  LH_CANCEL = 2,
  LH_WORK = 3,
  LH_REFUSED = 4,
  LH_ANSWER = 5,
  LH_RESULT = 6,
};

struct LhFrame {
  uint32_t type = 0, a = 0, b = 0, c = 0;
  std::vector<uint8_t> payload;
};

// Whole frames or nothing: false on a closed socket or a short read/write.
bool lh_write_frame(int fd, const LhFrame& f);
bool lh_read_frame(int fd, LhFrame* f);

// Relays between the terminal's and the service's sockets until both are
// closed (or *stop becomes non-zero). A refused request comes back to the
// terminal as a result with the refusal code as its error (128 when the
// code is 0). Returns the number of results delivered.
int lh_relay(int terminal_fd, int service_fd, const std::atomic<int>* stop);

// Connects to a relay's Unix socket (worldmap-linkhost): the socket to
// attach an endpoint to, or -1.
int lh_connect_unix(const char* path);

// Endpoints (link the engine's link functions). A terminal endpoint hands
// out serials 1, 2, 3 ... and records every result the engine accepted.
int lh_terminal_attach(int fd);
int lh_service_attach(int fd);
// Stops the reader thread (shuts the socket down) and removes the hooks.
void lh_detach();
// Results the terminal's engine accepted: the packets as they arrived.
std::vector<std::vector<uint8_t>> lh_accepted_results();
// True once the reader has seen the socket close.
bool lh_closed();
