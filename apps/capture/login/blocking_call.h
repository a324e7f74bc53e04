#pragma once
// Runs a blocking function on the App's blocking pool from a task of the async runtime and
// resumes the task with its result. The function lives in a shared_ptr handed to a plain
// coroutine.

#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace zonte::login {

namespace detail {
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> call_shared(std::shared_ptr<F> fn) {
  co_return (*fn)();
}

template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> guarded_call(App& app,
                                                                                         std::shared_ptr<F> fn) {
  try {
    co_return co_await boost::asio::co_spawn(app.blocking(), call_shared(std::move(fn)), boost::asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}
}  // namespace detail

// The function's result, or the text of the exception that ended it. Not a coroutine itself:
// g++ 12 relocates closures passed by value into a coroutine's frame bytewise, which breaks a
// captured std::string, so the closure goes straight into a shared_ptr here.
template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking_call(App& app, F fn) {
  return detail::guarded_call(app, std::make_shared<F>(std::move(fn)));
}

}  // namespace zonte::login
