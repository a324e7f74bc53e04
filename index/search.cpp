#include "index/search.h"

#include <algorithm>
#include <array>
#include <compare>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "index/meeting_summary.h"
#include "index/near_scoring.h"
#include "index/passage_map.h"
#include "index/passage_writes.h"
#include "index/word_scoring.h"
#include "index/queries.h"
#include "index/search_terms.h"
#include "index/shown_snippets.h"

namespace zonte::index {
namespace {

using nlohmann::json;

constexpr std::string_view hit_columns =
    "p.meeting_id, p.id, p.source, p.file, p.lang, p.line_start, p.line_end, p.at, p.speaker, "
    "p.photo, p.visual_kind, (SELECT f.size || '-' || f.mtime_ns FROM files f WHERE "
    "f.meeting_id = p.meeting_id AND f.name = p.file)";

// One meeting among the word matches: its match count and its three best passages, as
// (bm25, passage id) pairs in ascending order; meetings stand in the order of their best passage.
struct MeetingGroup {
  std::string meeting;
  std::int64_t date_ms = 0;
  std::size_t count = 0;
  std::array<std::pair<double, std::int64_t>, 3> best{};
  std::size_t best_count = 0;

  void add(double score, std::int64_t id) {
    ++count;
    const std::pair<double, std::int64_t> entry{score, id};
    std::size_t pos = best_count;
    while (pos > 0 && entry < best[pos - 1]) --pos;
    if (pos >= best.size()) return;
    for (std::size_t i = std::min(best_count, best.size() - 1); i > pos; --i) best[i] = best[i - 1];
    best[pos] = entry;
    best_count = std::min(best_count + 1, best.size());
  }
};

struct WordMatches {
  std::size_t hit_count = 0;
  std::vector<MeetingGroup> groups;
  std::vector<std::int64_t> found;  // every matched passage, ascending, when asked for
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct NearMatch {
  std::int64_t id = 0;
  std::string text;
  double share = 0;
  double bm25 = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Hit {
  std::string meeting;
  json hit;
};

bool statement_stepping(sqlite3* db) {
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt; stmt = sqlite3_next_stmt(db, stmt)) {
    if (sqlite3_stmt_busy(stmt)) return true;
  }
  return false;
}

// A read transaction for the length of one search, unless the caller already holds one.
class ReadSnapshot {
 public:
  static std::expected<ReadSnapshot, SqlError> begin(sqlite3* db) {
    if (!sqlite3_get_autocommit(db)) return ReadSnapshot(nullptr, std::nullopt);
    // Read before the transaction's first read takes the snapshot (passage_writes.h), and only
    // known when no statement still stepping holds an older snapshot open.
    std::optional<std::uint64_t> writes_done;
    const PassageWrites* writes = passage_writes_of(db);
    if (writes != nullptr && !statement_stepping(db)) writes_done = writes->done.load();
    if (auto begun = exec(db, "BEGIN"); !begun) return std::unexpected(begun.error());
    return ReadSnapshot(db, writes_done);
  }
  ReadSnapshot(ReadSnapshot&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), writes_done_(other.writes_done_) {}
  // The writer's finished passage transactions before this snapshot was taken, when known.
  std::optional<std::uint64_t> writes_done() const { return writes_done_; }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ~ReadSnapshot() {
    if (!db_ || exec(db_, "COMMIT")) return;
    // A statement still stepping holds the transaction open: reset them all and end it, so that
    // the next search sees what scans commit meanwhile.
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr); stmt; stmt = sqlite3_next_stmt(db_, stmt)) {
      sqlite3_reset(stmt);
    }
    if (!exec(db_, "COMMIT")) (void)exec(db_, "ROLLBACK");
  }

