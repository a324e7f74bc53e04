/*
 * Runs real transfers against a loopback server that never answers, so that nothing but a stop
 * request or a time limit can end them. The first test stops a waiting transfer that runs on
 * another thread; the second hands over a token without stop state and expects the transfer's own
 * time limit to end it.
 */
#include "platform/core/curl_stop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;

// A loopback server that takes connections and never answers.
class SilentServer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
  // The kernel completes connections up to the backlog by itself, so no accept is needed.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

CURLcode get(const std::string& url, const std::stop_token& stop) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Far beyond the 20 s the test waits, so this limit cannot be what ends the transfer.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 60'000L);
  end_transfer_on_stop(h, stop);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  return code;
}

TEST(CurlStop, AStopRequestEndsATransferThatWaitsForAnAnswer) {
  SilentServer server;
  std::stop_source source;
  auto transfer = std::async(std::launch::async, [&] {
    // The temporary token lives until get returns, so it outlives the transfer.
    return get("http://127.0.0.1:" + std::to_string(server.port()) + "/", source.get_token());
  });
  EXPECT_EQ(transfer.wait_for(300ms), std::future_status::timeout);  // waits for the silent server
  source.request_stop();
  ASSERT_EQ(transfer.wait_for(20s), std::future_status::ready);  // libcurl asks about once a second
  EXPECT_EQ(transfer.get(), CURLE_ABORTED_BY_CALLBACK);
}

TEST(CurlStop, ATokenWithoutStopStateChangesNothing) {
  SilentServer server;
  CURL* h = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 300L);
  // The temporary may die here: without a stop state its address is never handed to libcurl.
  end_transfer_on_stop(h, std::stop_token());
  EXPECT_EQ(curl_easy_perform(h), CURLE_OPERATION_TIMEDOUT);
  curl_easy_cleanup(h);
}

}  // namespace
}  // namespace zonte
