/*
 * Recognises a meeting folder's text files by name and cuts their text into passages that remember
 * their line numbers and carry a hash of their text. The text is first split into lines; each line
 * then loses its time, tag and speaker label as its source requires, and goes to a Cutter. Notes
 * and visual lines become one passage each, while transcript, summary and translation lines
 * collect in an open group until a rule closes it. The group still open after the last line is
 * closed by finish(), so that call must come last.
 */
#include "index/passages.h"

#include <openssl/evp.h>

#include "index/unicode_text.h"

namespace zonte::index {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHeaderRule = "----------------------------------------";
constexpr std::string_view kPilcrowBreak = " \xC2\xB6 ";  // " ¶ " stands for a line break

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_language_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Returns what stands between the prefix and ".txt": "summary_pt-BR.txt" gives "pt-BR". The length
// check comes before the subtraction, which is unsigned and would wrap for a name too short to
// hold both parts. An empty language, one over 16 characters or one with a character outside
// letters, digits and '-' is refused.
std::optional<std::string> language_between(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".txt")) return std::nullopt;
  if (name.size() < prefix.size() + 4) return std::nullopt;
  const std::string_view lang = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (lang.empty() || lang.size() > 16) return std::nullopt;
  for (char c : lang) {
    if (!is_language_char(c)) return std::nullopt;
  }
  return std::string(lang);
}

// "[hh:mm:ss] " at the start of a line: the time and the rest after the space.
bool split_time(std::string_view line, std::string_view& at, std::string_view& rest) {
  if (line.size() < 11) return false;
  if (line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']' || line[10] != ' ') return false;
  for (int i : {1, 2, 4, 5, 7, 8}) {
    if (!is_ascii_digit(line[static_cast<std::size_t>(i)])) return false;
  }
  at = line.substr(1, 8);
  rest = line.substr(11);
  return true;
}

// Drops a leading "[src ...] " mark: "[src 3,4] Guten Tag" becomes "Guten Tag". Without a closing
// "] " the line is returned whole, so an unfinished mark stays searchable as text. The result is a
// view into the argument.
std::string_view remove_source_tag(std::string_view text) {
  if (!text.starts_with("[src ")) return text;
  const std::size_t close = text.find("] ", 5);
  if (close == std::string_view::npos) return text;
  return text.substr(close + 2);
}

std::string replace_pilcrow_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t hit = text.find(kPilcrowBreak, from);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(from, hit - from));
    out.push_back('\n');
    from = hit + kPilcrowBreak.size();
  }
  out.append(text.substr(from));
  return out;
}

// The passage being collected. `at` and `line_start` come from its first line, `line_end` and
// `words` move on with each line added.
struct Group {
  std::optional<std::string> at;
  std::optional<std::string> speaker;
  std::uint32_t line_start = 0;
  std::uint32_t line_end = 0;
  std::size_t words = 0;
  std::string body;
};

// Collects passages in file order. It keeps views of and references to the constructor's
// arguments, so the file name and `lang` must outlive it.
class Cutter {
 public:
  Cutter(std::string_view file, PassageSource source, const std::optional<std::string>& lang)
      : file_(file), source_(source), lang_(lang) {}

  void add_single(std::uint32_t line, std::optional<std::string> at, std::string body,
                  std::optional<std::string> photo = std::nullopt,
                  std::optional<std::string> visual_kind = std::nullopt) {
    Passage p = base();
    p.line_start = line;
    p.line_end = line;
    p.at = std::move(at);
    p.photo = std::move(photo);
    p.visual_kind = std::move(visual_kind);
    // The hash is taken before the body is moved away. It covers the body alone, so equal texts
    // hash alike whatever their time, line or photo.
    p.text_sha = sha256_hex(body);
    p.body = std::move(body);
    out_.push_back(std::move(p));
  }

  // Adds a line to the open group, first closing that group if the speaker differs or the line
  // would take it past the limit. Exactly the limit still fits: with 60, twelve lines of five
  // words share a group and the thirteenth starts the next. A line longer than the limit is never
  // split; it opens a group of its own, which the next line with words closes.
  void group_line(std::uint32_t line, const std::optional<std::string>& at,
                  const std::optional<std::string>& speaker, std::string_view text, std::size_t words,
                  std::size_t limit) {
    if (open_ && (group_.speaker != speaker || group_.words + words > limit)) end_group();
    if (!open_) {
      open_ = true;
      group_ = Group{at, speaker, line, line, 0, {}};
    } else {
      group_.body.push_back('\n');
    }
    group_.body.append(text);
    group_.line_end = line;
    group_.words += words;
  }

  // Does nothing when no group is open, so blank lines in a row and finish() can call it freely.
  // The group's fields are moved out, and group_line assigns a fresh Group before using them
  // again.
  void end_group() {
    if (!open_) return;
    open_ = false;
    Passage p = base();
    p.line_start = group_.line_start;
    p.line_end = group_.line_end;
    p.at = std::move(group_.at);
    p.speaker = std::move(group_.speaker);
    p.text_sha = sha256_hex(group_.body);
    p.body = std::move(group_.body);
    out_.push_back(std::move(p));
  }

  std::vector<Passage> finish() {
    end_group();
    return std::move(out_);
  }

 private:
  Passage base() const {
    Passage p;
    p.file = std::string(file_);
    p.source = source_;
    p.lang = lang_;
    return p;
  }

  std::string_view file_;
  PassageSource source_;
  const std::optional<std::string>& lang_;
  bool open_ = false;
  Group group_;
  std::vector<Passage> out_;
};

}  // namespace

