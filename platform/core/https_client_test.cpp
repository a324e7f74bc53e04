// The HTTPS client against a scripted HTTPS server on 127.0.0.1 with a test authority made at
// run time: what goes out and comes back, the trust of the extra authority, redirects, answer
// caps, time limits, cancellation, streamed file bodies that change underneath, and many
// transfers on one runtime thread at once.

#include "platform/core/https_client.h"
#include "platform/core/testing/https_fake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace zonte::http {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::HttpsFake;
using testing::TestCertificates;
using namespace std::chrono_literals;

// Spawns the coroutine on `io` and blocks the calling thread until it ends, rethrowing what it
// threw. Call it from the test's thread: on the only runtime thread it would wait for work that
// this thread has to do.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  return asio::co_spawn(io, std::move(task), asio::use_future).get();
}

std::array<unsigned char, 16> md5_of(std::string_view bytes) {
  std::array<unsigned char, 16> out{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}


// A request by parts; the rest keeps its defaults.
Request request(std::string method, std::string url, std::vector<Header> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}
Request get(std::string url) { return request("GET", std::move(url)); }
Request with_timeout(Request r, std::chrono::nanoseconds timeout) {
  r.timeout = timeout;
  return r;
}

// Replaces the whole file. The stream closes on return, so the bytes are written out before a
// client opens the path.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class HttpsClientTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test goes on without
  // certificates.
  void SetUp() override { ASSERT_TRUE(certs.ok()); }

  ClientOptions trusted(std::chrono::milliseconds timeout = 10s) {
    ClientOptions options;
    options.timeout = timeout;
    options.extra_ca_pem = certs.ca_text();
    return options;
  }
  // Makes a new client for each call, so no connection carries over from one call to the next. A
  // URL starting with "/" gets the fake's origin in front; an absolute one goes as given, which
  // the plain http case needs. The request is taken by value, so tests can send the same one
  // again.
  Result send(HttpsFake& fake, Request request, ClientOptions options) {
    Client client(app.runtime(), std::move(options));
    if (request.url.starts_with("/")) request.url = fake.origin() + request.url;
    return run(app.runtime(), client.send(std::move(request)));
  }

  TestCertificates certs = TestCertificates::make();
  // The test's thread blocks in `run`, so these runtime threads are what carries the transfers.
  FakeApp app{FakeApp::Options{.runtime_threads = 2, .blocking_threads = 1}};
};

TEST_F(HttpsClientTest, SendsTheRequestAndReadsTheWholeAnswer) {
  // Replies are used in request order. The spaces around "Odd" are there to be trimmed by the
  // client.
  HttpsFake fake(certs, json::array({{{"status", 201}, {"body", "{\"a\":1}"}, {"headers", {{"x-ms-error-code", " Odd "}}}},
                                     {{"status", 200}, {"bodyBytes", 300000}, {"chunked", true}}}));
  ASSERT_GT(fake.port(), 0);
  Request post = request("POST", "/v1/x:go?y=1", {{"authorization", "Bearer t0k"}, {"content-type", "application/json"}});
  // The accented letter takes two bytes in UTF-8, so this body is 10 bytes long but 9 characters;
  // the content-length below must count bytes.
  post.body = std::string("{\"q\":\"\xC3\xA9\"}");
  auto answer = send(fake, post, trusted());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "{\"a\":1}");
  EXPECT_EQ(answer->content_type(), "application/json; charset=utf-8");
  EXPECT_EQ(answer->header("x-ms-error-code"), "Odd");
  auto seen = fake.wait_for("request", 1).at(0);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["path"], "/v1/x:go?y=1");
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer t0k");
  EXPECT_EQ(seen["headers"]["content-length"], "10");
  // libcurl can add "Expect: 100-continue" to a request with a body on its own, so its absence is
  // checked at the server.
  EXPECT_FALSE(seen["headers"].contains("expect"));
  EXPECT_EQ(seen["body"], "{\"q\":\"\xC3\xA9\"}");

  // A chunked answer without a length, read whole.
  auto big = send(fake, get("/big"), trusted());
  ASSERT_TRUE(big) << big.error().text;
  EXPECT_EQ(big->body.size(), 300000u);
  EXPECT_EQ(fake.wait_for("request", 2).at(1)["method"], "GET");
}

