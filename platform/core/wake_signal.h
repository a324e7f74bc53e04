#pragma once
// A wake signal with one stored permit: several notifications before a wait count as one, and a
// notification while nobody waits is kept. A task that watches several sources in a fixed order
// sleeps on the one signal they all notify.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte {

class WakeSignal {
 public:
  explicit WakeSignal(boost::asio::any_io_executor executor) : channel_(std::move(executor), 1) {}
  void notify() { channel_.try_send(boost::system::error_code{}); }
  // Takes the stored permit if there is one, without waiting.
  bool try_take() {
    bool taken = false;
    channel_.try_receive([&](boost::system::error_code) { taken = true; });
    return taken;
  }
  // Waits for a permit; a cancelled wait ends without one.
  boost::asio::awaitable<void> wait() {
    co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

}  // namespace zonte
