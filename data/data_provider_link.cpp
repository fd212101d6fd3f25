// The provider's side of the map link: terminal layer requests, the send
// loop, results, the link switch, and the service's requests and answers.
#include <stdio.h>
#include <string.h>

#include "data/data_cache_provider.h"
#include "data/data_provider_internal.h"
#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

namespace {

const size_t kMaxSvcAnswers = 64;
const size_t kMaxBlocksPerMesh = 256;
// Service requests waiting for the worker; past this a peer's request is
// refused as not available now and stays with the host.
const size_t kMaxSvcWork = 256;

void release_const(const SdbBufPtr_t* b) {
  if (b && b->free_func && b->data) b->free_func(b->data, b->size);
}

}  // namespace

int CDataCacheProvider::link_set_mode(const LnkServiceMode_t* mode) {
  lock();
  req_mode_ = *mode;
  unlock();
  return 0;
}

int CDataCacheProvider::link_enable_answer(int allowed) {
  lock();
  svc_usable_ = allowed;
  unlock();
  return 0;
}

int CDataCacheProvider::link_enable_req(int usable, int drop) {
  lock();
  term_usable_ = usable;
  if (!usable) cancel_all_terminal();
  if (drop) drop_cache_locked(nullptr);
  request_repaint();
  unlock();  // the repaint follows the outermost unlock
  if (usable) bs_bitevent_set(0, nullptr, event_, DP_EV_RUN);
  return 0;
}

int CDataCacheProvider::handle_term_map(const ReqContent_t& r) {
  const SdbMeshId_t mesh = lnk_word_mesh(r.word[0]);
  const uint32_t layer = r.word[1];
  lock();
  MapNode* n = find_map(0, mesh);
  if (!n || layer >= 3) {
    unlock();
    return 1;
  }
  LayerRecord_t& L = n->data.layer[layer];
  if (!term_usable_ || !g_lnkmap_term_req_func) {
    // Nothing can be sent now: the next check of the mesh asks again once
    // the link is back.
    if (L.state == LAYER_QUEUED) L.state = LAYER_NONE;
    unlock();
    return 1;
  }
  TermReq_t t;
  memset(&t, 0, sizeof t);
  if (lnk_build_map_request(mesh, layer, L.retry != 0, &t.packet) != 0) {
    unlock();
    return 0;
  }
  t.req.type = REQ_TERM_MAP;
  t.req.mesh = mesh;
  t.req.layer = (int32_t)layer;
  term_sends_.push_back(t);
  unlock();
  return 1;
}

