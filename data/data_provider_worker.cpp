// The provider's worker: the thread, the queue run, the local and
// triangulation handlers, the layer merge, the cancellation of stale link
// work and the data-read notifications.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "data/data_cache_provider.h"
#include "data/data_provider_internal.h"
#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

namespace {

// 65536 bytes on the 32-bit unit: scaled for pointer size, and for the
// sanitizers' larger frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const uint32_t kSanitizerFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const uint32_t kSanitizerFactor = 4;
#else
const uint32_t kSanitizerFactor = 1;
#endif
#else
const uint32_t kSanitizerFactor = 1;
#endif
const uint32_t kWorkerStack = 65536u * (uint32_t)(sizeof(void*) / 4) * kSanitizerFactor;
const int32_t kWorkerWaitMs = 1000;

uintptr_t self_id() { return (uintptr_t)pthread_self(); }

}  // namespace

void dp_detail::repaint_main_widget() {
  if (g_repaint_hook)
    g_repaint_hook();
  else if (g_main_repaint)
    g_main_repaint();
}

int CDataCacheProvider::start() {
  if (thread_ != 0 && thread_ != -1) return -1;
  quit_.store(0);
  bs_thread_rec rec;
  rec.entry = &CDataCacheProvider::ThreadProc;
  rec.stack_size = kWorkerStack;
  rec.value = 4;
  rec.arg = this;
  BS_HANDLE h = -1;
  if (bs_thread_create(&rec, &h) != 0 || h == 0 || h == -1) {
    thread_ = -1;
    return -1;
  }
  thread_ = h;
  return 0;
}

int CDataCacheProvider::ThreadProc(void* arg) {
  if (arg) static_cast<CDataCacheProvider*>(arg)->work();
  return 0;
}

int CDataCacheProvider::stop() {
  if (thread_ == 0 || thread_ == -1) return 0;
  // Stop order: the bit wakes a waiting worker, or is seen when the
  // running queue run has ended; then wait for its last act and join.
  quit_.store(1);
  bs_bitevent_set(0, nullptr, event_, DP_EV_QUIT);
  uint32_t bits = 0;
  bs_bitevent_wait(6, &bits, event_, DP_EV_ENDED, -1);
  bs_thread_destroy(thread_);
  thread_ = -1;
  return 0;
}

// One wake-up of the worker:
//
//   wait (run, drop due, quit; at most 1 s)
//     -> a pending drop is tried (also on a time-out)
//     -> quit: set the ended bit, return
//     -> link time-outs and due retries
//     -> run bit or requests left: run the queue; else the send loop only
void CDataCacheProvider::work() {
  for (;;) {
    uint32_t bits = 0;
    bs_bitevent_wait(7, &bits, event_, DP_EV_RUN | DP_EV_DROP_DUE | DP_EV_QUIT, kWorkerWaitMs);
    {
      Hold hold(this);
      if (drop_pending_) drop_cache_locked(nullptr);
    }
    if ((bits & DP_EV_QUIT) || quit_.load()) break;
    bool have;
    {
      Hold hold(this);
      scan_link_timers();
      have = !queue_.empty();
    }
    if ((bits & DP_EV_RUN) || have) {
      // Taken under the lock with the queue, so a waiting request and the
      // run that serves it always show as pending work in between.
      {
        Hold hold(this);
        running_.store(1);
      }
      run_queue();
      running_.store(0);
    } else {
      send_loop();
    }
  }
  bs_bitevent_set(0, nullptr, event_, DP_EV_ENDED);
}

int CDataCacheProvider::run_queue() {
  int served = 0;
  {
    // Requests that could not be done last time get one more try per run.
    Hold hold(this);
    queue_.restore_deferred();
  }
  // A stop asked for meanwhile is seen after the run, at the next wait.
  for (;;) {
    notifications_.clear();
    merge_layers();
    bool idle = false;
    ReqContent_t r{};
    {
      Hold hold(this);
      cancel_stale();
      if (queue_.runnable())
        r = queue_.take_first();
      else
        idle = true;
      if (idle) send_loop();
    }
    if (idle) {
      deliver_notifications();
      break;
    }
    const int done = serve(r);
    {
      Hold hold(this);
      // Not done: kept for the next run, so the run ends once every request
      // has been tried and nothing spins on one that cannot go on.
      if (!done)
        queue_.defer(r);
      else
        ++served;
      send_loop();
    }
    deliver_notifications();
  }
  return served;
}

