// The one implementation behind CDataProvider: three node caches (0 the
// display cache, 1 configured only, 2 the service side), the request queue
// and its worker thread, and the link work of terminal and service modes.
//
// One recursive mutex guards every field. The view holds it across each of
// its brackets; the link functions and the worker take it themselves. The
// provider never calls into a view controller with it held: repaints and
// data-read notifications are made after the outermost unlock.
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
#include <mutex>
#include <map>
#include <vector>

#include "ground/cbs_thread.h"
#include "data/cmap_iter.h"
#include "data/cpoi_iter.h"
#include "data/data_provider.h"
#include "data/link_protocol.h"
#include "data/mesh_ids.h"
#include "platform/bs/bs.h"

// A request of the worker queue: its type and six words.
struct ReqContent_t {
  int32_t type;
  uint32_t word[6];
};

enum {
  REQ_LOCAL_MAP = 0,
  REQ_LOCAL_POI = 1,
  REQ_TERM_MAP = 2,
  REQ_TERM_POI = 3,
  REQ_LOCAL_TRI = 4,
  REQ_NET_TRI = 5,
  REQ_SVC_MAP = 6,
  REQ_SVC_POI = 7,
};

// Layer states of a cached mesh.
enum {
  LAYER_NONE = 0,
  LAYER_QUEUED = 1,
  LAYER_RECEIVED = 2,
  LAYER_ABSENT = 3,
  LAYER_SENT = 4,
};

// Worker event bits.
enum : uint32_t {
  DP_EV_RUN = 0x01,
  DP_EV_WAKE1 = 0x02,
  DP_EV_WAKE2 = 0x04,
  DP_EV_QUIT = 0x20,
  DP_EV_ENDED = 0x40,
};

// The queue order: lower type first; type 0 by mesh; type 2 by layer then
// mesh; type 6 by layer, arrival tick (wrap-safe), mesh; types 4 and 5 the
// newest triangulation serial first. True when a is served before b.
bool compare_translate(const ReqContent_t& a, const ReqContent_t& b);

struct LnkNativeReqSn_MapKey_t {
  uint64_t key;  // high word first
  bool operator<(const LnkNativeReqSn_MapKey_t& o) const { return key < o.key; }
};

// A request in flight.
struct MapRemoteReq_t {
  int32_t type;  // 2 terminal map, 6 service map
  SdbMeshId_t mesh;
  int32_t layer;
  int32_t word;
  uint8_t cancelled;
  uint32_t sent_tick;  // terminal: when the host took it
};

// Service side: the packed layers of one block.
struct SvcLayer_t {
  int32_t layer_count;
  SdbBufPtr_t layer[3];
};

// Terminal fetch state of one layer of a cached mesh.
struct LayerRecord_t {
  uint32_t serial;
  uint32_t state;
  uint8_t retry;       // incomplete answer seen: ask with the long form
  uint8_t attempts;    // failed answers in a row
  uint8_t waiting;     // a retry is due at not_before
  uint32_t not_before;
};

// One block of a cached map mesh.
struct DBMapBlock_t {
  // The iterator (owned; touched by the worker only) and the record as the
  // paint borrows it, published under the mutex.
  CMapPair_t lent = {nullptr, {}};
  uint8_t has_data = 0;      // the published record holds road or background data
  uint8_t merged = 0;        // bit n: layer n merged
};

// Received layers of one block, not yet taken by the worker.
struct DBStagedBlock_t {
  SdbBufPtr_t layer[3];
};

struct DBMapIter_t {
  SdbMeshId_t mesh;
  std::map<SdbMeshBlkId_t, DBMapBlock_t, MeshBlkIdCompare> blocks;
  std::map<SdbMeshBlkId_t, SvcLayer_t, MeshBlkIdCompare> svc_blocks;
  std::map<SdbMeshBlkId_t, DBStagedBlock_t, MeshBlkIdCompare> staged;
  int32_t has_data;
  int32_t layer_count;
  LayerRecord_t layer[3];
  uint32_t pack_flags;
  int32_t snapshot;
  int32_t pin;
  int32_t req_state;  // 0 none, 1 queued, 2 done
  uint32_t enum_stamp;  // the request enumeration that last wanted it
};

