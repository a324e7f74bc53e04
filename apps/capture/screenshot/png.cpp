/*
 * Decodes a PNG held in memory through libpng's simplified API: the header gives the size, and
 * only an accepted size gets a pixel buffer.
 */
#include "apps/capture/screenshot/png.h"

#include <png.h>

namespace zonte::screenshot {

std::optional<RgbaImage> decode_png_rgba(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  // Widened before multiplying: in 32 bits, 65536 * 65536 would wrap to 0 and slip under the
  // limit.
  const std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
  // The read has begun, so leaving early must free libpng's state.
  if (image.width == 0 || image.height == 0 || size > kMaxPictureBytes) {
    png_image_free(&image);
    return std::nullopt;
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(static_cast<size_t>(size));
  // Row stride 0: rows packed one after another, top row first.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace zonte::screenshot
