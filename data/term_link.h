// The terminal half of the map link: the layers of display-cache meshes,
// from the queued request to the received layer.
//
// A layer moves through LayerState (mesh_cache.h): ask_layers queues a
// terminal layer request for each layer in state none; the worker turns it
// into a send (build_request); the send loop (send) offers each send to the
// host's request hook and keeps what the host took under its serial; a
// result (put_result, a host thread) is checked against that entry and
// split into the mesh's staging area, and the mesh is counted as having
// received layers until the worker merges them (take_received). A time-out,
// a refused or an incomplete answer schedules a retry with a delay that
// grows up to a cap; a layer is never given up while its mesh is wanted (a
// peer that recovers fills it at the next try). Work that is no longer wanted is cancelled: queued layer requests,
// waiting sends and sent requests (the host hears of the last ones from the
// next send loop).
//
// Every method REQUIRES the provider mutex. The host's request and cancel
// hooks are called only from send(), on the worker thread; they may call
// the link functions back on that thread (the mutex is recursive), so a
// send in the host's hands is cancelled by mark, never released in the call.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "data/link_protocol.h"
#include "data/mesh_cache.h"
#include "data/request_queue.h"

class CTermLink {
 public:
  typedef CMeshCache::MapNode MapNode;
  // A send waiting for the host's request hook.
  struct TermReq_t {
    MapRemoteReq_t req;
    SdbBufPtr_t packet;
  };
  // Per mesh, the number of layers received since the last merge.
  typedef std::map<SdbMeshId_t, int32_t, MeshIdCompare<>> LayerCounts;
  // What became of a result handed in.
  enum Take {
    TAKE_REFUSED,  // unknown, stale or cancelled: the host keeps it
    TAKE_RETRY,    // an error or an unsound result: the host keeps it, the layer is asked again later
    TAKE_TAKEN,    // split into the mesh's staging area; the caller checks the mesh and releases it
  };

  // display: the display cache whose layers this half fetches; queue: the
  // worker's queue. Both outlive the link.
  CTermLink(CMeshCache* display, CRequestQueue* queue, int32_t usable);
  ~CTermLink();
  CTermLink(const CTermLink&) = delete;
  CTermLink& operator=(const CTermLink&) = delete;

  int32_t usable() const { return usable_; }
  void set_usable(int32_t usable) { usable_ = usable; }

  // Queues a terminal layer request for every layer of n in state none
  // whose retry (if any) is due, when the link is usable.
  void ask_layers(MapNode* n);
  // The terminal layer request handler (worker): the request packet joins
  // the sends. 1 done (also when there is nothing to do now: the next
  // check asks again), 0 when the packet cannot be had.
  int build_request(const ReqContent_t& r);
  // The terminal part of the send loop: cancellations the host has not
  // heard of, then every waiting send while the link is usable. A send the
  // host refuses waits for the next loop in its place.
  void send();
  // A result for the host's serial. *node is the mesh's node on
  // TAKE_TAKEN.
  Take put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error, bool mode_pending, MapNode** node);

  // Cancels the terminal work of every mesh for which match holds.
  void cancel_where(const std::function<bool(const SdbMeshId_t&)>& match);
  // Cancels all terminal work without telling the host (the link is down).
  void cancel_all();
  // Sent requests past the time-out: cancelled with the host at the next
  // send loop, and their layers retried later.
  void expire(uint32_t now);
  // Sets a layer's state (a reset to none forgets its serial) and releases
  // its staged buffers. Nothing for a mesh the display cache lacks.
  void reset_layer(SdbMeshId_t mesh, int layer, LayerState state);
  // A failed answer for a layer: asked again after a delay doubling per
  // failure in a row, at most 8 s.
  void schedule_retry(MapNode* n, int layer);

  // Hands the received-layer counts to the merge and starts afresh.
  void take_received(LayerCounts* out) { out->swap(received_); }
  // Forgets a mesh's received layers (evicted) or every mesh's (dropped).
  void forget(SdbMeshId_t mesh) { received_.erase(mesh); }
  void forget_all() { received_.clear(); }

  size_t work_size() const { return work_.size(); }
  size_t send_size() const { return sends_.size(); }

 private:
  bool split_result(MapNode* n, int layer, const LnkMapResult_t& res);

  // Fixed after construction.
  CMeshCache* const display_;
  CRequestQueue* const queue_;

  // Guarded by the provider mutex.
  int32_t usable_;
  std::vector<TermReq_t> sends_;
  std::map<uint32_t, MapRemoteReq_t> work_;  // sent requests by the host's serial
  std::vector<uint32_t> cancels_;            // serials the send loop cancels with the host
  TermReq_t* sending_ = nullptr;             // the send in the host's request hook right now
  bool sending_cancelled_ = false;           // ... and cancelled from inside that call
  LayerCounts received_;
};
