// The link host against units nobody planned for: one that stalls in the
// middle of a frame, sends an oversized length or garbage, or goes away in
// the middle of a frame. The unit at fault is closed with a log line, the
// other unit is told, and traffic goes on (with a unit that connects
// again). The program itself removes only a stale socket at its paths and
// says why when it cannot start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/linkhost/linkhost.h"

namespace {

// The test end of a unit's socket.
class FakeUnit {
 public:
  explicit FakeUnit(int fd = -1) : fd_(fd) {}
  ~FakeUnit() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int fd() const { return fd_; }
  void raw(const std::vector<uint8_t>& b) { ASSERT_EQ(write(fd_, b.data(), b.size()), (ssize_t)b.size()); }
  void frame(uint32_t type, uint32_t a, uint32_t b = 0, uint32_t c = 0, size_t payload = 0) {
    LhFrame f;
    f.type = type;
    f.a = a;
    f.b = b;
    f.c = c;
    f.payload.assign(payload, 0x5A);
    ASSERT_TRUE(lh_write_frame(fd_, f));
  }
  // The next frame within the time; false on a time-out or the end.
  bool next(LhFrame* f, int ms = 2000) {
    if (!wait_readable(ms)) return false;
    return lh_read_frame(fd_, f);
  }
  // True when the relay closed its end within the time (no frame first).
  bool closed_within(int ms) {
    if (!wait_readable(ms)) return false;
    char c;
    return read(fd_, &c, 1) == 0;
  }
  bool quiet_for(int ms) { return !wait_readable(ms); }

