// The live WebSocket connection and the session's writer and reader tasks, against a TLS
// WebSocket server with hand-written framing on 127.0.0.1 and a test authority made at run time.
#include "ai/live_session_io.h"
#include "ai/live_socket.h"
#include "ai/testing/ws_fake.h"

#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::WsFake;
using testing::WsPeer;

// Starts the coroutine on the app's runtime and blocks the test's own thread until it ends, so the
// work has to be able to finish without that thread. An exception thrown inside the work comes out
// of get(). After the limit only the waiting stops: the coroutine is not cancelled.
template <class T>
T run(FakeApp& app, asio::awaitable<T> work, std::chrono::seconds limit = 10s) {
  auto future = asio::co_spawn(app.runtime(), std::move(work), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

// Suspends just the awaiting coroutine, on its own executor, so a server script can pause without
// holding a runtime thread.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

const std::string kHost = "live.acme.test";

// What the server saw, filled by its coroutine.
struct Seen {
  std::mutex mutex;
  testing::WsRequest request;
  std::vector<WsPeer::Frame> frames;
  int unmasked = 0;
  // Fulfilled as the last step of finish, so a test that has waited on its future sees every other
  // field filled. A promise takes one value, so each Seen serves one connection.
  std::promise<void> done;
  void finish(WsPeer& peer, std::vector<WsPeer::Frame> got) {
    std::lock_guard lock(mutex);
    request = peer.request;
    frames = std::move(got);
    unmasked = peer.unmasked_frames.load();
    done.set_value();
  }
};

struct SocketRig {
  // The certificate names these two hosts. net_for also routes unnamed.acme.test to the same
  // server, so that a connection under that name gets as far as the certificate check and fails
  // there.
  testing::TestCertificates certs = testing::TestCertificates::make({kHost, "other.acme.test"});
  FakeApp app;
  LiveNet net_for(const WsFake& fake) {
    LiveNet net;
    // Trusting the test authority alone makes the outcome independent of the machine's root store.
    net.tls = live_tls_with_roots(certs.ca_text());
    net.connect_to[kHost + ":8443"] = fake.endpoint();
    // The keys are "host:port" with the port always present, so a URL that names no port is looked
    // up under 443, the default for wss.
    net.connect_to[kHost + ":443"] = fake.endpoint();
    net.connect_to["other.acme.test:443"] = fake.endpoint();
    net.connect_to["unnamed.acme.test:443"] = fake.endpoint();
    return net;
  }
  std::expected<LiveSocket, LiveSocketError> connect(const WsFake& fake, std::string url, std::string token = "tok") {
    // Kept in a local because the coroutine takes it by reference while run blocks.
    auto net = net_for(fake);
    return run(app, connect_live_socket(app, std::move(url), std::move(token), net));
  }
};

TEST(LiveSocket, UpgradeRequestCarriesTheBearerAndNothingElseOfOurs) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  Seen seen;
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    co_await peer.send_text("hi");
    seen.finish(peer, co_await peer.drain());
  });
  auto socket = rig.connect(fake, "wss://" + kHost + ":8443/voice-live/realtime?api-version=1&model=m", "a.b-c");
  ASSERT_TRUE(socket.has_value());
  EXPECT_EQ(run(rig.app, socket_next_frame(socket->stream)), LiveFrame::text_frame("hi"));
  { auto dropped = std::move(*socket); }
  // The drop just above is what lets the peer's drain end and finish run. With either half still
  // held the TCP connection would stay up and this wait would run out.
  ASSERT_EQ(seen.done.get_future().wait_for(5s), std::future_status::ready);
  const auto& r = seen.request;
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/voice-live/realtime?api-version=1&model=m");
  EXPECT_EQ(r.version, "HTTP/1.1");
  // The port belongs in Host here because 8443 is not the default of the scheme.
  EXPECT_EQ(r.header("Host"), kHost + ":8443");
  EXPECT_EQ(r.header("Authorization"), "Bearer a.b-c");
  EXPECT_EQ(r.count("Authorization"), 1u);
  EXPECT_EQ(r.header("Sec-WebSocket-Version"), "13");
  // The key is 16 random bytes in base64: six groups of four characters, the last one padded, make
  // 24.
  EXPECT_EQ(r.header("Sec-WebSocket-Key").size(), 24u);
  for (const char* absent : {"User-Agent", "Origin", "Sec-WebSocket-Protocol", "Sec-WebSocket-Extensions"}) {
    EXPECT_EQ(r.count(absent), 0u) << absent;
  }
  // Dropping both halves ends the TCP connection without a Close frame.
  EXPECT_TRUE(seen.frames.empty());
}

