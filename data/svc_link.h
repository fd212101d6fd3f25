// The service half of the map link: a remote terminal's map requests, from
// the host's hand-over to the answer the send loop gives back.
//
// Call order: screen (host thread, no provider state) -> add_work (host
// thread; queues a service map request for the worker) -> serve (worker:
// while answers are allowed and an answer hook is registered, packs the
// mesh into the service cache and builds the answer) -> send_answers
// (the send loop). cancel_work marks waiting work so that serve drops it
// unanswered. Pending work and unanswered answers are bounded: past the
// bounds a request is refused (it stays with the host) and the oldest
// answer is dropped with a log line.
//
// Every method but screen REQUIRES the provider mutex; the host's answer
// hook is called only from send_answers, on the worker thread.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

#include "data/link_protocol.h"
#include "data/mesh_cache.h"
#include "data/request_queue.h"

// A service request's serial as a map key: the 64-bit number, high word
// first.
struct LnkNativeReqSn_MapKey_t {
  uint64_t key;
  bool operator<(const LnkNativeReqSn_MapKey_t& o) const { return key < o.key; }
};

class CSvcLink {
 public:
  // An answer waiting for the host's answer hook.
  struct SvcAnswer_t {
    LnkNativeReqSn_t serial;
    uint32_t flags;
    SdbBufPtr_t packet;
  };
  // What screen made of a request.
  enum Screen {
    SCREEN_REFUSE,  // -1 to the host, which keeps the request (code set)
    SCREEN_DONE,    // not a map request (code set): the caller releases it, 0 to the host
    SCREEN_MAP,     // a map request of a mesh with local blocks: add it
  };

  // service: the service cache; queue: the worker's queue. Both outlive
  // the link.
  CSvcLink(CMeshCache* service, CRequestQueue* queue, int32_t usable);
  ~CSvcLink();
  CSvcLink(const CSvcLink&) = delete;
  CSvcLink& operator=(const CSvcLink&) = delete;

  void set_usable(int32_t allowed) { usable_ = allowed; }

  // Checks a request handed in by the host and parses it into *q: code 0
  // unless malformed or of a kind the link does not know (128, refused), or
  // a POI request (16, taken: none is served). A map request of a mesh
  // without local blocks is refused with code 0.
  static Screen screen(const SdbBufPtr_t* request, uint32_t* code, LnkSvcRequest_t* q);
  // Queues a screened map request for the worker: 0, or -1 (the host keeps
  // it) for a serial already waiting or when the pending work is full.
  int add_work(LnkNativeReqSn_t serial, const LnkSvcRequest_t& q);
  // Marks waiting work of the serial as cancelled, when there is any.
  void cancel_work(LnkNativeReqSn_t serial);
  // The service map request handler (worker, mutex held throughout): 1.
  int serve(const ReqContent_t& r);
  // The service part of the send loop: every queued answer, in order, while
  // answers are allowed; refused answers stay in their place.
  void send_answers();

  size_t work_size() const { return work_.size(); }
  size_t answer_size() const { return answers_.size(); }

 private:
  static LnkNativeReqSn_MapKey_t key_of(uint32_t low, uint32_t high) {
    return LnkNativeReqSn_MapKey_t{(uint64_t)high << 32 | low};
  }
  CMeshCache::MapNode* pack_mesh(SdbMeshId_t mesh, const std::vector<SdbMeshBlkId_t>& blocks);

  // Fixed after construction.
  CMeshCache* const service_;
  CRequestQueue* const queue_;

  // Guarded by the provider mutex.
  int32_t usable_;
  std::map<LnkNativeReqSn_MapKey_t, MapRemoteReq_t> work_;
  std::vector<SvcAnswer_t> answers_;
};
