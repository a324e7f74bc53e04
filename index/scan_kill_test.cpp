// zonte-index killed with SIGKILL in the middle of a scan or rebuild, again and again at
// different moments: after every kill the index opens as kept, passes SQLite's and FTS5's own
// integrity checks, and the next scan finishes it to exactly the rows of an index that was
// never interrupted.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "index/meeting_fixture.h"
#include "index/sqlite.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Child;
using testing::TempDir;

constexpr int meetings = 24;

void write_meetings(const fs::path& events) {
  const char* words[] = {"budget", "roadmap", "customer", "release", "hiring", "pipeline",
                         "café",   "naïve",   "quarter",  "review",  "design", "migration"};
  for (int m = 0; m < meetings; ++m) {
    const fs::path folder = events / ("meeting-" + std::to_string(100 + m) + "_2025-02-03_090000");
    testing::write_file(folder / "meeting.json",
                        R"({"schemaVersion": 2, "name": "Meeting )" + std::to_string(m) +
                            R"(", "participants": "Ann, Bob", "startedAt": "2025-02-03T09:00:00Z"})");
    std::string transcript;
    for (int line = 0; line < 300; ++line) {
      transcript += "[09:" + std::to_string(10 + line / 60) + ":" + std::to_string(10 + line % 50) +
                    "] YOU:";
      for (int w = 0; w < 12; ++w) transcript += std::string(" ") + words[(m * 7 + line * 3 + w * 5) % 12];
      transcript += "\n";
    }
    testing::write_file(folder / "transcript.txt", transcript);
    testing::write_file(folder / "notes.txt", "[09:00:00] notes of meeting " + std::to_string(m) + "\n");
  }
}

DbHandle open_file(const fs::path& index) {
  auto db = open_database(index.string(), SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(db) << db.error().message;
  return db ? std::move(*db) : DbHandle();
}

// SQLite's own check and FTS5's check of both full-text tables against their content, on a copy
// of the files as the kill left them: the next start must find them untouched.
void expect_sound(const fs::path& index) {
  const fs::path copy = index.parent_path().parent_path() / "check" / "meetings.sqlite";
  fs::remove_all(copy.parent_path());
  fs::create_directories(copy.parent_path());
  fs::copy_file(index, copy);
  if (fs::exists(index.string() + "-wal")) fs::copy_file(index.string() + "-wal", copy.string() + "-wal");
  DbHandle db = open_file(copy);
  ASSERT_TRUE(db);
  auto check = Statement::prepare(db.get(), "PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_TRUE(*check->step());
  EXPECT_EQ(check->column_text(0), "ok");
  for (const char* table : {"passages_word", "passages_fuzzy"}) {
    const std::string sql = std::string("INSERT INTO ") + table + "(" + table + ", rank) VALUES ('integrity-check', 1)";
    auto done = exec(db.get(), sql.c_str());
    EXPECT_TRUE(done) << table << ": " << (done ? "" : done.error().message);
  }
}

// Every meeting's rows in a form that two indexes of the same folders must share.
std::vector<std::string> rows_of(const fs::path& index) {
  DbHandle db = open_file(index);
  std::vector<std::string> rows;
  for (const char* sql :
       {"SELECT id || ' ' || title || ' ' || fingerprint FROM meetings ORDER BY id",
        "SELECT meeting_id || ' ' || count(*) || ' ' || group_concat(text_sha, ',') FROM "
        "(SELECT * FROM passages ORDER BY meeting_id, line_start, source, file) GROUP BY meeting_id ORDER BY meeting_id",
        "SELECT meeting_id || ' ' || name || ' ' || length(text) FROM files ORDER BY meeting_id, name",
        "SELECT count(*) FROM passages_word WHERE passages_word MATCH 'budget'",
        "SELECT count(*) FROM passages_fuzzy WHERE passages_fuzzy MATCH 'naive'"}) {
    auto s = Statement::prepare(db.get(), sql);
    EXPECT_TRUE(s);
    if (!s) continue;
    while (*s->step()) rows.push_back(s->column_text(0).value_or("NULL"));
  }
  return rows;
}

class Index {
 public:
  Index(const fs::path& events, const fs::path& index)
      : child_({"--events", events.string(), "--index", index.string()}) {
    opened_ = child_.err_line().value_or("no start line");
  }
  const std::string& opened() const { return opened_; }

  void send(int id, const char* method) {
    ASSERT_TRUE(child_.send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump()));
  }
  // Waits for the `done`-th progress notification of the running job.
  bool progress_reached(int done) {
    while (auto line = child_.out_line(60000)) {
      const json message = json::parse(*line);
      if (message.value("method", "") == "progress" && message["params"]["done"] >= done) return true;
    }
    return false;
  }
  json answer(int id) {
    while (auto line = child_.out_line(120000)) {
      json message = json::parse(*line);
      if (message.value("id", json()) == id) return message;
    }
    return json();
  }
  void kill() {
    ::kill(child_.pid(), SIGKILL);
    EXPECT_EQ(child_.wait_exit(), 128 + SIGKILL);
  }

 private:
  Child child_;
  std::string opened_;
};

TEST(ScanKill, KilledScansLeaveASoundIndexThatTheNextScanFinishes) {
  TempDir dir;
  const fs::path events = dir.path() / "events";
  write_meetings(events);

  const fs::path reference = dir.path() / "reference" / "meetings.sqlite";
  {
    Index clean(events, reference);
    clean.send(1, "scan");
    ASSERT_EQ(clean.answer(1)["result"]["added"], meetings);
  }
  const std::vector<std::string> want = rows_of(reference);
  ASSERT_EQ(want.size(), 2u * meetings + 2 * meetings + 2);

  // Kill points: after a number of finished meetings, and at moments that fall inside a
  // meeting's read or its transaction (the first at once, before anything is written).
  struct Kill {
    const char* method;
    int after_progress;  // 0: none awaited
    int delay_us;
  };
  const Kill kills[] = {{"scan", 0, 0},     {"scan", 1, 0},      {"scan", 0, 3000},
                        {"scan", 2, 700},   {"scan", 0, 20000},  {"scan", 3, 2500},
                        {"rebuild", 0, 1500}, {"rebuild", 4, 300}, {"scan", 0, 9000}};
  const fs::path index = dir.path() / "index" / "meetings.sqlite";
  bool created = false;
  for (const Kill& k : kills) {
    SCOPED_TRACE(std::string(k.method) + " after progress " + std::to_string(k.after_progress) +
                 " + " + std::to_string(k.delay_us) + " us");
    Index running(events, index);
    EXPECT_EQ(running.opened(), created ? "zonte-index: start opened=kept" : "zonte-index: start opened=created");
    created = true;
    running.send(1, k.method);
    if (k.after_progress > 0) ASSERT_TRUE(running.progress_reached(k.after_progress));
    std::this_thread::sleep_for(std::chrono::microseconds(k.delay_us));
    running.kill();
    expect_sound(index);
  }

  Index finishing(events, index);
  EXPECT_EQ(finishing.opened(), "zonte-index: start opened=kept");
  finishing.send(1, "scan");
  const json result = finishing.answer(1)["result"];
  EXPECT_EQ(result["seen"], meetings);
  EXPECT_EQ(result["failed"], 0);
  EXPECT_EQ(result["removed"], 0);
  EXPECT_EQ(result["added"].get<int>() + result["unchanged"].get<int>(), meetings);
  finishing.send(2, "status");
  EXPECT_EQ(finishing.answer(2)["result"]["meetings"], meetings);
  expect_sound(index);
  EXPECT_EQ(rows_of(index), want);
}

}  // namespace
}  // namespace zonte::index
