#pragma once
// Test support: a TLS WebSocket server on 127.0.0.1 with its own, hand-written HTTP upgrade and
// frame code (not the client's library, so client mistakes show). Each connection runs a test's
// coroutine, which reads the upgrade request, answers it (101 or a refusal, a wrong accept key, a
// subprotocol), reads the client's frames (checking that each is masked) and sends frames of any
// kind, a TLS close_notify or an abrupt end.

#include "platform/core/testing/https_fake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zonte::testing {

struct WsRequest {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;

  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers) n += lower(k) == lower(name);
    return n;
  }
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (lower(k) == lower(name)) return v;
    }
    return {};
  }
};

inline std::string websocket_accept_for(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

class WsPeer {
 public:
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  enum Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
  struct Frame {
    std::uint8_t opcode = 0;
    bool fin = true;
    bool masked = true;
    std::string payload;
    // Close frames: the code (0 when none) and the reason.
    std::uint16_t close_code() const {
      return payload.size() >= 2 ? static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                              static_cast<unsigned char>(payload[1]))
                                 : 0;
    }
  };

  explicit WsPeer(Stream stream) : stream_(std::move(stream)) {}
  Stream& stream() { return stream_; }
  WsRequest request;

  // Reads the upgrade request's head; false when the client went away first.
  boost::asio::awaitable<bool> read_request() {
    auto [ec, n] = co_await boost::asio::async_read_until(stream_, boost::asio::dynamic_buffer(buffer_), "\r\n\r\n",
                                                          boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return false;
    std::string head = buffer_.substr(0, n);
    buffer_.erase(0, n);
    std::size_t at = head.find("\r\n");
    std::string line = head.substr(0, at);
    auto sp1 = line.find(' '), sp2 = line.rfind(' ');
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    at += 2;
    while (at < head.size()) {
      auto end = head.find("\r\n", at);
      if (end == at) break;
      std::string field = head.substr(at, end - at);
      auto colon = field.find(':');
      std::string value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(field.substr(0, colon), value);
      at = end + 2;
    }
    co_return true;
  }

  boost::asio::awaitable<void> write_raw(std::string bytes) {
    co_await boost::asio::async_write(stream_, boost::asio::buffer(bytes), boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  // A refusal with a body, then the connection closes.
  boost::asio::awaitable<void> refuse(int status, std::string body, std::string content_type = "application/json") {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Refused\r\nContent-Type: " + content_type +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    co_await write_raw(std::move(text));
    co_await close_notify();
  }

  // The 101 answer; a wrong accept key or a subprotocol on request.
  boost::asio::awaitable<void> accept(bool wrong_key = false, std::string subprotocol = {}) {
    std::string key = websocket_accept_for(request.header("Sec-WebSocket-Key"));
    if (wrong_key) key[0] = key[0] == 'A' ? 'B' : 'A';
    std::string text = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " + key + "\r\n";
    if (!subprotocol.empty()) text += "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
    text += "\r\n";
    co_await write_raw(std::move(text));
  }

  // The next frame as sent; nothing when the connection ended.
  boost::asio::awaitable<std::optional<Frame>> read_frame() {
    if (!co_await fill(2)) co_return std::nullopt;
    Frame frame;
    const auto b0 = static_cast<unsigned char>(buffer_[0]), b1 = static_cast<unsigned char>(buffer_[1]);
    frame.fin = (b0 & 0x80) != 0;
    frame.opcode = b0 & 0x0F;
    frame.masked = (b1 & 0x80) != 0;
    std::uint64_t length = b1 & 0x7F;
    std::size_t head = 2;
    if (length == 126) {
      if (!co_await fill(4)) co_return std::nullopt;
      length = (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
      head = 4;
    } else if (length == 127) {
      if (!co_await fill(10)) co_return std::nullopt;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[2 + i]);
      head = 10;
    }
    const std::size_t mask_at = head;
    if (frame.masked) head += 4;
    if (!co_await fill(head + length)) co_return std::nullopt;
    frame.payload = buffer_.substr(head, length);
    if (frame.masked) {
      for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= buffer_[mask_at + (i % 4)];
    } else {
      unmasked_frames.fetch_add(1);
    }
    buffer_.erase(0, head + length);
    co_return frame;
  }

  // The next data or close frame, answering pings and skipping pongs.
  boost::asio::awaitable<std::optional<Frame>> read_message() {
    for (;;) {
      auto frame = co_await read_frame();
      if (!frame) co_return frame;
      if (frame->opcode == Ping) {
        co_await send_frame(Pong, frame->payload);
        continue;
      }
      if (frame->opcode == Pong) continue;
      co_return frame;
    }
  }

  boost::asio::awaitable<void> send_frame(std::uint8_t opcode, const std::string& payload, bool fin = true) {
    std::string bytes;
    bytes += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
      bytes += static_cast<char>(payload.size());
    } else if (payload.size() < 65536) {
      bytes += static_cast<char>(126);
      bytes += static_cast<char>(payload.size() >> 8);
      bytes += static_cast<char>(payload.size() & 0xFF);
    } else {
      bytes += static_cast<char>(127);
      for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> (8 * i)) & 0xFF);
    }
    bytes += payload;
    co_await write_raw(std::move(bytes));
  }
  boost::asio::awaitable<void> send_text(const std::string& text) { co_await send_frame(Text, text); }
  boost::asio::awaitable<void> send_binary(const std::string& bytes) { co_await send_frame(Binary, bytes); }
  // code 0: a Close frame without payload.
  boost::asio::awaitable<void> send_close(std::uint16_t code, const std::string& reason = {}) {
    std::string payload;
    if (code != 0) {
      payload += static_cast<char>(code >> 8);
      payload += static_cast<char>(code & 0xFF);
      payload += reason;
    }
    co_await send_frame(Close, payload);
  }
  // TLS close_notify, then the TCP connection ends.
  boost::asio::awaitable<void> close_notify() {
    co_await stream_.async_shutdown(boost::asio::as_tuple(boost::asio::use_awaitable));
    abort();
  }
  // The TCP connection ends without any TLS or WebSocket goodbye.
  void abort() {
    boost::system::error_code ignored;
    stream_.lowest_layer().close(ignored);
  }
  // Waits until the client closes or the connection breaks, answering pings; the frames seen.
  boost::asio::awaitable<std::vector<Frame>> drain() {
    std::vector<Frame> frames;
    while (auto frame = co_await read_frame()) frames.push_back(std::move(*frame));
    co_return frames;
  }

  std::atomic<int> unmasked_frames{0};

  // The body of a plain request, by its Content-Length; nothing when the client went away first.
  boost::asio::awaitable<std::optional<std::string>> read_body() {
    const std::string length = request.header("Content-Length");
    const std::size_t n = length.empty() ? 0 : std::stoul(length);
    if (!co_await fill(n)) co_return std::nullopt;
    std::string body = buffer_.substr(0, n);
    buffer_.erase(0, n);
    co_return body;
  }

  // A 200 answer with a JSON body to a plain request, then the connection closes.
  boost::asio::awaitable<void> answer_ok(std::string body) {
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    co_await write_raw(std::move(text));
    co_await close_notify();
  }

 private:
  boost::asio::awaitable<bool> fill(std::size_t n) {
    while (buffer_.size() < n) {
      char chunk[16384];
      auto [ec, got] = co_await stream_.async_read_some(boost::asio::buffer(chunk), boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return false;
      buffer_.append(chunk, got);
    }
    co_return true;
  }

  Stream stream_;
  std::string buffer_;
};

class WsFake {
 public:
  using Handler = std::function<boost::asio::awaitable<void>(WsPeer&)>;

  WsFake(const TestCertificates& certs, Handler handler) : handler_(std::move(handler)) {
    tls_.use_certificate_chain_file(certs.server_pem.string());
    tls_.use_private_key_file(certs.server_key.string(), boost::asio::ssl::context::pem);
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~WsFake() {
    io_.stop();
    thread_.join();
  }

  // Speaks only the TLS versions from `lowest` to `highest`, at security level 0 so that an old
  // version is really offered. For connections accepted from then on.
  void offer_tls_versions(int lowest, int highest) {
    SSL_CTX_set_security_level(tls_.native_handle(), 0);
    SSL_CTX_set_min_proto_version(tls_.native_handle(), lowest);
    SSL_CTX_set_max_proto_version(tls_.native_handle(), highest);
  }

  boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
  std::uint16_t port() const { return endpoint().port(); }
  int connections() const { return connections_.load(); }

 private:
  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      connections_.fetch_add(1);
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    WsPeer peer(WsPeer::Stream(std::move(socket), tls_));
    auto [ec] = co_await peer.stream().async_handshake(boost::asio::ssl::stream_base::server,
                                                           boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return;
    if (!co_await peer.read_request()) co_return;
    co_await handler_(peer);
  }
  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::thread thread_;
  std::atomic<int> connections_{0};
};

}  // namespace zonte::testing
