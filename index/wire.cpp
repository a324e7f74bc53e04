#include "index/wire.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace zonte::index {

bool LineReader::fill() {
  if (eof_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, chunk_.data(), chunk_.size());
    if (n > 0) {
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    eof_ = true;  // end of input, or a read error, ends the loop the same way
    return false;
  }
}

LineReader::Kind LineReader::next(std::string& line) {
  line.clear();
  bool too_long = false;
  bool any = false;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (!any) return Kind::end;
      break;  // a last line without a line feed counts like a whole one
    }
    any = true;
    const char* start = chunk_.data() + pos_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
    std::size_t count = newline ? static_cast<std::size_t>(newline - start) : len_ - pos_;
    if (!too_long) {
      if (line.size() + count >= line_buffer_cap) {
        // Once the line reaches the cap its bytes are no longer kept.
        too_long = true;
        std::string().swap(line);
      } else {
        line.append(start, count);
      }
    }
    pos_ += count;
    if (newline) {
      ++pos_;
      break;
    }
  }
  if (too_long) return Kind::too_large;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > max_request_bytes) return Kind::too_large;
  return Kind::line;
}

bool valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

bool depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool blank_line(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  return true;
}

std::optional<nlohmann::json> parse_line(std::string_view line) {
  // nlohmann has no depth limit (deep input would exhaust the stack), so depth is checked first.
  if (!depth_within(line, max_json_depth)) return std::nullopt;
  // nlohmann skips a leading byte order mark; it is not JSON white space.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace zonte::index
