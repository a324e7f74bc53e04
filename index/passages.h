#pragma once
// Cutting a meeting's text files into passages, the unit that the full-text indexes store.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::index {

enum class PassageSource { title, transcript, notes, visual, summary, translation };

struct Passage {
  std::string file;  // empty for the title passage
  PassageSource source = PassageSource::title;
  std::optional<std::string> lang;
  std::uint32_t line_start = 0;
  std::uint32_t line_end = 0;
  std::optional<std::string> at;
  std::optional<std::string> speaker;
  std::optional<std::string> photo;
  std::optional<std::string> visual_kind;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::string text_sha;

  bool operator==(const Passage&) const = default;
};

struct FileKind {
  PassageSource source = PassageSource::transcript;
  std::optional<std::string> lang;
};

// Image file name -> "photo" or "screenshot", from "visuals" of meeting.json.
using VisualKinds = std::map<std::string, std::string, std::less<>>;

// Which names of a meeting folder are text files, with their kind and language.
std::optional<FileKind> file_kind(std::string_view name);

std::string_view kind_name(PassageSource source);

// `text` is the file's text as stored: valid UTF-8, complete lines only.
std::vector<Passage> cut_passages(std::string_view file, PassageSource source,
                                  const std::optional<std::string>& lang, std::string_view text,
                                  const VisualKinds& visual_kinds);

Passage title_passage(const std::vector<std::string>& texts);

// Lowercase hex SHA-256.
std::string sha256_hex(std::string_view bytes);

// The lines of a text: only up to the last line feed, a leading byte order mark dropped,
// one carriage return dropped at each line's end. Shared with the transcript header reader.
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace zonte::index
