// The worker's request queue and its serving order.
#include "data/request_queue.h"

#include <string.h>

#include <algorithm>

#include "data/link_protocol.h"
#include "data/mesh_ids.h"

bool compare_scale(const ReqContent_t&, const ReqContent_t&) { return false; }

bool compare_translate(const ReqContent_t& a, const ReqContent_t& b) {
  if (a.type != b.type) return a.type < b.type;
  switch (a.type) {
    case REQ_LOCAL_MAP:
      return compare_sdbmeshblk(lnk_word_mesh(a.word[0]), lnk_word_mesh(b.word[0])) != 0;
    case REQ_TERM_MAP:
      if (a.word[1] != b.word[1]) return a.word[1] < b.word[1];
      return compare_sdbmeshblk(lnk_word_mesh(a.word[0]), lnk_word_mesh(b.word[0])) != 0;
    case REQ_SVC_MAP:
      if (a.word[4] != b.word[4]) return a.word[4] < b.word[4];
      // The signed difference keeps the order across a tick wrap: 0xFFFFFFF0 against 0x10 gives
      // -32, so the earlier tick goes first. It holds while the two are less than 2^31 ms apart.
      if (a.word[5] != b.word[5]) return (int32_t)(a.word[5] - b.word[5]) < 0;
      return compare_sdbmeshblk(lnk_word_mesh(a.word[3]), lnk_word_mesh(b.word[3])) != 0;
    case REQ_LOCAL_TRI:
    case REQ_NET_TRI:
      return (int32_t)(a.word[1] - b.word[1]) > 0;
    default:
      // The remaining types tie among themselves, which leaves them in queue order.
      return false;
  }
}

bool CRequestQueue::waiting(const ReqContent_t& r) const {
  auto same = [&r](const ReqContent_t& q) {
    // All six words count, so unused ones must be 0 for copies to match. Service requests that
    // differ only in arrival tick are both kept.
    return q.type == r.type && memcmp(q.word, r.word, sizeof q.word) == 0;
  };
  return std::any_of(queue_.begin(), queue_.end(), same) || std::any_of(deferred_.begin(), deferred_.end(), same);
}

void CRequestQueue::post(const ReqContent_t& r) {
  if (!waiting(r)) queue_.push_back(r);
  // Wakes even when nothing was added, because the equal request may have been appended without a
  // wake or deferred.
  wake();
}

void CRequestQueue::append(const ReqContent_t& r) {
  if (!waiting(r)) queue_.push_back(r);
}

void CRequestQueue::wake() const { bs_bitevent_set(0, nullptr, event_, DP_EV_RUN); }

ReqContent_t CRequestQueue::take_first() {
  // Of equal requests min_element returns the first, the one nearest the front. An empty queue
  // would give end(), which must not be read.
  auto it = std::min_element(queue_.begin(), queue_.end(), compare_translate);
  const ReqContent_t r = *it;
  queue_.erase(it);
  return r;
}

void CRequestQueue::restore_deferred() {
  queue_.insert(queue_.end(), deferred_.begin(), deferred_.end());
  deferred_.clear();
}

// Word 0 is no mesh id for service map or POI requests, so callers must check the type before
// using the result.
SdbMeshId_t CRequestQueue::mesh_of(const ReqContent_t& r) { return lnk_word_mesh(r.word[0]); }