TEST_F(HttpsClientTest, TrustsTheTestAuthorityOnlyWhenGivenAndSpeaksHttpsOnly) {
  // The last argument is the reply for every request beyond the script, here for all of them as
  // the script is empty.
  HttpsFake fake(certs, json::array(), json{{"status", 204}});
  ASSERT_GT(fake.port(), 0);
  // Default options carry no extra authority, so the TLS handshake fails and the server never gets
  // a request to count.
  auto untrusted = send(fake, get("/"), ClientOptions{});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, Failure::Kind::unreachable);
  EXPECT_TRUE(send(fake, get("/"), trusted()));

  auto plain = send(fake, get("http://127.0.0.1:" + std::to_string(fake.port()) + "/"), trusted());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind, Failure::Kind::bad_request);
  // Header and method texts that would change the request's shape never go out.
  for (const Request& bad : {request("GET", "/", {{"x-a", "1\r\nx-b: 2"}}), request("GET", "/", {{"x a", "1"}}),
                             request("GET /x HTTP/1.1\r\n", "/")}) {
    auto refused = send(fake, bad, trusted());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Failure::Kind::bad_request);
  }
  // Of the six sends above only the trusted one arrived; the others failed before any request went
  // out.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(HttpsClientTest, FollowsRedirectsOnlyWhenAsked) {
  // Scripted twice, once for each request to "/a". The request for "/moved" then finds the script
  // used up and gets the 200.
  json redirect{{"status", 302}, {"headers", {{"location", "/moved"}}}, {"body", "gone"}};
  HttpsFake fake(certs, json::array({redirect, redirect}), json{{"status", 200}, {"body", "here"}});
  ASSERT_GT(fake.port(), 0);
  auto kept = send(fake, get("/a"), trusted());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->body, "gone");
  Request follow = get("/a");
  follow.follow_redirects = true;
  auto followed = send(fake, follow, trusted());
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  // Three requests in all: "/a" unfollowed, "/a" again, and the hop to "/moved".
  EXPECT_EQ(fake.wait_for("request", 3).back()["path"], "/moved");
}

TEST_F(HttpsClientTest, AnswersOverTheLimitFailWithOrWithoutALength) {
  // With a length the excess can be known from the headers; a chunked answer shows it only as the
  // bytes are counted. The third reply is exactly as long as the limit.
  HttpsFake fake(certs, json::array({{{"bodyBytes", 5000}}, {{"bodyBytes", 5000}, {"chunked", true}},
                                     {{"bodyBytes", 4096}, {"chunked", true}}}));
  ASSERT_GT(fake.port(), 0);
  Request capped = get("/");
  capped.answer_limit = 4096;
  for (int i = 0; i < 2; ++i) {
    auto answer = send(fake, capped, trusted());
    ASSERT_FALSE(answer) << i;
    EXPECT_EQ(answer.error().kind, Failure::Kind::too_large) << i;
  }
  // The limit is inclusive: 4096 bytes pass at a limit of 4096.
  auto exact = send(fake, capped, trusted());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), 4096u);
}

TEST_F(HttpsClientTest, TimeLimitCoversASlowAnswerAndABodyThatStalls) {
  // One server per case, so a request that a slow machine never got out cannot shift the script.
  for (json script : {json{{"delayMs", 8000}, {"body", "late"}}, json{{"bodyBytes", 1000}, {"stallAfterBytes", 100}}}) {
    HttpsFake fake(certs, json::array({script}));
    ASSERT_GT(fake.port(), 0);
    // The client's 30 s would let the 8 s answer through, so a timeout here proves that the
    // request's 1 s applies. In the second case 100 of 1000 body bytes arrive first, so the limit
    // must still run while the body is read.
    auto answer = send(fake, with_timeout(get("/"), 1s), trusted(30s));
    ASSERT_FALSE(answer) << script.dump();
    EXPECT_EQ(answer.error().kind, Failure::Kind::timed_out) << script.dump();
  }
  // The request's own limit takes the place of the client's default, both ways.
  HttpsFake fake(certs, json::array({{{"delayMs", 300}, {"body", "ok"}}}));
  ASSERT_GT(fake.port(), 0);
  // The answer takes 300 ms, longer than the client's 100 ms, so it succeeds only if the request's
  // 20 s replaces that.
  auto answer = send(fake, with_timeout(get("/"), 20s), trusted(100ms));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "ok");
}

