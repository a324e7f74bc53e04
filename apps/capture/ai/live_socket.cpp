/*
 * Opens WebSocket connections over TLS and splits each into a sending half, LiveSink, and a
 * receiving half, LiveStream. connect_live_socket checks the URL and token, picks a TLS context
 * and runs open_on_strand on a new strand. Once the upgrade succeeds, frame_pump does all the
 * reading and hands frames through a small bounded queue to socket_next_frame. Sending and closing
 * run on the same strand, because the stream and the close flags may be touched only there. The
 * TCP connection is shut down when both halves have been released.
 */
#include "ai/live_socket.h"

#include "ai/live_session.h"
#include "platform/core/on_blocking_pool.h"
#include "platform/core/test_network.h"
#include "platform/core/tls_floor.h"
#include "platform/core/unicode.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>

namespace zonte::ai {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// 64 MiB for one incoming message. A larger one makes the read fail, which the pump reports as
// ReadFailed and which ends the connection's frames.
constexpr std::size_t kMessageLimit = 64u << 20;
constexpr std::size_t kWriteBuffer = 128u << 10;
// With four frames waiting, the pump holds a fifth and reads no further until one is taken, so a
// slow receiver slows the peer down instead of growing memory.
constexpr std::size_t kFrameQueueSlots = 4;

using Strand = asio::strand<asio::io_context::executor_type>;

// The next code point of valid UTF-8 at `at`, or nothing (and one byte consumed).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte's top bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A continuation byte
  // such as 0x82 matches no pattern and gets 0, which means invalid.
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  // The mask strips the length bits, and each further byte adds six: E2 82 AC goes from 0x2 to
  // 0x82 to 0x20AC.
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so an intact character that follows a broken one is still
      // decoded.
      ++at;
      return std::nullopt;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes. It rejects overlong forms:
  // C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return c;
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

// Valid sequences are copied unchanged and every byte that can't be decoded becomes its own
// U+FFFD. A cut-off E2 82 therefore gives two replacement characters, and the result can be longer
// than the input.
std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t from = at;
    if (auto c = next_code_point(bytes, at)) {
      out.append(bytes.substr(from, at - from));
    } else {
      append_utf8(out, U'\uFFFD');
    }
  }
  return out;
}

std::optional<LiveUrl> parse_live_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  LiveUrl out;
  out.scheme = std::string(url.substr(0, scheme_end));
  for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(scheme_end + 3);
  const auto path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view tail = path_at == std::string_view::npos ? std::string_view{} : rest.substr(path_at);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no user parts in our URLs
  // A fragment is meant for the client and isn't part of a request target.
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  std::string_view host = authority, port;
  // An IPv6 address contains colons itself, so its brackets mark where it ends, and only a colon
  // right after them starts a port. The brackets are not kept in the host.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\') return std::nullopt;
  }
  if (!port.empty()) {
    // At most five digits, so the value can't pass 99999 and the arithmetic below can't overflow.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
  }
  out.host = std::string(host);
  out.port = port.empty() ? "443" : std::string(port);
  // A request target has to start with a slash: an empty tail becomes "/" and "?x=1" becomes
  // "/?x=1".
  out.target = tail.empty() || tail[0] == '?' ? "/" + std::string(tail) : std::string(tail);
  return out;
}

// Control characters other than tab are refused, since a CR or LF in the token would end the
// header line and start another. Bytes from 0x80 up pass.
std::optional<std::string> bearer_header_value(std::string_view token) {
  for (unsigned char c : token) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::nullopt;
  }
  return "Bearer " + std::string(token);
}

// ---------------------------------------------------------------------------------------------
// The connection and its frame queue.

struct FrameQueue {
  explicit FrameQueue(const asio::any_io_executor& executor)
      : wake(std::make_shared<WakeSignal>(executor)), room(executor) {}
  // Guards frames, receiver_alive and finished: the pump runs on the connection's strand, while
  // the receiving half may be used from another thread.
  std::mutex mutex;
  std::deque<LiveFrame> frames;
  // Cleared by LiveStream::release(). From then on the pump drops what it reads instead of waiting
  // for room.
  bool receiver_alive = true;
  bool finished = false;  // the pump has queued its last frame
  std::shared_ptr<WakeSignal> wake;  // a frame arrived
  WakeSignal room;                   // a frame was taken out
};

