// The view's settings that change with the view itself (the scale step and
// the azimuth mode, persisted while their save switches are on) are written
// to the user-data store by a worker thread, so that a host's touch handler
// or the animation thread never waits for the disk. Each write is whole and
// atomic in the store (a crash keeps the last complete store); values
// queued for one key coalesce, the latest winning.
//
// The host cannot be told through the call's result (it returned before
// the write): a value that could not be saved stays in force for the
// session, and the writer says so once per key until a write of that key
// succeeds again.
//
// Lifecycle: each view controller acquires the writer on construction and
// releases it on destruction; the last release writes what is queued and
// joins the thread. Without a writer (no view) a value is written at once.
#pragma once

#include <stdint.h>

// The user-data area that holds the engine's settings, and the flag that
// makes a put reach the disk before it returns.
constexpr int32_t kWdSettingsArea = 2;
constexpr int32_t kWdSettingsFlush = 1;

// Queues value (size bytes) for key in the engine's settings area.
void wd_settings_put_later(const char* key, const void* value, int32_t size);
// Returns once every value queued before the call has been written (or has
// failed).
void wd_settings_flush();

void wd_settings_writer_acquire();
void wd_settings_writer_release();
