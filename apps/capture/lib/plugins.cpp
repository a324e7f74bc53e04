#include "apps/capture/lib/plugins.h"

#include "apps/capture/lib/access_list.h"
#include "apps/capture/lib/capabilities.h"
#include "apps/capture/lib/plugin_resources.h"
#include "platform/core/atomic_write.h"
#include "platform/core/curl_extra_ca.h"
#include "platform/core/curl_stop.h"
#include "platform/core/test_network.h"
#include "platform/core/tls_floor.h"

#include <boost/asio/post.hpp>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

struct FetchedBody : HeldBytes {
  std::string bytes;
  // The page's resources, where the body is counted while it arrives: bodies fetched side by side
  // share the page's one cap instead of each seeing the room left before any of them began.
  PageResources* resources = nullptr;
  PageOwner owner;
  CURL* handle = nullptr;
  bool too_large = false;  // past the cap on one body
  bool page_full = false;  // past what the page may hold in all
  // Set once the body is whole. It is listed among the page's resources while it arrives, under an id
  // a page script could guess: until then nothing but the transfer touches its bytes.
  std::atomic<bool> complete{false};
};

// What a page may hold in memory at once through one call: a file it reads or a body it fetches.
constexpr std::size_t kMaxReadFileBytes = 256u << 20;
constexpr std::size_t kMaxFetchedBodyBytes = 64u << 20;

std::string system_text(int error) { return std::strerror(error); }

PageOwner owner_of(const Invocation& call) { return PageOwner{call.window(), call.page()}; }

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

// The call's arguments as an object; the bridge refuses any other shape, and a call made some
// other way still reads as "no arguments" rather than throwing.
const json& args_of(const Invocation& call) {
  static const json empty = json::object();
  return call.args().is_object() ? call.args() : empty;
}

std::expected<ScopedPath, std::string> path_arg(const App& app, const json& args, std::string_view key,
                                                std::string_view base_key, FsScope scope) {
  auto path = string_at(args, key);
  if (!path) return std::unexpected("missing path");
  const json options = args.is_object() && args.contains("options") ? args["options"] : json::object();
  auto base = string_at(options, base_key);
  return scoped_target(app.folders(), *path, base, scope);
}

// A failure of a beneath-root operation: a link on the way or a way out is the scope's refusal.
std::string fs_failure(std::string_view what, int error, const ScopedPath& path) {
  if (is_scope_escape(error)) return "path not allowed: " + (path.root / path.relative).string();
  return std::string(what) + ": " + system_text(error);
}

// ---- fs ----

Result fs_mkdir(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree_and_root);
  if (!path) return std::unexpected(path.error());
  const bool recursive = flag_at(args_of(call).value("options", json::object()), "recursive", false);
  if (auto made = make_dir_beneath(*path, recursive); !made) {
    if (made.error() == EEXIST) return std::unexpected("failed to create directory: it already exists");
    return std::unexpected(fs_failure("failed to create directory", made.error(), *path));
  }
  return Reply::success(nullptr);
}

