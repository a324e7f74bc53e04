/*
 * Sends HTTPS requests through libcurl's multi interface, driven by Asio instead of a polling
 * loop. Client::send builds a Transfer, lets the engine check and set it up, posts it to the
 * engine's strand and awaits a one-slot channel. On the strand libcurl names the sockets and the
 * timer it wants, Asio waits for them, and each event goes back into libcurl, after which finished
 * transfers are collected and their results put into the channel. Meanwhile the Transfer's
 * callbacks feed the body and gather the answer. While requests run, the multi handle may be
 * touched on the strand alone, as libcurl handles are not thread-safe.
 */
#include "platform/core/https_client.h"

#include "platform/core/curl_extra_ca.h"
#include "platform/core/tls_floor.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zonte::http {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Accepts what HTTP allows in a header name: visible ASCII without separators, so "X-Id" passes
// and "X Id" or "X:Id" does not. The lower bound also keeps 0 from strchr, which would find the
// terminator.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::ranges::all_of(text, [](unsigned char c) {
    return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
  });
}

// A line break would end the header early and start another, and a NUL would cut the C string
// libcurl gets.
bool is_field_value(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // libcurl hands over header lines with their line break, so the end loses CR and LF too: "
  // text/html\r\n" becomes "text/html".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the list's head, which is new when the list was empty, so ownership
// goes out and comes back.
void append(Slist& list, const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); }

}  // namespace

std::string_view failure_kind_word(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::timed_out: return "timed out";
    case Failure::Kind::cancelled: return "cancelled";
    case Failure::Kind::too_large: return "answer too large";
    case Failure::Kind::body_changed: return "file changed while sending";
    case Failure::Kind::file_unreadable: return "file cannot be read";
    case Failure::Kind::bad_request: return "request cannot be sent";
    case Failure::Kind::unreachable: return "unreachable";
  }
  return "unreachable";
}

// Expects the name in lower case, as on_header stores it. Of repeated headers the first wins, and
// the view points into this Response.
std::optional<std::string_view> Response::header(std::string_view lower_name) const {
  for (const Header& h : headers)
    if (h.name == lower_name) return std::string_view(h.value);
  return std::nullopt;
}

long timeout_millis(std::chrono::nanoseconds remaining) {
  // Rounds up, so 1.5 ms gives 2, and keeps at least 1, because libcurl takes 0 as no limit. The
  // top, 2^30 ms or about 12 days, fits a 32-bit long.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<long>(std::clamp<std::int64_t>(ms, 1, std::int64_t{1} << 30));
}

// One request in flight: the easy handle and everything its callbacks touch. It lives until
// both the awaiting coroutine and the engine are done with it.
struct Transfer {
  using Channel = asio::experimental::concurrent_channel<void(error_code, Result)>;

