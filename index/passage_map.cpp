#include "index/passage_map.h"

#include "index/passage_writes.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace zonte::index {
namespace {

constexpr const char* client_key = "zonte_passage_map";

struct CachedMap {
  std::int64_t data_version = -1;
  std::int64_t own_changes = -1;
  std::optional<std::uint64_t> passage_writes;  // the writer's count the map was built for
  PassageMap map;
};

void drop_cached(void* cached) { delete static_cast<CachedMap*>(cached); }

std::expected<std::int64_t, SqlError> data_version(sqlite3* db) {
  auto stmt = Statement::prepare(db, "PRAGMA data_version");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(no_rows_error());
  return stmt->column_int64(0);
}

// Sum of the column sizes in a row of the word index's size table (a varint per column).
std::uint32_t decode_sizes(const unsigned char* data, int bytes) {
  std::uint64_t total = 0;
  int i = 0;
  while (i < bytes) {
    std::uint64_t value = 0;
    for (int n = 0; i < bytes; ++n) {
      const unsigned char c = data[i++];
      if (n == 8) {
        value = (value << 8) | c;
        break;
      }
      value = (value << 7) | (c & 0x7F);
      if ((c & 0x80) == 0) break;
    }
    total += value;
  }
  return static_cast<std::uint32_t>(total);
}

std::expected<PassageMap, SqlError> build(sqlite3* db) {
  PassageMap map;
  {
    auto stmt = Statement::prepare(db, "SELECT id, date_ms FROM meetings");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto id = text_column(*stmt, 0);
      if (!id) return std::unexpected(id.error());
      auto date = int_column(*stmt, 1);
      if (!date) return std::unexpected(date.error());
      map.meeting_index.emplace(*id, static_cast<std::uint32_t>(map.meeting_ids.size()));
      map.meeting_ids.push_back(std::move(*id));
      map.meeting_dates.push_back(*date);
    }
  }
  {
    // The meeting index covers (meeting_id, id): a far smaller walk than the passages' rows.
    auto stmt = Statement::prepare(db, "SELECT meeting_id, id FROM passages INDEXED BY passages_meeting");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::pair<std::int64_t, std::uint32_t>> pairs;
    std::string last;
    std::uint32_t last_index = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_INTEGER) {
        return std::unexpected(SqlError{SQLITE_MISMATCH, "unexpected type in a passage row"});
      }
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
      const std::string_view meeting(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
      if (pairs.empty() || meeting != last) {
        const auto found = map.meeting_index.find(std::string(meeting));
        // Every passage has its meeting (foreign key); one without is a damaged index.
        if (found == map.meeting_index.end()) return std::unexpected(no_rows_error());
        last.assign(meeting);
        last_index = found->second;
      }
      pairs.emplace_back(stmt->column_int64(1), last_index);
    }
    std::sort(pairs.begin(), pairs.end());
    map.ids.reserve(pairs.size());
    map.meeting_of.reserve(pairs.size());
    for (const auto& [id, meeting] : pairs) {
      map.ids.push_back(id);
      map.meeting_of.push_back(meeting);
    }
  }
  {
    map.tokens.assign(map.ids.size(), 0);
    map.text_kind.assign(map.ids.size(), PassageMap::TextKind::unknown);
    auto stmt = Statement::prepare(db, "SELECT id, sz FROM passages_word_docsize ORDER BY id");
    if (!stmt) return std::unexpected(stmt.error());
    std::size_t hint = 0;
    std::size_t seen = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      const std::size_t at = map.find(stmt->column_int64(0), hint);
      if (at == PassageMap::npos) continue;
      map.tokens[at] = decode_sizes(static_cast<const unsigned char*>(sqlite3_column_blob(stmt->get(), 1)),
                                    sqlite3_column_bytes(stmt->get(), 1));
      ++seen;
    }
    // Each passage has its size row; without one FTS5 itself reports the index damaged.
    if (seen != map.ids.size()) {
      return std::unexpected(SqlError{SQLITE_CORRUPT, "word index sizes do not match the passages"});
    }
  }
  return map;
}

}  // namespace

std::size_t PassageMap::find(std::int64_t id, std::size_t& hint) const { return find_ascending(ids, id, hint); }

std::size_t find_ascending(const std::vector<std::int64_t>& ids, std::int64_t id, std::size_t& hint) {
  if (hint >= ids.size() || ids[hint] > id) hint = 0;
  // Gallop from the hint, then search the bracket.
  std::size_t step = 1;
  std::size_t low = hint;
  std::size_t high = hint;
  while (high < ids.size() && ids[high] < id) {
    low = high;
    high += step;
    step *= 2;
  }
  high = std::min(high, ids.size());
  const auto it = std::lower_bound(ids.begin() + static_cast<std::ptrdiff_t>(low),
                                   ids.begin() + static_cast<std::ptrdiff_t>(high == ids.size() ? high : high + 1), id);
  const auto at = static_cast<std::size_t>(it - ids.begin());
  if (it == ids.end() || *it != id) {
    // The last id below `id`: the next, larger id is searched from there.
    hint = at > 0 ? at - 1 : 0;
    return PassageMap::npos;
  }
  hint = at;
  return hint;
}

namespace {

// The writer's count of passage transactions that this snapshot holds, when it is known: none
// had begun but not ended when the snapshot was taken.
std::expected<std::optional<std::uint64_t>, SqlError> snapshot_passage_writes(sqlite3* db,
                                                                          std::optional<std::uint64_t> done) {
  const PassageWrites* writes = passage_writes_of(db);
  if (!done || writes == nullptr) return std::nullopt;
  // The snapshot is taken by the transaction's first read; make sure it has been.
  auto read = Statement::prepare(db, "SELECT 1 FROM meta LIMIT 1");
  if (!read) return std::unexpected(read.error());
  if (auto row = read->step(); !row) return std::unexpected(row.error());
  if (writes->begun.load() != *done) return std::nullopt;
  return done;
}

}  // namespace

std::expected<const PassageMap*, SqlError> passage_map(sqlite3* db, std::optional<std::uint64_t> writes_done) {
  auto version = data_version(db);
  if (!version) return std::unexpected(version.error());
  const std::int64_t own = sqlite3_total_changes64(db);
  auto* cached = static_cast<CachedMap*>(sqlite3_get_clientdata(db, client_key));
  if (cached && cached->data_version == *version && cached->own_changes == own) return &cached->map;
  auto writes = snapshot_passage_writes(db, writes_done);
  if (!writes) return std::unexpected(writes.error());
  if (cached && *writes && cached->passage_writes == *writes && cached->own_changes == own) {
    // Only other rows changed (a scan's time of reading, say): the passages are the same.
    cached->data_version = *version;
    return &cached->map;
  }
  auto built = build(db);
  if (!built) return std::unexpected(built.error());
  auto fresh = std::make_unique<CachedMap>(CachedMap{*version, own, *writes, std::move(*built)});
  const PassageMap* map = &fresh->map;
  // The connection owns the map from here and frees it on close (or on the next replacement).
  if (sqlite3_set_clientdata(db, client_key, fresh.get(), drop_cached) != SQLITE_OK) {
    return std::unexpected(SqlError{SQLITE_NOMEM, "cannot keep the passage map"});
  }
  fresh.release();
  return map;
}

}  // namespace zonte::index
