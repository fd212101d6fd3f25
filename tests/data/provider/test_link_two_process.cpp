// Two units in two processes: a terminal and a service, each with its own
// provider, joined by the link host. The terminal's cache fills with the
// meshes the service packs, byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/data/provider/dp_fixture.h"
#include "tools/linkhost/linkhost.h"

using namespace dp_test;

namespace {

// Exit codes of the children.
enum { kOk = 0, kNoMeshes = 10, kNotFilled = 11, kBlocksDiffer = 12, kBytesDiffer = 13, kNoData = 14 };

int run_service(int fd) {
  TempDataDir dir;
  CDataProvider dp;
  dp.start();
  LnkSvcMap_EnableAnswer(1);
  lh_service_attach(fd);
  // Serve until the relay hangs up (bounded).
  for (int i = 0; i < 2000 && !lh_closed(); ++i) usleep(10000);
  lh_detach();
  dp.stop();
  return kOk;
}

// The layers the terminal accepted, by block and layer.
std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> accepted_layers(SdbMeshId_t mesh) {
  std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> out;
  for (const std::vector<uint8_t>& pkt : lh_accepted_results()) {
    SdbBufPtr_t b = {(void*)pkt.data(), (int32_t)pkt.size(), nullptr};
    LnkMapResult_t r;
    const uint16_t layer = pkt.size() >= 10 ? lnk_rd16(pkt.data() + 8) : 0;
    if (lnk_check_map_result(&b, mesh, layer, &r) != LNK_RESULT_OK) continue;
    for (const LnkResultEntry_t& e : r.entries) {
      const uint8_t* p = static_cast<const uint8_t*>(e.data);
      out[{(uint16_t)e.block, layer}] = std::vector<uint8_t>(p, p + e.size);
    }
  }
  return out;
}

int run_terminal(int fd) {
  TempDataDir dir;  // the same built-in region: used only to check what arrived
  LnkServiceMode_t mode = {{1, 0, 0}};
  LnkMap_SetMode(&mode);
  g_map_lnkterm_can_use = 1;
  CDataProvider dp;
  std::atomic<int> notes{0};
  dp.plugin_notify(&notes, [](void* u, unsigned char, int, const GeoRect_t*) {
    (*static_cast<std::atomic<int>*>(u))++;
    return 0;
  });
  lh_terminal_attach(fd);
  LnkTermMap_EnableReq(1, 0);
  dp.start();
  std::vector<SdbMeshId_t> meshes = meshes_with_blocks(0, 3);
  if (meshes.size() < 3) return kNoMeshes;
  // Three views, one mesh each, repainted until they are all drawable.
  bool filled = false;
  std::list<CMapIterObj_t> views[3];
  for (int frame = 0; frame < 800 && !filled; ++frame) {
    filled = true;
    for (size_t v = 0; v < 3; ++v) {
      const SdbMeshId_t m = meshes[v];
      std::list<CMapIterObj_t>& l = views[v];
      l.clear();
      dp.request_begin();
      GeoRect_t r = inner_rect(m);
      dp.request_map(step_of(0), &r, &l);
      dp.request_end();
      size_t blocks = l.empty() ? 0 : l.front().blocks.size();
      filled = filled && blocks == blocks_of(m).size();
      dp.release_begin();
      dp.release_db(&l);
      dp.release_end();
    }
    if (!filled) usleep(10000);
  }
  // Drawable once layer 0 is in; the later layers may still be on their
  // way and the data-read notice follows the publication, so the checks
  // are made again until they hold (bounded).
  auto verify = [&]() -> int {
  int rc = filled ? kOk : kNotFilled;
  if (rc == kOk && notes.load() == 0) rc = kNoData;
  for (SdbMeshId_t m : meshes) {
    if (rc != kOk) break;
    // Byte for byte what the service's store packs, every layer of every block.
    auto got = accepted_layers(m);
    std::vector<SdbMeshBlkId_t> blocks = blocks_of(m);
    size_t layers = 0;
    for (const SdbMeshBlkId_t& b : blocks) {
      SdbBufPtr_t packed[3] = {};
      int32_t count = 0;
      uint32_t flags = 0;
      if (LnkSvcSdb_PackMapData(&b, packed, &count, &flags) != 0) return kBlocksDiffer;
      for (int k = 0; k < count; ++k) {
        auto it = got.find({b.blk, (uint16_t)k});
        if (packed[k].size == 0) continue;
        ++layers;
        if (it == got.end() || it->second.size() != (size_t)packed[k].size ||
            memcmp(it->second.data(), packed[k].data, it->second.size()) != 0)
          rc = kBytesDiffer;
      }
      for (SdbBufPtr_t& p : packed) lnk_buf_release(&p);
    }
    if (got.size() != layers) rc = kBlocksDiffer;
    // And the unpacked blocks hold what the store's own blocks hold.
    CDataCacheProvider* impl = g_dataprovider_impl.load();
    struct Ctx {
      int rc;
    } ctx{rc};
    impl->for_each_block(m, [](void* c, const SdbMeshBlkId_t& id, CMapIter* it, const SdbMapIter_t& pub) {
      Ctx* x = static_cast<Ctx*>(c);
      SdbMapIter_t local;
      memset(&local, 0, sizeof local);
      if (sdb_map_refer(&id, 4, &local) != 0) {
        x->rc = kBlocksDiffer;
        return;
      }
      if (!it->isNetwork() || !pub.road || !pub.bg || pub.road->road_count != local.road->road_count ||
          pub.bg->rec_count != local.bg->rec_count || pub.road->point_count != local.road->point_count)
        x->rc = kBytesDiffer;
      sdb_map_release(&local);
    }, &ctx);
    rc = ctx.rc;
  }
  return rc;
  };
  int rc = verify();
  for (int i = 0; i < 500 && filled && rc != kOk; ++i) {
    usleep(10000);
    rc = verify();
  }
  dp.stop();
  lh_detach();
  dp.plugin_unnotify(&notes);
  return rc;
}

pid_t spawn(int (*body)(int), int fd, int other) {
  pid_t p = fork();
  if (p == 0) {
    close(other);
    alarm(30);  // a hung child ends, and the test sees it
    int rc = body(fd);
    fflush(stdout);
    _exit(rc);
  }
  return p;
}

TEST(LinkTwoProcess, TerminalCacheFillsWithTheServiceMeshes) {
  int t[2], s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, t), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  fflush(stdout);
  pid_t service = spawn(&run_service, s[1], t[1]);
  pid_t terminal = spawn(&run_terminal, t[1], s[1]);
  close(t[1]);
  close(s[1]);
  std::atomic<int> stop{0};
  int results = 0;
  std::thread relay([&] { results = lh_relay(t[0], s[0], &stop); });
  int tst = 0, sst = 0;
  ASSERT_EQ(waitpid(terminal, &tst, 0), terminal);
  // The terminal's end closed with it: the relay tells the service.
  ASSERT_EQ(waitpid(service, &sst, 0), service);
  stop = 1;
  relay.join();
  close(t[0]);
  close(s[0]);
  ASSERT_TRUE(WIFEXITED(tst)) << "terminal ended by signal " << (WIFSIGNALED(tst) ? WTERMSIG(tst) : 0);
  EXPECT_EQ(WEXITSTATUS(tst), kOk);
  ASSERT_TRUE(WIFEXITED(sst)) << "service ended by signal " << (WIFSIGNALED(sst) ? WTERMSIG(sst) : 0);
  EXPECT_EQ(WEXITSTATUS(sst), kOk);
  EXPECT_GE(results, 9);  // three layers of three meshes at least
}

