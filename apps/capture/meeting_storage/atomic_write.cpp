/*
 * Replaces small files by way of a temporary one and reads files back as checked UTF-8.
 * replace_file writes, syncs, closes and renames in that order, and returns at the first step that
 * fails, so the real name changes only at the end. read_utf8_file takes the bytes from
 * read_whole_file and passes them on only if is_valid_utf8 accepts them.
 */
#include "meeting_storage/atomic_write.h"

#include "platform/core/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace zonte::meeting_storage {

namespace {
std::string system_text(int error) { return std::strerror(error); }
}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view text) {
  const std::filesystem::path target = folder / name;
  const std::filesystem::path temporary = folder / (std::string(name) + ".tmp");
  // O_TRUNC discards what an earlier failed attempt left under this name. O_NOFOLLOW makes the
  // open fail when the name is a symbolic link, so the text is not written through it.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(system_text(errno));
  std::size_t done = 0;
  // One write may take only part of the text, so the loop goes on from the bytes already done.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is saved before close, which may change errno. A write of 0 bytes sets no errno,
      // hence EIO.
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(system_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before the rename, so a crash never leaves an empty file under the real name.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  // A failure reported by close also stops before the rename, which keeps the old file.
  if (::close(fd) != 0) return std::unexpected(system_text(errno));
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return std::unexpected(system_text(errno));
  return {};
}

// Decodes each sequence to its code point, since the bit patterns alone would let some forbidden
// forms through. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by sequence length and refuses overlong forms: C0 AF decodes to 0x2F, below
    // the 0x80 that two bytes need. The last range refuses surrogates, such as ED A0 80, which
    // decodes to 0xD800.
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto text = read_whole_file(path, max_bytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace zonte::meeting_storage
