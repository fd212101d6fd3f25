// The relay between a terminal and a service socket.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <string.h>
#include <unistd.h>

#include <map>

#include "tools/linkhost/linkhost.h"

namespace {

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

const uint32_t kMaxPayload = 64u << 20;

}  // namespace

bool lh_write_frame(int fd, const LhFrame& f) {
  std::vector<uint8_t> b(20 + f.payload.size());
  put32(&b[0], f.type);
  put32(&b[4], f.a);
  put32(&b[8], f.b);
  put32(&b[12], f.c);
  put32(&b[16], (uint32_t)f.payload.size());
  if (!f.payload.empty()) memcpy(&b[20], f.payload.data(), f.payload.size());
  return io_all(fd, b.data(), b.size(), false);
}

bool lh_read_frame(int fd, LhFrame* f) {
  uint8_t h[20];
  if (!io_all(fd, h, sizeof h, true)) return false;
  f->type = get32(h);
  f->a = get32(h + 4);
  f->b = get32(h + 8);
  f->c = get32(h + 12);
  const uint32_t n = get32(h + 16);
  if (n > kMaxPayload) return false;
  f->payload.resize(n);
  return n == 0 || io_all(fd, f->payload.data(), n, true);
}

int lh_relay(int terminal_fd, int service_fd, const std::atomic<int>* stop) {
  int results = 0;
  bool t_open = true, s_open = true;
  while ((t_open || s_open) && !(stop && stop->load())) {
    struct pollfd p[2] = {{t_open ? terminal_fd : -1, POLLIN, 0}, {s_open ? service_fd : -1, POLLIN, 0}};
    int r = poll(p, 2, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    LhFrame f;
    if (t_open && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      if (!lh_read_frame(terminal_fd, &f)) {
        t_open = false;
        // The terminal is gone: so is the service's reason to run.
        shutdown(service_fd, SHUT_WR);
      } else if (f.type == LH_REQ && s_open) {
        LhFrame w;
        w.type = LH_WORK;
        w.a = f.a;
        w.b = 0;
        w.payload.swap(f.payload);
        if (!lh_write_frame(service_fd, w)) s_open = false;
      } else if (f.type == LH_CANCEL && s_open) {
        LhFrame c;
        c.type = LH_CANCEL;
        c.a = f.a;
        if (!lh_write_frame(service_fd, c)) s_open = false;
      }
    }
    if (s_open && (p[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      if (!lh_read_frame(service_fd, &f)) {
        s_open = false;
      } else if ((f.type == LH_ANSWER || f.type == LH_REFUSED) && t_open) {
        LhFrame res;
        res.type = LH_RESULT;
        res.a = f.a;
        if (f.type == LH_ANSWER) {
          res.payload.swap(f.payload);
        } else {
          res.b = f.c ? f.c : 128;
        }
        if (lh_write_frame(terminal_fd, res))
          ++results;
        else
          t_open = false;
      }
    }
  }
  return results;
}

int lh_connect_unix(const char* path) {
  if (!path) return -1;
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof a.sun_path) return -1;
  memcpy(a.sun_path, path, strlen(path) + 1);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return -1;
  if (connect(s, (struct sockaddr*)&a, sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}
