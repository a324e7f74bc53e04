#pragma once
// The HTTP client of the token endpoint: libcurl, one POST at a time per call, the system CA
// store, no redirects, https only, a time-out over the whole request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::oauth {

struct HttpClientOptions {
  // From sending the request to the end of the answer body.
  std::chrono::milliseconds timeout{20'000};
  // PEM certificates trusted beside the system store. Only tests set it, through the
  // constructors that take it; nothing reads it from the environment.
  std::string extra_ca_pem;
  // Request headers sent with every request, "Name: value" each.
  std::vector<std::string> headers = {};
  // No proxy at all, not even one the environment names.
  bool no_proxy = false;
  // Only tests: libcurl CONNECT_TO entries ("host:port:connect-host:connect-port") that reach a
  // stand-in under the real host name, so its certificate is still checked against that name.
  std::vector<std::string> connect_to = {};
};

struct HttpAnswer {
  long status = 0;
  std::string content_type;
  std::string body;  // raw bytes
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});

  // Failure: libcurl's text of what went wrong (never the request or answer contents).
  std::expected<HttpAnswer, std::string> post_form(std::string_view url, std::string_view body) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClientOptions options_;
};

// The answer body as text by the charset its Content-Type names (UTF-8 when none); a
// byte-order mark decides first; undecodable bytes become U+FFFD.
std::string decode_answer_text(std::string_view content_type, std::string_view body);

}  // namespace zonte::oauth
