// The settings writer (see settings_writer.h).
#include "engine/settings_writer.h"

#include <stdio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/sdb/sdb.h"

namespace {

struct Writer {
  // Serialises acquire and release, across the join (the thread never takes
  // it), so a view made while the last one goes gets a writer of its own.
  std::mutex lifecycle;
  std::mutex mtx;
  std::condition_variable wake;  // a value queued, or stop
  std::condition_variable done;  // the queue ran empty
  // Guarded by mtx.
  std::map<std::string, std::string> queued;
  bool writing = false;
  bool stop = false;
  int users = 0;
  std::set<std::string> failing;  // keys said to be unsaved
  std::thread thread;
};

Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

// Writes one value; says once per key (until it succeeds again) that it
// could not be saved. REQUIRES: w.mtx not held.
void write_one(Writer& w, const std::string& key, const std::string& value) {
  const int rc = sdb_ud_single_put(kWdSettingsArea, key.c_str(), value.data(), static_cast<int32_t>(value.size()),
                                   kWdSettingsFlush);
  std::lock_guard<std::mutex> lk(w.mtx);
  if (rc == 0) {
    w.failing.erase(key);
  } else if (w.failing.insert(key).second) {
    fprintf(stderr, "worldmap: setting \"%s\" could not be saved; it stays in force for this session\n",
            key.c_str());
  }
}

void run(Writer* w) {
  std::unique_lock<std::mutex> lk(w->mtx);
  for (;;) {
    w->wake.wait(lk, [w] { return w->stop || !w->queued.empty(); });
    if (w->queued.empty()) break;  // stopped, and nothing left to write
    auto it = w->queued.begin();
    const std::string key = it->first, value = it->second;
    w->queued.erase(it);
    w->writing = true;
    lk.unlock();
    write_one(*w, key, value);
    lk.lock();
    w->writing = false;
    if (w->queued.empty()) w->done.notify_all();
  }
}

}  // namespace

void wd_settings_put_later(const char* key, const void* value, int32_t size) {
  if (!key || !value || size < 0) return;
  Writer& w = writer();
  std::string v(static_cast<const char*>(value), static_cast<size_t>(size));
  {
    std::lock_guard<std::mutex> lk(w.mtx);
    if (w.users > 0) {
      w.queued[key] = std::move(v);
      w.wake.notify_one();
      return;
    }
  }
  write_one(w, key, v);
}

void wd_settings_flush() {
  Writer& w = writer();
  std::unique_lock<std::mutex> lk(w.mtx);
  w.done.wait(lk, [&w] { return w.queued.empty() && !w.writing; });
}

void wd_settings_writer_acquire() {
  Writer& w = writer();
  std::lock_guard<std::mutex> life(w.lifecycle);
  std::lock_guard<std::mutex> lk(w.mtx);
  if (w.users++ > 0) return;
  w.stop = false;
  w.thread = std::thread(run, &w);
}

void wd_settings_writer_release() {
  Writer& w = writer();
  std::lock_guard<std::mutex> life(w.lifecycle);
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(w.mtx);
    if (w.users == 0 || --w.users > 0) return;
    w.stop = true;
    w.wake.notify_one();
    t = std::move(w.thread);
  }
  // The thread writes what is queued before it ends.
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lk(w.mtx);
  w.done.notify_all();
}
