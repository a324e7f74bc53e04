/*
 * Checks what tests lean on in the test application: emits are kept in order, UI work waits for
 * the loop, coroutines and pool jobs really run, and the folders vanish with the object. Two cases
 * play the UI thread themselves by driving the loop from the test body; a third lets the object
 * start its own.
 */
#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace zonte {
namespace {

TEST(FakeApp, RecordsEmitsFromAnyThreadInOrder) {
  FakeApp app;
  std::thread other([&] { app.emit("login:status", {{"n", 1}}, EventTarget::to("main")); });
  // Joining before the next emit fixes the order the assertions rely on.
  other.join();
  app.emit("login:status", {{"n", 2}});
  app.emit("ai:live", {{"kind", "final"}});
  auto status = app.emits_named("login:status");
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].payload["n"], 1);
  EXPECT_EQ(status[0].target.window, "main");
  // The default target names no window.
  EXPECT_EQ(status[1].target.window, std::nullopt);
  EXPECT_TRUE(app.wait_for_emits("ai:live", 1, std::chrono::milliseconds(10)));
  EXPECT_EQ(app.emits().size(), 3u);
}

TEST(FakeApp, UiWorkRunsOnlyOnTheTestLoop) {
  FakeApp app;
  bool ran = false;
  bool was_ui = false;
  app.post_to_ui([&] {
    ran = true;
    was_ui = app.on_ui_thread();
  });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app.on_ui_thread());
  EXPECT_EQ(app.run_ui_pending(), 1u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(was_ui);
  EXPECT_FALSE(app.on_ui_thread());
}

TEST(FakeApp, RunOnUiFromAWorkerWaitsForTheLoopAndTimesOut) {
  FakeApp app;
  // run_on_ui blocks its caller until the loop has run the closure, so it is called on a worker
  // while this thread drives the loop.
  auto answer = std::async(std::launch::async, [&] {
    return app.run_on_ui([&] { return app.on_ui_thread() ? 7 : -1; }, std::chrono::seconds(5));
  });
  ASSERT_TRUE(app.run_ui_until([&] {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(answer.get().value(), 7);

  // Nothing drives the loop while this thread waits, so the 20 ms must run out.
  auto late = app.run_on_ui([] { return 1; }, std::chrono::milliseconds(20));
  EXPECT_EQ(late.error(), UiWaitError::timed_out);
  app.run_ui_pending();  // the queued closure still runs safely afterwards
}

TEST(FakeApp, OwnUiThreadServesRunOnUi) {
  FakeApp app(FakeApp::Options{.ui_thread = true});
  auto result = app.run_on_ui([&] { return app.on_ui_thread(); }, std::chrono::seconds(5));
  EXPECT_TRUE(result.value());
}

TEST(FakeApp, RuntimeAndBlockingPoolAreReal) {
  FakeApp app;
  auto coro = boost::asio::co_spawn(app.runtime(), []() -> boost::asio::awaitable<int> { co_return 41; },
                                    boost::asio::use_future);
  EXPECT_EQ(coro.get(), 41);
  // The packaged_task's future comes back from post, so get() waits for the pool thread.
  auto blocking = boost::asio::post(app.blocking(), std::packaged_task<int()>([] { return 5; }));
  EXPECT_EQ(blocking.get(), 5);
}

TEST(FakeApp, FoldersLiveInATemporaryRootThatIsRemoved) {
  std::filesystem::path root;
  {
    FakeApp app;
    // Copied, since the check after the block comes when the app is gone.
    root = app.root();
    EXPECT_EQ(app.folders().app_config.filename(), "com.quorvane.zonte.open");
    EXPECT_TRUE(app.folders().app_config.string().starts_with(root.string()));
    // Puts something into the root, so that the removal has to be recursive.
    std::filesystem::create_directories(app.folders().app_config);
    EXPECT_FALSE(app.open_url("https://example.invalid/x").has_value());
    EXPECT_EQ(app.opened(), std::vector<std::string>{"https://example.invalid/x"});
    app.exit(3);
    EXPECT_EQ(app.exit_code(), 3);
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace zonte
