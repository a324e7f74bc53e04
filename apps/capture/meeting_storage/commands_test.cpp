// The sweep and the folder command on real folders with uploads to a scripted HTTPS stand-in:
// which folders a sweep looks at and in which order, how it folds the runs and where it stops,
// the first-configured time, the sync lock between commands, and the unconfigured answers.

#include "meeting_storage/commands.h"
#include "meeting_storage/sync_record.h"
#include "meeting_storage/testing/storage_rig.h"
#include "platform/core/testing/https_fake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::meeting_storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using ::zonte::testing::HttpsFake;
using ::zonte::testing::TestCertificates;
using testing::StorageRig;

const std::string kHost = "acme.blob.core.windows.net";
const std::string kFuture = "2999-01-01T00:00:00Z";

json reply(int status, std::string code = {}, int delay_ms = 0) {
  json r{{"status", status}};
  if (!code.empty()) r["headers"] = {{"x-ms-error-code", code}};
  if (delay_ms > 0) r["delayMs"] = delay_ms;
  return r;
}

class SweepTest : public ::testing::Test {
 protected:
  void start(json replies = json::array(), bool storage = true) {
    fake.emplace(certs, std::move(replies), json{{"status", 201}});
    ASSERT_GT(fake->port(), 0);
    StorageOptions options;
    options.upload.client.extra_ca_pem = certs.ca_text();
    options.upload.client.connect_to = {fake->connect_to(kHost)};
    options.upload.first_wait = 10ms;
    options.upload.second_wait = 10ms;
    options.upload.token = [](bool) -> boost::asio::awaitable<std::expected<login::AccessGrant, StorageTokenError>> {
      co_return login::AccessGrant{"tok", "ann@acme.test", 0};
    };
    rig.emplace(std::move(options));
    rig->configure(storage);
  }
  // A meeting of ours with only "meeting.json" (one file and the record to send).
  void ours(const std::string& name, const std::string& started = kFuture) {
    rig->meeting(name, {}, testing::meeting_json("zonte-open", started));
  }
  std::pair<SyncResult, std::string> sweep(std::optional<std::string> exclude = std::nullopt) {
    ::testing::internal::CaptureStderr();
    SyncResult r = rig->run(sweep_meeting_folders(rig->app, std::move(exclude)));
    return {r, ::testing::internal::GetCapturedStderr()};
  }
  // "folder/file" of each request (names in these tests need no escapes).
  // The request lines come on the stand-in's own stream, maybe after the answer: wait for as
  // many as the test expects.
  std::vector<std::string> folders(std::size_t at_least = 0) {
    std::vector<std::string> out;
    for (const auto& r : fake->wait_for("request", at_least))
      out.push_back(r["path"].get<std::string>().substr(std::string("/meetings/ann@acme.test/").size()));
    return out;
  }

  TestCertificates certs = TestCertificates::make({kHost});
  std::optional<HttpsFake> fake;
  std::optional<StorageRig> rig;
};

