// Test fixture: an 8-bit RGB image with PNG reading and writing (libpng's
// simplified interface). Row 0 is the top row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  bool operator==(const RgbImage& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
  bool operator!=(const RgbImage& o) const { return !(*this == o); }
};

// An image from RGBA rows as GL reads them (bottom row first), alpha
// dropped.
RgbImage rgb_from_gl_rows(const uint8_t* rgba, int width, int height);

// Reads any PNG as RGB (alpha is dropped, not composed). False with a reason
// in *error when the file is missing or not a PNG.
bool read_png(const std::string& path, RgbImage* out, std::string* error);
// Writes an opaque RGB PNG. False with a reason in *error.
bool write_png(const std::string& path, const RgbImage& img, std::string* error);
