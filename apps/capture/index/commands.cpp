/*
 * Turns the page's index commands into blocking work on the index client. A command looks up the
 * current client as it is called, packs it with the label and arguments into a lambda, and awaits
 * that lambda on the blocking pool. There the body checks the caller before anything else, then
 * sends one request, changes the stored switch and the service together, or opens the folder.
 * Refusals and failures come back as IndexError values in the answer, so callers need not handle
 * exceptions thrown by a body.
 */
#include "apps/capture/index/commands.h"

#include "apps/capture/index/index_settings.h"
#include "apps/capture/index/index_state.h"
#include "apps/capture/index/line_reader.h"
#include "platform/core/folders.h"

#include "platform/core/on_blocking_pool.h"

#include <limits>

namespace zonte::index {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr auto kStatusTimeout = 5s;

// Runs a blocking body on the blocking pool and waits for it without holding a runtime worker.
// A body that ends abnormally answers {-32603, "internal"}.
template <class Body>
asio::awaitable<IndexAnswer> on_index_pool(App& app, Body body) {
  // The co_await has to sit inside the try: an exception leaving the body would otherwise pass
  // through the coroutine to whoever spawned it, and the page would get no IndexError.
  try {
    co_return co_await on_blocking_pool(app, std::move(body));
  } catch (...) {
    co_return std::unexpected(internal_error());
  }
}

// An absent value and a JSON null are different here. For search, std::nullopt fails the first
// test, while json(nullptr) passes it and fails is_object(); both are refused. For status even an
// empty object is refused, because being present is enough.
bool params_allowed(IndexMethod method, const std::optional<json>& params) {
  switch (method) {
    case IndexMethod::status:
    case IndexMethod::scan:
    case IndexMethod::rebuild: return !params;
    case IndexMethod::list_meetings: return !params || params->is_object();
    case IndexMethod::search:
    case IndexMethod::get_meeting:
    case IndexMethod::read_lines: return params && params->is_object();
  }
  // Reached only with a value outside the enumerators. Leaving out a default label lets the
  // compiler warn when a new method has no case.
  return false;
}

}  // namespace

// The text goes out as the request's "method", so it must match what the service expects. The
// views point at string literals and stay valid for the whole run.
std::string_view method_name(IndexMethod method) {
  switch (method) {
    case IndexMethod::status: return "status";
    case IndexMethod::scan: return "scan";
    case IndexMethod::rebuild: return "rebuild";
    case IndexMethod::list_meetings: return "list_meetings";
    case IndexMethod::search: return "search";
    case IndexMethod::get_meeting: return "get_meeting";
    case IndexMethod::read_lines: return "read_lines";
  }
  return "status";
}

std::chrono::nanoseconds method_timeout(IndexMethod method) {
  // A rebuild is answered as soon as it has started, so only a scan waits for its whole run.
  return method == IndexMethod::scan ? std::chrono::nanoseconds(300s) : std::chrono::nanoseconds(kStatusTimeout);
}

// The label is compared first and exactly, so another window gets wrong_window even when there is
// no client, and learns nothing about the service's state.
std::optional<IndexError> check_caller(std::string_view caller_label, const IndexClient* client) {
  if (caller_label != "main") return wrong_window_error();
  if (client == nullptr) return restarting_error();
  return std::nullopt;
}

IndexAnswer call_index(std::shared_ptr<IndexClient> client, std::string_view caller_label, IndexMethod method,
                       std::optional<json> params) {
  if (auto refused = check_caller(caller_label, client.get())) return std::unexpected(*refused);
  if (!params_allowed(method, params)) return std::unexpected(invalid_params_error());
  return client->send_request(method_name(method), std::move(params), method_timeout(method));
}

IndexAnswer index_settings_status(std::shared_ptr<IndexClient> client, std::string_view caller_label) {
  if (auto refused = check_caller(caller_label, client.get())) return std::unexpected(*refused);
  // The switch is reported from the client's status, not from the stored setting.
  const bool off = client->status() == ServiceStatus::Off;
  json bytes = nullptr;
  // While Off no request is sent and bytes stays null.
  if (!off) {
    auto status = client->send_request("status", std::nullopt, kStatusTimeout);
    // A failed request, a result that is not an object, a missing key or a value that whole_number
    // rejects each leave bytes null. The answer as a whole still succeeds, so the page can show
    // the switch and the folder.
    if (status && status->is_object()) {
      auto it = status->find("bytes");
      if (it != status->end()) {
        if (auto value = whole_number(*it)) bytes = *value;
      }
    }
  }
  json answer = json::object();
  answer["enabled"] = !off;
  // The page receives valid UTF-8 whatever bytes the folder's name holds.
  answer["folder"] = utf8_lossy(client->index_folder().string());
  answer["bytes"] = std::move(bytes);
  return answer;
}

