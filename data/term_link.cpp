// The terminal half of the map link: layer requests, the send loop's
// terminal part, results, retries and cancellation.
#include "data/term_link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "data/data_provider_internal.h"

namespace {

const size_t kMaxBlocksPerMesh = 256;
const uint32_t kMaxBackoffMs = 8000;

}  // namespace

CTermLink::CTermLink(CMeshCache* display, CRequestQueue* queue, int32_t usable)
    : display_(display), queue_(queue), usable_(usable) {}

CTermLink::~CTermLink() {
  for (TermReq_t& t : sends_) lnk_buf_release(&t.packet);
}

void CTermLink::ask_layers(MapNode* n) {
  if (!usable_) return;
  DBMapIter_t& d = n->data;
  const uint32_t now = bs_get_tick_count();
  for (uint32_t l = 0; l < 3; ++l) {
    LayerRecord_t& L = d.layer[l];
    if (L.state != LAYER_NONE) continue;
    if (L.waiting && (int32_t)(now - L.not_before) < 0) continue;
    L.waiting = 0;
    queue_->post(ReqContent_t{REQ_TERM_MAP, {lnk_mesh_word(d.mesh), l, 0, 0, 0, 0}});
    L.state = LAYER_QUEUED;
  }
}

int CTermLink::build_request(const ReqContent_t& r) {
  const SdbMeshId_t mesh = lnk_word_mesh(r.word[0]);
  const uint32_t layer = r.word[1];
  MapNode* n = display_->find_map(mesh);
  if (!n || layer >= 3) return 1;
  LayerRecord_t& L = n->data.layer[layer];
  if (!usable_ || !g_lnkmap_term_req_func) {
    // Nothing can be sent now: the next check of the mesh asks again once
    // the link is back.
    if (L.state == LAYER_QUEUED) L.state = LAYER_NONE;
    return 1;
  }
  TermReq_t t;
  memset(&t, 0, sizeof t);
  if (lnk_build_map_request(mesh, layer, L.retry != 0, &t.packet) != 0) return 0;
  t.req.type = REQ_TERM_MAP;
  t.req.mesh = mesh;
  t.req.layer = (int32_t)layer;
  sends_.push_back(t);
  return 1;
}

void CTermLink::send() {
  if (!cancels_.empty()) {
    std::vector<uint32_t> cancels;
    cancels.swap(cancels_);
    if (g_lnkmap_term_cancel_func)
      for (uint32_t s : cancels) g_lnkmap_term_cancel_func(s);
  }
  if (!g_lnkmap_term_req_func) return;
  for (size_t i = 0; i < sends_.size();) {
    if (!usable_) break;
    // The send leaves the list for the call: the hook may call the link
    // functions back on this thread (a link switch, a drop), which then
    // cancel it through sending_ instead of releasing a packet in the call.
    TermReq_t t = sends_[i];
    sends_.erase(sends_.begin() + (ptrdiff_t)i);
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
        if (usable_) cancels_.push_back(serial);
      } else {
        lnk_buf_release(&t.packet);
      }
      continue;
    }
    if (ret != 0) {
      if (i > sends_.size()) i = sends_.size();
      sends_.insert(sends_.begin() + (ptrdiff_t)i, t);
      ++i;
      continue;
    }
    MapRemoteReq_t req = t.req;
    // A serial the host hands out again means it has forgotten the older
    // request: that one will never be answered, so it is asked again.
    auto old = work_.find(serial);
    if (old != work_.end()) {
      const MapRemoteReq_t o = old->second;
      work_.erase(old);
      MapNode* on = display_->find_map(o.mesh);
      if (on && o.layer >= 0 && o.layer < 3 && on->data.layer[o.layer].state == LAYER_SENT &&
          on->data.layer[o.layer].serial == serial)
        schedule_retry(on, o.layer);
    }
    if (MapNode* n = display_->find_map(req.mesh)) {
      n->data.layer[req.layer].state = LAYER_SENT;
      n->data.layer[req.layer].serial = serial;
    }
    req.cancelled = 0;
    req.word = 0;
    req.sent_tick = bs_get_tick_count();
    work_[serial] = req;
  }
}

bool CTermLink::split_result(MapNode* n, int layer, const LnkMapResult_t& res) {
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
  received_[d.mesh] += 1;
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
    // A block new to the mesh is expected with layer 0 only; another layer
    // of one is the peer's doing: said in the log and still taken.
    if (layer != 0 && d.blocks.find(c.first) == d.blocks.end() && d.staged.find(c.first) == d.staged.end())
      printf("mapterm mesh:[%d,%d,%d] layer %d brings block %d, new to the mesh\n", (int)d.mesh.level,
             (int)d.mesh.x, (int)d.mesh.y, (int)layer, (int)(c.first.blk));
    SdbBufPtr_t& slot = d.staged[c.first].layer[layer];
    lnk_buf_release(&slot);
    slot = c.second;
  }
  return true;
}

