// The user-data store: values survive a restart and a crash between the
// write of the new file and its rename; a corrupt file reads as empty with
// one clear message.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_test_control.h"
#include "tests/platform/sdb/sdb_test_util.h"

namespace {

int32_t get_int(const char* key, int32_t dflt) {
  int32_t v = dflt;
  if (sdb_ud_single_get(2, key, &v, 4) != 0) return dflt;
  return v;
}

void put_int(const char* key, int32_t v) { ASSERT_EQ(sdb_ud_single_put(2, key, &v, 4, 1), 0); }

std::string read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Recomputes the checksum of a settings file (the last four bytes), so
// that a case tests the record checks behind it.
std::string reseal(std::string s) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    c ^= (uint8_t)s[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  c = ~c;
  for (int i = 0; i < 4; ++i) s[s.size() - 4 + (size_t)i] = (char)((c >> (8 * i)) & 0xFF);
  return s;
}

void put_le32(std::string& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + (size_t)i] = (char)((v >> (8 * i)) & 0xFF);
}

// Whether a writer's temporary file (userdata.bin.tmp.*) is in the directory.
bool temporary_left(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) found = found || strncmp(e->d_name, "userdata.bin.tmp", 16) == 0;
  closedir(d);
  return found;
}

TEST(SdbUserData, ValuesSurviveARestart) {
  SdbTempDir dir;
  EXPECT_EQ(get_int("mp_maj_scale", -1), -1);
  put_int("mp_maj_scale", 7);
  put_int("mp_maj_azth", 2);
  char name[16] = "abcdefghijklmno";
  ASSERT_EQ(sdb_ud_single_put(3, "mp_maj_scale", name, 16, 1), 0);  // another area, same key
  sdb_close();
  sdb_open(dir.path().c_str());
  EXPECT_EQ(get_int("mp_maj_scale", -1), 7);
  EXPECT_EQ(get_int("mp_maj_azth", -1), 2);
  char out[4] = {0};
  ASSERT_EQ(sdb_ud_single_get(3, "mp_maj_scale", out, 4), 0);  // a smaller buffer takes the head
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_FALSE(temporary_left(dir.path()));
}

TEST(SdbUserData, CrashBetweenWriteAndRenameKeepsTheOldSettings) {
  SdbTempDir dir;
  put_int("mp_fnt_siz", 1);
  put_int("mp_car_style", 3);
  sdb_test_ud_fail_before_rename(1);
  put_int("mp_fnt_siz", 2);  // the new file is written but never renamed
  sdb_test_ud_fail_before_rename(0);
  EXPECT_TRUE(temporary_left(dir.path()));
  sdb_close();  // restart
  sdb_open(dir.path().c_str());
  EXPECT_EQ(get_int("mp_fnt_siz", -1), 1);
  EXPECT_EQ(get_int("mp_car_style", -1), 3);
  put_int("mp_fnt_siz", 4);
  EXPECT_FALSE(temporary_left(dir.path())) << "the next writer removes what a dead one left";
  sdb_close();
  sdb_open(dir.path().c_str());
  EXPECT_EQ(get_int("mp_fnt_siz", -1), 4);
  EXPECT_EQ(get_int("mp_car_style", -1), 3);
}

TEST(SdbUserData, CorruptFileReadsAsEmptyWithOneMessage) {
  SdbTempDir dir;
  put_int("mp_day_time", 0x0612);
  put_int("mp_clor_scheme", 10);
  std::string good = read_file(dir.path() + "/userdata.bin");
  ASSERT_GT(good.size(), 20u);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "this is not a settings file at all"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"bit flip", [&] {
         std::string s = good;
         s[s.size() / 2] ^= 0x10;
         return s;
       }()},
      {"empty", ""},
      {"huge count", [&] {
         std::string s = good;
         s[8] = (char)0xFF;
         s[9] = (char)0xFF;
         return s;
       }()},
      // Checksum right, records wrong. Records: {area, key length, key,
      // value length, value}; the first key is "mp_clor_scheme" (14 bytes).
      {"resealed: one record more than stored", [&] {
         std::string s = good;
         put_le32(s, 8, 3);
         return reseal(s);
       }()},
      {"resealed: one record less, bytes left over", [&] {
         std::string s = good;
         put_le32(s, 8, 1);
         return reseal(s);
       }()},
      {"resealed: version 2", [&] {
         std::string s = good;
         put_le32(s, 4, 2);
         return reseal(s);
       }()},
      {"resealed: huge key length", [&] {
         std::string s = good;
         put_le32(s, 16, 0xFFFFFFF0u);
         return reseal(s);
       }()},
      {"resealed: key into the checksum", [&] {
         std::string s = good;
         put_le32(s, 16, (uint32_t)(s.size() - 4 - 20 + 2));
         return reseal(s);
       }()},
      {"resealed: last value into the checksum", [&] {
         std::string s = good;
         put_le32(s, s.size() - 12, 6);
         return reseal(s);
       }()},
      {"resealed: cut inside the last record", [&] {
         std::string s = good.substr(0, good.size() - 6);
         return reseal(s + "\0\0\0\0");
       }()},
  };
  for (const Case& c : cases) {
    sdb_close();
    {
      std::ofstream f(dir.path() + "/userdata.bin", std::ios::binary | std::ios::trunc);
      f << c.bytes;
    }
    sdb_open(dir.path().c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_int("mp_day_time", -1), -1) << c.what;
    EXPECT_EQ(get_int("mp_clor_scheme", -1), -1) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t p = err.find("corrupt"); p != std::string::npos; p = err.find("corrupt", p + 1)) ++n;
    EXPECT_EQ(n, 1u) << c.what << ": " << err;
    EXPECT_NE(err.find("userdata.bin"), std::string::npos) << c.what;
    // Writing again gives a good file.
    put_int("mp_clor_scheme", 1);
    sdb_close();
    sdb_open(dir.path().c_str());
    EXPECT_EQ(get_int("mp_clor_scheme", -1), 1) << c.what;
  }
}