void CDataCacheProvider::send_loop() {
  Hold hold(this);
  svc_.send_answers();
  term_.send();
}

int CDataCacheProvider::serve(const ReqContent_t& r) {
  switch (r.type) {
    case REQ_LOCAL_MAP:
      return handle_local_map(r);
    case REQ_LOCAL_POI:
      return handle_local_poi(r);
    case REQ_TERM_MAP: {
      Hold hold(this);
      return term_.build_request(r);
    }
    case REQ_TERM_POI: {
      Hold hold(this);
      bs_assert(mode_is_local());
      return 1;
    }
    case REQ_LOCAL_TRI:
    case REQ_NET_TRI:
      return handle_triangulate(r);
    case REQ_SVC_MAP: {
      Hold hold(this);
      return svc_.serve(r);
    }
    case REQ_SVC_POI: {
      Hold hold(this);
      bs_assert(!mode_is_local());
      return 1;
    }
    default:
      bs_assert(r.type >= REQ_LOCAL_MAP && r.type <= REQ_SVC_POI);
      // Unknown requests are dropped rather than retried for ever.
      return 1;
  }
}

void CDataCacheProvider::get_local_mesh_blkid_list(SdbMeshId_t mesh, std::vector<SdbMeshBlkId_t>* avail,
                                                   std::vector<SdbMeshBlkId_t>* missing) {
  avail->clear();
  missing->clear();
  // A terminal takes its map from the service: it lists no local blocks.
  if (!mode_is_local()) return;
  SdbList_t l = sdb_list_over(avail);
  if (sdb_get_mesh_blkid_list(&mesh, &l) != 0) avail->clear();
}

void CDataCacheProvider::collect_notify(SdbMeshId_t mesh) {
  NotifyInfo_t n;
  n.kind = 1;
  n.level = (int32_t)mesh.level;
  if (sdb_get_mesh_rect(&mesh, &n.rect) != 0) memset(&n.rect, 0, sizeof n.rect);
  notifications_.push_back(n);
}

int CDataCacheProvider::handle_local_map(const ReqContent_t& r) {
  const SdbMeshId_t mesh = lnk_word_mesh(r.word[0]);
  std::vector<SdbMeshBlkId_t> avail, missing;
  MapNode* n;
  {
    Hold hold(this);
    n = display().find_map(mesh);
    if (!n) return 1;
    get_local_mesh_blkid_list(mesh, &avail, &missing);
    if (avail.empty() || !missing.empty()) n->data.req_state = MESH_REQ_DONE;
    n->data.pin++;
  }

  // The new iterators are this thread's until they are published.
  std::vector<CMapIter*> made;
  for (const SdbMeshBlkId_t& b : avail) {
    DBIterID_un id;
    memset(&id, 0, sizeof id);
    id.blk = b;
    CMapIter* it = new (std::nothrow) CMapIter(DBITER_TYPE_MAP, id);
    if (!it) continue;
    if (sdb_map_refer(&b, 4, it->get_db_iter()) == 0) {
      it->updateIter();
      it->updateShape();
      made.push_back(it);
    } else {
      delete it;
    }
  }

  Hold hold(this);
  n->data.pin--;
  int inserted = 0;
  for (CMapIter* it : made) {
    const SdbMeshBlkId_t key = it->getDBIterID().blk;
    if (n->data.blocks.find(key) != n->data.blocks.end()) {
      delete it;
      continue;
    }
    DBMapBlock_t& b = n->data.blocks[key];
    b.lent.iter = it;
    memcpy(&b.lent.db_iter, it->get_db_iter(), sizeof b.lent.db_iter);
    b.has_data = (b.lent.db_iter.road || b.lent.db_iter.bg) ? 1 : 0;
    b.merged = 7;
    if (b.has_data) n->data.has_data = 1;
    ++inserted;
  }
  if (inserted) {
    queue_.post(ReqContent_t{REQ_LOCAL_TRI, {lnk_mesh_word(mesh), tri_serial_++, 0, 0, 0, 0}});
    collect_notify(mesh);
  }
  check_mesh(n);
  return 1;
}

