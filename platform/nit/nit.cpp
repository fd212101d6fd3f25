// Positioning stand-in: a table of match callbacks and one delivery thread
// that hands queued records to them in order.
#include "platform/nit/nit.h"
#include "platform/nit/nit_test_control.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A null cb marks a free slot in the table and, in in_flight_, that no call is running.
struct Listener {
  void* user = nullptr;
  NIT_MatchNotify_t cb = nullptr;
};

struct Pending {
  Clock::time_point due;
  NIT_MatchResult_t rec;
};

// Delivery thread protocol:
//   wait for a due record (or quit) -> pop it -> for each listener:
//   mark the call in flight, unlock, call, lock, clear, notify.
// PlugOut waits on `changed` while its pair is the one in flight.
class Nit {
 public:
  ~Nit() {
    std::unique_lock<std::mutex> lk(m_);
    // The worker tests this between records, so a record being delivered still reaches its
    // remaining listeners, while queued ones are dropped.
    quit_ = true;
    cv_.notify_all();
    // The worker needs m_ to see quit_ and return; joining with it held would deadlock.
    lk.unlock();
    if (worker_.joinable()) worker_.join();
  }

  int plug_in(void* user, NIT_MatchNotify_t cb) {
    if (!cb) return -1;
    std::lock_guard<std::mutex> lk(m_);
    // The whole table is searched before a free slot is taken, because plug-outs leave holes: with
    // A in slot 0 and B in slot 1, removing A and adding B again would otherwise register B twice.
    for (const Listener& l : listeners_)
      if (l.cb == cb && l.user == user) return 0;
    for (Listener& l : listeners_) {
      if (!l.cb) {
        l.user = user;
        l.cb = cb;
        ensure_worker();
        return 0;
      }
    }
    return -1;
  }

  int plug_out(void* user, NIT_MatchNotify_t cb) {
    std::unique_lock<std::mutex> lk(m_);
    bool found = false;
    for (Listener& l : listeners_) {
      if (l.cb && l.cb == cb && l.user == user) {
        l = Listener{};
        found = true;
      }
    }
    // On the delivery thread the call in flight is the caller itself, so waiting would never end.
    if (std::this_thread::get_id() != worker_id_) {
      // in_flight_ is a copy, so the pair is still recognised after its slot was cleared. The wait
      // also happens when the pair was not found, as in a second plug-out during the same call.
      auto idle = [&] { return !(in_flight_.cb == cb && in_flight_.user == user); };
      if (!idle()) {
        ++waiting_plug_outs_;
        // Lets wait_plug_outs_waiting see the new count; it gets the lock when the wait below
        // releases it.
        changed_.notify_all();
        changed_.wait(lk, idle);
        --waiting_plug_outs_;
      }
    }
    return found ? 0 : -1;
  }

  int estimate(NIT_MatchResult_t* out) {
    if (!out) return -1;
    std::lock_guard<std::mutex> lk(m_);
    if (!has_estimate_) {
      std::memset(out, 0, sizeof *out);
      return -1;
    }
    *out = estimate_;
    return 0;
  }

