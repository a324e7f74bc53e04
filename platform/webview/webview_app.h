#pragma once
// The GTK 3 + WebKitGTK application shell: the UI event loop on the main thread, one WebKitWebView
// per window label, the page scheme serving the embedded assets, and the command/event bridge.
// Implements zonte::App for the back end.

#include "platform/core/app.h"
#include "platform/webview/asset_table.h"
#include "platform/webview/command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zonte::webview {

struct WindowSpec {
  std::string label;
  std::string url;  // a page of the asset set, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  bool resizable = true;
  bool visible = true;
};

// How a test build lets the web views reach test servers by their real names: every web request
// of the pages goes through a proxy on this machine, and one certificate (made by the test) is
// accepted for each named host. Only a test build sets it; the program has none.
struct WebTestNetwork {
  std::string proxy_uri;  // "http://127.0.0.1:<port>"
  struct TrustedHost {
    std::string host;
    std::string certificate_pem;
  };
  std::vector<TrustedHost> trusted_hosts;
};

struct ShellOptions {
  std::string application_name;
  std::string version;
  Folders folders;
  // Lets WebKitWebDriver drive the windows; only a command-line flag turns it on.
  bool automation = false;
  std::vector<std::string> argv;  // for restart
  unsigned runtime_threads = 2;
  BlockingPool::Options blocking;
  std::optional<WebTestNetwork> test_network;
};

class WebviewApp final : public App {
 public:
  // Needs gtk_init to have run on this (the main) thread.
  WebviewApp(ShellOptions options, AssetSet assets);
  ~WebviewApp() override;
  WebviewApp(const WebviewApp&) = delete;
  WebviewApp& operator=(const WebviewApp&) = delete;

  void set_command_handler(CommandHandler handler);
  void set_command_gate(CommandGate gate);

  // Back-end listeners of page events (and of events the back end emits itself). Called on the
  // UI thread; `source` is the emitting window, empty for the back end.
  using Listener = std::function<void(const nlohmann::json& payload, const std::optional<std::string>& source)>;
  std::uint64_t listen(std::string event, Listener listener);
  void unlisten(std::uint64_t id);

  // Window events in registration order; a close request hook returns true to keep the window open.
  using CloseRequestHook = std::function<bool(const std::string& label)>;
  void set_close_request_hook(CloseRequestHook hook);
  using WindowDestroyedHook = std::function<void(const std::string& label)>;
  void add_window_destroyed_hook(WindowDestroyedHook hook);

  // UI thread only.
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* web_view(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Runs the UI loop: creates `first_windows`, runs `on_ready` once, dispatches until an exit is
  // requested or the last window is gone, then `on_exit`. Returns the exit code. A failing window
  // or `on_ready` ends the start with "Failed to setup app: <error>" and code 101.
  int run(const std::vector<WindowSpec>& first_windows, std::function<std::expected<void, std::string>()> on_ready,
          std::function<void()> on_exit);
  bool restart_requested() const { return restart_requested_; }
  // The code the loop ends (or ended) with.
  int exit_code() const;
  // Replaces the process with a fresh copy of the program; returns only on failure.
  void exec_restart() const;

  // App
  void emit(std::string_view event, const nlohmann::json& payload, EventTarget target = EventTarget::all()) override;
  void post_to_ui(std::function<void()> fn) override;
  bool on_ui_thread() const override;
  const Folders& folders() const override;
  boost::asio::io_context& runtime() override;
  BlockingPool& blocking() override;
  std::optional<std::string> open_url(std::string_view url) override;
  std::optional<std::string> open_path(const std::filesystem::path& path) override;
  void exit(int code) override;
  void restart() override;
  WindowOps* window_ops() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool restart_requested_ = false;
};

}  // namespace zonte::webview
