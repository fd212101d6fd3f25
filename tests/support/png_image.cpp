/*
 * Turns GL frames into top-down RGB images and moves such images to and from PNG files, with
 * libpng's message passed on in *error when a call fails.
 */
#include "tests/support/png_image.h"

#include <errno.h>
#include <string.h>

#include <png.h>

RgbImage rgb_from_gl_rows(const uint8_t* rgba, int width, int height) {
  RgbImage img(width, height);
  for (int y = 0; y < height; ++y) {
    // Flips the rows: with height 3, output row 0 comes from source row 2.
    const uint8_t* src = rgba + static_cast<size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) memcpy(img.at(x, y), src + 4 * x, 3);
  }
  return img;
}

bool read_png(const std::string& path, RgbImage* out, std::string* error) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    *error = path + ": " + img.message;
    return false;
  }
  // Set between the two read calls, this makes libpng convert whatever the file holds to RGB.
  img.format = PNG_FORMAT_RGB;
  // Decoding into a local image leaves *out unchanged on failure.
  RgbImage r(static_cast<int>(img.width), static_cast<int>(img.height));
  if (!png_image_finish_read(&img, nullptr, r.rgb.data(), 0, nullptr)) {
    *error = path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  *out = std::move(r);
  return true;
}

bool write_png(const std::string& path, const RgbImage& in, std::string* error) {
  if (in.empty()) {
    *error = path + ": empty image";
    return false;
  }
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(in.width);
  img.height = static_cast<png_uint_32>(in.height);
  img.format = PNG_FORMAT_RGB;
  // Cleared so that an old errno isn't quoted in the message.
  errno = 0;
  if (!png_image_write_to_file(&img, path.c_str(), 0, in.rgb.data(), 0, nullptr)) {
    *error = path + ": " + img.message + (errno ? std::string(" (") + strerror(errno) + ")" : "");
    return false;
  }
  return true;
}
