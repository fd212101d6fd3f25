// Feeding the positioning stand-in: tests and the demo host hand it match
// records or a track to replay. Engine code never includes this header.
//
// Records are delivered in order on the library's delivery thread; each
// delivery stamps the record's serial word with a running count and makes
// it the estimate that NIT_GetEstimatedData returns.
#pragma once

#include <stdint.h>

#include "platform/nit/nit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NIT_TrackPoint_t {
  int32_t lon;  // 1/2560 arc-second
  int32_t lat;
  int16_t heading;  // degrees
} NIT_TrackPoint_t;

// Queues one record for delivery as soon as possible. Returns 0.
int NIT_Test_Feed(const NIT_MatchResult_t* record);
// Queues a position (other bytes zero). Returns 0.
int NIT_Test_FeedPosition(int32_t lon, int32_t lat, int16_t heading);
// Replays a track: point i is delivered i * interval_ms after the call.
// Returns 0, or -1 for a null track, count < 1 or interval_ms < 0.
int NIT_Test_ReplayTrack(const NIT_TrackPoint_t* points, int count, int interval_ms);
// Drops every record not yet delivered (a call in flight completes).
void NIT_Test_CancelPending(void);
// Waits until every queued record has been delivered and no call is in
// flight, for at most timeout_ms. Returns 0, or -1 on time-out.
int NIT_Test_WaitIdle(int timeout_ms);
// Sets the estimate without delivering anything (null clears it).
void NIT_Test_SetEstimate(const NIT_MatchResult_t* record);
// Number of callback calls made since start.
unsigned NIT_Test_DeliveryCount(void);
// Waits until at least count plug-out calls are blocked waiting for a call
// of their pair in flight, for at most timeout_ms. Returns 0, or -1 on
// time-out.
int NIT_Test_WaitPlugOutsWaiting(int count, int timeout_ms);

#ifdef __cplusplus
}
#endif
