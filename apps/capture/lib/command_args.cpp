/*
 * Reads named, typed values out of a command call's JSON arguments and reports problems as error
 * strings instead of throwing them. Required readers go through member(), optional ones through
 * optional_member(); each then checks the JSON type before converting. Lookup errors are passed on
 * unchanged, because failure() has already added the key and command name.
 */
#include "apps/capture/lib/command_args.h"

namespace zonte::capture {

using nlohmann::json;

// For key "id" and command "open" the text starts: invalid args `id` for command `open`: and the
// detail follows.
std::string CommandArgs::failure(std::string_view key, std::string_view detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command() + "`: " + std::string(detail);
}

// Success holds a reference, not a copy, so it must not be used after the JSON it points into is
// gone. A key holding null counts as present here, so the typed readers report a wrong type rather
// than a missing key.
std::expected<std::reference_wrapper<const json>, std::string> CommandArgs::member(std::string_view key) const {
  const std::string name = call_.command();
  if (call_.raw()) {
    return std::unexpected(failure(key, "command " + name + " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const json& args = call_.args();
  // Arguments that are not an object fall through to the missing-key error, since find by key only
  // makes sense on an object.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return std::cref(*it);
  }
  return std::unexpected(failure(key, "command " + name + " missing required key " + std::string(key)));
}

std::expected<std::optional<std::reference_wrapper<const json>>, std::string> CommandArgs::optional_member(
    std::string_view key) const {
  // member() tests raw() first and fails on it, so error() is valid here and both lookups give the
  // same bytes-payload message.
  if (call_.raw()) return std::unexpected(member(key).error());
  const json& args = call_.args();
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  // An absent key and an explicit null both become nullopt.
  if (it == args.end() || it->is_null()) return std::nullopt;
  return std::optional(std::cref(*it));
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::unexpected(value.error());
  const json& v = value->get();
  if (!v.is_string()) return std::unexpected(failure(key, invalid_type(v, "a string")));
  return v.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  auto value = optional_member(key);
  if (!value) return std::unexpected(value.error());
  // The outer expected carries failure; the inner optional carries absence, which is a success.
  if (!*value) return std::optional<std::string>();
  const json& v = (*value)->get();
  if (!v.is_string()) return std::unexpected(failure(key, invalid_type(v, "a string")));
  return std::optional(v.get<std::string>());
}

std::expected<bool, std::string> CommandArgs::flag(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::unexpected(value.error());
  const json& v = value->get();
  if (!v.is_boolean()) return std::unexpected(failure(key, invalid_type(v, "a boolean")));
  return v.get<bool>();
}

std::expected<std::vector<std::string>, std::string> CommandArgs::text_list(std::string_view key) const {
  auto value = member(key);
  if (!value) return std::unexpected(value.error());
  const json& v = value->get();
  if (!v.is_array()) return std::unexpected(failure(key, invalid_type(v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json& item : v) {
    // One non-string item rejects the whole list, and the message describes that item, not the
    // array. An empty array gives an empty vector.
    if (!item.is_string()) return std::unexpected(failure(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::optional<json>, std::string> CommandArgs::optional_json(std::string_view key) const {
  auto value = optional_member(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<json>();
  // Copies the value whatever its type, so the result does not depend on the call's JSON.
  return std::optional<json>((*value)->get());
}

std::expected<std::string, std::string> CommandArgs::variant(std::string_view key,
                                                             std::span<const std::string_view> variants) const {
  auto value = member(key);
  if (!value) return std::unexpected(value.error());
  const json& v = value->get();
  if (!v.is_string()) return std::unexpected(failure(key, invalid_type(v, "a string")));
  const std::string text = v.get<std::string>();
  for (std::string_view allowed : variants) {
    // The match is exact and case-sensitive; with no variants, every string is rejected.
    if (text == allowed) return text;
  }
  return std::unexpected(failure(key, unknown_variant(text, variants)));
}

}  // namespace zonte::capture
