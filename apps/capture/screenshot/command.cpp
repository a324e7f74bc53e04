#include "apps/capture/screenshot/command.h"

#include "apps/capture/screenshot/aside.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte::screenshot {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

// On the UI thread: whether the main window is there and has a window-system handle.
awaitable<bool> main_window_ready(App& app) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, bool)>;
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  struct Sender {
    std::shared_ptr<Channel> channel;
    bool sent = false;
    ~Sender() {
      if (!sent) channel->try_send(boost::system::error_code(), false);
    }
  };
  auto sender = std::make_shared<Sender>();
  sender->channel = channel;
  app.post_to_ui([sender, &app] {
    WindowOps* ops = app.window_ops();
    const bool ready = ops != nullptr && ops->exists("main") && ops->native_handle("main").has_value();
    sender->sent = true;
    sender->channel->try_send(boost::system::error_code(), ready);
  });
  sender.reset();
  auto [error, ready] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
  co_return !error && ready;
}

}  // namespace

awaitable<ScreenshotAnswer> screenshot_take(App& app, ScreenshotOrigin, CaptureSetup setup) {
  // The origin only says where the user asked; every capture runs the same way. A shell without
  // windows has no main window.
  if (app.window_ops() == nullptr || !co_await main_window_ready(app)) co_return screenshot_answer(OutcomeWord::unavailable);
  ScreenshotState& state = app.state<ScreenshotState>();
  std::optional<SlotGuard> guard = slot_claim(state);
  if (!guard) {
    // A second request stops the running capture and does not wait for it.
    slot_cancel_running(state);
    co_return screenshot_answer(OutcomeWord::cancelled);
  }
  UiAsideSteps steps(app);
  std::filesystem::path scratch = scratch_folder(app).value_or(std::filesystem::path());
  const SlotGuard& held = *guard;
  ScreenshotOutcome outcome = co_await capture_aside(
      steps, state.panel_generation,
      [&app, &held, tool = std::move(setup.tool), scratch = std::move(scratch)]() -> awaitable<ScreenshotOutcome> {
        co_return co_await capture_screen_clip(app, held, tool, scratch);
      },
      setup.settle);
  slot_release(std::move(*guard));
  co_return screenshot_answer(outcome);
}

}  // namespace zonte::screenshot
