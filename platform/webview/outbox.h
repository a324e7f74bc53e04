#pragma once
// The one ordered path from the back end to the pages: events, command replies and channel
// messages all queue here and reach each window in the order queued, so a reply never
// overtakes an event emitted before it. Safe from any thread; outlives the shell if a worker
// still holds a channel.

#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zonte::webview {

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // `wake` asks the UI thread to call take() soon; it is called at most once per batch.
  explicit Outbox(std::function<void()> wake);

  // A frame for every open window (no target) or for one window. Frames for a window that is
  // not open are dropped.
  void post(EventTarget target, nlohmann::json frame);
  // A frame for one page instance only: dropped once that window has loaded another page.
  void post_to_page(const std::string& window, std::uint64_t generation, nlohmann::json frame);

  // Window bookkeeping, from the UI thread.
  void window_opened(const std::string& window);
  std::uint64_t page_started(const std::string& window);  // a new document: new generation
  void window_closed(const std::string& window);
  std::optional<std::uint64_t> generation(const std::string& window) const;
  bool page_alive(const std::string& window, std::uint64_t generation) const;

  // Stops everything: later posts are dropped and channels report the page gone.
  void shut();

  // The frames queued so far, per window, in order.
  std::map<std::string, std::vector<nlohmann::json>> take();

  std::shared_ptr<PageChannel> make_channel(const std::string& window, std::uint64_t generation, std::uint64_t id);

 private:
  void enqueue_locked(const std::string& window, nlohmann::json frame);

  mutable std::mutex mutex_;
  std::function<void()> wake_;
  bool wake_pending_ = false;
  bool shut_ = false;
  std::map<std::string, std::uint64_t> generations_;  // open windows and their page generation
  std::map<std::string, std::vector<nlohmann::json>> queued_;
  std::uint64_t next_generation_ = 1;
};

}  // namespace zonte::webview
