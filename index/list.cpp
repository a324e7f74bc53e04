/*
 * Answers a request for one page of meetings together with the number that match. The parameters
 * are parsed into ListParams first, so only checked values reach the SQL. One filter condition
 * then serves two statements, a count and a page of ids, and each id is turned into a summary
 * through the same statement cache. The first error ends the call, and no partial page is
 * returned.
 */
#include "index/list.h"

#include <limits>

#include "index/meeting_summary.h"
#include "index/queries.h"

namespace zonte::index {
namespace {

// Sort columns and directions cannot be bound as SQL parameters, so the clause is put together
// from fixed words chosen by the enums. Ties end in m.id, which keeps the order the same from one
// page to the next.
std::string order_by(ListSort sort, ListOrder order) {
  const std::string dir = order == ListOrder::asc ? "ASC" : "DESC";
  switch (sort) {
    case ListSort::length:
      // The IS NULL term is 0 for a known length and 1 for an unknown one. Since it is sorted
      // ascending in both directions, meetings without a length come last either way.
      return "(m.length_s IS NULL), m.length_s " + dir + ", m.date_ms DESC, m.id";
    case ListSort::images:
      return "(m.photos + m.screenshots) " + dir + ", m.date_ms DESC, m.id";
    case ListSort::date:
      break;
  }
  return "m.date_ms " + dir + ", m.id";
}

}  // namespace

std::expected<ListParams, ParamsRefused> parse_list_params(const nlohmann::json& params) {
  ListParams p;
  // Absent parameters mean the defaults: the first 100 meetings, newest first.
  if (params.is_null()) return p;
  if (!params.is_object()) return std::unexpected(ParamsRefused{"params is not an object"});
  for (const auto& [key, v] : params.items()) {
    if (key == "filters") {
      auto filters = parse_list_filters(v);
      if (!filters) return std::unexpected(filters.error());
      p.filters = std::move(*filters);
    } else if (key == "limit") {
      const auto limit = json_u64(v);
      if (!limit || *limit == 0) {
        return std::unexpected(ParamsRefused{"limit is not a whole number of 1 or more"});
      }
      // A limit above list_limit_max is lowered, not refused: 900 becomes 500. The minimum is
      // taken in 64 bits before the cast, as 4294967297 would otherwise shrink to 1.
      p.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(*limit, list_limit_max));
    } else if (key == "offset") {
      const auto offset = json_u64(v);
      if (!offset) {
        return std::unexpected(ParamsRefused{"offset is not a whole number of 0 or more"});
      }
      // The offset is bound as a signed 64-bit value, so larger numbers are held at its maximum
      // instead of turning negative.
      constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      p.offset = static_cast<std::int64_t>(std::min(*offset, max));
    } else if (key == "order") {
      if (v == "asc") {
        p.order = ListOrder::asc;
      } else if (v == "desc") {
        p.order = ListOrder::desc;
      } else {
        return std::unexpected(ParamsRefused{"order is not asc or desc"});
      }
    } else if (key == "sort") {
      if (v == "date") {
        p.sort = ListSort::date;
      } else if (v == "length") {
        p.sort = ListSort::length;
      } else if (v == "images") {
        p.sort = ListSort::images;
      } else {
        return std::unexpected(ParamsRefused{"sort is not date, length or images"});
      }
    } else {
      // Unknown members are refused, so a misspelt name cannot silently fall back to a default.
      return std::unexpected(ParamsRefused{"unknown member " + key});
    }
  }
  return p;
}

std::expected<nlohmann::json, SqlError> list_meetings(StatementCache& cache,
                                                      const ListParams& params) {
  const FilterSql where = filters_to_where(params.filters);

  // The total ignores limit and offset, so it stays the same on every page as long as the data
  // does.
  auto count = cache.get("SELECT count(*) FROM meetings m WHERE " + where.condition);
  if (!count) return std::unexpected(count.error());
  bind_values(**count, 1, where.values);
  auto counted = (*count)->step();
  if (!counted) return std::unexpected(counted.error());
  // count(*) without grouping gives a row even when nothing matches, so having no row is treated
  // as an error.
  if (!*counted) return std::unexpected(no_rows_error());
  auto total = int_column(**count, 0);
  if (!total) return std::unexpected(total.error());
  (*count)->reset();

  auto page = cache.get("SELECT m.id FROM meetings m WHERE " + where.condition + " ORDER BY " +
                        order_by(params.sort, params.order) + " LIMIT ? OFFSET ?");
  if (!page) return std::unexpected(page.error());
  Statement& stmt = **page;
  // bind_values returns the next free position. With two filter values that is 3, so the limit
  // goes to 3 and the offset to 4, matching the order of the placeholders.
  const int next = bind_values(stmt, 1, where.values);
  stmt.bind(next, static_cast<std::int64_t>(params.limit));
  stmt.bind(next + 1, params.offset);
  // All ids are collected and the page statement is reset before any summary is made, because
  // summarize_meeting draws on the same cache for its own statements.
  std::vector<std::string> ids;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = text_column(stmt, 0);
    if (!id) return std::unexpected(id.error());
    ids.push_back(std::move(*id));
  }
  stmt.reset();

  nlohmann::json meetings = nlohmann::json::array();
  for (const std::string& id : ids) {
    auto summary = summarize_meeting(cache, id);
    if (!summary) return std::unexpected(summary.error());
    meetings.push_back(std::move(*summary));
  }
  return nlohmann::json{{"meetings", std::move(meetings)}, {"total", *total}};
}

QueryResult handle_list_meetings(sqlite3* db, const nlohmann::json& params) {
  auto parsed = parse_list_params(params);
  if (!parsed) return std::unexpected(refused_params(parsed.error().reason));
  // The cache lives for this one request. The answer holds only JSON, so nothing in it depends on
  // the statements once the cache is gone.
  StatementCache cache(db);
  auto answer = list_meetings(cache, *parsed);
  if (!answer) return std::unexpected(database_failure(answer.error()));
  return std::move(*answer);
}

}  // namespace zonte::index