 private:
  ReadSnapshot(sqlite3* db, std::optional<std::uint64_t> writes_done) : db_(db), writes_done_(writes_done) {}
  sqlite3* db_;
  std::optional<std::uint64_t> writes_done_;
};

template <typename T>
std::unexpected<SqlError> fail(const std::expected<T, SqlError>& failed) {
  return std::unexpected(failed.error());
}

json optional_json(std::optional<std::string> value) {
  return value ? json(std::move(*value)) : json(nullptr);
}

std::expected<Hit, SqlError> hit_from_row(const Statement& s) {
  auto meeting = text_column(s, 0);
  if (!meeting) return fail(meeting);
  auto id = int_column(s, 1);
  if (!id) return fail(id);
  auto source = text_column(s, 2);
  if (!source) return fail(source);
  auto file = text_column(s, 3);
  if (!file) return fail(file);
  auto line_start = int_column(s, 5);
  if (!line_start) return fail(line_start);
  auto line_end = int_column(s, 6);
  if (!line_end) return fail(line_end);
  json hit = {{"passage", *id},
              {"source", std::move(*source)},
              {"file", std::move(*file)},
              {"line_start", *line_start},
              {"line_end", *line_end}};
  for (auto [col, key] : {std::pair{4, "lang"}, {7, "at"}, {8, "speaker"}, {9, "photo"},
                          {10, "visual_kind"}, {11, "fp"}}) {
    auto value = optional_text_column(s, col);
    if (!value) return fail(value);
    hit[key] = optional_json(std::move(*value));
  }
  return Hit{std::move(*meeting), std::move(hit)};
}

std::expected<std::int64_t, SqlError> single_count(StatementCache& cache, const std::string& sql,
                                                   const std::string* match) {
  auto stmt = cache.get(sql);
  if (!stmt) return fail(stmt);
  if (match) (*stmt)->bind(1, *match);
  auto row = (*stmt)->step();
  if (!row) return fail(row);
  if (!*row) return std::unexpected(no_rows_error());
  auto n = int_column(**stmt, 0);
  (*stmt)->reset();
  return n;
}

// The count of `sql` for `match`, remembered with the passage map of this state of the index.
std::expected<std::int64_t, SqlError> remembered_count(StatementCache& cache, const PassageMap& map,
                                                       char index, const std::string& sql,
                                                       const std::string& match) {
  std::string key = index + match;
  if (auto known = map.match_counts.find(key); known != map.match_counts.end()) return known->second;
  auto n = single_count(cache, sql, &match);
  if (!n) return n;
  if (map.match_counts.size() >= PassageMap::max_counts) map.match_counts.clear();
  map.match_counts.emplace(std::move(key), *n);
  return n;
}

std::expected<std::int64_t, SqlError> count_trigram_rows(StatementCache& cache, const PassageMap& map,
                                                         const std::string& quoted) {
  return remembered_count(cache, map, 't',
                          "SELECT count(*) FROM passages_fuzzy WHERE passages_fuzzy MATCH ?1", quoted);
}

std::expected<std::int64_t, SqlError> count_matches(StatementCache& cache, const PassageMap& map,
                                                    const std::string& expression) {
  return remembered_count(cache, map, 'w',
                          "SELECT count(*) FROM passages_word WHERE passages_word MATCH ?1", expression);
}

// Joining `meetings` only matters for filters: every passage row has its meeting (foreign key).
std::string meetings_join(const FilterSql& where) {
  return where.values.empty() && where.condition == "1 = 1"
             ? std::string()
             : " JOIN meetings m ON m.id = p.meeting_id";
}

// The word matches through the passage map: no join per match, and the passages of meetings
// that the filters leave out are given NULL by the scoring function before they are scored.
// Per meeting of the map, whether it passes the filters; empty when there are none.
std::expected<std::vector<char>, SqlError> allowed_meetings(StatementCache& cache, const PassageMap& map,
                                                          const FilterSql& where) {
  std::vector<char> allowed;
  if (meetings_join(where).empty()) return allowed;
  allowed.assign(map.meeting_ids.size(), 0);
  auto stmt = cache.get("SELECT m.id FROM meetings m WHERE " + where.condition);
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  bind_values(s, 1, where.values);
  for (;;) {
    auto row = s.step();
    if (!row) return fail(row);
    if (!*row) break;
    auto id = text_column(s, 0);
    if (!id) return fail(id);
    const auto found = map.meeting_index.find(*id);
    if (found == map.meeting_index.end()) return std::unexpected(no_rows_error());
    allowed[found->second] = 1;
  }
  s.reset();
  return allowed;
}

std::expected<WordMatches, SqlError> word_matches_mapped(StatementCache& cache, const PassageMap& map,
                                                         const std::string& expression,
                                                         const std::vector<char>& allowed, bool need_found) {
  auto registered = ensure_word_score(cache.db());
  if (!registered) return fail(registered);
  WordScoring scoring;
  scoring.map = &map;
  if (!allowed.empty()) scoring.allowed = &allowed;
  scoring.expression = &expression;
  auto stmt = cache.get(
      "SELECT rowid, zonte_word_score(passages_word, ?2) FROM passages_word WHERE passages_word MATCH ?1");
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  s.bind(1, expression);
  sqlite3_bind_pointer(s.get(), 2, &scoring, word_scoring_pointer_type, nullptr);
  WordMatches matches;
  // Room for every passage: pages of it that no match reaches are never touched, and a common
  // word's half a million ids are not copied over and over as the list grows.
  if (need_found) matches.found.reserve(map.ids.size());
  std::vector<std::int32_t> group_of(map.meeting_ids.size(), -1);
  for (;;) {
    auto row = s.step();
    if (!row) {
      s.reset();
      return fail(row);
    }
    if (!*row) break;
    if (s.column_type(1) == SQLITE_NULL) continue;  // a meeting that the filters leave out
    const std::int64_t id = s.column_int64(0);
    // The score of this row has just found its passage and left the position as its hint.
    std::size_t hint = scoring.hint;
    const std::size_t at = map.find(id, hint);
    if (at == PassageMap::npos) {
      s.reset();
      return std::unexpected(SqlError{SQLITE_CORRUPT, "a word match without its passage"});
    }
    const std::uint32_t meeting = map.meeting_of[at];
    std::int32_t& group = group_of[meeting];
    if (group < 0) {
      group = static_cast<std::int32_t>(matches.groups.size());
      matches.groups.push_back({map.meeting_ids[meeting], map.meeting_dates[meeting]});
    }
    matches.groups[static_cast<std::size_t>(group)].add(sqlite3_column_double(s.get(), 1), id);
    ++matches.hit_count;
    if (need_found) matches.found.push_back(id);
  }
  s.reset();
  // FTS5 gives the rows in ascending rowid order: sorting is only a safeguard, and sorting half
  // a million ids that are in order already cost more than checking them.
  if (!std::is_sorted(matches.found.begin(), matches.found.end())) {
    std::sort(matches.found.begin(), matches.found.end());
  }
  std::sort(matches.groups.begin(), matches.groups.end(),
            [](const MeetingGroup& a, const MeetingGroup& b) { return a.best[0] < b.best[0]; });
  return matches;
}

// The number of passages, from the word index's own row count: it holds exactly one entry per
// passage row, and reading it is one lookup where count(*) walks every row.
std::expected<std::uint64_t, SqlError> passage_total(StatementCache& cache) {
  auto stmt = cache.get("SELECT block FROM passages_word_data WHERE id = 1");
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  auto row = s.step();
  if (!row) return fail(row);
  if (!*row) return 0;  // an index that never held a row has no totals record yet
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(s.get(), 0));
  const int size = sqlite3_column_bytes(s.get(), 0);
  // SQLite's varint: big-endian groups of 7 bits, the ninth byte whole.
  std::uint64_t value = 0;
  for (int i = 0; i < size && i < 9; ++i) {
    if (i == 8) {
      value = (value << 8) | data[i];
      s.reset();
      return value;
    }
    value = (value << 7) | (data[i] & 0x7F);
    if ((data[i] & 0x80) == 0) {
      s.reset();
      return value;
    }
  }
  s.reset();
  return std::unexpected(SqlError{SQLITE_CORRUPT, "word index totals record is unreadable"});
}

