/*
 * Drives the region capture with small shell scripts in place of the capture tool, so an ending
 * can be produced at will and no screen is needed. Rig puts a script and a fixture PNG under the
 * fake app's root, starts the coroutine on the app's runtime and blocks the test thread on its
 * future. The tests then check the outcome word and, where files matter, what is left in the
 * scratch folder. The last test runs no tool and checks the start-up clean-up on real files.
 */
#include "apps/capture/screenshot/clip.h"
#include "apps/capture/screenshot/testing_png.h"

#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace zonte::screenshot {
namespace {

using namespace std::chrono_literals;

// The paths are built from app, and members are initialised in order of declaration, so app has to
// stay first. The scratch folder is only named here; the capture makes it.
struct Rig {
  FakeApp app;
  std::filesystem::path tools = app.root() / "tools";
  std::filesystem::path scratch = app.folders().app_config / "screenshot-tmp";
  std::filesystem::path fixture = app.root() / "fixture.png";
  RgbaImage picture = test_png::pattern(7, 5);

  Rig() {
    std::filesystem::create_directories(tools);
    // The temporary stream closes at the end of the statement, so the PNG is complete before a
    // script copies it.
    std::ofstream(fixture, std::ios::binary) << test_png::encode_png(picture);
  }

  // A capture tool: a shell script whose last argument is the output file.
  CaptureTool tool(const std::string& name, const std::string& body) {
    const auto path = tools / name;
    // The loop leaves the last argument in $out: with "--select" and the capture's file as
    // arguments, $out ends as the file.
    std::ofstream(path) << "#!/bin/sh\nfor out; do :; done\n" << body << "\n";
    // A newly written file has no execute permission, and the script cannot be started without it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    CaptureTool t;
    t.program = path;
    t.args = {"--select"};
    t.limit = 5s;
    t.poll = 10ms;
    return t;
  }

  ScreenshotOutcome run(CaptureTool tool, const SlotGuard& guard) {
    // The coroutine keeps a reference to guard. Blocking on the future below keeps the guard alive
    // until the capture has ended, and get() also rethrows what the capture threw.
    auto future = boost::asio::co_spawn(app.runtime(), capture_screen_clip(app, guard, std::move(tool), scratch),
                                        boost::asio::use_future);
    return future.get();
  }

  ScreenshotOutcome run(CaptureTool tool) {
    // A fresh state has a free slot, so the claim succeeds and the guard can be dereferenced
    // unchecked.
    ScreenshotState state;
    auto guard = slot_claim(state);
    return run(std::move(tool), *guard);
  }

