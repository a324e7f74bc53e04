#pragma once
// Runs a blocking function on the App's blocking pool from a task of the async runtime and
// resumes the task with its result, or with the text of the exception that ended it.

#include "platform/core/app.h"
#include "platform/core/on_blocking_pool.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>

namespace zonte::login {

template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking_call(App& app, F fn) {
  try {
    co_return co_await on_blocking_pool(app, std::move(fn));
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zonte::login
