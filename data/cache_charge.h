// Charging-pile cache: the pile lists of recently drawn meshes, in world
// pixels at scale step 1, least recently used first out (capacity 5). Its
// own mutex guards it: updates come from host threads, loans and releases
// from the render thread's charging-pile pass.
#pragma once

class CacheCharge {
 public:
  CacheCharge();
  ~CacheCharge();
  CacheCharge(const CacheCharge&) = delete;
  CacheCharge& operator=(const CacheCharge&) = delete;
};
