#pragma once
// Builds the application context on its own thread with an 8 MiB stack while the caller waits:
// the generated constructor is far too deep for the main thread's stack.

#include "apps/capture/lib/app_context.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace zonte::capture {

inline constexpr std::size_t context_stack_bytes = 8'388'608;
inline constexpr std::string_view context_thread_name = "app-context";

using ContextGenerator = std::function<AppContext(webview::AssetSet)>;

struct ContextThreadFailure {
  enum class Kind { thread_not_created, panicked } kind;
  std::string line;  // the one line for standard error
};

std::expected<AppContext, ContextThreadFailure> build_context_on_thread(webview::AssetSet assets,
                                                                        ContextGenerator generator,
                                                                        std::size_t stack_bytes = context_stack_bytes);

}  // namespace zonte::capture
