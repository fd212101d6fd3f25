// POI mark store: a bounded array under one lock.
#include "platform/poimark/poimark.h"

#include <mutex>
#include <vector>

namespace {

// Keeps marks in one process-wide vector; each call holds the same mutex throughout, so a copy
// never overlaps an append or clear.
struct Store {
  std::mutex m;
  std::vector<POI_MARK_REC_t> recs;  // Guarded by m.
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

extern "C" {

int poi_mark_get_rec(int max, POI_MARK_REC_t* buffer, int* count) {
  if (count) *count = 0;
  if (!buffer || !count || max < 0) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lk(s.m);
  size_t n = s.recs.size();
  // With 5 marks and max 3, the oldest 3 are copied; max 0 copies none and still succeeds.
  if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  for (size_t i = 0; i < n; ++i) buffer[i] = s.recs[i];
  *count = static_cast<int>(n);
  return 0;
}

int poi_mark_add(const POI_MARK_REC_t* rec) {
  if (!rec) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lk(s.m);
  if (s.recs.size() >= POI_MARK_MAX) return -1;
  s.recs.push_back(*rec);
  // A name filling all 256 bytes loses its last one here, so the stored copy is always terminated.
  s.recs.back().name[POI_MARK_NAME_SIZE - 1] = '\0';
  return static_cast<int>(s.recs.size() - 1);
}

void poi_mark_clear(void) {
  Store& s = store();
  std::lock_guard<std::mutex> lk(s.m);
  s.recs.clear();
}

}  // extern "C"
