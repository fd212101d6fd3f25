// The provider's link functions: the link mode and switches, and the host's
// hand-over of terminal results and service requests to the two link
// halves (term_link.h, svc_link.h).
#include "data/data_cache_provider.h"

namespace {

// Releases a buffer the host handed in, through its own free function.
void release_const(const SdbBufPtr_t* b) {
  if (b && b->free_func && b->data) b->free_func(b->data, b->size);
}

}  // namespace

int CDataCacheProvider::link_set_mode(const LnkServiceMode_t* mode) {
  Hold hold(this);
  req_mode_ = *mode;
  return 0;
}

int CDataCacheProvider::link_enable_answer(int allowed) {
  Hold hold(this);
  svc_.set_usable(allowed);
  return 0;
}

int CDataCacheProvider::link_enable_req(int usable, int drop) {
  {
    Hold hold(this);
    term_.set_usable(usable);
    if (!usable) term_.cancel_all();
    if (drop) drop_cache_locked(nullptr);
    request_repaint();
  }  // the repaint follows the outermost unlock
  if (usable) queue_.wake();
  return 0;
}

int CDataCacheProvider::link_put_result(uint32_t serial, const SdbBufPtr_t* result, uint32_t error) {
  Hold hold(this);
  MapNode* n = nullptr;
  switch (term_.put_result(serial, result, error, mode_pending(), &n)) {
    case CTermLink::TAKE_TAKEN:
      check_mesh(n);
      display().touch(n);
      release_const(result);
      queue_.wake();
      return 0;
    case CTermLink::TAKE_RETRY:
      queue_.wake();
      return -1;
    case CTermLink::TAKE_REFUSED:
    default:
      return -1;
  }
}

int CDataCacheProvider::link_put_work(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code) {
  LnkSvcRequest_t q;
  switch (CSvcLink::screen(request, code, &q)) {
    case CSvcLink::SCREEN_DONE:
      release_const(request);
      return 0;
    case CSvcLink::SCREEN_MAP:
      break;
    case CSvcLink::SCREEN_REFUSE:
    default:
      return -1;
  }
  {
    Hold hold(this);
    if (svc_.add_work(serial, q) != 0) return -1;
  }
  release_const(request);
  return 0;
}

int CDataCacheProvider::link_cancel_work(LnkNativeReqSn_t serial) {
  Hold hold(this);
  svc_.cancel_work(serial);
  return 0;
}
