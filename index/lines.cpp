/*
 * Answers a request for a range of lines from one stored file. The parameters are checked before
 * the database is touched; then a single row supplies both the text and its fingerprint, and lines
 * are added until the range or the byte budget ends. Refused parameters, database failures and a
 * missing row leave as distinct errors. The budget is a parameter of read_lines, and the handler
 * passes the fixed one.
 */
#include "index/lines.h"

#include <optional>

#include "index/list_filters.h"
#include "index/passages.h"
#include "index/query_db.h"

namespace zonte::index {
namespace {

// Line numbers start at 1 and both ends are included. Without `to` the range runs to the end of
// the file.
struct LinesRequest {
  std::string id;
  std::string file;
  std::uint64_t from = 1;
  std::optional<std::uint64_t> to;
};

std::optional<std::uint64_t> line_number(const nlohmann::json& v) {
  const auto n = json_u64(v);
  // Zero is refused because read_lines uses n - 1 as an index, which would wrap around for an
  // unsigned zero.
  if (!n || *n == 0) return std::nullopt;
  return n;
}

std::expected<LinesRequest, QueryFailure> parse_lines_request(const nlohmann::json& params) {
  if (!params.is_object()) return std::unexpected(refused_params("params is not an object"));
  const auto id = params.find("id");
  const auto file = params.find("file");
  if (id == params.end() || !id->is_string()) return std::unexpected(refused_params("id"));
  if (file == params.end() || !file->is_string()) return std::unexpected(refused_params("file"));
  LinesRequest r{id->get<std::string>(), file->get<std::string>(), 1, std::nullopt};
  if (const auto from = params.find("from"); from != params.end()) {
    const auto n = line_number(*from);
    if (!n) return std::unexpected(refused_params("from is not a whole number of 1 or more"));
    r.from = *n;
  }
  if (const auto to = params.find("to"); to != params.end()) {
    const auto n = line_number(*to);
    if (!n) return std::unexpected(refused_params("to is not a whole number of 1 or more"));
    r.to = *n;
  }
  if (r.to && *r.to < r.from) return std::unexpected(refused_params("to is below from"));
  return r;
}

}  // namespace

std::size_t json_string_cost(std::string_view text) {
  std::size_t cost = 2;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': case '\\': case '\b': case '\t': case '\n': case '\f': case '\r':
        cost += 2;
        break;
      default:
        cost += c < 0x20 ? 6 : 1;
    }
  }
  return cost;
}

QueryResult read_lines(sqlite3* db, const nlohmann::json& params, std::size_t budget) {
  auto request = parse_lines_request(params);
  if (!request) return std::unexpected(request.error());

  auto stmt = Statement::prepare(
      db, "SELECT text, size || '-' || mtime_ns FROM files WHERE meeting_id = ?1 AND name = ?2");
  if (!stmt) return std::unexpected(database_failure(stmt.error()));
  stmt->bind(1, request->id).bind(2, request->file);
  auto row = stmt->step();
  // A failing database is told as such (and a damaged one recovered); only a missing row is
  // "not_found".
  if (!row) return std::unexpected(database_failure(row.error()));
  if (!*row) return std::unexpected(not_found());
  auto text = text_column(*stmt, 0);
  if (!text) return std::unexpected(database_failure(text.error()));
  auto fp = text_column(*stmt, 1);
  if (!fp) return std::unexpected(database_failure(fp.error()));

  // The lines are views into *text, so that string must stay alive and unchanged while they are
  // used.
  const std::vector<std::string_view> lines = text_lines(*text);
  const std::uint64_t total = lines.size();
  const std::uint64_t last = request->to ? std::min(*request->to, total) : total;

  nlohmann::json taken = nlohmann::json::array();
  bool truncated = false;
  // Two bytes for the brackets of the array.
  std::size_t size = 2;
  // A `from` beyond the last line skips the loop and gives an empty answer, not an error.
  for (std::uint64_t n = request->from; n <= last; ++n) {
    const std::string_view line = lines[n - 1];
    // The extra byte is the comma before each line but the first. With a budget of 10, the lines
    // "ab" and "cd" bring the size to 6 and then 11, so only the first is sent and truncated is
    // set.
    size += json_string_cost(line) + (taken.empty() ? 0 : 1);
    if (size > budget) {
      truncated = true;
      break;
    }
    taken.push_back(line);
  }
  // Counted before the array is moved into the answer. `to` names the last line actually sent;
  // with no lines it is from - 1.
  const std::uint64_t count = taken.size();
  return nlohmann::json{{"file", request->file},        {"from", request->from},
                        {"to", request->from + count - 1}, {"total", total},
                        {"lines", std::move(taken)},     {"fp", std::move(*fp)},
                        {"truncated", truncated}};
}

QueryResult handle_read_lines(sqlite3* db, const nlohmann::json& params) {
  return read_lines(db, params, line_budget);
}

}  // namespace zonte::index
