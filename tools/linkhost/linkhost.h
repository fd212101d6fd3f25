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
//   LH_CANCEL   terminal -> relay   a serial
//               relay -> service    a/b serial low/high
//   LH_WORK     relay -> service    a/b serial low/high (the terminal's serial
//                                   and its connection number), payload the
//                                   request
//   LH_REFUSED  service -> relay    a/b serial, c the refusal code
//   LH_ANSWER   service -> relay    a/b serial, c status flags, payload
//   LH_RESULT   relay -> terminal   a serial, b error (0 with an answer;
//                                   LH_ERR_NO_SERVICE when no service can
//                                   answer)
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

// The largest payload a frame may carry; a longer length is refused.
const uint32_t kLhMaxPayload = 64u << 20;
// The error of a result the relay makes itself: the service unit is gone
// (or not there yet), so the request cannot be served.
const uint32_t LH_ERR_NO_SERVICE = 129;

// Whole frames or nothing: false on a closed socket, a short read/write or
// a length beyond kLhMaxPayload. A payload is stored as it arrives, never
// sized from the length alone.
bool lh_write_frame(int fd, const LhFrame& f);
bool lh_read_frame(int fd, LhFrame* f);

// How the relay treats its units.
struct LhRelayOptions {
  // Listening sockets, -1 for none. A unit not connected (yet) is accepted
  // from its listener: the service whenever none is connected, the
  // terminal at first and, with reaccept_terminal, after one has gone.
  int terminal_listen = -1;
  int service_listen = -1;
  bool reaccept_terminal = false;
  uint32_t max_payload = kLhMaxPayload;
  // A frame begun must be complete within this many milliseconds, and
  // bytes queued to a unit must start moving within this many.
  int partial_frame_ms = 10000;
  int stalled_output_ms = 10000;
  // Set non-zero to stop the relay.
  const std::atomic<int>* stop = nullptr;
};

// Relays between a terminal and a service unit. Every socket is read
// without blocking into a buffer of its own, so one unit that stalls or
// misbehaves never holds up the other. A unit that sends a frame over the
// size limit, of a kind it may not send, or not wholly within the time
// limit, is closed with a log line on stderr, and so is one that does not
// take what is written to it.
//  - The service gone: every request it had is answered to the terminal as
//    a result with error LH_ERR_NO_SERVICE, and so is every later request
//    until a service connects again.
//  - The terminal gone: the service's work for it is cancelled; without a
//    terminal to come, the service is shut down (its end reads EOF). A
//    client of the terminal listener that was closed for a fault, or that
//    went before it sent a request, was a stray: another may connect.
// A refused request comes back to the terminal as a result with the
// refusal code as its error (128 when the code is 0). Runs until the
// terminal is gone for good and the service has closed, or until *stop;
// returns the number of results delivered.
int lh_relay_run(int terminal_fd, int service_fd, const LhRelayOptions& options);
// The same with the default options and no listeners.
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
