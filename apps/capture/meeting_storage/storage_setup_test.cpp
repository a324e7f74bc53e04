// The storage status, the latch against the sign-in generation, the first-configured time in
// "meeting-storage.json", and the resolution of a folder name inside the events folder, on real
// files in a FakeApp's folders.

#include "meeting_storage/storage_setup.h"
#include "meeting_storage/storage_state.h"
#include "meeting_storage/testing/storage_rig.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zonte::meeting_storage {
namespace {

namespace fs = std::filesystem;
using testing::StorageRig;
using testing::read_text;

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(StorageStatus, ConfiguredSignedInAndLatched) {
  using P = oauth::IdentityProvider;
  {
    // Signed in with Microsoft but no meetingStorage block: nothing is reported, nothing written.
    StorageRig rig;
    rig.configure(false);
    rig.sign_in(P::microsoft);
    set_latch(rig.app, {"AuthorizationFailure", 0});
    EXPECT_EQ(storage_status(rig.app), StorageStatus{});
    EXPECT_EQ(to_json(storage_status(rig.app)),
              nlohmann::json::parse(R"({"configured":false,"signedIn":false,"latched":null,"account":null,"container":null})"));
    EXPECT_FALSE(fs::exists(rig.since_file()));
  }
  {
    StorageRig rig;
    rig.configure(true);
    rig.sign_in(P::google);
    EXPECT_EQ(storage_status(rig.app), (StorageStatus{true, false, std::nullopt, "acme", "meetings"}));
    rig.sign_in(P::microsoft, login::SignInStatus::needsSignIn);
    EXPECT_FALSE(storage_status(rig.app).signed_in);
    rig.sign_in(P::microsoft);
    EXPECT_EQ(to_json(storage_status(rig.app)),
              nlohmann::json::parse(R"({"configured":true,"signedIn":true,"latched":null,"account":"acme","container":"meetings"})"));

    // A latch counts for the sign-in it names; after a new sign-in it is stale but stays in place.
    set_latch(rig.app, {"AuthorizationFailure", login_generation(rig.app)});
    EXPECT_EQ(storage_status(rig.app).latched, "AuthorizationFailure");
    rig.new_sign_in();
    EXPECT_EQ(storage_status(rig.app).latched, std::nullopt);
    EXPECT_EQ(read_latch(rig.app), (SyncLatch{"AuthorizationFailure", 0}));
  }
  {
    // No Documents folder: no setup.
    StorageRig rig;
    rig.configure(true);
    rig.app.forget_folders();
    EXPECT_FALSE(storage_setup(rig.app));
    EXPECT_FALSE(storage_status(rig.app).configured);
  }
}

TEST(StorageStatus, BrokenAiJsonIsNotConfigured) {
  StorageRig rig;
  testing::write_file(rig.app.folders().app_config / "ai.json", "{\"vendor\":");
  EXPECT_FALSE(storage_setup(rig.app));
  EXPECT_FALSE(storage_status(rig.app).configured);
}

TEST(StorageSince, WrittenOnceAndReadStrictly) {
  StorageRig rig;
  rig.configure(true);
  // The first status query that finds storage configured fixes the time; later ones keep it.
  const std::int64_t before = now();
  storage_status(rig.app);
  const std::string first = read_text(rig.since_file());
  ASSERT_TRUE(first.starts_with("{ \"since\": ")) << first;
  ASSERT_TRUE(first.ends_with(" }\n")) << first;
  const std::int64_t since = std::stoll(first.substr(11));
  EXPECT_GE(since, before);
  EXPECT_LE(since, now());
  testing::write_file(rig.since_file(), "{ \"since\": 7 }\n");
  storage_status(rig.app);
  EXPECT_EQ(read_text(rig.since_file()), "{ \"since\": 7 }\n");

  struct Case {
    std::string text;
    std::optional<std::int64_t> kept;
  };
  for (const Case& c : std::vector<Case>{{R"({"since": 42})", 42},
                                         {R"({"since": -5, "other": "x"})", -5},
                                         {"{\"since\": 9223372036854775807}\n\t ", 9223372036854775807},
                                         {R"({"since": "42"})", {}},
                                         {R"({"since": 42.0})", {}},
                                         {R"({"since": 4.2e1})", {}},
                                         {R"({"since": 9223372036854775808})", {}},
                                         {R"({"since": 42} x)", {}},
                                         {R"([42])", {}},
                                         {"\xEF\xBB\xBF{\"since\": 42}", {}},
                                         {"{\"since\": 42, \"n\": \"\xFF\"}", {}},
                                         {"", {}}}) {
    testing::write_file(rig.since_file(), c.text);
    const std::int64_t start = now();
    const std::int64_t got = storage_since(rig.app);
    if (c.kept) {
      EXPECT_EQ(got, *c.kept) << c.text;
      EXPECT_EQ(read_text(rig.since_file()), c.text) << c.text;
    } else {
      EXPECT_GE(got, start) << c.text;
      EXPECT_EQ(read_text(rig.since_file()), "{ \"since\": " + std::to_string(got) + " }\n") << c.text;
    }
  }
}

TEST(StorageSince, UnwritableFileGivesNowEachTime) {
  StorageRig rig;
  // A folder in the place of the file: the rename cannot replace it.
  fs::create_directories(rig.since_file());
  ::testing::internal::CaptureStderr();
  const std::int64_t start = now();
  EXPECT_GE(storage_since(rig.app), start);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "storage sync: the first-configured time could not be saved\n");
  rig.app.forget_folders();
  EXPECT_GE(storage_since(rig.app), start);
}

