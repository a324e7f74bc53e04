/*
 * Maps the names of page commands to the code that runs them and turns the results into replies. A
 * call enters through the function made by Dispatcher::handler, which sets plugin names apart and
 * tries the built-in table before the extra commands. An immediate entry runs inside the call; an
 * async entry runs as a coroutine on the app's runtime, with its own copy of the call. Handlers
 * that read keyed arguments convert them first, and a bad one ends the call with its failure text
 * before the operation starts. The state that operations work on belongs to the App and is looked
 * up per call.
 */
#include "apps/capture/lib/dispatcher.h"

#include "apps/capture/ai/commands.h"
#include "apps/capture/ai/status.h"
#include "apps/capture/ai/live_intake.h"
#include "apps/capture/ai/live_session.h"
#include "apps/capture/ai/live_start.h"
#include "apps/capture/calendar/commands.h"
#include "apps/capture/detect/commands.h"
#include "apps/capture/hotkey/hotkey.h"
#include "apps/capture/index/commands.h"
#include "apps/capture/lib/command_args.h"
#include "apps/capture/login/commands.h"
#include "apps/capture/screenshot/command.h"
#include "apps/capture/login/sign_in_store.h"
#include "apps/capture/login/state.h"
#include "apps/capture/meeting_storage/commands.h"
#include "apps/capture/setup_import/save.h"
#include "apps/capture/setup_import/setup_files.h"
#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/shell_state.h"
#include "apps/capture/zonte_account/account.h"
#include "apps/capture/zonte_connect/commands.h"
#include "apps/capture/zonte_connect/connect_state.h"
#include "capture-core/system_audio.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <array>

