/*
 * Translates between the page's JSON text and the shell's typed messages. Incoming text is parsed
 * without exceptions and checked field by field, giving an invoke, an emit or an error text.
 * Outgoing replies, events and channel values become small JSON frames, which are joined into one
 * script call. Raw-body calls take another way in: their command name comes from the path and
 * their body is read in chunks up to a limit.
 */
#include "platform/webview/bridge_message.h"

#include "platform/webview/asset_table.h"

namespace zonte::webview {

using nlohmann::json;

namespace {
std::optional<std::uint64_t> as_id(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // The library stores an integer as signed or unsigned depending on how the value was made, so a
  // non-negative signed one is accepted too. Negative numbers and fractions such as 5.0 give no
  // id.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}
}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which the next check turns into
  // an error.
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected("bridge: message is not a JSON object");
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::unexpected("bridge: message has no kind");

  if (*kind == "invoke") {
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    if (id == message.end() || !as_id(*id)) return std::unexpected("bridge: invoke without a numeric id");
    if (cmd == message.end() || !cmd->is_string()) return std::unexpected("bridge: invoke without a command name");
    InvokeMessage out{*as_id(*id), cmd->get<std::string>(), json::object(), std::nullopt};
    if (auto a = message.find("args"); a != message.end() && !a->is_null()) {
      if (a->is_object()) {
        out.args = std::move(*a);
      } else {
        // This is not a parse error, because the id is known and the page can be given a failure
        // for that call. The args stay an empty object.
        out.refusal = "invalid args for command " + out.command + ": expected an object";
      }
    }
    return out;
  }
  if (*kind == "emit") {
    auto event = message.find("event");
    if (event == message.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) {
      return std::unexpected("bridge: emit without an event name");
    }
    // A missing payload stays JSON null; a missing or null target leaves the target unset.
    EmitMessage out{event->get<std::string>(), nullptr, std::nullopt};
    if (auto p = message.find("payload"); p != message.end()) out.payload = std::move(*p);
    if (auto t = message.find("target"); t != message.end() && !t->is_null()) {
      if (!t->is_string()) return std::unexpected("bridge: emit target is not a window label");
      out.target = t->get<std::string>();
    }
    return out;
  }
  return std::unexpected("bridge: unknown message kind");
}

std::optional<std::uint64_t> channel_id_of(const json& value) {
  // Exactly one key is required, so an object that carries the marker among other fields is
  // treated as ordinary data.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find("__zonte_channel__");
  if (it == value.end()) return std::nullopt;
  return as_id(*it);
}

json reply_frame(std::uint64_t id, const Reply& reply) {
  if (reply.kind == Reply::Kind::bytes) {
    // Binary replies always say ok and use "bytes" instead of "value", which tells the page to
    // decode base64.
    return {{"kind", "reply"}, {"id", id}, {"ok", true}, {"bytes", base64_encode(reply.bytes)}};
  }
  return {{"kind", "reply"}, {"id", id}, {"ok", reply.kind != Reply::Kind::failure}, {"value", reply.value}};
}

json event_frame(std::string_view event, const json& payload) {
  return {{"kind", "event"}, {"event", event}, {"payload", payload}};
}

json channel_json_frame(std::uint64_t id, const json& value) {
  return {{"kind", "channel"}, {"id", id}, {"value", value}};
}

json channel_bytes_frame(std::uint64_t id, std::string_view bytes) {
  return {{"kind", "channel"}, {"id", id}, {"bytes", base64_encode(bytes)}};
}

std::string delivery_script(const std::vector<json>& frames) {
  std::string script = "window.__zonte_deliver__(";
  // The vector becomes one JSON array, so the receiver gets a single argument in frame order. The
  // default error handler would throw on invalid UTF-8.
  script += json(frames).dump(-1, ' ', false, json::error_handler_t::replace);
  script += ");";
  return script;
}

std::optional<std::string> raw_command_from_path(std::string_view path) {
  if (!path.starts_with(raw_call_prefix)) return std::nullopt;
  std::string name = percent_decode(path.substr(raw_call_prefix.size()));
  // The check runs on the decoded name, so "a%2Fb" is refused just like "a/b".
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return name;
}

std::optional<std::string> read_capped(const std::function<std::ptrdiff_t(char*, std::size_t)>& read_some,
                                       std::size_t max) {
  std::string body;
  char buffer[64 * 1024];
  for (;;) {
    const std::ptrdiff_t n = read_some(buffer, sizeof buffer);
    if (n <= 0) return body;
    // Checked before appending, so the body never grows past max; a body of exactly max bytes is
    // still accepted.
    if (body.size() + static_cast<std::size_t>(n) > max) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the
    // neighbouring bits.
    auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
             static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One or two bytes are left over, and padding fills the group to four characters: "M" gives
  // "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace zonte::webview
