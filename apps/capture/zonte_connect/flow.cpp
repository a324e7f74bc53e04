/*
 * Runs a connect from the browser page to the saved key and reports whether this computer is
 * connected. run_connect takes the shared `connecting` flag, opens the website with a PKCE
 * challenge, waits on the loopback listener, and trades the code for a key. It checks the meeting
 * and the setup again under the login's save lock before storing anything, because both can change
 * while the browser is open. Expected failures come back as fixed sentences, while a decline or a
 * cancel comes back as an ordinary status.
 */
#include "zonte_connect/flow.h"

#include "login/state.h"
#include "login/stored_records.h"
#include "oauth/loopback.h"
#include "oauth/pkce.h"
#include "oauth/token.h"
#include "platform/core/app.h"
#include "platform/core/json_strict.h"
#include "platform/core/seal.h"
#include "platform/core/test_network.h"
#include "platform/core/unicode.h"
#include "setup/ai_state.h"
#include "setup/build_config.h"
#include "shell/shell_state.h"
#include "zonte_connect/connect_state.h"

#include <unistd.h>

#include <climits>

namespace zonte::zonte_connect {
namespace {

std::string site_without_scheme(std::string_view site) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (site.starts_with(scheme)) return std::string(site.substr(scheme.size()));
  }
  return std::string(site);
}

// Decodes one UTF-8 scalar at `at` (valid input assumed); advances `at`.
char32_t next_scalar(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C3 A9, C3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
  char32_t c = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  at += static_cast<std::size_t>(extra) + 1;
  return c;
}

// Refuses control characters other than tab, above all the line breaks that would end a header
// early. Bytes from 128 up pass.
bool fits_header(std::string_view site) {
  for (unsigned char c : site) {
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  }
  return true;
}

// The body is inserted as HTML without escaping; both callers pass fixed text.
std::string answer_page(std::string_view body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Zonte</title></head>"
         "<body style=\"font: 15px system-ui, sans-serif; padding: 40px\">" +
         std::string(body) + "</body></html>";
}

