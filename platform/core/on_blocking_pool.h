#pragma once
// Blocking work (web requests, file and store access, waiting for an index answer) from a task of
// the async runtime: the work runs on the App's blocking pool and the task resumes on its own
// executor with the result. An exception the work throws reaches the awaiting task.

#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>

namespace zonte {

// `work` may refer to the caller's locals: the caller's frame stays suspended until the work has
// returned.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(App& app, F work) {
  using Result = std::invoke_result_t<F&>;
  co_return co_await boost::asio::co_spawn(
      app.blocking(), [&work]() -> boost::asio::awaitable<Result> { co_return work(); }, boost::asio::use_awaitable);
}

}  // namespace zonte