class LiveConnection : public std::enable_shared_from_this<LiveConnection> {
 public:
  using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  LiveConnection(Strand strand, std::shared_ptr<asio::ssl::context> tls)
      : strand_(std::move(strand)), tls_(std::move(tls)), ws_(strand_, *tls_) {}

  Strand& strand() { return strand_; }
  Ws& ws() { return ws_; }
  bool close_sent = false;      // used on the strand only
  bool close_received = false;  // a Close frame came in (used on the strand only)

  // The connection ends (TCP closed, no Close frame) when neither half is held any more.
  void release_half() {
    // fetch_sub answers the count before the subtraction: the first release sees 2 and returns,
    // the second sees 1 and closes.
    if (halves_.fetch_sub(1) != 1) return;
    // A half can be destroyed on any thread, but the socket belongs to the strand, so the closing
    // is posted there. `self` keeps the connection alive until it has run. Closing also aborts the
    // pump's pending read, which lets the pump end and drop its own reference.
    asio::post(strand_, [self = shared_from_this()] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(self->ws_).close();
    });
  }

 private:
  // The declaration order matters: ws_ is constructed from strand_ and *tls_, so both have to come
  // first.
  Strand strand_;
  std::shared_ptr<asio::ssl::context> tls_;
  Ws ws_;
  // One for each of the two halves that open_on_strand creates. A half that has been moved from
  // holds no connection and so doesn't count down.
  std::atomic<int> halves_{2};
};

LiveSink::LiveSink(std::shared_ptr<LiveConnection> connection) : connection_(std::move(connection)) {}
LiveSink& LiveSink::operator=(LiveSink&& other) noexcept {
  if (this != &other) {
    // The half being overwritten has to be released first, or its connection would never count
    // down to its end.
    if (connection_) connection_->release_half();
    connection_ = std::move(other.connection_);
  }
  return *this;
}
LiveSink::~LiveSink() {
  if (connection_) connection_->release_half();
}

LiveStream::LiveStream(std::shared_ptr<LiveConnection> connection, std::shared_ptr<FrameQueue> frames)
    : connection_(std::move(connection)), frames_(std::move(frames)) {}
LiveStream& LiveStream::operator=(LiveStream&& other) noexcept {
  if (this != &other) {
    release();
    connection_ = std::move(other.connection_);
    frames_ = std::move(other.frames_);
  }
  return *this;
}
LiveStream::~LiveStream() { release(); }

// Gives up the receiving half; a second call finds both pointers empty and does nothing. The flag
// is cleared before `room` is notified, so a pump asleep on a full queue wakes, sees that nobody
// is receiving and drops its frame. Without that notification it would sleep on and keep the
// connection alive.
void LiveStream::release() {
  if (frames_) {
    {
      std::lock_guard lock(frames_->mutex);
      frames_->receiver_alive = false;
      frames_->frames.clear();
    }
    frames_->room.notify();
    frames_.reset();
  }
  if (connection_) {
    connection_->release_half();
    connection_.reset();
  }
}

// Nothing means no frame yet, while a default LiveFrame means the end. Queued frames are handed
// out before `finished` is looked at, so a close or error frame is still delivered, and each later
// call answers the end again.
std::optional<LiveFrame> LiveStream::try_next() {
  if (!frames_) return LiveFrame{};
  std::optional<LiveFrame> frame;
  {
    std::lock_guard lock(frames_->mutex);
    if (!frames_->frames.empty()) {
      frame.emplace(std::move(frames_->frames.front()));
      frames_->frames.pop_front();
    } else if (frames_->finished) {
      return LiveFrame{};  // the pump is done: nothing more will come
    }
  }
  // Notified after the lock is let go, so the woken pump doesn't run straight into the mutex.
  if (frame) frames_->room.notify();
  return frame;
}

// Needs a stream that still has its queue; a released or moved-from one would dereference null.
const std::shared_ptr<WakeSignal>& LiveStream::wake() const { return frames_->wake; }

boost::asio::awaitable<LiveFrame> socket_next_frame(LiveStream& stream) {
  for (;;) {
    // try_next answers for a stream without a connection, so wake() is only reached with one.
    if (auto frame = stream.try_next()) co_return std::move(*frame);
    // Waking only means that it is worth looking again, so the loop goes back to try_next and
    // doesn't assume a frame.
    co_await stream.wake()->wait();
  }
}

