// The one implementation behind CDataProvider. It owns the parts of the
// provider and the worker thread that serves them:
//   - three node caches (CMeshCache, mesh_cache.h), one per CacheKind;
//   - the request queue (CRequestQueue, request_queue.h);
//   - the terminal half of the map link (CTermLink, term_link.h) and its
//     service half (CSvcLink, svc_link.h).
// This class keeps what joins them: the view's brackets and their request
// policy, the link mode and the cache drop, the worker's loop and handlers,
// the layer merge and the data-read notifications.
//
// Locking: one recursive base-services mutex, the provider mutex, guards
// every part (they take no lock of their own). The view holds it across
// each of its brackets; the link functions and the worker take it
// themselves. The provider never calls into a view controller with it
// held: repaints and data-read notifications are made after the outermost
// unlock. The notification registrations have a lock of their own.
//
// Block iterators belong to the worker once they are in a cache: only the
// worker thread unpacks, converts and triangulates them, outside the mutex,
// on meshes it has pinned. What the paint borrows is the published copy of
// each block's record, written under the mutex once the worker has finished
// with it; received layers wait in a staging area until the worker takes
// them, so no other thread touches an iterator's buffers.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "data/cmap_iter.h"
#include "data/cpoi_iter.h"
#include "data/data_provider.h"
#include "data/link_protocol.h"
#include "data/mesh_cache.h"
#include "data/mesh_ids.h"
#include "data/request_queue.h"
#include "data/svc_link.h"
#include "data/term_link.h"
#include "ground/cbs_thread.h"
#include "platform/bs/bs.h"

class CDataCacheProvider : public CBSThread {
 public:
  typedef CSvcLink::SvcAnswer_t SvcAnswer_t;
  typedef CTermLink::TermReq_t TermReq_t;
  struct NotifyInfo_t {
    int32_t kind;
    int32_t level;
    GeoRect_t rect;
  };

  CDataCacheProvider();
  ~CDataCacheProvider() override;

  int plugin_notify(void* user, CDataProviderNotify_t callback);
  int plugin_unnotify(void* user);
  // Starts / stops (joins) the worker; the thread that made the provider.
  int start();
  int stop();
  static int ThreadProc(void* arg);

  // The view's brackets (data_provider.h); the paint thread.
  int prepare_begin();
  int prepare_map(int scale, const GeoRect_t* rect);
  int prepare_poi(const GeoRect_t* rect);
  int prepare_end();
  int request_begin();
  int request_map(int scale, const GeoRect_t* rect, std::list<CMapIterObj_t>* list);
  int request_poi(const GeoRect_t* rect, std::list<CPoiIterObj_t>* list);
  int request_end();
  int release_begin();
  int release_db(std::list<CMapIterObj_t>* list);
  int release_db(std::list<CPoiIterObj_t>* list);
  int release_end();
  int drop_cache();

  // Members with no caller in the engine, taking the mutex. Removes an
  // unpinned mesh of a cache (a CacheKind) as an eviction does, but leaves
  // its link work alone (results for it are refused, sent requests expire):
  // 1 always. Resetting a cache does nothing. The trace of a cancelled block
  // rectangle has no effect. The block list of a mesh is emptied.
  int _mapiter_cache_remove(int cache, SdbMeshId_t mesh);
  void _reset_cache(int cache);
  void _trace_cancel_blkrect();
  void _get_mesh_blkid_list(SdbMeshId_t mesh, std::vector<SdbMeshBlkId_t>* out);