void CDataCacheProvider::send_loop() {
  if (g_lnkmap_svc_ansfunc) {
    for (size_t i = 0; i < svc_answers_.size();) {
      SvcAnswer_t& a = svc_answers_[i];
      if (svc_usable_ &&
          g_lnkmap_svc_ansfunc(a.serial.low, a.serial.high, LNK_DATA_MAP, &a.packet, a.flags) == 0) {
        svc_answers_.erase(svc_answers_.begin() + (ptrdiff_t)i);
      } else {
        ++i;
      }
    }
  }
  if (!term_cancels_.empty()) {
    std::vector<uint32_t> cancels;
    cancels.swap(term_cancels_);
    if (g_lnkmap_term_cancel_func)
      for (uint32_t s : cancels) g_lnkmap_term_cancel_func(s);
  }
  if (!g_lnkmap_term_req_func) return;
  for (size_t i = 0; i < term_sends_.size();) {
    if (!term_usable_) break;
    // The send leaves the queue for the call: the hook may call the link
    // functions back on this thread (a link switch, a drop), which then
    // cancel it through sending_ instead of releasing a packet in the call.
    TermReq_t t = term_sends_[i];
    term_sends_.erase(term_sends_.begin() + (ptrdiff_t)i);
    sending_ = &t;
    sending_cancelled_ = false;
    uint32_t serial = 0, error = 0;
    const int ret = g_lnkmap_term_req_func(LNK_DATA_MAP, &t.packet, &serial, &error);
    sending_ = nullptr;
    printf("mmmmmmm: mesh:[%d,%d,%d] ret = %d, req_sn:%d,svc_errcode:%d\n", (int)t.req.mesh.level,
           (int)t.req.mesh.x, (int)t.req.mesh.y, ret, (int)serial, (int)error);
    if (sending_cancelled_) {
      // Cancelled during the call: a packet the host took is cancelled with
      // it while the link is up; one it refused is still ours.
      if (ret == 0) {
        if (term_usable_) term_cancels_.push_back(serial);
      } else {
        lnk_buf_release(&t.packet);
      }
      continue;
    }
    if (ret != 0) {
      if (i > term_sends_.size()) i = term_sends_.size();
      term_sends_.insert(term_sends_.begin() + (ptrdiff_t)i, t);
      ++i;
      continue;
    }
    MapRemoteReq_t req = t.req;
    // A serial the host hands out again means it has forgotten the older
    // request: that one will never be answered, so it is asked again.
    auto old = term_work_.find(serial);
    if (old != term_work_.end()) {
      MapRemoteReq_t o = old->second;
      term_work_.erase(old);
      MapNode* on = find_map(0, o.mesh);
      if (on && o.layer >= 0 && o.layer < 3 && on->data.layer[o.layer].state == LAYER_SENT &&
          on->data.layer[o.layer].serial == serial)
        schedule_retry(on, o.layer);
    }
    MapNode* n = find_map(0, req.mesh);
    if (n) {
      n->data.layer[req.layer].state = LAYER_SENT;
      n->data.layer[req.layer].serial = serial;
    }
    req.cancelled = 0;
    req.word = 0;
    req.sent_tick = bs_get_tick_count();
    term_work_[serial] = req;
  }
}

bool CDataCacheProvider::split_result(MapNode* n, int layer, const LnkMapResult_t& res) {
  DBMapIter_t& d = n->data;
  // Blocks that already hold this layer keep it; anything new must fit the
  // per-mesh bound on blocks.
  std::vector<std::pair<SdbMeshBlkId_t, SdbBufPtr_t>> copies;
  // The mesh's blocks so far: those made, and those only waiting for the
  // worker to make them (staged layers of made blocks are not new ones).
  size_t mesh_blocks = d.blocks.size();
  for (const auto& st : d.staged)
    if (d.blocks.find(st.first) == d.blocks.end()) ++mesh_blocks;
  for (const LnkResultEntry_t& e : res.entries) {
    SdbMeshBlkId_t id;
    id.mesh = d.mesh;
    id.blk = (uint16_t)e.block;
    auto b = d.blocks.find(id);
    if (b != d.blocks.end() && (b->second.merged & (1u << layer))) continue;
    if (e.size == 0) continue;  // an empty layer carries nothing to unpack
    if (b == d.blocks.end() && d.staged.find(id) == d.staged.end()) ++mesh_blocks;
    SdbBufPtr_t buf;
    buf.data = malloc(e.size);
    buf.size = (int32_t)e.size;
    buf.free_func = &_local_lnkbuf_free;
    if (!buf.data || mesh_blocks > kMaxBlocksPerMesh) {
      if (buf.data) free(buf.data);
      for (auto& c : copies) lnk_buf_release(&c.second);
      return false;
    }
    memcpy(buf.data, e.data, e.size);
    copies.emplace_back(id, buf);
  }
  d.layer_count = res.layer_count;
  LayerRecord_t& L = d.layer[layer];
  if (res.status == LNK_STATUS_NO_LAYER) {
    for (auto& c : copies) lnk_buf_release(&c.second);
    L.state = LAYER_ABSENT;
    L.attempts = 0;
    L.waiting = 0;
    return true;
  }
  new_layers_[d.mesh] += 1;
  if (res.status == LNK_STATUS_INCOMPLETE) {
    // Asked again in the long form, after a while and a bounded number of times.
    L.retry = 1;
    schedule_retry(n, layer);
  } else {
    L.state = LAYER_RECEIVED;
    L.attempts = 0;
    L.waiting = 0;
  }
  d.has_data = 1;
  for (auto& c : copies) {
    auto b = d.blocks.find(c.first);
    bs_assert(layer == 0 || b != d.blocks.end() || d.staged.find(c.first) != d.staged.end());
    SdbBufPtr_t& slot = d.staged[c.first].layer[layer];
    lnk_buf_release(&slot);
    slot = c.second;
  }
  return true;
}

