// Base services: threads, recursive mutexes, bit events, timers, clock,
// local time, integer configuration, named memory pools and soft assertions.
//
// Contract (all calls are thread-safe):
//  - Handles are opaque pointer-sized values; 0 (and -1 for threads) means
//    "none". Calls return 0 on success and -1 on failure unless told.
//  - Mutexes are recursive: the holder may lock again; each lock needs its
//    unlock.
//  - A bit event is a 32-bit word. bs_bitevent_wait blocks until any bit of
//    the mask is set or the time-out passes (-1: no limit), stores the set
//    bits of the mask that woke it, clears them in the event and returns 0;
//    on time-out it stores 0 and returns BS_WAIT_TIMEOUT (16). The mode is
//    accepted for compatibility and does not change the behaviour.
//  - bs_thread_destroy joins the thread (it must have returned or be about
//    to return) and frees its handle.
//  - Timers run their callback every interval on a thread of their own
//    after bs_timer_run; bs_timer_stop returns only when no callback is in
//    flight, so the timer's user data may be freed right after it (a stop
//    from within the callback itself does not wait).
//  - bs_get_config_int reads, in this order, the key=value file named by
//    the environment variable WM_CONFIG (one "KEY=integer" per line, '#'
//    starts a comment; a regular file only, never waited on), then an
//    environment variable of the key's name. Values are decimal integers
//    that fit an int ("010" is ten); any other value of the key is refused
//    with one message on stderr and the next source is tried. The value is
//    left untouched when no source has it. Returns 0 when found.
//  - Pools have a hard byte cap given at creation; BS_Malloc returns null
//    when a block would exceed it. Blocks are 16-byte aligned.
//  - bs_assert(cond) reports a false condition with file and line on stderr,
//    counts it (bs_assert_failures) and returns; execution goes on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t BS_HANDLE;

enum { BS_WAIT_TIMEOUT = 16 };

// Mutexes.
int bs_mutex_create(const char* name, BS_HANDLE* handle);
int bs_mutex_lock(BS_HANDLE handle);
int bs_mutex_unlock(BS_HANDLE handle);
int bs_mutex_destroy(BS_HANDLE handle);

// Bit events.
int bs_bitevent_create(const char* name, BS_HANDLE* handle);
int bs_bitevent_destory(BS_HANDLE handle);
int bs_bitevent_set(int mode, uint32_t* scratch, BS_HANDLE handle, uint32_t bits);
int bs_bitevent_wait(int mode, uint32_t* bits, BS_HANDLE handle, uint32_t mask, int32_t timeout_ms);

// Threads.
typedef struct bs_thread_rec {
  int (*entry)(void* arg);
  uint32_t stack_size;  // bytes; 0 for the default
  uint16_t value;       // thread value, informational
  void* arg;
} bs_thread_rec;

int bs_thread_create(const bs_thread_rec* rec, BS_HANDLE* handle);
int bs_thread_destroy(BS_HANDLE handle);

// Timers.
typedef struct bs_timer_opt {
  uint32_t interval_ms;
  uint32_t periodic;  // the word 1
  void* user;
  void (*callback)(BS_HANDLE timer, void* user);
} bs_timer_opt;

int bs_timer_create(const bs_timer_opt* opt, BS_HANDLE* handle);
int bs_timer_run(BS_HANDLE handle);
int bs_timer_stop(BS_HANDLE handle);
int bs_timer_destory(BS_HANDLE handle);

// Time.
uint32_t bs_get_tick_count(void);

typedef struct bs_local_time {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t weekday;
  uint8_t hour;    // byte 5
  uint8_t minute;  // byte 6
  uint8_t second;
} bs_local_time;

int bs_get_local_time(bs_local_time* out);

// Configuration.
int bs_get_config_int(const char* key, int* value);

// Named pools.
BS_HANDLE BS_New_Normal_Allocator(const char* name, size_t size);
void* BS_Malloc(BS_HANDLE pool, size_t size);
void* BS_Realloc(BS_HANDLE pool, void* block, size_t size);
void BS_Free(BS_HANDLE pool, void* block);
void BS_Delete_Allocator(BS_HANDLE pool);

// Soft assertions. The report is called for a false condition only (a true
// one has nothing to report), so a passing check costs a test, not a call.
void bs_assert_report(int ok, const char* expr, const char* file, int line);
#define bs_assert(cond) ((cond) ? (void)0 : bs_assert_report(0, #cond, __FILE__, __LINE__))

#ifdef __cplusplus
}
#endif