TEST(LiveSocket, EmptyTokenStillSendsTheBearerWordAndA401ComesBackAsRefused) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  std::string authorization;
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    // The bar marks where the value ends, so a blank left after the word would show up in the
    // comparison. It is stored before the refusal goes out, so it is set by the time the client
    // has its answer.
    authorization = peer.request.header("Authorization") + "|";
    co_await peer.refuse(401, "");
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x", "");
  ASSERT_FALSE(socket.has_value());
  EXPECT_EQ(socket.error(), (LiveSocketError{LiveSocketError::Kind::Refused, 401, ""}));
  // The blank after the word is optional white space on the wire, which HTTP drops on both sides.
  EXPECT_EQ(authorization, "Bearer|");
}

TEST(LiveSocket, AnswersOtherThan101AndBadUpgradesByKind) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  struct Case {
    int status;  // 0: 101 with a wrong key; 1: 101 with a subprotocol
    std::string body;
    LiveSocketError expected;
  };
  // A lone \xff becomes one U+FFFD (EF BF BD). ED A0 80 would encode a surrogate, which UTF-8
  // forbids, and each of its three bytes is replaced separately, giving three. The last two rows
  // do answer 101 but break the handshake, so they count as ConnectFailed with status 0 and not as
  // a refusal.
  const Case cases[] = {
      {403, R"({"error":{"code":"denied"}})", {LiveSocketError::Kind::Refused, 403, R"({"error":{"code":"denied"}})"}},
      {403, "", {LiveSocketError::Kind::Refused, 403, ""}},
      {404, "nope", {LiveSocketError::Kind::Refused, 404, "nope"}},
      {429, "slow", {LiveSocketError::Kind::Refused, 429, "slow"}},
      {503, "bad \xff bytes", {LiveSocketError::Kind::Refused, 503, "bad \xEF\xBF\xBD bytes"}},
      {502, "half \xED\xA0\x80", {LiveSocketError::Kind::Refused, 502, "half \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {0, "", {LiveSocketError::Kind::ConnectFailed, 0, ""}},
      {1, "", {LiveSocketError::Kind::ConnectFailed, 0, ""}},
  };
  for (const auto& c : cases) {
    WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
      if (c.status == 0 || c.status == 1) {
        // Status 0 gives accept(true, "") and status 1 gives accept(false, "chat"). The client
        // offered no subprotocol, so a server that picks one has to fail the handshake just as a
        // wrong key does.
        co_await peer.accept(c.status == 0, c.status == 1 ? "chat" : "");
        co_await peer.drain();
      } else {
        co_await peer.refuse(c.status, c.body);
      }
    });
    auto socket = rig.connect(fake, "wss://" + kHost + "/x");
    ASSERT_FALSE(socket.has_value()) << c.status;
    EXPECT_EQ(socket.error(), c.expected) << c.status;
  }
}

