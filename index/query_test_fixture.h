#pragma once
// Test fixture for the read methods: a real "meetings.sqlite" made by the store, meetings written
// through the scan's own row writer (passages cut from the given texts), and a read-only
// connection like the reader thread's.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "index/meeting_record.h"
#include "index/meeting_rows.h"
#include "index/passages.h"
#include "index/sqlite.h"
#include "index/store.h"
#include "index/test_child.h"
#include "index/unicode_text.h"

namespace zonte::index::testing {

struct FixtureFile {
  std::string name{};
  std::string text{};
  std::int64_t mtime_ns = 1'700'000'000'000'000'000;
};

struct FixtureMeeting {
  std::string id{};
  std::string title{};
  std::int64_t date_ms = 0;
  std::optional<std::int64_t> length_s{};
  std::uint32_t photos = 0;
  std::uint32_t screenshots = 0;
  MeetingKind kind = MeetingKind::live;
  std::vector<std::pair<std::string, PersonRole>> people{};  // display names
  std::vector<FixtureFile> files{};
  std::optional<std::string> topic{};
  std::optional<std::string> references{};
  bool dual = false;
};

class QueryIndex {
 public:
  QueryIndex() : path_(dir_.path() / "meetings.sqlite") {
    auto db = create_index(path_);
    if (!db) throw std::runtime_error("create_index: " + db.error().what);
    write_ = std::move(*db);
  }

  void add(const FixtureMeeting& m) {
    MeetingRecord record;
    record.id = m.id;
    record.title = m.title;
    record.date = MeetingDate::meta(m.date_ms);
    record.length_s = m.length_s;
    record.ended = true;
    record.kind = m.kind;
    record.photos = m.photos;
    record.screenshots = m.screenshots;
    record.topic = m.topic;
    record.references = m.references;
    record.dual = m.dual;
    for (const auto& [name, role] : m.people) {
      record.people.push_back({name, lower_full(name), role});
    }
    std::vector<Passage> passages{title_passage({m.title})};
    std::vector<FolderFile> files;
    for (const FixtureFile& f : m.files) {
      files.push_back({f.name, f.text, f.text.size(), f.mtime_ns});
      if (auto kind = file_kind(f.name)) {
        for (Passage& p : cut_passages(f.name, kind->source, kind->lang, f.text, {})) {
          passages.push_back(std::move(p));
        }
      }
    }
    check(exec(write_.get(), "BEGIN"));
    check(insert_meeting_rows(write_.get(), record, files, passages, "fp-" + m.id));
    check(exec(write_.get(), "COMMIT"));
  }

  // Lets go of the write connection, so that another process may own the index.
  void close_writer() { write_.reset(); }

  // Runs SQL on the write connection (to damage or reshape the fixture).
  void run(const char* sql) { check(exec(write_.get(), sql)); }

  DbHandle open_reader() const {
    auto db = open_database(path_.string(), SQLITE_OPEN_READONLY);
    if (!db) throw std::runtime_error("open read connection: " + db.error().message);
    return std::move(*db);
  }

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  sqlite3* writer() const { return write_.get(); }

 private:
  template <typename T>
  static void check(const std::expected<T, SqlError>& r) {
    if (!r) throw std::runtime_error("sqlite: " + r.error().message);
  }

  TempDir dir_;
  std::filesystem::path path_;
  DbHandle write_;
};

}  // namespace zonte::index::testing
