// worldmap-linkhost: joins a terminal unit and a service unit that connect
// to two Unix sockets, and carries their map link until both hang up.
//   worldmap-linkhost <terminal socket path> <service socket path>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tools/linkhost/linkhost.h"

namespace {
int listen_accept(const char* path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0) return -1;
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof a.sun_path) return -1;
  strcpy(a.sun_path, path);
  unlink(path);
  if (bind(s, (struct sockaddr*)&a, sizeof a) != 0 || listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  int c = accept(s, nullptr, nullptr);
  close(s);
  return c;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    printf("usage: %s <terminal socket> <service socket>\n"
           "Listens on both Unix socket paths, accepts one terminal unit and one service unit,\n"
           "and carries their map link (requests, answers, refusals, cancels) until both hang up.\n",
           argv[0]);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s <terminal socket> <service socket>\n", argv[0]);
    return 2;
  }
  int t = listen_accept(argv[1]);
  int s = listen_accept(argv[2]);
  if (t < 0 || s < 0) {
    perror("linkhost");
    return 1;
  }
  int n = lh_relay(t, s, nullptr);
  printf("linkhost: %d results carried\n", n);
  close(t);
  close(s);
  return 0;
}
