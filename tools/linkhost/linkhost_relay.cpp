// The relay between a terminal and a service socket.
//
// One thread, one poll loop. Each unit has an input buffer that collects
// the bytes of its next frame as they arrive (never sized from a length
// alone) and an output queue of whole frames written as the socket takes
// them, so a unit that stalls in the middle of a frame or stops reading
// holds up nobody else. Time limits end a frame begun but never finished
// and output that never moves.
//
// Unit states (each side):
//
//   none --accept/given--> open --EOF, error, bad frame, time-out--> gone
//    ^                                                               |
//    +---------------- listener, and a unit may come again ---------+
//
// The terminal may come again with reaccept_terminal, and after a stray:
// a client on the terminal socket that was closed for what it sent (a bad
// frame, a stall) or that went before it sent a frame never was the
// terminal, so its slot is free for the next one. The service may come
// whenever a terminal is connected or still to come. Work the service has
// for a terminal is keyed by the terminal's serial and the terminal's
// connection number (the high word of the serial the service sees), so an
// answer for a terminal that has gone never reaches the next one.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <set>
#include <string>

#include "tools/linkhost/linkhost.h"

namespace {

const size_t kHead = 20;

bool io_all(int fd, void* buf, size_t n, bool rd) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    // A peer that has gone is a failed write, never SIGPIPE: the writer is
    // the relay or a unit's own process.
    ssize_t r = rd ? read(fd, p, n) : send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && !rd && errno == ENOTSOCK) r = write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