TEST(LiveSocket, RefusedBeforeTheNetworkOrByTheCertificate) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    co_await peer.drain();
  });
  // Nothing of these reaches the network: the token would travel in the clear or break the header.
  for (auto [url, token] : std::vector<std::pair<std::string, std::string>>{
           {"ws://" + kHost + "/x", "tok"},
           {"https://" + kHost + "/x", "tok"},
           {"wss:///x", "tok"},
           {"not a url", "tok"},
           {"wss://" + kHost + "/x", "to\nk"},
           {"wss://" + kHost + "/x", std::string("to\0k", 4)},
           {"wss://" + kHost + "/x", "to\x7fk"},
       }) {
    // The rows fail on the scheme, on an empty host, on a missing scheme, and on a newline, a NUL
    // and a DEL in the token. The NUL row needs its explicit length of 4, since a plain C string
    // would end after "to".
    auto socket = rig.connect(fake, url, token);
    ASSERT_FALSE(socket.has_value()) << url;
    EXPECT_EQ(socket.error().kind, LiveSocketError::Kind::ConnectFailed) << url;
  }
  // Has to come before the connects below, which do reach the server and raise the count.
  EXPECT_EQ(fake.connections(), 0);

  // A name the certificate does not hold, and a server whose authority is not trusted.
  auto socket = rig.connect(fake, "wss://unnamed.acme.test/x");
  ASSERT_FALSE(socket.has_value());
  EXPECT_EQ(socket.error().kind, LiveSocketError::Kind::ConnectFailed);
  // A second authority for the same host name. The server goes on presenting the first one's
  // certificate, so the name matches and trust in the root is all that can fail.
  testing::TestCertificates stranger = testing::TestCertificates::make({kHost});
  auto net = rig.net_for(fake);
  net.tls = live_tls_with_roots(stranger.ca_text());
  auto untrusted = run(rig.app, connect_live_socket(rig.app, "wss://" + kHost + "/x", "tok", net));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, LiveSocketError::Kind::ConnectFailed);
  // The tab is the one control character a header value may hold; the other name is fine too.
  auto tabbed = rig.connect(fake, "wss://other.acme.test/x", "to\tk");
  EXPECT_TRUE(tabbed.has_value());
}

// TLS 1.2 at least, whatever the system's OpenSSL settings allow: a server that offers no more
// than TLS 1.1 gets no connection, one that stops at TLS 1.2 does.
TEST(LiveSocket, NoTlsOlderThanOnePointTwo) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  for (auto [highest, connects] : std::vector<std::pair<int, bool>>{
           {TLS1_VERSION, false}, {TLS1_1_VERSION, false}, {TLS1_2_VERSION, true}}) {
    WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
      co_await peer.accept();
      co_await peer.drain();
    });
    // Sets the range the server offers, from TLS 1.0 up to the row's highest version, and has to
    // be in place before the client connects.
    fake.offer_tls_versions(TLS1_VERSION, highest);
    auto socket = rig.connect(fake, "wss://" + kHost + "/x");
    EXPECT_EQ(socket.has_value(), connects) << highest;
  }
  // OpenSSL's own default security level already turns the old versions away; the floor set here
  // holds when a system configuration lowers that level.
  auto tls = live_tls_with_roots(rig.certs.ca_text());
  EXPECT_EQ(SSL_CTX_get_min_proto_version(tls->native_handle()), TLS1_2_VERSION);
}