std::expected<json, SqlError> fetch_hit(StatementCache& cache, std::int64_t id,
                                        const std::unordered_map<std::int64_t, std::string>& snippets) {
  const auto snippet = snippets.find(id);
  if (snippet == snippets.end()) return std::unexpected(no_rows_error());
  auto stmt = cache.get("SELECT " + std::string(hit_columns) + " FROM passages p WHERE p.id = ?1");
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  s.bind(1, id);
  auto row = s.step();
  if (!row) return fail(row);
  if (!*row) return std::unexpected(no_rows_error());
  auto hit = hit_from_row(s);
  s.reset();
  if (!hit) return fail(hit);
  hit->hit["snippet"] = snippet->second;
  return std::move(hit->hit);
}

// The least number of shared trigrams that makes a near match for a word of `t` trigrams, or 0
// when no count can (then the word's query cannot change the answer and is not run).
std::size_t least_shared(std::size_t t, double near_share) {
  for (std::size_t s = near_min_pieces; s <= t; ++s) {
    if (static_cast<double>(s) / static_cast<double>(t) >= near_share) return s;
  }
  return 0;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds a passage word; ASCII only needs lower-casing, which keeps the hot loop cheap.
void fold_word(std::string_view word, std::string& out) {
  if (!is_ascii(word)) {
    out = fold_text(word);
    return;
  }
  out.assign(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

// The best word of `text` for the trigrams `tris`: the first word with the most shared trigrams.
// Trigrams of a folded word are its 3-character substrings, so a substring test counts them.
struct BestWord {
  std::size_t shared = 0;
  WordSpan span;
};
BestWord best_word(std::string_view text, const std::vector<std::string>& tris,
                   std::size_t least, std::string& scratch) {
  BestWord best;
  for (const WordSpan& span : split_words(text)) {
    fold_word(text.substr(span.start, span.end - span.start), scratch);
    // A word with fewer than `least` trigrams can never be the match that counts.
    if (scratch.size() < least + 2) continue;
    std::size_t shared = 0;
    for (const std::string& tri : tris) {
      if (scratch.find(tri) != std::string::npos) ++shared;
    }
    if (shared > best.shared) best = {shared, span};
  }
  return best;
}

bool better_near(const NearMatch& a, const NearMatch& b) {
  if (a.share != b.share) return a.share > b.share;
  if (auto c = std::strong_order(a.bm25, b.bm25); c != 0) return c < 0;
  return a.id < b.id;
}

// The kept near matches (at most one per passage) and their order in the answer, so that a
// passage whose best possible match cannot reach the shown ones is not scored word by word.
class NearMatches {
 public:
  struct Key {
    double share;
    double bm25;
    std::int64_t id;
  };
  struct Better {
    bool operator()(const Key& a, const Key& b) const {
      if (a.share != b.share) return a.share > b.share;
      if (auto c = std::strong_order(a.bm25, b.bm25); c != 0) return c < 0;
      return a.id < b.id;
    }
  };

  // False when a match of at most `share` (with this bm25) cannot be among the shown ones: the
  // shown ones are already `near_max` other passages with better matches, and kept matches only
  // ever get better.
  bool could_show(double share, double bm25, std::int64_t id) const {
    if (order_.size() < near_max) return true;
    auto last = order_.begin();
    std::advance(last, static_cast<std::ptrdiff_t>(near_max - 1));
    return !Better{}(*last, Key{share, bm25, id});
  }

  void offer(NearMatch candidate) {
    auto [it, inserted] = kept_.try_emplace(candidate.id, std::move(candidate));
    NearMatch& kept = it->second;
    if (inserted) {
      order_.insert(key(kept));
      return;
    }
    // `candidate` was not moved from: the passage had a match already.
    if (candidate.share > kept.share ||
        (candidate.share == kept.share && std::strong_order(candidate.bm25, kept.bm25) < 0)) {
      order_.erase(key(kept));
      kept = std::move(candidate);
      order_.insert(key(kept));
    }
  }

  const std::unordered_map<std::int64_t, NearMatch>& kept() const { return kept_; }

 private:
  static Key key(const NearMatch& m) { return {m.share, m.bm25, m.id}; }
  std::unordered_map<std::int64_t, NearMatch> kept_;
  std::set<Key, Better> order_;
};

// `word_rows`: when every passage holding `word` as a whole word is a word match (the word is a
// kept plain term of plain ASCII), the number of those passages; else nothing.
std::expected<void, SqlError> collect_near(StatementCache& cache, const std::string& word,
                                           std::optional<std::int64_t> word_rows,
                                           const SearchParams& params, const PassageMap& map,
                                           const std::vector<char>& allowed,
                                           const std::vector<std::int64_t>& found,
                                           NearMatches& kept) {
  const std::vector<std::string> tris = distinct_trigrams(word);
  const std::size_t t = tris.size();
  if (t == 0) return {};
  const std::size_t least = least_shared(t, params.near_share);
  if (least == 0) return {};

  // Rows holding each trigram: they choose the narrowing trigrams and give bm25 its weights.
  std::vector<std::int64_t> docs_with;
  for (const std::string& tri : tris) {
    auto n = count_trigram_rows(cache, map, quote_term(tri));
    if (!n) return fail(n);
    docs_with.push_back(*n);
  }
  std::string narrowing;
  for (std::size_t i : rarest(docs_with, t - least + 1)) {
    if (docs_with[i] == 0) continue;
    // Every passage holding the word holds each of its trigrams (the two indexes fold ASCII
    // alike). A trigram in no other passage leads only to word matches, which are never near
    // matches: a common word of the query, found in every passage it is in, is not walked again.
    if (word_rows && docs_with[i] == *word_rows) continue;
    if (!narrowing.empty()) narrowing += " OR ";
    narrowing += quote_term(tris[i]);
  }
  if (narrowing.empty()) return {};
  auto registered = ensure_phrase_counts(cache.db());
  if (!registered) return fail(registered);

  // Word matches and passages of meetings that the filters leave out are passed over inside
  // FTS5, before their positions are read; the text is read only for the passages left.
  NearSkip skip;
  skip.found = &found;
  skip.map = &map;
  skip.allowed = allowed.empty() ? nullptr : &allowed;
  skip.least = least;
  auto stmt = cache.get(
      "SELECT rowid, zonte_phrase_counts(passages_fuzzy, ?1, ?2) FROM passages_fuzzy WHERE "
      "passages_fuzzy MATCH ?3");
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  s.bind(1, static_cast<std::int64_t>(t));
  sqlite3_bind_pointer(s.get(), 2, &skip, near_skip_pointer_type, nullptr);
  s.bind(3, "(" + trigram_match_expression(tris) + ") AND (" + narrowing + ")");
  auto text_stmt = cache.get("SELECT COALESCE(title, body, '') FROM passages WHERE id = ?1");
  if (!text_stmt) return fail(text_stmt);
  std::string scratch;
  std::size_t hint = 0;
  for (;;) {
    auto row = s.step();
    if (!row) return fail(row);
    if (!*row) break;
    if (s.column_type(1) == SQLITE_NULL) continue;  // a word match
    auto id = int_column(s, 0);
    if (!id) return fail(id);
    const PhraseCounts counts =
        decode_phrase_counts(sqlite3_column_blob(s.get(), 1), sqlite3_column_bytes(s.get(), 1), t);
    const double bm25 = fts5_bm25(counts, docs_with);

    // In ASCII text the index folds letters as we do, so a word holding `least` of the trigrams
    // needs the whole passage to hold them, and no word holds more than the passage does. Other
    // text may hold up to all of them.
    const auto in_passage = static_cast<std::size_t>(
        std::count_if(counts.hits.begin(), counts.hits.end(), [](std::int64_t n) { return n > 0; }));
    auto could_show = [&](PassageMap::TextKind kind) {
      const std::size_t most = kind == PassageMap::TextKind::ascii ? in_passage : t;
      return most >= least && kept.could_show(static_cast<double>(most) / static_cast<double>(t), bm25, *id);
    };
    // What an earlier search learnt of the text decides without reading it again.
    const std::size_t at = map.find(*id, hint);
    if (at == PassageMap::npos) return std::unexpected(no_rows_error());
    if (map.text_kind[at] != PassageMap::TextKind::unknown && !could_show(map.text_kind[at])) continue;

    Statement& read = **text_stmt;
    read.bind(1, *id);
    auto text_row = read.step();
    if (!text_row) return fail(text_row);
    if (!*text_row) return std::unexpected(no_rows_error());
    auto text = text_column(read, 0);
    read.reset();
    if (!text) return fail(text);

    map.text_kind[at] = is_ascii(*text) ? PassageMap::TextKind::ascii : PassageMap::TextKind::other;
    if (!could_show(map.text_kind[at])) continue;
    const BestWord best = best_word(*text, tris, least, scratch);
    if (best.shared < least) continue;
    kept.offer(NearMatch{*id, std::move(*text),
                         static_cast<double>(best.shared) / static_cast<double>(t), bm25,
                         best.span.start, best.span.end});
  }
  s.reset();
  return {};
}

// The number of passages holding `word` as a whole word, when each of them is a word match: the
// word is the whole text of a kept plain term (whose part of the word expression matches the word
// itself, or every word it begins) and plain ASCII, in which the word index finds the word as one
// token and both indexes fold letters alike. Nothing otherwise.
std::expected<std::optional<std::int64_t>, SqlError> rows_of_term_word(StatementCache& cache, const PassageMap& map,
                                                                     const std::string& word,
                                                                     const std::vector<QueryTerm>& terms,
                                                                     const std::vector<bool>& dropped) {
  if (!is_ascii(word)) return std::nullopt;
  bool is_term = false;
  for (std::size_t i = 0; i < terms.size() && !is_term; ++i) {
    is_term = !dropped[i] && !terms[i].phrase && terms[i].text == word;
  }
  if (!is_term) return std::nullopt;
  auto n = count_matches(cache, map, quote_term(word));
  if (!n) return fail(n);
  return *n;
}

std::expected<json, SqlError> near_item(StatementCache& cache, const NearMatch& match,
                                        const SearchLimits& limits) {
  auto stmt = cache.get("SELECT " + std::string(hit_columns) + " FROM passages p WHERE p.id = ?1");
  if (!stmt) return fail(stmt);
  Statement& s = **stmt;
  s.bind(1, match.id);
  auto row = s.step();
  if (!row) return fail(row);
  if (!*row) return std::unexpected(no_rows_error());
  auto hit = hit_from_row(s);
  if (!hit) return fail(hit);
  s.reset();
  hit->hit["snippet"] = near_snippet(match.text, match.start, match.end, limits.snippet_context);
  auto summary = summarize_meeting(cache, hit->meeting);
  if (!summary) return fail(summary);
  return json{{"meeting", std::move(*summary)}, {"passage", std::move(hit->hit)},
              {"share", match.share}};
}

std::size_t json_size(const json& value) { return value.dump().size(); }

}  // namespace

std::string near_snippet(std::string_view text, std::size_t start, std::size_t end,
                         std::size_t context) {
  auto is_continuation = [&](std::size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  std::size_t left = start > context ? start - context : 0;
  while (left < start && is_continuation(left)) ++left;
  std::size_t right = text.size() - end > context ? end + context : text.size();
  while (right > end && is_continuation(right)) --right;
  std::string out;
  out.reserve(right - left + 10);
  if (left > 0) out += "…";
  out.append(text.substr(left, start - left));
  out += '\x02';
  out.append(text.substr(start, end - start));
  out += '\x03';
  out.append(text.substr(end, right - end));
  if (right < text.size()) out += "…";
  return out;
}

std::expected<json, SqlError> search(StatementCache& cache, const SearchParams& params,
                                     const SearchLimits& limits) {
  // One read transaction: the passage map and every statement of the search see one state of
  // the index, even while a scan commits meeting after meeting.
  auto snapshot = ReadSnapshot::begin(cache.db());
  if (!snapshot) return fail(snapshot);
  auto total = passage_total(cache);
  if (!total) return fail(total);
  const std::uint64_t n_passages = *total;
  const bool common_rule = n_passages > params.common_floor;

  const std::vector<QueryTerm> terms = tokenize_query(params.q);
  const PassageMap* map = nullptr;
  auto get_map = [&]() -> std::expected<void, SqlError> {
    if (map != nullptr) return {};
    auto mapped = passage_map(cache.db(), snapshot->writes_done());
    if (!mapped) return std::unexpected(mapped.error());
    map = *mapped;
    return {};
  };
  std::vector<bool> dropped(terms.size(), false);
  if (common_rule && terms.size() >= 2) {
    // At least one term is searched for whatever the counts say, so the map is needed anyway.
    if (auto got = get_map(); !got) return fail(got);
    const double threshold = static_cast<double>(n_passages) * common_share;
    bool all_common = true;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (terms[i].phrase) {
        all_common = false;
        continue;
      }
      auto c = count_matches(cache, *map, quote_term(terms[i].text));
      if (!c) return fail(c);
      dropped[i] = static_cast<double>(*c) > threshold;
      all_common = all_common && dropped[i];
    }
    if (all_common) std::fill(dropped.begin(), dropped.end(), false);
  }
  json dropped_texts = json::array();
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (dropped[i]) dropped_texts.push_back(terms[i].text);
  }

  const FilterSql where = filters_to_where(params.filters);
  const std::string expression = word_match_expression(terms, dropped);

  const std::vector<std::string> near = near_words(terms, dropped);
  WordMatches matches;
  std::vector<char> allowed;
  if (!expression.empty()) {
    if (auto got = get_map(); !got) return fail(got);
    auto passing = allowed_meetings(cache, *map, where);
    if (!passing) return fail(passing);
    allowed = std::move(*passing);
    auto found = word_matches_mapped(cache, *map, expression, allowed, !near.empty());
    if (!found) return fail(found);
    matches = std::move(*found);
  }
  std::vector<MeetingGroup>& groups = matches.groups;
  if (params.sort == SearchSort::date && groups.size() >= 2) {
    std::sort(groups.begin(), groups.end(), [](const MeetingGroup& a, const MeetingGroup& b) {
      if (a.date_ms != b.date_ms) return a.date_ms > b.date_ms;
      return a.meeting < b.meeting;
    });
  }

  json answer = {{"hits", json::array()},
                 {"hit_count", matches.hit_count},
                 {"meeting_count", groups.size()},
                 {"near", json::array()},
                 {"dropped", std::move(dropped_texts)},
                 {"common_rule", common_rule},
                 {"settings", {{"near_share", params.near_share},
                               {"common_floor", params.common_floor}}}};
  // Items are added in answer order while the answer stays under the cap; a giant passage or
  // title never makes the whole answer unreadable for the client.
  std::size_t size = json_size(answer);
  bool full = size > limits.answer_cap;
  auto add_item = [&](json& list, json item) {
    if (full) return;
    const std::size_t cost = json_size(item) + (list.empty() ? 0 : 1);
    if (size + cost > limits.answer_cap) {
      full = true;
      return;
    }
    size += cost;
    list.push_back(std::move(item));
  };

  const std::size_t shown = std::min<std::size_t>(groups.size(), params.limit);
  std::vector<std::int64_t> shown_ids;
  for (std::size_t g = 0; g < shown; ++g) {
    for (std::size_t i = 0; i < groups[g].best_count; ++i) shown_ids.push_back(groups[g].best[i].second);
  }
  auto snippets = shown_snippets(cache, shown_ids, expression);
  if (!snippets) return fail(snippets);
  for (std::size_t g = 0; g < shown && !full; ++g) {
    const MeetingGroup& group = groups[g];
    auto summary = summarize_meeting(cache, group.meeting);
    if (!summary) return fail(summary);
    json passages = json::array();
    for (std::size_t i = 0; i < group.best_count; ++i) {
      auto hit = fetch_hit(cache, group.best[i].second, *snippets);
      if (!hit) return fail(hit);
      passages.push_back(std::move(*hit));
    }
    const std::size_t more = group.count > 3 ? group.count - 3 : 0;
    add_item(answer["hits"],
             json{{"meeting", std::move(*summary)}, {"passages", std::move(passages)},
                  {"more", more}});
  }

  NearMatches kept;
  for (const std::string& word : near) {
    // Near words come only from kept terms, so the word search ran and the map is there.
    auto word_rows = rows_of_term_word(cache, *map, word, terms, dropped);
    if (!word_rows) return fail(word_rows);
    auto done = collect_near(cache, word, *word_rows, params, *map, allowed, matches.found, kept);
    if (!done) return fail(done);
  }
  std::vector<const NearMatch*> ranked;
  ranked.reserve(kept.kept().size());
  for (const auto& [id, match] : kept.kept()) ranked.push_back(&match);
  const std::size_t near_shown = std::min(ranked.size(), near_max);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(near_shown),
                    ranked.end(), [](const NearMatch* a, const NearMatch* b) {
                      return better_near(*a, *b);
                    });
  for (std::size_t i = 0; i < near_shown && !full; ++i) {
    auto item = near_item(cache, *ranked[i], limits);
    if (!item) return fail(item);
    add_item(answer["near"], std::move(*item));
  }
  return answer;
}

QueryResult handle_search(sqlite3* db, const nlohmann::json& params) {
  auto parsed = parse_search_params(params);
  if (!parsed) return std::unexpected(refused_params(parsed.error().reason));
  StatementCache cache(db);
  auto answer = search(cache, *parsed);
  if (!answer) return std::unexpected(database_failure(answer.error()));
  return std::move(*answer);
}

}  // namespace zonte::index