std::vector<uint8_t> encode(const LhFrame& f) {
  std::vector<uint8_t> b(kHead + f.payload.size());
  put32(&b[0], f.type);
  put32(&b[4], f.a);
  put32(&b[8], f.b);
  put32(&b[12], f.c);
  put32(&b[16], (uint32_t)f.payload.size());
  if (!f.payload.empty()) memcpy(&b[kHead], f.payload.data(), f.payload.size());
  return b;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Unit {
  explicit Unit(const char* n) : name(n) {}
  const char* name;
  int fd = -1;
  int listen_fd = -1;
  bool ever = false;  // a connection was given or accepted
  bool spoke = false;  // this connection sent a frame its unit may send
  // Bytes received and not yet taken as frames: in[in_off..].
  std::vector<uint8_t> in;
  size_t in_off = 0;
  int64_t frame_since = 0;  // when the frame now begun started to arrive
  // Whole frames to write; out_off bytes of the first are written.
  std::deque<std::vector<uint8_t>> out;
  size_t out_off = 0, out_bytes = 0;
  int64_t out_since = 0;  // when output last moved
  bool open() const { return fd >= 0; }
  size_t pending() const { return in.size() - in_off; }
};

class Relay {
 public:
  Relay(const LhRelayOptions& o, int terminal_fd, int service_fd) : o_(o) {
    t_.listen_fd = o.terminal_listen;
    s_.listen_fd = o.service_listen;
    max_queued_ = 2 * (kHead + (size_t)o.max_payload) + (1u << 20);
    if (terminal_fd >= 0) attach(t_, terminal_fd);
    if (service_fd >= 0) attach(s_, service_fd);
  }

  int run() {
    while (!done() && !(o_.stop && o_.stop->load())) {
      struct pollfd p[4];
      int n = 0, ti = -1, si = -1, tl = -1, sl = -1;
      auto want = [](const Unit& u) { return (short)(POLLIN | (u.out.empty() ? 0 : POLLOUT)); };
      if (t_.open()) p[ti = n++] = {t_.fd, want(t_), 0};
      if (s_.open()) p[si = n++] = {s_.fd, want(s_), 0};
      if (may_accept(t_)) p[tl = n++] = {t_.listen_fd, POLLIN, 0};
      if (may_accept(s_)) p[sl = n++] = {s_.listen_fd, POLLIN, 0};
      int r = poll(p, (nfds_t)n, 100);
      if (r < 0 && errno != EINTR) break;
      if (r > 0) {
        if (ti >= 0) serve(t_, p[ti].revents);
        if (si >= 0) serve(s_, p[si].revents);
        if (tl >= 0 && (p[tl].revents & POLLIN)) accept_on(t_);
        if (sl >= 0 && (p[sl].revents & POLLIN)) accept_on(s_);
      }
      check_time(t_);
      check_time(s_);
    }
    if (t_.open()) close(t_.fd);
    if (s_.open()) close(s_.fd);
    return results_;
  }

 private:
  // The terminal may still connect (or connect again).
  bool terminal_to_come() const {
    return t_.listen_fd >= 0 && (!t_.ever || o_.reaccept_terminal || stray_gone_);
  }
  bool done() const { return !t_.open() && !terminal_to_come() && !s_.open(); }
  bool may_accept(const Unit& u) const {
    if (u.open() || u.listen_fd < 0) return false;
    if (&u == &t_) return terminal_to_come();
    return t_.open() || terminal_to_come();
  }

  void log(const Unit& u, const std::string& what) { fprintf(stderr, "linkhost: %s %s\n", u.name, what.c_str()); }

  void attach(Unit& u, int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    u.fd = fd;
    u.ever = true;
    u.spoke = false;
    if (&u == &t_) stray_gone_ = false;
    u.in.clear();
    u.in_off = 0;
    u.out.clear();
    u.out_off = u.out_bytes = 0;
    if (&u == &s_) refusing_told_ = false;
  }

  void accept_on(Unit& u) {
    int fd = accept4(u.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    attach(u, fd);
    log(u, "connected");
  }

  void serve(Unit& u, short ev) {
    if (!u.open()) return;
    if (ev & POLLNVAL) {
      drop(u, "socket is not valid; closing it");
      return;
    }
    if ((ev & POLLOUT) && !flush(u)) return;
    if (ev & (POLLIN | POLLHUP | POLLERR)) receive(u);
  }

  // Reads what the socket has (a bounded amount per wake, so that the
  // other unit is served too) and takes the whole frames.
  void receive(Unit& u) {
    uint8_t buf[65536];
    for (size_t got = 0; u.open() && got < (4u << 20);) {
      ssize_t n = read(u.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) {
        // A peer that closes with our frames unread resets the connection:
        // that is hanging up, not a fault.
        const bool reset = errno == ECONNRESET;
        drop(u, std::string("read failed: ") + strerror(errno) + "; closing it", !reset || u.pending() > 0);
        return;
      }
      if (n == 0) {
        if (u.pending() > 0)
          drop(u, "closed in the middle of a frame (" + std::to_string(u.pending()) + " bytes of it came)");
        else
          drop(u, "closed the connection", false);
        return;
      }
      if (u.pending() == 0) u.frame_since = now_ms();
      u.in.insert(u.in.end(), buf, buf + n);
      got += (size_t)n;
      take_frames(u);
    }
  }

  void take_frames(Unit& u) {
    while (u.open() && u.pending() >= kHead) {
      const uint8_t* h = u.in.data() + u.in_off;
      const uint32_t len = get32(h + 16);
      if (len > o_.max_payload) {
        drop(u, "sent a frame of " + std::to_string(len) + " bytes (the limit is " + std::to_string(o_.max_payload) +
                    "); closing it");
        return;
      }
      if (u.pending() < kHead + len) break;
      LhFrame f;
      f.type = get32(h);
      f.a = get32(h + 4);
      f.b = get32(h + 8);
      f.c = get32(h + 12);
      f.payload.assign(h + kHead, h + kHead + len);
      u.in_off += kHead + len;
      if (u.pending() > 0) u.frame_since = now_ms();  // the next frame began by now
      if (&u == &t_)
        from_terminal(f);
      else
        from_service(f);
    }
    if (u.open() && u.in_off > 0) {
      u.in.erase(u.in.begin(), u.in.begin() + (long)u.in_off);
      u.in_off = 0;
    }
  }

  void from_terminal(LhFrame& f) {
    if (f.type == LH_REQ || f.type == LH_CANCEL) t_.spoke = true;
    if (f.type == LH_REQ) {
      if (!s_.open()) {
        if (!refusing_told_) log(s_, "is not connected; refusing the terminal's requests");
        refusing_told_ = true;
        LhFrame r;
        r.type = LH_RESULT;
        r.a = f.a;
        r.b = LH_ERR_NO_SERVICE;
        queue(t_, r);
        return;
      }
      LhFrame w;
      w.type = LH_WORK;
      w.a = f.a;
      w.b = generation_;
      w.payload.swap(f.payload);
      in_flight_.insert(f.a);
      queue(s_, w);
    } else if (f.type == LH_CANCEL) {
      if (s_.open() && in_flight_.erase(f.a)) {
        LhFrame c;
        c.type = LH_CANCEL;
        c.a = f.a;
        c.b = generation_;
        queue(s_, c);
      }
    } else {
      drop(t_, "sent a frame of kind " + std::to_string(f.type) + ", which a terminal does not send; closing it");
    }
  }

  void from_service(LhFrame& f) {
    if (f.type != LH_ANSWER && f.type != LH_REFUSED) {
      drop(s_, "sent a frame of kind " + std::to_string(f.type) + ", which a service does not send; closing it");
      return;
    }
    s_.spoke = true;
    if (f.b != generation_) return;  // for a terminal that has gone
    in_flight_.erase(f.a);
    if (!t_.open()) return;
    LhFrame res;
    res.type = LH_RESULT;
    res.a = f.a;
    if (f.type == LH_ANSWER)
      res.payload.swap(f.payload);
    else
      res.b = f.c ? f.c : 128;
    if (queue(t_, res)) ++results_;
  }

  // Queues a frame and writes what the socket takes now; false when the
  // unit is not (or no longer) there.
  bool queue(Unit& u, const LhFrame& f) {
    if (!u.open()) return false;
    if (u.out.empty()) u.out_since = now_ms();
    u.out.push_back(encode(f));
    u.out_bytes += u.out.back().size();
    if (u.out_bytes > max_queued_) {
      drop(u, "does not take what is written to it (" + std::to_string(u.out_bytes) + " bytes queued); closing it");
      return false;
    }
    return flush(u);
  }

  bool flush(Unit& u) {
    while (u.open() && !u.out.empty()) {
      const std::vector<uint8_t>& b = u.out.front();
      ssize_t n = send(u.fd, b.data() + u.out_off, b.size() - u.out_off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0) {
        drop(u, std::string("write failed: ") + strerror(errno) + "; closing it");
        return false;
      }
      u.out_since = now_ms();
      u.out_off += (size_t)n;
      if (u.out_off == b.size()) {
        u.out_bytes -= b.size();
        u.out.pop_front();
        u.out_off = 0;
      }
    }
    return u.open();
  }

  void check_time(Unit& u) {
    if (!u.open()) return;
    const int64_t now = now_ms();
    if (u.pending() > 0 && now - u.frame_since > o_.partial_frame_ms) {
      const uint32_t len = u.pending() >= kHead ? get32(u.in.data() + u.in_off + 16) : 0;
      drop(u, "sent " + std::to_string(u.pending()) + " bytes of a frame" +
                  (u.pending() >= kHead ? " of " + std::to_string(kHead + len) : std::string()) +
                  " and nothing more for " + std::to_string(o_.partial_frame_ms) + " ms; closing it");
    } else if (!u.out.empty() && now - u.out_since > o_.stalled_output_ms) {
      drop(u, "has taken nothing for " + std::to_string(o_.stalled_output_ms) + " ms (" +
                  std::to_string(u.out_bytes) + " bytes queued); closing it");
    }
  }

  // Closes a unit with a log line and tells the other one. fault: closed
  // for what it did (a bad frame, a stall, a broken connection), not for
  // hanging up.
  void drop(Unit& u, const std::string& why, bool fault = true) {
    if (!u.open()) return;
    log(u, why);
    if (&u == &t_ && t_.listen_fd >= 0 && (fault || !t_.spoke) && !terminal_to_come()) {
      // A stray, not the terminal: its slot is free for the next client.
      stray_gone_ = true;
      log(t_, std::string(fault ? "was closed for a fault" : "went before it sent a request") +
                  "; waiting for a terminal to connect");
    }
    close(u.fd);
    u.fd = -1;
    u.in.clear();
    u.in_off = 0;
    u.out.clear();
    u.out_off = u.out_bytes = 0;
    if (&u == &s_) {
      // The terminal's requests in flight will get no answer: say so.
      std::set<uint32_t> lost;
      lost.swap(in_flight_);
      if (!lost.empty()) log(t_, "told that " + std::to_string(lost.size()) + " requests in flight are lost");
      for (uint32_t serial : lost) {
        LhFrame r;
        r.type = LH_RESULT;
        r.a = serial;
        r.b = LH_ERR_NO_SERVICE;
        queue(t_, r);
      }
      refusing_told_ = false;
    } else {
      std::set<uint32_t> lost;
      lost.swap(in_flight_);
      if (terminal_to_come()) {
        // Another terminal may come: the service drops this one's work.
        for (uint32_t serial : lost) {
          LhFrame c;
          c.type = LH_CANCEL;
          c.a = serial;
          c.b = generation_;
          queue(s_, c);
        }
      } else if (s_.open()) {
        // No terminal to come: the service's reason to run is gone too.
        log(s_, "shut down: the terminal is gone");
        s_.out.clear();
        s_.out_off = s_.out_bytes = 0;
        shutdown(s_.fd, SHUT_WR);
      }
      ++generation_;
    }
  }

  LhRelayOptions o_;
  Unit t_{"terminal"}, s_{"service"};
  size_t max_queued_ = 0;
  uint32_t generation_ = 0;       // the terminal's connection number
  std::set<uint32_t> in_flight_;  // terminal serials the service has work for
  bool refusing_told_ = false;
  // The last terminal was a stray: another may connect in its place.
  bool stray_gone_ = false;
  int results_ = 0;
};

}  // namespace

bool lh_write_frame(int fd, const LhFrame& f) {
  std::vector<uint8_t> b = encode(f);
  return io_all(fd, b.data(), b.size(), false);
}

bool lh_read_frame(int fd, LhFrame* f) {
  uint8_t h[kHead];
  if (!io_all(fd, h, sizeof h, true)) return false;
  f->type = get32(h);
  f->a = get32(h + 4);
  f->b = get32(h + 8);
  f->c = get32(h + 12);
  const uint32_t n = get32(h + 16);
  if (n > kLhMaxPayload) return false;
  // Grown as the bytes come, a mebibyte at a time.
  f->payload.clear();
  for (uint32_t done = 0; done < n;) {
    const uint32_t step = std::min<uint32_t>(n - done, 1u << 20);
    f->payload.resize(done + step);
    if (!io_all(fd, f->payload.data() + done, step, true)) return false;
    done += step;
  }
  return true;
}

int lh_relay_run(int terminal_fd, int service_fd, const LhRelayOptions& options) {
  Relay r(options, terminal_fd, service_fd);
  return r.run();
}

int lh_relay(int terminal_fd, int service_fd, const std::atomic<int>* stop) {
  LhRelayOptions o;
  o.stop = stop;
  return lh_relay_run(terminal_fd, service_fd, o);
}

int lh_connect_unix(const char* path) {
  if (!path) return -1;
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof a.sun_path) return -1;
  memcpy(a.sun_path, path, strlen(path) + 1);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, (struct sockaddr*)&a, sizeof a) != 0) {
    int e = errno;
    close(s);
    errno = e;
    return -1;
  }
  return s;
}