  // Link functions (host threads, or a host hook on the worker thread).
  int link_set_mode(const LnkServiceMode_t* mode);
  int link_enable_req(int usable, int drop);
  int link_put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error);
  int link_enable_answer(int allowed);
  int link_put_work(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code);
  int link_cancel_work(LnkNativeReqSn_t serial);

  // One queue run as the worker makes it (tests drive it without the
  // thread). Returns the number of requests served.
  int run_queue();
  // The send loop: service answers, then the terminal link's cancellations
  // and sends. Takes the mutex (recursively when it is held).
  void send_loop();

  // Read-outs for tests and diagnostics (take the mutex). cache is a
  // CacheKind.
  struct MeshState {
    bool cached;
    int32_t has_data;
    int32_t pin;
    int32_t req_state;
    int32_t layer_count;
    uint32_t layer_state[3];
    uint8_t layer_retry[3];
    size_t blocks;
  };
  MeshState mesh_state(int cache, SdbMeshId_t mesh);
  size_t cached_meshes(int cache);
  size_t queue_size();
  // A queue run is going on or a runnable request waits: the worker has
  // work whose result (a repaint request) is still to come.
  bool pending_work();
  size_t term_work_size();
  size_t term_send_size();
  size_t svc_answer_size();
  size_t svc_work_size();
  int node_count(int cache, bool poi) const {
    return poi ? caches_[cache].poi_nodes() : caches_[cache].map_nodes();
  }
  // The thread holding the provider mutex (pthread id), 0 when free.
  uintptr_t lock_owner() const { return owner_.load(); }
  // The worker's event (DpEventBits).
  BS_HANDLE event_handle() const { return event_; }
  // Iterates the cached blocks of a display-cache mesh under the mutex.
  void for_each_block(SdbMeshId_t mesh, void (*fn)(void* ctx, const SdbMeshBlkId_t&, CMapIter*,
                                                    const SdbMapIter_t&), void* ctx);

  // The provider mutex, recursive. The outermost unlock makes the repaint
  // asked for while it was held.
  void lock();
  void unlock();

 private:
  typedef CMeshCache::MapNode MapNode;
  typedef CMeshCache::PoiNode PoiNode;
  // The provider mutex for one scope.
  class Hold {
   public:
    explicit Hold(CDataCacheProvider* p) : p_(p) { p_->lock(); }
    ~Hold() { p_->unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CDataCacheProvider* p_;
  };
  // A requester's last request box: the level and the x and y ranges of the
  // meshes of its last non-empty request_map.
  struct Box {
    SdbMeshId_t lo, hi;
    uint32_t tick;
  };
  struct Registration {
    void* user;
    CDataProviderNotify_t callback;
  };

  CMeshCache& display() { return caches_[CACHE_DISPLAY]; }
  CMeshCache& service() { return caches_[CACHE_SERVICE]; }
  static void on_display_evict(void* self, SdbMeshId_t mesh);

  // Worker thread only, unless noted; data_provider_worker.cpp.
  void work();
  int serve(const ReqContent_t& r);
  int handle_local_map(const ReqContent_t& r);
  int handle_local_poi(const ReqContent_t& r);
  int handle_triangulate(const ReqContent_t& r);
  void merge_layers();
  void deliver_notifications();

  // REQUIRES: the provider mutex (all below).
  bool mode_is_local() const { return cur_mode_.word[0] == 0; }
  bool mode_pending() const;
  void apply_mode_switch();
  // The request policy of one cached mesh: its local request when none was
  // made, else, once that is done, the terminal layers still missing.
  void check_mesh(MapNode* n);
  void mesh_ids(SDB_LEVEL_en level, const GeoRect_t* rect, std::vector<SdbMeshId_t>* out);
  void get_local_mesh_blkid_list(SdbMeshId_t mesh, std::vector<SdbMeshBlkId_t>* avail,
                                 std::vector<SdbMeshBlkId_t>* missing);
  void collect_notify(SdbMeshId_t mesh);
  void request_repaint() { repaint_pending_ = true; }
  // Terminal work of meshes outside every request box and keep box.
  bool wanted(SdbMeshId_t mesh) const;
  void cancel_stale();
  void cancel_mesh(SdbMeshId_t mesh);
  static bool _is_same_blkid(SdbMeshId_t a, SdbMeshId_t b);
  void scan_link_timers();
  void drop_cache_locked(bool* done);

  // Fixed after construction.
  BS_HANDLE event_ = 0;  // the worker's event (DpEventBits)
  BS_HANDLE mutex_ = 0;  // the provider mutex

  // Owned by the thread that starts and stops the worker.
  BS_HANDLE thread_ = -1;

  // Guarded by the provider mutex.
  LnkServiceMode_t cur_mode_;
  LnkServiceMode_t req_mode_;
  int32_t drop_pending_ = 0;
  CMeshCache caches_[CACHE_KINDS];
  CRequestQueue queue_;
  CTermLink term_;
  CSvcLink svc_;
  SDB_LEVEL_en last_level_ = 0;
  std::map<const void*, Box> boxes_;  // the last request box of each requester (lent list)
  std::vector<std::pair<SdbMeshId_t, SdbMeshId_t>> keep_boxes_;
  uint32_t tri_serial_ = 0;  // wraps; the queue order compares serials wrap-safe
  uint32_t enum_stamp_ = 0;
  int lock_depth_ = 0;
  bool repaint_pending_ = false;

  // Guarded by reg_mutex_, which is never held while calling out: a
  // delivery marks the user it calls, and unregistering waits for it.
  std::mutex reg_mutex_;
  std::condition_variable reg_cv_;
  std::vector<Registration> notify_;
  void* delivering_ = nullptr;
  uintptr_t delivering_thread_ = 0;

  // Worker thread only (run_queue's caller).
  std::vector<NotifyInfo_t> notifications_;

  // Atomic: set by stop, read by the worker; the mutex's holder.
  std::atomic<int> quit_{0};
  // Set by the worker for the whole of a queue run (see pending_work()).
  std::atomic<int> running_{0};
  std::atomic<uintptr_t> owner_{0};
};

extern std::atomic<CDataCacheProvider*> g_dataprovider_impl;