int CDataCacheProvider::link_put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error) {
  lock();
  MapRemoteReq_t e;
  memset(&e, 0, sizeof e);
  bool have = false;
  if (!mode_pending()) {
    auto it = term_work_.find(serial);
    if (it != term_work_.end()) {
      e = it->second;
      have = true;
    }
  }
  printf("mmmmmmm--result: mesh:[%d,%d,%d] req_sn:%d,svc_errcode:%d\n", have ? (int)e.mesh.level : 0,
         have ? (int)e.mesh.x : 0, have ? (int)e.mesh.y : 0, (int)serial, (int)error);
  if (!have) {
    unlock();
    return -1;
  }
  term_work_.erase(serial);
  if (e.cancelled || e.type != REQ_TERM_MAP || e.layer < 0 || e.layer >= 3) {
    bs_assert(e.type != REQ_TERM_POI);
    unlock();
    return -1;
  }
  MapNode* n = find_map(0, e.mesh);
  if (!n) {
    unlock();
    return -1;
  }
  LayerRecord_t& L = n->data.layer[e.layer];
  if (L.state != LAYER_SENT || L.serial != serial) {
    // The layer was reset or asked again meanwhile: this answer is stale.
    unlock();
    return -1;
  }
  if (error != 0) {
    schedule_retry(n, e.layer);
    bs_bitevent_set(0, nullptr, event_, DP_EV_RUN);
    unlock();
    return -1;
  }
  LnkMapResult_t res;
  if (lnk_check_map_result(result, e.mesh, (uint32_t)e.layer, &res) != LNK_RESULT_OK ||
      !split_result(n, e.layer, res)) {
    schedule_retry(n, e.layer);
    bs_bitevent_set(0, nullptr, event_, DP_EV_RUN);
    unlock();
    return -1;
  }
  check_mesh(n);
  lru_touch(0, n);
  release_const(result);
  bs_bitevent_set(0, nullptr, event_, DP_EV_RUN);
  unlock();
  return 0;
}

