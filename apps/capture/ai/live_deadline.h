#pragma once
// A step of a live connection bounded by its own time limit: the step's result, or nothing when
// the limit passed first (the step is then cancelled and everything it held is released).

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <variant>

namespace zonte::ai {

// `step` must not throw: an awaitable that fails with an error would not end the wait.
template <class T>
boost::asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit,
                                                boost::asio::awaitable<T> step) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto result = co_await (std::move(step) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

// The same for a step without a result: true when it finished in time.
inline boost::asio::awaitable<bool> within(std::chrono::steady_clock::duration limit, boost::asio::awaitable<void> step) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto result = co_await (std::move(step) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  co_return result.index() == 0;
}

}  // namespace zonte::ai
