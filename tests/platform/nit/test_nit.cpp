// Positioning stand-in: delivery on its own thread, plug-out against a call
// in flight, replay order and the estimate.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/nit/nit.h"
#include "platform/nit/nit_test_control.h"

namespace {

// An upper bound for the waits, in milliseconds where this file counts it itself. A passing run
// leaves each wait as soon as its condition holds.
constexpr int kWait = 5000;

// What the callback saw, shared with the test thread. The atomics may be polled while it runs;
// thread and lons are plain, so the tests read them only after waiting for idle or plugging out.
// Set block before plugging in.
struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  std::thread::id thread;
  std::vector<int32_t> lons;  // written on the delivery thread only
  bool block = false;
};

int record_cb(void* user, NIT_MatchResult_t* r) {
  auto* rec = static_cast<Recorder*>(user);
  rec->thread = std::this_thread::get_id();
  rec->lons.push_back(r->lon);
  // Raised before the hold below, so a test that sees it knows the callback is in flight.
  rec->entered = true;
  if (rec->block) {
    // The hold is bounded, so a test that fails before it sets release does not leave the delivery
    // thread stuck.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    while (!rec->release && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ++rec->calls;
  // Set last, so a reader that sees it true knows the call has been counted too.
  rec->finished = true;
  return 0;
}

bool wait_for(const std::atomic<bool>& flag) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reads the flag once more, so one raised just at the deadline still counts.
  return flag;
}

TEST(Nit, RecordsArriveOnTheLibrarysOwnThread) {
  Recorder rec;
  ASSERT_EQ(NIT_PlugInMatchInfo(&rec, record_cb), 0);
  ASSERT_EQ(NIT_PlugInMatchInfo(&rec, record_cb), 0) << "registering twice keeps one registration";
  ASSERT_EQ(NIT_Test_FeedPosition(100, 200, 30), 0);
  // The delivery runs on another thread, so the count and the thread id mean something only once
  // it is idle.
  ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
  EXPECT_EQ(rec.calls, 1);
  EXPECT_NE(rec.thread, std::this_thread::get_id());
  NIT_MatchResult_t est;
  ASSERT_EQ(NIT_GetEstimatedData(&est), 0);
  EXPECT_EQ(est.lon, 100);
  EXPECT_EQ(est.lat, 200);
  EXPECT_EQ(est.heading, 30);
  EXPECT_EQ(NIT_PlugOutMatchInfo(&rec, record_cb), 0);
  // The first plug-out removed everything although the pair was registered twice, so a second
  // finds nothing.
  EXPECT_EQ(NIT_PlugOutMatchInfo(&rec, record_cb), -1) << "no longer registered";
  EXPECT_EQ(NIT_PlugInMatchInfo(&rec, nullptr), -1);
}

TEST(Nit, PlugOutWaitsForTheCallbackInFlight) {
  Recorder rec;
  rec.block = true;
  ASSERT_EQ(NIT_PlugInMatchInfo(&rec, record_cb), 0);
  NIT_Test_FeedPosition(1, 2, 0);
  ASSERT_TRUE(wait_for(rec.entered));
  std::atomic<bool> out_returned{false};
  std::atomic<bool> finished_before_return{false};
  std::thread t([&] {
    NIT_PlugOutMatchInfo(&rec, record_cb);
    // Sampled right after the plug-out returns and before out_returned is set: true means that the
    // callback had already run to its end.
    finished_before_return = rec.finished.load();
    out_returned = true;
  });
  // The callback holds until released: the plug-out must be seen waiting
  // for it, and not returned.
  EXPECT_EQ(NIT_Test_WaitPlugOutsWaiting(1, kWait), 0) << "plug-out did not wait for the callback in flight";
  // Has to be checked before release is set, because after that the plug-out may return at any
  // moment.
  EXPECT_FALSE(out_returned) << "plug-out returned while the callback ran";
  rec.release = true;
  t.join();
  EXPECT_TRUE(finished_before_return);
  // Nothing reaches the callback after plug-out.
  NIT_Test_FeedPosition(3, 4, 0);
  ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
  EXPECT_EQ(rec.calls, 1);
}