// A file of the tree opened for reading or writing. Someone else may have put a FIFO or a device
// under a meeting file's name: it is opened without waiting for a peer and then refused, so no
// worker ever blocks on it.
std::expected<UniqueFd, std::string> open_regular(const ScopedPath& path, int flags) {
  auto fd = open_beneath(path, flags | O_NONBLOCK, 0644);
  // ENXIO: a FIFO opened for writing while no one reads it.
  if (!fd && fd.error() == ENXIO) return std::unexpected(std::string("failed to open file: not a regular file"));
  if (!fd) return std::unexpected(fs_failure("failed to open file", fd.error(), path));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected("failed to open file: " + system_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected("failed to open file: " + system_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("failed to open file: not a regular file"));
  return std::move(*fd);
}

Result fs_read_file(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  auto fd = open_regular(*path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  auto bytes = read_open_file(fd->get(), kMaxReadFileBytes);
  if (!bytes && bytes.error().code == EFBIG) {
    return std::unexpected("failed to read file: larger than " + std::to_string(kMaxReadFileBytes >> 20) + " MiB");
  }
  if (!bytes) return std::unexpected("failed to read file: " + system_text(bytes.error().code));
  return Reply::binary(std::move(*bytes));
}

Result fs_rename(App& app, const Invocation& call) {
  auto from = path_arg(app, args_of(call), "oldPath", "oldPathBaseDir", FsScope::zonte_tree);
  if (!from) return std::unexpected(from.error());
  auto to = path_arg(app, args_of(call), "newPath", "newPathBaseDir", FsScope::zonte_tree);
  if (!to) return std::unexpected(to.error());
  if (auto renamed = rename_beneath(*from, *to); !renamed) {
    return std::unexpected(fs_failure("failed to rename", renamed.error(), *from));
  }
  return Reply::success(nullptr);
}

int open_flags(const json& options, bool default_truncate) {
  int flags = O_WRONLY;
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
  // The page encodes the header once; it is decoded once, here, and nowhere after.
  auto path = percent_decode(path_header->second);
  if (!path) return std::unexpected(path.error());
  json options = json::object();
  if (auto it = headers.find("options"); it != headers.end()) {
    options = json::parse(it->second, nullptr, false);
    if (!options.is_object()) return std::unexpected("options must be a JSON object");
  }
  auto target = scoped_target(app.folders(), *path, string_at(options, "baseDir"), FsScope::zonte_tree);
  if (!target) return std::unexpected(target.error());
  auto fd = open_regular(*target, open_flags(options, true));
  if (!fd) return std::unexpected(fd.error());
  // An append that fails part-way (a full disk) is taken back: files written in pieces, such as
  // the MP3 recordings, then never end in a torn frame that later pieces would follow.
  struct stat before{};
  const bool append = flag_at(options, "append", false) && ::fstat(fd->get(), &before) == 0;
  if (!write_all(fd->get(), call.raw()->bytes)) {
    const int error = errno;
    [[maybe_unused]] const int undone = append ? ::ftruncate(fd->get(), before.st_size) : 0;
    return std::unexpected("failed to write file: " + system_text(error));
  }
  return Reply::success(nullptr);
}

Result fs_open(App& app, PageResources& resources, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  const json options = args_of(call).value("options", json::object());
  auto fd = open_regular(*path, open_flags(options, false));
  if (!fd) return std::unexpected(fd.error());
  auto rid = resources.add(owner_of(call), std::make_shared<UniqueFd>(std::move(*fd)));
  if (!rid) return std::unexpected(rid.error());
  return Reply::success(*rid);
}

Result fs_write(PageResources& resources, const Invocation& call) {
  if (!call.raw()) return std::unexpected("the data must come as raw bytes");
  auto rid = call.raw()->headers.contains("rid") ? rid_of(json(call.raw()->headers.at("rid"))) : std::nullopt;
  auto fd = rid ? resources.find<UniqueFd>(owner_of(call), *rid) : nullptr;
  if (!fd) return std::unexpected("unknown file handle");
  if (!write_all(fd->get(), call.raw()->bytes)) return std::unexpected("failed to write file: " + system_text(errno));
  return Reply::success(call.raw()->bytes.size());
}

Result fs_close(PageResources& resources, const Invocation& call) {
  auto rid = rid_of(args_of(call).value("rid", json()));
  if (!rid || !resources.take<UniqueFd>(owner_of(call), *rid)) return std::unexpected("unknown file handle");
  return Reply::success(nullptr);
}

// ---- fs: reading and listing ----

Result fs_exists(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  auto fd = open_beneath(*path, O_PATH);
  if (fd) return Reply::success(true);
  if (fd.error() == ENOENT || fd.error() == ENOTDIR) return Reply::success(false);
  return std::unexpected(fs_failure("failed to check path", fd.error(), *path));
}

// [{"name", "isDirectory", "isFile", "isSymlink"}] of the folder's entries, "." and ".." left out.
Result fs_read_dir(App& app, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree_and_root);
  if (!path) return std::unexpected(path.error());
  auto fd = open_beneath(*path, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fs_failure("failed to read directory", fd.error(), *path));
  const int owned = ::dup(fd->get());
  if (owned < 0) return std::unexpected("failed to read directory: " + system_text(errno));
  std::unique_ptr<DIR, decltype(&::closedir)> dir(::fdopendir(owned), &::closedir);
  if (!dir) {
    ::close(owned);
    return std::unexpected("failed to read directory: " + system_text(errno));
  }
  json entries = json::array();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd->get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({{"name", name},
                       {"isDirectory", S_ISDIR(st.st_mode)},
                       {"isFile", S_ISREG(st.st_mode)},
                       {"isSymlink", S_ISLNK(st.st_mode)}});
  }
  std::sort(entries.begin(), entries.end(),
            [](const json& a, const json& b) { return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>(); });
  return Reply::success(std::move(entries));
}