  std::vector<std::string> left_in_scratch() const {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code, a missing folder gives an end iterator instead of an exception, so it
    // reads as an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

std::string word(const ScreenshotOutcome& outcome) {
  if (const auto* w = std::get_if<OutcomeWord>(&outcome)) return std::string(outcome_text(*w));
  return "taken";
}

TEST(ScreenClip, EveryEndingOfTheToolMapsToOneOutcomeAndLeavesNoFile) {
  Rig rig;
  const std::string write = "cp '" + rig.fixture.string() + "' \"$out\"";
  struct Case {
    std::string name, body, expected;
  };
  // "cancels" and "fails" both exit with 1; only the cancel text on stderr tells them apart. The
  // three noImage cases exit with 0, so the run counts as written and the picture is what fails.
  const std::vector<Case> cases = {
      {"writes", write, "taken"},
      {"cancels", "echo 'maim: Selection was cancelled by keystroke or right-click.' >&2; exit 1", "cancelled"},
      {"fails", "echo 'maim: Failed to open X display' >&2; exit 1", "unavailable"},
      {"no-file", "rm -f \"$out\"; exit 0", "noImage"},
      {"empty-file", "exit 0", "noImage"},
      {"garbage", "echo 'not a picture' > \"$out\"", "noImage"},
      {"killed", "kill -9 $$", "unavailable"},
  };
  for (const Case& c : cases) {
    const ScreenshotOutcome outcome = rig.run(rig.tool(c.name, c.body));
    EXPECT_EQ(word(outcome), c.expected) << c.name;
    EXPECT_EQ(rig.left_in_scratch(), std::vector<std::string>()) << c.name;
  }
  const auto taken = rig.run(rig.tool("writes-again", write));
  ASSERT_EQ(word(taken), "taken");
  EXPECT_EQ(std::get<RgbaImage>(taken).pixels, rig.picture.pixels);
  EXPECT_EQ(std::get<RgbaImage>(taken).width, 7u);
}

TEST(ScreenClip, TheToolWritesIntoAPrivateFileOfAPrivateFolder) {
  Rig rig;
  const auto modes = rig.app.root() / "modes";
  // Prints the file's mode, then the folder's, in octal. The script writes nothing to $out and
  // exits with 0, hence noImage below.
  auto outcome = rig.run(rig.tool("stat", "stat -c %a \"$out\" \"$(dirname \"$out\")\" > '" + modes.string() + "'"));
  EXPECT_EQ(word(outcome), "noImage");
  std::ifstream in(modes);
  std::string file_mode, folder_mode;
  in >> file_mode >> folder_mode;
  EXPECT_EQ(file_mode, "600");
  EXPECT_EQ(folder_mode, "700");
}

TEST(ScreenClip, MissingToolOrFolderIsUnavailable) {
  Rig rig;
  CaptureTool missing = rig.tool("x", "");
  // This path is set but names no file, so it passes the check for an empty program and fails
  // later. The cleared one below is refused before the scratch folder is made.
  missing.program = rig.tools / "not-there";
  EXPECT_EQ(word(rig.run(missing)), "unavailable");
  CaptureTool none = rig.tool("y", "");
  none.program.clear();
  EXPECT_EQ(word(rig.run(none)), "unavailable");
}

TEST(ScreenClip, CancelKillsARunningToolAndItsFileGoes) {
  Rig rig;
  // The tool has written its file and hangs on: the cancel must still leave nothing behind.
  const auto pid_file = rig.app.root() / "pid";
  // The pid is written after the copy, so its file shows that the picture is in place. exec puts
  // sleep in the shell's own process: the recorded pid is the one that hangs, and killing it
  // leaves no child behind.
  CaptureTool tool = rig.tool("hangs", "cp '" + rig.fixture.string() + "' \"$out\"; echo $$ > '" +
                                           pid_file.string() + "'; exec sleep 100");
  ScreenshotState state;
  auto guard = slot_claim(state);
  auto future = boost::asio::co_spawn(rig.app.runtime(), capture_screen_clip(rig.app, *guard, tool, rig.scratch),
                                      boost::asio::use_future);
  for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
  // The shell creates the pid file before echo fills it, so this leaves time for the number to be
  // written.
  std::this_thread::sleep_for(50ms);
  slot_cancel_running(state);
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(word(future.get()), "cancelled");
  EXPECT_EQ(rig.left_in_scratch(), std::vector<std::string>());
  std::string pid;
  std::ifstream(pid_file) >> pid;
  ASSERT_FALSE(pid.empty());
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // has waited for still exists, so this also checks that it was reaped.
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the tool still runs";
}

TEST(ScreenClip, ACancelBeforeTheCaptureStartsIsSeenAndATimeLimitEndsAHangingTool) {
  Rig rig;
  ScreenshotState state;
  auto guard = slot_claim(state);
  // The signal is set before the coroutine starts, so its first check ends the capture without
  // running the script.
  slot_cancel_running(state);
  EXPECT_EQ(word(rig.run(rig.tool("never-run", "exit 0"), *guard)), "cancelled");

  CaptureTool slow = rig.tool("slow", "exec sleep 100");
  // This run claims a slot of its own, so the cancel above does not reach it and only the time
  // limit can end the sleep.
  slow.limit = 300ms;
  EXPECT_EQ(word(rig.run(slow)), "timeout");
  EXPECT_EQ(rig.left_in_scratch(), std::vector<std::string>());
}

TEST(ScreenClip, StartUpEmptiesTheScratchFolderButKeepsFoldersAndNeverCreatesIt) {
  FakeApp app;
  const auto scratch = app.folders().app_config / "screenshot-tmp";
  // The folder is missing here, so listing it fails and the clean-up returns without making it.
  clear_screenshot_tmp(app);
  EXPECT_FALSE(std::filesystem::exists(scratch));
  std::filesystem::create_directories(scratch / "sub");
  std::ofstream(scratch / "a.png") << "a";
  std::ofstream(scratch / "b") << "b";
  std::ofstream(scratch / "sub" / "c") << "c";
  clear_screenshot_tmp(app);
  EXPECT_FALSE(std::filesystem::exists(scratch / "a.png"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "b"));
  EXPECT_TRUE(std::filesystem::exists(scratch / "sub" / "c"));
}

}  // namespace
}  // namespace zonte::screenshot
