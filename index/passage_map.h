#pragma once
// What the word search needs to know of every passage besides its full-text entry: its meeting
// (with the meeting's date) and its length in tokens. Read once per state of the index and kept
// with the read connection, so that a search for a common word neither joins `passages` and
// `meetings` nor reads the word index's size table for each of its matches.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/query_db.h"

namespace zonte::index {

struct PassageMap {
  std::vector<std::int64_t> ids;          // ascending
  std::vector<std::uint32_t> meeting_of;  // per passage: index into meeting_ids
  std::vector<std::uint32_t> tokens;      // per passage: tokens of all its word-index columns
  std::vector<std::string> meeting_ids;
  std::vector<std::int64_t> meeting_dates;
  std::unordered_map<std::string, std::uint32_t> meeting_index;

  // Per passage: whether its text is plain ASCII, learnt when a search first reads the text
  // (reading it is most of a near-match search's cost, and the answer bounds what a passage can
  // score). Filled in by the reader that owns the connection, during its searches.
  enum class TextKind : std::uint8_t { unknown, ascii, other };
  mutable std::vector<TextKind> text_kind;

  // How many rows a full-text expression (or one phrase of a word expression) matches, as
  // searches counted them in this state of the index: a common word or trigram is counted by
  // walking its whole list. Emptied when it grows past `max_counts` entries.
  static constexpr std::size_t max_counts = 10000;
  mutable std::unordered_map<std::string, std::int64_t> match_counts;

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of `id`, searched from `hint` on (ids come in ascending order during one walk).
  std::size_t find(std::int64_t id, std::size_t& hint) const;
};

// The position of `id` in the ascending `ids`, or PassageMap::npos; galloping from `hint`, which
// it leaves at the last position found, so a walk in ascending order costs little per step.
std::size_t find_ascending(const std::vector<std::int64_t>& ids, std::int64_t id, std::size_t& hint);

// The map for the connection's current state of the index, built when that state changed since
// the last call. Call inside a read transaction, so that the map and the queries that use it see
// one state. Lives as long as the connection. `writes_done`: the writer's finished passage
// transactions read before the transaction took its snapshot (passage_writes.h); when given and
// no passage transaction has begun since, a map built for the same count is kept across other
// commits, with what searches learnt of its passages.
std::expected<const PassageMap*, SqlError> passage_map(sqlite3* db,
                                                       std::optional<std::uint64_t> writes_done = std::nullopt);

}  // namespace zonte::index
