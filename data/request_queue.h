// The provider's request queue: the work its worker thread serves, in the
// order it serves it, and the record of a link request in flight.
//
// Call order (every method REQUIRES the provider mutex):
//   post / append (whoever queues)  ->  take_first (the worker, one request
//   per queue step)  ->  defer (a request that cannot be done now)  ->
//   restore_deferred (at the start of the worker's next run).
// The queue keeps arrival order; take_first serves the least request under
// compare_translate, so the serving order holds whatever the arrival order.
// Deferred requests count as queued (size, copies, cancellation) but are not
// served again until restore_deferred, so one run never spins on a request
// that cannot go on.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/bs/bs.h"
#include "platform/sdb/sdb_types.h"

// Request types, with the six words of each:
//   REQ_LOCAL_MAP  mesh id
//   REQ_LOCAL_POI  POI id bytes 0-3, 4-7, 8-9 (zero-extended)
//   REQ_TERM_MAP   mesh id, layer 0..2
//   REQ_TERM_POI   never posted
//   REQ_LOCAL_TRI  mesh id, triangulation serial
//   REQ_NET_TRI    mesh id, triangulation serial
//   REQ_SVC_MAP    serial low, serial high, packet head, mesh id, layer,
//                  arrival tick (ms)
//   REQ_SVC_POI    never posted
// Unused words are 0. The type is stored in 32 bits (ReqContent_t::type).
enum ReqType : int32_t {
  REQ_LOCAL_MAP = 0,
  REQ_LOCAL_POI = 1,
  REQ_TERM_MAP = 2,
  REQ_TERM_POI = 3,
  REQ_LOCAL_TRI = 4,
  REQ_NET_TRI = 5,
  REQ_SVC_MAP = 6,
  REQ_SVC_POI = 7,
};

// A request of the worker queue: its type (ReqType) and six words.
struct ReqContent_t {
  int32_t type;
  uint32_t word[6];
};

// The queue order: lower type first; type 0 by mesh; type 2 by layer then
// mesh; type 6 by layer, arrival tick (wrap-safe), mesh; types 4 and 5 the
// newest triangulation serial first. True when a is served before b.
bool compare_translate(const ReqContent_t& a, const ReqContent_t& b);
// An order by scale that puts no request before another: false for any
// two (no caller; the queue uses compare_translate).
bool compare_scale(const ReqContent_t& a, const ReqContent_t& b);

// Bits of the worker's event (the provider's base-services bit event).
enum DpEventBits : uint32_t {
  DP_EV_RUN = 0x01,       // requests were queued or a link result arrived: run the queue
  DP_EV_DROP_DUE = 0x02,  // a pending cache drop may go now: the pins it waited for are gone
  DP_EV_QUIT = 0x20,      // stop: leave the loop
  DP_EV_ENDED = 0x40,     // the worker's last act before it returns
};

// A link request in flight: a terminal layer request the host took (by the
// host's serial) or a service request waiting for the worker (by the
// peer's serial).
struct MapRemoteReq_t {
  int32_t type;  // REQ_TERM_MAP or REQ_SVC_MAP
  SdbMeshId_t mesh;
  int32_t layer;
  int32_t word;
  uint8_t cancelled;
  uint32_t sent_tick;  // terminal: when the host took it
};

class CRequestQueue {
 public:
  CRequestQueue() = default;
  CRequestQueue(const CRequestQueue&) = delete;
  CRequestQueue& operator=(const CRequestQueue&) = delete;

  // The worker's event that post and wake set; once, before any request.
  void attach(BS_HANDLE event) { event_ = event; }

  // Appends a request and wakes the worker to run the queue. A request
  // equal to one already waiting (queued or deferred) is not added again:
  // serving the first does its work, and a cache too small for the view
  // (nodes evicted and asked for anew every frame) cannot flood the queue
  // faster than a run drains it.
  void post(const ReqContent_t& r);
  // Appends a request without waking the worker: it is served at the next
  // run (new POI meshes; triangulations queued while a run goes on). Equal
  // requests as for post.
  void append(const ReqContent_t& r);
  // Wakes the worker to run the queue.
  void wake() const;

  // Requests waiting to be served in this run (the deferred ones excluded).
  bool runnable() const { return !queue_.empty(); }
  // Every request, the deferred ones included.
  bool empty() const { return queue_.empty() && deferred_.empty(); }
  size_t size() const { return queue_.size() + deferred_.size(); }

  // Takes out the request served first. REQUIRES: runnable().
  ReqContent_t take_first();
  // Keeps a request that could not be done for the next run.
  void defer(const ReqContent_t& r) { deferred_.push_back(r); }
  // The deferred requests go back at the end of the queue.
  void restore_deferred();

  // Removes every queued or deferred terminal layer request whose mesh
  // matches, keeping the order of the rest, and tells removed(mesh, layer)
  // of each (layer as queued, not checked).
  template <class Match, class Removed>
  void remove_layer_requests(const Match& match, const Removed& removed) {
    for (std::vector<ReqContent_t>* q : {&queue_, &deferred_}) {
      for (size_t i = 0; i < q->size();) {
        const ReqContent_t r = (*q)[i];
        const SdbMeshId_t m = mesh_of(r);
        if (r.type == REQ_TERM_MAP && match(m)) {
          q->erase(q->begin() + (ptrdiff_t)i);
          removed(m, (int)r.word[1]);
        } else {
          ++i;
        }
      }
    }
  }

 private:
  static SdbMeshId_t mesh_of(const ReqContent_t& r);
  bool waiting(const ReqContent_t& r) const;

  // Fixed after attach.
  BS_HANDLE event_ = 0;
  // Guarded by the provider mutex.
  std::vector<ReqContent_t> queue_;
  std::vector<ReqContent_t> deferred_;
};
