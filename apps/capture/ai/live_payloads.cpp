/*
 * Converts between JSON and the typed values of live transcription, in both directions and without
 * keeping state. Outbound, an event becomes ordered JSON text, which is parsed again and emitted
 * to the window "main". Inbound, start_request_from_json finds the list of legs and passes each
 * item to leg_request_from_json, which reads its two fields through leg_from_json and
 * lang_from_json. The first failure stops the conversion and travels up unchanged as a text.
 * Requests and their legs may be written as objects with named fields or as arrays in field order.
 */
#include "ai/live_payloads.h"

#include "platform/core/app.h"

namespace zonte::ai {

using nlohmann::json;

std::string_view word(LiveLeg leg) { return leg == LiveLeg::You ? "you" : "them"; }

std::optional<LiveLeg> leg_from_word(std::string_view text) {
  if (text == "you") return LiveLeg::You;
  if (text == "them") return LiveLeg::Them;
  return std::nullopt;
}

std::string_view word(LiveEventKind kind) {
  switch (kind) {
    case LiveEventKind::Interim: return "interim";
    case LiveEventKind::Final: return "final";
    case LiveEventKind::Degraded: return "degraded";
    case LiveEventKind::Recovered: return "recovered";
    case LiveEventKind::Closed: return "closed";
  }
  // Reached only when kind holds a number outside the enumerators, since each named one returns
  // above.
  return "closed";
}

std::string live_event_json(const LiveEvent& event) {
  // The ordered type keeps the order of insertion. Plain json sorts its keys, which would put
  // "kind" before "leg".
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["leg"] = word(event.leg);
  out["kind"] = word(event.kind);
  out["text"] = event.text;
  // Provider text that is not valid UTF-8 is replaced rather than refused: the caption still shows.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

void emit_live_event(App& app, const LiveEvent& event) {
  try {
    // Invalid bytes were already replaced while dumping, so the text parses even when the
    // provider's text was malformed.
    app.emit(kLiveEventName, json::parse(live_event_json(event)), EventTarget::to("main"));
  } catch (...) {
    // A lost event is not retried: the owner goes on.
  }
}

namespace {

// How the reader names a value it did not expect.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "unit value";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // dump adds the quotes and escapes, so x is named as string "x". The replace handler keeps a
    // malformed string from throwing in the middle of an error report.
    case json::value_t::string: return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view what) {
  return "invalid type: " + found(value) + ", expected " + std::string(what);
}
std::string invalid_length(std::size_t n, std::string_view what) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(what);
}
std::string missing(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

// Accepts "you" or the single-key form {"you":null}. For an object the key count is checked first,
// then the key, then its value, so {"x":5} is reported as an unknown variant and not as a wrong
// inner type.
std::expected<LiveLeg, std::string> leg_from_json(const json& value) {
  constexpr std::string_view kWords = "`you` or `them`";
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto leg = leg_from_word(text)) return *leg;
    return std::unexpected("unknown variant `" + text + "`, expected " + std::string(kWords));
  }
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const std::string& key = value.begin().key();
    const json& inner = value.begin().value();
    auto leg = leg_from_word(key);
    if (!leg) return std::unexpected("unknown variant `" + key + "`, expected " + std::string(kWords));
    if (!inner.is_null()) return std::unexpected(invalid_type(inner, "unit variant"));
    return *leg;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

// Any string passes, including an empty one, and it is neither trimmed nor checked against known
// languages.
std::expected<std::string, std::string> lang_from_json(const json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<LegRequest, std::string> leg_request_from_json(const json& value) {
  const json* leg_value = nullptr;
  const json* lang_value = nullptr;
  if (value.is_object()) {
    // Only the two expected keys are looked up, so extra keys are ignored.
    auto leg_it = value.find("leg");
    if (leg_it == value.end()) return std::unexpected(missing("leg"));
    auto lang_it = value.find("lang");
    leg_value = &*leg_it;
    // Fields are read in order: a bad "leg" is reported before a missing "lang".
    auto leg = leg_from_json(*leg_value);
    if (!leg) return std::unexpected(leg.error());
    if (lang_it == value.end()) return std::unexpected(missing("lang"));
    auto lang = lang_from_json(*lang_it);
    if (!lang) return std::unexpected(lang.error());
    return LegRequest{*leg, std::move(*lang)};
  }
  if (value.is_array()) {
    // One element gives "invalid length 1, expected struct LegRequest with 2 elements" and three
    // give "invalid length 3, expected fewer elements in array". Past both checks the indexes 0
    // and 1 are valid.
    if (value.size() < 2) return std::unexpected(invalid_length(value.size(), "struct LegRequest with 2 elements"));
    if (value.size() > 2) return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    leg_value = &value[0];
    lang_value = &value[1];
    auto leg = leg_from_json(*leg_value);
    if (!leg) return std::unexpected(leg.error());
    auto lang = lang_from_json(*lang_value);
    if (!lang) return std::unexpected(lang.error());
    return LegRequest{*leg, std::move(*lang)};
  }
  return std::unexpected(invalid_type(value, "struct LegRequest"));
}

}  // namespace

std::expected<StartRequest, std::string> start_request_from_json(const json& value) {
  // Points into the caller's value, so the list is read in place without a copy.
  const json* list = nullptr;
  if (value.is_object()) {
    auto it = value.find("legs");
    if (it == value.end()) return std::unexpected(missing("legs"));
    list = &*it;
  } else if (value.is_array()) {
    if (value.empty()) return std::unexpected(invalid_length(0, "struct StartRequest with 1 element"));
    if (value.size() > 1) return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    list = &value[0];
  } else {
    return std::unexpected(invalid_type(value, "struct StartRequest"));
  }
  // An empty list passes this check and converts to a request with no legs.
  if (!list->is_array()) return std::unexpected(invalid_type(*list, "a sequence"));
  StartRequest out;
  for (const json& item : *list) {
    auto leg = leg_request_from_json(item);
    // The legs gathered so far are discarded with out, so the caller gets a whole request or an
    // error text.
    if (!leg) return std::unexpected(leg.error());
    out.legs.push_back(std::move(*leg));
  }
  return out;
}

std::string start_argument_failure(std::string_view detail) {
  return "invalid args `req` for command `ai_live_start`: " + std::string(detail);
}

}  // namespace zonte::ai
