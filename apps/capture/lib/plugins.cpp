#include "apps/capture/lib/plugins.h"

#include "apps/capture/lib/capabilities.h"
#include "platform/core/curl_stop.h"

#include <boost/asio/post.hpp>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

namespace zonte::capture {

using nlohmann::json;
using webview::Invocation;
using webview::Reply;

std::vector<PluginRegistration> plugin_registrations() {
  return {
      {"clipboard-manager", "none"},
      {"fs", "none"},
      {"opener", "page script on"},
      {"http", "none"},
      {"store", "default"},
      {"updater", "default (from the configuration)"},
  };
}

webview::CommandGate plugin_gate() {
  return [](const std::string& window, const std::string& command) -> std::optional<json> {
    if (auto refusal = check_plugin_command(window, command)) return json(*refusal);
    return std::nullopt;
  };
}

namespace {

using Result = std::expected<Reply, std::string>;

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct FetchedBody {
  std::string bytes;
};

// Open file handles and fetched bodies of the pages, by resource id.
struct Resources {
  std::mutex mutex;
  std::uint32_t next = 1;
  std::map<std::uint32_t, std::variant<std::shared_ptr<UniqueFd>, std::shared_ptr<FetchedBody>>> items;

  std::uint32_t add(std::variant<std::shared_ptr<UniqueFd>, std::shared_ptr<FetchedBody>> item) {
    std::lock_guard lock(mutex);
    const std::uint32_t id = next++;
    items.emplace(id, std::move(item));
    return id;
  }
  template <class T>
  std::shared_ptr<T> find(std::uint32_t id) {
    std::lock_guard lock(mutex);
    auto it = items.find(id);
    if (it == items.end()) return nullptr;
    auto* held = std::get_if<std::shared_ptr<T>>(&it->second);
    return held != nullptr ? *held : nullptr;
  }
  template <class T>
  std::shared_ptr<T> take(std::uint32_t id) {
    std::lock_guard lock(mutex);
    auto it = items.find(id);
    if (it == items.end()) return nullptr;
    auto* held = std::get_if<std::shared_ptr<T>>(&it->second);
    if (held == nullptr) return nullptr;
    auto out = *held;
    items.erase(it);
    return out;
  }
};

std::string system_text(int error) { return std::strerror(error); }

std::optional<std::string_view> string_at(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

bool flag_at(const json& object, std::string_view key, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<std::uint32_t> rid_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint32_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() > 0) return static_cast<std::uint32_t>(value.get<std::int64_t>());
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    if (!text.empty() && end != nullptr && *end == '\0' && n > 0 && n <= UINT32_MAX) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

const json& args_of(const Invocation& call) { return call.args(); }

std::expected<std::filesystem::path, std::string> path_arg(const App& app, const json& args, std::string_view key,
                                                           std::string_view base_key, FsScope scope) {
  auto path = string_at(args, key);
  if (!path) return std::unexpected("missing path");
  const json options = args.is_object() && args.contains("options") ? args["options"] : json::object();
  auto base = string_at(options, base_key);
  return scoped_path(app.folders(), *path, base, scope);
}

// ---- fs ----

Result fs_mkdir(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree_and_root);
  if (!path) return std::unexpected(path.error());
  const bool recursive = flag_at(args_of(call).value("options", json::object()), "recursive", false);
  std::error_code error;
  if (recursive) {
    std::filesystem::create_directories(*path, error);
  } else if (!std::filesystem::create_directory(*path, error) && !error) {
    return std::unexpected("failed to create directory: it already exists");
  }
  if (error) return std::unexpected("failed to create directory: " + error.message());
  return Reply::success(nullptr);
}

Result fs_read_file(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected("failed to open file: " + system_text(errno));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("failed to read file: " + system_text(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return Reply::binary(std::move(bytes));
}

Result fs_rename(App& app, const Invocation& call) {
  auto from = path_arg(app, args_of(call), "oldPath", "oldPathBaseDir", FsScope::zonte_tree);
  if (!from) return std::unexpected(from.error());
  auto to = path_arg(app, args_of(call), "newPath", "newPathBaseDir", FsScope::zonte_tree);
  if (!to) return std::unexpected(to.error());
  if (::rename(from->c_str(), to->c_str()) != 0) return std::unexpected("failed to rename: " + system_text(errno));
  return Reply::success(nullptr);
}

int open_flags(const json& options, bool default_truncate) {
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  if (flag_at(options, "create", true)) flags |= O_CREAT;
  if (flag_at(options, "append", false)) {
    flags |= O_APPEND;
  } else if (flag_at(options, "truncate", default_truncate)) {
    flags |= O_TRUNC;
  }
  return flags;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result fs_write_file(App& app, const Invocation& call) {
  if (!call.raw()) return std::unexpected("the file's contents must come as raw bytes");
  const auto& headers = call.raw()->headers;
  auto path_header = headers.find("path");
  if (path_header == headers.end()) return std::unexpected("missing path");
  auto path = percent_decode(path_header->second);
  if (!path) return std::unexpected(path.error());
  json options = json::object();
  if (auto it = headers.find("options"); it != headers.end()) {
    options = json::parse(it->second, nullptr, false);
    if (!options.is_object()) return std::unexpected("options must be a JSON object");
  }
  auto target = scoped_path(app.folders(), *path, string_at(options, "baseDir"), FsScope::zonte_tree);
  if (!target) return std::unexpected(target.error());
  UniqueFd fd(::open(target->c_str(), open_flags(options, true), 0644));
  if (fd.get() < 0) return std::unexpected("failed to open file: " + system_text(errno));
  if (!write_all(fd.get(), call.raw()->bytes)) return std::unexpected("failed to write file: " + system_text(errno));
  return Reply::success(nullptr);
}

Result fs_open(App& app, Resources& resources, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  const json options = args_of(call).value("options", json::object());
  auto fd = std::make_shared<UniqueFd>(::open(path->c_str(), open_flags(options, false), 0644));
  if (fd->get() < 0) return std::unexpected("failed to open file: " + system_text(errno));
  return Reply::success(resources.add(fd));
}

Result fs_write(Resources& resources, const Invocation& call) {
  if (!call.raw()) return std::unexpected("the data must come as raw bytes");
  auto rid = call.raw()->headers.contains("rid") ? rid_of(json(call.raw()->headers.at("rid"))) : std::nullopt;
  auto fd = rid ? resources.find<UniqueFd>(*rid) : nullptr;
  if (!fd) return std::unexpected("unknown file handle");
  if (!write_all(fd->get(), call.raw()->bytes)) return std::unexpected("failed to write file: " + system_text(errno));
  return Reply::success(call.raw()->bytes.size());
}

Result fs_close(Resources& resources, const Invocation& call) {
  auto rid = rid_of(args_of(call).value("rid", json()));
  if (!rid || !resources.take<UniqueFd>(*rid)) return std::unexpected("unknown file handle");
  return Reply::success(nullptr);
}

// ---- http ----

struct Head {
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto* head = static_cast<Head*>(out);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue): start over.
    head->headers.clear();
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    head->status_text = second == std::string::npos ? "" : line.substr(second + 1);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    head->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Result http_fetch(Resources& resources, const Invocation& call, const std::stop_token& stop) {
  const json request = args_of(call).value("request", json());
  auto url = string_at(request, "url");
  if (!url) return std::unexpected("missing url");
  if (auto refusal = check_fetch_url(*url)) return std::unexpected(*refusal);
  const std::string method(string_at(request, "method").value_or("GET"));
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected("the request could not be made");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (request.contains("headers") && request["headers"].is_array()) {
    for (const json& pair : request["headers"]) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      const std::string line = pair[0].get<std::string>() + ": " + pair[1].get<std::string>();
      if (line.find_first_of("\r\n") != std::string::npos) return std::unexpected("bad header");
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
  }
  const std::string url_text(*url);
  const std::string body(string_at(request, "body").value_or(""));
  Head head;
  auto fetched = std::make_shared<FetchedBody>();
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect could leave the scope: the page sees it and decides.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 300'000L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (!body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &fetched->bytes);
  // Up to 300 s is too long to hold a quitting program: its exit ends the request.
  end_transfer_on_stop(h, stop);
  if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
    return std::unexpected(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  json header_list = json::array();
  for (auto& [name, value] : head.headers) header_list.push_back(json::array({name, value}));
  const std::uint32_t rid = resources.add(fetched);
  return Reply::success(json{{"rid", rid},
                             {"status", status},
                             {"statusText", head.status_text},
                             {"headers", std::move(header_list)},
                             {"url", url_text}});
}

Result http_read_body(Resources& resources, const Invocation& call) {
  auto rid = rid_of(args_of(call).value("rid", json()));
  auto body = rid ? resources.take<FetchedBody>(*rid) : nullptr;
  if (!body) return std::unexpected("unknown response");
  return Reply::binary(std::move(body->bytes));
}

Result http_cancel(Resources& resources, const Invocation& call) {
  if (auto rid = rid_of(args_of(call).value("rid", json()))) resources.take<FetchedBody>(*rid);
  return Reply::success(nullptr);
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

void respond(const Invocation& call, Result result) {
  if (result) {
    call.respond(std::move(*result));
  } else {
    call.respond(Reply::failure(result.error()));
  }
}

}  // namespace

std::function<void(const Invocation&)> plugin_handler(App& app, PluginOptions options) {
  auto resources = std::make_shared<Resources>();
  return [&app, resources, version = std::move(options.version)](const Invocation& call) {
    const std::string& name = call.command();
    // Answered at once: nothing to wait for.
    if (name == "plugin:app|version") return call.respond(Reply::success(version));
    if (name == "plugin:path|document_dir") return call.respond(Reply::success(app.folders().documents.string()));
    if (name == "plugin:path|home_dir") return call.respond(Reply::success(home_dir()));
    if (name == "plugin:opener|open_url") {
      auto url = string_at(call.args(), "url");
      if (!url) return call.respond(Reply::failure("missing url"));
      if (auto refusal = check_open_url(*url)) return call.respond(Reply::failure(*refusal));
      if (auto failed = app.open_url(*url)) return call.respond(Reply::failure(*failed));
      return call.respond(Reply::success(nullptr));
    }
    if (name == "plugin:opener|open_path") {
      auto path = path_arg(app, call.args(), "path", "baseDir", FsScope::zonte_tree);
      if (!path) return call.respond(Reply::failure(path.error()));
      if (auto failed = app.open_path(*path)) return call.respond(Reply::failure(*failed));
      return call.respond(Reply::success(nullptr));
    }
    // Files and the network: on the blocking pool.
    std::function<Result()> work;
    if (name == "plugin:fs|mkdir") work = [&app, call] { return fs_mkdir(app, call); };
    if (name == "plugin:fs|read_file") work = [&app, call] { return fs_read_file(app, call); };
    if (name == "plugin:fs|rename") work = [&app, call] { return fs_rename(app, call); };
    if (name == "plugin:fs|write_file" || name == "plugin:fs|write_text_file") {
      work = [&app, call] { return fs_write_file(app, call); };
    }
    if (name == "plugin:fs|open") work = [&app, resources, call] { return fs_open(app, *resources, call); };
    if (name == "plugin:fs|write") work = [resources, call] { return fs_write(*resources, call); };
    if (name == "plugin:fs|close") work = [resources, call] { return fs_close(*resources, call); };
    if (name == "plugin:http|fetch") {
      work = [&app, resources, call] { return http_fetch(*resources, call, app.blocking().stop_token()); };
    }
    if (name == "plugin:http|fetch_read_body") work = [resources, call] { return http_read_body(*resources, call); };
    if (name == "plugin:http|fetch_cancel") work = [resources, call] { return http_cancel(*resources, call); };
    if (!work) return call.respond(Reply::failure("Command " + name + " not found"));
    boost::asio::post(app.blocking(), [call, work = std::move(work)] { respond(call, work()); });
  };
}

}  // namespace zonte::capture
