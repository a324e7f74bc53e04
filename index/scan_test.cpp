// Scans, rebuilds and meeting rows against a real "meetings.sqlite" and real meeting folders.
#include "index/scan.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "index/folder.h"
#include "index/meeting_fixture.h"
#include "index/meeting_rows.h"
#include "index/test_child.h"

namespace zonte::index {

// Seven values are compared. counts() below fills an eighth, last one that is left out here, so a
// difference in that value alone does not fail a test. Both operators stand outside the unnamed
// namespace because gtest finds them by argument-dependent lookup, which does not look into it.
bool operator==(const ScanCounts& a, const ScanCounts& b) {
  return a.seen == b.seen && a.added == b.added && a.changed == b.changed && a.removed == b.removed &&
         a.unchanged == b.unchanged && a.failed == b.failed && a.changed_during_read == b.changed_during_read;
}
std::ostream& operator<<(std::ostream& out, const ScanCounts& c) {
  return out << "seen=" << c.seen << " added=" << c.added << " changed=" << c.changed << " removed=" << c.removed
             << " unchanged=" << c.unchanged << " failed=" << c.failed << " cdr=" << c.changed_during_read;
}
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

struct Report {
  std::uint64_t done;
  std::uint64_t total;
  bool operator==(const Report&) const = default;
};

// Stores a report before it runs the hook, and runs the hook inside the scan's own call. A test
// can therefore change the folders between two meetings of a running scan.
class RecordingSink final : public ProgressSink {
 public:
  void report_progress(std::uint64_t done, std::uint64_t total) override {
    reports.push_back({done, total});
    if (on_report) on_report(done);
  }
  std::vector<Report> reports;
  std::function<void(std::uint64_t)> on_report;
};

// Gives each test its own temporary folder, with the database in a folder beside `events` so that
// a scan never lists the index itself.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(events());
    auto opened = open_index(dir_.path() / "index" / "meetings.sqlite");
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
  }

  fs::path events() const { return dir_.path() / "events"; }
  sqlite3* db() { return store_->db(); }

  // Clears the old reports first, so expectations on `sink_.reports` speak of this run alone. A
  // failed scan is recorded with ADD_FAILURE, since the ASSERT macros need a void function, and
  // the test goes on with zero counts.
  ScanCounts scan_ok() {
    sink_.reports.clear();
    auto counts = scan_events(*store_, events(), kScanTextLimit, sink_);
    if (!counts) {
      ADD_FAILURE() << "scan failed";
      return {};
    }
    return *counts;
  }

  std::int64_t count(const std::string& sql) { return query_count(db(), sql, -1); }

  // An SQL NULL becomes the text "NULL". A failed prepare or step ends the list just as the last
  // row does, so a wrong query shows up as an empty or short list.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    auto select = Statement::prepare(db(), sql);
    while (select && select->step().value_or(false)) values.push_back(select->column_text(0).value_or("NULL"));
    return values;
  }

  // Both FTS5 indexes must mirror `passages` exactly.
  void expect_fts_intact() {
    // FTS5 takes commands as inserts into the column named after the table: this adds no row, and
    // the statement fails when the index is inconsistent.
    EXPECT_TRUE(exec(db(), "INSERT INTO passages_word(passages_word) VALUES ('integrity-check')"));
    EXPECT_TRUE(exec(db(), "INSERT INTO passages_fuzzy(passages_fuzzy) VALUES ('integrity-check')"));
    const auto passages = count("SELECT count(*) FROM passages");
    EXPECT_EQ(count("SELECT count(*) FROM passages_word"), passages);
    EXPECT_EQ(count("SELECT count(*) FROM passages_fuzzy"), passages);
  }

  // Members are destroyed in reverse order, so the store goes before the folder that holds its
  // database.
  TempDir dir_;
  std::optional<IndexStore> store_;
  RecordingSink sink_;
};

// Expected counts for a scan in which no folder changed while it was being read:
// `changed_during_read` is fixed at 0.
ScanCounts counts(std::uint64_t seen, std::uint64_t added, std::uint64_t changed, std::uint64_t removed,
                  std::uint64_t unchanged, std::uint64_t failed) {
  return ScanCounts{seen, added, changed, removed, unchanged, failed, 0, 0};
}

