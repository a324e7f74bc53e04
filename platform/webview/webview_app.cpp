/*
 * Runs the GTK windows whose WebKit views show the embedded pages, and carries traffic between
 * those pages and the back end. A page calls in by script message or by a POST on the page scheme;
 * both become an Invocation that dispatch() passes to the gate and then the handler. Events,
 * channel messages and replies to script messages queue in the Outbox, which wakes the UI thread
 * to run flush(). Windows, listeners and hooks have no lock and belong to the UI thread; other
 * threads use emit(), post_to_ui() or the Outbox. run() blocks until quit().
 */
#include "platform/webview/webview_app.h"

#include "platform/webview/bridge_message.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/exposed_paint.h"
#include "platform/webview/gtk_window_ops.h"
#include "platform/webview/outbox.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

namespace zonte::webview {

using nlohmann::json;

namespace {

// Scripts only from the embedded set (by origin and by digest): no inline script, no eval. The
// pages talk to the hosted account and the gateway over HTTPS and WebSockets themselves.
std::string page_security_policy(const ScriptDigests& digests) {
  // Builds the script-src list by appending each digest after a space, as in "'self' D1 D2". No
  // quotes are added here, so every digest must already come in the quoted form the policy syntax
  // wants.
  std::string scripts = "'self'";
  for (std::string_view digest : digests) scripts += " " + std::string(digest);
  return "default-src 'self'; script-src " + scripts + "; worker-src 'self'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "media-src 'self' blob: mediastream:; font-src 'self' data:; "
         "connect-src 'self' https: wss: http://localhost:* http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*";
}

void log_line(std::string_view text) {
  std::string line = "webview: ";
  line += text;
  line += '\n';
  // One write per line so lines of different threads never interleave.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

bool is_our_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // The slash after the origin makes the host match as a whole. Without it, an address whose host
  // merely begins with ours would pass.
  return uri != nullptr && std::string_view(uri).starts_with(std::string(page_origin) + "/");
}

// One piece of work for the UI thread, together with the flag that tells whether the shell it
// refers to still exists. The flag is shared, so it can be read after the Impl is gone.
struct UiCall {
  std::shared_ptr<bool> alive;
  std::function<void()> fn;
};

// Runs once: G_SOURCE_REMOVE makes GLib drop the source and then call free_ui_call. The flag is
// read without a lock, which requires that the Impl is destroyed on the thread that runs the main
// loop.
gboolean run_ui_call(gpointer data) {
  auto* call = static_cast<UiCall*>(data);
  if (*call->alive && call->fn) call->fn();
  return G_SOURCE_REMOVE;
}

// The destroy notice of the source, so the call and all it captured are freed even when the shell
// was gone and the function never ran.
void free_ui_call(gpointer data) { delete static_cast<UiCall*>(data); }

}  // namespace

struct WebviewApp::Impl {
  // The toplevel contains the view and takes it along when destroyed. The content manager is
  // different: this struct holds a reference of its own, which on_destroy() or ~Impl() must
  // release.
  struct Window {
    std::string label;
    GtkWidget* gtk = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
  };
  // Heap data for one signal handler, deleted by the handler's closure notice. It names the window
  // by label rather than by pointer, so a late signal finds nothing in the map instead of a dead
  // Window.
  struct SignalContext {
    Impl* impl;
    std::string label;
  };

  WebviewApp* self;
  ShellOptions options;
  AssetSet assets;
  // Taken at construction, so the app has to be built on the thread that will later call run().
  std::thread::id ui_thread = std::this_thread::get_id();
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  WebKitWebsiteDataManager* data_manager = nullptr;
  WebKitWebContext* context = nullptr;
  std::shared_ptr<Outbox> outbox;
  // The transparent comparison lets find_window() search with a string_view without building a
  // string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;

  CommandHandler handler;
  CommandGate gate;
  std::map<std::string, std::vector<std::pair<std::uint64_t, Listener>>> listeners;
  std::uint64_t next_listener = 1;
  CloseRequestHook close_hook;
  std::vector<WindowDestroyedHook> destroyed_hooks;
  std::unique_ptr<GtkWindowOps> window_ops;

  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool quitting = false;

  boost::asio::io_context io;
  // Keeps io.run() from returning while there is nothing to do; without it the runtime threads
  // would end as soon as they started.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> io_work;
  std::vector<std::thread> io_threads;
  std::optional<BlockingPool> pool;

