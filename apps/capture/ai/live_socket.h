#pragma once
// The WebSocket connections of live transcription: open one over TLS with a bearer token, send
// text messages one frame each, close, and read frames. Nothing here knows a provider, writes a
// log line or makes a user text; every caller bounds each call with its own deadline.
//
// One connection lives on its own strand. One frame-pump task does every read of it and hands
// the frames to the receiving half through a small queue, so a reader that stops waiting (a
// deadline, a stop) never cancels a read of the socket itself, which would break the stream.

#include "ai/live_signals.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace boost::asio::ssl {
class context;
}

namespace zonte {
class App;
}

namespace zonte::ai {

// One frame of the receiving half, as the session tasks see it.
struct LiveFrame {
  enum class Kind : std::uint8_t { Text, Close, ReadFailed, Ended };
  Kind kind = Kind::Ended;
  std::string text;                 // Text: the message; Close: the reason (may be empty)
  std::optional<std::uint16_t> code;  // Close: the status code it carried

  static LiveFrame text_frame(std::string text) { return {Kind::Text, std::move(text), std::nullopt}; }
  static LiveFrame close_frame(std::optional<std::uint16_t> code, std::string reason) {
    return {Kind::Close, std::move(reason), code};
  }
  bool operator==(const LiveFrame&) const = default;
};

// What only tests change: the trusted roots (a configuration with the test authority),
// addresses that reach a stand-in under a real host name ("host:port"), whose certificate is
// then checked against that name, and a shorter time limit for each step of an opening (so a
// stand-in that stays silent is seen to time out). A release build passes none.
struct LiveNet {
  std::shared_ptr<boost::asio::ssl::context> tls;
  std::map<std::string, boost::asio::ip::tcp::endpoint> connect_to;
  std::optional<std::chrono::steady_clock::duration> step_limit;
};

// `net` with the test build's network added (its authority beside the system's roots, its
// stand-ins); unchanged in the program as released.
LiveNet live_net_with_test_network(App& app, LiveNet net);

struct LiveSocketError {
  enum class Kind : std::uint8_t { Refused, ConnectFailed };
  Kind kind = Kind::ConnectFailed;
  std::uint16_t status = 0;  // Refused: the HTTP status
  std::string body;          // Refused: the body that came with the answer (invalid UTF-8 replaced)
  bool operator==(const LiveSocketError&) const = default;
};

class LiveConnection;
struct FrameQueue;

// The sending half. Move-only; dropping both halves ends the TCP connection (no Close frame).
class LiveSink {
 public:
  LiveSink() = default;  // holds no connection
  explicit LiveSink(std::shared_ptr<LiveConnection> connection);
  LiveSink(LiveSink&&) noexcept = default;
  LiveSink& operator=(LiveSink&&) noexcept;
  ~LiveSink();
  const std::shared_ptr<LiveConnection>& connection() const { return connection_; }

 private:
  std::shared_ptr<LiveConnection> connection_;
};

// The receiving half: the frames the pump has read, in order.
class LiveStream {
 public:
  LiveStream() = default;  // holds no connection: reads end at once
  LiveStream(std::shared_ptr<LiveConnection> connection, std::shared_ptr<FrameQueue> frames);
  LiveStream(LiveStream&&) noexcept = default;
  LiveStream& operator=(LiveStream&&) noexcept;
  ~LiveStream();

  // The next frame without waiting, if the pump has one.
  std::optional<LiveFrame> try_next();
  // Notified whenever a frame arrives; whoever waits on the stream may share it with its other
  // sources (the reader's stop signal).
  const std::shared_ptr<WakeSignal>& wake() const;

 private:
  void release();
  std::shared_ptr<LiveConnection> connection_;
  std::shared_ptr<FrameQueue> frames_;
};

struct LiveSocket {
  LiveSink sink;
  LiveStream stream;
};

// Opens a "wss" URL with "Authorization: Bearer {token}" and no other header of ours.
boost::asio::awaitable<std::expected<LiveSocket, LiveSocketError>> connect_live_socket(App& app, std::string url,
                                                                                      std::string token,
                                                                                      const LiveNet& net = {});

// One text message as one frame. False on any failure (the error itself is dropped).
boost::asio::awaitable<bool> socket_send_text(LiveSink& sink, std::string text);
// Sends a Close frame without payload (once) and finishes when it is out; errors ignored.
boost::asio::awaitable<void> socket_close(LiveSink& sink);
// Waits for the next frame. Cancelling the wait loses nothing: the frame stays queued.
boost::asio::awaitable<LiveFrame> socket_next_frame(LiveStream& stream);

// The process-wide TLS client configuration (system roots, TLS 1.2 at least), built once on the
// blocking pool. An empty or unreadable root store is reported once on standard error.
boost::asio::awaitable<std::shared_ptr<boost::asio::ssl::context>> shared_live_tls(App& app);
// Whether OpenSSL's default root sources (SSL_CERT_FILE / SSL_CERT_DIR when set) hold at least
// one certificate.
bool live_roots_present();
// A configuration trusting only `ca_pem` (tests).
std::shared_ptr<boost::asio::ssl::context> live_tls_with_roots(const std::string& ca_pem);

// Pieces of the URL the connect needs; nothing when it is no usable URL.
struct LiveUrl {
  std::string scheme, host, port, target;  // port: as written, or "443" for wss
};
std::optional<LiveUrl> parse_live_url(std::string_view url);

// "Bearer " and the token, or nothing when a byte would break the header (controls but tab).
std::optional<std::string> bearer_header_value(std::string_view token);

// Bytes as UTF-8, every invalid sequence replaced with U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace zonte::ai