// Bytes 33 to 126 only, so spaces, controls and non-ASCII text are refused.
bool is_account_key(std::string_view key) {
  if (key.size() < 10 || !key.starts_with(setup::ACCOUNT_KEY_PREFIX)) return false;
  for (unsigned char c : key) {
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// Clears a flag when the flow leaves, whatever way it leaves; declared first so it runs last.
struct ClearOnExit {
  std::atomic<bool>& flag;
  ~ClearOnExit() { flag = false; }
};

}  // namespace

nlohmann::ordered_json connect_status_json(const ConnectStatus& status) {
  nlohmann::ordered_json out;
  // A missing site is written as null, so the field is present in every answer.
  out["site"] = status.site ? nlohmann::ordered_json(*status.site) : nlohmann::ordered_json(nullptr);
  out["connected"] = status.connected;
  out["connecting"] = status.connecting;
  return out;
}

// Without a website in the setup the answer is not connected, and the store is not read. A store
// that cannot be read also counts as not connected. The caller supplies `connecting`; the shared
// flag is not looked at here.
ConnectStatus connect_status(App& app, const std::expected<setup::AiVendor, setup::SetupError>& setup,
                             bool connecting) {
  const auto* zonte = setup ? std::get_if<setup::ZonteVendor>(&*setup) : nullptr;
  if (zonte == nullptr || !zonte->site) return ConnectStatus{std::nullopt, false, connecting};
  ConnectStatus status{site_without_scheme(*zonte->site), false, connecting};
  auto stored = login::read_stored_account(app.state<login::LoginState>().store());
  if (stored && stored->has_value()) {
    // A key saved for another server stays in the store but does not count.
    status.connected = (*stored)->server == zonte->server;
    clear_secret((*stored)->key);
  }
  return status;
}

std::string clean_device_name_of(std::optional<std::string_view> raw) {
  std::string_view text = raw && is_valid_utf8(*raw) ? *raw : std::string_view();
  std::vector<std::string> words(1);
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_scalar(text, at);
    // Turned into spaces so that they part words: `a`, 0x7F, `b` becomes `a b`. A run of such
    // characters opens only one new word.
    if (c < 32 || (c >= 127 && c <= 159)) c = U' ';
    if (is_unicode_white_space(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      append_utf8(words.back(), c);
    }
  }
  std::string joined;
  for (const auto& word : words) {
    if (word.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // At most 200 characters; the joined text has no white space at either end, except where the
  // cut lands right after a space.
  std::size_t at = 0, count = 0;
  while (at < joined.size() && count < 200) {
    next_scalar(joined, at);
    ++count;
  }
  // `at` stands on a character boundary, so the cut never splits a multi-byte character.
  joined.resize(at);
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined.empty() ? std::string(kDefaultDeviceName) : joined;
}

std::string clean_device_name() {
  char host[HOST_NAME_MAX + 1] = {};
  // gethostname may leave a truncated name without a terminator. Passing one byte less than the
  // zeroed buffer keeps the last byte zero.
  if (::gethostname(host, sizeof host - 1) != 0) return clean_device_name_of(std::nullopt);
  return clean_device_name_of(std::string_view(host));
}

// The paths are appended as they are, so `site` must not end in a slash.
oauth::OAuthProvider connect_provider(std::string_view site, std::string_view device_name) {
  oauth::OAuthProvider provider;
  provider.authorize_url = std::string(site) + "/connect";
  provider.token_url = std::string(site) + "/api/connect/token";
  provider.extra_params = {{"device_name", std::string(device_name)}};
  return provider;
}

oauth::HttpClientOptions connect_http_options(App& app, std::string_view site) {
  const ConnectOptions& options = app.state<ConnectState>().options();
  oauth::HttpClientOptions http;
  http.timeout = std::chrono::seconds(20);
  http.extra_ca_pem = options.extra_ca_pem;
  http.connect_to = options.connect_to;
  http.no_proxy = true;
  // A site that cannot stand in a header is left out, and the request goes without an Origin.
  if (fits_header(site)) http.headers.push_back("Origin: " + std::string(site));
  http.headers.emplace_back("x-portal-request: 1");
  return with_test_network(app, std::move(http));
}

std::string connect_success_page() {
  return answer_page("This computer is connected to your Zonte account. You can close this tab and go back to Zonte.");
}

std::string connect_failure_page() { return answer_page("This computer was not connected. You can close this tab."); }

std::expected<std::string, std::string> exchange_connect_code(const oauth::HttpClient& http,
                                                              const oauth::OAuthProvider& provider,
                                                              std::string_view code, std::string_view redirect_uri,
                                                              std::string_view verifier) {
  // The client has no secret; the PKCE verifier ties this exchange to the page opened earlier.
  auto reply =
      oauth::exchange_code_blocking(http, provider, oauth::OAuthClient{"zonte", std::nullopt}, code, redirect_uri, verifier);
  if (!reply) {
    if (reply.error().kind == oauth::TokenError::Kind::Refused) return std::unexpected(std::string(kNotAccepted));
    return std::unexpected(std::string(kNotReached));
  }
  // The flow has no use for a refresh token, so it is wiped and not kept.
  if (reply->refresh_token) clear_secret(*reply->refresh_token);
  if (!is_account_key(reply->access_token)) {
    clear_secret(reply->access_token);
    return std::unexpected(std::string(kNoKey));
  }
  return std::move(reply->access_token);
}

std::expected<ConnectStatus, std::string> run_connect(App& app, const ConnectTarget& target) {
  auto& connect = app.state<ConnectState>();
  bool idle = false;
  // Taken before ClearOnExit exists, so a second call that loses the swap returns without clearing
  // the running flow's flag.
  if (!connect.connecting.compare_exchange_strong(idle, true)) return std::unexpected(std::string(kAlreadyConnecting));
  ClearOnExit clear{connect.connecting};
  // Reset only once the flag is won; a refused second call must not erase a cancel meant for the
  // running flow.
  connect.cancel_requested = false;

  const std::string device_name = clean_device_name();
  const oauth::OAuthProvider provider = connect_provider(target.site, device_name);
  const oauth::HttpClient http(connect_http_options(app, target.site));
  // Limits the wait for the browser only; the exchange has its own 20-second timeout.
  const auto deadline = std::chrono::steady_clock::now() + connect.options().browser_wait;

  std::string key;
  {
    // Bound before the URL is built, because the redirect address carries the listener's port.
    auto listener = oauth::bind_loopback(connect_success_page(), connect_failure_page());
    if (!listener) return std::unexpected(std::string(kCouldNotStart));
    const std::string redirect_uri = oauth::loopback_redirect_uri(listener->port().value_or(0));
    oauth::PkcePair pkce = oauth::new_pkce_pair();
    const std::string url =
        oauth::authorization_url(provider, "zonte", redirect_uri, oauth::pkce_challenge(pkce.verifier), pkce.state);
    if (app.open_url(url)) return std::unexpected(std::string(kBrowserNotOpened));

    auto code = oauth::wait_for_redirect(*listener, pkce.state, connect.cancel_requested, deadline);
    if (!code) {
      // These two outcomes are recognised by the text of wait_for_redirect's error, so changed
      // wording there would turn them into kNoAnswer.
      if (code.error() == "cancelled" || code.error().starts_with("the provider refused")) {
        // Passes false because ClearOnExit has not run yet: the shared flag is still set while
        // this status is built.
        return connect_status(app, setup::ai_setup(app), false);
      }
      return std::unexpected(std::string(kNoAnswer));
    }
    // The redirect address and the verifier must be the ones behind the authorization URL, or the
    // exchange is refused.
    auto exchanged = exchange_connect_code(http, provider, *code, redirect_uri, pkce.verifier);
    clear_secret(*code);
    clear_secret(pkce.verifier);
    if (!exchanged) return std::unexpected(std::move(exchanged.error()));
    key = std::move(*exchanged);
  }  // the listener closes before the save

  {
    auto& login = app.state<login::LoginState>();
    // Held over the checks and the save, so no other holder of this lock can change the stored
    // account in between.
    std::lock_guard save(login.save_lock);
    const bool busy = shell::shell_busy(app);
    auto setup = setup::ai_setup(app);
    std::optional<std::string> refusal;
    const auto* zonte = setup ? std::get_if<setup::ZonteVendor>(&*setup) : nullptr;
    // A meeting is reported ahead of a changed setup when both apply.
    if (busy) {
      refusal = std::string(kStopMeetingToConnect);
    } else if (zonte == nullptr || zonte->server != target.server || !zonte->site || *zonte->site != target.site) {
      refusal = std::string(kSetupChanged);
    } else if (!login::save_stored_account(login.store(), {zonte->server, key})) {
      refusal = std::string(kKeyNotSaved);
    }
    // Wiped before the refusal is looked at, so saved and refused keys alike are cleared from this
    // variable.
    clear_secret(key);
    if (refusal) return std::unexpected(std::move(*refusal));
  }
  // Posted because this code runs on the connect's own thread. The lambda holds a reference, so
  // the app must outlive the posted call.
  app.post_to_ui([&app] { app.restore_main(); });
  return connect_status(app, setup::ai_setup(app), false);
}

}  // namespace zonte::zonte_connect
