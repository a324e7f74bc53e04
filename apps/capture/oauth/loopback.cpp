/*
 * Receives the browser's OAuth redirect on a local port and hands back the authorisation code.
 * bind_loopback opens the listener, its port goes into the redirect address, and wait_for_redirect
 * then accepts connections one at a time until one carries the expected state, the caller cancels
 * or time runs out. Each connection is read up to its first line, parsed to a query, answered with
 * a page and closed. Requests that do not match get a 404 and the wait goes on.
 */
#include "oauth/loopback.h"

#include "oauth/form.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zonte::oauth {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest an idle wait goes without looking at the cancel flag and the deadline.
constexpr auto kIdlePoll = 200ms;
// Shared by reading, answering and draining, since connections are served in turn and a silent
// client holds up those behind it.
constexpr auto kConnectionLimit = 2s;
constexpr std::size_t kReadChunk = 1024;
// Checked after each chunk has been searched for the line end, so the buffer can pass it by less
// than one chunk.
constexpr std::size_t kRequestLineLimit = 8192;
constexpr std::string_view kNotFoundBody = "Not for Zonte.";

std::string system_error_text(int code) { return std::strerror(code); }

// Owns an accepted socket and closes it on every way out of the loop turn. It cannot be copied, as
// two owners would close the same number twice.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Rounds up so that a fraction of a millisecond does not become a zero wait and a busy loop. The
// floor of 0 matters because poll takes a negative time-out as "wait for ever".
int remaining_ms(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// send may take part of the bytes, so the loop continues with the rest. A failure is dropped
// silently: the outcome of the sign-in does not depend on whether the page arrived.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a browser that closed its tab must never kill the program.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads and drops what the client still sends (its headers) after the answer, for a short
// while, so that closing the socket does not reset the connection before the browser has
// read the page.
void drain_before_close(int fd, Clock::time_point until) {
  ::shutdown(fd, SHUT_WR);
  char sink[1024];
  std::size_t total = 0;
  // The size limit ends the drain even when a client sends quickly for the whole time allowed.
  while (total < 65536) {
    int wait = remaining_ms(until);
    if (wait <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    total += static_cast<std::size_t>(n);
  }
}

void write_http_answer(int fd, int status, std::string_view reason, std::string_view body,
                       Clock::time_point connection_deadline) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  head.append(body);
  send_all(fd, head);
  // Draining gets at most 500 ms, and less when the connection's own deadline is nearer.
  drain_before_close(fd, std::min(connection_deadline, Clock::now() + 500ms));
}

void answer_not_found(int fd, Clock::time_point connection_deadline) {
  write_http_answer(fd, 404, "Not Found", kNotFoundBody, connection_deadline);
}

// The request line up to its CR LF, or nothing when the client is too slow, too long-winded
// or gone.
std::optional<std::string> read_request_line(int fd, Clock::time_point until) {
  std::string buffer;
  char chunk[kReadChunk];
  for (;;) {
    int wait = remaining_ms(until);
    // Checked on each turn, so a client that sends one byte at a time cannot stretch the limit by
    // keeping poll busy.
    if (Clock::now() >= until) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (buffer.size() >= 2) {
      std::size_t end = buffer.find("\r\n");
      // The search covers the whole buffer, not the last chunk, because CR and LF may arrive in
      // separate reads.
      if (end != std::string::npos) return utf8_lossy(std::string_view(buffer).substr(0, end));
    }
    if (buffer.size() >= kRequestLineLimit) return std::nullopt;
  }
}

// The words are views into the given text, so that text must outlive them.
std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool forbidden_host_char(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// Reads "http://127.0.0.1" + target as a URL and gives its query (without "?" and fragment),
// or nothing when that is no URL. Only the query matters to the receiver.
std::optional<std::string> query_of_target(std::string_view target) {
  std::string url = "http://127.0.0.1";
  url.append(target);
  std::string_view rest = std::string_view(url).substr(7);
  std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // Anything up to the last "@" is user information and is not part of the host.
  std::size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::size_t colon = host_port.rfind(':');
  std::string_view host = host_port.substr(0, colon);
  if (host.empty() || std::ranges::any_of(host, forbidden_host_char)) return std::nullopt;
  if (colon != std::string_view::npos) {
    std::string_view port = host_port.substr(colon + 1);
    // The length check comes first and keeps the number small enough for stoul. An empty port is
    // allowed; 65536 has five digits and is caught below.
    if (port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  }
  if (authority_end == std::string_view::npos) return std::string();
  std::string_view tail = rest.substr(authority_end);
  // The fragment is cut before the search for "?", so a question mark inside it does not start a
  // query.
  std::size_t hash = tail.find('#');
  tail = tail.substr(0, hash);
  std::size_t question = tail.find('?');
  if (question == std::string_view::npos) return std::string();
  return std::string(tail.substr(question + 1));
}

struct RedirectPairs {
  std::optional<std::string> code, state, error;
};

// The first value of a repeated name wins. The pairs come from a temporary that lives as long as
// the loop, so their values can be moved out.
RedirectPairs read_redirect_pairs(std::string_view query) {
  RedirectPairs found;
  for (auto& [name, value] : form_decode(query)) {
    if (name == "code" && !found.code) found.code = std::move(value);
    else if (name == "state" && !found.state) found.state = std::move(value);
    else if (name == "error" && !found.error) found.error = std::move(value);
  }
  return found;
}

// One connection from accept to close. Gives the end of the wait when this connection was the
// redirect, else nothing.
std::optional<std::expected<std::string, std::string>> serve_connection(
    const LoopbackListener& listener, int fd, std::string_view expected_state, Deadline deadline) {
  Clock::time_point connection_deadline = Clock::now() + kConnectionLimit;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so recv and
  // send could block; these limits bound each call.
  timeval timeout{2, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return std::nullopt;
  }
  std::optional<std::string> line = read_request_line(fd, std::min(deadline, connection_deadline));
  if (!line) return std::nullopt;

  auto words = split_whitespace(*line);
  // A usable request line has at least a method and a target, as in "GET /?code=a&state=b
  // HTTP/1.1"; the version is not checked.
  if (words.size() < 2 || words[0] != "GET") {
    answer_not_found(fd, connection_deadline);
    return std::nullopt;
  }
  std::optional<std::string> query = query_of_target(words[1]);
  if (!query) {
    answer_not_found(fd, connection_deadline);
    return std::nullopt;
  }
  RedirectPairs pairs = read_redirect_pairs(*query);
  if (pairs.code && pairs.state) {
    // The state ties the redirect to this sign-in. Another value gets the 404 below and does not
    // end the wait, so a stray request cannot finish or fail the sign-in.
    if (*pairs.state == expected_state) {
      write_http_answer(fd, 200, "OK", listener.success_page(), connection_deadline);
      // The page has been sent and drained by now, so the caller gets the code after the browser
      // has had its answer.
      return std::expected<std::string, std::string>(std::move(*pairs.code));
    }
  } else if (pairs.state && pairs.error) {
    if (*pairs.state == expected_state) {
      write_http_answer(fd, 200, "OK", listener.failure_page(), connection_deadline);
      return std::unexpected("the provider refused: " + *pairs.error);
    }
  }
  answer_not_found(fd, connection_deadline);
  return std::nullopt;
}

// Tells errors of a single connection from errors of the listener. Codes outside the list, such as
// EMFILE when descriptors run out, end the whole wait.
bool accept_error_means_try_again(int code) {
  switch (code) {
    case ECONNRESET:
    case ECONNABORTED:
    case EINTR:
    // Linux hands pending network errors of the new connection to accept; they concern that
    // connection only.
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

}  // namespace

LoopbackListener::LoopbackListener(int fd, std::string success_page, std::string failure_page)
    : fd_(fd), success_page_(std::move(success_page)), failure_page_(std::move(failure_page)) {}

// The source is left with -1, which its destructor skips, so the socket has one owner.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      success_page_(std::move(other.success_page_)),
      failure_page_(std::move(other.failure_page_)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  // Without this check a self-move would close the socket and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    success_page_ = std::move(other.success_page_);
    failure_page_ = std::move(other.failure_page_);
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Asks the kernel, because the socket was bound to port 0 and the real number was chosen then.
// Gives nothing when the query fails, as it does after a move.
std::optional<std::uint16_t> LoopbackListener::port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

std::expected<LoopbackListener, std::string> bind_loopback(std::string success_page,
                                                           std::string failure_page) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("loopback: " + system_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // From listen on, the kernel queues connections, so a browser that arrives before
  // wait_for_redirect runs is not refused.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // Saved before close, which may overwrite errno.
    int code = errno;
    ::close(fd);
    return std::unexpected("loopback: " + system_error_text(code));
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking accept is what lets wait_for_redirect return to its cancel and deadline checks
  // when nobody connects.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int code = errno;
    ::close(fd);
    return std::unexpected("loopback: " + system_error_text(code));
  }
  return LoopbackListener(fd, std::move(success_page), std::move(failure_page));
}

// Gives the code, or an error text for a refusal, a cancel, a time-out or a broken listener.
// Cancel and deadline are looked at between connections, so a cancel during one takes effect after
// it has been served.
std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener,
                                                           std::string_view expected_state,
                                                           const std::atomic<bool>& cancel,
                                                           Deadline deadline) {
  for (;;) {
    if (cancel.load()) return std::unexpected(std::string("cancelled"));
    if (Clock::now() > deadline) return std::unexpected(std::string("no answer from the browser"));

    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Copied at once, since later calls may change errno.
      int code = errno;
      if (code == EAGAIN || code == EWOULDBLOCK) {
        // Waiting in poll rather than a plain sleep lets a browser that arrives meanwhile be
        // served at once; the turn still ends after 200 ms to look at the cancel flag.
        pollfd p{listener.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(kIdlePoll.count()));
        continue;
      }
      if (accept_error_means_try_again(code)) continue;
      return std::unexpected("loopback: " + system_error_text(code));
    }
    Connection connection(fd);
    // A filled optional means the wait is over, even when it holds an error; an empty one closes
    // this connection and accepts the next.
    if (auto end = serve_connection(listener, connection.fd(), expected_state, deadline)) {
      return std::move(*end);
    }
  }
}

// The port must come from the bound listener, so bind_loopback has to succeed before this address
// is given to the provider.
std::string loopback_redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace zonte::oauth