// A service unit asked for what it does not serve: a request of a kind the
// link does not know (00 07) is refused with code 128, a POI request is
// taken and answered with its code 16, and a malformed map request is
// refused with 128; the peer waits for none of them. The test plays the
// link host.
TEST(LinkTwoProcess, RequestsTheServiceDoesNotServeAreRefusedNotLeftUnanswered) {
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  fflush(stdout);
  pid_t service = spawn(&run_service, s[1], s[0]);
  close(s[1]);
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    uint32_t code;
  } cases[] = {
      {"unknown kind 00 07", {0, 7}, 128},
      {"unknown kind, 10 bytes", {0, 9, 1, 2, 3, 4, 0, 0, 0, 0}, 128},
      {"POI request", {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16},
      {"map request of 6 bytes", {0, 1, 0, 0, 0, 0}, 128},
  };
  uint32_t serial = 1;
  for (const auto& c : cases) {
    LhFrame w;
    w.type = LH_WORK;
    w.a = serial;
    w.b = 3;
    w.payload = c.request;
    ASSERT_TRUE(lh_write_frame(s[0], w)) << c.what;
    struct pollfd p = {s[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << c.what << ": no reply";
    LhFrame r;
    ASSERT_TRUE(lh_read_frame(s[0], &r)) << c.what;
    EXPECT_EQ(r.type, (uint32_t)LH_REFUSED) << c.what;
    EXPECT_EQ(r.a, serial) << c.what;
    EXPECT_EQ(r.b, 3u) << c.what;
    EXPECT_EQ(r.c, c.code) << c.what;
    ++serial;
  }
  close(s[0]);  // the host hangs up: the service ends
  int st = 0;
  ASSERT_EQ(waitpid(service, &st, 0), service);
  ASSERT_TRUE(WIFEXITED(st)) << "service ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WEXITSTATUS(st), kOk);
}

}  // namespace

namespace {

// A frame written to a socket whose peer has gone is a failed write, not
// the end of the writing process: the relay and every unit's endpoint
// write from inside processes that must outlive their peers. Run in a
// child with SIGPIPE at its default action.
TEST(LinkHostFrames, WritingToAClosedPeerFailsWithoutKillingTheWriter) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(2);
    close(sv[1]);
    LhFrame f;
    f.type = LH_REQ;
    f.a = 1;
    f.payload.assign(10, 0);
    const bool ok = lh_write_frame(sv[0], f);
    _exit(ok ? 3 : 0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "writer ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
