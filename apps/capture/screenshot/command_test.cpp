/*
 * Runs the whole screenshot command against a fake app with a UI thread and fake windows, with a
 * shell script as the tool. A test sends requests into the app's runtime and reads the answers,
 * either raw picture bytes or a JSON outcome. The fake windows are touched through run_on_ui
 * because the command looks at them on that thread. Requests of one Rig share one ScreenshotState,
 * which is how a second request finds the first.
 */
#include "apps/capture/screenshot/command.h"
#include "apps/capture/screenshot/testing_png.h"

#include "apps/capture/shell/testing/fake_window_ops.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace zonte::screenshot {
namespace {

using namespace std::chrono_literals;

testing::FakeWindow fake_window(bool visible, bool focused, bool focusable = true) {
  testing::FakeWindow w;
  w.visible = visible;
  w.focused = focused;
  w.focusable = focusable;
  return w;
}

using nlohmann::json;

struct Rig {
  testing::WindowedFakeApp app{FakeApp::Options{.ui_thread = true}};
  RgbaImage picture = test_png::pattern(3, 2);
  std::filesystem::path started = app.root() / "started";

  Rig() {
    // The command fetches this state from the app, so it has to be registered before the first
    // request.
    app.states().manage(std::make_shared<ScreenshotState>());
    *app.run_on_ui([&] { app.ops.windows["main"] = fake_window(true, true); }, 5s);
  }

  CaptureSetup setup(const std::string& body) {
    const auto fixture = app.root() / "fixture.png";
    std::ofstream(fixture, std::ios::binary) << test_png::encode_png(picture);
    const auto tool = app.root() / "tool";
    // The script marks its start, copies the picture and then runs body. An empty body therefore
    // gives a finished capture, while "exec sleep 100" hangs with the file already written.
    std::ofstream(tool) << "#!/bin/sh\nfor out; do :; done\ntouch '" << started.string() << "'\n"
                        << "cp '" << fixture.string() << "' \"$out\"\n" << body << "\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    CaptureSetup s;
    s.tool.program = tool;
    s.tool.args = {};
    s.tool.poll = 10ms;
    s.settle = 1ms;
    return s;
  }

  std::future<ScreenshotAnswer> take(CaptureSetup s) {
    return boost::asio::co_spawn(app.runtime(), screenshot_take(app, ScreenshotOrigin::main, std::move(s)),
                                 boost::asio::use_future);
  }
};

TEST(ScreenshotTake, APictureComesBackAsItsRawBodyWithTheWindowsBack) {
  Rig rig;
  auto answer = rig.take(rig.setup("")).get();
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  const std::string& body = std::get<std::string>(answer);
  // The header is 12 bytes: "RGBA", then width 3 and height 2 as little-endian 32-bit numbers. The
  // explicit length is needed because the literal contains zero bytes. The 3 * 2 * 4 = 24 pixel
  // bytes follow.
  EXPECT_EQ(body.substr(0, 12), std::string("RGBA\x03\0\0\0\x02\0\0\0", 12));
  EXPECT_EQ(body.substr(12), rig.picture.pixels);
  auto main = *rig.app.run_on_ui([&] { return rig.app.ops.windows["main"]; }, 5s);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  // The slot is free for the next request.
  EXPECT_TRUE(slot_claim(rig.app.state<ScreenshotState>()));
}

TEST(ScreenshotTake, ASecondRequestCancelsTheRunningCaptureAndBothAnswerCancelled) {
  Rig rig;
  auto first = rig.take(rig.setup("exec sleep 100"));
  // Waits up to 5 s for the script's marker, so that the first request surely holds the slot when
  // the second one arrives.
  for (int i = 0; i < 500 && !std::filesystem::exists(rig.started); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(rig.started));
  auto second = rig.take(rig.setup("")).get();
  EXPECT_EQ(std::get<json>(second), (json{{"outcome", "cancelled"}}));
  // The second answer does not wait for the first capture, which ends only once its own polling
  // has seen the signal and killed the tool.
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(std::get<json>(first.get()), (json{{"outcome", "cancelled"}}));
  const auto scratch = rig.app.folders().app_config / "screenshot-tmp";
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

TEST(ScreenshotTake, WithoutTheMainWindowOrItsHandleItIsUnavailableAndARunningCaptureGoesOn) {
  Rig rig;
  *rig.app.run_on_ui([&] { rig.app.ops.failing.insert("native_handle"); }, 5s);
  EXPECT_EQ(std::get<json>(rig.take(rig.setup("")).get()), (json{{"outcome", "unavailable"}}));
  *rig.app.run_on_ui([&] { rig.app.ops.failing.clear(); rig.app.ops.windows.erase("main"); }, 5s);
  // The test holds the slot itself, as a running capture would. The window check comes before the
  // claim, so the refused request must leave this guard's signal unset.
  auto guard = slot_claim(rig.app.state<ScreenshotState>());
  ASSERT_TRUE(guard);
  EXPECT_EQ(std::get<json>(rig.take(rig.setup("")).get()), (json{{"outcome", "unavailable"}}));
  EXPECT_FALSE(guard->signal().is_set());
}

}  // namespace
}  // namespace zonte::screenshot