TEST_F(SweepTest, UnconfiguredAnswersOffAndWritesNothing) {
  start(json::array(), false);
  ours("m1");
  EXPECT_EQ(sweep().first, (SyncResult{"off", 0, 0, std::nullopt}));
  EXPECT_EQ(rig->run(storage_sync_folder(rig->app, "m1")),
            nlohmann::json::parse(R"({"status":"off","uploaded":0,"failed":0,"code":null})"));
  EXPECT_EQ(storage_sync_status(rig->app)["configured"], false);
  EXPECT_FALSE(fs::exists(rig->since_file()));
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(SweepTest, NoEventsFolderIsSyncedButAnUnlistableOneFails) {
  start();
  auto [none, quiet] = sweep();
  EXPECT_EQ(none, (SyncResult{"synced", 0, 0, std::nullopt}));
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(fs::exists(rig->since_file()));
  // An events "folder" that is there but cannot be listed hides every meeting: not "synced".
  testing::write_file(rig->events(), "not a folder");
  auto [failed, log] = sweep();
  EXPECT_EQ(failed, (SyncResult{"partial", 0, 1, "list"}));
  EXPECT_EQ(log, "storage sync: the events folder could not be listed\n");
}

TEST_F(SweepTest, LooksAtFoldersInByteOrderAndLeavesOutWhatIsNotAMeetingOfOurs) {
  start();
  for (std::string name : {"b", "a", "A", "a1", "skip", ".trash", "x..y"}) ours(name);
  rig->meeting("theirs", {}, testing::meeting_json("someone-else", kFuture));
  fs::create_directories(rig->events() / "no-meeting");
  testing::write_file(rig->events() / "file.txt", "x");
  auto elsewhere = rig->app.root() / "elsewhere";
  fs::create_directories(elsewhere);
  testing::write_file(elsewhere / "meeting.json", testing::meeting_json("zonte-open", kFuture));
  fs::create_directory_symlink(elsewhere, rig->events() / "link");

  auto [result, log] = sweep("skip");
  EXPECT_EQ(result, (SyncResult{"synced", 4, 0, std::nullopt}));
  EXPECT_EQ(folders(8), (std::vector<std::string>{"A/meeting.json", "A/storage-sync.json", "a/meeting.json",
                                                 "a/storage-sync.json", "a1/meeting.json", "a1/storage-sync.json",
                                                 "b/meeting.json", "b/storage-sync.json"}));
  EXPECT_EQ(log,
            "storage sync: synced, 1 uploaded, 0 failed\n"
            "storage sync: synced, 1 uploaded, 0 failed\n"
            "storage sync: synced, 1 uploaded, 0 failed\n"
            "storage sync: synced, 1 uploaded, 0 failed\n"
            "storage sync: skipped (not recorded by this build)\n");

  // exclude is compared byte for byte; a second sweep sends nothing more.
  auto [again, log2] = sweep("SKIP");
  EXPECT_EQ(again, (SyncResult{"synced", 1, 0, std::nullopt}));
  EXPECT_EQ(folders(10).size(), 10u);
  EXPECT_EQ(folders(10)[8], "skip/meeting.json");

  // The link is never swept; the folder command given its name says why and skips it.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rig->run(sync_named_folder(rig->app, "link")), skipped_result("not-ours"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "storage sync: skipped (outside the events folder)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rig->run(sync_named_folder(rig->app, "gone")), skipped_result("not-ours"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "storage sync: skipped (no such folder)\n");
}

// A copied meeting whose record is a link to an endless device: the sweep reads it as no record
// (nothing of the device is read), sends that folder like a new one, puts a real record in the
// link's place and goes on to the next folder.
TEST_F(SweepTest, ARecordLinkedToAnEndlessDeviceIsReadAsNoRecord) {
  start();
  ours("a");
  ours("b");
  fs::create_symlink("/dev/zero", rig->events() / "a" / "storage-sync.json");
  EXPECT_EQ(sweep().first, (SyncResult{"synced", 2, 0, std::nullopt}));
  EXPECT_EQ(folders(4), (std::vector<std::string>{"a/meeting.json", "a/storage-sync.json", "b/meeting.json",
                                                 "b/storage-sync.json"}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(rig->events() / "a" / "storage-sync.json")));
  EXPECT_EQ(read_marker(rig->events() / "a").files.size(), 1u);
}

TEST_F(SweepTest, MeetingsFromBeforeTheFirstConfiguredTimeWaitForAFolderCommand) {
  start();
  testing::write_file(rig->since_file(), "{ \"since\": 1714550400 }\n");  // 2024-05-01T08:00:00Z
  ours("old", "2024-05-01T07:59:59Z");
  ours("new", "2024-05-01T10:00:00+02:00");  // the same instant as since: not before it
  // Without "startedAt" the modification time of "meeting.json" counts (now: after since).
  rig->meeting("nostart", {}, R"({"recordedBy":"zonte-open"})");
  EXPECT_EQ(sweep().first, (SyncResult{"synced", 2, 0, std::nullopt}));
  EXPECT_EQ(folders(4), (std::vector<std::string>{"new/meeting.json", "new/storage-sync.json",
                                                 "nostart/meeting.json", "nostart/storage-sync.json"}));

  // The folder command always runs; after it the folder is swept like any other.
  EXPECT_EQ(rig->run(sync_named_folder(rig->app, "old")), (SyncResult{"synced", 1, 0, std::nullopt}));
  testing::write_file(rig->events() / "old" / "notes.txt", "later");
  EXPECT_EQ(sweep().first, (SyncResult{"synced", 1, 0, std::nullopt}));
  auto all = folders(8);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()),
            (std::vector<std::string>{"old/meeting.json", "old/storage-sync.json", "old/notes.txt",
                                      "old/storage-sync.json"}));
}

TEST_F(SweepTest, FoldsTheWorstStatusWithItsFirstCode) {
  // f1 synced, f2 partial A, f3 partial B, f4 synced.
  start(json::array({reply(201), reply(201), reply(409, "CodeA"), reply(409, "CodeB"), reply(201), reply(201)}));
  for (std::string name : {"f1", "f2", "f3", "f4"}) ours(name);
  EXPECT_EQ(sweep().first, (SyncResult{"partial", 2, 2, "CodeA"}));
}

TEST_F(SweepTest, StopsAtTheFirstRunThatIsOff) {
  start(json::array({reply(409, "CodeA"), reply(403, "CodeC")}));
  for (std::string name : {"f1", "f2", "f3"}) ours(name);
  EXPECT_EQ(sweep().first, (SyncResult{"off", 0, 1, "CodeC"}));
  EXPECT_EQ(fake->wait_for("request", 2).size(), 2u);
  // The latch now stops the next sweep at its first folder, without a line or a request.
  auto [latched, log] = sweep();
  EXPECT_EQ(latched, (SyncResult{"off", 0, 0, "CodeC"}));
  EXPECT_EQ(log, "");
  EXPECT_EQ(storage_sync_status(rig->app)["latched"], "CodeC");
  // A new sign-in releases it.
  rig->new_sign_in();
  EXPECT_EQ(sweep().first.status, "synced");
  EXPECT_EQ(read_latch(rig->app), std::nullopt);
}

TEST_F(SweepTest, OneSyncAtATimeWhileTheStatusAnswersAtOnce) {
  start(json::array({reply(201, {}, 600)}));
  ours("a");
  ours("b");
  auto sweeping = boost::asio::co_spawn(rig->app.runtime(), sweep_meeting_folders(rig->app, std::nullopt),
                                        boost::asio::use_future);
  ASSERT_EQ(fake->wait_for("request", 1).size(), 1u);
  auto folder = boost::asio::co_spawn(rig->app.runtime(), sync_named_folder(rig->app, "a"), boost::asio::use_future);
  // The status takes no lock: it answers while the first upload is still held back.
  EXPECT_EQ(storage_sync_status(rig->app)["configured"], true);
  EXPECT_EQ(sweeping.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(sweeping.get(), (SyncResult{"synced", 2, 0, std::nullopt}));
  // The folder command waited for the whole sweep, then found nothing left to send.
  EXPECT_EQ(folder.get(), (SyncResult{"synced", 0, 0, std::nullopt}));
  EXPECT_EQ(fake->wait_for("request", 4).size(), 4u);
}

}  // namespace
}  // namespace zonte::meeting_storage