  Impl(WebviewApp* owner, ShellOptions opts, AssetSet set)
      : self(owner), options(std::move(opts)), assets(std::move(set)) {
    // The outbox can outlive this object, so the callback carries the alive token along with the
    // bare pointer; run_ui_call() checks the token before flush() is touched.
    outbox = std::make_shared<Outbox>([token = alive, this] {
      // Called from any thread: the flush itself runs on the UI thread.
      auto* call = new UiCall{token, [this] { flush(); }};
      g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_call, call, free_ui_call);
    });
    io_work.emplace(io.get_executor());
    // A setting of 0 still gives one thread, since posted work would otherwise never run.
    for (unsigned i = 0; i < std::max(1u, options.runtime_threads); ++i) {
      io_threads.emplace_back([this] {
        // Linux allows 15 characters in a thread name, and this one has 13.
        pthread_setname_np(pthread_self(), "zonte-runtime");
        io.run();
      });
    }
    pool.emplace(options.blocking);
    make_context();
  }

  // Order matters. Clearing the flag turns UI calls still queued into no-ops, and shutting the
  // outbox makes channels held by workers report the page gone. Then the windows go, next the
  // threads, and last the web context and data manager that the views were using.
  ~Impl() {
    *alive = false;
    outbox->shut();
    // Removes on_destroy(), which is connected with this as its data. The loop below can then
    // destroy windows without running the destroyed hooks or asking for another quit.
    for (auto& [label, w] : windows) g_signal_handlers_disconnect_by_data(w->gtk, this);
    while (!windows.empty()) {
      auto it = windows.begin();
      GtkWidget* gtk = it->second->gtk;
      WebKitUserContentManager* content = it->second->content;
      // The pointers were copied out first because erasing frees the Window struct that held them.
      windows.erase(it);
      gtk_widget_destroy(gtk);
      g_object_unref(content);
    }
    io_work.reset();
    // stop() makes run() return without working through what is still queued, so the joins wait
    // only for handlers already running.
    io.stop();
    for (auto& t : io_threads) t.join();
    pool->join();
    if (context != nullptr) g_object_unref(context);
    if (data_manager != nullptr) g_object_unref(data_manager);
    if (loop != nullptr) g_main_loop_unref(loop);
  }

