// Runs a test body in a forked child process (the engine starts once per
// process) and reports the child's GoogleTest failures to the parent. The
// child is killed after a time-out.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bs/bs_test_control.h"

namespace wm_test {

// Forks, runs body in the child and waits at most timeout_ms for it.
// Returns true when the child ran body without a failed assertion.
inline bool run_in_child(const std::function<void()>& body, int timeout_ms = 60000) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Every engine start in a child sees midday, so the automatic colour
    // scheme gives the same frames at any hour.
    bs_test_set_local_time(12, 0);
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child did not finish within " << timeout_ms << " ms";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) ADD_FAILURE() << "the child died of signal " << WTERMSIG(status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace wm_test
