#pragma once
// What a test build adds to the quick check of a kept index (start_check.h); the program itself
// sets none. Each runs on the check thread and may wait.

#include <functional>

namespace zonte::index {

struct CheckHooks {
  std::function<void()> before;  // before the check opens the file
  std::function<void()> inside;  // every few thousand steps of the check, on the open file
  std::function<void()> after;   // once the check has acted on its finding, or dropped it
};

}  // namespace zonte::index