TEST(HttpsClientTimeout, RemainingTimeIsWholeMillisecondsAndNeverZero) {
  struct Case {
    std::chrono::nanoseconds remaining;
    long millis;
  };
  // Fractions round up: 1001us gives 2, and 999us gives 1 where cutting off would give 0. Zero and
  // negative remainders are raised to 1.
  for (Case c : {Case{0ns, 1}, Case{-5ms, 1}, Case{1ns, 1}, Case{999us, 1}, Case{1ms, 1}, Case{1001us, 2},
                 Case{15s, 15000}}) {
    EXPECT_EQ(timeout_millis(c.remaining), c.millis) << c.remaining.count();
  }
}

TEST_F(HttpsClientTest, CancellingTheAwaitEndsTheTransferAndTheClientStaysUsable) {
  using namespace asio::experimental::awaitable_operators;
  HttpsFake fake(certs, json::array({{{"delayMs", 20000}, {"body", "late"}}}), json{{"body", "next"}});
  ASSERT_GT(fake.port(), 0);
  // One client serves both sends, unlike the fixture's helper. Its 60 s limit is far beyond the 20
  // s delay, so the time limit cannot be what ends the first transfer.
  Client client(app.runtime(), trusted(60s));
  // The other branch ends once the server holds the request, which cancels the transfer.
  auto server_has_it = [&]() -> asio::awaitable<void> {
    // Polls every 20 ms with an awaited timer, which leaves the runtime thread free for the
    // transfer it is waiting on.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (fake.requests().empty()) {
      timer.expires_after(20ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  };
  auto started = std::chrono::steady_clock::now();
  // The coroutine uses the lambda's captures by reference, and the lambda is a temporary. That
  // holds because `run` blocks until the coroutine has ended, within the same full expression.
  auto raced = run(app.runtime(), [&]() -> asio::awaitable<std::variant<Result, std::monostate>> {
    // `||` cancels the losing branch and waits for it to finish. Index 0 would be the answer,
    // index 1 the polling branch.
    co_return co_await (client.send(get(fake.origin() + "/slow")) || server_has_it());
  }());
  EXPECT_EQ(raced.index(), 1u);
  // A transfer that ignored the cancellation would hold `||` until the answer came after 20 s, so
  // staying under 15 s shows that it really stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  // The server sees the connection go.
  EXPECT_EQ(fake.wait_for("aborted", 1, 10s).size(), 1u);
  auto next = run(app.runtime(), client.send(get(fake.origin() + "/next")));
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->body, "next");
}