 private:
  bool wait_readable(int ms) {
    struct pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  int fd_;
};

std::vector<uint8_t> head(uint32_t type, uint32_t a, uint32_t b, uint32_t c, uint32_t len) {
  std::vector<uint8_t> h(20);
  const uint32_t w[5] = {type, a, b, c, len};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) h[(size_t)(i * 4 + k)] = (uint8_t)(w[i] >> (8 * k));
  return h;
}

// A listening Unix socket in a directory of the test's own.
class Listener {
 public:
  explicit Listener(const std::string& name) {
    char tmpl[] = "/tmp/lh_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/" + name;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    if (bind(fd_, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd_, 4) != 0) fd_ = -1;
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  int fd() const { return fd_; }
  int connect() const { return lh_connect_unix(path_.c_str()); }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

// A relay on its own thread; stopped and joined at the end.
class RelayThread {
 public:
  RelayThread(int t, int s, LhRelayOptions o) {
    o.stop = &stop_;
    th_ = std::thread([this, t, s, o] { results_ = lh_relay_run(t, s, o); });
  }
  ~RelayThread() { join(); }
  void join() {
    stop_ = 1;
    if (th_.joinable()) th_.join();
  }
  // True when the relay ended by itself within the time.
  bool ended_within(int ms) {
    for (int i = 0; i < ms / 10 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended();
  }
  int results() const { return results_.load(); }

 private:
  bool ended() const { return results_.load() >= 0; }
  std::atomic<int> stop_{0};
  std::atomic<int> results_{-1};
  std::thread th_;
};

// Two fake units joined by a relay (socketpairs), the relay's log captured.
struct Joined {
  FakeUnit terminal, service;
  int relay_t = -1, relay_s = -1;
  Joined() {
    int t[2], s[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, t), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
    terminal.reset(t[0]);
    service.reset(s[0]);
    relay_t = t[1];
    relay_s = s[1];
  }
};

LhRelayOptions quick() {
  LhRelayOptions o;
  o.partial_frame_ms = 300;
  o.stalled_output_ms = 300;
  return o;
}

// One request through: terminal asks serial, the service answers it.
void round_trip(FakeUnit& terminal, FakeUnit& service, uint32_t serial, uint32_t generation) {
  terminal.frame(LH_REQ, serial, 0, 0, 10);
  LhFrame w;
  ASSERT_TRUE(service.next(&w)) << "serial " << serial << " reaches the service";
  EXPECT_EQ(w.type, (uint32_t)LH_WORK);
  EXPECT_EQ(w.a, serial);
  EXPECT_EQ(w.b, generation);
  EXPECT_EQ(w.payload.size(), 10u);
  service.frame(LH_ANSWER, serial, generation, 0, 30);
  LhFrame r;
  ASSERT_TRUE(terminal.next(&r)) << "the answer to " << serial << " reaches the terminal";
  EXPECT_EQ(r.type, (uint32_t)LH_RESULT);
  EXPECT_EQ(r.a, serial);
  EXPECT_EQ(r.b, 0u);
  EXPECT_EQ(r.payload.size(), 30u);
}

// The terminal is told that a request will get no answer.
void expect_refused(FakeUnit& terminal, uint32_t serial) {
  LhFrame r;
  ASSERT_TRUE(terminal.next(&r)) << "the terminal is told about " << serial;
  EXPECT_EQ(r.type, (uint32_t)LH_RESULT);
  EXPECT_EQ(r.a, serial);
  EXPECT_EQ(r.b, LH_ERR_NO_SERVICE);
}

TEST(LinkHostRelay, ATerminalStalledInAFrameHoldsUpNoOneAndIsClosed) {
  testing::internal::CaptureStderr();
  {
    Joined j;
    RelayThread relay(j.relay_t, j.relay_s, quick());
    round_trip(j.terminal, j.service, 1, 0);
    j.terminal.frame(LH_REQ, 2, 0, 0, 4);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w));
    j.terminal.raw({1, 0, 0, 0, 9});  // 5 bytes of a frame, then nothing
    // The other direction still flows.
    j.service.frame(LH_ANSWER, 2, 0, 0, 8);
    LhFrame r;
    ASSERT_TRUE(j.terminal.next(&r, 250));
    EXPECT_EQ(r.a, 2u);
    // The stalled terminal is closed; the service, with no terminal to
    // come, is shut down.
    EXPECT_TRUE(j.terminal.closed_within(2000));
    EXPECT_TRUE(j.service.closed_within(2000));
    j.service.reset();
    EXPECT_TRUE(relay.ended_within(2000));
    EXPECT_EQ(relay.results(), 2);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: terminal sent 5 bytes of a frame and nothing more for 300 ms; closing it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: service shut down: the terminal is gone"), std::string::npos) << log;
}

TEST(LinkHostRelay, AServiceStalledInAFrameIsReplacedAndTheTerminalToldMeanwhile) {
  Listener services("service.sock");
  ASSERT_GE(services.fd(), 0);
  testing::internal::CaptureStderr();
  {
    Joined j;
    LhRelayOptions o = quick();
    o.service_listen = services.fd();
    RelayThread relay(j.relay_t, j.relay_s, o);
    round_trip(j.terminal, j.service, 1, 0);
    j.terminal.frame(LH_REQ, 2, 0, 0, 4);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w));
    // A 64 MiB answer announced and nothing sent: the relay holds only
    // what came.
    j.service.raw(head(LH_ANSWER, 2, 0, 0, kLhMaxPayload));
    j.terminal.frame(LH_REQ, 3, 0, 0, 4);
    ASSERT_TRUE(j.service.next(&w)) << "requests still reach a service that is in a frame";
    EXPECT_EQ(w.a, 3u);
    // At the time limit the service is closed and the terminal told.
    expect_refused(j.terminal, 2);
    expect_refused(j.terminal, 3);
    EXPECT_TRUE(j.service.closed_within(1000));
    j.terminal.frame(LH_REQ, 4, 0, 0, 4);
    expect_refused(j.terminal, 4);  // none to answer now
    // A service connects again: traffic resumes.
    FakeUnit again(services.connect());
    ASSERT_GE(again.fd(), 0);
    for (int i = 0; i < 100; ++i) {  // until the relay has accepted it
      j.terminal.frame(LH_REQ, 100 + (uint32_t)i, 0, 0, 4);
      LhFrame x;
      ASSERT_TRUE(j.terminal.next(&x) || again.next(&x, 0));
      if (x.type == LH_WORK) {
        again.frame(LH_ANSWER, x.a, x.b, 0, 6);
        ASSERT_TRUE(j.terminal.next(&x));
        EXPECT_EQ(x.b, 0u);
        break;
      }
      EXPECT_EQ(x.b, LH_ERR_NO_SERVICE);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    round_trip(j.terminal, again, 200, 0);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: service sent 20 bytes of a frame of " + std::to_string(20 + kLhMaxPayload) +
                     " and nothing more for 300 ms; closing it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: terminal told that 2 requests in flight are lost"), std::string::npos) << log;
  EXPECT_NE(log.find("linkhost: service connected"), std::string::npos) << log;
}

// A unit that sends what it may not: closed at once with a log line, and
// the other unit told.
struct BadFrame {
  const char* what;
  bool from_service;
  std::vector<uint8_t> bytes;
  const char* logged;
};

std::vector<uint8_t> garbage(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
  return b;
}

void PrintTo(const BadFrame& b, std::ostream* os) { *os << b.what; }

class LinkHostBadFrames : public ::testing::TestWithParam<BadFrame> {};

TEST_P(LinkHostBadFrames, TheSenderIsClosedAndTheOtherToldAtOnce) {
  const BadFrame& c = GetParam();
  testing::internal::CaptureStderr();
  {
    Joined j;
    LhRelayOptions o;  // the default time limits: this is not one
    RelayThread relay(j.relay_t, j.relay_s, o);
    j.terminal.frame(LH_REQ, 7, 0, 0, 4);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w));
    (c.from_service ? j.service : j.terminal).raw(c.bytes);
    if (c.from_service) {
      expect_refused(j.terminal, 7);
      EXPECT_TRUE(j.service.closed_within(1000));
      j.terminal.frame(LH_REQ, 8, 0, 0, 4);
      expect_refused(j.terminal, 8);
    } else {
      EXPECT_TRUE(j.terminal.closed_within(1000));
      EXPECT_TRUE(j.service.closed_within(1000)) << "the service is shut down";
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
}

const BadFrame kBadFrames[] = {
    {"oversize length from the service", true, head(LH_ANSWER, 7, 0, 0, kLhMaxPayload + 1),
     "linkhost: service sent a frame of 67108865 bytes (the limit is 67108864); closing it"},
    {"oversize length from the terminal", false, head(LH_REQ, 9, 0, 0, 0xFFFFFFFFu),
     "linkhost: terminal sent a frame of 4294967295 bytes (the limit is 67108864); closing it"},
    {"garbage from the service", true, garbage(64, 3), "linkhost: service sent a frame of "},
    {"garbage from the terminal", false, garbage(64, 5), "linkhost: terminal sent a frame of "},
    {"a work frame from the terminal", false, head(LH_WORK, 1, 0, 0, 0),
     "linkhost: terminal sent a frame of kind 3, which a terminal does not send; closing it"},
    {"a request from the service", true, head(LH_REQ, 1, 0, 0, 0),
     "linkhost: service sent a frame of kind 1, which a service does not send; closing it"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkHostBadFrames, ::testing::ValuesIn(kBadFrames),
                         [](const ::testing::TestParamInfo<BadFrame>& i) { return "case" + std::to_string(i.index); });

TEST(LinkHostRelay, AServiceGoneInAFrameIsReportedAndTheNextOneServes) {
  Listener services("service.sock");
  ASSERT_GE(services.fd(), 0);
  testing::internal::CaptureStderr();
  {
    Joined j;
    LhRelayOptions o;
    o.service_listen = services.fd();
    RelayThread relay(j.relay_t, j.relay_s, o);
    j.terminal.frame(LH_REQ, 1, 0, 0, 4);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w));
    std::vector<uint8_t> part = head(LH_ANSWER, 1, 0, 0, 100);
    part.resize(32, 0x11);  // the head and 12 bytes of the payload
    j.service.raw(part);
    j.service.reset();  // gone
    expect_refused(j.terminal, 1);
    FakeUnit again(services.connect());
    ASSERT_GE(again.fd(), 0);
    LhFrame x;
    for (uint32_t serial = 2;; ++serial) {
      ASSERT_LT(serial, 200u) << "the new service was never taken";
      j.terminal.frame(LH_REQ, serial, 0, 0, 4);
      if (again.next(&x, 50)) {
        EXPECT_EQ(x.a, serial);
        again.frame(LH_ANSWER, serial, x.b, 0, 5);
        ASSERT_TRUE(j.terminal.next(&x));
        // Refusals made before the service came may be ahead of it.
        while (x.b == LH_ERR_NO_SERVICE) ASSERT_TRUE(j.terminal.next(&x));
        EXPECT_EQ(x.a, serial);
        break;
      }
      ASSERT_TRUE(j.terminal.next(&x));
      EXPECT_EQ(x.b, LH_ERR_NO_SERVICE);
    }
    round_trip(j.terminal, again, 500, 0);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: service closed in the middle of a frame (32 bytes of it came)"), std::string::npos)
      << log;
}

TEST(LinkHostRelay, ATerminalGoneInAFrameHasItsWorkCancelledAndTheNextOneIsServed) {
  Listener terminals("terminal.sock");
  ASSERT_GE(terminals.fd(), 0);
  testing::internal::CaptureStderr();
  {
    Joined j;
    LhRelayOptions o;
    o.terminal_listen = terminals.fd();
    o.reaccept_terminal = true;
    RelayThread relay(j.relay_t, j.relay_s, o);
    j.terminal.frame(LH_REQ, 1, 0, 0, 4);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w));
    j.terminal.raw({1, 0, 0});
    j.terminal.reset();  // gone in the middle of a frame
    LhFrame c;
    ASSERT_TRUE(j.service.next(&c)) << "the service is told";
    EXPECT_EQ(c.type, (uint32_t)LH_CANCEL);
    EXPECT_EQ(c.a, 1u);
    EXPECT_EQ(c.b, 0u);
    FakeUnit next(terminals.connect());
    ASSERT_GE(next.fd(), 0);
    // The new terminal's serials start again at 1; the service sees them
    // with the next connection number, and a late answer for the old one
    // does not reach the new terminal.
    next.frame(LH_REQ, 1, 0, 0, 4);
    ASSERT_TRUE(j.service.next(&w));
    EXPECT_EQ(w.a, 1u);
    EXPECT_EQ(w.b, 1u);
    j.service.frame(LH_ANSWER, 1, 0, 0, 3);  // late, for the terminal that went
    j.service.frame(LH_ANSWER, 1, 1, 0, 9);
    LhFrame r;
    ASSERT_TRUE(next.next(&r));
    EXPECT_EQ(r.payload.size(), 9u);
    EXPECT_TRUE(next.quiet_for(100));
    round_trip(next, j.service, 2, 1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: terminal closed in the middle of a frame (3 bytes of it came)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: terminal connected"), std::string::npos) << log;
}

// Clients of the terminal socket that are no terminal: one sends garbage,
// one a frame a terminal does not send, one stalls in a frame, one goes
// before it sent anything. Each is closed, its slot freed, and the relay
// keeps listening; the real terminal that comes next is served, and when
// it hangs up the service is shut down as before.
TEST(LinkHostRelay, StrayClientsBeforeTheTerminalAreDroppedAndTheTerminalServed) {
  Listener terminals("terminal.sock");
  ASSERT_GE(terminals.fd(), 0);
  testing::internal::CaptureStderr();
  {
    Joined j;
    LhRelayOptions o = quick();
    o.terminal_listen = terminals.fd();
    RelayThread relay(-1, j.relay_s, o);
    close(j.relay_t);
    const std::vector<std::vector<uint8_t>> strays = {garbage(64, 11), head(LH_ANSWER, 1, 0, 0, 0), {1, 0, 0}, {}};
    for (const std::vector<uint8_t>& bytes : strays) {
      FakeUnit stray(terminals.connect());
      ASSERT_GE(stray.fd(), 0);
      if (bytes.empty()) {
        stray.reset();  // gone without a word
        continue;
      }
      stray.raw(bytes);
      EXPECT_TRUE(stray.closed_within(2000)) << "the stray is closed";
    }
    FakeUnit terminal(terminals.connect());
    ASSERT_GE(terminal.fd(), 0);
    // The service's serials carry the terminal's connection number.
    terminal.frame(LH_REQ, 1, 0, 0, 10);
    LhFrame w;
    ASSERT_TRUE(j.service.next(&w)) << "the terminal's request reaches the service";
    EXPECT_EQ(w.type, (uint32_t)LH_WORK);
    j.service.frame(LH_ANSWER, w.a, w.b, 0, 30);
    LhFrame r;
    ASSERT_TRUE(terminal.next(&r));
    EXPECT_EQ(r.type, (uint32_t)LH_RESULT);
    EXPECT_EQ(r.b, 0u);
    EXPECT_EQ(r.payload.size(), 30u);
    terminal.reset();  // the terminal hangs up: the service is shut down
    EXPECT_TRUE(j.service.closed_within(2000));
    j.service.reset();
    EXPECT_TRUE(relay.ended_within(2000));
    EXPECT_EQ(relay.results(), 1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: terminal sent a frame of "), std::string::npos) << log;
  EXPECT_NE(log.find("linkhost: terminal sent a frame of kind 5, which a terminal does not send"), std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: terminal sent 3 bytes of a frame and nothing more for 300 ms"), std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: terminal went before it sent a request; waiting for a terminal to connect"), std::string::npos)
      << log;
  EXPECT_NE(log.find("linkhost: service shut down: the terminal is gone"), std::string::npos) << log;
}

TEST(LinkHostRelay, AUnitThatTakesNothingIsClosed) {
  testing::internal::CaptureStderr();
  {
    Joined j;
    RelayThread relay(j.relay_t, j.relay_s, quick());
    // The terminal asks and then reads nothing; large answers fill its socket.
    for (uint32_t i = 1; i <= 8; ++i) j.terminal.frame(LH_REQ, i, 0, 0, 4);
    for (uint32_t i = 1; i <= 8; ++i) {
      LhFrame w;
      ASSERT_TRUE(j.service.next(&w));
      j.service.frame(LH_ANSWER, w.a, w.b, 0, 1u << 20);
    }
    EXPECT_TRUE(j.service.closed_within(3000)) << "the terminal was closed, so the service is shut down";
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("linkhost: terminal has taken nothing for 300 ms"), std::string::npos) << log;
}

// ---- the program ----------------------------------------------------------------

#ifdef WM_TOOL_LINKHOST
// Runs the link host on two paths; its exit status within the time (-1:
// still running, then killed) and what it wrote on stderr.
int run_host(const std::string& t, const std::string& s, int ms, std::string* err) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -2;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    execl(WM_TOOL_LINKHOST, WM_TOOL_LINKHOST, t.c_str(), s.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(pipefd[1]);
  int st = 0, rc = -1;
  for (int waited = 0; waited < ms; waited += 10) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      rc = WIFEXITED(st) ? WEXITSTATUS(st) : -3;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (rc == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) err->append(buf, (size_t)n);
  close(pipefd[0]);
  return rc;
}

class HostDir {
 public:
  HostDir() {
    char tmpl[] = "/tmp/lh_host_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~HostDir() {
    if (system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
    }
  }
  std::string path(const char* n) const { return dir_ + "/" + n; }

 private:
  std::string dir_;
};

bool is_socket(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST(LinkHostProgram, LeavesAFileThatIsNotASocketAndSaysWhy) {
  HostDir d;
  const std::string t = d.path("t.sock");
  { std::ofstream(t) << "notes"; }
  std::string err;
  EXPECT_EQ(run_host(t, d.path("s.sock"), 3000, &err), 1) << err;
  EXPECT_NE(err.find(t + " exists and is not a socket; it is left as it is"), std::string::npos) << err;
  std::ifstream f(t);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "notes");
}

TEST(LinkHostProgram, SaysWhyAndEndsWhenItCannotListen) {
  HostDir d;
  std::string err;
  const std::string s = d.path("no-such-dir/s.sock");
  EXPECT_EQ(run_host(d.path("t.sock"), s, 3000, &err), 1) << "it must not wait for a unit\n" << err;
  EXPECT_NE(err.find("cannot listen on " + s + ": No such file or directory"), std::string::npos) << err;
  EXPECT_FALSE(is_socket(d.path("t.sock"))) << "the socket made first is removed again";
}

TEST(LinkHostProgram, WillNotTakeOverAPathAnotherProgramListensOn) {
  HostDir d;
  const std::string t = d.path("t.sock");
  int l = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path, t.c_str(), t.size() + 1);
  ASSERT_EQ(bind(l, (struct sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(listen(l, 1), 0);
  std::string err;
  EXPECT_EQ(run_host(t, d.path("s.sock"), 3000, &err), 1) << err;
  EXPECT_NE(err.find("another program listens on " + t), std::string::npos) << err;
  EXPECT_TRUE(is_socket(t));
  close(l);
}

// The program with a stray client first on the terminal socket: the
// stray is dropped, both sockets stay, and the terminal that comes next is
// served; the host ends when the units hang up.
TEST(LinkHostProgram, AStrayClientBeforeTheTerminalDoesNotEndTheHost) {
  HostDir d;
  const std::string t = d.path("t.sock"), s = d.path("s.sock");
  std::string err;
  std::atomic<bool> served{false}, stray_closed{false};
  std::thread units([&] {
    int tf = -1;
    for (int i = 0; i < 300 && tf < 0; ++i) {
      tf = lh_connect_unix(t.c_str());
      if (tf < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (tf < 0) return;
    {
      FakeUnit stray(tf);
      stray.raw(garbage(64, 23));
      stray_closed = stray.closed_within(3000);
    }
    // The service first, so that it is there when the request comes.
    FakeUnit svc(lh_connect_unix(s.c_str()));
    FakeUnit term(lh_connect_unix(t.c_str()));
    if (term.fd() < 0 || svc.fd() < 0) return;
    LhFrame w;
    term.frame(LH_REQ, 1, 0, 0, 4);
    if (!svc.next(&w, 3000)) return;
    svc.frame(LH_ANSWER, 1, w.b, 0, 4);
    served = term.next(&w, 3000) && w.type == LH_RESULT && w.b == 0;
  });
  EXPECT_EQ(run_host(t, s, 8000, &err), 0) << err;
  units.join();
  EXPECT_TRUE(stray_closed.load()) << err;
  EXPECT_TRUE(served.load()) << "the terminal after the stray is served\n" << err;
  EXPECT_NE(err.find("linkhost: terminal sent a frame of "), std::string::npos) << err;
  EXPECT_NE(err.find("linkhost: terminal was closed for a fault; waiting for a terminal to connect"),
            std::string::npos)
      << err;
}

TEST(LinkHostProgram, RemovesAStaleSocketAndServes) {
  HostDir d;
  const std::string t = d.path("t.sock"), s = d.path("s.sock");
  for (const std::string& p : {t, s}) {  // sockets left by a host that died
    int l = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, p.c_str(), p.size() + 1);
    ASSERT_EQ(bind(l, (struct sockaddr*)&a, sizeof a), 0);
    close(l);
  }
  std::string err;
  std::atomic<bool> served{false};
  std::thread units([&] {
    int tf = -1, sf = -1;
    for (int i = 0; i < 200 && (tf < 0 || sf < 0); ++i) {
      if (tf < 0) tf = lh_connect_unix(t.c_str());
      if (sf < 0) sf = lh_connect_unix(s.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (tf < 0 || sf < 0) return;
    FakeUnit term(tf), svc(sf);
    LhFrame w;
    term.frame(LH_REQ, 1, 0, 0, 4);
    if (!svc.next(&w)) return;
    svc.frame(LH_ANSWER, 1, w.b, 0, 4);
    served = term.next(&w) && w.type == LH_RESULT;
  });
  // The units hang up after one round: the host ends by itself.
  EXPECT_EQ(run_host(t, s, 5000, &err), 0) << err;
  units.join();
  EXPECT_TRUE(served.load()) << err;
  EXPECT_NE(err.find("linkhost: removed the stale socket " + t), std::string::npos) << err;
  EXPECT_NE(err.find("linkhost: removed the stale socket " + s), std::string::npos) << err;
}
#endif

}  // namespace