  void make_context() {
    // Without an app-data folder (no home, or one that cannot be made) the pages get a profile that
    // lives in memory: the window still works, its local storage just does not outlast the run.
    std::error_code ec;
    // The overload with an error code reports a folder that cannot be read as false instead of
    // throwing.
    if (options.folders.app_data.empty() || !std::filesystem::is_directory(options.folders.app_data, ec)) {
      data_manager = webkit_website_data_manager_new_ephemeral();
    } else {
      const std::string data_dir = (options.folders.app_data / "webview").string();
      const std::string cache_dir = (options.folders.app_data / "webview-cache").string();
      data_manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                     cache_dir.c_str(), nullptr);
    }
    // Everything below must be set up on the context before create_window() loads the first page
    // from the scheme.
    context = webkit_web_context_new_with_website_data_manager(data_manager);
    webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Without secure + CORS-enabled, microphone access, audio worklets and module workers are refused.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());
    if (options.test_network) apply_test_network(*options.test_network);
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  // Sends all page traffic through the given proxy and accepts the listed certificates, each for
  // its own host only. A certificate that cannot be parsed is logged and skipped, and the
  // remaining hosts are still set up.
  void apply_test_network(const WebTestNetwork& network) {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(network.proxy_uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    for (const auto& trusted : network.trusted_hosts) {
      GError* error = nullptr;
      // The length -1 tells GLib that the text ends at its null character.
      GTlsCertificate* certificate = g_tls_certificate_new_from_pem(trusted.certificate_pem.c_str(), -1, &error);
      if (certificate == nullptr) {
        log_line("test network: the certificate for " + trusted.host + " is unreadable: " + error->message);
        g_error_free(error);
        continue;
      }
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
      g_object_unref(certificate);
    }
  }

  // ---- windows ----

  // Every window without an icon of its own shows the program logo of the pages, at 32 x 32.
  void set_default_icon() {
    // The first matching entry decides, for example "/assets/128x128-x.png". If it cannot be
    // unpacked or decoded the windows simply have no default icon; no other entry is tried.
    for (const AssetEntry& entry : assets.entries()) {
      if (!entry.path.starts_with("/assets/128x128") || !entry.path.ends_with(".png")) continue;
      auto png = brotli_decompress(entry.brotli);
      if (!png) return;
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (loader == nullptr) return;
      const bool wrote =
          gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
      const bool closed = gdk_pixbuf_loader_close(loader, nullptr);  // always closed exactly once
      // The loader owns the full-size picture, so only the scaled copy is released here. Both
      // calls must have succeeded, because a failed close means the image was incomplete.
      if (GdkPixbuf* logo = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
        if (GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, 32, 32, GDK_INTERP_BILINEAR)) {
          gtk_window_set_default_icon(icon);
          g_object_unref(icon);
        }
      }
      g_object_unref(loader);
      return;
    }
  }

  // Builds the content manager with the bridge, then the view, then the toplevel around it, and
  // registers the window before loading its page. Both refusals come before anything is created,
  // so a failure leaves nothing to undo.
  std::expected<void, std::string> create_window(const WindowSpec& spec) {
    if (windows.contains(spec.label)) return std::unexpected("a window labelled \"" + spec.label + "\" already exists");
    // spec.url is a path below the page origin without a leading slash: "panel.html" is loaded as
    // the origin plus "/panel.html", and an empty one means index.html.
    if (!spec.url.empty() && spec.url.find("://") != std::string::npos) {
      return std::unexpected("window \"" + spec.label + "\": only pages of the program can be shown");
    }
    auto w = std::make_unique<Window>();
    w->label = spec.label;
    w->content = webkit_user_content_manager_new();
    const std::string source = bridge_script(spec.label);
    const std::string allow = std::string(page_scheme) + "://*/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    // The bridge goes into the top frame only, before any script of the page runs, and the allow
    // list limits it to addresses of the page scheme.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(w->content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(w->content,
                                                                std::string(script_message_handler).c_str());
    // Freed by the notice passed to the connect call below, when the handler is disconnected or
    // the content manager is finalized.
    auto* message_ctx = new SignalContext{this, spec.label};
    g_signal_connect_data(w->content,
                          ("script-message-received::" + std::string(script_message_handler)).c_str(),
                          G_CALLBACK(on_script_message), message_ctx,
                          [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
                          GConnectFlags(0));

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // A meeting's audio context starts after the Start click's awaited steps, when the click no
    // longer counts as a gesture; our own pages may run audio without one (only our origin loads).
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // Every other window shares the main window's web process (a related view): the side panel,
    // hidden most of the day, costs a page rather than a process of its own.
    // A related view takes its web context and whether a driver controls it from the main
    // window's view; WebKit refuses either one given again.
    const Window* main = spec.label == "main" ? nullptr : find_window("main");
    const gboolean automated = options.automation ? TRUE : FALSE;
    // If no main window is open yet, another window falls into the second branch and gets a view
    // directly on the context. The process is therefore shared only by windows created after main.
    w->view = WEBKIT_WEB_VIEW(
        main != nullptr
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main->view, "user-content-manager", w->content,
                           "settings", settings, "website-policies", policies, nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", w->content,
                           "settings", settings, "website-policies", policies, "is-controlled-by-automation",
                           automated, nullptr));
    paint_uncovered_areas(GTK_WIDGET(w->view));
    // The view took its own references to both objects, so the ones from their creation are
    // dropped.
    g_object_unref(policies);
    g_object_unref(settings);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    auto* load_ctx = new SignalContext{this, spec.label};
    g_signal_connect_data(w->view, "load-changed", G_CALLBACK(on_load_changed), load_ctx,
                          [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
                          GConnectFlags(0));

    w->gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->gtk), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->gtk), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(w->gtk), spec.resizable ? TRUE : FALSE);
    if (spec.min_width || spec.min_height) {
      // GTK takes the toplevel's minimum from its child, so the request is set on the view; -1
      // leaves that direction without a minimum.
      gtk_widget_set_size_request(GTK_WIDGET(w->view), spec.min_width.value_or(-1), spec.min_height.value_or(-1));
    }
    // The container takes over the view's floating reference, which is why the view is never
    // released by hand.
    gtk_container_add(GTK_CONTAINER(w->gtk), GTK_WIDGET(w->view));
    auto* window_ctx = new SignalContext{this, spec.label};
    g_signal_connect_data(w->gtk, "delete-event", G_CALLBACK(on_delete_event), window_ctx,
                          [](gpointer data, GClosure*) { delete static_cast<SignalContext*>(data); },
                          GConnectFlags(0));
    g_signal_connect(w->gtk, "destroy", G_CALLBACK(on_destroy), this);
    // window.close() in the page, or a driver closing the window, asks like the close button does.
    g_signal_connect_swapped(w->view, "close", G_CALLBACK(gtk_window_close), w->gtk);

    Window* raw = w.get();
    windows.emplace(spec.label, std::move(w));
    // Comes before the load, because page_started() ignores windows it does not know. In a fresh
    // app the first window opens as generation 1, and the start of its first load makes it 2.
    outbox->window_opened(spec.label);
    const std::string url = std::string(page_origin) + "/" + (spec.url.empty() ? "index.html" : spec.url);
    webkit_web_view_load_uri(raw->view, url.c_str());
    if (spec.visible) gtk_widget_show_all(raw->gtk);
    return {};
  }

  Window* find_window(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  std::optional<std::string> label_of(WebKitWebView* view) const {
    for (const auto& [label, w] : windows) {
      if (w->view == view) return label;
    }
    return std::nullopt;
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<SignalContext*>(data);
    // TRUE stops GTK's default, so a hook that returns true keeps the window open. FALSE lets GTK
    // destroy it, which then reaches on_destroy().
    if (ctx->impl->close_hook && ctx->impl->close_hook(ctx->label)) return TRUE;
    return FALSE;
  }

  // The single exit for a window that goes away while the app lives. It is taken out of the map
  // first, so hooks that look the label up no longer find it.
  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string label;
    for (auto it = impl->windows.begin(); it != impl->windows.end(); ++it) {
      if (it->second->gtk == widget) {
        label = it->first;
        g_object_unref(it->second->content);
        impl->windows.erase(it);
        break;
      }
    }
    // The widget is not in the map, so there is nothing to report.
    if (label.empty()) return;
    impl->outbox->window_closed(label);
    // The list is walked in place, so a hook must not add another hook while it runs.
    for (auto& hook : impl->destroyed_hooks) hook(label);
    // Closing the last window ends the program with code 0. When a quit is already under way its
    // exit code is kept: after quit(3), the last window closing does not turn 3 into 0.
    if (impl->windows.empty() && !impl->quitting) impl->quit(0);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* ctx = static_cast<SignalContext*>(data);
    // A new document: replies and channel messages of the old one must not reach it.
    if (event == WEBKIT_LOAD_STARTED) ctx->impl->outbox->page_started(ctx->label);
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Has to come before the cast below: response decisions are of another type. FALSE leaves them
    // to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string_view target = uri != nullptr ? uri : "";
    // about:blank has no origin prefix, so it needs its own case.
    const bool ours = target.starts_with(std::string(page_origin) + "/") || target == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return FALSE;
    // New windows are refused even for our own addresses, since windows come only from
    // create_window(). An address of ours asked for this way is dropped and not handed to the
    // desktop either.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
      // The bridge must never be reachable from a page that is not ours: other addresses go to
      // the desktop's handler instead of this window.
      webkit_policy_decision_ignore(decision);
      // The desktop is asked only after a real user action and only for these four kinds of
      // address, so a script cannot launch programs by navigating on its own.
      if (!ours && webkit_navigation_action_is_user_gesture(action) &&
          (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:") ||
           target.starts_with("tel:"))) {
        impl->self->open_url(target);
      }
      (void)view;
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // Microphone and camera for our own pages only; everything else is refused.
    const bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (media && is_our_page(view)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    // TRUE says the request has been answered, so WebKit does not apply its own default.
    return TRUE;
  }

  // ---- automation (WebKitWebDriver) ----

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->options.application_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  }

  // Gives the driver a view that already exists instead of opening one: main if it is there,
  // otherwise the window whose label sorts first.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (Window* w = impl->find_window("main")) return w->view;
    if (!impl->windows.empty()) return impl->windows.begin()->second->view;
    return nullptr;
  }

  // ---- page -> shell ----

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* ctx = static_cast<SignalContext*>(data);
    Impl* impl = ctx->impl;
    Window* w = impl->find_window(ctx->label);
    // The address is checked for every message, not just at load time, so nothing is accepted once
    // the view shows something else.
    if (w == nullptr || !is_our_page(w->view)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    auto message = parse_page_message(text);
    // jsc_value_to_string() returns a copy that belongs to the caller.
    g_free(text);
    if (!message) {
      log_line(message.error());
      return;
    }
    if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
      impl->on_invoke(ctx->label, std::move(*invoke));
    } else {
      auto& emit = std::get<EmitMessage>(*message);
      // No target in the message means every window, the sender included. The label goes along as
      // the source; events from emit() have none.
      impl->deliver_event(emit.event, emit.payload, emit.target ? EventTarget::to(*emit.target) : EventTarget::all(),
                          ctx->label);
    }
  }

  Invocation::ChannelLookup channel_lookup(const std::string& label, std::uint64_t generation) {
    // Captures the outbox weakly and never the Impl, so a worker may call the lookup after the
    // shell is gone and gets null. The generation is the one seen at the call, which ties channels
    // to the page that asked.
    return [weak = std::weak_ptr<Outbox>(outbox), label, generation](const json& v) -> std::shared_ptr<PageChannel> {
      auto id = channel_id_of(v);
      auto box = weak.lock();
      if (!id || !box) return nullptr;
      return box->make_channel(label, generation, *id);
    };
  }

  void on_invoke(const std::string& label, InvokeMessage message) {
    // Without a known window this gives 0, which no page has, so the reply is dropped.
    const std::uint64_t generation = outbox->generation(label).value_or(0);
    // May be called from any thread, as it touches only the outbox. The reply takes its place
    // behind events posted earlier.
    auto respond = [weak = std::weak_ptr<Outbox>(outbox), label, generation, id = message.id](Reply reply) {
      if (auto box = weak.lock()) box->post_to_page(label, generation, reply_frame(id, reply));
    };
    if (message.refusal) return respond(Reply::failure(std::move(*message.refusal)));
    dispatch(Invocation(std::move(message.command), std::move(message.args), label, std::nullopt, std::move(respond),
                        channel_lookup(label, generation), generation));
  }

  // Shared by both ways in. The gate runs before the handler is even looked for, so a refused
  // command gets the gate's reason whether or not a handler is set.
  void dispatch(const Invocation& call) {
    if (gate) {
      if (auto refusal = gate(call.window(), call.command())) {
        call.respond(Reply::failure(std::move(*refusal)));
        return;
      }
    }
    if (!handler) {
      call.respond(Reply::failure("command " + call.command() + " not found"));
      return;
    }
    // The callers above are C callbacks of GTK and WebKit, through which an exception must not
    // pass. The log gets the detail; the page learns only that the command failed.
    try {
      handler(call);
    } catch (const std::exception& e) {
      log_line("command " + call.command() + " failed: " + e.what());
      call.respond(Reply::failure("command " + call.command() + " failed"));
    }
  }

  // Back-end listeners hear every event; pages hear what was addressed to them.
  void deliver_event(const std::string& event, const json& payload, EventTarget target,
                     const std::optional<std::string>& source) {
    // Queued for the pages before the listeners run, so an event that a listener emits in response
    // reaches the pages after the one that caused it.
    outbox->post(target, event_frame(event, payload));
    auto it = listeners.find(event);
    if (it == listeners.end()) return;
    auto copy = it->second;  // a listener may unlisten itself
    for (auto& [id, fn] : copy) {
      try {
        fn(payload, source);
      } catch (const std::exception& e) {
        log_line("listener of " + event + " failed: " + e.what());
      }
    }
  }

  // ---- shell -> page ----

  void flush() {
    // take() empties the queue in one step and allows the next wake. All frames of a window go
    // into one script, so ten queued frames cost one evaluation and keep their order.
    for (auto& [label, frames] : outbox->take()) {
      Window* w = find_window(label);
      // The window may have closed since the frames were queued; they are dropped.
      if (w == nullptr || frames.empty()) continue;
      const std::string script = delivery_script(frames);
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  // ---- the page scheme ----

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* path_c = webkit_uri_scheme_request_get_path(request);
    const std::string path = path_c != nullptr ? path_c : "/";
    const char* method_c = webkit_uri_scheme_request_get_http_method(request);
    const std::string method = method_c != nullptr ? method_c : "GET";

    // Tested before the method check, because command calls arrive as POST or OPTIONS, which page
    // files do not accept.
    if (auto command = raw_command_from_path(path)) {
      impl->on_raw_call(request, *command, method);
      return;
    }
    // HEAD takes the same path as GET below, with the same headers and body handed to WebKit.
    if (method != "GET" && method != "HEAD") {
      finish(request, 405, "text/plain", "method not allowed", {});
      return;
    }
    auto found = resolve_asset(impl->assets, path);
    if (!found) {
      log_line("no page for " + path + " and no index.html to fall back on");
      finish(request, 404, "text/plain", "not found", {});
      return;
    }
    auto body = brotli_decompress(found->entry->brotli);
    if (!body) {
      log_line("cannot unpack " + std::string(found->entry->path) + ": " + body.error());
      finish(request, 500, "text/plain", "damaged page file", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    // The policy is a header of the document, so it goes only with HTML files.
    if (found->entry->path.ends_with(".html")) {
      headers.emplace_back("Content-Security-Policy", page_security_policy(impl->assets.script_digests()));
    }
    finish(request, 200, mime_type_for(found->entry->path), std::move(*body), headers);
  }

  // Answers a request once and for good. The body is copied into the GBytes, so the string may end
  // with this call; each later object holds a reference to the one before it, and ours are dropped
  // on the way.
  static void finish(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    const gsize size = body.size();
    GBytes* bytes = g_bytes_new(body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    const std::string content_type(mime);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(out, "Content-Type", content_type.c_str());
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    // Added last and with replace, so a header passed by the caller wins over the two defaults
    // above.
    for (const auto& [name, value] : headers) soup_message_headers_replace(out, name.c_str(), value.c_str());
    // The response takes ownership of the header block, so it is not freed here.
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  static std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body counts as an empty one. An empty optional is kept for the other
    // case, which on_raw_call() reports as a body that is too large.
    if (stream == nullptr) return std::string();
    auto body = read_capped(
        [stream](char* buffer, std::size_t size) -> std::ptrdiff_t {
          // A blocking read on the UI thread; the cap below also limits how much of it there can
          // be.
          return g_input_stream_read(stream, buffer, size, nullptr, nullptr);
        },
        max_raw_body_bytes);
    g_object_unref(stream);
    return body;
  }

  // Handles a command whose input is the raw request body rather than JSON arguments. The caller
  // is identified by the view that made the request, never by anything the request says about
  // itself.
  void on_raw_call(WebKitURISchemeRequest* request, const std::string& command, const std::string& method) {
    // The answer kind travels in a custom header, which a page's script can read across origins
    // only if it is exposed here.
    const std::vector<std::pair<std::string, std::string>> cors = {
        {"Access-Control-Allow-Origin", std::string(page_origin)},
        {"Access-Control-Expose-Headers", "x-zonte-answer"},
    };
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto label = view != nullptr ? label_of(view) : std::nullopt;
    if (!label || !is_our_page(view)) {
      finish(request, 403, "text/plain", "forbidden", {});
      return;
    }
    // The browser engine's preflight: it is told that POST and all headers are accepted, and no
    // command runs.
    if (method == "OPTIONS") {
      auto headers = cors;
      headers.emplace_back("Access-Control-Allow-Methods", "POST");
      headers.emplace_back("Access-Control-Allow-Headers", "*");
      finish(request, 204, "text/plain", "", headers);
      return;
    }
    if (method != "POST") {
      finish(request, 405, "text/plain", "method not allowed", cors);
      return;
    }
    RawBody raw;
    auto body = read_body(request);
    if (!body) {
      auto headers = cors;
      // A failed command still answers with status 200 and names the failure in this header, so
      // the page can tell it from a transport error such as 403 or 405.
      headers.emplace_back("x-zonte-answer", "failure");
      finish(request, 200, "application/json", json(raw_body_too_large).dump(), headers);
      return;
    }
    raw.bytes = std::move(*body);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            std::string key = name;
            // Header names do not depend on case, so handlers can look up "content-type" however
            // the page wrote it. If a name occurs twice the last value stays. The unsigned char
            // matters because tolower() is undefined for negative values.
            std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            static_cast<std::map<std::string, std::string>*>(out)->insert_or_assign(std::move(key), value);
          },
          &raw.headers);
    }
    // The answer usually comes after this function has returned. This reference keeps the request
    // alive until the closure below has finished it and releases it.
    g_object_ref(request);
    const std::uint64_t generation = outbox->generation(*label).value_or(0);
    // May be called from a worker, but WebKit objects belong to the UI thread, so the whole answer
    // is moved there. The token keeps it from running once the shell is gone.
    auto respond = [this, token = alive, request, cors](Reply reply) {
      auto* call = new UiCall{token, [this, request, cors, reply = std::move(reply)]() mutable {
                                // Whatever was emitted before this answer goes out first.
                                flush();
                                auto headers = cors;
                                // JSON is written compactly, and invalid UTF-8 becomes the
                                // replacement character; the default would throw inside a GLib
                                // callback. Bytes go out as they are, without the Base64 step that
                                // channel frames need.
                                switch (reply.kind) {
                                  case Reply::Kind::ok:
                                    headers.emplace_back("x-zonte-answer", "json");
                                    finish(request, 200, "application/json",
                                           reply.value.dump(-1, ' ', false, json::error_handler_t::replace), headers);
                                    break;
                                  case Reply::Kind::failure:
                                    headers.emplace_back("x-zonte-answer", "failure");
                                    finish(request, 200, "application/json",
                                           reply.value.dump(-1, ' ', false, json::error_handler_t::replace), headers);
                                    break;
                                  case Reply::Kind::bytes:
                                    headers.emplace_back("x-zonte-answer", "bytes");
                                    finish(request, 200, "application/octet-stream", std::move(reply.bytes), headers);
                                    break;
                                }
                                g_object_unref(request);
                              }};
      g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_call, call, free_ui_call);
    };
    // The argument object is empty: the input of such a command is in raw, as body and lower-case
    // headers.
    dispatch(Invocation(command, json::object(), *label, std::move(raw), std::move(respond),
                        channel_lookup(*label, generation), generation));
  }

  // Only records the wish and stops the loop; the clean-up happens after run() returns. The loop
  // is null until run() starts, and then the flag alone carries the request.
  void quit(int code) {
    exit_code = code;
    quitting = true;
    if (loop != nullptr) g_main_loop_quit(loop);
  }
};