int plug_out_self(void* user, NIT_MatchResult_t*) {
  auto* rec = static_cast<Recorder*>(user);
  NIT_PlugOutMatchInfo(user, plug_out_self);  // must not wait for itself
  ++rec->calls;
  return 0;
}

// Two positions are fed but one call is expected: the first call removes its own registration, so
// the second position finds no callback.
TEST(Nit, PlugOutFromWithinTheCallbackDoesNotWaitForItself) {
  Recorder rec;
  ASSERT_EQ(NIT_PlugInMatchInfo(&rec, plug_out_self), 0);
  NIT_Test_FeedPosition(5, 6, 0);
  NIT_Test_FeedPosition(7, 8, 0);
  ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
  EXPECT_EQ(rec.calls, 1);
}

TEST(Nit, ReplayedTrackArrivesInOrderAndEndsAsTheEstimate) {
  Recorder rec;
  ASSERT_EQ(NIT_PlugInMatchInfo(&rec, record_cb), 0);
  std::vector<NIT_TrackPoint_t> track;
  for (int i = 0; i < 6; ++i) track.push_back(NIT_TrackPoint_t{1000 + i, 2000 + i, static_cast<int16_t>(i * 10)});
  ASSERT_EQ(NIT_Test_ReplayTrack(track.data(), static_cast<int>(track.size()), 5), 0);
  ASSERT_EQ(NIT_Test_WaitIdle(kWait), 0);
  // Plugging out before lons is read means that no callback can still be appending to it.
  EXPECT_EQ(NIT_PlugOutMatchInfo(&rec, record_cb), 0);
  // Stops the test on a short or long delivery, so the loop below cannot index past the end of
  // lons.
  ASSERT_EQ(rec.lons.size(), track.size());
  for (size_t i = 0; i < track.size(); ++i) EXPECT_EQ(rec.lons[i], track[i].lon) << i;
  NIT_MatchResult_t est;
  ASSERT_EQ(NIT_GetEstimatedData(&est), 0);
  // The last point has i = 5: lon 1000 + 5 = 1005 and heading 5 * 10 = 50.
  EXPECT_EQ(est.lon, 1005);
  EXPECT_EQ(est.heading, 50);
  EXPECT_EQ(NIT_Test_ReplayTrack(nullptr, 1, 5), -1);
  EXPECT_EQ(NIT_Test_ReplayTrack(track.data(), 0, 5), -1);
  EXPECT_EQ(NIT_Test_ReplayTrack(track.data(), 1, -1), -1);
}

TEST(Nit, ClearedEstimateReadsAsNone) {
  NIT_Test_SetEstimate(nullptr);
  NIT_MatchResult_t est;
  // Filled with a non-zero pattern, so the zeros checked below must have been written by the call,
  // even though it returns -1.
  memset(&est, 0xAB, sizeof est);
  EXPECT_EQ(NIT_GetEstimatedData(&est), -1);
  EXPECT_EQ(est.lon, 0);
  EXPECT_EQ(est.serial, 0u);
  EXPECT_EQ(NIT_GetEstimatedData(nullptr), -1);
}

TEST(Nit, CourseCursorsSitAtTheirOffsets) {
  NIT_MatchResult_t r;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&r);
  for (int i = 0; i < NIT_MATCH_COURSE_COUNT; ++i) {
    // Only addresses are compared, so r needs no values. Cursors lie 108 bytes apart from byte
    // 392: index 1 is at 500.
    EXPECT_EQ(NIT_MatchCourseCursor(&r, i) - base, 392 + 108 * i);
    // The end of each cursor, not just its start, has to stay within the first 924 bytes.
    EXPECT_LE(NIT_MatchCourseCursor(&r, i) - base + NIT_MATCH_COURSE_CURSOR, 924);
  }
}

}  // namespace
