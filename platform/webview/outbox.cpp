/*
 * Queues JSON frames per window under one mutex until the UI thread collects them with take().
 * Each open window has a generation number that changes with every new document, and frames or
 * channels bound to an old number are dropped. A window must be announced with window_opened()
 * before anything can be queued for it. The first frame of a batch calls the wake callback, and
 * take() arms it again.
 */
#include "platform/webview/outbox.h"

#include "platform/webview/bridge_message.h"

namespace zonte::webview {

namespace {
// Holds the outbox weakly, so a worker that keeps a channel does not keep the outbox alive.
class OutboxChannel final : public PageChannel {
 public:
  OutboxChannel(std::weak_ptr<Outbox> outbox, std::string window, std::uint64_t generation, std::uint64_t id)
      : outbox_(std::move(outbox)), window_(std::move(window)), generation_(generation), id_(id) {}

  bool send_json(const nlohmann::json& message) override { return send(channel_json_frame(id_, message)); }
  bool send_bytes(std::string_view bytes) override { return send(channel_bytes_frame(id_, bytes)); }

 private:
  bool send(nlohmann::json frame) {
    auto outbox = outbox_.lock();
    // True means the page was alive at this check. post_to_page() compares the generation again
    // under its own lock, so a reload in between still drops the frame.
    if (!outbox || !outbox->page_alive(window_, generation_)) return false;
    outbox->post_to_page(window_, generation_, std::move(frame));
    return true;
  }

  std::weak_ptr<Outbox> outbox_;
  std::string window_;
  std::uint64_t generation_;
  std::uint64_t id_;
};
}  // namespace

Outbox::Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void Outbox::enqueue_locked(const std::string& window, nlohmann::json frame) {
  queued_[window].push_back(std::move(frame));
}

void Outbox::post(EventTarget target, nlohmann::json frame) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (shut_) return;
    if (target.window) {
      if (!generations_.contains(*target.window)) return;
      enqueue_locked(*target.window, std::move(frame));
    } else {
      if (generations_.empty()) return;
      for (const auto& [window, generation] : generations_) enqueue_locked(window, frame);
    }
    // exchange() returns the old flag: the first frame finds false and wakes, the second finds
    // true and stays quiet until take() clears it.
    wake = !std::exchange(wake_pending_, true);
  }
  // Called after the lock is released, so a callback that enters the outbox again does not
  // deadlock on the mutex.
  if (wake) wake_();
}

void Outbox::post_to_page(const std::string& window, std::uint64_t generation, nlohmann::json frame) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (shut_) return;
    auto it = generations_.find(window);
    if (it == generations_.end() || it->second != generation) return;
    enqueue_locked(window, std::move(frame));
    wake = !std::exchange(wake_pending_, true);
  }
  if (wake) wake_();
}

void Outbox::window_opened(const std::string& window) {
  std::lock_guard lock(mutex_);
  // One counter serves all windows, so a number never comes back. If main opens as 1, reloads as
  // 2, closes and reopens, it gets 3, and channels made for 1 or 2 stay dead.
  generations_[window] = next_generation_++;
}

std::uint64_t Outbox::page_started(const std::string& window) {
  std::lock_guard lock(mutex_);
  auto it = generations_.find(window);
  // Numbering starts at 1, so 0 matches no page.
  if (it == generations_.end()) return 0;
  it->second = next_generation_++;
  // Frames meant for the old document would land in the new one.
  queued_.erase(window);
  return it->second;
}

void Outbox::window_closed(const std::string& window) {
  std::lock_guard lock(mutex_);
  generations_.erase(window);
  queued_.erase(window);
}

std::optional<std::uint64_t> Outbox::generation(const std::string& window) const {
  std::lock_guard lock(mutex_);
  auto it = generations_.find(window);
  if (it == generations_.end()) return std::nullopt;
  return it->second;
}

bool Outbox::page_alive(const std::string& window, std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (shut_) return false;
  auto it = generations_.find(window);
  return it != generations_.end() && it->second == generation;
}

void Outbox::shut() {
  std::lock_guard lock(mutex_);
  shut_ = true;
  generations_.clear();
  queued_.clear();
}

std::map<std::string, std::vector<nlohmann::json>> Outbox::take() {
  std::lock_guard lock(mutex_);
  // Cleared under the same lock that empties the queue: a frame posted after this finds false and
  // causes a new wake.
  wake_pending_ = false;
  return std::exchange(queued_, {});
}

std::shared_ptr<PageChannel> Outbox::make_channel(const std::string& window, std::uint64_t generation,
                                                  std::uint64_t id) {
  // weak_from_this() yields a usable pointer only if a shared_ptr owns the outbox.
  return std::make_shared<OutboxChannel>(weak_from_this(), window, generation, id);
}

}  // namespace zonte::webview
