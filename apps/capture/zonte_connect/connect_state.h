#pragma once
// `ConnectState`: the two flags of a hosted-account connect, without a lock. `connecting` is
// taken by compare-and-swap when a flow starts and cleared on every way out of it;
// `cancel_requested` is set by zonte_connect_cancel and cleared by the next flow's start.

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace zonte::zonte_connect {

// Knobs only tests turn; start-up registers ConnectState without options.
struct ConnectOptions {
  // A certificate authority trusted beside the system store.
  std::string extra_ca_pem;
  // libcurl CONNECT_TO entries that reach a stand-in under the website's real host name.
  std::vector<std::string> connect_to;
  // How long the flow waits for the browser.
  std::chrono::seconds browser_wait{300};
};

class ConnectState {
 public:
  ConnectState() = default;
  explicit ConnectState(ConnectOptions options) : options_(std::move(options)) {}

  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> connecting{false};

  const ConnectOptions& options() const { return options_; }

 private:
  ConnectOptions options_;
};

}  // namespace zonte::zonte_connect
