#include "platform/core/test_network.h"

namespace zonte {

std::vector<std::string> TestNetwork::curl_connect_to() const {
  std::vector<std::string> entries;
  for (const auto& [host_port, endpoint] : connect_to) {
    entries.push_back(host_port + ":" + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
  }
  return entries;
}

const TestNetwork* test_network(App& app) { return app.states().try_get<TestNetwork>(); }

std::string join_pem(std::string first, const std::string& second) {
  // Without this newline, one certificate's END line would run into the next one's BEGIN line.
  if (!first.empty() && !second.empty() && first.back() != '\n') first += '\n';
  return first + second;
}

}  // namespace zonte
