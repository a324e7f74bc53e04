#include "apps/capture/lib/run.h"

#include "apps/capture/lib/embedded_assets.h"
#include "apps/capture/lib/managed_states.h"
#include "apps/capture/lib/pending_states.h"
#include "apps/capture/lib/plugins.h"
#include "apps/capture/lib/setup_app.h"
#include "platform/core/folders.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>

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

// The main window's destroy clears the pending detection prompt (the prompt belongs to it).
void on_main_destroyed_detect(App& app, const std::string& label) {
  if (label != "main") return;
  auto& detect = app.state<pending::detect::DetectState>();
  std::lock_guard lock(detect.pending_mutex);
  detect.pending_prompt.reset();
}

// Runs at the loop's exit, whatever asked for it: the index program must not outlive us.
void on_exit_event(App& app) {
  if (auto client = app.state<pending::index::IndexState>().get()) client->stop_service();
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
  CommandTable commands;
  add_greet(commands);
  builder.hooks.push_back([](webview::WebviewApp&) {});  // window events: with the menu issue
  builder.hooks.push_back([](webview::WebviewApp& app) {
    app.add_window_destroyed_hook([&app](const std::string& label) { on_main_destroyed_detect(app, label); });
  });
  builder.hooks.push_back([&commands](webview::WebviewApp& app) { app.set_command_handler(commands.handler()); });

  // 5: the context, on its own thread with an 8 MiB stack, while this thread waits.
  auto context = build_context_on_thread(zonte_capture_embedded_assets(), options.generator);
  if (!context) {
    write_line(context.error().line);
    return fatal_exit_code;
  }

  // 6: build the application.
  if (!gtk_init_check(&argc, &argv)) {
    write_line("building the application failed: cannot open the display");
    return fatal_exit_code;
  }
  auto folders = resolve_folders();
  if (!folders) {
    write_line("building the application failed: " + folders.error());
    return fatal_exit_code;
  }
  if (auto made = create_private_folder(folders->app_data); !made) {
    write_line("building the application failed: cannot create " + folders->app_data.string());
    return fatal_exit_code;
  }
  webview::ShellOptions shell;
  shell.application_name = context->product_name;
  shell.version = context->package.version();
  shell.folders = *folders;
  shell.automation = automation;
  shell.argv = args;
  webview::WebviewApp app(std::move(shell), std::move(context->assets));
  builder.register_states(app);
  for (auto& hook : builder.hooks) hook(app);
  if (options.extend) options.extend(app, commands);

  // 7: the UI loop; the window "main" first, then the setup hook.
  const int code = app.run(
      context->windows,
      [&]() -> std::expected<void, std::string> {
        if (auto done = setup_app(app, *context); !done) return done;
        if (options.extra_setup_step) return options.extra_setup_step();
        return {};
      },
      [&] { on_exit_event(app); });
  if (app.restart_requested()) app.exec_restart();
  return code;
}

}  // namespace zonte::capture
