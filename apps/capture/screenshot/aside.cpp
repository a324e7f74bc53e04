/*
 * Runs a capture between putting windows aside and bringing them back, and carries out each window
 * query or change on the UI thread. capture_aside decides from two queries which steps to await.
 * UiAsideSteps turns each step into a task for ui_step, which posts it and waits on a channel for
 * the answer. The steps that take a snapshot go through guarded_ui_step and refuse once
 * panel_generation has moved on.
 */
#include "apps/capture/screenshot/aside.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

namespace zonte::screenshot {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr std::string_view kPanel = "panel";
constexpr std::string_view kMain = "main";

// Posts `task` to the UI thread and awaits its answer. A task the UI loop drops without running
// closes the reply (its sender goes with it), which reads as no answer.
template <class T>
awaitable<std::optional<T>> ui_step(App& app, std::function<T()> task) {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;
  // Room for one message lets try_send succeed on the UI thread even before the coroutine has
  // reached async_receive.
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  struct Sender {
    std::shared_ptr<Channel> channel;
    bool sent = false;
    ~Sender() {
      if (!sent) channel->try_send(boost::system::error_code(), std::nullopt);
    }
  };
  // Shared by the copies of the task, so the destructor answers only when the last of them is
  // gone.
  auto sender = std::make_shared<Sender>();
  sender->channel = channel;
  app.post_to_ui([sender, task = std::move(task)] {
    // If the task throws, sent stays false and the Sender's destructor answers with nothing.
    std::optional<T> answer = task();
    sender->sent = true;
    sender->channel->try_send(boost::system::error_code(), std::move(answer));
  });
  // Drops the coroutine's own hold on the Sender. Kept, it would stop the destructor from running
  // for a dropped task, and the wait below would never end.
  sender.reset();
  auto [error, answer] = co_await channel->async_receive(asio::as_tuple(use_awaitable));
  if (error) co_return std::nullopt;
  co_return answer;
}

// A step that acts only while the panel generation still holds `snapshot`, tested in the same
// UI task that acts. True means the action was attempted; its own failures are discarded.
awaitable<bool> guarded_ui_step(App& app, std::uint64_t snapshot, std::function<void(App&)> action) {
  auto answer = co_await ui_step<bool>(app, [&app, snapshot, action = std::move(action)] {
    auto* state = app.states().try_get<ScreenshotState>();
    // A missing ScreenshotState counts as a changed generation.
    if (state == nullptr || state->panel_generation.load() != snapshot) return false;
    action(app);
    return true;
  });
  co_return answer.value_or(false);
}

template <class F>
void with_ops(App& app, F f) {
  if (WindowOps* ops = app.window_ops()) f(*ops);
}

}  // namespace

awaitable<bool> UiAsideSteps::panel_visible() {
  // The local reference lets the task capture the App alone and not this.
  App& app = app_;
  auto answer = co_await ui_step<bool>(app, [&app] {
    WindowOps* ops = app.window_ops();
    if (ops == nullptr) return false;
    auto visible = ops->is_visible(kPanel);
    return visible && *visible;
  });
  co_return answer.value_or(false);
}

awaitable<MainWindowState> UiAsideSteps::main_state() {
  App& app = app_;
  auto answer = co_await ui_step<MainWindowState>(app, [&app] {
    MainWindowState state;
    WindowOps* ops = app.window_ops();
    // Without operations or a main window, present stays false, and capture_aside then leaves the
    // main window out.
    if (ops == nullptr || !ops->exists(kMain)) return state;
    auto visible = ops->is_visible(kMain);
    state.visible = visible && *visible;
    // Unknown counts as minimised: the window is then left where it is.
    auto minimized = ops->is_minimized(kMain);
    state.minimized = !minimized || *minimized;
    state.present = true;
    auto focused = ops->is_focused(kMain);
    state.focused = focused && *focused;
    return state;
  });
  co_return answer.value_or(MainWindowState{});
}

