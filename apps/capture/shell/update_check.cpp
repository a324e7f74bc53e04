/*
 * Finds out whether a newer release is on offer and holds a package's signed comment against it. A
 * base address or the configured endpoints become an Updater, whose endpoints are asked in turn
 * until one settles the matter; the result is a release, an empty optional for "nothing newer", or
 * an error text. One version order serves both the feed's version and the signed one. The Updater
 * keeps a pointer to its configuration, which must outlive it.
 */
#include "apps/capture/shell/update_check.h"

#include "apps/capture/shell/update_download.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace zonte::shell {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a value that contains the placeholder itself
  // is not expanded again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string fill_fields(std::string url, const UpdaterConfig& config) {
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  return url;
}

// The URL parser's verdict, and only https: certificates and host names are always checked.
std::expected<void, std::string> check_endpoint(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return std::unexpected("cannot parse the update address");
  // With flags 0 curl does not guess a scheme, so an address without one is refused here.
  if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK) {
    return std::unexpected(std::string("invalid update address: ") + curl_url_strerror(code));
  }
  char* scheme = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  const bool https = scheme != nullptr && std::string_view(scheme) == "https";
  curl_free(scheme);
  if (!https) return std::unexpected("update address does not use a secure protocol (https)");
  return {};
}

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes and "01" does not. Text such as "rc1" and values over 64 bits also give nullopt,
  // which compare_versions takes as "not numeric" for a pre-release identifier.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut first, as it may hold a dash: "1.0.0+a-b" has no pre-release part.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  while (!pre.empty()) {
    const std::size_t dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    pre = dot == std::string_view::npos ? std::string_view() : pre.substr(dot + 1);
  }
  return v;
}

}  // namespace

nlohmann::json update_info_json(const Release& release) {
  nlohmann::json info = nlohmann::json::object();
  info["version"] = release.version;
  info["notes"] = release.notes ? nlohmann::json(*release.notes) : nlohmann::json(nullptr);
  return info;
}

// The result is -1, 0 or 1 for a before, equal to or after b. It is nullopt when either does not
// parse, which callers must not read as equal. A leading "v" and build metadata carry no order:
// "v1.2.0+x" equals "1.2.0".
std::optional<int> compare_versions(std::string_view a_text, std::string_view b_text) {
  auto a = parse_semver(a_text);
  auto b = parse_semver(b_text);
  if (!a || !b) return std::nullopt;
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a->major, b->major)) return c;
  if (int c = cmp(a->minor, b->minor)) return c;
  if (int c = cmp(a->patch, b->patch)) return c;
  // A pre-release comes before its release.
  if (a->pre.empty() || b->pre.empty()) return cmp(a->pre.empty(), b->pre.empty());
  // Numeric identifiers compare as numbers: rc.2 comes before rc.10, although "2" sorts after "10"
  // as text.
  for (std::size_t i = 0; i < std::min(a->pre.size(), b->pre.size()); ++i) {
    auto na = number(a->pre[i]);
    auto nb = number(b->pre[i]);
    int c = 0;
    if (na && nb) c = cmp(*na, *nb);
    else if (na || nb) c = na ? -1 : 1;  // numeric identifiers sort first
    else c = cmp(a->pre[i], b->pre[i]);
    if (c != 0) return c;
  }
  // The shared identifiers are all equal, so the longer list is later: "rc" comes before "rc.1".
  return cmp(a->pre.size(), b->pre.size());
}

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, const UpdaterConfig& config,
                                                      std::string_view offered_version) {
  std::optional<std::string_view> version;
  std::optional<std::string_view> target;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    // When no separator follows, npos becomes the text's length, so the last field is taken whole
    // and the loop ends.
    const std::size_t end = std::min(trusted_comment.find_first_of(" \t", at), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(at, end - at);
    if (field.starts_with("version:")) version = field.substr(8);
    if (field.starts_with("target:")) target = field.substr(7);
    at = end + 1;
  }
  if (!version || !target) return std::unexpected("the update's signature does not name its version and target");
  if (*target != config.target + "-" + config.arch) return std::unexpected("the update is signed for another system");
  auto newer = compare_versions(*version, config.current_version);
  // Equal versions are refused too, and an older package is turned down even when it is correctly
  // signed.
  if (!newer || *newer <= 0) return std::unexpected("the update's signed version is not newer than this one");
  // Compared as versions, so "v1.3.0" matches "1.3.0". An offered version that does not parse
  // gives nullopt, which differs from 0 and is refused.
  if (compare_versions(*version, offered_version) != 0) {
    return std::unexpected("the update's signed version is not the offered one");
  }
  return {};
}

