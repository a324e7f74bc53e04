#pragma once
// Turning a page call's payload into the parameters of a command, with the exact failure texts
// the pages see: "invalid args `{key}` for command `{name}`: {detail}".

#include "platform/core/json_words.h"
#include "platform/webview/command.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::capture {

// The reader's wording of unexpected values, shared with the owners that read their own records.
using zonte::describe_json_value;
using zonte::invalid_type;
using zonte::unknown_variant;

// The keyed values of one call. Each accessor answers the converted value or the whole failure
// text for that key.
class CommandArgs {
 public:
  explicit CommandArgs(const webview::Invocation& call) : call_(call) {}

  using Result = std::expected<nlohmann::json, std::string>;

  // The member as it stands: absent payload key, raw payload and non-object payload fail here.
  std::expected<std::reference_wrapper<const nlohmann::json>, std::string> member(std::string_view key) const;
  // The member, or nothing when the key is absent or null (a raw payload still fails).
  std::expected<std::optional<std::reference_wrapper<const nlohmann::json>>, std::string> optional_member(
      std::string_view key) const;

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<bool, std::string> flag(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  std::expected<std::optional<nlohmann::json>, std::string> optional_json(std::string_view key) const;
  // A text that must be one of `variants`.
  std::expected<std::string, std::string> variant(std::string_view key, std::span<const std::string_view> variants) const;

  // A failure of `key` with the reader's own detail.
  std::string failure(std::string_view key, std::string_view detail) const;

 private:
  const webview::Invocation& call_;
};

}  // namespace zonte::capture