namespace zonte::capture {

namespace {

using boost::asio::awaitable;
using nlohmann::json;
using webview::Invocation;
using webview::Reply;

// screenshot_take dereferences what parse_origin returns without a check, because variant() has
// already refused names outside this list. A name added here must therefore also be known to
// parse_origin.
constexpr std::array<std::string_view, 3> kScreenshotOrigins = {"panel", "main", "shortcut"};
// The three calendar commands that take a provider check it against this list and then pass
// CalendarProvider::google outright. A second name needs a mapping from text to enum value in each
// of them.
constexpr std::array<std::string_view, 1> kCalendarProviders = {"google"};

// ---- answering ----

void answer_void(const Invocation& call, const std::expected<void, std::string>& result) {
  if (result) {
    call.respond(Reply::success(nullptr));
  } else {
    call.respond(Reply::failure(result.error()));
  }
}

void answer(const Invocation& call, const std::expected<json, std::string>& result) {
  if (result) {
    call.respond(Reply::success(*result));
  } else {
    call.respond(Reply::failure(result.error()));
  }
}

template <class J>
void answer_ordered(const Invocation& call, const std::expected<J, std::string>& result) {
  if (result) {
    // The owners of these results use a JSON type of their own, such as ordered_json; writing it
    // out and parsing it again yields the plain json that the other answer helpers pass to Reply.
    call.respond(Reply::success(json::parse(result->dump())));
  } else {
    call.respond(Reply::failure(result.error()));
  }
}

void answer_index(const Invocation& call, const index::IndexAnswer& result) {
  if (result) {
    call.respond(Reply::success(*result));
  } else {
    // Index failures are sent in the form index::to_json gives them, where the other answer
    // helpers send plain text.
    call.respond(Reply::failure(index::to_json(result.error())));
  }
}

// The first failing parameter answers the call; the operation does not run.
#define ZONTE_ARG(var, expr)                 \
  auto var = (expr);                         \
  if (!var) {                                \
    call.respond(Reply::failure(var.error())); \
    return;                                  \
  }

// The same check for coroutines, where a plain return does not compile. Both macros expect the
// Invocation to be named `call`, and both expand to several statements that leave `var` declared
// in the surrounding scope, so they cannot stand as the body of an unbraced if. Since a bad
// argument returns at once, the order of the macros in a handler decides which failure the page
// sees.
#define ZONTE_ARG_CO(var, expr)                \
  auto var = (expr);                           \
  if (!var) {                                  \
    call.respond(Reply::failure(var.error())); \
    co_return;                                 \
  }

// A list of setup files: each a record {name, text} of two texts.
std::expected<std::vector<setup_import::SetupFile>, std::string> setup_files_arg(const CommandArgs& args) {
  auto value = args.member("files");
  if (!value) return std::unexpected(value.error());
  const json& v = value->get();
  if (!v.is_array()) return std::unexpected(args.failure("files", invalid_type(v, "a sequence")));
  std::vector<setup_import::SetupFile> files;
  // One bad record refuses the whole list, so no partial list leaves this function; an empty array
  // is accepted and gives an empty list.
  for (const json& item : v) {
    if (!item.is_object()) return std::unexpected(args.failure("files", invalid_type(item, "struct SetupFile")));
    setup_import::SetupFile file;
    // The name is checked before the text, and fields besides these two are ignored. For
    // setup_check, [{"name":"a.json"}] passes the name and then answers "invalid args `files` for
    // command `setup_check`: missing field `text`", while [{}] stops at the missing `name`.
    for (auto [field, target] : {std::pair{"name", &file.name}, std::pair{"text", &file.text}}) {
      auto it = item.find(field);
      if (it == item.end()) return std::unexpected(args.failure("files", std::string("missing field `") + field + "`"));
      if (!it->is_string()) return std::unexpected(args.failure("files", invalid_type(*it, "a string")));
      *target = it->get<std::string>();
    }
    files.push_back(std::move(file));
  }
  return files;
}

// A record argument read by its owner's reader, whose message follows the key's prefix.
template <class T>
std::expected<T, std::string> owner_record_arg(const CommandArgs& args, std::string_view key,
                                               std::expected<T, std::string> (*read)(const json&)) {
  auto value = args.member(key);
  // member() has already built the complete failure text, so it goes on unchanged; the reader's
  // message below is a bare detail and still needs the key and command in front.
  if (!value) return std::unexpected(value.error());
  auto record = read(value->get());
  if (!record) return std::unexpected(args.failure(key, record.error()));
  return record;
}

// The "leg" header counts only when every byte is visible ASCII (space included) or a tab.
std::optional<std::string> leg_header(const webview::RawBody& raw) {
  auto it = raw.headers.find("leg");
  if (it == raw.headers.end()) return std::nullopt;
  for (unsigned char c : it->second) {
    // Bytes from 0x20 to 0x7e and the tab pass. One byte outside that range drops the whole
    // header, as if it had not been sent: "é" in UTF-8 is 0xC3 0xA9, so its first byte already
    // ends the check. An empty value passes and is returned as an empty text, not as absent.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  return it->second;
}

// ---- the gateway token, sealed in the sign-in store ----

std::expected<json, std::string> gateway_token_get(const std::string& window) {
  if (window != "main") return std::unexpected(std::string(kGatewayTokenMainOnly));
  auto read = login::sign_in_store().read_store_entry(kGatewayTokenService, kGatewayTokenAccount);
  if (!read) return std::unexpected(read.error());
  // There are two levels of result: the outer one says whether the store could be read, the inner
  // one whether an entry exists. A missing entry is a success with JSON null, so the page can tell
  // it from a read failure.
  if (!*read) return json(nullptr);
  return json(**read);
}

std::expected<json, std::string> gateway_token_set(App& app, const std::string& window, const std::string& token) {
  if (window != "main") return std::unexpected(std::string(kGatewayTokenMainOnly));
  // Like every write and deletion of the store: under the save lock, one at a time.
  auto* login_state = app.states().try_get<login::LoginState>();
  if (login_state == nullptr) return std::unexpected(std::string(login::kStoreNotReady));
  std::lock_guard save(login_state->save_lock);
  if (token.empty()) {
    // An empty token is a request to delete the entry. Readiness is asked first so that an unready
    // store is named as the cause; a removal that fails after that gets a fixed text.
    if (!login::sign_in_store().ready()) return std::unexpected(std::string(login::kStoreNotReady));
    if (!login::sign_in_store().remove_store_entry(kGatewayTokenService, kGatewayTokenAccount)) {
      return std::unexpected(std::string("The gateway token could not be removed"));
    }
    return json(nullptr);
  }
  auto saved = login::sign_in_store().put_store_entry(kGatewayTokenService, kGatewayTokenAccount, token);
  if (!saved) return std::unexpected(saved.error());
  return json(nullptr);
}

// ---- the table ----

struct Entry {
  // Tells which of the two functions below is filled: now() and later() set one and leave the
  // other empty. invoke_handler calls the matching one without testing it, and calling an empty
  // std::function throws std::bad_function_call.
  CommandClass kind;
  // Immediate: runs inside the call. Async: the body of the task (converts, runs, answers).
  std::function<void(const Dispatcher&, const Invocation&)> immediate;
  // The Invocation comes by value, so it lives in the coroutine frame and can still be answered
  // after a suspension. The Dispatcher is only a reference, kept alive by the task that
  // invoke_handler starts.
  std::function<awaitable<void>(const Dispatcher&, Invocation)> async;
};

Entry now(std::function<void(const Dispatcher&, const Invocation&)> fn) {
  return Entry{CommandClass::immediate, std::move(fn), {}};
}
Entry later(std::function<awaitable<void>(const Dispatcher&, Invocation)> fn) {
  return Entry{CommandClass::async, {}, std::move(fn)};
}

// Index commands: the calling window, and `params` where the command has it.
Entry index_entry(awaitable<index::IndexAnswer> (*op)(App&, std::string)) {
  // A coroutine lambda keeps its captures in the closure object, not in its frame. The closure has
  // to outlive the tasks it starts, which holds here because it ends up in the static table of
  // entries().
  return later([op](const Dispatcher& d, Invocation call) -> awaitable<void> {
    answer_index(call, co_await op(d.app(), call.window()));
  });
}

Entry index_params_entry(index::IndexMethod method) {
  return later([method](const Dispatcher& d, Invocation call) -> awaitable<void> {
    CommandArgs args(call);
    ZONTE_ARG_CO(params, args.optional_json("params"));
    // None reaches the client as none; the methods that need params refuse it ("invalid_params").
    answer_index(call, co_await index::index_command(d.app(), call.window(), std::move(*params), method));
  });
}

Entry async_text_entry(awaitable<std::expected<nlohmann::ordered_json, std::string>> (*op)(App&, std::string)) {
  return later([op](const Dispatcher& d, Invocation call) -> awaitable<void> {
    answer_ordered(call, co_await op(d.app(), call.window()));
  });
}

const std::map<std::string_view, Entry, std::less<>>& entries() {
  // Built on the first call and constant afterwards, so its entries keep their addresses, which
  // running tasks rely on, and lookups need no lock. The string_view keys point at string
  // literals. Names must be unique: from an initializer list, a map keeps one entry per key and
  // silently drops a duplicate.
  static const std::map<std::string_view, Entry, std::less<>> table = {
      // ---- immediate ----
      {"greet", now([](const Dispatcher&, const Invocation& call) {
         ZONTE_ARG(name, CommandArgs(call).text("name"));
         call.respond(Reply::success("Hello, " + *name + ", from the Zonte back end."));
       })},
      {"meeting_system_connect", now([](const Dispatcher& d, const Invocation& call) {
         CommandArgs args(call);
         ZONTE_ARG(value, args.member("channel"));
         auto channel = call.channel(value->get());
         if (!channel) {
           call.respond(Reply::failure(args.failure("channel", invalid_type(value->get(), "a channel"))));
           return;
         }
         call.respond(Reply::success(meeting_system_connect(d.app(), d.app().state<SystemAudioState>(), channel)));
       })},
      {"meeting_system_disconnect", now([](const Dispatcher& d, const Invocation& call) {
         call.respond(Reply::success(meeting_system_disconnect(d.app().state<SystemAudioState>())));
       })},
      {"panel_show", now([](const Dispatcher& d, const Invocation& call) {
         auto shown = d.routes().panel_show ? d.routes().panel_show(d.app())
                                            : std::expected<void, std::string>(std::unexpected(std::string(kPanelMissing)));
         answer_void(call, shown);
       })},
      {"panel_hide", now([](const Dispatcher& d, const Invocation& call) {
         auto& generation = d.app().state<screenshot::ScreenshotState>().panel_generation;
         std::expected<void, std::string> hidden;
         if (d.routes().panel_hide) {
           hidden = d.routes().panel_hide(d.app(), generation);
         } else {
           // Without a route the counter still moves on by one, although the answer is a failure;
           // with a route it is handed over and not touched here.
           generation.fetch_add(1);
           hidden = std::unexpected(std::string(kPanelMissing));
         }
         answer_void(call, hidden);
       })},
      {"main_present", now([](const Dispatcher& d, const Invocation& call) {
         if (d.routes().main_present) {
           call.respond(Reply::success(d.routes().main_present(d.app())));
           return;
         }
         d.app().restore_main();
         call.respond(Reply::success(true));
       })},
      {"main_restore", now([](const Dispatcher&, const Invocation& call) {
         ZONTE_ARG(was_visible, CommandArgs(call).flag("wasVisible"));
         call.respond(Reply::success(nullptr));
       })},
      {"hotkey_register", now([](const Dispatcher& d, const Invocation& call) {
         call.respond(Reply::success(hotkey::hotkey_register(d.app())));
       })},
      {"hotkey_unregister", now([](const Dispatcher& d, const Invocation& call) {
         hotkey::hotkey_unregister(d.app());
         call.respond(Reply::success(nullptr));
       })},
      {"set_busy", now([](const Dispatcher& d, const Invocation& call) {
         ZONTE_ARG(modules, CommandArgs(call).text_list("modules"));
         call.respond(Reply::success(nullptr));
         shell::set_busy(d.app(), *modules);
       })},
      {"quit_app", now([](const Dispatcher& d, const Invocation& call) {
         // The answer goes first; the page does not rely on it.
         call.respond(Reply::success(nullptr));
         shell::quit_app(d.app());
       })},
      {"detect_settings_get", now([](const Dispatcher& d, const Invocation& call) {
         call.respond(Reply::success(detect::detect_settings_get(d.app().state<detect::DetectState>())));
       })},
      {"detect_settings_set", now([](const Dispatcher& d, const Invocation& call) {
         CommandArgs args(call);
         // Arguments are checked in this order: a call that lacks both keys is told about
         // `enabled` alone.
         ZONTE_ARG(enabled, args.flag("enabled"));
         ZONTE_ARG(ask, args.flag("askOtherApps"));
         answer_void(call, detect::detect_settings_set(d.app(), d.app().state<detect::DetectState>(), *enabled, *ask));
       })},
      {"detect_unmute", now([](const Dispatcher& d, const Invocation& call) {
         ZONTE_ARG(key, CommandArgs(call).text("key"));
         answer_void(call, detect::detect_unmute(d.app(), d.app().state<detect::DetectState>(), *key));
       })},
      {"calendar_status_get", now([](const Dispatcher& d, const Invocation& call) {
         call.respond(Reply::success(calendar::calendar_status_get(d.app().state<calendar::CalendarState>())));
       })},
      {"calendar_connect", now([](const Dispatcher&, const Invocation& call) {
         ZONTE_ARG(provider, CommandArgs(call).variant("provider", kCalendarProviders));
         answer_void(call, calendar::calendar_connect(calendar::CalendarProvider::google));
       })},
      {"calendar_cancel_connect", now([](const Dispatcher& d, const Invocation& call) {
         ZONTE_ARG(provider, CommandArgs(call).variant("provider", kCalendarProviders));
         calendar::calendar_cancel_connect(d.app().state<calendar::CalendarState>(), calendar::CalendarProvider::google);
         call.respond(Reply::success(nullptr));
       })},
      {"calendar_disconnect", now([](const Dispatcher&, const Invocation& call) {
         ZONTE_ARG(provider, CommandArgs(call).variant("provider", kCalendarProviders));
         answer_void(call, calendar::calendar_disconnect(calendar::CalendarProvider::google));
       })},
      {"calendar_settings_set", now([](const Dispatcher& d, const Invocation& call) {
         CommandArgs args(call);
         ZONTE_ARG(prompt, args.flag("promptEnabled"));
         ZONTE_ARG(attach, args.flag("attachAttendees"));
         answer_void(call, calendar::calendar_settings_set(d.app(), d.app().state<calendar::CalendarState>(), *prompt,
                                                           *attach));
       })},
      {"calendar_linked_event", now([](const Dispatcher& d, const Invocation& call) {
         CommandArgs args(call);
         ZONTE_ARG(prefer, args.optional_text("prefer"));
         ZONTE_ARG(at_start, args.flag("atStart"));
         call.respond(Reply::success(calendar::calendar_linked_event(d.app().state<calendar::CalendarState>(), *prefer,
                                                                     *at_start, calendar::unix_now())));
       })},
      {"login_status_get", now([](const Dispatcher& d, const Invocation& call) {
         call.respond(Reply::success(login::login_status_get(d.app())));
       })},
      {"login_sign_in", now([](const Dispatcher& d, const Invocation& call) {
         answer(call, login::login_sign_in(d.app()));
       })},
      {"login_cancel", now([](const Dispatcher& d, const Invocation& call) {
         // Only raises a flag. The success that follows says the request was recorded, not that a
         // sign-in was running or has ended.
         d.app().state<login::LoginState>().cancel.store(true);
         call.respond(Reply::success(nullptr));
       })},
      {"login_sign_out", now([](const Dispatcher& d, const Invocation& call) {
         answer(call, login::login_sign_out(d.app()));
       })},
      {"setup_check", now([](const Dispatcher& d, const Invocation& call) {
         ZONTE_ARG(files, setup_files_arg(CommandArgs(call)));
         answer_ordered(call, setup_import::setup_check(d.app(), call.window(), *files));
       })},
      {"zonte_connect_cancel", now([](const Dispatcher& d, const Invocation& call) {
         d.app().state<zonte_connect::ConnectState>().cancel_requested.store(true);
         call.respond(Reply::success(nullptr));
       })},

      // ---- async ----
      {"setup_save", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(files, setup_files_arg(CommandArgs(call)));
         answer(call, co_await setup_import::setup_save(d.app(), call.window(), std::move(*files)));
       })},
      {"zonte_connect", async_text_entry(&zonte_connect::zonte_connect)},
      {"zonte_disconnect", async_text_entry(&zonte_connect::zonte_disconnect)},
      {"zonte_connect_status_get", async_text_entry(&zonte_connect::zonte_connect_status_get)},
      {"zonte_account_get", async_text_entry(&zonte_account::zonte_account_get)},
      {"ai_live_start", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(req, CommandArgs(call).member("req"));
         answer(call, co_await ai::ai_live_start(d.app(), req->get()));
       })},
      {"ai_live_audio", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         // The audio comes as raw bytes, not as keyed arguments. raw.has_value() is passed on
         // separately, since without it an absent body and an empty one would both look like an
         // empty view. The view points into the call's own bytes, without a copy.
         const auto& raw = call.raw();
         const std::optional<std::string> leg = raw ? leg_header(*raw) : std::nullopt;
         const std::string_view body = raw ? std::string_view(raw->bytes) : std::string_view();
         answer(call, ai::ai_live_audio(d.app(), raw.has_value(), leg, body));
         // Nothing is awaited above, so this statement is what makes the lambda a coroutine;
         // without it the function would end without returning its awaitable.
         co_return;
       })},
      {"ai_live_stop", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         call.respond(Reply::success(co_await ai::ai_live_stop(d.app())));
       })},
      {"ai_status_get", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         call.respond(Reply::success(json::parse(ai::ai_status_get(d.app()).dump())));
         co_return;
       })},
      {"ai_summarize", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(req, owner_record_arg(CommandArgs(call), "req", &ai::read_summary_request));
         answer(call, co_await ai::ai_summarize(d.app(), std::move(*req)));
       })},
      {"ai_describe_image", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(req, owner_record_arg(CommandArgs(call), "req", &ai::read_describe_request));
         answer(call, co_await ai::ai_describe_image(d.app(), std::move(*req)));
       })},
      {"storage_sync_status", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         call.respond(Reply::success(meeting_storage::storage_sync_status(d.app())));
         co_return;
       })},
      {"storage_sync_sweep", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(exclude, CommandArgs(call).optional_text("exclude"));
         call.respond(Reply::success(co_await meeting_storage::storage_sync_sweep(d.app(), std::move(*exclude))));
       })},
      {"storage_sync_folder", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(folder, CommandArgs(call).text("folder"));
         call.respond(Reply::success(co_await meeting_storage::storage_sync_folder(d.app(), std::move(*folder))));
       })},
      {"screenshot_take", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(origin, CommandArgs(call).variant("origin", kScreenshotOrigins));
         // The result is either the picture's bytes, held as a string and sent as a binary reply,
         // or a json value sent as an ordinary success. The local name hides the answer() helper
         // inside this handler.
         auto answer = co_await screenshot::screenshot_take(d.app(), *screenshot::parse_origin(*origin));
         if (auto* picture = std::get_if<std::string>(&answer)) {
           call.respond(Reply::binary(std::move(*picture)));
         } else {
           call.respond(Reply::success(std::get<json>(std::move(answer))));
         }
       })},
      {"check_update", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         CommandArgs args(call);
         ZONTE_ARG_CO(base_url, args.text("baseUrl"));
         ZONTE_ARG_CO(token, args.text("token"));
         if (!d.routes().check_update) {
           call.respond(Reply::failure(std::string(kUpdatesNotAvailable)));
           co_return;
         }
         answer(call, co_await d.routes().check_update(d.app(), std::move(*base_url), std::move(*token)));
       })},
      {"apply_update", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         CommandArgs args(call);
         ZONTE_ARG_CO(base_url, args.text("baseUrl"));
         ZONTE_ARG_CO(token, args.text("token"));
         if (!d.routes().apply_update) {
           // The busy state is asked here only to choose between two failure texts; a supplied
           // route is called without that question.
           call.respond(Reply::failure(std::string(shell::shell_busy(d.app()) ? kBusy : kUpdatesNotAvailable)));
           co_return;
         }
         answer(call, co_await d.routes().apply_update(d.app(), std::move(*base_url), std::move(*token)));
       })},
      {"index_status", index_entry(&index::index_status)},
      {"index_scan", index_entry(&index::index_scan)},
      {"index_rebuild", index_entry(&index::index_rebuild)},
      {"index_list", index_params_entry(index::IndexMethod::list_meetings)},
      {"index_search", index_params_entry(index::IndexMethod::search)},
      {"index_meeting", index_params_entry(index::IndexMethod::get_meeting)},
      {"index_lines", index_params_entry(index::IndexMethod::read_lines)},
      {"index_open_folder", index_entry(&index::index_open_folder)},
      {"index_settings_get", index_entry(&index::index_settings_get)},
      {"index_settings_set", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(enabled, CommandArgs(call).flag("enabled"));
         answer_index(call, co_await index::index_settings_set(d.app(), call.window(), *enabled));
       })},

      // ---- the gateway token: the store's work on the blocking pool ----
      {"gateway_token_get", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         // The coroutine ends as soon as the job is posted. The job's copy of the call keeps it
         // answerable, and the answer is given from the blocking pool once the store has been
         // read.
         boost::asio::post(d.app().blocking(), [call] { answer(call, gateway_token_get(call.window())); });
         co_return;
       })},
      {"gateway_token_set", later([](const Dispatcher& d, Invocation call) -> awaitable<void> {
         ZONTE_ARG_CO(token, CommandArgs(call).text("token"));
         // The token is moved into the job, but the App is captured by reference and must outlive
         // the pool's queued work. The macro above contains a co_return, which already makes this
         // lambda a coroutine, so the end can do without one.
         boost::asio::post(d.app().blocking(), [&app = d.app(), call, token = std::move(*token)] {
           answer(call, gateway_token_set(app, call.window(), token));
         });
       })},
  };
  return table;
}

