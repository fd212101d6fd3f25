// Course display cache (placeholder: only the cache's mutex; nothing is cached yet).
#include "data/cachecourse.h"

#include "platform/bs/bs.h"

extern "C" {

BS_HANDLE g_wd_cus_mtx = -1;

void wd_cache_cus_init(void) {
  if (g_wd_cus_mtx == -1 && bs_mutex_create("", &g_wd_cus_mtx) != 0) g_wd_cus_mtx = -1;
}

int wd_cache_cus_uninit(void) {
  if (g_wd_cus_mtx != -1) bs_mutex_destroy(g_wd_cus_mtx);
  g_wd_cus_mtx = -1;
  return 0;
}

}  // extern "C"
