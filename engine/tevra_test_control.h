// Test knobs of the view controller. Host and engine code never include
// this header.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Interval of the day/night timer of view controllers constructed from now
// on (5000 ms by default; 0 restores it).
void wd_test_set_daynight_interval(uint32_t ms);

#ifdef __cplusplus
}
#endif
