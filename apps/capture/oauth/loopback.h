#pragma once
// The one-shot HTTP listener on 127.0.0.1 that a browser flow's redirect comes back to
// (RFC 8252 loopback redirect). It runs on the caller's thread and blocks it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::oauth {

class LoopbackListener {
 public:
  LoopbackListener(int fd, std::string success_page, std::string failure_page);
  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  // The system-chosen port, read from the socket's local address.
  std::optional<std::uint16_t> port() const;

  int fd() const { return fd_; }
  const std::string& success_page() const { return success_page_; }
  const std::string& failure_page() const { return failure_page_; }

 private:
  int fd_ = -1;
  std::string success_page_;
  std::string failure_page_;
};

// Binds 127.0.0.1 on a port the system chooses and switches the socket to non-blocking mode.
// Failure: "loopback: " and the system's error text.
std::expected<LoopbackListener, std::string> bind_loopback(std::string success_page,
                                                           std::string failure_page);

using Deadline = std::chrono::steady_clock::time_point;

// Waits for the redirect that carries `expected_state`. Gives the authorization code, or one of
// "cancelled", "no answer from the browser", "loopback: <error>", "the provider refused: <error>".
// Requests that do not match (a site icon, a foreign state, a slow or oversized client) only end
// their own connection; the wait goes on.
std::expected<std::string, std::string> wait_for_redirect(LoopbackListener& listener,
                                                           std::string_view expected_state,
                                                           const std::atomic<bool>& cancel,
                                                           Deadline deadline);

// "http://127.0.0.1:" and the port, without a path.
std::string loopback_redirect_uri(std::uint16_t port);

}  // namespace zonte::oauth
