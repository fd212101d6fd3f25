// worldmap-linkhost: joins a terminal unit and a service unit that connect
// to two Unix sockets, and carries their map link.
//   worldmap-linkhost <terminal socket path> <service socket path>
// A service unit that hangs up may connect again (the terminal's requests
// meanwhile are refused); when the terminal hangs up the service is shut
// down and the host ends once the service has gone. A client of the
// terminal socket that is closed for what it sent, or that goes before it
// sent a request, was no terminal: the host waits for the next.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "tools/linkhost/linkhost.h"

namespace {

std::atomic<int> g_stop{0};

void on_signal(int) { g_stop = 1; }

bool fail(const std::string& what) {
  fprintf(stderr, "linkhost: %s\n", what.c_str());
  return false;
}

// Makes the path free for a socket: nothing there, or a socket nobody
// listens on (left by a host that died), which is removed. Anything else
// stays, and the host says why it cannot start.
bool free_socket_path(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return true;
    return fail(std::string("cannot use ") + path + ": " + strerror(errno));
  }
  if (!S_ISSOCK(st.st_mode)) return fail(std::string(path) + " exists and is not a socket; it is left as it is");
  int c = lh_connect_unix(path);
  if (c >= 0) {
    close(c);
    return fail(std::string("another program listens on ") + path);
  }
  if (errno != ECONNREFUSED) return fail(std::string("cannot use ") + path + ": " + strerror(errno));
  if (unlink(path) != 0) return fail(std::string("cannot remove the stale socket ") + path + ": " + strerror(errno));
  fprintf(stderr, "linkhost: removed the stale socket %s\n", path);
  return true;
}

int listen_on(const char* path) {
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof a.sun_path) {
    fail(std::string("socket path too long: ") + path);
    return -1;
  }
  if (!free_socket_path(path)) return -1;
  memcpy(a.sun_path, path, strlen(path) + 1);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    fail(std::string("cannot make a socket: ") + strerror(errno));
    return -1;
  }
  if (bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 4) != 0) {
    fail(std::string("cannot listen on ") + path + ": " + strerror(errno));
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    printf("usage: %s <terminal socket> <service socket>\n"
           "Listens on both Unix socket paths and carries the map link (requests, answers,\n"
           "refusals, cancels) between one terminal unit and a service unit. A service that\n"
           "hangs up may connect again; the terminal's requests meanwhile are refused. When\n"
           "the terminal hangs up the service is shut down and the host ends. A unit that\n"
           "sends a malformed or oversized frame, or stalls, is closed with a message; a\n"
           "client of the terminal socket closed so, or gone before it sent a request, was\n"
           "no terminal, and the host waits for the next.\n",
           argv[0]);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s <terminal socket> <service socket>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int t = listen_on(argv[1]);
  if (t < 0) return 1;
  int s = listen_on(argv[2]);
  if (s < 0) {
    close(t);
    unlink(argv[1]);
    return 1;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  LhRelayOptions o;
  o.terminal_listen = t;
  o.service_listen = s;
  o.stop = &g_stop;
  int n = lh_relay_run(-1, -1, o);
  close(t);
  close(s);
  unlink(argv[1]);
  unlink(argv[2]);
  printf("linkhost: %d results carried\n", n);
  return 0;
}
