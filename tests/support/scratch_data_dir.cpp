// Linked into suites that start view controllers: before main, points the
// map database at a fresh data directory of this process (unless the
// environment already names one), so settings written by the engine never
// reach the user's own and every process starts from the defaults. The
// directory is removed at exit.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

std::string* g_dir = nullptr;
pid_t g_owner = 0;  // forked children leave the directory to the parent

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_dir() {
  if (g_dir && getpid() == g_owner) nftw(g_dir->c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int make_scratch_dir() {
  if (getenv("WM_MAP_DATA_DIR")) return 0;
  char tmpl[] = "/tmp/wm-test-data-XXXXXX";
  if (!mkdtemp(tmpl)) return 0;
  setenv("WM_MAP_DATA_DIR", tmpl, 1);
  g_dir = new std::string(tmpl);
  g_owner = getpid();
  atexit(remove_dir);
  return 0;
}

const int g_made = make_scratch_dir();

}  // namespace