WebviewApp::WebviewApp(ShellOptions options, AssetSet assets)
    : impl_(std::make_unique<Impl>(this, std::move(options), std::move(assets))) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
WebviewApp::~WebviewApp() = default;

// The handler and the gate are stored without a lock and read on the UI thread, so they belong in
// place before pages start calling.
void WebviewApp::set_command_handler(CommandHandler handler) { impl_->handler = std::move(handler); }
void WebviewApp::set_command_gate(CommandGate gate) { impl_->gate = std::move(gate); }

// Ids come from one counter for all events, so unlisten() needs no event name. The list has no
// lock: call both on the UI thread.
std::uint64_t WebviewApp::listen(std::string event, Listener listener) {
  const std::uint64_t id = impl_->next_listener++;
  impl_->listeners[std::move(event)].emplace_back(id, std::move(listener));
  return id;
}

// Searches the lists of all events; an unknown id changes nothing.
void WebviewApp::unlisten(std::uint64_t id) {
  for (auto& [event, list] : impl_->listeners) {
    std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
  }
}

void WebviewApp::set_close_request_hook(CloseRequestHook hook) { impl_->close_hook = std::move(hook); }
// Hooks add up and run in the order added, whereas the close request hook above is a single one
// that a later call replaces.
void WebviewApp::add_window_destroyed_hook(WindowDestroyedHook hook) {
  impl_->destroyed_hooks.push_back(std::move(hook));
}

