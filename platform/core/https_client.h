#pragma once
// The one asynchronous HTTPS client of the back end's outside calls (AI providers, blob storage).
// libcurl's multi interface does the HTTP and TLS work; Asio waits on the sockets and the timer
// that libcurl names, on a strand of the runtime. So a transfer never holds a thread of its own
// or of the blocking pool, however long it takes, and libcurl keeps what the other callers
// already rely on: the system CA store, the proxy settings of the environment, HTTP/2 and
// connection reuse.
//
// Every request has a whole-request time limit (connect, send, read the whole answer), can be
// cancelled through the awaiting coroutine's cancellation slot (an awaitable operator, a
// cancelled co_spawn), refuses answers over a size limit, follows no redirect unless asked, and
// speaks https only. A request body comes from memory or is streamed from a file; a file body
// is capped at its stated size (bytes the file gained since are not sent) and fails when the
// file turns out shorter than that, or when its bytes do not have the MD5 the caller announced.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zonte::http {

struct ClientOptions {
  // Whole-request limit of a request that names none.
  std::chrono::milliseconds timeout{20'000};
  // Largest answer body read by default; a longer one fails with `too_large`.
  std::size_t answer_limit = 4 << 20;
  // PEM certificates trusted beside the system store. Only tests set it.
  std::string extra_ca_pem;
  // Only tests: libcurl CONNECT_TO entries ("host:port:connect-host:connect-port") that reach a
  // stand-in under the real host name, whose certificate is then checked against that name.
  std::vector<std::string> connect_to;
  std::string user_agent = "zonte";
};

struct Header {
  std::string name;
  std::string value;
};

// A body streamed from a file: exactly `size` bytes from its start, however long the file is now.
struct FileBody {
  std::filesystem::path path;
  std::uint64_t size = 0;
  // When set, the last bytes are held back and the request fails unless all bytes sent have
  // this MD5, so a file that changed since it was hashed never goes out as a whole body.
  std::optional<std::array<unsigned char, 16>> md5;
};

using Body = std::variant<std::monostate, std::string, FileBody>;

struct Request {
  std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD
  std::string url;             // https only
  std::vector<Header> headers;
  Body body;
  // The whole-request limit of this request; under 1 ms counts as 1 ms (0 would be no limit).
  std::optional<std::chrono::nanoseconds> timeout;
  bool follow_redirects = false;
  std::optional<std::size_t> answer_limit;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // of the final answer, names lower-case, values trimmed
  std::string body;             // raw bytes

  // The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view lower_name) const;
  std::string_view content_type() const { return header("content-type").value_or(""); }
};

struct Failure {
  enum class Kind {
    timed_out,       // the request's time limit ran out
    cancelled,       // the awaiting coroutine was cancelled
    too_large,       // the answer body is over the limit
    body_changed,    // the file body is shorter than stated, or its MD5 differs
    file_unreadable, // the file body could not be opened or read
    bad_request,     // a header or method that cannot be sent as given
    unreachable,     // everything else: name lookup, connection, TLS, a broken answer
  };
  Kind kind = Kind::unreachable;
  // What went wrong, for diagnostics; never holds request headers or bodies.
  std::string text;
};

std::string_view failure_kind_word(Failure::Kind kind);

using Result = std::expected<Response, Failure>;

class Client {
 public:
  Client(boost::asio::io_context& io, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request. Several may run at once on one client. The client may be dropped while
  // requests run: each keeps what it needs.
  boost::asio::awaitable<Result> send(Request request);

  const ClientOptions& options() const;

  class Engine;

 private:
  std::shared_ptr<Engine> engine_;
};

// The libcurl time limit for a remaining duration: whole milliseconds, at least 1.
long timeout_millis(std::chrono::nanoseconds remaining);

}  // namespace zonte::http