CTermLink::Take CTermLink::put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error, bool mode_pending,
                                      MapNode** node) {
  *node = nullptr;
  MapRemoteReq_t e;
  memset(&e, 0, sizeof e);
  bool have = false;
  if (!mode_pending) {
    auto it = work_.find(serial);
    if (it != work_.end()) {
      e = it->second;
      have = true;
    }
  }
  printf("mmmmmmm--result: mesh:[%d,%d,%d] req_sn:%d,svc_errcode:%d\n", have ? (int)e.mesh.level : 0,
         have ? (int)e.mesh.x : 0, have ? (int)e.mesh.y : 0, (int)serial, (int)error);
  if (!have) return TAKE_REFUSED;
  work_.erase(serial);
  if (e.cancelled || e.type != REQ_TERM_MAP || e.layer < 0 || e.layer >= 3) {
    bs_assert(e.type != REQ_TERM_POI);
    return TAKE_REFUSED;
  }
  MapNode* n = display_->find_map(e.mesh);
  if (!n) return TAKE_REFUSED;
  const LayerRecord_t& L = n->data.layer[e.layer];
  // The layer was reset or asked again meanwhile: this answer is stale.
  if (L.state != LAYER_SENT || L.serial != serial) return TAKE_REFUSED;
  if (error != 0) {
    schedule_retry(n, e.layer);
    return TAKE_RETRY;
  }
  LnkMapResult_t res;
  if (lnk_check_map_result(result, e.mesh, (uint32_t)e.layer, &res) != LNK_RESULT_OK ||
      !split_result(n, e.layer, res)) {
    schedule_retry(n, e.layer);
    return TAKE_RETRY;
  }
  *node = n;
  return TAKE_TAKEN;
}

void CTermLink::cancel_where(const std::function<bool(const SdbMeshId_t&)>& match) {
  queue_->remove_layer_requests(match, [&](SdbMeshId_t m, int layer) {
    if (layer >= 0 && layer < 3) reset_layer(m, layer, LAYER_NONE);
  });
  if (sending_ && !sending_cancelled_ && match(sending_->req.mesh)) {
    // In the host's hands right now: its packet is settled when the call returns.
    sending_cancelled_ = true;
    reset_layer(sending_->req.mesh, sending_->req.layer, LAYER_NONE);
  }
  for (size_t i = 0; i < sends_.size();) {
    TermReq_t& t = sends_[i];
    if (match(t.req.mesh)) {
      const SdbMeshId_t m = t.req.mesh;
      const int layer = t.req.layer;
      lnk_buf_release(&t.packet);
      sends_.erase(sends_.begin() + (ptrdiff_t)i);
      reset_layer(m, layer, LAYER_NONE);
    } else {
      ++i;
    }
  }
  for (auto it = work_.begin(); it != work_.end();) {
    if (it->second.type == REQ_TERM_MAP && match(it->second.mesh)) {
      reset_layer(it->second.mesh, it->second.layer, LAYER_NONE);
      // The host hears of it from the worker's send loop.
      cancels_.push_back(it->first);
      it = work_.erase(it);
    } else {
      ++it;
    }
  }
}

void CTermLink::cancel_all() {
  if (sending_ && !sending_cancelled_) {
    sending_cancelled_ = true;
    reset_layer(sending_->req.mesh, sending_->req.layer, LAYER_NONE);
  }
  for (TermReq_t& t : sends_) {
    reset_layer(t.req.mesh, t.req.layer, LAYER_NONE);
    lnk_buf_release(&t.packet);
  }
  sends_.clear();
  queue_->remove_layer_requests([](const SdbMeshId_t&) { return true; },
                                [&](SdbMeshId_t m, int layer) { reset_layer(m, layer, LAYER_NONE); });
  for (auto& kv : work_) reset_layer(kv.second.mesh, kv.second.layer, LAYER_NONE);
  work_.clear();
  cancels_.clear();
}

void CTermLink::expire(uint32_t now) {
  for (auto it = work_.begin(); it != work_.end();) {
    if ((uint32_t)(now - it->second.sent_tick) >= dp_detail::g_link_timeout_ms) {
      MapNode* n = display_->find_map(it->second.mesh);
      const int layer = it->second.layer;
      cancels_.push_back(it->first);
      if (n && layer >= 0 && layer < 3 && n->data.layer[layer].state == LAYER_SENT &&
          n->data.layer[layer].serial == it->first)
        schedule_retry(n, layer);
      it = work_.erase(it);
    } else {
      ++it;
    }
  }
}

void CTermLink::reset_layer(SdbMeshId_t mesh, int layer, LayerState state) {
  if (layer < 0 || layer >= 3) return;
  MapNode* n = display_->find_map(mesh);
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

void CTermLink::schedule_retry(MapNode* n, int layer) {
  LayerRecord_t& L = n->data.layer[layer];
  // The cap bounds the load a failing peer sees; the layer stays wanted.
  if (L.attempts < 255) L.attempts++;
  uint32_t delay = dp_detail::g_backoff_base_ms;
  for (int k = 1; k < L.attempts && delay < kMaxBackoffMs; ++k) delay *= 2;
  if (delay > kMaxBackoffMs) delay = kMaxBackoffMs;
  L.state = LAYER_NONE;
  L.serial = 0;
  L.waiting = 1;
  L.not_before = bs_get_tick_count() + delay;
}
