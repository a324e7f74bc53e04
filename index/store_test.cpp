// The index files from fixture files on disk: each open outcome, the schema, the folder lock,
// and files that must never be opened.
#include "index/store.h"

#include <fstream>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A file that can't be opened reads as an empty string, because the stream iterators are then at
// the end at once. Comparisons against this result therefore treat a missing file like an empty
// one.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, std::string_view bytes) {
  // Opening truncates, so earlier content is replaced as a whole. The temporary stream closes at
  // the end of the statement, so the bytes are written out before SQLite opens the file.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

DbHandle open_rw(const fs::path& p) {
  auto db = open_database(p.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(db) << db.error().message;
  return std::move(*db);
}

std::int64_t pragma(sqlite3* db, const char* name) { return query_count(db, std::string("PRAGMA ") + name, -1); }

// Collects the first column of the result as a set, so expectations don't depend on row order and
// duplicates merge. A failed step ends the loop like the end of the rows and shows up as missing
// names.
std::set<std::string> names(sqlite3* db, std::string_view sql) {
  std::set<std::string> out;
  auto stmt = Statement::prepare(db, sql);
  EXPECT_TRUE(stmt);
  while (stmt->step().value_or(false)) out.insert(stmt->column_text(0).value_or(""));
  return out;
}

// Adds a meeting row so that a kept index can be told from a new one.
void add_meeting(sqlite3* db, std::string_view id) {
  // Without a column list, SQLite wants one value for each column in schema order, here 16. A
  // column added to or moved in meetings means changing this statement too.
  auto stmt = Statement::prepare(db,
      "INSERT INTO meetings VALUES (?1, 't', 0, 'meta', NULL, 1, 'live', 0, 0, 0, 1, NULL, NULL, 0, 'f', 0)");
  // A failed ASSERT returns from this helper alone, and the calling test goes on.
  ASSERT_TRUE(stmt);
  stmt->bind(1, id);
  ASSERT_TRUE(stmt->run());
}

class Store : public ::testing::Test {
 public:
  // The path helpers and make_index_with_meeting are public because the case lambdas in
  // ReplacesUnusableFiles reach them through a Store&, which protected access would not allow.
  fs::path index_path() const { return dir_.path() / "index" / "meetings.sqlite"; }
  fs::path folder() const { return dir_.path() / "index"; }

  // A valid index with one meeting, closed cleanly.
  void make_index_with_meeting() {
    // The store is a local, so it and its folder lock are gone on return. The test can then open
    // the same index again.
    auto store = open_index(index_path());
    ASSERT_TRUE(store) << store.error().what;
    add_meeting(store->db(), "m1");
  }

 protected:
  // Each test gets a new fixture object and so its own folder. The index folder below it is not
  // made here: open_index has to create it.
  TempDir dir_;
};

TEST_F(Store, CreatesBothFilesWithTheSchema) {
  // Pins the length of both schema texts, so an edit that changes a length fails here until the
  // number is updated too.
  EXPECT_EQ(meetings_schema.size(), 1560u);
  EXPECT_EQ(vectors_schema.size(), 366u);

  auto store = open_index(index_path());
  ASSERT_TRUE(store) << store.error().what;
  EXPECT_EQ(store->outcome, OpenOutcome::created);
  sqlite3* db = store->db();
  // The linked SQLite library is pinned as well. The same version string is expected in the meta
  // table further down, so both change together.
  EXPECT_EQ(std::string(sqlite3_libversion()), "3.53.2");
  EXPECT_EQ(pragma(db, "application_id"), 0x5A4F4E54);
  EXPECT_EQ(pragma(db, "user_version"), 1);
  // journal_mode answers with text, so it is read through names() and not through the integer
  // helper.
  EXPECT_EQ(names(db, "PRAGMA journal_mode"), std::set<std::string>{"wal"});
  // SQLite keeps foreign_keys and synchronous per connection, not in the file, so these two lines
  // check what open_index sets on its own connection. A synchronous value of 1 is NORMAL.
  EXPECT_EQ(pragma(db, "foreign_keys"), 1);
  EXPECT_EQ(pragma(db, "synchronous"), 1);
  // The last pattern drops the shadow tables that FTS5 makes for itself. The escaped underscores
  // are literal, so passages_word_data (two underscores) is left out while passages_word (one)
  // stays.
  EXPECT_EQ(names(db, "SELECT name FROM sqlite_schema WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' "
                      "AND name NOT LIKE 'passages\\_%\\_%' ESCAPE '\\'"),
            (std::set<std::string>{"meta", "meetings", "people", "files", "skipped", "passages",
                                   "passages_meeting", "passages_word", "passages_fuzzy"}));
  // sqlite_schema keeps the text of the CREATE statement, so spacing and option order count here.
  // With content='passages' the table holds no copy of the text, and its rowid has to match
  // passages.id, as in the inserts below.
  EXPECT_EQ(names(db, "SELECT sql FROM sqlite_schema WHERE name = 'passages_fuzzy'"),
            std::set<std::string>{"CREATE VIRTUAL TABLE passages_fuzzy USING fts5(title, body, content='passages', "
                                  "content_rowid='id', tokenize=\"trigram remove_diacritics 1\")"});
  EXPECT_EQ(names(db, "SELECT key FROM meta"), (std::set<std::string>{"built_at", "sqlite_version"}));
  EXPECT_EQ(names(db, "SELECT value FROM meta WHERE key = 'sqlite_version'"), std::set<std::string>{"3.53.2"});
  auto built = names(db, "SELECT value FROM meta WHERE key = 'built_at'");
  ASSERT_EQ(built.size(), 1u);
  // An unreadable value becomes 0 and fails this check. Otherwise the stamp may differ from the
  // present by up to 60,000 ms, or one minute.
  EXPECT_NEAR(static_cast<double>(parse_i64(*built.begin()).value_or(0)), static_cast<double>(now_ms()), 60000.0);

  // The trigram tokenizer with diacritic removal works in this build.
  ASSERT_TRUE(exec(db, "INSERT INTO meetings VALUES ('m', 't', 0, 'meta', NULL, 1, 'live', 0, 0, 0, 1, NULL, NULL, 0, "
                       "'f', 0); INSERT INTO passages(id, meeting_id, file, source, line_start, line_end, title, "
                       "body, text_sha) VALUES (1, 'm', 'transcript.txt', 'transcript', 1, 1, NULL, 'Crème brûlée', "
                       "'x'); INSERT INTO passages_fuzzy(rowid, title, body) VALUES (1, NULL, 'Crème brûlée');"));
  // The query has no accents and the stored text does, so a match needs the diacritics removed.
  // The tokenizer looks for the three-letter pieces bru, rul, ule and lee.
  EXPECT_EQ(query_count(db, "SELECT count(*) FROM passages_fuzzy WHERE passages_fuzzy MATCH 'brulee'"), 1);

  auto vectors = open_rw(folder() / "vectors.sqlite");
  EXPECT_EQ(pragma(vectors.get(), "application_id"), 0x5A4F4E54);
  EXPECT_EQ(pragma(vectors.get(), "user_version"), 1);
  EXPECT_EQ(names(vectors.get(), "SELECT name FROM sqlite_schema WHERE type = 'table'"),
            (std::set<std::string>{"vector_spaces", "passage_vectors"}));
  EXPECT_EQ(names(vectors.get(), "PRAGMA journal_mode"), std::set<std::string>{"delete"});
}

TEST_F(Store, KeepsAValidIndex) {
  make_index_with_meeting();
  auto store = open_index(index_path());
  ASSERT_TRUE(store) << store.error().what;
  EXPECT_EQ(store->outcome, OpenOutcome::kept);
  EXPECT_EQ(query_count(store->db(), "SELECT count(*) FROM meetings"), 1);
  // Still the two keys written at creation: opening a kept index adds no further rows to meta.
  EXPECT_EQ(query_count(store->db(), "SELECT count(*) FROM meta"), 2);
}

TEST_F(Store, ReplacesUnusableFiles) {
  // Each case builds one kind of unusable file in an empty folder and names the outcome expected
  // from the next open_index. The loop at the end then makes the same checks for all of them.
  struct Case {
    const char* name;
    std::function<void(Store&)> make;
    OpenOutcome outcome;
  };
  auto random_bytes = [](Store& s) {
    fs::create_directories(s.folder());
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string bytes(8192, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    write_file(s.index_path(), bytes);
    // These side files belong to the unusable database. The loop checks that the old WAL content
    // does not survive beside the new index.
    write_file(s.folder() / "meetings.sqlite-wal", "stale wal");
    write_file(s.folder() / "meetings.sqlite-shm", "stale shm");
  };
  auto zero_bytes = [](Store& s) {
    fs::create_directories(s.folder());
    // SQLite takes a file of zero length for a new, empty database, so the expected outcome is
    // created and not not_a_database.
    write_file(s.index_path(), "");
  };
  auto other_application = [](Store& s) {
    fs::create_directories(s.folder());
    // A sound SQLite file whose application_id was left at 0. Its user_version is 0 too, so the
    // expected wrong_application also fixes the order: the application is judged before the
    // version.
    auto db = open_rw(s.index_path());
    ASSERT_TRUE(exec(db.get(), "CREATE TABLE other (x); INSERT INTO other VALUES (1);"));
  };
  auto other_version = [](Store& s) {
    s.make_index_with_meeting();
    auto db = open_rw(s.index_path());
    ASSERT_TRUE(exec(db.get(), "PRAGMA user_version = 2;"));
  };
  auto damaged_page = [](Store& s) {
    {
      auto store = open_index(s.index_path());
      ASSERT_TRUE(store);
      ASSERT_TRUE(exec(store->db(), "PRAGMA wal_checkpoint(TRUNCATE);"));
      // The ids are 209 to 211 bytes long, about 84 KB over 400 rows. That alone is more than 20
      // pages of 4096 bytes, which the size check below asks for.
      for (int i = 0; i < 400; ++i) add_meeting(store->db(), "meeting-" + std::to_string(i) + std::string(200, 'x'));
      // Moves the rows from the WAL into the main file. The damage below is done to the main file,
      // and a newer page in a WAL would hide it.
      ASSERT_TRUE(exec(store->db(), "PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    std::string bytes = read_file(s.index_path());
    ASSERT_GT(bytes.size(), 100u);
    // The SQLite header stores the page size big-endian at offsets 16 and 17: bytes 0x10 0x00 give
    // 4096. The casts keep a byte of 0x80 or more from turning negative.
    const std::size_t page = static_cast<std::size_t>(static_cast<unsigned char>(bytes[16])) << 8 |
                             static_cast<unsigned char>(bytes[17]);
    ASSERT_GT(bytes.size(), 20 * page);
    // Scribble over a b-tree page in the middle of the file, where the meetings table is.
    const std::size_t middle = bytes.size() / page / 2;
    // The offset is a multiple of 64 at the start of the page, so its first byte becomes 0xA5,
    // which is no b-tree page type.
    for (std::size_t i = middle * page; i < (middle + 1) * page; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3f));
    write_file(s.index_path(), bytes);
  };
  // The b-tree of the word index's storage table is damaged: the start-up check covers the
  // full-text tables' storage too, without FTS5's own (slow) integrity check.
  auto damaged_full_text_page = [](Store& s) {
    // Declared outside the block because the values are read through the store but used after it
    // has closed, when the file can be edited.
    std::int64_t root = 0;
    std::int64_t page_size = 0;
    {
      auto store = open_index(s.index_path());
      ASSERT_TRUE(store);
      add_meeting(store->db(), "m1");
      ASSERT_TRUE(exec(store->db(),
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
          "INSERT INTO passages (id, meeting_id, file, source, line_start, line_end, body, text_sha) "
          "SELECT i, 'm1', 'notes.txt', 'notes', i, i, 'word' || i || ' other' || (i * 7), '' FROM n; "
          "INSERT INTO passages_word (rowid, title, body) SELECT id, title, body FROM passages; "
          "PRAGMA wal_checkpoint(TRUNCATE);"));
      root = query_count(store->db(), "SELECT rootpage FROM sqlite_schema WHERE name = 'passages_word_data'");
      page_size = pragma(store->db(), "page_size");
    }
    std::string bytes = read_file(s.index_path());
    // SQLite numbers pages from 1, so root page 5 with 4096-byte pages starts at byte 16,384.
    const auto at = static_cast<std::size_t>((root - 1) * page_size);
    ASSERT_GT(root, 1);
    // 0x05 marks an interior table page; a table that fits on one page would have a leaf root,
    // 0x0D.
    ASSERT_EQ(bytes[at], 0x05) << "the storage table must span several pages (an interior root)";
    for (std::size_t i = at; i < at + static_cast<std::size_t>(page_size); ++i) {
      bytes[i] = static_cast<char>(0x5A ^ (i & 0x1f));
    }
    write_file(s.index_path(), bytes);
  };
  const std::vector<Case> cases{
      {"random bytes", random_bytes, OpenOutcome::not_a_database},
      {"zero bytes", zero_bytes, OpenOutcome::created},
      {"other application", other_application, OpenOutcome::wrong_application},
      {"other version", other_version, OpenOutcome::wrong_version},
      {"damaged page", damaged_page, OpenOutcome::damaged},
      {"damaged full-text page", damaged_full_text_page, OpenOutcome::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    c.make(*this);
    // A failed ASSERT inside a case lambda leaves just the lambda, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    fs::remove(folder() / "vectors.sqlite");
    // Junk in place of the vectors file shows that replacing meetings.sqlite neither checks nor
    // rewrites its neighbour.
    write_file(folder() / "vectors.sqlite", "not a database, left alone");

    auto store = open_index(index_path());
    ASSERT_TRUE(store) << store.error().what;
    EXPECT_EQ(outcome_word(store->outcome), outcome_word(c.outcome));
    EXPECT_EQ(pragma(store->db(), "application_id"), 0x5A4F4E54);
    EXPECT_EQ(pragma(store->db(), "user_version"), 1);
    EXPECT_EQ(query_count(store->db(), "SELECT count(*) FROM meetings"), 0);
    EXPECT_NE(read_file(folder() / "meetings.sqlite-wal"), "stale wal");
    EXPECT_EQ(read_file(folder() / "vectors.sqlite"), "not a database, left alone");
  }
}

TEST_F(Store, NeverOpensWhatIsNotARegularFile) {
  make_index_with_meeting();
  fs::path elsewhere = dir_.path() / "elsewhere.sqlite";
  fs::rename(index_path(), elsewhere);
  // Clears side files that may remain, so the refusals below come from the link or the FIFO.
  // Removing a missing file is no error.
  fs::remove(folder() / "meetings.sqlite-wal");
  fs::remove(folder() / "meetings.sqlite-shm");
  std::string before = read_file(elsewhere);

  // The target is a valid index, so the link itself is the reason to refuse. The link must also
  // stay in place instead of being replaced like a damaged file.
  fs::create_symlink(elsewhere, index_path());
  EXPECT_FALSE(open_index(index_path()));
  EXPECT_TRUE(fs::is_symlink(index_path()));
  EXPECT_EQ(read_file(elsewhere), before);
  fs::remove(index_path());

  ASSERT_EQ(::mkfifo(index_path().c_str(), 0600), 0);
  EXPECT_FALSE(open_index(index_path()));  // returns: a FIFO is never opened, so nothing blocks
  EXPECT_TRUE(fs::is_fifo(index_path()));
  fs::remove(index_path());

  // The main file is now a regular, valid copy, which leaves the linked WAL as the cause of the
  // refusal. Writing through that link would change the file elsewhere.
  fs::copy_file(elsewhere, index_path());
  fs::create_symlink(elsewhere, folder() / "meetings.sqlite-wal");
  EXPECT_FALSE(open_index(index_path()));
  EXPECT_EQ(read_file(elsewhere), before);
}

TEST_F(Store, OneWriterPerFolder) {
  auto first = open_index(index_path());
  ASSERT_TRUE(first);
  auto second = open_index(index_path(), 100);
  EXPECT_FALSE(second);
  first = std::unexpected(StoreError{});  // drops the store and its lock
  EXPECT_TRUE(open_index(index_path(), 100));
}

TEST_F(Store, LockedDatabaseFailsWithoutReplacing) {
  make_index_with_meeting();
  // A plain connection does not take the folder lock, so open_index gets as far as the database
  // and finds it busy. Busy must count as a failure and not as damage, or a good index would be
  // thrown away.
  auto holder = open_rw(index_path());
  ASSERT_TRUE(exec(holder.get(), "BEGIN EXCLUSIVE; INSERT INTO meta VALUES ('x', 'y');"));
  EXPECT_FALSE(open_index(index_path()));  // waits out the 5 s busy time-out
  ASSERT_TRUE(exec(holder.get(), "ROLLBACK;"));
  auto store = open_index(index_path());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->outcome, OpenOutcome::kept);
  EXPECT_EQ(query_count(store->db(), "SELECT count(*) FROM meetings"), 1);
}

TEST_F(Store, RecreateWaitsForReadConnectionsToClose) {
  make_index_with_meeting();
  auto store = open_index(index_path());
  ASSERT_TRUE(store);
  {
    auto reader = open_read_connection(*store);
    ASSERT_TRUE(reader);
    EXPECT_EQ(store->read_count->load(), 1);
    // While a reader is counted, recreate_index fails and leaves the data as it was, so the reader
    // still finds its meeting. Closing the reader brings the count to 0, and the same call then
    // succeeds.
    EXPECT_FALSE(recreate_index(*store));
    EXPECT_EQ(query_count(reader->db(), "SELECT count(*) FROM meetings"), 1);
  }
  EXPECT_EQ(store->read_count->load(), 0);
  ASSERT_TRUE(recreate_index(*store));
  EXPECT_EQ(query_count(store->db(), "SELECT count(*) FROM meetings"), 0);
  auto reader = open_read_connection(*store);
  ASSERT_TRUE(reader);
  EXPECT_EQ(query_count(reader->db(), "SELECT count(*) FROM meetings", -1), 0);
  // A read connection cannot write.
  EXPECT_FALSE(exec(reader->db(), "INSERT INTO meta VALUES ('a', 'b')"));
}

TEST(StoreName, OnlyMeetingsSqlite) {
  TempDir dir;
  // The name is compared with its case, and the refusal comes before a file is created.
  EXPECT_FALSE(open_index(dir.path() / "Meetings.sqlite"));
  EXPECT_FALSE(open_index(dir.path() / "index.sqlite"));
  EXPECT_FALSE(fs::exists(dir.path() / "Meetings.sqlite"));
}

}  // namespace
}  // namespace zonte::index
