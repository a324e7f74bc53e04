/*
 * Lets a test play an update over a real TLS connection: pack files, sign the bytes, register the
 * feed and the package as answers by path, then look at what the client sent. The server thread
 * handles one connection at a time and shares its routes and its list of requests with the test
 * thread under one mutex. The port is known once the constructor returns, so a feed's text can
 * hold addresses built from it and be registered afterwards.
 */
#pragma once
// Test support for updates: an HTTPS server on 127.0.0.1 with a CA made at run time, a minisign
// signer on an Ed25519 key made at run time, and gzip tarballs made with tar.

#include "apps/capture/shell/minisign.h"
#include "login/testing/child.h"
#include "login/testing/test_tls.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace zonte::testing {

inline std::string encode_base64(std::string_view bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text; its return value
  // leaves the NUL out, so the resize drops it. 10 bytes give room for 17 characters and a result
  // of 16.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class MinisignSigner {
 public:
  MinisignSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    for (int i = 0; i < 8; ++i) key_id_.push_back(static_cast<char>(0x30 + i * 7));
  }
  ~MinisignSigner() { EVP_PKEY_free(key_); }
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  // The configuration's form: base64 of the two-line public-key block.
  std::string public_key_config() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &len);
    const std::string block = "untrusted comment: minisign public key\n" +
                              encode_base64("Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw), len)) + "\n";
    return encode_base64(block);
  }

  // The .minisig text in base64, prehashed ("ED") or over the file itself ("Ed").
  std::string sign(std::string_view data, bool prehashed = true, std::string trusted = "timestamp:1 file:pkg") const {
    std::string message(data);
    if (prehashed) {
      unsigned char digest[64];
      unsigned int n = 0;
      // In the prehashed form the signature covers the 64-byte BLAKE2b digest instead of the data.
      // The "ED" or "Ed" tag below must go with this choice, as it tells the verifier which form
      // to check.
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(digest), n);
    }
    const std::string signature = raw_sign(message);
    // The second signature covers the 64 raw bytes of the first followed by the trusted comment,
    // without tag or key id. It ties the comment to this package: changing either breaks it.
    const std::string global = raw_sign(signature + trusted);
    const std::string text = "untrusted comment: signature\n" +
                             encode_base64((prehashed ? "ED" : "Ed") + key_id_ + signature) + "\ntrusted comment: " +
                             trusted + "\n" + encode_base64(global) + "\n";
    return encode_base64(text);
  }

 private:
  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so no digest may be named here, and OpenSSL takes the message in
    // one EVP_DigestSign call rather than in updates.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }

  EVP_PKEY* key_ = nullptr;
  std::string key_id_;
};

// A gzip tarball of `files` (name -> content), made with tar in a scratch folder.
inline std::string make_tarball(const std::map<std::string, std::string>& files) {
  const auto dir = make_temp_folder("zonte-pkg-");
  // -C makes tar work inside "in", so entries carry the bare names from the map; out.tar.gz lies
  // beside that folder and cannot end up in itself.
  std::vector<std::string> argv = {"tar", "-czf", (dir / "out.tar.gz").string(), "-C", (dir / "in").string()};
  std::filesystem::create_directories(dir / "in");
  for (const auto& [name, content] : files) {
    // The temporary stream closes at the end of this statement, so the content is written out
    // before tar runs. Names must be plain, since no subfolders are made.
    std::ofstream(dir / "in" / name, std::ios::binary) << content;
    std::filesystem::permissions(dir / "in" / name, std::filesystem::perms(0755));
    argv.push_back(name);
  }
  std::string out;
  if (run_program(argv)) out = TestTls::read_file(dir / "out.tar.gz");
  std::filesystem::remove_all(dir);
  return out;
}

struct StandInResponse {
  int status = 200;
  std::string body;
  bool content_length = true;  // without it the body ends when the connection closes
  // Bytes per write, so a test can send the body in small parts. Must be above zero, since the
  // send loop steps by it.
  std::size_t piece = 65'536;
};

struct SeenRequest {
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
};

// HTTPS on 127.0.0.1 with answers by path (the query is ignored for matching).
class HttpsStandIn {
 public:
  explicit HttpsStandIn(const TestTls& tls) : ssl_(boost::asio::ssl::context::tls_server) {
    ssl_.use_certificate_chain_file(tls.server_pem.string());
    ssl_.use_private_key_file(tls.server_key.string(), boost::asio::ssl::context::pem);
    acceptor_.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick a free one, which can be read only after the bind. The thread
    // starts last, once the acceptor is listening.
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpsStandIn() {
    // Set before the wake-up connection, so the accept that it ends sees the flag and the loop
    // leaves. The join comes before any member the thread uses is destroyed.
    stopping_ = true;
    // Wake the accept with a connection of our own.
    try {
      boost::asio::ip::tcp::socket poke(io_);
      poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    } catch (...) {
    }
    thread_.join();
  }

  std::string url(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  void answer(const std::string& path, StandInResponse response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::optional<SeenRequest> last_for(std::string_view path) const {
    std::lock_guard lock(mutex_);
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
      if (it->target.substr(0, it->target.find('?')) == path) return *it;
    }
    return std::nullopt;
  }

 private:
  void serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      // A failed handshake or a client that hangs up throws out of handle; the loop drops that
      // connection and goes on to the next.
      try {
        handle(std::move(socket));
      } catch (...) {
      }
    }
  }

  void handle(boost::asio::ip::tcp::socket socket) {
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), ssl_);
    stream.handshake(boost::asio::ssl::stream_base::server);
    boost::asio::streambuf buffer;
    boost::asio::read_until(stream, buffer, "\r\n\r\n");
    std::istream in(&buffer);
    std::string line;
    std::getline(in, line);
    SeenRequest request;
    {
      const auto first = line.find(' ');
      // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives 6 characters from 4:
      // "/a?x=1".
      request.target = line.substr(first + 1, line.find(' ', first + 1) - first - 1);
    }
    while (std::getline(in, line) && line != "\r") {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r')) value.pop_back();
      request.headers[name] = value;
    }
    StandInResponse response{404, "not found"};
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a test that has its answer also finds its request.
      // The response is copied, so the lock is not held while sending.
      seen_.push_back(request);
      if (auto it = routes_.find(request.target.substr(0, request.target.find('?'))); it != routes_.end()) {
        response = it->second;
      }
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
    if (response.content_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "\r\n";
    boost::asio::write(stream, boost::asio::buffer(head));
    for (std::size_t at = 0; at < response.body.size(); at += response.piece) {
      boost::asio::write(stream, boost::asio::buffer(response.body.data() + at,
                                                     std::min(response.piece, response.body.size() - at)));
    }
    // The TLS close tells the client that a body without Content-Length is complete. The client
    // may have gone already, so an error here does not matter.
    boost::system::error_code ignored;
    stream.shutdown(ignored);
  }

  boost::asio::io_context io_;
  boost::asio::ssl::context ssl_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, StandInResponse> routes_;
  std::vector<SeenRequest> seen_;
};

}  // namespace zonte::testing
