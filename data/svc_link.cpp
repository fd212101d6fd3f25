// The service half of the map link: screening and queuing a remote
// terminal's requests, packing meshes and queuing the answers.
#include "data/svc_link.h"

#include <stdio.h>
#include <string.h>

#include "data/sdb_list_adapters.h"
#include "platform/sdb/sdb.h"

namespace {

const size_t kMaxSvcAnswers = 64;
// Service requests waiting for the worker; past this a peer's request is
// refused as not available now and stays with the host.
const size_t kMaxSvcWork = 256;

}  // namespace

CSvcLink::CSvcLink(CMeshCache* service, CRequestQueue* queue, int32_t usable)
    : service_(service), queue_(queue), usable_(usable) {}

CSvcLink::~CSvcLink() {
  for (SvcAnswer_t& a : answers_) lnk_buf_release(&a.packet);
}

CSvcLink::Screen CSvcLink::screen(const SdbBufPtr_t* request, uint32_t* code, LnkSvcRequest_t* q) {
  if (code) *code = LNK_SVC_CODE_OK;
  if (!request || !request->data || !code) {
    if (code) *code = LNK_SVC_CODE_MALFORMED;
    return SCREEN_REFUSE;
  }
  const uint8_t* p = static_cast<const uint8_t*>(request->data);
  // A request cut short is the peer's fault, not a broken invariant of
  // ours: it is said in the log (and refused below), never asserted.
  if (request->size >= 2 && p[0] == 0 &&
      ((p[1] == LNK_KIND_MAP && request->size < 6) || (p[1] == LNK_KIND_POI && request->size < LNK_POI_REQ_SIZE)))
    printf("mapsvc  request of kind %d cut short: %d bytes\n", (int)p[1], (int)request->size);
  if (lnk_parse_service_request(request, q) != 0) {
    *code = LNK_SVC_CODE_MALFORMED;
    return SCREEN_REFUSE;
  }
  // A kind the link does not know would be taken and never answered, and
  // the peer would wait for ever: it is refused like a malformed request.
  if (q->kind != LNK_KIND_MAP && q->kind != LNK_KIND_POI) {
    printf("mapsvc  request of unknown kind %u refused (%d bytes)\n", (unsigned)q->kind, (int)request->size);
    *code = LNK_SVC_CODE_MALFORMED;
    return SCREEN_REFUSE;
  }
  if (q->kind != LNK_KIND_MAP) {
    *code = LNK_SVC_CODE_NOT_MAP;
    return SCREEN_DONE;
  }
  std::vector<SdbMeshBlkId_t> blocks;
  SdbList_t l = sdb_list_over(&blocks);
  if (sdb_get_mesh_blkid_list(&q->mesh, &l) != 0) blocks.clear();
  return blocks.empty() ? SCREEN_REFUSE : SCREEN_MAP;
}

int CSvcLink::add_work(LnkNativeReqSn_t serial, const LnkSvcRequest_t& q) {
  const LnkNativeReqSn_MapKey_t key = key_of(serial.low, serial.high);
  // The same serial twice: the second is refused and stays with the host.
  if (work_.find(key) != work_.end()) return -1;
  if (work_.size() >= kMaxSvcWork) return -1;
  queue_->post(ReqContent_t{REQ_SVC_MAP, {serial.low, serial.high, q.head, lnk_mesh_word(q.mesh), q.layer,
                                          bs_get_tick_count()}});
  MapRemoteReq_t e;
  memset(&e, 0, sizeof e);
  e.type = REQ_SVC_MAP;
  e.mesh = q.mesh;
  e.layer = (int32_t)q.layer;
  work_[key] = e;
  return 0;
}

void CSvcLink::cancel_work(LnkNativeReqSn_t serial) {
  auto it = work_.find(key_of(serial.low, serial.high));
  if (it != work_.end()) it->second.cancelled = 1;
}

CMeshCache::MapNode* CSvcLink::pack_mesh(SdbMeshId_t mesh, const std::vector<SdbMeshBlkId_t>& blocks) {
  CMeshCache::MapNode* n = service_->take_map_node(0);
  if (!n) return nullptr;
  n->data.mesh = mesh;
  n->data.mesh.sub = 0;
  for (const SdbMeshBlkId_t& b : blocks) {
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
  service_->insert_map(n);
  return n;
}

int CSvcLink::serve(const ReqContent_t& r) {
  auto it = work_.find(key_of(r.word[0], r.word[1]));
  if (it == work_.end()) return 1;
  const MapRemoteReq_t e = it->second;
  // Answered or not, the work leaves the list: left there while answers
  // are not allowed it would never be served again, and would fill the
  // list's bound.
  work_.erase(it);
  if (e.cancelled) return 1;
  // Nobody could take an answer now: nothing is packed or queued.
  if (!usable_ || !g_lnkmap_svc_ansfunc) return 1;
  std::vector<SdbMeshBlkId_t> avail;
  SdbList_t l = sdb_list_over(&avail);
  if (sdb_get_mesh_blkid_list(&e.mesh, &l) != 0) avail.clear();
  const bool missing = false;  // the store lists only the blocks it holds
  CMeshCache::MapNode* n = service_->find_map(e.mesh);
  if (!n)
    n = pack_mesh(e.mesh, avail);
  else
    service_->touch(n);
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
  if (answers_.size() >= kMaxSvcAnswers) {
    SvcAnswer_t& old = answers_.front();
    printf("mapsvc  answer %u:%u dropped: answers not taken\n", old.serial.high, old.serial.low);
    lnk_buf_release(&old.packet);
    answers_.erase(answers_.begin());
  }
  answers_.push_back(a);
  return 1;
}

void CSvcLink::send_answers() {
  if (!g_lnkmap_svc_ansfunc) return;
  for (size_t i = 0; i < answers_.size();) {
    SvcAnswer_t& a = answers_[i];
    if (usable_ && g_lnkmap_svc_ansfunc(a.serial.low, a.serial.high, LNK_DATA_MAP, &a.packet, a.flags) == 0) {
      answers_.erase(answers_.begin() + (ptrdiff_t)i);
    } else {
      ++i;
    }
  }
}