namespace {

// Waits for room unless the receiving half is gone, in which case the frame is dropped.
asio::awaitable<void> queue_frame(FrameQueue& queue, LiveFrame frame, bool last) {
  for (;;) {
    {
      std::lock_guard lock(queue.mutex);
      if (!queue.receiver_alive) {
        if (last) queue.finished = true;
        co_return;
      }
      if (queue.frames.size() < kFrameQueueSlots) {
        queue.frames.push_back(std::move(frame));
        // Set under the same lock as the push, so the receiver can't see `finished` without also
        // seeing the last frame.
        if (last) queue.finished = true;
        break;
      }
    }
    // Reached with the lock released. Holding the mutex while suspended would block the receiver,
    // which needs it to make room.
    co_await queue.room.wait();
  }
  queue.wake->notify();
}

// Every read of the connection: one frame at a time into the queue, until a close, an error or
// the end. Runs on the connection's strand.
asio::awaitable<void> frame_pump(std::shared_ptr<LiveConnection> connection, std::shared_ptr<FrameQueue> queue) {
  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends to the buffer, so without this each message would start with the ones
    // before it.
    buffer.clear();
    auto [ec, size] = co_await connection->ws().async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)size;
    LiveFrame frame;
    if (!ec) {
      std::string bytes = beast::buffers_to_string(buffer.data());
      // Text frames are checked as UTF-8 by the WebSocket layer; binary ones are read as text.
      frame = LiveFrame::text_frame(connection->ws().got_text() ? std::move(bytes) : utf8_with_replacement(bytes));
    } else if (ec == websocket::error::closed || connection->close_received) {
      // A Close frame came, whatever became of the TLS goodbye after it.
      const auto& reason = connection->ws().reason();
      std::optional<std::uint16_t> code;
      // A Close frame may carry no code, which is passed on as an absent code and not as a number.
      if (reason.code != websocket::close_code::none) code = static_cast<std::uint16_t>(reason.code);
      frame = LiveFrame::close_frame(code, utf8_with_replacement(std::string_view(reason.reason.data(), reason.reason.size())));
    } else if (ec == asio::error::eof) {
      frame = LiveFrame{};
    } else {
      frame = LiveFrame{LiveFrame::Kind::ReadFailed, {}, std::nullopt};
    }
    // Everything but text ends the pump, so at most one such frame is queued and it is the last.
    const bool last = frame.kind != LiveFrame::Kind::Text;
    co_await queue_frame(*queue, std::move(frame), last);
    if (last) co_return;
  }
}