std::optional<std::string> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  const std::string text(url);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  // Fills in 443 for https when the address names no port, so "h" and "h:443" yield the same
  // origin.
  curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  std::optional<std::string> origin;
  if (scheme != nullptr && host != nullptr && port != nullptr) {
    std::string out = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    origin = out;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return origin;
}

std::expected<Updater, std::string> build_updater(const UpdaterConfig& config, std::string_view base_url,
                                                  std::string_view token) {
  Updater updater;
  updater.config = &config;
  // Parsed once for both branches. Its error waits, so that a missing feed or, with a base
  // address, a bad address or token is reported first.
  auto key = parse_minisign_public_key(config.pubkey);
  if (is_blank(base_url)) {
    if (config.endpoints.empty()) return std::unexpected(std::string(kNoUpdateFeed));
    if (!key) return std::unexpected(key.error());
    for (const std::string& endpoint : config.endpoints) {
      if (auto ok = check_endpoint(fill_fields(endpoint, config)); !ok) return std::unexpected(ok.error());
    }
    // Stored with the placeholders still in; fetch_release fills them for each request. The token
    // is not used in this branch.
    updater.endpoints = config.endpoints;
    updater.key = *key;
    return updater;
  }
  // Used as given: only trailing "/" go, white space stays.
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  url += kFeedPath;
  if (auto ok = check_endpoint(fill_fields(url, config)); !ok) return std::unexpected(ok.error());
  // A line break in the token would end the Authorization header and start another one.
  if (token.find_first_of("\r\n") != std::string_view::npos) return std::unexpected("invalid update token");
  if (!key) return std::unexpected(key.error());
  updater.endpoints = {url};
  updater.key = *key;
  updater.bearer_token = std::string(token);
  return updater;
}

std::expected<std::optional<Release>, std::string> fetch_release(const Updater& updater) {
  const UpdaterConfig& config = *updater.config;
  std::string last_error = "no update endpoint";
  for (const std::string& endpoint : updater.endpoints) {
    HttpsGet get;
    get.url = fill_fields(endpoint, config);
    get.user_agent = "zonte-updater/" + config.current_version;
    get.ca_file = config.ca_file;
    get.headers = {"Accept: application/json"};
    if (updater.bearer_token) get.headers.push_back("Authorization: Bearer " + *updater.bearer_token);
    // The limit is for one request, so several endpoints that do not answer can take 30 seconds
    // each.
    get.total_timeout_seconds = 30;
    auto answer = https_get(get);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    // "Nothing newer" is final, here and below for a version that is not newer: later endpoints
    // are not asked. Only failures move on to the next one.
    if (answer->status == 204) return std::optional<Release>();
    if (answer->status < 200 || answer->status > 299) {
      last_error = "update feed answered with status: " + std::to_string(answer->status);
      continue;
    }
    auto doc = nlohmann::json::parse(answer->body, nullptr, false);
    const std::string platform = config.target + "-" + config.arch;
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) {
      last_error = "the update feed gave no valid release description";
      continue;
    }
    Release release;
    release.version = doc["version"].get<std::string>();
    // The filled-in address, because the token later goes along with the download only if the
    // package has the same origin.
    release.feed_url = get.url;
    auto newer = compare_versions(release.version, config.current_version);
    if (!newer) {
      last_error = "the update feed gave an invalid version: " + release.version;
      continue;
    }
    if (*newer <= 0) return std::optional<Release>();
    if (auto notes = doc.find("notes"); notes != doc.end() && notes->is_string()) release.notes = notes->get<std::string>();
    const nlohmann::json* entry = nullptr;
    if (auto platforms = doc.find("platforms"); platforms != doc.end() && platforms->is_object()) {
      if (auto it = platforms->find(platform); it != platforms->end() && it->is_object()) entry = &*it;
    }
    if (entry == nullptr || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string()) {
      last_error = "the update feed offers nothing for " + platform;
      continue;
    }
    release.url = (*entry)["url"].get<std::string>();
    release.signature = (*entry)["signature"].get<std::string>();
    // The package address comes from the feed's answer, so it must pass the same https check as
    // the endpoints.
    if (auto ok = check_endpoint(release.url); !ok) {
      last_error = ok.error();
      continue;
    }
    return std::optional<Release>(std::move(release));
  }
  return std::unexpected(last_error);
}

std::expected<std::optional<Release>, std::string> check_update(const UpdaterConfig& config, std::string_view base_url,
                                                                std::string_view token) {
  auto updater = build_updater(config, base_url, token);
  if (!updater) return std::unexpected(updater.error());
  return fetch_release(*updater);
}

}  // namespace zonte::shell