TEST(LiveSocket, FramesAsTheReaderSeesThem) {
  SocketRig rig;
  ASSERT_TRUE(rig.certs.ok());
  struct Case {
    std::string name;
    std::function<asio::awaitable<void>(WsPeer&)> script;
    std::vector<LiveFrame> expected;
  };
  // The first case sends five frames and expects three: ping and pong do not reach the reader, and
  // the binary message arrives as text with its invalid byte replaced. An orderly TLS shutdown
  // yields a default LiveFrame, whose kind is Ended, while a connection that breaks off yields
  // ReadFailed.
  const std::vector<Case> cases = {
      {"text, binary, ping, close with code",
       [](WsPeer& p) -> asio::awaitable<void> {
         co_await p.send_text(R"({"a":1})");
         co_await p.send_frame(WsPeer::Ping, "p");
         co_await p.send_binary("ok \xc3\xa9 \xff!");
         co_await p.send_frame(WsPeer::Pong, "");
         co_await p.send_close(1001, "going \xc3\xa9");
         co_await p.drain();
       },
       {LiveFrame::text_frame(R"({"a":1})"), LiveFrame::text_frame("ok \xc3\xa9 \xEF\xBF\xBD!"),
        LiveFrame::close_frame(1001, "going \xc3\xa9")}},
      {"close without code",
       [](WsPeer& p) -> asio::awaitable<void> {
         // Zero stands for a Close frame with no payload, which the reader sees as an absent code
         // and not as code 0.
         co_await p.send_close(0);
         co_await p.drain();
       },
       {LiveFrame::close_frame(std::nullopt, "")}},
      {"close 1008 with reason",
       [](WsPeer& p) -> asio::awaitable<void> {
         co_await p.send_close(1008, "PERMISSION_DENIED");
         co_await p.drain();
       },
       {LiveFrame::close_frame(1008, "PERMISSION_DENIED")}},
      {"close_notify", [](WsPeer& p) -> asio::awaitable<void> { co_await p.close_notify(); }, {LiveFrame{}}},
      {"abrupt end",
       [](WsPeer& p) -> asio::awaitable<void> {
         p.abort();
         co_return;
       },
       {LiveFrame{LiveFrame::Kind::ReadFailed, {}, std::nullopt}}},
      {"unmasked garbage",
       [](WsPeer& p) -> asio::awaitable<void> {
         // 81 is a final text frame and 82 a set mask bit with length 2, followed by four mask
         // bytes and two of payload. A client must fail the connection on a masked server frame.
         // The literal is split before "ab" because a and b are hex digits and would join the
         // escape in front of them.
         co_await p.write_raw(std::string("\x81\x82" "\x01\x02\x03\x04" "ab"));  // a masked server frame
         co_await p.drain();
       },
       {LiveFrame{LiveFrame::Kind::ReadFailed, {}, std::nullopt}}},
  };
  for (const auto& c : cases) {
    WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
      co_await peer.accept();
      co_await c.script(peer);
    });
    auto socket = rig.connect(fake, "wss://" + kHost + "/x");
    ASSERT_TRUE(socket.has_value()) << c.name;
    std::vector<LiveFrame> got;
    // One read per expected frame and no more, as a further read could wait on a peer that has
    // nothing left to send.
    for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(run(rig.app, socket_next_frame(socket->stream)));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(LiveSocket, SessionEndOfEachFrame) {
  using K = LiveFrame::Kind;
  struct Case {
    LiveFrame frame;
    SessionEnd end;
  };
  // No code, 1000, 1001 and 1005 count as a clean end. 1005 is the reserved number for "no status
  // received", so it matches the row without a code. The other codes fail, including 999, which
  // lies below the valid range.
  const Case cases[] = {
      {LiveFrame{}, SessionEnd::Clean},
      {LiveFrame{K::ReadFailed, {}, std::nullopt}, SessionEnd::Failed},
      {LiveFrame::close_frame(std::nullopt, ""), SessionEnd::Clean},
      {LiveFrame::close_frame(1000, ""), SessionEnd::Clean},
      {LiveFrame::close_frame(1001, ""), SessionEnd::Clean},
      {LiveFrame::close_frame(1005, ""), SessionEnd::Clean},
      {LiveFrame::close_frame(1002, ""), SessionEnd::Failed},
      {LiveFrame::close_frame(1008, ""), SessionEnd::Failed},
      {LiveFrame::close_frame(1011, ""), SessionEnd::Failed},
      {LiveFrame::close_frame(999, ""), SessionEnd::Failed},
  };
  for (const auto& c : cases) EXPECT_EQ(session_end_of(c.frame), c.end) << c.frame.code.value_or(0);
}

// The session's writer and reader with a real connection, as the owner would spawn them.
struct SessionRig : SocketRig {
  // Built on the app's executor, which works because the base SocketRig, and with it the app, is
  // constructed before these members.
  std::shared_ptr<WakeSignal> wake = std::make_shared<WakeSignal>(app.runtime().get_executor());
  std::pair<OwnerEventSender, AsyncReceiver<OwnerEvent>> events = unbounded_queue<OwnerEvent>(app.runtime().get_executor());