// Connects TCP, then TLS, then the WebSocket upgrade, and starts the pump last. Every failure is
// the same default error except a declined upgrade, which keeps the HTTP status and body. The
// arguments are taken by value so that the coroutine owns them across its suspensions.
asio::awaitable<std::expected<LiveSocket, LiveSocketError>> open_on_strand(std::shared_ptr<LiveConnection> connection,
                                                                          LiveUrl url, std::string authorization,
                                                                          LiveNet net) {
  const LiveSocketError failed{};
  auto& ws = connection->ws();
  auto& tcp_layer = beast::get_lowest_layer(ws);

  boost::system::error_code ec;
  // A "host:port" entry replaces only the name lookup and the address dialled. The server name,
  // the certificate check and the Host header still use the URL's host.
  if (auto it = net.connect_to.find(url.host + ":" + url.port); it != net.connect_to.end()) {
    std::tie(ec) = co_await tcp_layer.socket().async_connect(it->second, asio::as_tuple(asio::use_awaitable));
  } else {
    tcp::resolver resolver(connection->strand());
    auto [resolve_ec, results] = co_await resolver.async_resolve(url.host, url.port, asio::as_tuple(asio::use_awaitable));
    if (resolve_ec || results.empty()) co_return std::unexpected(failed);
    std::tie(ec, std::ignore) = co_await tcp_layer.async_connect(results, asio::as_tuple(asio::use_awaitable));
  }
  if (ec) co_return std::unexpected(failed);
  // Turns off the delay that gathers small writes, so short messages leave at once.
  tcp_layer.socket().set_option(tcp::no_delay(true), ec);
  if (ec) co_return std::unexpected(failed);

  auto& tls = ws.next_layer();
  // The TLS server name extension carries DNS names only, so it is left out for an IP address.
  if (!is_ip_literal(url.host) && !SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
    co_return std::unexpected(failed);
  }
  tls.set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) co_return std::unexpected(failed);
  // verify_peer checks the chain alone and would accept a valid certificate issued for another
  // host; this also ties it to the URL's host. Both have to be set before the handshake.
  tls.set_verify_callback(asio::ssl::host_name_verification(url.host), ec);
  if (ec) co_return std::unexpected(failed);
  std::tie(ec) = co_await tls.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(failed);

  ws.read_message_max(kMessageLimit);
  ws.auto_fragment(false);
  ws.write_buffer_bytes(kWriteBuffer);
  // Runs while the upgrade request is built, so it has to be installed before async_handshake.
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& request) {
    request.set(beast::http::field::authorization, authorization);
  }));
  // The default port is left out of the Host header: port 443 gives "h", port 8443 gives "h:8443".
  const std::string host_header = url.port == "443" ? url.host : url.host + ":" + url.port;
  websocket::response_type answer;
  std::tie(ec) = co_await ws.async_handshake(answer, host_header, url.target, asio::as_tuple(asio::use_awaitable));
  // The server answered in HTTP but didn't switch protocols, with a 401 for instance, so its
  // status and body can tell the caller why.
  if (ec == websocket::error::upgrade_declined) {
    co_return std::unexpected(LiveSocketError{LiveSocketError::Kind::Refused, static_cast<std::uint16_t>(answer.result_int()),
                                              utf8_with_replacement(answer.body())});
  }
  if (ec) co_return std::unexpected(failed);
  // No subprotocol was asked for, so an answer that names one is not ours to accept.
  if (answer.count(beast::http::field::sec_websocket_protocol) != 0) co_return std::unexpected(failed);

  // A raw pointer on purpose: the callback is stored inside the stream that the connection owns,
  // and a shared_ptr here would be a cycle that never frees it. The callback runs during the
  // pump's reads, which are on the strand.
  ws.control_callback([raw = connection.get()](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) raw->close_received = true;
  });
  auto queue = std::make_shared<FrameQueue>(connection->strand());
  // The pump holds its own references to the connection and the queue, so both outlive the halves
  // until its last read has returned.
  asio::co_spawn(connection->strand(), frame_pump(connection, queue), asio::detached);
  co_return LiveSocket{LiveSink(connection), LiveStream(connection, std::move(queue))};
}

// ---------------------------------------------------------------------------------------------
// TLS configuration.

std::mutex g_tls_mutex;
std::shared_ptr<asio::ssl::context> g_tls;  // set once, never cleared

// Requires a verified peer but trusts no root yet, so each caller has to add roots before a
// handshake can succeed.
std::shared_ptr<asio::ssl::context> base_tls() {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  require_tls_floor(context->native_handle());
  context->set_verify_mode(asio::ssl::verify_peer);
  return context;
}

}  // namespace

