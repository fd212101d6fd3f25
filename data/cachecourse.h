// Course display cache: one map database course display iterator per course
// and level, reused while the drawn area stays inside the area it was built
// for; guarded by its own mutex.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates the cache's mutex (called by wd_init).
void wd_cache_cus_init(void);
// Releases every cached iterator and destroys the mutex (called by wd_uninit).
int wd_cache_cus_uninit(void);

#ifdef __cplusplus
}
#endif
