#pragma once
// Where a test build sends the program's outgoing connections: stand-ins on 127.0.0.1 reached
// under the real host names (so certificates are still checked against those names), a test
// certificate authority trusted beside the system's, and a fixed AI token in place of the
// signed-in user's. A test build registers it once at start (RunOptions::test_network); the
// program itself never does, and no file or variable can turn it on.

#include "platform/core/app.h"

#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zonte {

struct TestNetwork {
  // PEM certificates trusted beside the system store (several may follow each other).
  std::string extra_ca_pem;
  // "host:port" -> the stand-in that answers for it.
  std::map<std::string, boost::asio::ip::tcp::endpoint> connect_to;
  // The bearer token every AI call uses instead of asking the sign-in.
  std::optional<std::string> ai_token;

  // The map as libcurl CONNECT_TO entries: "host:port:127.0.0.1:port".
  std::vector<std::string> curl_connect_to() const;
};

// Two PEM texts as one, each certificate on its own lines.
std::string join_pem(std::string first, const std::string& second);

// The registered test network; nothing in the program as released.
const TestNetwork* test_network(App& app);

// Adds the test network's authority and stand-ins to a libcurl client's options (any options
// with `extra_ca_pem` and `connect_to` entries); nothing without a test network.
template <class ClientOptions>
ClientOptions with_test_network(App& app, ClientOptions options) {
  const TestNetwork* net = test_network(app);
  if (net == nullptr) return options;
  options.extra_ca_pem = join_pem(std::move(options.extra_ca_pem), net->extra_ca_pem);
  for (auto& entry : net->curl_connect_to()) options.connect_to.push_back(std::move(entry));
  return options;
}

}  // namespace zonte
