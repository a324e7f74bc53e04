#include "index/scan.h"

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/folder.h"
#include "index/meeting_rows.h"
#include "index/passage_writes.h"
#include "index/unicode_text.h"
#include "index/wal_checkpointer.h"

namespace zonte::index {
namespace {

using FingerprintMap = std::map<std::string, std::string, std::less<>>;

struct ScanCandidate {
  std::string id;
  std::string path;
  std::string fingerprint;
};

// A folder read off the writer's thread, with its fingerprint taken again after the read.
struct ReadAhead {
  FolderRead read;
  std::expected<std::string, std::error_code> again = std::unexpected(std::error_code());
};

// A deferred transaction that rolls back unless committed. Every one of them may change
// passages: it is counted from before it begins until after it has ended (passage_writes.h).
class Transaction {
 public:
  static std::expected<Transaction, SqlError> begin(sqlite3* db) {
    PassageWrites* writes = passage_writes_of(db);
    if (writes != nullptr) writes->begun.fetch_add(1);
    if (auto started = exec(db, "BEGIN DEFERRED"); !started) {
      if (writes != nullptr) writes->done.fetch_add(1);
      return std::unexpected(started.error());
    }
    return Transaction(db, writes);
  }
  Transaction(Transaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), writes_(std::exchange(other.writes_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  ~Transaction() {
    if (db_ != nullptr) (void)exec(db_, "ROLLBACK");
    ended();
  }
  std::expected<void, SqlError> commit() {
    auto done = exec(db_, "COMMIT");
    if (done) {
      db_ = nullptr;
      ended();
    }
    return done;
  }

 private:
  Transaction(sqlite3* db, PassageWrites* writes) : db_(db), writes_(writes) {}
  void ended() {
    if (writes_ != nullptr) std::exchange(writes_, nullptr)->done.fetch_add(1);
  }
  sqlite3* db_;
  PassageWrites* writes_;
};

std::expected<FingerprintMap, SqlError> load_fingerprints(sqlite3* db, const char* sql) {
  auto select = Statement::prepare(db, sql);
  if (!select) return std::unexpected(select.error());
  FingerprintMap map;
  while (true) {
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return map;
    if (select->column_type(0) != SQLITE_TEXT || select->column_type(1) != SQLITE_TEXT) {
      return std::unexpected(SqlError{SQLITE_MISMATCH, "fingerprint row is not text"});
    }
    map.emplace(*select->column_text(0), *select->column_text(1));
  }
}

std::expected<void, SqlError> run_with_id(StatementCache& statements, const char* sql, const std::string& id,
                                          const std::string* second = nullptr) {
  auto statement = statements.get(sql);
  if (!statement) return std::unexpected(statement.error());
  (*statement)->bind(1, std::string_view(id));
  if (second != nullptr) (*statement)->bind(2, std::string_view(*second));
  return (*statement)->run();
}

// Every meeting's commit adds a small segment to both full-text indexes, which FTS5 merges as it
// goes; merging is most of a scan's work, since every merge rewrites what it merges. Merging
// thirty-two segments of a level at a time instead of four rewrites each entry fewer times
// (sixteen instead of eight took a sixth off a first scan of 3,000 meetings; thirty-two instead
// of sixteen took a sixth off a first scan of 1,000 dense meetings). The crisis limit, at which
// FTS5 merges a whole level inside one commit, goes to 64 so that it stays above the automatic
// merges: at 32 every merge would be such a merge, and near the top of a large index one commit
// would rewrite hundreds of megabytes at once.
std::expected<void, SqlError> tune_full_text_merging(sqlite3* db) {
  return exec(db,
              "INSERT INTO passages_word(passages_word, rank) VALUES ('automerge', 32); "
              "INSERT INTO passages_fuzzy(passages_fuzzy, rank) VALUES ('automerge', 32); "
              "INSERT INTO passages_word(passages_word, rank) VALUES ('crisismerge', 64); "
              "INSERT INTO passages_fuzzy(passages_fuzzy, rank) VALUES ('crisismerge', 64);");
}

std::unexpected<ScanError> db_failure(SqlError error) { return std::unexpected(ScanError(std::move(error))); }

// Checkpoints on a thread of their own while the scan writes; none (the writer's own
// checkpoints go on) when the second connection does not open.
std::unique_ptr<WalCheckpointer> background_checkpoints(const IndexStore& store) {
  auto own = open_checkpoint_connection(store);
  if (!own) return nullptr;
  auto started = WalCheckpointer::start(store.db(), std::move(*own));
  return started ? std::move(*started) : nullptr;
}

}  // namespace

std::expected<ScanCounts, ScanError> scan_events(IndexStore& store, const std::filesystem::path& events,
                                                 std::uint64_t text_limit, ProgressSink& sink) {
  const auto started = std::chrono::steady_clock::now();
  sqlite3* db = store.db();
  StatementCache statements(db);
  ScanCounts counts;

  auto listed = list_meeting_folder_paths(events);
  if (!listed) return std::unexpected(ScanError(EventsUnreadable{unreadable_reason(listed.error())}));
  auto meetings = load_fingerprints(db, "SELECT id, fingerprint FROM meetings");
  if (!meetings) return db_failure(meetings.error());
  auto skipped = load_fingerprints(db, "SELECT id, fingerprint FROM skipped");
  if (!skipped) return db_failure(skipped.error());

  std::vector<ScanCandidate> candidates;
  std::set<std::string, std::less<>> listed_ids;
  for (ListedFolder& folder : *listed) {
    const std::string& id = folder.id;
    listed_ids.insert(id);
    const auto indexed = meetings->find(id);
    // The listing resolved the canonical path a moment ago; a folder gone since then fails here.
    auto fingerprint = meeting_fingerprint(folder.path);
    if (!fingerprint) {
      ++counts.failed;
      if (indexed != meetings->end()) ++counts.seen;
      continue;
    }
    if (indexed != meetings->end() && indexed->second == *fingerprint) {
      ++counts.seen;
      ++counts.unchanged;
      continue;
    }
    if (const auto skip = skipped->find(id); skip != skipped->end() && skip->second == *fingerprint) continue;
    candidates.push_back(ScanCandidate{id, std::move(folder.path), std::move(*fingerprint)});
  }

  for (const auto& [id, fingerprint] : *meetings) {
    if (listed_ids.contains(id)) continue;
    auto transaction = Transaction::begin(db);
    if (!transaction) return db_failure(transaction.error());
    if (auto deleted = delete_meeting_rows(statements, id); !deleted) return db_failure(deleted.error());
    if (auto committed = transaction->commit(); !committed) return db_failure(committed.error());
    ++counts.removed;
  }
  for (const auto& [id, fingerprint] : *skipped) {
    if (listed_ids.contains(id)) continue;
    if (auto deleted = run_with_id(statements, "DELETE FROM skipped WHERE id = ?1", id); !deleted) {
      return db_failure(deleted.error());
    }
  }

  std::unique_ptr<WalCheckpointer> checkpointer;
  if (!candidates.empty()) {
    if (auto tuned = tune_full_text_merging(db); !tuned) return db_failure(tuned.error());
    checkpointer = background_checkpoints(store);
  }
  const std::uint64_t total = candidates.size();
  std::uint64_t done = 0;
  // The next folder is read and cut on a thread of its own while this one is written: reading
  // took an eighth of a first scan's time on the writer. Only the writer touches the database:
  // the stored record a read compares with is read here before the read starts. The second
  // fingerprint, which tells whether the folder changed while it was read, is taken on that
  // thread too, as soon as the read has ended.
  auto read_ahead = [&](std::size_t i) -> std::expected<std::future<ReadAhead>, SqlError> {
    const ScanCandidate& candidate = candidates[i];
    std::optional<MeetingRecord> previous;
    if (meetings->contains(candidate.id)) {
      auto stored = read_stored_meeting(db, candidate.id);
      if (!stored) return std::unexpected(stored.error());
      previous = std::move(*stored);
    }
    return std::async(std::launch::async, [&candidate, previous = std::move(previous), text_limit] {
      ReadAhead ahead{read_meeting_folder(candidate.path, candidate.id, previous, text_limit)};
      if (!std::holds_alternative<FolderReadError>(ahead.read)) ahead.again = meeting_fingerprint(candidate.path);
      return ahead;
    });
  };
  std::future<ReadAhead> next;
  if (!candidates.empty()) {
    auto started = read_ahead(0);
    if (!started) return db_failure(started.error());
    next = std::move(*started);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const ScanCandidate& candidate = candidates[i];
    ++done;
    const bool indexed_before = meetings->contains(candidate.id);
    ReadAhead ahead = next.get();
    const FolderRead& read = ahead.read;
    if (i + 1 < candidates.size()) {
      auto started = read_ahead(i + 1);
      if (!started) return db_failure(started.error());
      next = std::move(*started);
    }
    if (std::holds_alternative<FolderReadError>(read)) {
      ++counts.failed;
      if (indexed_before) ++counts.seen;
      sink.report_progress(done, total);
      continue;
    }
    const auto& again = ahead.again;
    if (!again || *again != candidate.fingerprint) ++counts.changed_during_read;

    auto transaction = Transaction::begin(db);
    if (!transaction) return db_failure(transaction.error());
    if (std::holds_alternative<NotAMeeting>(read)) {
      if (indexed_before) {
        if (auto deleted = delete_meeting_rows(statements, candidate.id); !deleted) return db_failure(deleted.error());
      }
      if (auto kept = run_with_id(statements, "INSERT OR REPLACE INTO skipped (id, fingerprint) VALUES (?1, ?2)",
                                  candidate.id, &candidate.fingerprint);
          !kept) {
        return db_failure(kept.error());
      }
      if (auto committed = transaction->commit(); !committed) return db_failure(committed.error());
      if (indexed_before) ++counts.removed;
    } else {
      const MeetingRead& meeting = std::get<MeetingRead>(read);
      if (auto deleted = delete_meeting_rows(statements, candidate.id); !deleted) return db_failure(deleted.error());
      if (auto inserted =
              insert_meeting_rows(statements, meeting.record, meeting.files, meeting.passages, candidate.fingerprint);
          !inserted) {
        return db_failure(inserted.error());
      }
      if (auto unskipped = run_with_id(statements, "DELETE FROM skipped WHERE id = ?1", candidate.id); !unskipped) {
        return db_failure(unskipped.error());
      }
      if (auto committed = transaction->commit(); !committed) return db_failure(committed.error());
      ++counts.seen;
      ++(indexed_before ? counts.changed : counts.added);
    }
    sink.report_progress(done, total);
  }

  {
    auto meta = Statement::prepare(db,
                                   "INSERT INTO meta (key, value) VALUES ('last_read_at', ?1), ('events', ?2) "
                                   "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!meta) return db_failure(meta.error());
    const std::string read_at = std::to_string(now_ms());
    const std::string events_text = utf8_lossy(events.native());
    meta->bind(1, std::string_view(read_at)).bind(2, std::string_view(events_text));
    if (auto written = meta->run(); !written) return db_failure(written.error());
  }
  if (counts.added + counts.changed + counts.removed != 0) {
    if (auto optimized = exec(db, "PRAGMA optimize=0x10002"); !optimized) return db_failure(optimized.error());
  }
  counts.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return counts;
}

std::expected<ScanCounts, ScanError> rebuild_index(IndexStore& store, const std::filesystem::path& events,
                                                   std::uint64_t text_limit, ProgressSink& sink) {
  if (auto listed = list_meeting_folders(events); !listed) {
    return std::unexpected(ScanError(EventsUnreadable{unreadable_reason(listed.error())}));
  }
  sqlite3* db = store.db();
  {
    auto transaction = Transaction::begin(db);
    if (!transaction) return db_failure(transaction.error());
    for (const char* sql : {"INSERT INTO passages_word(passages_word) VALUES ('delete-all')",
                            "INSERT INTO passages_fuzzy(passages_fuzzy) VALUES ('delete-all')",
                            "DELETE FROM passages", "DELETE FROM people", "DELETE FROM files",
                            "DELETE FROM meetings", "DELETE FROM skipped"}) {
      if (auto wiped = exec(db, sql); !wiped) return db_failure(wiped.error());
    }
    if (auto committed = transaction->commit(); !committed) return db_failure(committed.error());
  }
  return scan_events(store, events, text_limit, sink);
}

}  // namespace zonte::index