  // Polls from the test thread and returns as soon as n events are there, or with fewer once the
  // limit has passed. Asking for one more than expected therefore proves that no extra event
  // follows, at the price of waiting out the whole limit.
  std::vector<OwnerEvent> wait_events(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::vector<OwnerEvent> got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      std::optional<OwnerEvent> item;
      if (events.second.try_receive(item) == QueueLook::Item) {
        got.push_back(std::move(*item));
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return got;
  }
};

TEST(LiveSessionIo, WriterSendsEveryQueuedTextThenCloses) {
  SessionRig rig;
  ASSERT_TRUE(rig.certs.ok());
  Seen seen;
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    std::vector<WsPeer::Frame> frames;
    // Ends when the client is gone or after answering its Close. The Close frame is stored before
    // the break, so it appears in the recorded list.
    while (auto frame = co_await peer.read_frame()) {
      frames.push_back(*frame);
      if (frame->opcode == WsPeer::Close) {
        co_await peer.send_close(0);
        break;
      }
    }
    seen.finish(peer, std::move(frames));
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x");
  ASSERT_TRUE(socket.has_value());
  auto [queue, queue_end] = TextQueue::make(rig.app.runtime().get_executor(), 8);
  const std::string big(300'000, 'x');
  for (const std::string& text : {std::string("one"), std::string("two"), big}) ASSERT_TRUE(queue.send(text));
  // Letting go before the writer even starts shows that the end of the queue does not discard what
  // is in it: the three texts have to go out ahead of the Close.
  queue.reset();  // the owner let go with three texts queued
  asio::co_spawn(rig.app.runtime(),
                 socket_writer(std::move(socket->sink), std::move(queue_end), rig.events.first, rig.wake, 0, 7),
                 asio::detached);
  ASSERT_EQ(seen.done.get_future().wait_for(5s), std::future_status::ready);
  ASSERT_EQ(seen.frames.size(), 4u);
  EXPECT_EQ(seen.frames[0].payload, "one");
  EXPECT_EQ(seen.frames[1].payload, "two");
  EXPECT_EQ(seen.frames[2].payload, big);  // one frame, however large
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen.frames[i].opcode, WsPeer::Text);
    EXPECT_TRUE(seen.frames[i].fin);
  }
  EXPECT_EQ(seen.frames[3].opcode, WsPeer::Close);
  EXPECT_EQ(seen.frames[3].payload, "");
  // WebSocket requires a client to mask every frame it sends, the Close included.
  EXPECT_EQ(seen.unmasked, 0);
  EXPECT_TRUE(rig.wake->try_take());                  // a slot came free
  EXPECT_TRUE(rig.wait_events(1, 300ms).empty());     // a close is no session end
}

TEST(LiveSessionIo, WriterReportsAFailedSendOnceAndStops) {
  SessionRig rig;
  ASSERT_TRUE(rig.certs.ok());
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    co_await peer.send_close(1000);
    peer.abort();
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x");
  ASSERT_TRUE(socket.has_value());
  // Reading the Close first makes sure the connection is over before the writer starts, so that
  // its first send fails and does not slip into a socket that is still open.
  EXPECT_EQ(run(rig.app, socket_next_frame(socket->stream)), LiveFrame::close_frame(1000, ""));
  auto [queue, queue_end] = TextQueue::make(rig.app.runtime().get_executor(), 8);
  // Two texts are queued so that a writer that went on after the first failure would report a
  // second one.
  ASSERT_TRUE(queue.send("late"));
  ASSERT_TRUE(queue.send("later"));
  // The 1 and the 9 come back as leg_index and session in the event, which is how the owner tells
  // whose session ended.
  asio::co_spawn(rig.app.runtime(),
                 socket_writer(std::move(socket->sink), std::move(queue_end), rig.events.first, rig.wake, 1, 9),
                 asio::detached);
  // Asks for two events although one is right, so the wait lasts the full second and a second
  // report would be caught.
  auto events = rig.wait_events(2, 1000ms);
  ASSERT_EQ(events.size(), 1u);
  auto* ended = std::get_if<OwnerEvent::SessionEnded>(&events[0].message);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->leg_index, 1u);
  EXPECT_EQ(ended->session, 9u);
  EXPECT_EQ(ended->end, SessionEnd::Failed);
  // Closing on a connection already gone finishes normally.
  EXPECT_EQ(queue.free_slots(), std::nullopt);
}