std::expected<void, std::string> WebviewApp::create_window(const WindowSpec& spec) {
  return impl_->create_window(spec);
}

// Null when no window has the label. The pointer is borrowed and ends with the window, so look it
// up again instead of keeping it.
GtkWindow* WebviewApp::window(std::string_view label) const {
  auto* w = impl_->find_window(label);
  return w != nullptr ? GTK_WINDOW(w->gtk) : nullptr;
}

WebKitWebView* WebviewApp::web_view(std::string_view label) const {
  auto* w = impl_->find_window(label);
  return w != nullptr ? w->view : nullptr;
}

std::vector<std::string> WebviewApp::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : impl_->windows) out.push_back(label);
  return out;
}

// Creates the first windows, calls on_ready, then blocks in the main loop. A failure in either
// step returns 101 at once, without entering the loop or calling on_exit; windows made until then
// stay until the app is destroyed.
int WebviewApp::run(const std::vector<WindowSpec>& first_windows,
                    std::function<std::expected<void, std::string>()> on_ready, std::function<void()> on_exit) {
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->set_default_icon();
  auto fail = [](const std::string& error) {
    std::string line = "Failed to setup app: " + error + "\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
    return 101;
  };
  for (const WindowSpec& spec : first_windows) {
    if (auto made = impl_->create_window(spec); !made) return fail(made.error());
  }
  if (on_ready) {
    if (auto ready = on_ready(); !ready) return fail(ready.error());
  }
  // A quit can come before the loop runs, for example when on_ready destroys the last window.
  // Stopping a loop that has not started has no lasting effect, so without this check the program
  // would hang with no windows.
  if (!impl_->quitting) g_main_loop_run(impl_->loop);
  // The program is gone for the user at once, while the clean-up after the loop takes its moment.
  for (auto& [label, w] : impl_->windows) gtk_widget_hide(w->gtk);
  // The loop no longer runs to send out the hide requests, so they are pushed to the display
  // server before on_exit takes its time.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  if (on_exit) on_exit();
  return impl_->exit_code;
}

