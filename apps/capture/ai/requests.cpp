/*
 * Turns parsed JSON into typed requests, or into a message about the first thing that does not
 * fit. A reader makes an empty request and a table of fields, and read_record walks that table,
 * deciding on presence, null and lookup by key or position, while the callbacks check types and
 * store values. The callbacks write into the reader's local request by reference, so a table must
 * not outlive it. The table's order is also the order of the array form, so moving a row changes
 * what callers must send. On failure the partly filled request is dropped and only the message is
 * returned.
 */
#include "ai/requests.h"

#include "platform/core/json_words.h"

#include <array>
#include <functional>
#include <span>

namespace zonte::ai {

using nlohmann::json;

namespace {

using Error = std::string;

// Whether a field must be there; an optional field may take null for absent, or refuse null.
enum class Presence { required, optional, optional_not_null };

// One field of a record: its key, its presence, and how its value is read.
struct Field {
  const char* key;
  Presence presence;
  std::function<std::expected<void, Error>(const json&)> read;
  bool required() const { return presence == Presence::required; }
  // A skipped null leaves the target at its default. For the other two kinds of presence null goes
  // on to the callback, which refuses it as a wrong type.
  bool skips(const json& v) const { return presence == Presence::optional && v.is_null(); }
};

// A record by key, or as an array of its values in field order (trailing optional ones may be
// left out).
std::expected<void, Error> read_record(const json& value, std::string_view type, std::span<Field> fields) {
  const std::string name = "struct " + std::string(type);
  auto wrong_length = [&](std::size_t n) {
    return "invalid length " + std::to_string(n) + ", expected " + name + " with " + std::to_string(fields.size()) +
           " elements";
  };
  if (value.is_array()) {
    // Too many values are refused before any is read, so four values for a SummaryLine give the
    // length message even if one of them also has a wrong type.
    if (value.size() > fields.size()) return std::unexpected(wrong_length(value.size()));
    // Walks the fields and not the values, so that a required field past the end is noticed: ["1"]
    // for a SummaryLine fails at text with length 1, while ["1","a"] passes and leaves the speaker
    // unset.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        if (fields[i].required()) return std::unexpected(wrong_length(value.size()));
        continue;
      }
      if (fields[i].skips(value[i])) continue;
      if (auto read = fields[i].read(value[i]); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, name));
  // Table order decides which error is reported when several fields are wrong. Keys that are not
  // in the table are never looked at, which is how unknown ones are ignored.
  for (Field& field : fields) {
    auto it = value.find(field.key);
    if (it == value.end()) {
      if (field.required()) return std::unexpected("missing field `" + std::string(field.key) + "`");
      continue;
    }
    if (field.skips(*it)) continue;
    if (auto read = field.read(*it); !read) return read;
  }
  return {};
}

// The returned callback keeps a reference to the target, which must stay alive and in place until
// the record is read. An empty string is accepted.
auto text_into(std::string& target) {
  return [&target](const json& v) -> std::expected<void, Error> {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    target = v.get<std::string>();
    return {};
  };
}

// Has no case for null: its fields are declared optional, so read_record skips null before calling
// this.
auto optional_text_into(std::optional<std::string>& target) {
  return [&target](const json& v) -> std::expected<void, Error> {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    target = v.get<std::string>();
    return {};
  };
}

std::expected<SummaryLine, Error> read_line(const json& value) {
  SummaryLine line;
  std::array<Field, 3> fields = {Field{"ts", Presence::required, text_into(line.ts)},
                                 Field{"text", Presence::required, text_into(line.text)},
                                 Field{"speaker", Presence::optional, optional_text_into(line.speaker)}};
  if (auto read = read_record(value, "SummaryLine", fields); !read) return std::unexpected(read.error());
  return line;
}

}  // namespace

std::expected<SummaryRequest, std::string> read_summary_request(const json& value) {
  SummaryRequest request;
  auto lines = [&](const json& v) -> std::expected<void, Error> {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    // An item's error is passed up as it is, without its position in the list.
    for (const json& item : v) {
      auto line = read_line(item);
      if (!line) return std::unexpected(line.error());
      request.lines.push_back(std::move(*line));
    }
    return {};
  };
  std::array<Field, 3> fields = {Field{"lines", Presence::required, lines},
                                 Field{"langName", Presence::required, text_into(request.lang_name)},
                                 Field{"topic", Presence::optional, optional_text_into(request.topic)}};
  if (auto read = read_record(value, "SummaryRequest", fields); !read) return std::unexpected(read.error());
  return request;
}

// An absent tail stays empty and an absent kind stays photo, the default in the struct.
std::expected<DescribeRequest, std::string> read_describe_request(const json& value) {
  DescribeRequest request;
  auto tail = [&](const json& v) -> std::expected<void, Error> {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    for (const json& item : v) {
      if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
      request.transcript_tail.push_back(item.get<std::string>());
    }
    return {};
  };
  auto kind = [&](const json& v) -> std::expected<void, Error> {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "enum ImageKind"));
    const std::string text = v.get<std::string>();
    // The match is exact, so "Screenshot" with a capital is an unknown variant.
    if (text == "photo") {
      request.kind = ImageKind::photo;
    } else if (text == "screenshot") {
      request.kind = ImageKind::screenshot;
    } else {
      return std::unexpected("unknown variant `" + text + "`, expected `photo` or `screenshot`");
    }
    return {};
  };
  // A null tail or kind is refused rather than taken as absent.
  std::array<Field, 7> fields = {Field{"imageBase64", Presence::required, text_into(request.image_base64)},
                                 Field{"mime", Presence::required, text_into(request.mime)},
                                 Field{"langName", Presence::required, text_into(request.lang_name)},
                                 Field{"name", Presence::optional, optional_text_into(request.name)},
                                 Field{"topic", Presence::optional, optional_text_into(request.topic)},
                                 Field{"transcriptTail", Presence::optional_not_null, tail},
                                 Field{"kind", Presence::optional_not_null, kind}};
  if (auto read = read_record(value, "DescribeRequest", fields); !read) return std::unexpected(read.error());
  return request;
}

}  // namespace zonte::ai