int CDataCacheProvider::handle_local_poi(const ReqContent_t& r) {
  DBIterID_un u;
  memset(&u, 0, sizeof u);
  memcpy(u.raw, &r.word[0], 4);
  memcpy(u.raw + 4, &r.word[1], 4);
  memcpy(u.raw + 8, &r.word[2], 2);
  Hold hold(this);
  PoiNode* n = display().find_poi(u.poi);
  if (n && n->data.iter && !n->data.iter->hasData()) {
    if (sdb_poimsh_get_data(&u.poi, n->data.iter->get_db_iter()) == 0) n->data.iter->updateIter();
  }
  return 1;
}

int CDataCacheProvider::handle_triangulate(const ReqContent_t& r) {
  const SdbMeshId_t mesh = lnk_word_mesh(r.word[0]);
  const bool network = r.type == REQ_NET_TRI;
  std::vector<CMapIter*> its;
  MapNode* n;
  bool has_data;
  {
    Hold hold(this);
    n = display().find_map(mesh);
    if (!n) return 1;
    n->data.pin++;
    has_data = n->data.has_data != 0;
    for (auto& kv : n->data.blocks)
      if (kv.second.lent.iter && kv.second.lent.iter->isNetwork() == network) its.push_back(kv.second.lent.iter);
  }
  if (has_data) {
    for (CMapIter* it : its) {
      if (network) it->updateShape();
      it->make_triangle();
    }
  }
  Hold hold(this);
  n->data.pin--;
  if (has_data) collect_notify(mesh);
  if (drop_pending_) bs_bitevent_set(0, nullptr, event_, DP_EV_DROP_DUE);
  return 1;
}

void CDataCacheProvider::merge_layers() {
  CTermLink::LayerCounts counts;
  {
    Hold hold(this);
    term_.take_received(&counts);
  }
  struct Work {
    SdbMeshBlkId_t id;
    CMapIter* iter;
    bool fresh;
    SdbBufPtr_t buf[3];
  };
  for (auto& kv : counts) {
    const SdbMeshId_t mesh = kv.first;
    std::vector<Work> work;
    MapNode* n;
    {
      Hold hold(this);
      n = display().find_map(mesh);
      if (!n) continue;
      n->data.pin++;
      // Take the received layers out: from here on they are this thread's.
      for (auto& st : n->data.staged) {
        Work w;
        w.id = st.first;
        auto b = n->data.blocks.find(st.first);
        w.iter = b == n->data.blocks.end() ? nullptr : b->second.lent.iter;
        w.fresh = w.iter == nullptr;
        memcpy(w.buf, st.second.layer, sizeof w.buf);
        work.push_back(w);
      }
      n->data.staged.clear();
    }

    bool merged = false;
    uint32_t failed = 0;
    for (Work& w : work) {
      if (!w.iter) {
        DBIterID_un id;
        memset(&id, 0, sizeof id);
        id.blk = w.id;
        w.iter = new (std::nothrow) CMapIter(DBITER_TYPE_MAP, id);
        if (!w.iter) {
          for (SdbBufPtr_t& b : w.buf) lnk_buf_release(&b);
          continue;
        }
        w.iter->setNetwork();
      }
      for (int l = 0; l < 3; ++l)
        if (w.buf[l].data) w.iter->set_layer_buf(w.buf[l], l);
      if (w.iter->mergeLayer()) merged = true;
      failed |= w.iter->take_failed_layers();
      w.iter->updateShape();
    }

    Hold hold(this);
    n->data.pin--;
    for (Work& w : work) {
      if (!w.iter) continue;
      DBMapBlock_t& b = n->data.blocks[w.id];
      b.lent.iter = w.iter;
      memcpy(&b.lent.db_iter, w.iter->get_db_iter(), sizeof b.lent.db_iter);
      b.has_data = (b.lent.db_iter.road || b.lent.db_iter.bg) ? 1 : 0;
      b.merged = 0;
      for (int l = 0; l < 3; ++l)
        if (w.iter->layer_merged(l)) b.merged |= (uint8_t)(1u << l);
      if (b.has_data) n->data.has_data = 1;
    }
    if (merged) {
      n->data.snapshot = 1;
      // The run is going on: no wake needed.
      queue_.append(ReqContent_t{REQ_NET_TRI, {lnk_mesh_word(mesh), tri_serial_++, 0, 0, 0, 0}});
    }
    // A layer the map database refused is asked for again, after a while.
    for (int l = 0; l < 3; ++l)
      if ((failed & (1u << l)) && n->data.layer[l].state != LAYER_QUEUED && n->data.layer[l].state != LAYER_SENT)
        term_.schedule_retry(n, l);
  }
}