int CDataCacheProvider::link_put_work(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code) {
  if (code) *code = LNK_SVC_CODE_OK;
  if (!request || !request->data || !code) {
    if (code) *code = LNK_SVC_CODE_MALFORMED;
    return -1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(request->data);
  if (request->size >= 2 && p[0] == 0) {
    if (p[1] == LNK_KIND_MAP) bs_assert(request->size >= 6);
    if (p[1] == LNK_KIND_POI) bs_assert(request->size >= LNK_POI_REQ_SIZE);
  }
  LnkSvcRequest_t q;
  if (lnk_parse_service_request(request, &q) != 0) {
    *code = LNK_SVC_CODE_MALFORMED;
    return -1;
  }
  if (q.kind != LNK_KIND_MAP) {
    release_const(request);
    *code = LNK_SVC_CODE_NOT_MAP;
    return 0;
  }
  std::vector<SdbMeshBlkId_t> blocks;
  SdbList_t l = sdb_list_over(&blocks);
  if (sdb_get_mesh_blkid_list(&q.mesh, &l) != 0) blocks.clear();
  if (blocks.empty()) return -1;
  const LnkNativeReqSn_MapKey_t key{(uint64_t)serial.high << 32 | serial.low};
  lock();
  if (svc_work_.find(key) != svc_work_.end()) {
    // The same serial twice: the second is refused and stays with the host.
    unlock();
    return -1;
  }
  if (svc_work_.size() >= kMaxSvcWork) {
    unlock();
    return -1;
  }
  queue(ReqContent_t{REQ_SVC_MAP, {serial.low, serial.high, q.head, lnk_mesh_word(q.mesh), q.layer, bs_get_tick_count()}},
        true);
  MapRemoteReq_t e;
  memset(&e, 0, sizeof e);
  e.type = REQ_SVC_MAP;
  e.mesh = q.mesh;
  e.layer = (int32_t)q.layer;
  svc_work_[key] = e;
  unlock();
  release_const(request);
  return 0;
}

int CDataCacheProvider::link_cancel_work(LnkNativeReqSn_t serial) {
  const LnkNativeReqSn_MapKey_t key{(uint64_t)serial.high << 32 | serial.low};
  lock();
  auto it = svc_work_.find(key);
  if (it != svc_work_.end()) it->second.cancelled = 1;
  unlock();
  return 0;
}

int CDataCacheProvider::handle_svc_map(const ReqContent_t& r) {
  const LnkNativeReqSn_MapKey_t key{(uint64_t)r.word[1] << 32 | r.word[0]};
  lock();
  auto it = svc_work_.find(key);
  if (it == svc_work_.end()) {
    unlock();
    return 1;
  }
  const MapRemoteReq_t e = it->second;
  svc_work_.erase(it);
  if (e.cancelled) {
    unlock();
    return 1;
  }
  std::vector<SdbMeshBlkId_t> avail;
  SdbList_t l = sdb_list_over(&avail);
  if (sdb_get_mesh_blkid_list(&e.mesh, &l) != 0) avail.clear();
  const bool missing = false;  // the store lists only the blocks it holds
  MapNode* n = find_map(2, e.mesh);
  if (!n) {
    n = take_map_node(2, 0);
    if (n) {
      n->data.mesh = e.mesh;
      n->data.mesh.sub = 0;
      for (const SdbMeshBlkId_t& b : avail) {
        SvcLayer_t s;
        memset(&s, 0, sizeof s);
        int32_t count = 0;
        uint32_t flags = 0;
        if (LnkSvcSdb_PackMapData(&b, s.layer, &count, &flags) == 0) {
          if (count < 0) count = 0;
          if (count > 3) count = 3;
          for (int k = count; k < 3; ++k) lnk_buf_release(&s.layer[k]);
          s.layer_count = count;
          n->data.svc_blocks[b] = s;
          if (count > n->data.layer_count) n->data.layer_count = count;
        } else {
          for (SdbBufPtr_t& b2 : s.layer) lnk_buf_release(&b2);
        }
        n->data.pack_flags |= flags;
      }
      lru_insert(2, n);
      map_index_[2][n->data.mesh] = n;
    }
  } else {
    lru_touch(2, n);
  }
  SvcAnswer_t a;
  memset(&a, 0, sizeof a);
  a.serial.low = r.word[0];
  a.serial.high = r.word[1];
  a.flags = n ? n->data.pack_flags : (uint32_t)LNK_SVC_FLAG_FAILED;
  std::vector<LnkResultEntry_t> entries;
  uint32_t status = missing ? LNK_STATUS_INCOMPLETE : LNK_STATUS_NO_LAYER;
  if (n && e.layer < n->data.layer_count) {
    status = missing ? LNK_STATUS_INCOMPLETE : LNK_STATUS_DATA;
    for (auto& kv : n->data.svc_blocks) {
      if (e.layer >= kv.second.layer_count) continue;
      const SdbBufPtr_t& b = kv.second.layer[e.layer];
      entries.push_back(LnkResultEntry_t{kv.first.blk, b.data, b.data ? (uint32_t)b.size : 0u});
    }
  }
  if (lnk_build_map_result(e.mesh, (uint16_t)(n ? n->data.layer_count : 0), (uint16_t)e.layer, status,
                           entries.data(), entries.size(), &a.packet) != 0)
    a.flags |= LNK_SVC_FLAG_FAILED;
  if (svc_answers_.size() >= kMaxSvcAnswers) {
    SvcAnswer_t& old = svc_answers_.front();
    printf("mapsvc  answer %u:%u dropped: answers not taken\n", old.serial.high, old.serial.low);
    lnk_buf_release(&old.packet);
    svc_answers_.erase(svc_answers_.begin());
  }
  svc_answers_.push_back(a);
  unlock();
  return 1;
}
