/*
 * Forwards bytes both ways between each accepted client and a service on the same machine, with a
 * callback part of the way through the client's stream. One thread accepts clients and starts two
 * pump threads per connection, one for each direction; the callback runs on the client-to-service
 * pump. Sockets and threads are collected in shared vectors and released in the destructor, so
 * finished connections keep their descriptors until then.
 */
#pragma once
// A TCP relay on 127.0.0.1 in front of a local service. On every connection, once the client has
// sent `after` bytes, it calls `on_midway` before it relays anything more: a test changes a file
// there while the file's upload is under way, with the rest of the body not yet read (the client
// cannot send past the socket buffers while the relay waits).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zonte::meeting_storage::testing {

class MidwayRelay {
 public:
  MidwayRelay(std::uint16_t target, std::size_t after, std::function<void()> on_midway)
      : target_(target), after_(after), on_midway_(std::move(on_midway)) {
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. If any step
    // fails, port() stays 0 and no thread starts.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The thread starts in the body, not in the initialiser list, because it uses mutex_, sockets_
    // and pumps_, which are declared after acceptor_ and so are built later.
    acceptor_ = std::thread([this] { accept_all(); });
  }

  ~MidwayRelay() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    // Joined first: after this no new sockets or pumps can appear while the loops below walk the
    // vectors.
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    // Descriptors are closed after the joins because both pumps of a connection use both of them,
    // and a number closed early could be reused by another socket.
    for (auto& pump : pumps_) pump.join();
    for (int fd : sockets_) ::close(fd);
    ::close(listener_);
  }

  MidwayRelay(const MidwayRelay&) = delete;
  MidwayRelay& operator=(const MidwayRelay&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

  void accept_all() {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      int service = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = loopback(target_);
      if (service < 0 || ::connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (service >= 0) ::close(service);
        ::close(client);
        continue;
      }
      std::lock_guard lock(mutex_);
      sockets_.push_back(client);
      sockets_.push_back(service);
      pumps_.emplace_back([this, client, service] { pump(client, service, true); });
      pumps_.emplace_back([this, client, service] { pump(service, client, false); });
    }
  }

  void pump(int from, int to, bool from_client) {
    char buffer[64 * 1024];
    std::size_t relayed = 0;
    bool called = false;
    for (;;) {
      ssize_t got = ::read(from, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      // The chunk that reaches the threshold is forwarded before the callback runs. With after_ =
      // 100000 and full reads, the call comes at 131072 bytes, after the second chunk of 65536.
      if (!write_all(to, buffer, static_cast<std::size_t>(got))) break;
      relayed += static_cast<std::size_t>(got);
      if (from_client && !called && relayed >= after_) {
        called = true;
        on_midway_();
      }
    }
    ::shutdown(to, SHUT_WR);
  }

  static bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  std::uint16_t target_;
  std::size_t after_;
  std::function<void()> on_midway_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

}  // namespace zonte::meeting_storage::testing
