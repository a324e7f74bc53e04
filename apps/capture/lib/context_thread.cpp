/*
 * Runs the generator on a thread of the requested stack size and blocks the caller until it ends.
 * Exceptions are caught inside the body, on the new thread, and travel back as text. The caller
 * gets the context, or a failure that says whether the thread did not start or the generator
 * threw.
 */
#include "apps/capture/lib/context_thread.h"

#include "platform/core/named_thread.h"

#include <exception>
#include <optional>

namespace zonte::capture {

std::expected<AppContext, ContextThreadFailure> build_context_on_thread(webview::AssetSet assets,
                                                                        ContextGenerator generator,
                                                                        std::size_t stack_bytes) {
  std::optional<AppContext> result;
  std::string panic;
  auto body = [&] {
    try {
      result.emplace(generator(std::move(assets)));
    } catch (const std::exception& e) {
      panic = e.what();
    } catch (...) {
      panic = "unknown failure";
    }
  };
  auto thread = NamedThread::start(std::string(context_thread_name), body, stack_bytes);
  if (!thread) {
    return std::unexpected(ContextThreadFailure{ContextThreadFailure::Kind::thread_not_created,
                                                "unable to create thread with 8MiB stack: " + thread.error()});
  }
  thread->join();
  // The body wrote result and panic by reference without a lock; they are read only after join,
  // and an empty result means the generator threw.
  if (!result) {
    return std::unexpected(ContextThreadFailure{ContextThreadFailure::Kind::panicked,
                                                "creating the generated application context panicked: " + panic});
  }
  return std::move(*result);
}

}  // namespace zonte::capture