int WebviewApp::exit_code() const { return impl_->exit_code; }

// Replaces the process in place and returns only if that failed.
void WebviewApp::exec_restart() const {
  std::vector<char*> argv;
  // The pointers lead into options.argv, which stays put until exec copies it. The cast is needed
  // only for the signature; execv() does not change the strings.
  for (const std::string& a : impl_->options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>("zonte_capture"));
  // execv() finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  // After an update the file at our path is a new one while /proc/self/exe still names the old
  // (unlinked) one: start what now lies at the path.
  char path[4096];
  // readlink() does not end the text with a null character, so the string is built from the
  // returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
  // The kernel's suffix has 10 characters, so "/opt/app (deleted)" becomes "/opt/app".
  if (program.ends_with(" (deleted)")) program.resize(program.size() - 10);
  // Comes back only on failure, for instance when nothing lies at the path any more; the call
  // below then starts the image that is running now.
  if (!program.empty()) ::execv(program.c_str(), argv.data());
  ::execv("/proc/self/exe", argv.data());
  log_line(std::string("restart failed: ") + std::strerror(errno));
}

void WebviewApp::emit(std::string_view event, const nlohmann::json& payload, EventTarget target) {
  // Pages get the frame now, in emit order; back-end listeners run on the UI thread.
  impl_->outbox->post(target, event_frame(event, payload));
  // The payload is copied because the caller's may be gone by then. Listeners are looked up when
  // the call runs, so one that unlistens in the meantime no longer hears the event.
  post_to_ui([this, name = std::string(event), payload] {
    auto it = impl_->listeners.find(name);
    if (it == impl_->listeners.end()) return;
    auto copy = it->second;
    for (auto& [id, fn] : copy) fn(payload, std::nullopt);
  });
}

