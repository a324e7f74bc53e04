/*
 * Drives the loopback listener over real sockets and checks the PKCE strings. The Waiting fixture
 * runs wait_for_redirect on a second thread while the test thread plays the browser through
 * RawClient and compares the raw bytes of the answer. Both threads share the listener and the
 * cancel flag, and the outcome comes back through a future that can be taken once. Tests of
 * requests that must not end the wait send those first and a matching redirect last, which proves
 * the listener still serves.
 */
#include "oauth/loopback.h"
#include "oauth/pkce.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

namespace zonte::oauth {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Letters, '-' and '_' only, so the tests can paste it into a query without escaping.
constexpr std::string_view kState = "expected-state_abc";

// A raw client socket to the listener: what a browser (or anything else on this machine) does.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is only recorded here; the test decides whether it matters.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 keeps the destructor from closing twice after an explicit close(); by then
    // the listener's thread could own a descriptor with the same number.
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL keeps a connection the server already closed from killing the test process with
  // SIGPIPE. The result is ignored, since some tests send to a server that may hang up midway.
  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (or the time-out passes).
  std::string read_all(std::chrono::milliseconds timeout = 5000ms) {
    std::string out;
    auto until = Clock::now() + timeout;
    char buf[4096];
    while (Clock::now() < until) {
      // Polls in 50 ms slices so that the time-out is looked at again even when nothing arrives.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // An orderly close (0) and a reset (-1) both end the read, and what came before is kept. A
      // server that closes with input still unread may cause the reset.
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// The tests compare this text byte for byte, so header order, spelling and spacing all count. For
// "<p>no</p>" the length sent is 9.
std::string answer(int status, std::string_view reason, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

const std::string kNotFound = answer(404, "Not Found", "Not for Zonte.");

// The thread holds `this`, so the object must stay in place until the result is ready. `listener`
// has to be declared before `port`, which is read from it during construction.
struct Waiting {
  LoopbackListener listener;
  std::uint16_t port;
  std::atomic<bool> cancel{false};
  std::future<std::expected<std::string, std::string>> result;

  explicit Waiting(std::chrono::milliseconds deadline_in = 30s)
      : listener(*bind_loopback("<p>yes</p>", "<p>no</p>")), port(*listener.port()) {
    auto deadline = Clock::now() + deadline_in;
    // launch::async forces a thread at once; a deferred task would never report `timeout` to
    // still_waiting().
    result = std::async(std::launch::async, [this, deadline] {
      return wait_for_redirect(listener, kState, cancel, deadline);
    });
  }
  ~Waiting() {
    // Without the cancel, a test that fails early would block here until the deadline, 30 s by
    // default. After get() the future is no longer valid, and waiting on it would be undefined.
    cancel = true;
    if (result.valid()) result.wait();
  }
  // Sends one request and gives the server's whole answer.
  std::string exchange(std::string_view request) {
    RawClient client(port);
    EXPECT_TRUE(client.connected());
    client.send(request);
    return client.read_all();
  }
  // A zero wait only asks for the state. Call it before result.get(), which empties the future.
  bool still_waiting() { return result.wait_for(0ms) == std::future_status::timeout; }
};

TEST(Pkce, VerifierStateAndChallengeAreUrlSafeAnd43Characters) {
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters once the padding is
  // dropped. The SHA-256 digest has the same size, hence the same pattern for the challenge.
  std::regex url_safe("^[A-Za-z0-9_-]{43}$");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    PkcePair pair = new_pkce_pair();
    EXPECT_TRUE(std::regex_match(pair.verifier, url_safe)) << pair.verifier;
    EXPECT_TRUE(std::regex_match(pair.state, url_safe)) << pair.state;
    EXPECT_TRUE(std::regex_match(pkce_challenge(pair.verifier), url_safe));
    EXPECT_NE(pair.verifier, pair.state);
    EXPECT_TRUE(seen.insert(pair.verifier).second);
  }
}

TEST(Pkce, ChallengeIsTheRfc7636Example) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Loopback, BindsLoopbackWithASystemPort) {
  auto listener = bind_loopback("a", "b");
  ASSERT_TRUE(listener.has_value());
  ASSERT_TRUE(listener->port().has_value());
  EXPECT_NE(*listener->port(), 0);
  EXPECT_EQ(loopback_redirect_uri(8123), "http://127.0.0.1:8123");
}

TEST(Loopback, MatchingRedirectGivesTheCodeAndTheSuccessPage) {
  Waiting w;
  EXPECT_EQ(w.exchange(get("/?code=4%2F0Ab+c&state=" + std::string(kState))), answer(200, "OK", "<p>yes</p>"));
  auto result = w.result.get();
  // The streamed error() is evaluated only when the assertion fails, which is the only time an
  // error exists to read.
  ASSERT_TRUE(result.has_value()) << result.error();
  // A percent-escaped plus stays a plus; a bare plus is a space.
  EXPECT_EQ(*result, "4/0Ab c");
}

TEST(Loopback, ProviderRefusalGivesTheFailurePage) {
  Waiting w;
  EXPECT_EQ(w.exchange(get("/cb?error=access_denied&state=" + std::string(kState))), answer(200, "OK", "<p>no</p>"));
  auto result = w.result.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the provider refused: access_denied");
}

TEST(Loopback, CodeWinsOverAnErrorInTheSameQuery) {
  Waiting w;
  // The error comes first in the query, so the outcome cannot hang on the order of the pairs.
  w.exchange(get("/?error=x&code=c1&state=" + std::string(kState)));
  EXPECT_EQ(w.result.get().value(), "c1");
}

TEST(Loopback, ForeignRequestsGet404AndTheWaitGoesOn) {
  Waiting w;
  const std::string state(kState);
  // Each entry breaks one condition: the path has no query, the state is wrong or absent, the
  // method is not exactly "GET", the target does not parse, or the state is right but neither code
  // nor error is there. A refusal needs the right state as much as a code does.
  const std::vector<std::string> foreign = {
      get("/favicon.ico"),
      get("/?code=c&state=wrong"),
      get("/?code=c"),
      get("/?error=access_denied"),
      get("/?error=access_denied&state=wrong"),
      "POST /?code=c&state=" + state + " HTTP/1.1\r\n\r\n",
      "get /?code=c&state=" + state + " HTTP/1.1\r\n\r\n",
      "GET\r\n\r\n",
      get(":99999/?code=c&state=" + state),  // no URL
      get("/?state=" + state),
  };
  for (const auto& request : foreign) {
    EXPECT_EQ(w.exchange(request), kNotFound) << request;
    EXPECT_TRUE(w.still_waiting()) << request;
  }
  w.exchange(get("/?code=good&state=" + state));
  EXPECT_EQ(w.result.get().value(), "good");
}

TEST(Loopback, FirstPairOfANameCounts) {
  Waiting w;
  // Both names are doubled: taking the last `state` would turn this into a foreign request, and
  // taking the last `code` would give "second".
  w.exchange(get("/?code=first&code=second&state=" + std::string(kState) + "&state=other"));
  EXPECT_EQ(w.result.get().value(), "first");
}

TEST(Loopback, SilentOversizedAndVanishingClientsAreClosedWithoutAnswer) {
  Waiting w;
  {
    RawClient silent(w.port);
    auto start = Clock::now();
    EXPECT_EQ(silent.read_all(5s), "");
    auto held = Clock::now() - start;
    // The lower bound checks that a client which sends nothing is given some time before it is
    // dropped.
    EXPECT_GE(held, 1500ms);
  }
  {
    RawClient flood(w.port);
    // 8192 bytes without a line end, so no request line ever completes.
    flood.send(std::string(8192, 'A'));
    EXPECT_EQ(flood.read_all(), "");
  }
  {
    RawClient gone(w.port);
    // Cut off inside the name `state`: the code is readable, but the request must not count.
    gone.send("GET /?code=c&st");
    gone.close();
  }
  EXPECT_TRUE(w.still_waiting());
  w.exchange(get("/?code=after&state=" + std::string(kState)));
  EXPECT_EQ(w.result.get().value(), "after");
}

TEST(Loopback, ClientThatClosesBeforeReadingTheAnswerDoesNotHurt) {
  Waiting w;
  {
    RawClient rude(w.port);
    rude.send(get("/favicon.ico"));
    rude.close();  // the 404 is written to a closed socket: no SIGPIPE, the wait goes on
  }
  // Gives the listener time to answer the closed socket before its state is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(w.still_waiting());
  w.exchange(get("/?code=ok&state=" + std::string(kState)));
  EXPECT_EQ(w.result.get().value(), "ok");
}

TEST(Loopback, RequestLineSplitOverManyReadsWithLongHeaders) {
  Waiting w;
  RawClient client(w.port);
  std::string request = get("/?code=slow&state=" + std::string(kState));
  // Inserts before the final CRLF, the blank line that ends the headers, so the filler becomes one
  // more header.
  request.insert(request.size() - 2, "X-Filler: " + std::string(6000, 'f') + "\r\n");
  // Six pieces of 7 bytes cover offsets 0 to 41. The request line is 49 characters long, so it is
  // still incomplete when the rest goes out from offset 42.
  for (std::size_t i = 0; i < 40; i += 7) {
    client.send(std::string_view(request).substr(i, 7));
    std::this_thread::sleep_for(10ms);
  }
  client.send(std::string_view(request).substr(42));
  EXPECT_EQ(client.read_all(), answer(200, "OK", "<p>yes</p>"));
  EXPECT_EQ(w.result.get().value(), "slow");
}

TEST(Loopback, CancelAndDeadline) {
  {
    auto listener = *bind_loopback("a", "b");
    std::atomic<bool> cancel{true};
    // Cancel is looked at before the deadline.
    EXPECT_EQ(wait_for_redirect(listener, kState, cancel, Clock::now() - 1s).error(), "cancelled");
  }
  {
    auto listener = *bind_loopback("a", "b");
    std::atomic<bool> cancel{false};
    EXPECT_EQ(wait_for_redirect(listener, kState, cancel, Clock::now() - 1s).error(), "no answer from the browser");
  }
  {
    // The deadline is far off, so only the flag can end this wait; the pause lets it begin first.
    Waiting w(60s);
    std::this_thread::sleep_for(50ms);
    w.cancel = true;
    EXPECT_EQ(w.result.get().error(), "cancelled");
  }
  {
    Waiting w(300ms);
    EXPECT_EQ(w.result.get().error(), "no answer from the browser");
  }
}

}  // namespace
}  // namespace zonte::oauth
