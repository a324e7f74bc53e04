#include "apps/capture/lib/run.h"

#include "apps/capture/lib/embedded_assets.h"
#include "apps/capture/lib/exit_guard.h"
#include "apps/capture/lib/managed_states.h"
#include "apps/capture/ai/live_session.h"
#include "apps/capture/detect/commands.h"
#include "apps/capture/hotkey/hotkey.h"
#include "apps/capture/lib/owner_routes.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/login/state.h"
#include "capture-core/system_audio.h"
#include "capture-core/system_audio_pulse.h"
#include "apps/capture/lib/plugins.h"
#include "apps/capture/lib/setup_app.h"
#include "apps/capture/lib/window_events.h"
#include "apps/capture/shell/panel.h"
#include "apps/capture/shell/shell_state.h"
#include "apps/capture/shell/update_apply.h"
#include "apps/capture/zonte_connect/connect_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "platform/core/folders.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace zonte::capture {

namespace {

void write_line(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Everything registered before the context exists, applied in this order when the app is built.
struct Builder {
  std::function<void(App&)> register_states = [](App& app) { register_managed_states(app); };
  std::vector<PluginRegistration> plugins;
  std::vector<std::function<void(webview::WebviewApp&)>> hooks;
};

// Meeting detection belongs to the main window: once it is gone, detection reports unsupported.
void on_main_destroyed_detect(App& app, const std::string& label) {
  if (label != "main") return;
  detect::on_main_destroyed_detect(app.state<detect::DetectState>());
}

// Of the exit budget, kept for closing the windows and the web views after the waits below.
constexpr std::chrono::milliseconds kTeardownReserve{1000};

// Runs at the loop's exit, whatever asked for it, while the App still exists: nothing that uses
// it may outlive it. Long blocking work is told to give up first (web requests, downloads), the
// index program is stopped (a second stop after quit_app does nothing) and no longer reaches the
// App, the sign-in threads are ended and waited for, the sound capture is cancelled and joined,
// and the blocking pool's work is waited for. Every wait takes what is left of the exit budget.
// Answers false when some thread still runs at its limit: the App must then not be destroyed
// under it, and the process leaves without its clean-up.
bool on_exit_event(App& app, const ExitGuard& guard) {
  app.blocking().request_stop();
  auto share = [&guard](std::chrono::milliseconds own) { return std::min(own, guard.remaining()); };
  // Live text flushes its sides and says "closed" before its sockets and timers lose the App.
  if (!ai::stop_live_for_exit(app, share(std::chrono::seconds(3)))) {
    write_line("exit: live text did not stop in time");
    return false;
  }
  index::stop_index_service(app);
  // The hotkey thread calls back into the App: it ends before the App does.
  (void)hotkey::unregister_hotkey(app.state<hotkey::HotkeyState>());
  meeting_system_disconnect(app.state<SystemAudioState>());
  join_last_capture_thread();
  if (!app.state<login::LoginState>().stop_threads(share(std::chrono::seconds(3)))) {
    write_line("exit: a sign-in thread did not end in time");
    return false;
  }
  // The detached "zonte-connect" thread holds the App too: ask it to give up its browser wait
  // and give it the same grace as the sign-in threads.
  auto& connect = app.state<zonte_connect::ConnectState>();
  if (connect.connecting.load()) {
    connect.cancel_requested = true;
    const auto deadline = std::chrono::steady_clock::now() + share(std::chrono::seconds(3));
    while (connect.connecting.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (connect.connecting.load()) {
      write_line("exit: the connect thread did not end in time");
      return false;
    }
  }
  // What the pages and commands handed to the pool still runs (a file being written finishes),
  // but only as long as the budget lasts: a read that never ends must not keep us here.
  if (!app.blocking().join_for(std::max(guard.remaining() - kTeardownReserve, std::chrono::milliseconds(0)))) {
    write_line("exit: blocking work did not end in time");
    return false;
  }
  return true;
}

}  // namespace

int run(int argc, char** argv, RunOptions options) {
  std::signal(SIGPIPE, SIG_IGN);
  bool automation = false;
  std::vector<std::string> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) automation = automation || args[static_cast<std::size_t>(i)] == automation_flag;

  // 1-4: builder, states, plug-ins, hooks.
  Builder builder;
  builder.plugins = plugin_registrations();
  builder.hooks.push_back([](webview::WebviewApp& app) {
    app.set_close_request_hook([&app](const std::string& label) { return on_close_requested(app, label); });
    app.add_window_destroyed_hook([&app](const std::string& label) { on_main_destroyed(app, label); });
  });
  builder.hooks.push_back([](webview::WebviewApp& app) {
    app.add_window_destroyed_hook([&app](const std::string& label) { on_main_destroyed_detect(app, label); });
  });
  std::shared_ptr<Dispatcher> dispatcher;
  std::string app_version;
  std::shared_ptr<shell::UpdateService> updates;
  builder.hooks.push_back([&dispatcher, &app_version, &updates](webview::WebviewApp& app) {
    dispatcher = std::make_shared<Dispatcher>(app, owner_routes(updates));
    app.set_command_gate(plugin_gate());
    app.set_command_handler(dispatcher->handler(plugin_handler(app, PluginOptions{app_version})));
  });

  // 5: the context, on its own thread with an 8 MiB stack, while this thread waits.
  auto context = build_context_on_thread(zonte_capture_embedded_assets(), options.generator);
  if (!context) {
    write_line(context.error().line);
    return fatal_exit_code;
  }

  // 6: build the application. Only X11 lets a program place its own windows (the docked panel,
  // windows moved aside), so GDK is kept off Wayland; XWayland serves it there.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    write_line("building the application failed: cannot open the display");
    return fatal_exit_code;
  }
  // Task switchers name a window by its class: the program's name rather than its file's.
  gdk_set_program_class(context->product_name.c_str());
  // Neither a missing home folder nor an app-data folder that cannot be made stops the start: the
  // window still opens, and what needs the folder (settings, sign-in, index) reports its own failure.
  auto folders = resolve_folders();
  if (!folders) {
    write_line("starting without app data: " + folders.error());
    folders = folders_without_home();
  } else if (auto made = create_private_folder(folders->app_data); !made) {
    write_line("starting without app data: cannot create " + folders->app_data.string());
  }
  webview::ShellOptions shell;
  shell.application_name = context->product_name;
  shell.version = context->package.version();
  app_version = shell.version;
  shell.folders = *folders;
  shell.automation = automation;
  shell.argv = args;
  shell.test_network = std::move(options.web_test_network);
  // Declared before the App, so it also bounds the App's own destruction.
  ExitGuard exit_guard(kExitBudget, [](int exit_code) {
    write_line("exit: clean-up did not end in time; leaving now");
    ::_exit(exit_code);
  });
  webview::WebviewApp app(std::move(shell), std::move(context->assets));
  shell::UpdaterConfig updater;
  updater.endpoints = context->updater.endpoints;
  updater.pubkey = context->updater.pubkey;
  updater.current_version = app_version;
  if (options.test_updater) options.test_updater(updater);
  updates = std::make_shared<shell::UpdateService>(
      std::move(updater), options.test_update_installer ? options.test_update_installer(app) : shell::PackageInstaller{});
  builder.register_states(app);
  if (options.test_network) app.states().manage(std::make_shared<TestNetwork>(std::move(*options.test_network)));
  for (auto& hook : builder.hooks) hook(app);
  if (options.extend) options.extend(app, *dispatcher);

  // 7: the UI loop; the window "main" first, then the setup hook. From the loop's end the process
  // has the exit budget to leave; past it, it leaves at once.
  bool exit_event_ran = false;
  bool threads_stopped = true;
  const int code = app.run(
      context->windows,
      [&]() -> std::expected<void, std::string> {
        if (auto done = setup_app(program_setup_steps(app, *context)); !done) return done;
        if (options.extra_setup_step) return options.extra_setup_step();
        return {};
      },
      [&] {
        exit_guard.arm(app.exit_code());
        exit_event_ran = true;
        threads_stopped = on_exit_event(app, exit_guard);
      });
  if (!exit_event_ran) {
    // A start that failed after some set-up steps ran (the index program, the sign-in thread)
    // ends the same way: nothing may outlive the App.
    exit_guard.arm(code);
    threads_stopped = on_exit_event(app, exit_guard);
  }
  if (app.restart_requested()) app.exec_restart();
  if (!threads_stopped) ::_exit(code);
  return code;
}

}  // namespace zonte::capture