std::vector<CommandInfo> build_info() {
  std::vector<CommandInfo> out;
  // Iterating the map gives the commands sorted by name, not in the order written above:
  // ai_describe_image comes first, well before greet.
  for (const auto& [name, entry] : entries()) out.push_back({name, entry.kind});
  return out;
}

}  // namespace

std::span<const CommandInfo> command_table() {
  // The returned span points into this static vector, so callers may keep it.
  static const std::vector<CommandInfo> info = build_info();
  return info;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// handler() and the async path of invoke_handler call shared_from_this, so a Dispatcher must be
// owned by a std::shared_ptr before either is used; otherwise std::bad_weak_ptr is thrown.
Dispatcher::Dispatcher(App& app, DispatchRoutes routes) : app_(app), routes_(std::move(routes)) {}

bool Dispatcher::invoke_handler(const Invocation& call) const {
  const auto& table = entries();
  auto it = table.find(std::string_view(call.command()));
  // False means the name is unknown and the call is still unanswered, which lets the caller try
  // elsewhere. True means the command has taken over the answer, which for an async one may still
  // be to come.
  if (it == table.end()) return false;
  const Entry& entry = it->second;
  if (entry.kind == CommandClass::immediate) {
    entry.immediate(*this, call);
    return true;
  }
  // Nothing is converted on the UI thread: the task does it all.
  boost::asio::co_spawn(
      app_.runtime(),
      [self = shared_from_this(), &entry, call]() -> awaitable<void> {
        // The task can outlive this function, so it holds a shared pointer to the Dispatcher and a
        // copy of the call; the entry can be a plain reference because the table is static.
        try {
          co_await entry.async(*self, call);
        } catch (const std::exception& e) {
          // Without this catch, detached would discard the exception and the page would not learn
          // its reason. If index_scan threw "disk full", the page gets "command index_scan failed:
          // disk full". An operation that answered before it threw keeps its first answer, since
          // an Invocation answers once.
          call.respond(Reply::failure("command " + call.command() + " failed: " + e.what()));
        }
      },
      boost::asio::detached);
  return true;
}

// Adding a name again replaces its command. An extra that shares its name with a built-in command
// is never reached through handler(), which asks the table first.
void Dispatcher::add_extra(std::string name, Command command) { extra_.insert_or_assign(std::move(name), std::move(command)); }

webview::CommandHandler Dispatcher::handler(Command plugins) const {
  return [self = shared_from_this(), plugins = std::move(plugins)](const Invocation& call) {
    // Names with this prefix never reach the table or the extras. Without a plugin handler,
    // "plugin:x" is answered with "Command plugin:x not found".
    if (call.command().starts_with("plugin:")) {
      if (plugins) {
        plugins(call);
      } else {
        call.respond(Reply::failure(not_found_text(call.command())));
      }
      return;
    }
    if (self->invoke_handler(call)) return;
    // Extras run directly inside the call, on the caller's thread, and have to answer it
    // themselves.
    if (auto it = self->extra_.find(call.command()); it != self->extra_.end()) {
      it->second(call);
      return;
    }
    call.respond(Reply::failure(not_found_text(call.command())));
  };
}

}  // namespace zonte::capture