// Something other than a file at "userdata.bin": a FIFO (which would hold
// every reader until a writer came) or a directory. Reads return at once
// with no value and say why once; a write replaces the FIFO with the store
// and fails on the directory, which it cannot replace.
TEST(SdbUserData, AFifoOrADirectoryInItsPlaceIsSkippedWithOneMessage) {
  alarm(30);  // a read that waits on the FIFO ends the test here
  const struct {
    const char* what;
    int (*make)(const char* path);
    const char* reason;
    bool writable;
  } cases[] = {
      {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, "not a regular file (a FIFO)", true},
      {"directory", [](const char* p) { return mkdir(p, 0755); }, "not a regular file (a directory)", false},
  };
  for (const auto& c : cases) {
    SdbTempDir dir;
    const std::string path = dir.path() + "/userdata.bin";
    ASSERT_EQ(c.make(path.c_str()), 0) << c.what;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_int("mp_day_time", -1), -1) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    size_t n = 0;
    for (size_t p = err.find(c.reason); p != std::string::npos; p = err.find(c.reason, p + 1)) ++n;
    EXPECT_EQ(n, 1u) << c.what << ": one message with the reason\n" << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    int32_t v = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sdb_ud_single_put(2, "mp_day_time", &v, 4, 1), c.writable ? 0 : -1) << c.what;
    const std::string werr = testing::internal::GetCapturedStderr();
    if (c.writable) {
      sdb_close();
      sdb_open(dir.path().c_str());
      EXPECT_EQ(get_int("mp_day_time", -1), 7) << c.what;
    } else {
      EXPECT_NE(werr.find(path), std::string::npos) << werr;
      struct stat st;
      EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "the directory is left as it is";
    }
  }
  alarm(0);
}

// A writer killed at arbitrary moments never leaves a file that fails to
// read, and what it leaves is a value it wrote.
TEST(SdbUserData, KilledWritersNeverCorruptTheFile) {
  SdbTempDir dir;
  put_int("mp_usr_eeye_opt", 0);
  for (int round = 0; round < 12; ++round) {
    // The child says when its first value is stored, so the writers get to
    // write however loaded the machine is; the kill then comes later.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      sdb_close();
      sdb_open(dir.path().c_str());
      for (int32_t i = 1;; ++i) {
        sdb_ud_single_put(2, "mp_usr_eeye_opt", &i, 4, 1);
        if (i == 1) {
          const char one = 1;
          if (write(ready[1], &one, 1) != 1) _exit(1);
          close(ready[1]);
        }
        char pad[300];
        memset(pad, i & 0xFF, sizeof pad);
        sdb_ud_single_put(2, "pad", pad, (int32_t)(i % 300), 1);
      }
    }
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "round " << round << ": the writer stored nothing";
    close(ready[0]);
    struct timespec ts = {0, (long)(round * 3) * 1000000L};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    sdb_close();
    sdb_open(dir.path().c_str());
    testing::internal::CaptureStderr();
    int32_t v = get_int("mp_usr_eeye_opt", -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(v, 0) << "round " << round;
    EXPECT_EQ(err.find("corrupt"), std::string::npos) << err;
    EXPECT_GT(v, 0) << "round " << round << ": a stored value was lost";
  }
}

TEST(SdbUserData, DisplayPoiSwitchAndArguments) {
  SdbTempDir dir;
  EXPECT_NE(sdb_ud_has_disp_poi(), 0);
  EXPECT_EQ(sdb_ud_set_disp_poi(0), 0);
  sdb_close();
  sdb_open(dir.path().c_str());
  EXPECT_EQ(sdb_ud_has_disp_poi(), 0);
  int32_t v = 0;
  EXPECT_NE(sdb_ud_single_get(2, nullptr, &v, 4), 0);
  EXPECT_NE(sdb_ud_single_get(2, "x", nullptr, 4), 0);
  EXPECT_NE(sdb_ud_single_put(2, nullptr, &v, 4, 1), 0);
  EXPECT_NE(sdb_ud_single_put(2, "x", &v, -1, 1), 0);
}

}  // namespace