// Tells whether OpenSSL's default locations hold anything usable, with its environment variables
// taking precedence over the built-in paths. One readable certificate in the file is enough;
// otherwise the directories are searched.
bool live_roots_present() {
  const char* file_env = std::getenv(X509_get_default_cert_file_env());
  const char* dir_env = std::getenv(X509_get_default_cert_dir_env());
  const std::string file = file_env ? file_env : X509_get_default_cert_file();
  const std::string dirs = dir_env ? dir_env : X509_get_default_cert_dir();
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (cert) {
      X509_free(cert);
      return true;
    }
  }
  std::size_t start = 0;
  // The list is separated by colons. With <= an empty last entry is tried too; opening it fails
  // through `ec`, and start then passes the size and ends the loop.
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dirs.substr(start, end - start), ec), last; !ec && it != last;
         it.increment(ec)) {
      const auto name = it->path().filename().string();
      // Looks for the hashed names OpenSSL uses in such directories, by name alone: "1a2b3c4d.0"
      // matches, "ca.pem" doesn't.
      if (name.size() > 2 && name[name.size() - 2] == '.' && name.find_first_not_of("0123456789abcdef.") == std::string::npos) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

namespace {

std::shared_ptr<asio::ssl::context> build_system_tls() {
  auto context = base_tls();
  boost::system::error_code ec;
  context->set_default_verify_paths(ec);
  // Setting the default paths can succeed when nothing exists there, hence the separate look. The
  // context is returned either way, and the missing roots show up later as failed handshakes.
  if (ec || !live_roots_present()) {
    live_log_line("no trusted root certificates could be read from the system store: live connections will fail");
  }
  return context;
}

}  // namespace

// The system store isn't loaded, so only the certificates in ca_pem are trusted.
std::shared_ptr<boost::asio::ssl::context> live_tls_with_roots(const std::string& ca_pem) {
  auto context = base_tls();
  boost::system::error_code ec;
  context->add_certificate_authority(asio::buffer(ca_pem), ec);
  return context;
}

LiveNet live_net_with_test_network(App& app, LiveNet net) {
  const TestNetwork* test = test_network(app);
  if (test == nullptr) return net;
  // A new context is built here instead of taking the shared one, so the test authority never gets
  // into g_tls. A context the caller has set is left as it is.
  if (!net.tls) {
    net.tls = build_system_tls();
    boost::system::error_code ec;
    if (!test->extra_ca_pem.empty()) net.tls->add_certificate_authority(asio::buffer(test->extra_ca_pem), ec);
  }
  // try_emplace keeps an entry the caller already has for the same host and port.
  for (const auto& [host_port, endpoint] : test->connect_to) net.connect_to.try_emplace(host_port, endpoint);
  return net;
}

boost::asio::awaitable<std::shared_ptr<boost::asio::ssl::context>> shared_live_tls(App& app) {
  {
    std::lock_guard lock(g_tls_mutex);
    if (g_tls) co_return g_tls;
  }
  // Building reads files, so it goes to the blocking pool, and the lock isn't held across the
  // wait. Two first callers may therefore both build; the first to store wins and the other's
  // context is discarded.
  auto built = co_await on_blocking_pool(app, [] { return build_system_tls(); });
  std::lock_guard lock(g_tls_mutex);
  if (!g_tls) g_tls = std::move(built);
  co_return g_tls;
}

// `net` is a reference that is read again after a suspension, so the caller has to keep it alive
// until the answer is there.
boost::asio::awaitable<std::expected<LiveSocket, LiveSocketError>> connect_live_socket(App& app, std::string url,
                                                                                      std::string token,
                                                                                      const LiveNet& net) {
  const LiveSocketError failed{};
  auto parts = parse_live_url(url);
  // Only "wss": the bearer token never travels unencrypted.
  if (!parts || parts->scheme != "wss") co_return std::unexpected(failed);
  auto authorization = bearer_header_value(token);
  if (!authorization) co_return std::unexpected(failed);
  auto tls = net.tls ? net.tls : co_await shared_live_tls(app);
  auto connection = std::make_shared<LiveConnection>(asio::make_strand(app.runtime()), tls);
  // Copied out beforehand because the call below moves `connection` away, and the order in which
  // arguments are evaluated isn't fixed.
  auto strand = connection->strand();
  co_return co_await asio::co_spawn(strand, open_on_strand(std::move(connection), std::move(*parts),
                                                           std::move(*authorization), net),
                                    asio::use_awaitable);
}

// Answers false without a connection, after a close has begun, or when the write fails. Await each
// send before starting the next: the stream allows one write at a time, and the strand doesn't
// prevent an overlap because the coroutine suspends during the write. The text moves into the
// closure, which keeps the buffer alive meanwhile.
boost::asio::awaitable<bool> socket_send_text(LiveSink& sink, std::string text) {
  auto connection = sink.connection();
  if (!connection) co_return false;
  co_return co_await asio::co_spawn(
      connection->strand(),
      [connection, text = std::move(text)]() -> asio::awaitable<bool> {
        if (connection->close_sent) co_return false;
        connection->ws().text(true);
        auto [ec, size] = co_await connection->ws().async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        (void)size;
        co_return !ec;
      },
      asio::use_awaitable);
}

boost::asio::awaitable<void> socket_close(LiveSink& sink) {
  auto connection = sink.connection();
  if (!connection) co_return;
  co_await asio::co_spawn(
      connection->strand(),
      [connection]() -> asio::awaitable<void> {
        // Set before the close starts, so that sends arriving while it is under way are refused
        // and a second close returns at once.
        if (std::exchange(connection->close_sent, true)) co_return;
        // Sends a Close frame without a code and ignores errors. There is no time limit here, so a
        // caller that can't wait for the peer has to set its own.
        co_await connection->ws().async_close(websocket::close_reason(websocket::close_code::none),
                                              asio::as_tuple(asio::use_awaitable));
      },
      asio::use_awaitable);
}

}  // namespace zonte::ai
