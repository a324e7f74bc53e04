#pragma once
// `IndexState`: the managed state that holds the one shared `IndexClient`. The set-up step fills
// it once; it is never emptied. Index commands that run before it is set answer "restarting".

#include "apps/capture/index/index_client.h"

#include <memory>
#include <mutex>

namespace zonte::index {

class IndexState {
 public:
  // False (and the client dropped) when the cell was already set.
  bool set(std::shared_ptr<IndexClient> client) {
    std::lock_guard lock(mutex_);
    if (client_) return false;
    client_ = std::move(client);
    return true;
  }
  std::shared_ptr<IndexClient> get() const {
    std::lock_guard lock(mutex_);
    return client_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<IndexClient> client_;
};

}  // namespace zonte::index