TEST_F(HttpsClientTest, FileBodiesStreamAndFailCleanlyWhenTheFileIsNotWhatWasStated) {
  HttpsFake fake(certs, json::array(), json{{"status", 201}});
  ASSERT_GT(fake.port(), 0);
  auto folder = app.root();
  // 3 MiB and 17 bytes, 3145745 in all, so the body takes many reads and the last one is a partial
  // block.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  write_file(folder / "a.bin", bytes);

  Request put = request("PUT", "/c/a.bin", {{"content-type", "application/octet-stream"}});
  put.body = FileBody{folder / "a.bin", bytes.size(), md5_of(bytes)};
  auto answer = send(fake, put, trusted());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 201);
  auto seen = fake.wait_for("request", 1).at(0);
  EXPECT_EQ(seen["method"], "PUT");
  EXPECT_EQ(seen["bodyLength"], bytes.size());
  EXPECT_EQ(seen["headers"]["content-length"], std::to_string(bytes.size()));
  // The same MD5 as base64 on both sides.
  auto digest = md5_of(bytes);
  unsigned char b64[32] = {};
  // 16 bytes become 24 base64 characters and a terminating NUL, 25 of the 32 bytes. The string
  // built below relies on that NUL.
  EVP_EncodeBlock(b64, digest.data(), 16);
  EXPECT_EQ(seen["bodyMd5"], std::string(reinterpret_cast<char*>(b64)));

  struct Case {
    std::string name;
    std::uint64_t stated;
    std::optional<std::array<unsigned char, 16>> md5;
    Failure::Kind kind;
  };
  std::string changed = bytes;
  // Flips one bit and keeps the length, so only the digest can tell the two apart. The file on
  // disk stays as it was; it is the announced MD5 that does not match.
  changed[changed.size() - 1] ^= 1;
  for (const Case& c : {Case{"shorter than stated", bytes.size() + 10, std::nullopt, Failure::Kind::body_changed},
                        Case{"changed since hashed", bytes.size(), md5_of(changed), Failure::Kind::body_changed}}) {
    Request r = put;
    r.body = FileBody{folder / "a.bin", c.stated, c.md5};
    auto refused = send(fake, r, trusted());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().kind, c.kind) << c.name;
  }
  // None of those reached the server as a whole request.
  EXPECT_EQ(fake.wait_for("aborted", 2, 10s).size(), 2u);
  // Checked after both aborts were seen, so neither refused upload can still turn up as a request.
  // The one counted is the first, good upload.
  EXPECT_EQ(fake.requests().size(), 1u);

  // A file that grew after it was hashed goes as the hashed prefix, never with the bytes it gained.
  const std::string prefix = bytes.substr(0, bytes.size() - 10);
  Request grown = put;
  grown.body = FileBody{folder / "a.bin", prefix.size(), md5_of(prefix)};
  auto taken = send(fake, grown, trusted());
  ASSERT_TRUE(taken) << taken.error().text;
  auto prefix_seen = fake.wait_for("request", 2).at(1);
  EXPECT_EQ(prefix_seen["bodyLength"], prefix.size());
  EVP_EncodeBlock(b64, md5_of(prefix).data(), 16);
  EXPECT_EQ(prefix_seen["bodyMd5"], std::string(reinterpret_cast<char*>(b64)));

  Request missing = put;
  missing.body = FileBody{folder / "none.bin", 1, std::nullopt};
  auto refused = send(fake, missing, trusted());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::file_unreadable);
  // The link's target is readable and the stated size is right, so the refusal comes from the path
  // being a symbolic link.
  std::filesystem::create_symlink(folder / "a.bin", folder / "link.bin");
  missing.body = FileBody{folder / "link.bin", bytes.size(), std::nullopt};
  refused = send(fake, missing, trusted());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::file_unreadable);

  // An empty body states its zero length.
  Request empty = request("PUT", "/c/empty");
  empty.body = std::string();
  ASSERT_TRUE(send(fake, empty, trusted()));
  // The third request to arrive: the whole file and the prefix came before it, and the refused
  // bodies do not count.
  EXPECT_EQ(fake.wait_for("request", 3).back()["headers"]["content-length"], "0");
}

TEST_F(HttpsClientTest, ManyTransfersShareOneRuntimeThread) {
  // The server answers none until all have arrived: a client that held its thread for a
  // transfer could never send the others.
  constexpr int kCount = 6;
  json replies = json::array();
  for (int i = 0; i < kCount; ++i) replies.push_back({{"waitForRequests", kCount}, {"body", std::to_string(i)}});
  HttpsFake fake(certs, replies);
  ASSERT_GT(fake.port(), 0);
  // Its own app with a single runtime thread; the fixture's has two, which could hide a client
  // that blocks one of them.
  FakeApp single(FakeApp::Options{.runtime_threads = 1, .blocking_threads = 1});
  Client client(single.runtime(), trusted(15s));
  std::vector<std::future<Result>> futures;
  // All six are started before any result is awaited. Waiting inside this loop would stall on the
  // first, whose answer needs the other five requests.
  for (int i = 0; i < kCount; ++i)
    futures.push_back(asio::co_spawn(single.runtime(), client.send(get(fake.origin() + "/" + std::to_string(i))),
                                     asio::use_future));
  for (auto& f : futures) {
    Result r = f.get();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_EQ(fake.wait_for("request", kCount).size(), static_cast<size_t>(kCount));
}

}  // namespace
}  // namespace zonte::http
