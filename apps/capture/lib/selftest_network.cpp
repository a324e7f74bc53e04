/*
 * Turns a JSON file into the connection overrides of a test run. Sections are applied in a fixed
 * order, so the live fake adds to what the CA file and the connect map have already set. The
 * result is built on the heap and handed over only when every section succeeds; an early error
 * return destroys it, including a fake already made.
 */
#include "apps/capture/lib/selftest_network.h"

#include <boost/asio/ip/address.hpp>

#include <fstream>
#include <sstream>

namespace zonte::capture {

using nlohmann::json;

namespace {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

boost::asio::ip::tcp::endpoint loopback(std::uint16_t port) {
  return {boost::asio::ip::make_address("127.0.0.1"), port};
}

}  // namespace

std::expected<std::unique_ptr<SelftestNetwork>, std::string> load_selftest_network(const std::filesystem::path& file) {
  auto text = read_file(file);
  if (!text) return std::unexpected(text.error());
  // With exceptions off, malformed text yields a discarded value, which the object check below
  // turns away along with arrays and plain values.
  const json spec = json::parse(*text, nullptr, false);
  if (!spec.is_object()) return std::unexpected(file.string() + " is not a JSON object");
  auto out = std::make_unique<SelftestNetwork>();
  // Wrongly typed members and a missing "proxy" throw from the JSON library and become an error
  // naming the file.
  try {
    if (spec.contains("caFile")) {
      auto pem = read_file(spec["caFile"].get<std::string>());
      if (!pem) return std::unexpected(pem.error());
      out->network.extra_ca_pem = *pem;
    }
    for (const auto& [host_port, port] : spec.value("connectTo", json::object()).items()) {
      out->network.connect_to[host_port] = loopback(port.get<std::uint16_t>());
    }
    if (spec.contains("aiToken")) out->network.ai_token = spec["aiToken"].get<std::string>();
    if (spec.contains("liveFake")) {
      const json& fake = spec["liveFake"];
      const auto hosts = fake.value("hosts", std::vector<std::string>{});
      std::vector<std::string> names;
      // Certificates name hosts without ports: "example.test:443" becomes "example.test", and an
      // entry without a colon stays whole.
      for (const auto& host_port : hosts) names.push_back(host_port.substr(0, host_port.rfind(':')));
      out->certs = std::make_unique<testing::TestCertificates>(testing::TestCertificates::make(names));
      if (!out->certs->ok()) return std::unexpected("the live fake's certificate could not be made");
      // Every string other than "azure", and a missing kind, selects Google.
      const auto kind = fake.value("kind", "google") == "azure" ? testing::LiveFake::Kind::Azure
                                                                 : testing::LiveFake::Kind::Google;
      out->live = std::make_unique<testing::LiveFake>(*out->certs, kind);
      if (fake.contains("postAnswer")) out->live->answer_posts(fake["postAnswer"].get<std::string>());
      // The text from "caFile" is passed in too, so both authorities can be trusted together.
      out->network.extra_ca_pem = join_pem(std::move(out->network.extra_ca_pem), out->certs->ca_text());
      // Replaces a "connectTo" entry with the same host and port key.
      for (const auto& host_port : hosts) out->network.connect_to[host_port] = out->live->endpoint();
    }
    if (spec.contains("webViews")) {
      const json& views = spec["webViews"];
      webview::WebTestNetwork web;
      web.proxy_uri = views.at("proxy").get<std::string>();
      if (!web.proxy_uri.starts_with("http://127.0.0.1:")) return std::unexpected("the web views' proxy must be on 127.0.0.1");
      for (const auto& [host, cert_file] : views.value("trust", json::object()).items()) {
        auto pem = read_file(cert_file.get<std::string>());
        if (!pem) return std::unexpected(pem.error());
        web.trusted_hosts.push_back({host, *pem});
      }
      out->web = std::move(web);
    }
  } catch (const json::exception& e) {
    return std::unexpected(file.string() + ": " + e.what());
  }
  return out;
}

}  // namespace zonte::capture