  // One slot lets the result be sent before the coroutine has begun to receive.
  explicit Transfer(const asio::any_io_executor& executor) : done(executor, 1) {}
  ~Transfer() {
    // The easy handle goes first: it still points at the lists and the error buffer, which are
    // destroyed after this body.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (fd >= 0) ::close(fd);
    if (md5 != nullptr) EVP_MD_CTX_free(md5);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy = nullptr;
  Slist headers, connect_to;
  std::string url, method;
  char error[CURL_ERROR_SIZE] = {};
  Response response;
  std::size_t answer_limit = 0;
  bool too_large = false;

  // Body from memory.
  std::string memory;
  std::size_t memory_at = 0;
  // Body from a file.
  bool from_file = false;
  int fd = -1;
  std::uint64_t file_size = 0, file_at = 0;
  std::optional<std::array<unsigned char, 16>> expected_md5;
  EVP_MD_CTX* md5 = nullptr;
  std::optional<Failure> body_failure;

  Channel done;

  static size_t on_write(char* data, size_t size, size_t count, void* user);
  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_read(char* buffer, size_t size, size_t count, void* user);
  static int on_seek(void* user, curl_off_t offset, int origin);

  // Keeps the reason, since libcurl itself would report just an aborted callback; finish prefers
  // it to libcurl's error code.
  size_t fail_body(Failure::Kind kind, std::string text) {
    body_failure = Failure{kind, std::move(text)};
    return CURL_READFUNC_ABORT;
  }
};

size_t Transfer::on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // An answer of exactly the limit passes. With a limit of 10 and 8 bytes held, 2 more fit and 3
  // are refused whole.
  if (t->response.body.size() + n > t->answer_limit) {
    t->too_large = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  t->response.body.append(data, n);
  return n;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // an interim (100) or redirect answer came before this one
    return n;
  }
  std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon. Headers past 256 are dropped but still
  // counted as taken, as any other return value would fail the transfer.
  if (colon == std::string_view::npos || t->response.headers.size() >= 256) return n;
  t->response.headers.push_back({lower(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  return n;
}

size_t Transfer::on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t room = size * count;
  if (!t->from_file) {
    size_t n = std::min(room, t->memory.size() - t->memory_at);
    std::memcpy(buffer, t->memory.data() + t->memory_at, n);
    t->memory_at += n;
    return n;
  }
  std::uint64_t left = t->file_size - t->file_at;
  if (left == 0) return 0;
  // Never asks for more than the stated size: with 100 bytes and room for 64, full reads ask for
  // 64 and then 36.
  size_t want = static_cast<size_t>(std::min<std::uint64_t>(room, left));
  ssize_t got;
  do {
    // pread takes its own offset, so a rewind has only file_at to reset. A read cut off by a
    // signal is repeated.
    got = ::pread(t->fd, buffer, want, static_cast<off_t>(t->file_at));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return t->fail_body(Failure::Kind::file_unreadable, std::strerror(errno));
  if (got == 0) return t->fail_body(Failure::Kind::body_changed, "the file is shorter than its stated size");
  t->file_at += static_cast<std::uint64_t>(got);
  if (t->md5 != nullptr) EVP_DigestUpdate(t->md5, buffer, static_cast<size_t>(got));
  if (t->file_at == t->file_size) {
    // The last bytes go only when they complete the announced MD5. A file that has grown since
    // (a recording still being written) is sent as the prefix that was hashed.
    if (t->md5 != nullptr && t->expected_md5) {
      // Failing here leaves the body short of its announced length, so the server cannot take it
      // for complete.
      std::array<unsigned char, 16> digest{};
      unsigned int length = 0;
      EVP_DigestFinal_ex(t->md5, digest.data(), &length);
      if (length != digest.size() || digest != *t->expected_md5)
        return t->fail_body(Failure::Kind::body_changed, "the file's MD5 changed since it was hashed");
    }
  }
  return static_cast<size_t>(got);
}

// libcurl rewinds when it has to send the body again, for instance after a redirect. Only a jump
// to the start is served, and the running MD5 starts over with it; otherwise the bytes already
// sent would be hashed twice.
int Transfer::on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  t->memory_at = 0;
  t->file_at = 0;
  if (t->md5 != nullptr && EVP_DigestInit_ex(t->md5, EVP_md5(), nullptr) != 1) return CURL_SEEKFUNC_FAIL;
  return CURL_SEEKFUNC_OK;
}

// The multi handle of one client and the waits Asio makes for it. Everything that touches the
// multi handle runs on `strand`; the handlers hold the engine weakly, and each awaiting request
// strongly, so an engine lives exactly as long as its client or its last request.
class Client::Engine : public std::enable_shared_from_this<Engine> {
 public:
  // The callbacks get a bare `this` instead of a shared pointer: they run inside libcurl calls
  // made while the engine is alive.
  Engine(asio::io_context& io, ClientOptions options)
      : io_(io), options_(std::move(options)), strand_(asio::make_strand(io)), timer_(io) {
    global_init_once();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  ~Engine() {
    // No request is in flight (each holds the engine); idle connections close here, through
    // on_close, which lets go of their descriptors first.
    curl_multi_cleanup(multi_);
    // A stream_descriptor closes what it holds when destroyed, so one still listed lets go first.
    for (auto& [fd, watch] : watches_) watch->descriptor.release();
  }

  const ClientOptions& options() const { return options_; }
  asio::strand<asio::io_context::executor_type>& strand() { return strand_; }

  std::optional<Failure> prepare(Transfer& t, Request request);
  void start(const std::shared_ptr<Transfer>& t);
  void abort(const std::shared_ptr<Transfer>& t);

 private:
  // Asio's side of one socket. Handlers that are still pending share it, so it may outlive its
  // place in watches_.
  struct Watch {
    explicit Watch(asio::io_context& io) : descriptor(io) {}
    asio::posix::stream_descriptor descriptor;
    // The CURL_POLL_ mask libcurl asked for last; 0 once it has lost interest.
    int wanted = 0;
    // True while a wait in that direction is pending, so that arm does not start a second one.
    bool reading = false, writing = false;
    bool ours = false;  // opened through on_open, closed through on_close
  };

  static int on_socket(CURL* easy, curl_socket_t s, int what, void* user, void* socket_user);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);
  static curl_socket_t on_open(void* user, curlsocktype purpose, struct curl_sockaddr* address);
  static int on_close(void* user, curl_socket_t s);

  std::shared_ptr<Watch> watch_for(curl_socket_t s, bool ours);
  void arm(curl_socket_t s, const std::shared_ptr<Watch>& watch);
  void wait(curl_socket_t s, const std::shared_ptr<Watch>& watch, bool read);
  void act(curl_socket_t s, int events);
  void finish_done();
  void finish(CURL* easy, CURLcode code);

  asio::io_context& io_;
  ClientOptions options_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  CURLM* multi_ = nullptr;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  // Shares ownership of each transfer from start until finish or abort, so libcurl's callbacks do
  // not meet a freed one.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
};

// Returns the one watch of a descriptor, or makes it. A null pointer means Asio refused the
// descriptor, which the callers report to libcurl as a failure.
std::shared_ptr<Client::Engine::Watch> Client::Engine::watch_for(curl_socket_t s, bool ours) {
  auto it = watches_.find(s);
  if (it != watches_.end()) return it->second;
  auto watch = std::make_shared<Watch>(io_);
  error_code ec;
  watch->descriptor.assign(s, ec);
  if (ec) return nullptr;
  watch->ours = ours;
  watches_.emplace(s, watch);
  return watch;
}

curl_socket_t Client::Engine::on_open(void* user, curlsocktype, struct curl_sockaddr* address) {
  auto* self = static_cast<Engine*>(user);
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (!self->watch_for(fd, true)) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

// Also runs for an idle pooled connection whose request is long gone, which is why it gets the
// engine and not the Transfer.
int Client::Engine::on_close(void* user, curl_socket_t s) {
  auto* self = static_cast<Engine*>(user);
  auto it = self->watches_.find(s);
  if (it != self->watches_.end()) {
    it->second->wanted = 0;
    it->second->descriptor.release();  // cancels its waits; the descriptor stays ours to close
    self->watches_.erase(it);
  }
  return ::close(s);
}

// Called when libcurl's interest in a socket changes, not for each event. After a removal a socket
// of ours keeps its watch, as the connection may stay in the pool and be used again.
int Client::Engine::on_socket(CURL*, curl_socket_t s, int what, void* user, void*) {
  auto* self = static_cast<Engine*>(user);
  if (what == CURL_POLL_REMOVE) {
    auto it = self->watches_.find(s);
    if (it == self->watches_.end()) return 0;
    it->second->wanted = 0;
    // A socket libcurl opened itself (its resolver's wake-up pair) is closed by libcurl right
    // after this: let go of it now, before its number can be reused.
    if (!it->second->ours) {
      it->second->descriptor.release();
      self->watches_.erase(it);
    }
    return 0;
  }
  auto watch = self->watch_for(s, false);
  if (!watch) return -1;
  watch->wanted = what;
  self->arm(s, watch);
  return 0;
}

// Even a wait of 0 ms goes through the timer, because libcurl must not be re-entered from its own
// callback. A new expiry cancels the previous wait, whose handler then sees an error and returns.
// A negative time means that no timer is needed.
int Client::Engine::on_timer(CURLM*, long timeout_ms, void* user) {
  auto* self = static_cast<Engine*>(user);
  if (timeout_ms < 0) {
    self->timer_.cancel();
    return 0;
  }
  self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  self->timer_.async_wait(asio::bind_executor(self->strand_, [weak = self->weak_from_this()](error_code ec) {
    if (ec) return;
    if (auto engine = weak.lock()) engine->act(CURL_SOCKET_TIMEOUT, 0);
  }));
  return 0;
}

void Client::Engine::arm(curl_socket_t s, const std::shared_ptr<Watch>& watch) {
  if ((watch->wanted & CURL_POLL_IN) && !watch->reading) wait(s, watch, true);
  if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) wait(s, watch, false);
}

// One wait gives one event. The handler holds the watch strongly but the engine weakly, so a
// pending wait does not keep a dropped client alive.
void Client::Engine::wait(curl_socket_t s, const std::shared_ptr<Watch>& watch, bool read) {
  (read ? watch->reading : watch->writing) = true;
  auto kind = read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write;
  watch->descriptor.async_wait(
      kind, asio::bind_executor(strand_, [weak = weak_from_this(), s, watch, read](error_code ec) {
        (read ? watch->reading : watch->writing) = false;
        if (ec) return;
        auto engine = weak.lock();
        if (!engine) return;
        auto it = engine->watches_.find(s);
        // The number may have been closed and given to a new socket meanwhile: same `s`, different
        // watch.
        if (it == engine->watches_.end() || it->second != watch) return;
        const int flag = read ? CURL_POLL_IN : CURL_POLL_OUT;
        if (!(watch->wanted & flag)) return;
        engine->act(s, read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
        // act may have closed the socket or changed the map, so the old iterator is not used
        // again. Arming here is needed because libcurl stays silent while its wishes are
        // unchanged.
        it = engine->watches_.find(s);
        if (it != engine->watches_.end() && it->second == watch) engine->arm(s, watch);
      }));
}

// finish_done follows each event, because the multi handle hands out finished transfers only when
// asked.
void Client::Engine::act(curl_socket_t s, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, s, events, &running);
  finish_done();
}

void Client::Engine::finish_done() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    // Both values are copied into the call, as removing the handle in finish makes `message`
    // invalid.
    if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
  }
}

