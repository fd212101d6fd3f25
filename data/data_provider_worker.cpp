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
  // The flag ends a run at its next step; the bit wakes a waiting worker.
  quit_.store(1);
  bs_bitevent_set(0, nullptr, event_, DP_EV_QUIT);
  uint32_t bits = 0;
  bs_bitevent_wait(6, &bits, event_, DP_EV_ENDED, -1);
  bs_thread_destroy(thread_);
  thread_ = -1;
  return 0;
}

void CDataCacheProvider::work() {
  for (;;) {
    uint32_t bits = 0;
    int r = bs_bitevent_wait(7, &bits, event_, DP_EV_RUN | DP_EV_WAKE1 | DP_EV_WAKE2 | DP_EV_QUIT, 1000);
    lock();
    if (drop_pending_) drop_cache_locked(nullptr);
    unlock();
    if ((bits & DP_EV_QUIT) || quit_.load()) break;
    lock();
    scan_link_timers();
    const bool have = !queue_.empty() || !deferred_.empty();
    unlock();
    if ((bits & DP_EV_RUN) || have) {
      run_queue();
    } else {
      lock();
      send_loop();
      unlock();
    }
    (void)r;
  }
  bs_bitevent_set(0, nullptr, event_, DP_EV_ENDED);
}

int CDataCacheProvider::run_queue() {
  int served = 0;
  lock();
  // Requests that could not be done last time get one more try per run.
  queue_.insert(queue_.end(), deferred_.begin(), deferred_.end());
  deferred_.clear();
  unlock();
  for (;;) {
    if (quit_.load()) break;
    notifications_.clear();
    merge_layers();
    lock();
    cancel_stale();
    if (queue_.empty()) {
      send_loop();
      unlock();
      deliver_notifications();
      break;
    }
    auto it = std::min_element(queue_.begin(), queue_.end(), compare_translate);
    ReqContent_t r = *it;
    queue_.erase(it);
    unlock();
    const int done = serve(r);
    lock();
    // Not done: kept for the next run, so the run ends once every request
    // has been tried and nothing spins on one that cannot go on.
    if (!done)
      deferred_.push_back(r);
    else
      ++served;
    send_loop();
    unlock();
    deliver_notifications();
  }
  return served;
}

