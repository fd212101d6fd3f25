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

// Holds a mutex from construction to the end of the scope. A handle that was
// never created (0 or -1) is not locked.
class CBSMutexGuard {
 public:
  explicit CBSMutexGuard(BS_HANDLE m) : m_(m) {
    if (valid()) bs_mutex_lock(m_);
  }
  explicit CBSMutexGuard(const CBSMutex& m) : CBSMutexGuard(m.handle()) {}
  ~CBSMutexGuard() {
    if (valid()) bs_mutex_unlock(m_);
  }
  CBSMutexGuard(const CBSMutexGuard&) = delete;
  CBSMutexGuard& operator=(const CBSMutexGuard&) = delete;

 private:
  bool valid() const { return m_ != 0 && m_ != -1; }
  BS_HANDLE m_;
};