IndexAnswer set_index_enabled(std::shared_ptr<IndexClient> client, std::string_view caller_label, bool enabled,
                              App& app) {
  if (auto refused = check_caller(caller_label, client.get())) return std::unexpected(*refused);
  // Held over saving, switching and reading the status, so two concurrent calls cannot leave the
  // file saying one thing and the service doing another.
  std::lock_guard settings(client->settings_lock());
  // A true result means the save failed. Saving comes before switching, so a failed save leaves
  // the service as it was.
  if (save_index_settings(app, enabled)) return std::unexpected(internal_error());
  if (enabled) {
    client->switch_on();
  } else if (auto switched = client->switch_off(); !switched) {
    return std::unexpected(switched.error());
  }
  return index_settings_status(std::move(client), "main");
}

IndexAnswer open_index_folder(App& app, std::string_view caller_label, std::shared_ptr<IndexClient> client) {
  if (auto refused = check_caller(caller_label, client.get())) return std::unexpected(*refused);
  const auto folder = client->index_folder();
  // The two helpers report in opposite senses: create_private_folder is true on success, open_path
  // is true on failure.
  if (folder.empty() || !create_private_folder(folder)) return std::unexpected(internal_error());
  if (app.open_path(folder)) return std::unexpected(internal_error());
  return json(nullptr);
}

// Null both when no IndexState is managed and when it holds no client yet; check_caller answers
// either case with restarting.
std::shared_ptr<IndexClient> current_index_client(App& app) {
  auto* state = app.states().try_get<IndexState>();
  return state ? state->get() : nullptr;
}

// Not a coroutine itself: the lookup runs during the call, and only the awaitable from
// on_index_pool is run later. Label and params are moved into the lambda because the caller's
// copies may be gone by then.
asio::awaitable<IndexAnswer> index_command(App& app, std::string caller_label, std::optional<json> params,
                                           IndexMethod method) {
  // The client is taken once, before the worker starts.
  auto client = current_index_client(app);
  return on_index_pool(app, [client = std::move(client), label = std::move(caller_label),
                                            params = std::move(params), method]() mutable {
    return call_index(std::move(client), label, method, std::move(params));
  });
}

asio::awaitable<IndexAnswer> index_status(App& app, std::string caller_label) {
  return index_command(app, std::move(caller_label), std::nullopt, IndexMethod::status);
}
asio::awaitable<IndexAnswer> index_scan(App& app, std::string caller_label) {
  return index_command(app, std::move(caller_label), std::nullopt, IndexMethod::scan);
}
asio::awaitable<IndexAnswer> index_rebuild(App& app, std::string caller_label) {
  return index_command(app, std::move(caller_label), std::nullopt, IndexMethod::rebuild);
}
asio::awaitable<IndexAnswer> index_list(App& app, std::string caller_label, std::optional<json> params) {
  return index_command(app, std::move(caller_label), std::move(params), IndexMethod::list_meetings);
}
// The conversion to std::optional always yields a present value, so a null from the page reaches
// params_allowed as JSON null and is refused there.
asio::awaitable<IndexAnswer> index_search(App& app, std::string caller_label, json params) {
  return index_command(app, std::move(caller_label), std::move(params), IndexMethod::search);
}
asio::awaitable<IndexAnswer> index_meeting(App& app, std::string caller_label, json params) {
  return index_command(app, std::move(caller_label), std::move(params), IndexMethod::get_meeting);
}
asio::awaitable<IndexAnswer> index_lines(App& app, std::string caller_label, json params) {
  return index_command(app, std::move(caller_label), std::move(params), IndexMethod::read_lines);
}

asio::awaitable<IndexAnswer> index_settings_get(App& app, std::string caller_label) {
  auto client = current_index_client(app);
  return on_index_pool(app, [client = std::move(client), label = std::move(caller_label)]() mutable {
    return index_settings_status(std::move(client), label);
  });
}

asio::awaitable<IndexAnswer> index_settings_set(App& app, std::string caller_label, bool enabled) {
  auto client = current_index_client(app);
  // The app is captured by reference and must outlive the command; the label and the client are
  // owned by the lambda.
  return on_index_pool(app, [&app, client = std::move(client), label = std::move(caller_label),
                                            enabled]() mutable {
    return set_index_enabled(std::move(client), label, enabled, app);
  });
}

asio::awaitable<IndexAnswer> index_open_folder(App& app, std::string caller_label) {
  auto client = current_index_client(app);
  return on_index_pool(app, [&app, client = std::move(client), label = std::move(caller_label)]() mutable {
    return open_index_folder(app, label, std::move(client));
  });
}

}  // namespace zonte::index