int CDataCacheProvider::serve(const ReqContent_t& r) {
  switch (r.type) {
    case REQ_LOCAL_MAP:
      return handle_local_map(r);
    case REQ_LOCAL_POI:
      return handle_local_poi(r);
    case REQ_TERM_MAP:
      return handle_term_map(r);
    case REQ_TERM_POI:
      lock();
      bs_assert(mode_is_local());
      unlock();
      return 1;
    case REQ_LOCAL_TRI:
    case REQ_NET_TRI:
      return handle_triangulate(r);
    case REQ_SVC_MAP:
      return handle_svc_map(r);
    case REQ_SVC_POI:
      lock();
      bs_assert(!mode_is_local());
      unlock();
      return 1;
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
  lock();
  MapNode* n = find_map(0, mesh);
  if (!n) {
    unlock();
    return 1;
  }
  get_local_mesh_blkid_list(mesh, &avail, &missing);
  if (avail.empty() || !missing.empty()) n->data.req_state = 2;
  n->data.pin++;
  unlock();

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

  lock();
  n->data.pin--;
  int inserted = 0;
  for (CMapIter* it : made) {
    SdbMeshBlkId_t key = it->getDBIterID().blk;
    auto found = n->data.blocks.find(key);
    if (found != n->data.blocks.end()) {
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
    queue(ReqContent_t{REQ_LOCAL_TRI, {lnk_mesh_word(mesh), tri_serial_++, 0, 0, 0, 0}}, true);
    collect_notify(mesh);
  }
  check_mesh(n);
  unlock();
  return 1;
}

int CDataCacheProvider::handle_local_poi(const ReqContent_t& r) {
  DBIterID_un u;
  memset(&u, 0, sizeof u);
  memcpy(u.raw, &r.word[0], 4);
  memcpy(u.raw + 4, &r.word[1], 4);
  memcpy(u.raw + 8, &r.word[2], 2);
  lock();
  PoiNode* n = find_poi(0, u.poi);
  if (n && n->data.iter && !n->data.iter->hasData()) {
    if (sdb_poimsh_get_data(&u.poi, n->data.iter->get_db_iter()) == 0) n->data.iter->updateIter();
  }
  unlock();
  return 1;
}

int CDataCacheProvider::handle_triangulate(const ReqContent_t& r) {
  const SdbMeshId_t mesh = lnk_word_mesh(r.word[0]);
  const bool network = r.type == REQ_NET_TRI;
  std::vector<CMapIter*> its;
  lock();
  MapNode* n = find_map(0, mesh);
  if (!n) {
    unlock();
    return 1;
  }
  n->data.pin++;
  const bool has_data = n->data.has_data != 0;
  for (auto& kv : n->data.blocks)
    if (kv.second.lent.iter && kv.second.lent.iter->isNetwork() == network) its.push_back(kv.second.lent.iter);
  unlock();
  if (has_data) {
    for (CMapIter* it : its) {
      if (network) it->updateShape();
      it->make_triangle();
    }
  }
  lock();
  n->data.pin--;
  if (has_data) collect_notify(mesh);
  if (drop_pending_) bs_bitevent_set(0, nullptr, event_, DP_EV_WAKE1);
  unlock();
  return 1;
}

void CDataCacheProvider::merge_layers() {
  std::map<SdbMeshId_t, int32_t, MeshIdCompare<>> counts;
  lock();
  counts.swap(new_layers_);
  unlock();
  struct Work {
    SdbMeshBlkId_t id;
    CMapIter* iter;
    bool fresh;
    SdbBufPtr_t buf[3];
  };
  for (auto& kv : counts) {
    const SdbMeshId_t mesh = kv.first;
    std::vector<Work> work;
    lock();
    MapNode* n = find_map(0, mesh);
    if (!n) {
      unlock();
      continue;
    }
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
    unlock();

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

    lock();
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
      queue(ReqContent_t{REQ_NET_TRI, {lnk_mesh_word(mesh), tri_serial_++, 0, 0, 0, 0}}, false);
    }
    // A layer the map database refused is asked for again, after a while.
    for (int l = 0; l < 3; ++l)
      if ((failed & (1u << l)) && n->data.layer[l].state != LAYER_QUEUED && n->data.layer[l].state != LAYER_SENT)
        schedule_retry(n, l);
    unlock();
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
// Cancellation of terminal work.

bool CDataCacheProvider::_is_same_blkid(SdbMeshId_t a, SdbMeshId_t b) {
  return a.level == b.level && a.x == b.x && a.y == b.y;
}

bool CDataCacheProvider::wanted(SdbMeshId_t mesh) {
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

bool CDataCacheProvider::is_stale(SdbMeshId_t mesh, SdbMeshId_t) { return !wanted(mesh); }

void CDataCacheProvider::cancel_stale() { cancel_where(&CDataCacheProvider::is_stale, SdbMeshId_t()); }

void CDataCacheProvider::cancel_mesh(SdbMeshId_t mesh) { cancel_where(&CDataCacheProvider::_is_same_blkid, mesh); }

void CDataCacheProvider::cancel_where(bool (CDataCacheProvider::*match)(SdbMeshId_t, SdbMeshId_t), SdbMeshId_t arg) {
  for (std::vector<ReqContent_t>* q : {&queue_, &deferred_}) {
    for (size_t i = 0; i < q->size();) {
      const ReqContent_t& r = (*q)[i];
      SdbMeshId_t m = lnk_word_mesh(r.word[0]);
      if (r.type == REQ_TERM_MAP && (this->*match)(m, arg)) {
        int layer = (int)r.word[1];
        q->erase(q->begin() + (ptrdiff_t)i);
        if (layer >= 0 && layer < 3) reset_layer(m, layer, LAYER_NONE);
      } else {
        ++i;
      }
    }
  }
  if (sending_ && !sending_cancelled_ && (this->*match)(sending_->req.mesh, arg)) {
    // In the host's hands right now: its packet is settled when the call returns.
    sending_cancelled_ = true;
    reset_layer(sending_->req.mesh, sending_->req.layer, LAYER_NONE);
  }
  for (size_t i = 0; i < term_sends_.size();) {
    TermReq_t& t = term_sends_[i];
    if ((this->*match)(t.req.mesh, arg)) {
      SdbMeshId_t m = t.req.mesh;
      int layer = t.req.layer;
      lnk_buf_release(&t.packet);
      term_sends_.erase(term_sends_.begin() + (ptrdiff_t)i);
      reset_layer(m, layer, LAYER_NONE);
    } else {
      ++i;
    }
  }
  for (auto it = term_work_.begin(); it != term_work_.end();) {
    if (it->second.type == REQ_TERM_MAP && (this->*match)(it->second.mesh, arg)) {
      reset_layer(it->second.mesh, it->second.layer, LAYER_NONE);
      // The host hears of it from the worker's send loop.
      term_cancels_.push_back(it->first);
      it = term_work_.erase(it);
    } else {
      ++it;
    }
  }
}

void CDataCacheProvider::reset_layer(SdbMeshId_t mesh, int layer, uint32_t state) {
  if (layer < 0 || layer >= 3) return;
  MapNode* n = find_map(0, mesh);
  if (!n) return;
  LayerRecord_t& L = n->data.layer[layer];
  L.state = state;
  for (auto it = n->data.staged.begin(); it != n->data.staged.end();) {
    lnk_buf_release(&it->second.layer[layer]);
    bool empty = true;
    for (const SdbBufPtr_t& b : it->second.layer) empty = empty && !b.data;
    it = empty ? n->data.staged.erase(it) : std::next(it);
  }
  if (state == LAYER_NONE) L.serial = 0;
}

void CDataCacheProvider::schedule_retry(MapNode* n, int layer) {
  LayerRecord_t& L = n->data.layer[layer];
  if (L.attempts < 255) L.attempts++;
  if (L.attempts >= dp_detail::g_max_attempts) {
    L.state = LAYER_ABSENT;
    L.waiting = 0;
    printf("mapcache  mesh:[%d,%d,%d] layer %d given up after %d answers\n", (int)n->data.mesh.level,
           (int)n->data.mesh.x, (int)n->data.mesh.y, layer, (int)L.attempts);
    return;
  }
  uint32_t delay = dp_detail::g_backoff_base_ms;
  for (int k = 1; k < L.attempts && delay < 8000; ++k) delay *= 2;
  if (delay > 8000) delay = 8000;
  L.state = LAYER_NONE;
  L.serial = 0;
  L.waiting = 1;
  L.not_before = bs_get_tick_count() + delay;
}

void CDataCacheProvider::scan_link_timers() {
  const uint32_t now = bs_get_tick_count();
  for (auto it = term_work_.begin(); it != term_work_.end();) {
    if ((uint32_t)(now - it->second.sent_tick) >= dp_detail::g_link_timeout_ms) {
      MapNode* n = find_map(0, it->second.mesh);
      int layer = it->second.layer;
      term_cancels_.push_back(it->first);
      if (n && layer >= 0 && layer < 3 && n->data.layer[layer].state == LAYER_SENT &&
          n->data.layer[layer].serial == it->first)
        schedule_retry(n, layer);
      it = term_work_.erase(it);
    } else {
      ++it;
    }
  }
  if (!term_usable_) return;
  for (auto& kv : map_index_[0]) {
    MapNode* n = kv.second;
    bool due = false;
    for (const LayerRecord_t& L : n->data.layer)
      due = due || (L.state == LAYER_NONE && L.waiting && (int32_t)(now - L.not_before) >= 0);
    if (due && wanted(n->data.mesh)) check_mesh(n);
  }
}

void CDataCacheProvider::cancel_all_terminal() {
  if (sending_ && !sending_cancelled_) {
    sending_cancelled_ = true;
    reset_layer(sending_->req.mesh, sending_->req.layer, LAYER_NONE);
  }
  for (TermReq_t& t : term_sends_) {
    reset_layer(t.req.mesh, t.req.layer, LAYER_NONE);
    lnk_buf_release(&t.packet);
  }
  term_sends_.clear();
  for (std::vector<ReqContent_t>* q : {&queue_, &deferred_}) {
    for (size_t i = 0; i < q->size();) {
      const ReqContent_t& r = (*q)[i];
      if (r.type == REQ_TERM_MAP) {
        SdbMeshId_t m = lnk_word_mesh(r.word[0]);
        int layer = (int)r.word[1];
        q->erase(q->begin() + (ptrdiff_t)i);
        reset_layer(m, layer, LAYER_NONE);
      } else {
        ++i;
      }
    }
  }
  for (auto& kv : term_work_) reset_layer(kv.second.mesh, kv.second.layer, LAYER_NONE);
  term_work_.clear();
  term_cancels_.clear();
}