std::optional<FileKind> file_kind(std::string_view name) {
  if (name == "transcript.txt") return FileKind{PassageSource::transcript, std::nullopt};
  if (name == "notes.txt") return FileKind{PassageSource::notes, std::nullopt};
  if (name == "visual.txt") return FileKind{PassageSource::visual, std::nullopt};
  if (auto lang = language_between(name, "summary_")) return FileKind{PassageSource::summary, std::move(lang)};
  if (auto lang = language_between(name, "translated_")) {
    return FileKind{PassageSource::translation, std::move(lang)};
  }
  return std::nullopt;
}

std::string_view kind_name(PassageSource source) {
  switch (source) {
    case PassageSource::title: return "title";
    case PassageSource::transcript: return "transcript";
    case PassageSource::notes: return "notes";
    case PassageSource::visual: return "visual";
    case PassageSource::summary: return "summary";
    case PassageSource::translation: return "translation";
  }
  // Reached only by a value outside the enum; the switch handles each named source.
  return "title";
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 of in-memory bytes cannot fail short of memory exhaustion.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<std::size_t>(length) * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

// The returned lines are views into `text`, which must outlive them. Blank lines are kept, since
// callers derive line numbers from the position in this list.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  const std::size_t last_feed = text.rfind('\n');
  if (last_feed == std::string_view::npos) return lines;
  std::string_view part = text.substr(0, last_feed + 1);
  if (part.size() >= 3 && part.starts_with(kByteOrderMark)) part.remove_prefix(3);
  std::size_t from = 0;
  while (from < part.size()) {
    // Always finds a feed, because `part` ends with one.
    const std::size_t feed = part.find('\n', from);
    std::string_view line = part.substr(from, feed - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    from = feed + 1;
  }
  return lines;
}

// Joins the distinct trimmed texts with line feeds in the order they first appear. Comparison is
// exact, so "Weekly" and "weekly" both stay. With nothing left the title is an empty string, not
// nullopt, and is hashed all the same.
Passage title_passage(const std::vector<std::string>& texts) {
  std::vector<std::string_view> kept;
  for (const std::string& text : texts) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) continue;
    bool seen = false;
    for (std::string_view k : kept) {
      if (k == trimmed) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.push_back(trimmed);
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(kept[i]);
  }
  Passage p;
  p.source = PassageSource::title;
  p.text_sha = sha256_hex(joined);
  p.title = std::move(joined);
  return p;
}

std::vector<Passage> cut_passages(std::string_view file, PassageSource source,
                                  const std::optional<std::string>& lang, std::string_view text,
                                  const VisualKinds& visual_kinds) {
  const std::vector<std::string_view> lines = text_lines(text);
  Cutter cutter(file, source, lang);
  std::size_t first = 0;
  if (source == PassageSource::transcript) {
    while (first < lines.size() && !lines[first].empty() && lines[first][0] == '#') ++first;
    // The rule line is skipped only right after '#' lines; at the top of a file without them it is
    // ordinary text.
    if (first > 0 && first < lines.size() && lines[first] == kHeaderRule) ++first;
  }
  const std::size_t limit = source == PassageSource::summary ? 120 : 60;
  for (std::size_t index = first; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    // Counted from 1 over the whole file, skipped header and blank lines included, so that it
    // matches the line in the stored file.
    const auto number = static_cast<std::uint32_t>(index + 1);
    if (trim_unicode(line).empty()) {
      // A blank line ends a summary paragraph. In transcripts and translations it is passed over,
      // and the group goes on across it.
      if (source == PassageSource::summary) cutter.end_group();
      continue;
    }
    std::optional<std::string> at;
    std::string_view rest = line;
    std::string_view time;
    // Summaries keep a leading "[hh:mm:ss] " as part of their text.
    if (source != PassageSource::summary && split_time(line, time, rest)) at = std::string(time);

    if (source == PassageSource::notes) {
      const std::string_view body = trim_unicode(rest);
      if (body.empty()) continue;
      cutter.add_single(number, std::move(at), std::string(body));
      continue;
    }
    if (source == PassageSource::visual) {
      std::optional<std::string> photo;
      std::optional<std::string> visual_kind;
      std::string_view described = rest;
      // The first ": " parts the image name from its description. A line without one has neither
      // photo nor kind, and all of it is the body.
      const std::size_t colon = rest.find(": ");
      if (colon != std::string_view::npos) {
        photo = std::string(trim_unicode(rest.substr(0, colon)));
        const auto kind = visual_kinds.find(*photo);
        // An image that `visual_kinds` does not list counts as a photo.
        visual_kind = kind == visual_kinds.end() ? std::string("photo") : kind->second;
        described = rest.substr(colon + 2);
      }
      cutter.add_single(number, std::move(at), replace_pilcrow_breaks(trim_unicode(described)), std::move(photo),
                        std::move(visual_kind));
      continue;
    }
    // Transcript, summary and translation lines are grouped.
    std::optional<std::string> speaker;
    // A source tag may stand before the speaker label or after it, so it is removed here and once
    // more when the line's text is taken.
    rest = remove_source_tag(rest);
    if (rest.starts_with("YOU: ")) {
      rest.remove_prefix(5);
      speaker = "you";
    }
    if (rest.starts_with("THEM: ")) {
      rest.remove_prefix(6);
      speaker = "them";
    }
    // Outside transcripts the label is still cut from the text but not recorded, so a change of
    // speaker cannot split a group there.
    if (source != PassageSource::transcript) speaker.reset();
    const std::string_view line_text = trim_unicode(remove_source_tag(rest));
    if (line_text.empty()) continue;
    cutter.group_line(number, at, speaker, line_text, count_words(line_text), limit);
  }
  return cutter.finish();
}

}  // namespace zonte::index
