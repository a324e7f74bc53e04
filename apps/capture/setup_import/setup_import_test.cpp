// The setup import: every guard in its order, the classification and checks with their exact
// texts, the 64 KiB limit, the merge and the atomic writes (with a write that fails), and a
// keyed hosted-account file whose key goes to the sign-in store, the old key put back on failure.

#include "setup_import/save.h"
#include "setup_import/setup_files.h"

#include "login/testing/sign_in_rig.h"
#include "setup/ai_state.h"
#include "shell/shell_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace zonte::setup_import {
namespace {

namespace fs = std::filesystem;
using login::SignInStatus;

const std::string kKeyedAccount =
    R"({"vendor":"zonte","zonte":{"server":"https://api.zonte.test","key":"zonte_ak_new-key-1"}})";
const std::string kSiteAccount = R"({"vendor":"zonte","zonte":{"site":"https://portal.zonte.test","server":"https://api.zonte.test"}})";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tests set status and busy directly instead of driving a real meeting or sign-in. Each change
// is made under the mutex that guards the value, because a load started by a save may still be
// running on another thread.
struct Import : ::testing::Test {
  testing::Rig rig;
  login::LoginState* state = nullptr;
  fs::path folder;

  void SetUp() override {
    state = &rig.install_state(login::LoginStateOptions{});
    rig.app->states().manage(std::make_shared<shell::ShellState>());
    rig.app->states().manage(std::make_shared<setup::AiState>());
    folder = rig.app->folders().app_config;
  }
  void set_busy(bool busy) {
    auto& shell = rig.app->state<shell::ShellState>();
    std::lock_guard lock(shell.mutex);
    shell.busy.clear();
    if (busy) shell.busy.insert("meeting");
  }
  void set_status(SignInStatus status, uint32_t pending = 0) {
    std::lock_guard lock(state->data_mutex);
    state->data.set_status(status);
    state->data.pending_forgets = pending;
  }
  // An unreadable store and a store with no key both give nullopt here.
  std::optional<login::StoredAccount> stored_account() {
    auto read = login::read_stored_account(rig.store);
    return read ? *read : std::nullopt;
  }
};

// The first three rows break several guards at once, so the text shows which one is asked first:
// row one fails all four and must name the window, row two passes that one and must name the
// meeting. Rows four to six fail a single guard.
TEST_F(Import, GuardsAnswerInTheirOrderForBothCommands) {
  const std::vector<SetupFile> files{{"ai.json", kSiteAccount}};
  struct Case {
    std::string window;
    bool busy;
    SignInStatus status;
    uint32_t pending;
    std::string_view text;
  };
  const Case cases[] = {
      {"panel", true, SignInStatus::signedIn, 1, kOnlyMainWindow},
      {"main", true, SignInStatus::signedIn, 1, kStopMeetingFirst},
      {"main", false, SignInStatus::signedIn, 1, kSignOutFirst},
      {"main", false, SignInStatus::loading, 0, kSignOutFirst},
      {"main", false, SignInStatus::signingIn, 0, kSignOutFirst},
      {"main", false, SignInStatus::needsSignIn, 1, kStillRemoving},
  };
  for (const auto& c : cases) {
    set_busy(c.busy);
    set_status(c.status, c.pending);
    EXPECT_EQ(setup_check(*rig.app, c.window, files).error(), c.text) << c.window;
    EXPECT_EQ(save_setup_files(*rig.app, c.window, files).error(), c.text) << c.window;
  }
  // None of the six refused saves above may have left a file.
  EXPECT_FALSE(fs::exists(folder / "ai.json"));
  // These three statuses let an import through. The check alone is run, since a save would reload
  // the sign-in and change the status.
  for (auto status : {SignInStatus::unavailable, SignInStatus::signedOut, SignInStatus::needsSignIn}) {
    set_busy(false);
    set_status(status);
    EXPECT_TRUE(setup_check(*rig.app, "main", files));
  }
}

TEST_F(Import, ClassificationAndChecksGiveTheirExactTexts) {
  set_status(SignInStatus::signedOut);
  const std::string ai = testing::google_ai_json("acme.test");
  // Trailing spaces are valid JSON padding: 2 bytes of braces and 65,534 spaces make 65,536. The
  // text parses as an object without a known key, so its refusal comes from classification, after
  // the size test; one more space is refused by size.
  const std::string padded_object = "{}" + std::string(kMaxSetupFileBytes - 2, ' ');
  struct Case {
    std::vector<SetupFile> files;
    std::string text;
  };
  // Files are told apart by their content, so names like o.json and a.json are arbitrary; they
  // matter only for the refusals, where they appear in cleaned form.
  const std::vector<Case> cases = {
      {{}, std::string(kPickBoth)},
      {{{"ai.json", ai}}, std::string(kPickBoth)},
      {{{"ai.json", ai}, {"ai2.json", ai}}, std::string(kPickBoth)},
      {{{"o.json", testing::kGoogleClientsJson}}, std::string(kPickBoth)},
      {{{"o.json", testing::kGoogleClientsJson}, {"a.json", kSiteAccount}}, std::string(kAccountIsOneFile)},
      {{{"list (1).json", "[1]"}}, "list 1.json: not valid JSON"},
      {{{"n.json", "42"}}, "n.json: not valid JSON"},
      // Each is refused under its own name, not later as "ai.json" whatever file it was.
      {{{"clients.json", "\xEF\xBB\xBF" + std::string(testing::kGoogleClientsJson)}, {"ai.json", ai}},
       "clients.json: not valid JSON"},
      {{{"setup.json", ai + " {}"}}, "setup.json: not valid JSON"},
      {{{"(\xC3\xA9)", "{}"}}, "file: not a setup file"},
      {{{"big.json", padded_object}}, "big.json: not a setup file"},  // exactly 64 KiB passes the size check
      {{{"big.json", padded_object + " "}}, "big.json: larger than 64 KiB"},
      {{{"a.json", R"({"vendor":"zonte","zonte":{"site":"https://portal.zonte.test","server":"https://api.zonte.test","key":"zonte_ak_x1234"}})"}},
       std::string(kSiteHoldsNoKey)},
  };
  for (const auto& c : cases) {
    auto answer = setup_check(*rig.app, "main", c.files);
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error(), c.text);
  }
  EXPECT_EQ(clean_file_name(std::string(60, 'a')), std::string(40, 'a'));
  EXPECT_EQ(clean_file_name("my setup (copy).json"), "my setup copy.json");

  auto site = setup_check(*rig.app, "main", {{"ai.json", kSiteAccount}});
  ASSERT_TRUE(site) << site.error();
  EXPECT_EQ((*site)["site"], "portal.zonte.test");
  EXPECT_EQ((*site)["destination"]["vendor"], "zonte");
  auto keyed = setup_check(*rig.app, "main", {{"ai.json", kKeyedAccount}});
  ASSERT_TRUE(keyed) << keyed.error();
  EXPECT_TRUE((*keyed)["site"].is_null());
  // The clients file is given first: the order of the picks does not matter.
  auto pair = setup_check(*rig.app, "main", {{"o.json", testing::kGoogleClientsJson}, {"ai.json", ai}});
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ((*pair)["destination"]["vendor"], "google");
  EXPECT_EQ(pair->begin().key(), "destination");
  EXPECT_FALSE(fs::exists(folder / "ai.json"));
}

TEST_F(Import, APairIsWrittenAtomicallyWithTheClientsMergedAndTheSignInReloaded) {
  set_status(SignInStatus::signedOut);
  // The folder starts with google clients and the import brings microsoft ones, so finding both
  // afterwards proves the merge.
  testing::write_file(folder / "oauth-clients.json", testing::kGoogleClientsJson);
  // The trailing newline and blanks would vanish if the text were parsed and written again;
  // finding them in ai.json proves a byte-for-byte copy.
  const std::string ai = testing::azure_ai_json() + "\n  ";
  size_t before = rig.app->emits_named("login:status").size();
  ASSERT_TRUE(save_setup_files(*rig.app, "main", {{"ai.json", ai}, {"c.json", testing::microsoft_clients_json()}}));
  EXPECT_EQ(read(folder / "ai.json"), ai);
  const std::string merged = read(folder / "oauth-clients.json");
  // The file must equal its own sorted, two-space dump, which pins the layout without spelling out
  // the content.
  EXPECT_EQ(merged, nlohmann::json::parse(merged).dump(2) + "\n");
  auto clients = nlohmann::json::parse(merged);
  EXPECT_TRUE(clients.contains("google"));
  EXPECT_TRUE(clients.contains("microsoft"));
  // Masking with perms::all compares the whole mode, so an extra group or other bit, as in 0644,
  // fails the test.
  EXPECT_EQ(fs::status(folder / "oauth-clients.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The load finishes on its own threads. Without this wait the final status might be missing, and
  // the second save below could meet a status still loading and be refused with kSignOutFirst.
  EXPECT_TRUE(state->wait_for_threads(std::chrono::seconds(10)));
  auto statuses = rig.app->emits_named("login:status");
  ASSERT_GE(statuses.size(), before + 2);  // loading, then the load's result
  EXPECT_EQ(statuses[before].payload["status"], "loading");
  EXPECT_EQ(statuses.back().payload["provider"], "microsoft");

  // A clients file that cannot be replaced: the new ai.json stays, the old clients file too, and
  // no temporary file is left behind.
  fs::remove(folder / "oauth-clients.json");
  // A rename cannot put a file over a directory, so this makes the write fail at its last step,
  // when the temporary file already exists.
  fs::create_directory(folder / "oauth-clients.json");
  const std::string google_ai = testing::google_ai_json("acme.test");
  auto failed = save_setup_files(*rig.app, "main", {{"ai.json", google_ai}, {"c.json", testing::kGoogleClientsJson}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "oauth-clients.json: cannot be saved");
  EXPECT_EQ(read(folder / "ai.json"), google_ai);
  EXPECT_FALSE(fs::exists(folder / ".oauth-clients.json.tmp"));
  EXPECT_TRUE(state->wait_for_threads(std::chrono::seconds(10)));
}

// Runs as a sequence over one store: a successful swap, a swap undone by putting the old key back,
// and one undone by removal. A later stage starts from what the earlier one left, so their order
// matters.
TEST_F(Import, AKeyedAccountKeepsItsKeyInTheStoreAndPutsTheOldKeyBackOnFailure) {
  set_status(SignInStatus::signedOut);
  ASSERT_TRUE(login::save_stored_account(rig.store, {"https://old.zonte.test", "zonte_ak_old-key-0"}));
  testing::write_file(folder / "oauth-clients.json", testing::kGoogleClientsJson);

  ASSERT_TRUE(save_setup_files(*rig.app, "main", {{"ai.json", kKeyedAccount}}));
  // The whole file is compared, so a key left in it or a changed member order fails.
  EXPECT_EQ(read(folder / "ai.json"), "{\"vendor\":\"zonte\",\"zonte\":{\"server\":\"https://api.zonte.test\"}}\n");
  EXPECT_EQ(stored_account(), (login::StoredAccount{"https://api.zonte.test", "zonte_ak_new-key-1"}));
  EXPECT_EQ(read(folder / "oauth-clients.json"), testing::kGoogleClientsJson);  // an account import leaves it

  // ai.json cannot be replaced: the answer says so and the key that was there before is back.
  fs::remove(folder / "ai.json");
  // The directory lets the key swap succeed and the file write fail, which is what reaches the
  // undo. The store holds the second new key for a moment and must end with the first one again.
  fs::create_directory(folder / "ai.json");
  const std::string other = R"({"vendor":"zonte","zonte":{"server":"https://api.zonte.test","key":"zonte_ak_new-key-2"}})";
  auto failed = save_setup_files(*rig.app, "main", {{"ai.json", other}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "ai.json: cannot be saved");
  EXPECT_EQ(stored_account(), (login::StoredAccount{"https://api.zonte.test", "zonte_ak_new-key-1"}));
  EXPECT_FALSE(fs::exists(folder / ".ai.json.tmp"));

  // With no key before, a failed import leaves none.
  ASSERT_TRUE(remove_account_key(*rig.app));
  // The store was just emptied, so the undo has no previous account and must delete the key this
  // import saved.
  failed = save_setup_files(*rig.app, "main", {{"ai.json", other}});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(stored_account());

  // The site account file keeps only site and server.
  fs::remove(folder / "ai.json");
  ASSERT_TRUE(save_setup_files(*rig.app, "main", {{"ai.json", kSiteAccount}}));
  EXPECT_EQ(read(folder / "ai.json"),
            "{\"vendor\":\"zonte\",\"zonte\":{\"site\":\"https://portal.zonte.test\",\"server\":\"https://api.zonte.test\"}}\n");
  EXPECT_TRUE(state->wait_for_threads(std::chrono::seconds(10)));
}

// get() blocks the test thread until the coroutine ends, so the runtime has to run on other
// threads. The first call covers the null answer, the second a refusal carried from
// save_setup_files back through the blocking call.
TEST_F(Import, TheAsyncCommandAnswersNullOrTheText) {
  set_status(SignInStatus::signedOut);
  auto ok = boost::asio::co_spawn(rig.app->runtime(), setup_save(*rig.app, "main", {{"ai.json", kSiteAccount}}),
                                  boost::asio::use_future).get();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->is_null());
  auto refused = boost::asio::co_spawn(rig.app->runtime(), setup_save(*rig.app, "panel", {{"ai.json", kSiteAccount}}),
                                       boost::asio::use_future).get();
  EXPECT_EQ(refused.error(), kOnlyMainWindow);
  // Lets the load started by the first save end before the fixture is torn down.
  EXPECT_TRUE(state->wait_for_threads(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace zonte::setup_import