TEST(ResolveMeetingFolder, EveryReason) {
  StorageRig rig;
  rig.configure(true);
  auto setup = storage_setup(rig.app);
  ASSERT_TRUE(setup);
  // Plain-name tests come first, even with no events folder.
  for (std::string name : {std::string(), std::string(".notes"), std::string("a..b"), std::string("x:y"),
                           std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3), std::string("..")})
    EXPECT_EQ(resolve_meeting_folder(*setup, name), std::unexpected(std::string(kNotPlainName))) << name;
  EXPECT_EQ(resolve_meeting_folder(*setup, "m1"), std::unexpected(std::string(kNoEventsFolder)));

  auto m1 = rig.meeting("Team 1");
  EXPECT_EQ(resolve_meeting_folder(*setup, "m2"), std::unexpected(std::string(kNoSuchFolder)));
  EXPECT_EQ(resolve_meeting_folder(*setup, "Team 1"), fs::canonical(m1));
  // A name in other letter case does not name the folder (a folding file system would find it).
  auto other_case = resolve_meeting_folder(*setup, "team 1");
  EXPECT_TRUE(other_case.error() == kNoSuchFolder || other_case.error() == kOutsideEvents);

  // A link inside the events folder that leads elsewhere, also to a folder of the events folder.
  auto elsewhere = rig.app.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, rig.events() / "away");
  fs::create_directory_symlink(m1, rig.events() / "alias");
  EXPECT_EQ(resolve_meeting_folder(*setup, "away"), std::unexpected(std::string(kOutsideEvents)));
  EXPECT_EQ(resolve_meeting_folder(*setup, "alias"), std::unexpected(std::string(kOutsideEvents)));

  // A plain file resolves; the sync finds out that it has no "meeting.json".
  testing::write_file(rig.events() / "file.txt", "x");
  EXPECT_TRUE(resolve_meeting_folder(*setup, "file.txt"));
}

TEST(StorageLatch, OffResultLogsAndSets) {
  StorageRig rig;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(latch_off(rig.app, 4, "AADSTS65001", 2, 1), (SyncResult{"off", 2, 1, "AADSTS65001"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "storage sync: off (AADSTS65001)\n");
  EXPECT_EQ(read_latch(rig.app), (SyncLatch{"AADSTS65001", 4}));
  clear_latch(rig.app);
  EXPECT_EQ(read_latch(rig.app), std::nullopt);
  EXPECT_EQ(skipped_result("not-ours"), (SyncResult{"skipped", 0, 0, "not-ours"}));
  EXPECT_EQ(to_json(SyncResult{"partial", 3, 1, std::nullopt}),
            nlohmann::json::parse(R"({"status":"partial","uploaded":3,"failed":1,"code":null})"));
}

}  // namespace
}  // namespace zonte::meeting_storage
