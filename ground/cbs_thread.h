// Base of the engine's classes that own a base-services thread (the
// animation timeline, the data provider): no data, a virtual destructor.
#pragma once

class CBSThread {
 public:
  virtual ~CBSThread() {}
};
