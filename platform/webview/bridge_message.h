#pragma once
// The bridge's wire: what a page posts to the shell and what the shell delivers back.
// Page -> shell (script message "zonte", one JSON text per message):
//   {"kind":"invoke","id":<n>,"cmd":"<name>","args":{...}}
//   {"kind":"emit","event":"<name>","payload":<any>,"target":"<label>"|null}
// Shell -> page (one call of the injected receiver with an ordered list of frames):
//   {"kind":"reply","id":<n>,"ok":true|false,"value":<any>}  or  {"kind":"reply","id":<n>,"ok":true,"bytes":"<base64>"}
//   {"kind":"event","event":"<name>","payload":<any>}
//   {"kind":"channel","id":<n>,"value":<any>}  or  {"kind":"channel","id":<n>,"bytes":"<base64>"}
// Raw-body commands travel as POST <scheme>://localhost/__zonte__/raw/<name> with their headers.

#include "platform/webview/command.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zonte::webview {

struct InvokeMessage {
  std::uint64_t id;
  std::string command;
  nlohmann::json args;  // always an object; absent or null args become {}
  // Set when the page sent args that are not an object: the call is answered with this failure
  // and never reaches a command.
  std::optional<std::string> refusal;
};

struct EmitMessage {
  std::string event;
  nlohmann::json payload;
  std::optional<std::string> target;
};

using PageMessage = std::variant<InvokeMessage, EmitMessage>;

std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// {"__zonte_channel__": <id>} -> id.
std::optional<std::uint64_t> channel_id_of(const nlohmann::json& value);

nlohmann::json reply_frame(std::uint64_t id, const Reply& reply);
nlohmann::json event_frame(std::string_view event, const nlohmann::json& payload);
nlohmann::json channel_json_frame(std::uint64_t id, const nlohmann::json& value);
nlohmann::json channel_bytes_frame(std::uint64_t id, std::string_view bytes);

// The script that hands frames to the page's receiver, in order. Never throws on odd strings:
// invalid UTF-8 in a payload is replaced rather than aborting the delivery.
std::string delivery_script(const std::vector<nlohmann::json>& frames);

// The path prefix of raw-body calls and the command name it carries, if the path is one.
inline constexpr std::string_view raw_call_prefix = "/__zonte__/raw/";
std::optional<std::string> raw_command_from_path(std::string_view path);

// A raw-body call's body is held whole in memory: a longer one is refused unread.
inline constexpr std::size_t max_raw_body_bytes = 64u << 20;
inline constexpr std::string_view raw_body_too_large = "the request body is larger than 64 MiB";
// Reads a body through `read_some` (bytes read; 0 at the end; negative on an error, which ends the
// body there); nothing once it would pass `max` bytes.
std::optional<std::string> read_capped(const std::function<std::ptrdiff_t(char*, std::size_t)>& read_some,
                                       std::size_t max);

std::string base64_encode(std::string_view bytes);

}  // namespace zonte::webview
