/*
 * Builds the JSON object for one meeting from its row and the names of its people. Both queries
 * run on statements kept in the caller's cache, the meeting's first, so an unknown id fails before
 * people are read. Values go out as stored, except that the flags become booleans.
 */
#include "index/meeting_summary.h"

namespace zonte::index {
namespace {

// The column numbers in summarize_meeting follow this list, so a column added in the middle shifts
// those after it.
constexpr const char* meeting_sql =
    "SELECT title, date_ms, date_source, length_s, ended, kind, account, photos, screenshots, "
    "meta_ok FROM meetings WHERE id = ?1";
constexpr const char* people_sql = "SELECT name FROM people WHERE meeting_id = ?1 ORDER BY pos";

}  // namespace

std::expected<nlohmann::json, SqlError> summarize_meeting(StatementCache& cache,
                                                          const std::string& id) {
  auto meeting = cache.get(meeting_sql);
  if (!meeting) return std::unexpected(meeting.error());
  Statement& m = **meeting;
  m.bind(1, id);
  auto row = m.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(no_rows_error());

  auto title = text_column(m, 0);
  auto date = int_column(m, 1);
  auto date_source = text_column(m, 2);
  auto length = optional_int_column(m, 3);
  auto ended = int_column(m, 4);
  auto kind = text_column(m, 5);
  auto account = int_column(m, 6);
  auto photos = int_column(m, 7);
  auto screenshots = int_column(m, 8);
  auto meta_ok = int_column(m, 9);
  // Checked together before the object is built, since each result is dereferenced there; the
  // first error in column order is returned.
  for (const SqlError* error :
       {title ? nullptr : &title.error(), date ? nullptr : &date.error(),
        date_source ? nullptr : &date_source.error(), length ? nullptr : &length.error(),
        ended ? nullptr : &ended.error(), kind ? nullptr : &kind.error(),
        account ? nullptr : &account.error(), photos ? nullptr : &photos.error(),
        screenshots ? nullptr : &screenshots.error(), meta_ok ? nullptr : &meta_ok.error()}) {
    if (error) return std::unexpected(*error);
  }

  // An unknown length becomes JSON null, so the key is present either way, and a flag of 1 becomes
  // true.
  nlohmann::json summary = {
      {"id", id},
      {"title", *title},
      {"date", *date},
      {"date_source", *date_source},
      {"length_s", *length ? nlohmann::json(**length) : nlohmann::json(nullptr)},
      {"ended", *ended != 0},
      {"kind", *kind},
      {"account", *account != 0},
      {"photos", *photos},
      {"screenshots", *screenshots},
      {"meta_ok", *meta_ok != 0},
  };
  // Reset only after the row's values are in the object; a kept statement left on its row would
  // hold its read open.
  m.reset();

  auto people = cache.get(people_sql);
  if (!people) return std::unexpected(people.error());
  Statement& p = **people;
  p.bind(1, id);
  // Starts as an array, so a meeting without people gives [] and not null.
  nlohmann::json names = nlohmann::json::array();
  for (;;) {
    auto step = p.step();
    if (!step) return std::unexpected(step.error());
    if (!*step) break;
    auto name = text_column(p, 0);
    if (!name) return std::unexpected(name.error());
    names.push_back(std::move(*name));
  }
  p.reset();
  summary["people"] = std::move(names);
  return summary;
}

}  // namespace zonte::index
