/*
 * Turns a JSON filter object into a checked struct, and that struct into an SQL condition with its
 * bound values. Parsing is strict: the first unknown key or wrongly typed value refuses the whole
 * object, so no filter is silently ignored. The SQL side adds a condition and its values in one
 * step, which keeps the values in placeholder order. An optional left empty adds no condition.
 */
#include "index/list_filters.h"

#include <limits>

#include "index/search_terms.h"
#include "index/unicode_text.h"

namespace zonte::index {

std::optional<std::int64_t> json_i64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // Above 2^63 - 1 the cast would turn negative, so 9223372036854775808 gives none.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> json_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Unsigned values have returned above, so the signed read here is exact and -1 falls through to
  // none.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::expected<ListFilters, ParamsRefused> parse_list_filters(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(ParamsRefused{"filters is not an object"});
  ListFilters f;
  for (const auto& [key, v] : value.items()) {
    if (key == "from" || key == "to" || key == "min_length" || key == "max_length") {
      // A null is refused too; leaving the key out is the only way to say "no limit".
      const auto n = json_i64(v);
      if (!n) return std::unexpected(ParamsRefused{key + " is not a whole number"});
      (key == "from" ? f.from : key == "to" ? f.to : key == "min_length" ? f.min_length
                                                                          : f.max_length) = *n;
    } else if (key == "has_photos" || key == "has_screenshots") {
      if (!v.is_boolean()) return std::unexpected(ParamsRefused{key + " is not a boolean"});
      (key == "has_photos" ? f.has_photos : f.has_screenshots) = v.get<bool>();
    } else if (key == "kind") {
      if (!v.is_string()) return std::unexpected(ParamsRefused{"kind is not a string"});
      const auto& s = v.get_ref<const std::string&>();
      if (s != "live" && s != "upload" && s != "link") {
        return std::unexpected(ParamsRefused{"kind is not a known word"});
      }
      f.kind = s;
    } else if (key == "person") {
      if (!v.is_string()) return std::unexpected(ParamsRefused{"person is not a string"});
      f.person = v.get<std::string>();
    } else {
      return std::unexpected(ParamsRefused{"unknown filter " + key});
    }
  }
  return f;
}

FilterSql filters_to_where(const ListFilters& f) {
  FilterSql out;
  auto add = [&](const char* condition) {
    if (!out.condition.empty()) out.condition += " AND ";
    out.condition += condition;
  };
  // The range is half open: from 200 to 300 keeps 200 and drops 300, so adjoining ranges share no
  // meeting.
  if (f.from) add("m.date_ms >= ?"), out.values.emplace_back(*f.from);
  if (f.to) add("m.date_ms < ?"), out.values.emplace_back(*f.to);
  // Both length limits are inclusive. A NULL length passes neither comparison, so even a minimum
  // of 0 drops meetings of unknown length.
  if (f.min_length) add("m.length_s >= ?"), out.values.emplace_back(*f.min_length);
  if (f.max_length) add("m.length_s <= ?"), out.values.emplace_back(*f.max_length);
  if (f.has_photos) add(*f.has_photos ? "m.photos > 0" : "m.photos = 0");
  if (f.has_screenshots) add(*f.has_screenshots ? "m.screenshots > 0" : "m.screenshots = 0");
  if (f.person) {
    // Keys are stored lower-cased; the page sends the name as typed, so fold it the same way.
    std::string key = lower_full(*f.person);
    // A prefix match without LIKE, so % and _ in a name stay plain characters. An empty name
    // matches every key, which keeps the meetings that have at least one person.
    add("EXISTS (SELECT 1 FROM people pe WHERE pe.meeting_id = m.id AND substr(pe.key, 1, ?) = ?)");
    // SQLite's substr counts characters in text, not bytes: "çel" is 3 characters in 4 bytes. The
    // count is taken before the key is moved away.
    out.values.emplace_back(static_cast<std::int64_t>(char_count(key)));
    out.values.emplace_back(std::move(key));
  }
  if (f.kind) add("m.kind = ?"), out.values.emplace_back(*f.kind);
  if (out.condition.empty()) out.condition = "1 = 1";
  return out;
}

}  // namespace zonte::index