void Client::Engine::finish(CURL* easy, CURLcode code) {
  auto it = running_.find(easy);
  if (it == running_.end()) return;
  std::shared_ptr<Transfer> t = std::move(it->second);
  running_.erase(it);
  curl_multi_remove_handle(multi_, easy);

  Result result;
  // A complete answer lands here, be it a 404 or a 500, since libcurl is not told to fail on error
  // statuses.
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = static_cast<std::uint16_t>(std::clamp<long>(status, 0, 0xFFFF));
    result = std::move(t->response);
  } else if (t->body_failure) {
    result = std::unexpected(*t->body_failure);
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    result = std::unexpected(Failure{Failure::Kind::timed_out, "the request took longer than its time limit"});
  } else if ((code == CURLE_WRITE_ERROR && t->too_large) || code == CURLE_FILESIZE_EXCEEDED) {
    result = std::unexpected(Failure{Failure::Kind::too_large, "the answer is larger than allowed"});
  } else {
    std::string text = t->error[0] != '\0' ? std::string(t->error) : std::string(curl_easy_strerror(code));
    result = std::unexpected(Failure{Failure::Kind::unreachable, std::move(text)});
  }
  // If the caller has cancelled, no one receives this and it goes away with the Transfer.
  t->done.try_send(error_code{}, std::move(result));
}

