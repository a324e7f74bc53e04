#pragma once
// What the plug-ins keep for a page between its calls (open file handles, fetched bodies, line
// readers), by resource id. Each belongs to the page instance that made it: only that page can use
// it, and it is closed once its window has loaded another document (at that window's next
// plug-in call) or when the page already holds kMaxPageResources of them. What they hold in memory
// (unread bodies, buffered lines) counts against one cap per page, kMaxPageBytes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zonte::capture {

inline constexpr std::size_t kMaxPageResources = 256;
inline constexpr std::size_t kMaxPageBytes = 256u << 20;

// What a resource keeps in memory; it may change while the resource is held (a line reader's
// buffer), so it is read without the resource's own lock.
struct HeldBytes {
  std::atomic<std::size_t> held_bytes{0};
};

inline std::string too_much_held_text() {
  return "the page holds more than " + std::to_string(kMaxPageBytes >> 20) +
         " MiB in unread bodies and open files: read or close some first";
}

struct PageOwner {
  std::string window;
  std::uint64_t page = 0;
  bool operator==(const PageOwner&) const = default;
};

class PageResources {
 public:
  // The id of the new resource, or a refusal when the page holds too many.
  template <class T>
  std::expected<std::uint32_t, std::string> add(const PageOwner& owner, std::shared_ptr<T> item) {
    std::lock_guard lock(mutex_);
    std::size_t held = 0;
    for (const auto& [id, entry] : items_) held += entry.owner == owner ? 1 : 0;
    if (held >= kMaxPageResources) {
      return std::unexpected("too many open resources (" + std::to_string(kMaxPageResources) + "): close some first");
    }
    const std::atomic<std::size_t>* bytes = nullptr;
    if constexpr (std::is_base_of_v<HeldBytes, T>) {
      bytes = &item->held_bytes;
      if (bytes->load() > kMaxPageBytes - std::min(kMaxPageBytes, bytes_held_locked(owner))) {
        return std::unexpected(too_much_held_text());
      }
    }
    const std::uint32_t id = next_++;
    items_.emplace(id, Entry{owner, typeid(T), std::move(item), bytes});
    return id;
  }

  // The bytes the page's resources hold now.
  std::size_t bytes_held(const PageOwner& owner) {
    std::lock_guard lock(mutex_);
    return bytes_held_locked(owner);
  }

  template <class T>
  std::shared_ptr<T> find(const PageOwner& owner, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end() || !(it->second.owner == owner) || it->second.type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(it->second.item);
  }

  template <class T>
  std::shared_ptr<T> take(const PageOwner& owner, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end() || !(it->second.owner == owner) || it->second.type != typeid(T)) return nullptr;
    auto out = std::static_pointer_cast<T>(std::move(it->second.item));
    items_.erase(it);
    return out;
  }

  // Closes what earlier documents of this window left open.
  void forget_other_pages(const PageOwner& owner) {
    std::map<std::uint32_t, Entry> gone;  // destroyed after the lock is released
    {
      std::lock_guard lock(mutex_);
      for (auto it = items_.begin(); it != items_.end();) {
        if (it->second.owner.window == owner.window && it->second.owner.page != owner.page) {
          gone.insert(items_.extract(it++));
        } else {
          ++it;
        }
      }
    }
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  struct Entry {
    PageOwner owner;
    std::type_index type;
    std::shared_ptr<void> item;
    const std::atomic<std::size_t>* bytes = nullptr;  // inside `item`
  };
  std::size_t bytes_held_locked(const PageOwner& owner) const {
    std::size_t total = 0;
    for (const auto& [id, entry] : items_) {
      if (entry.bytes != nullptr && entry.owner == owner) total += entry.bytes->load();
    }
    return total;
  }
  std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Entry> items_;
};

}  // namespace zonte::capture