TEST(LiveSessionIo, ReaderDecodesEveryTextAndEndsOnce) {
  SessionRig rig;
  ASSERT_TRUE(rig.certs.ok());
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    co_await peer.send_text("a");
    co_await peer.send_frame(WsPeer::Ping, "");
    co_await peer.send_binary("b");
    co_await peer.send_text("c");
    co_await peer.send_close(1008, "no");
    co_await peer.drain();
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x");
  ASSERT_TRUE(socket.has_value());
  // Has to happen before the stream is moved into the reader, because the stop signal shares the
  // stream's wake. The stop half then stays in this scope on purpose: dropping it would end the
  // reader.
  auto [stop, stop_end] = ReaderStop::make(socket->stream.wake());
  std::vector<std::string> decoded;
  std::mutex mutex;
  LiveDecoder decode = [&](const std::string& text) {
    // The decoder runs on the app's runtime while the test thread reads the list at the end, hence
    // the lock on both sides.
    std::lock_guard lock(mutex);
    decoded.push_back(text);
    return text == "c" ? TranscriptKind::final_text("C") : TranscriptKind::ignore();
  };
  asio::co_spawn(rig.app.runtime(),
                 socket_reader(std::move(socket->stream), std::move(stop_end), rig.events.first, 0, 4, decode),
                 asio::detached);
  auto events = rig.wait_events(5, 2000ms);
  // Three texts and one end. The ping adds nothing, the binary frame counts as a text, and a text
  // the decoder answers with ignore is still passed on as a Transcript event. Five were asked for
  // so that a second end would show.
  ASSERT_EQ(events.size(), 4u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<OwnerEvent::Transcript>(events[i].message));
  EXPECT_EQ(std::get<OwnerEvent::Transcript>(events[2].message).kind, TranscriptKind::final_text("C"));
  auto ended = std::get<OwnerEvent::SessionEnded>(events[3].message);
  // The Close carried 1008, which counts as a failed end.
  EXPECT_EQ(ended.end, SessionEnd::Failed);
  EXPECT_EQ(ended.session, 4u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(decoded, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LiveSessionIo, ReaderStopsSilentlyOnItsStopSignal) {
  SessionRig rig;
  ASSERT_TRUE(rig.certs.ok());
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    co_await peer.drain();
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x");
  ASSERT_TRUE(socket.has_value());
  auto [stop, stop_end] = ReaderStop::make(socket->stream.wake());
  auto done = asio::co_spawn(rig.app.runtime(),
                             socket_reader(std::move(socket->stream), std::move(stop_end), rig.events.first, 0, 4,
                                           [](const std::string&) { return TranscriptKind::ignore(); }),
                             asio::use_future);
  // Shows first that the reader really waits on a silent connection. Without this, a reader that
  // returned at once would pass the check after the stop as well.
  EXPECT_EQ(done.wait_for(200ms), std::future_status::timeout);
  { auto dropped = std::move(stop); }
  EXPECT_EQ(done.wait_for(2s), std::future_status::ready);
  // A stop comes from the owner's side, so the reader must not report it as a session end.
  EXPECT_TRUE(rig.wait_events(1, 200ms).empty());
}

TEST(LiveSessionIo, WriterGivesUpOnAServerThatStopsReading) {
  SessionRig rig;
  ASSERT_TRUE(rig.certs.ok());
  std::promise<void> release;
  // The server coroutine polls this future over and over with a zero wait, so it never blocks a
  // runtime thread while it leaves the socket unread.
  auto released = release.get_future().share();
  WsFake fake(rig.certs, [&](WsPeer& peer) -> asio::awaitable<void> {
    co_await peer.accept();
    while (released.wait_for(0s) != std::future_status::ready) co_await sleep_for(20ms);  // reads nothing
  });
  auto socket = rig.connect(fake, "wss://" + kHost + "/x");
  ASSERT_TRUE(socket.has_value());
  auto [queue, queue_end] = TextQueue::make(rig.app.runtime().get_executor(), 8);
  // 4 << 20 is 4,194,304 bytes. A smaller text could vanish into the buffers of both ends and
  // count as sent although the server reads nothing.
  const std::string big(4 << 20, 'x');  // more than the socket buffers hold
  ASSERT_TRUE(queue.send(big));
  ASSERT_TRUE(queue.send(big));
  // The 500ms is the limit after which the writer gives up, well inside the 3000ms during which
  // events are collected.
  asio::co_spawn(rig.app.runtime(),
                 socket_writer(std::move(socket->sink), std::move(queue_end), rig.events.first, rig.wake, 0, 3, 500ms),
                 asio::detached);
  auto events = rig.wait_events(2, 3000ms);
  // Comes before the assertions, since a failing ASSERT returns from the test and would leave the
  // server coroutine in its loop.
  release.set_value();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<OwnerEvent::SessionEnded>(events[0].message).end, SessionEnd::Failed);
}

TEST(LiveSocket, AnEmptyRootStoreIsSeen) {
  testing::TestCertificates certs = testing::TestCertificates::make();
  ASSERT_TRUE(certs.ok());
  const auto empty_dir = make_temp_folder("zonte-roots-");
  // Both variables are set each time, because OpenSSL falls back to its built-in location for one
  // that is missing and the machine's own roots would then count. They belong to the whole
  // process, so they are removed again before returning.
  auto with_roots = [&](const std::string& file, const std::string& dir) {
    ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
    const bool present = live_roots_present();
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    return present;
  };
  // The file does not exist and the folder is empty, so neither source yields a certificate. In
  // the next check the file alone is enough.
  EXPECT_FALSE(with_roots((empty_dir / "none.pem").string(), empty_dir.string()));
  EXPECT_TRUE(with_roots(certs.ca_pem.string(), empty_dir.string()));
  std::filesystem::remove_all(empty_dir);
}

TEST(LiveSocket, UrlPartsAndHeaderValue) {
  auto url = parse_live_url("wss://h.example:8443/a/b?x=1&y=2");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "h.example");
  EXPECT_EQ(url->port, "8443");
  EXPECT_EQ(url->target, "/a/b?x=1&y=2");
  EXPECT_EQ(parse_live_url("wss://h.example")->port, "443");
  EXPECT_EQ(parse_live_url("wss://h.example")->target, "/");
  // A query right after the host still gets a slash in front, because a request target has to
  // begin with one.
  EXPECT_EQ(parse_live_url("wss://h.example?q=1")->target, "/?q=1");
  // The brackets only set the IPv6 address apart from the port, so they are not part of the host.
  EXPECT_EQ(parse_live_url("wss://[::1]:9/p")->host, "::1");
  // In order: no host, a port without a host, no scheme, user information, port 0, a port above
  // 65535 and a port that is not a number.
  for (const char* bad : {"wss://", "wss://:443/p", "h.example/p", "wss://u@h/p", "wss://h:0/", "wss://h:99999/", "wss://h:x/"}) {
    EXPECT_FALSE(parse_live_url(bad)) << bad;
  }
  // An empty token is not an error here: the word goes out alone and the server decides. Bytes
  // above 7F pass unchanged, while a carriage return could end the header line early and yields
  // nothing.
  EXPECT_EQ(bearer_header_value(""), "Bearer ");
  EXPECT_EQ(bearer_header_value("t\xc3\xa9"), "Bearer t\xc3\xa9");
  EXPECT_FALSE(bearer_header_value("a\rb"));
}

}  // namespace
}  // namespace zonte::ai