awaitable<bool> UiAsideSteps::hide_panel(std::uint64_t snapshot) {
  return guarded_ui_step(app_, snapshot, [](App& app) {
    with_ops(app, [](WindowOps& ops) {
      // Leaves the inner function only; the guarded step still answers true.
      if (!ops.exists(kPanel)) return;
      (void)ops.set_focusable(kPanel, false);
      (void)ops.hide(kPanel);
    });
  });
}

awaitable<bool> UiAsideSteps::minimize_main(std::uint64_t snapshot) {
  return guarded_ui_step(app_, snapshot, [](App& app) { with_ops(app, [](WindowOps& ops) { (void)ops.minimize(kMain); }); });
}

awaitable<bool> UiAsideSteps::minimize_main_inactive(std::uint64_t snapshot) {
  return guarded_ui_step(app_, snapshot, [](App& app) {
    with_ops(app, [](WindowOps& ops) {
      if (ops.native_handle(kMain)) (void)ops.minimize_inactive(kMain);
    });
  });
}

awaitable<bool> UiAsideSteps::show_main_inactive(std::uint64_t snapshot) {
  return guarded_ui_step(app_, snapshot, [](App& app) {
    with_ops(app, [](WindowOps& ops) {
      if (ops.native_handle(kMain)) (void)ops.show_inactive(kMain);
    });
  });
}

// Takes no snapshot: the flow minimised the window itself, so it has to come back even when the
// generation has changed.
awaitable<void> UiAsideSteps::restore_main() {
  App& app = app_;
  (void)co_await ui_step<bool>(app, [&app] {
    app.restore_main();
    return true;
  });
}

awaitable<bool> UiAsideSteps::show_panel(std::uint64_t snapshot) {
  return guarded_ui_step(app_, snapshot, [](App& app) {
    with_ops(app, [](WindowOps& ops) {
      if (!ops.exists(kPanel)) return;
      (void)ops.set_focusable(kPanel, false);
      (void)ops.show(kPanel);
    });
  });
}

awaitable<ScreenshotOutcome> capture_aside(AsideSteps& steps, const std::atomic<std::uint64_t>& panel_generation,
                                           PreparedCapture capture, std::chrono::milliseconds settle) {
  // Read before the first await, so a change during any later step is noticed.
  const std::uint64_t snapshot = panel_generation.load();
  const bool panel_was_visible = co_await steps.panel_visible();
  const MainWindowState main = co_await steps.main_state();
  const bool panel_hidden = panel_was_visible ? co_await steps.hide_panel(snapshot) : false;
  bool main_moved = false;
  if (main.visible && !main.minimized && main.present) {
    main_moved = main.focused ? co_await steps.minimize_main(snapshot) : co_await steps.minimize_main_inactive(snapshot);
  }
  // When nothing moved there is nothing to settle, and the capture starts at once.
  if (panel_hidden || main_moved) {
    asio::steady_timer timer(co_await asio::this_coro::executor, settle);
    co_await timer.async_wait(use_awaitable);
  }

  std::optional<ScreenshotOutcome> outcome;
  // co_await is not allowed inside a catch block, so the fault is kept here and raised after the
  // restore steps.
  std::exception_ptr fault;
  try {
    outcome = co_await capture();
  } catch (...) {
    fault = std::current_exception();
  }

  const bool generation_changed = panel_generation.load() != snapshot;
  if (main_moved) {
    if (generation_changed || main.focused) {
      co_await steps.restore_main();
    } else if (!co_await steps.show_main_inactive(snapshot)) {
      // The generation changed between the check above and the step, or the UI task was dropped;
      // the window must still come back.
      co_await steps.restore_main();
    }
  }
  if (panel_hidden && !generation_changed) (void)co_await steps.show_panel(snapshot);
  // Must come before the return, because outcome is empty when there is a fault.
  if (fault) std::rethrow_exception(fault);
  co_return std::move(*outcome);
}

}  // namespace zonte::screenshot