// Always queues, even from the UI thread, so the function never runs before this call returns.
// Calls share one priority and so run in the order posted. If the app is destroyed first, the
// function is freed without running.
void WebviewApp::post_to_ui(std::function<void()> fn) {
  auto* call = new UiCall{impl_->alive, std::move(fn)};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_ui_call, call, free_ui_call);
}

bool WebviewApp::on_ui_thread() const { return std::this_thread::get_id() == impl_->ui_thread; }

const Folders& WebviewApp::folders() const { return impl_->options.folders; }

boost::asio::io_context& WebviewApp::runtime() { return impl_->io; }

BlockingPool& WebviewApp::blocking() { return *impl_->pool; }

// Returns nothing on success and the reason on failure, so a set optional is the error case.
std::optional<std::string> WebviewApp::open_url(std::string_view url) {
  GError* error = nullptr;
  const std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string reason = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return reason;
  }
  return std::nullopt;
}

std::optional<std::string> WebviewApp::open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  // Turning the path into a URI escapes characters such as spaces, which open_url() needs. The
  // text is ours and is freed after the call.
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  auto result = open_url(uri);
  g_free(uri);
  return result;
}

// Callable from any thread. The quit happens in the loop, so the caller goes on running after this
// returns.
void WebviewApp::exit(int code) {
  post_to_ui([this, code] { impl_->quit(code); });
}

WindowOps* WebviewApp::window_ops() {
  // Made on first use and then kept, so callers get the same object each time. There is no lock
  // around the creation, which ties it to the UI thread.
  if (!impl_->window_ops) impl_->window_ops = std::make_unique<GtkWindowOps>(*this);
  return impl_->window_ops.get();
}

// Only sets the flag and leaves the loop with code 0; starting the program again is the separate
// step of exec_restart(). Both happen in one UI call, so the flag is set before run() can return.
void WebviewApp::restart() {
  post_to_ui([this] {
    restart_requested_ = true;
    impl_->quit(0);
  });
}

}  // namespace zonte::webview
