/*
 * Splits bytes from a file descriptor into lines of bounded length, and separately turns bytes
 * into valid UTF-8. Bytes read past a line feed stay in the buffer for the next call, so one
 * reader must do all the reading of its descriptor. End of input gives an empty optional only when
 * no byte of a line came before it.
 */
#include "apps/capture/index/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zonte::index {

LineReader::LineReader(int fd, std::size_t buffer_bytes) : fd_(fd), buffer_(buffer_bytes) {}

std::expected<std::optional<BoundedLine>, IoError> LineReader::read_bounded_line(std::size_t limit) {
  BoundedLine line;
  bool any = false;
  for (;;) {
    if (start_ == end_) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError{errno});
      }
      if (n == 0) {
        if (!any) return std::optional<BoundedLine>{};
        return line;
      }
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    any = true;
    const char* from = buffer_.data() + start_;
    const std::size_t available = end_ - start_;
    const void* found = std::memchr(from, '\n', available);
    const std::size_t take = found ? static_cast<std::size_t>(static_cast<const char*>(found) - from) : available;
    // take leaves out the line feed, so a line of exactly limit bytes still fits. With limit 4,
    // abcdef keeps abcd and sets too_long; the rest is still consumed, so the next call starts at
    // the next line.
    const std::size_t room = limit - line.bytes.size();
    if (take > room) line.too_long = true;
    line.bytes.append(from, take < room ? take : room);
    start_ += take;
    if (found) {
      ++start_;  // the line feed
      line.ended_by_line_feed = true;
      return line;
    }
  }
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // E0 and F0 raise the lower bound to bar overlong forms; ED and F4 lower the upper one to bar
    // surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b == 0xE0) {
      need = 2, low = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      need = 2;
    } else if (b == 0xED) {
      need = 2, high = 0x9F;
    } else if (b == 0xF0) {
      need = 3, low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      need = 3;
    } else if (b == 0xF4) {
      need = 3, high = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      const unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
      if (j >= n || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out.append(kReplacement);  // the valid start of a sequence that broke off counts as one
    }
    // After a break, j rests on the first byte that did not fit, which is then judged afresh: E2
    // 82 41 gives one replacement and then A, while ED A0 80 gives three replacements.
    i = j;
  }
  return out;
}

}  // namespace zonte::index
