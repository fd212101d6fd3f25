// Byte reader of the fuzz targets: little-endian fields taken from the
// front of the input, 0 once it runs out.
//
// Header only. No directory CMakeLists.txt here: fuzz/ adds only
// sub-directories that have one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzz_support {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  size_t left() const { return n_; }
  uint8_t u8() {
    if (!n_) return 0;
    --n_;
    return *p_++;
  }
  // The low byte comes first.
  uint16_t u16() {
    const uint8_t lo = u8();
    const uint8_t hi = u8();
    return (uint16_t)(lo | hi << 8);
  }
  int16_t s16() { return (int16_t)u16(); }
  uint32_t u32() {
    const uint32_t lo = u16();
    const uint32_t hi = u16();
    return lo | hi << 16;
  }
  void bytes(uint8_t* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = u8();
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace fuzz_support
