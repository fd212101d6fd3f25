// Data provider facade: forwards every call to the one implementation.
#include "data/data_provider.h"

#include "data/data_cache_provider.h"

#include <condition_variable>
#include <mutex>

namespace {
// Link functions in flight on host threads: the destructor unpublishes the
// implementation, then waits until none of them still uses it (the last
// call to leave wakes it).
std::mutex g_link_m;
std::condition_variable g_link_idle;
int g_link_calls = 0;  // guarded by g_link_m
}  // namespace

CDataProvider::CDataProvider() {
  g_dataprovider_impl.store(nullptr);
  // If the allocation fails the pointer stays null, and the forwarding methods then return -1.
  g_dataprovider_impl.store(new (std::nothrow) CDataCacheProvider());
}

CDataProvider::~CDataProvider() {
  // Unpublished before the wait, so a link call that starts from now on finds null and cannot
  // prolong it.
  CDataCacheProvider* p = g_dataprovider_impl.exchange(nullptr);
  {
    std::unique_lock<std::mutex> lk(g_link_m);
    // Must not be reached from inside a link function: that call's own count would never fall to
    // zero.
    g_link_idle.wait(lk, [] { return g_link_calls == 0; });
  }
  delete p;
}

// Returns from the enclosing method, so nothing may follow it there. The arguments are evaluated
// only when an implementation exists. These calls are not counted in g_link_calls, so the owner
// must let them finish before it destroys the facade.
#define DP_FORWARD(call)                           \
  do {                                             \
    CDataCacheProvider* p = g_dataprovider_impl;   \
    return p ? p->call : -1;                       \
  } while (0)

int CDataProvider::plugin_notify(void* user, CDataProviderNotify_t callback) { DP_FORWARD(plugin_notify(user, callback)); }
int CDataProvider::plugin_unnotify(void* user) { DP_FORWARD(plugin_unnotify(user)); }
int CDataProvider::start() { DP_FORWARD(start()); }
int CDataProvider::stop() { DP_FORWARD(stop()); }
int CDataProvider::prepare_begin() { DP_FORWARD(prepare_begin()); }
int CDataProvider::prepare_map(int scale, const GeoRect_t* rect) { DP_FORWARD(prepare_map(scale, rect)); }
int CDataProvider::prepare_poi(const GeoRect_t* rect) { DP_FORWARD(prepare_poi(rect)); }
int CDataProvider::prepare_end() { DP_FORWARD(prepare_end()); }
int CDataProvider::request_begin() { DP_FORWARD(request_begin()); }
int CDataProvider::request_map(int scale, const GeoRect_t* rect, std::list<CMapIterObj_t>* list) {
  DP_FORWARD(request_map(scale, rect, list));
}
int CDataProvider::request_poi(const GeoRect_t* rect, std::list<CPoiIterObj_t>* list) { DP_FORWARD(request_poi(rect, list)); }
int CDataProvider::request_end() { DP_FORWARD(request_end()); }
int CDataProvider::release_begin() { DP_FORWARD(release_begin()); }
int CDataProvider::release_db(std::list<CMapIterObj_t>* list) { DP_FORWARD(release_db(list)); }
int CDataProvider::release_db(std::list<CPoiIterObj_t>* list) { DP_FORWARD(release_db(list)); }
int CDataProvider::release_end() { DP_FORWARD(release_end()); }
int CDataProvider::drop_cache() { DP_FORWARD(drop_cache()); }

// Link functions: the host's entry points.
namespace {
// Runs f on the implementation, or gives -1 without calling it when there is none. g_link_m is not
// held during f, so link calls can overlap and f may block on the provider mutex.
template <typename F>
int with_impl(F f) {
  {
    // Counted before the pointer is read. In the other order the destructor could see zero and
    // delete the object between the read and the count.
    std::lock_guard<std::mutex> lk(g_link_m);
    ++g_link_calls;
  }
  CDataCacheProvider* p = g_dataprovider_impl.load();
  int r = p ? f(p) : -1;
  {
    std::lock_guard<std::mutex> lk(g_link_m);
    if (--g_link_calls == 0) g_link_idle.notify_all();
  }
  return r;
}
}  // namespace

extern "C" {

int LnkMap_SetMode(const LnkServiceMode_t* mode) {
  if (!mode) return -1;
  // Stored even without a provider, since one built later takes its starting mode from here. That
  // is also why the result is 0 either way.
  g_map_lnk_mode = *mode;
  with_impl([&](CDataCacheProvider* p) { return p->link_set_mode(mode); });
  return 0;
}

int LnkTermMap_PutReqFunc(LnkTermMapReqFunc_t request, LnkTermMapCancelFunc_t cancel) {
  // Stored under the provider's mutex when there is one, so the worker
  // never sees half a pair.
  int r = with_impl([&](CDataCacheProvider* p) {
    p->lock();
    g_lnkmap_term_req_func = request;
    g_lnkmap_term_cancel_func = cancel;
    p->unlock();
    return 0;
  });
  // The lambda returns 0, so a non-zero result means there was no provider, and hence no mutex to
  // store the pair under.
  if (r != 0) {
    g_lnkmap_term_req_func = request;
    g_lnkmap_term_cancel_func = cancel;
  }
  return 0;
}

int LnkTermMap_EnableReq(int usable, int drop) {
  // Kept for a provider built later, but unlike LnkSvcMap_EnableAnswer this call still reports -1
  // when none exists.
  g_map_lnkterm_can_use = usable;
  return with_impl([&](CDataCacheProvider* p) { return p->link_enable_req(usable, drop); });
}

int LnkTermMap_PutResult(uint32_t serial, const SdbBufPtr_t* result, uint32_t error) {
  return with_impl([&](CDataCacheProvider* p) { return p->link_put_result(serial, result, error); });
}

int LnkTermMap_CompareReqPrio(void) { return 0; }

int LnkSvcMap_PutAnsFunc(LnkSvcMapAnsFunc_t answer) {
  int r = with_impl([&](CDataCacheProvider* p) {
    p->lock();
    g_lnkmap_svc_ansfunc = answer;
    p->unlock();
    return 0;
  });
  // As for the terminal pair: stored directly only when no provider exists.
  if (r != 0) g_lnkmap_svc_ansfunc = answer;
  return 0;
}

int LnkSvcMap_EnableAnswer(int allowed) {
  g_map_lnksvc_can_use = allowed;
  with_impl([&](CDataCacheProvider* p) { return p->link_enable_answer(allowed); });
  return 0;
}

int LnkSvcMap_PutWork(LnkNativeReqSn_t serial, const SdbBufPtr_t* request, uint32_t* code) {
  // Without a provider this gives -1 and code is left unwritten.
  return with_impl([&](CDataCacheProvider* p) { return p->link_put_work(serial, request, code); });
}

int LnkSvcMap_CancelWork(LnkNativeReqSn_t serial) {
  return with_impl([&](CDataCacheProvider* p) { return p->link_cancel_work(serial); });
}

}  // extern "C"
