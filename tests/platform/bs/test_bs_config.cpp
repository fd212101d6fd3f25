// Integer settings: decimal values that fit an int, one message for every
// value that is refused, and a settings file that must be a regular file.
#include "platform/bs/bs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

// The one key that the look-ups here ask for. It is written to the file, set in the environment
// and searched for on stderr, so a message has to spell it out to be counted.
const char kKey[] = "WM_TEST_SETTING";

// Counts occurrences, not lines: a message that names the key twice counts as two. The search
// restarts one character on, so overlapping matches count as well ("aa" is in "aaa" twice).
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct ConfigCase {
  const char* name;
  const char* file_value;  // the key's value in the WM_CONFIG file; null: no line
  const char* env_value;   // the environment's; null: unset
  bool found;
  int value;               // when found
  size_t messages;         // lines that name the key on stderr
};

// The last three rows pin how the two sources combine. A bad file value costs one message and the
// look-up goes on to the environment ("ten", then "10", gives 10). A good file value ends it, so
// the bad "x" behind it is never reported.
const ConfigCase kConfigCases[] = {
    {"file decimal", "42", nullptr, true, 42, 0},
    {"environment decimal", nullptr, "7", true, 7, 0},
    {"leading zero is decimal, not octal", nullptr, "010", true, 10, 0},
    {"08 is eight", "08", nullptr, true, 8, 0},
    {"many leading zeros", "0000000000000000000042", nullptr, true, 42, 0},
    {"plus sign", "+5", nullptr, true, 5, 0},
    {"spaces around", nullptr, "  9 ", true, 9, 0},
    {"largest int", "2147483647", nullptr, true, INT_MAX, 0},
    {"smallest int", nullptr, "-2147483648", true, INT_MIN, 0},
    {"hexadecimal refused", "0x10", nullptr, false, 0, 1},
    {"letters refused", nullptr, "abc", false, 0, 1},
    {"one past the largest int", nullptr, "2147483648", false, 0, 1},
    {"one below the smallest int", "-2147483649", nullptr, false, 0, 1},
    {"far too many digits", "99999999999999999999999", nullptr, false, 0, 1},
    {"trailing garbage", "12x", nullptr, false, 0, 1},
    {"empty value", "", nullptr, false, 0, 1},
    {"a sign alone", nullptr, "-", false, 0, 1},
    {"inner space", "1 2", nullptr, false, 0, 1},
    {"bad file value, good environment", "ten", "10", true, 10, 1},
    {"good file value wins over a bad environment", "3", "x", true, 3, 0},
    {"both bad", "1.5", "1e3", false, 0, 2},
};

// GoogleTest finds this by argument type and prints the row's name on a failure, not the raw bytes
// of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class BsConfigTable : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BsConfigTable, DecimalOnlyOneMessagePerBadValue) {
  const ConfigCase& c = GetParam();
  // One file per process: CTest runs the rows in parallel.
  std::string path = ::testing::TempDir() + "wm_cfg_table_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // The unrelated line means that a row without a file value still reads a real file and has to
  // pass over another key.
  std::fputs("# a settings file\nOTHER=1\n", f);
  if (c.file_value) std::fprintf(f, "%s=%s\n", kKey, c.file_value);
  std::fclose(f);
  setenv("WM_CONFIG", path.c_str(), 1);
  // A null value has to remove the variable, or one inherited from the shell could be found in its
  // place.
  if (c.env_value)
    setenv(kKey, c.env_value, 1);
  else
    unsetenv(kKey);
  // No row expects 12345, so finding it afterwards shows that the look-up did not write to v.
  int v = 12345;
  testing::internal::CaptureStderr();
  const int rc = bs_get_config_int(kKey, &v);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("WM_CONFIG");
  unsetenv(kKey);
  std::remove(path.c_str());
  EXPECT_EQ(rc == 0, c.found) << c.name << "\n" << err;
  EXPECT_EQ(v, c.found ? c.value : 12345) << c.name << ": a refused value leaves the setting untouched";
  EXPECT_EQ(count_of(err, kKey), c.messages) << c.name << ":\n" << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, BsConfigTable, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& i) {
                           // GoogleTest takes only letters, digits and underscores here and needs
                           // unique names: "08 is eight" becomes 08_is_eight. Two rows that differ
                           // only in punctuation would clash.
                           std::string n;
                           for (const char* p = i.param.name; *p; ++p)
                             n += (isalnum((unsigned char)*p) ? *p : '_');
                           return n;
                         });

// Runs one look-up in a child that is stopped after a few seconds: a
// settings file that blocks the reader fails the test instead of hanging it.
// The child's exit code: 0 found, 1 not found, 3 timed out.
int lookup_in_child(const std::string& config, const char* env_value, int* value, std::string* err) {
  // The value comes back through the first pipe and the child's stderr through the second, since
  // memory written after a fork is not shared.
  int out[2], errp[2];
  if (pipe(out) != 0 || pipe(errp) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    alarm(3);
    // _exit may be called from a signal handler, and it skips the exit handlers and the unflushed
    // stdio buffers that the child copied from the test program.
    signal(SIGALRM, [](int) { _exit(3); });
    dup2(errp[1], 2);
    setenv("WM_CONFIG", config.c_str(), 1);
    setenv(kKey, env_value, 1);
    int v = -1;
    int rc = bs_get_config_int(kKey, &v);
    // The value is sent even when nothing was found, so only a child that ended early leaves the
    // pipe empty.
    if (write(out[1], &v, sizeof v) != (ssize_t)sizeof v) _exit(4);
    _exit(rc == 0 ? 0 : 1);
  }
  // The parent has to drop its own write ends: while one is open, the reads below would wait for
  // more data and never see the end.
  close(out[1]);
  close(errp[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child that timed out wrote nothing, so this read meets the end of the pipe and the caller
  // gets -1.
  if (read(out[0], value, sizeof *value) != (ssize_t)sizeof *value) *value = -1;
  char buf[4096];
  ssize_t n;
  while ((n = read(errp[0], buf, sizeof buf)) > 0) err->append(buf, (size_t)n);
  close(out[0]);
  close(errp[0]);
  // A child killed by a signal has no exit code and is reported as -1, which none of its own exits
  // uses.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(BsConfig, OnlyARegularFileIsReadAsTheSettingsFile) {
  std::string dir = ::testing::TempDir() + "wm_cfg_kinds_" + std::to_string(getpid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  const std::string fifo = dir + "/fifo", missing = dir + "/missing";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. That is
  // why the look-up runs in a child with an alarm.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  struct {
    const char* what;
    std::string path;
  } cases[] = {{"a FIFO", fifo}, {"a directory", dir}, {"a missing file", missing}};
  for (const auto& c : cases) {
    int v = 0;
    std::string err;
    const int rc = lookup_in_child(c.path, "21", &v, &err);
    EXPECT_EQ(rc, 0) << c.what << " (3: the look-up blocked)\n" << err;
    EXPECT_EQ(v, 21) << c.what << ": the environment still counts";
    EXPECT_EQ(count_of(err, c.path), 1u) << c.what << ": one message naming the file\n" << err;
  }
  // rmdir removes only an empty directory, so the FIFO goes first.
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}

}  // namespace