// A text file read one line at a time: `read_text_file_lines` gives the reader's id, and each
// `read_text_file_lines_next` the next line's bytes (without its line break) and one more byte, 0
// while lines may follow or 1 at the end, when the reader is closed.
struct LineReader : HeldBytes {
  UniqueFd fd;
  std::string buffered;
  bool at_end = false;
};

constexpr std::size_t kMaxLineBytes = 16u << 20;

Result fs_read_lines(App& app, PageResources& resources, const Invocation& call) {
  auto path = path_arg(app, args_of(call), "path", "baseDir", FsScope::zonte_tree);
  if (!path) return std::unexpected(path.error());
  auto fd = open_regular(*path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  auto reader = std::make_shared<LineReader>();
  reader->fd = std::move(*fd);
  auto rid = resources.add(owner_of(call), reader);
  if (!rid) return std::unexpected(rid.error());
  return Reply::success(*rid);
}

Result fs_read_lines_next(PageResources& resources, const Invocation& call) {
  auto rid = rid_of(args_of(call).value("rid", json()));
  auto reader = rid ? resources.find<LineReader>(owner_of(call), *rid) : nullptr;
  if (!reader) return std::unexpected("unknown file handle");
  for (;;) {
    if (auto newline = reader->buffered.find('\n'); newline != std::string::npos) {
      std::string line = reader->buffered.substr(0, newline);
      reader->buffered.erase(0, newline + 1);
      reader->held_bytes = reader->buffered.size();
      if (line.ends_with('\r')) line.pop_back();
      return Reply::binary(line + '\0');
    }
    if (reader->at_end) {
      if (reader->buffered.empty()) {
        resources.take<LineReader>(owner_of(call), *rid);
        return Reply::binary(std::string(1, '\x01'));
      }
      std::string last = std::exchange(reader->buffered, {});
      reader->held_bytes = 0;
      return Reply::binary(last + '\0');
    }
    if (reader->buffered.size() > kMaxLineBytes) return std::unexpected("failed to read file: a line is longer than 16 MiB");
    char buffer[64 * 1024];
    if (resources.bytes_held(owner_of(call)) + sizeof buffer > kMaxPageBytes) return std::unexpected(too_much_held_text());
    const ssize_t n = ::read(reader->fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("failed to read file: " + system_text(errno));
    if (n == 0) reader->at_end = true;
    reader->buffered.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    reader->held_bytes = reader->buffered.size();
  }
}

// ---- path ----

// The known folders by the names the pages use.
std::optional<std::filesystem::path> known_folder(const App& app, std::string_view name) {
  if (name == "document") return app.folders().documents;
  if (name == "home") {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  }
  return std::nullopt;
}

Result path_command(const App& app, std::string_view command, const json& args) {
  namespace fs = std::filesystem;
  auto text = [&](std::string_view key) -> std::expected<std::string, std::string> {
    auto value = string_at(args, key);
    if (!value) return std::unexpected("missing " + std::string(key));
    return std::string(*value);
  };
  if (command == "resolve_directory") {
    auto directory = text("directory");
    if (!directory) return std::unexpected(directory.error());
    auto folder = known_folder(app, *directory);
    if (!folder) return std::unexpected("unknown folder: " + *directory);
    const std::string below(string_at(args, "path").value_or(""));
    return Reply::success((below.empty() ? *folder : *folder / below).string());
  }
  if (command == "join" || command == "resolve") {
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) return std::unexpected("missing paths");
    fs::path out;
    for (const json& part : *it) {
      if (!part.is_string()) return std::unexpected("paths must be strings");
      out /= part.get<std::string>();
    }
    if (command == "resolve" && !out.is_absolute()) out = fs::current_path() / out;
    return Reply::success(out.lexically_normal().string());
  }
  auto path = text("path");
  if (!path) return std::unexpected(path.error());
  const fs::path p(*path);
  if (command == "basename") return Reply::success(p.filename().string());
  if (command == "dirname") return Reply::success(p.parent_path().string());
  if (command == "extname") {
    const std::string ext = p.extension().string();
    if (ext.empty()) return std::unexpected("the path has no extension");
    return Reply::success(ext.substr(1));
  }
  if (command == "is_absolute") return Reply::success(p.is_absolute());
  if (command == "normalize") return Reply::success(p.lexically_normal().string());
  return std::unexpected("unknown path command");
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
  auto* body = static_cast<FetchedBody*>(out);
  const std::size_t n = size * count;
  if (body->bytes.size() + n > kMaxFetchedBodyBytes) {
    body->too_large = true;
    return 0;  // ends the transfer
  }
  if (body->resources->bytes_held(body->owner) + n > kMaxPageBytes) {
    body->page_full = true;
    return 0;
  }
  if (body->bytes.capacity() == 0) {
    // Taken in one piece when its length is known: growing by doubling would briefly hold half as
    // much again of a body near the cap.
    curl_off_t length = -1;
    if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        static_cast<std::uint64_t>(length) <= kMaxFetchedBodyBytes) {
      body->bytes.reserve(static_cast<std::size_t>(length));
    }
  }
  body->bytes.append(data, n);
  body->held_bytes = body->bytes.size();
  return n;
}

