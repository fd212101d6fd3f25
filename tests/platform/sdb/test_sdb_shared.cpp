// One data directory shared by threads and processes: the data directory
// read while another thread opens the database, and the user-data store
// written by two processes at once while a third reads it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdb/sdb.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

TEST(SdbDataDir, StaysReadableWhileAnotherThreadOpens) {
  SdbTempDir base;
  // Directories of many lengths, so that an open reassigns a longer name.
  std::vector<std::string> dirs;
  for (int k = 0; k < 24; ++k) {
    std::string d = base.path();
    for (int i = 0; i < k * 7; ++i) d += "/.";
    dirs.push_back(d);
  }
  std::atomic<int> readers_left{3};
  std::atomic<int> bad{0};
  std::thread opener([&] {
    for (int round = 0; round < 1000 && readers_left > 0; ++round)
      for (const std::string& d : dirs) sdb_open(d.c_str());
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const std::string d = sdb_data_dir();  // copied at once
        if (d.compare(0, base.path().size(), base.path()) != 0) ++bad;
        int32_t v = 0;
        sdb_ud_single_get(2, "mp_maj_scale", &v, 4);  // reads the directory too
      }
      --readers_left;
    });
  opener.join();
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0) << "a torn or freed directory name was read";
  sdb_open(base.path().c_str());
}

// ---- two writers and a reader ------------------------------------------------

const int kWrites = 120;   // per writer
const int kKeys = 8;       // keys per writer

std::string key_of(int writer, int k) { return "w" + std::to_string(writer) + "_k" + std::to_string(k); }

// The value a writer leaves in key k: its last write i with i % kKeys == k.
int32_t final_value(int k) {
  int32_t last = 0;
  for (int32_t i = 1; i <= kWrites; ++i)
    if (i % kKeys == k) last = i;
  return last;
}

// A writer process: kWrites puts over its own keys, every fourth flushed.
// The exit code counts the puts that failed.
int run_writer(const std::string& dir, int writer) {
  sdb_close();
  sdb_open(dir.c_str());
  int failed = 0;
  for (int32_t i = 1; i <= kWrites; ++i) {
    const std::string k = key_of(writer, i % kKeys);
    if (sdb_ud_single_put(2, k.c_str(), &i, 4, i % 4 == 0) != 0) ++failed;
  }
  return failed > 100 ? 100 : failed;
}

// A reader process: restarts (reopens the database) and reads every key
// until told to stop. Exit 0 when no value ever went backwards (a lost
// setting) and no read found the store corrupt (stderr goes to err_path).
int run_reader(const std::string& dir, const std::string& err_path, int stop_fd) {
  int efd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (efd < 0) return 20;
  dup2(efd, 2);
  fcntl(stop_fd, F_SETFL, O_NONBLOCK);
  std::map<std::string, int32_t> seen;
  int backwards = 0, rounds = 0;
  for (;;) {
    char c;
    const bool last = read(stop_fd, &c, 1) == 0;  // the parent closed it
    sdb_close();
    sdb_open(dir.c_str());
    for (int w = 0; w < 2; ++w)
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = key_of(w, k);
        int32_t v = -1;
        if (sdb_ud_single_get(2, key.c_str(), &v, 4) != 0) v = 0;
        if (v < seen[key]) ++backwards;
        seen[key] = v;
      }
    ++rounds;
    if (last) break;
  }
  return backwards ? 21 : (rounds < 2 ? 22 : 0);
}

std::string read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(SdbUserDataProcesses, TwoWritersAndAReaderLoseNothing) {
  SdbTempDir dir;
  const std::string err_path = dir.path() + "/reader.err";
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  fflush(stdout);
  fflush(stderr);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(stop[1]);
    alarm(60);
    _exit(run_reader(dir.path(), err_path, stop[0]));
  }
  close(stop[0]);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      close(stop[1]);
      alarm(60);
      _exit(run_writer(dir.path(), w));
    }
  }
  for (int w = 0; w < 2; ++w) {
    int st = 0;
    ASSERT_EQ(waitpid(writers[w], &st, 0), writers[w]);
    ASSERT_TRUE(WIFEXITED(st)) << "writer " << w << " ended by signal";
    EXPECT_EQ(WEXITSTATUS(st), 0) << "writer " << w << ": puts that failed";
  }
  close(stop[1]);
  int st = 0;
  ASSERT_EQ(waitpid(reader, &st, 0), reader);
  ASSERT_TRUE(WIFEXITED(st)) << "reader ended by signal";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "21: a value went backwards; 22: the reader did not get to read";
  const std::string err = read_file(err_path);
  EXPECT_EQ(err.find("corrupt"), std::string::npos) << err;
  // A restarted reader finds every writer's last value.
  sdb_close();
  sdb_open(dir.path().c_str());
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < kKeys; ++k) {
      int32_t v = -1;
      EXPECT_EQ(sdb_ud_single_get(2, key_of(w, k).c_str(), &v, 4), 0) << key_of(w, k);
      EXPECT_EQ(v, final_value(k)) << key_of(w, k);
    }
}

}  // namespace
