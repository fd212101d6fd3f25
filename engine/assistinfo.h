// Assist-information store: the route courses and host points drawn over
// the map, kept by value under the mutex "wd_assist".
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates the store's mutex (called by wd_init).
int wd_assistinfo_init(void);
// Destroys it (called by wd_uninit).
int wd_assistinfo_uninit(void);

#ifdef __cplusplus
}
#endif
