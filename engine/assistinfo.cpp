// Assist-information store (placeholder: only the store's mutex; nothing is stored yet).
#include "engine/assistinfo.h"

#include "platform/bs/bs.h"

namespace {

BS_HANDLE g_assistinfo_mtx = -1;

}  // namespace

extern "C" {

int wd_assistinfo_init(void) {
  if (g_assistinfo_mtx == -1 && bs_mutex_create("wd_assist", &g_assistinfo_mtx) != 0) g_assistinfo_mtx = -1;
  return 0;
}

int wd_assistinfo_uninit(void) {
  if (g_assistinfo_mtx != -1) bs_mutex_destroy(g_assistinfo_mtx);
  g_assistinfo_mtx = -1;
  return 0;
}

}  // extern "C"