void CDataCacheProvider::deliver_notifications() {
  if (notifications_.empty()) return;
  std::vector<NotifyInfo_t> notes;
  notes.swap(notifications_);
  // The provider mutex is not held here: the callbacks take "opengl_mtx".
  bs_assert(owner_.load() != self_id());
  std::vector<Registration> regs;
  {
    std::lock_guard<std::mutex> g(reg_mutex_);
    regs = notify_;
  }
  for (const NotifyInfo_t& note : notes) {
    for (const Registration& reg : regs) {
      {
        std::lock_guard<std::mutex> g(reg_mutex_);
        bool still = false;
        for (const Registration& r : notify_) still = still || (r.user == reg.user && r.callback == reg.callback);
        if (!still) continue;
        delivering_ = reg.user;
        delivering_thread_ = self_id();
      }
      if (reg.callback) reg.callback(reg.user, (unsigned char)note.kind, note.level, &note.rect);
      {
        std::lock_guard<std::mutex> g(reg_mutex_);
        delivering_ = nullptr;
        delivering_thread_ = 0;
      }
      reg_cv_.notify_all();
    }
  }
}

// ---------------------------------------------------------------------------
// Cancellation of terminal work and link timers.

bool CDataCacheProvider::_is_same_blkid(SdbMeshId_t a, SdbMeshId_t b) {
  return a.level == b.level && a.x == b.x && a.y == b.y;
}

bool CDataCacheProvider::wanted(SdbMeshId_t mesh) const {
  if (boxes_.empty() && keep_boxes_.empty()) return true;
  auto inside = [&](const SdbMeshId_t& lo, const SdbMeshId_t& hi) {
    return mesh.level == lo.level && mesh.x >= lo.x && mesh.x <= hi.x && mesh.y >= lo.y && mesh.y <= hi.y;
  };
  for (auto& kv : boxes_)
    if (inside(kv.second.lo, kv.second.hi)) return true;
  for (auto& kb : keep_boxes_)
    if (inside(kb.first, kb.second)) return true;
  return false;
}

void CDataCacheProvider::cancel_stale() {
  term_.cancel_where([this](const SdbMeshId_t& m) { return !wanted(m); });
}

void CDataCacheProvider::cancel_mesh(SdbMeshId_t mesh) {
  term_.cancel_where([mesh](const SdbMeshId_t& m) { return _is_same_blkid(m, mesh); });
}

void CDataCacheProvider::scan_link_timers() {
  const uint32_t now = bs_get_tick_count();
  term_.expire(now);
  if (!term_.usable()) return;
  display().for_each_map([&](MapNode* n) {
    bool due = false;
    for (const LayerRecord_t& L : n->data.layer)
      due = due || (L.state == LAYER_NONE && L.waiting && (int32_t)(now - L.not_before) >= 0);
    if (due && wanted(n->data.mesh)) check_mesh(n);
  });
}