  // Records are queued even with no listener; they then still update the estimate and the serial.
  void feed(const NIT_MatchResult_t& rec, Clock::time_point due) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back(Pending{due, rec});
    ensure_worker();
    cv_.notify_all();
  }

  // Drops only what is still queued; a record already popped is delivered to the end. The worker
  // may sleep on until the dropped record's due time, then finds the queue empty.
  void cancel_pending() {
    std::lock_guard<std::mutex> lk(m_);
    queue_.clear();
    changed_.notify_all();
  }

  // Negative time-outs count as 0 here and only poll.
  int wait_idle(int timeout_ms) {
    std::unique_lock<std::mutex> lk(m_);
    bool ok = changed_.wait_for(lk, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms), [&] {
      return queue_.empty() && !busy_;
    });
    return ok ? 0 : -1;
  }

  // Null withdraws the estimate. The next delivered record replaces whatever was set.
  void set_estimate(const NIT_MatchResult_t* rec) {
    std::lock_guard<std::mutex> lk(m_);
    has_estimate_ = rec != nullptr;
    if (rec) estimate_ = *rec;
  }

  unsigned deliveries() {
    std::lock_guard<std::mutex> lk(m_);
    return calls_;
  }

  int wait_plug_outs_waiting(int count, int timeout_ms) {
    std::unique_lock<std::mutex> lk(m_);
    bool ok = changed_.wait_for(lk, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                                [&] { return waiting_plug_outs_ >= count; });
    return ok ? 0 : -1;
  }

 private:
  // REQUIRES: m_ held.
  void ensure_worker() {
    // Started on first need and kept until destruction.
    if (worker_.joinable()) return;
    worker_ = std::thread([this] { run(); });
    // Callers hold m_ and run() begins by taking it, so the id is in place before any callback can
    // reach plug_out.
    worker_id_ = worker_.get_id();
  }

  void run() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      if (quit_) return;
      if (queue_.empty()) {
        cv_.wait(lk);
        continue;
      }
      // Only the front is examined, so records go out in the order fed: one due now still waits
      // behind an earlier one due in a second.
      Clock::time_point due = queue_.front().due;
      if (Clock::now() < due) {
        // The wait may end early or the queue may have been cleared meanwhile, so everything is
        // tested again.
        cv_.wait_until(lk, due);
        continue;
      }
      NIT_MatchResult_t rec = queue_.front().rec;
      queue_.pop_front();
      // Set under the same lock as the pop, so wait_idle never sees an empty queue with a delivery
      // still ahead.
      busy_ = true;
      rec.serial = ++serial_;
      // Stored before the callbacks, so a callback asking for the estimate gets this very record,
      // with the serial given here.
      estimate_ = rec;
      has_estimate_ = true;
      for (int i = 0; i < NIT_MAX_LISTENERS; ++i) {
        // Read afresh under the lock for each slot: a pair removed by an earlier callback is
        // skipped, and one added to a later slot still gets this record.
        Listener l = listeners_[i];
        if (!l.cb) continue;
        in_flight_ = l;
        // Counts calls, not records: 3 records to 2 listeners make 6.
        ++calls_;
        NIT_MatchResult_t copy = rec;  // a callback may scribble on its copy
        // The callback runs unlocked so that it can call back into this class without deadlock.
        lk.unlock();
        l.cb(l.user, &copy);
        lk.lock();
        in_flight_ = Listener{};
        changed_.notify_all();
      }
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;       // wakes the delivery thread
  std::condition_variable changed_;  // a call ended or the queue changed
  // Guarded by m_.
  Listener listeners_[NIT_MAX_LISTENERS];
  std::deque<Pending> queue_;
  Listener in_flight_;
  // Stays set between the calls for one record, when in_flight_ is briefly empty.
  bool busy_ = false;
  bool quit_ = false;
  bool has_estimate_ = false;
  NIT_MatchResult_t estimate_{};
  uint32_t serial_ = 0;
  unsigned calls_ = 0;
  int waiting_plug_outs_ = 0;  // plug-outs waiting for their call in flight
  std::thread worker_;
  std::thread::id worker_id_;
};

Nit& nit() {
  static Nit n;
  return n;
}

NIT_MatchResult_t position_record(int32_t lon, int32_t lat, int16_t heading) {
  NIT_MatchResult_t r;
  // Zeroes the reserved bytes and course records too, so listeners get no stray stack data.
  std::memset(&r, 0, sizeof r);
  r.lon = lon;
  r.lat = lat;
  r.heading = heading;
  return r;
}

}  // namespace

extern "C" {

int NIT_PlugInMatchInfo(void* user, NIT_MatchNotify_t callback) { return nit().plug_in(user, callback); }

int NIT_PlugOutMatchInfo(void* user, NIT_MatchNotify_t callback) { return nit().plug_out(user, callback); }

int NIT_GetEstimatedData(NIT_MatchResult_t* out) { return nit().estimate(out); }

int NIT_Test_Feed(const NIT_MatchResult_t* record) {
  if (!record) return -1;
  nit().feed(*record, Clock::now());
  return 0;
}

int NIT_Test_FeedPosition(int32_t lon, int32_t lat, int16_t heading) {
  nit().feed(position_record(lon, lat, heading), Clock::now());
  return 0;
}

int NIT_Test_ReplayTrack(const NIT_TrackPoint_t* points, int count, int interval_ms) {
  if (!points || count < 1 || interval_ms < 0) return -1;
  // One start serves all points, so queuing time does not add up: at 200 ms, point 3 is due 600 ms
  // after it. The call returns once all are queued.
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    nit().feed(position_record(points[i].lon, points[i].lat, points[i].heading),
               start + std::chrono::milliseconds(static_cast<int64_t>(i) * interval_ms));
  }
  return 0;
}

void NIT_Test_CancelPending(void) { nit().cancel_pending(); }

int NIT_Test_WaitIdle(int timeout_ms) { return nit().wait_idle(timeout_ms); }

void NIT_Test_SetEstimate(const NIT_MatchResult_t* record) { nit().set_estimate(record); }

unsigned NIT_Test_DeliveryCount(void) { return nit().deliveries(); }

int NIT_Test_WaitPlugOutsWaiting(int count, int timeout_ms) { return nit().wait_plug_outs_waiting(count, timeout_ms); }

}  // extern "C"
