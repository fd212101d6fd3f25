// A base-services mutex owned by an object, and the scoped lock the engine
// takes its mutexes through. The base-services mutexes are recursive.
#pragma once

#include "platform/bs/bs.h"

// Owns one base-services mutex for the object's lifetime.
class CBSMutex {
 public:
  explicit CBSMutex(const char* name = "") { bs_mutex_create(name, &handle_); }
  ~CBSMutex() {
    if (handle_ != 0 && handle_ != -1) bs_mutex_destroy(handle_);
  }
  CBSMutex(const CBSMutex&) = delete;
  CBSMutex& operator=(const CBSMutex&) = delete;

  BS_HANDLE handle() const { return handle_; }

 private:
  BS_HANDLE handle_ = 0;
};

// Holds one or two mutexes from construction to the end of the scope: the
// first, then the second, are locked; at the end the first, then the
// second, are unlocked. A first handle that was never created (0 or -1) is
// neither locked nor unlocked; -1 as the second means none. The view
// controller uses the first only.
class CBSMutexGuard {
 public:
  explicit CBSMutexGuard(BS_HANDLE m, BS_HANDLE second = -1) : m_(m), second_(second) {
    if (valid()) bs_mutex_lock(m_);
    if (second_ != -1) bs_mutex_lock(second_);
  }
  explicit CBSMutexGuard(const CBSMutex& m) : CBSMutexGuard(m.handle()) {}
  ~CBSMutexGuard() {
    if (valid()) bs_mutex_unlock(m_);
    if (second_ != -1) bs_mutex_unlock(second_);
  }
  CBSMutexGuard(const CBSMutexGuard&) = delete;
  CBSMutexGuard& operator=(const CBSMutexGuard&) = delete;

 private:
  bool valid() const { return m_ != 0 && m_ != -1; }
  BS_HANDLE m_;
  BS_HANDLE second_;
};