TEST_F(Scan, MeetingRowsRoundTripAndMirrorBothIndexes) {
  MeetingRecord record;
  record.id = "weekly_2024-05-01_093000";
  record.title = "Weekly";
  record.date = MeetingDate::folder("2024-05-01 09:30:00");
  record.kind = MeetingKind::link;
  record.ended = true;
  record.photos = 2;
  record.topic = "Roadmap";
  record.people = {{"Ann", "ann", PersonRole::organizer}, {"Bob", "bob", PersonRole::attendee}};
  std::vector<Passage> passages{title_passage({"Weekly"})};
  for (auto p : cut_passages("notes.txt", PassageSource::notes, std::nullopt, "[10:00:00] zebra crossing\n[10:00:01] llama\n", {})) {
    passages.push_back(p);
  }
  const std::vector<FolderFile> files{{"notes.txt", "text", 4, 123}};
  // The caller owns the transaction. SQLite refuses a BEGIN inside another, so the insert and
  // delete functions must not start their own.
  ASSERT_TRUE(exec(db(), "BEGIN"));
  ASSERT_TRUE(insert_meeting_rows(db(), record, files, passages, "fp"));
  ASSERT_TRUE(exec(db(), "COMMIT"));

  // The search uses the rowid of an index row as the passage id, so the ids must be equal, not
  // just the number of rows.
  EXPECT_EQ(column("SELECT rowid FROM passages_word ORDER BY rowid"), column("SELECT id FROM passages ORDER BY id"));
  EXPECT_EQ(column("SELECT rowid FROM passages_fuzzy ORDER BY rowid"), column("SELECT id FROM passages ORDER BY id"));
  EXPECT_EQ(count("SELECT count(*) FROM passages_word WHERE passages_word MATCH 'zebra'"), 1);
  // "lam" lies inside "llama" and is no word of its own, so this match shows that the fuzzy index
  // works on pieces of three characters.
  EXPECT_EQ(count("SELECT count(*) FROM passages_fuzzy WHERE passages_fuzzy MATCH 'lam'"), 1);
  EXPECT_EQ(column("SELECT pos || name FROM people ORDER BY pos"), (std::vector<std::string>{"0Ann", "1Bob"}));
  expect_fts_intact();

  auto stored = read_stored_meeting(db(), record.id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, record);  // the folder date reads back as the same local text

  // Stored words that the reader does not know must not make it fail: the kind "other" reads back
  // as live and the role "guest" as participant. The date source "modified" is a known one and
  // keeps its 5 ms.
  ASSERT_TRUE(exec(db(), "UPDATE meetings SET kind = 'other', date_source = 'modified', date_ms = 5"));
  ASSERT_TRUE(exec(db(), "UPDATE people SET role = 'guest'"));
  stored = read_stored_meeting(db(), record.id);
  EXPECT_EQ((*stored)->kind, MeetingKind::live);
  EXPECT_EQ((*stored)->date, MeetingDate::modified(5));
  EXPECT_EQ((*stored)->people[1].role, PersonRole::participant);

  ASSERT_TRUE(exec(db(), "BEGIN"));
  ASSERT_TRUE(delete_meeting_rows(db(), record.id));
  ASSERT_TRUE(exec(db(), "COMMIT"));
  EXPECT_EQ(count("SELECT count(*) FROM passages_word WHERE passages_word MATCH 'zebra'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
  expect_fts_intact();
  auto gone = read_stored_meeting(db(), record.id);
  // A meeting that is not there is a successful read with an empty optional; the outer error is
  // kept for database failures.
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());

  record.id = "bad-date";
  // A folder date that cannot be converted is stored as 0 ms but keeps its source, hence "0" and
  // "folder" joined below. The insert also accepts a meeting without files or passages.
  record.date = MeetingDate::folder("2024-99-99 99:00:00");
  ASSERT_TRUE(insert_meeting_rows(db(), record, {}, {}, "fp"));
  EXPECT_EQ(column("SELECT date_ms || date_source FROM meetings WHERE id = 'bad-date'"),
            (std::vector<std::string>{"0folder"}));
}

TEST_F(Scan, FillsTheIndexAndRescansOnlyWhatChanged) {
  testing::write_two_sided_meeting(events() / "weekly-sync_2025-02-03_090503");
  testing::write_upload(events() / "call_2025-01-10_100000");
  testing::write_hosted(events() / "standup_2025-03-01_100000");
  // A FIFO named like a text file must be passed over, never opened.
  write_file(events() / "fifo_2025-03-03_100000" / "transcript.txt", "[10:00:00] hi\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so a scan that opened this
  // one would hang the test.
  ASSERT_EQ(::mkfifo((events() / "fifo_2025-03-03_100000" / "notes.txt").c_str(), 0600), 0);
  fs::create_directories(events() / "not-a-meeting");
  write_file(events() / "not-a-meeting" / "readme.md", "x");
  // None of these is listed.
  testing::write_hosted(dir_.path() / "elsewhere");
  // The link points to a complete meeting, so being a link is the one thing against it. The names
  // below hold a byte that UTF-8 never uses, a double dot and a leading dot, and the last entry is
  // a plain file.
  fs::create_directory_symlink(dir_.path() / "elsewhere", events() / "linked_2025-03-01_100000");
  testing::write_hosted(events() / "bad\xFFname");
  testing::write_hosted(events() / "a..b");
  testing::write_hosted(events() / ".hidden");
  write_file(events() / "loose-file.txt", "x");

  // Five folders are listed, but `not-a-meeting` turns out to be none when it is read. It counts
  // as progress, so the total is 5, and not as seen, which stays 4.
  EXPECT_EQ(scan_ok(), counts(4, 4, 0, 0, 0, 0));
  EXPECT_EQ(sink_.reports, (std::vector<Report>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
  EXPECT_EQ(column("SELECT id FROM meetings ORDER BY id"),
            (std::vector<std::string>{"call_2025-01-10_100000", "fifo_2025-03-03_100000",
                                      "standup_2025-03-01_100000", "weekly-sync_2025-02-03_090503"}));
  EXPECT_EQ(column("SELECT id FROM skipped"), (std::vector<std::string>{"not-a-meeting"}));
  EXPECT_EQ(column("SELECT name FROM files WHERE meeting_id = 'fifo_2025-03-03_100000'"),
            (std::vector<std::string>{"transcript.txt"}));
  EXPECT_EQ(column("SELECT value FROM meta WHERE key = 'events'"), (std::vector<std::string>{events().string()}));
  EXPECT_EQ(column("SELECT kind || account FROM meetings ORDER BY id"),
            (std::vector<std::string>{"upload0", "live0", "live1", "live0"}));
  expect_fts_intact();
  const auto read_at = column("SELECT value FROM meta WHERE key = 'last_read_at'");
  ASSERT_EQ(read_at.size(), 1u);

  // Nothing is read on an unchanged tree, so there are no reports. The skipped folder is
  // remembered too: it is neither read again nor counted as unchanged.
  EXPECT_EQ(scan_ok(), counts(4, 0, 0, 0, 4, 0));
  EXPECT_TRUE(sink_.reports.empty());

  // Recordings and the upload record never change a fingerprint; notes do.
  testing::append_file(events() / "weekly-sync_2025-02-03_090503" / "audio_you.mp3", "more audio");
  write_file(events() / "weekly-sync_2025-02-03_090503" / "storage-sync.json", "{\"a\":1}");
  EXPECT_EQ(scan_ok(), counts(4, 0, 0, 0, 4, 0));
  testing::append_file(events() / "weekly-sync_2025-02-03_090503" / "notes.txt", "[09:08:00] New note\n");
  EXPECT_EQ(scan_ok(), counts(4, 0, 1, 0, 3, 0));
  // The total covers the folders to be read, here the one with new notes, and not all those
  // listed.
  EXPECT_EQ(sink_.reports, (std::vector<Report>{{1, 1}}));
  EXPECT_EQ(count("SELECT count(*) FROM passages WHERE body = 'New note'"), 1);
  expect_fts_intact();

  // A meeting that stops being one is removed and skipped; a gone folder is removed.
  fs::remove(events() / "standup_2025-03-01_100000" / "meeting.json");
  fs::remove(events() / "standup_2025-03-01_100000" / "transcript.txt");
  fs::remove_all(events() / "call_2025-01-10_100000");
  // Of four meetings, two are left. The folder that is no longer a meeting and the deleted one
  // both count as removed, and neither counts as seen.
  EXPECT_EQ(scan_ok(), counts(2, 0, 0, 2, 2, 0));
  EXPECT_EQ(column("SELECT id FROM skipped ORDER BY id"),
            (std::vector<std::string>{"not-a-meeting", "standup_2025-03-01_100000"}));
  expect_fts_intact();

  // A skipped folder that becomes a meeting is read again and leaves `skipped`.
  write_file(events() / "not-a-meeting" / "transcript.txt", "[10:00:00] now a meeting\n");
  fs::remove_all(events() / "standup_2025-03-01_100000");
  // The deleted standup folder was already only a skipped one, so removed stays 0 while its
  // `skipped` row goes. Seen is the two unchanged meetings plus the new one.
  EXPECT_EQ(scan_ok(), counts(3, 1, 0, 0, 2, 0));
  EXPECT_TRUE(column("SELECT id FROM skipped").empty());
}

TEST_F(Scan, MissingEventsFolderChangesNothing) {
  testing::write_hosted(events() / "m");
  scan_ok();
  fs::rename(events(), dir_.path() / "moved");
  // A rebuild has to find the folder readable before it clears anything, or the meeting counted
  // after this loop would be lost.
  for (auto* run : {&scan_events, &rebuild_index}) {
    auto result = (*run)(*store_, events(), kScanTextLimit, sink_);
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<EventsUnreadable>(result.error()));
    EXPECT_EQ(std::get<EventsUnreadable>(result.error()).reason, UnreadableReason::missing);
  }
  EXPECT_EQ(count("SELECT count(*) FROM meetings"), 1);
  write_file(dir_.path() / "plain-file", "x");
  // A plain file in place of the folder gives the same reason as a missing one, in line with the
  // ENOTDIR case in the mapping test below.
  auto not_a_folder = scan_events(*store_, dir_.path() / "plain-file", kScanTextLimit, sink_);
  ASSERT_FALSE(not_a_folder);
  EXPECT_EQ(std::get<EventsUnreadable>(not_a_folder.error()).reason, UnreadableReason::missing);
}

TEST_F(Scan, DatabaseErrorKeepsFinishedMeetingsAndStopsTheScan) {
  for (const char* id : {"a", "b", "c", "d", "e"}) write_file(events() / id / "transcript.txt", "[10:00:00] x\n");
  // The trigger makes the insert of "c" fail in the middle of the scan. "a" and "b" stay because
  // they were committed before it, "c" leaves no passages, and "d" and "e" are not reached.
  ASSERT_TRUE(exec(db(), "CREATE TRIGGER refuse_c BEFORE INSERT ON meetings WHEN NEW.id = 'c' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto result = scan_events(*store_, events(), kScanTextLimit, sink_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<SqlError>(result.error()));
  EXPECT_EQ(column("SELECT id FROM meetings ORDER BY id"), (std::vector<std::string>{"a", "b"}));
  // The meeting that hits the error is not reported, so the progress stops at 2 of 5.
  // `last_read_at` is missing too, as the scan never finished.
  EXPECT_EQ(sink_.reports, (std::vector<Report>{{1, 5}, {2, 5}}));
  EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key = 'last_read_at'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM passages WHERE meeting_id = 'c'"), 0);
  expect_fts_intact();
}

TEST_F(Scan, FolderDeletedDuringTheScanCountsFailed) {
  for (const char* id : {"a", "b", "c"}) write_file(events() / id / "transcript.txt", "[10:00:00] x\n");
  // The hook runs after "a" has been read, when "c" is already listed but not yet read. The listed
  // total therefore stays 3.
  sink_.on_report = [&](std::uint64_t done) {
    if (done == 1) fs::remove_all(events() / "c");
  };
  EXPECT_EQ(scan_ok(), counts(2, 2, 0, 0, 0, 1));
  // The failed read still reports its progress.
  EXPECT_EQ(sink_.reports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(column("SELECT id FROM meetings ORDER BY id"), (std::vector<std::string>{"a", "b"}));
  sink_.on_report = nullptr;
  // "c" never got a row, so its absence now is not a removal.
  EXPECT_EQ(scan_ok(), counts(2, 0, 0, 0, 2, 0));
}

TEST_F(Scan, RebuildReadsEveryFolderAgain) {
  for (const char* id : {"b", "a"}) testing::write_two_sided_meeting(events() / id);
  fs::create_directories(events() / "skip-me");
  scan_ok();
  sink_.reports.clear();
  auto rebuilt = rebuild_index(*store_, events(), kScanTextLimit, sink_);
  ASSERT_TRUE(rebuilt);
  // Both meetings count as added although their folders did not change since the scan, because a
  // rebuild does not compare fingerprints with the old rows. The third report is the skipped
  // folder.
  EXPECT_EQ(*rebuilt, counts(2, 2, 0, 0, 0, 0));
  EXPECT_EQ(sink_.reports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
  expect_fts_intact();
}

// Runs `fn` in a child process as the unprivileged uid/gid 65534 and returns its exit code.
int as_nobody(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once the uid is dropped, the process may no longer change its groups.
    // Setting the real, effective and saved ids together leaves no way back to root. Code 90 marks
    // a failed drop, apart from the 0 and 1 that the callers return, and `_exit` keeps the child
    // from running the parent's cleanup.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(90);
    }
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so 99 stands for it and fails the comparison with
  // 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(ScanDenied, DeniedFoldersAndFilesAsAnUnprivilegedUser) {
  // Root passes the permission checks that this test relies on, so the reads run in a child with
  // another uid, and only root can switch to that.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to uid 65534";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path events = dir.path() / "events";
  testing::write_hosted(events / "m");
  ::chmod(events.c_str(), 0700);
  // The parent folder was opened to everyone above, so the refusal can come only from the 0700
  // mode of `events`. The lambda's result is an exit code: 0 means the expected outcome.
  EXPECT_EQ(as_nobody([&] {
              auto listed = list_meeting_folders(events);
              return !listed && unreadable_reason(listed.error()) == UnreadableReason::denied ? 0 : 1;
            }),
            0);
  ::chmod(events.c_str(), 0755);
  ::chmod((events / "m").c_str(), 0755);
  ::chmod((events / "m" / "meeting.json").c_str(), 0600);
  // The folder can be listed now, but `meeting.json` belongs to root with mode 0600. One
  // unreadable file makes the whole read an error, not a meeting with parts left out.
  EXPECT_EQ(as_nobody([&] {
              auto read = read_meeting_folder((events / "m").string(), "m", std::nullopt, kScanTextLimit);
              return std::holds_alternative<FolderReadError>(read) ? 0 : 1;
            }),
            0);
}

TEST(UnreadableReason, ErrnoMapping) {
  const std::pair<int, UnreadableReason> cases[] = {
      {ENOENT, UnreadableReason::missing}, {ENOTDIR, UnreadableReason::missing}, {EACCES, UnreadableReason::denied},
      {EPERM, UnreadableReason::denied},   {EIO, UnreadableReason::other},       {ELOOP, UnreadableReason::other}};
  for (const auto& [code, reason] : cases) {
    EXPECT_EQ(unreadable_reason(std::error_code(code, std::system_category())), reason) << code;
  }
}

TEST(ValidMeetingId, Names) {
  for (std::string_view ok : {"a", "a.b", "weekly_2024-01-01_000000", "caf\xC3\xA9", "a b"}) {
    EXPECT_TRUE(valid_meeting_id(ok)) << ok;
  }
  // The last name needs its explicit length: as a C string it would end at the NUL and be tested
  // as "a", which is valid.
  for (std::string_view bad : std::vector<std::string_view>{"", ".", "..", ".cache", "a..b", "a/b", "a:b", "a\\b", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(valid_meeting_id(bad)) << bad;
  }
}

TEST(MeetingFingerprint, NamesSizesAndTimesOfReadFilesOnly) {
  TempDir dir;
  const fs::path folder = dir.path() / "m";
  // A missing folder has no fingerprint, while an existing empty one does, so the two can be told
  // apart.
  EXPECT_EQ(meeting_fingerprint((dir.path()).string() + "/missing").has_value(), false);
  fs::create_directories(folder);
  EXPECT_EQ(meeting_fingerprint(folder.string()), sha256_hex(""));
  write_file(folder / "notes.txt", "abc");
  testing::set_mtime(folder / "notes.txt", 1700000000, 123456789);
  write_file(folder / "photo_07.jpg", "jpeg");
  testing::set_mtime(folder / "photo_07.jpg", 1700000001, 0);
  // One line per file, joined by newlines with none at the end: name, size in bytes and
  // modification time in nanoseconds, separated by tabs. For `notes.txt`, "abc" gives 3, and
  // 1700000000 s with 123456789 ns gives 1700000000123456789.
  const std::string expected = sha256_hex("notes.txt\t3\t1700000000123456789\nphoto_07.jpg\t4\t1700000001000000000");
  EXPECT_EQ(meeting_fingerprint(folder.string()), expected);
  // A photo counts with digits after the underscore and a single extension, as `photo_07.jpg` has;
  // the first four names each break that. Recordings, the upload record and temporary files are
  // ignored as well.
  for (const char* ignored : {"photo_.jpg", "photo_7.", "photo_x.jpg", "photo_7.tar.gz", "audio_you.mp3",
                              "storage-sync.json", "notes.txt.tmp"}) {
    write_file(folder / ignored, "x");
  }
  // A fitting name is not enough: a folder and a symlink leave the fingerprint as it was.
  fs::create_directories(folder / "summary_en.txt");
  fs::create_symlink(folder / "notes.txt", folder / "visual.txt");
  EXPECT_EQ(meeting_fingerprint(folder.string()), expected);
  // One nanosecond more is enough to change the fingerprint, although name, size and content stay
  // the same.
  testing::set_mtime(folder / "notes.txt", 1700000000, 123456790);
  EXPECT_NE(meeting_fingerprint(folder.string()), expected);
}

}  // namespace
}  // namespace zonte::index