// Runs on the strand. Adding the handle makes libcurl set its timer through on_timer, and the
// expiry gets the transfer moving; the map entry comes first, so that finish can find it.
void Client::Engine::start(const std::shared_ptr<Transfer>& t) {
  running_.emplace(t->easy, t);
  if (CURLMcode code = curl_multi_add_handle(multi_, t->easy); code != CURLM_OK) {
    running_.erase(t->easy);
    t->done.try_send(error_code{}, Result(std::unexpected(Failure{Failure::Kind::unreachable, curl_multi_strerror(code)})));
  }
}

// Runs on the strand, perhaps after finish has taken the transfer out; then nothing is left to do.
void Client::Engine::abort(const std::shared_ptr<Transfer>& t) {
  auto it = running_.find(t->easy);
  if (it == running_.end()) return;
  curl_multi_remove_handle(multi_, t->easy);
  running_.erase(it);
}

// Checks the request and sets up the easy handle without touching the multi handle, so it may run
// off the strand. On an early return the Transfer's destructor frees what was already made.
std::optional<Failure> Client::Engine::prepare(Transfer& t, Request request) {
  auto bad = [](std::string text) { return Failure{Failure::Kind::bad_request, std::move(text)}; };
  static constexpr std::array<std::string_view, 6> kMethods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
  if (std::ranges::find(kMethods, request.method) == kMethods.end()) return bad("unsupported method");
  if (!request.url.starts_with("https://") || !is_field_value(request.url) ||
      request.url.find(' ') != std::string::npos)
    return bad("not an https URL");
  for (const Header& h : request.headers) {
    if (!is_token(h.name) || !is_field_value(h.value)) return bad("a header cannot be sent as given");
  }

  t.easy = curl_easy_init();
  if (t.easy == nullptr) return Failure{Failure::Kind::unreachable, "cannot create the HTTP transfer"};
  CURL* h = t.easy;
  t.url = std::move(request.url);
  t.method = std::move(request.method);
  t.answer_limit = request.answer_limit.value_or(options_.answer_limit);

  for (const Header& header : request.headers) append(t.headers, header.name + ": " + header.value);
  append(t.headers, "Expect:");  // send the body at once rather than wait for a 100 answer
  for (const auto& entry : options_.connect_to) append(t.connect_to, entry);

  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect to plain http fails too, instead of carrying the request on unencrypted.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  require_tls_floor(h);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   timeout_millis(request.timeout.value_or(std::chrono::nanoseconds(options_.timeout))));
  // libcurl keeps a pointer to this list instead of a copy, so the Transfer holds it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // Ends a transfer early when the server announces too large a size; on_write catches answers
  // that announce none.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.answer_limit));
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Engine::on_open);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Engine::on_close);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
  if (t.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, t.connect_to.get());
  if (!options_.extra_ca_pem.empty()) {
    trust_extra_ca(h, options_.extra_ca_pem);
  }

  std::optional<std::uint64_t> body_size;
  if (auto* text = std::get_if<std::string>(&request.body)) {
    t.memory = std::move(*text);
    body_size = t.memory.size();
  } else if (auto* file = std::get_if<FileBody>(&request.body)) {
    // O_NONBLOCK keeps the open of a FIFO from hanging until a writer comes; O_NOFOLLOW refuses a
    // symbolic link as the last part of the path.
    int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return Failure{Failure::Kind::file_unreadable, std::strerror(errno)};
    t.fd = fd;
    struct stat info {};
    // Asked of the open descriptor, so the answer is about the file that will be read, even if the
    // path changes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
      return Failure{Failure::Kind::file_unreadable, "not a regular file"};
    t.from_file = true;
    t.file_size = file->size;
    t.expected_md5 = file->md5;
    if (file->md5) {
      t.md5 = EVP_MD_CTX_new();
      if (t.md5 == nullptr || EVP_DigestInit_ex(t.md5, EVP_md5(), nullptr) != 1)
        return Failure{Failure::Kind::unreachable, "MD5 is not available"};
    }
    body_size = file->size;
  }

  if (t.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (body_size || t.method == "PUT" || t.method == "POST" || t.method == "PATCH") {
    // Every body goes through the read callback with its length stated up front.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    // A POST, PUT or PATCH without a body states a length of 0.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_size.value_or(0)));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Transfer::on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
    // CURLOPT_UPLOAD makes a PUT by itself; other methods, even a GET with a body, need their name
    // set.
    if (t.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else if (t.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }
  return std::nullopt;
}

Client::Client(asio::io_context& io, ClientOptions options)
    : engine_(std::make_shared<Engine>(io, std::move(options))) {}

Client::~Client() = default;

const ClientOptions& Client::options() const { return engine_->options(); }

// The coroutine starts only when first awaited, so the Client must still exist then; from there
// the local copy of the engine carries the request on.
asio::awaitable<Result> Client::send(Request request) {
  std::shared_ptr<Engine> engine = engine_;
  auto t = std::make_shared<Transfer>(co_await asio::this_coro::executor);
  if (auto refused = engine->prepare(*t, std::move(request))) co_return std::unexpected(std::move(*refused));
  asio::post(engine->strand(), [engine, t] { engine->start(t); });
  // as_tuple hands a cancellation over as `ec` instead of throwing, which leaves room to take the
  // transfer down.
  auto [ec, result] = co_await t->done.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) {
    // Cancelled by the caller: the transfer leaves the multi handle on the engine's strand.
    asio::post(engine->strand(), [engine, t] { engine->abort(t); });
    // The posted abort holds its own references, so there is no need to wait for it.
    co_return std::unexpected(Failure{Failure::Kind::cancelled, "the request was cancelled"});
  }
  co_return std::move(result);
}

}  // namespace zonte::http