// An HTTP method is a token: visible characters without separators. Anything else, a line break
// above all, would let a page write a second request onto the connection.
bool is_method_token(std::string_view method) {
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !method.empty() && std::ranges::all_of(method, [&](unsigned char c) {
    return std::isalnum(c) != 0 || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// The request's description and body. A text body comes inside the JSON arguments; a binary one
// (a file's bytes) comes as a raw-body call, its description percent-encoded in the header
// "request" and decoded once, here.
struct FetchRequest {
  json request;
  std::string body;
  bool raw = false;
};

std::expected<FetchRequest, std::string> fetch_request(const Invocation& call) {
  if (!call.raw()) {
    json request = args_of(call).value("request", json());
    std::string body(string_at(request, "body").value_or(""));
    return FetchRequest{std::move(request), std::move(body), false};
  }
  auto header = call.raw()->headers.find("request");
  if (header == call.raw()->headers.end()) return std::unexpected("missing request");
  auto text = percent_decode(header->second);
  if (!text) return std::unexpected(text.error());
  json request = json::parse(*text, nullptr, false);
  if (!request.is_object()) return std::unexpected("request must be a JSON object");
  if (request.contains("body")) return std::unexpected("a raw-body request carries its body only as raw bytes");
  return FetchRequest{std::move(request), call.raw()->bytes, true};
}

// `net` is the test build's network (stand-ins and their authority), null in the program.
Result http_fetch(PageResources& resources, const Invocation& call, const std::stop_token& stop,
                  const TestNetwork* net) {
  auto described = fetch_request(call);
  if (!described) return std::unexpected(described.error());
  const json& request = described->request;
  auto url = string_at(request, "url");
  if (!url) return std::unexpected("missing url");
  auto parsed_url = parse_fetch_url(*url);
  if (!parsed_url) return std::unexpected(parsed_url.error());
  const std::string method(string_at(request, "method").value_or("GET"));
  if (!is_method_token(method)) return std::unexpected("invalid request method");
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
  const std::string& body = described->body;
  if (described->raw) {
    // The bytes go as they are: no made-up form type where the page named none (a signed upload
    // address may check the type it was signed for), and no wait for a "100 Continue".
    bool typed = false;
    for (const json& pair : request.value("headers", json::array())) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) continue;
      std::string name = pair[0].get<std::string>();
      std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      typed = typed || name == "content-type";
    }
    if (!typed) headers.reset(curl_slist_append(headers.release(), "Content-Type:"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
  }
  Head head;
  auto fetched = std::make_shared<FetchedBody>();
  fetched->resources = &resources;
  fetched->owner = owner_of(call);
  auto rid = resources.add(fetched->owner, fetched);
  if (!rid) return std::unexpected(rid.error());
  // A body that does not arrive whole is no resource of the page's.
  struct Unclaimed {
    PageResources& resources;
    const PageOwner& owner;
    std::uint32_t id;
    bool claimed = false;
    ~Unclaimed() {
      if (!claimed) resources.take<FetchedBody>(owner, id);
    }
  } unclaimed{resources, fetched->owner, *rid};
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  fetched->handle = h;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  // The very parse the scope check looked at: no second reading of the text can differ from it.
  curl_easy_setopt(h, CURLOPT_CURLU, parsed_url->get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  require_tls_floor(h);
  // A redirect could leave the scope: the page sees it and decides.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  // A file's bytes may take long on a slow line: one more second for every 50,000 of them.
  const long limit_ms = 300'000L + (described->raw ? static_cast<long>(body.size() / 50'000) * 1'000L : 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // A raw body is sent even when empty, so that "Content-Length: 0" says there is none.
  if (!body.empty() || described->raw) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> stand_ins(nullptr, &curl_slist_free_all);
  if (net != nullptr) {
    for (const std::string& entry : net->curl_connect_to()) {
      stand_ins.reset(curl_slist_append(stand_ins.release(), entry.c_str()));
    }
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, stand_ins.get());
    if (!net->extra_ca_pem.empty()) {
      trust_extra_ca(h, net->extra_ca_pem);
    }
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, fetched.get());
  // Up to 300 s is too long to hold a quitting program: its exit ends the request.
  end_transfer_on_stop(h, stop);
  if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
    if (fetched->page_full) return std::unexpected(too_much_held_text());
    if (fetched->too_large) {
      return std::unexpected("the response body is larger than " + std::to_string(kMaxFetchedBodyBytes >> 20) + " MiB");
    }
    return std::unexpected(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  json header_list = json::array();
  for (auto& [name, value] : head.headers) header_list.push_back(json::array({name, value}));
  fetched->complete = true;
  unclaimed.claimed = true;
  return Reply::success(json{{"rid", *rid},
                             {"status", status},
                             {"statusText", head.status_text},
                             {"headers", std::move(header_list)},
                             {"url", url_text}});
}

Result http_read_body(PageResources& resources, const Invocation& call) {
  auto rid = rid_of(args_of(call).value("rid", json()));
  auto body = rid ? resources.find<FetchedBody>(owner_of(call), *rid) : nullptr;
  if (!body || !body->complete) return std::unexpected("unknown response");
  body = resources.take<FetchedBody>(owner_of(call), *rid);
  if (!body) return std::unexpected("unknown response");
  return Reply::binary(std::move(body->bytes));
}

Result http_cancel(PageResources& resources, const Invocation& call) {
  if (auto rid = rid_of(args_of(call).value("rid", json()))) resources.take<FetchedBody>(owner_of(call), *rid);
  return Reply::success(nullptr);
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
  auto resources = std::make_shared<PageResources>();
  return [&app, resources, version = std::move(options.version)](const Invocation& call) {
    const std::string& name = call.command();
    resources->forget_other_pages(owner_of(call));
    // Answered at once: nothing to wait for.
    if (name == "plugin:app|version") return call.respond(Reply::success(version));
    if (name.starts_with("plugin:path|")) {
      auto answer = path_command(app, std::string_view(name).substr(12), args_of(call));
      return respond(call, std::move(answer));
    }
    if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
      auto event = string_at(args_of(call), "event");
      if (!event || event->empty()) return call.respond(Reply::failure("missing event"));
      const json payload = args_of(call).value("payload", json());
      if (name == "plugin:event|emit") {
        app.emit(*event, payload, EventTarget::all());
      } else {
        auto target = string_at(args_of(call), "target");
        if (!target) return call.respond(Reply::failure("missing target"));
        app.emit(*event, payload, EventTarget::to(std::string(*target)));
      }
      return call.respond(Reply::success(nullptr));
    }
    // Listening is the page's own: the bridge hands every event addressed to the window to it.
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return call.respond(Reply::success(nullptr));
    if (name == "plugin:clipboard-manager|write_text") {
      auto text = string_at(args_of(call), "text");
      if (!text) return call.respond(Reply::failure("missing text"));
      app.post_to_ui([text = std::string(*text)] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
      });
      return call.respond(Reply::success(nullptr));
    }
    if (name == "plugin:opener|open_url") {
      auto url = string_at(call.args(), "url");
      if (!url) return call.respond(Reply::failure("missing url"));
      if (auto refusal = check_open_url(*url)) return call.respond(Reply::failure(*refusal));
      if (auto failed = app.open_url(*url)) return call.respond(Reply::failure(*failed));
      return call.respond(Reply::success(nullptr));
    }
    if (name == "plugin:opener|open_path") {
      const json& args = call.args();
      auto named = string_at(args, "path");
      if (!named) return call.respond(Reply::failure("missing path"));
      const json options = args.is_object() && args.contains("options") ? args["options"] : json::object();
      auto path = scoped_target(app.folders(), *named, string_at(options, "baseDir"), FsScope::zonte_tree);
      if (!path) return call.respond(Reply::failure(path.error()));
      // The desktop's handler of a file would run what a page wrote (a "setup.exe"): only folders
      // are opened, as the handle found them, not as the name looks.
      auto fd = open_beneath(*path, O_PATH | O_CLOEXEC);
      if (!fd) return call.respond(Reply::failure(fs_failure("failed to open path", fd.error(), *path)));
      struct stat st {};
      if (::fstat(fd->get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return call.respond(Reply::failure("only folders can be opened: " + std::string(*named)));
      }
      if (auto failed = app.open_path(path->root / path->relative)) return call.respond(Reply::failure(*failed));
      return call.respond(Reply::success(nullptr));
    }
    // Files and the network: on the blocking pool.
    std::function<Result()> work;
    if (name == "plugin:fs|mkdir") work = [&app, call] { return fs_mkdir(app, call); };
    if (name == "plugin:fs|read_file" || name == "plugin:fs|read_text_file") {
      work = [&app, call] { return fs_read_file(app, call); };
    }
    if (name == "plugin:fs|exists") work = [&app, call] { return fs_exists(app, call); };
    if (name == "plugin:fs|read_dir") work = [&app, call] { return fs_read_dir(app, call); };
    if (name == "plugin:fs|read_text_file_lines") {
      work = [&app, resources, call] { return fs_read_lines(app, *resources, call); };
    }
    if (name == "plugin:fs|read_text_file_lines_next") {
      work = [resources, call] { return fs_read_lines_next(*resources, call); };
    }
    if (name == "plugin:fs|rename") work = [&app, call] { return fs_rename(app, call); };
    if (name == "plugin:fs|write_file" || name == "plugin:fs|write_text_file") {
      work = [&app, call] { return fs_write_file(app, call); };
    }
    if (name == "plugin:fs|open") work = [&app, resources, call] { return fs_open(app, *resources, call); };
    if (name == "plugin:fs|write") work = [resources, call] { return fs_write(*resources, call); };
    if (name == "plugin:fs|close") work = [resources, call] { return fs_close(*resources, call); };
    if (name == "plugin:http|fetch") {
      work = [&app, resources, call] {
        return http_fetch(*resources, call, app.blocking().stop_token(), test_network(app));
      };
    }
    if (name == "plugin:http|fetch_read_body") work = [resources, call] { return http_read_body(*resources, call); };
    if (name == "plugin:http|fetch_cancel") work = [resources, call] { return http_cancel(*resources, call); };
    if (!work && find_grant(call.window(), name)) {
      return call.respond(Reply::failure(name + " is not available in this program"));
    }
    if (!work) return call.respond(Reply::failure("Command " + name + " not found"));
    boost::asio::post(app.blocking(), [call, work = std::move(work)] {
      // Nothing thrown here may reach the pool: it would end the program.
      try {
        respond(call, work());
      } catch (const std::exception&) {
        call.respond(Reply::failure(call.command() + " failed: invalid arguments"));
      }
    });
  };
}

}  // namespace zonte::capture
