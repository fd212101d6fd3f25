// The gate of the exported calls that reach the engine's objects.
//
// Every such call enters the gate on its way in and leaves it on its way
// out; wd_uninit closes it, waits until no call is inside, and only then
// frees the objects. A call that arrives while the gate is closed (during
// start-up, during and after the shutdown) is refused with -1 and touches
// nothing. Entering never blocks: a call made from inside another one (a
// host callback calling back into the widget) enters, or is refused once
// the shutdown has begun; so the gate takes no part in the lock order.
//
//   idle ──wd_init──> starting ──objects and window made──> running
//                      │ ^  failed: back to idle or stopped     │ wd_uninit
//                      v │                                      v
//                   stopped <────────── objects freed ──── stopping
//                  (wd_init)
//
// The gate is open while idle (before any start-up: the slots are empty,
// and test fixtures fill them) and while running; closed while starting,
// stopping and stopped. One start-up or shutdown at a time: a wd_init while
// another runs, or while the engine runs, is refused; a wd_uninit during a
// start-up waits for it to end first.
#pragma once

// One call inside the gate, for the scope's lifetime.
class wd_call_scope {
 public:
  wd_call_scope();
  ~wd_call_scope();
  wd_call_scope(const wd_call_scope&) = delete;
  wd_call_scope& operator=(const wd_call_scope&) = delete;
  // False when the call was refused: return -1 without touching anything.
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// True while the calling thread is inside an entered call.
bool wd_gate_inside_call();

// Start-up: idle or stopped -> starting (gate closed, calls in flight
// drained); false otherwise. Then wd_gate_started(true) -> running (gate
// open) or wd_gate_started(false) -> the state before.
bool wd_gate_begin_start();
void wd_gate_started(bool ok);

// Shutdown: waits for a start-up in progress; running -> stopping (gate
// closed, calls in flight drained); false when the engine was not running
// (a concurrent shutdown is waited for). Then wd_gate_stopped() -> stopped
// (gate closed).
bool wd_gate_begin_stop();
void wd_gate_stopped();
