/*
 * Makes a predictable picture and encodes it as a PNG in memory, so that a test can compare
 * decoded pixels with the ones it started from.
 */
#pragma once
// Test support: PNG files made with libpng from known pixels.

#include "apps/capture/screenshot/slot.h"

#include <png.h>

#include <array>
#include <string>

namespace zonte::screenshot::test_png {

// Pixel (x, y) of the test pattern.
inline std::array<unsigned char, 4> pattern_pixel(std::uint32_t x, std::uint32_t y) {
  // The casts keep the low byte: at x = 37, 37 * 7 = 259 is stored as 3.
  return {static_cast<unsigned char>(x * 7), static_cast<unsigned char>(y * 11), static_cast<unsigned char>(x + y),
          static_cast<unsigned char>(255 - x)};
}

inline RgbaImage pattern(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{std::string(), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (unsigned char b : pattern_pixel(x, y)) image.pixels.push_back(static_cast<char>(b));
    }
  }
  return image;
}

inline std::string encode_png(const RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed. The row stride 0 means rows without
  // gaps.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0) return {};
  std::string out(size, '\0');
  if (png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0) return {};
  // The second call sets `size` to the bytes really written.
  out.resize(size);
  return out;
}

}  // namespace zonte::screenshot::test_png
