/*
 * Answers a request for one meeting by gathering its row, people, files and summary into one JSON
 * object. The meeting row is read first, because its absence alone decides the "not found" answer.
 * An SQL error travels as the unexpected branch and a missing meeting as an empty optional, so the
 * handler can report them as different failures. All queries of a request go through one statement
 * cache.
 */
#include "index/meeting.h"

#include "index/meeting_summary.h"
#include "index/passages.h"
#include "index/queries.h"

namespace zonte::index {
namespace {

// An absent value becomes an explicit null, so the key appears in the answer either way.
nlohmann::json optional_json(std::optional<std::string> value) {
  return value ? nlohmann::json(std::move(*value)) : nlohmann::json(nullptr);
}

}  // namespace

std::expected<std::optional<nlohmann::json>, SqlError> meeting_details(StatementCache& cache,
                                                                       const std::string& id) {
  auto meeting = cache.get("SELECT topic, refs, dual FROM meetings WHERE id = ?1");
  if (!meeting) return std::unexpected(meeting.error());
  Statement& m = **meeting;
  m.bind(1, id);
  auto row = m.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<nlohmann::json>{};
  auto topic = optional_text_column(m, 0);
  if (!topic) return std::unexpected(topic.error());
  auto refs = optional_text_column(m, 1);
  if (!refs) return std::unexpected(refs.error());
  auto dual = int_column(m, 2);
  if (!dual) return std::unexpected(dual.error());
  // The columns are read before this point, since a reset statement has no current row.
  m.reset();

  // The stored position sets the order, not the name.
  auto people_stmt = cache.get("SELECT name, role FROM people WHERE meeting_id = ?1 ORDER BY pos");
  if (!people_stmt) return std::unexpected(people_stmt.error());
  Statement& p = **people_stmt;
  p.bind(1, id);
  nlohmann::json people = nlohmann::json::array();
  for (;;) {
    auto step = p.step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    auto name = text_column(p, 0);
    if (!name) return std::unexpected(name.error());
    auto role = text_column(p, 1);
    if (!role) return std::unexpected(role.error());
    people.push_back({{"name", std::move(*name)}, {"role", std::move(*role)}});
  }
  p.reset();

  // The second column is a cheap version mark made of size and modification time: 42 bytes changed
  // at 5 ns give "42-5". No file text is read for it.
  auto files_stmt = cache.get(
      "SELECT name, size || '-' || mtime_ns FROM files WHERE meeting_id = ?1 ORDER BY name");
  if (!files_stmt) return std::unexpected(files_stmt.error());
  Statement& f = **files_stmt;
  f.bind(1, id);
  nlohmann::json files = nlohmann::json::array();
  for (;;) {
    auto step = f.step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    auto name = text_column(f, 0);
    if (!name) return std::unexpected(name.error());
    auto fp = text_column(f, 1);
    if (!fp) return std::unexpected(fp.error());
    // The kind is worked out before the name is moved into the array. A stored file whose name has
    // no known kind is left out of the list and does not fail the answer.
    const auto kind = file_kind(*name);
    if (!kind) continue;
    files.push_back({{"name", std::move(*name)},
                     {"source", std::string(kind_name(kind->source))},
                     {"lang", optional_json(kind->lang)},
                     {"fp", std::move(*fp)}});
  }
  f.reset();

  // This relies on the row found above: for an unknown id summarize_meeting has no value, which
  // would come out here as a database failure.
  auto summary = summarize_meeting(cache, id);
  if (!summary) return std::unexpected(summary.error());
  return std::optional<nlohmann::json>{nlohmann::json{
      {"meeting", std::move(*summary)},
      {"topic", optional_json(std::move(*topic))},
      {"references", optional_json(std::move(*refs))},
      {"dual", *dual != 0},
      {"people", std::move(people)},
      {"files", std::move(files)},
  }};
}

QueryResult handle_get_meeting(sqlite3* db, const nlohmann::json& params) {
  const auto id = params.find("id");
  // For params that are not an object, find gives end(), so they are refused like a missing id.
  // Other keys are ignored.
  if (id == params.end() || !id->is_string()) return std::unexpected(refused_params("id"));
  StatementCache cache(db);
  auto details = meeting_details(cache, id->get<std::string>());
  if (!details) return std::unexpected(database_failure(details.error()));
  if (!*details) return std::unexpected(not_found());
  return std::move(**details);
}

}  // namespace zonte::index
