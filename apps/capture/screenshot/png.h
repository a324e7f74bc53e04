#pragma once
// PNG files of the region capture tool, decoded with libpng into tight RGBA rows.

#include "apps/capture/screenshot/slot.h"

#include <optional>
#include <string_view>

namespace zonte::screenshot {

// Largest picture accepted, in pixel bytes (a 16k x 16k screen); a bigger one is refused.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{16384} * 16384 * 4;

// Nothing when the bytes are not a whole PNG or the picture is too large.
std::optional<RgbaImage> decode_png_rgba(std::string_view bytes);

}  // namespace zonte::screenshot
