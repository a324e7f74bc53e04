/*
 * Exercises the detection settings from file to memory and back, and the re-arming rule behind a
 * settings change. Most tests build a Rig, put a detect.json in the fake app's config folder, load
 * it, run a command and then compare both the record in DetectState and the file on disk. The last
 * test needs neither app nor file and drives apply_detect_settings on a bare DetectInner.
 */
#include "apps/capture/detect/commands.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace zonte::detect {
namespace {

using nlohmann::json;

// An ofstream does not create missing directories, so the parent folder is made first. The stream
// is a temporary: the text is flushed and the file closed before the caller goes on to load it.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, so absence has to be checked with
// exists().
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Rig {
  FakeApp app;
  // load_detect_settings is handed only the app, so the state must be registered there before a
  // test calls it.
  Rig() { app.states().manage(std::make_shared<DetectState>()); }
  DetectState& state() { return app.state<DetectState>(); }
  std::filesystem::path file() const { return app.folders().app_config / "detect.json"; }
};

// "supported" is no part of the stored record; it mirrors the atomic flag in DetectState.
const json kDefaults = json::parse(R"({"supported":false,"enabled":true,"askOtherApps":false,"muted":[]})");

TEST(DetectSettings, StoredValuesReadStrictlyWithWholeDefaultOnAnyFault) {
  struct Case {
    const char* file;  // nullptr: no file at all
    json expected;
  };
  const json muted_ab = json::array({{{"key", "a"}, {"name", "A"}}, {{"key", "b"}, {"name", "B"}}});
  // One wrong type discards the whole record, not just its field: with "enabled" false and a muted
  // entry lacking its name, the answer has enabled true again. Missing keys are no fault and keep
  // their defaults.
  const std::vector<Case> cases = {
      {nullptr, kDefaults},
      {"not json", kDefaults},
      {R"({"settings": {}})", kDefaults},
      {R"({"settings": {"other": 1}})", kDefaults},
      {R"({"other": {"enabled": false}})", kDefaults},
      {R"({"settings": {"enabled": false}})",
       json::parse(R"({"supported":false,"enabled":false,"askOtherApps":false,"muted":[]})")},
      {R"({"settings": {"enabled": "no"}})", kDefaults},
      {R"({"settings": {"enabled": false, "muted": [{"key": "a"}]}})", kDefaults},
      {R"({"settings": {"muted": [{"key": "a", "name": "A", "x": 1}, ["b", "B"]]}})",
       json{{"supported", false}, {"enabled", true}, {"askOtherApps", false}, {"muted", muted_ab}}},
      {R"({"settings": {"muted": [["a"]]}})", kDefaults},
      {R"({"settings": {"muted": {"key": "a", "name": "A"}}})", kDefaults},
      {R"({"settings": [false, true]})",
       json::parse(R"({"supported":false,"enabled":false,"askOtherApps":true,"muted":[]})")},
      {R"({"settings": [true, false, [], 1]})", kDefaults},
      {R"({"settings": [false, "x"]})", kDefaults},
      {R"({"settings": "on"})", kDefaults},
      {R"({"settings": {"enabled": false}, "settings": {"enabled": true}})", kDefaults},  // duplicate keys
  };
  // A new Rig for each case keeps the record loaded by one case out of the next.
  for (const Case& c : cases) {
    Rig rig;
    if (c.file != nullptr) write_file(rig.file(), c.file);
    ASSERT_TRUE(load_detect_settings(rig.app));
    EXPECT_EQ(detect_settings_get(rig.state()), c.expected) << (c.file ? c.file : "(no file)");
    // Loading never writes the file.
    if (c.file != nullptr) EXPECT_EQ(read_file(rig.file()), c.file);
    else EXPECT_FALSE(std::filesystem::exists(rig.file()));
  }
}

TEST(DetectSettings, LoadExcludesOurOwnProcess) {
  Rig rig;
  ASSERT_TRUE(load_detect_settings(rig.app));
  EXPECT_TRUE(rig.state().inner.excluded_pids.contains(static_cast<std::uint32_t>(::getpid())));
  EXPECT_FALSE(rig.state().supported.load());
}

TEST(DetectSettings, SetKeepsMutedListEmptiesPromptAndWritesTheWholeRecord) {
  Rig rig;
  write_file(rig.file(), R"({"keep": 7, "settings": {"muted": [["a", "A"]]}})");
  ASSERT_TRUE(load_detect_settings(rig.app));
  // Both halves are filled so that the checks below can tell an emptied prompt from one never set.
  rig.state().prompt = {std::string("app"), std::string("x")};
  ASSERT_TRUE(detect_settings_set(rig.app, rig.state(), false, true));
  EXPECT_FALSE(rig.state().prompt.first);
  EXPECT_FALSE(rig.state().prompt.second);
  const json stored = json::parse(read_file(rig.file()));
  // Saving replaces only the "settings" key; its neighbours in the file survive.
  EXPECT_EQ(stored["keep"], 7);
  // The muted app was stored as the pair ["a", "A"] and comes back as an object, the only form
  // that is written. Plain json sorts its keys, so this comparison says nothing about their order
  // in the file.
  EXPECT_EQ(stored["settings"], json::parse(R"({"enabled":false,"askOtherApps":true,"muted":[{"key":"a","name":"A"}]})"));
  struct stat st{};
  ASSERT_EQ(::stat(rig.file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions: read and
  // write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(rig.file().string() + ".tmp"));
  // Turning detection on again leaves the pending prompt alone.
  rig.state().prompt.first = "app";
  ASSERT_TRUE(detect_settings_set(rig.app, rig.state(), true, true));
  EXPECT_TRUE(rig.state().prompt.first);
}

TEST(DetectSettings, UnmuteRemovesEveryMatchAndStillWritesWhenNothingMatches) {
  Rig rig;
  write_file(rig.file(), R"({"settings": {"muted": [["a", "A"], ["b", "B"], ["a", "A2"], ["A", "upper"]]}})");
  ASSERT_TRUE(load_detect_settings(rig.app));
  // Four entries are loaded and two go: both with key "a", whatever their names. "A" stays because
  // keys are compared byte for byte.
  ASSERT_TRUE(detect_unmute(rig.app, rig.state(), "a"));
  EXPECT_EQ(detect_settings_get(rig.state())["muted"],
            json::parse(R"([{"key":"b","name":"B"},{"key":"A","name":"upper"}])"));
  // With the file removed, its return proves that the next call saved even though "zzz" matched
  // nothing. The two entries it holds come from memory.
  std::filesystem::remove(rig.file());
  ASSERT_TRUE(detect_unmute(rig.app, rig.state(), "zzz"));
  EXPECT_EQ(json::parse(read_file(rig.file()))["settings"]["muted"].size(), 2u);
}

TEST(DetectSettings, FailedSaveAnswersItsTextAndKeepsTheNewValuesInMemory) {
  Rig rig;
  ASSERT_TRUE(load_detect_settings(rig.app));
  // A folder where the store file should be: the rename cannot replace it.
  std::filesystem::create_directories(rig.file() / "blocker");
  auto saved = detect_settings_set(rig.app, rig.state(), false, true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("detect.json: cannot be saved")) << saved.error();
  EXPECT_EQ(detect_settings_get(rig.state())["enabled"], false);
  EXPECT_EQ(detect_settings_get(rig.state())["askOtherApps"], true);

  rig.app.forget_folders();
  // The list is empty here, yet the call still attempts a save and so must report the failure.
  auto unmuted = detect_unmute(rig.app, rig.state(), "a");
  ASSERT_FALSE(unmuted);
  EXPECT_FALSE(unmuted.error().empty());
}

TEST(DetectSettings, SwitchingOnReArmsAnsweredEntries) {
  struct Case {
    DetectSettings from, to;
    bool other_rearmed, meeting_rearmed;
  };
  // Settings are listed as enabled, ask_other_apps, muted. Switching detection on with asking off
  // re-arms the meeting entry only; switching asking on re-arms both. Switching asking on while
  // detection is off changes nothing, nor does a repeat of the same values.
  const std::vector<Case> cases = {
      {{false, false, {}}, {true, false, {}}, false, true},
      {{true, false, {}}, {true, true, {}}, true, true},
      {{false, false, {}}, {false, true, {}}, false, false},
      {{true, true, {}}, {true, true, {}}, false, false},
      {{true, true, {}}, {false, false, {}}, false, false},
  };
  for (const Case& c : cases) {
    DetectInner inner = detect_state_new(c.from);
    inner.tracked["other"] = {kOtherAppClass, kPromptAnswered, false};
    inner.tracked["meeting"] = {0, kPromptAnswered, false};
    // State 1 is not the answered state, so this entry must come through every case unchanged.
    inner.tracked["waiting"] = {0, 1, false};
    apply_detect_settings(inner, c.to);
    EXPECT_EQ(inner.settings, c.to);
    EXPECT_EQ(inner.tracked["other"].rearm, c.other_rearmed);
    EXPECT_EQ(inner.tracked["other"].prompt_state, c.other_rearmed ? 0 : kPromptAnswered);
    EXPECT_EQ(inner.tracked["meeting"].rearm, c.meeting_rearmed);
    EXPECT_EQ(inner.tracked["meeting"].prompt_state, c.meeting_rearmed ? 0 : kPromptAnswered);
    EXPECT_FALSE(inner.tracked["waiting"].rearm);
    EXPECT_EQ(inner.tracked["waiting"].prompt_state, 1);
  }
}

}  // namespace
}  // namespace zonte::detect