struct DBPoiIter_t {
  CPoiIter* iter;
  int32_t state;
  SdbBufPtr_t buf;
  int32_t pin;
};

namespace lru {
template <typename T>
struct Node {
  T data;
  Node* more_recent;
  Node* less_recent;
};
}  // namespace lru

class CDataCacheProvider : public CBSThread {
 public:
  struct SvcAnswer_t {
    LnkNativeReqSn_t serial;
    uint32_t flags;
    SdbBufPtr_t packet;
  };
  struct TermReq_t {
    MapRemoteReq_t req;
    SdbBufPtr_t packet;
  };
  struct NotifyInfo_t {
    int32_t kind;
    int32_t level;
    GeoRect_t rect;
  };

  CDataCacheProvider();
  ~CDataCacheProvider() override;

  int plugin_notify(void* user, CDataProviderNotify_t callback);
  int plugin_unnotify(void* user);
  int start();
  int stop();
  static int ThreadProc(void* arg);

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

  // Link functions (host threads).
  int link_set_mode(const LnkServiceMode_t* mode);
  int link_enable_req(int usable, int drop);
  int link_put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error);
  int link_enable_answer(int allowed);
  int link_put_work(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code);
  int link_cancel_work(LnkNativeReqSn_t serial);

  // One queue run as the worker makes it (tests drive it without the
  // thread). Returns the number of requests served.
  int run_queue();
  // The send loop under the mutex.
  void send_loop();

  // Read-outs for tests and diagnostics (take the mutex).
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
  std::vector<ReqContent_t> queue_copy();
  size_t term_work_size();
  size_t term_send_size();
  size_t svc_answer_size();
  size_t svc_work_size();
  int node_count(int cache, bool poi) const { return poi ? poi_count_[cache] : map_count_[cache]; }
  bool mutex_held_by_other_thread();
  // The thread holding the provider mutex (pthread id), 0 when free.
  uintptr_t lock_owner() const { return owner_.load(); }
  // Iterates the cached blocks of a display-cache mesh under the mutex.
  void for_each_block(SdbMeshId_t mesh, void (*fn)(void* ctx, const SdbMeshBlkId_t&, CMapIter*,
                                                    const SdbMapIter_t&), void* ctx);

  // Internals (members so the worker, the brackets and the link code share
  // them); all run with the mutex held unless noted.
  void lock();
  void unlock();

 private:
  typedef lru::Node<DBMapIter_t> MapNode;
  typedef lru::Node<DBPoiIter_t> PoiNode;
  struct Box {
    SdbMeshId_t lo, hi;
    uint32_t tick;
  };

  void work();
  bool mode_is_local() const { return cur_mode_.word[0] == 0; }
  bool mode_pending() const;
  void apply_mode_switch();

  void alloc_cache(int i);
  void free_cache(int i, bool drop);
  void reset_map_node(MapNode* n);
  void free_map_node_data(MapNode* n);
  MapNode* find_map(int cache, SdbMeshId_t mesh);
  PoiNode* find_poi(int cache, const SdbPoiMeshId_t& id);
  MapNode* take_map_node(int cache, uint32_t protect_stamp);
  PoiNode* take_poi_node(int cache);
  bool evict_map(int cache, uint32_t protect_stamp);
  bool evict_poi(int cache);
  void lru_insert(int cache, MapNode* n);
  void lru_touch(int cache, MapNode* n);
  void lru_remove(int cache, MapNode* n);
  void lru_insert(int cache, PoiNode* n);
  void lru_touch(int cache, PoiNode* n);
  void lru_remove(int cache, PoiNode* n);

  void queue(const ReqContent_t& r, bool wake);
  void check_mesh(MapNode* n);
  void mesh_ids(SDB_LEVEL_en level, const GeoRect_t* rect, std::vector<SdbMeshId_t>* out);
  void get_local_mesh_blkid_list(SdbMeshId_t mesh, std::vector<SdbMeshBlkId_t>* avail,
                                 std::vector<SdbMeshBlkId_t>* missing);
  void collect_notify(SdbMeshId_t mesh);
  void request_repaint() { repaint_pending_ = true; }

  bool wanted(SdbMeshId_t mesh);
  void cancel_stale();
  void cancel_mesh(SdbMeshId_t mesh);
  void cancel_where(bool (CDataCacheProvider::*unwanted)(SdbMeshId_t, SdbMeshId_t), SdbMeshId_t arg);
  bool is_stale(SdbMeshId_t mesh, SdbMeshId_t);
  bool _is_same_blkid(SdbMeshId_t a, SdbMeshId_t b);
  void reset_layer(SdbMeshId_t mesh, int layer, uint32_t state);
  void schedule_retry(MapNode* n, int layer);
  void scan_link_timers();
  void cancel_all_terminal();

  int serve(const ReqContent_t& r);
  int handle_local_map(const ReqContent_t& r);
  int handle_local_poi(const ReqContent_t& r);
  int handle_triangulate(const ReqContent_t& r);
  int handle_term_map(const ReqContent_t& r);
  int handle_svc_map(const ReqContent_t& r);
  void merge_layers();
  bool split_result(MapNode* n, int layer, const LnkMapResult_t& res);
  void drop_cache_locked(bool* done);
  void deliver_notifications();

  LnkServiceMode_t cur_mode_;
  LnkServiceMode_t req_mode_;
  struct Registration {
    void* user;
    CDataProviderNotify_t callback;
  };
  std::vector<Registration> notify_;
  int32_t term_usable_;
  int32_t svc_usable_;
  int32_t drop_pending_;
  BS_HANDLE event_ = 0;
  BS_HANDLE mutex_ = 0;
  // The registrations have a lock of their own, never held while calling
  // out: a delivery marks the user it calls, and unregistering waits for it.
  std::mutex reg_mutex_;
  std::condition_variable reg_cv_;
  void* delivering_ = nullptr;
  uintptr_t delivering_thread_ = 0;
  BS_HANDLE thread_ = -1;
  std::atomic<int> quit_{0};
  std::atomic<uintptr_t> owner_{0};
  int lock_depth_ = 0;
  bool repaint_pending_ = false;

  std::vector<ReqContent_t> queue_;
  std::vector<ReqContent_t> deferred_;
  std::map<LnkNativeReqSn_MapKey_t, MapRemoteReq_t> svc_work_;
  std::map<uint32_t, MapRemoteReq_t> term_work_;
  std::map<SdbMeshId_t, MapNode*, MeshIdCompare<>> map_index_[3];
  std::map<SdbPoiMeshId_t, PoiNode*, MeshPoiIdCompare> poi_index_[3];
  std::map<SdbMeshId_t, int32_t, MeshIdCompare<>> new_layers_;
  MapNode* map_nodes_[3] = {nullptr, nullptr, nullptr};
  PoiNode* poi_nodes_[3] = {nullptr, nullptr, nullptr};
  MapNode* map_mru_[3] = {nullptr, nullptr, nullptr};
  MapNode* map_lru_[3] = {nullptr, nullptr, nullptr};
  PoiNode* poi_mru_[3] = {nullptr, nullptr, nullptr};
  PoiNode* poi_lru_[3] = {nullptr, nullptr, nullptr};
  int32_t map_count_[3] = {0, 0, 0};
  int32_t poi_count_[3] = {0, 0, 0};
  std::vector<MapNode*> map_free_[3];
  std::vector<PoiNode*> poi_free_[3];
  std::vector<SvcAnswer_t> svc_answers_;
  std::vector<TermReq_t> term_sends_;
  std::vector<uint32_t> term_cancels_;  // serials the send loop cancels with the host
  TermReq_t* sending_ = nullptr;        // the send in the host's request hook right now
  bool sending_cancelled_ = false;      // ... and cancelled from inside that call
  std::vector<NotifyInfo_t> notifications_;
  std::map<CPoiIter*, int32_t> poi_orphans_;  // lent POI iterators of a dropped cache
  SDB_LEVEL_en last_level_ = 0;
  std::map<const void*, Box> boxes_;  // the last request box of each requester
  std::vector<std::pair<SdbMeshId_t, SdbMeshId_t>> keep_boxes_;
  uint32_t tri_serial_ = 0;  // wraps; the queue order compares serials wrap-safe
  uint32_t enum_stamp_ = 0;
};

extern std::atomic<CDataCacheProvider*> g_dataprovider_impl;
