// Label occupancy grid (placeholder: no grid yet; every rectangle reads as free once initialised).
#include "render/wd_stance.h"

namespace {

bool g_stance_made = false;

}  // namespace

extern "C" {

void wd_stance_init(void) { g_stance_made = true; }

void wd_stance_clear(int, int) {}

int wd_stance_check_rect(int, int, int, int) { return g_stance_made ? 0 : -1; }

int wd_stance_do(int, int, int, int) { return 0; }

void wd_stance_uninit(void) { g_stance_made = false; }

}  // extern "C"
